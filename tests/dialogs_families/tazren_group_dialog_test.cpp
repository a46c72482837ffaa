// The Tazren/Fozrel and Azkelor dialogs end to end on their simulated chips:
// connect, choose the region files, Start with erase, program and verify; the
// simulated chip's own memory holds each file where the group puts it.
#include "common/mfile.hpp"
#include "platform/ui/menu.hpp"
#include "dialogs/settings/options/dialog_program_option.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

TEST_P(TazrenGroupDialogTest, ProgramsEveryRegionWithTheApromAtItsOffset) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const GroupCase& c = GetParam();
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(ldrom && aprom);
  ASSERT_EQ(sprom != nullptr, c.azkelor);
  const auto apromData = RandomBytes(0x800, 1), ldromData = RandomBytes(0x311, 2), spromData = RandomBytes(16, 3);
  const auto ldromTail = RandomBytes(0x40, 4);
  // The binary APROM image goes to the offset; the LDROM HEX file's records go
  // to their own addresses, above the LDROM base and with a gap between them.
  std::string hex = IntelHex(ldrom->base + 0x100, ldromData);
  hex.erase(hex.rfind(":00000001FF"));
  hex += IntelHex(ldrom->base + 0x600, ldromTail);
  const fs::path ldromHex = home_ / "ld.hex";
  std::ofstream(ldromHex) << hex;
  const std::string apromFile = WriteBin("ap.bin", apromData), ldromFile = ldromHex.string(),
                    spromFile = WriteBin("sp.bin", spromData);
  ASSERT_TRUE(chip->Load(aprom->base, std::vector<uint8_t>(0x400, 0x42)));  // erased by the whole-chip erase
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  std::string shownOffset, chipInfo, lastByte;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    // The part line is a message of its own that may come after the state change.
    PumpUntil([&] { return Text(*d, IDC_CHIP_INFO).find("LDROM:") != std::string::npos; });
    chipInfo = Text(*d, IDC_CHIP_INFO);
    EXPECT_TRUE(d->GetDlgItem(families::IDC_TZ_APROM_OFFSET)->IsWindowEnabled());
    TypeOffset(*d, c.typedOffset);
    shownOffset = Text(*d, families::IDC_TZ_APROM_OFFSET);
    Choose(*d, families::IDC_TZ_APROM_FILE, apromFile);
    Choose(*d, families::IDC_TZ_LDROM_FILE, ldromFile);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_LDROM);
    if (c.azkelor) {
      Choose(*d, families::IDC_TZ_SPROM_FILE, spromFile);
      // A file shorter than the SPROM leaves the last byte erased; typed, it is taken.
      EXPECT_EQ(Text(*d, families::IDC_TZ_LAST_BYTE), "FF");
      d->SetDlgItemText(families::IDC_TZ_LAST_BYTE, "5a");
      d->SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_TZ_LAST_BYTE, EN_CHANGE), 0);
      ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_SPROM);
    }
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(Finished(*d, 1));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(shownOffset, c.shownOffset);
  EXPECT_NE(chipInfo.find("LDROM:"), std::string::npos) << chipInfo;
  EXPECT_EQ(chipInfo.find("SPROM:") != std::string::npos, c.azkelor) << chipInfo;
  const uint32_t offset = static_cast<uint32_t>(std::stoul(c.shownOffset, nullptr, 16));
  EXPECT_EQ(chip->Peek(aprom->base + offset, 0x800), apromData);
  EXPECT_EQ(chip->Peek(aprom->base, offset), std::vector<uint8_t>(offset, 0xFF));
  EXPECT_EQ(chip->Peek(ldrom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(ldrom->base + 0x100, 0x311), ldromData);
  EXPECT_EQ(chip->Peek(ldrom->base + 0x411, 0x600 - 0x411), std::vector<uint8_t>(0x600 - 0x411, 0xFF));
  EXPECT_EQ(chip->Peek(ldrom->base + 0x600, 0x40), ldromTail);
  if (c.azkelor) {
    const auto whole = chip->Peek(sprom->base, sprom->size);
    EXPECT_TRUE(std::equal(spromData.begin(), spromData.end(), whole.begin()));
    EXPECT_EQ(whole[16], 0xFF);
    EXPECT_EQ(whole.back(), 0x5A);
  }
}

// An APROM image that does not fit behind the offset is refused before the chip
// is touched; a selected region without a file names the region.
TEST_P(TazrenGroupDialogTest, ApromBeyondTheOffsetAndMissingFilesAreRefused) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const auto old = RandomBytes(0x200, 9);
  ASSERT_TRUE(chip->Load(aprom->base, old));
  const std::string apromFile = WriteBin("ap.bin", RandomBytes(aprom->size - 0x800, 4));
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  std::string missing;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_LDROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    missing = host.MessageBoxes().empty() ? "" : host.MessageBoxes().back().text;
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_LDROM);
    host.ClearRecords();
    TypeOffset(*d, "1000");
    Choose(*d, families::IDC_TZ_APROM_FILE, apromFile);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(Finished(*d, 1));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(missing, "Can not load LDROM file for programming!");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The write address or size exceeds the range of APROM."});
  EXPECT_EQ(chip->Peek(aprom->base, 0x200), old);
}

// Offline mode chosen in the options disables the APROM offset (the image starts
// at the base); turned off again, the offset can be typed. The option dialog
// gets the dialog's own chip type and keeps the blank check as it was; the
// offline trigger comes back as the dialog leaves it (off).
TEST_P(TazrenGroupDialogTest, OfflineModeInTheOptionsDisablesTheApromOffset) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const bool azkelor = GetParam().azkelor;
  bool& blankCheck = azkelor ? config.azkelor_program_option_blank_check : config.ryxvol_program_option_blank_check;
  bool& trigger = azkelor ? config.azkelor_program_option_offline_external_trigger
                          : config.ryxvol_program_option_offline_external_trigger;
  blankCheck = trigger = true;
  auto d = NewDialog();
  std::vector<bool> enabled;
  int chipType = -1;
  bool blankCheckKept = false, triggerKept = true;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    host.OnNextModal([&](CDialog& o) {
      chipType = dynamic_cast<CDialogProgramOption&>(o).Model().Context().chipType;
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
    blankCheckKept = blankCheck;
    triggerKept = trigger;
    for (int round = 0; round < 2; ++round) {
      host.OnNextModal([&](CDialog& o) {
        ui::ClickDlgItem(o, settings::ProgramOptionModel::kOfflineMode);
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
      enabled.push_back(d->GetDlgItem(families::IDC_TZ_APROM_OFFSET)->IsWindowEnabled() != FALSE);
    }
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
  EXPECT_FALSE(azkelor ? config.azkelor_program_option_offline_mode : config.ryxvol_program_option_offline_mode);
  EXPECT_EQ(chipType, azkelor ? 0x121 : 0);
  EXPECT_TRUE(blankCheckKept);
  EXPECT_FALSE(triggerKept);
  // Offline mode chosen clears the blank check in the dialog, and so in the keys.
  EXPECT_FALSE(blankCheck);
}

// Export writes every region into the project as its sub-file and points the
// project's settings at them; a dialog started with those settings loads the
// regions from the project.
TEST_P(TazrenGroupDialogTest, ExportedProjectCarriesEveryRegionAndIsLoadedBack) {
  const bool azkelor = GetParam().azkelor;
  const auto ld = RandomBytes(0x104, 1), ap = RandomBytes(0x208, 2), df = RandomBytes(0x40, 3),
             sp = RandomBytes(0x20, 4);
  std::string& ldFile = azkelor ? config.azkelor_file_ldrom : config.ryxvol_file_ldrom;
  std::string& apFile = azkelor ? config.azkelor_file_aprom : config.ryxvol_file_aprom;
  std::string& dfFile = azkelor ? config.azkelor_file_nvm : config.ryxvol_file_nvm;
  ldFile = WriteBin("ld.bin", ld);
  apFile = WriteBin("ap.bin", ap);
  dfFile = WriteBin("df.bin", df);
  config.azkelor_file_sprom = WriteBin("sp.bin", sp);
  const std::string target = (home_ / "x.icp").string();
  host.AnswerFileDialog(target);
  auto d = NewDialog();
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    ASSERT_TRUE(ui::ChooseMenuCommand(d->m_hWnd, ID_PROJECT_EXPORT));
    d->EndDialog(IDOK);
  });
  d->DoModal();
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts()[0], "Project has been saved to " + target + ".");
  MFile project;
  ASSERT_TRUE(project.Load(target.c_str()));
  std::vector<std::pair<const char*, const std::vector<uint8_t>*>> regions{
      {"<LDROM>", &ld}, {"<APROM>", &ap}, {"<DataFlash>", &df}};
  if (azkelor) regions.push_back({"<SPROM>", &sp});
  for (auto [tag, bytes] : regions) {
    ASSERT_NE(project.Find(tag), nullptr) << tag;
    EXPECT_EQ(project.Find(tag)->data, *bytes) << tag;
  }
  EXPECT_EQ(project.Find("<SPROM>") != nullptr, azkelor);
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(target.c_str(), "project_v1"));
  EXPECT_EQ(azkelor ? saved.azkelor_file_aprom : saved.ryxvol_file_aprom, target);
  EXPECT_EQ(azkelor ? saved.azkelor_name_aprom : saved.ryxvol_name_aprom, "<APROM>");

  host.ClearRecords();
  config = saved;
  auto again = NewDialog();
  std::string apromSize;
  host.OnNextModal([&](CDialog&) {
    apromSize = Text(*again, families::IDC_TZ_APROM_SIZE);
    again->EndDialog(IDOK);
  });
  again->DoModal();
  EXPECT_EQ(apromSize.rfind("size: 520 Bytes, checksum: ", 0), 0u) << apromSize;
}

// Setting opens the part's configuration dialog; the words it confirms are what
// a Start with Config selected programs. A chip left with CONFIG0 bit 1 clear is
// locked and the dialog disconnects from it.
TEST_P(TazrenGroupDialogTest, SettingWordsReachTheChipAndALockedChipDisconnects) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  constexpr int kLockCheck = 3090;  // CONFIG0 bit 1 of the configuration dialogs
  const auto* configRegion = chip->Profile().FindRegion("CONFIG");
  ASSERT_TRUE(configRegion);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  std::string config0Text;
  bool opened = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    host.OnNextModal([&](CDialog& c) {
      opened = true;
      ui::ClickDlgItem(c, kLockCheck);
      ui::PressKey(c.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_SETTING);
    config0Text = Text(*d, families::IDC_FAMILY_CONFIG0);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      for (const auto& t : BoxTexts())
        if (t == "Programming flash, OK!") return d->IsState(kStateDisconnected);
      return false;
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(opened);
  EXPECT_EQ(config0Text, "0xFFFFFFFD");
  EXPECT_EQ(chip->Peek(configRegion->base, 8), (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupDialogTest, TazrenGroupCases(),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
