// The voice chips' region plans run by the one executor on the simulated Klozar
// chip: the bytes around a region inside its erase units survive the erase, the
// region holds its image afterwards, a verify without programming names the
// region and the first byte that is not erased, a stop leaves the chip alone, and
// the whole-chip erase empties the chip and takes its algorithms back.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "drivers/axf.hpp"
#include "flows/families/voice.hpp"
#include "flows/plan_executor.hpp"
#include "flows/target_watch.hpp"
#include "link/cice_exception.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

std::vector<uint8_t> CountingBytes(size_t n) {
  std::mt19937 g(3);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

class VoicePlanRunTest : public ::testing::Test {
 protected:
  using KlozarIce = CICE_Klozar<CICE_M0_Cache>;

  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Klozar");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_ = std::make_unique<KlozarIce>();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    ice_->SetClockAndPower(1000, 3300, true);
    desc_ = flows::VoiceDescription({0x20000000u, 512});
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Klozar_ROM.a")); }
  // The chip made ready and the region's algorithm loaded, as the window does.
  void Prepare() {
    try {
      flows::PrepareVoiceChip(*ice_, desc_);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    algorithms_.flash = std::make_unique<CAxf_M0>(ice_.get());
    ASSERT_TRUE(algorithms_.flash->LoadFile(ImageFile("FlashAlgorithm_Klozar_ROM.a")));
    try {
      flows::DownloadAlgorithms(*ice_, desc_, algorithms_, 4096, false);
      unit_ = algorithms_.flash->GetErasePageSize(0);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    page_ = std::max<uint32_t>(algorithms_.flash->GetFlashDevice()->szPage, 4);
    if (unit_ == 0) unit_ = page_;
  }
  flows::ProgramOutcome Run(const flows::VoiceRegionJob& job) {
    const flows::ProgramPlan plan = flows::PlanVoiceRegion(desc_, job, unit_, page_, 4096);
    return flows::RunPlan(*ice_, desc_, algorithms_, plan, events_);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<KlozarIce> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  RecordingEvents events_;
  uint32_t page_ = 0, unit_ = 0;
};

TEST_F(VoicePlanRunTest, ARegionInsideItsEraseUnitsKeepsItsNeighbours) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Prepare();
  const uint32_t base = 0x4000 + unit_ / 2 + 3, size = unit_ + 0x41;
  const uint32_t from = base - base % unit_, to = (base + size + unit_ - 1) / unit_ * unit_;
  ASSERT_TRUE(chip_->Load(from - 0x10, std::vector<uint8_t>(to - from + 0x20, 0x5A)));
  const std::vector<uint8_t> image = CountingBytes(size);
  try {
    const flows::ProgramOutcome out = Run({"Voice", true, true, true, base, size, image, 0});
    EXPECT_TRUE(out.completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(base, size), image);
  EXPECT_EQ(chip_->Peek(from - 0x10, base - from + 0x10), std::vector<uint8_t>(base - from + 0x10, 0x5A));
  EXPECT_EQ(chip_->Peek(base + size, to - base - size + 0x10), std::vector<uint8_t>(to - base - size + 0x10, 0x5A));
}

TEST_F(VoicePlanRunTest, AVerifyWithoutProgrammingNamesTheRegionAndTheFirstByteNotErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Prepare();
  const uint32_t base = 0x6000;
  ASSERT_TRUE(chip_->Load(base + 6, std::vector<uint8_t>{0x12}));
  try {
    Run({"SerialNumber", false, false, true, base, 4, {}, 0});
    FAIL() << "a byte that is not erased passed";
  } catch (const CICEException& e) {
    const std::string text = e.GetText();
    EXPECT_EQ(text.rfind(flows::VerifyFailureText(desc_.program, flows::kRegionSerialNumber), 0), 0u) << text;
    EXPECT_NE(text.find("First difference at 0x00006006."), std::string::npos) << text;
  }
  EXPECT_EQ(chip_->Peek(base + 6, 1), std::vector<uint8_t>{0x12});
}

TEST_F(VoicePlanRunTest, AStopLeavesTheChipAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Prepare();
  const std::vector<uint8_t> kept(unit_, 0x33);
  ASSERT_TRUE(chip_->Load(0x2000, kept));
  events_.stop = true;
  try {
    const flows::ProgramOutcome out =
        Run({"APROM", true, true, true, 0x2000, unit_, std::vector<uint8_t>(unit_, 1), 0x2000 + unit_});
    EXPECT_FALSE(out.completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x2000, unit_), kept);
}

TEST_F(VoicePlanRunTest, TheWholeChipEraseEmptiesTheChipAndTakesTheAlgorithmsBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Prepare();
  // The window's algorithms as it loaded them: the voice chips' pages travel
  // plain, with no random image beside the flash one.
  algorithms_.withoutRandom = true;
  const auto aprom = chip_->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  ASSERT_TRUE(chip_->Load(aprom->base, CountingBytes(0x800)));
  ASSERT_TRUE(chip_->Load(aprom->base + aprom->size - 0x10, std::vector<uint8_t>(0x10, 0x42)));
  try {
    EXPECT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 1000, &algorithms_, 4096, events_, nullptr, true),
              flows::EraseResult::Erased);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(aprom->base, aprom->size), std::vector<uint8_t>(aprom->size, 0xFF)) << "the APROM is not blank";
  // The algorithms taken back run: a region programs after the erase.
  const std::vector<uint8_t> image = CountingBytes(unit_);
  try {
    EXPECT_TRUE(Run({"APROM", true, true, true, 0x1000, unit_, image, 0x1000 + unit_}).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x1000, unit_), image);
}

}  // namespace
}  // namespace quillon::test
