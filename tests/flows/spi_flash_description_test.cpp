// "SPI_Flash.ini": what a section gives, and the files it may not be read from
// or written over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "flows/family_job.hpp"
#include "flows/spi_flash.hpp"

namespace quillon::flows {
namespace {

namespace fs = std::filesystem;

class SpiFlashDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("spi-ini-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void Write(const std::string& text) { std::ofstream(folder_ / kSpiFlashIniName, std::ios::binary) << text; }
  fs::path folder_;
};

TEST_F(SpiFlashDescriptionTest, MissingFileOrSectionGivesTheDefaults) {
  std::string error;
  auto d = ReadSpiFlashDescription(folder_, "Sylvex", &error);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Empty());
  EXPECT_EQ(d->offset, 0u);
  Write("[Other]\nProgramFile=a.bin\n");
  d = ReadSpiFlashDescription(folder_, "Sylvex", &error);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Empty());
}

TEST_F(SpiFlashDescriptionTest, ReadsTheSectionWithPathsFromItsFolder) {
  struct Case {
    const char* offset;
    uint32_t value;
  };
  for (const Case& c : {Case{"0x1F000", 0x1F000u}, Case{"4096", 4096u}, Case{"0XFFFFFFFF", 0xFFFFFFFFu}}) {
    Write(std::string("[Sylvex]\nProgramAlgorithm = algo/FlashSpi.a\nProgramOffset = ") + c.offset +
          "\nProgramFile=/abs/image.bin\nOutputFile=out é.bin\n");
    std::string error;
    auto d = ReadSpiFlashDescription(folder_, "Sylvex", &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->offset, c.value) << c.offset;
    EXPECT_EQ(d->algorithm, folder_ / "algo/FlashSpi.a");
    EXPECT_EQ(d->programFile, fs::path("/abs/image.bin"));
    EXPECT_EQ(d->outputFile, folder_ / "out é.bin");
  }
}

TEST_F(SpiFlashDescriptionTest, ABadFileIsRefusedWithItsReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"[Sylvex]\nProgramOffset=12k\n", "ProgramOffset \"12k\" is not a number"},
      {"[Sylvex]\nProgramOffset=-4\n", "is not a number"},
      {"[Sylvex]\nProgramOffset=0x100000000\n", "is not a number"},
      {"[Sylvex]\nProgramOffset=0x\n", "is not a number"},
      {"[Sylvex]\nProgramFile=\xFF\xFE.bin\n", "is not a UTF-8 text file"},
      {"[Sylvex]\nOutputFile=a.bin\nOutputFile=b.bin\n", "OutputFile appears more than once in [Sylvex]"},
      {"[Sylvex]\nProgramFile=" + std::string(260, 'x') + "\n", "ProgramFile is longer than 259 characters"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    std::string error;
    EXPECT_FALSE(ReadSpiFlashDescription(folder_, "Sylvex", &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(kSpiFlashIniName), std::string::npos) << error;
  }
}

TEST_F(SpiFlashDescriptionTest, TheOutputMayNotBeAFileTheOperationReads) {
  std::ofstream(folder_ / "image.bin") << "x";
  JobSpiFlash job;
  job.inputs = {folder_ / "algo.a", folder_ / "image.bin"};
  job.outputFile = folder_ / "sub" / ".." / "image.bin";
  try {
    CheckSpiFlashOutput(job.outputFile, job.inputs);
    ADD_FAILURE() << "not refused";
  } catch (const CICEException& e) {
    EXPECT_NE(std::string(e.GetText()).find("is one of the files programming reads"), std::string::npos) << e.GetText();
  }
  // An input that does not exist yet is still the same name.
  job.outputFile = folder_ / "algo.a";
  EXPECT_THROW(CheckSpiFlashOutput(job.outputFile, job.inputs), CICEException);
  job.outputFile = folder_ / "read-back.bin";
  EXPECT_NO_THROW(CheckSpiFlashOutput(job.outputFile, job.inputs));
  job.outputFile.clear();
  EXPECT_NO_THROW(CheckSpiFlashOutput(job.outputFile, job.inputs));
}

}  // namespace
}  // namespace quillon::flows
