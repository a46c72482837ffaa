// Every family window the program can open, on its own simulated chip: the
// status line reads red until a chip answers, green while it is connected, and
// red again once the chip is let go; the chip line of a family without an
// SPROM names none. New families are checked as they register.
#include <algorithm>

#include "app/family_factory.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 128, 0);

std::vector<std::string> RegisteredFamilies() {
  std::vector<std::string> names;
  for (const flows::FamilyRecord& f : flows::Families())
    if (FamilyWindowCreator(f)) names.emplace_back(f.name);
  return names;
}

class FamilyStatusColourTest : public SylvexDialogTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    // The delivered settings, whose algorithm images lie beside the program.
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    // The chip of the family's first series, as the chooser names it.
    const auto series = flows::FindFamilySeries(GetParam());
    ASSERT_TRUE(series.has_value());
    std::string name = series->name;
    if (name.ends_with(" Series")) name.resize(name.size() - 7);
    UseChip(name);
  }
};

TEST_P(FamilyStatusColourTest, RedUntilAChipAnswersGreenWhileConnected) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_TavrelM0.a")) GTEST_SKIP() << "no target images";
  const auto series = flows::FindFamilySeries(GetParam());
  ASSERT_TRUE(series.has_value());
  std::unique_ptr<CDialog> window = CFamilyFactory().Create(series->seriesIndex, &config, nullptr, series->seriesId);
  auto* d = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(d, nullptr);
  d->m_bBatchQuestionSuppressed = 1;
  auto colour = [&] { return ui::GetState(d->GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour; };
  COLORREF before = 0, connected = 0, after = 0;
  std::string chipLine;
  host.OnNextModal([&](CDialog&) {
    ui::PumpPending();
    before = colour();
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && colour() == kGreen; }))
        << Text(*d, IDC_STATUS_TEXT) << " state " << d->GetState();
    connected = colour();
    PumpUntil([&] { return !Text(*d, IDC_CHIP_INFO).empty(); });
    chipLine = Text(*d, IDC_CHIP_INFO);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) && colour() == kRed; }));
    after = colour();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(before, kRed);
  EXPECT_EQ(connected, kGreen);
  EXPECT_EQ(after, kRed);
  // A family without an SPROM names none in its chip line.
  const auto& regions = series->family->regions;
  if (std::none_of(regions.begin(), regions.end(),
                   [](const flows::RegionRow& r) { return r.kind == flows::kRegionSprom; })) {
    EXPECT_EQ(chipLine.find("SPROM"), std::string::npos) << chipLine;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyStatusColourTest, ::testing::ValuesIn(RegisteredFamilies()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillon::test
