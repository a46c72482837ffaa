// A chip of another family behind the adapter: the window refuses it with its
// text and ends disconnected, at once, for every family window.
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

struct ForeignCase {
  const char* name;
  const char* chip;      // the catalogue part or family the simulated chip is built from
  int window;            // 0 Sylvex, 1 Azkelor
  const char* firstBox;  // how the first box begins
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignChipTest : public SylvexDialogTest, public ::testing::WithParamInterface<ForeignCase> {};

std::unique_ptr<families::CFlowFamilyDialog> NewWindow(int window, CAppConfig_All& config) {
  if (window == 1)
    return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, families::kSeriesAzkelor,
                                                          families::kSeriesAzkelor);
  return std::make_unique<CDialog_Sylvex>(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
}

TEST_P(ForeignChipTest, EndsDisconnectedWithTheRefusal) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const ForeignCase& c = GetParam();
  UseChip(c.chip);
  const fs::path bin(QUILLON_BINARY_DIR);
  config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
  config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
  config.azkelor_io_voltage_mv = 3300;
  auto d = NewWindow(c.window, config);
  bool ended = false;
  std::string status;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    // The link's time-outs are 5 s a request; the refusal comes well within them.
    ended = PumpUntil([&] { return !host.MessageBoxes().empty() && d->IsState(kStateDisconnected); }, 30000);
    PumpUntil([&] { return Text(*d, IDC_CONNECT) == "Connect"; }, 5000);
    status = Text(*d, IDC_STATUS_TEXT);
    if (!ended) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      PumpUntil([&] { return d->IsState(kStateDisconnected); }, 30000);
    }
    d->EndDialog(IDOK);
  });
  host.AnswerMessageBox(IDNO);
  d->DoModal();
  EXPECT_TRUE(ended) << WorkerStateName(d->GetState());
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts()[0].rfind(c.firstBox, 0), 0u) << BoxTexts()[0];
  EXPECT_EQ(status, "Disconnected");
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ForeignChipTest,
    ::testing::Values(ForeignCase{"AzkelorChipInSylvexWindow", "Azkelor", 0, "Target flash is unknown."},
                      ForeignCase{"ZelvixChipInSylvexWindow", "Zelvix", 0, "Target CPUID is not a Cortex-M0/M23/M4"},
                      ForeignCase{"SylvexChipInAzkelorWindow", "Sylvex", 1, "Target flash is unknown."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
