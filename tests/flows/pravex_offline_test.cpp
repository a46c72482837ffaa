// Offline images of the Pravex, Trezmo and Rozvek windows: planned from a chip
// the session identified, written into a simulated adapter (or an image file),
// decoded by the independent reader, run by the simulated adapter alone into
// its chip, whose memory must then hold the images, and read back as the
// windows read an adapter's offline data.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <optional>

#include "catalogue/part_tables.hpp"
#include "common/hex_sums.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/pravex_offline.hpp"
#include "flows/families/rozvek.hpp"
#include "flows/offline_reader.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/flows/offline_decode.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
namespace mcu = link::proto::mcu;

struct OfflineCase {
  const char* family;
  const char* flash;
  const char* random;
  uint32_t seriesId;
  uint32_t productId, deviceId;  // the chip's part (0: the family's simulated chip)
  uint32_t code;                 // word 2 of its images
  const char* seriesText;        // the series the offline description names
  bool pageWise;                 // APROM scrambled page by page with a page map
  bool dataRom;                  // the data-flash row is the DATAROM
};

void PrintTo(const OfflineCase& c, std::ostream* out) { *out << c.family; }

// clang-format off
const OfflineCase kOfflineCases[] = {
    {"Pravex", "FlashAlgorithm_Pravex.a", "RandAlgorithm_Pravex.a", flows::kSeriesPravex, 0, 0, 0x402, "Pravex", false, false},
    {"Trezmo", "FlashAlgorithm_TavrelM4.a", "RandAlgorithm_TavrelM4.a", flows::kSeriesTrezmo, 0x01647102u, 0x5C90u, 0x40A, "Trezmo", true, true},
    {"Rozvek", "FlashAlgorithm_Rozvek.a", "RandAlgorithm_TavrelM4.a", flows::kSeriesRozvek, 0, 0, 0x49A, "Rozvek", true, false},
};
// clang-format on

class PravexGroupOffline : public ::testing::TestWithParam<OfflineCase> {
 protected:
  void SetUp() override {
    scratch_.emplace(ScopedTempDir::TestTag("quillon-pravexoff"));
    dir_ = scratch_->path();
  }
  void TearDown() override {
    algorithms_ = {};
    if (ice_) ice_->Close();
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    fs::remove_all(dir_);
  }
  bool HaveImages() const {
    return fs::exists(ImageFile(GetParam().flash)) && fs::exists(ImageFile(GetParam().random));
  }

  // The family's chip on an adapter of the generation, connected and identified.
  void Connect(int generation) {
    const OfflineCase& c = GetParam();
    std::optional<sim::ChipProfile> profile;
    if (!c.productId) {
      profile = sim::FindChip(c.family);
    } else {
      for (const catalogue::KnownChip& k : catalogue::KnownChips())
        if (k.productId == c.productId && k.deviceId == c.deviceId) profile = sim::ChipForPart(k);
    }
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::SeriesOf(c.seriesId);
    ASSERT_TRUE(series_.has_value());
    ice_ = series_->hooks.newAdapter();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(c.random), ImageFile(c.flash));
    uint32_t clock = 4000;
    ASSERT_EQ(flows::ConnectTarget(*ice_, series_->description, algorithms_, layout_, clock, flows::ConnectOptions{},
                                   events_, nullptr),
              flows::ConnectResult::Connected);
  }

  // APROM as a HEX file with data in pages 1 and 3, an LDROM binary and, on a
  // part with one, a DATAROM binary.
  JobOfflineBuild Input(int generation, bool imageFile, const std::string& password) {
    const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
    const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
    EXPECT_NE(aprom, nullptr);
    EXPECT_NE(ldrom, nullptr);
    page_ = aprom->pageSize;
    apromStart_ = aprom->base + page_;
    const auto first = Bytes(page_, 1), second = Bytes(page_ - 6, 2);
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.hex = true;
    a.namedRanges = true;
    a.segments = {{apromStart_, first}, {aprom->base + 3 * page_, second}};
    aprom_.assign(3 * page_ - 6, 0xFF);
    std::copy(first.begin(), first.end(), aprom_.begin());
    std::copy(second.begin(), second.end(), aprom_.begin() + 2 * page_);
    ldrom_ = Bytes(0x1F3, 3);
    flows::RegionImage l;
    l.kind = flows::kRegionLdrom;
    l.name = "LDROM";
    l.segments = {{0, ldrom_}};
    JobOfflineBuild in(GetParam().seriesId);
    in.build.generation = generation;
    in.build.imageFile = imageFile;
    in.build.part = layout_;
    in.build.chipRead = true;
    in.build.ice = ice_.get();
    in.job.offline.partName = "PART";
    in.job.offline.shownConfig.assign(layout_.config.begin(), layout_.config.end());
    in.build.request.images = {a, l};
    if (GetParam().dataRom) {
      const flows::RegionLayout* data = layout_.Find(flows::kRegionDataFlash);
      EXPECT_NE(data, nullptr);
      dataBase_ = data ? data->base : 0;
      data_ = Bytes(0x345, 4);
      flows::RegionImage d;
      d.kind = flows::kRegionDataFlash;
      d.name = "Data Flash";
      d.segments = {{0, data_}};
      in.build.request.images.push_back(d);
    }
    in.build.request.options.resetAfter = true;
    in.build.common.usePassword = !password.empty();
    in.build.common.password = password;
    in.build.common.random = algorithms_.random.get();
    in.build.common.flash = algorithms_.flash.get();
    return in;
  }
  // A file the settings name, in the test's folder.
  std::string FileOf(const char* name, const std::vector<uint8_t>& bytes) const {
    WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  // The independent decoder's expectations for the image just written.
  fs::path DecoderExpectations(const fs::path& image, const flows::OfflinePlan& plan, bool imageFile,
                               const std::string& password, int generation) {
    WriteFile(dir_ / "aprom.bin", aprom_);
    WriteFile(dir_ / "ldrom.bin", ldrom_);
    uint32_t randomLength = 0, flashLength = 0;
    // The random and flash algorithms are the first two unnamed parts (parts the
    // views do not show, as the OTP bytes, come later).
    int algorithms = 0;
    for (const auto& p : plan.image.parts)
      if (p.kind < 0 && algorithms < 2)
        (algorithms++ == 0 ? randomLength : flashLength) = static_cast<uint32_t>(p.plain.size());
    const bool pageMap = GetParam().pageWise && !imageFile;
    std::ostringstream j;
    j << "{\"generation\": " << generation << ", \"image\": \"" << image.string()
      << "\", \"imageFile\": " << (imageFile ? "true" : "false") << ", \"family\": " << GetParam().code
      << ", \"randomLength\": " << randomLength << ", \"flashLength\": " << flashLength << ", \"password\": \""
      << password << "\", \"pageMap\": " << (pageMap ? "true" : "false") << ", \"pageSize\": " << page_
      << ", \"limit\": 0, \"regions\": ["
      << "{\"name\": \"APROM\", \"file\": \"" << (dir_ / "aprom.bin").string()
      << "\", \"lengthOffset\": 368, \"sumOffset\": 16, \"pageWise\": " << (GetParam().pageWise ? "true" : "false")
      << "}, {\"name\": \"LDROM\", \"file\": \"" << (dir_ / "ldrom.bin").string()
      << "\", \"lengthOffset\": 384, \"sumOffset\": 24}";
    if (GetParam().dataRom) {
      WriteFile(dir_ / "data.bin", data_);
      j << ", {\"name\": \"DATAROM\", \"file\": \"" << (dir_ / "data.bin").string()
        << "\", \"lengthOffset\": 400, \"sumOffset\": 26}";
    }
    if (!otp_.empty()) {
      // The OTP bytes follow with their exact length.
      j << ", {\"name\": \"OTP\", \"lengthOffset\": 392, \"bytes\": \"";
      for (uint8_t b : otp_) j << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
      j << "\"}";
    }
    j << "]";
    if (!imageFile) {
      const auto& layout = mcu::LayoutFor(generation);
      const uint32_t settingsSize[] = {512, 852, 1236};
      WriteFile(dir_ / "settings.bin",
                adapter_->McuBytes(layout.flashSize - 2 * layout.pageSize, settingsSize[generation]));
      j << ", \"settings\": \"" << (dir_ / "settings.bin").string() << "\"";
      if (pageMap) {
        WriteFile(dir_ / "pagemap.bin", adapter_->McuBytes(layout.flashSize - 8 * layout.pageSize, 512));
        j << ", \"pageMapFile\": \"" << (dir_ / "pagemap.bin").string() << "\", \"dataPages\": [1, 3]";
      }
    }
    j << "}";
    const fs::path expected = dir_ / "expected.json";
    std::ofstream(expected) << j.str();
    return expected;
  }

  uint32_t InfoWord(const flows::OfflinePlan& plan, uint32_t word) {
    return flows::InfoWord(plan.image.info.data(), 4 * word);
  }

  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<CICE> ice_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  RecordingEvents events_;
  uint32_t page_ = 0, apromStart_ = 0, dataBase_ = 0;
  std::vector<uint8_t> aprom_, ldrom_, data_, otp_;
};

// The whole path: planned, downloaded, decoded independently, programmed by the
// adapter alone (the chip's memory holds every image) and read back by the
// window's reader with the image's 32-byte password, the whole field.
TEST_P(PravexGroupOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  // Something old where the images go, which the adapter's erase must take.
  ASSERT_TRUE(chip_->Load(layout_.Find(flows::kRegionAprom)->base, Bytes(0x40, 7)));
  flows::OfflinePlan plan = Input(1, false, kFullPassword).Plan();
  EXPECT_EQ(InfoWord(plan, 2), GetParam().code);
  EXPECT_EQ(InfoWord(plan, 3), layout_.productId);
  EXPECT_EQ(InfoWord(plan, 90), apromStart_);
  // The RAM word: the identified part's RAM for Pravex and Trezmo, the part
  // record's (not the algorithms' share) for Rozvek.
  EXPECT_EQ(InfoWord(plan, 124),
            GetParam().seriesId == flows::kSeriesRozvek ? layout_.record.ramSize : layout_.ramSize);
  // The password's length in word 87, its place in the random block below 96.
  EXPECT_EQ(InfoWord(plan, 87) >> 16, 32u);
  EXPECT_LE(InfoWord(plan, 87) & 0xFFFF, 96u);
  flows::OfflineWriteResult written =
      flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_);
  ASSERT_TRUE(written.completed);
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, kFullPassword, 1)), "ok");

  // The settings block carries the regions' checksums for the Rozvek adapter
  // only (the others' fields stay erased).
  {
    const auto& mcuLayout = mcu::LayoutFor(1);
    const auto settings = adapter_->McuBytes(mcuLayout.flashSize - 2 * mcuLayout.pageSize, 852);
    const uint32_t at = flows::SettingsLayoutFor(1)->checksumOffset;
    const uint32_t apromCrc = flows::InfoWord(settings.data(), at);
    const uint32_t ldromCrc = flows::InfoWord(settings.data(), at + 16);
    if (GetParam().seriesId == flows::kSeriesRozvek) {
      EXPECT_EQ(apromCrc, PaddedCrc32(aprom_.data(), aprom_.size(), page_));
      EXPECT_EQ(ldromCrc, PaddedCrc32(ldrom_.data(), ldrom_.size(), layout_.Find(flows::kRegionLdrom)->pageSize));
    } else {
      EXPECT_EQ(apromCrc, 0xFFFFFFFFu);
      EXPECT_EQ(ldromCrc, 0xFFFFFFFFu);
    }
  }

  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(apromStart_, uint32_t(aprom_.size())), aprom_);
  const auto before = chip_->Peek(layout_.Find(flows::kRegionAprom)->base, page_);
  EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom_.size())), ldrom_);
  if (GetParam().dataRom) {
    EXPECT_EQ(chip_->Peek(dataBase_, uint32_t(data_.size())), data_);
  }

  // Read back as a window that never saw the password: the adapter asks.
  std::string work;
  int asked = 0;
  flows::OfflineReader reader{*ice_,
                              flows::PravexGroupOfflineTable(GetParam().seriesId),
                              static_cast<int>(GetParam().seriesId),
                              ice_->GetFirmwareVersion(),
                              page_,
                              work,
                              [&](uint32_t) -> std::optional<std::string> {
                                if (asked++) return std::nullopt;
                                return kFullPassword;
                              },
                              events_,
                              nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
  ASSERT_TRUE(out.accepted);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(work, kFullPassword);
  EXPECT_NE(out.settingsText.find(std::string("* Target chip type: ") + GetParam().seriesText), std::string::npos)
      << out.settingsText;
  std::vector<uint8_t> padded = aprom_;
  padded.resize((padded.size() + 3) & ~size_t{3}, 0xFF);
  EXPECT_EQ(out.regions.at(flows::kRegionAprom), padded);
  padded = ldrom_;
  padded.resize((padded.size() + 3) & ~size_t{3}, 0xFF);
  EXPECT_EQ(out.regions.at(flows::kRegionLdrom), padded);
  if (GetParam().dataRom) {
    padded = data_;
    padded.resize((padded.size() + 3) & ~size_t{3}, 0xFF);
    EXPECT_EQ(out.regions.at(flows::kRegionDataFlash), padded);
  }
  ASSERT_TRUE(out.config.has_value());
  EXPECT_EQ((*out.config)[0], InfoWord(plan, 102));
}

// A Rozvek image with the board's SPI flash: the SPIM algorithm travels with
// it, words 121 and 122 give the image's offset in the SPI window and its
// length in whole 256-byte units, and the adapter alone writes it into the SPI
// flash at that offset, the chip's regions as before. A span outside the
// window is refused before anything is written.
class RozvekOfflineSpi : public PravexGroupOffline {};

TEST_P(RozvekOfflineSpi, TheAdapterAloneWritesTheBoardFlash) {
  if (!HaveImages() || !fs::exists(ImageFile("FlashAlgorithm_Rozvek_SPIM.a"))) GTEST_SKIP() << "images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  ASSERT_NE(chip_->ExternalFlash(), nullptr);
  ASSERT_TRUE(chip_->ExternalFlash()->Load(0x3000, Bytes(0x2000, 8)));
  const uint32_t window = layout_.record.spiWindow.base;
  const auto spi = Bytes(0x1234, 9);
  JobOfflineBuild in = Input(1, false, kFullPassword);
  CAppConfig_All& c = in.settings;
  c.Wozrik_program_spi = true;
  c.Wozrik_file_spi = FileOf("spi.bin", spi);
  c.rozvek_algorithm_spim = ImageFile("FlashAlgorithm_Rozvek_SPIM.a").string();
  c.rozvek_spim_option = 2;
  c.rozvek_spim_flash_base = window + 0x3000;
  // A span the part's SPI window cannot hold: a part without one, and one
  // whose window is shorter than the file.
  const flows::ChipLayout part = in.build.part;
  for (const uint32_t windowSize : {0u, 0x1000u}) {
    in.build.part.record.spiWindow.size = windowSize;
    if (!windowSize) in.build.part.record.spiWindow.base = kNoAddress;
    try {
      in.Plan();
      ADD_FAILURE() << "a span outside the window was taken: " << std::hex << windowSize;
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "The write address or size exceeds the range of SPI flash.");
    }
    in.build.part = part;
  }
  c.rozvek_spim_cipher_enable = true;
  c.rozvek_spim_cipher_key1 = 0x11223344u;
  c.rozvek_spim_cipher_key2 = 0x55667788u;
  const auto rotpk = Bytes(64, 10);
  c.Wozrik_program_securekey = true;
  c.rozvek_file_rotpk = FileOf("rotpk.bin", rotpk);
  // The key-enable word the Uzvarn window shares (its KPROM byte): the image
  // takes the slots the ROTPK and Lock choices make, both halves locked.
  c.Uzvarn_kprom_keyen = 0x5A;
  c.Uzvarn_kprom_update = true;
  c.rozvek_keystore_metadata = 0x80040610u;
  flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(InfoWord(plan, 119), 0x30003u);
  EXPECT_EQ(InfoWord(plan, 121), 0x3000u);
  EXPECT_EQ(InfoWord(plan, 122), 0x1300u);
  EXPECT_EQ(InfoWord(plan, 123), 2u);
  EXPECT_EQ(InfoWord(plan, 36), 25000u);
  EXPECT_NE(InfoWord(plan, 51), 0u);
  EXPECT_EQ(InfoWord(plan, 27), 0u);
  EXPECT_EQ(InfoWord(plan, 30), 0u);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  // The adapter's record: the cipher keys, and a key-store word for keys 0 and
  // 1; the key block holds the root-of-trust key.
  {
    const auto& mcuLayout = mcu::LayoutFor(1);
    const auto settings = adapter_->McuBytes(mcuLayout.flashSize - 2 * mcuLayout.pageSize, 852);
    EXPECT_EQ(flows::InfoWord(settings.data(), 584), 0x11223344u);
    EXPECT_EQ(flows::InfoWord(settings.data(), 588), 0x55667788u);
    EXPECT_EQ(flows::InfoWord(settings.data(), 628), 0x80040610u);
    EXPECT_EQ(flows::InfoWord(settings.data(), 632), 1u << 20 | 0x80040610u);
    ASSERT_TRUE(plan.target.secondBlock.has_value());
    // The key file as the key store takes it: each 32-byte half in reverse order.
    std::vector<uint8_t> stored = rotpk;
    std::reverse(stored.begin(), stored.begin() + 32);
    std::reverse(stored.begin() + 32, stored.end());
    EXPECT_EQ(std::vector<uint8_t>(plan.target.secondBlock->begin(), plan.target.secondBlock->begin() + 64), stored);
  }
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x3000, uint32_t(spi.size())), spi);
  // The padding of the last unit and the rest of its sector read erased.
  const auto after = chip_->ExternalFlash()->Read(0x3000 + uint32_t(spi.size()), 0x1000 - 0x234);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(chip_->Peek(apromStart_, uint32_t(aprom_.size())), aprom_);
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom_.size())), ldrom_);

  // The window's reader still finds the chip's regions behind the SPIM algorithm.
  std::string work = kFullPassword;
  flows::OfflineReader reader{*ice_,
                              flows::PravexGroupOfflineTable(GetParam().seriesId),
                              static_cast<int>(GetParam().seriesId),
                              ice_->GetFirmwareVersion(),
                              page_,
                              work,
                              [&](uint32_t) -> std::optional<std::string> { return kFullPassword; },
                              events_,
                              nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
  ASSERT_TRUE(out.completed);
  std::vector<uint8_t> padded = ldrom_;
  padded.resize((padded.size() + 3) & ~size_t{3}, 0xFF);
  EXPECT_EQ(out.regions.at(flows::kRegionLdrom), padded);
  ASSERT_TRUE(out.regions.count(flows::kRegionExternalFlash));
  padded = spi;
  padded.resize(0x1300, 0xFF);
  EXPECT_EQ(out.regions.at(flows::kRegionExternalFlash), padded);
}

// The OTP file goes into a Rozvek image after LDROM with its exact length
// (word 98); one longer than the part's OTP entries take is refused before
// anything is written. The adapter alone writes it into the chip's OTP area.
TEST_P(RozvekOfflineSpi, TheOtpFileGoesWithItsExactLength) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  JobOfflineBuild in = Input(1, false, kFullPassword);
  const uint32_t entries = flows::RozvekOtpEntries(layout_);
  in.settings.Wozrik_program_otp = true;
  in.settings.Wozrik_file_otp = FileOf("otp-long.bin", Bytes(flows::kRozvekOtpEntryBytes * entries + 1, 12));
  try {
    in.Plan();
    ADD_FAILURE() << "an OTP file beyond the part's entries was taken";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Invalid OTP file!");
  }
  otp_ = Bytes(18, 11);
  in.settings.Wozrik_file_otp = FileOf("otp.bin", otp_);
  flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(InfoWord(plan, 98), 18u);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, kFullPassword, 1)), "ok");
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(flows::RozvekOtpBase(layout_), uint32_t(otp_.size())), otp_);
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom_.size())), ldrom_);
}

// A Rozvek image files key slots only for a key it carries: ROTPK ticked
// without a key file names none (word 119), whatever key-enable word the
// settings share with the Uzvarn window; with the key, slots 0 and 1.
TEST_P(RozvekOfflineSpi, KeySlotsGoOnlyWithTheKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  JobOfflineBuild in = Input(1, false, kFullPassword);
  in.settings.Wozrik_program_securekey = true;
  in.settings.Uzvarn_kprom_keyen = 0x5A;
  in.settings.Uzvarn_kprom_update = false;
  in.settings.rozvek_file_rotpk.clear();
  EXPECT_EQ(InfoWord(in.Plan(), 119), 0u);
  in.settings.rozvek_file_rotpk = FileOf("rotpk.bin", Bytes(64, 13));
  EXPECT_EQ(InfoWord(in.Plan(), 119), 3u);
}

INSTANTIATE_TEST_SUITE_P(Rozvek, RozvekOfflineSpi, ::testing::Values(kOfflineCases[2]),
                         [](const ::testing::TestParamInfo<OfflineCase>& info) {
                           return std::string(info.param.family);
                         });

// An image file: no password, no serial number, no page map; the file opens
// with the adapter's key alone and holds the same regions.
TEST_P(PravexGroupOffline, ImageFileDecodesWithTheAdapterKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  JobOfflineBuild in = Input(2, true, kFullPassword);
  flows::ProgramOptions& o = in.build.request.options;
  o.serialNumber = true;
  o.serialAddress = layout_.Find(flows::kRegionLdrom)->base + 0x10;
  o.serialValue = 0x1234;
  flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(InfoWord(plan, 39), 0u);
  EXPECT_EQ(InfoWord(plan, 40), 0u);
  EXPECT_EQ((InfoWord(plan, 38) >> 16) & ((1u << 3) | (1u << 6)), 0u);
  EXPECT_EQ(InfoWord(plan, 87) >> 16, 0u);
  EXPECT_EQ(InfoWord(plan, 101) & 0xFu, 0u);
  plan.target.file = dir_ / flows::ImageFileName(2);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  EXPECT_EQ(fs::file_size(plan.target.file), 256u + plan.image.total);
  EXPECT_EQ(Decode(DecoderExpectations(plan.target.file, plan, true, "", 2)), "ok");
}

// The Rozvek adapter copies an image file into its offline flash: a file larger
// than that flash is refused before the file is made; the other two families'
// files are not held to it.
TEST_P(PravexGroupOffline, ImageFileLargerThanTheOfflineFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  flows::OfflinePlan plan = Input(2, true, "").Plan();
  plan.target.file = dir_ / flows::ImageFileName(2);
  adapter_->SetOfflineCapacity(plan.image.total - 1);
  if (GetParam().seriesId != flows::kSeriesRozvek) {
    EXPECT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    return;
  }
  try {
    flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_);
    FAIL() << "a file one byte over the offline flash was written";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Offline Flash size.");
  }
  EXPECT_FALSE(fs::exists(plan.target.file));
  // One of exactly its size is made.
  adapter_->SetOfflineCapacity(plan.image.total);
  EXPECT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  EXPECT_EQ(Decode(DecoderExpectations(plan.target.file, plan, true, "", 2)), "ok");
}

INSTANTIATE_TEST_SUITE_P(PravexGroup, PravexGroupOffline, ::testing::ValuesIn(kOfflineCases),
                         [](const ::testing::TestParamInfo<OfflineCase>& info) {
                           return std::string(info.param.family);
                         });

}  // namespace
}  // namespace quillon::test
namespace quillon::test {
namespace {

// The window's part without a chip: the layout its record gives.
flows::ChipLayout PartOf(const flows::PravexFamilyRow& row, uint32_t productId = 0, uint32_t partCode = 0) {
  if (!productId) productId = row.defaultProductId, partCode = row.defaultPartCode;
  flows::ChipLayout layout;
  EXPECT_TRUE(flows::PravexFamilyDescription(row).partLayout(productId, partCode, 0, layout));
  layout.productId = productId;
  layout.partCode = partCode;
  return layout;
}

JobOfflineBuild WordsInput(const flows::PravexFamilyRow& row) {
  JobOfflineBuild in(row.seriesId);
  in.build.part = PartOf(row);
  in.build.chipRead = true;
  in.build.common.voltageMv = 3300;
  return in;
}

// A serial number at the address, counting from start.
void Serial(JobOfflineBuild& in, uint32_t address, uint32_t start = 0) {
  flows::ProgramOptions& o = in.build.request.options;
  o.serialNumber = true;
  o.serialAddress = address;
  o.serialValue = start;
}

uint32_t Word(const flows::OfflinePlan& plan, uint32_t word) {
  return flows::InfoWord(plan.image.info.data(), 4 * word);
}

struct WordCase {
  const char* what;
  const flows::PravexFamilyRow& (*row)();
  std::function<void(JobOfflineBuild&)> set;
  uint32_t word;
  uint32_t expected;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.what; }

class PravexGroupOfflineWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(PravexGroupOfflineWords, InformationBlockWord) {
  JobOfflineBuild in = WordsInput(GetParam().row());
  GetParam().set(in);
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(Word(plan, GetParam().word), GetParam().expected) << std::hex << Word(plan, GetParam().word);
  EXPECT_EQ(Word(plan, 0), flows::InfoChecksum(plan.image.info.data()));
}

// clang-format off
const WordCase kWordCases[] = {
    {"PravexOptionsAndVoltage", flows::PravexRow, [](JobOfflineBuild& in) { in.build.request.options.resetAfter = true; }, 38, 0x20030CE4u},
    {"PravexWithoutPowerOrChip", flows::PravexRow, [](JobOfflineBuild& in) { in.job.offline.supplyPower = false; in.build.chipRead = false; }, 38, 0x31010CE4u},
    {"PravexSerialNumberWord", flows::PravexRow, [](JobOfflineBuild& in) { Serial(in, 0x00100010u); }, 40, 0x80100010u},
    {"RozvekSerialNumberWord", flows::RozvekRow, [](JobOfflineBuild& in) { Serial(in, 0x0F100010u); }, 40, 0xAF100010u},
    {"ImageFileHasNoSerialNumber", flows::RozvekRow, [](JobOfflineBuild& in) { Serial(in, 0x0F100010u, 7); in.build.imageFile = true; }, 40, 0u},
    {"RozvekConfigOff0", flows::RozvekRow, [](JobOfflineBuild&) {}, 102, 0xFFFFFFFFu},
    {"RozvekConfigOff1", flows::RozvekRow, [](JobOfflineBuild&) {}, 103, 0xFFFFFFFFu},
    {"RozvekConfigOff2", flows::RozvekRow, [](JobOfflineBuild&) {}, 104, 0xFFFF5A5Au},
    {"RozvekConfigOff3", flows::RozvekRow, [](JobOfflineBuild&) {}, 105, 0xFFFFFFFFu},
    {"PravexConfigWordsKeepBit16Clear", flows::PravexRow, [](JobOfflineBuild& in) { in.job.offline.programConfig = true; in.job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFFFEu, 1, 2}; }, 102, 0xFFFEFF7Fu},
    {"PravexConfigOffKeepsBit16Clear", flows::PravexRow, [](JobOfflineBuild&) {}, 102, 0xFFFEFFFFu},
    {"PravexHasTwoConfigWords", flows::PravexRow, [](JobOfflineBuild& in) { in.job.offline.programConfig = true; in.job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFFFEu, 1, 2}; }, 104, 0xFFFFFFFFu},
    {"RozvekFamilyCode", flows::RozvekRow, [](JobOfflineBuild&) {}, 2, 0x49Au},
    {"TrezmoFamilyCode", flows::TrezmoRow, [](JobOfflineBuild&) {}, 2, 0x40Au},
    // Bit 15: a part that can split APROM into two banks (0x61B0), not one that cannot (0x6670).
    {"RozvekBankSplitPartOptions", flows::RozvekRow, [](JobOfflineBuild&) {}, 38, 0xA4010CE4u},
    {"RozvekSingleBankPartOptions", flows::RozvekRow, [](JobOfflineBuild& in) { in.build.part = PartOf(flows::RozvekRow(), 0x01C46000u, 0x6670u); }, 38, 0x24010CE4u},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PravexGroup, PravexGroupOfflineWords, ::testing::ValuesIn(kWordCases),
                         [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.what); });

// A payload's round-up to whole words past the end of the part's flash reads
// erased bytes, not memory beyond the flash buffer.
TEST(PravexGroupOfflinePlan, PayloadRoundUpPastTheFlashEndReadsErased) {
  JobOfflineBuild in = WordsInput(flows::PravexRow());
  in.build.request.options.partialErase = true;  // whole-flash mode: APROM runs to the flash's end
  const uint32_t flashSize = in.build.part.record.flashSize;
  ASSERT_GT(flashSize, 8u);
  const std::vector<uint8_t> tail = Bytes(7, 5);
  flows::RegionImage a;
  a.kind = flows::kRegionAprom;
  a.name = "APROM";
  a.start = in.build.part.Find(flows::kRegionAprom)->base + flashSize - 7;
  a.segments = {{0, tail}};
  in.build.request.images = {a};
  const flows::OfflinePlan plan = in.Plan();
  ASSERT_EQ(plan.image.parts.size(), 1u);
  std::vector<uint8_t> expected = tail;
  expected.push_back(0xFF);
  EXPECT_EQ(plan.image.parts[0].plain, expected);
  EXPECT_EQ(Word(plan, 92), 8u);
}

// Where an image places LDROM and a whole-flash data flash: the adapter writes
// LDROM from its base, so only an image that starts there is taken (a HEX
// image linked at 0 under CONFIG0 bit 6 does); a data flash in whole-flash
// mode stands at 0 and names no place of its own.
struct PlacementCase {
  const char* what;
  const flows::PravexFamilyRow& (*row)();
  int kind;
  bool hex;
  uint32_t at;                      // HEX: the first address; binary: the start (0: the default)
  std::optional<uint32_t> config0;  // the CONFIG words programmed with this CONFIG0
  bool partialErase;
  const char* refusal;  // "" when the image is built
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.what; }

class PravexGroupOfflinePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PravexGroupOfflinePlacement, TakesOrRefusesTheImage) {
  const PlacementCase& c = GetParam();
  JobOfflineBuild in = WordsInput(c.row());
  const flows::RegionLayout* ldrom = in.build.part.Find(flows::kRegionLdrom);
  ASSERT_NE(ldrom, nullptr);
  flows::RegionImage image;
  image.kind = c.kind;
  image.name = "image";
  image.hex = c.hex;
  image.namedRanges = c.hex;
  image.start = c.hex || c.at == 0 ? 0 : ldrom->base + c.at;
  image.segments = {{c.hex ? c.at : 0, Bytes(0x40, 3)}};
  in.build.request.images = {image};
  in.build.request.options.partialErase = c.partialErase;
  if (c.config0) {
    in.job.offline.programConfig = true;
    in.job.offline.shownConfig = {*c.config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  }
  std::string refusal;
  try {
    in.Plan();
  } catch (const CICEException& e) {
    refusal = e.GetText();
  }
  EXPECT_EQ(refusal, c.refusal);
}

constexpr const char* kLdromRange = "The write address or size exceeds the range of LDROM.";
// clang-format off
const PlacementCase kPlacementCases[] = {
    {"PravexLdromHexAtZeroUnderBit6", flows::PravexRow, flows::kRegionLdrom, true, 0, std::nullopt, false, ""},
    {"TrezmoLdromHexAtZeroUnderBit6", flows::TrezmoRow, flows::kRegionLdrom, true, 0, 0xFFFFFFFFu, false, ""},
    {"PravexLdromHexAtZeroWithoutBit6", flows::PravexRow, flows::kRegionLdrom, true, 0, 0xFFFFFFBFu, false, "The start address 0x00000000 of Hex file for LDROM programming is out of range."},
    {"PravexLdromHexPastItsBase", flows::PravexRow, flows::kRegionLdrom, true, 0x100, std::nullopt, false, kLdromRange},
    {"RozvekLdromBinaryPastItsBase", flows::RozvekRow, flows::kRegionLdrom, false, 0x100, std::nullopt, false, kLdromRange},
    {"PravexWholeFlashDataFlashBinary", flows::PravexRow, flows::kRegionDataFlashInAprom, false, 0, std::nullopt, true, ""},
    {"PravexWholeFlashDataFlashHex", flows::PravexRow, flows::kRegionDataFlashInAprom, true, 0, std::nullopt, true, "The write address or size exceeds the range of Data Flash!"},
    {"RozvekWholeFlashDataFlashBinary", flows::RozvekRow, flows::kRegionDataFlashInAprom, false, 0, std::nullopt, true, ""},
    {"RozvekWholeFlashDataFlashHex", flows::RozvekRow, flows::kRegionDataFlashInAprom, true, 0x100, std::nullopt, true, "The write address or size exceeds the range of Data Flash!"},
    {"RozvekWholeFlashDataFlashAtAnAddress", flows::RozvekRow, flows::kRegionDataFlashInAprom, false, 0x100, std::nullopt, true, "The write address or size exceeds the range of Data Flash!"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PravexGroup, PravexGroupOfflinePlacement, ::testing::ValuesIn(kPlacementCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                           return std::string(info.param.what);
                         });

// A serial-number address outside APROM and LDROM is refused before anything is written.
TEST(PravexGroupOfflinePlan, SerialNumberOutsideApromAndLdromIsRefused) {
  JobOfflineBuild in = WordsInput(flows::TrezmoRow());
  Serial(in, 0x00300000u);
  try {
    in.Plan();
    FAIL() << "the plan took the address";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The SN address exceeds the limitation of APROM or LDROM size.");
  }
}

// Which information blocks a window takes for its own.
std::array<uint8_t, flows::kOfflineInfoSize> Block(uint32_t code, uint32_t productId, bool anyPart) {
  std::array<uint8_t, flows::kOfflineInfoSize> b{};
  auto put = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  put(flows::offinfo::kFamily, code);
  put(flows::offinfo::kProductId, productId);
  put(flows::offinfo::kVoltage, anyPart ? 0x01000000u : 0);
  put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
  return b;
}

struct BlockCase {
  const char* what;
  uint32_t seriesId, code, productId;
  bool anyPart, accepted;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.what; }

class PravexGroupOfflineBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PravexGroupOfflineBlocks, Accepted) {
  const BlockCase& c = GetParam();
  const auto b = Block(c.code, c.productId, c.anyPart);
  EXPECT_EQ(flows::CheckPravexGroupOfflineInfoBlock(b.data(), static_cast<int>(c.seriesId)), c.accepted);
  EXPECT_EQ(flows::PravexGroupOfflineTable(c.seriesId).acceptsBlock(b.data(), static_cast<int>(c.seriesId)),
            c.accepted);
}

// clang-format off
const BlockCase kBlockCases[] = {
    {"PravexListedPart", flows::kSeriesPravex, 0x402, 0x00945312u, false, true},
    {"PravexAnyPart", flows::kSeriesPravex, 0x402, 0, true, true},
    {"AnyPartNamingAPartIsRefused", flows::kSeriesPravex, 0x402, 0x00845000u, true, false},
    {"PravexRefusesAnotherFamilysPart", flows::kSeriesPravex, 0x402, 0x01B46300u, false, false},
    {"TrezmoRefusesAPravexImage", flows::kSeriesTrezmo, 0x402, 0x01647100u, false, false},
    {"TrezmoOwnPart", flows::kSeriesTrezmo, 0x40A, 0x01647102u, false, true},
    {"RozvekOwnPart", flows::kSeriesRozvek, 0x49A, 0x01C46A05u, false, true},
    {"RozvekRefusesATrezmoImage", flows::kSeriesRozvek, 0x40A, 0x01B46300u, false, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PravexGroup, PravexGroupOfflineBlocks, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.what); });

// A catalogue part of the family that the adapters' id list does not name is
// still the family's: a window reads back the image it built on that chip.
TEST(PravexGroupOfflinePlan, CataloguePartsOfTheFamilyAreItsOwn) {
  for (const flows::PravexFamilyRow* row : {&flows::PravexRow(), &flows::TrezmoRow(), &flows::RozvekRow()}) {
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.seriesIndex != row->seriesIndex) continue;
      const auto b = Block(flows::PravexGroupOfflineCode(row->seriesId), k.productId, false);
      EXPECT_TRUE(flows::CheckPravexGroupOfflineInfoBlock(b.data(), static_cast<int>(row->seriesId)))
          << row->family << " " << std::hex << k.productId;
    }
  }
}

}  // namespace
}  // namespace quillon::test
