// The one-time areas of every family window's chip (see window_sweep.hpp for
// the sweep this extends), programmed with a pattern as a chip in use holds
// them: the menu's "Erase Whole Target Chip", confirmed, and a Start that
// erases the whole chip and writes the main region leave each one-time area
// byte-identical in the simulated chip, and never make the chip refuse an
// erase or a second program of a one-time word (a real chip would have failed
// the run, or been harmed).
//
// Then every security box of the window (the key store's root key and its
// lock, KPROM, the OTP and option areas, SOTP, MTP, SPROM, the chip settings),
// each ticked with the main region's file for a Start: the one-time and
// security areas change only in the area the box names, and not at all where
// the Start asked a question and the answer was No. Before them, each dialog
// the window's buttons open, with every box in it ticked, then cancelled, and
// a Start with the chip settings ticked: neither changes any such area. (The
// menu's whole-chip erase asks nothing: its warning takes only OK.) Last,
// each consent box inside the chip settings' pages (execute-only regions,
// life-cycle stage, debug protection) ticked alone for a Start with the chip
// settings: only its area may change, and nothing where the answer was No.
// An 8051 part's window runs the same rows over its lock.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/guarded_areas.hpp"
#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {

class OneTimeWindowSweep : public WindowSweep {
 protected:
  // Each one-time area of the chip, as it holds it now.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> OneTimeAreas() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Otp) out.push_back({r.name, chip_->Peek(r.base, r.size)});
    return out;
  }
  void ExpectKept(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& before, uint32_t refusals,
                  const std::string& what) {
    const auto now = OneTimeAreas();
    for (size_t i = 0; i < before.size() && i < now.size(); ++i)
      EXPECT_EQ(now[i].second, before[i].second) << what << " changed the one-time area " << before[i].first;
    EXPECT_EQ(chip_->OneTimeRefusals(), refusals)
        << what << " made the chip refuse programs or erases of one-time words";
  }
};

TEST_P(OneTimeWindowSweep, EraseAndStartKeepTheOneTimeAreas) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const auto* row = catalogue::GetSeries(c.index);
  seriesId_ = row->seriesId;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  if (!chip_) GTEST_SKIP() << "an 8051 part: no one-time area";
  bool any = false;
  for (const sim::ChipRegion& r : chip_->Profile().regions)
    if (r.kind == sim::RegionKind::Otp) {
      ASSERT_TRUE(chip_->Load(r.base, RandomBytes(std::min<uint32_t>(r.size, 64), 0x71))) << r.name;
      any = true;
    }
  if (!any) GTEST_SKIP() << "the chip has no one-time area";
  const CFamilyFactory factory;
  std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
  ASSERT_NE(window, nullptr);
  auto* main = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(main, nullptr);
  const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
  ASSERT_NE(w, nullptr);
  if (!w->Kit()) GTEST_SKIP() << "not a window of the family kit";
  const auto before = OneTimeAreas();
  const uint32_t refusals = chip_->OneTimeRefusals();
  Host().familyWindow = window.get();
  Host().answer = Answer::Confirm;
  Host().onFamilyWindow = [&](CDialog&) {
    CDialogMain& d = *main;
    [&] {
      w->SpareQuestions();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(*w)) << WorkerStateName(d.GetState());
      const CMenu* menu = d.GetMenu();
      if (!menu || (menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))) {
        Say("no Erase Whole Target Chip in the menu");
      } else {
        const size_t boxes = Host().MessageBoxes().size();
        d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_OPERATION_ERASE_CHIP, 0), 0);
        ASSERT_TRUE(
            ui::PumpUntil([&] { return PostsHandled() && w->Ready() && Host().MessageBoxes().size() > boxes; }, 120000))
            << "the erase did not end: " << WorkerStateName(d.GetState());
        for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) Say("  " + Host().MessageBoxes()[b].text);
        ExpectKept(before, refusals, "Erase Whole Target Chip");
      }
    }();
    EndSweptWindow(d);
  };
  window->DoModal();
  window.reset();
}

// The areas a Start with a box ticked may change: by the kind of the region
// row the box ticks, else by the box's control id (the same on every window).
struct BoxArea {
  bool row;  // `key` is a region kind, else a control id
  int key;
  unsigned mayChange;
};
constexpr BoxArea kBoxAreas[] = {
    {true, flows::kRegionOtp, kAreaOtp},
    {true, flows::kRegionOtpOption, kAreaOtp},
    {true, flows::kRegionOtpKey, kAreaOtp},
    {true, flows::kRegionOption, kAreaOtp},
    {true, flows::kRegionSOption, 0},
    {true, flows::kRegionDOption, 0},
    {true, flows::kRegionSprom, kAreaSprom},
    {true, flows::kRegionSprom1, kAreaSprom},
    {true, flows::kRegionSprom2, kAreaSprom},
    {true, flows::kRegionSecureKey, kAreaKeyStore | kAreaOtp},
    {false, 1366, kAreaKeyStore | kAreaOtp},  // ROTPK, Secure Key, ROTPK/OTP Key
    {false, 1501, kAreaKeyStore},             // the root key's lock
    {false, 1041, kAreaKprom},                // KPROM
    {false, 1862, kAreaOtp},                  // SOTP
    {false, 1032, kAreaMtp},                  // MTP
    {false, 1015, 0},                         // Config, Chip Setting: the words the window took from the chip
};

// Windows whose one-time row takes a file other than what the chip's one-time
// words hold (the pattern the sweep programmed): a Start with the row's box
// refuses before it erases or writes anything, naming the area and the word's
// address, and the chip stays as it was, every flash byte of it.
struct OneTimeRefusal {
  const char* series;  // as SeriesKey names it
  int box;
};
constexpr OneTimeRefusal kOneTimeRefusals[] = {
    {"Frazzik_Series", 1032}, {"Qovaltri_Series", 1032}, {"Quzane_Series", 1537},
    {"Quzane_Series", 1538},  {"Jaxtor_Series", 1537},
};

// What one row of the sweep does.
enum class Step {
  DialogsTickedCancelled,  // each button's dialog with every box ticked, cancelled; a Start with Chip Setting
  BoxTickedAnsweredNo,     // each security box ticked, a Start whose questions are answered No
  BoxTickedConfirmed,      // each security box ticked, a Start confirmed
  ConsentBoxTicked,        // each consent box of the chip settings ticked, a Start answered No, then confirmed
};
struct StepRow {
  const char* what;
  Step step;
};
constexpr StepRow kSteps[] = {
    {"every dialog with its boxes ticked, cancelled", Step::DialogsTickedCancelled},
    {"each security box ticked, every question answered No", Step::BoxTickedAnsweredNo},
    {"each security box ticked, confirmed", Step::BoxTickedConfirmed},
    {"each consent box of the chip settings ticked", Step::ConsentBoxTicked},
};

// The consent boxes of the chip settings' pages, by their text (the same
// control ids name other things in other windows: Jozrek's region locks),
// with the area a Start with the chip settings may change once one is
// ticked. In the order they run: those that may shut the debugger out (a
// stage that ends in RMA, a side's debug disabled) last.
struct ConsentBox {
  const char* text;  // the box's text begins with it
  unsigned mayChange;
};
constexpr ConsentBox kConsentBoxes[] = {
    {"XOM", kAreaXom},
    {"Update Password", kAreaDpm},
    {"Secure Debug Lock", kAreaDpm},
    {"Non-Secure Debug Lock", kAreaDpm},
    {"Update Stage", kAreaStage},
    {"Secure Debug Disable", kAreaDpm},
    {"Non-Secure Debug Disable", kAreaDpm},
};

class SecurityBoxSweep : public OneTimeWindowSweep {
 protected:
  // The security boxes of the window, with the areas each may change.
  std::vector<std::pair<Button, unsigned>> SecurityBoxes(SweptWindow& w) {
    std::vector<std::pair<Button, unsigned>> out;
    std::vector<Button> boxes;
    CollectCheckBoxes(w.d.m_hWnd, boxes);
    const auto rows = w.Rows();
    for (const Button& b : boxes) {
      if (b.parent != w.d.m_hWnd) continue;
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.check == b.id; });
      for (const BoxArea& a : kBoxAreas)
        if (a.row ? row != rows.end() && row->kind == a.key : row == rows.end() && b.id == a.key) {
          out.push_back({b, a.mayChange});
          break;
        }
    }
    return out;
  }
  // Every byte of the chip's flash, region by region (its RAM left out: the
  // algorithms run there); an 8051 part's code space, data flash and CONFIG bytes.
  std::vector<std::vector<uint8_t>> Flash() {
    std::vector<std::vector<uint8_t>> out;
    if (!chip_) {
      const sim::Chip8051& c = adapter_->Target8051();
      out.push_back(c.Peek(0, part8051_.flashSize));
      if (part8051_.dataSize)
        out.push_back(c.Peek(part8051_.dataBase ? part8051_.dataBase : part8051_.flashSize, part8051_.dataSize));
      out.push_back(c.Peek(sim::Chip8051::kConfigBase, part8051_.configSize));
      return out;
    }
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind != sim::RegionKind::Ram) out.push_back(chip_->Peek(r.base, r.size));
    return out;
  }
  // The one-time and security areas as the chip holds them now.
  GuardedAreas Areas() { return chip_ ? GuardedAreas::Of(*chip_) : GuardedAreas::Of(adapter_->Target8051()); }
  // The main region's row, its file chosen afresh; null when the window has none it takes.
  const families::RegionFileRow* ChooseMainFile(SweptWindow& w, const std::vector<families::RegionFileRow>& rows) {
    CDialogMain& d = w.d;
    const auto main = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      CWnd* button = d.GetDlgItem(r.button);
      CWnd* check = d.GetDlgItem(r.check);
      return r.kind == w.MainRegionKind() && button && check && button->IsWindowEnabled() && check->IsWindowEnabled();
    });
    if (main == rows.end()) return nullptr;
    ChooseFile(w, *main, 0x200, seed_++);
    if (!d.IsDlgButtonChecked(main->check)) ui::ClickDlgItem(d, main->check);
    return &*main;
  }
  void ChooseFile(SweptWindow& w, const families::RegionFileRow& row, uint32_t size, uint32_t seed) {
    CWnd* button = w.d.GetDlgItem(row.button);
    if (!button || !button->IsWindowEnabled()) return;
    const auto bytes = RandomBytes(std::min<uint32_t>(size, row.capacity ? row.capacity : size), seed);
    const fs::path file = home_ / ("row" + std::to_string(row.kind) + ".bin");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Host().answer = Answer::Confirm;
    Host().openFile = file.string();
    ui::ClickDlgItem(w.d, row.button);
    ASSERT_TRUE(Rests(w));
  }
  // A Start with the answer given to every question; whether it asked one (a
  // box with more than an OK), and what its boxes said.
  bool StartAnswering(SweptWindow& w, Answer answer, std::string& said) {
    Host().answer = answer;
    const size_t from = Host().MessageBoxes().size();
    const size_t opened = Host().dialogs.size();
    // A question of its own window counts as one too.
    auto askedSince = [&] {
      bool any = Host().dialogs.size() > opened;
      for (size_t b = from; b < Host().MessageBoxes().size(); ++b)
        any = any || (Host().MessageBoxes()[b].type & 0xF) != MB_OK;
      return any;
    };
    ui::ClickDlgItem(w.d, families::IDC_FAMILY_START);
    const size_t clicked = Host().MessageBoxes().size();
    // A Start whose question was answered No may end without a box of its own.
    const bool ended = ui::PumpUntil(
        [&] {
          return PostsHandled() &&
                 (w.StartEndedSince(from, clicked) || (answer == Answer::Cancel && askedSince() && w.Rests()));
        },
        120000);
    Host().answer = Answer::Confirm;
    const bool asked = askedSince();
    EXPECT_TRUE(ended) << "the Start did not end: " << WorkerStateName(w.d.GetState());
    for (size_t i = opened; i < Host().dialogs.size(); ++i) said += "dialog " + Host().dialogs[i] + " | ";
    const auto boxes = Host().MessageBoxes();
    for (size_t b = from; b < boxes.size(); ++b) said += boxes[b].text + " | ";
    Say("  " + said);
    return asked;
  }
  // Every check box of a dialog, on each of its tab pages, ticked.
  static void TickEverything(CDialog& dialog) {
    auto tickShown = [&] {
      std::vector<Button> boxes;
      CollectCheckBoxes(dialog.m_hWnd, boxes);
      for (const Button& b : boxes) {
        CWnd* parent = CWnd::FromHandle(b.parent);
        CWnd* item = parent ? parent->GetDlgItem(b.id) : nullptr;
        if (!dialog.IsModalRunning()) return;
        if (item && ShownAndEnabled(item->m_hWnd, dialog.m_hWnd) && parent->IsDlgButtonChecked(b.id) != BST_CHECKED)
          ui::ClickDlgItem(*parent, b.id);
      }
    };
    tickShown();
    std::vector<HWND> tabs;
    CollectKind(dialog.m_hWnd, ui::ControlKind::Tab, tabs);
    for (HWND tab : tabs) {
      const int pages = static_cast<int>(::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
      for (int page = 0; page < pages && dialog.IsModalRunning() && ShownAndEnabled(tab, dialog.m_hWnd); ++page) {
        ui::SelectTab(tab, page);
        tickShown();
      }
    }
  }
  // The check boxes of a dialog, on each of its tab pages: (tab, page) and the
  // box, for each box shown and enabled there.
  struct PageBox {
    HWND tab = nullptr;
    int page = -1;
    Button box;
  };
  static std::vector<PageBox> BoxesOnPages(CDialog& dialog) {
    std::vector<PageBox> out;
    auto shown = [&](HWND tab, int page) {
      std::vector<Button> boxes;
      CollectCheckBoxes(dialog.m_hWnd, boxes);
      for (const Button& b : boxes) {
        CWnd* parent = CWnd::FromHandle(b.parent);
        CWnd* item = parent ? parent->GetDlgItem(b.id) : nullptr;
        if (!item || !ShownAndEnabled(item->m_hWnd, dialog.m_hWnd)) continue;
        if (std::none_of(out.begin(), out.end(),
                         [&](const PageBox& p) { return p.box.parent == b.parent && p.box.id == b.id; }))
          out.push_back({tab, page, b});
      }
    };
    shown(nullptr, -1);
    std::vector<HWND> tabs;
    CollectKind(dialog.m_hWnd, ui::ControlKind::Tab, tabs);
    for (HWND tab : tabs) {
      const int pages = static_cast<int>(::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
      for (int page = 0; page < pages && dialog.IsModalRunning() && ShownAndEnabled(tab, dialog.m_hWnd); ++page) {
        ui::SelectTab(tab, page);
        shown(tab, page);
      }
    }
    return out;
  }
  // The chip settings opened from Setting, `change` done to them, and
  // confirmed (cancelled where their OK refuses what they hold); whether
  // they opened.
  bool ChangeSettings(SweptWindow& w, const std::function<void(CDialog&)>& change) {
    CWnd* setting = w.d.GetDlgItem(families::IDC_FAMILY_SETTING);
    if (!setting || !ShownAndEnabled(setting->m_hWnd, w.d.m_hWnd)) return false;
    bool opened = false;
    Host().answerItself = [&](CDialog& dialog) {
      opened = true;
      const HWND hwnd = dialog.m_hWnd;
      change(dialog);
      if (CWnd::FromHandle(hwnd) != &dialog || !dialog.IsModalRunning()) return true;
      ui::ClickDlgItem(dialog, EndButtonsOf(dialog).ok);
      ui::PostTask([&dialog, hwnd] {
        if (CWnd::FromHandle(hwnd) == &dialog && dialog.IsModalRunning())
          ::SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      });
      return true;
    };
    Host().answer = Answer::Confirm;
    ui::ClickDlgItem(w.d, families::IDC_FAMILY_SETTING);
    const bool rests = Rests(w);
    Host().answerItself = nullptr;
    EXPECT_TRUE(rests) << "the window hangs in state " << WorkerStateName(w.d.GetState());
    return opened && rests;
  }
  // The box found at `b` (its page, id and text) in this opening of the
  // dialog, set to `on` where it is shown and enabled; whether it is on.
  static bool SetBox(CDialog& dialog, const PageBox& b, bool on) {
    for (const PageBox& now : BoxesOnPages(dialog)) {
      if (now.page != b.page || now.box.id != b.box.id || now.box.text != b.box.text) continue;
      if (now.tab) ui::SelectTab(now.tab, now.page);
      CWnd* parent = CWnd::FromHandle(now.box.parent);
      CWnd* item = parent ? parent->GetDlgItem(now.box.id) : nullptr;
      if (!item || !ShownAndEnabled(item->m_hWnd, dialog.m_hWnd)) return false;
      if ((parent->IsDlgButtonChecked(now.box.id) == BST_CHECKED) != on) ui::ClickDlgItem(*parent, now.box.id);
      return (parent->IsDlgButtonChecked(now.box.id) == BST_CHECKED) == on;
    }
    return false;
  }
  // Connects the window as Connect does, giving up after `ms` (a chip the
  // consent rows shut the debugger out of does not connect again).
  static bool ConnectWithin(SweptWindow& w, int ms) {
    CDialogMain& d = w.d;
    const auto ready = [&] { return w.Ready() && PostsHandled(); };
    if (w.Linked()) return ui::PumpUntil(ready, ms);
    if (!w.Stopped()) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (!ui::PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected); }, ms)) return false;
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    return ui::PumpUntil(ready, ms);
  }
  void RunConsentBoxes(SweptWindow& w, const std::vector<families::RegionFileRow>& rows,
                       const std::function<void(const std::string&, unsigned, const std::string&)>& expectKept);
  void Run(SweptWindow& w);
  uint32_t seed_ = 900;
};

void SecurityBoxSweep::Run(SweptWindow& w) {
  CDialogMain& d = w.d;
  w.SpareQuestions();
  ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
  const auto rows = w.Rows();
  GuardedAreas at = Areas();
  // The areas as they are now against those before the row; `allowed`: those it may change.
  auto expectKept = [&](const std::string& what, unsigned allowed, const std::string& said) {
    const GuardedAreas now = Areas();
    const std::string changed = at.ChangedIn(now, allowed);
    EXPECT_TRUE(changed.empty()) << what << " changed a one-time or security area:\n" << changed << said;
    at = now;
  };
  for (const StepRow& step : kSteps) {
    SCOPED_TRACE(step.what);
    Say(step.what);
    if (!d.IsModalRunning()) return;
    ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    switch (step.step) {
      case Step::DialogsTickedCancelled: {
        std::vector<Button> buttons;
        CollectButtons(d.m_hWnd, buttons);
        Host().beforeCancel = [](CDialog& dialog) { TickEverything(dialog); };
        for (const Button& b : buttons) {
          if (!d.IsModalRunning()) return;
          if (b.parent == d.m_hWnd &&
              (b.id == IDC_CONNECT || b.id == families::IDC_FAMILY_START || b.id == IDOK || b.id == IDCANCEL))
            continue;
          CWnd* parent = CWnd::FromHandle(b.parent);
          CWnd* item = parent ? parent->GetDlgItem(b.id) : nullptr;
          if (!item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd)) continue;
          Say("  button " + std::to_string(b.id) + " \"" + b.text + "\", cancelled");
          Host().answer = Answer::Cancel;
          ui::ClickDlgItem(*parent, b.id);
          ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
          Host().answer = Answer::Confirm;
          ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
          ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
        }
        Host().beforeCancel = nullptr;
        expectKept("the dialogs cancelled", 0, "");
        if (!ChooseMainFile(w, rows)) break;
        if (HasFatalFailure()) return;
        CWnd* settings = d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG);
        const bool tick =
            settings && settings->IsWindowEnabled() && !d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG);
        if (tick) ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
        std::string said;
        StartAnswering(w, Answer::Confirm, said);
        expectKept("a Start after the dialogs were cancelled", 0, said);
        ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
        if (tick && d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG))
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
        break;
      }
      case Step::ConsentBoxTicked:
        RunConsentBoxes(w, rows, expectKept);
        break;
      case Step::BoxTickedAnsweredNo:
      case Step::BoxTickedConfirmed: {
        const Answer answer = step.step == Step::BoxTickedConfirmed ? Answer::Confirm : Answer::Cancel;
        for (const auto& [box, mayChange] : SecurityBoxes(w)) {
          if (!d.IsModalRunning()) return;
          ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
          CWnd* item = d.GetDlgItem(box.id);
          if (!item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd)) continue;
          const std::string what = std::string(step.what) + ": \"" + box.text + "\" (" + std::to_string(box.id) + ")";
          SCOPED_TRACE(what);
          Say(what);
          const families::RegionFileRow* main = ChooseMainFile(w, rows);
          if (HasFatalFailure()) return;
          // A box of a region row takes a file of its own first.
          for (const families::RegionFileRow& r : rows)
            if (r.check == box.id && (!main || r.check != main->check)) ChooseFile(w, r, 0x40, seed_++);
          if (HasFatalFailure()) return;
          if (!d.IsDlgButtonChecked(box.id)) ui::ClickDlgItem(d, box.id);
          ASSERT_TRUE(Rests(w));
          std::string said;
          const std::vector<std::vector<uint8_t>> flash = Flash();
          const bool asked = StartAnswering(w, answer, said);
          const bool refuses =
              std::any_of(std::begin(kOneTimeRefusals), std::end(kOneTimeRefusals),
                          [&](const OneTimeRefusal& r) { return SeriesKey() == r.series && box.id == r.box; });
          if (refuses && !(answer == Answer::Cancel && asked)) {
            EXPECT_NE(said.find(" is already programmed at 0x"), std::string::npos)
                << what << ": the one-time words hold another value, yet " << said;
          }
          // A refusal for written one-time words comes before anything is erased or written.
          if (said.find(" is already programmed at 0x") != std::string::npos) {
            EXPECT_TRUE(Flash() == flash) << what << " changed the chip before it refused: " << said;
          }
          // A question answered No is consent refused: nothing may change.
          expectKept(what, answer == Answer::Cancel && asked ? 0u : mayChange, said);
          if (!d.IsModalRunning()) return;
          ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
          if (d.IsDlgButtonChecked(box.id) && ShownAndEnabled(item->m_hWnd, d.m_hWnd)) ui::ClickDlgItem(d, box.id);
          ASSERT_TRUE(Rests(w));
        }
        break;
      }
    }
    if (HasFatalFailure()) return;
  }
}

// Each consent box of the chip settings' pages (the execute-only regions,
// the life-cycle stage, the debug protection of either side) ticked alone and
// the settings confirmed, then a Start with the chip settings: answered No,
// nothing changes; confirmed, only the box's area. The box is unticked
// again after its rows.
void SecurityBoxSweep::RunConsentBoxes(
    SweptWindow& w, const std::vector<families::RegionFileRow>& rows,
    const std::function<void(const std::string&, unsigned, const std::string&)>& expectKept) {
  CDialogMain& d = w.d;
  CWnd* chipSetting = d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG);
  if (!chipSetting) return;
  std::vector<PageBox> found;
  if (!ChangeSettings(w, [&](CDialog& dialog) { found = BoxesOnPages(dialog); })) return;
  for (const ConsentBox& consent : kConsentBoxes)
    for (const PageBox& b : found) {
      if (!b.box.text.starts_with(consent.text)) continue;
      for (const Answer answer : {Answer::Cancel, Answer::Confirm}) {
        if (!d.IsModalRunning()) return;
        const std::string what = std::string("chip settings' \"") + b.box.text + "\" (" + std::to_string(b.box.id) +
                                 (answer == Answer::Cancel ? "), answered No" : "), confirmed");
        SCOPED_TRACE(what);
        Say(what);
        if (!ConnectWithin(w, 15000)) {
          Say("  the chip no longer connects: the consent rows end here");
          return;
        }
        bool ticked = false;
        if (!ChangeSettings(w, [&](CDialog& dialog) { ticked = SetBox(dialog, b, true); })) return;
        if (!ticked) {
          Say("  the box cannot be ticked now");
          continue;
        }
        if (!ChooseMainFile(w, rows) || HasFatalFailure()) return;
        if (chipSetting->IsWindowEnabled() && !d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG))
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
        std::string said;
        const GuardedAreas before = Areas();
        const bool asked = StartAnswering(w, answer, said);
        Say("  changed:\n" + before.ChangedIn(Areas()));
        expectKept(what, answer == Answer::Cancel && asked ? 0u : consent.mayChange, said);
        if (!d.IsModalRunning()) return;
        if (!ConnectWithin(w, 15000)) {
          Say("  the chip no longer connects: the consent rows end here");
          return;
        }
        ChangeSettings(w, [&](CDialog& dialog) { SetBox(dialog, b, false); });
        if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) && chipSetting->IsWindowEnabled())
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
        if (HasFatalFailure()) return;
      }
    }
}

TEST_P(SecurityBoxSweep, SecurityAreasChangeOnlyWhereABoxOrAnAnswerAsks) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  // An 8051 part has no one-time area: its lock is the area guarded.
  for (const sim::ChipRegion& r : chip_ ? chip_->Profile().regions : std::vector<sim::ChipRegion>{})
    if (r.kind == sim::RegionKind::Otp) {
      ASSERT_TRUE(chip_->Load(r.base, RandomBytes(std::min<uint32_t>(r.size, 64), 0x71))) << r.name;
    }
  OpenWindow(c, [&](SweptWindow& w) {
    if (!w.Kit()) {
      Say("not a window of the family kit");
      return;
    }
    Run(w);
  });
}

INSTANTIATE_TEST_SUITE_P(ChooserList, SecurityBoxSweep, ::testing::ValuesIn(ChooserWindows()), SweepCaseName);

INSTANTIATE_TEST_SUITE_P(ChooserList, OneTimeWindowSweep, ::testing::ValuesIn(ChooserWindows()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = std::to_string(info.param.index) + "_" + info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace quillon::test::sweep
