// The Krivax/Luzmor engine through quillon-prog, in-process against a
// simulated Krivax chip: the chip settings it writes are read from the
// simulated chip and seen taking effect after a power cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_factory.hpp"
#include "engine/luzmor_engine.hpp"
#include "engine/prog_command.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

bool KrivaxImagesBuilt() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a"); }

std::vector<uint8_t> WordBytes(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

class LuzmorEngine : public TempFolder, public ::testing::Test {
 protected:
  LuzmorEngine() : TempFolder("quillon-luzmor") {}
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Krivax");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  int Prog(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return engine::RunProg(args, out_, err_);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::ostringstream out_, err_;
};

TEST(LuzmorEngineObject, BothKeysGetTheEngine) {
  for (int id : {47, 91}) {
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, id, id, nullptr);
    EXPECT_NE(dynamic_cast<engine::CChipProgrammerLuzmor*>(made.get()), nullptr) << id;
  }
}

// The boundary is written over the erased word, refused when it is out of
// place, accepted again when it is the same, refused when it would change,
// and splits the flash after the power cycle.
TEST_F(LuzmorEngine, NonSecureBoundaryTakesEffectAfterAPowerCycle) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  const uint32_t nscba = chip_->Profile().nscbaAddress;
  ASSERT_NE(nscba, 0u);
  const std::vector<uint8_t> erased(4, 0xFF);
  ASSERT_EQ(chip_->Peek(nscba, 4), erased);
  struct Refused {
    const char* value;
    const char* text;
  };
  for (const Refused& r : {Refused{"0x20100", "is not aligned to the flash page size"},
                           Refused{"0", "must be inside the APROM and leave a non-empty secure region"},
                           Refused{"0x7FFFF000", "must be inside the APROM"}}) {
    EXPECT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", r.value}), engine::kExitFailed) << r.value;
    EXPECT_NE(err_.str().find(r.text), std::string::npos) << err_.str();
    EXPECT_EQ(chip_->Peek(nscba, 4), erased) << r.value;
  }
  ASSERT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", "0x20000"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), WordBytes(0x20000));
  chip_->PowerCycle();
  EXPECT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", "0x20000"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", "0x10000"}), engine::kExitFailed);
  EXPECT_NE(err_.str().find("NSCBA is already programmed to 0x00020000 and cannot be changed to 0x00010000"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), WordBytes(0x20000));

  // The non-secure APROM now starts at the boundary.
  const std::vector<uint8_t> image = Bytes(0x800, 91);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-P", "APROMNS", Write("ns.bin", image)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x20000, static_cast<uint32_t>(image.size())), image);
}

// Program, verify and read back the APROM through the engine.
TEST_F(LuzmorEngine, ProgramVerifyRead) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x1803, 92);
  const std::string file = Write("aprom.bin", image);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-V", file}), engine::kExitOk) << err_.str();
  const std::string back = (dir / "back.bin").string();
  ASSERT_EQ(Prog({"--family", "Luzmor", "-R", back}), engine::kExitOk) << err_.str();
  std::vector<uint8_t> wrong = image;
  wrong[0x801] ^= 0x40;
  EXPECT_EQ(Prog({"--family", "Luzmor", "-V", Write("wrong.bin", wrong)}), engine::kExitFailed);
}

}  // namespace
}  // namespace quillon::test
