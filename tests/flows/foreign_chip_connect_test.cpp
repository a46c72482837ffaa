// A chip of another family behind the adapter: the connect refuses it as an
// unknown chip at the clock it answered at, without driving a flash controller
// the chip does not have and without offering to erase it.
#include <gtest/gtest.h>

#include "flows/connect.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

struct ForeignCase {
  const char* name;
  const char* chip;  // the family whose default part the simulated chip is
  bool azkelorFlow;  // the Azkelor description, else the Sylvex one
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignChipConnect : public SylvexFlowTest, public ::testing::WithParamInterface<ForeignCase> {
 protected:
  void SetUp() override {
    SylvexFlowTest::SetUp();
    ice_.reset();
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    if (GetParam().azkelorFlow) {
      auto azkelor = std::make_unique<CICE_Azkelor<CICE_M0_Cache>>();
      azkelor->Open(0);
      groupIce_ = std::move(azkelor);
      desc_ = flows::TazrenGroupDescription(flows::AzkelorGroup());
    } else {
      ice_ = std::make_unique<SylvexIce>();
      ice_->Open(0);
    }
  }
  void TearDown() override {
    groupIce_.reset();
    SylvexFlowTest::TearDown();
  }
  CICE& Ice() { return groupIce_ ? *groupIce_ : *ice_; }

  std::unique_ptr<CICE> groupIce_;
};

TEST_P(ForeignChipConnect, IsAnUnknownChipAtTheFirstClock) {
  if (!HaveImages()) GTEST_SKIP();
  const bool azkelor = GetParam().azkelorFlow;
  flows::LoadAlgorithmFiles(Ice(), algorithms_,
                            ImageFile(azkelor ? "RandAlgorithm_Azkelor.a" : "RandAlgorithm_TavrelM0.a"),
                            ImageFile(azkelor ? "FlashAlgorithm_Azkelor.a" : "FlashAlgorithm_TavrelM0.a"));
  flows::ChipLayout layout;
  uint32_t clock = 4000;
  flows::ConnectOptions o;
  EXPECT_EQ(flows::ConnectTarget(Ice(), desc_, algorithms_, layout, clock, o, events_, nullptr),
            flows::ConnectResult::Disconnect);
  EXPECT_EQ(clock, 4000u);  // no link fault: no retry at a slower clock
  ASSERT_EQ(events_.questions.size(), 1u);
  // The refusal names the chip the catalogue knows, so that its window can be chosen.
  const std::string& text = events_.questions[0].text;
  EXPECT_EQ(text.rfind("Target flash is unknown. The chip attached is ", 0), 0u) << text;
  EXPECT_NE(text.find(std::string("of the ") + GetParam().chip), std::string::npos) << text;
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::Ok);
}

INSTANTIATE_TEST_SUITE_P(Chips, ForeignChipConnect,
                         ::testing::Values(ForeignCase{"AzkelorChipSylvexFlow", "Azkelor", false},
                                           ForeignCase{"SylvexChipAzkelorFlow", "Sylvex", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
