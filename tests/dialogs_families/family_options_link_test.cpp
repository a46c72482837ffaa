// The Options link of the family windows follows the worker: it waits for every
// operation, and without an adapter only the Sylvex window offers it.
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

struct OptionsCase {
  const char* name;
  uint32_t seriesId;
  int seriesIndex;  // of the catalogue part the chip is built from
  bool withoutAdapter;
};

class OptionsLinkTest : public SylvexDialogTest, public ::testing::WithParamInterface<OptionsCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const OptionsCase& c = GetParam();
    std::optional<sim::ChipProfile> profile;
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.seriesIndex == c.seriesIndex && (profile = sim::ChipForPart(k))) break;
    ASSERT_TRUE(profile.has_value());
    // Slow replies keep each operation on screen long enough to look at it.
    sim::SimAdapterConfig cfg;
    cfg.replyDelayMs = 2;
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    const fs::path bin(QUILLON_BINARY_DIR);
    config.ryxvol_algorithm = (bin / "FlashAlgorithm_Ryxvol.a").string();
    config.ryxvol_algorithm_rnd = (bin / "RandAlgorithm_Ryxvol.a").string();
    config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
    config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
    for (auto* p : {&config.ryxvol_program_option_erase, &config.ryxvol_program_option_write,
                    &config.ryxvol_program_option_verify, &config.azkelor_program_option_erase,
                    &config.azkelor_program_option_write, &config.azkelor_program_option_verify})
      *p = true;
    config.ryxvol_io_voltage_mv = config.azkelor_io_voltage_mv = 3300;
  }
  std::unique_ptr<families::CFlowFamilyDialog> NewWindow() {
    const uint32_t s = GetParam().seriesId;
    if (s == flows::kSeriesSylvex) return std::make_unique<CDialog_Sylvex>(&config, nullptr, s, s);
    if (s == families::kSeriesAzkelor) return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, s, s);
    return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, s, s);
  }
  static bool OptionsOn(CDialog& d) { return d.GetDlgItem(families::IDC_FAMILY_OPTIONS)->IsWindowEnabled() != FALSE; }
};

TEST_P(OptionsLinkTest, FollowsTheWorkerState) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Azkelor.a")) GTEST_SKIP() << "no target images";
  const bool withoutAdapter = GetParam().withoutAdapter;
  const std::string file = (home_ / "ap.bin").string();
  std::ofstream(file, std::ios::binary) << std::string(0x800, '\x5A');
  auto d = NewWindow();
  d->m_bBatchQuestionSuppressed = 1;
  std::map<std::string, bool> on;
  bool clickedWhileOff = true;
  host.OnNextModal([&](CDialog&) {
    on["opened"] = OptionsOn(*d);
    // No adapter attached: the window keeps looking for one.
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateNoAdapter) && Text(*d, IDC_CONNECT) == "Stop check"; }));
    on["looking for the adapter"] = OptionsOn(*d);
    if (!withoutAdapter) clickedWhileOff = ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
    // The adapter without a chip on its pins.
    adapter->SetTargetPresent(false);
    link::InProcessHub::Instance().Attach("a0", adapter);
    ASSERT_TRUE(
        PumpUntil([&] { return d->IsState(kStateCheckTarget) && Text(*d, IDC_STATUS_TEXT) != "Disconnected"; }));
    ASSERT_TRUE(PumpUntil([&] { return OptionsOn(*d); }));
    on["adapter open"] = true;
    adapter->SetTargetPresent(true);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    ASSERT_TRUE(PumpUntil([&] { return OptionsOn(*d); }));
    on["chip connected"] = true;
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(*d, families::IDC_TZ_APROM_FILE);
    if (d->IsDlgButtonChecked(families::IDC_TZ_CHECK_APROM) != BST_CHECKED)
      ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    // Seen off while the program runs (the check fails only by timing out).
    on["programming"] = !PumpUntil([&] { return d->IsState(kStateProgram) && !OptionsOn(*d); });
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d->IsState(kStateConnected); }));
    ASSERT_TRUE(PumpUntil([&] { return OptionsOn(*d); }));
    on["after the operation"] = true;
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) && Text(*d, IDC_CONNECT) == "Connect"; }));
    ui::PumpPending();
    on["disconnected"] = OptionsOn(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const std::map<std::string, bool> expected{
      {"opened", withoutAdapter},      {"looking for the adapter", withoutAdapter},
      {"adapter open", true},          {"chip connected", true},
      {"programming", false},          {"after the operation", true},
      {"disconnected", withoutAdapter}};
  EXPECT_EQ(on, expected);
  if (!withoutAdapter) {
    EXPECT_FALSE(clickedWhileOff);
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
}

INSTANTIATE_TEST_SUITE_P(Windows, OptionsLinkTest,
                         ::testing::Values(OptionsCase{"Sylvex", flows::kSeriesSylvex, 36, true},
                                           OptionsCase{"Tazren", families::kSeriesTazren, 2, false},
                                           OptionsCase{"Azkelor", families::kSeriesAzkelor, 24, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
