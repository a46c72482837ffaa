// The Gluvex and Hozmar windows' offline images: Start in offline mode writes the
// image into the adapter, and the adapter alone programs a chip with it, bank 1
// and LDROM included, read from the chip's memory.
#include <algorithm>
#include <sstream>

#include "catalogue/lookup.hpp"
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "tests/dialogs_families/gluvex_hozmar_fixture.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/flows/offline_decode.hpp"

namespace quillon::test {
namespace {

struct OfflineCase {
  const char* family;
  uint32_t seriesId;
  uint32_t adapterId;
  uint32_t bank1;
  // The image of an APROM binary carries a page map.
  bool pageMap;
};

void PrintTo(const OfflineCase& c, std::ostream* out) { *out << c.family; }

class GluvexHozmarOfflineTest : public SylvexDialogTest, public ::testing::WithParamInterface<OfflineCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseGluvexHozmarAlgorithms(config);
    auto profile = sim::PartChip(GetParam().family);
    if (!profile) profile = sim::FindChip(GetParam().family);
    ASSERT_TRUE(profile.has_value());
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig cfg;
    cfg.adapterId = GetParam().adapterId;
    cfg.generation = 1;
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    return WriteTestFile(home_, name, data).string();
  }
  std::unique_ptr<families::CBankWindow> Window() {
    const uint32_t id = GetParam().seriesId;
    if (id == flows::kSeriesGluvex) return std::make_unique<CDialog_Gluvex>(&config, nullptr, id, id);
    return std::make_unique<CDialog_Hozmar>(&config, nullptr, id, id);
  }
  // Offline mode with erase, write and verify at 3.3 V under the password; the
  // family's keys.
  const flows::FamilyKeys& UseOfflineDownload(const std::string& password) {
    const flows::FamilyKeys& k = *flows::FindFamilySeries(GetParam().family)->keys;
    config.*k.erase = config.*k.write = config.*k.verify = true;
    config.*k.partialErase = false;
    config.*k.offlineMode = true;
    config.*k.usePassword = true;
    config.*k.password = password;
    config.*k.voltageMv = 3300;
    return k;
  }
};

TEST_P(GluvexHozmarOfflineTest, ImageProgramsBothBanksAndLdromAlone) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const auto series = flows::FindFamilySeries(GetParam().family);
  ASSERT_TRUE(series.has_value());
  UseOfflineDownload(std::string(GetParam().family) + "-pass");
  // Hozmar's Lock box ticked: both key halves, locked (the shared word another
  // window left is not the Hozmar window's choice).
  config.Uzvarn_kprom_update = true;
  config.Uzvarn_kprom_keyen = 0x5Au;
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_TRUE(ldrom);
  const auto bank0 = RandomBytes(0x1C05, 41), bank1 = RandomBytes(0x905, 42), ldromData = RandomBytes(0x1F1, 43);
  for (const flows::RegionRow& row : series->family->regions) {
    config.*row.program =
        row.kind == flows::kRegionAprom || row.kind == flows::kRegionAprom1 || row.kind == flows::kRegionLdrom;
    if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("b0.bin", bank0);
    if (row.kind == flows::kRegionAprom1) config.*row.file = WriteBin("b1.bin", bank1);
    if (row.kind == flows::kRegionLdrom) config.*row.file = WriteBin("ld.bin", ldromData);
  }
  // Hozmar: the root key goes along and into the chip's key store.
  const std::vector<uint8_t> keyFile = RandomBytes(64, 44);
  const bool hozmar = GetParam().seriesId == flows::kSeriesHozmar;
  if (hozmar) {
    config.rozvek_file_rotpk = WriteBin("rotpk.bin", keyFile);
    config.Wozrik_program_securekey = true;
  }
  DownloadThroughWindow(*Window());
  // The window wrote the adapter only; the adapter programs the chip alone.
  ASSERT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(bank0.size())), bank0);
  EXPECT_EQ(chip->Peek(GetParam().bank1, static_cast<uint32_t>(bank1.size())), bank1);
  EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ldromData.size())), ldromData);
  EXPECT_EQ(chip->Peek(static_cast<uint32_t>(bank0.size()), 0x100), std::vector<uint8_t>(0x100, 0xFF));
  const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
  ASSERT_EQ(info.size(), 576u);
  auto word = [&](size_t i) {
    return info[4 * i] | info[4 * i + 1] << 8 | info[4 * i + 2] << 16 | uint32_t(info[4 * i + 3]) << 24;
  };
  // Word 124: the part's RAM size.
  ChipFlashInfo part{};
  ASSERT_EQ(LookupPartInfo(chip->Profile().pdid, chip->Profile().partId2, 0xFF, 0xFFFFFFFFu, 0, &part, 0), 0);
  EXPECT_EQ(word(124), part.ramSize);
  if (!hozmar) return;
  // Each half of the key (as the key file gives it, each half's bytes
  // reversed) in its key-store slot, with the key-enable word.
  for (uint32_t half = 0; half < 2; ++half) {
    const auto slot = chip->KeyStoreSlot(half);
    ASSERT_TRUE(slot.has_value()) << half;
    EXPECT_EQ(slot->flags, 0x30003u);
    EXPECT_EQ(slot->meta, half << 20 | 0x80040610u);
    std::vector<uint8_t> stored;
    for (uint32_t w : slot->key)
      for (int b = 0; b < 4; ++b) stored.push_back(static_cast<uint8_t>(w >> (8 * b)));
    std::vector<uint8_t> expected(keyFile.begin() + 32 * half, keyFile.begin() + 32 * half + 32);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected) << half;
  }
  // The series' own words: the generation-1 record, CONFIG words present with a
  // whole-chip erase, the key-enable word.
  EXPECT_EQ(word(2), 1178u);
  EXPECT_EQ(word(42) & 0xFFFFu, 855u);
  EXPECT_EQ(word(101) & 0xFFF0u, 0x77F0u);
  EXPECT_EQ(word(119), 0x30003u);
}

// The serial-number word of a download: the address in bits 0-28 and the low
// three bits of (the part's page-size exponent + 1) above it, as the
// independent reader takes them apart; the APROM travels with it unchanged.
TEST_P(GluvexHozmarOfflineTest, SerialNumberWordCarriesThePageBitsAboveTheAddress) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const auto series = flows::FindFamilySeries(GetParam().family);
  ASSERT_TRUE(series.has_value());
  const std::string password = std::string(GetParam().family) + "-sn";
  const flows::FamilyKeys& k = UseOfflineDownload(password);
  config.*k.serialNumber = true;
  config.*k.snStart = 0x12345678u;
  const uint32_t snAddress = 0x3FF0u;
  config.*k.snAddress = snAddress;
  const auto aprom = RandomBytes(0x1C04, 61);
  for (const flows::RegionRow& row : series->family->regions) {
    config.*row.program = row.kind == flows::kRegionAprom;
    if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("sn.bin", aprom);
  }
  ChipFlashInfo part{};
  ASSERT_EQ(LookupPartInfo(chip->Profile().pdid, chip->Profile().partId2, 0xFF, 0xFFFFFFFFu, 0, &part, 0), 0);
  const uint32_t pageSize = 1u << part.pageExp;
  DownloadThroughWindow(*Window());
  const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
  ASSERT_EQ(info.size(), 576u);
  auto word = [&](uint32_t at) { return flows::InfoWord(info.data(), at); };
  const fs::path image = home_ / "offline.bin", apromPart = home_ / "aprom.part";
  WriteFile(image, adapter->OfflineFlash(0, 0x20000));
  WriteFile(apromPart, aprom);
  std::ostringstream j;
  j << "{\"generation\": 1, \"image\": \"" << image.string()
    << "\", \"imageFile\": false, \"family\": " << (GetParam().seriesId == flows::kSeriesGluvex ? 545 : 1178)
    << ", \"randomLength\": " << word(0xBC) + word(0xC0) + word(0xC4)
    << ", \"flashLength\": " << word(0xAC) + word(0xB0) + word(0xB4) << ", \"password\": \"" << password
    << "\", \"pageMap\": " << (GetParam().pageMap ? "true" : "false") << ", \"pageSize\": " << pageSize
    << ", \"serialNumber\": {\"start\": " << 0x12345678u << ", \"address\": " << snAddress
    << ", \"pageSize\": " << pageSize << "}, \"regions\": [{\"name\": \"APROM\", \"file\": \"" << apromPart.string()
    << "\", \"lengthOffset\": 368, \"pageWise\": true}]}";
  const fs::path expected = home_ / "expected.json";
  std::ofstream(expected) << j.str();
  EXPECT_EQ(Decode(expected), "ok") << j.str();
}

// The adapter alone puts the serial number into the chip: it rewrites the page
// word 40 names (the part's 2 KB page, whose field reads 4), the number in it
// and every other byte of the page as the image left it; the next run's number
// is one more.
TEST_P(GluvexHozmarOfflineTest, TheAdapterWritesTheSerialNumberInThePageTheWordNames) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const auto series = flows::FindFamilySeries(GetParam().family);
  ASSERT_TRUE(series.has_value());
  const flows::FamilyKeys& k = UseOfflineDownload(std::string(GetParam().family) + "-sn");
  config.*k.serialNumber = true;
  config.*k.snStart = 0x12345678u;
  const uint32_t snAddress = 0x1804u;
  config.*k.snAddress = snAddress;
  const auto aprom = RandomBytes(0x1C04, 62);
  for (const flows::RegionRow& row : series->family->regions) {
    config.*row.program = row.kind == flows::kRegionAprom;
    if (row.kind == flows::kRegionAprom) config.*row.file = WriteBin("sn.bin", aprom);
  }
  ChipFlashInfo part{};
  ASSERT_EQ(LookupPartInfo(chip->Profile().pdid, chip->Profile().partId2, 0xFF, 0xFFFFFFFFu, 0, &part, 0), 0);
  ASSERT_EQ(part.pageExp, 11u);
  DownloadThroughWindow(*Window());
  const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
  ASSERT_EQ(info.size(), 576u);
  EXPECT_EQ(flows::InfoWord(info.data(), flows::offinfo::kSnAddress), 0x80000000u | snAddress);
  for (uint32_t run = 0; run < 2; ++run) {
    auto result = adapter->RunOfflineImage();
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<uint8_t> expected = aprom;
    for (uint32_t b = 0; b < 4; ++b) expected[snAddress + b] = static_cast<uint8_t>((0x12345678u + run) >> (8 * b));
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), expected) << run;
    EXPECT_EQ(chip->Peek(static_cast<uint32_t>(aprom.size()), 0x2000 - static_cast<uint32_t>(aprom.size())),
              std::vector<uint8_t>(0x2000 - aprom.size(), 0xFF))
        << run;
  }
}

INSTANTIATE_TEST_SUITE_P(GluvexHozmar, GluvexHozmarOfflineTest,
                         ::testing::Values(OfflineCase{"Gluvex", flows::kSeriesGluvex, 0x77880F40u, 0x40000, true},
                                           OfflineCase{"Hozmar", flows::kSeriesHozmar, 0x77880F41u, 0x80000, true}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
