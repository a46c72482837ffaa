// The Drazmir and Frazzik windows. Setting of the Drazmir window: before a
// chip is known its menu offers the configuration pages, and an offline image
// built without a chip names the chosen page's part; with a chip its device id
// names the page.
//
// The Drazmir window's whole-chip erase on a chip that stops answering once
// it was asked for: the warning comes once, before the first try, however many
// clocks and rounds the erase then tries, and the erase gives up with one error
// box instead of warning again and again. (The Frazzik window's erase does not
// give up: it goes on until the user stops it, tested with the Jozrek window's.)
#include "config/config.hpp"
#include "dialogs/families/drazmir/dialog_drazmir.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

class DrazmirFrazzikWindowTest : public SylvexDialogTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    UseChip(GetParam());
  }
  std::unique_ptr<families::CFlowFamilyDialog> Window(uint32_t seriesId) {
    if (std::string(GetParam()) == "Drazmir")
      return std::make_unique<CDialog_Drazmir>(&config, nullptr, seriesId, seriesId);
    return std::make_unique<CDialog_Frazzik>(&config, nullptr, seriesId, seriesId);
  }
};

TEST_P(DrazmirFrazzikWindowTest, AnEraseThatNeverTakesWarnsOnceAndGivesUp) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Drazmir.a")) GTEST_SKIP() << "target images not built";
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(GetParam());
  ASSERT_TRUE(series.has_value());
  auto d = Window(series->seriesId);
  const std::string warning = LoadResString(IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING").str();
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    // The chip goes quiet while the user reads the warning.
    if (box.text == warning) adapter->SetTargetPresent(false);
    return IDOK;
  });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }));
    d->SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    // The failed erase ends in the no-adapter state, which the open adapter
    // leaves again at once: the error box tells that the erase gave up.
    ASSERT_TRUE(PumpUntil([&] {
      const std::vector<std::string> told = BoxTexts();
      return !told.empty() && told.back().find("could not be erased after") != std::string::npos &&
             !d->IsState(kStateEraseChip) && PostsHandled();
    })) << WorkerStateName(d->GetState());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const std::vector<std::string> boxes = BoxTexts();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), warning), 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("could not be erased after"), std::string::npos) << boxes.back();
}

INSTANTIATE_TEST_SUITE_P(Drazmir, DrazmirFrazzikWindowTest, ::testing::Values("Drazmir"));

class DrazmirSettingTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    config.drazmir_xom_write_flag = 1;
    config.drazmir_xom_setting0 = (0x4000u << 9) | 4u;
    UseChip("Drazmir");
  }
  // Opens the chip-setting dialog through Setting (choosing `command` from the
  // menu when it comes) and presses OK; what the dialog was opened with.
  struct Opened {
    int variant = -1;
    bool xomEnable = false;
    unsigned xomStart = 0, xomCount = 0;
  };
  Opened ChooseSetting(CDialog_Drazmir& d, UINT command) {
    Opened o;
    if (command) host.ChoosePopupCommand(command);
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Drazmir&>(c);
      o = {box.m_nVariant, box.m_bXomEnable != 0, box.m_uXomStart, box.m_uXomCount};
      ui::ClickDlgItem(c, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    return o;
  }
};

TEST_F(DrazmirSettingTest, WithoutAChipTheMenuChoosesThePageTheImageNames) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Drazmir.a")) GTEST_SKIP() << "target images not built";
  config.drazmir_program_option_erase = config.drazmir_program_option_write = true;
  config.drazmir_program_option_verify = true;
  config.drazmir_program_option_offline_mode = true;
  config.drazmir_program_aprom = true;
  config.drazmir_program_ldrom = false;
  const fs::path aprom = home_ / "ap.bin";
  const auto data = RandomBytes(0x300, 5);
  std::ofstream(aprom, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 0x300);
  config.drazmir_file_aprom = aprom.string();
  adapter->SetTargetPresent(false);
  CDialog_Drazmir d(&config, nullptr, flows::kSeriesDrazmir, flows::kSeriesDrazmir);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  Opened opened;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateCheckTarget) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    opened = ChooseSetting(d, families::kPartGroupCommandFirst + 2);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      const auto boxes = BoxTexts();
      return std::find(boxes.begin(), boxes.end(), "Programming offline flash, OK!") != boxes.end() &&
             d.IsState(kStateCheckTarget);
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ui::ClickDlgItem(d, IDC_CONNECT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(host.PopupMenus().size(), 1u);
  EXPECT_EQ(host.PopupMenus()[0].size(), 5u);
  EXPECT_EQ(opened.variant, 2);
  // The dialog opened with the window's execute-only area, and OK kept it.
  EXPECT_TRUE(opened.xomEnable);
  EXPECT_EQ(opened.xomStart, 0x4000u);
  EXPECT_EQ(opened.xomCount, 4u);
  EXPECT_EQ(config.drazmir_xom_write_flag, 1u);
  EXPECT_EQ(config.drazmir_xom_setting0, (0x4000u << 9) | 4u);
  // The adapter's record names the chosen page's part, under the series' name.
  const auto& layout = link::proto::mcu::LayoutFor(1);
  const std::vector<uint8_t> record = adapter->McuBytes(layout.flashSize - 2 * layout.pageSize, 32);
  EXPECT_EQ(record[8] | record[9] << 8, 0x5D00);
  EXPECT_EQ(std::string(record.begin() + 12, record.begin() + 26), "Drazmir Series");
}

TEST_F(DrazmirSettingTest, AConnectedChipsDeviceIdNamesThePage) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Drazmir.a")) GTEST_SKIP() << "target images not built";
  CDialog_Drazmir d(&config, nullptr, flows::kSeriesDrazmir, flows::kSeriesDrazmir);
  Opened opened;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    opened = ChooseSetting(d, 0);
    ui::ClickDlgItem(d, IDC_CONNECT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(host.PopupMenus().empty());
  EXPECT_EQ(opened.variant, families::DrazmirSettingVariant(0xD520));
}

// With "< On-board Config >" chosen the dialog opens on the chip's
// execute-only region (its base and pages), not the settings' one.
TEST_F(DrazmirSettingTest, TheOnBoardWordsBringTheChipsExecuteOnlyRegion) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Drazmir.a")) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> record{0x00, 0x20, 0, 0, 3, 0, 0, 0, 0xA5, 0, 0, 0};
  ASSERT_TRUE(chip->Load(0x200000, record));
  chip->ResetChip(true);
  CDialog_Drazmir d(&config, nullptr, flows::kSeriesDrazmir, flows::kSeriesDrazmir);
  Opened fromSettings, fromChip;
  host.OnNextModal([&](CDialog&) {
    auto ready = [&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(ready));
    fromSettings = ChooseSetting(d, 0);
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY));
    ASSERT_NE(box, nullptr);
    box->SetCurSel(families::kHistoryRowChip);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
    ASSERT_TRUE(PumpUntil(ready));
    fromChip = ChooseSetting(d, 0);
    ui::ClickDlgItem(d, IDC_CONNECT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(fromSettings.xomEnable);
  EXPECT_EQ(fromSettings.xomStart, 0x4000u);
  EXPECT_EQ(fromSettings.xomCount, 4u);
  EXPECT_TRUE(fromChip.xomEnable);
  EXPECT_EQ(fromChip.xomStart, 0x2000u);
  EXPECT_EQ(fromChip.xomCount, 3u);
}

// The page a device id names.
TEST(DrazmirSettingVariant, FollowsByteOneOfTheDeviceId) {
  const std::pair<uint32_t, int> cases[] = {{0x5B12, 1}, {0x6400, 1}, {0x6500, 1},
                                            {0x5D12, 2}, {0xD520, 0}, {0x5C00, 0}};
  for (auto [id, variant] : cases) EXPECT_EQ(families::DrazmirSettingVariant(id), variant) << std::hex << id;
}

// The Frazzik window's Start with Chip Setting writes the chip settings'
// records after the APROM: the execute-only region's record and the KPROM
// keys, from the shared jozrek_ settings, each standing in the chip.
TEST_F(SylvexDialogTest, FrazzikStartWritesTheChipSettingsRecords) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Jozrek.a")) GTEST_SKIP() << "target images not built";
  // The KPROM record goes in whatever its enable word (its key status checks
  // it); a run that locked every region leaves the window disconnected.
  struct Case {
    uint32_t keyen;
    bool allLock;
  };
  for (const Case& row : {Case{0xFE, false}, Case{0x5A, true}}) {
    SCOPED_TRACE(row.keyen);
    host.ClearRecords();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Frazzik");
    ASSERT_TRUE(series.has_value());
    const flows::FamilyKeys& k = *series->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series->family->regions) config.*r.program = r.kind == flows::kRegionAprom;
    const auto image = RandomBytes(0x900, 17);
    const fs::path aprom = home_ / "ap.bin";
    std::ofstream(aprom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 0x900);
    config.jozrek_file_aprom = aprom.string();
    config.jozrek_program_chipsetting = true;
    config.jozrek_xom_write_flag = 1;
    config.jozrek_xom_setting0 = 0x01000002u;
    // A boundary set for the Jozrek window is no Frazzik chip's.
    config.jozrek_nonsecure_base_write = true;
    config.jozrek_nonsecure_base_address = 0x40000;
    config.jozrek_program_kprom = true;
    config.jozrek_kprom_option_key0 = 0x11111111u;
    config.jozrek_kprom_option_key1 = 0x22222222u;
    config.jozrek_kprom_option_key2 = 0x33333333u;
    config.jozrek_kprom_option_kpmax = 3;
    config.jozrek_kprom_option_kemax = 7;
    config.jozrek_kprom_option_keyen = row.keyen;
    config.jozrek_all_region_lock = row.allLock;
    UseChip("Frazzik");
    CDialog_Frazzik d(&config, nullptr, series->seriesId, series->seriesId);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    const dlg::StateId after = row.allLock ? kStateDisconnected : kStateConnected;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && PostsHandled() && d.IsState(after); }))
          << WorkerStateName(d.GetState());
      if (!row.allLock) ui::ClickDlgItem(d, IDC_CONNECT);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back(), "Programming flash, OK!");
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
    const auto words = [](std::initializer_list<uint32_t> ws) {
      std::vector<uint8_t> out;
      for (uint32_t w : ws)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
      return out;
    };
    EXPECT_EQ(chip->Peek(0x200000, 16), words({0, 0x10000, 2, 0}));
    EXPECT_EQ(chip->Peek(0x311000, 24), words({0x11111111u, 0x22222222u, 0x33333333u, 3, 7, row.keyen}));
    EXPECT_EQ(chip->Peek(0x200800, 4), words({0xFFFFFFFFu}));
    EXPECT_EQ(chip->Peek(0x210804, 4), words({row.allLock ? 0xA5u : 0xFFFFFFFFu}));
  }
}

// The Frazzik project: refused while an APROM offset is set; otherwise it
// holds the KaBL2 record taken in its dialog and where the HEX images start
// ("<HEX_ADDR>": word 0 APROM, word 4 LDROM), and a window opened on the
// project takes the record back (its own export then carries it again).
TEST_F(SylvexDialogTest, FrazzikProjectCarriesTheKabl2RecordAndTheImageStarts) {
  ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Frazzik");
  ASSERT_TRUE(series.has_value());
  const fs::path aprom = home_ / "ap.hex", ldrom = home_ / "ld.hex", info = home_ / "kabl2.bin";
  std::ofstream(aprom) << IntelHex(0x800, RandomBytes(0x100, 3));
  std::ofstream(ldrom) << IntelHex(0x100000, RandomBytes(0x80, 4));
  // A record of 180 bytes: the area lengths 8 and 0, the trusted boot code at
  // 0x3000 (0x800 bytes).
  std::vector<uint8_t> record = RandomBytes(180, 5);
  const uint32_t words[] = {8, 0x3000, 0x800, 0};
  for (int i = 0; i < 16; ++i) record[68 + i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  std::ofstream(info, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), 180);
  config.jozrek_file_aprom = aprom.string();
  config.jozrek_file_ldrom = ldrom.string();
  config.jozrek_program_option_write = true;
  config.jozrek_program_kabl2info = false;
  const fs::path project = home_ / "fz.icp", again = home_ / "fz2.icp";
  auto exportTo = [&](CDialog_Frazzik& d, const fs::path& path) {
    host.AnswerFileDialog(path.string());
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d.ExportProject();
  };
  {
    CDialog_Frazzik d(&config, nullptr, series->seriesId, series->seriesId);
    host.OnNextModal([&](CDialog&) {
      d.SetDlgItemText(families::IDC_FZ_APROM_OFFSET, "800");
      d.ExportProject();
      d.SetDlgItemText(families::IDC_FZ_APROM_OFFSET, "0");
      host.OnNextModal([&](CDialog& k) {
        ui::ClickDlgItem(k, CDialogTrustBootCodeInfo::kEnable);
        host.AnswerFileDialog(info.string());
        ui::ClickDlgItem(k, CDialogTrustBootCodeInfo::kLoad);
        ui::ClickDlgItem(k, IDOK);
      });
      d.OnKabl2Info();
      exportTo(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().front(), "Offset Address can not be exported!");
  EXPECT_TRUE(config.jozrek_program_kabl2info);
  EXPECT_EQ(config.jozrek_kabl2info_size, 180);
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(ProjectEntry(project, "<KABL2_INFO>"), record);
  std::vector<uint8_t> starts(36, 0);
  for (int i = 0; i < 4; ++i) {
    starts[i] = static_cast<uint8_t>(0x800u >> (8 * i));
    starts[16 + i] = static_cast<uint8_t>(0x100000u >> (8 * i));
  }
  EXPECT_EQ(ProjectEntry(project, "<HEX_ADDR>"), starts);

  // Opened: the settings the project holds, the record from its container.
  CAppConfig_All opened;
  ASSERT_TRUE(opened.Load(project.string().c_str(), "project_v1"));
  std::string projectPath = project.string();
  {
    CDialog_Frazzik d(&opened, &projectPath, series->seriesId, series->seriesId);
    host.OnNextModal([&](CDialog&) {
      exportTo(d, again);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  EXPECT_EQ(ProjectEntry(again, "<KABL2_INFO>"), record);
}

// Setting of the Frazzik window on a connected chip: the chip-setting dialog
// shows the chip's execute-only region where the settings write none and the
// window's CONFIG words; its OK keeps the jozrek_ settings the chips have and
// clears the non-secure boundary and secure-region lock they do not.
TEST_F(SylvexDialogTest, FrazzikSettingShowsTheChipsRegionsAndKeepsWhatTheChipsHave) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Jozrek.a")) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
  config.jozrek_xom_write_flag = 0;
  config.jozrek_nonsecure_base_write = true;
  config.jozrek_secure_region_lock = true;
  config.jozrek_all_region_lock = true;
  UseChip("Frazzik");
  // Region 0 of the chip: two pages from 0x1000.
  const std::vector<uint8_t> record = {0, 0, 0, 0, 0x00, 0x10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(chip->Load(0x200000, record));
  chip->ResetChip(true);
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Frazzik");
  ASSERT_TRUE(series.has_value());
  CDialog_Frazzik d(&config, nullptr, series->seriesId, series->seriesId);
  unsigned region0 = 0, mask = 0, config0 = 0, shown0 = 1;
  bool allLock = false, opened = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    shown0 = families::ParseConfigText(Text(d, families::IDC_FAMILY_CONFIG0));
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Jozrek&>(c);
      opened = true;
      region0 = box.m_uXomRegion[0];
      mask = box.m_uTabMask;
      config0 = box.m_uConfig[0];
      allLock = box.m_bAllLock != 0;
      ui::ClickDlgItem(c, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ui::ClickDlgItem(d, IDC_CONNECT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(opened);
  EXPECT_EQ(region0, 0x00100002u);
  EXPECT_EQ(mask, 15u);
  EXPECT_TRUE(allLock);
  EXPECT_EQ(config0, shown0);
  EXPECT_FALSE(config.jozrek_nonsecure_base_write);
  EXPECT_FALSE(config.jozrek_secure_region_lock);
}

// Before a chip is identified the Frazzik window's Setting button opens
// nothing; its chip-settings command opens the dialog for the window's part,
// and what the dialog keeps goes into the settings as with a chip.
TEST_F(SylvexDialogTest, FrazzikChipSettingsCommandOpensTheDialogWithoutAChip) {
  ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
  config.jozrek_all_region_lock = false;
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Frazzik");
  ASSERT_TRUE(series.has_value());
  CDialog_Frazzik d(&config, nullptr, series->seriesId, series->seriesId);
  int opened = 0;
  unsigned mask = 0;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Jozrek&>(c);
      ++opened;
      mask = box.m_uTabMask;
      box.m_bAllLock = TRUE;
      c.EndDialog(IDOK);
    });
    d.OnSetting();
    EXPECT_EQ(opened, 0) << "Setting opened the chip settings without a chip";
    d.SendMessage(WM_COMMAND, families::ID_FZ_CHIP_SETTINGS, 0);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(mask, 15u);
  EXPECT_TRUE(config.jozrek_all_region_lock);
}

}  // namespace
}  // namespace quillon::test
