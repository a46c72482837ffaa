// A chip the adapter programs by its own in-circuit commands (the simulated
// 8051 chip) as a port of the plan: its pages erased, the image programmed and
// compared with no flash algorithm loaded; what lands is read from the
// simulated chip's memory.
#include <gtest/gtest.h>

#include "flows/icp_port.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

class IcpPortPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::SimAdapterConfig cfg;
    cfg.chip8051.flashSize = 16 * 1024;
    cfg.only8051 = true;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_.Open(0);
    ASSERT_TRUE(ice_.Set_Config(1000, 0x800, 5000, false, nullptr, 0, true, nullptr));
    // Programming mode, as the 8051 connect enters it.
    ice_.MCU_RESET(0, 5, 0, 0);
    ice_.MCU_RESET(5, 5, 0, 0);
    ASSERT_TRUE(adapter_->Target8051().InProgrammingMode());
    layout_.regions.push_back({flows::kRegionAprom, 0, 0x3000, kPage});
  }
  void TearDown() override {
    ice_.Close();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  flows::ProgramOutcome Run(const std::vector<uint8_t>& image, uint32_t at, bool compareOnly) {
    std::vector<flows::RegionImage> images(1);
    images[0].kind = flows::kRegionAprom;
    images[0].name = "APROM";
    images[0].segments = {{0, image}};
    images[0].start = at;
    flows::ProgramOptions o;
    o.compareOnly = compareOnly;
    o.leaveChip = true;
    o.portRegions.push_back({flows::kRegionAprom, kPage, kPage, std::nullopt, true});
    const flows::ProgramPlan plan = flows::PlanProgram(d_, layout_, images, o);
    flows::IcpPort port(ice_);
    // No flash algorithm: the adapter's commands do it all.
    flows::Algorithms none;
    return flows::RunPlan(ice_, d_, none, plan, events_, {{flows::kRegionAprom, &port}});
  }

  static constexpr uint32_t kPage = 128;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICE ice_;
  flows::FamilyDescription d_;
  flows::ChipLayout layout_;
  RecordingEvents events_;
};

TEST_F(IcpPortPlan, ErasesTheImagesPagesProgramsAndComparesIt) {
  sim::Chip8051& chip = adapter_->Target8051();
  const std::vector<uint8_t> before(0x400, 0x00);
  ice_.WriteFlashBuffer(0, before.data(), static_cast<uint32_t>(before.size()));
  const std::vector<uint8_t> image = Bytes(0x1A3, 61);

  const flows::ProgramOutcome out = Run(image, 0x100, false);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(chip.Peek(0x100, 0x1A3), image);
  // The image's pages erased past its end, the pages around them as they were.
  EXPECT_EQ(chip.Peek(0x2A3, 0x300 - 0x2A3), std::vector<uint8_t>(0x300 - 0x2A3, 0xFF));
  EXPECT_EQ(chip.Peek(0, 0x100), std::vector<uint8_t>(0x100, 0x00));
  EXPECT_EQ(chip.Peek(0x300, 0x100), std::vector<uint8_t>(0x100, 0x00));
  ASSERT_TRUE(out.readBack.count(flows::kRegionAprom));
  EXPECT_EQ(out.readBack.at(flows::kRegionAprom), image);

  EXPECT_TRUE(Run(image, 0x100, true).completed);
  std::vector<uint8_t> wrong = image;
  wrong[0x40] ^= 0xA5;
  try {
    Run(wrong, 0x100, true);
    ADD_FAILURE() << "a difference passed the compare";
  } catch (const CICEException& e) {
    EXPECT_NE(std::string(e.GetText()).find("First difference at 0x00000140."), std::string::npos) << e.GetText();
  }
}

}  // namespace
}  // namespace quillon::test
