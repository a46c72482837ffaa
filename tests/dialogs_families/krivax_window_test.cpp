// The Krivax window on a chip whose secure side its debug protection locks:
// Connect asks for the side's password in the password dialog, the chip opens
// with it and a Start programs it; the Setting button then shows the family's
// configuration dialog with the protection state and stage the connect read.
#include "config/config.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 4> kPassword{0x5EC0DE01u, 0x5EC0DE02u, 0x5EC0DE03u, 0x5EC0DE04u};

class KrivaxWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries("Krivax");
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = r.kind == flows::kRegionAprom;
    config.krivax_program_option_dpm_check = true;
    link::InProcessHub::Instance().DetachAll();
    sim::ChipProfile profile = *sim::PartChip("Krivax");
    profile.dpmSecurePassword = kPassword;
    chip = std::make_shared<sim::SimTarget>(profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  // The chip without a password on either side, the window not asking.
  void OpenChip() {
    config.krivax_program_option_dpm_check = false;
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*sim::PartChip("Krivax"));
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  std::string WriteBin(const std::vector<uint8_t>& data, const char* name = "ap.bin") {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  std::optional<flows::FamilySeries> series_;
};

TEST_F(KrivaxWindowTest, ConnectAsksTheLockedSideForItsPasswordAndStartProgramsTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x900, 51);
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  int asked = 0;
  unsigned shownStage = 99, shownMask = 0;
  host.OnNextModal([&](CDialog&) {
    const families::RegionFileRow* aprom = nullptr;
    for (const auto& row : d.RegionFileRows())
      if (row.kind == flows::kRegionAprom) aprom = &row;
    ASSERT_NE(aprom, nullptr);
    host.OnNextModal([&](CDialog& prompt) {
      if (dynamic_cast<CDialogInputDPMPassword*>(&prompt)) ++asked;
      for (int i = 0; i < 4; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", kPassword[static_cast<size_t>(i)]);
        prompt.SetDlgItemText(CDialogInputDPMPassword::kFirstEdit + i, text);
      }
      ui::ClickDlgItem(prompt, IDOK);
    });
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << d.GetState()
        << " " << (host.MessageBoxes().empty() ? "" : host.MessageBoxes().back().text);
    // The family's configuration dialog with the chip's stage; Cancel changes nothing.
    host.OnNextModal([&](CDialog& setting) {
      if (auto* s = dynamic_cast<settings::CDialogChipSetting_Krivax*>(&setting)) {
        shownStage = s->m_uPlmCurrent;
        shownMask = s->m_uTabMask;
      }
      setting.EndDialog(IDCANCEL);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    host.AnswerFileDialog(WriteBin(image));
    ui::ClickDlgItem(d, aprom->button);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(shownStage, 1u);
  EXPECT_EQ(shownMask, 31u);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
}

// The offset edits in offline mode: an offline image takes the offsets typed,
// so on the connected chip both edits stay open, as they do without it.
TEST_F(KrivaxWindowTest, OffsetEditsStayOpenInOfflineMode) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  OpenChip();
  std::vector<std::pair<bool, bool>> seen;  // APROM, APROM_NS edits enabled
  for (bool offline : {false, true}) {
    config.jozrek_program_option_offline_mode = offline;
    CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      })) << d.GetState();
      seen.emplace_back(d.GetDlgItem(families::IDC_JZ_APROM_OFFSET)->IsWindowEnabled() != FALSE,
                        d.GetDlgItem(families::IDC_JZ_APROMNS_OFFSET)->IsWindowEnabled() != FALSE);
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, true));
  EXPECT_EQ(seen[1], std::make_pair(true, true));
}

// The APROM row shows one bank at a time: bank 0 in Multi-File Mode programs
// its list (0xFF between the files, the offset edit closed), bank 1 (half the
// flash on) its own file, once its box is ticked; both land in the chip, and a
// project exported then keeps the list as its merged image.
TEST_F(KrivaxWindowTest, ABankListAndTheSecondBanksFileReachTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  OpenChip();
  const auto a = RandomBytes(0x100, 61), b = RandomBytes(0x10, 62), second = RandomBytes(0x900, 63);
  const std::string aFile = WriteBin(a, "a.bin"), bFile = WriteBin(b, "b.bin"), secondFile = WriteBin(second, "s.bin");
  const fs::path project = home_ / "kv.icp";
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  bool offsetWithList = true, offsetOnBank1 = false, bank1BoxOffered = false;
  std::string listShown, secondShown, listShownAgain, base0, base1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    auto ready = [&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    };
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    base0 = Text(d, families::IDC_JZ_APROM_BASE);
    ui::ClickDlgItem(d, families::IDC_JZ_MULTI_APROM);
    host.OnNextModal([&](CDialog& list) { FillFileList(list, {{aFile, ""}, {bFile, "1000"}}); });
    ui::ClickDlgItem(d, families::IDC_JZ_APROM_FILE);
    offsetWithList = d.GetDlgItem(families::IDC_JZ_APROM_OFFSET)->IsWindowEnabled();
    listShown = Text(d, families::IDC_JZ_APROM_PATH);
    // Bank 1: its own file, its own base and an open offset edit.
    ui::ClickDlgItem(d, families::IDC_JZ_APROM_BANK1);
    base1 = Text(d, families::IDC_JZ_APROM_BASE);
    offsetOnBank1 = d.GetDlgItem(families::IDC_JZ_APROM_OFFSET)->IsWindowEnabled();
    host.AnswerFileDialog(secondFile);
    ui::ClickDlgItem(d, families::IDC_JZ_APROM_FILE);
    secondShown = Text(d, families::IDC_JZ_APROM_PATH);
    ui::ClickDlgItem(d, families::IDC_JZ_APROM_BANK0);
    listShownAgain = Text(d, families::IDC_JZ_APROM_PATH);
    ASSERT_TRUE(PumpUntil(ready));
    bank1BoxOffered = d.GetDlgItem(families::IDC_JZ_CHECK_APROM_BANK1)->IsWindowEnabled();
    ui::ClickDlgItem(d, families::IDC_JZ_CHECK_APROM_BANK1);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    // The project keeps the list as its merged image.
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  std::vector<uint8_t> merged(0x1010, 0xFF);
  std::copy(a.begin(), a.end(), merged.begin());
  std::copy(b.begin(), b.end(), merged.begin() + 0x1000);
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), merged);
  EXPECT_EQ(ProjectEntry(project, "<APROM BANK1>"), second);
  EXPECT_FALSE(offsetWithList);
  EXPECT_TRUE(offsetOnBank1);
  EXPECT_TRUE(bank1BoxOffered);
  EXPECT_EQ(listShown, "a.bin, b.bin");
  EXPECT_NE(secondShown.find("s.bin"), std::string::npos) << secondShown;
  EXPECT_EQ(listShownAgain, "a.bin, b.bin");
  EXPECT_EQ(d.FileList(0).imageSize, 0x1010u);
  EXPECT_EQ(base0, "00000000");
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().front().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, 0x100), a);
  EXPECT_EQ(chip->Peek(0x100, 0xF00), std::vector<uint8_t>(0xF00, 0xFF));
  EXPECT_EQ(chip->Peek(0x1000, 0x10), b);
  const uint32_t bank1 = static_cast<uint32_t>(std::stoul(base1, nullptr, 16));
  EXPECT_NE(bank1, 0u) << base1;
  EXPECT_EQ(chip->Peek(bank1, static_cast<uint32_t>(second.size())), second);
}

// Data Scrambling: the link opens once a chip grants secure access; a cancelled
// dialog keeps the settings, a confirmed one keeps the switch and the key, and
// a Start that programs the Data Flash gives the chip its key and turns
// scrambling on before the Data Flash's data go in (and reads them back
// through it: the run verifies).
TEST_F(KrivaxWindowTest, DataScramblingGivesTheChipItsKeyBeforeTheDataFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  OpenChip();
  config.krivax_data_scrambling_enable = false;
  config.krivax_data_scrambling_key = 0x11223344u;
  const auto data = RandomBytes(0x404, 71);
  const std::string dataFile = WriteBin(data, "df.bin");
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  bool closedBeforeConnect = false, keptAfterCancel = false;
  std::string told;
  host.OnNextModal([&](CDialog&) {
    closedBeforeConnect = !d.GetDlgItem(families::IDC_KV_DATA_SCRAMBLING)->IsWindowEnabled();
    ui::ClickDlgItem(d, IDC_CONNECT);
    auto ready = [&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    };
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    ASSERT_TRUE(d.GetDlgItem(families::IDC_KV_DATA_SCRAMBLING)->IsWindowEnabled());
    host.OnNextModal([&](CDialog& dlg) {
      ui::ClickDlgItem(dlg, 1287);
      dlg.SetDlgItemText(1288, "A5C3E1F7");
      ui::ClickDlgItem(dlg, IDCANCEL);
    });
    ui::ClickDlgItem(d, families::IDC_KV_DATA_SCRAMBLING);
    keptAfterCancel = !config.krivax_data_scrambling_enable && config.krivax_data_scrambling_key == 0x11223344u;
    host.OnNextModal([&](CDialog& dlg) {
      ui::ClickDlgItem(dlg, 1287);
      dlg.SetDlgItemText(1288, "A5C3E1F7");
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_KV_DATA_SCRAMBLING);
    host.AnswerFileDialog(dataFile);
    ui::ClickDlgItem(d, families::IDC_JZ_DFLASH_FILE);
    if (!d.IsDlgButtonChecked(families::IDC_JZ_CHECK_DFLASH)) ui::ClickDlgItem(d, families::IDC_JZ_CHECK_DFLASH);
    if (d.IsDlgButtonChecked(families::IDC_JZ_CHECK_APROM)) ui::ClickDlgItem(d, families::IDC_JZ_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    told = host.MessageBoxes().back().text;
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(closedBeforeConnect);
  EXPECT_TRUE(keptAfterCancel);
  EXPECT_TRUE(config.krivax_data_scrambling_enable);
  EXPECT_EQ(config.krivax_data_scrambling_key, 0xA5C3E1F7u);
  EXPECT_EQ(told, "Programming flash, OK!");
  EXPECT_EQ(chip->MmioRead(0x4000C10Cu, 4), 0xA5C3E1F7u);
  EXPECT_EQ(chip->MmioRead(0x4000C100u, 4), 1u);
  const sim::ChipRegion* dataFlash = nullptr;
  for (const sim::ChipRegion& r : chip->Profile().regions)
    if (r.name == "DATA") dataFlash = &r;
  ASSERT_NE(dataFlash, nullptr);
  // The chip keeps the Data Flash's cells scrambled with the key it was given:
  // byte i with the key's byte (i mod 4), the key little-endian.
  std::vector<uint8_t> cells = data;
  for (size_t i = 0; i < cells.size(); ++i) cells[i] ^= static_cast<uint8_t>(0xA5C3E1F7u >> (8 * (i % 4)));
  EXPECT_EQ(chip->Peek(dataFlash->base, static_cast<uint32_t>(data.size())), cells);
}

}  // namespace
}  // namespace quillon::test
