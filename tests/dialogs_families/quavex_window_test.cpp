// The Quavex window on a simulated adapter with a Quavex chip of each part: a
// Start programs the APROM at its offset, the LDROM and the CONFIG bytes the
// window shows through the adapter's own commands, read back from the
// simulated chip; an offline Start leaves the job to the adapter alone.
#include <chrono>

#include "dialogs/families/common/part_groups.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/families/quavex/dialog_quavex.hpp"
#include "dialogs/settings/encodings.hpp"
#include "flows/families/quavex.hpp"
#include "flows/families/xezvol.hpp"
#include "platform/text/safe_format.hpp"
#include "sim/chip8051.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/dialogs_families/window_8051_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct QvWindowCase {
  const char* part;
  uint32_t offset;  // as the settings keep it
  uint32_t placed;  // where the image goes: whole pages down
  uint32_t ldrom;
};

const QvWindowCase kQvWindowCases[] = {
    {"QVX252AS16", 0x1F3, 0x180, 0x4000},
    {"QVX242AS16", 0x2000, 0, 0x2000},
};

class QuavexWindow : public Window8051Test<QvWindowCase> {
 protected:
  QuavexWindow() : Window8051Test(2) {}
};

TEST_P(QuavexWindow, AStartProgramsTheApromAtItsOffsetTheLdromAndTheShownConfigBytes) {
  const QvWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(1000, 31), ldrom = Bytes(500, 32);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_file_ldrom = WriteFile("ldrom.bin", ldrom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_ldrom = true;
  config.Pyzrel_program_config = true;
  config.Xezvol_aprom_offset = c.offset;
  // CONFIG0 readable (bit 1 set), bit 7 clear.
  config.Pyzrel_config_history.push_front({0xFFFFFF7Fu, 0xFFFFFFFFu});
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(Chip().Peek(c.placed, static_cast<uint32_t>(aprom.size())), aprom);
  if (c.placed) {
    EXPECT_EQ(Chip().Peek(0, c.placed), std::vector<uint8_t>(c.placed, 0xFF));
  }
  EXPECT_EQ(Chip().Peek(c.ldrom, static_cast<uint32_t>(ldrom.size())), ldrom);
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(Chip().InProgrammingMode());
  EXPECT_EQ(config.Xezvol_aprom_offset, c.placed);
}

// The window has no SPROM: its settings leave the 8051 windows' shared SPROM
// choice clear. The end of a batch chip says so in the status line.
TEST_P(QuavexWindow, TheSettingsLeaveTheSpromUnchosenAndABatchChipsEndIsTold) {
  config.Pyzrel_program_sprom = true;
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  std::string batchText;
  host.OnNextModal([&](CDialog&) {
    d.SendMessage(WM_PROGRESS, kCodeResetView, 0);
    batchText = Text(d, IDC_STATUS_TEXT);
    d.StoreSettings();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(config.Pyzrel_program_sprom);
  EXPECT_EQ(batchText, "Batch programming mode finish!");
}

TEST_P(QuavexWindow, TheOffsetIsKeptInsideTheApromTheTypedConfigBytesCarve) {
  // CONFIG0 bit 0 clear with CONFIG1 0x20: a data flash from 0x2000 where the part
  // carves it, so the APROM of the chip after the run ends there; the chip's
  // current (erased) CONFIG bytes would still give the whole flash.
  const std::vector<uint8_t> aprom = Bytes(600, 34);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = true;
  config.Xezvol_aprom_offset = 0x2100;
  config.Pyzrel_config_history.push_front({0xFFFF207Eu, 0xFFFFFFFFu});
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(config.Xezvol_aprom_offset, 0u);
  EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(Chip().Peek(0x2100, static_cast<uint32_t>(aprom.size())), std::vector<uint8_t>(aprom.size(), 0xFF));
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 2), (std::vector<uint8_t>{0x7E, 0x20}));
}

TEST_P(QuavexWindow, AnOfflineStartLeavesTheJobToTheAdapterAlone) {
  const QvWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(700, 33);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = true;
  config.Pyzrel_program_option_offline_mode = true;
  config.Pyzrel_program_option_offline_specific_program = false;
  config.Xezvol_aprom_offset = c.offset;
  config.Pyzrel_config_history.push_front({0xFFFFFF7Fu, 0xFFFFFFFFu});
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming offline flash, OK!") << BoxTexts().back();
  EXPECT_NE(Chip().Peek(c.placed, static_cast<uint32_t>(aprom.size())), aprom);
  const sim::SimAdapter::OfflineRun run = adapter8051_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(Chip().Peek(c.placed, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// The CONFIG bytes are four texts, CONFIG0 to CONFIG3 in their order: the
// history's newest row as the window opens, the configuration dialog's bytes
// after its OK (the dialog fills its controls from the texts), the history box's
// rows, and what a Start writes into the chip byte by byte.
TEST_P(QuavexWindow, TheFourConfigBytesAreTextsOfTheirOwnThroughTheSettingDialogAndTheStart) {
  config.Pyzrel_program_config = true;
  // CONFIG0 readable and booting from LDROM; every other byte different, so a
  // byte out of its place shows.
  config.Pyzrel_config_history.push_front({0xFEA5217Fu, 0xFFFFFFFFu});
  // Older rows past ten: the history keeps them all.
  for (uint32_t i = 0; i < 10; ++i) config.Pyzrel_config_history.push_back({0xFFFFFF00u + i, 0xFFFFFFFFu});
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  auto texts = [&] {
    std::vector<std::string> shown;
    for (int id : {families::IDC_FAMILY_CONFIG0, families::IDC_FAMILY_CONFIG1, families::IDC_FAMILY_CONFIG2,
                   families::IDC_FAMILY_CONFIG3})
      shown.push_back(Text(d, id));
    return shown;
  };
  std::vector<std::string> opened, inDialog, afterSetting;
  std::string boxRow;
  RunSteps steps;
  steps.beforeConnect = [&] { opened = texts(); };
  steps.onConnected = [&] {
    // The dialog with the watchdog turned on: CONFIG3's bit 7 cleared, the
    // bytes without a control rebuilt from all ones.
    host.OnNextModal([&](CDialog& dlg) {
      for (int id : {1637, 1639, 1641, 1643}) inDialog.push_back(Text(dlg, id));
      ui::ClickDlgItem(dlg, 3092);
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    afterSetting = texts();
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    ASSERT_NE(box, nullptr);
    box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(families::kHistoryRowHistory + 1),
                     reinterpret_cast<LPARAM>(&boxRow));
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(opened, (std::vector<std::string>{"0x7F", "0x21", "0xA5", "0xFE"}));
  // The dialog takes the texts' bytes (CONFIG1, the data flash's base, a part
  // with a fixed data flash shows erased).
  ASSERT_EQ(inDialog.size(), 4u);
  EXPECT_EQ(inDialog[0], "0x7F");
  EXPECT_EQ(inDialog[2], "0xA5");
  EXPECT_EQ(inDialog[3], "0xFE");
  ASSERT_EQ(afterSetting.size(), 4u);
  EXPECT_EQ(afterSetting[0], "0x7F");
  const uint32_t config3 = std::stoul(afterSetting[3], nullptr, 16);
  EXPECT_EQ(config3 & 0x80u, 0u) << afterSetting[3];
  // The newest history row is the dialog's four bytes.
  EXPECT_EQ(boxRow, afterSetting[0] + " " + afterSetting[1] + " " + afterSetting[2] + " " + afterSetting[3]);
  ASSERT_EQ(config.Pyzrel_config_history.size(), 12u);
  EXPECT_EQ(config.Pyzrel_config_history.back()[0], 0xFFFFFF09u);
  std::vector<uint8_t> written;
  for (const std::string& t : afterSetting) written.push_back(static_cast<uint8_t>(std::stoul(t, nullptr, 16)));
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), written);
}

// The reset into programming mode restarts these chips: a window connected
// for a few of its polls has put the chip in programming mode once, a Start
// runs in it without leaving it, and only the disconnect lets the chip run.
TEST_P(QuavexWindow, TheConnectedChipStaysInProgrammingModeUntilTheDisconnect) {
  const std::vector<uint8_t> aprom = Bytes(400, 35);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Xezvol_aprom_offset = 0;
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  uint64_t entriesConnected = 0, entriesAfterRun = 0;
  bool heldConnected = false, heldAfterRun = false;
  RunSteps steps;
  steps.onConnected = [&] {
    // Four of the window's polls of the connected chip.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * flows::kXezvolPollMs);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_TRUE(d.IsState(kStateConnected)) << WorkerStateName(d.GetState());
    heldConnected = adapter8051_->InProgrammingMode8051();
    entriesConnected = adapter8051_->ModeEntries8051();
  };
  steps.ended = [&] {
    if (host.MessageBoxes().empty() || !d.IsState(kStateConnected)) return false;
    heldAfterRun = adapter8051_->InProgrammingMode8051();
    entriesAfterRun = adapter8051_->ModeEntries8051();
    return true;
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_TRUE(heldConnected);
  EXPECT_EQ(entriesConnected, 1u);
  EXPECT_TRUE(heldAfterRun);
  EXPECT_EQ(entriesAfterRun, 1u);
  EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_FALSE(Chip().InProgrammingMode());
  EXPECT_EQ(Chip().ModeEntries(), 1u);
}

// A window closed while its chip is connected does not leave the chip held
// in programming mode by a program that has gone.
TEST_P(QuavexWindow, AWindowClosedWhileConnectedLetsTheChipRun) {
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  bool held = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    held = adapter8051_->InProgrammingMode8051();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  d.DestroyWindow();
  EXPECT_TRUE(held);
  EXPECT_FALSE(adapter8051_->InProgrammingMode8051());
}

// The batch flag of the window.
struct QuavexBatchFlag : families::CFlowFamilyDialog {
  static bool& Of(families::CFlowFamilyDialog& d) { return d.*(&QuavexBatchFlag::m_batch); }
};

// A batch waits for its chip: the next one after a chip taken away, or the
// first one when it was started before any chip was there. A look for it that
// fails (its reset requests refused, or the adapter pulled) ends the batch:
// the window lands disconnected, without a word, its files ready to change;
// the next Connect connects the chip put in and starts no run by itself.
TEST_P(QuavexWindow, AFailedLookForTheNextChipOfABatchEndsItDisconnected) {
  constexpr int kMessageYes = 1629;
  const std::vector<uint8_t> aprom = Bytes(300, 36);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Xezvol_aprom_offset = 0;
  struct Case {
    bool firstChip;  // the batch started with no chip there
    bool pulled;     // the adapter pulled, else the look's resets refused
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.firstChip ? "first chip, " : "next chip, ") +
                 (c.pulled ? "adapter pulled" : "resets refused"));
    host.ClearRecords();
    adapter8051_->Replug();
    adapter8051_->SetTargetPresent(!c.firstChip);
    Chip().EraseAll();
    CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
    d.m_bConfirmSuppressed = 1;
    d.m_bBatchQuestionSuppressed = 0;
    auto batch = [&] {
      d.Lock();
      const bool on = QuavexBatchFlag::Of(d);
      d.Unlock();
      return on;
    };
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (c.firstChip) {
        ASSERT_TRUE(PumpUntil([&] {
          return PostsHandled() && d.IsState(kStateCheckTarget) &&
                 d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
        })) << WorkerStateName(d.GetState());
      } else {
        ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
      }
      host.OnNextModal([&](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(batch());
      if (!c.firstChip) {
        ASSERT_TRUE(PumpUntil([&] {
          return PostsHandled() && d.IsState(kStateConnected) &&
                 adapter8051_->Target8051().Peek(0, static_cast<uint32_t>(aprom.size())) == aprom;
        })) << WorkerStateName(d.GetState());
        // The chip taken away: the batch looks for the next one.
        adapter8051_->SetTargetPresent(false);
        ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateCheckTarget); }))
            << WorkerStateName(d.GetState());
      }
      EXPECT_TRUE(batch());
      // The batch's controls while it waits: no Start, no files to change.
      EXPECT_TRUE(PumpUntil([&] {
        return PostsHandled() && !d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
               !d.GetDlgItem(families::IDC_QV_APROM_FILE)->IsWindowEnabled();
      }));
      if (c.pulled)
        adapter8051_->Unplug();
      else
        adapter8051_->SetResetFailClockKHz(1000);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
      EXPECT_TRUE(d.IsState(kStateDisconnected)) << WorkerStateName(d.GetState());
      EXPECT_TRUE(PumpUntil([&] {
        return PostsHandled() && !batch() && Text(d, IDC_CONNECT) == "Connect" &&
               Text(d, IDC_STATUS_TEXT) == "Disconnected";
      })) << Text(d, IDC_CONNECT)
          << " / " << Text(d, IDC_STATUS_TEXT);
      EXPECT_TRUE(d.GetDlgItem(families::IDC_QV_APROM_FILE)->IsWindowEnabled());
      EXPECT_FALSE(d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled());
      EXPECT_FALSE(d.GetDlgItem(families::IDC_QV_CHECK_APROM)->IsWindowEnabled());

      // The chip put back (the adapter too) and another image chosen: the
      // Connect connects the chip, and no run starts by itself.
      adapter8051_->SetResetFailClockKHz(0);
      adapter8051_->Replug();
      adapter8051_->SetTargetPresent(true);
      config.Pyzrel_file_aprom = WriteFile("other.bin", Bytes(300, 37)).string();
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
      EXPECT_FALSE(batch());
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    // Only the run of the batch wrote the chip.
    EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(aprom.size())),
              c.firstChip ? std::vector<uint8_t>(aprom.size(), 0xFF) : aprom);
    EXPECT_FALSE(Chip().InProgrammingMode());
    config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, QuavexWindow, ::testing::ValuesIn(kQvWindowCases),
                         [](const auto& info) { return std::string(info.param.part); });

// The Setting dialog's OK with new CONFIG bytes: a data flash carved from the
// flash ends the APROM below an offset near its top. The offset kept and shown
// is the one the CONFIG bytes leave room for (0 at or past the new APROM's
// end, else whole pages down), at once after the OK, with the chip connected
// (Setting opens the chip's dialog) or before it (the part menu's dialog); the
// Start then writes the APROM there. The CONFIG bytes count as the Config box
// stands at the OK, clicked since the load or not: cleared, the Start writes
// none and the APROM stays whole, so the offset stays.
struct QvSettingOffsetCase {
  const char* part;
  const char* name;
  bool chip;           // Setting with the chip connected, else the part menu before the Connect
  bool configLoaded;   // Config as the settings keep it
  bool configAtOk;     // the Config box at the OK (clicked before the Setting when it differs)
  uint32_t offset;     // as the settings keep it
  const char* base;    // the data flash's base typed in the dialog (hex)
  uint32_t newBase;    // the APROM's end it gives
  const char* before;  // the offset text before the Setting
  uint32_t checked;    // the offset after the OK
};

const QvSettingOffsetCase kQvSettingOffsetCases[] = {
    {"QVX252AS16", "ChipOffsetPastTheNewApromEnd", true, true, true, 0x3F80, "2000", 0x2000, "3F80", 0},
    {"QVX252AS16", "ChipOffsetAtTheNewApromEnd", true, true, true, 0x3000, "3000", 0x3000, "3000", 0},
    {"QVX252AS16", "ChipOffsetInsideToItsPage", true, true, true, 0x2F93, "3000", 0x3000, "2F80", 0x2F80},
    {"QVX252AS16", "PartMenuOffsetPastTheNewApromEnd", false, true, true, 0x3F80, "2000", 0x2000, "3F80", 0},
    {"QVX252AS16", "ChipConfigClearedBeforeTheOkKeepsTheOffset", true, true, false, 0x3F80, "2000", 0x2000, "3F80",
     0x3F80},
    {"QVX252AS16", "ChipConfigTickedBeforeTheOkChecksTheOffset", true, false, true, 0x3F80, "2000", 0x2000, "3F80", 0},
};

class QuavexSettingOffset : public Window8051Test<QvSettingOffsetCase> {
 protected:
  QuavexSettingOffset() : Window8051Test(2) {}
};

TEST_P(QuavexSettingOffset, TheSettingsOkKeepsTheOffsetInsideTheApromItsConfigBytesLeave) {
  const QvSettingOffsetCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(0x80, 38);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = c.configLoaded;
  config.Xezvol_aprom_offset = c.offset;
  // CONFIG0 readable, no data flash: the APROM is the whole 16 KiB.
  config.Pyzrel_config_history.push_front({0xFFFFFF7Fu, 0xFFFFFFFFu});
  // The chip's own CONFIG bytes: what it keeps when the Start writes none.
  const std::vector<uint8_t> chipConfig = Chip().Peek(flows::kXezvolConfigBase, 2);
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string before, after;
  uint32_t kept = 0xFFFFFFFFu;
  bool dialogShown = false;
  const auto setting = [&] {
    before = Text(d, families::IDC_QV_APROM_OFFSET);
    if (c.configAtOk != c.configLoaded) ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ASSERT_EQ(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED, c.configAtOk);
    // The data flash turned on, its base typed and left, then OK.
    host.OnNextModal([&](CDialog& dlg) {
      dialogShown = true;
      if (dlg.IsDlgButtonChecked(settings::kIdDataFlashEnable) != BST_CHECKED)
        ui::ClickDlgItem(dlg, settings::kIdDataFlashEnable);
      CWnd* edit = dlg.GetDlgItem(settings::kIdDataFlashBase);
      edit->SetFocus();
      edit->SetWindowText("");
      ui::TypeText(edit->m_hWnd, c.base);
      dlg.SetFocus();
      ui::ClickDlgItem(dlg, IDOK);
    });
    if (c.chip)
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    else
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::kPartGroupCommandFirst, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    after = Text(d, families::IDC_QV_APROM_OFFSET);
    kept = config.Xezvol_aprom_offset;
  };
  RunSteps steps;
  if (c.chip)
    steps.onConnected = setting;
  else
    steps.beforeConnect = setting;
  ASSERT_TRUE(ConnectAndStart(d, steps));
  ASSERT_TRUE(dialogShown);
  EXPECT_EQ(before, c.before);
  EXPECT_EQ(after, text::SafeFormat("%X", c.checked));
  EXPECT_EQ(kept, c.checked);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  // The chip holds the CONFIG bytes of the dialog (its own with the box
  // cleared) and the APROM at the offset kept.
  const std::vector<uint8_t> dialogConfig{0x7E, static_cast<uint8_t>(c.newBase >> 8)};
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 2), c.configAtOk ? dialogConfig : chipConfig);
  EXPECT_EQ(Chip().Peek(c.checked, static_cast<uint32_t>(aprom.size())), aprom);
  if ((c.offset & ~0x7Fu) != c.checked) {
    EXPECT_EQ(Chip().Peek(c.offset & ~0x7Fu, static_cast<uint32_t>(aprom.size())),
              std::vector<uint8_t>(aprom.size(), 0xFF));
  }
  EXPECT_EQ(config.Xezvol_aprom_offset, c.checked);
}

INSTANTIATE_TEST_SUITE_P(Rows, QuavexSettingOffset, ::testing::ValuesIn(kQvSettingOffsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An offset typed into its edit and left, or kept and met by a click of the
// Config box, is checked with the box as it stands then: the CONFIG bytes
// shown carve a data flash from 0x2000, which counts only while the box is
// ticked.
struct QvTypedOffsetCase {
  const char* part;
  const char* name;
  bool configLoaded;  // Config as the settings keep it; the box is clicked to the other state
  uint32_t checked;   // the offset kept for the typed 0x3F80
  bool typed = true;  // false: 0x3F80 kept by the settings, the box's click alone checks it
};

const QvTypedOffsetCase kQvTypedOffsetCases[] = {
    {"QVX252AS16", "ConfigClearedKeepsTheOffset", true, 0x3F80},
    {"QVX252AS16", "ConfigTickedChecksTheOffset", false, 0},
    {"QVX252AS16", "ConfigTickedAloneChecksTheOffset", false, 0, false},
};

class QuavexTypedOffset : public Window8051Test<QvTypedOffsetCase> {
 protected:
  QuavexTypedOffset() : Window8051Test(2) {}
};

TEST_P(QuavexTypedOffset, TheTypedOffsetIsCheckedWithTheConfigBoxAsItStands) {
  const QvTypedOffsetCase& c = GetParam();
  const bool ticked = !c.configLoaded;
  const std::vector<uint8_t> aprom = Bytes(0x80, 39);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = c.configLoaded;
  config.Xezvol_aprom_offset = c.typed ? 0 : 0x3F80;
  config.Pyzrel_config_history.push_front({0xFFFF207Eu, 0xFFFFFFFFu});
  const std::vector<uint8_t> chipConfig = Chip().Peek(flows::kXezvolConfigBase, 2);
  CDialog_Quavex d(&config, nullptr, flows::kSeriesQuavex, flows::kSeriesQuavex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string shown;
  uint32_t kept = 0xFFFFFFFFu;
  RunSteps steps;
  steps.onConnected = [&] {
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ASSERT_EQ(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED, ticked);
    if (c.typed) {
      CWnd* edit = d.GetDlgItem(families::IDC_QV_APROM_OFFSET);
      edit->SetFocus();
      edit->SetWindowText("");
      ui::TypeText(edit->m_hWnd, "3F80");
      d.SetFocus();
    }
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    shown = Text(d, families::IDC_QV_APROM_OFFSET);
    kept = config.Xezvol_aprom_offset;
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_EQ(shown, text::SafeFormat("%X", c.checked));
  EXPECT_EQ(kept, c.checked);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  const std::vector<uint8_t> shownConfig{0x7E, 0x20};
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 2), ticked ? shownConfig : chipConfig);
  EXPECT_EQ(Chip().Peek(c.checked, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(config.Xezvol_aprom_offset, c.checked);
}

INSTANTIATE_TEST_SUITE_P(Rows, QuavexTypedOffset, ::testing::ValuesIn(kQvTypedOffsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
