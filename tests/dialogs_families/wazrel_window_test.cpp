// The Wazrel window on a simulated adapter with a Wazrel chip: a Start writes
// the code and the data files into the SPI flash on the chip's board at their
// places, read back from the simulated board flash; the MTP line shows the key
// area's state; data alone with the cipher on is refused.
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "dialogs/families/wazrel/dialog_wazrel.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/families/wazrel.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/family_window_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

class WazrelWindow : public FamilyWindowTest {
 protected:
  void SetUp() override {
    FamilyWindowTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    const std::optional<sim::ChipProfile> profile = sim::PartChip("Wazrel");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    config.wazrel_program_option_erase = true;
    config.wazrel_program_option_write = true;
    config.wazrel_program_option_verify = true;
    config.wazrel_io_voltage_mv = 3300;
  }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // The areas a Start programs: the code area from a file of `code`, the data
  // area at dataBase from a file of `data`; an area given no bytes is not
  // programmed.
  void ChooseAreas(const std::vector<uint8_t>& code, const std::vector<uint8_t>& data = {},
                   uint32_t dataBase = 0x8000) {
    config.wazrel_program_aprom = !code.empty();
    if (!code.empty()) config.wazrel_file_aprom = WriteFile("code.bin", code).string();
    config.wazrel_program_nvm = !data.empty();
    if (!data.empty()) {
      config.wazrel_file_nvm = WriteFile("data.bin", data).string();
      config.wazrel_spi_data_base_address = dataBase;
    }
  }
  // Connects, runs a Start and disconnects; the MTP line while connected. An
  // adapter with older firmware first asks whether to update it: declineUpdate
  // answers No.
  bool ConnectAndStart(CDialog_Wazrel& d, std::string* mtpLine = nullptr, bool declineUpdate = false) {
    RunSteps steps;
    if (declineUpdate) {
      steps.beforeConnect = [this] {
        constexpr int kMessageNo = 1627;
        host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageNo); });
      };
    }
    if (mtpLine) {
      steps.onConnected = [&d, mtpLine] {
        CString text;
        d.GetDlgItemText(families::IDC_WZ_MTP_STATUS, text);
        *mtpLine = text.str();
      };
    }
    return FamilyWindowTest::ConnectAndStart(d, steps);
  }
  std::vector<uint8_t> Board(uint32_t address, uint32_t length) {
    return chip_->ExternalFlash()->Read(address, length);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
};

using StartingWazrel = UnaskedWindow<CDialog_Wazrel>;

TEST_F(WazrelWindow, AStartWritesTheCodeAndTheDataIntoTheBoardFlash) {
  const std::vector<uint8_t> code = Bytes(6000, 91), data = Bytes(700, 92);
  ChooseAreas(code, data);
  StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  std::string mtp;
  ASSERT_TRUE(ConnectAndStart(d, &mtp));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(mtp, "MTP: Key Invalid (0/15)");
  EXPECT_EQ(Board(0, 6000), code);
  EXPECT_EQ(Board(6000, flows::kWazrelBootBlock - 6000), std::vector<uint8_t>(flows::kWazrelBootBlock - 6000, 0xFF));
  EXPECT_EQ(Board(0x8000, 700), data);
}

// The window has no whole-chip erase and no resets of its own: the three
// items stay disabled, and the commands sent all the same leave the board's
// flash as it was, read in the simulated board flash.
TEST_F(WazrelWindow, TheEraseAndResetItemsStayDisabledAndDoNothing) {
  const std::vector<uint8_t> code = Bytes(0x1000, 95), far = Bytes(0x100, 96);
  const uint32_t end = static_cast<uint32_t>(chip_->ExternalFlash()->Contents().size());
  ASSERT_TRUE(chip_->ExternalFlash()->Load(0, code));
  ASSERT_TRUE(chip_->ExternalFlash()->Load(end - 0x100, far));
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  const UINT items[] = {ID_OPERATION_ERASE_CHIP, ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET};
  bool disabled = false;
  size_t resets = 0, boxes = 0;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }))
        << WorkerStateName(d.GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    CMenu* menu = d.GetMenu();
    disabled = menu && std::all_of(std::begin(items), std::end(items), [&](UINT id) {
                 return (menu->GetMenuState(id, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) != 0;
               });
    resets = adapter_->Resets().size();
    boxes = host.MessageBoxes().size();
    for (UINT id : items) {
      d.SendMessage(WM_COMMAND, id, 0);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); })) << id;
    }
    EXPECT_EQ(adapter_->Resets().size(), resets);
    EXPECT_EQ(host.MessageBoxes().size(), boxes);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(disabled);
  EXPECT_EQ(Board(0, 0x1000), code);
  EXPECT_EQ(Board(end - 0x100, 0x100), far);
}

// The adapter lost while the window waits for a chip: the failure is told
// and the window disconnects, rather than waiting on for a chip.
TEST_F(WazrelWindow, AnAdapterLostWhileWaitingForAChipIsToldAndDisconnects) {
  adapter_->SetTargetPresent(false);
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  bool landed = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); }));
    adapter_->Unplug();
    landed = PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected) && !BoxTexts().empty(); });
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(landed) << WorkerStateName(d.GetState());
}

// A data base typed while connected moves the chip's data area the window
// knows: where a compare reads the data is where the Start wrote it.
TEST_F(WazrelWindow, ADataBaseTypedWhileConnectedMovesTheDataArea) {
  const std::vector<uint8_t> data = Bytes(0x300, 94);
  ChooseAreas(Bytes(0x200, 93), data);
  StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  std::optional<uint32_t> placed;
  RunSteps steps;
  steps.onConnected = [&] {
    CWnd* base = d.GetDlgItem(families::IDC_WZ_DATA_BASE);
    ui::Click(base->m_hWnd);
    base->SendMessage(EM_SETSEL, 0, -1);
    ui::TypeText(base->m_hWnd, "010000");
    // The focus moves on (the code's box, clicked twice): the window takes the typed base.
    const int codeBox = d.RegionFileRows().front().check;
    ui::Click(d.GetDlgItem(codeBox)->m_hWnd);
    ui::Click(d.GetDlgItem(codeBox)->m_hWnd);
    placed = d.RegionPlace(flows::kRegionDataFlash);
  };
  ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(d, steps));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(Board(0x10000, 0x300), data);
  EXPECT_EQ(placed, std::optional<uint32_t>(0x10000u));
}

// The read sizes start as the files' lengths, take a typed size, and are
// offered while connected for a chosen area only.
TEST_F(WazrelWindow, TheReadSizesAreTheFilesAndTakeATypedSize) {
  config.wazrel_file_aprom = WriteFile("code.bin", Bytes(6000, 93)).string();
  config.wazrel_file_nvm = WriteFile("data.bin", Bytes(700, 94)).string();
  config.wazrel_program_aprom = true;
  config.wazrel_program_nvm = false;
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  auto text = [&d](int id) {
    CString t;
    d.GetDlgItemText(id, t);
    return t.str();
  };
  host.OnNextModal([&](CDialog&) {
    EXPECT_EQ(text(families::IDC_WZ_CODE_READ_SIZE), "6000");
    EXPECT_EQ(text(families::IDC_WZ_DATA_READ_SIZE), "700");
    EXPECT_EQ(d.CodeReadSize(), 6000u);
    EXPECT_EQ(d.DataReadSize(), 700u);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(Connected(d));
    EXPECT_TRUE(d.GetDlgItem(families::IDC_WZ_CODE_READ_SIZE)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(families::IDC_WZ_DATA_READ_SIZE)->IsWindowEnabled());
    d.SetDlgItemText(families::IDC_WZ_CODE_READ_SIZE, "300x");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_WZ_CODE_READ_SIZE, EN_CHANGE), 0);
    EXPECT_EQ(d.CodeReadSize(), 300u);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

TEST_F(WazrelWindow, DataAloneWithTheCipherOnIsRefused) {
  ChooseAreas({}, Bytes(700, 93));
  StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  ConnectAndStart(d);
  const std::vector<std::string> boxes = BoxTexts();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Code Area must be programmed!"), boxes.end());
  EXPECT_EQ(Board(0x8000, 700), std::vector<uint8_t>(700, 0xFF));
}

// The MTP chosen with the cipher disabled is asked about first: No leaves the
// board flash untouched, Yes programs it.
TEST_F(WazrelWindow, AnMtpWriteWithTheCipherDisabledIsAskedFirst) {
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    const std::vector<uint8_t> code = Bytes(600, 94);
    chip_->ExternalFlash()->EraseAll();
    ChooseAreas(code);
    config.wazrel_program_otp = true;
    config.wazrel_program_option_disable_cipher = true;
    config.wazrel_mtp_option_mtp_write = true;
    config.wazrel_mtp_option_mtp_key0 = 0x11223344u;
    config.wazrel_mtp_option_mtp_key1 = 0x55667788u;
    StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
    const std::string question = "The cipher function will be disabled. Continue MTP operation?";
    host.AnswerMessageBoxWith([&](const auto& box) {
      if (box.text != question) return IDOK;
      EXPECT_EQ(box.type & 0xFu, unsigned{MB_YESNO});
      EXPECT_NE(box.type & MB_DEFBUTTON2, 0u);
      return answer;
    });
    ConnectAndStart(d);
    const std::vector<std::string> boxes = BoxTexts();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), question), boxes.end());
    EXPECT_EQ(Board(0, 600), answer == IDYES ? code : std::vector<uint8_t>(600, 0xFF));
  }
}

// Erase and Verify without Program check the code area blank over the read
// size typed: a byte left inside it fails with the area's text, one just past
// it is not looked at. Read in the simulated board flash.
TEST_F(WazrelWindow, AnEraseWithoutProgrammingChecksTheTypedReadSize) {
  ChooseAreas(Bytes(600, 95));
  config.wazrel_program_option_write = false;
  config.wazrel_program_option_offline_specific_program = true;  // the sectors the code needs
  // The code's sectors hold data; one byte lies past the boot block they fill.
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0, Bytes(0x1000, 96)));
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0x4800, std::vector<uint8_t>{0x5A}));
  StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  std::vector<std::string> outcomes;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    for (const char* size : {"18433", "18432"}) {
      d.SetDlgItemText(families::IDC_WZ_CODE_READ_SIZE, size);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_WZ_CODE_READ_SIZE, EN_CHANGE), 0);
      const size_t before = host.MessageBoxes().size();
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > before; }));
      outcomes.push_back(host.MessageBoxes().back().text);
      // A failure leaves the window seeking the chip again.
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].rfind("Failed to verify Code Area!", 0), 0u) << outcomes[0];
  EXPECT_EQ(outcomes[1], "Programming flash, OK!");
  EXPECT_EQ(Board(0, flows::kWazrelBootBlock), std::vector<uint8_t>(flows::kWazrelBootBlock, 0xFF));
  EXPECT_EQ(Board(0x4800, 1), std::vector<uint8_t>{0x5A});
}

// A read size past the flash is refused when the chip is read again: the box
// says so, and the window, seeking the chip afresh, connects without reading
// it back instead of refusing for good.
TEST_F(WazrelWindow, AReadSizePastTheFlashIsRefusedAndTheChipConnectsAgain) {
  ChooseAreas(Bytes(600, 97));
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    d.SetDlgItemText(families::IDC_WZ_CODE_READ_SIZE, "99999999");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_WZ_CODE_READ_SIZE, EN_CHANGE), 0);
    d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    const std::string refusal = "The write address or size exceeds the range of SPI flash.";
    ASSERT_TRUE(PumpUntil([&] {
      const std::vector<std::string> boxes = BoxTexts();
      return std::find(boxes.begin(), boxes.end(), refusal) != boxes.end();
    }));
    EXPECT_TRUE(Connected(d));
    // The typed size stays in its edit and counts again while connected.
    EXPECT_EQ(d.CodeReadSize(), 99999999u);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The window with what each connect asks of the chip.
struct WazrelConnectProbe : CDialog_Wazrel {
  using CDialog_Wazrel::CDialog_Wazrel;
  void ShapeConnect(flows::ConnectOptions& options) const override {
    CDialog_Wazrel::ShapeConnect(options);
    readBack.push_back(options.readBack);
  }
  mutable std::vector<bool> readBack;
};

// A connect outside a batch reads the areas back over their read sizes, with
// no Refresh asked for.
TEST_F(WazrelWindow, AConnectReadsTheAreasBack) {
  config.wazrel_program_aprom = true;
  WazrelConnectProbe d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(Connected(d));
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.readBack, std::vector<bool>{true});
}

// With a project open the Program Options show a stand-in for the offline
// password and store nothing; a Start without Erase and Program names the
// "Program Options" link, and the confirmation does not name a Start
// without verification.
TEST_F(WazrelWindow, ProjectOptionsAreShownNotStoredAndTheStartTextsAreTheWindows) {
  config.wazrel_program_option_offline_mode_password = "secret1";
  config.wazrel_program_option_erase = true;
  config.wazrel_program_option_verify = false;
  ChooseAreas(Bytes(600, 98));
  std::string project;
  CDialog_Wazrel d(&config, &project, flows::kSeriesWazrel, flows::kSeriesWazrel);
  d.m_bBatchQuestionSuppressed = 1;
  using M = settings::ProgramOptionModel;
  CString password;
  std::string question;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    project = (home_ / "p.icp").string();
    host.OnNextModal([&](CDialog& o) {
      o.GetDlgItemText(M::kPassword, password);
      // OK would store the stand-in were anything stored.
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    // Erase and verification off, Program on: one item, Erase before Program.
    project.clear();
    config.wazrel_program_option_erase = false;
    host.OnNextModal([&](CDialog& q) {
      question = Text(q, 1104);
      ui::ClickDlgItem(q, IDCANCEL);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    host.ClearRecords();
    config.wazrel_program_option_write = false;
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(password.str(), "offline");
  EXPECT_EQ(config.wazrel_program_option_offline_mode_password, "secret1");
  EXPECT_EQ(question, "a) You did not select option \"Erase\" before \"Program\".\n\nContinue anyway?");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Please click \"Program Options\" to select at least one from \"Erase\" and \"Program\"."});
}

// The adapter unplugged while a chip is connected: the chip cannot be woken
// again, which is told, and the window is disconnected instead of going on
// showing the chip.
TEST_F(WazrelWindow, AnAdapterUnpluggedWhileConnectedIsToldAndDisconnects) {
  link::InProcessHub::Instance().DetachAll();
  const auto adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter);
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  std::string statusConnected, statusAfter;
  bool disconnected = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    statusConnected = Text(d, IDC_STATUS_TEXT);
    host.ClearRecords();
    adapter->Unplug();
    disconnected =
        PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; });
    statusAfter = Text(d, IDC_STATUS_TEXT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(statusConnected.rfind("Chip Connected", 0), 0u) << statusConnected;
  EXPECT_TRUE(disconnected) << WorkerStateName(d.GetState());
  EXPECT_EQ(statusAfter, "Disconnected");
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
}

// Faults of the adapter a test arms, beside the simulated adapter's own.
struct AdapterTrouble {
  std::shared_ptr<sim::SimAdapter> adapter;
  // After resetsToPass chip resets, failResets more refused with the adapter's
  // text, as a chip that does not answer.
  std::atomic<int> resetsToPass{0}, failResets{0};
  // At the next clock setting the chip is back, but out of its programming
  // mode, and the adapter's ports read as closed from then on.
  std::atomic<bool> wakeUpFindsNoChip{false};
  std::atomic<bool> portsClosed{false};
  std::atomic<int> opened{0};
};

class TroubledIce : public drivers::CICE_Wazrel<CICE_M4_Cache> {
 public:
  explicit TroubledIce(AdapterTrouble& t) : t_(t) {}
  void MCU_RESET(int method, int type, int value, int extra) override {
    if (t_.failResets > 0) {
      if (t_.resetsToPass > 0)
        --t_.resetsToPass;
      else if (--t_.failResets >= 0)
        throw CICEException("ICE: target does not answer!");
    }
    CICE_Wazrel::MCU_RESET(method, type, value, extra);
  }
  bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings,
                        uint8_t* powered) override {
    if (t_.wakeUpFindsNoChip.exchange(false)) {
      t_.adapter->SetTargetPresent(true);
      t_.adapter->AnswerIdWord(flows::kWazrelArmDebugPort);
      t_.portsClosed = true;
    }
    return CICE_Wazrel::SetClockAndPower(clockKHz, targetMv, power, readings, powered);
  }
  bool IsOpen() override { return !t_.portsClosed && CICE_Wazrel::IsOpen(); }

 private:
  AdapterTrouble& t_;
};

// The window on the troubled adapter, with the states it showed in order.
struct TroubledWazrel : CDialog_Wazrel {
  TroubledWazrel(CAppConfig_All* settings, AdapterTrouble& t)
      : CDialog_Wazrel(settings, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel), trouble(t) {}
  std::unique_ptr<CICE> NewAdapter() const override {
    // Opened again after the ports read as closed: no chip answers any more.
    if (trouble.opened++ && trouble.portsClosed) {
      trouble.adapter->SetTargetPresent(false);
      trouble.adapter->AnswerIdWord(std::nullopt);
    }
    trouble.portsClosed = false;
    return std::make_unique<TroubledIce>(trouble);
  }
  UiProfile UiForState(StateId state) override {
    {
      std::lock_guard lock(statesMutex);
      states.push_back(state);
    }
    return CDialog_Wazrel::UiForState(state);
  }
  // The states shown after the first (or the last) one that was `from`.
  std::vector<StateId> StatesAfter(StateId from, bool first = false) {
    std::lock_guard lock(statesMutex);
    if (first) {
      const auto at = std::find(states.begin(), states.end(), from);
      return at == states.end() ? std::vector<StateId>{} : std::vector<StateId>(at + 1, states.end());
    }
    const auto last = std::find(states.rbegin(), states.rend(), from);
    return last == states.rend() ? std::vector<StateId>{} : std::vector<StateId>(last.base(), states.end());
  }
  AdapterTrouble& trouble;
  std::mutex statesMutex;
  std::vector<StateId> states;
};

// A connect the adapter fails (the chip's reset refused) is told, and the
// window seeks the adapter afresh: it opens it again and connects the chip,
// whose flash the failed connect left as it was.
TEST_F(WazrelWindow, AConnectTheAdapterFailsSeeksTheAdapterAgain) {
  link::InProcessHub::Instance().DetachAll();
  AdapterTrouble trouble;
  trouble.adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", trouble.adapter);
  const std::vector<uint8_t> held = Bytes(0x200, 99);
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0, held));
  ChooseAreas(Bytes(0x200, 98));
  TroubledWazrel d(&config, trouble);
  // The probe's reset goes through, the connect's does not.
  trouble.resetsToPass = 1;
  trouble.failResets = 1;
  std::vector<dlg::StateId> afterConnect;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    afterConnect = d.StatesAfter(kStateConnect, true);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(afterConnect.empty());
  EXPECT_EQ(afterConnect.front(), kStateNoAdapter) << WorkerStateName(afterConnect.front());
  ASSERT_EQ(host.MessageBoxes().size(), 1u) << BoxTexts().back();
  EXPECT_EQ(host.MessageBoxes()[0].text, "ICE: target does not answer!");
  EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(trouble.opened.load(), 2);
  EXPECT_EQ(Board(0, 0x200), held);
}

// In a batch, a chip whose id word request fails and that a wake-up does not
// find again sends the window to seek the adapter, as outside a batch: the
// batch is not ended as it is when the adapter is lost with the chip.
TEST_F(WazrelWindow, ABatchChipAWakeUpDoesNotFindSeeksTheAdapter) {
  link::InProcessHub::Instance().DetachAll();
  AdapterTrouble trouble;
  trouble.adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", trouble.adapter);
  const std::vector<uint8_t> code = Bytes(0x300, 97);
  ChooseAreas(code);
  TroubledWazrel d(&config, trouble);
  d.m_bConfirmSuppressed = 1;
  std::vector<dlg::StateId> afterConnected;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    constexpr int kMessageYes = 1629;
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });  // batch: yes
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Board(0, 0x300) == code && PostsHandled(); }));
    // The id word request fails; the wake-up finds no chip in its programming mode.
    trouble.wakeUpFindsNoChip = true;
    trouble.adapter->FailIdReads(1);
    ASSERT_TRUE(PumpUntil([&] { return !d.IsState(kStateConnected); }));
    ASSERT_TRUE(PumpUntil([&] { return !d.StatesAfter(kStateConnected).empty(); }));
    afterConnected = d.StatesAfter(kStateConnected);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(afterConnected.empty());
  EXPECT_EQ(afterConnected.front(), kStateNoAdapter) << WorkerStateName(afterConnected.front());
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
}

// A batch only greys the MTP box: the first chip takes the key, and the
// choice stays for the chips after it (and in the user's settings).
TEST_F(WazrelWindow, ABatchKeepsTheMtpChoiceForEveryChip) {
  const std::vector<uint8_t> code = Bytes(0x300, 98);
  ChooseAreas(code);
  config.wazrel_program_otp = true;
  config.wazrel_mtp_option_mtp_write = true;
  config.wazrel_mtp_option_mtp_key0 = 0x11223344u;
  config.wazrel_mtp_option_mtp_key1 = 0x55667788u;
  StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  d.m_bConfirmSuppressed = 1;
  bool keptAfterTheFirstChip = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    constexpr int kMessageYes = 1629;
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });  // batch: yes
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && chip_->MtpKept() != 0 && PostsHandled(); }));
    keptAfterTheFirstChip = config.wazrel_program_otp;
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(chip_->MtpKept() >> 16, 1u);  // one write, on the first chip
  EXPECT_TRUE(keptAfterTheFirstChip);
}

// The Options dialog carries the cipher switch; it shows Verify off while
// the chip has no key in use and the cipher is on, the reset after programming
// off, and a serial-number address past the flash on the flash's last page.
// OK stores what it showed and the cipher switch.
TEST_F(WazrelWindow, TheOptionsShowWhatTheChipTakesAndCarryTheCipherSwitch) {
  config.wazrel_program_option_verify = true;
  config.wazrel_program_option_reset_after_program = true;
  config.wazrel_program_option_disable_cipher = false;
  config.wazrel_program_option_sn_address = 0x800000;
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  using M = settings::ProgramOptionModel;
  bool verify = true, reset = true, cipherShown = false;
  CString snAddress;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    host.OnNextModal([&](CDialog& o) {
      verify = o.IsDlgButtonChecked(M::kVerify) == BST_CHECKED;
      reset = o.IsDlgButtonChecked(M::kReset) == BST_CHECKED;
      cipherShown = o.GetDlgItem(M::kDisableCipher)->IsWindowVisible();
      o.GetDlgItemText(M::kSnAddress, snAddress);
      ui::ClickDlgItem(o, M::kDisableCipher);
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(verify);
  EXPECT_FALSE(reset);
  EXPECT_TRUE(cipherShown);
  const uint32_t lastPage = static_cast<uint32_t>(chip_->ExternalFlash()->Contents().size()) - 0x1000;
  EXPECT_EQ(std::strtoul(snAddress.str().c_str(), nullptr, 16), lastPage) << snAddress.str();
  EXPECT_TRUE(config.wazrel_program_option_disable_cipher);
  EXPECT_FALSE(config.wazrel_program_option_reset_after_program);
  EXPECT_EQ(config.wazrel_program_option_sn_address, lastPage);
}

// An offline Start needs adapter firmware 6451 or later: an older adapter is
// refused with its version before anything is built. (One case: a window on
// an adapter this old takes long to connect.)
// An image file is written with the serial number, the offline password and
// the count limit on: the file is built without them, not refused.
TEST_F(WazrelWindow, AnImageFileWithASerialNumberAndAPasswordIsWritten) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Wazrel.a")) GTEST_SKIP() << "no target images";
  config.wazrel_algorithm = (bin / "FlashAlgorithm_Wazrel.a").string();
  config.wazrel_algorithm_rnd = (bin / "RandAlgorithm_Wazrel.a").string();
  link::InProcessHub::Instance().DetachAll();
  sim::SimAdapterConfig third;
  third.generation = 2;
  link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(third, chip_));
  ChooseAreas(Bytes(600, 97));
  config.wazrel_program_option_serial_number = true;
  config.wazrel_program_option_sn_address = 0x3000;
  config.wazrel_program_option_offline_mode = true;
  config.wazrel_program_option_use_offline_mode_password = true;
  config.wazrel_program_option_offline_mode_password = "wz-pass";
  config.wazrel_program_option_offline_limit = true;
  const fs::path folder = home_ / "usb";
  fs::create_directories(folder);
  host.AnswerMessageBoxWith([](const auto&) { return IDOK; });
  StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.AnswerFileDialog(folder.string());
    d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back().rfind("The file has been succesfully created.", 0), 0u) << BoxTexts().back();
  EXPECT_TRUE(fs::exists(folder / "Varrow3.us"));
}

// The adapter's image asks for its password; a wrong one is refused and then
// the prompt cancelled: nothing of the image is read and nothing more is said
// (no lock text), the Info page shows the adapter's counters, and the chip is
// looked for and connected as usual.
TEST_F(WazrelWindow, AWrongOfflinePasswordThenCancelReadsNothingAndSaysNoMore) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Wazrel.a")) GTEST_SKIP() << "no target images";
  config.wazrel_algorithm = (bin / "FlashAlgorithm_Wazrel.a").string();
  config.wazrel_algorithm_rnd = (bin / "RandAlgorithm_Wazrel.a").string();
  ChooseAreas(Bytes(600, 99));
  config.wazrel_program_option_offline_mode = true;
  config.wazrel_program_option_use_offline_mode_password = true;
  config.wazrel_program_option_offline_mode_password = "wz-pass";
  host.AnswerMessageBoxWith([](const auto&) { return IDOK; });
  {
    StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
    ASSERT_TRUE(ConnectAndStart(d));
  }
  ASSERT_FALSE(BoxTexts().empty());
  ASSERT_EQ(BoxTexts().back(), "Programming offline flash, OK!");
  host.ClearRecords();
  // A window that does not know the password.
  CDialog_Wazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
  int prompts = 0;
  std::string info;
  std::map<int, std::vector<uint8_t>> offline;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& p) {
      ++prompts;
      p.SetDlgItemText(CDialogInputPassword::kPassword, "wrong");
      ui::ClickDlgItem(p, IDOK);
      host.OnNextModal([&](CDialog& again) {
        ++prompts;
        ui::ClickDlgItem(again, IDCANCEL);
      });
    });
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    offline = d.OfflineData();
    EXPECT_TRUE(PumpUntil([&] {
      info = d.Views().Info().m_richEdit.GetWindowTextString().str();
      return info.find("Programming totally") != std::string::npos;
    })) << info;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Password not matched!"});
  EXPECT_TRUE(offline.empty());
  EXPECT_EQ(info.find("Offline programming data created on"), std::string::npos) << info;
}

TEST_F(WazrelWindow, AnOfflineStartNeedsFirmware6451) {
  ChooseAreas(Bytes(600, 98));
  config.wazrel_program_option_offline_mode = true;
  const std::string refusal = "The Varrow firmware's version is 6450.";
  for (const uint32_t firmware : {6450u}) {
    SCOPED_TRACE(firmware);
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig adapter;
    adapter.firmwareVersion = firmware;
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(adapter, chip_));
    host.AnswerMessageBoxWith([](const auto&) { return IDNO; });
    StartingWazrel d(&config, nullptr, flows::kSeriesWazrel, flows::kSeriesWazrel);
    const size_t before = host.MessageBoxes().size();
    std::vector<std::string> boxes;
    ConnectAndStart(d, nullptr, true);
    const std::vector<std::string> all = BoxTexts();
    boxes.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const bool refused =
        std::any_of(boxes.begin(), boxes.end(), [&](const std::string& b) { return b.rfind(refusal, 0) == 0; });
    EXPECT_EQ(refused, firmware == 6450u) << (boxes.empty() ? "" : boxes.back());
  }
}

}  // namespace
}  // namespace quillon::test
