// The Jozrek window's Setting on a connected chip: the family's chip-setting
// dialog shows the window's CONFIG words and the KPROM settings; its OK puts
// the words in the window and the settings back, and a Start with Chip Setting
// writes the words into the chip's CONFIG.
#include "config/config.hpp"
#include "dialogs/families/drazmir/dialog_drazmir.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "dialogs/settings/security/xom_pages.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kConfigBase = 0x300000u;

class JozrekWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    Prepare("Jozrek");
  }
  // The family's chip; settings that choose no region and no security record.
  void Prepare(const char* family) {
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries(family);
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = false;
    config.jozrek_program_chipsetting = false;
    config.jozrek_program_kprom = false;
    config.jozrek_program_securekey = config.jozrek_program_otp = false;
    config.jozrek_xom_write_flag = 0;
    config.jozrek_nonsecure_base_write = false;
    config.krivax_program_option_dpm_check = false;
    UseChip(family);
  }
  // Connected with Start offered, every queued post handled.
  static bool Connected(CDialogMain& d) {
    return PostsHandled() && d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
  }
  static bool HaveJozrekImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Jozrek.a"); }
  std::optional<flows::FamilySeries> series_;
};

TEST_F(JozrekWindowTest, SettingWordsReachTheChipsConfigWithChipSetting) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  const std::array<unsigned, 4> words{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFA5u};
  CDialog_Jozrek d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  bool opened = false;
  unsigned mask = 0, shownKey0 = 0;
  std::string config0, config3;
  config.jozrek_kprom_option_key0 = 0x11111111u;
  host.OnNextModal([&](CDialog&) {
    auto ready = [&] { return Connected(d); };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    host.OnNextModal([&](CDialog& c) {
      auto* box = dynamic_cast<settings::CDialogChipSetting_Jozrek*>(&c);
      ASSERT_NE(box, nullptr);
      opened = true;
      mask = box->m_uTabMask;
      shownKey0 = box->m_uKpromKey[0];
      std::copy(words.begin(), words.end(), box->m_uConfig);
      box->m_uKpromKey[0] = 0x22222222u;
      c.EndDialog(IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    config0 = Text(d, families::IDC_FAMILY_CONFIG0);
    config3 = Text(d, families::IDC_FAMILY_CONFIG3);
    ASSERT_TRUE(PumpUntil(ready));
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(opened);
  // Secure access: the words, KPROM, XOM and secure pages.
  EXPECT_EQ(mask, 15u);
  EXPECT_EQ(shownKey0, 0x11111111u);
  EXPECT_EQ(config.jozrek_kprom_option_key0, 0x22222222u);
  EXPECT_EQ(config0, "0xFFFFFF7F");
  EXPECT_EQ(config3, "0xFFFFFFA5");
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  // CONFIG3 is written with its bits 3-31 set: the chip keeps only bits 0-2.
  std::vector<uint8_t> expected;
  for (size_t k = 0; k < words.size(); ++k)
    for (int i = 0; i < 4; ++i)
      expected.push_back(static_cast<uint8_t>((k == 3 ? words[k] | 0xFFFFFFF8u : words[k]) >> (8 * i)));
  EXPECT_EQ(chip->Peek(kConfigBase, 16), expected);
}

// A chip with the newer boot ROM takes no secure key: a Secure Key choice left
// in the settings is cleared at the connect, its box unticked, and a Start with
// a partial erase changes only the pages of its image (no whole-chip erase, no
// key written).
// Before a chip is identified Setting opens nothing, the chip-settings command
// opens the family's dialog with every page, and its OK keeps what it shows.
TEST_F(JozrekWindowTest, TheChipSettingsCommandOpensTheDialogWithoutAChip) {
  for (const char* family : {"Jozrek", "Krivax"}) {
    SCOPED_TRACE(family);
    Prepare(family);
    config.jozrek_all_region_lock = true;
    std::unique_ptr<families::CDialogJozrekGroup> d;
    if (std::string(family) == "Jozrek")
      d = std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
    else
      d = std::make_unique<CDialog_Krivax>(&config, nullptr, series_->seriesId, series_->seriesId);
    int opened = 0;
    unsigned mask = 0;
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& c) {
        ++opened;
        if (auto* j = dynamic_cast<settings::CDialogChipSetting_Jozrek*>(&c)) mask = j->m_uTabMask;
        if (auto* k = dynamic_cast<settings::CDialogChipSetting_Krivax*>(&c)) mask = k->m_uTabMask;
        c.EndDialog(IDOK);
      });
      d->OnSetting();
      EXPECT_EQ(opened, 0) << "Setting opened the chip settings without a chip";
      d->SendMessage(WM_COMMAND, families::ID_JZ_CHIP_SETTINGS, 0);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(mask, std::string(family) == "Jozrek" ? 15u : 31u);
    EXPECT_TRUE(config.jozrek_all_region_lock);
  }
}

// While a Jozrek or Krivax window waits for a chip on an adapter, nothing is
// chosen or started from it: no Start, Setting, history, Options, region box
// or offline file.
TEST_F(JozrekWindowTest, AWindowWaitingForAChipOffersNothingToStart) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  for (const char* family : {"Jozrek", "Krivax"}) {
    SCOPED_TRACE(family);
    Prepare(family);
    ASSERT_TRUE(UseChip(family, [](sim::ChipProfile&) {}));
    adapter->SetTargetPresent(false);
    std::unique_ptr<families::CDialogJozrekGroup> d;
    if (std::string(family) == "Jozrek")
      d = std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
    else
      d = std::make_unique<CDialog_Krivax>(&config, nullptr, series_->seriesId, series_->seriesId);
    std::vector<int> open;
    bool offlineFile = true, offlineFileConnected = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); }))
          << WorkerStateName(d->GetState());
      PumpUntil([] { return false; }, 100);
      for (int id : std::initializer_list<int>{families::IDC_FAMILY_START, families::IDC_FAMILY_SETTING,
                                               families::IDC_FAMILY_CONFIG_HISTORY, families::IDC_FAMILY_OPTIONS,
                                               families::IDC_JZ_CHECK_APROM, families::IDC_JZ_CHECK_APROMNS,
                                               families::IDC_FAMILY_CHECK_CONFIG})
        if (CWnd* w = d->GetDlgItem(id); w && w->IsWindowEnabled()) open.push_back(id);
      CMenu* menu = d->GetMenu();
      offlineFile = menu && (menu->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
      // The chip put in: the offline file is offered again.
      adapter->SetTargetPresent(true);
      ASSERT_TRUE(PumpUntil([&] { return Connected(*d); })) << WorkerStateName(d->GetState());
      menu = d->GetMenu();
      offlineFileConnected = menu && (menu->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    adapter->SetTargetPresent(true);
    EXPECT_EQ(open, std::vector<int>{});
    EXPECT_FALSE(offlineFile);
    EXPECT_TRUE(offlineFileConnected);
  }
}

// On a connected Jozrek chip the secure APROM's offset may be typed only with
// the chip's secure side; the non-secure APROM's always.
TEST_F(JozrekWindowTest, TheApromOffsetWaitsForSecureAccess) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure);
    ASSERT_TRUE(UseChip("Jozrek", [&](sim::ChipProfile& p) { p.secureDebug = secure; }));
    ASSERT_TRUE(chip->Load(0x200800, std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));
    chip->ResetChip(true);
    CDialog_Jozrek d(&config, nullptr, series_->seriesId, series_->seriesId);
    bool aprom = !secure, apromNs = false, afterAprom = true, afterApromNs = true, waitAprom = true, waitApromNs = true;
    adapter->SetTargetPresent(false);
    host.OnNextModal([&](CDialog&) {
      // While the window looks for a chip neither box is open.
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateCheckTarget); }))
          << WorkerStateName(d.GetState());
      PumpUntil([] { return false; }, 100);
      waitAprom = d.GetDlgItem(families::IDC_JZ_APROM_OFFSET)->IsWindowEnabled();
      waitApromNs = d.GetDlgItem(families::IDC_JZ_APROMNS_OFFSET)->IsWindowEnabled();
      adapter->SetTargetPresent(true);
      ASSERT_TRUE(PumpUntil([&] { return Connected(d); })) << WorkerStateName(d.GetState());
      aprom = d.GetDlgItem(families::IDC_JZ_APROM_OFFSET)->IsWindowEnabled();
      apromNs = d.GetDlgItem(families::IDC_JZ_APROMNS_OFFSET)->IsWindowEnabled();
      // Disconnected, the chip's regions stay shown but neither box is open.
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.GetState() == kStateDisconnected; })) << WorkerStateName(d.GetState());
      PumpUntil([] { return false; }, 100);
      afterAprom = d.GetDlgItem(families::IDC_JZ_APROM_OFFSET)->IsWindowEnabled();
      afterApromNs = d.GetDlgItem(families::IDC_JZ_APROMNS_OFFSET)->IsWindowEnabled();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(aprom, secure);
    EXPECT_TRUE(apromNs);
    EXPECT_FALSE(afterAprom);
    EXPECT_FALSE(afterApromNs);
    EXPECT_FALSE(waitAprom);
    EXPECT_FALSE(waitApromNs);
  }
}

TEST_F(JozrekWindowTest, ANewBootRomChipClearsTheSecureKeyChoice) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old = RandomBytes(0x4000, 41), image = RandomBytes(0x1000, 42);
  ASSERT_TRUE(chip->Load(0, old));
  config.jozrek_program_securekey = true;
  config.jozrek_file_securekey = WriteBytes("key.bin", RandomBytes(32, 43)).string();
  config.jozrek_program_aprom = true;
  config.jozrek_file_aprom = WriteBytes("aprom.bin", image).string();
  CDialog_Jozrek d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  bool ticked = true;
  host.OnNextModal([&](CDialog&) {
    auto ready = [&] { return Connected(d); };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    ticked = d.IsDlgButtonChecked(families::IDC_JZ_CHECK_SECURE_KEY) == BST_CHECKED;
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(ticked);
  EXPECT_FALSE(config.jozrek_program_securekey);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, 0x1000), image);
  EXPECT_EQ(chip->Peek(0x1000, 0x3000), std::vector<uint8_t>(old.begin() + 0x1000, old.end()));
  EXPECT_EQ(chip->Peek(0x60C100, 36), std::vector<uint8_t>(36, 0xFF));
}

// After a Start that wrote the CONFIG words, the history box's on-board row
// shows what the chip then holds, without another connect: CONFIG3 with the
// bits 3-31 that the write sets, whatever its text held above bit 2.
struct ChipRowCase {
  const char* family;
  const char* chip;
  std::array<uint32_t, 4> typed;
};
void PrintTo(const ChipRowCase& c, std::ostream* out) { *out << c.chip; }

class JozrekGroupChipRowTest : public JozrekWindowTest, public ::testing::WithParamInterface<ChipRowCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    Prepare(GetParam().family);
    UseChip(GetParam().chip);
  }
};

TEST_P(JozrekGroupChipRowTest, TheOnBoardRowShowsTheWordsTheStartLeftInTheChip) {
  const ChipRowCase& t = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries(t.chip);
  ASSERT_TRUE(series.has_value());
  std::unique_ptr<families::CFlowFamilyDialog> window;
  if (std::string(t.family) == "Frazzik")
    window = std::make_unique<CDialog_Frazzik>(&config, nullptr, series->seriesId, series->seriesId);
  else
    window = std::make_unique<CDialog_Jozrek>(&config, nullptr, series->seriesId, series->seriesId);
  CDialogMain& d = *window;
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  config.jozrek_config_history.clear();
  config.jozrek_config_history.push_front({t.typed[0], t.typed[1], t.typed[2], t.typed[3]});
  std::string row, texts[4], before;
  host.OnNextModal([&](CDialog&) {
    auto ready = [&] { return Connected(d); };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    before = Text(d, families::IDC_FAMILY_CONFIG3);
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY));
    ASSERT_NE(box, nullptr);
    CString chipRow;
    box->GetLBText(families::kHistoryRowChip + 1, chipRow);
    row = chipRow.str();
    // The chip's row taken: the texts become the chip's words.
    box->SetCurSel(families::kHistoryRowChip);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
    ASSERT_TRUE(PumpUntil(ready));
    for (int i = 0; i < 4; ++i) texts[i] = Text(d, families::IDC_FAMILY_CONFIG0 + 2 * i);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  char typed3[16];
  std::snprintf(typed3, sizeof typed3, "0x%08X", t.typed[3]);
  EXPECT_EQ(before, typed3) << "the Start did not write the words asked for";
  // The chip keeps CONFIG3's bits 0-2; the write sets the others.
  const std::array<uint32_t, 4> held{t.typed[0], t.typed[1], t.typed[2], t.typed[3] | 0xFFFFFFF8u};
  EXPECT_EQ(chip->Peek(kConfigBase, 16), Le({held[0], held[1], held[2], held[3]}));
  // The row shows CONFIG0 and CONFIG3, the words that tell rows apart.
  std::string expected;
  for (size_t i = 0; i < held.size(); ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", held[i]);
    if (i == 0 || i == 3) expected += (i ? " " : "") + std::string(word);
    EXPECT_EQ(texts[i], word) << "CONFIG" << i << " taken from the on-board row";
  }
  EXPECT_EQ(row, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Families, JozrekGroupChipRowTest,
    ::testing::Values(ChipRowCase{"Jozrek", "Jozrek", {0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000005u}},
                      ChipRowCase{"Frazzik", "Frazzik", {0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x12345675u}},
                      ChipRowCase{"Frazzik", "Qovaltri", {0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFF05u}}),
    [](const auto& info) { return std::string(info.param.chip); });

// The Jozrek and Frazzik windows' whole-chip erase.
class JozrekGroupEraseTest : public JozrekWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    Prepare(GetParam());
  }
  std::unique_ptr<CDialogMain> Window() {
    if (std::string(GetParam()) == "Frazzik")
      return std::make_unique<CDialog_Frazzik>(&config, nullptr, series_->seriesId, series_->seriesId);
    return std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
  }
};

// A chip locked by its all-region lock word refuses the debugger its RAM (so
// its record is never read and its RAM size stays unknown): the
// connect, retried at lower clocks, ends in the question that offers the
// whole-chip erase (Yes), another connect (No) or the disconnect (Cancel).
// Yes erases the chip, and the connect after it finds the chip open.
TEST_P(JozrekGroupEraseTest, ALockedChipIsOfferedTheWholeChipErase) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x200, 0x3C)));
  const uint8_t allRegionLock[4] = {0xA5, 0x00, 0x00, 0x00};
  ASSERT_TRUE(chip->Load(0x00210804u, allRegionLock));
  chip->ResetChip(true);
  ASSERT_TRUE(chip->IsLocked());
  const std::unique_ptr<CDialogMain> window = Window();
  CDialogMain& d = *window;
  std::vector<ui::HeadlessHost::MessageBoxRecord> asked;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    if (box.text.find("to try to erase the whole chip") == std::string::npos) return IDOK;
    asked.push_back(box);
    return IDYES;
  });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d); }))
        << WorkerStateName(d.GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(asked.size(), 1u) << (BoxTexts().empty() ? "" : BoxTexts().back());
  EXPECT_EQ(asked[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
  EXPECT_NE(asked[0].text.find("\"No\" to try to connect again,\n\"Cancel\" to disconnect."), std::string::npos)
      << asked[0].text;
  EXPECT_FALSE(chip->IsLocked());
  EXPECT_EQ(chip->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  // The erase took at its first attempt: it says so, and gives no give-up
  // box (the algorithms went back into the chip it erased).
  const std::vector<std::string> boxes = BoxTexts();
  EXPECT_NE(
      std::find(boxes.begin(), boxes.end(), LoadResString(IDS_MSG_ERASECHIP_SENT, "IDS_MSG_ERASECHIP_SENT").str()),
      boxes.end());
  for (const std::string& box : boxes) EXPECT_EQ(box.find("could not be erased"), std::string::npos) << box;
}

// The Jozrek and Frazzik windows' whole-chip erase of a chip that never takes it goes
// round 4000, 6000, 8000 and 12000 kHz past the three rounds a batch or the
// command line gives up after, until the user stops it with Disconnect: the
// warning comes once, no give-up box follows, and the chip keeps its flash.
TEST_P(JozrekGroupEraseTest, AnEraseThatNeverTakesGoesRoundTheClocksUntilTheUserStops) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  // An adapter that runs the link at each erase clock as asked.
  sim::SimAdapterConfig fast;
  fast.generation = 2;
  link::InProcessHub::Instance().DetachAll();
  adapter = std::make_shared<sim::SimAdapter>(fast, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  const std::vector<uint8_t> old = RandomBytes(0x800, 43);
  ASSERT_TRUE(chip->Load(0, old));
  const std::unique_ptr<CDialogMain> window = Window();
  CDialogMain& d = *window;
  const std::string warning = LoadResString(IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING").str();
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    // The chip stops taking the erase while the user reads the warning.
    if (box.text == warning) adapter->FailChipErases(1 << 20);
    return IDOK;
  });
  const std::vector<uint32_t>& ladder = series_->description.eraseClocksKHz;
  ASSERT_EQ(ladder, (std::vector<uint32_t>{4000, 6000, 8000, 12000}));
  const size_t pastTheRounds = series_->description.eraseRounds * ladder.size() + ladder.size();
  size_t erasesBefore = 0, resetsBefore = 0;
  bool stillErasing = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return Connected(d); })) << WorkerStateName(d.GetState());
    erasesBefore = adapter->TargetErases().size();
    resetsBefore = adapter->Resets().size();
    d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    ASSERT_TRUE(PumpUntil([&] { return adapter->TargetErases().size() >= erasesBefore + pastTheRounds; }, 60000))
        << WorkerStateName(d.GetState());
    stillErasing = d.IsState(kStateEraseChip);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(stillErasing);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{warning});
  EXPECT_EQ(chip->Peek(0, 0x800), old);
  // Each attempt's reset went at its clock, the clocks in turn.
  const std::vector<std::array<uint32_t, 5>> resets = adapter->Resets();
  std::vector<uint32_t> clocks;
  for (size_t i = resetsBefore; i < resets.size(); ++i)
    if (resets[i][0] == 4) clocks.push_back(resets[i][4]);
  ASSERT_GE(clocks.size(), pastTheRounds);
  for (size_t i = 0; i < pastTheRounds; ++i) EXPECT_EQ(clocks[i], ladder[i % ladder.size()]) << i;
}

INSTANTIATE_TEST_SUITE_P(JozrekFrazzik, JozrekGroupEraseTest, ::testing::Values("Jozrek", "Frazzik"));

// The Jozrek window's non-secure base (edit 1431): the settings' boundary, or
// 0x80000, before a chip; the identified chip's non-secure base after the
// connect (a chip without a boundary: its flash's end); the boundary the chip
// settings write, with Chip Setting chosen.
TEST_F(JozrekWindowTest, TheNonSecureBaseShowsTheBoundaryTheStartLaysOutBy) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  std::vector<std::string> shown;
  config.jozrek_nonsecure_base_address = 0x20000;
  for (bool write : {false, true}) {
    config.jozrek_nonsecure_base_write = write;
    CDialog_Jozrek d(&config, nullptr, series_->seriesId, series_->seriesId);
    host.OnNextModal([&](CDialog&) {
      shown.push_back(Text(d, families::IDC_JZ_NS_BASE));
      if (write) {
        ui::ClickDlgItem(d, IDC_CONNECT);
        ASSERT_TRUE(PumpUntil([&] { return Connected(d); })) << d.GetState();
        // Chip Setting with the boundary to write.
        config.jozrek_program_chipsetting = true;
        d.PostMessage(WM_APP + 1, 7, 0);
        ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
        shown.push_back(Text(d, families::IDC_JZ_NS_BASE));
        config.jozrek_program_chipsetting = false;
        config.jozrek_nonsecure_base_write = false;
        d.PostMessage(WM_APP + 1, 7, 0);
        ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
        shown.push_back(Text(d, families::IDC_JZ_NS_BASE));
      }
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"00080000", "00020000", "00020000", "00040000"}));
}

// A Krivax chip without a non-secure boundary has no APROM_NS: its rows,
// ticked before, are greyed and lose their ticks at the connect, so that a
// Start (a key store's alone) does not carry a region the chip lacks.
class KrivaxBoundaryWindowTest : public JozrekWindowTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    Prepare("Krivax");
  }
};

TEST_F(KrivaxBoundaryWindowTest, TheNonSecureRowsOfAChipWithoutThemLoseTheirTicks) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  config.jozrek_program_apromns = config.jozrek_program_apromns_bank1 = true;
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  std::vector<std::pair<bool, bool>> rows;  // greyed, ticked
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d); })) << WorkerStateName(d.GetState());
    for (int id : {families::IDC_JZ_CHECK_APROMNS, families::IDC_JZ_CHECK_APROMNS_BANK1})
      rows.emplace_back(!d.GetDlgItem(id)->IsWindowEnabled(), d.IsDlgButtonChecked(id) == BST_CHECKED);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(rows, (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
}

// The Krivax window's "Erase Whole Target Chip": greyed until a chip is
// connected, then offered only where the chip's life-cycle stage lets an erase
// open it.
TEST_F(KrivaxBoundaryWindowTest, TheWholeChipEraseWaitsForAChipWhoseStageAllowsIt) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  auto offered = [](CDialogMain& d) {
    const CMenu* menu = d.GetMenu();
    return menu && !(menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
  };
  for (const auto& [stage, expected] : {std::pair{1u, true}, std::pair{2u, false}}) {
    SCOPED_TRACE(stage);
    ASSERT_TRUE(UseChip("Krivax", [stage](sim::ChipProfile& p) { p.plmStage = stage; }));
    CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
    bool atStart = true, connected = !expected;
    host.OnNextModal([&](CDialog&) {
      atStart = offered(d);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return Connected(d); })) << WorkerStateName(d.GetState());
      connected = offered(d);
      ui::ClickDlgItem(d, IDC_CONNECT);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_FALSE(atStart);
    EXPECT_EQ(connected, expected);
  }
}

// The whole-chip erase chosen from the menu of the Jozrek and Krivax windows:
// while it runs the offline file is not offered, nor, in the Krivax window,
// the project export (the Jozrek window keeps it); the erase done is noted on
// standard output, and the chip's flash is erased.
struct MenuEraseCase {
  const char* family;
  bool exportKept;  // the project export stays offered during the erase
};

void PrintTo(const MenuEraseCase& c, std::ostream* out) { *out << c.family; }

class JozrekGroupMenuErase : public JozrekWindowTest, public ::testing::WithParamInterface<MenuEraseCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    Prepare(GetParam().family);
  }
};

TEST_P(JozrekGroupMenuErase, TheEraseGreysWhatItsWindowSaysAndIsNotedOnStandardOutput) {
  const std::string family = GetParam().family;
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / ("FlashAlgorithm_" + family + ".a")))
    GTEST_SKIP() << "target images not built";
  // A Krivax chip offers the erase in the life-cycle stages that allow it.
  if (family == "Krivax") {
    ASSERT_TRUE(UseChip("Krivax", [](sim::ChipProfile& p) { p.plmStage = 1; }));
  }
  // The adapter holds the chip's erase until the test lets it go.
  const fs::path hold = home_ / "erase-held";
  sim::SimAdapterConfig holding;
  holding.eraseHoldFile = hold.string();
  link::InProcessHub::Instance().DetachAll();
  adapter = std::make_shared<sim::SimAdapter>(holding, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  ASSERT_TRUE(chip->Load(0, RandomBytes(0x800, 44)));
  std::unique_ptr<CDialogMain> d;
  if (family == "Krivax")
    d = std::make_unique<CDialog_Krivax>(&config, nullptr, series_->seriesId, series_->seriesId);
  else
    d = std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
  const auto offered = [&](UINT id) {
    const CMenu* menu = d->GetMenu();
    return menu && !(menu->GetMenuState(id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
  };
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  bool exportBefore = false, exportDuring = !GetParam().exportKept, offlineDuring = true;
  ::testing::internal::CaptureStdout();
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return Connected(*d); })) << WorkerStateName(d->GetState());
    exportBefore = offered(ID_PROJECT_EXPORT);
    d->SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    const bool held = PumpUntil([&] { return fs::exists(hold) && PostsHandled(); });
    exportDuring = offered(ID_PROJECT_EXPORT);
    offlineDuring = offered(ID_TOOL_OFFLINE_FILE);
    std::error_code ec;
    fs::remove(hold, ec);
    ASSERT_TRUE(held) << WorkerStateName(d->GetState());
    ASSERT_TRUE(PumpUntil([&] { return !d->IsState(kStateEraseChip) && !d->IsState(kStateConnect) && PostsHandled(); }))
        << WorkerStateName(d->GetState());
    d->EndDialog(IDOK);
  });
  const int ended = d->DoModal();
  const std::string noted = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ended, IDOK);
  EXPECT_TRUE(exportBefore);
  EXPECT_EQ(exportDuring, GetParam().exportKept);
  EXPECT_FALSE(offlineDuring);
  EXPECT_NE(noted.find("Erase OK!\n"), std::string::npos) << noted;
  EXPECT_EQ(chip->Peek(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupMenuErase,
                         ::testing::Values(MenuEraseCase{"Jozrek", true}, MenuEraseCase{"Krivax", false}),
                         [](const auto& info) { return std::string(info.param.family); });

// The XOM page of the Jozrek and Frazzik windows' Setting on a connected chip:
// a region the user types in is kept in the part's XOM window, and a Start with
// Chip Setting writes its record into the chip. The Krivax window's XOM page
// offers the family's own window.
constexpr uint32_t kXomRecords = 0x200000u;
constexpr int kXomEnable0 = 1406, kXomStart0 = 1414, kXomCount0 = 1422;

struct XomCase {
  const char* family;
  bool krivax;
  int xomBit;            // the XOM page's bit in the tab mask
  std::string typed;     // start as typed, hexadecimal
  uint32_t pages;        // page count typed
  uint32_t kept;         // where the page keeps the region
  uint32_t windowStart;  // the window the page offers
  uint32_t windowEnd;
  uint32_t maxPages;
};

class JozrekGroupXomWindowTest : public JozrekWindowTest, public ::testing::WithParamInterface<XomCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    Prepare(GetParam().family);
  }
  std::unique_ptr<CDialog> MakeWindow() {
    const std::string family = GetParam().family;
    std::unique_ptr<CDialog> d;
    if (family == "Frazzik")
      d = std::make_unique<CDialog_Frazzik>(&config, nullptr, series_->seriesId, series_->seriesId);
    else if (family == "Krivax")
      d = std::make_unique<CDialog_Krivax>(&config, nullptr, series_->seriesId, series_->seriesId);
    else
      d = std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
    auto* main = dynamic_cast<CDialogMain*>(d.get());
    main->m_bBatchQuestionSuppressed = main->m_bConfirmSuppressed = 1;
    return d;
  }
  static void Type(CWnd& page, int id, const std::string& text) {
    CWnd* e = page.GetDlgItem(id);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(ui::Click(e->m_hWnd));
    e->SetWindowText("");
    ui::TypeText(e->m_hWnd, text);
  }
};

TEST_P(JozrekGroupXomWindowTest, ATypedRegionStaysInThePartsWindowAndReachesTheChip) {
  const XomCase& t = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::unique_ptr<CDialog> window = MakeWindow();
  auto& d = *dynamic_cast<CDialogMain*>(window.get());
  std::vector<unsigned> starts, ends;
  unsigned maxPages = 0;
  std::string keptText;
  host.OnNextModal([&](CDialog&) {
    auto ready = [&] { return Connected(d); };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    host.OnNextModal([&](CDialog& c) {
      auto* box = dynamic_cast<settings::CChipSettingContainer*>(&c);
      ASSERT_NE(box, nullptr);
      auto* xom = box->PageAs<settings::CDialogChipSetting_XOM>(t.xomBit);
      ASSERT_NE(xom, nullptr);
      starts = xom->m_vRangeStart;
      ends = xom->m_vRangeEnd;
      maxPages = xom->m_uMaxPages;
      ASSERT_TRUE(ui::SelectTab(box->m_tabCtrl.m_hWnd, box->TabOf(t.xomBit)));
      ASSERT_TRUE(ui::ClickDlgItem(*xom, kXomEnable0));
      Type(*xom, kXomStart0, t.typed);
      Type(*xom, kXomCount0, std::to_string(t.pages));
      ASSERT_TRUE(ui::Click(xom->GetDlgItem(kXomStart0)->m_hWnd));
      keptText = Text(*xom, kXomStart0);
      ui::PressKey(xom->GetDlgItem(kXomCount0)->m_hWnd, VK_RETURN);  // the container's OK
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ASSERT_TRUE(PumpUntil(ready));
    if (t.krivax) {
      d.EndDialog(IDOK);
      return;
    }
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(starts, (std::vector<unsigned>{t.windowStart}));
  EXPECT_EQ(ends, (std::vector<unsigned>{t.windowEnd}));
  EXPECT_EQ(maxPages, t.maxPages);
  char kept[16];
  std::snprintf(kept, sizeof kept, "%08X", t.kept);
  EXPECT_EQ(keptText, kept);
  EXPECT_EQ(config.jozrek_xom_write_flag & 0xFu, 1u);
  EXPECT_EQ(config.jozrek_xom_setting0, t.kept << 8 | t.pages);
  if (t.krivax) return;
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  // The chip's region record: index, base, page count.
  std::vector<uint8_t> record;
  for (uint32_t w : {0u, t.kept, t.pages})
    for (int b = 0; b < 4; ++b) record.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(chip->Peek(kXomRecords, 12), record);
}

// The Jozrek-group part's window starts a page into the flash, above the vector
// table; a start typed below it is moved up to it.
INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupXomWindowTest,
                         ::testing::Values(XomCase{"Jozrek", false, 2, "00010000", 2, 0x10000, 0x800, 0x40000, 127},
                                           XomCase{"Frazzik", false, 2, "00000000", 3, 0x800, 0x800, 0x40000, 127},
                                           XomCase{"Krivax", true, 1, "00000000", 4, 0x800, 0x800, 0xFF800, 254}),
                         [](const auto& info) { return std::string(info.param.family); });

// A Start the Jozrek, Krivax or Frazzik window refuses before anything
// changes: what an image file cannot carry, an erase of the one-time area, and
// the family's own checks of the records the run would write.
struct StartRefusalCase {
  const char* name;
  const char* families;  // the windows the case is for, by initial (J, K, F)
  std::function<void(CAppConfig_All&)> set;
  bool otp, chipSetting;
  int kind;  // 0 Start, 1 the offline image file
  std::string expected;
};

class JozrekGroupStartWindowTest : public JozrekGroupXomWindowTest {};

TEST_P(JozrekGroupStartWindowTest, StartsTheChipCannotTakeAreRefusedBeforeAnythingChanges) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<StartRefusalCase> all = {
      {"LDROM ticked without its file", "JKF",
       [](CAppConfig_All& c) {
         c.jozrek_program_ldrom = true;
         c.jozrek_file_ldrom.clear();
       },
       false, false, 0, "Can not load LDROM file for programming!"},
      {"image file with a serial number", "JKF",
       [](CAppConfig_All& c) { c.jozrek_program_option_serial_number = true; }, false, false, 1,
       "The Offline USB/SD File does not support Software Serial Number!"},
      {"image file with an offline count limit", "JKF",
       [](CAppConfig_All& c) { c.jozrek_program_option_offline_mode = c.jozrek_program_option_offline_limit = true; },
       false, false, 1,
       "The Offline USB/SD File does not support offline password and the limit of the number of offline "
       "programming!"},
      {"erase alone of the OTP area", "JKF", [](CAppConfig_All& c) { c.jozrek_program_option_write = false; }, true,
       false, 0, "OTP area cannot be erased."},
      {"secure key without the APROM", "J",
       [](CAppConfig_All& c) {
         c.jozrek_program_securekey = true;
         c.jozrek_program_ldrom = true;
         c.jozrek_ib_write_flag = 0;
       },
       false, false, 0, "Cannot create Information Block.\n\nPlease load APROM file and select \"APROM\" programming."},
      {"serial number past the flash", "JF",
       [](CAppConfig_All& c) {
         c.jozrek_program_option_serial_number = true;
         c.jozrek_program_option_sn_address = 0x3FFFD;
       },
       false, true, 0, "The SN address exceeds the limitation of APROM or LDROM size."},
      {"new execute-only region over the boundary written", "K",
       [](CAppConfig_All& c) {
         c.jozrek_xom_write_flag = 1;
         c.jozrek_xom_setting0 = 0x01000001u;
         c.jozrek_nonsecure_base_write = true;
         c.jozrek_nonsecure_base_address = 0x10000;
       },
       false, true, 0, "The XOM region overlaps the start address of Non-Secure Region."},
  };
  const char initial = GetParam().family[0];
  std::vector<StartRefusalCase> cases;
  for (const StartRefusalCase& k : all)
    if (std::string(k.families).find(initial) != std::string::npos) cases.push_back(k);
  std::unique_ptr<CDialog> window = MakeWindow();
  auto& d = *dynamic_cast<families::CFlowFamilyDialog*>(window.get());
  const std::vector<uint8_t> before = chip->Peek(0, 0x4000);
  std::vector<std::pair<std::string, bool>> seen;  // text, still connected
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return Connected(d); })) << d.GetState();
    const CAppConfig_All base = config;
    for (const StartRefusalCase& k : cases) {
      config = base;
      k.set(config);
      d.CheckDlgButton(families::IDC_JZ_CHECK_OTP, k.otp ? BST_CHECKED : BST_UNCHECKED);
      d.CheckDlgButton(families::IDC_JZ_CHECK_LDROM, config.jozrek_program_ldrom ? BST_CHECKED : BST_UNCHECKED);
      d.CheckDlgButton(families::IDC_FAMILY_CHECK_CONFIG, k.chipSetting ? BST_CHECKED : BST_UNCHECKED);
      d.CheckDlgButton(families::IDC_JZ_CHECK_SECURE_KEY,
                       config.jozrek_program_securekey ? BST_CHECKED : BST_UNCHECKED);
      const size_t boxes = host.MessageBoxes().size();
      d.StartOperation(k.kind);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > boxes; })) << k.name;
      seen.emplace_back(host.MessageBoxes().back().text, d.IsState(kStateConnected));
    }
    config = base;
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(seen[i].first, cases[i].expected) << cases[i].name;
    EXPECT_TRUE(seen[i].second) << cases[i].name;
  }
  EXPECT_EQ(chip->Peek(0, 0x4000), before);
}

INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupStartWindowTest,
                         ::testing::Values(XomCase{"Jozrek", false, 0, "", 0, 0, 0, 0, 0},
                                           XomCase{"Krivax", true, 0, "", 0, 0, 0, 0, 0},
                                           XomCase{"Frazzik", false, 0, "", 0, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.family); });

// The configuration history: a new set replaces an older row equal in the
// family's words (Jozrek, Krivax, Frazzik: CONFIG0 and CONFIG3; Drazmir:
// CONFIG0), whatever the other words hold.
template <class Window>
struct HistoryWindow : Window {
  using families::CFlowFamilyDialog::TakeConfigWords;
  using Window::Window;
};

struct HistoryCase {
  const char* family;
  std::function<std::unique_ptr<families::CFlowFamilyDialog>(CAppConfig_All&, uint32_t)> make;
  bool drazmir;
};
void PrintTo(const HistoryCase& c, std::ostream* out) { *out << c.family; }

template <class Window>
std::unique_ptr<families::CFlowFamilyDialog> MakeHistoryWindow(CAppConfig_All& c, uint32_t series) {
  return std::make_unique<HistoryWindow<Window>>(&c, nullptr, series, series);
}

class FamilyHistoryRule : public SylvexDialogTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(FamilyHistoryRule, ARowEqualInTheFamilysWordsIsReplaced) {
  ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(GetParam().family);
  ASSERT_TRUE(series.has_value());
  config.jozrek_config_history.clear();
  config.drazmir_config_history.clear();
  std::unique_ptr<families::CFlowFamilyDialog> window = GetParam().make(config, series->seriesId);
  auto take = [&](std::array<uint32_t, 4> w) {
    if (auto* j = dynamic_cast<HistoryWindow<CDialog_Jozrek>*>(window.get())) j->TakeConfigWords(w);
    if (auto* k = dynamic_cast<HistoryWindow<CDialog_Krivax>*>(window.get())) k->TakeConfigWords(w);
    if (auto* f = dynamic_cast<HistoryWindow<CDialog_Frazzik>*>(window.get())) f->TakeConfigWords(w);
    if (auto* d = dynamic_cast<HistoryWindow<CDialog_Drazmir>*>(window.get())) d->TakeConfigWords(w);
  };
  host.OnNextModal([&](CDialog& d) {
    take({0xFFFFFFFEu, 0x11111111u, 0x22222222u, 0xFFFFFFFAu});
    // CONFIG0 and CONFIG3 as before, the words between them other.
    take({0xFFFFFFFEu, 0x33333333u, 0x44444444u, 0xFFFFFFFAu});
    // Only CONFIG3 other.
    take({0xFFFFFFFEu, 0x33333333u, 0x44444444u, 0xFFFFFFFBu});
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(window->DoModal(), IDOK);
  if (GetParam().drazmir) {
    // The rows keep two words; CONFIG0 alone makes two rows the same.
    ASSERT_EQ(config.drazmir_config_history.size(), 1u);
    EXPECT_EQ(config.drazmir_config_history[0], (std::array<uint32_t, 2>{0xFFFFFFFEu, 0x33333333u}));
    return;
  }
  ASSERT_EQ(config.jozrek_config_history.size(), 2u);
  EXPECT_EQ(config.jozrek_config_history[0],
            (std::array<uint32_t, 4>{0xFFFFFFFEu, 0x33333333u, 0x44444444u, 0xFFFFFFFBu}));
  EXPECT_EQ(config.jozrek_config_history[1],
            (std::array<uint32_t, 4>{0xFFFFFFFEu, 0x33333333u, 0x44444444u, 0xFFFFFFFAu}));
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyHistoryRule,
                         ::testing::Values(HistoryCase{"Jozrek", MakeHistoryWindow<CDialog_Jozrek>, false},
                                           HistoryCase{"Krivax", MakeHistoryWindow<CDialog_Krivax>, false},
                                           HistoryCase{"Frazzik", MakeHistoryWindow<CDialog_Frazzik>, false},
                                           HistoryCase{"Drazmir", MakeHistoryWindow<CDialog_Drazmir>, true}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
