// The family dialogs' offline images: Start in offline mode writes the image into
// the adapter, the adapter programs a chip with it alone, and a dialog that
// connects later reads the stored data back after asking for its password.
#include <set>

#include "catalogue/part_tables.hpp"
#include "common/crypto/crypto_helpers.hpp"
#include "common/mfile.hpp"
#include "dialogs/families/axmoor/dialog_axmoor.hpp"
#include "dialogs/families/drazmir/dialog_drazmir.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/families/ixtral/dialog_ixtral.hpp"
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "flows/families/krivax_keys.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/security_blocks.hpp"
#include "target/include/security_regs.h"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/flows/offline_decode.hpp"

namespace quillon::test {
namespace {

class FamilyOfflineTest : public SylvexDialogTest {
 protected:
  // An adapter id of its own: the other dialog tests claim theirs meanwhile.
  void UseChip(const sim::ChipProfile& profile, uint32_t adapterId, int generation = 1) {
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(profile);
    sim::SimAdapterConfig cfg;
    cfg.adapterId = adapterId;
    cfg.generation = generation;
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  // The first catalogue part of a series (2: Tazren, 24: Azkelor) as a chip.
  std::optional<sim::ChipProfile> TazrenChip(int seriesIndex = 2) {
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.seriesIndex == seriesIndex)
        if (auto p = sim::ChipForPart(k)) return p;
    return std::nullopt;
  }
  void TazrenSettings() {
    const fs::path bin(QUILLON_BINARY_DIR);
    config.ryxvol_algorithm = (bin / "FlashAlgorithm_Ryxvol.a").string();
    config.ryxvol_algorithm_rnd = (bin / "RandAlgorithm_Ryxvol.a").string();
    config.ryxvol_program_option_erase = config.ryxvol_program_option_write = true;
    config.ryxvol_program_option_verify = true;
    config.ryxvol_program_option_offline_mode = true;
    config.ryxvol_program_option_use_offline_mode_password = true;
    config.ryxvol_program_option_offline_mode_password = "tz-pass";
    config.ryxvol_program_aprom = config.ryxvol_program_ldrom = true;
    config.ryxvol_io_voltage_mv = 3300;
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  bool Connect(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // The connected state's controls shown (a window's caption may read
    // "Disconnect" while its connect runs).
    return PumpUntil([&] {
      CWnd* start = d.GetDlgItem(families::IDC_FAMILY_START);
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
             (!start || start->IsWindowEnabled());
    });
  }
  bool Disconnect(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil([&] { return d.IsState(kStateDisconnected); });
  }
  // Start in offline mode on a connected window writes the adapter only; the
  // adapter then programs the chip alone, and a new window reads the stored
  // data back after asking for the password.
  void OfflineRoundTrip(const std::function<std::unique_ptr<families::CFlowFamilyDialog>()>& make,
                        const flows::FamilySeries& series, const sim::ChipProfile& profile, const char* family,
                        uint32_t seed) {
    const flows::FamilyKeys& k = *series.keys;
    config.*k.erase = config.*k.write = config.*k.verify = true;
    config.*k.offlineMode = true;
    config.*k.usePassword = true;
    config.*k.password = std::string(family) + "-pass";
    config.*k.voltageMv = 3300;
    const auto* aprom = profile.FindRegion("APROM");
    const auto* ldrom = profile.FindRegion("LDROM");
    ASSERT_TRUE(aprom && ldrom);
    const auto apromData = RandomBytes(0x1C05, seed), ldromData = RandomBytes(0x1F1, seed + 1);
    for (const flows::RegionRow& row : series.family->regions) {
      config.*row.program = row.kind == flows::kRegionAprom || row.kind == flows::kRegionLdrom;
      if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("ap.bin", apromData);
      if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("ld.bin", ldromData);
    }
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    {
      auto d = make();
      d->m_bBatchQuestionSuppressed = 1;
      d->m_bConfirmSuppressed = 1;
      host.OnNextModal([&](CDialog&) {
        ASSERT_TRUE(Connect(*d));
        ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
        ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d->IsState(kStateConnected); }))
            << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d->GetState());
        ASSERT_TRUE(Disconnect(*d));
        d->EndDialog(IDOK);
      });
      EXPECT_EQ(d->DoModal(), IDOK);
    }
    ASSERT_EQ(chip->Peek(aprom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    auto run = adapter->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())), apromData);
    EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ldromData.size())), ldromData);

    auto d = make();
    std::string settingsText;
    auto readBack = ReadStoredData(*d, config.*k.password, &settingsText);
    EXPECT_TRUE(Starts(readBack[flows::kRegionAprom], apromData));
    EXPECT_TRUE(Starts(readBack[flows::kRegionLdrom], ldromData));
    EXPECT_NE(settingsText.find(std::string("* Target chip type: ") + family), std::string::npos) << settingsText;
  }
  bool Told(const std::string& text) {
    for (const auto& t : BoxTexts())
      if (t == text) return true;
    return false;
  }
  // Connects a new dialog, answers the password question and returns the
  // adapter's offline data it read, with its settings text (and, with
  // heldText, the settings text of a connect again with the password held).
  std::map<int, std::vector<uint8_t>> ReadStoredData(families::CFlowFamilyDialog& d, const std::string& password,
                                                     std::string* settingsText = nullptr,
                                                     std::string* heldText = nullptr) {
    host.ClearRecords();
    std::map<int, std::vector<uint8_t>> readBack;
    host.OnNextModal([&](CDialog&) {
      AnswerPassword(password);
      ASSERT_TRUE(Connect(d));
      readBack = d.OfflineData();
      if (settingsText) *settingsText = d.OfflineSettingsText().str();
      ASSERT_TRUE(Disconnect(d));
      if (heldText) {
        ASSERT_TRUE(Connect(d));
        *heldText = d.OfflineSettingsText().str();
        ASSERT_TRUE(Disconnect(d));
      }
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    return readBack;
  }
  static bool Starts(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& source) {
    return stored.size() >= source.size() && std::equal(source.begin(), source.end(), stored.begin());
  }
  struct OfflineWindow {
    const char* family;
    uint32_t seriesId;
    uint32_t adapterId;
    std::function<std::unique_ptr<families::CFlowFamilyDialog>()> make;
  };
  // For each window: Start in offline mode with the chip connected writes the
  // image (APROM and LDROM binaries) into the adapter, which then programs the
  // chip alone; a window that connects later reads the data back with the
  // password, and its description holds `described` + the family's name
  // (describedFirst: a window that describes the data before the typed
  // password opens it has nothing to describe then, and describes it at its
  // next connect, the password held).
  void WindowImagesProgramTheChipAlone(const std::vector<OfflineWindow>& windows,
                                       const std::function<std::optional<sim::ChipProfile>(const char*)>& chipOf,
                                       const std::string& described, bool withFamily, bool describedFirst = false) {
    for (const OfflineWindow& w : windows) {
      SCOPED_TRACE(w.family);
      auto profile = chipOf(w.family);
      ASSERT_TRUE(profile.has_value());
      UseChip(*profile, w.adapterId);
      const std::optional<flows::FamilySeries> series = flows::SeriesOf(w.seriesId);
      ASSERT_TRUE(series.has_value());
      const flows::FamilyKeys& k = *series->keys;
      config.*k.erase = config.*k.write = config.*k.verify = true;
      config.*k.offlineMode = true;
      config.*k.usePassword = true;
      config.*k.password = std::string(w.family) + "-pass";
      config.*k.voltageMv = 3300;
      const auto* aprom = profile->FindRegion("APROM");
      const auto* ldrom = profile->FindRegion("LDROM");
      ASSERT_TRUE(aprom && ldrom);
      const auto apromData = RandomBytes(0x1C05, 31), ldromData = RandomBytes(0x1F1, 32);
      for (const flows::RegionRow& row : series->family->regions) {
        config.*row.program = row.kind == flows::kRegionAprom || row.kind == flows::kRegionLdrom;
        if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("ap.bin", apromData);
        if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("ld.bin", ldromData);
      }
      host.ClearRecords();
      host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
      {
        auto d = w.make();
        d->m_bBatchQuestionSuppressed = 1;
        d->m_bConfirmSuppressed = 1;
        host.OnNextModal([&](CDialog&) {
          ASSERT_TRUE(Connect(*d));
          ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
          ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d->IsState(kStateConnected); }))
              << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d->GetState());
          ASSERT_TRUE(Disconnect(*d));
          d->EndDialog(IDOK);
        });
        EXPECT_EQ(d->DoModal(), IDOK);
      }
      // The window wrote the adapter only; the adapter programs the chip alone.
      ASSERT_EQ(chip->Peek(aprom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
      auto run = adapter->RunOfflineImage();
      ASSERT_TRUE(run.ok) << run.error;
      EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())), apromData);
      EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ldromData.size())), ldromData);

      auto d = w.make();
      std::string settingsText, heldText;
      auto readBack = ReadStoredData(*d, config.*k.password, &settingsText, describedFirst ? &heldText : nullptr);
      EXPECT_TRUE(Starts(readBack[flows::kRegionAprom], apromData));
      EXPECT_TRUE(Starts(readBack[flows::kRegionLdrom], ldromData));
      if (describedFirst) {
        EXPECT_EQ(settingsText, "");
        settingsText = heldText;
      }
      EXPECT_NE(settingsText.find(described + (withFamily ? w.family : "")), std::string::npos) << settingsText;
    }
  }
  // Answers the next password prompt with the text.
  void AnswerPassword(const std::string& text, std::vector<uint32_t>* prompts = nullptr) {
    host.OnNextModal([this, text, prompts](CDialog& p) {
      if (prompts) prompts->push_back(1);
      p.SetDlgItemText(CDialogInputPassword::kPassword, text.c_str());
      ui::ClickDlgItem(p, IDOK);
    });
  }
};

TEST_F(FamilyOfflineTest, SylvexImageProgramsTheChipAloneAndIsReadBackWithItsPassword) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseChip(chip->Profile(), 0x77880F20u);
  const uint32_t at = 0x1800;
  const auto data = RandomBytes(0x1235, 33);
  host.AnswerFileDialog(WriteHex(at, data).string());
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_option_use_offline_mode_password = true;
  config.axmoor_program_option_offline_mode_password = "sy-pass";
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  {
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(d));
      ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_SY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  // The image went to the adapter, not to the chip; the adapter programs it alone.
  EXPECT_EQ(chip->Peek(at, 16), std::vector<uint8_t>(16, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(at, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip->Peek(0, at), std::vector<uint8_t>(at, 0xFF));
  EXPECT_EQ(adapter->OfflineCounters(), (std::pair<uint32_t, uint32_t>{1, 1}));

  // A dialog that does not know the password asks for it; a wrong one is refused.
  host.ClearRecords();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::map<int, std::vector<uint8_t>> readBack;
  std::string settingsText;
  std::vector<uint32_t> prompts;
  std::vector<uint8_t> offlineShown;
  host.OnNextModal([&](CDialog&) {
    AnswerPassword("wrong", &prompts);
    AnswerPassword("sy-pass", &prompts);
    ASSERT_TRUE(Connect(d));
    readBack = d.OfflineData();
    settingsText = d.OfflineSettingsText().str();
    // The information pane tells what the stored image does; the offline view shows its APROM.
    EXPECT_TRUE(PumpUntil([&] { return d.Views().Info().m_richEdit.GetWindowTextString().str() == settingsText; }))
        << d.Views().Info().m_richEdit.GetWindowTextString().str();
    const auto offlineView = d.Views().Shown(families::ViewGroup::Offline, families::kFileAprom);
    offlineShown.assign(offlineView.begin(), offlineView.end());
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(Told("Password not matched!"));
  ASSERT_EQ(readBack.count(flows::kRegionAprom), 1u);
  const auto& aprom = readBack[flows::kRegionAprom];
  ASSERT_GE(aprom.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), aprom.begin()));
  EXPECT_EQ(offlineShown, aprom);
  EXPECT_NE(settingsText.find("Offline programming data created on"), std::string::npos) << settingsText;
  EXPECT_NE(settingsText.find("Programming totally 1 times"), std::string::npos) << settingsText;
}

// Settings that hold an offline password longer than the 32 bytes an image
// keeps (a hand-edited file, an imported project): Start refuses it and the
// window stays connected, and the adapter keeps the image and the password it
// had. A password of exactly 32 bytes, its last two one character, is built in
// whole and opens the image typed as it stands.
TEST_F(FamilyOfflineTest, SylvexOfflineStartRefusesAPasswordPast32Bytes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseChip(chip->Profile(), 0x77880F25u);
  const char* const kTooLong = "The password for offline data can be at most 32 bytes long.";
  const uint32_t at = 0x1800;
  const std::string fits = std::string(30, 's') + "\xC3\xA9";
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_option_use_offline_mode_password = true;
  struct Step {
    std::string password;
    bool built;
  };
  const Step steps[] = {
      {"sy-pass", true},
      {std::string(33, 's'), false},
      {std::string(31, 's') + "\xC3\xA9", false},  // 33 bytes in 32 characters
      {fits, true},
      {fits + "s", false},
  };
  std::vector<uint8_t> data;
  uint32_t seed = 50;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.password.size());
    const std::vector<uint8_t> before = adapter->OfflineFlash(0, 0x2000);
    const std::string passwordBefore = adapter->StoredOfflinePassword();
    const auto stepData = RandomBytes(0x400, seed++);
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    host.AnswerFileDialog(WriteHex(at, stepData).string());
    config.axmoor_program_option_offline_mode_password = step.password;
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      // The window opens the adapter's image with the password it has (the
      // one that replaces it, too).
      if (!passwordBefore.empty()) AnswerPassword(passwordBefore);
      ASSERT_TRUE(Connect(d));
      ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_SY_START);
      if (!step.built) {
        // Refused by the click itself, before any state was chosen: the chip
        // was not reset nor the adapter asked anything.
        EXPECT_TRUE(Told(kTooLong)) << (BoxTexts().empty() ? "no box" : BoxTexts().back());
        EXPECT_TRUE(d.IsState(kStateConnected)) << WorkerStateName(d.GetState());
      }
      const char* const told = step.built ? "Programming offline flash, OK!" : kTooLong;
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && Told(told) && d.IsState(kStateConnected); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    if (step.built) {
      EXPECT_FALSE(Told(kTooLong));
      EXPECT_EQ(adapter->StoredOfflinePassword(), step.password);
      EXPECT_NE(adapter->OfflineFlash(0, 0x2000), before);
      data = stepData;
    } else {
      EXPECT_FALSE(Told("Programming offline flash, OK!"));
      EXPECT_EQ(adapter->OfflineFlash(0, 0x2000), before);
      EXPECT_EQ(adapter->StoredOfflinePassword(), passwordBefore);
    }
  }
  // The 32-byte password, typed whole, opens the image the adapter kept.
  ASSERT_EQ(adapter->StoredOfflinePassword(), fits);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  auto readBack = ReadStoredData(d, fits);
  EXPECT_FALSE(Told("Password not matched!"));
  EXPECT_EQ(adapter->FailedAttempts(), 0u);
  EXPECT_TRUE(Starts(readBack[flows::kRegionAprom], data));
}

// The Tazren/Fozrel dialog builds its image without a chip once the adapter is
// there; the adapter programs every region at its base, and the dialog reads
// the stored regions back after the password question.
TEST_F(FamilyOfflineTest, TazrenImageWithoutAChipProgramsTheChipAloneAndIsReadBack) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Ryxvol.a")) GTEST_SKIP() << "no target images";
  auto profile = TazrenChip();
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F21u);
  TazrenSettings();
  const auto* ldrom = profile->FindRegion("LDROM");
  const auto* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(ldrom && aprom);
  const auto apromData = RandomBytes(0x1402, 11), ldromData = RandomBytes(0x311, 12);
  const std::string apromFile = WriteBin("ap.bin", apromData), ldromFile = WriteBin("ld.bin", ldromData);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  // No chip on the adapter's pins: the target stays unseen.
  adapter->SetTargetPresent(false);
  {
    families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil(
          [&] { return d.IsState(kStateCheckTarget) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled(); }));
      host.AnswerFileDialog(apromFile);
      ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
      host.AnswerFileDialog(ldromFile);
      ui::ClickDlgItem(d, families::IDC_TZ_LDROM_FILE);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateCheckTarget); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  adapter->SetTargetPresent(true);
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())), apromData);
  EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ldromData.size())), ldromData);

  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
  std::string settingsText;
  auto readBack = ReadStoredData(d, "tz-pass", &settingsText);
  EXPECT_TRUE(Starts(readBack[flows::kRegionAprom], apromData));
  EXPECT_TRUE(Starts(readBack[flows::kRegionLdrom], ldromData));
  EXPECT_NE(settingsText.find("Offline programming data created on"), std::string::npos) << settingsText;
}

// The Azkelor dialog builds its image with the chip connected: the adapter
// alone then programs LDROM, APROM and the whole SPROM with the typed last byte
// into a chip, and a later connect reads the stored regions back.
TEST_F(FamilyOfflineTest, AzkelorImageProgramsTheChipAloneAndIsReadBack) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Azkelor.a")) GTEST_SKIP() << "no target images";
  auto profile = TazrenChip(24);
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F24u);
  const fs::path bin(QUILLON_BINARY_DIR);
  config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
  config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
  config.azkelor_program_option_erase = config.azkelor_program_option_write = true;
  config.azkelor_program_option_verify = true;
  config.azkelor_program_option_offline_mode = true;
  config.azkelor_program_option_use_offline_mode_password = true;
  config.azkelor_program_option_offline_mode_password = "az-pass";
  config.azkelor_program_aprom = config.azkelor_program_ldrom = config.azkelor_program_sprom = true;
  config.azkelor_io_voltage_mv = 3300;
  const auto* ldrom = profile->FindRegion("LDROM");
  const auto* aprom = profile->FindRegion("APROM");
  const auto* sprom = profile->FindRegion("SPROM");
  ASSERT_TRUE(ldrom && aprom && sprom);
  const auto apromData = RandomBytes(0x1C04, 21), ldromData = RandomBytes(0x233, 22), spromData = RandomBytes(0x30, 23);
  config.azkelor_file_aprom = WriteBin("ap.bin", apromData);
  config.azkelor_file_ldrom = WriteBin("ld.bin", ldromData);
  config.azkelor_file_sprom = WriteBin("sp.bin", spromData);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  {
    families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesAzkelor, families::kSeriesAzkelor);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(d));
      d.SetDlgItemText(families::IDC_TZ_LAST_BYTE, "C3");
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_TZ_LAST_BYTE, EN_CHANGE), 0);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  // The dialog wrote the adapter only: the chip is as blank as it came.
  ASSERT_EQ(chip->Peek(aprom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())), apromData);
  EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ldromData.size())), ldromData);
  auto spromWhole = std::vector<uint8_t>(sprom->size, 0xFF);
  std::copy(spromData.begin(), spromData.end(), spromWhole.begin());
  spromWhole.back() = 0xC3;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), spromWhole);

  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesAzkelor, families::kSeriesAzkelor);
  auto readBack = ReadStoredData(d, "az-pass");
  EXPECT_TRUE(Starts(readBack[flows::kRegionAprom], apromData));
  EXPECT_TRUE(Starts(readBack[flows::kRegionLdrom], ldromData));
  EXPECT_TRUE(Starts(readBack[flows::kRegionSprom], spromWhole));
}

// A Sylvex image built while no chip is attached names the series' default part;
// the dialog reads it back as its own.
TEST_F(FamilyOfflineTest, SylvexImageWithoutAChipIsReadBackAsTheSeriesOwn) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseChip(chip->Profile(), 0x77880F23u);
  const auto data = RandomBytes(0x900, 7);
  host.AnswerFileDialog(WriteBin("sy.bin", data));
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_option_use_offline_mode_password = false;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  adapter->SetTargetPresent(false);
  {
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil(
          [&] { return d.IsState(kStateCheckTarget) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled(); }));
      ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_SY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateCheckTarget); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  adapter->SetTargetPresent(true);
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(data.size())), data);

  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::map<int, std::vector<uint8_t>> readBack;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    readBack = d.OfflineData();
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const auto& aprom = readBack[flows::kRegionAprom];
  EXPECT_TRUE(aprom.size() >= data.size() && std::equal(data.begin(), data.end(), aprom.begin()));
}

// The image file of a third-generation adapter: the Tool menu's command asks for
// a folder only (the name is the generation's) and writes "Varrow3.us" into it
// and nothing into the adapter.
TEST_F(FamilyOfflineTest, ImageFileGoesIntoTheChosenFolder) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Ryxvol.a")) GTEST_SKIP() << "no target images";
  auto profile = TazrenChip();
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F22u, 2);
  TazrenSettings();
  config.ryxvol_program_option_offline_mode = false;
  const std::string apromFile = WriteBin("ap.bin", RandomBytes(0x900, 5));
  const fs::path folder = home_ / "usb";
  fs::create_directories(folder);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    host.AnswerFileDialog(apromFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_LDROM);  // off: no LDROM file
    host.AnswerFileDialog(folder.string());
    d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back().rfind("The file has been succesfully created.", 0), 0u) << BoxTexts().back();
  EXPECT_TRUE(fs::exists(folder / "Varrow3.us"));
  EXPECT_GT(fs::file_size(folder / "Varrow3.us"), 256u + 576u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const auto asked = host.FileDialogs();
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(asked.back().request.pickFolder);
  EXPECT_EQ(asked.back().request.title, "Select Destination Directory");
  EXPECT_EQ(asked.back().request.fileName, "");
}

// The Pravex, Trezmo and Rozvek windows: Start in offline mode writes the image
// into the adapter, the adapter alone programs the chip with it, and a window
// that connects later asks for the password and reads the stored regions back.
TEST_F(FamilyOfflineTest, PravexGroupImagesProgramTheChipAloneAndAreReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Pravex.a") || !fs::exists(bin / "FlashAlgorithm_Rozvek.a"))
    GTEST_SKIP() << "no target images";
  auto pravex = [this] {
    return std::make_unique<families::CDialogPravexGroup>(&config, nullptr, flows::kSeriesPravex, flows::kSeriesPravex);
  };
  auto trezmo = [this] {
    return std::make_unique<families::CDialogPravexGroup>(&config, nullptr, flows::kSeriesTrezmo, flows::kSeriesTrezmo);
  };
  auto rozvek = [this] {
    return std::make_unique<CDialog_Rozvek>(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  };
  config.pravex_algorithm = (bin / "FlashAlgorithm_Pravex.a").string();
  config.pravex_algorithm_rnd = (bin / "RandAlgorithm_Pravex.a").string();
  config.TavrelM4_algorithm = (bin / "FlashAlgorithm_TavrelM4.a").string();
  config.TavrelM4_algorithm_rnd = (bin / "RandAlgorithm_TavrelM4.a").string();
  config.rozvek_algorithm = (bin / "FlashAlgorithm_Rozvek.a").string();
  WindowImagesProgramTheChipAlone(
      {{"Pravex", flows::kSeriesPravex, 0x77880F30u, pravex},
       {"Trezmo", flows::kSeriesTrezmo, 0x77880F31u, trezmo},
       {"Rozvek", flows::kSeriesRozvek, 0x77880F32u, rozvek}},
      [](const char* family) { return sim::FindChip(family); }, "* Target chip type: ", true);
}

// The Rozvek window's image with the board's SPI flash selected: the adapter
// alone writes the SPI image into the board's flash where the SPIM start puts
// it, besides the chip's regions.
TEST_F(FamilyOfflineTest, RozvekImageCarriesTheBoardFlash) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Rozvek.a") || !fs::exists(bin / "FlashAlgorithm_Rozvek_SPIM.a"))
    GTEST_SKIP() << "no target images";
  auto rozvek = [this] {
    return std::make_unique<CDialog_Rozvek>(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  };
  config.TavrelM4_algorithm_rnd = (bin / "RandAlgorithm_TavrelM4.a").string();
  config.rozvek_algorithm = (bin / "FlashAlgorithm_Rozvek.a").string();
  config.rozvek_algorithm_spim = (bin / "FlashAlgorithm_Rozvek_SPIM.a").string();
  const auto spi = RandomBytes(0x2345, 33);
  config.Wozrik_program_spi = true;
  config.Wozrik_file_spi = WriteBin("spi.bin", spi);
  // The 2 MiB part's SPI window begins where its flash ends.
  config.rozvek_spim_flash_base = 0x200000u + 0x5000u;
  WindowImagesProgramTheChipAlone(
      {{"Rozvek", flows::kSeriesRozvek, 0x77880F33u, rozvek}}, [](const char* family) { return sim::FindChip(family); },
      "* Target chip type: ", true);
  ASSERT_NE(chip->ExternalFlash(), nullptr);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x5000, static_cast<uint32_t>(spi.size())), spi);
}

// A serial-number address outside the chip's regions stops the image build
// with its box, before the adapter's data is touched: the window goes straight
// back to the connected chip, the adapter kept open.
TEST_F(FamilyOfflineTest, SylvexSerialNumberOutsideTheChipReturnsToTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseChip(chip->Profile(), 0x77880F26u);
  host.AnswerFileDialog(WriteHex(0x800, RandomBytes(0x200, 61)).string());
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_option_serial_number = true;
  config.axmoor_program_option_sn_address = 0x00F00000u;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  const auto before = adapter->OfflineFlash(0, 0x1000);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::set<dlg::StateId> passed;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] {
      passed.insert(d.GetState());
      return Told("The SN address exceeds the limitation of APROM or LDROM size.") && d.IsState(kStateConnected) &&
             PostsHandled();
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The SN address exceeds the limitation of APROM or LDROM size."});
  // Never through the adapter's search or a new connect.
  for (const dlg::StateId s : passed)
    EXPECT_TRUE(s == kStateConnected || s == kStateCreateOffline) << WorkerStateName(s);
  EXPECT_EQ(adapter->OfflineFlash(0, 0x1000), before);
}

// A serial-number address the chip cannot take is refused at Start with its own
// box: the window stays connected, and the adapter's offline data is untouched.
TEST_F(FamilyOfflineTest, PravexSerialNumberOutsideTheChipIsRefusedAtStart) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Pravex.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::FindChip("Pravex");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F33u);
  config.pravex_algorithm = (bin / "FlashAlgorithm_Pravex.a").string();
  config.pravex_algorithm_rnd = (bin / "RandAlgorithm_Pravex.a").string();
  config.pravex_program_option_erase = config.pravex_program_option_write = true;
  config.pravex_program_option_offline_mode = true;
  config.pravex_program_option_serial_number = true;
  config.pravex_program_option_sn_address = 0x00300000u;
  config.pravex_program_aprom = true;
  config.pravex_file_aprom = WriteBin("ap.bin", RandomBytes(0x400, 41));
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  const auto before = adapter->OfflineFlash(0, 0x1000);
  families::CDialogPravexGroup d(&config, nullptr, flows::kSeriesPravex, flows::kSeriesPravex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return Told("The SN address exceeds the limitation of APROM or LDROM size."); }));
    // The refusal came before any state was chosen: the window is still connected.
    EXPECT_TRUE(d.IsState(kStateConnected));
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(adapter->OfflineFlash(0, 0x1000), before);
  EXPECT_FALSE(Told("Programming offline flash, OK!"));
}

// Pravex never programs its SPROM: with the chip connected the SPROM tick stays
// cleared and off, and a Start with nothing else selected is refused.
TEST_F(FamilyOfflineTest, PravexSpromAloneIsNoOperation) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Pravex.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::FindChip("Pravex");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F34u);
  config.pravex_algorithm = (bin / "FlashAlgorithm_Pravex.a").string();
  config.pravex_algorithm_rnd = (bin / "RandAlgorithm_Pravex.a").string();
  config.pravex_program_option_erase = config.pravex_program_option_write = true;
  config.pravex_program_option_offline_mode = false;
  config.pravex_program_aprom = config.pravex_program_nvm = config.pravex_program_ldrom = false;
  config.pravex_program_config = false;
  config.pravex_program_sprom = true;
  config.pravex_file_sprom = WriteBin("sprom.bin", RandomBytes(0x100, 43));
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  families::CDialogPravexGroup d(&config, nullptr, flows::kSeriesPravex, flows::kSeriesPravex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  UINT ticked = BST_CHECKED;
  bool checkEnabled = true;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    ticked = d.IsDlgButtonChecked(families::IDC_PV_CHECK_SPROM);
    checkEnabled = d.GetDlgItem(families::IDC_PV_CHECK_SPROM)->IsWindowEnabled() != FALSE;
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return Told("You did not select any operation."); }));
    EXPECT_TRUE(d.IsState(kStateConnected));
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(ticked, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_FALSE(checkEnabled);
  EXPECT_FALSE(config.pravex_program_sprom);
}

// The Uzvarn window builds its own image: the adapter alone programs the chip
// with it, SPROM whole with its last byte, and a window connecting later reads
// it back once given the password.
TEST_F(FamilyOfflineTest, UzvarnImageProgramsTheChipAloneAndIsReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Wozrik.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::FindChip("Uzvarn");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F40u);
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesUzvarn);
  ASSERT_TRUE(series.has_value());
  const flows::FamilyKeys& k = *series->keys;
  config.*k.algorithm = (bin / "FlashAlgorithm_Wozrik.a").string();
  config.*k.algorithmRandom = (bin / "RandAlgorithm_Wozrik.a").string();
  config.*k.erase = config.*k.write = config.*k.verify = true;
  config.*k.offlineMode = true;
  config.*k.usePassword = true;
  config.*k.password = "uz-pass";
  config.*k.voltageMv = 3300;
  const auto* aprom = profile->FindRegion("APROM");
  const auto* ldrom = profile->FindRegion("LDROM");
  ASSERT_TRUE(aprom && ldrom);
  const auto apromData = RandomBytes(0x1C05, 41), ldromData = RandomBytes(0x1F1, 42);
  for (const flows::RegionRow& row : series->family->regions) {
    config.*row.program = row.kind == flows::kRegionAprom || row.kind == flows::kRegionLdrom;
    if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("uz-ap.bin", apromData);
    if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("uz-ld.bin", ldromData);
  }
  host.ClearRecords();
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  {
    CDialog_Uzvarn d(&config, nullptr, flows::kSeriesUzvarn, flows::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(d));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  // The image names the family and the chip; the adapter programs it alone.
  const auto info = adapter->OfflineFlash(0, flows::kOfflineInfoSize);
  EXPECT_EQ(flows::InfoWord(info.data(), 8), 1041u);
  EXPECT_EQ(flows::InfoWord(info.data(), 0xC), profile->pdid);
  ASSERT_EQ(chip->Peek(aprom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())), apromData);
  EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ldromData.size())), ldromData);

  CDialog_Uzvarn d(&config, nullptr, flows::kSeriesUzvarn, flows::kSeriesUzvarn);
  std::string settingsText;
  auto readBack = ReadStoredData(d, "uz-pass", &settingsText);
  EXPECT_TRUE(Starts(readBack[flows::kRegionAprom], apromData));
  EXPECT_TRUE(Starts(readBack[flows::kRegionLdrom], ldromData));
  EXPECT_NE(settingsText.find("Offline programming data created on"), std::string::npos) << settingsText;
}

// The SPROM goes into the Uzvarn image whole, closed by the last byte the
// window shows: the file's own (a file as long as the SPROM), or the one the
// user typed over it. The adapter alone writes it to the chip.
TEST_F(FamilyOfflineTest, UzvarnImageClosesTheSpromWithTheWindowsLastByte) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Wozrik.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::FindChip("Uzvarn");
  ASSERT_TRUE(profile.has_value());
  const auto* sprom = profile->FindRegion("SPROM");
  ASSERT_TRUE(sprom);
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesUzvarn);
  ASSERT_TRUE(series.has_value());
  const flows::FamilyKeys& k = *series->keys;
  struct Case {
    const char* typed;  // nullptr: the field as the file left it
    uint8_t expected;
  };
  for (const Case& c : {Case{nullptr, 0x3C}, Case{"A5", 0xA5}}) {
    SCOPED_TRACE(c.typed ? c.typed : "file");
    UseChip(*profile, 0x77880F40u);
    config.*k.algorithm = (bin / "FlashAlgorithm_Wozrik.a").string();
    config.*k.algorithmRandom = (bin / "RandAlgorithm_Wozrik.a").string();
    config.*k.erase = config.*k.write = config.*k.verify = true;
    config.*k.offlineMode = true;
    config.*k.voltageMv = 3300;
    auto spromData = RandomBytes(sprom->size, 43);
    spromData.back() = 0x3C;
    for (const flows::RegionRow& row : series->family->regions) {
      config.*row.program = row.kind == flows::kRegionSprom;
      if (row.kind == flows::kRegionSprom) config.*row.file = WriteBin("uz-sp.bin", spromData);
    }
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    {
      CDialog_Uzvarn d(&config, nullptr, flows::kSeriesUzvarn, flows::kSeriesUzvarn);
      d.m_bBatchQuestionSuppressed = 1;
      d.m_bConfirmSuppressed = 1;
      host.OnNextModal([&](CDialog&) {
        ASSERT_TRUE(Connect(d));
        EXPECT_TRUE(PumpUntil([&] { return Text(d, families::IDC_PV_LAST_BYTE) == "3C"; }))
            << Text(d, families::IDC_PV_LAST_BYTE);
        if (c.typed) d.SetDlgItemText(families::IDC_PV_LAST_BYTE, c.typed);
        ui::ClickDlgItem(d, families::IDC_FAMILY_START);
        ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
            << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
        ASSERT_TRUE(Disconnect(d));
        d.EndDialog(IDOK);
      });
      EXPECT_EQ(d.DoModal(), IDOK);
    }
    ASSERT_EQ(chip->Peek(sprom->base, sprom->size), std::vector<uint8_t>(sprom->size, 0xFF));
    auto run = adapter->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    std::vector<uint8_t> expected = spromData;
    expected.back() = c.expected;
    EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
  }
}

// An Xorvim window with no chip on the adapter's pins builds for the series'
// default part: its part id in the image, its device word and the series name
// in the adapter's settings.
TEST_F(FamilyOfflineTest, XorvimImageWithoutAChipNamesTheSeriesDefaultPart) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Axmoor.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::FindChip("Axmoor");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F41u);
  config.axmoor_algorithm = (bin / "FlashAlgorithm_Axmoor.a").string();
  config.axmoor_algorithm_rnd = (bin / "RandAlgorithm_Axmoor.a").string();
  config.axmoor_program_option_erase = config.axmoor_program_option_write = true;
  config.axmoor_program_option_verify = true;
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_aprom = true;
  config.axmoor_io_voltage_mv = 3300;
  const std::string apromFile = WriteBin("xv-ap.bin", RandomBytes(0x402, 51));
  host.ClearRecords();
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  adapter->SetTargetPresent(false);
  {
    CDialog_Axmoor d(&config, nullptr, flows::kSeriesXorvim, flows::kSeriesXorvim);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil(
          [&] { return d.IsState(kStateCheckTarget) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled(); }));
      host.AnswerFileDialog(apromFile);
      ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateCheckTarget); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  adapter->SetTargetPresent(true);
  const auto info = adapter->OfflineFlash(0, flows::kOfflineInfoSize);
  EXPECT_EQ(flows::InfoWord(info.data(), 8), 258u);
  EXPECT_EQ(flows::InfoWord(info.data(), 0xC), 0x00605000u);
  EXPECT_EQ(flows::InfoHalf(info.data(), 0x9A) & flows::kOfflineOptNoChipId, 0);
  const auto& layout = link::proto::mcu::LayoutFor(1);
  const auto settings = adapter->McuBytes(layout.flashSize - 2 * layout.pageSize, 32);
  EXPECT_EQ(flows::InfoWord(settings.data(), 8), 0x2A00u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.data() + 12)), "Xorvim Series");
}

// A Drazmir image file with the serial number and the offline password chosen:
// the file is written (it carries neither, which only the adapter's own image
// keeps), not refused.
TEST_F(FamilyOfflineTest, DrazmirImageFileLeavesOutTheSerialNumberAndPassword) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Drazmir.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::PartChip("Drazmir");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F45u, 2);
  config.drazmir_algorithm = (bin / "FlashAlgorithm_Drazmir.a").string();
  config.drazmir_algorithm_rnd = (bin / "RandAlgorithm_Drazmir.a").string();
  config.drazmir_program_option_erase = config.drazmir_program_option_write = true;
  config.drazmir_program_aprom = true;
  config.drazmir_program_ldrom = config.drazmir_program_chipsetting = false;
  config.drazmir_file_aprom = WriteBin("ap.bin", RandomBytes(0x900, 6));
  config.drazmir_program_option_serial_number = true;
  config.drazmir_program_option_sn_address = 0x1000;
  config.drazmir_program_option_offline_mode = true;
  config.drazmir_program_option_use_offline_mode_password = true;
  const fs::path folder = home_ / "usb";
  fs::create_directories(folder);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Drazmir d(&config, nullptr, flows::kSeriesDrazmir, flows::kSeriesDrazmir);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    host.AnswerFileDialog(folder.string());
    d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ASSERT_TRUE(Disconnect(d));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back().rfind("The file has been succesfully created.", 0), 0u) << BoxTexts().back();
  EXPECT_TRUE(fs::exists(folder / "Varrow3.us"));
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The Jozrek and Krivax windows: Start in offline mode builds the family's image
// for the chip the connect identified; the adapter programs another chip of the
// part with it alone, and a window that never saw the password reads it back.
TEST_F(FamilyOfflineTest, JozrekGroupImagesProgramTheChipAloneAndAreReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Jozrek.a") || !fs::exists(bin / "FlashAlgorithm_Krivax.a"))
    GTEST_SKIP() << "no target images";
  struct Window {
    const char* family;
    uint32_t adapterId;
  };
  const Window windows[] = {{"Jozrek", 0x77880F40u}, {"Krivax", 0x77880F41u}};
  config.jozrek_algorithm = (bin / "FlashAlgorithm_Jozrek.a").string();
  config.jozrek_algorithm_rnd = (bin / "RandAlgorithm_Jozrek.a").string();
  config.krivax_algorithm = (bin / "FlashAlgorithm_Krivax.a").string();
  config.krivax_algorithm_rnd = (bin / "RandAlgorithm_Krivax.a").string();
  for (const Window& w : windows) {
    SCOPED_TRACE(w.family);
    const std::optional<sim::ChipProfile> profile = sim::PartChip(w.family);
    ASSERT_TRUE(profile.has_value());
    UseChip(*profile, w.adapterId);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(w.family);
    ASSERT_TRUE(series.has_value());
    const uint32_t seriesId = series->seriesId;
    auto make = [&]() -> std::unique_ptr<families::CFlowFamilyDialog> {
      if (std::string(w.family) == "Krivax")
        return std::make_unique<CDialog_Krivax>(&config, nullptr, seriesId, seriesId);
      return std::make_unique<CDialog_Jozrek>(&config, nullptr, seriesId, seriesId);
    };
    OfflineRoundTrip(make, *series, *profile, w.family, 41);
  }
}

// What a Jozrek or Krivax window puts into its image besides the region rows:
// the OTP file, the Jozrek secure key and KPROM record, the Krivax root key in
// the key store. The image the window downloads is decoded independently, the
// adapter alone programs the chip with it, and the chip's memory and key store
// hold each part where the chip keeps it.
class JozrekGroupWindowImage : public FamilyOfflineTest {
 protected:
  void SetUp() override {
    FamilyOfflineTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.jozrek_algorithm = (bin / "FlashAlgorithm_Jozrek.a").string();
    config.jozrek_algorithm_rnd = (bin / "RandAlgorithm_Jozrek.a").string();
    config.krivax_algorithm = (bin / "FlashAlgorithm_Krivax.a").string();
    config.krivax_algorithm_rnd = (bin / "RandAlgorithm_Krivax.a").string();
  }
  static bool HaveJozrekImages() {
    const fs::path bin(QUILLON_BINARY_DIR);
    return fs::exists(bin / "FlashAlgorithm_Jozrek.a") && fs::exists(bin / "FlashAlgorithm_Krivax.a");
  }
  // The family's chip and window with APROM and LDROM binaries, offline mode and
  // a password; the family's own parts are the caller's.
  std::unique_ptr<families::CFlowFamilyDialog> Window(const char* family, uint32_t adapterId,
                                                      const std::function<void(sim::ChipProfile&)>& change = {}) {
    std::optional<sim::ChipProfile> profile = sim::PartChip(family);
    EXPECT_TRUE(profile.has_value());
    if (change) change(*profile);
    UseChip(*profile, adapterId);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    EXPECT_TRUE(series.has_value());
    const flows::FamilyKeys& k = *series->keys;
    config.*k.erase = config.*k.write = config.*k.verify = true;
    config.*k.offlineMode = true;
    config.*k.usePassword = true;
    config.*k.password = std::string(family) + "-pass";
    config.*k.voltageMv = 3300;
    aprom_ = RandomBytes(0x1C05, 51);
    ldrom_ = RandomBytes(0x1F1, 52);
    for (const flows::RegionRow& row : series->family->regions) {
      config.*row.program = row.kind == flows::kRegionAprom || row.kind == flows::kRegionLdrom;
      if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("ap.bin", aprom_);
      if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("ld.bin", ldrom_);
    }
    if (std::string(family) == "Krivax")
      return std::make_unique<CDialog_Krivax>(&config, nullptr, series->seriesId, series->seriesId);
    return std::make_unique<CDialog_Jozrek>(&config, nullptr, series->seriesId, series->seriesId);
  }
  // Connect, (what the test does with the connected window), Start: the
  // window's answer (the last message box). beforeConnect readies what the
  // connect asks.
  std::string StartOffline(families::CFlowFamilyDialog& d, const std::function<void()>& connected = {},
                           const std::function<void()>& beforeConnect = {}) {
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    std::string told;
    host.OnNextModal([&](CDialog&) {
      if (beforeConnect) beforeConnect();
      EXPECT_TRUE(Connect(d));
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      if (connected) connected();
      const size_t before = BoxTexts().size();
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      EXPECT_TRUE(PumpUntil([&] { return BoxTexts().size() > before && !d.IsState(kStateCreateOffline); }));
      if (BoxTexts().size() > before) told = BoxTexts().back();
      PumpUntil([&] { return d.IsState(kStateConnected) || d.IsState(kStateNoAdapter); });
      d.EndDialog(IDOK);
    });
    d.DoModal();
    return told;
  }
  // A part of the image the adapter keeps for itself, given whole.
  static std::string Part(const char* name, const std::vector<uint8_t>& bytes, int lengthOffset = -1) {
    std::ostringstream r;
    r << "{\"name\": \"" << name << "\", \"bytes\": \"";
    for (uint8_t b : bytes) r << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    r << "\"";
    if (lengthOffset >= 0) r << ", \"lengthOffset\": " << lengthOffset;
    return r.str() + "}";
  }
  std::string Region(const char* name, const std::vector<uint8_t>& data, uint32_t lengthOffset, uint32_t sumOffset,
                     bool pageWise) {
    const fs::path file = home_ / (std::string(name) + ".part");
    WriteFile(file, data);
    std::ostringstream r;
    r << "{\"name\": \"" << name << "\", \"file\": \"" << file.string() << "\", \"lengthOffset\": " << lengthOffset
      << ", \"sumOffset\": " << sumOffset << ", \"pageWise\": " << (pageWise ? "true" : "false") << "}";
    return r.str();
  }
  // The independent decoder's verdict on the adapter's image: its parts in order
  // (extra: more members of its expectations, each with its leading comma).
  std::string DecodeAdapterImage(uint32_t family, const std::string& password, const std::vector<std::string>& parts,
                                 const std::string& extra = "") {
    const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
    auto word = [&](uint32_t at) { return flows::InfoWord(info.data(), at); };
    const uint32_t randomLength = word(0xBC) + word(0xC0) + word(0xC4);
    const uint32_t flashLength = word(0xAC) + word(0xB0) + word(0xB4);
    const fs::path image = home_ / "offline.bin";
    WriteFile(image, adapter->OfflineFlash(0, 0x20000));
    std::ostringstream j;
    j << "{\"generation\": 1, \"image\": \"" << image.string() << "\", \"imageFile\": false, \"family\": " << family
      << ", \"randomLength\": " << randomLength << ", \"flashLength\": " << flashLength << ", \"password\": \""
      << password << "\", \"pageMap\": true, \"pageSize\": 2048, \"limit\": 0, \"regions\": [";
    for (size_t i = 0; i < parts.size(); ++i) j << (i ? ", " : "") << parts[i];
    j << "]" << extra << "}";
    const fs::path expected = home_ / "expected.json";
    std::ofstream(expected) << j.str();
    return Decode(expected);
  }
  std::vector<uint8_t> aprom_, ldrom_;
};

TEST_F(JozrekGroupWindowImage, JozrekSecureKeyOtpAndKpromRecordReachTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = Window("Jozrek", 0x77880F45u);
  const std::vector<uint8_t> key = RandomBytes(32, 53), otp = RandomBytes(0x40, 54);
  config.jozrek_program_securekey = true;
  config.jozrek_file_securekey = WriteBin("key.bin", key);
  config.jozrek_program_otp = true;
  config.jozrek_file_otp = WriteBin("area.otp", otp);
  config.jozrek_program_chipsetting = true;
  config.jozrek_program_kprom = true;
  config.jozrek_kprom_option_key0 = 0x11111111u;
  config.jozrek_kprom_option_key1 = 0x22222222u;
  config.jozrek_kprom_option_key2 = 0x33333333u;
  config.jozrek_kprom_option_kpmax = 2;
  config.jozrek_kprom_option_kemax = 3;
  config.jozrek_kprom_option_keyen = 0x5A;
  ASSERT_EQ(StartOffline(*d), "Programming offline flash, OK!");
  // The chip's newer boot ROM takes no secure key: the connect cleared the
  // choice, and the image carries none.
  EXPECT_FALSE(config.jozrek_program_securekey);

  std::vector<uint8_t> record;
  for (uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u, 2u, 3u, 0x5Au})
    for (int b = 0; b < 4; ++b) record.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(DecodeAdapterImage(801, "Jozrek-pass",
                               {Region("LDROM", ldrom_, 364, 24, false), Region("APROM", aprom_, 368, 16, true),
                                Part("OTP", otp), Part("KPROM", record, 380)}),
            "ok");

  // The adapter alone: every part where the chip keeps it, the KPROM record last.
  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
  EXPECT_EQ(chip->Peek(0x00310000u, static_cast<uint32_t>(otp.size())), otp);
  EXPECT_EQ(chip->Peek(0x00311000u, 24), record);
  // The record's keys guard the chip now: another key is refused.
  EXPECT_FALSE(chip->GiveKpromKey({1, 2, 3}));
}

// The secure key chosen with its row's button before the chip is connected
// and the OTP file chosen and ticked on the connected chip (of the older boot
// ROM, which takes the key), none of them named in the settings beforehand:
// the adapter alone writes the key where the chip keeps it and the OTP bytes
// into its one-time area.
TEST_F(JozrekGroupWindowImage, JozrekSecureKeyAndOtpChosenInTheWindowReachTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = Window("Jozrek", 0x77880F4Cu, [](sim::ChipProfile& p) {
    p.fixedWords.push_back({sim::kJozrekBootRomWord, 0x17081117u});
  });
  const std::vector<uint8_t> key = RandomBytes(32, 59), otp = RandomBytes(0x24, 60);
  const std::string keyFile = WriteBin("key.bin", key), otpFile = WriteBin("area.otp", otp);
  config.jozrek_program_securekey = true;
  config.jozrek_program_otp = false;
  config.jozrek_file_securekey = config.jozrek_file_otp = "";
  std::string keyShown, otpShown;
  const std::string told = StartOffline(
      *d,
      [&] {
        host.AnswerFileDialog(otpFile);
        ui::ClickDlgItem(*d, families::IDC_JZ_OTP_FILE);
        otpShown = Text(*d, families::IDC_JZ_OTP_PATH);
        ui::ClickDlgItem(*d, families::IDC_JZ_CHECK_OTP);
      },
      [&] {
        host.AnswerFileDialog(keyFile);
        ui::ClickDlgItem(*d, families::IDC_JZ_KEY_FILE);
        keyShown = Text(*d, families::IDC_JZ_KEY_PATH);
      });
  ASSERT_EQ(told, "Programming offline flash, OK!");
  EXPECT_EQ(keyShown, keyFile);
  EXPECT_EQ(otpShown, otpFile);
  EXPECT_EQ(config.jozrek_file_securekey, keyFile);
  EXPECT_EQ(config.jozrek_file_otp, otpFile);
  EXPECT_TRUE(config.jozrek_program_otp);

  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  // The key's words most significant byte first, then the marker.
  std::vector<uint8_t> keyPart(36, 0);
  for (uint32_t i = 0; i < 32; ++i) keyPart[i] = key[(i & ~3u) + 3 - (i & 3u)];
  keyPart[32] = 0xA5;
  EXPECT_EQ(chip->Peek(0x0060C100u, 36), keyPart);
  EXPECT_EQ(chip->Peek(0x00310000u, static_cast<uint32_t>(otp.size())), otp);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
}

// A Jozrek project's KaBL2 information (the chip's boot ROM takes it) travels
// inside the APROM part, where the information block's first setting puts it.
TEST_F(JozrekGroupWindowImage, JozrekProjectKabl2InformationReachesTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  const std::vector<uint8_t> kabl2 = RandomBytes(200, 57);
  std::string project = (home_ / "project.qpj").string();
  {
    MFileIO io;
    ASSERT_TRUE(io.OpenPath(MFilePath(project, "<KABL2_INFO>"), FileIO::kModeWrite));
    ASSERT_EQ(io.Write(kabl2.data(), static_cast<int>(kabl2.size())), static_cast<int>(kabl2.size()));
    ASSERT_TRUE(io.CloseChecked());
  }
  config.jozrek_ib_write_flag = flows::kJozrekKabl2Tag;
  config.jozrek_ib_setting0 = 0x3000;
  auto plain = Window("Jozrek", 0x77880F4Au);
  plain.reset();
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Jozrek");
  ASSERT_TRUE(series.has_value());
  CDialog_Jozrek d(&config, &project, series->seriesId, series->seriesId);
  ASSERT_EQ(StartOffline(d), "Programming offline flash, OK!");

  // The APROM part from the image's start to the information's end; its byte
  // sum stays the image's own.
  std::vector<uint8_t> widened(0x3000 + kabl2.size(), 0xFF);
  std::copy(aprom_.begin(), aprom_.end(), widened.begin());
  std::copy(kabl2.begin(), kabl2.end(), widened.begin() + 0x3000);
  std::string apromPart = Region("APROM", widened, 368, 16, true);
  uint32_t sum = 0;
  for (uint8_t b : aprom_) sum += b;
  apromPart.insert(apromPart.size() - 1, ", \"sum\": " + std::to_string(sum & 0xFFFF));
  EXPECT_EQ(DecodeAdapterImage(801, "Jozrek-pass", {Region("LDROM", ldrom_, 364, 24, false), apromPart}), "ok");

  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  EXPECT_EQ(chip->Peek(0x3000, static_cast<uint32_t>(kabl2.size())), kabl2);
}

// The Jozrek window's two protection links on a chip that allows each: the
// information block's regions chosen under Protection Options (older boot
// ROM) and the KaBL2 information chosen under Trusted BootCode Info (newer
// boot ROM) reach the settings in their stored form and, through the
// adapter's own run, the chip.
class JozrekProtectionLinks : public JozrekGroupWindowImage {
 protected:
  // The Jozrek chip, with the older boot ROM when asked.
  std::unique_ptr<families::CFlowFamilyDialog> JozrekWindow(uint32_t adapterId, bool olderBootRom) {
    return Window("Jozrek", adapterId, [olderBootRom](sim::ChipProfile& p) {
      if (olderBootRom) p.fixedWords.push_back({sim::kJozrekBootRomWord, 0x17081117u});
    });
  }
  // Clicks a link once the connected window offers it: false when it does not.
  bool ClickLink(families::CFlowFamilyDialog& d, int id) {
    const bool offered = PumpUntil([&] { return PostsHandled() && d.GetDlgItem(id)->IsWindowEnabled(); });
    if (offered) ui::ClickDlgItem(d, id);
    return offered;
  }
  struct Entry {
    int index;
    const char* start;
    const char* size;
  };
  // Ticks each entry with its start and size typed.
  static void ChooseEntries(CDialog& dlg, std::initializer_list<Entry> entries) {
    using D = CDialogInfoBlockOption;
    for (const Entry& e : entries) {
      dlg.SetDlgItemText(D::kFirstStart + e.index, e.start);
      dlg.SetDlgItemText(D::kFirstSize + e.index, e.size);
      ui::ClickDlgItem(dlg, D::kFirstEnable + e.index);
    }
  }
  // Takes the KaBL2 information from its file at the place typed, under the
  // connected window's Trusted BootCode Info: false when the link is not offered.
  bool ChooseKabl2(families::CFlowFamilyDialog& d, const std::string& file, const char* place) {
    host.OnNextModal([&, place](CDialog& k) {
      ui::ClickDlgItem(k, CDialogTrustBootCodeInfo::kEnable);
      host.AnswerFileDialog(file);
      ui::ClickDlgItem(k, CDialogTrustBootCodeInfo::kLoad);
      ui::Click(k.GetDlgItem(CDialogTrustBootCodeInfo::kOffset)->m_hWnd);
      k.SetDlgItemText(CDialogTrustBootCodeInfo::kOffset, place);
      ui::Click(k.GetDlgItem(CDialogTrustBootCodeInfo::kPath)->m_hWnd);
      ui::ClickDlgItem(k, IDOK);
    });
    return ClickLink(d, families::IDC_JZ_TRUST_BOOT_INFO);
  }
  // A KaBL2 information file of 180 bytes (areas of 8 and 0 bytes) naming
  // trusted boot code at 0x3000.
  std::vector<uint8_t> Kabl2Record() {
    std::vector<uint8_t> record = RandomBytes(180, 71);
    const uint32_t words[] = {8, 0x3000, 0x800, 0};
    for (int i = 0; i < 16; ++i) record[68 + i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return record;
  }
};

// Older boot ROM: Protection Options is offered, Trusted BootCode Info is not.
// An APROM entry and an LDROM entry chosen: the LDROM one carries its bit
// 16 + i, each setting word holds start / 2048 over the length; the block the
// adapter writes at the top of the secure APROM is the one signed with the
// secure key over those two regions of the images.
TEST_F(JozrekProtectionLinks, InformationBlockRegionsChosenReachTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = JozrekWindow(0x77880F4Cu, true);
  const std::vector<uint8_t> key = RandomBytes(32, 72);
  config.jozrek_program_securekey = true;
  config.jozrek_file_securekey = WriteBin("key.bin", key);
  config.jozrek_xom_write_flag = 0;
  config.jozrek_ib_write_flag = 0;
  bool linksClosed = false, trustOffered = true, shown = false;
  const std::string told = StartOffline(
      *d,
      [&] {
        trustOffered = d->GetDlgItem(families::IDC_JZ_TRUST_BOOT_INFO)->IsWindowEnabled();
        host.OnNextModal([&](CDialog& dlg) {
          shown = dynamic_cast<CDialogInfoBlockOption*>(&dlg) != nullptr;
          ChooseEntries(dlg, {{0, "00000000", "01C04"}, {2, "00100000", "00100"}});
          ui::ClickDlgItem(dlg, IDOK);
        });
        ASSERT_TRUE(ClickLink(*d, families::IDC_JZ_PROTECTION_OPTIONS));
      },
      [&] {
        linksClosed = !d->GetDlgItem(families::IDC_JZ_PROTECTION_OPTIONS)->IsWindowEnabled() &&
                      !d->GetDlgItem(families::IDC_JZ_TRUST_BOOT_INFO)->IsWindowEnabled();
      });
  ASSERT_EQ(told, "Programming offline flash, OK!");
  EXPECT_TRUE(linksClosed);
  EXPECT_FALSE(trustOffered);
  EXPECT_TRUE(shown);
  EXPECT_EQ(config.jozrek_ib_write_flag, 0x00040005u);
  EXPECT_EQ(config.jozrek_ib_setting0, 0x00001C04u);
  EXPECT_EQ(config.jozrek_ib_setting2, 0x20000100u);

  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  // The LDROM region first, then the APROM one.
  const InfoRegion regions[] = {{0x100000u, 0x100}, {0, 0x1C04}};
  const uint8_t* data[] = {ldrom_.data(), aprom_.data()};
  std::vector<uint8_t> expected(kInfoBlockSize);
  ASSERT_NE(BuildInfoBlock(expected.data(), 2, regions, data, key.data(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                           0xFFFFFFFFu, 0, 0, 0xFF),
            nullptr);
  // A secure key erases the whole chip, its boundary with it: the secure APROM
  // is the whole flash.
  const sim::ChipRegion* flash = chip->Profile().FindRegion("APROM");
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(chip->Peek(flash->base + flash->size - kInfoBlockSize, kInfoBlockSize), expected);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
}

// Newer boot ROM: Trusted BootCode Info is offered, Protection Options is not.
// The information taken from its file at the place typed: the settings hold
// the "KaBL" tag and that place, and the chip holds the information there
// beside the APROM image.
TEST_F(JozrekProtectionLinks, Kabl2InformationChosenReachesTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = JozrekWindow(0x77880F4Du, false);
  const std::vector<uint8_t> record = Kabl2Record();
  const std::string file = WriteBin("kabl2.bin", record);
  config.jozrek_ib_write_flag = 0;
  bool protectionOffered = true;
  const std::string told = StartOffline(*d, [&] {
    protectionOffered = d->GetDlgItem(families::IDC_JZ_PROTECTION_OPTIONS)->IsWindowEnabled();
    ASSERT_TRUE(ChooseKabl2(*d, file, "04000"));
  });
  ASSERT_EQ(told, "Programming offline flash, OK!");
  EXPECT_FALSE(protectionOffered);
  EXPECT_EQ(config.jozrek_ib_write_flag, flows::kJozrekKabl2Tag);
  EXPECT_EQ(config.jozrek_ib_setting0, 0x4000u);

  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  EXPECT_EQ(chip->Peek(0x4000, static_cast<uint32_t>(record.size())), record);
}

// A cancelled dialog leaves the settings as they were, whatever it showed:
// the regions the settings choose (decoded from their words), none while the
// words hold the KaBL2 information's place, and the KaBL2 choice.
TEST_F(JozrekProtectionLinks, CancelledDialogsChangeNoSetting) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  using D = CDialogInfoBlockOption;
  struct Case {
    const char* name;
    bool olderBootRom;
    uint32_t flag, setting0, setting1;
    int link;
    std::vector<std::string> shownStarts;  // the entries the dialog shows ticked
  };
  const Case cases[] = {
      {"regions",
       true,
       0x00020003u,
       0x00001C04u,
       0x20000100u,
       families::IDC_JZ_PROTECTION_OPTIONS,
       {"00000000", "00100000"}},
      {"KaBL2 place", true, flows::kJozrekKabl2Tag, 0x3000u, 0, families::IDC_JZ_PROTECTION_OPTIONS, {}},
      {"KaBL2", false, flows::kJozrekKabl2Tag, 0x4000u, 0, families::IDC_JZ_TRUST_BOOT_INFO, {}},
  };
  uint32_t adapterId = 0x77880F4Eu;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = JozrekWindow(adapterId++, c.olderBootRom);
    config.jozrek_ib_write_flag = c.flag;
    config.jozrek_ib_setting0 = c.setting0;
    config.jozrek_ib_setting1 = c.setting1;
    // The settings as the connect leaves them: it applies the chip's boot ROM
    // (the older one drops the KaBL2 place).
    CAppConfig_All before;
    std::vector<std::string> ticked;
    bool shown = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      before = config;
      host.OnNextModal([&](CDialog& dlg) {
        shown = true;
        if (c.link == families::IDC_JZ_PROTECTION_OPTIONS) {
          for (int i = 0; i < 6; ++i)
            if (dlg.IsDlgButtonChecked(D::kFirstEnable + i)) ticked.push_back(Text(dlg, D::kFirstStart + i));
          ChooseEntries(dlg, {{4, "00002000", "00100"}});
        } else {
          ui::ClickDlgItem(dlg, CDialogTrustBootCodeInfo::kEnable);
        }
        ui::ClickDlgItem(dlg, IDCANCEL);
      });
      EXPECT_TRUE(ClickLink(*d, c.link));
      d->EndDialog(IDOK);
    });
    d->DoModal();
    EXPECT_TRUE(shown);
    EXPECT_EQ(ticked, c.shownStarts);
    EXPECT_EQ(config.jozrek_ib_write_flag, before.jozrek_ib_write_flag);
    for (auto word : {&CAppConfig_All::jozrek_ib_setting0, &CAppConfig_All::jozrek_ib_setting1,
                      &CAppConfig_All::jozrek_ib_setting4})
      EXPECT_EQ(config.*word, before.*word);
  }
}

// The APROM regions lie in the secure APROM: up to the boundary a Start writes
// when Chip Setting is chosen with a new boundary, else up to the chip's (here
// the whole flash). An entry at the written boundary is refused only then.
TEST_F(JozrekProtectionLinks, ApromEntriesEndAtTheBoundaryAStartWrites) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  using D = CDialogInfoBlockOption;
  struct Case {
    bool chipSetting;
    const char* shownStart;
    uint32_t flag;
  };
  const Case cases[] = {{false, "00020000", 0x1u}, {true, "FFFFFFFF", 0}};
  uint32_t adapterId = 0x77880F51u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chipSetting);
    auto d = JozrekWindow(adapterId++, true);
    config.jozrek_ib_write_flag = 0;
    config.jozrek_nonsecure_base_write = true;
    config.jozrek_nonsecure_base_address = 0x20000u;
    std::string shown;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      ASSERT_TRUE(PumpUntil(
          [&] { return PostsHandled() && d->GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG)->IsWindowEnabled(); }));
      if (c.chipSetting) ui::ClickDlgItem(*d, families::IDC_FAMILY_CHECK_CONFIG);
      host.OnNextModal([&](CDialog& dlg) {
        ChooseEntries(dlg, {{0, "00020000", "00100"}});
        shown = Text(dlg, D::kFirstStart);
        ui::ClickDlgItem(dlg, IDOK);
      });
      EXPECT_TRUE(ClickLink(*d, families::IDC_JZ_PROTECTION_OPTIONS));
      d->EndDialog(IDOK);
    });
    d->DoModal();
    EXPECT_EQ(shown, c.shownStart);
    EXPECT_EQ(config.jozrek_ib_write_flag, c.flag);
  }
}

// A Jozrek Start on the chip itself writes what the chip's boot ROM takes
// beside the regions: the secure key with its marker and, on the older boot
// ROM, the information block the key signs at the top of the secure APROM
// (the key's whole-chip erase leaves the whole flash secure); on the newer
// one the KaBL2 information inside the APROM.
class JozrekOnlineStart : public JozrekProtectionLinks {
 protected:
  std::unique_ptr<families::CFlowFamilyDialog> OnlineWindow(uint32_t adapterId, bool olderBootRom) {
    auto d = JozrekWindow(adapterId, olderBootRom);
    config.jozrek_program_option_offline_mode = false;
    return d;
  }
  // The key's words most significant byte first, then the marker word 0xA5.
  static std::vector<uint8_t> KeyRecord(const std::vector<uint8_t>& key) {
    std::vector<uint8_t> record(36, 0);
    for (uint32_t i = 0; i < 32; ++i) record[i] = key[(i & ~3u) + 3 - (i & 3u)];
    record[32] = 0xA5;
    return record;
  }
  // The block the older boot ROM checks: the APROM image (padded to a word)
  // from address 0, signed with the key.
  std::vector<uint8_t> ApromBlock(const std::vector<uint8_t>& key) {
    std::vector<uint8_t> padded = aprom_;
    padded.resize((padded.size() + 3) & ~size_t{3}, 0xFF);
    const InfoRegion regions[] = {{0, static_cast<uint32_t>(padded.size())}};
    const uint8_t* data[] = {padded.data()};
    std::vector<uint8_t> block(kInfoBlockSize);
    EXPECT_NE(BuildInfoBlock(block.data(), 1, regions, data, key.data(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                             0xFFFFFFFFu, 0, 0, 0xFF),
              nullptr);
    return block;
  }
};

TEST_F(JozrekOnlineStart, SecureKeyAndInformationBlockReachTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  struct Case {
    const char* name;
    bool olderBootRom;
  };
  const Case cases[] = {{"older boot ROM", true}, {"newer boot ROM", false}};
  uint32_t adapterId = 0x77880F61u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = OnlineWindow(adapterId++, c.olderBootRom);
    const std::vector<uint8_t> key = RandomBytes(32, 81);
    config.jozrek_program_securekey = true;
    config.jozrek_file_securekey = WriteBin("key.bin", key);
    config.jozrek_ib_write_flag = 0;
    ASSERT_EQ(StartOffline(*d), "Programming flash, OK!");
    // The newer boot ROM takes no key: the connect cleared the choice.
    EXPECT_EQ(config.jozrek_program_securekey, c.olderBootRom);
    EXPECT_EQ(chip->Peek(0x0060C100u, 36), c.olderBootRom ? KeyRecord(key) : std::vector<uint8_t>(36, 0xFF));
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
    const sim::ChipRegion* flash = chip->Profile().FindRegion("APROM");
    ASSERT_NE(flash, nullptr);
    const std::vector<uint8_t> top = chip->Peek(flash->base + flash->size - kInfoBlockSize, kInfoBlockSize);
    if (c.olderBootRom)
      EXPECT_EQ(top, ApromBlock(key));
    else
      EXPECT_EQ(top, std::vector<uint8_t>(kInfoBlockSize, 0xFF));
  }
}

// On the older boot ROM the block takes the APROM's top bytes: an APROM image
// that reaches into them is refused before anything is written.
TEST_F(JozrekOnlineStart, ApromImageOverTheInformationBlockIsRefused) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = OnlineWindow(0x77880F63u, true);
  const sim::ChipRegion* flash = chip->Profile().FindRegion("APROM");
  ASSERT_NE(flash, nullptr);
  config.jozrek_program_securekey = true;
  config.jozrek_file_securekey = WriteBin("key.bin", RandomBytes(32, 82));
  config.jozrek_ib_write_flag = 0;
  config.jozrek_program_ldrom = false;
  aprom_ = RandomBytes(flash->size - kInfoBlockSize + 4, 83);
  config.jozrek_file_aprom = WriteBin("ap.bin", aprom_);
  EXPECT_EQ(StartOffline(*d), "The APROM file overlaps the Information Block.");
  EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
}

// Newer boot ROM: the KaBL2 information chosen under Trusted BootCode Info
// goes where its setting places it, with the APROM image.
TEST_F(JozrekOnlineStart, Kabl2InformationReachesTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = OnlineWindow(0x77880F64u, false);
  const std::vector<uint8_t> record = Kabl2Record();
  const std::string file = WriteBin("kabl2.bin", record);
  config.jozrek_ib_write_flag = 0;
  const std::string told = StartOffline(*d, [&] { ASSERT_TRUE(ChooseKabl2(*d, file, "04000")); });
  ASSERT_EQ(told, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  EXPECT_EQ(chip->Peek(0x4000, static_cast<uint32_t>(record.size())), record);
}

// The connect applies the chip's boot ROM to the information settings: the
// older ROM drops KaBL2 information, the newer keeps the settings only for it;
// a boot ROM the program does not know is refused.
TEST_F(JozrekOnlineStart, ConnectAppliesTheBootRomToTheInformationSettings) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  struct Case {
    uint32_t bootRom;  // 0: the newer one the chip shows by default
    uint32_t flag, setting0;
    bool connects;
    uint32_t flagAfter, setting0After;
  };
  const uint32_t tag = flows::kJozrekKabl2Tag;
  const Case cases[] = {
      {0x17081117u, tag, 0x4000, true, 0, 0},
      {0x17081117u, 0x00040005u, 0x1C04, true, 0x00040005u, 0x1C04},
      {0, tag, 0x4000, true, tag, 0x4000},
      {0, 0x00040005u, 0x1C04, true, 0, 0},
      {0x12345678u, tag, 0x4000, false, tag, 0x4000},
  };
  uint32_t adapterId = 0x77880F65u;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bootRom << " " << c.flag);
    auto d = Window("Jozrek", adapterId++, [&c](sim::ChipProfile& p) {
      if (c.bootRom) p.fixedWords.push_back({sim::kJozrekBootRomWord, c.bootRom});
    });
    config.jozrek_ib_write_flag = c.flag;
    config.jozrek_ib_setting0 = c.setting0;
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDCANCEL; });
    bool connected = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] {
        return (d->IsState(kStateConnected) && PostsHandled()) ||
               (!BoxTexts().empty() && d->IsState(kStateDisconnected));
      }));
      connected = d->IsState(kStateConnected);
      d->EndDialog(IDOK);
    });
    d->DoModal();
    EXPECT_EQ(connected, c.connects);
    if (!c.connects) {
      ASSERT_FALSE(BoxTexts().empty());
      EXPECT_EQ(BoxTexts()[0].rfind("Target Chip is unrecognizable!", 0), 0u) << BoxTexts()[0];
    }
    EXPECT_EQ(config.jozrek_ib_write_flag, c.flagAfter);
    EXPECT_EQ(config.jozrek_ib_setting0, c.setting0After);
  }
}

TEST_F(JozrekGroupWindowImage, KrivaxRootKeyAndOtpReachTheChip) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = Window("Krivax", 0x77880F46u);
  // A P-256 root key file: X and Y, each big-endian.
  const std::vector<uint8_t> xy = RandomBytes(64, 55), otp = RandomBytes(0x40, 56);
  config.jozrek_program_securekey = true;
  config.krivax_file_rotpk = WriteBin("root.bin", xy);
  config.krivax_ks_otpkey_write_flag = flows::kKsRotpk | 0x03u;
  config.jozrek_program_otp = true;
  config.jozrek_file_otp = WriteBin("area.otp", otp);
  ASSERT_EQ(StartOffline(*d), "Programming offline flash, OK!");
  EXPECT_EQ(DecodeAdapterImage(802, "Krivax-pass",
                               {Region("APROM", aprom_, 376, 16, true), Region("LDROM", ldrom_, 396, 24, false),
                                Part("OTP", otp, 408)}),
            "ok");

  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0x00310000u, static_cast<uint32_t>(otp.size())), otp);
  // The key store's slots 0 and 1: X then Y, each reversed, as little-endian words.
  std::vector<uint8_t> stored(64);
  for (uint32_t i = 0; i < 32; ++i) {
    stored[i] = xy[31 - i];
    stored[32 + i] = xy[63 - i];
  }
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto s = chip->KeyStoreSlot(slot);
    ASSERT_TRUE(s.has_value()) << slot;
    EXPECT_EQ(s->meta, 0x80040610u | (slot << 20)) << slot;
    for (uint32_t w = 0; w < 8; ++w)
      EXPECT_EQ(s->key[w], flows::InfoWord(stored.data() + 32 * slot, 4 * w)) << slot << " " << w;
  }
  EXPECT_FALSE(chip->KeyStoreSlot(2).has_value());
}

// OTP keys chosen in the key-store dialog, with the "OTP Key" operation: the
// image names their slots, and the adapter's own run writes each key into the
// chip's key store.
TEST_F(JozrekGroupWindowImage, KrivaxOtpKeySlotsReachTheKeyStoreThroughTheAdaptersRun) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  auto d = Window("Krivax", 0x77880F4Bu);
  const std::vector<uint8_t> key = RandomBytes(32, 58);
  const std::string file = WriteBin("key2.bin", key);
  constexpr int kSlot = 1;
  ASSERT_EQ(StartOffline(*d,
                         [&] {
                           host.OnNextModal([&](CDialog& dlg) {
                             auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogKeyStoreOTPKey::kList));
                             ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, kSlot));
                             host.AnswerFileDialog(file);
                             ui::ClickDlgItem(dlg, CDialogKeyStoreOTPKey::kAddFile);
                             list.SetCheck(kSlot, TRUE);
                             ui::ClickDlgItem(dlg, IDOK);
                           });
                           ui::ClickDlgItem(*d, families::IDC_KV_KEYSTORE_OTPKEY);
                           ui::ClickDlgItem(*d, families::IDC_KV_CHECK_KEYSTORE);
                           ui::ClickDlgItem(*d, families::IDC_KV_OP_OTPKEY);
                         }),
            "Programming offline flash, OK!");
  EXPECT_EQ(config.krivax_ks_otpkey_write_flag & (flows::kKsRotpk | flows::kKsOtpKeys | 0xFFu),
            flows::kKsOtpKeys | (1u << kSlot));
  EXPECT_EQ(DecodeAdapterImage(802, "Krivax-pass",
                               {Region("APROM", aprom_, 376, 16, true), Region("LDROM", ldrom_, 396, 24, false)}),
            "ok");

  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  // The dialog gives the key's bytes reversed unless told otherwise.
  const std::vector<uint8_t> stored(key.rbegin(), key.rend());
  for (uint32_t slot = 0; slot < 8; ++slot) {
    const auto s = chip->KeyStoreSlot(slot);
    ASSERT_EQ(s.has_value(), slot == kSlot) << slot;
    if (!s) continue;
    EXPECT_EQ(s->meta, 0x80040610u | (slot << 20));
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(s->key[w], flows::InfoWord(stored.data(), 4 * w)) << w;
  }
}

// The Krivax window's bank 1 and the mirrored boundary of its chip settings
// reach the image's layout: APROM bank 1 ticked on a chip without a boundary
// splits the flash into two banks; a new boundary mirrored into bank 1 gives
// bank 1 its own secure part, and the adapter writes the boundary word with
// its mirror bit. Either way the adapter alone puts the bank's bytes at its base.
TEST_F(JozrekGroupWindowImage, KrivaxBankOneAndMirroredBoundaryReachTheImage) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    auto d = Window("Krivax", 0x77880F4Cu);
    const std::vector<uint8_t> bank1 = RandomBytes(0x700, 59);
    for (const flows::RegionRow& row : flows::FindFamilySeries("Krivax")->family->regions)
      if (row.kind == flows::kRegionAprom1) {
        config.*row.program = true;
        config.*row.file = WriteBin("b1.bin", bank1);
      }
    config.jozrek_program_chipsetting = mirror;
    config.jozrek_nonsecure_base_write = mirror;
    config.jozrek_nonsecure_base_address = 0x10000;
    config.jozrek_mirror_boundary = mirror;
    flows::SetPartialErase(config, *flows::FindFamilySeries("Krivax")->keys, false);
    ASSERT_EQ(StartOffline(*d), "Programming offline flash, OK!");
    // Bank 1 from half the 256 KB flash; with the new boundary, its flags
    // (bits 12 and 13) and the word.
    std::ostringstream words;
    words << ", \"infoWords\": {\"368\": " << 0x20000 << ", \"412\": [" << (mirror ? 0x3000 : 0) << ", 12288]";
    if (mirror) words << ", \"448\": " << 0x10000;
    words << "}";
    EXPECT_EQ(DecodeAdapterImage(802, "Krivax-pass",
                                 {Region("APROM", aprom_, 376, 16, true), Region("APROM bank 1", bank1, 384, 20, true),
                                  Region("LDROM", ldrom_, 396, 24, false)},
                                 words.str()),
              "ok");

    const auto run = adapter->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
    EXPECT_EQ(chip->Peek(0x20000, static_cast<uint32_t>(bank1.size())), bank1);
    const std::vector<uint8_t> word =
        mirror ? std::vector<uint8_t>{0x00, 0x00, 0x01, 0x80} : std::vector<uint8_t>(4, 0xFF);
    EXPECT_EQ(chip->Peek(0x00210800u, 4), word);
  }
}

// What the Krivax window's connect read of the chip goes into its image: a chip
// past the development stage keeps its layout and is not erased whole, and the
// password its debug protection took at the connect goes into the adapter's
// record, with which the adapter opens each chip after its power-on.
TEST_F(JozrekGroupWindowImage, KrivaxImageCarriesTheStateTheConnectRead) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  const std::array<uint32_t, 4> password{0x5EC0DE21u, 0x5EC0DE22u, 0x5EC0DE23u, 0x5EC0DE24u};
  auto d = Window("Krivax", 0x77880F4Bu, [&](sim::ChipProfile& p) {
    p.dpmSecurePassword = password;
    p.plmStage = 2;
  });
  config.krivax_program_option_dpm_check = true;
  flows::SetPartialErase(config, *flows::FindFamilySeries("Krivax")->keys, false);
  // Something old in a page the image does not cover.
  const std::vector<uint8_t> old = RandomBytes(0x40, 58);
  ASSERT_TRUE(chip->Load(0x8000, old));
  int asked = 0;
  const std::string told = StartOffline(*d, {}, [&] {
    host.OnNextModal([&](CDialog& prompt) {
      ++asked;
      for (int i = 0; i < 4; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", password[static_cast<size_t>(i)]);
        prompt.SetDlgItemText(CDialogInputDPMPassword::kFirstEdit + i, text);
      }
      ui::ClickDlgItem(prompt, IDOK);
    });
  });
  ASSERT_EQ(told, "Programming offline flash, OK!");
  EXPECT_EQ(asked, 1);

  // Option bit 4 (pages only, the stage fixes the chip's layout) without its
  // inverse in bit 10; the record's DPM flags (bit 2: the secure password
  // follows) with the password.
  std::ostringstream words;
  words << ", \"infoWords\": {\"152\": [" << (0x10u << 16) << ", " << (0x410u << 16) << "]}";
  const auto& mcuLayout = link::proto::mcu::LayoutFor(1);
  WriteFile(home_ / "settings.bin", adapter->McuBytes(mcuLayout.flashSize - 2 * mcuLayout.pageSize, 852));
  words << ", \"settings\": \"" << (home_ / "settings.bin").string() << "\", \"settingsWords\": {\"544\": 4";
  for (uint32_t i = 0; i < 4; ++i) words << ", \"" << 548 + 4 * i << "\": " << password[i];
  words << "}";
  EXPECT_EQ(DecodeAdapterImage(802, "Krivax-pass",
                               {Region("APROM", aprom_, 376, 16, true), Region("LDROM", ldrom_, 396, 24, false)},
                               words.str()),
            "ok");

  // A new chip: its power-on locks the secure side again; the adapter opens it.
  chip->PowerCycle();
  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  EXPECT_EQ(chip->Peek(0x8000, static_cast<uint32_t>(old.size())), old);
}

// A file chosen for programming that does not load builds no image: the window
// tells why and the adapter keeps what it had.
TEST_F(JozrekGroupWindowImage, ChosenFileThatDoesNotLoadBuildsNoImage) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  struct Case {
    const char* family;
    std::string CAppConfig_All::*file;
    bool CAppConfig_All::*program;
    const char* told;
    bool olderBootRom = false;  // the chip takes a secure key
  };
  const Case cases[] = {
      {"Jozrek", &CAppConfig_All::jozrek_file_securekey, &CAppConfig_All::jozrek_program_securekey,
       "Can not load Secure Boot Key file for programming!", true},
      // The OTP file is a row of the window: its refusal names the file and why,
      // as every region row's does.
      {"Jozrek", &CAppConfig_All::jozrek_file_otp, &CAppConfig_All::jozrek_program_otp,
       "Can not load OTP file for programming!\nmissing.bin: No such file or directory"},
      {"Krivax", &CAppConfig_All::jozrek_file_otp, &CAppConfig_All::jozrek_program_otp,
       "Can not load OTP file for programming!\nmissing.bin: No such file or directory"},
  };
  uint32_t adapterId = 0x77880F47u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    auto d = Window(c.family, adapterId++, [&c](sim::ChipProfile& p) {
      if (c.olderBootRom) p.fixedWords.push_back({sim::kJozrekBootRomWord, 0x17081117u});
    });
    config.jozrek_program_securekey = config.jozrek_program_otp = false;
    config.*c.program = true;
    config.*c.file = (home_ / "missing.bin").string();
    EXPECT_EQ(StartOffline(*d), c.told);
    EXPECT_EQ(adapter->OfflineFlash(0, 576), std::vector<uint8_t>(576, 0xFF));
    config.*c.program = false;
  }
}

// A Jozrek window with no chip on the adapter's pins builds its image for the
// secure key chosen too: a key file that does not load refuses the Start
// itself, which leaves the window's controls and state as they were and the
// adapter's storage untouched. A key that loads passes the Start, and the
// build after it stops at the part no chip has named.
TEST_F(JozrekGroupWindowImage, JozrekKeyWithoutAChipIsCheckedAtTheStart) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "no target images";
  const int controls[] = {families::IDC_FAMILY_START,        IDC_CONNECT,
                          families::IDC_JZ_CHECK_APROM,      families::IDC_JZ_APROM_FILE,
                          families::IDC_JZ_CHECK_SECURE_KEY, families::IDC_JZ_KEY_FILE};
  uint32_t adapterId = 0x77880F5Au;
  for (const bool keyLoads : {false, true}) {
    SCOPED_TRACE(keyLoads ? "key loads" : "key missing");
    auto d = Window("Jozrek", adapterId++);
    adapter->SetTargetPresent(false);
    config.jozrek_program_securekey = true;
    config.jozrek_program_otp = false;
    config.jozrek_file_securekey =
        keyLoads ? WriteBin("key.bin", RandomBytes(32, 117)) : (home_ / "missing-key.bin").string();
    config.jozrek_name_securekey = "";
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
    std::string told;
    std::vector<bool> before, after;
    bool stayed = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      // While it waits for a chip the window offers no Start button; the
      // Start's checks, which the menu's offline file runs too, are called
      // directly.
      // The window settles in the wait once the adapter's own data is read:
      // its file buttons open again.
      auto waiting = [&] {
        return PostsHandled() && d->IsState(kStateCheckTarget) &&
               !d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
               d->GetDlgItem(families::IDC_JZ_APROM_FILE)->IsWindowEnabled();
      };
      ASSERT_TRUE(PumpUntil(waiting));
      for (int id : controls) before.push_back(d->GetDlgItem(id)->IsWindowEnabled() != FALSE);
      const size_t boxes = BoxTexts().size();
      // The refusal comes from the Start itself: the worker never leaves the
      // state it waits in.
      d->StartOperation(0);
      stayed = d->IsState(kStateCheckTarget);
      ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() > boxes && d->IsState(kStateCheckTarget); }))
          << WorkerStateName(d->GetState());
      told = BoxTexts().back();
      ASSERT_TRUE(PumpUntil(waiting));
      for (int id : controls) after.push_back(d->GetDlgItem(id)->IsWindowEnabled() != FALSE);
      ASSERT_TRUE(Disconnect(*d));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    adapter->SetTargetPresent(true);
    // With no part known the key's block cannot be placed: the Start refuses
    // that first, whether the key loads or not.
    EXPECT_EQ(told, "Target flash is unknown.");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(after, before);
    EXPECT_EQ(adapter->OfflineFlash(0, 576), std::vector<uint8_t>(576, 0xFF));
  }
}

// The Ixtral, Novrix and Ozlenar windows: Start in offline mode with the chip
// connected writes the image into the adapter, which then programs the chip
// alone; a window that connects later reads the data back with the password.
TEST_F(FamilyOfflineTest, IxtralNovrixOzlenarImagesProgramTheChipAloneAndAreReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Ixtral.a") || !fs::exists(bin / "FlashAlgorithm_Ozlenar.a"))
    GTEST_SKIP() << "no target images";
  auto ixtral = [this] {
    return std::make_unique<CDialog_Ixtral>(&config, nullptr, flows::kSeriesIxtral, flows::kSeriesIxtral);
  };
  auto novrix = [this] {
    return std::make_unique<CDialog_Novrix>(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
  };
  auto ozlenar = [this] {
    return std::make_unique<CDialog_Ozlenar>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  };
  config.ixtral_algorithm = (bin / "FlashAlgorithm_Ixtral.a").string();
  config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  config.novrix_algorithm_s = (bin / "FlashAlgorithm_Novrix.a").string();
  config.novrix_algorithm_rnd_s = (bin / "RandAlgorithm_Novrix.a").string();
  config.ozlenar_algorithm_s = (bin / "FlashAlgorithm_Ozlenar.a").string();
  config.ozlenar_algorithm_rnd_s = (bin / "RandAlgorithm_Ozlenar.a").string();
  // The chips with secure debug access: the windows build their images connected.
  auto secureChip = [](const char* family) {
    std::optional<sim::ChipProfile> profile = sim::PartChip(family);
    if (profile) profile->secureDebug = true;
    return profile;
  };
  WindowImagesProgramTheChipAlone({{"Ixtral", flows::kSeriesIxtral, 0x77880F40u, ixtral},
                                   {"Novrix", flows::kSeriesNovrix, 0x77880F41u, novrix},
                                   {"Ozlenar", flows::kSeriesOzlenar, 0x77880F42u, ozlenar}},
                                  secureChip, "Offline programming data created on", false);
}

// The Zelvix window: Start in offline mode with the chip connected writes the
// image into the adapter, which then programs the chip alone; a window that
// connects later reads the data back with the password and shows it.
TEST_F(FamilyOfflineTest, ZelvixImageProgramsTheChipAloneAndIsReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "no target images";
  auto zelvix = [this] {
    return std::make_unique<CDialog_Zelvix>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  };
  config.zelvix_algorithm_s = (bin / "FlashAlgorithm_Zelvix.a").string();
  config.zelvix_algorithm_rnd_s = (bin / "RandAlgorithm_Zelvix.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  WindowImagesProgramTheChipAlone(
      {{"Zelvix", flows::kSeriesZelvix, 0x77880F43u, zelvix}}, [](const char* family) { return sim::PartChip(family); },
      "Offline programming data created on", false, true);
}

// The Zelvix window's chip setting in an offline image: the adapter alone sets
// up the execute-only region, gives the secure side its new debug-protection
// password and moves the life-cycle stage on, through the chip's own request
// blocks, as the online program does.
TEST_F(FamilyOfflineTest, ZelvixImageCarriesTheChipsSecurityRequests) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::PartChip("Zelvix");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F43u);
  config.zelvix_algorithm_s = (bin / "FlashAlgorithm_Zelvix.a").string();
  config.zelvix_algorithm_rnd_s = (bin / "RandAlgorithm_Zelvix.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  config.TavrelM55_program_option_erase = config.TavrelM55_program_option_write = true;
  config.TavrelM55_program_option_verify = true;
  config.TavrelM55_program_option_offline_mode = true;
  config.TavrelM55_io_voltage_mv = 3300;
  const auto apromData = RandomBytes(0x900, 41);
  config.TavrelM55_file_aprom = WriteBin("zx-ap.bin", apromData);
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_program_chip_setting = true;
  config.TavrelM55_xom_write_flag = 1;
  config.TavrelM55_xom0_address = 0x140000u;
  config.TavrelM55_xom0_count = 2;
  config.TavrelM55_xom0_ctrl = 80;
  config.TavrelM55_dpms_update = true;
  config.TavrelM55_dpms_psw0 = 0x11111111u, config.TavrelM55_dpms_psw1 = 0x22222222u;
  config.TavrelM55_dpms_psw2 = 0x33333333u, config.TavrelM55_dpms_psw3 = 0x44444444u;
  config.TavrelM55_plm_update = true;
  config.TavrelM55_plm_stage = 3;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  {
    CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(d));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  const sim::SecurityBlockPlacement blocks = sim::SecurityBlocksOf(chip->Profile());
  ASSERT_NE(blocks.dpmBase, 0u);
  ASSERT_NE(blocks.plmBase, 0u);
  const uint32_t xomRecords = 0x0F300040u;
  auto updates = [&] { return (chip->MmioRead(blocks.dpmBase + DPM_REG_SSTATE, 4) >> 8) & 7u; };
  auto stage = [&] { return chip->MmioRead(blocks.plmBase + PLM_REG_STAGE, 4) & 7u; };
  // The window wrote the adapter only.
  ASSERT_EQ(updates(), 0u);
  ASSERT_LT(stage(), 3u);
  ASSERT_EQ(chip->Peek(xomRecords, 16), std::vector<uint8_t>(16, 0xFF));

  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(apromData.size())), apromData);
  std::vector<uint8_t> record;
  for (uint32_t w : {0x140000u, 2u, 80u, 0xFFFFFFFFu})
    for (int b = 0; b < 4; ++b) record.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(chip->Peek(xomRecords, 16), record);
  EXPECT_EQ(updates(), 1u);
  EXPECT_EQ(stage(), 3u);
}

// The Zelvix window's OTP row in an offline image: the adapter alone writes
// the OTP bytes, as many as the file has, into the chip's OTP area.
TEST_F(FamilyOfflineTest, ZelvixImageCarriesTheOtpBytes) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "no target images";
  auto profile = sim::PartChip("Zelvix");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F43u);
  config.zelvix_algorithm_s = (bin / "FlashAlgorithm_Zelvix.a").string();
  config.zelvix_algorithm_rnd_s = (bin / "RandAlgorithm_Zelvix.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  config.TavrelM55_program_option_erase = config.TavrelM55_program_option_write = true;
  config.TavrelM55_program_option_verify = true;
  config.TavrelM55_program_option_offline_mode = true;
  config.TavrelM55_io_voltage_mv = 3300;
  const auto apromData = RandomBytes(0x300, 43), otp = RandomBytes(5, 44);
  config.TavrelM55_file_aprom = WriteBin("zx-ap2.bin", apromData);
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_file_otp = WriteBin("zx.otp", otp);
  config.TavrelM55_program_otp = true;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  {
    CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(d));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
          << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Disconnect(d));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  const uint32_t otpBase = 0x0F310000u;
  ASSERT_EQ(chip->Peek(otpBase, 8), std::vector<uint8_t>(8, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(apromData.size())), apromData);
  std::vector<uint8_t> expected = otp;
  expected.resize(8, 0xFF);
  EXPECT_EQ(chip->Peek(otpBase, 8), expected);
}

// The Yoxmer and Nivzoran windows: Start in offline mode with the chip
// connected writes the image into the adapter, which then programs the chip
// alone; a window that connects later reads the data back with the password
// and shows it.
TEST_F(FamilyOfflineTest, YoxmerImagesProgramTheChipAloneAndAreReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Yoxmer.a")) GTEST_SKIP() << "no target images";
  auto yoxmer = [this] {
    return std::make_unique<CDialog_Yoxmer>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  };
  auto nivzoran = [this] {
    return std::make_unique<CDialog_Yoxmer>(&config, nullptr, flows::kSeriesNivzoran, flows::kSeriesNivzoran);
  };
  config.yoxmer_algorithm_s = (bin / "FlashAlgorithm_Yoxmer.a").string();
  config.yoxmer_algorithm_rnd_s = (bin / "RandAlgorithm_Yoxmer.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  WindowImagesProgramTheChipAlone(
      {{"Yoxmer", flows::kSeriesYoxmer, 0x77880F45u, yoxmer},
       {"Nivzoran", flows::kSeriesNivzoran, 0x77880F46u, nivzoran}},
      [](const char* family) { return sim::PartChip(family); }, "Offline programming data created on", false);
}

// The windows of the Yoxmer design never reset the chip of their own: both
// reset commands are greyed from the start and stay so through a connect.
TEST_F(FamilyOfflineTest, YoxmerDesignWindowsOfferNoResetCommands) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Yoxmer.a")) GTEST_SKIP() << "no target images";
  config.yoxmer_algorithm_s = (bin / "FlashAlgorithm_Yoxmer.a").string();
  config.yoxmer_algorithm_rnd_s = (bin / "RandAlgorithm_Yoxmer.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  const std::optional<sim::ChipProfile> profile = sim::PartChip("Yoxmer");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F47u);
  auto greyed = [](CDialog& d) {
    CMenu* menu = d.GetMenu();
    return menu && (menu->GetMenuState(ID_OPERATION_HARDWARE_RESET, MF_BYCOMMAND) & MF_GRAYED) &&
           (menu->GetMenuState(ID_OPERATION_SYSTEM_RESET, MF_BYCOMMAND) & MF_GRAYED);
  };
  auto d = std::make_unique<CDialog_Yoxmer>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  host.OnNextModal([&](CDialog&) {
    EXPECT_TRUE(greyed(*d));
    ASSERT_TRUE(Connect(*d));
    EXPECT_TRUE(greyed(*d));
    ASSERT_TRUE(Disconnect(*d));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
}

// An adapter that refuses the new image's password when shown it after the
// download still holds the image; the window says so beside the success.
TEST_F(FamilyOfflineTest, YoxmerWindowWarnsOfARefusedPasswordHandOver) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Yoxmer.a")) GTEST_SKIP() << "no target images";
  config.yoxmer_algorithm_s = (bin / "FlashAlgorithm_Yoxmer.a").string();
  config.yoxmer_algorithm_rnd_s = (bin / "RandAlgorithm_Yoxmer.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  const std::optional<sim::ChipProfile> profile = sim::PartChip("Yoxmer");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F48u);
  adapter->RefusePasswordChecks(true);
  const flows::FamilyKeys& k = *flows::SeriesOf(flows::kSeriesYoxmer)->keys;
  config.*k.erase = config.*k.write = config.*k.verify = true;
  config.*k.offlineMode = config.*k.usePassword = true;
  config.*k.password = "yoxmer-pass";
  for (const flows::RegionRow& row : flows::SeriesOf(flows::kSeriesYoxmer)->family->regions) {
    config.*row.program = row.kind == flows::kRegionLdrom;
    if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("ld.bin", RandomBytes(0x1F1, 33));
  }
  host.ClearRecords();
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  const std::string told = std::string("Programming offline flash, OK!\n\n") + families::kOfflinePasswordRefusedText;
  auto d = std::make_unique<CDialog_Yoxmer>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return Told(told) && d->IsState(kStateConnected); }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_FALSE(Told("Programming offline flash, OK!"));
    ASSERT_TRUE(Disconnect(*d));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  adapter->RefusePasswordChecks(false);
  auto run = adapter->RunOfflineImage();
  EXPECT_TRUE(run.ok) << run.error;
}

// Key-store OTP keys entered in the Yoxmer window's dialog go into its
// offline image; the adapter alone then writes them into the chip's key store.
TEST_F(FamilyOfflineTest, YoxmerWindowImageCarriesTheOtpKeysEntered) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Yoxmer.a")) GTEST_SKIP() << "no target images";
  config.yoxmer_algorithm_s = (bin / "FlashAlgorithm_Yoxmer.a").string();
  config.yoxmer_algorithm_rnd_s = (bin / "RandAlgorithm_Yoxmer.a").string();
  config.TavrelM55_program_option_dpm_check = false;
  const std::optional<sim::ChipProfile> profile = sim::PartChip("Yoxmer");
  ASSERT_TRUE(profile.has_value());
  UseChip(*profile, 0x77880F49u);
  const flows::FamilyKeys& k = *flows::SeriesOf(flows::kSeriesYoxmer)->keys;
  config.*k.erase = config.*k.write = config.*k.verify = true;
  config.*k.offlineMode = true;
  config.*k.usePassword = false;
  config.TavrelM55_program_ks = false;
  config.TavrelM55_ks_otpkey_operation = 0;
  const std::vector<uint8_t> ldrom = RandomBytes(0x1F1, 91);
  for (const flows::RegionRow& row : flows::SeriesOf(flows::kSeriesYoxmer)->family->regions) {
    config.*row.program = row.kind == flows::kRegionLdrom;
    if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("ld.bin", ldrom);
  }
  const std::vector<uint8_t> key = RandomBytes(32, 92);
  const std::string keyFile = WriteBin("otpkey1.bin", key);
  host.ClearRecords();
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  auto d = std::make_unique<CDialog_Yoxmer>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    host.OnNextModal([&](CDialog& dlg) {
      auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogKeyStoreOTPKey::kList));
      ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, 1));
      host.AnswerFileDialog(keyFile);
      ui::ClickDlgItem(dlg, CDialogKeyStoreOTPKey::kAddFile);
      list.SetCheck(0, FALSE);
      list.SetCheck(1, TRUE);
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_TZM55_KS_OTPKEY);
    d->CheckDlgButton(families::IDC_TZM55_CHECK_KEY_STORE, BST_CHECKED);
    d->CheckDlgButton(families::IDC_TZM55_ROTPK_SELECT, BST_UNCHECKED);
    d->CheckDlgButton(families::IDC_TZM55_KS_SELECT, BST_CHECKED);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return Told("Programming offline flash, OK!") && d->IsState(kStateConnected); }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(Disconnect(*d));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  // The window wrote nothing into the chip itself.
  EXPECT_FALSE(chip->KeyStoreSlot(1).has_value());
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0x0F100000u, static_cast<uint32_t>(ldrom.size())), ldrom);
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const auto held = chip->KeyStoreSlot(slot);
    ASSERT_EQ(held.has_value(), slot == 1) << slot;
    if (!held) continue;
    EXPECT_EQ(held->meta, (1u << 20) | 0x80040610u);
    // The dialog gives a key's bytes reversed unless told otherwise.
    std::vector<uint8_t> bytes;
    for (uint32_t w : held->key)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    EXPECT_EQ(bytes, std::vector<uint8_t>(key.rbegin(), key.rend()));
  }
}

// The Drazmir and Frazzik windows: Start in offline mode with the chip
// connected writes the family's image into the adapter, which then programs the
// chip alone; a window that connects later reads the data back with the password.
TEST_F(FamilyOfflineTest, DrazmirFrazzikImagesProgramTheChipAloneAndAreReadBack) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Drazmir.a") || !fs::exists(bin / "FlashAlgorithm_Jozrek.a"))
    GTEST_SKIP() << "no target images";
  config.drazmir_algorithm = (bin / "FlashAlgorithm_Drazmir.a").string();
  config.drazmir_algorithm_rnd = (bin / "RandAlgorithm_Drazmir.a").string();
  config.jozrek_algorithm = (bin / "FlashAlgorithm_Jozrek.a").string();
  config.jozrek_algorithm_rnd = (bin / "RandAlgorithm_Jozrek.a").string();
  auto drazmir = [this] {
    return std::make_unique<CDialog_Drazmir>(&config, nullptr, flows::kSeriesDrazmir, flows::kSeriesDrazmir);
  };
  auto frazzik = [this] {
    return std::make_unique<CDialog_Frazzik>(&config, nullptr, flows::kSeriesFrazzik, flows::kSeriesFrazzik);
  };
  WindowImagesProgramTheChipAlone(
      {{"Drazmir", flows::kSeriesDrazmir, 0x77880F43u, drazmir},
       {"Frazzik", flows::kSeriesFrazzik, 0x77880F44u, frazzik}},
      [](const char* family) { return sim::PartChip(family); }, "Offline programming data created on", false);
}

}  // namespace
}  // namespace quillon::test
