// Offline images for every adapter generation: built by the flows, written into
// a simulated adapter (or an image file), decoded by an independent reader in
// Python, run by the simulated adapter alone on its chip, and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <optional>

#include "catalogue/decoders.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/fexmar.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/offline_image.hpp"
#include "flows/offline_reader.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/offline_sn_word.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/flows/offline_decode.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
namespace mcu = link::proto::mcu;

constexpr uint32_t kPage = 0x800;
constexpr uint32_t kLdromBase = 0x00100000u;

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(g());
  return v;
}

class OfflineImageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Sylvex");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig cfg;
    cfg.generation = GetParam();
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_.Open(0);
    ASSERT_EQ(ice_.Get_PortState(), GetParam());
    scratch_.emplace(ScopedTempDir::TestTag("quillon-offline"));
    dir_ = scratch_->path();
  }
  void TearDown() override {
    ice_.Close();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    fs::remove_all(dir_);
  }

  bool HaveImages() { return fs::exists(ImageFile("FlashAlgorithm_TavrelM0.a")); }

  // A Sylvex image: APROM data in pages 1 and 3 (so the page map has a gap),
  // LDROM, the algorithms of the build.
  flows::OfflineImage Build(bool imageFile, const std::string& password) {
    CAxf_M0 random(&ice_), flash(&ice_);
    EXPECT_TRUE(random.LoadFile(ImageFile("RandAlgorithm_TavrelM0.a")));
    EXPECT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_TavrelM0.a")));
    aprom_.assign(4 * kPage - 6, 0xFF);
    auto a = Random(kPage, 1), b = Random(kPage - 6, 2);
    std::copy(a.begin(), a.end(), aprom_.begin() + kPage);
    std::copy(b.begin(), b.end(), aprom_.begin() + 3 * kPage);
    ldrom_ = Random(0x1F3, 3);

    flows::OfflineImageRequest r;
    r.generation = GetParam();
    r.imageFile = imageFile;
    r.familyCode = 0x10A;
    r.productId = 0x01130000u;
    r.time = flows::OfflineCreationTime();
    r.options =
        flows::kOfflineOptAlways | flows::kOfflineOptReset | flows::kOfflineOptFullErase | flows::kOfflineOptNoChipId;
    r.password = imageFile ? std::string() : password;
    r.random = flows::RandomAlgorithmPart(random, 1024);
    r.flash = flows::FlashAlgorithmPart(flash, 1024);
    r.regions = {{flows::kRegionLdrom, ldrom_}, {flows::kRegionAprom, aprom_}};
    r.pageSize = kPage;
    if (!imageFile) {
      flows::PageMap map;
      std::vector<uint8_t> whole(0x80000, 0xFF);
      std::copy(aprom_.begin(), aprom_.end(), whole.begin());
      flows::UpdatePageMap(whole, kPage, map);
      r.pageMap = map;
      pageMap_ = map;
    }
    r.fillRegionTable = [](uint8_t* info) {
      // APROM starts at 0; CONFIG words not programmed.
      for (uint32_t off = 0x168; off < 0x16C; ++off) info[off] = 0;
    };
    randomLength_ = static_cast<uint32_t>(r.random.bytes.size());
    flashLength_ = static_cast<uint32_t>(r.flash.bytes.size());
    time_ = r.time;
    return flows::BuildOfflineImage(flows::SylvexOfflineTable(), r);
  }

  flows::OfflineTarget Download(const std::string& password) {
    flows::OfflineTarget t;
    t.generation = GetParam();
    flows::SettingsBlockFields f;
    f.partCode = 0x4F93;
    f.partText = "Sylvex Series";
    f.time = time_;
    f.limit = 0;
    f.password = password.substr(0, 32);
    t.settingsBlock = flows::BuildSettingsBlock(GetParam(), f);
    t.pageMap = pageMap_;
    t.newPassword = password.substr(0, 32);
    return t;
  }

  // The decoder's expectations for the image just written.
  fs::path DecoderExpectations(const fs::path& image, bool imageFile, const std::string& password) {
    WriteFile(dir_ / "aprom.bin", aprom_);
    WriteFile(dir_ / "ldrom.bin", ldrom_);
    std::ostringstream j;
    j << "{\"generation\": " << GetParam() << ", \"image\": \"" << image.string()
      << "\", \"imageFile\": " << (imageFile ? "true" : "false")
      << ", \"family\": 266, \"randomLength\": " << randomLength_ << ", \"flashLength\": " << flashLength_
      << ", \"password\": \"" << password << "\", \"pageMap\": " << (imageFile ? "false" : "true")
      << ", \"pageSize\": " << kPage << ", \"limit\": 0, \"regions\": ["
      << "{\"name\": \"APROM\", \"file\": \"" << (dir_ / "aprom.bin").string()
      << "\", \"lengthOffset\": 368, \"sumOffset\": 16, \"pageWise\": true},"
      << "{\"name\": \"LDROM\", \"file\": \"" << (dir_ / "ldrom.bin").string()
      << "\", \"lengthOffset\": 384, \"sumOffset\": 24}]";
    if (!imageFile) {
      const auto& layout = mcu::LayoutFor(GetParam());
      const uint32_t top = layout.flashSize;
      const uint32_t settingsSize[] = {512, 852, 1236};
      WriteFile(dir_ / "settings.bin", adapter_->McuBytes(top - 2 * layout.pageSize, settingsSize[GetParam()]));
      WriteFile(dir_ / "pagemap.bin", adapter_->McuBytes(top - 8 * layout.pageSize, 512));
      j << ", \"settings\": \"" << (dir_ / "settings.bin").string() << "\", \"pageMapFile\": \""
        << (dir_ / "pagemap.bin").string() << "\", \"dataPages\": [1, 3]";
    }
    j << "}";
    const fs::path expected = dir_ / "expected.json";
    std::ofstream(expected) << j.str();
    return expected;
  }

  std::vector<uint8_t> Chip(uint32_t address, uint32_t length) { return chip_->Peek(address, length); }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICE ice_;
  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  std::vector<uint8_t> aprom_, ldrom_;
  std::optional<flows::PageMap> pageMap_;
  uint32_t randomLength_ = 0, flashLength_ = 0, time_ = 0;
  RecordingEvents events_;
};

TEST_P(OfflineImageTest, DownloadDecodesIndependentlyAndProgramsTheChipAlone) {
  if (!HaveImages()) GTEST_SKIP();
  const auto image = Build(false, kFullPassword);
  EXPECT_EQ(image.total % 256, 0u);
  EXPECT_EQ(image.total, (image.dataEnd + 255) & ~255u);
  auto result = flows::WriteOfflineImage(ice_, image, Download(kFullPassword), kFullPassword, events_);
  ASSERT_TRUE(result.completed);
  std::vector<uint8_t> paddedLdrom = ldrom_;
  paddedLdrom.push_back(0xFF);  // recorded lengths are whole words
  EXPECT_EQ(result.readBack[flows::kRegionLdrom], paddedLdrom);

  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, image.total));
  EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", false, kFullPassword)), "ok");

  // The adapter alone programs the chip from what it holds.
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(Chip(0, static_cast<uint32_t>(aprom_.size())), aprom_);
  EXPECT_EQ(Chip(kLdromBase, static_cast<uint32_t>(ldrom_.size())), ldrom_);
  EXPECT_EQ(adapter_->OfflineCounters(), std::make_pair(1u, 1u));
}

TEST_P(OfflineImageTest, ReaderShowsTheStatisticsAndReturnsTheRegions) {
  if (!HaveImages()) GTEST_SKIP();
  const std::string password = "s3cret";
  const auto image = Build(false, password);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, image, Download(password), password, events_).completed);
  ASSERT_TRUE(adapter_->RunOfflineImage().ok);
  ASSERT_TRUE(adapter_->RunOfflineImage().ok);

  std::string work;  // nothing known yet: the adapter asks
  std::vector<uint32_t> counts;
  std::vector<std::string> answers = {"wrong", password};
  std::string pane;
  flows::OfflineReader r{ice_,
                         flows::SylvexOfflineTable(),
                         flows::kSeriesSylvex,
                         8062,
                         kPage,
                         work,
                         [&](uint32_t c) -> std::optional<std::string> {
                           counts.push_back(c);
                           if (answers.empty()) return std::nullopt;
                           std::string a = answers.front();
                           answers.erase(answers.begin());
                           return a;
                         },
                         events_,
                         [&](const std::string& t) { pane = t; }};
  auto out = flows::ReadAdapterOfflineData(r);
  ASSERT_TRUE(out.accepted);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(work, password);
  EXPECT_NE(out.settingsText.find("Programming totally 2 times\n  Programming failed 0 times"), std::string::npos)
      << out.settingsText;
  EXPECT_NE(out.settingsText.find("* Reset chip after programming"), std::string::npos);
  EXPECT_EQ(pane, out.settingsText);
  std::vector<uint8_t> paddedAprom = aprom_;
  paddedAprom.resize((aprom_.size() + 3) & ~size_t{3}, 0xFF);
  EXPECT_EQ(out.regions[flows::kRegionAprom], paddedAprom);
  EXPECT_FALSE(out.config.has_value());
  ASSERT_FALSE(events_.questions.empty());
  EXPECT_EQ(events_.questions[0].text, "Password not matched!");
}

// The adapter, not the password this side holds, decides whether the stored
// image is shown: an open it refuses after the unlock reads nothing at all.
TEST_P(OfflineImageTest, ReaderStopsWhenTheAdapterRefusesItsOwnOpen) {
  if (!HaveImages()) GTEST_SKIP();
  const std::string password = "s3cret";
  const auto image = Build(false, password);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, image, Download(password), password, events_).completed);
  std::string work = password;
  adapter_->AcceptOfflineOpens(1);  // the unlock's open only
  flows::OfflineReader r{ice_,
                         flows::SylvexOfflineTable(),
                         flows::kSeriesSylvex,
                         8062,
                         kPage,
                         work,
                         [](uint32_t) -> std::optional<std::string> { return std::nullopt; },
                         events_,
                         [](const std::string&) {}};
  try {
    flows::ReadAdapterOfflineData(r);
    FAIL() << "the image was read through an open the adapter refused";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Target flash is in security lock mode.");
  }
  adapter_->AcceptOfflineOpens(-1);
  work = password;
  EXPECT_TRUE(flows::ReadAdapterOfflineData(r).completed);
}

TEST_P(OfflineImageTest, InterruptedDownloadLeavesNoImageTheAdapterWouldRun) {
  if (!HaveImages()) GTEST_SKIP();
  // A complete image first, so that its settings are still in place.
  const auto complete = Build(false, "");
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, complete, Download(""), "", events_).completed);
  auto first = adapter_->RunOfflineImage();
  ASSERT_TRUE(first.ok) << first.error;
  const auto image = Build(false, "");
  int writes = 0;
  events_.onPost = [&](flows::ProgressEvent code, uint32_t) {
    if (code == flows::ProgressEvent::ProgramPercent && ++writes == 3) events_.stop = true;
  };
  auto result = flows::WriteOfflineImage(ice_, image, Download(""), "", events_);
  EXPECT_FALSE(result.completed);
  auto run = adapter_->RunOfflineImage();
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "no offline image");
  auto info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
  EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_P(OfflineImageTest, ImageLargerThanTheOfflineFlashIsRefusedBeforeTheOldOneIsErased) {
  if (!HaveImages()) GTEST_SKIP();
  const auto image = Build(false, "");
  // An image of exactly the adapter's size fits.
  adapter_->SetOfflineCapacity(image.total);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, image, Download(""), "", events_).completed);
  const auto before = adapter_->OfflineFlash(0, image.total);
  adapter_->SetOfflineCapacity(image.total - 1);
  try {
    flows::WriteOfflineImage(ice_, image, Download(""), "", events_);
    FAIL() << "an image one byte over the offline flash was written";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Offline Flash size.");
  }
  // The adapter still holds, and runs, the image it had.
  EXPECT_EQ(adapter_->OfflineFlash(0, image.total), before);
  auto run = adapter_->RunOfflineImage();
  EXPECT_TRUE(run.ok) << run.error;
}

INSTANTIATE_TEST_SUITE_P(Generations, OfflineImageTest, ::testing::Values(0, 1, 2),
                         [](const auto& i) { return "gen" + std::to_string(i.param); });

class OfflineImageFileTest : public OfflineImageTest {};

TEST_P(OfflineImageFileTest, ImageFileOpensWithTheAdapterKeyAlone) {
  if (!HaveImages()) GTEST_SKIP();
  const auto image = Build(true, "");
  flows::OfflineTarget t;
  t.imageFile = true;
  t.generation = GetParam();
  t.file = dir_ / flows::ImageFileName(GetParam());
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, image, t, "", events_).completed);
  EXPECT_EQ(fs::file_size(t.file), 256u + image.total);
  EXPECT_EQ(Decode(DecoderExpectations(t.file, true, "")), "ok");
  // A second file for the same adapter has a fresh ephemeral point.
  auto first = ReadText(t.file).substr(0, 64);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, image, t, "", events_).completed);
  EXPECT_NE(ReadText(t.file).substr(0, 64), first);
}

INSTANTIATE_TEST_SUITE_P(Generations, OfflineImageFileTest, ::testing::Values(1, 2),
                         [](const auto& i) { return "gen" + std::to_string(i.param); });

TEST(OfflineImageFormat, FirstGenerationHasNoImageFile) {
  EXPECT_THROW(flows::BuildKeyHeader(0), CICEException);
  EXPECT_EQ(flows::ImageFileName(0), "");
}

TEST(OfflineImageFormat, SettingsBlockSizesAndFieldsPerGeneration) {
  struct Row {
    int gen;
    size_t size;
    uint32_t random, password, checksum;
  };
  for (Row row :
       {Row{0, 512, 0x54, 0x74, 0x100}, Row{1, 852, 0x1A4, 0x1C4, 0x254}, Row{2, 1236, 0x324, 0x344, 0x3D4}}) {
    flows::SettingsBlockFields f;
    f.password = std::string(40, 'p');
    f.checksums = {{0, 0x11223344u}, {6, 0xAABBCCDDu}};
    auto b = flows::BuildSettingsBlock(row.gen, f);
    ASSERT_EQ(b.size(), row.size);
    EXPECT_EQ(std::string(b.begin() + row.password, b.begin() + row.password + 32), std::string(32, 'p'));
    EXPECT_EQ(flows::InfoWord(b.data(), row.checksum), 0x11223344u);
    EXPECT_EQ(flows::InfoWord(b.data(), row.checksum + 24), 0xAABBCCDDu);
    EXPECT_EQ(flows::InfoWord(b.data(), row.checksum + 4), 0xFFFFFFFFu);
  }
}

// An image keeps its password whole in the random block, or is not built: a
// used password past the 32 bytes is refused (never cut, which would make the
// whole password fail later); one that is not used, or an image file's, is left
// out whatever its length.
TEST(OfflineImageFormat, APasswordIsKeptWholeOrRefused) {
  const std::string e32 = std::string(30, 'p') + "\xC3\xA9";  // ends in a two-byte character
  struct Case {
    std::string password;
    bool use, imageFile;
    bool refused;
    std::string kept;
  };
  const Case cases[] = {
      {"", true, false, false, ""},
      {"a", true, false, false, "a"},
      {std::string(32, 'q'), true, false, false, std::string(32, 'q')},
      {e32, true, false, false, e32},
      {std::string(33, 'q'), true, false, true, ""},
      {std::string(31, 'p') + "\xC3\xA9", true, false, true, ""},  // 33 bytes in 32 characters
      {std::string(40, 'q'), false, false, false, ""},
      {std::string(40, 'q'), true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.size());
    flows::OfflineCommonInput in;
    in.usePassword = c.use;
    in.password = c.password;
    flows::OfflineImageRequest r;
    r.familyCode = 3;
    r.imageFile = c.imageFile;
    r.regions = {{flows::kRegionAprom, std::vector<uint8_t>(16, 2)}};
    try {
      flows::ApplyOfflineCommon(in, r);
      EXPECT_FALSE(c.refused) << "built";
    } catch (const CICEException& e) {
      EXPECT_TRUE(c.refused) << e.GetText();
      EXPECT_STREQ(e.GetText(), "The password for offline data can be at most 32 bytes long.");
      continue;
    }
    EXPECT_EQ(r.password, c.kept);
    const flows::OfflineImage image = flows::BuildOfflineImage(flows::TazrenOfflineTable(), r);
    const uint8_t* info = image.info.data();
    const uint16_t length = flows::InfoHalf(info, flows::offinfo::kPasswordLength);
    const uint16_t index = flows::InfoHalf(info, flows::offinfo::kPasswordIndex);
    ASSERT_EQ(length, c.kept.size());
    std::string stored;
    for (uint16_t i = 0; i < length; ++i)
      stored.push_back(
          static_cast<char>(info[flows::offinfo::kRandomBlock + index + i] ^ link::proto::kOfflinePasswordMask));
    EXPECT_EQ(stored, c.kept);
  }
  // A request that reaches the layout with a longer password is refused there too.
  flows::OfflineImageRequest r;
  r.familyCode = 3;
  r.password = std::string(33, 'q');
  EXPECT_THROW(flows::BuildOfflineImage(flows::TazrenOfflineTable(), r), CICEException);
}

TEST(OfflineImageFormat, TotalRoundsToWholePagesOnlyWhenNeeded) {
  flows::OfflineImageRequest r;
  r.familyCode = 3;
  // 576 + 180 + 4 = 760; 256 * 3 = 768.
  r.regions = {{flows::kRegionLdrom, std::vector<uint8_t>(180, 1)}, {flows::kRegionAprom, std::vector<uint8_t>(4, 2)}};
  auto exact = flows::BuildOfflineImage(flows::TazrenOfflineTable(), r);
  EXPECT_EQ(exact.dataEnd, 760u);
  EXPECT_EQ(exact.total, 768u);
  r.regions[0].bytes.resize(188, 1);  // 768 exactly
  EXPECT_EQ(flows::BuildOfflineImage(flows::TazrenOfflineTable(), r).total, 768u);
  r.regions[0].bytes.resize(189, 1);  // one more: rounded to 4 then to the next page
  EXPECT_EQ(flows::BuildOfflineImage(flows::TazrenOfflineTable(), r).total, 1024u);
}

TEST(OfflineImageFormat, ChecksumFollowsEveryWord) {
  flows::OfflineImageRequest r;
  r.familyCode = 0x121;
  auto image = flows::BuildOfflineImage(flows::AzkelorOfflineTable(), r);
  auto& info = image.info;
  EXPECT_EQ(flows::InfoWord(info.data(), 0), flows::InfoChecksum(info.data()));
  const uint32_t before = flows::InfoWord(info.data(), 0);
  info[0x23C] += 5;
  EXPECT_EQ(flows::InfoChecksum(info.data()), before + 5);
}

TEST(OfflineImageFormat, SecondAlgorithmSlotsByGeneration) {
  for (int gen : {0, 1}) {
    flows::OfflineImageRequest r;
    r.generation = gen;
    r.familyCode = 3;
    auto image = flows::BuildOfflineImage(flows::TazrenOfflineTable(), r);
    for (uint32_t slot = 0; slot < 13; ++slot) {
      const uint32_t w = flows::InfoWord(image.info.data(), 0x5C + 4 * slot);
      const bool zero = gen == 0 || slot == 5 || slot == 6;
      EXPECT_EQ(w, zero ? 0u : 0xFFFFFFFFu) << gen << " " << slot;
    }
    EXPECT_EQ(flows::InfoWord(image.info.data(), 0x164), 0u);
  }
}

// The series checks: own images, foreign ids, images built without a chip.
TEST(OfflineInfoBlockCheck, SeriesTables) {
  auto block = [](uint32_t family, uint32_t id, uint16_t options) {
    flows::OfflineImageRequest r;
    r.familyCode = family;
    r.productId = id;
    r.options = options;
    return flows::BuildOfflineImage(flows::SylvexOfflineTable(), r).info;
  };
  struct Row {
    const char* what;
    bool (*check)(const uint8_t*, int);
    uint32_t family, id;
    uint16_t options;
    int series;
    bool accepted;
  };
  const uint16_t noChip = flows::kOfflineOptNoChipId;
  const Row rows[] = {
      {"Sylvex part", flows::CheckSylvexOfflineInfoBlock, 0x10A, 0x01131B07u, 0, flows::kSeriesSylvex, true},
      {"Sylvex default id, no chip", flows::CheckSylvexOfflineInfoBlock, 0x10A, 0x01130000u, noChip,
       flows::kSeriesSylvex, true},
      {"Sylvex default id from a chip", flows::CheckSylvexOfflineInfoBlock, 0x10A, 0x01130000u, 0, flows::kSeriesSylvex,
       true},
      {"Brixol default id in Sylvex", flows::CheckSylvexOfflineInfoBlock, 0x10A, 0x015A2000u, noChip,
       flows::kSeriesSylvex, false},
      {"Brixol default id, no chip", flows::CheckSylvexOfflineInfoBlock, 0x10E, 0x015A2000u, noChip,
       flows::kSeriesBrixol, true},
      {"Brixol block in Sylvex", flows::CheckSylvexOfflineInfoBlock, 0x10E, 0x015A2100u, 0, flows::kSeriesSylvex,
       false},
      {"Azkelor part", flows::CheckAzkelorOfflineInfoBlock, 0x121, 0x00C56412u, 0, 2206, true},
      {"Azkelor part in Lozrin", flows::CheckAzkelorOfflineInfoBlock, 0x121, 0x00C56412u, 0, 2202, false},
      {"Azkelor no chip", flows::CheckAzkelorOfflineInfoBlock, 0x121, 0, noChip, 2202, true},
      {"Azkelor unknown series", flows::CheckAzkelorOfflineInfoBlock, 0x121, 0x12345678u, 0, 9999, true},
      {"Tazren", flows::CheckTazrenOfflineInfoBlock, 3, 0, 0, 2190, true},
      {"Falvrix", flows::CheckTazrenOfflineInfoBlock, 1, 0x10013000u, 0, 2190, true},
      {"Azkelor block in Tazren", flows::CheckTazrenOfflineInfoBlock, 0x121, 0, 0, 2190, false},
      {"Axmoor part", flows::CheckAxmoorOfflineInfoBlock, 258, 0x00012010u, 0, 2191, true},
      {"Axmoor block of another family", flows::CheckAxmoorOfflineInfoBlock, 0x121, 0x00012010u, 0, 2191, false},
      {"Xorvim part in Axmoor", flows::CheckAxmoorOfflineInfoBlock, 258, 0x00605000u, 0, 2191, false},
      {"Xorvim part", flows::CheckAxmoorOfflineInfoBlock, 258, 0x00605000u, 0, 2451, true},
      {"Pelzovar part in Xorvim", flows::CheckAxmoorOfflineInfoBlock, 258, 0x00682000u, 0, 2451, false},
      // The Ivrex/Sivrozal window shows its own images: its default part, or one
      // of its parts.
      {"Ivrex default part", flows::CheckAxmoorOfflineInfoBlock, 258, 0x00012100u, 0, 2201, true},
      {"Axmoor part in Ivrex", flows::CheckAxmoorOfflineInfoBlock, 258, 0x00012010u, 0, 2201, false},
  };
  for (const Row& row : rows) {
    auto b = block(row.family, row.id, row.options);
    EXPECT_EQ(row.check(b.data(), row.series), row.accepted) << row.what;
    b[0x40] ^= 1;  // any other word changed: the sum no longer holds
    EXPECT_FALSE(row.check(b.data(), row.series)) << row.what;
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The Tazren/Fozrel and Azkelor images: every region at its base, SPROM whole
// with its last byte, CONFIG words in the region table; programmed by the
// simulated adapter alone and decoded independently.
struct GroupCase {
  const char* name;
  const char* chip;
  bool azkelor;
};

class TazrenGroupOffline : public ::testing::TestWithParam<GroupCase> {};

TEST_P(TazrenGroupOffline, ImageProgramsTheGroupsChipAlone) {
  if (!fs::exists(ImageFile("FlashAlgorithm_Azkelor.a"))) GTEST_SKIP();
  const GroupCase& c = GetParam();
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  // The group's chip with the memory map its decoder gives.
  auto profile = sim::PartChip(c.chip);
  ASSERT_TRUE(profile.has_value());
  ChipFlashInfo record{};
  ASSERT_NE(c.azkelor ? DecodeChipInfo_Azkelor(profile->pdid, profile->partId2, 0xFFFFFFFFu, 0xFFFFFFFFu, &record)
                      : DecodeChipInfo_Tazren(profile->pdid, profile->partId2, 0xFFFFFFFFu, 0xFFFFFFFFu, &record),
            nullptr);
  profile = sim::ChipFromPartRecord(*profile, record);
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  auto adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  CICE ice;
  ice.Open(0);
  const sim::ChipRegion* ldromRegion = profile->FindRegion("LDROM");
  const sim::ChipRegion* spromRegion = profile->FindRegion("SPROM");
  ASSERT_NE(ldromRegion, nullptr);

  CAxf_M0 random(&ice), flash(&ice);
  ASSERT_TRUE(random.LoadFile(ImageFile(c.azkelor ? "RandAlgorithm_Azkelor.a" : "RandAlgorithm_Ryxvol.a")));
  ASSERT_TRUE(flash.LoadFile(ImageFile(c.azkelor ? "FlashAlgorithm_Azkelor.a" : "FlashAlgorithm_Ryxvol.a")));
  const auto aprom = Random(0x1402, 11), ldrom = Random(0x311, 12), sprom = Random(16, 13);
  // An image built without a chip, for the part the window shows.
  JobOfflineBuild in(c.azkelor ? flows::kSeriesAzkelor : flows::kSeriesTazren);
  in.build.generation = 1;
  in.job.offline.defaultPartCode = c.azkelor ? 0x3390 : flows::TazrenDefaultPartCode(2);
  in.AddImage(flows::kRegionAprom, aprom);
  in.AddImage(flows::kRegionLdrom, ldrom);
  if (c.azkelor) {
    ASSERT_NE(spromRegion, nullptr);
    in.AddImage(flows::kRegionSprom, sprom);
    in.build.chip.regions.push_back({flows::kRegionSprom, spromRegion->base, spromRegion->size});
    in.build.request.options.spromLastByte = 0x5A;
  }
  in.job.offline.programConfig = true;
  in.job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFFFFu};
  in.Options(true, false);
  in.build.common.usePassword = true;
  in.build.common.password = "tz";
  in.build.common.random = &random;
  in.build.common.flash = &flash;
  const flows::OfflinePlan plan = in.Plan();
  RecordingEvents events;
  ASSERT_TRUE(flows::WriteOfflineImage(ice, plan.image, plan.target, plan.scrambleKey, events).completed);

  const uint8_t* info = plan.image.info.data();
  EXPECT_EQ(flows::InfoWord(info, 8), c.azkelor ? 0x121u : 3u);
  EXPECT_EQ(flows::InfoWord(info, 0xC), 0u);
  EXPECT_EQ(bool(flows::InfoHalf(info, 0x9A) & flows::kOfflineOptNoChipId), c.azkelor);
  EXPECT_EQ(flows::InfoWord(info, 0x168), 8u);
  EXPECT_EQ(flows::InfoWord(info, 0x18C), 0xFFFFFF7Fu);
  EXPECT_TRUE(flows::AzkelorOfflineTable().acceptsBlock(info, 9999) == c.azkelor);
  EXPECT_TRUE(flows::TazrenOfflineTable().acceptsBlock(info, 2190) == !c.azkelor);

  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(chip->Peek(ldromRegion->base, static_cast<uint32_t>(ldrom.size())), ldrom);
  if (c.azkelor) {
    auto whole = chip->Peek(spromRegion->base, spromRegion->size);
    EXPECT_TRUE(std::equal(sprom.begin(), sprom.end(), whole.begin()));
    EXPECT_EQ(whole.back(), 0x5A);
    EXPECT_EQ(whole[16], 0xFF);
  }
  const sim::ChipRegion* config = profile->FindRegion("CONFIG");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(chip->Peek(config->base, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  ice.Close();
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().DetachAll();
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupOffline,
                         ::testing::Values(GroupCase{"Tazren", "Tazren_Fozrel", false},
                                           GroupCase{"Azkelor", "Azkelor", true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TazrenGroupRules, ApromOffsetSteps) {
  EXPECT_EQ(flows::RegionOffsetText("1234", 0x10000, flows::TazrenFozrelGroup().apromOffset), "1200");
  EXPECT_EQ(flows::RegionOffsetText("1FFF", 0x20000, flows::AzkelorGroup().apromOffset), "1800");
  EXPECT_EQ(flows::RegionOffsetText("FFFFF", 0x8000, flows::TazrenFozrelGroup().apromOffset), "8000");
  EXPECT_EQ(flows::RegionOffsetText("zz", 0x8000, flows::AzkelorGroup().apromOffset), "0");
}

TEST(TazrenGroupRules, DefaultPartCodesByConfigDialogKind) {
  EXPECT_EQ(flows::TazrenDefaultPartCode(0), 0x1600u);
  EXPECT_EQ(flows::TazrenDefaultPartCode(3), 0x1600u);
  EXPECT_EQ(flows::TazrenDefaultPartCode(2), 0x2200u);
  EXPECT_EQ(flows::TazrenDefaultPartCode(4), 0x5400u);
  EXPECT_EQ(flows::TazrenDefaultPartCode(1), 0x2500u);
}

TEST(TazrenGroupRules, ExzoltImageWithoutChipNamesTheExzoltPart) {
  JobOfflineBuild in(flows::kSeriesExzolt);
  in.Options(false, false);
  auto plan = in.Plan();
  EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 0xC), 0x30005810u);
  EXPECT_FALSE(flows::InfoHalf(plan.image.info.data(), 0x9A) & flows::kOfflineOptNoChipId);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A Fexmar image built without a chip: the family word 259, the series' default
// part (Urvazol: its product id; Vizolrat: none), the CONFIG words in the
// region table; each window takes its own series' image only.
TEST(FexmarOffline, ImageWithoutAChipNamesTheSeriesDefaultPart) {
  for (uint32_t series : {flows::kSeriesUrvazol, flows::kSeriesVizolrat}) {
    SCOPED_TRACE(series);
    JobOfflineBuild in(series);
    in.build.generation = 1;
    in.job.offline.defaultPartCode = flows::FexmarDefaultPartCode(series);
    in.job.offline.defaultProductId = flows::FexmarDefaultProductId(series);
    in.AddImage(flows::kRegionAprom, Random(0x300, 31));
    in.Options(false, false);
    in.job.offline.programConfig = true;
    in.job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFFFFu};
    const flows::OfflinePlan plan = in.Plan();
    const uint8_t* info = plan.image.info.data();
    EXPECT_EQ(flows::InfoWord(info, 8), 259u);
    EXPECT_EQ(flows::InfoWord(info, 0xC), series == flows::kSeriesUrvazol ? 0x00051900u : 0u);
    EXPECT_EQ(flows::InfoWord(info, 0x168), 8u);
    EXPECT_EQ(flows::InfoWord(info, 0x18C), 0xFFFFFF7Fu);
    const flows::OfflineFamilyTable& table = flows::FexmarOfflineTable();
    EXPECT_TRUE(table.acceptsBlock(info, static_cast<int>(series)));
    EXPECT_FALSE(table.acceptsBlock(
        info, static_cast<int>(series == flows::kSeriesUrvazol ? flows::kSeriesVizolrat : flows::kSeriesUrvazol)));
    // Another group's image is not the family's.
    EXPECT_FALSE(flows::TazrenOfflineTable().acceptsBlock(info, 2190));
  }
}

// Word 40's page field as the adapter reads it: (page exponent + 1) mod 8, so
// the 2 KB page (exponent 11) reads 4 and every page from 256 bytes to 16 KB
// reads back as itself; a page the three bits cannot name is refused.
TEST(OfflineSerialNumberWord, NamesThePageAsTheAdapterReadsIt) {
  namespace mcu = link::proto::mcu;
  EXPECT_EQ(flows::OfflineSnAddressWord(0x1800, 2048), 0x80001800u);
  EXPECT_EQ(flows::OfflineSnAddressWord(0x1800, 512), 0x40001800u);
  // Bits 29-31 of the address are the field's.
  EXPECT_EQ(flows::OfflineSnAddressWord(0xF0001800u, 4096), 0xB0001800u);
  for (uint32_t exponent = 8; exponent <= 14; ++exponent) {
    const uint32_t word = flows::OfflineSnAddressWord(0x100, 1u << exponent);
    EXPECT_EQ(mcu::SnPageSize(word >> mcu::kSnPageShift), 1u << exponent) << exponent;
  }
  for (uint32_t page : {0u, 128u, 3000u, 32768u})
    EXPECT_THROW(flows::OfflineSnAddressWord(0, page), CICEException) << page;
}

}  // namespace
}  // namespace quillon::test
