// The Sylvex series' external SPI flash end to end: the description next to the
// program names the algorithm, the image and the read-back file; Start erases,
// programs and verifies the flash on the simulated board before the chip's own
// regions, and the test reads the simulated flash itself.
#include "tests/dialogs_families/sylvex_fixture.hpp"

#include <unistd.h>

#include "sim/spi_flash.hpp"

namespace quillon::test {
namespace {

class SylvexSpiFlashTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    programFolder_ = home_ / "program";
    workFolder_ = home_ / "work";
    fs::create_directories(programFolder_);
    fs::create_directories(workFolder_);
    spi_ = std::make_shared<sim::SpiFlash>(0x100000u);
    // What was there before: the erase shows where it reached.
    ASSERT_TRUE(spi_->Load(0, std::vector<uint8_t>(0x10000, 0x00)));
    chip->AttachExternalFlash(spi_);
    image_ = RandomBytes(0x2345, 77);
    std::ofstream(programFolder_ / "spi.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    apromHex_ = WriteHex(0x400, RandomBytes(0x100, 5));
    config.axmoor_file_aprom = apromHex_.string();
  }
  void TearDown() override {
    if (!cwd_.empty()) fs::current_path(cwd_);
    SylvexDialogTest::TearDown();
  }
  static void WriteIni(const fs::path& folder, const std::string& text) {
    std::ofstream(folder / "SPI_Flash.ini", std::ios::binary) << text;
  }
  std::string Ini(const std::string& output, const char* offset = "0x1000") {
    return std::string("[Sylvex]\nProgramAlgorithm=") +
           (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Klozar_SPI.a").string() + "\nProgramOffset=" + offset +
           "\nProgramFile=spi.bin\nOutputFile=" + output + "\n";
  }
  // Starts in the work folder, as from a shell somewhere else.
  void StartElsewhere() {
    cwd_ = fs::current_path();
    fs::current_path(workFolder_);
  }
  // Connect, Start (batch question suppressed), disconnect; the boxes shown.
  std::vector<std::string> ConnectStartDisconnect(CDialog_Sylvex& d, bool* selected = nullptr) {
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      EXPECT_TRUE(ConnectChip(d));
      if (selected) *selected = d.SpiFlashSelected();
      ui::ClickDlgItem(d, families::IDC_SY_START);
      // The SPI flash's sectors and the chip's regions each go through the
      // emulated algorithms: a sanitizer build on a loaded machine takes far
      // longer than the usual bound.
      EXPECT_TRUE(PumpUntil(
          [&] {
            return !host.MessageBoxes().empty() && !d.IsState(kStateProgram) &&
                   d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled();
          },
          kOperationMs));
      ui::ClickDlgItem(d, IDC_CONNECT);
      PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); });
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    return BoxTexts();
  }

  static constexpr int kOperationMs = 180000;
  fs::path programFolder_, workFolder_, cwd_, apromHex_;
  std::shared_ptr<sim::SpiFlash> spi_;
  std::vector<uint8_t> image_;
};

TEST_F(SylvexSpiFlashTest, StartProgramsVerifiesAndSavesTheSpiFlashNamedNextToTheProgram) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path output = home_ / "read-back.bin";
  WriteIni(programFolder_, Ini(output.string()));
  // A description in the current folder is not the program's.
  WriteIni(workFolder_, "[Sylvex]\nProgramOffset=0x80000\n");
  StartElsewhere();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.SetProgramFolder(programFolder_);
  bool selected = false;
  const auto boxes = ConnectStartDisconnect(d, &selected);
  EXPECT_TRUE(selected);
  EXPECT_EQ(d.SpiFlashDescription().offset, 0x1000u);
  EXPECT_EQ(boxes,
            (std::vector<std::string>{"Data has been saved in " + output.string() + ".", "Programming flash, OK!"}));
  // The simulated board's flash: the image at its offset, the rest of the sectors
  // it covers erased, the sectors around it untouched.
  const uint32_t at = 0x1000, n = static_cast<uint32_t>(image_.size()), end = at + n;
  EXPECT_EQ(spi_->Read(at, n), image_);
  EXPECT_EQ(spi_->Read(end, 0x4000 - end), std::vector<uint8_t>(0x4000 - end, 0xFF));
  EXPECT_EQ(spi_->Read(0, at), std::vector<uint8_t>(at, 0x00));
  EXPECT_EQ(spi_->Read(0x4000, 0x100), std::vector<uint8_t>(0x100, 0x00));
  // The read-back went to the output file, and the chip's own regions followed.
  std::ifstream in(output, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), image_);
  EXPECT_EQ(d.SpiFlashReadBack(), image_);
  EXPECT_EQ(chip->Peek(0x400, 0x100), RandomBytes(0x100, 5));
}

TEST_F(SylvexSpiFlashTest, AnOutputFileThatIsAnInputIsRefusedBeforeAnythingIsErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const std::string& output : {std::string("spi.bin"), apromHex_.string()}) {
    host.ClearRecords();
    WriteIni(programFolder_, Ini(output));
    ASSERT_TRUE(chip->Load(0x2000, std::vector<uint8_t>(0x10, 0x11)));
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    d.SetProgramFolder(programFolder_);
    const auto boxes = ConnectStartDisconnect(d);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("is one of the files programming reads"), std::string::npos) << boxes[0];
    EXPECT_EQ(spi_->Read(0x1000, 0x100), std::vector<uint8_t>(0x100, 0x00)) << output;
    EXPECT_EQ(chip->Peek(0x2000, 0x10), std::vector<uint8_t>(0x10, 0x11)) << output;
  }
  // The image file kept its bytes.
  std::ifstream in(programFolder_ / "spi.bin", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), image_);
}

TEST_F(SylvexSpiFlashTest, ABadDescriptionIsReportedAndLeavesTheSpiFlashAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  WriteIni(programFolder_, Ini((home_ / "out.bin").string(), "0x1000z"));
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.SetProgramFolder(programFolder_);
  bool selected = true;
  const auto boxes = ConnectStartDisconnect(d, &selected);
  EXPECT_FALSE(selected);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("ProgramOffset \"0x1000z\" is not a number"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[1], "Programming flash, OK!");
  EXPECT_EQ(spi_->Read(0x1000, 0x100), std::vector<uint8_t>(0x100, 0x00));
  EXPECT_FALSE(fs::exists(home_ / "out.bin"));
}

TEST_F(SylvexSpiFlashTest, NoFlashOnTheBoardStopsTheOperation) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  chip->AttachExternalFlash(nullptr);
  WriteIni(programFolder_, Ini((home_ / "out.bin").string()));
  ASSERT_TRUE(chip->Load(0x2000, std::vector<uint8_t>(0x10, 0x11)));
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.SetProgramFolder(programFolder_);
  EXPECT_EQ(ConnectStartDisconnect(d), std::vector<std::string>{"Can not detect SPI flash attached for programming!"});
  EXPECT_EQ(chip->Peek(0x2000, 0x10), std::vector<uint8_t>(0x10, 0x11));
}

}  // namespace
}  // namespace quillon::test
