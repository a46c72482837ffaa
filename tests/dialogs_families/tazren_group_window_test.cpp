// The Tazren/Fozrel and Azkelor windows on their simulated chips: the CONFIG
// history box, the firmware file asked for by the label clicks, and when a
// connect reads the chip whole.
#include "dialogs/base/about_dlg.hpp"
#include "dialogs/families/common/label_clicks.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "platform/text/safe_format.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

// The clicks keep their last 32 characters; the sequence counts only at the end
// of them, however many clicks came before.
TEST(LabelClicks, TheSequenceAtTheEndOfTheLast32Clicks) {
  struct Case {
    const char* clicks;
    bool asks;
  } cases[] = {{"DLA", true},
               {"ADLA", true},
               {"DLAL", false},
               {"DL", false},
               {"ALD", false},
               {"", false},
               {"DLAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAADLA", true}};
  for (const Case& c : cases) {
    families::LabelClickBuffer buffer("DLA");
    bool asked = false;
    for (const char* p = c.clicks; *p; ++p) asked = buffer.Click(*p);
    EXPECT_EQ(asked, c.asks) << c.clicks;
    EXPECT_LE(buffer.Clicks().size(), families::LabelClickBuffer::kKept) << c.clicks;
  }
  families::LabelClickBuffer buffer("SDLA");
  for (int i = 0; i < 40; ++i) buffer.Click(static_cast<char>('a' + i % 26));
  EXPECT_EQ(buffer.Clicks(), "ijklmnopqrstuvwxyzabcdefghijklmn");
}

class TazrenGroupWindowTest : public TazrenGroupDialogTest {
 protected:
  std::deque<std::array<uint32_t, 2>>& History() {
    return GetParam().azkelor ? config.azkelor_config_history : config.ryxvol_config_history;
  }
  static std::vector<std::string> BoxRows(CDialog& d) {
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY));
    std::vector<std::string> rows;
    for (int i = 0; box && i < box->GetCount(); ++i) {
      CString row;
      box->GetLBText(i, row);
      rows.push_back(row.str());
    }
    return rows;
  }
  static void ChooseRow(CDialog& d, int row) {
    ASSERT_TRUE(ui::SelectComboItem(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, row));
  }
  static std::string ConfigTexts(CDialog& d) {
    return Text(d, families::IDC_FAMILY_CONFIG0) + " " + Text(d, families::IDC_FAMILY_CONFIG1);
  }
  static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
  }
  void Disconnect(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
  }
};

// The box lists the chip's words as read at connect, the adapter's and the
// history; a row chosen becomes the CONFIG texts (the chip's also heads the
// history), and a Start with Config writes the texts: the chip holds them and
// the box shows them as the chip's.
TEST_P(TazrenGroupWindowTest, HistoryBoxFollowsTheChipAndItsRowsAreWhatAStartWrites) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* configRegion = chip->Profile().FindRegion("CONFIG");
  ASSERT_TRUE(configRegion);
  // A CONFIG0 bit that neither the lock, the watchdog nor the data flash reads.
  ASSERT_TRUE(chip->Load(configRegion->base, Words({0xFFFFFEFFu, 0xFFFFFFFFu})));
  History() = {{0xFF3FFFFFu, 0xFFFFFFFFu}, {0x11111111u, 0x22222222u}};
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  std::string initial, olderRow, chipRow, chosen;
  std::vector<std::string> atConnect, afterWrite;
  host.OnNextModal([&](CDialog&) {
    initial = ConfigTexts(*d);
    ASSERT_TRUE(Connect(*d));
    atConnect = BoxRows(*d);
    ChooseRow(*d, 7);
    olderRow = ConfigTexts(*d);
    ChooseRow(*d, 1);
    chipRow = ConfigTexts(*d);
    ChooseRow(*d, 7);  // the chip's row now heads the history
    chosen = ConfigTexts(*d);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(Finished(*d, 1));
    EXPECT_TRUE(PumpUntil([&] {
      afterWrite = BoxRows(*d);
      return afterWrite.size() > 2 && afterWrite[2] == "0xFF3FFFFF 0xFFFFFFFF";
    }));
    Disconnect(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(initial, "0xFF3FFFFF 0xFFFFFFFF");
  EXPECT_EQ(atConnect, (std::vector<std::string>{"- Select -", "< On-board Config >", "0xFFFFFEFF 0xFFFFFFFF",
                                                 "< Offline Config >", "0xFFFFFFFF 0xFFFFFFFF", "< Update History >",
                                                 "0xFF3FFFFF 0xFFFFFFFF", "0x11111111 0x22222222"}));
  EXPECT_EQ(olderRow, "0x11111111 0x22222222");
  EXPECT_EQ(chipRow, "0xFFFFFEFF 0xFFFFFFFF");
  EXPECT_EQ(chosen, "0xFF3FFFFF 0xFFFFFFFF");
  EXPECT_EQ(History(), (std::deque<std::array<uint32_t, 2>>{
                           {0xFFFFFEFFu, 0xFFFFFFFFu}, {0xFF3FFFFFu, 0xFFFFFFFFu}, {0x11111111u, 0x22222222u}}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(configRegion->base, 8), Words({0xFF3FFFFFu, 0xFFFFFFFFu}));
}

// Clicking the "File Name:" labels in the window's sequence makes the APROM file
// the adapter's firmware image: the next adapter opening asks whether to update
// from it, and the simulated adapter then runs the firmware of that file. Other
// orders do nothing, and the first opening compared with the shipped firmware.
TEST_P(TazrenGroupWindowTest, LabelSequenceUpdatesTheAdapterFromTheApromFile) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  FirmwareCheckWindows windows = UpdatableAdapter(cfg);
  const std::string image = WriteBin("fw.bin", sim::firmware_image::Firmware(8050, "t"));
  (GetParam().azkelor ? config.azkelor_file_aprom : config.ryxvol_file_aprom) = image;
  std::vector<int> sequence{families::IDC_TZ_NAME_DFLASH, families::IDC_TZ_NAME_LDROM, families::IDC_TZ_NAME_APROM};
  if (GetParam().azkelor) sequence.insert(sequence.begin(), families::IDC_TZ_NAME_SPROM);

  auto d = NewDialog();
  d->m_FirmwareWindows = windows;
  std::vector<std::string> questions;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    if ((box.type & MB_TYPEMASK) != MB_YESNO) return IDOK;
    questions.push_back(box.text);
    return IDYES;
  });
  uint32_t versionBefore = 0;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Disconnect(*d);
    // Every label, but not in the sequence's order.
    for (auto it = sequence.rbegin(); it != sequence.rend(); ++it) ui::ClickDlgItem(*d, *it);
    ASSERT_TRUE(Connect(*d));
    Disconnect(*d);
    versionBefore = adapter->FirmwareVersion();
    for (int id : sequence) ui::ClickDlgItem(*d, id);
    // The update window: the user plugs the adapter out and in when it says so.
    host.OnNextModal([&](CDialog& u) { WatchUpdateWindow(u); });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected); }, 20000));
    Disconnect(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(versionBefore, flows::kProgramFirmwareVersion);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            ui::FormatRes(IDS_FM_UPDATE_FORCE, "IDS_FM_UPDATE_FORCE", static_cast<int>(flows::kProgramFirmwareVersion),
                          static_cast<int>(flows::kProgramFirmwareVersion))
                .str());
  EXPECT_EQ(adapter->FirmwareVersion(), 8050u);
  EXPECT_EQ(adapter->FirmwareSuffix(), "t");
  EXPECT_GE(Replugs(), 1);
}

// The Connect button's connect only probes the chip; Refresh reads it whole, as
// every connect does from then on until the target is lost.
TEST_P(TazrenGroupWindowTest, ConnectReadsTheChipWholeFromRefreshUntilTheTargetIsLost) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_TRUE(aprom && ldrom);
  ASSERT_TRUE(chip->Load(aprom->base, RandomBytes(0x600, 5)));
  ASSERT_TRUE(chip->Load(ldrom->base, RandomBytes(0x100, 6)));
  auto d = NewDialog();
  using families::ViewGroup;
  auto shown = [&](int file) {
    const auto bytes = d->Views().Shown(ViewGroup::OnBoard, static_cast<size_t>(file));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  size_t afterButton = 1;
  std::vector<uint8_t> apromRead, ldromRead;
  bool emptiedAfterLoss = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    afterButton = shown(families::kTzFileAprom).size() + shown(families::kTzFileLdrom).size();
    d->PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    ASSERT_TRUE(PumpUntil([&] { return shown(families::kTzFileAprom).size() == aprom->size; }));
    apromRead = shown(families::kTzFileAprom);
    ldromRead = shown(families::kTzFileLdrom);
    adapter->SetTargetPresent(false);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateCheckTarget); }));
    adapter->SetTargetPresent(true);
    emptiedAfterLoss = PumpUntil([&] {
      return d->IsState(kStateConnected) && shown(families::kTzFileAprom).empty() &&
             Text(*d, IDC_CONNECT) == "Disconnect";
    });
    Disconnect(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(afterButton, 0u);
  EXPECT_EQ(apromRead, chip->Peek(aprom->base, aprom->size));
  EXPECT_EQ(ldromRead, chip->Peek(ldrom->base, ldrom->size));
  EXPECT_TRUE(emptiedAfterLoss);
}

// After Refresh a connect that finds the chip locked erases it and connects
// again, and that connect reads the erased chip whole too.
TEST_P(TazrenGroupWindowTest, ALockedChipFoundAfterRefreshIsErasedAndReadWhole) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* configRegion = chip->Profile().FindRegion("CONFIG");
  ASSERT_TRUE(aprom && configRegion);
  ASSERT_TRUE(chip->Load(aprom->base, RandomBytes(0x600, 7)));
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord& box) {
    return (box.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK;
  });
  auto d = NewDialog();
  auto shownAprom = [&] {
    const auto bytes = d->Views().Shown(families::ViewGroup::OnBoard, families::kTzFileAprom);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  std::vector<uint8_t> erasedRead;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    // Locked behind the window's back: the next connect finds it so.
    ASSERT_TRUE(chip->Load(configRegion->base, Words({0xFFFFFFFDu, 0xFFFFFFFFu})));
    d->PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    EXPECT_TRUE(PumpUntil([&] {
      erasedRead = shownAprom();
      return d->IsState(kStateConnected) && erasedRead.size() == aprom->size;
    }));
    Disconnect(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(erasedRead, std::vector<uint8_t>(aprom->size, 0xFF));
  EXPECT_EQ(chip->Peek(aprom->base, 0x600), std::vector<uint8_t>(0x600, 0xFF));
  // The forced erase has the adapter write CONFIG0 back with bit 10 clear.
  EXPECT_EQ(chip->Peek(configRegion->base, 4), Words({0xFFFFFBFFu}));
}

// A Start that erases the whole chip without Config chosen has the adapter
// write the chip's CONFIG0 back, with the bits the group keeps clear as the
// chip had them and the others erased; the APROM is programmed after it.
TEST_P(TazrenGroupWindowTest, AWholeChipEraseWithoutConfigWritesTheChipsConfig0Back) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const bool azkelor = GetParam().azkelor;
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* configRegion = chip->Profile().FindRegion("CONFIG");
  ASSERT_TRUE(aprom && configRegion);
  struct Case {
    uint32_t before, tazren, azkelor;
  } cases[] = {
      // Bits 10 and 2 clear stay clear where the group keeps them; bit 8 is erased.
      {0xFFFFFAFBu, 0xFFFFFBFBu, 0xFFFFFBFFu},
      // Nothing to keep: CONFIG0 is erased.
      {0xFFFFFEFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  const auto image = RandomBytes(0x600, 21);
  const std::string file = WriteBin("whole.bin", image);
  (azkelor ? config.azkelor_program_aprom : config.ryxvol_program_aprom) = true;
  (azkelor ? config.azkelor_file_aprom : config.ryxvol_file_aprom) = file;
  (azkelor ? config.azkelor_program_config : config.ryxvol_program_config) = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    host.ClearRecords();
    ASSERT_TRUE(chip->Load(configRegion->base, Words({c.before, 0xFFFFFFFFu})));
    ASSERT_TRUE(chip->Load(aprom->base, RandomBytes(0x600, 5)));
    auto d = NewDialog();
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      ASSERT_TRUE(Finished(*d, 1));
      Disconnect(*d);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    EXPECT_EQ(chip->Peek(configRegion->base, 4), Words({azkelor ? c.azkelor : c.tazren}));
    EXPECT_EQ(chip->Peek(aprom->base, 0x600), image);
  }
}

// The status line is green only while a chip is connected; the end of a batch
// chip says so in it.
TEST_P(TazrenGroupWindowTest, StatusLineIsGreenOnlyWhileAChipIsConnected) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  auto d = NewDialog();
  auto colour = [&] { return ui::GetState(d->GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour; };
  COLORREF before = 0, connected = 0, after = 0;
  std::string connectedText, batchText;
  host.OnNextModal([&](CDialog&) {
    before = colour();
    ASSERT_TRUE(Connect(*d));
    ASSERT_TRUE(PumpUntil([&] { return colour() == RGB(0, 128, 0); }));
    connected = colour();
    connectedText = Text(*d, IDC_STATUS_TEXT);
    d->SendMessage(WM_PROGRESS, kCodeResetView, 0);
    batchText = Text(*d, IDC_STATUS_TEXT);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) && colour() == RGB(255, 0, 0); }));
    after = colour();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(before, RGB(255, 0, 0));
  EXPECT_EQ(connected, RGB(0, 128, 0));
  EXPECT_EQ(connectedText.rfind("Chip Connected with", 0), 0u) << connectedText;
  EXPECT_EQ(batchText, "Batch programming mode finish!");
  EXPECT_EQ(after, RGB(255, 0, 0));
}

// An SPROM file chosen before the part is known is measured again at connect:
// one as long as the part's SPROM brings its last byte then.
TEST_P(TazrenGroupWindowTest, ConnectTakesTheLastByteOfAnSpromFileOfThePartsSize) {
  if (!GetParam().azkelor) GTEST_SKIP() << "the window has no SPROM row";
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(sprom);
  ASSERT_NE(sprom->size, 0x800u);  // else the file would fill the SPROM before connect too
  auto bytes = RandomBytes(sprom->size, 8);
  bytes.back() = 0x3C;
  const std::string file = WriteBin("sp.bin", bytes);
  auto d = NewDialog();
  std::string before, after;
  host.OnNextModal([&](CDialog&) {
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(*d, families::IDC_TZ_SPROM_FILE);
    before = Text(*d, families::IDC_TZ_LAST_BYTE);
    ASSERT_TRUE(Connect(*d));
    EXPECT_TRUE(PumpUntil([&] { return Text(*d, families::IDC_TZ_LAST_BYTE) == "3C"; }));
    after = Text(*d, families::IDC_TZ_LAST_BYTE);
    Disconnect(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(before, "FF");
  EXPECT_EQ(after, "3C");
  EXPECT_EQ(static_cast<families::CDialogTazrenGroup&>(*d).SpromLastByte(), 0x3C);
}

// Version Info opens the About box with the settings' update text.
TEST_P(TazrenGroupWindowTest, VersionInfoOpensTheAboutBox) {
  config.update_url = "https://example.invalid/quillon";
  auto d = NewDialog();
  std::string aboutText;
  UINT aboutTemplate = 0;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& about) {
      aboutTemplate = about.GetTemplateId();
      aboutText = static_cast<CAboutDlg&>(about).m_strText.str();
      about.EndDialog(IDOK);
    });
    ui::ClickDlgItem(*d, IDC_VERSION_TEXT);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(aboutTemplate, CAboutDlg::kTemplate);
  EXPECT_EQ(aboutText, config.update_url);
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupWindowTest, TazrenGroupCases(),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A batch leaves these windows' controls usable, and the status line red while
// Start can begin the batch again; only the image file waits for the batch's end.
TEST_P(TazrenGroupWindowTest, ABatchLeavesTheControlsUsable) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  constexpr int kMessageYes = 1629;
  const auto data = RandomBytes(0x200, 9);
  const std::string apromFile = WriteBin("ap.bin", data);
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  auto d = NewDialog();
  auto enabled = [&](int id) { return d->GetDlgItem(id)->IsWindowEnabled() != FALSE; };
  bool start = false, setting = false, check = false, offlineFileOn = true;
  COLORREF colour = 0;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Choose(*d, families::IDC_TZ_APROM_FILE, apromFile);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });  // batch: yes
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    // The chip of the batch is programmed; the window waits for the next one
    // with Start usable (a window that locks its controls in a batch never gets there).
    // The worker runs ahead of the window: its state and the chip say the batch
    // chip is done while the window may not even have shown the operation yet,
    // its controls still as before Start. The window has shown what the worker
    // published once it has handled every post.
    ASSERT_TRUE(PumpUntil([&] {
      return d->IsState(kStateConnected) && chip->Peek(aprom->base, 0x200) == data && PostsHandled() &&
             enabled(families::IDC_FAMILY_START);
    }));
    start = enabled(families::IDC_FAMILY_START);
    setting = enabled(families::IDC_FAMILY_SETTING);
    check = enabled(families::IDC_TZ_CHECK_APROM);
    colour = ui::GetState(d->GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour;
    offlineFileOn = (d->GetMenu()->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(start);
  EXPECT_TRUE(setting);
  EXPECT_TRUE(check);
  EXPECT_EQ(colour, RGB(255, 0, 0));
  // No image file is made while the batch runs.
  EXPECT_FALSE(offlineFileOn);
}

// The batch flag of the windows.
struct GroupBatchFlag : families::CFlowFamilyDialog {
  static bool& Of(families::CFlowFamilyDialog& d) { return d.*(&GroupBatchFlag::m_batch); }
};

// A batch started while no chip is connected waits for one without an error,
// the state unchanged, and the operation's controls disabled meanwhile.
TEST_P(TazrenGroupWindowTest, ABatchStartedWithoutAChipDisablesTheControls) {
  constexpr int kMessageYes = 1629;
  const bool azkelor = GetParam().azkelor;
  (azkelor ? config.azkelor_program_aprom : config.ryxvol_program_aprom) = true;
  auto d = NewDialog();
  d->m_bConfirmSuppressed = 1;
  std::vector<int> ids = {families::IDC_TZ_LDROM_FILE,  families::IDC_TZ_APROM_FILE,   families::IDC_TZ_DFLASH_FILE,
                          families::IDC_FAMILY_OPTIONS, families::IDC_TZ_APROM_OFFSET, families::IDC_FAMILY_START};
  if (azkelor) ids.insert(ids.end(), {families::IDC_TZ_SPROM_FILE, families::IDC_TZ_LAST_BYTE});
  auto enabled = [&](int id) { return d->GetDlgItem(id)->IsWindowEnabled() != FALSE; };
  bool buttonsBefore = false, batch = false, offlineFileOn = true;
  std::vector<int> stillEnabled;
  dlg::StateId state = kStateProgram, before = kStateProgram;
  host.OnNextModal([&](CDialog&) {
    // The window as it opens: no adapter looked for.
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateIdle); })) << WorkerStateName(d->GetState());
    before = d->GetState();
    buttonsBefore = enabled(families::IDC_TZ_APROM_FILE) && enabled(families::IDC_TZ_LDROM_FILE);
    // Options and the offset are usable here before the batch.
    d->GetDlgItem(families::IDC_FAMILY_OPTIONS)->EnableWindow(TRUE);
    d->GetDlgItem(families::IDC_TZ_APROM_OFFSET)->EnableWindow(TRUE);
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });  // batch: yes
    d->StartOperation(0);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && !enabled(families::IDC_TZ_APROM_FILE); }));
    for (int id : ids)
      if (enabled(id)) stillEnabled.push_back(id);
    d->Lock();
    batch = GroupBatchFlag::Of(*d);
    d->Unlock();
    state = d->GetState();
    offlineFileOn = (d->GetMenu()->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(buttonsBefore);
  EXPECT_TRUE(stillEnabled.empty()) << stillEnabled.front();
  EXPECT_TRUE(batch);
  EXPECT_EQ(state, before);
  EXPECT_FALSE(offlineFileOn);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

// The window's whole-chip erase of a chip that never takes it goes on past the
// rounds a batch or the command line gives up after, until the user stops it
// with Disconnect; no give-up box is shown.
TEST_P(TazrenGroupWindowTest, AnEraseThatNeverTakesGoesOnUntilTheUserStops) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  auto d = NewDialog();
  const std::string warning = LoadResString(IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING").str();
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    // The chip goes quiet while the user reads the warning.
    if (box.text == warning) adapter->SetTargetPresent(false);
    return IDOK;
  });
  const flows::FamilyDescription desc = GetParam().azkelor ? flows::AzkelorSeriesDescription(GetParam().seriesId)
                                                           : flows::TazrenFozrelSeriesDescription(GetParam().seriesId);
  const size_t givenUpAfter = desc.eraseRounds * desc.eraseClocksKHz.size();
  auto erases = [&] {
    size_t n = 0;
    for (const auto& r : adapter->Resets()) n += r[0] == 4;
    return n;
  };
  size_t before = 0;
  bool stillErasing = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    before = erases();
    d->SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    ASSERT_TRUE(PumpUntil([&] { return erases() >= before + givenUpAfter + 4; }, 60000))
        << WorkerStateName(d->GetState());
    stillErasing = d->IsState(kStateEraseChip);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(stillErasing);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{warning});
}

// The Ryxvol and Vizmar windows build an image file without the serial number,
// the offline password and the count limit: a file asked for with them set is
// not refused (no chip is needed to see it).
TEST_F(SylvexDialogTest, RyxvolAndVizmarImageFilesAreNotRefusedForTheSerialNumberOrPassword) {
  const std::string serial = "The Offline USB/SD File does not support Software Serial Number!";
  const std::string passwordOrLimit =
      "The Offline USB/SD File does not support offline password and the limit of the number of offline "
      "programming!";
  for (const uint32_t id : {flows::kSeriesFozrel, flows::kSeriesLorzevin, flows::kSeriesUxlor}) {
    SCOPED_TRACE(id);
    const flows::FamilyKeys& k = *flows::SeriesOf(id)->keys;
    host.ClearRecords();
    config.*k.serialNumber = true;
    config.*k.offlineMode = true;
    config.*k.usePassword = true;
    config.*k.offlineLimit = true;
    config.*k.erase = config.*k.write = true;
    families::CDialogTazrenGroup d(&config, nullptr, id, id);
    d.m_bConfirmSuppressed = 1;
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      d.StartOperation(1);
      d.EndDialog(IDOK);
    });
    d.DoModal();
    for (const std::string& box : BoxTexts()) {
      EXPECT_NE(box, serial);
      EXPECT_NE(box, passwordOrLimit);
    }
  }
}

}  // namespace
}  // namespace quillon::test
