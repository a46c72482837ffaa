// quillon-prog's region switches, the command line's own code in this process
// over the in-process hub: each region a family's record names is programmed,
// compared and read back, and what it wrote is read from the simulated chip's
// memory; a chip that grants only its non-secure side takes the image in its
// non-secure flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "engine/engine_factory.hpp"
#include "engine/session_engine.hpp"
#include "engine/prog_command.hpp"
#include "flows/families/nyxar.hpp"
#include "flows/families/quzane.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "flows/families/yoxmer.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/intel_hex.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

class ProgRegions : public ProgSimTest<::testing::Test> {
 protected:
  ProgRegions() : ProgSimTest("quillon-prog-regions") {}
  // The catalogue part's chip, its secure side's debug protection as given.
  void MakeChip(const char* part, bool secureDebug = true) {
    ASSERT_TRUE(MakePartChip(part, [secureDebug](sim::ChipProfile& p) { p.secureDebug = secureDebug; })) << part;
  }
};

struct RegionCase {
  const char* family;     // --family
  const char* part;       // the simulated chip
  const char* region;     // as given on the command line
  const char* simRegion;  // the simulated chip's region that holds it
  size_t size;
};

class ProgRegionCases : public ProgRegions, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(ProgRegionCases, ProgramsComparesAndReadsBackTheRegion) {
  const RegionCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeChip(c.part));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion* where = chip_->Profile().FindRegion(c.simRegion);
  ASSERT_NE(where, nullptr) << c.simRegion;
  // What the main flash held stays where the region is another.
  const std::vector<uint8_t> main = Bytes(0x200, 40);
  const bool other = std::string(c.simRegion) != "APROM";
  const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
  const uint32_t mainBase = aprom ? aprom->base : 0;
  if (other) {
    ASSERT_TRUE(chip_->Load(mainBase, main));
  }
  const std::vector<uint8_t> image = Bytes(c.size, 41);
  const std::string file = Write("image.bin", image);

  ASSERT_EQ(Prog({"--family", c.family, "-P", c.region, file}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("Programming flash, OK!"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(where->base, static_cast<uint32_t>(image.size())), image);
  if (other) {
    EXPECT_EQ(chip_->Peek(mainBase, 0x200), main);
  }

  ASSERT_EQ(Prog({"--family", c.family, "-V", c.region, file}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find(" matches " + file), std::string::npos) << err_.str();

  const std::string back = PathOf("back.bin");
  ASSERT_EQ(Prog({"--family", c.family, "-R", c.region, back}), engine::kExitOk) << err_.str();
  const std::vector<uint8_t> read = ReadAll(back);
  ASSERT_GE(read.size(), image.size());
  // The whole region as the chip holds it.
  EXPECT_EQ(read, chip_->Peek(where->base, static_cast<uint32_t>(read.size())));

  // A byte the chip does not hold fails the compare where it differs.
  std::vector<uint8_t> wrong = image;
  wrong[0x21] ^= 0x5A;
  const std::string wrongFile = Write("wrong.bin", wrong);
  ASSERT_EQ(Prog({"--family", c.family, "-V", c.region, wrongFile}), engine::kExitFailed) << err_.str();
  char at[48];
  std::snprintf(at, sizeof at, "First difference at 0x%08X.", static_cast<unsigned>(where->base + 0x21));
  EXPECT_NE(err_.str().find(at), std::string::npos) << err_.str();

  // A one-time area written again with other bytes would hold both files
  // ANDed: the write is refused before anything is written, naming the first
  // word that differs, the first file stays, and no compare is said to have
  // passed. The same file again finds its words already there.
  if (std::string(c.simRegion) != "OTP") return;
  ASSERT_EQ(Prog({"--family", c.family, "-P", c.region, file}), engine::kExitOk) << err_.str();
  ASSERT_EQ(Prog({"--family", c.family, "-P", c.region, wrongFile}), engine::kExitFailed) << err_.str();
  std::snprintf(at, sizeof at, "The OTP is already programmed at 0x%08X!", static_cast<unsigned>(where->base + 0x20));
  EXPECT_NE(err_.str().find(at), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("the chip is unchanged"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("Verify OK"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(where->base, static_cast<uint32_t>(image.size())), image);
}

// One family of each group, each region its record names that a fresh chip has.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Families, ProgRegionCases, ::testing::Values(
    RegionCase{"Sylvex", "Sylvex", "APROM", "APROM", 0x1203},
    RegionCase{"Sylvex", "Sylvex", "ldrom", "LDROM", 0x803},
    RegionCase{"Sylvex", "Sylvex", "SPROM", "SPROM", 0x100},
    RegionCase{"Axmoor", "Axmoor", "LDROM", "LDROM", 0x603},
    RegionCase{"Pravex", "Pravex", "LDROM", "LDROM", 0x803},
    RegionCase{"Gluvex", "Gluvex", "LDROM", "LDROM", 0x803},
    RegionCase{"Gluvex", "Gluvex", "SPROM", "SPROM", 0x100},
    RegionCase{"Hozmar", "Hozmar", "LDROM", "LDROM", 0x803},
    RegionCase{"Ixtral", "Ixtral", "LDROM", "LDROM", 0x803},
    RegionCase{"Drazmir", "Drazmir", "LDROM", "LDROM", 0x803},
    RegionCase{"Uzvarn", "Wozrik", "LDROM", "LDROM", 0x803},
    RegionCase{"Fexmar", "VZR527ZE2AE", "LDROM", "LDROM", 0x603},
    RegionCase{"Jozrek", "Jozrek", "LDROM", "LDROM", 0x803},
    RegionCase{"Frazzik", "Frazzik", "LDROM", "LDROM", 0x803},
    RegionCase{"Novrix", "Novrix", "LDROM", "LDROM", 0x803},
    RegionCase{"Novrix", "Novrix", "data flash", "DATA", 0x803},
    RegionCase{"Ozlenar", "Ozlenar", "LDROM", "LDROM", 0x803},
    RegionCase{"Ozlenar", "Ozlenar", "D-Flash 1", "DFLASH1", 0x1803},
    RegionCase{"Krivax", "Krivax", "LDROM", "LDROM", 0x803},
    RegionCase{"Wexlor", "WXL010SE3AE", "LDROM", "LDROM", 0x603},
    RegionCase{"Yazrel", "YZR123SE3AE", "SPROM2", "SPROM2", 0x100},
    RegionCase{"haxvel", "Ilzmor", "APROM", "APROM", 0x1203},
    RegionCase{"Klozar", "Lexvorn", "APROM", "APROM", 0x1203},
    RegionCase{"klozar", "Mizrok", "APROM", "APROM", 0x1203},
    // One-time areas the command line writes as the window's Start does.
    RegionCase{"Yoxmer", "Yoxmer", "OTP", "OTP", 0x40},
    RegionCase{"Nivzoran", "Nivzoran", "otp", "OTP", 0x40},
    RegionCase{"Jozrek", "Jozrek", "OTP", "OTP", 0x40},
    RegionCase{"Hozmar", "Hozmar", "OTP", "OTP", 0x40}),
    [](const auto& info) {
      std::string name = std::string(info.param.family) + "_" + info.param.simRegion;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });
// clang-format on

// A region the chip's CONFIG words leave empty (a fresh Sylvex has no data
// flash) is refused alike by -P, -V and -R, before the chip changes.
TEST_F(ProgRegions, ARegionTheChipLeavesEmptyIsRefusedAlikeByEveryOperation) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Sylvex"));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> main = Bytes(0x200, 42);
  ASSERT_TRUE(chip_->Load(0, main));
  const std::string file = Write("data.bin", Bytes(0x100, 43));
  const std::string back = PathOf("back.bin");
  const std::string said = "Region not present on this chip: it has no Data Flash as it is set now.";
  for (const std::vector<std::string>& op :
       {std::vector<std::string>{"-P", "DATA", file}, std::vector<std::string>{"-V", "DATA", file},
        std::vector<std::string>{"-R", "DATA", back}}) {
    std::vector<std::string> args{"--family", "Sylvex"};
    args.insert(args.end(), op.begin(), op.end());
    EXPECT_EQ(Prog(args), engine::kExitFailed) << op[0];
    EXPECT_NE(err_.str().find(said), std::string::npos) << op[0] << ": " << err_.str();
    EXPECT_EQ(chip_->Peek(0, 0x200), main) << op[0];
  }
  EXPECT_FALSE(fs::exists(back));
}

// No Zelvix part has the SPIM interface: -P, -V and -R SPIM on a chip that
// grants secure debug are refused alike, naming the part's lack (not a secure
// debug the chip already grants), and a flash wired to the board stays as it
// was.
TEST_F(ProgRegions, ZelvixSpimIsRefusedForThePartsLackOfTheInterface) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Zelvix"));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  auto board = std::make_shared<sim::SpiFlash>(1u << 20);
  const std::vector<uint8_t> held = Bytes(0x200, 45);
  ASSERT_TRUE(board->Load(0, held));
  ASSERT_TRUE(chip_->AttachExternalFlash(board));
  const std::string file = Write("spim.bin", Bytes(0x100, 46));
  const std::string back = PathOf("back.bin");
  for (const std::vector<std::string>& op :
       {std::vector<std::string>{"-P", "SPIM", file}, std::vector<std::string>{"-V", "SPIM", file},
        std::vector<std::string>{"-R", "SPIM", back}}) {
    std::vector<std::string> args{"--family", "Zelvix"};
    args.insert(args.end(), op.begin(), op.end());
    EXPECT_EQ(Prog(args), engine::kExitFailed) << op[0];
    EXPECT_NE(err_.str().find("This part has no SPIM interface"), std::string::npos) << op[0] << ": " << err_.str();
    EXPECT_EQ(err_.str().find("secure debug"), std::string::npos) << op[0] << ": " << err_.str();
    EXPECT_EQ(board->Read(0, 0x200), held) << op[0];
  }
  EXPECT_FALSE(fs::exists(back));
}

// The Ozlenar second data flash and its EEPROM emulation, which the
// data-flash controller word (bit 5 clear) switches on at a reset: off, the
// data flash reaches its last byte and no EEPROM is there; on, its last 8 KiB
// are the emulation's, whose 256 bytes take the EEPROM's image while the data
// flash's own bytes there stay as they were.
TEST_F(ProgRegions, OzlenarSecondDataFlashGivesItsTopToTheEepromEmulationOnlyWhileItIsOn) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Ozlenar"));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion* df1 = chip_->Profile().FindRegion("DFLASH1");
  const sim::ChipRegion* eeprom = chip_->Profile().FindRegion("EEPROM");
  ASSERT_NE(df1, nullptr);
  ASSERT_NE(eeprom, nullptr);
  const uint32_t dfmc = chip_->Profile().dataFlashControlAddress;
  ASSERT_NE(dfmc, 0u);
  const std::vector<std::string> ozlenar = {"--family", "Ozlenar"};
  auto prog = [&](std::vector<std::string> more) {
    std::vector<std::string> args = ozlenar;
    args.insert(args.end(), more.begin(), more.end());
    return Prog(args);
  };

  // Off (the word erased): the whole 64 KiB, its last page included.
  const std::vector<uint8_t> whole = Bytes(df1->size, 44);
  ASSERT_EQ(prog({"-P", "D-Flash 1", Write("whole.bin", whole)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(df1->base, df1->size), whole);
  const std::vector<uint8_t> eepromBefore = chip_->Peek(eeprom->base, eeprom->size);
  const std::string eepromFile = Write("eeprom.bin", Bytes(eeprom->size, 45));
  EXPECT_EQ(prog({"-P", "EEPROM", eepromFile}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("it has no EEPROM as it is set now. EEPROM function is not enabled!"), std::string::npos)
      << err_.str();
  EXPECT_EQ(err_.str().find("Verify OK"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(df1->base, df1->size), whole);
  EXPECT_EQ(chip_->Peek(eeprom->base, eeprom->size), eepromBefore);

  // On, secure (bit 6 set), the whole data flash secure: the data flash ends
  // 8 KiB early and the EEPROM takes its image.
  const uint8_t on[4] = {0xDF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(chip_->Load(dfmc, on));
  EXPECT_EQ(prog({"-P", "D-Flash 1", Write("whole.bin", whole)}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("does not fit the region"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(df1->base, df1->size), whole);
  const std::vector<uint8_t> eepromImage = ReadAll(eepromFile);
  ASSERT_EQ(prog({"-P", "EEPROM", eepromFile}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(eeprom->base, eeprom->size), eepromImage);
  EXPECT_EQ(chip_->Peek(df1->base, df1->size), whole);
  ASSERT_EQ(prog({"-R", "EEPROM", PathOf("eeprom-back.bin")}), engine::kExitOk) << err_.str();
  EXPECT_EQ(ReadAll(PathOf("eeprom-back.bin")), eepromImage);
  const std::vector<uint8_t> below(whole.begin(), whole.end() - 0x2000);
  ASSERT_EQ(prog({"-P", "D-Flash 1", Write("below.bin", below)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(df1->base, df1->size), whole);
  EXPECT_EQ(chip_->Peek(eeprom->base, eeprom->size), eepromImage);
}

// The Nyxar OTP from the command line as from the window: on a blank chip the
// entries land in the chip with no word of a page erase (a one-time area has
// none); entries written again are refused with the chip's own text, and the
// OTP and the flash keep what they hold.
TEST_F(ProgRegions, NyxarOtpIsWrittenOnceAndAWrittenEntryRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("NYX301KJ8AE"));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> main = Bytes(0x200, 44);
  ASSERT_TRUE(chip_->Load(0, main));
  const std::vector<uint8_t> otp = Bytes(8, 45);
  const std::string file = Write("otp.bin", otp);
  ASSERT_EQ(Prog({"--family", "Nyxar", "-P", "OTP", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(err_.str().find("erase"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 8), otp);
  EXPECT_TRUE(chip_->Peek(flows::kNyxarOtpBase + 8, flows::kNyxarOtpSize - 8) ==
              std::vector<uint8_t>(flows::kNyxarOtpSize - 8, 0xFF));

  const std::string back = PathOf("otp-back.bin");
  ASSERT_EQ(Prog({"--family", "Nyxar", "-R", "OTP", back}), engine::kExitOk) << err_.str();
  EXPECT_EQ(ReadAll(back), chip_->Peek(flows::kNyxarOtpBase, flows::kNyxarOtpSize));

  const std::vector<uint8_t> other = Bytes(8, 46);
  const std::string again = Write("otp-again.bin", other);
  EXPECT_EQ(Prog({"--family", "Nyxar", "-P", "OTP", again}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("The OTP Index 0 is already programmed!"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 8), otp);
  EXPECT_TRUE(chip_->Peek(flows::kNyxarOtpBase + 8, flows::kNyxarOtpSize - 8) ==
              std::vector<uint8_t>(flows::kNyxarOtpSize - 8, 0xFF));
  EXPECT_EQ(chip_->Peek(0, 0x200), main);
}

struct SpiCase {
  const char* family;
  const char* part;
  // "SPI_Flash.ini" beside the file names the algorithm and the offset (else
  // the family's settings name the algorithm, and the flash starts at 0).
  bool ini;
};

class ProgSpiFlash : public ProgRegions, public ::testing::WithParamInterface<SpiCase> {};

// The board's SPI flash is a region of the family: programmed, compared and
// read back through the plan, what it holds read from the simulated flash; the
// chip's own flash stays as it was.
TEST_P(ProgSpiFlash, ProgramsComparesAndReadsBackTheBoardsSpiFlash) {
  const SpiCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeChip(c.part));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  auto flash = std::make_shared<sim::SpiFlash>(0x40000u);
  ASSERT_TRUE(chip_->AttachExternalFlash(flash));
  ASSERT_TRUE(flash->Load(0, std::vector<uint8_t>(0x4000, 0x00)));
  const std::vector<uint8_t> main = Bytes(0x200, 42);
  ASSERT_TRUE(chip_->Load(0, main));
  const uint32_t offset = c.ini ? 0x1000 : 0;
  if (c.ini)
    Write("SPI_Flash.ini", std::string("[") + c.family + "]\nProgramAlgorithm=" +
                               (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Klozar_SPI.a").string() +
                               "\nProgramOffset=0x1000\n");
  const std::vector<uint8_t> image = Bytes(0x1234, 43);
  const std::string file = Write("spi.bin", image);

  ASSERT_EQ(Prog({"--family", c.family, "-P", "SPI flash", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(flash->Read(offset, static_cast<uint32_t>(image.size())), image);
  // The rest of the image's last sector erased (kept as it was where the
  // family keeps what its erase units hold around an image), what lies past
  // it as it was.
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(c.family);
  ASSERT_TRUE(series.has_value());
  const uint8_t rest = series->description.program.keepEraseUnitEdges ? 0x00 : 0xFF;
  EXPECT_EQ(flash->Read(offset + 0x1234, 0x2000 - 0x1234), std::vector<uint8_t>(0x2000 - 0x1234, rest));
  EXPECT_EQ(flash->Read(offset + 0x2000, 0x1000), std::vector<uint8_t>(0x1000, 0x00));
  EXPECT_EQ(chip_->Peek(0, 0x200), main);

  ASSERT_EQ(Prog({"--family", c.family, "-V", "spi flash", file}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find(" matches " + file), std::string::npos) << err_.str();

  const std::string back = PathOf("back.bin");
  ASSERT_EQ(Prog({"--family", c.family, "-R", "SPI flash", back}), engine::kExitOk) << err_.str();
  EXPECT_EQ(ReadAll(back), flash->Read(offset, 0x40000u - offset));

  std::vector<uint8_t> wrong = image;
  wrong[0x21] ^= 0x5A;
  const std::string wrongFile = Write("wrong.bin", wrong);
  ASSERT_EQ(Prog({"--family", c.family, "-V", "SPI flash", wrongFile}), engine::kExitFailed) << err_.str();
  char at[48];
  std::snprintf(at, sizeof at, "First difference at 0x%08X.", static_cast<unsigned>(offset + 0x21));
  EXPECT_NE(err_.str().find(at), std::string::npos) << err_.str();
}

INSTANTIATE_TEST_SUITE_P(Families, ProgSpiFlash,
                         ::testing::Values(SpiCase{"Sylvex", "Sylvex", true}, SpiCase{"Uzvarn", "Wozrik", false},
                                           SpiCase{"Rozvek", "Rozvek", false}, SpiCase{"Haxvel", "Haxvel", false}),
                         [](const auto& info) { return std::string(info.param.family); });

// The Haxvel series' first part, a Jivrax part, keeps its program in the
// board's SPI flash: the main job writes that flash, and a run that writes the
// part's APROM is refused with nothing touched.
TEST_F(ProgRegions, TheHaxvelMainJobWritesTheJivraxPartsBoardFlash) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Haxvel"));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_NE(flash, nullptr) << "the Haxvel board carries its SPI flash";
  const std::vector<uint8_t> main = chip_->Peek(0, 0x2000);
  const std::vector<uint8_t> image = Bytes(0x1A05, 47);
  const std::string file = Write("voice.bin", image);

  ASSERT_EQ(Prog({"--family", "Haxvel", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("Programming flash, OK!"), std::string::npos) << err_.str();
  EXPECT_EQ(flash->Read(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0, 0x2000), main);
  ASSERT_EQ(Prog({"--family", "Haxvel", "-V", file}), engine::kExitOk) << err_.str();

  const std::string app = Write("app.bin", Bytes(0x1203, 48));
  ASSERT_EQ(Prog({"--family", "Haxvel", "-P", "APROM", app}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("take only their SPI flash"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(0, 0x2000), main);
  EXPECT_EQ(flash->Read(0, static_cast<uint32_t>(image.size())), image);
}

// The Yoxmer board's SPI flash on the chip's general SPI port beside the SPIM
// device: programmed, compared and read back from the second board device;
// the SPIM device stays as it was.
TEST_F(ProgRegions, YoxmerSpiFlashIsTheSecondBoardDevice) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Yoxmer"));
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / flows::kYoxmerSpiAlgorithm)) GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> spi = chip_->SecondExternalFlash(), spim = chip_->ExternalFlash();
  ASSERT_NE(spi, nullptr);
  ASSERT_NE(spim, nullptr);
  const std::vector<uint8_t> image = Bytes(0x1234, 44);
  const std::string file = Write("spi.bin", image);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", "SPI Flash", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(spi->Read(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(spim->Read(0, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-V", "SPI Flash", file}), engine::kExitOk) << err_.str();
  const std::string back = PathOf("back.bin");
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-R", "SPI Flash", back}), engine::kExitOk) << err_.str();
  EXPECT_EQ(ReadAll(back), spi->Contents());
}

// A chip that grants the debugger only its non-secure side: the main flash is
// its non-secure APROM, above the boundary its CONFIG words place, as the
// window programs it; the secure flash below stays as it was.
TEST_F(ProgRegions, ANonSecureOnlyNovrixTakesTheImageInItsNonSecureFlash) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Novrix", false));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x30000;
  const uint8_t boundary[4] = {0x00, 0x00, 0x03, 0x00};
  ASSERT_TRUE(chip_->Load(0x0F300030u, boundary));
  const std::vector<uint8_t> secure = Bytes(0x400, 42);
  ASSERT_TRUE(chip_->Load(0x0, secure));
  chip_->ResetChip(false);
  const std::vector<uint8_t> image = Bytes(0x9F0, 43);
  const std::string file = Write("ns.bin", image);

  for (const char* region : {"", "APROM_NS"}) {
    SCOPED_TRACE(region);
    std::vector<std::string> args{"--family", "Novrix", "-P"};
    if (*region) args.push_back(region);
    args.push_back(file);
    ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
    EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
    EXPECT_EQ(chip_->Peek(0, 0x400), secure);
    args[2] = "-V";
    ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
    args[2] = "-R";
    args.back() = PathOf("ns-back.bin");
    ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
    const std::vector<uint8_t> read = ReadAll(PathOf("ns-back.bin"));
    ASSERT_EQ(read.size(), 256u * 1024 - kBoundary);
    EXPECT_EQ(read, chip_->Peek(kBoundary, static_cast<uint32_t>(read.size())));
    chip_->Load(kBoundary, std::vector<uint8_t>(image.size(), 0xFF));
  }
}

// The Quzane banks written as one region by the name "APROM 0+1"; the same
// image is too long for the first bank alone. The user's settings file is the
// window's too: a life-cycle update its Chip Setting holds never steps the
// chip's stage from the command line, run after run.
TEST_F(ProgRegions, QuzaneBanksAsOneRegionAndTheLifeCycleStage) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Quzane"));
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x60000, 44);
  const std::string file = Write("both.bin", image);
  ASSERT_EQ(Prog({"--family", "Quzane", "-P", "APROM 0+1", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x00800000u, static_cast<uint32_t>(image.size())), image);
  ASSERT_EQ(Prog({"--family", "Quzane", "-V", "aprom_0+1", file}), engine::kExitOk) << err_.str();
  EXPECT_NE(Prog({"--family", "Quzane", "-P", "APROM BANK0", file}), engine::kExitOk) << err_.str();

  // The user's settings ask for the Deployed stage.
  std::ifstream in(GetDefaultConfigPath(0).str());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto set = [&](const std::string& key, const std::string& value) {
    const size_t at = text.find("\n" + key + " = ");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + " = " + value);
  };
  set("Pexlor_program_config", "true");
  set("Pexlor_flash_option_write_flag", "0x00000400");
  set("Pexlor_iflash_option10", "0x00000003");
  fs::create_directories(dir / "config" / "quillon");
  std::ofstream(dir / "config" / "quillon" / "ostrelICP.lua") << text;
  const uint32_t stage = chip_->ProtectionNow().stage;
  ASSERT_LT(stage, 3u) << "the chip is Deployed already";
  const std::vector<uint8_t> data = Bytes(0x300, 45);
  ASSERT_EQ(Prog({"--family", "Quzane", "-P", "D-Flash BANK1", Write("d1.bin", data)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x00E04000u, 0x300), data);
  EXPECT_EQ(chip_->ProtectionNow().stage, stage);
  const std::vector<uint8_t> again = Bytes(0x300, 46);
  ASSERT_EQ(Prog({"--family", "Quzane", "-P", "D-Flash BANK1", Write("d1.bin", again)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x00E04000u, 0x300), again);
  EXPECT_EQ(chip_->ProtectionNow().stage, stage);
}

TEST(ProgRegionNames, ARegionIsFoundByItsRowNameOrTagInAnyCase) {
  const flows::FamilyRecord& sylvex = flows::FamilyOfDialog("CDialog_Sylvex");
  struct Case {
    const char* name;
    int kind;  // -1: none
  };
  for (const Case& c :
       {Case{"APROM", flows::kRegionAprom}, Case{"data flash", flows::kRegionDataFlash},
        Case{"DATA_FLASH", flows::kRegionDataFlash}, Case{"data", flows::kRegionDataFlash},
        Case{"aprom-bank1", flows::kRegionAprom1}, Case{"Ldrom", flows::kRegionLdrom}, Case{"OTP", -1}, Case{"", -1}}) {
    const flows::RegionRow* row = flows::FindRegionRow(sylvex, c.name);
    EXPECT_EQ(row ? row->kind : -1, c.kind) << c.name;
  }
  // A row's own name before another row's tag: the SPROM pages' tags count
  // from 1, their names from 0.
  const flows::FamilyRecord& wexlor = flows::FamilyOfDialog("CDialog_Wexlor");
  for (const Case& c : {Case{"SPROM2", flows::kRegionSprom2}, Case{"sprom1", flows::kRegionSprom1},
                        Case{"SPROM3", flows::kRegionSprom2}, Case{"SPROM", flows::kRegionSprom}}) {
    const flows::RegionRow* row = flows::FindRegionRow(wexlor, c.name);
    EXPECT_EQ(row ? row->kind : -1, c.kind) << c.name;
  }
  const flows::FamilyRecord& novrix = flows::FamilyOfDialog("CDialog_Novrix");
  ASSERT_NE(flows::FindRegionRow(novrix, "aprom_ns"), nullptr);
  EXPECT_EQ(flows::FindRegionRow(novrix, "aprom_ns")->kind, flows::kRegionApromNs);
}

TEST(ProgRegionNames, ARegionTheFamilyLacksIsAUsageErrorThatNamesItsRegions) {
  std::ostringstream out, err;
  EXPECT_EQ(engine::RunProg({"--family", "Sylvex", "-P", "OTP", "a.bin"}, out, err), engine::kExitUsage);
  EXPECT_NE(err.str().find("Unknown region 'OTP' for the Sylvex family."), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("\"LDROM\""), std::string::npos) << err.str();
  std::string error;
  const auto o = engine::ParseProgArguments({"--family", "Sylvex", "-R", "LDROM", "out.bin"}, error);
  ASSERT_TRUE(o.has_value()) << error;
  EXPECT_EQ(o->region, "LDROM");
  EXPECT_EQ(o->file, "out.bin");
  const auto plain = engine::ParseProgArguments({"-V", "in.hex", "--family", "Sylvex"}, error);
  ASSERT_TRUE(plain.has_value()) << error;
  EXPECT_TRUE(plain->region.empty());
  EXPECT_EQ(plain->file, "in.hex");
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// -P, -V, -R and -E of a family other than Yoxmer run through the family's
// engine: its stage lines are what the user reads, and what it wrote, read
// and erased is what the simulated chip's memory holds.
TEST_F(ProgRegions, TheMainFlashOperationsRunThroughTheFamilysEngine) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  for (const char* family : {"Sylvex", "Azkelor", "Krivax", "Pravex"}) {
    SCOPED_TRACE(family);
    ASSERT_NO_FATAL_FAILURE(MakeChip(family));
    const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    auto said = [&](const std::vector<std::string>& lines) {
      const std::string text = err_.str();
      size_t at = 0;
      for (const std::string& line : lines) {
        at = text.find("quillon-prog: " + line + "\n", at);
        if (at == std::string::npos)
          return ::testing::AssertionFailure() << "no \"" << line << "\" in order:\n" << text;
      }
      return ::testing::AssertionSuccess();
    };
    const std::vector<uint8_t> image = Bytes(0x1803, 77);
    const std::string file = Write("main.bin", image);
    ASSERT_EQ(Prog({"--family", family, "-P", file}), engine::kExitOk) << err_.str();
    EXPECT_TRUE(said({"Connecting to target MCU...", "Target MCU connected.", "Loading APROM file...",
                      "Programming 6147 bytes...", "Programming complete.", "Verifying...", "Verify OK."}));
    EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);

    ASSERT_EQ(Prog({"--family", family, "-V", file}), engine::kExitOk) << err_.str();
    EXPECT_TRUE(said({"Connecting to target MCU...", "Verifying 6147 bytes...", "Verify OK - flash matches file"}));

    const std::string back = PathOf("back.bin");
    ASSERT_EQ(Prog({"--family", family, "-R", back}), engine::kExitOk) << err_.str();
    const std::vector<uint8_t> read = ReadAll(back);
    EXPECT_TRUE(said({"Connecting to target MCU...", "Reading flash...",
                      "Read complete: " + std::to_string(read.size()) + " bytes saved"}));
    ASSERT_GE(read.size(), image.size());
    EXPECT_EQ(read, chip_->Peek(aprom->base, static_cast<uint32_t>(read.size())));

    ASSERT_EQ(Prog({"--family", family, "-E"}), engine::kExitOk) << err_.str();
    EXPECT_TRUE(said({"Connecting to target MCU...", "Target MCU connected.", "Erasing all flash (chip erase)...",
                      "Erase complete."}));
    EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(read.size())), std::vector<uint8_t>(read.size(), 0xFF));
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A whole-chip erase whose attach fails (here: no algorithm files) says the
// chip did not connect, as every attach that fails says it, not an erase
// error; its percentages only rise, and nothing is erased.
TEST_F(ProgRegions, AnEraseWhoseAttachFailsSaysTheChipDidNotConnect) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeChip("Pravex"));
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Pravex");
  ASSERT_TRUE(series && series->keys);
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  settings.*(series->keys->algorithm) = PathOf("no-such-flash.a");
  settings.*(series->keys->algorithmRandom) = PathOf("no-such-random.a");
  std::unique_ptr<engine::CChipProgrammer> made;
  engine::CreateCommandLineProgrammer(made, series->seriesIndex, 0, &settings);
  ASSERT_TRUE(made);
  // As the command line runs it: a chip that refuses the attach may be a
  // locked one of the family's own, which the erase would take.
  auto* session = dynamic_cast<engine::CChipProgrammerSession*>(made.get());
  ASSERT_NE(session, nullptr);
  session->lockedChipErase = [] { return std::string(); };
  std::vector<int> percents;
  made->progressSink = [&percents](int percent) { percents.push_back(percent); };
  const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> image = Bytes(0x400, 93);
  ASSERT_TRUE(chip_->Load(aprom->base, image));
  std::string err;
  ASSERT_TRUE(made->OpenAdapter(err)) << err;
  EXPECT_FALSE(made->ChipErase(err));
  made->CloseAdapter();
  EXPECT_EQ(err, "Cannot connect to target MCU. Check target power, SWD wiring, or algorithm file.");
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << ::testing::PrintToString(percents);
  EXPECT_EQ(chip_->Peek(aprom->base, 0x400), image);
}

// A family whose engine runs no key exchange never runs the random algorithm:
// its image is not read either, so one the settings name that does not exist
// stops nothing. A family that runs the exchange names the file it misses.
TEST_F(ProgRegions, TheRandomAlgorithmIsReadOnlyWhereTheExchangeRuns) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* family;
    bool exchanges;
  };
  for (const Case& c : {Case{"Azkelor", false}, Case{"Sylvex", true}}) {
    SCOPED_TRACE(c.family);
    ASSERT_NO_FATAL_FAILURE(MakeChip(c.family));
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(c.family);
    ASSERT_TRUE(series && series->keys);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    const std::string missing = PathOf("no-such-random.a");
    settings.*(series->keys->algorithmRandom) = missing;
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateCommandLineProgrammer(made, series->seriesIndex, 0, &settings);
    ASSERT_TRUE(made);
    std::vector<std::string> log;
    made->logSink = [&log](const std::string& line) { log.push_back(line); };
    const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    const std::vector<uint8_t> before = chip_->Peek(aprom->base, 0x400);
    const std::vector<uint8_t> image = Bytes(0x400, 91);
    engine::ProgramRequest request;
    request.imageFile = Write("image.bin", image);
    std::string err;
    ASSERT_TRUE(made->OpenAdapter(err)) << err;
    const bool ok = made->Program(request, err);
    made->CloseAdapter();
    const bool named =
        std::find(log.begin(), log.end(), "ERROR: cannot load random algorithm file: " + missing) != log.end();
    if (c.exchanges) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(named) << ::testing::PrintToString(log);
      EXPECT_EQ(chip_->Peek(aprom->base, 0x400), before);
    } else {
      EXPECT_TRUE(ok) << err << ::testing::PrintToString(log);
      EXPECT_FALSE(named);
      EXPECT_EQ(chip_->Peek(aprom->base, 0x400), image);
    }
  }
}

// -E on each Uzvarn series' chip: the chip's own whole-chip erase leaves its
// CONFIG words erased with CONFIG2's boot-lock byte open, so the erase is sent
// with no CONFIG words to write back; the erased chip is read again by its
// family, which a chip in security boot lock would refuse.
TEST_F(ProgRegions, UzvarnEraseWritesNoConfigWordsBack) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint32_t> before{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFF00u};
  const std::vector<uint32_t> erased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  const auto bytesOf = [](const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
  };
  for (const char* family : {"Uzvarn", "Mervozal", "Lavrixen"}) {
    SCOPED_TRACE(family);
    ASSERT_TRUE(MakePartChip(family)) << family;
    ASSERT_TRUE(chip_->Load(0x300000, bytesOf(before)));
    const std::vector<uint8_t> image = Bytes(0x400, 94);
    ASSERT_TRUE(chip_->Load(0x800, image));
    ASSERT_EQ(Prog({"--family", family, "-E"}), engine::kExitOk) << Said();
    EXPECT_EQ(chip_->Peek(0x300000, 16), bytesOf(erased));
    EXPECT_EQ(chip_->Peek(0x800, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    const auto erases = adapter_->TargetErases();
    EXPECT_EQ(std::count_if(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; }), 1);
    for (const auto& e : erases) {
      if (e.wholeChip) {
        EXPECT_EQ(e.keep, std::vector<uint32_t>{}) << "CONFIG words written back with the erase";
      }
    }
    // The erased chip is open: its family reads its words.
    ASSERT_EQ(Prog({"--family", family, "-R", "CFG"}), engine::kExitOk) << Said();
    EXPECT_NE(out_.str().find("0xFFFF5A5A"), std::string::npos) << Said();
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// An LDROM HEX image linked at 0: with CONFIG0 bit 6 set the chip boots its
// LDROM code from 0, so Pravex and Trezmo place the records from the LDROM's
// base; with the bit clear, and on Rozvek always, the records keep their own
// addresses and 0 lies below the LDROM, refused with the LDROM untouched.
TEST_F(ProgRegions, AnLdromHexLinkedAtZeroFollowsConfig0Bit6) {
  struct Case {
    const char* family;
    uint32_t config0;
    bool placed;
  };
  const Case cases[] = {
      {"Pravex", 0xFFFFFFFFu, true},  {"Pravex", 0xFFFFFFBFu, false}, {"Trezmo", 0xFFFFFFFFu, true},
      {"Trezmo", 0xFFFFFFBFu, false}, {"Rozvek", 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " CONFIG0 " + std::to_string(c.config0));
    ASSERT_NO_FATAL_FAILURE(MakeChip(c.family));
    if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
    const sim::ChipRegion* ldrom = chip_->Profile().FindRegion("LDROM");
    const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
    ASSERT_NE(ldrom, nullptr);
    ASSERT_NE(config, nullptr);
    const uint8_t word[4] = {uint8_t(c.config0), uint8_t(c.config0 >> 8), uint8_t(c.config0 >> 16),
                             uint8_t(c.config0 >> 24)};
    ASSERT_TRUE(chip_->Load(config->base, std::vector<uint8_t>(word, word + 4)));
    const std::vector<uint8_t> image = Bytes(16, 57);
    const std::string file = Write("ld.hex", IntelHex(image, 0));
    const std::vector<uint8_t> before = chip_->Peek(ldrom->base, ldrom->size);
    const int rc = Prog({"--family", c.family, "-P", "LDROM", file});
    if (c.placed) {
      ASSERT_EQ(rc, engine::kExitOk) << err_.str();
      EXPECT_EQ(chip_->Peek(ldrom->base, 16), image);
    } else {
      EXPECT_EQ(rc, engine::kExitFailed) << err_.str();
      EXPECT_NE(err_.str().find("lies below the"), std::string::npos) << err_.str();
      EXPECT_EQ(chip_->Peek(ldrom->base, ldrom->size), before);
    }
  }
}

}  // namespace
}  // namespace quillon::test
