// quillon-prog's -W NSCBA on the two families that keep the non-secure
// boundary word among their CONFIG words, in-process against their simulated
// chips: the word is written only over its erased value, refused out of place
// or from the non-secure side, and the chip runs with it after a reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/prog_command.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> BoundaryBytes(uint32_t w) {
  return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

class ConfigBoundary : public TempFolder, public ::testing::TestWithParam<const char*> {
 protected:
  ConfigBoundary() : TempFolder("quillon-config-boundary") {}
  void SetUp() override {
    if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Novrix.a"))
      GTEST_SKIP() << "target images not built";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void MakeChip(bool secureDebug) {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(GetParam());
    ASSERT_TRUE(profile.has_value()) << GetParam();
    profile->secureDebug = secureDebug;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  }
  int Prog(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::vector<std::string> all = {"--family", GetParam()};
    all.insert(all.end(), args.begin(), args.end());
    return engine::RunProg(all, out_, err_);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::ostringstream out_, err_;
};

TEST_P(ConfigBoundary, WrittenOnceOverTheErasedWordAndTakenAtReset) {
  MakeChip(true);
  const uint32_t nscba = chip_->Profile().nscbaAddress;
  ASSERT_NE(nscba, 0u);
  const std::vector<uint8_t> erased(4, 0xFF);
  ASSERT_EQ(chip_->Peek(nscba, 4), erased);
  EXPECT_EQ(chip_->NonSecureBoundary(), 0xFFFFFFFFu);
  struct Refused {
    const char* value;
    const char* text;
  };
  for (const Refused& r : {Refused{"0x20100", "is not aligned to the flash page size"},
                           Refused{"0", "must be inside the APROM and leave a non-empty secure region"},
                           Refused{"0x7FFFE000", "must be inside the APROM"}}) {
    EXPECT_EQ(Prog({"-W", "NSCBA", r.value}), engine::kExitFailed) << r.value;
    EXPECT_NE(err_.str().find(r.text), std::string::npos) << err_.str();
    EXPECT_EQ(chip_->Peek(nscba, 4), erased) << r.value;
  }
  ASSERT_EQ(Prog({"-W", "NSCBA", "0x20000"}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("NSCBA written."), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), BoundaryBytes(0x20000));
  // The chip runs with the boundary from its next reset on.
  chip_->PowerCycle();
  EXPECT_EQ(chip_->NonSecureBoundary(), 0x20000u);
  EXPECT_EQ(Prog({"-W", "NSCBA", "0x20000"}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("nothing to do"), std::string::npos) << err_.str();
  EXPECT_EQ(Prog({"-W", "NSCBA", "0x10000"}), engine::kExitFailed);
  EXPECT_NE(err_.str().find("NSCBA is already programmed to 0x00020000 and cannot be changed to 0x00010000"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), BoundaryBytes(0x20000));
}

// A debugger that reaches only the chip's non-secure side writes neither the
// boundary nor the CONFIG words: refused before anything is written.
TEST_P(ConfigBoundary, TheNonSecureSideWritesNoChipSettings) {
  MakeChip(false);
  const uint32_t nscba = chip_->Profile().nscbaAddress;
  ASSERT_NE(nscba, 0u);
  const std::vector<uint8_t> before = chip_->Peek(nscba, 4);
  EXPECT_EQ(Prog({"-W", "NSCBA", "0x20000"}), engine::kExitFailed);
  EXPECT_NE(err_.str().find("NSCBA can only be programmed from the secure debug domain."), std::string::npos)
      << err_.str();
  EXPECT_EQ(Prog({"-W", "CFG", "0xFFFFFF7F"}), engine::kExitFailed);
  EXPECT_NE(err_.str().find("CONFIG can only be programmed from the secure debug domain."), std::string::npos)
      << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), before);
}

INSTANTIATE_TEST_SUITE_P(Families, ConfigBoundary, ::testing::Values("Novrix", "Ozlenar"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quillon::test
