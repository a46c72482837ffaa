// The voice record on the simulated voice chips: each part identified by its
// series' rule and programmed through the one session with the flash image its
// part names, the board's SPI flash through the image of its device, and the
// CONFIG words of a Klozar chip after a whole-chip erase. What the chip and the
// board hold is read from the simulation itself.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/voice_record.hpp"
#include "flows/family_job.hpp"
#include "flows/session.hpp"
#include "link/cice_exception.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

TEST(VoiceNames, StorageAndAlgorithmFiles) {
  std::string device = "kept";
  EXPECT_EQ(flows::GetStorageNames(1, 0, &device), "Not support storage type");
  EXPECT_EQ(device, "kept");
  const char* devices[] = {"SPI0Device1", "SPI0Device2", "SPI1Device1", "SPI1Device2"};
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_EQ(flows::GetStorageNames(0, channel, &device), "SPIFlash");
    EXPECT_EQ(device, devices[channel]);
  }
  flows::GetStorageNames(0, 7, &device);
  EXPECT_EQ(device, "SPI1Device2");

  const flows::VoiceVariant& h = flows::HaxvelVariant();
  const flows::VoiceVariant& k = flows::KlozarVariant();
  struct Case {
    const flows::VoiceVariant* v;
    const char* part;
    const char* file;
    const char* spiFile;
  };
  const Case cases[] = {
      {&h, "Jivrax", "FlashAlgorithm_Jivrax.a", "FlashAlgorithm_Jivrax_SPIFlash_SPI0Device1.a"},
      {&h, "Ilzmor", "FlashAlgorithm_Ilzmor.a", "FlashAlgorithm_Jivrax_SPIFlash_SPI0Device1.a"},
      {&h, "HXV001VE3", "FlashAlgorithm_.a", "FlashAlgorithm__SPIFlash_SPI0Device1.a"},
      {&k, "Lexvorn", "FlashAlgorithm_Lexvorn.a", "FlashAlgorithm_Lexvorn_SPIFlash_SPI0Device1.a"},
      {&k, "Mizrok", "FlashAlgorithm_Mizrok.a", "FlashAlgorithm_Mizrok_SPIFlash_SPI0Device1.a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(flows::BuildAlgorithmFileName(*c.v, c.part), c.file);
    EXPECT_EQ(flows::BuildStorageAlgorithmFileName(*c.v, c.part, "SPIFlash", "SPI0Device1"), c.spiFile);
  }
  EXPECT_EQ(flows::MapAlgorithmPart("Yozvaril"), "Mizrok");
  EXPECT_EQ(flows::MapAlgorithmPart("Lexvorn"), "");
}

struct VoiceCase {
  const char* chip;    // the simulated part
  const char* family;  // --family
  const char* part;    // the part the identification names
  const char* image;   // the flash image it runs
};

class VoiceRecordTest : public ::testing::TestWithParam<VoiceCase> {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series_.has_value());
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm)));
  }
  flows::Session& Connected() {
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    EXPECT_EQ(session_->Connect(session_->layout, {}, events_, nullptr), flows::ConnectResult::Connected);
    return *session_;
  }
  static flows::JobRegion Region(int kind, const std::vector<uint8_t>& bytes) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{{0, bytes}};
    return r;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
};

TEST_P(VoiceRecordTest, IdentifiesThePartAndProgramsItsApromThroughItsOwnImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  EXPECT_EQ(s.layout.record.partName, GetParam().part);
  const flows::RegionLayout* aprom = s.layout.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  ASSERT_TRUE(series_->hooks.partAlgorithm);
  EXPECT_EQ(series_->hooks.partAlgorithm(s.layout), GetParam().image);

  // Bytes after the image in its last page are erased by the region's erase.
  ASSERT_TRUE(chip_->Load(0x2000, std::vector<uint8_t>(0x400, 0x00)));
  const std::vector<uint8_t> app = Bytes(0x1A05, 31);
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, app)};
  job.partialErase = true;
  const flows::ProgramOutcome out = s.Program(job, s.layout, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app.size())), app);
  EXPECT_EQ(chip_->Peek(0x2000, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

TEST_P(VoiceRecordTest, ProgramsTheBoardsSpiFlashThroughItsDevicesImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (!chip_->ExternalFlash()) {
    ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_TRUE(flash->Load(0x3000, std::vector<uint8_t>(0x1000, 0x00)));
  const std::vector<uint8_t> main = chip_->Peek(0, 0x100);
  flows::Session& s = Connected();
  const std::vector<uint8_t> voice = Bytes(0x2345, 32);
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionExternalFlash, voice)};
  job.partialErase = true;
  const flows::ProgramOutcome out = s.Program(job, s.layout, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(flash->Read(0, static_cast<uint32_t>(voice.size())), voice);
  // The rest of the image's last sector erased, what lies past it as it was.
  EXPECT_EQ(flash->Read(0x2345, 0x3000 - 0x2345), std::vector<uint8_t>(0x3000 - 0x2345, 0xFF));
  EXPECT_EQ(flash->Read(0x3000, 0x1000), std::vector<uint8_t>(0x1000, 0x00));
  EXPECT_EQ(chip_->Peek(0, 0x100), main);
}

// A Klozar job with CONFIG erases the whole chip, then writes the APROM, the
// serial number in its four bytes and the CONFIG area's five words.
TEST_P(VoiceRecordTest, AKlozarJobWithConfigErasesTheChipAndWritesItsWordsAndSerialNumber) {
  if (std::string(GetParam().family) != "Klozar") GTEST_SKIP() << "the Haxvel window writes no CONFIG word";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip_->Load(0x6000, std::vector<uint8_t>(0x100, 0x00)));
  flows::Session& s = Connected();
  ASSERT_EQ(s.layout.configArea.size(), 5u);
  const std::vector<uint8_t> app = Bytes(0x805, 33);
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, app)};
  job.partialErase = false;
  job.config = std::array<uint32_t, 4>{0xFFFFFF7Bu, 0x12345678u, 0xFFFFFFFFu, 0xA5A5A5A5u};
  job.configTail = {0x0000FFFFu};
  job.serialNumber = flows::FamilyJob::SerialNumber{0x4000u, 0x01020304u};
  try {
    const flows::ProgramOutcome out = s.Program(job, s.layout, events_);
    ASSERT_TRUE(out.completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app.size())), app);
  EXPECT_EQ(chip_->Peek(0x4000, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  // The whole-chip erase took what lay elsewhere in the flash.
  EXPECT_EQ(chip_->Peek(0x6000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip_->Peek(0x300000, 20),
            (std::vector<uint8_t>{0x7B, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xA5, 0xA5, 0xA5, 0xA5, 0xFF, 0xFF, 0x00, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(Parts, VoiceRecordTest,
                         ::testing::Values(VoiceCase{"Haxvel", "Haxvel", "Jivrax", "FlashAlgorithm_Jivrax.a"},
                                           VoiceCase{"Ilzmor", "Haxvel", "Ilzmor", "FlashAlgorithm_Ilzmor.a"},
                                           VoiceCase{"Lexvorn", "Klozar", "Lexvorn", "FlashAlgorithm_Lexvorn.a"},
                                           VoiceCase{"Mizrok", "Klozar", "Mizrok", "FlashAlgorithm_Mizrok.a"}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
