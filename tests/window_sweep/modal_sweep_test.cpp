// The modal windows the sweep of window_sweep.hpp answers before they show or
// never meets: the Start's confirmation and batch question, the version
// dialogs, the adapter chooser and the Mizrok order form. Each is reached as a
// user reaches it, confirmed in one round and cancelled in another, and what
// it does is looked for in the simulated chip (or adapter, or file) it changes.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/net_version.hpp"
#include "dialogs/base/varrow_select.hpp"
#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/voice/voice_frm_dialogs.hpp"
#include "flows/adapter_firmware.hpp"
#include "flows/adapter_claim.hpp"
#include "platform/os/registry.hpp"
#include "sim/firmware_image.hpp"
#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

// The controls of the message dialog (its text, Yes and No).
constexpr int kMessageText = 1104, kMessageYes = 1629, kMessageNo = 1627;
// The latest-version dialog's Yes and No.
constexpr int kNetYes = 1626, kNetNo = 1627;
// The options dialogs' "Verify" check box.
constexpr int kOptionVerify = 1075;

// The chooser's window of a series, by the name it lists.
SweepCase WindowNamed(const std::string& name) {
  for (const SweepCase& c : ChooserWindows())
    if (c.name == name) return c;
  ADD_FAILURE() << "the chooser lists no " << name;
  return {name, -1};
}

class ModalSweep : public WindowSweep {
 protected:
  void TearDown() override {
    flows::SetAdapterFirmwareFolder({});
    os::SetCurrentUserRegistry(nullptr);
    flows::g_bNoFirmwarePrompt = false;
    CDialogMain::SetVersionToolFolder({});
    WindowSweep::TearDown();
  }
  // Before the next round of a test: the adapters gone (the round attaches
  // fresh ones) and the host as the fixture set it up.
  void NextRound() {
    link::InProcessHub::Instance().DetachAll();
    Host().Reset();
    Host().saveFolder = home_;
    Host().openFile = (home_ / "image.bin").string();
  }
  // The series' chip on its simulated adapter, as the sweep makes it.
  void Attach(const SweepCase& c) {
    series_ = c.name;
    seriesId_ = catalogue::GetSeries(c.index)->seriesId;
    ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  }
  // The series' window opened, `body` run in it, then the window
  // disconnected and closed. False when the window could not be opened.
  bool RunWindow(const SweepCase& c, const std::function<void(SweptWindow&)>& body,
                 const std::function<void(CDialogMain&)>& before = nullptr) {
    const CFamilyFactory factory;
    std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, seriesId_);
    auto* main = dynamic_cast<CDialogMain*>(window.get());
    if (!main) return false;
    if (before) before(*main);
    const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
    if (!w) return false;
    Host().familyWindow = window.get();
    Host().onFamilyWindow = [&](CDialog&) {
      CDialogMain& d = *main;
      body(*w);
      Host().answerItself = nullptr;
      Host().answerBox = nullptr;
      if (!d.IsModalRunning()) return;
      if (!d.IsState(kStateDisconnected) && !d.IsState(kStateIdle)) {
        ui::ClickDlgItem(d, IDC_CONNECT);
        EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w->Stopped(); }, 60000))
            << "does not disconnect: " << WorkerStateName(d.GetState());
      }
      d.EndDialog(IDOK);
    };
    window->DoModal();
    for (const auto& box : Host().MessageBoxes()) Say("box: " + box.text);
    for (const auto& dialog : Host().dialogs) Say("dialog: " + dialog);
    Host().familyWindow = nullptr;
    Host().onFamilyWindow = nullptr;
    return true;
  }
  // The row a Start writes first: the main region's, else the first whose
  // file the window takes.
  std::optional<families::RegionFileRow> MainRow(SweptWindow& w) {
    CDialogMain& d = w.d;
    const auto rows = w.Rows();
    auto usable = [&](const families::RegionFileRow& r) {
      CWnd* button = d.GetDlgItem(r.button);
      CWnd* check = d.GetDlgItem(r.check);
      return r.kind != flows::kRegionSecureKey && r.kind != flows::kRegionOtp && button && check &&
             button->IsWindowEnabled() && check->IsWindowEnabled();
    };
    auto main = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      return r.kind == w.MainRegionKind() && usable(r);
    });
    if (main == rows.end()) main = std::find_if(rows.begin(), rows.end(), usable);
    if (main == rows.end()) return std::nullopt;
    return *main;
  }
  // The window with only the row's box ticked among its region rows and CONFIG.
  static void TickOnlyRow(SweptWindow& w, const families::RegionFileRow& row) {
    CDialogMain& d = w.d;
    std::vector<int> all = {families::IDC_FAMILY_CHECK_CONFIG};
    for (const families::RegionFileRow& r : w.Rows()) all.push_back(r.check);
    for (const int id : all) {
      CWnd* box = d.GetDlgItem(id);
      if (box && box->IsWindowEnabled() && (d.IsDlgButtonChecked(id) == BST_CHECKED) != (id == row.check))
        ui::ClickDlgItem(d, id);
    }
    ASSERT_EQ(d.IsDlgButtonChecked(row.check), BST_CHECKED) << row.name << " cannot be ticked";
    ASSERT_TRUE(Rests(w));
  }
  // New bytes of the row's file, chosen through its file button; the bytes
  // the window shows of them (what a Start writes).
  std::vector<uint8_t> ChooseBytes(SweptWindow& w, const families::RegionFileRow& row, uint32_t seed) {
    const std::vector<uint8_t> bytes =
        RandomBytes(std::min<uint32_t>(0x200, row.capacity ? row.capacity : 0x200), seed);
    const fs::path file = home_ / ("modal" + std::to_string(seed) + ".bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Host().openFile = file.string();
    const Answer was = Host().answer;
    Host().answer = Answer::Confirm;
    ui::ClickDlgItem(w.d, row.button);
    Host().answer = was;
    EXPECT_TRUE(Rests(w));
    if (row.view) {
      const auto view = w.ShownFile(row);
      if (!view.empty()) return view;
    }
    return bytes;
  }
  bool Holds(SweptWindow& w, const families::RegionFileRow& row, const std::vector<uint8_t>& bytes,
             std::string* where = nullptr) {
    std::string said;
    const bool held = OnTheBoard(w, row, bytes, said);
    if (where) *where = said;
    return held;
  }
  // The row's place on the board erased, as on a chip fresh from the factory.
  void Wipe(SweptWindow& w, const families::RegionFileRow& row, size_t n) {
    const std::optional<uint32_t> place = w.RegionPlace(row.kind);
    ASSERT_TRUE(place.has_value()) << row.name;
    const std::vector<uint8_t> erased(n, 0xFF);
    if (row.port == flows::PortKind::SpiFlash || row.port == flows::PortKind::AdapterSpi) {
      for (const auto& flash :
           {chip_ ? chip_->ExternalFlash() : nullptr, chip_ ? chip_->SecondExternalFlash() : nullptr})
        if (flash && uint64_t(*place) + n <= flash->Size()) flash->Load(*place, erased);
    } else if (chip_) {
      ASSERT_TRUE(chip_->Load(*place, erased));
    } else {
      ASSERT_TRUE(adapter_->Target8051().Load(*place, erased));
    }
  }
  // The chip taken off its socket and another, erased where the row is,
  // put on: the window sees the chip go and the next one come.
  void NextChip(SweptWindow& w, const families::RegionFileRow& row, size_t n) {
    CDialogMain& d = w.d;
    waitedForChip_ = false;
    adapter_->SetTargetPresent(false);
    // A window that let the chip go after its Start (the user connects again).
    if (w.Stopped()) {
      Wipe(w, row, n);
      adapter_->SetTargetPresent(true);
      return;
    }
    ASSERT_TRUE(ui::PumpUntil(
        [&] { return PostsHandled() && (d.IsState(kStateCheckTarget) || d.IsState(kStateDisconnected)); }, 60000))
        << "the chip taken away, the window stays in " << WorkerStateName(d.GetState());
    waitedForChip_ = d.IsState(kStateCheckTarget);
    Wipe(w, row, n);
    adapter_->SetTargetPresent(true);
  }
  // Whether the last NextChip found the window waiting for a chip.
  bool waitedForChip_ = false;
};

// ---------------------------------------------------------------------------
// The Start's confirmation and the batch question. The sweep spares them
// (SweptWindow::SpareQuestions sets the windows' "do not ask again" flags);
// here every window asks them as it does for a user who unticked Verify in
// its options (a Start that writes without reading back asks before it
// runs). Cancelled: nothing runs. Confirmed with batch No: the Start writes
// the chip, and a next chip put on the socket is left alone. Confirmed with
// batch Yes: the Start writes the chip, and the next chip is written too
// without another Start.

class StartQuestions : public ModalSweep {};

TEST_P(StartQuestions, ConfirmedTheStartWritesTheChipCancelledTheChipStays) {
  const SweepCase& c = GetParam();
  Attach(c);
  if (HasFatalFailure()) return;
  bool kit = true;
  const std::string batchText = LoadResString(IDS_SELECT_BATCH_MODE, "IDS_SELECT_BATCH_MODE").str();
  ASSERT_TRUE(RunWindow(c, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    // The voice windows ask nothing either: a Start without Verify warns in a
    // plain box, and batch mode is a choice of their program configuration.
    if (!w.Kit() || dynamic_cast<families::CDialogVoiceEx*>(&d)) {
      kit = false;
      return;
    }
    const bool asksBatch = true;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
    const auto row = MainRow(w);
    ASSERT_TRUE(row.has_value()) << "no region row takes a file";
    TickOnlyRow(w, *row);
    if (HasFatalFailure()) return;
    // Verify unticked in the window's options, as a user unticks it (a
    // Start that does not read back asks first). The Wazrel window asks
    // about that not at all, but about a Start that writes without erasing
    // first; its options take Program away with Erase, so a configuration
    // that keeps Program without Erase (a project made elsewhere) is the
    // user's way there.
    const bool eraseOff = dynamic_cast<families::CDialog_Wazrel*>(&d) != nullptr;
    const std::string item = eraseOff ? LoadResString(IDS_NOT_SELECT_OPEATION_CONTINUE, "").str()
                                      : LoadResString(IDS_NO_VERIFY_NO_READ_BACK, "").str();
    if (eraseOff) {
      config_.wazrel_program_option_erase = false;
    } else {
      bool unticked = false;
      Host().answerItself = [&](CDialog& dlg) {
        std::vector<Button> boxes;
        CollectCheckBoxes(dlg.m_hWnd, boxes);
        for (const Button& b : boxes) {
          if (b.id != kOptionVerify || b.text != "Verify") continue;
          CWnd* parent = CWnd::FromHandle(b.parent);
          if (parent->IsDlgButtonChecked(b.id) == BST_CHECKED) ui::ClickDlgItem(*parent, b.id);
          unticked = parent->IsDlgButtonChecked(b.id) != BST_CHECKED;
          ui::ClickDlgItem(dlg, IDOK);
          EXPECT_FALSE(dlg.IsModalRunning()) << "the options refused Verify unticked";
          return true;
        }
        return false;
      };
      Host().answer = Answer::Confirm;
      ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
      ASSERT_TRUE(Rests(w));
      ASSERT_TRUE(unticked) << "the window's Options offer no Verify to untick";
    }
    ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());

    // Who answers what, round by round.
    bool confirm = false, batchYes = false;
    std::vector<std::string> confirmations, batchQuestions;
    Host().answerItself = [&](CDialog& dlg) {
      if (dlg.GetTemplateId() != CDialogMessage::kTemplate) return false;
      CWnd* yes = dlg.GetDlgItem(kMessageYes);
      if (yes && yes->IsWindowVisible()) {
        batchQuestions.push_back(TextOf(dlg, kMessageText));
        ui::ClickDlgItem(dlg, batchYes ? kMessageYes : kMessageNo);
      } else {
        confirmations.push_back(TextOf(dlg, kMessageText));
        ui::ClickDlgItem(dlg, confirm ? IDOK : IDCANCEL);
      }
      return true;
    };
    // The windows that ask in plain message boxes.
    Host().answerBox = [&](const std::string& text, UINT type) -> std::optional<int> {
      if (text.rfind(batchText, 0) == 0) {
        batchQuestions.push_back(text);
        return batchYes ? IDYES : IDNO;
      }
      if ((type & 0xF) == MB_OKCANCEL && (type & MB_ICONMASK) == MB_ICONWARNING) {
        confirmations.push_back(text);
        return confirm ? IDOK : IDCANCEL;
      }
      return std::nullopt;
    };
    // The boxes shown since the `from`th, but for the questions answered above.
    auto said = [&](size_t from) {
      std::string text;
      const auto shown = Host().MessageBoxes();
      for (size_t b = from; b < shown.size(); ++b) {
        const std::string& box = shown[b].text;
        const auto asked = [&](const std::vector<std::string>& q) {
          return std::find(q.begin(), q.end(), box) != q.end();
        };
        if (!asked(confirmations) && !asked(batchQuestions)) text += box + " | ";
      }
      return text;
    };

    // Cancelled: nothing runs, nothing else is asked, the board is as it was.
    {
      SCOPED_TRACE("confirmation cancelled");
      const auto bytes = ChooseBytes(w, *row, 11);
      const auto before = BoardMemories();
      const size_t boxes = Host().MessageBoxes().size();
      confirm = false;
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(Rests(w)) << WorkerStateName(d.GetState());
      ASSERT_EQ(confirmations.size(), 1u) << "the Start asked no confirmation: " << said(boxes);
      EXPECT_NE(confirmations[0].find(item), std::string::npos) << confirmations[0];
      EXPECT_TRUE(batchQuestions.empty()) << "a cancelled Start asked for batch mode";
      const auto after = BoardMemories();
      EXPECT_TRUE(after == before) << "a cancelled Start changed the board: " << FirstDifference(before, after);
      EXPECT_FALSE(Holds(w, *row, bytes));
      EXPECT_EQ(said(boxes), "");
    }
    // Confirmed, batch No: the chip holds the file; the next chip does not.
    {
      SCOPED_TRACE("confirmed, batch No");
      const auto bytes = ChooseBytes(w, *row, 12);
      const size_t boxes = Host().MessageBoxes().size();
      confirm = true;
      batchYes = false;
      ASSERT_TRUE(Connect(w));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.StartEnded(boxes); }, 120000))
          << "the Start did not end: " << WorkerStateName(d.GetState());
      EXPECT_EQ(confirmations.size(), 2u);
      EXPECT_EQ(batchQuestions.size(), asksBatch ? 1u : 0u);
      std::string where;
      EXPECT_TRUE(Holds(w, *row, bytes, &where)) << where << "; " << said(boxes);
      NextChip(w, *row, bytes.size());
      if (HasFatalFailure()) return;
      ASSERT_TRUE(Connect(w)) << "the next chip does not connect: " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Rests(w));
      EXPECT_FALSE(Holds(w, *row, bytes)) << "without batch mode the next chip was written";
    }
    // Confirmed, batch Yes: the chip holds the file, and so does the next one.
    if (asksBatch) {
      SCOPED_TRACE("confirmed, batch Yes");
      const auto bytes = ChooseBytes(w, *row, 13);
      const size_t boxes = Host().MessageBoxes().size();
      batchYes = true;
      ASSERT_TRUE(Connect(w));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      EXPECT_EQ(confirmations.size(), 3u);
      EXPECT_EQ(batchQuestions.size(), 2u);
      std::string where;
      EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.Rests() && Holds(w, *row, bytes); }, 120000))
          << "the batch's first chip does not hold the file: " << said(boxes);
      NextChip(w, *row, bytes.size());
      if (HasFatalFailure()) return;
      // The chip taken off, the batch goes on: the window waits for the
      // next chip, and writes it without another Start.
      EXPECT_TRUE(waitedForChip_) << "the batch ended with the chip taken off: " << said(boxes);
      EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.Rests() && Holds(w, *row, bytes); }, 120000))
          << "the batch left the next chip unwritten: " << WorkerStateName(d.GetState()) << "; " << said(boxes);
      Holds(w, *row, bytes, &where);
      Say("batch: " + where);
      const auto shown = Host().MessageBoxes();
      for (size_t b = boxes; b < shown.size(); ++b)
        EXPECT_NE(shown[b].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << shown[b].text;
    }
  }));
  if (!kit) GTEST_SKIP() << "the window asks no question at a Start";
}

INSTANTIATE_TEST_SUITE_P(ChooserList, StartQuestions, ::testing::ValuesIn(ChooserWindows()), SweepCaseName);

// ---------------------------------------------------------------------------
// The version dialog: an adapter whose firmware is newer than the program's
// asks, as the window opens it, whether to put the program's firmware back.
// Yes runs the update, and the adapter holds the program's firmware; No
// leaves it as it was. Either way the window connects.

constexpr uint32_t kNewerFirmware = 8100;

class VersionDialogs : public ModalSweep {
 protected:
  // The adapter of the series' chip replaced by one with newer firmware,
  // the program's own firmware files in a folder of the test.
  FirmwareCheckWindows NewerAdapter() {
    const fs::path folder = home_ / "Varrow";
    EXPECT_TRUE(sim::firmware_image::WriteFolder(folder, flows::kProgramFirmwareVersion, "r"));
    flows::SetAdapterFirmwareFolder(folder);
    os::SetCurrentUserRegistry(std::make_shared<os::MemoryRegistryStore>());
    flows::g_bNoFirmwarePrompt = false;
    sim::SimAdapterConfig cfg;
    cfg.generation = 2;
    cfg.firmwareVersion = kNewerFirmware;
    link::InProcessHub::Instance().DetachAll();
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    Host().replugAdapter = [adapter = adapter_] {
      adapter->Unplug();
      adapter->Replug();
    };
    flows::UpdateOptions fast;
    fast.folder = folder;
    fast.pollStep = std::chrono::milliseconds(2);
    fast.settle = std::chrono::milliseconds(2);
    fast.waitLimit = std::chrono::milliseconds(5000);
    return FirmwareCheckWindows(fast);
  }
};

TEST_P(VersionDialogs, NewerAdapterFirmwareIsPutBackOnlyWhenConfirmed) {
  const SweepCase& c = GetParam();
  for (const Answer answer : {Answer::Confirm, Answer::Cancel}) {
    SCOPED_TRACE(answer == Answer::Confirm ? "Yes" : "No");
    Attach(c);
    if (HasFatalFailure()) return;
    FirmwareCheckWindows windows = NewerAdapter();
    std::vector<std::string> asked;
    size_t updates = 0;
    Host().answer = answer;
    ASSERT_TRUE(RunWindow(
        c,
        [&](SweptWindow& w) {
          CDialogMain& d = w.d;
          Host().answerItself = [&](CDialog& dlg) {
            if (dlg.GetTemplateId() == CDialogUpdateFW::kTemplate) ++updates;
            if (dlg.GetTemplateId() != CDialogVersion::kTemplate) return false;
            asked.push_back(TextOf(dlg, kMessageText));
            // "&Yes" is its OK, "&No" its Cancel.
            ui::ClickDlgItem(dlg, answer == Answer::Confirm ? IDOK : IDCANCEL);
            return true;
          };
          ui::ClickDlgItem(d, IDC_CONNECT);
          EXPECT_TRUE(Connected(w)) << "does not connect after the version dialog: " << WorkerStateName(d.GetState());
        },
        [&](CDialogMain& d) { d.m_FirmwareWindows = windows; }));
    ASSERT_EQ(asked.size(), 1u) << "the version dialog did not open once";
    EXPECT_EQ(asked[0], ui::FormatRes(IDS_FW_UPDATE_VERSION, "IDS_FW_UPDATE_VERSION", static_cast<int>(kNewerFirmware),
                                      static_cast<int>(flows::kProgramFirmwareVersion))
                            .str());
    if (answer == Answer::Confirm) {
      EXPECT_EQ(updates, 1u) << "Yes ran no update";
      EXPECT_EQ(adapter_->FirmwareVersion(), flows::kProgramFirmwareVersion) << "the adapter kept its newer firmware";
      EXPECT_EQ(adapter_->FirmwareSuffix(), "r");
    } else {
      EXPECT_EQ(updates, 0u) << "No ran the update";
      EXPECT_EQ(adapter_->FirmwareVersion(), kNewerFirmware) << "No changed the adapter's firmware";
    }
    NextRound();
  }
}

std::vector<SweepCase> WindowsNamed(const std::vector<std::string>& names) {
  std::vector<SweepCase> out;
  for (const SweepCase& c : ChooserWindows())
    for (const std::string& name : names)
      if (c.name == name || (name == "Luzmor" && c.name.rfind("Luzmor", 0) == 0)) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, VersionDialogs, ::testing::ValuesIn(WindowsNamed({"Tixmar Series", "Klozar Series"})),
                         SweepCaseName);

// ---------------------------------------------------------------------------
// The latest-version dialog behind Help > Version Check. The window starts
// the version-check program beside it; here a stand-in that only notes how it
// was started, whose answer the test then leaves in the registry stand-in as
// the program would (no network is asked). A newer version: Yes opens the
// download page and leaves the dialog open, No ends it; No alone opens
// nothing. The same version: the dialog says so, with OK alone.

class NetVersionDialog : public ModalSweep {
 protected:
  fs::path Record() const { return home_ / "tevlor-started.txt"; }
  void InstallStandIn() {
    const fs::path folder = home_ / "tools";
    fs::create_directories(folder);
    {
      std::ofstream tool(folder / "Tevlor");
      tool << "#!/bin/sh\nprintf '%s ' \"$@\" > '" << Record().string() << ".part'\nmv '" << Record().string()
           << ".part' '" << Record().string() << "'\n";
    }
    fs::permissions(folder / "Tevlor", fs::perms::owner_all, fs::perm_options::replace);
    CDialogMain::SetVersionToolFolder(folder);
  }
  // Once the stand-in was started, its answer in the registry, dated now.
  std::thread AnswerWhenStarted(const std::string& latest, const std::string& suffix) {
    return std::thread([this, latest, suffix] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!fs::exists(Record()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char date[64];
      std::snprintf(date, sizeof date, "%d/%d/%d-%d:%d:%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec);
      auto& reg = os::CurrentUserRegistry();
      reg.SetString(CNetVersion::kKey, "SubVersion", suffix);
      reg.SetString(CNetVersion::kKey, "CheckDate", date);
      reg.SetString(CNetVersion::kKey, "LatestVersion", latest);
    });
  }
};

TEST_F(NetVersionDialog, VersionCheckShowsTheLatestVersionAndOpensTheDownloadPageOnYes) {
  const SweepCase c = WindowNamed("Tixmar Series");
  ASSERT_GE(c.index, 0);
  Attach(c);
  if (HasFatalFailure()) return;
  InstallStandIn();
  struct Round {
    const char* name;
    const char* latest;
    const char* suffix;
    Answer answer;
    bool newer;  // the dialog asks Yes or No (else: says the version is the latest, OK alone)
  };
  const Round rounds[] = {
      {"newer, Yes then No", "8100", "r", Answer::Confirm, true},
      {"newer, No", "8100", "r", Answer::Cancel, true},
      {"another build of the same version, No", "8062", "a", Answer::Cancel, true},
      {"the same version, OK", "8062", "r", Answer::Confirm, false},
  };
  ASSERT_TRUE(RunWindow(c, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w));
    for (const Round& r : rounds) {
      SCOPED_TRACE(r.name);
      Say(std::string("Version Check: ") + r.name);
      os::SetCurrentUserRegistry(std::make_shared<os::MemoryRegistryStore>());
      std::error_code ec;
      fs::remove(Record(), ec);
      const CMenu* menu = d.GetMenu();
      ASSERT_TRUE(menu && !(menu->GetMenuState(ID_HELP_VERSION_CHECK, MF_BYCOMMAND) & MF_GRAYED))
          << "Version Check is not offered";
      std::string message;
      bool shown = false, yesShown = false, okShown = false, stayedOpen = false;
      size_t urls = Host().OpenedUrls().size();
      Host().answerItself = [&](CDialog& dlg) {
        if (dlg.GetTemplateId() != CDialogNetVersion::kTemplate) return false;
        shown = true;
        message = TextOf(dlg, 1624);
        yesShown = dlg.GetDlgItem(kNetYes)->IsWindowVisible();
        okShown = dlg.GetDlgItem(IDOK)->IsWindowVisible();
        if (!yesShown) {
          ui::ClickDlgItem(dlg, IDOK);
          return true;
        }
        if (r.answer == Answer::Confirm) {
          ui::ClickDlgItem(dlg, kNetYes);
          stayedOpen = dlg.IsModalRunning();
        }
        if (dlg.IsModalRunning()) ui::ClickDlgItem(dlg, kNetNo);
        return true;
      };
      const size_t boxes = Host().MessageBoxes().size();
      std::thread tevlor = AnswerWhenStarted(r.latest, r.suffix);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP_VERSION_CHECK, 0), 0);
      tevlor.join();
      ASSERT_TRUE(Rests(w));
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      std::string started;
      std::getline(std::ifstream(Record()), started);
      EXPECT_EQ(started, "/Caller Quillon /LocalVersion " + std::to_string(flows::kProgramFirmwareVersion) + " ")
          << "the version-check program was not started as it expects";
      ASSERT_TRUE(shown) << "no latest-version dialog; "
                         << (Host().MessageBoxes().size() > boxes ? Host().MessageBoxes().back().text : "no box");
      EXPECT_EQ(yesShown, r.newer);
      EXPECT_EQ(okShown, !r.newer);
      if (r.newer) {
        EXPECT_EQ(message, LoadResString(IDS_LATEST_VERSION, "").str() + r.latest + r.suffix +
                               LoadResString(IDS_CURRENT_VERSION, "").str() + "8062r");
      } else {
        EXPECT_EQ(message, LoadResString(IDS_VERSION_IS_LATEST, "").str());
      }
      const auto opened = Host().OpenedUrls();
      if (r.newer && r.answer == Answer::Confirm) {
        EXPECT_TRUE(stayedOpen) << "Yes ended the dialog";
        ASSERT_EQ(opened.size(), urls + 1) << "Yes opened no page";
        EXPECT_EQ(opened.back(), "https://www.ostrel.example/quillon/download");
      } else {
        EXPECT_EQ(opened.size(), urls) << "a page was opened without Yes";
      }
      EXPECT_EQ(Host().MessageBoxes().size(), boxes) << Host().MessageBoxes().back().text;
    }
  }));
}

// ---------------------------------------------------------------------------
// The adapter chooser: two simulated adapters attached, each with a chip of
// the series. Choosing the second, the window connects to it, and a Start
// writes its chip and leaves the first one's alone; cancelling, nothing
// connects and no adapter stays claimed.

class AdapterChooser : public ModalSweep {};

TEST_P(AdapterChooser, TheSecondAdapterChosenIsTheOneTheWindowWorksOn) {
  const SweepCase& c = GetParam();
  for (const Answer answer : {Answer::Confirm, Answer::Cancel}) {
    SCOPED_TRACE(answer == Answer::Confirm ? "second chosen" : "cancelled");
    Attach(c);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(chip_) << "the chooser sweep takes chips of ARM series";
    // The second adapter, its chip a copy of the first's (the same setup).
    const std::shared_ptr<sim::SimTarget> first = chip_;
    const std::shared_ptr<sim::SimAdapter> firstAdapter = adapter_;
    auto second = std::make_shared<sim::SimTarget>(first->Profile());
    for (const sim::ChipRegion& r : first->Profile().regions)
      if (KeepsWhatIsWritten(r)) second->Load(r.base, first->Peek(r.base, r.size));
    if (!second->ExternalFlash()) second->AttachExternalFlash(std::make_shared<sim::SpiFlash>(1u << 20));
    sim::SimAdapterConfig cfg;
    cfg.adapterId = sim::ProcessAdapterId(1);
    auto secondAdapter = std::make_shared<sim::SimAdapter>(cfg, second);
    link::InProcessHub::Instance().Attach("a1", secondAdapter);
    const std::string wanted = flows::AdapterIdText(cfg.adapterId);
    const auto firstBefore = BoardMemories();
    chip_ = second;
    adapter_ = secondAdapter;
    const auto secondBefore = BoardMemories();
    std::vector<std::string> offered;
    int chooserOpened = 0;
    ASSERT_TRUE(RunWindow(c, [&](SweptWindow& w) {
      CDialogMain& d = w.d;
      Host().answerItself = [&](CDialog& dlg) {
        if (dlg.GetTemplateId() != CDialogVarrowSelect::kTemplate) return false;
        ++chooserOpened;
        offered.clear();
        for (int id = CDialogVarrowSelect::kFirstRadio; id < CDialogVarrowSelect::kFirstRadio + 10; ++id) {
          CWnd* radio = dlg.GetDlgItem(id);
          if (!radio || !radio->IsWindowVisible()) continue;
          offered.push_back(TextOf(dlg, id));
          if (offered.back() == wanted && answer == Answer::Confirm) ui::ClickDlgItem(dlg, id);
        }
        ui::ClickDlgItem(dlg, answer == Answer::Confirm ? IDOK : IDCANCEL);
        return true;
      };
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (answer == Answer::Cancel) {
        ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && chooserOpened > 0 && w.Rests(); }, 60000))
            << WorkerStateName(d.GetState());
        // Whatever the window does next, it never reaches a chip.
        ui::PumpUntil([] { return false; }, 1500);
        EXPECT_FALSE(w.Linked()) << "connected though the choice was cancelled: " << WorkerStateName(d.GetState());
        return;
      }
      ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
      const auto row = MainRow(w);
      ASSERT_TRUE(row.has_value());
      TickOnlyRow(w, *row);
      if (HasFatalFailure()) return;
      const auto bytes = ChooseBytes(w, *row, 21);
      w.SpareQuestions();
      const size_t boxes = Host().MessageBoxes().size();
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.StartEnded(boxes); }, 120000))
          << WorkerStateName(d.GetState());
      std::string where;
      EXPECT_TRUE(Holds(w, *row, bytes, &where)) << "the chosen adapter's chip: " << where;
    }));
    EXPECT_EQ(chooserOpened, 1);
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_NE(std::find(offered.begin(), offered.end(), wanted), offered.end()) << "the second adapter is not offered";
    const auto secondAfter = BoardMemories();
    chip_ = first;
    adapter_ = firstAdapter;
    const auto firstAfter = BoardMemories();
    EXPECT_TRUE(firstAfter == firstBefore)
        << "the adapter not chosen had its chip changed: " << FirstDifference(firstBefore, firstAfter);
    if (answer == Answer::Cancel) {
      EXPECT_TRUE(secondAfter == secondBefore) << "a cancelled choice changed a chip";
    }
    EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(firstAdapter->Config().adapterId));
    EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(cfg.adapterId));
    NextRound();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AdapterChooser,
    ::testing::ValuesIn(WindowsNamed({"Tixmar Series", "Yoxmer Series", "Klozar Series", "Luzmor"})), SweepCaseName);

// ---------------------------------------------------------------------------
// The Mizrok order form: a Klozar window on a Mizrok part, Export as FRM.
// Completed and confirmed, the form and its image are written as the form
// family describes them, from what the chip holds; cancelled, nothing is.

void MizrokPart(sim::ChipProfile& p) {
  if (const auto mizrok = sim::PartChip("Mizrok")) p = *mizrok;
}

class MizrokOrderForm : public ModalSweep {};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(MizrokOrderForm, ConfirmedExportWritesTheFormAndItsImageCancelledWritesNothing) {
  const SweepCase c = WindowNamed("Klozar Series");
  ASSERT_GE(c.index, 0);
  choosePart_ = MizrokPart;
  Attach(c);
  if (HasFatalFailure()) return;
  ASSERT_EQ(chip_->Profile().pdid, 0x0B720001u) << "the board holds no Mizrok part";
  const fs::path form = home_ / "sweep.frm", image = home_ / "sweep.BIN";
  ASSERT_TRUE(RunWindow(c, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
    // The chip's APROM holds the program the form orders.
    const std::optional<uint32_t> aprom = w.RegionPlace(flows::kRegionAprom);
    ASSERT_TRUE(aprom.has_value());
    const std::vector<uint8_t> program = RandomBytes(0x12000, 61);
    ASSERT_TRUE(chip_->Load(*aprom, program));
    const uint32_t config0 = ChipConfig(1).at(0);
    for (const Answer answer : {Answer::Confirm, Answer::Cancel}) {
      SCOPED_TRACE(answer == Answer::Confirm ? "confirmed" : "cancelled");
      std::error_code ec;
      fs::remove(form, ec);
      fs::remove(image, ec);
      int opened = 0;
      Host().answer = answer;
      Host().answerItself = [&](CDialog& dlg) {
        if (dlg.GetTemplateId() != families::CDialogExportFRM_Mizrok::kTemplateId) return false;
        ++opened;
        if (answer == Answer::Cancel) {
          ui::ClickDlgItem(dlg, IDCANCEL);
          return true;
        }
        auto type = [&](int id, const std::string& text) {
          CWnd* edit = dlg.GetDlgItem(id);
          ui::Click(edit->m_hWnd);
          edit->SendMessage(EM_SETSEL, 0, -1);
          ui::TypeText(edit->m_hWnd, text);
        };
        type(1211, "Acme Sound");
        type(1216, "C42");
        type(1217, "1A2B");
        ui::ClickDlgItem(dlg, 1257);  // Security Lock
        ui::ClickDlgItem(dlg, 1222);  // Open: the form file
        ui::ClickDlgItem(dlg, IDOK);
        return true;
      };
      const size_t boxes = Host().MessageBoxes().size();
      const CMenu* menu = d.GetMenu();
      ASSERT_TRUE(menu && !(menu->GetMenuState(families::ID_VC_EXPORT_FRM, MF_BYCOMMAND) & MF_GRAYED))
          << "Export as FRM is not offered";
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::ID_VC_EXPORT_FRM, 0), 0);
      ASSERT_TRUE(ui::PumpUntil(
          [&] {
            return PostsHandled() && opened > 0 && w.Rests() &&
                   (answer == Answer::Cancel || Host().MessageBoxes().size() > boxes);
          },
          60000))
          << "the order form did not open: " << WorkerStateName(d.GetState());
      EXPECT_EQ(opened, 1);
      if (answer == Answer::Cancel) {
        ui::PumpUntil([] { return false; }, 300);
        EXPECT_FALSE(fs::exists(form)) << "a cancelled export wrote the form";
        EXPECT_FALSE(fs::exists(image)) << "a cancelled export wrote the image";
        EXPECT_EQ(Host().MessageBoxes().size(), boxes);
        continue;
      }
      ASSERT_EQ(Host().MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(Host().MessageBoxes().back().text, LoadResString(IDS_EXPORT_FRM_OK, "").str());
      // The image: the part's 72 KiB as the chip holds them.
      std::ifstream in(image, std::ios::binary);
      const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(written == program) << "the form's image holds " << written.size()
                                      << " bytes, not the chip's 0x12000";
      // The form: banner, the lines below, signature block and note.
      std::ifstream text(form, std::ios::binary);
      const std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
      EXPECT_EQ(all.find('\n'), all.find("\r\n") + 1) << "the form's lines end in CR LF";
      const std::vector<std::string> lines = Lines(all);
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[0], std::string(59, '*'));
      EXPECT_EQ(lines[2], std::string(59, '*'));
      EXPECT_NE(lines[1].find("Mizrok/Xivrozal"), std::string::npos) << lines[1];
      uint32_t sum = 0;
      for (const uint8_t b : program) sum += b;
      const uint32_t c0 = config0 & ~2u;  // the Security Lock ticked clears bit 1
      auto hex = [](const char* f, uint32_t v) { return text::SafeFormat(f, v); };
      auto bytes = [](uint32_t v) {
        return text::SafeFormat("%02X %02X %02X %02X", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      };
      const char* const clock[] = {"same as the the SPI0_CLK", "delayed 2 half SPI0_CLK", "delayed 3 half SPI0_CLK",
                                   "delayed 1 half SPI0_CLK"};
      const char* const delay[] = {"has extra 7.5ns delay", "has extra 5.0ns delay", "has extra 2.5ns delay",
                                   "has no extra delay"};
      const std::vector<std::string> expected = {
          "Part No: Mizrok(72K Flash)",
          "CUSTOMER CODE: Mizrok-C42",
          "CUSTOMER: Acme Sound",
          "FILE NAME: sweep.bin",
          "MASK OPTION LIST:",
          "\tP-Key: 1A2B",
          "\tConfig0: " + hex("%08X", c0),
          std::string("\t\treceiving data clock is ") + clock[(c0 >> 6) & 3],
          std::string("\t\treceiving data clock ") + delay[(c0 >> 4) & 3],
          std::string("\t\tVoltage Detector Threshold: ") + ((c0 >> 21) & 1 ? "3.0" : "2.7"),
          std::string("\t\tWatchdog: ") + ((c0 >> 31) & 1 ? "Enable" : "Disable"),
          std::string("\t\tVoltage Detector: ") + ((c0 >> 23) & 1 ? "Disable" : "Enable"),
          std::string("\t\tProtection On 8K Bytes Flash: ") + ((c0 >> 2) & 1 ? "Disable" : "Enable"),
          "\t\tSecurity Lock: Enable",
          "",
          "Checksum Information:",
          "\tBinary Code Checksum: " + hex("%06X", sum),
          "",
          "===DONOT==MODIFY==LINES==BELOW===",
          "r0: FF FF FF FF",
          "r2: " + bytes(0x0B721A2Bu),
          "c0: " + bytes(c0),
          "bin_filename: sweep.bin",
          "===DONOT==MODIFY==LINES==ABOVE===",
          "",
      };
      ASSERT_GE(lines.size(), 3 + expected.size());
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[3 + i], expected[i]) << "form line " << 4 + i;
      // The signature block (9 lines) and the note (28 lines) end the form.
      EXPECT_EQ(lines.size(), 3 + expected.size() + 9 + 28) << all;
      EXPECT_EQ(config_.klozar_frm_customer, "Acme Sound");
      EXPECT_EQ(config_.klozar_frm_file, form.string());
    }
  }));
}

}  // namespace
}  // namespace quillon::test::sweep
