// The voice record on the simulated voice chips: each part identified by its
// series' rule and programmed through the one session with the flash image its
// part names, the board's SPI flash through the image of its device, and the
// CONFIG words of a Klozar chip after a whole-chip erase. What the chip and the
// board hold is read from the simulation itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "config/app_config.hpp"
#include "common/crypto/rc4.hpp"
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
#include "sim/spi_flash.hpp"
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

TEST(VoiceRules, ContinueRangesAndOtpKinds) {
  const flows::VoiceVariant& h = flows::HaxvelVariant();
  const flows::VoiceVariant& k = flows::KlozarVariant();
  struct Range {
    const flows::VoiceVariant* v;
    uint32_t productId, word1;
    bool found;
    uint32_t address, length;
  };
  const Range ranges[] = {
      {&h, 0x0B320001u, 0x30u, true, 0, 0x8000},       {&h, 0x0B720001u, 0, false, 7, 9},
      {&k, 0x0B720001u, 0x20u, false, 7, 9},           {&k, 0x0B200001u, 0x30u, false, 7, 9},
      {&k, 0x0B720001u, 0x10u, true, 0x10000, 0x2000}, {&k, 0x0B200001u, 0x00u, true, 0, 0x12000},
      {&k, 0x0B320001u, 0x00u, false, 7, 9},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << r.productId << " " << r.word1);
    uint32_t address = 7, length = 9;
    EXPECT_EQ(flows::GetContinueRange(*r.v, r.productId, r.word1, 0, &address, &length), r.found);
    EXPECT_EQ(address, r.address);
    EXPECT_EQ(length, r.length);
  }
  struct Otp {
    const flows::VoiceVariant* v;
    uint32_t productId, otp;
    bool ilzmor;
    uint32_t word1;
    int kind;
  };
  const Otp otps[] = {
      {&h, 0x0B720001u, 0, false, 0, 1},      {&h, 0x0B320001u, 0x3E61u, false, 0, 1},
      {&h, 0x0B320001u, 0x3E61u, true, 0, 0}, {&h, 0x0B320001u, 0x3E60u, false, 0, 0},
      {&k, 0x0B720001u, 0, false, 0x00u, 1},  {&k, 0x0B720001u, 0, false, 0x20u, 0},
      {&k, 0x0B200001u, 0, false, 0x00u, 0},
  };
  for (const Otp& o : otps) EXPECT_EQ(flows::DetectOtpKind(*o.v, o.productId, o.otp, o.ilzmor, o.word1), o.kind);
}

TEST(VoiceRules, ProgramReportLines) {
  EXPECT_EQ(flows::VoiceProgramReport(flows::kRegionAprom, 0, 0x1A00, "", "", 0x1A00),
            "\n\nAPROM:\n    Write Address:    0x0\n    Write Length:      0x1A00");
  EXPECT_EQ(flows::VoiceProgramReport(flows::kRegionExternalFlash, 0x2000, 0x300, "SPIFlash", "SPI0Device2", 0x800),
            "\n\n\nSPIFlash SPI0Device2:\n    Write Address:    0x2000\n    Write Length:      0x300 (Partial)");
  EXPECT_EQ(flows::VoiceProgramReport(flows::kRegionExternalFlash, 0, 0x800, "SPIFlash", "SPI0Device1", 0x800),
            "\n\n\nSPIFlash SPI0Device1:\n    Write Address:    0x0\n    Write Length:      0x800");
  EXPECT_EQ(flows::VoiceProgramReport(flows::kRegionConfig, 0x300000, 20, "", "", 0), "");
}

// The settings' channel records: four of them, type 0, channels 0..3, each
// with its own file and ranges.
TEST(VoiceRules, StorageRecordsComeFromTheSettingsPerChannel) {
  CAppConfig_All c;
  ASSERT_TRUE(c.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  c.SetExtStorageChannel(0, 2, "two.bin", 0x10, 0x2000, 0x300, 0x40, 0x50, 63);
  c.SetExtStorageDefault(0, 2);
  const std::vector<flows::ExtStorageRecord> records = flows::ReadStorageRecords(c);
  ASSERT_EQ(records.size(), 4u);
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_EQ(records[channel].type, 0);
    EXPECT_EQ(records[channel].channel, channel);
  }
  const flows::ExtStorageRecord* two = flows::FindStorageRecord(0, 2, records);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->file, "two.bin");
  EXPECT_EQ(two->fileOffset, 0x10u);
  EXPECT_EQ(two->writeOffset, 0x2000u);
  EXPECT_EQ(two->writeLength, 0x300u);
  EXPECT_EQ(two->readOffset, 0x40u);
  EXPECT_EQ(two->readLength, 0x50u);
  EXPECT_EQ(flows::FindStorageRecord(1, 2, records), nullptr);
  const flows::VoiceJobChoice choice = flows::VoiceJobChoiceOf(c, true);
  ASSERT_TRUE(choice.storage.has_value());
  EXPECT_EQ(choice.storage->channel, 2);
  EXPECT_TRUE(choice.programFromOffset);
}

// "Program from address" on an OTP part programs only its continue range of
// the APROM image, at its place; a part without OTP the whole image.
TEST(VoiceRules, ProgramFromAddressTakesTheOtpPartsContinueRange) {
  const std::vector<uint8_t> app = Bytes(0x14000, 46);
  for (const uint32_t word1 : {0x10u, 0x00u, 0x20u}) {
    SCOPED_TRACE(word1);
    flows::ChipLayout chip;
    chip.productId = 0x0B720001u;
    chip.chipInfo.assign(flows::kVoiceInfoWords, 0);
    chip.chipInfo[flows::kVoiceDevice1] = word1;
    flows::ProgramRequest request;
    flows::RegionImage aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.segments = {flows::ImageSegment{0, app}};
    request.images = {aprom};
    flows::VoiceJobChoice choice;
    choice.programFromOffset = true;
    flows::ShapeVoiceRequest(flows::KlozarVariant(), chip, choice, request);
    const flows::RegionImage& out = request.images[0];
    ASSERT_EQ(out.segments.size(), 1u);
    const uint32_t from = word1 == 0x10u ? 0x10000u : 0u;
    const uint32_t length = word1 == 0x10u ? 0x2000u : word1 == 0 ? 0x12000u : static_cast<uint32_t>(app.size());
    EXPECT_EQ(out.start, from);
    // A binary is the range's own image: its bytes from the first.
    EXPECT_EQ(out.segments[0].bytes, std::vector<uint8_t>(app.begin(), app.begin() + length));
  }
  {
    // A run that does not write (erase, compare) takes the whole APROM.
    flows::ChipLayout chip;
    chip.productId = 0x0B720001u;
    chip.chipInfo.assign(flows::kVoiceInfoWords, 0);
    chip.chipInfo[flows::kVoiceDevice1] = 0x10u;
    flows::ProgramRequest request;
    flows::RegionImage aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.segments = {flows::ImageSegment{0, app}};
    request.images = {aprom};
    request.options.program = false;
    flows::VoiceJobChoice choice;
    choice.programFromOffset = true;
    flows::ShapeVoiceRequest(flows::KlozarVariant(), chip, choice, request);
    EXPECT_EQ(request.images[0].start, 0u);
    ASSERT_EQ(request.images[0].segments.size(), 1u);
    EXPECT_EQ(request.images[0].segments[0].bytes, app);
  }
  // A HEX file with no byte in the continue range is refused: it would write
  // nothing and end as a success.
  flows::ChipLayout chip;
  chip.productId = 0x0B720001u;
  chip.chipInfo.assign(flows::kVoiceInfoWords, 0);
  chip.chipInfo[flows::kVoiceDevice1] = 0x10u;
  flows::ProgramRequest request;
  flows::RegionImage aprom;
  aprom.kind = flows::kRegionAprom;
  aprom.hex = true;
  aprom.segments = {flows::ImageSegment{0x100, Bytes(0x800, 47)}};
  request.images = {aprom};
  flows::VoiceJobChoice choice;
  choice.programFromOffset = true;
  EXPECT_THROW(flows::ShapeVoiceRequest(flows::KlozarVariant(), chip, choice, request), CICEException);
}

// The Haxvel parts' own rules over a Start's choice: a Jivrax part programs
// only its SPI flash, an Ilzmor part takes neither Config nor an offline
// image; a Haxvel offline image is the whole operation (no region of the chip
// is written with it). On the Klozar parts the choice stays as it is, but for
// a Klozar offline image on an adapter without large offline storage, which
// keeps no region to check.
TEST(VoiceRules, TheHaxvelPartsStartRules) {
  using Choice = flows::VoiceStartChoice;
  struct Case {
    const flows::VoiceVariant& variant;
    uint32_t productId;
    const char* part;
    Choice chosen, kept;
    bool largeOfflineStorage = true;
  };
  const Choice all{true, true, true, true};
  const Case cases[] = {
      {flows::HaxvelVariant(), 0x0B320001u, "Jivrax", all, {false, true, false, false}},
      {flows::HaxvelVariant(), 0x0B320001u, "Jivrax", {true, false, false, false}, {false, false, false, false}},
      {flows::HaxvelVariant(), 0x0B320001u, "Jivrax", {false, true, false, false}, {false, true, false, false}},
      {flows::HaxvelVariant(), 0x0B320002u, "Ilzmor", all, {true, true, false, false}},
      {flows::HaxvelVariant(), 0x0B320002u, "Ilzmor", {false, false, true, false}, {false, false, false, false}},
      {flows::HaxvelVariant(), 0x0B320002u, "Ilzmor", {true, false, false, false}, {true, false, false, false}},
      {flows::HaxvelVariant(), 0, "", all, {false, false, false, true}},
      {flows::HaxvelVariant(), 0, "", {true, true, true, false}, {true, true, true, false}},
      {flows::HaxvelVariant(), 0x0B720001u, "Xivrozal", all, {false, false, false, true}},
      {flows::HaxvelVariant(), 0x0B720001u, "Xivrozal", {false, false, false, true}, {false, false, false, true}},
      {flows::KlozarVariant(), 0x0B200001u, "Lexvorn", all, all},
      // An offline image for an adapter without large offline storage.
      {flows::KlozarVariant(), 0x0B200001u, "Lexvorn", all, {false, false, false, true}, false},
      {flows::KlozarVariant(), 0, "", {true, true, false, true}, {false, false, false, true}, false},
      {flows::KlozarVariant(), 0x0B200001u, "Lexvorn", {true, true, true, false}, {true, true, true, false}, false},
      {flows::HaxvelVariant(), 0, "", all, {false, false, false, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + std::to_string(c.chosen.aprom) + std::to_string(c.chosen.spi) +
                 std::to_string(c.chosen.config) + std::to_string(c.chosen.offline));
    flows::ChipLayout chip;
    chip.productId = c.productId;
    chip.record.partName = c.part;
    const Choice kept = flows::ApplyVoiceStartRules(c.variant, chip, c.chosen, c.largeOfflineStorage);
    EXPECT_EQ(kept.aprom, c.kept.aprom);
    EXPECT_EQ(kept.spi, c.kept.spi);
    EXPECT_EQ(kept.config, c.kept.config);
    EXPECT_EQ(kept.offline, c.kept.offline);
    EXPECT_EQ(flows::VoiceApromRefusal(c.variant, chip).empty(), std::string(c.part) != "Jivrax");
  }
}

// The Setting button's editor by the identified part, and the SPI flash size
// a window works with: a Klozar part's record gives it on the first channel.
TEST(VoiceRules, ConfigEditorsAndSpiFlashSizes) {
  struct Case {
    const flows::VoiceVariant& variant;
    uint32_t productId;
    const char* part;
    uint32_t recordSpi;
    const char* editor;
    uint32_t onFirst, onSecond;  // the size worked with, 0x100000 measured
  };
  const Case cases[] = {
      {flows::KlozarVariant(), 0x0B200001u, "Lexvorn", 0x200000u, "Lexvorn", 0x200000u, 0x100000u},
      {flows::KlozarVariant(), 0x0B720001u, "Mizrok", 0x400000u, "Mizrok", 0x400000u, 0x100000u},
      {flows::KlozarVariant(), 0x0B720001u, "Worvazil", 0, "Mizrok", 0x100000u, 0x100000u},
      {flows::HaxvelVariant(), 0x0B320001u, "Jivrax", 0, "", 0x100000u, 0x100000u},
      {flows::HaxvelVariant(), 0x0B320002u, "Ilzmor", 0x400000u, "", 0x100000u, 0x100000u},
      {flows::HaxvelVariant(), 0x0B320003u, "Yozvaril", 0, "Mizrok", 0x100000u, 0x100000u},
      {flows::KlozarVariant(), 0, "", 0, "", 0x100000u, 0x100000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    flows::ChipLayout chip;
    chip.productId = c.productId;
    chip.record.partName = c.part;
    chip.record.externalFlashSize = c.recordSpi;
    EXPECT_EQ(flows::VoiceConfigEditor(c.variant, chip), c.editor);
    EXPECT_EQ(flows::VoiceSpiFlashSize(c.variant, chip, 0, 0x100000u), c.onFirst);
    EXPECT_EQ(flows::VoiceSpiFlashSize(c.variant, chip, 1, 0x100000u), c.onSecond);
  }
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
    EXPECT_EQ(session_->Connect(session_->layout, {}, events_, nullptr), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions.back().text);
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
  if (std::string(GetParam().part) == "Jivrax") {
    // A Jivrax part keeps its program in the board's flash: a run that writes
    // its APROM is refused before anything is touched.
    const std::vector<uint8_t> before = chip_->Peek(0, 0x2400);
    try {
      s.Program(job, s.layout, events_);
      ADD_FAILURE() << "a Jivrax part's APROM was programmed";
    } catch (const CICEException& e) {
      EXPECT_NE(std::string(e.GetText()).find("only their SPI flash"), std::string::npos) << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(0, 0x2400), before);
    return;
  }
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

// An Ilzmor part whose side word has bit 4 clear reaches its flash through the
// board flash's image: with no flash there it keeps no APROM (the flash the
// image finds decides, not the chip information).
TEST_P(VoiceRecordTest, AnIlzmorPartKeepsItsApromOnlyWhereItsImageFindsAFlash) {
  if (std::string(GetParam().part) != "Ilzmor") GTEST_SKIP() << "only the Ilzmor part measures its flash";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool boardFlash : {false, true}) {
    SCOPED_TRACE(boardFlash);
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Ilzmor");
    ASSERT_TRUE(profile.has_value());
    for (auto& word : profile->resetWords)
      if (word.first == flows::kHaxvelOptionSideWord) word.second = 0;
    if (!boardFlash) profile->externalFlashSize = 0;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (boardFlash && !chip_->ExternalFlash()) {
      ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
    }
    if (!boardFlash && chip_->ExternalFlash()) GTEST_SKIP() << "the simulated part always has a board flash";
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    // The chip identified on the probed link, before any flash image runs.
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    flows::ChipLayout layout;
    ASSERT_EQ(flows::IdentifyVoiceChip(flows::HaxvelVariant(), *session_->ice, layout).identity,
              flows::Identity::Belongs);
    EXPECT_EQ(layout.record.partName, "Ilzmor");
    EXPECT_EQ(layout.Find(flows::kRegionAprom) != nullptr, boardFlash);
  }
}

// The Ilzmor probe runs its image in the settings' RAM window, which the
// session hands identification: the RAM below the window stays as it was, and
// a window too small for the image is refused with its text.
TEST_P(VoiceRecordTest, TheIlzmorProbeRunsInTheSettingsRamWindow) {
  if (std::string(GetParam().part) != "Ilzmor") GTEST_SKIP() << "only the Ilzmor part measures its flash";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.klozar_ram_address = 0x20000800u;
  settings_.klozar_ram_size = 0x800;
  settings_.klozar_ram_stack_size = 256;
  const std::vector<uint8_t> below(0x800, 0x5A);
  ASSERT_TRUE(chip_->Load(0x20000000u, below));
  flows::Session& s = Connected();
  EXPECT_EQ(s.layout.record.partName, "Ilzmor");
  EXPECT_NE(s.layout.Find(flows::kRegionAprom), nullptr);
  EXPECT_EQ(chip_->Peek(0x20000000u, 0x800), below);
  EXPECT_EQ(flows::VoiceRamWindowOf(s.description).base, 0x20000800u);

  flows::ChipLayout layout;
  try {
    flows::IdentifyVoiceChip(flows::HaxvelVariant(), *s.ice, layout, {0x20000000u, 0x100u, 0x40u});
    ADD_FAILURE() << "a window too small for the image was taken";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Failed to write flash algorithm file to target RAM.");
  }
}

// An Ilzmor part takes its APROM data as the RC4 copy under the image key (its
// first skip bytes clear): the chip holds the copy, not the file.
TEST_P(VoiceRecordTest, AnIlzmorPartTakesTheRc4CopyOfItsApromData) {
  if (std::string(GetParam().part) != "Ilzmor") GTEST_SKIP() << "only the Ilzmor part's data are encrypted";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  const std::vector<uint8_t> app = Bytes(0x900, 47);
  flows::VoiceJobChoice choice;
  choice.imageKey = {0x11, 0x22, 0x33, 0x44, 0x55};
  choice.imageKeySkip = 0x20;
  std::vector<uint8_t> encrypted;
  ASSERT_EQ(Rc4EncryptImage(app.data(), static_cast<uint32_t>(app.size()), choice.imageKeySkip, choice.imageKey.data(),
                            static_cast<uint32_t>(choice.imageKey.size()), encrypted),
            Rc4ImageResult::kEncrypted);
  ASSERT_NE(encrypted, app);
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, app)};
  job.family = choice;
  ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app.size())), encrypted);
  EXPECT_EQ(chip_->Peek(0, 0x20), std::vector<uint8_t>(app.begin(), app.begin() + 0x20));
}

// The selected channel's record places the board flash's write: the file's
// slice from fileOffset, writeLength bytes of it, at writeOffset; a range past
// the file is refused before the board is touched.
TEST_P(VoiceRecordTest, TheChannelRecordPlacesTheBoardFlashWrite) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (!chip_->ExternalFlash()) {
    ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_TRUE(flash->Load(0, std::vector<uint8_t>(0x4000, 0x00)));
  flows::Session& s = Connected();
  const std::vector<uint8_t> file = Bytes(0x800, 48);
  flows::VoiceJobChoice choice;
  choice.storage = flows::ExtStorageRecord{};
  choice.storage->fileOffset = 0x100;
  choice.storage->writeOffset = 0x2000;
  choice.storage->writeLength = 0x300;
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionExternalFlash, file)};
  job.family = choice;
  job.partialErase = true;
  ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
  EXPECT_EQ(flash->Read(0x2000, 0x300), std::vector<uint8_t>(file.begin() + 0x100, file.begin() + 0x400));
  EXPECT_EQ(flash->Read(0, 0x1000), std::vector<uint8_t>(0x1000, 0x00));

  // A write length past the file's end is cut there.
  choice.storage->writeLength = 0x800;
  job.family = choice;
  ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
  EXPECT_EQ(flash->Read(0x2000, 0x700), std::vector<uint8_t>(file.begin() + 0x100, file.end()));
  EXPECT_EQ(flash->Read(0x2700, 0x1900), std::vector<uint8_t>(0x1900, 0x00));

  // A file offset at the file's end is refused before the flash is touched.
  choice.storage->fileOffset = 0x800;
  job.family = choice;
  EXPECT_THROW(s.Program(job, s.layout, events_), CICEException);
  EXPECT_EQ(flash->Read(0x2000, 0x700), std::vector<uint8_t>(file.begin() + 0x100, file.end()));
}

// "Program from address" on an OTP Mizrok part writes the chip's continue
// range with the bytes the file holds at those chip addresses, wherever the
// HEX file's first record lies; the APROM below the range stays as it was.
TEST_P(VoiceRecordTest, ProgramFromAddressWritesTheHexFilesBytesAtTheirChipAddresses) {
  if (std::string(GetParam().part) != "Mizrok") GTEST_SKIP() << "the OTP part of the simulated Klozar chips";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Bit 4 of the first device word: the part continues at 0x10000.
  auto profile = sim::PartChip(GetParam().chip);
  ASSERT_TRUE(profile.has_value());
  for (auto& [address, value] : profile->fixedWords)
    if (address == flows::kVoiceDeviceWord1) value = 0x10u;
  link::InProcessHub::Instance().DetachAll();
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  flows::Session& s = Connected();
  uint32_t from = 0, length = 0;
  ASSERT_TRUE(flows::GetContinueRange(flows::KlozarVariant(), s.layout.productId,
                                      s.layout.chipInfo[flows::kVoiceDevice1], 0, &from, &length));
  ASSERT_EQ(from, 0x10000u);
  const struct {
    uint32_t first;  // the HEX file's first address
    uint32_t size;
  } rows[] = {{0, 0x12000}, {0x100, 0x11F00}, {0x10000, 0x2000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    // An OTP part's range is written without an erase.
    ASSERT_TRUE(chip_->Load(0, std::vector<uint8_t>(from, 0x00)));
    ASSERT_TRUE(chip_->Load(from, std::vector<uint8_t>(length, 0xFF)));
    const std::vector<uint8_t> data = Bytes(row.size, 51 + row.first);
    flows::JobRegion region = Region(flows::kRegionAprom, data);
    region.hex = true;
    (*region.segments)[0].address = row.first;
    flows::VoiceJobChoice choice;
    choice.programFromOffset = true;
    flows::FamilyJob job;
    job.regions = {region};
    job.family = choice;
    job.erase = false;
    ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
    const auto at = data.begin() + (from - row.first);
    EXPECT_EQ(chip_->Peek(from, length), std::vector<uint8_t>(at, at + length));
    EXPECT_EQ(chip_->Peek(0, from), std::vector<uint8_t>(from, 0x00));
  }

  // A binary is the continue part's own image: written from its first byte at
  // the continue address, as far as it reaches.
  ASSERT_TRUE(chip_->Load(from, std::vector<uint8_t>(length, 0xFF)));
  const std::vector<uint8_t> own = Bytes(0x1800, 57);
  flows::VoiceJobChoice choice;
  choice.programFromOffset = true;
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, own)};
  job.family = choice;
  job.erase = false;
  ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
  EXPECT_EQ(chip_->Peek(from, 0x1800), own);
  EXPECT_EQ(chip_->Peek(from + 0x1800, length - 0x1800), std::vector<uint8_t>(length - 0x1800, 0xFF));

  // A HEX file holding nothing in the range is refused; the chip keeps its
  // bytes.
  flows::JobRegion below = Region(flows::kRegionAprom, Bytes(0x800, 58));
  below.hex = true;
  (*below.segments)[0].address = 0x100;
  job.regions = {below};
  EXPECT_THROW(s.Program(job, s.layout, events_), CICEException);
  EXPECT_EQ(chip_->Peek(from, 0x1800), own);
  EXPECT_EQ(chip_->Peek(0, from), std::vector<uint8_t>(from, 0x00));
}

// A HEX SPI file's bytes keep their own addresses: the channel record's file
// offset is an address of the file and its write offset moves the range there.
// A range where the file holds nothing is refused, the flash untouched.
TEST_P(VoiceRecordTest, TheChannelRecordPlacesAHexSpiFileByItsAddresses) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (!chip_->ExternalFlash()) {
    ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  flows::Session& s = Connected();
  const std::vector<uint8_t> file = Bytes(0x100, 59);  // one record at 0x1000
  const struct {
    uint32_t fileOffset, writeOffset, writeLength;
    bool refused;
    uint32_t lands, skip, count;  // flash[lands, +count) holds file[skip, +count)
  } rows[] = {
      {0, 0, 0, false, 0x1000, 0, 0x100},              // no range: at its own address
      {0, 0x2000, 0, false, 0x3000, 0, 0x100},         // the whole file moved by 0x2000
      {0x1000, 0x4000, 0x80, false, 0x4000, 0, 0x80},  // from its record, 0x80 bytes
      {0x1080, 0x5000, 0, false, 0x5000, 0x80, 0x80},  // the rest from 0x1080
      {0, 0, 0x80, true, 0, 0, 0},                     // the file holds nothing below 0x80
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.fileOffset << " " << row.writeOffset << " " << row.writeLength);
    ASSERT_TRUE(flash->Load(0, std::vector<uint8_t>(0x8000, 0x00)));
    flows::VoiceJobChoice choice;
    choice.storage = flows::ExtStorageRecord{};
    choice.storage->fileOffset = row.fileOffset;
    choice.storage->writeOffset = row.writeOffset;
    choice.storage->writeLength = row.writeLength;
    flows::JobRegion region = Region(flows::kRegionExternalFlash, file);
    region.hex = true;
    (*region.segments)[0].address = 0x1000;
    flows::FamilyJob job;
    job.regions = {region};
    job.family = choice;
    job.partialErase = true;
    if (row.refused) {
      EXPECT_THROW(s.Program(job, s.layout, events_), CICEException);
      EXPECT_EQ(flash->Read(0, 0x8000), std::vector<uint8_t>(0x8000, 0x00));
      continue;
    }
    ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
    EXPECT_EQ(flash->Read(row.lands, row.count),
              std::vector<uint8_t>(file.begin() + row.skip, file.begin() + row.skip + row.count));
    EXPECT_EQ(flash->Read(0, 0x800), std::vector<uint8_t>(0x800, 0x00));
  }
}

// The board's flash hangs on the first SPI device: a job for another device
// finds nothing there, says so, and leaves the board's flash as it was.
TEST_P(VoiceRecordTest, ADeviceWithoutAFlashIsRefusedAndTheBoardKeepsItsFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (!chip_->ExternalFlash()) {
    ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_TRUE(flash->Load(0, std::vector<uint8_t>(0x1000, 0x00)));
  settings_.klozar_default_extstorage_channel = 1;
  flows::Session& s = Connected();
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionExternalFlash, Bytes(0x400, 50))};
  try {
    s.Program(job, s.layout, events_);
    FAIL() << "a device without a flash was programmed";
  } catch (const CICEException& e) {
    EXPECT_NE(std::string(e.GetText()).find("SPI"), std::string::npos) << e.GetText();
  }
  EXPECT_EQ(flash->Read(0, 0x1000), std::vector<uint8_t>(0x1000, 0x00));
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

// A Haxvel job with CONFIG (a batch's, which no part's rule looked at): the
// window's word goes to the top of the first 32 KiB, the chip erased whole
// first where no APROM image goes with it (with one, the APROM is erased for
// its image and no more). The run does not end as done without the word.
TEST_P(VoiceRecordTest, AHaxvelJobWithConfigWritesTheWindowsWord) {
  if (std::string(GetParam().family) != "Haxvel") GTEST_SKIP() << "the Haxvel parts' CONFIG word";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> word{0x7E, 0xFF, 0xFF, 0xFF};
  flows::Session& s = Connected();
  const std::vector<uint8_t> app = Bytes(0x400, 34);
  const auto wholeChipErases = [this] {
    const auto erases = adapter_->TargetErases();
    return std::count_if(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; });
  };
  for (const bool aprom : {false, true}) {
    SCOPED_TRACE(aprom ? "with APROM" : "CONFIG alone");
    // A Jivrax part's APROM is not written.
    if (aprom && std::string(GetParam().part) == "Jivrax") continue;
    ASSERT_TRUE(chip_->Load(0, std::vector<uint8_t>(0x400, 0x00)));
    ASSERT_TRUE(chip_->Load(flows::kHaxvelConfigBase, std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    flows::FamilyJob job;
    if (aprom) job.regions = {Region(flows::kRegionAprom, app)};
    // The block's Config choice: no partial erase.
    job.partialErase = false;
    job.config = std::array<uint32_t, 4>{0xFFFFFF7Eu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const auto erasedBefore = wholeChipErases();
    try {
      ASSERT_TRUE(s.Program(job, s.layout, events_).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(flows::kHaxvelConfigBase, 4), word);
    EXPECT_EQ(wholeChipErases() - erasedBefore, aprom ? 0 : 1);
    EXPECT_EQ(chip_->Peek(0, 0x400), aprom ? app : std::vector<uint8_t>(0x400, 0xFF));
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, VoiceRecordTest,
                         ::testing::Values(VoiceCase{"Haxvel", "Haxvel", "Jivrax", "FlashAlgorithm_Jivrax.a"},
                                           VoiceCase{"Ilzmor", "Haxvel", "Ilzmor", "FlashAlgorithm_Ilzmor.a"},
                                           VoiceCase{"Lexvorn", "Klozar", "Lexvorn", "FlashAlgorithm_Lexvorn.a"},
                                           VoiceCase{"Mizrok", "Klozar", "Mizrok", "FlashAlgorithm_Mizrok.a"}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
