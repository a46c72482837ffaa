// The Yoxmer engine through quillon-prog, in-process against a simulated
// Yoxmer chip: what it programs is read from the simulated chip's memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_factory.hpp"
#include "engine/prog_command.hpp"
#include "engine/yoxmer_engine.hpp"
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

bool YoxmerImagesBuilt() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer.a"); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class YoxmerEngine : public TempFolder, public ::testing::Test {
 protected:
  YoxmerEngine() : TempFolder("quillon-yoxmer") {}
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Yoxmer");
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
  const sim::ChipRegion& Region(const char* name) {
    const sim::ChipRegion* r = chip_->Profile().FindRegion(name);
    EXPECT_NE(r, nullptr) << name;
    static const sim::ChipRegion none{};
    return r ? *r : none;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::ostringstream out_, err_;
};

// The factory gives the Yoxmer key its own engine, with the nine region keys
// of its front ends bound to the settings.
TEST(YoxmerEngineObject, FactoryAndRegions) {
  CAppConfig_All settings;
  for (int id : {71, 81}) {
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, id, id, &settings);
    ASSERT_NE(dynamic_cast<engine::CChipProgrammerYoxmer*>(made.get()), nullptr) << id;
    EXPECT_EQ(made->GetChipInfo(), "");  // not connected
    const engine::RegionList list = made->GetRegions();
    std::vector<std::string> keys;
    for (const auto& e : list.entries) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"APROM", "APROMBank1", "APROMNS", "APROMNSBank1", "LDROM", "NVM", "OTP",
                                              "KS", "SPIM"}));
    list.entries[7].setSelected(true);
    list.entries[7].setFilePath("ks.bin");
    EXPECT_TRUE(settings.TavrelM55_program_ks);
    EXPECT_EQ(settings.TavrelM55_file_ks, "ks.bin");
    settings.TavrelM55_program_ks = false;
  }
  EXPECT_EQ(engine::YoxmerRowName("APROMBank1"), "APROM BANK1");
  EXPECT_EQ(engine::YoxmerRowName("apromnsbank1"), "APROM_NS BANK1");
  EXPECT_EQ(engine::YoxmerRowName("LDROM"), "LDROM");
  std::unique_ptr<engine::CChipProgrammer> bare;
  engine::CreateChipProgrammer(bare, 71, 71, nullptr);
  for (const auto& e : bare->GetRegions().entries) EXPECT_FALSE(e.getSelected) << e.key;
}

// Program, verify and read back the APROM, then LDROM by its key; every byte is checked in the simulated chip.
TEST_F(YoxmerEngine, ProgramVerifyReadThroughQuillonProg) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion& aprom = Region("APROM");
  const std::vector<uint8_t> image = Bytes(0x2403, 81);
  const std::string file = Write("aprom.bin", image);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(image.size())), image);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-V", file}), engine::kExitOk) << err_.str();
  std::vector<uint8_t> wrong = image;
  wrong[0x1234] ^= 0x11;
  EXPECT_EQ(Prog({"--family", "Yoxmer", "-V", Write("wrong.bin", wrong)}), engine::kExitFailed);
  const std::string back = (dir / "back.bin").string();
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-R", back}), engine::kExitOk) << err_.str();
  const std::vector<uint8_t> read = FileBytes(back);
  ASSERT_GE(read.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));

  const sim::ChipRegion& ldrom = Region("LDROM");
  const std::vector<uint8_t> boot = Bytes(0x800, 82);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", "LDROM", Write("ldrom.bin", boot)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(ldrom.base, static_cast<uint32_t>(boot.size())), boot);
  EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(image.size())), image);
}

// The chip has no data flash of its own: an NVM image is refused and never
// lands on LDROM.
TEST_F(YoxmerEngine, NvmImageNeverLandsOnLdrom) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion& ldrom = Region("LDROM");
  const std::vector<uint8_t> boot = Bytes(0x400, 84);
  ASSERT_TRUE(chip_->Load(ldrom.base, boot));
  EXPECT_NE(Prog({"--family", "Yoxmer", "-P", "NVM", Write("nvm.bin", Bytes(0x200, 85))}), engine::kExitOk);
  EXPECT_EQ(chip_->Peek(ldrom.base, static_cast<uint32_t>(boot.size())), boot);
}

}  // namespace
}  // namespace quillon::test
