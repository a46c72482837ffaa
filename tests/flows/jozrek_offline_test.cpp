// Offline images of the Jozrek and Krivax windows: planned from a chip the
// connect identified, written into a simulated adapter (or an image file),
// decoded by the independent reader, run by the simulated adapter alone into its
// chip, whose memory must then hold the images, and read back as the windows
// read an adapter's offline data (with the image's password).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <optional>

#include "common/crypto/crypto_helpers.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/dpm_session.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/registry.hpp"
#include "flows/kprom_gate.hpp"
#include "flows/offline_reader.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/dpm_ports.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/flows/offline_decode.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
namespace mcu = link::proto::mcu;

std::vector<uint8_t> LeWord(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A Data Flash binary from the region's base.
flows::RegionImage DataFlashImage(const std::vector<uint8_t>& data) {
  flows::RegionImage d;
  d.kind = flows::kRegionDataFlash;
  d.name = "Data Flash";
  d.segments = {{0, data}};
  return d;
}

uint32_t Le32(const std::vector<uint8_t>& b, uint32_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The images without the non-secure APROM's.
std::vector<flows::RegionImage> WithoutNs(std::vector<flows::RegionImage> regions) {
  regions.erase(std::remove_if(regions.begin(), regions.end(),
                               [](const flows::RegionImage& r) { return r.kind == flows::kRegionApromNs; }),
                regions.end());
  return regions;
}

struct JozrekOfflineCase {
  const char* family;
  const char* flash;
  const char* random;
  uint32_t boundaryWord;
  uint32_t code;
  // Information-block offsets of the regions' lengths and start words.
  uint32_t ldromLength, apromLength, nsLength, apromStart, nsStart;
  const char* seriesText;
};

void PrintTo(const JozrekOfflineCase& c, std::ostream* out) { *out << c.family; }

// clang-format off
const JozrekOfflineCase kCases[] = {
    {"Jozrek", "FlashAlgorithm_Jozrek.a", "RandAlgorithm_Jozrek.a", 0x00200800u, 801, 364, 368, 372, 436, 440, "Jozrek"},
    {"Krivax", "FlashAlgorithm_Krivax.a", "RandAlgorithm_Krivax.a", 0x00210800u, 802, 396, 376, 380, 360, 364, "Krivax"},
};
// clang-format on

constexpr uint32_t kBoundary = 0x20000;
constexpr uint32_t kPage = 2048;

class JozrekGroupOffline : public ::testing::TestWithParam<JozrekOfflineCase> {
 protected:
  void SetUp() override {
    scratch_.emplace(ScopedTempDir::TestTag("quillon-jozrekoff"));
    dir_ = scratch_->path();
  }
  void TearDown() override {
    Release();
    fs::remove_all(dir_);
  }
  // Lets the adapter and its chip go, as before another chip is connected.
  void Release() {
    algorithms_ = {};
    if (ice_) ice_->Close();
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return fs::exists(ImageFile(GetParam().flash)) && fs::exists(ImageFile(GetParam().random));
  }
  const flows::JozrekGroup& Group() const {
    return std::string(GetParam().family) == "Krivax" ? flows::KrivaxFamilyGroup() : flows::JozrekFamilyGroup();
  }

  // The family's chip with a non-secure boundary, on an adapter of the
  // generation, connected and identified (its debug protection checked with
  // dpmCheck, the passwords answered from events_).
  void Connect(int generation, const std::function<void(sim::ChipProfile&)>& change = {}, bool dpmCheck = false) {
    sim::ChipProfile profile = *sim::PartChip(GetParam().family);
    if (change) change(profile);
    chip_ = std::make_shared<sim::SimTarget>(profile);
    if (chipBoundary_ != 0xFFFFFFFFu) {
      ASSERT_TRUE(chip_->Load(GetParam().boundaryWord, LeWord(chipBoundary_)));
      // The chip takes its boundary as it powers up.
      chip_->PowerCycle();
    }
    flows::ConnectResult result{};
    ASSERT_NO_FATAL_FAILURE(Attach(generation, dpmCheck, result));
    ASSERT_EQ(result, flows::ConnectResult::Connected) << (events_.questions.empty() ? "" : events_.questions[0].text);
  }

  // The chip as it is now on a new adapter of the generation, connected.
  void Attach(int generation, bool dpmCheck, flows::ConnectResult& result) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series_.has_value());
    ice_ = series_->hooks.newAdapter();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(GetParam().random), ImageFile(GetParam().flash));
    uint32_t clock = 4000;
    flows::ConnectOptions options;
    options.dpmCheck = dpmCheck;
    // A chip that grants only non-secure debug access runs its variant's
    // images, loaded as the session loads them before the first download.
    flows::FamilyDescription d = series_->description;
    d.placeAlgorithms = [this, place = d.placeAlgorithms](CICE& chip) {
      flows::AlgorithmPlace p = place(chip);
      if (p.refusal.empty() && !p.secure) {
        const std::string family = GetParam().family;
        flows::LoadAlgorithmFiles(chip, algorithms_, ImageFile("RandAlgorithm_" + family + "_NS.a"),
                                  ImageFile("FlashAlgorithm_" + family + "_NS.a"));
      }
      return p;
    };
    result = flows::ConnectTarget(*ice_, d, algorithms_, layout_, clock, options, events_, nullptr);
  }

  // The connected family's job: APROM as a HEX file with data in pages 1 and
  // 3, APROM_NS as a binary at the boundary, an LDROM binary; partial erase,
  // reset after, a KPROM key the chip took, the password given.
  JobOfflineBuild Job(int generation, bool imageFile, const std::string& password) {
    aprom_.assign(3 * kPage - 6, 0xFF);
    const auto first = Bytes(kPage, 1), second = Bytes(kPage - 6, 2);
    std::copy(first.begin(), first.end(), aprom_.begin());
    std::copy(second.begin(), second.end(), aprom_.begin() + 2 * kPage);
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.hex = true;
    a.namedRanges = true;
    a.segments = {{kPage, first}, {3 * kPage, second}};
    ns_ = Bytes(0x911, 3);
    flows::RegionImage n;
    n.kind = flows::kRegionApromNs;
    n.name = "APROM_NS";
    n.segments = {{0, ns_}};
    ldrom_ = Bytes(0x1F3, 4);
    flows::RegionImage l;
    l.kind = flows::kRegionLdrom;
    l.name = "LDROM";
    l.segments = {{0, ldrom_}};
    JobOfflineBuild b(series_);
    b.build.generation = generation;
    b.build.imageFile = imageFile;
    b.build.chip = layout_;
    b.build.request.images = {a, n, l};
    b.build.request.options.partialErase = true;
    b.build.request.options.resetAfter = true;
    b.build.kpromKey = {0x11111111u, 0x22222222u, 0x33333333u};
    b.build.common.usePassword = !password.empty();
    b.build.common.password = password;
    b.build.common.random = algorithms_.random.get();
    b.build.common.flash = algorithms_.flash.get();
    b.job.offline.partName = "PART";
    b.job.offline.shownConfig.assign(layout_.config.begin(), layout_.config.end());
    return b;
  }

  // A side's new DPM password in the settings.
  static void DpmPassword(bool secure, CAppConfig_All& c, const std::array<uint32_t, 4>& w) {
    if (secure) {
      c.krivax_dpms_psw0 = w[0];
      c.krivax_dpms_psw1 = w[1];
      c.krivax_dpms_psw2 = w[2];
      c.krivax_dpms_psw3 = w[3];
    } else {
      c.krivax_dpmns_psw0 = w[0];
      c.krivax_dpmns_psw1 = w[1];
      c.krivax_dpmns_psw2 = w[2];
      c.krivax_dpmns_psw3 = w[3];
    }
  }

  // The chip's boot ROM as its information word says.
  static void BootRom(JobOfflineBuild& b, uint32_t version) {
    std::vector<uint32_t>& info = b.build.chip.chipInfo;
    if (info.size() <= flows::kJozrekBootRomInfoWord) info.resize(flows::kJozrekBootRomInfoWord + 1, 0);
    info[flows::kJozrekBootRomInfoWord] = version;
  }

  // A secure key file chosen in the settings, the key to program; its bytes.
  std::vector<uint8_t> SecureKeyFile(JobOfflineBuild& b, std::vector<uint8_t> key) {
    const fs::path file = dir_ / "secure.key";
    WriteFile(file, key);
    b.settings.jozrek_program_securekey = true;
    b.settings.jozrek_file_securekey = file.string();
    b.settings.jozrek_name_securekey.clear();
    return key;
  }

  // The independent decoder's expectations for the image just written.
  fs::path DecoderExpectations(const fs::path& image, const flows::OfflinePlan& plan, bool imageFile,
                               const std::string& password, int generation, bool withNs) {
    const JozrekOfflineCase& c = GetParam();
    WriteFile(dir_ / "aprom.bin", aprom_);
    WriteFile(dir_ / "ns.bin", ns_);
    WriteFile(dir_ / "ldrom.bin", ldrom_);
    uint32_t randomLength = 0, flashLength = 0;
    for (const auto& p : plan.image.parts)
      if (p.kind == -1) (randomLength == 0 ? randomLength : flashLength) = static_cast<uint32_t>(p.plain.size());
    const bool pageMap = !imageFile;
    auto region = [&](const char* name, const char* file, uint32_t lengthOffset, uint32_t sumOffset, bool pageWise) {
      std::ostringstream r;
      r << "{\"name\": \"" << name << "\", \"file\": \"" << (dir_ / file).string()
        << "\", \"lengthOffset\": " << lengthOffset << ", \"sumOffset\": " << sumOffset
        << ", \"pageWise\": " << (pageWise ? "true" : "false") << "}";
      return r.str();
    };
    const std::string ldrom = region("LDROM", "ldrom.bin", c.ldromLength, 24, false);
    const std::string aprom = region("APROM", "aprom.bin", c.apromLength, 16, true);
    const std::string ns = region("APROM_NS", "ns.bin", c.nsLength, 18, true);
    // The image order: Jozrek puts the LDROM first, Krivax last.
    std::vector<std::string> regions;
    if (c.code == 801) regions.push_back(ldrom);
    regions.push_back(aprom);
    if (withNs) regions.push_back(ns);
    regions.insert(regions.end(), moreRegions_.begin(), moreRegions_.end());
    if (c.code == 802) regions.push_back(ldrom);
    std::ostringstream j;
    j << "{\"generation\": " << generation << ", \"image\": \"" << image.string()
      << "\", \"imageFile\": " << (imageFile ? "true" : "false") << ", \"family\": " << c.code
      << ", \"randomLength\": " << randomLength << ", \"flashLength\": " << flashLength << ", \"password\": \""
      << password << "\", \"pageMap\": " << (pageMap ? "true" : "false") << ", \"pageSize\": " << kPage
      << ", \"limit\": 0, \"regions\": [";
    for (size_t i = 0; i < regions.size(); ++i) j << (i ? ", " : "") << regions[i];
    j << "]";
    if (!imageFile) {
      const auto& layout = mcu::LayoutFor(generation);
      const uint32_t settingsSize[] = {512, 852, 1236};
      WriteFile(dir_ / "settings.bin",
                adapter_->McuBytes(layout.flashSize - 2 * layout.pageSize, settingsSize[generation]));
      j << ", \"settings\": \"" << (dir_ / "settings.bin").string() << "\"";
      WriteFile(dir_ / "pagemap.bin", adapter_->McuBytes(layout.flashSize - 8 * layout.pageSize, 512));
      // APROM's pages 1 and 3, APROM_NS's two pages at the boundary.
      j << ", \"pageMapFile\": \"" << (dir_ / "pagemap.bin").string() << "\", \"dataPages\": [1, 3";
      if (withNs) j << ", " << kBoundary / kPage << ", " << kBoundary / kPage + 1;
      for (uint32_t page : morePages_) j << ", " << page;
      j << "]";
    }
    j << extraExpectations_ << "}";
    const fs::path expected = dir_ / "expected.json";
    std::ofstream(expected) << j.str();
    return expected;
  }

  // A region more for the decoder (a binary at its own length and byte-sum
  // words, scrambled in pages as the APROM banks are), in the image's order.
  void MoreRegion(const char* name, const std::vector<uint8_t>& bytes, uint32_t lengthOffset, uint32_t sumOffset) {
    const fs::path file = dir_ / (std::string(name) + ".more");
    WriteFile(file, bytes);
    std::ostringstream r;
    r << "{\"name\": \"" << name << "\", \"file\": \"" << file.string() << "\", \"lengthOffset\": " << lengthOffset
      << ", \"sumOffset\": " << sumOffset << ", \"pageWise\": true}";
    moreRegions_.push_back(r.str());
  }

  // The image planned and downloaded; then, with the host gone, the adapter
  // programs the chip fresh from its power-on, as it meets the next one.
  void RunByAdapterAlone(JobOfflineBuild& job) {
    const flows::OfflinePlan plan = job.Plan();
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    Release();
    chip_->PowerCycle();
    const auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
  }

  uint32_t Word(const flows::OfflinePlan& plan, uint32_t offset) {
    return flows::InfoWord(plan.image.info.data(), offset);
  }
  static std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
    v.resize((v.size() + 3) & ~size_t{3}, 0xFF);
    return v;
  }

  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<CICE> ice_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  KeyTypingEvents events_;
  std::vector<uint8_t> aprom_, ns_, ldrom_;
  // More members of the decoder's expectations (each with its leading comma).
  std::string extraExpectations_;
  // More regions (after APROM and APROM_NS) and data pages for the decoder.
  std::vector<std::string> moreRegions_;
  std::vector<uint32_t> morePages_;
  // The boundary word the chip starts with (all ones: none).
  uint32_t chipBoundary_ = kBoundary;
};

// The whole path: planned, downloaded, decoded independently, programmed by the
// adapter alone (the chip's memory holds every image on both sides of the
// boundary) and read back by the window's reader with the image's 32-byte
// password, the whole field.
TEST_P(JozrekGroupOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const JozrekOfflineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  // Something old between the APROM file's two ranges, which the adapter's
  // erase must take, and something old before them, which a partial-erase
  // image leaves alone.
  const std::vector<uint8_t> old = Bytes(0x40, 7);
  ASSERT_TRUE(chip_->Load(0, old));
  ASSERT_TRUE(chip_->Load(2 * kPage + 0x10, old));
  const flows::OfflinePlan plan = Job(1, false, kFullPassword).Plan();
  EXPECT_EQ(Word(plan, 8), c.code);
  EXPECT_EQ(Word(plan, 12), layout_.productId);
  EXPECT_EQ(Word(plan, c.apromStart), kPage);
  EXPECT_EQ(Word(plan, c.nsStart), kBoundary);
  EXPECT_EQ(Word(plan, 356), 0xFFFFFFFFu);
  // A partial-erase image: option bit 4, secure access in bit 5, page-wise bit 6.
  const uint16_t options = static_cast<uint16_t>(Word(plan, 152) >> 16);
  EXPECT_EQ(options & 0x70u, 0x70u);
  EXPECT_EQ(Word(plan, 348) >> 16, 32u);
  EXPECT_LT(Word(plan, 348) & 0xFFFF, 96u);
  const flows::OfflineWriteResult written =
      flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_);
  ASSERT_TRUE(written.completed);
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, kFullPassword, 1, true)), "ok");

  // The adapter's record: the Jozrek KPROM key behind the password field.
  const auto& mcuLayout = mcu::LayoutFor(1);
  const auto settings = adapter_->McuBytes(mcuLayout.flashSize - 2 * mcuLayout.pageSize, 852);
  if (c.code == 801) {
    EXPECT_EQ(Le32(settings, 484), 0x11111111u);
    EXPECT_EQ(Le32(settings, 492), 0x33333333u);
    EXPECT_EQ(Le32(settings, 496), 0xFFFFFFFFu);
  }
  EXPECT_EQ(settings[500], 0x00);

  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
  EXPECT_EQ(chip_->Peek(0, uint32_t(old.size())), old);
  EXPECT_EQ(chip_->Peek(kBoundary, uint32_t(ns_.size())), ns_);
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom_.size())), ldrom_);

  // Read back as a window that never saw the password: the adapter asks.
  std::string work;
  int asked = 0;
  flows::OfflineReader reader{*ice_,
                              c.code == 801 ? flows::JozrekOfflineTable() : flows::KrivaxOfflineTable(),
                              0,
                              ice_->GetFirmwareVersion(),
                              kPage,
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
  EXPECT_NE(out.settingsText.find(std::string("* Target chip type: ") + c.seriesText), std::string::npos)
      << out.settingsText;
  EXPECT_EQ(out.regions.at(flows::kRegionAprom), Padded(aprom_));
  EXPECT_EQ(out.regions.at(flows::kRegionApromNs), Padded(ns_));
  EXPECT_EQ(out.regions.at(flows::kRegionLdrom), Padded(ldrom_));
}

// A Jozrek image maps each side of the boundary on its own: the non-secure
// pages before the non-secure image's data are not the secure image's tail,
// so the adapter's partial erase leaves what the chip holds there.
TEST_P(JozrekGroupOffline, JozrekNonSecurePagesBeforeTheirDataStayUntouched) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 801) GTEST_SKIP() << "the Krivax map is one pass over the whole flash";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  const std::vector<uint8_t> old = Bytes(0x40, 9);
  ASSERT_TRUE(chip_->Load(kBoundary, old));
  JobOfflineBuild b = Job(1, false, kFullPassword);
  for (flows::RegionImage& image : b.build.request.images)
    if (image.kind == flows::kRegionApromNs) image.start = kBoundary + 2 * kPage;
  const flows::OfflinePlan plan = b.Plan();
  ASSERT_TRUE(plan.target.pageMap.has_value());
  const flows::PageMap& map = *plan.target.pageMap;
  const uint32_t first = kBoundary / kPage;
  EXPECT_NE(map.pages[first - 1], 0xFF);  // the secure side's blank tail is erased
  EXPECT_EQ(map.pages[first], 0xFF);
  EXPECT_EQ(map.pages[first + 1], 0xFF);
  EXPECT_EQ(map.pages[first + 2] & 0x80, 0);
  const flows::OfflineWriteResult written =
      flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_);
  ASSERT_TRUE(written.completed);
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kBoundary, uint32_t(old.size())), old);
  EXPECT_EQ(chip_->Peek(kBoundary + 2 * kPage, uint32_t(ns_.size())), ns_);
  EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
}

// A Krivax image whose word 356 is neither 0 nor all ones: the adapter's data
// is described, its regions are not read.
TEST_P(JozrekGroupOffline, KrivaxRegionsOfAnImageWithAnotherWord356AreNotRead) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek images read their regions whatever the word
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  flows::OfflinePlan plan = Job(1, false, "").Plan();
  uint8_t* info = plan.image.info.data();
  info[356] = 5;
  const uint32_t sum = flows::InfoChecksum(info);
  for (int b = 0; b < 4; ++b) info[b] = static_cast<uint8_t>(sum >> (8 * b));
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  std::string work;
  flows::OfflineReader reader{
      *ice_, flows::KrivaxOfflineTable(), 0, ice_->GetFirmwareVersion(), kPage, work, nullptr, events_, nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
  EXPECT_NE(out.settingsText.find("* Target chip type: Krivax"), std::string::npos) << out.settingsText;
  EXPECT_FALSE(out.completed);
  EXPECT_TRUE(out.regions.empty());
}

// An image file erasing the whole chip: no password, no page map, the layout of
// the part ids (the erase takes the chip's boundary, so there is no non-secure
// region); the file opens with the adapter's key alone.
TEST_P(JozrekGroupOffline, WholeChipImageFileDecodesWithTheAdapterKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const JozrekOfflineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  JobOfflineBuild b = Job(2, true, kFullPassword);
  flows::ProgramOptions& start = b.build.request.options;
  start.partialErase = false;
  start.serialNumber = true;
  start.serialValue = 0x1234;
  start.serialAddress = 0x100;
  // With the chip's boundary gone the non-secure image has no place.
  try {
    b.Plan();
    ADD_FAILURE() << "APROM_NS placed without a non-secure region";
  } catch (const CICEException&) {
  }
  std::vector<flows::RegionImage>& images = b.build.request.images;
  images.erase(std::remove_if(images.begin(), images.end(),
                              [](const flows::RegionImage& r) { return r.kind == flows::kRegionApromNs; }),
               images.end());
  const flows::OfflinePlan plan = b.Plan();
  const uint16_t options = static_cast<uint16_t>(Word(plan, 152) >> 16);
  EXPECT_EQ(options & ((1u << 3) | (1u << 4) | (1u << 6)), 0u);
  EXPECT_EQ(Word(plan, 156), 0u);
  EXPECT_EQ(Word(plan, 348) >> 16, 0u);
  if (c.code == 801) {
    EXPECT_EQ(Word(plan, 360), 16u);                              // CONFIG words go with a whole-chip image
    EXPECT_EQ(Word(plan, 408), layout_.config[3] | 0xFFFFFFF8u);  // CONFIG3
    EXPECT_EQ(Word(plan, 444), 0x00B40000u);                      // no ranges marked in a file
  } else {
    EXPECT_EQ(Word(plan, 412) & 0x00FF00FFu, 0x00B40090u);
    EXPECT_NE(options & (1u << 10), 0u);
  }
  const fs::path file = dir_ / flows::ImageFileName(2);
  flows::OfflineTarget target = plan.target;
  target.file = file;
  const flows::OfflineWriteResult written = flows::WriteOfflineImage(*ice_, plan.image, target, "", events_);
  ASSERT_TRUE(written.completed);
  EXPECT_EQ(Decode(DecoderExpectations(file, plan, true, "", 2, false)), "ok");
}

// Without secure debug access the secure APROM is not the program's to write:
// its image counts as not selected (no section of erased bytes), and the image
// says so in its option bits.
TEST_P(JozrekGroupOffline, SecureImagesStayOutWithoutSecureAccess) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1, [](sim::ChipProfile& p) { p.secureDebug = false; }));
  ASSERT_TRUE(layout_.nonSecureOnly);
  JobOfflineBuild b = Job(1, false, "");
  // The chip shows no LDROM to this debugger.
  std::vector<flows::RegionImage>& images = b.build.request.images;
  images.erase(std::remove_if(images.begin(), images.end(),
                              [](const flows::RegionImage& r) { return r.kind == flows::kRegionLdrom; }),
               images.end());
  flows::OfflinePlan plan;
  try {
    plan = b.Plan();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(Word(plan, GetParam().apromLength), 0u);
  EXPECT_EQ(Word(plan, 16) & 0xFFFF, 0u);
  EXPECT_TRUE(std::none_of(plan.image.parts.begin(), plan.image.parts.end(),
                           [](const flows::OfflinePart& p) { return p.kind == flows::kRegionAprom; }));
  const uint16_t options = static_cast<uint16_t>(Word(plan, 152) >> 16);
  EXPECT_NE(options & (1u << 4), 0u);
  EXPECT_EQ(options & (1u << 5), 0u);
  EXPECT_NE(options & (1u << 1), 0u);
}

// The Jozrek sections only the adapter reads: the secure key (its words most
// significant byte first, then 0xA5), the OTP bytes and the KPROM record, in
// this order after the regions, with their lengths in the information block
// (the secure key's beside the OTP's even on a new boot ROM, so that the
// adapter finds the OTP behind it). A secure key erases the whole chip.
TEST_P(JozrekGroupOffline, JozrekSecureKeyOtpAndKpromSections) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 801) return;  // the Krivax sections: KrivaxDataFlashChecksumAndOtp
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  JobOfflineBuild b = Job(1, false, "");
  b.build.request.images = WithoutNs(b.build.request.images);
  const std::vector<uint8_t> secureKey = SecureKeyFile(b, Bytes(32, 11));
  const std::vector<uint8_t> otp = Bytes(0x40, 12);
  b.AddImage(flows::kRegionOtp, otp);
  b.job.offline.programConfig = true;
  CAppConfig_All& s = b.settings;
  s.jozrek_program_kprom = true;
  s.jozrek_kprom_option_key0 = 1;
  s.jozrek_kprom_option_key1 = 2;
  s.jozrek_kprom_option_key2 = 3;
  s.jozrek_kprom_option_kpmax = 4;
  s.jozrek_kprom_option_kemax = 5;
  s.jozrek_kprom_option_keyen = 6;
  s.jozrek_all_region_lock = true;
  s.jozrek_xom_write_flag = 0x5;
  s.jozrek_xom_setting0 = 0x00100002u;
  s.jozrek_xom_setting1 = 0x00200003u;
  s.jozrek_xom_setting2 = 0x00300004u;
  s.jozrek_xom_setting3 = 0x00400005u;
  BootRom(b, flows::kJozrekNewBootRom);
  const flows::OfflinePlan plan = b.Plan();
  EXPECT_EQ(static_cast<uint16_t>(Word(plan, 152) >> 16) & (1u << 4), 0u);
  EXPECT_EQ(Word(plan, 380), 24u);
  EXPECT_EQ(Word(plan, 384), 0x210804u);
  EXPECT_EQ(Word(plan, 392), (0x40u << 8) | 36u);
  EXPECT_EQ(Word(plan, 412), 0x00100002u);
  EXPECT_EQ(Word(plan, 416), 0u);
  EXPECT_EQ(Word(plan, 420), 0x00300004u);
  EXPECT_EQ(Word(plan, 432), 0x18071300u);
  std::vector<int> order;
  for (const flows::OfflinePart& p : plan.image.parts) order.push_back(p.kind);
  EXPECT_EQ(order, (std::vector<int>{-1, -1, flows::kRegionLdrom, flows::kRegionAprom, flows::kJozrekSecureKeySection,
                                     flows::kRegionOtp, flows::kJozrekKpromSection}));
  const flows::OfflinePart& key = plan.image.parts[4];
  ASSERT_EQ(key.plain.size(), 36u);
  for (uint32_t w = 0; w < 8; ++w)
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(key.plain[4 * w + i], secureKey[4 * w + 3 - i]) << w << " " << i;
  EXPECT_EQ(key.plain[32], 0xA5);
  EXPECT_EQ(plan.image.parts[5].plain, otp);
  EXPECT_EQ(Le32(plan.image.parts[6].plain, 20), 6u);
  // Every section counts in the image's size.
  uint32_t sum = flows::kOfflineInfoSize;
  for (const flows::OfflinePart& p : plan.image.parts) sum += static_cast<uint32_t>(p.plain.size());
  EXPECT_EQ(plan.image.total, (sum + 255u) & ~255u);
}

// A partial-erase image leaves the chip's KPROM in place, so the adapter must
// open each chip with its key: the connected chip takes the key when the image
// is built (a wrong one is told and asked again), the adapter's record keeps
// it, and the adapter alone then programs the guarded chip. Without the key in
// the record the adapter cannot; a declined key builds no image.
TEST_P(JozrekGroupOffline, JozrekPartialImageBringsTheKpromKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 801) return;  // Krivax chips have no KPROM
  constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  const std::vector<uint8_t> old = Bytes(3 * kPage, 24);
  ASSERT_TRUE(chip_->Load(0, old));
  // Key, power-on limit 3, key-error limit 7, guarding APROM and LDROM.
  std::vector<uint8_t> record;
  for (uint32_t w : {kKey[0], kKey[1], kKey[2], 3u, 7u, 0xFEu}) {
    const auto b = LeWord(w);
    record.insert(record.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(chip_->Load(0x311000, record));
  chip_->ResetChip(true);

  KeyTypingEvents keyEvents;
  JobOfflineBuild in = Job(1, false, "");
  in.build.request.images = WithoutNs(in.build.request.images);
  in.build.common.kpromGate = [&](const std::function<bool(uint32_t)>& needed) {
    return flows::TakeOfflineKpromKey(*ice_, series_->description, algorithms_, layout_, needed, keyEvents);
  };

  // A declined key: refused, nothing written.
  try {
    in.Plan();
    ADD_FAILURE() << "an image was built without the key";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Target flash is in KPROM write-protection mode.");
  }

  // Without the key the adapter's run leaves the chip as it was.
  JobOfflineBuild keyless = in;
  keyless.build.common.kpromGate = nullptr;
  keyless.build.kpromKey.reset();
  flows::OfflinePlan plan = keyless.Plan();
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  chip_->PowerCycle();
  EXPECT_FALSE(adapter_->RunOfflineImage().ok);
  EXPECT_EQ(chip_->Peek(0, uint32_t(old.size())), old);

  chip_->PowerCycle();
  keyEvents.tries.clear();
  keyEvents.keys = {{kKey[0], kKey[1], kKey[2] ^ 1u}, kKey};
  plan = in.Plan();
  EXPECT_EQ(keyEvents.tries, (std::vector<int>{8, 7}));
  ASSERT_EQ(keyEvents.questions.size(), 1u);
  EXPECT_NE(keyEvents.questions[0].text.find("Key not matched!"), std::string::npos);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  const auto& mcuLayout = mcu::LayoutFor(1);
  const auto settings = adapter_->McuBytes(mcuLayout.flashSize - 2 * mcuLayout.pageSize, 852);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Le32(settings, 484 + 4 * i), kKey[i]) << i;

  // Another chip as it comes: the adapter alone opens and programs it.
  chip_->PowerCycle();
  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
  EXPECT_EQ(chip_->Peek(0, kPage), std::vector<uint8_t>(old.begin(), old.begin() + kPage));
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom_.size())), ldrom_);

  // A chip past its power-on count (a wrong key in the one power-on its KPROM
  // allows): the build is refused, and no erase is offered.
  std::vector<uint8_t> strict = record;
  strict[12] = 0;
  ASSERT_TRUE(chip_->Load(0x311000, strict));
  chip_->PowerCycle();
  keyEvents.keys = {{kKey[0] ^ 1u, kKey[1], kKey[2]}};
  EXPECT_THROW(in.Plan(), CICEException);
  chip_->PowerCycle();
  keyEvents.keys = {kKey};
  keyEvents.tries.clear();
  keyEvents.questions.clear();
  try {
    in.Plan();
    ADD_FAILURE() << "a chip past its power-on count took a key";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Target flash is in KPROM write-protection mode.");
  }
  EXPECT_TRUE(keyEvents.tries.empty());
  EXPECT_TRUE(keyEvents.questions.empty());
  EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
}

// On a chip with the older boot ROM the secure key comes with the 144-byte
// information block, signed with that key over the APROM image; the adapter
// alone puts it into the top bytes of the secure APROM, where the boot loader
// looks, and an APROM image reaching into them is refused.
TEST_P(JozrekGroupOffline, JozrekInformationBlockEndsTheSecureAprom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 801) return;  // Krivax images carry no information block
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  JobOfflineBuild b = Job(1, false, "pw");
  b.build.request.images = WithoutNs(b.build.request.images);
  const std::vector<uint8_t> secureKey = SecureKeyFile(b, Bytes(32, 21));
  BootRom(b, flows::kJozrekOldBootRom);
  const flows::OfflinePlan plan = b.Plan();
  EXPECT_EQ(Word(plan, 388), 144u);
  std::vector<int> order;
  for (const flows::OfflinePart& p : plan.image.parts) order.push_back(p.kind);
  EXPECT_EQ(order, (std::vector<int>{-1, -1, flows::kRegionLdrom, flows::kRegionAprom, flows::kJozrekInfoBlockSection,
                                     flows::kJozrekSecureKeySection}));
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;

  // The block as the general builder signs the APROM image where it lies.
  const std::vector<uint8_t> signedBytes = Padded(aprom_);
  const InfoRegion region{kPage, static_cast<uint32_t>(signedBytes.size())};
  const uint8_t* data[] = {signedBytes.data()};
  std::vector<uint8_t> expected(kInfoBlockSize);
  ASSERT_NE(BuildInfoBlock(expected.data(), 1, &region, data, secureKey.data(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                           0xFFFFFFFFu, 0, 0, 0xFF),
            nullptr);
  // A secure key erases the whole chip, and with it the boundary: all the flash is secure.
  const sim::ChipRegion* flash = chip_->Profile().FindRegion("APROM");
  ASSERT_NE(flash, nullptr);
  const uint32_t top = flash->base + flash->size;
  EXPECT_EQ(chip_->Peek(top - 144, 144), expected);
  EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);

  // An image that reaches into the block's bytes.
  flows::RegionImage high;
  high.kind = flows::kRegionAprom;
  high.name = "APROM";
  high.segments = {{0, Bytes(0x200, 22)}};
  b.build.request.images = {high};
  b.build.request.options.offsets = {{flows::kRegionAprom, top - 0x200 - flash->base}};
  try {
    b.Plan();
    ADD_FAILURE() << "an APROM image over the information block was taken";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The APROM file overlaps the Information Block.");
  }
  b.build.request.options.offsets = {{flows::kRegionAprom, top - 0x200 - 144 - flash->base}};
  EXPECT_NO_THROW(b.Plan());
}

// On the newer boot ROM the KaBL2 information goes where the first setting
// puts it, inside the APROM section, which widens to hold it; information of a
// length the boot ROM does not take goes nowhere.
TEST_P(JozrekGroupOffline, JozrekKabl2InformationWidensTheAprom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 801) return;  // Krivax images carry no KaBL2 information
  for (const size_t length : {size_t{180}, size_t{676}, size_t{100}}) {
    SCOPED_TRACE(length);
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    const uint32_t at = kPage - 0x400;
    JobOfflineBuild b = Job(1, false, "");
    BootRom(b, flows::kJozrekNewBootRom);
    b.settings.jozrek_ib_write_flag = 0x4C42614Bu;  // "KaBL"
    b.settings.jozrek_ib_setting0 = at;
    const std::vector<uint8_t>& info = b.OfflineChoice<flows::JozrekOfflineChoice>().kabl2Info = Bytes(length, 23);
    const bool taken = length >= 180 && length <= 676;
    const flows::OfflinePlan plan = b.Plan();
    const uint32_t start = taken ? at : kPage;
    EXPECT_EQ(Word(plan, 388), taken ? length : 0u);
    EXPECT_EQ(Word(plan, 436), start);
    EXPECT_EQ(Word(plan, 368), (kPage + aprom_.size() - start + 3) & ~3u);
    EXPECT_EQ(Word(plan, 16) & 0xFFFF, std::accumulate(aprom_.begin(), aprom_.end(), 0u) & 0xFFFF);
    for (const flows::OfflinePart& p : plan.image.parts) EXPECT_NE(p.kind, flows::kJozrekInfoBlockSection);
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    const auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    if (taken) {
      EXPECT_EQ(chip_->Peek(at, uint32_t(length)), info);
    } else {
      EXPECT_EQ(chip_->Peek(at, uint32_t(length)), std::vector<uint8_t>(length, 0xFF));
    }
    EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
    TearDown();
  }
}

// The CRC-32 of the bytes padded with 0xFF to whole 2 KB pages, bit by bit.
uint32_t PagedCrc(std::vector<uint8_t> bytes) {
  bytes.resize((bytes.size() + kPage - 1) / kPage * kPage, 0xFF);
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The signature takes a page inside an execute-only range as the CRC-32 of the
// whole page (the boot loader cannot read it), erased past the region's data;
// every other page as its bytes. The digest's words are printed before and
// after the cipher, as diagnostic lines.
TEST(JozrekGroupOfflinePlan, InformationBlockSignsExecuteOnlyPagesByTheirCrc) {
  const std::vector<uint8_t> data = Bytes(5000, 31), key = Bytes(32, 32);
  const uint32_t base = 0x4000;
  for (const bool third : {false, true}) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (third) ranges.push_back({base + 2 * kPage, base + 3 * kPage});
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> block =
        flows::BuildSignedInfoBlock({{base, data}}, key, ranges, kPage, {1, 2, 3, 4, 5, 6}, 0xFF);
    const std::string printed = testing::internal::GetCapturedStdout();
    std::vector<uint8_t> input(data.begin(), data.begin() + (third ? 2 * kPage : data.size()));
    if (third) {
      const std::vector<uint8_t> last(data.begin() + 2 * kPage, data.end());
      const std::vector<uint8_t> crc = LeWord(PagedCrc(last));
      input.insert(input.end(), crc.begin(), crc.end());
    }
    uint8_t digest[32];
    Sha256(input.data(), input.size(), digest);
    std::string lines;
    char line[64];
    for (int j = 0; j < 8; ++j) {
      std::snprintf(line, sizeof line, "SHA signature%d: %08X\n", j,
                    Le32(std::vector<uint8_t>(digest, digest + 32), 4 * j));
      lines += line;
    }
    ASSERT_TRUE(AesEcbEncrypt(key.data(), digest, 32, digest, false));
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 48, block.begin() + 80), std::vector<uint8_t>(digest, digest + 32))
        << third;
    for (int j = 0; j < 8; ++j) {
      std::snprintf(line, sizeof line, "AES signature%d: %08X\n", j, Le32(block, 48 + 4 * j));
      lines += line;
    }
    EXPECT_EQ(printed, lines);
    EXPECT_EQ(Le32(block, 0), base);
    EXPECT_EQ(Le32(block, 4), 5000u);
    EXPECT_EQ(Le32(block, 8), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(block, 132), 6u);
    EXPECT_EQ(Le32(block, 136), kInfoBlockMagic);
    EXPECT_EQ(Le32(block, 140), Crc32Msb(block.data(), 140));
  }
}

// A Krivax whole-chip download records each region's checksum in the adapter's
// record; the Data Flash, which the chip scrambles with the data-scrambling key,
// by its scrambled bytes, while the image carries the plain ones and the key.
// The OTP goes last with its own length word.
TEST_P(JozrekGroupOffline, KrivaxDataFlashChecksumAndOtp) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // the Jozrek sections: JozrekSecureKeyOtpAndKpromSections
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  JobOfflineBuild job = Job(1, false, "");
  job.build.request.options.partialErase = false;
  job.build.request.images = WithoutNs(job.build.request.images);
  const std::vector<uint8_t> data = Bytes(0x123, 13);
  job.build.request.images.push_back(DataFlashImage(data));
  job.settings.krivax_data_scrambling_enable = true;
  job.settings.krivax_data_scrambling_key = 0x11223344u;
  job.AddImage(flows::kRegionOtp, Bytes(0x40, 14));
  const flows::OfflinePlan plan = job.Plan();
  EXPECT_EQ(Word(plan, 404), 0x124u);
  EXPECT_EQ(Word(plan, 408), 0x40u);
  EXPECT_EQ(plan.image.parts.back().kind, flows::kRegionOtp);
  for (const flows::OfflinePart& p : plan.image.parts) {
    if (p.kind == flows::kRegionDataFlash) {
      EXPECT_EQ(p.plain, Padded(data));
    }
  }
  std::vector<uint8_t> scrambled = data;
  for (size_t k = 0; k < scrambled.size(); ++k) scrambled[k] ^= static_cast<uint8_t>(0x11223344u >> (8 * (k % 4)));
  const auto& b = plan.target.settingsBlock;
  const uint32_t area = flows::SettingsLayoutFor(1)->familyOffset;
  EXPECT_EQ(Le32(b, area), 0x11223344u);
  EXPECT_EQ(Le32(b, area + 92), PagedCrc(aprom_));       // APROM
  EXPECT_EQ(Le32(b, area + 92 + 4), 0xFFFFFFFFu);        // APROM_NS: not programmed
  EXPECT_EQ(Le32(b, area + 92 + 16), PagedCrc(ldrom_));  // LDROM
  EXPECT_EQ(Le32(b, area + 92 + 20), PagedCrc(scrambled));
}

// After a download the adapter is shown the new image's password, so that it
// counts the failed tries of that one from then on; an image without a
// password shows it nothing.
TEST_P(JozrekGroupOffline, DownloadShowsTheAdapterTheNewPassword) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const std::string password : {"new-pass", ""}) {
    SCOPED_TRACE(password);
    Release();
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    flows::OfflinePlan plan = Job(1, false, "old-pass").Plan();
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    // Two wrong tries at the old image's password.
    const std::array<uint8_t, 32> wrong = flows::OfflinePasswordField("wrong");
    for (int i = 0; i < 2; ++i) ice_->Check_User_Password(wrong.data(), 1);
    ASSERT_EQ(adapter_->FailedAttempts(), 2u);
    plan = Job(1, false, password).Plan();
    plan.target.workText = "old-pass";
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    // Shown the password it now holds, the adapter starts its count afresh.
    EXPECT_EQ(adapter_->FailedAttempts(), password.empty() ? 2u : 0u);
  }
}

// The life-cycle stage the connect read decides whether the adapter may erase
// the whole chip: up to the development stage (1) it does, as the options ask;
// beyond it the chip's boundary is fixed, so the image keeps the chip's layout
// and the adapter erases only the pages it writes.
TEST_P(JozrekGroupOffline, KrivaxImageFollowsTheChipsLifeCycleStage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have no life-cycle stage
  struct Case {
    uint32_t stage;
    bool partial;  // the adapter erases pages, not the chip
  };
  for (const Case& c : {Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.stage);
    Release();
    ASSERT_NO_FATAL_FAILURE(Connect(1, [&](sim::ChipProfile& p) { p.plmStage = c.stage; }));
    ASSERT_EQ(layout_.dpm.plmStage, c.stage);
    // Something old in a page the image does not cover.
    const std::vector<uint8_t> old = Bytes(0x40, 8);
    ASSERT_TRUE(chip_->Load(0x8000, old));
    JobOfflineBuild job = Job(1, false, "stage");
    job.build.request.options.partialErase = false;
    // The whole-chip image takes the part's default layout, which has no non-secure side.
    if (!c.partial) job.build.request.images = WithoutNs(job.build.request.images);
    const flows::OfflinePlan plan = job.Plan();
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    // Option bit 4 (pages only) and its inverse in bit 10; the CONFIG nibble of
    // the region flags goes with a whole-chip erase.
    const uint32_t options = c.partial ? 0x10u : 0x400u, configNibble = c.partial ? 0u : 0x90u;
    std::ostringstream words;
    words << ", \"infoWords\": {\"152\": [" << (options << 16) << ", " << (0x410u << 16) << "], \"412\": ["
          << configNibble << ", 240]";
    if (c.partial) words << ", \"448\": [" << kBoundary << ", 4294967295]";
    words << "}";
    extraExpectations_ = words.str();
    WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
    EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, "stage", 1, c.partial)), "ok");

    const auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
    EXPECT_EQ(chip_->Peek(0x8000, uint32_t(old.size())), c.partial ? old : std::vector<uint8_t>(old.size(), 0xFF));
    if (c.partial) {
      EXPECT_EQ(chip_->Peek(kBoundary, uint32_t(ns_.size())), ns_);
    }
  }
}

// A chip whose secure side the connect opened with its password: the adapter's
// record carries that password, and the adapter opens each chip it programs
// with it after the chip's power-on has locked the side again. An image built
// without the password cannot reach the chip.
TEST_P(JozrekGroupOffline, KrivaxImageOpensTheDebugProtectionTheConnectOpened) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have no debug protection
  const std::array<uint32_t, 4> password{0x5EC0DE11u, 0x5EC0DE12u, 0x5EC0DE13u, 0x5EC0DE14u};
  for (bool fromConnect : {true, false}) {
    SCOPED_TRACE(fromConnect);
    Release();
    events_.passwords = {password};
    ASSERT_NO_FATAL_FAILURE(Connect(
        1, [&](sim::ChipProfile& p) { p.dpmSecurePassword = password; }, true));
    ASSERT_EQ(flows::DpmStateField(layout_.dpm.secure), flows::kDpmFieldOpened);
    JobOfflineBuild job = Job(1, false, "dpm");
    // The job's series shares the connect's protection session; without it, none.
    if (!fromConnect) job.series->description.dpm = nullptr;
    const flows::OfflinePlan plan = job.Plan();
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    // The record's DPM flags (bit 2: the secure password follows) and the password.
    constexpr uint32_t kDpmFlagsAt = 544;
    std::ostringstream words;
    words << ", \"settingsWords\": {\"" << kDpmFlagsAt << "\": " << (fromConnect ? 4 : 0);
    for (uint32_t i = 0; i < 4; ++i)
      words << ", \"" << kDpmFlagsAt + 4 + 4 * i << "\": " << (fromConnect ? password[i] : 0xFFFFFFFFu);
    words << "}";
    extraExpectations_ = words.str();
    WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
    EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, "dpm", 1, true)), "ok");

    chip_->PowerCycle();
    const auto run = adapter_->RunOfflineImage();
    EXPECT_EQ(run.ok, fromConnect) << run.error;
    EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())),
              fromConnect ? aprom_ : std::vector<uint8_t>(aprom_.size(), 0xFF));
  }
}

// The execute-only regions a Krivax image may change (region flags bits 8-11)
// are those the connect found active on the chip and this access reaches,
// among those the settings write.
TEST_P(JozrekGroupOffline, KrivaxImageChangesTheChipsActiveExecuteOnlyRegions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // the Jozrek image has no such bits
  // Region 0 active on the chip, two pages at 0x10000: its record in the chip's record page.
  ASSERT_NO_FATAL_FAILURE(Connect(1, [](sim::ChipProfile& p) {
    p.madeWords.insert(p.madeWords.end(), {{0x200000u, 0}, {0x200004u, 0x10000u}, {0x200008u, 2}, {0x20000Cu, 0}});
  }));
  ASSERT_EQ(layout_.xom.size(), 1u);
  JobOfflineBuild job = Job(1, false, "xom");
  job.job.offline.programConfig = true;
  job.settings.jozrek_xom_write_flag = 0x3;
  job.settings.jozrek_xom_setting0 = (0x10000u << 8) | 1;
  job.settings.jozrek_xom_setting1 = (0x12000u << 8) | 1;
  job.settings.jozrek_xom_setting2 = job.settings.jozrek_xom_setting3 = 0;
  const flows::OfflinePlan plan = job.Plan();
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  extraExpectations_ = ", \"infoWords\": {\"412\": [256, 3840], \"432\": [" + std::to_string((0x10000u << 8) | 1) +
                       ", 4294967295], \"436\": [" + std::to_string((0x12000u << 8) | 1) + ", 4294967295]}";
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, "xom", 1, true)), "ok");
}

// The Krivax OTP goes at the file's own length (word 408), a length that is not
// a whole number of words included: the adapter writes those bytes and leaves
// the OTP behind them as it was.
TEST_P(JozrekGroupOffline, KrivaxOtpTravelsAtItsOwnLength) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // the Jozrek OTP goes in whole words
  for (size_t length : {size_t{0x40}, size_t{0x43}}) {
    SCOPED_TRACE(length);
    Release();
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    JobOfflineBuild job = Job(1, false, "otp");
    const std::vector<uint8_t> bytes = Bytes(length, 15);
    job.AddImage(flows::kRegionOtp, bytes);
    const flows::OfflinePlan plan = job.Plan();
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    std::ostringstream otp;
    otp << ", {\"name\": \"OTP\", \"lengthOffset\": 408, \"bytes\": \"";
    for (uint8_t b : bytes) otp << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    otp << "\"}";
    WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
    std::string expected = ReadText(DecoderExpectations(dir_ / "offline.bin", plan, false, "otp", 1, true));
    // The OTP part follows the regions.
    expected.insert(expected.find("], \"settings\""), otp.str());
    std::ofstream(dir_ / "expected.json") << expected;
    EXPECT_EQ(Decode(dir_ / "expected.json"), "ok");

    const auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(0x00310000u, uint32_t(length)), bytes);
    EXPECT_EQ(chip_->Peek(0x00310000u + uint32_t(length), 4), std::vector<uint8_t>(4, 0xFF));
  }
}

flows::RegionImage BinaryImage(int kind, const char* name, const std::vector<uint8_t>& bytes) {
  flows::RegionImage r;
  r.kind = kind;
  r.name = name;
  r.segments = {{0, bytes}};
  return r;
}

bool IsApromNs(const flows::RegionImage& r) { return r.kind == flows::kRegionApromNs; }

// A new boundary mirrored into bank 1 lays a Krivax image out as the run on the
// chip lays the chip out: a secure and a non-secure part in each bank, every
// image at its part's base. The adapter, alone, writes each part where it
// belongs and the boundary word with its mirror bit.
TEST_P(JozrekGroupOffline, KrivaxImageLaysOutTheMirroredBoundary) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have one bank
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  const uint32_t half = layout_.record.flashSize / 2, base = 0x10000;
  ASSERT_EQ(half, 0x20000u);
  JobOfflineBuild job = Job(1, false, "mirror");
  job.build.request.options.partialErase = false;
  job.job.offline.programConfig = true;
  job.settings.jozrek_nonsecure_base_write = true;
  job.settings.jozrek_nonsecure_base_address = base;
  job.settings.jozrek_mirror_boundary = true;
  const std::vector<uint8_t> bank1 = Bytes(0x700, 21), nsBank1 = Bytes(0x523, 22);
  job.build.request.images.push_back(BinaryImage(flows::kRegionAprom1, "APROM bank 1", bank1));
  job.build.request.images.push_back(BinaryImage(flows::kRegionApromNs1, "APROM_NS bank 1", nsBank1));
  const flows::OfflinePlan plan = job.Plan();
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  MoreRegion("APROM_NS", ns_, 380, 18);
  MoreRegion("APROM bank 1", bank1, 384, 20);
  MoreRegion("APROM_NS bank 1", nsBank1, 388, 22);
  morePages_ = {base / kPage, base / kPage + 1, half / kPage, (base + half) / kPage};
  // The parts' starts, the boundary, and region flags bits 12 (a new boundary)
  // and 13 (bank 1 has a non-secure part).
  std::ostringstream words;
  words << ", \"infoWords\": {\"360\": " << kPage << ", \"364\": " << base << ", \"368\": " << half
        << ", \"372\": " << base + half << ", \"448\": " << base << ", \"412\": [12288, 12288]}";
  extraExpectations_ = words.str();
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, "mirror", 1, false)), "ok");

  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
  EXPECT_EQ(chip_->Peek(base, uint32_t(ns_.size())), ns_);
  EXPECT_EQ(chip_->Peek(half, uint32_t(bank1.size())), bank1);
  EXPECT_EQ(chip_->Peek(base + half, uint32_t(nsBank1.size())), nsBank1);
  EXPECT_EQ(chip_->Peek(GetParam().boundaryWord, 4), LeWord(base | 0x80000000u));
}

// APROM bank 1 chosen on a flash that no boundary takes splits APROM into two
// banks, as the run on the chip does, whether the image erases the whole chip
// (the part's own layout, the chip's boundary erased with it) or only its pages
// on a chip without a boundary. The bank's binary goes to its base plus its
// offset; the adapter, alone, writes both banks' bytes there.
TEST_P(JozrekGroupOffline, KrivaxImageSplitsAFlashWithoutBoundaryIntoBanks) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have one bank
  struct Case {
    bool partial;
    uint32_t chipBoundary;
  };
  for (const Case& c : {Case{false, kBoundary}, Case{true, 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.partial);
    Release();
    chipBoundary_ = c.chipBoundary;
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    const uint32_t half = layout_.record.flashSize / 2;
    // Something old in a page the image does not cover.
    const std::vector<uint8_t> old = Bytes(0x40, 23);
    ASSERT_TRUE(chip_->Load(0x8000, old));
    JobOfflineBuild job = Job(1, false, "bank1");
    job.build.request.options.partialErase = c.partial;
    std::erase_if(job.build.request.images, IsApromNs);
    // The job programs APROM bank 1.
    flows::JobRegion bank;
    bank.kind = flows::kRegionAprom1;
    job.job.regions.push_back(bank);
    const std::vector<uint8_t> bank1 = Bytes(0x700, 24);
    job.build.request.images.push_back(BinaryImage(flows::kRegionAprom1, "APROM bank 1", bank1));
    job.build.request.options.offsets[flows::kRegionAprom1] = kPage;
    const flows::OfflinePlan plan = job.Plan();
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    moreRegions_.clear();
    MoreRegion("APROM bank 1", bank1, 384, 20);
    morePages_ = {(half + kPage) / kPage};
    // Option bit 4 (pages only) as the case asks; no new boundary, no
    // non-secure part in bank 1 (region flags bits 12 and 13).
    std::ostringstream words;
    words << ", \"infoWords\": {\"360\": " << kPage << ", \"368\": " << half + kPage << ", \"152\": ["
          << ((c.partial ? 0x10u : 0u) << 16) << ", " << (0x10u << 16) << "], \"412\": [0, 12288]}";
    extraExpectations_ = words.str();
    WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
    EXPECT_EQ(Decode(DecoderExpectations(dir_ / "offline.bin", plan, false, "bank1", 1, false)), "ok");

    const auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
    EXPECT_EQ(chip_->Peek(half + kPage, uint32_t(bank1.size())), bank1);
    EXPECT_EQ(chip_->Peek(0x8000, uint32_t(old.size())), c.partial ? old : std::vector<uint8_t>(old.size(), 0xFF));

    // A bank-1 image beyond the bank is refused with APROM's own text.
    job.build.request.images.back() = BinaryImage(flows::kRegionAprom1, "APROM bank 1", Bytes(half, 25));
    try {
      job.Plan();
      ADD_FAILURE() << "planned";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "The write address or size exceeds the range of APROM.");
    }
  }
}

// A chip past its development stages (PLM stage 2 on) cannot be erased whole,
// so it cannot take a boundary word other than the one it holds: the image
// for it is refused with the run's own text. A chip without a word, one with
// the same word, and a chip still in development get the image and its new
// boundary flag; the adapter writes the word to the chip without one.
TEST_P(JozrekGroupOffline, KrivaxNewBoundaryOnAChipPastItsDevelopmentStages) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have no life-cycle stage
  struct Case {
    uint32_t stage;
    uint32_t chipBoundary;
    uint32_t newBase;
    bool refused;
  };
  const Case cases[] = {
      {2, kBoundary, 0x10000, true},    {3, kBoundary, 0x10000, true},  {2, kBoundary, kBoundary, false},
      {2, 0xFFFFFFFFu, 0x10000, false}, {1, kBoundary, 0x10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stage << " " << std::hex << c.chipBoundary << " " << c.newBase);
    Release();
    chipBoundary_ = c.chipBoundary;
    ASSERT_NO_FATAL_FAILURE(Connect(1, [&](sim::ChipProfile& p) { p.plmStage = c.stage; }));
    ASSERT_EQ(layout_.dpm.plmStage, c.stage);
    JobOfflineBuild job = Job(1, false, "nscba");
    job.build.request.options.partialErase = false;
    job.job.offline.programConfig = true;
    job.settings.jozrek_nonsecure_base_write = true;
    job.settings.jozrek_nonsecure_base_address = c.newBase;
    if (c.refused) {
      try {
        job.Plan();
        ADD_FAILURE() << "planned";
      } catch (const CICEException& e) {
        EXPECT_EQ(std::string(e.GetText()), "NSCBA has been Written");
      }
      continue;
    }
    const flows::OfflinePlan plan = job.Plan();
    EXPECT_EQ(Word(plan, 412) & 0x1000u, 0x1000u);
    EXPECT_EQ(Word(plan, 448), c.newBase);
    EXPECT_EQ(Word(plan, 364), c.newBase);
    if (c.chipBoundary != 0xFFFFFFFFu) continue;
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    const auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(GetParam().boundaryWord, 4), LeWord(c.newBase));
    EXPECT_EQ(chip_->Peek(c.newBase, uint32_t(ns_.size())), ns_);
  }
}

// The Krivax chip's protection as the chip itself shows it: its DPM status
// words, its life-cycle stage and its active execute-only regions.
constexpr uint32_t kDpmSecureState = 0x4002F604u, kDpmNsState = 0x4002F654u, kPlmState = 0x4002F704u;
constexpr uint32_t kXomRegionWords = 0x4000C0D0u, kXomActive = 0x4000C0E0u;
constexpr uint32_t kDpmStateField = 0x70000u, kDpmLocked = 0x10000u, kDpmOpen = 0x50000u;
const std::array<uint32_t, 4> kOldPassword{0x01D0C0DEu, 0x01D0C0DFu, 0x01D0C0E0u, 0x01D0C0E1u};
const std::array<uint32_t, 4> kNewPassword{0x4E3E0001u, 0x4E3E0002u, 0x4E3E0003u, 0x4E3E0004u};

// Gives a side of the chip's debug protection a password through the debug
// port, as a debugger does before it reaches that side.
void OpenDpmSide(sim::SimTarget& chip, uint32_t side, const std::array<uint32_t, 4>& password) {
  std::vector<uint8_t> words;
  for (uint32_t w : password) {
    const auto b = LeWord(w);
    words.insert(words.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(chip.Write(side + sim::kDpmPasswordWords, words));
  ASSERT_TRUE(chip.Write(side, LeWord(sim::kDpmTrigger)));
}

// A Krivax image's security settings run by the adapter alone leave the chip
// as the online program does: the records are written after the data and the
// chip takes them at the adapter's reset (the execute-only regions at its next
// power-on). Each case reads the simulated chip afterwards.
TEST_P(JozrekGroupOffline, KrivaxAdapterRunLeavesTheChipsProtectionAsTheImageSays) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // the Jozrek records: JozrekSecureKeyOtpAndKpromSections
  struct Case {
    const char* name;
    std::function<void(sim::ChipProfile&)> chip;
    std::function<void(CAppConfig_All&)> settings;
    std::function<void(sim::SimTarget&)> check;
  };
  std::vector<uint8_t> word(4);
  // A side guarded by the old password takes the new one: the next connect
  // needs it, the old one is refused.
  auto NewPassword = [&](bool secure) -> Case {
    return {secure ? "new secure password" : "new non-secure password",
            [secure](sim::ChipProfile& p) { (secure ? p.dpmSecurePassword : p.dpmNsPassword) = kOldPassword; },
            [secure](CAppConfig_All& in) {
              (secure ? in.krivax_dpms_update : in.krivax_dpmns_update) = true;
              DpmPassword(secure, in, kNewPassword);
            },
            [&, secure](sim::SimTarget& chip) {
              chip.PowerCycle();
              events_.sides.clear();
              events_.passwords = {kOldPassword, kNewPassword};
              flows::ConnectResult result{};
              ASSERT_NO_FATAL_FAILURE(Attach(1, true, result));
              EXPECT_EQ(result, flows::ConnectResult::Connected);
              EXPECT_EQ(events_.sides, (std::vector<bool>{secure, secure}));
              EXPECT_EQ(flows::DpmStateField(secure ? layout_.dpm.secure : layout_.dpm.nonSecure),
                        flows::kDpmFieldOpened);
              EXPECT_EQ(chip.MmioRead(secure ? kDpmSecureState : kDpmNsState, 4) & kDpmStateField, kDpmOpen);
            }};
  };
  // A stage asked for beyond the chip's (1) is taken at the chip's next
  // power-on (the adapter's reset leaves the stage as it was) and kept; the
  // chip's own stage is not written.
  auto Stage = [](const char* name, uint32_t requested, uint32_t after) -> Case {
    return {name,
            {},
            [requested](CAppConfig_All& in) {
              in.krivax_plm_update = true;
              in.krivax_plm_stage = requested;
            },
            [requested, after](sim::SimTarget& chip) {
              EXPECT_EQ(chip.MmioRead(kPlmState, 4) & 7u, 1u);
              chip.PowerCycle();
              EXPECT_EQ(chip.MmioRead(kPlmState, 4) & 7u, after);
              if (requested == 1) {
                EXPECT_EQ(chip.Peek(0x00610800u, 4), std::vector<uint8_t>(4, 0xFF));
              }
            }};
  };
  const Case cases[] = {
      {"execute-only regions: the active one changed, a new one set",
       [](sim::ChipProfile& p) {
         p.madeWords.insert(p.madeWords.end(), {{0x200000u, 0}, {0x200004u, 0x10000u}, {0x200008u, 2}, {0x20000Cu, 0}});
       },
       [](CAppConfig_All& in) {
         in.jozrek_xom_write_flag = 0x3;
         in.jozrek_xom_setting0 = (0x10000u << 8) | 1;
         in.jozrek_xom_setting1 = (0x12000u << 8) | 1;
         in.jozrek_xom_setting2 = in.jozrek_xom_setting3 = 0;
       },
       [](sim::SimTarget& chip) {
         // The changed region went whole before the data; the new records
         // wait for the chip's power-on.
         EXPECT_EQ(chip.MmioRead(kXomActive, 4), 0u);
         chip.PowerCycle();
         EXPECT_EQ(chip.MmioRead(kXomActive, 4), 0x3u);
         EXPECT_EQ(chip.MmioRead(kXomRegionWords, 4), (0x10000u << 8) | 1);
         EXPECT_EQ(chip.MmioRead(kXomRegionWords + 4, 4), (0x12000u << 8) | 1);
         // Each record at its region's place.
         EXPECT_EQ(chip.Peek(0x200010u, 16), Concat({LeWord(1), LeWord(0x12000u), LeWord(1), LeWord(0)}));
       }},
      {"secure-region lock",
       {},
       [](CAppConfig_All& in) { in.jozrek_secure_region_lock = true; },
       [&](sim::SimTarget& chip) {
         chip.PowerCycle();
         EXPECT_EQ(chip.MmioRead(kDpmSecureState, 4) & kDpmStateField, kDpmLocked);
         EXPECT_FALSE(chip.Read(kPage, word));
         EXPECT_EQ(chip.MmioRead(kDpmNsState, 4), 0u);
         // A fresh connect meets the locked secure side and asks for its password.
         events_.sides.clear();
         events_.passwords.clear();
         flows::ConnectResult result{};
         ASSERT_NO_FATAL_FAILURE(Attach(1, true, result));
         EXPECT_EQ(events_.sides, std::vector<bool>{true});
       }},
      {"all-region lock",
       {},
       [](CAppConfig_All& in) {
         in.jozrek_all_region_lock = true;
         in.krivax_dpms_update = true;  // a lock of all regions stands alone
         DpmPassword(true, in, kNewPassword);
       },
       [&](sim::SimTarget& chip) {
         chip.PowerCycle();
         EXPECT_EQ(chip.MmioRead(kDpmNsState, 4) & kDpmStateField, kDpmLocked);
         EXPECT_EQ(chip.MmioRead(kDpmSecureState, 4), 0u);
         EXPECT_TRUE(chip.Read(kPage, word));
       }},
      NewPassword(true),
      NewPassword(false),
      {"secure-region close of a side its password guards already",
       [](sim::ChipProfile& p) { p.dpmSecurePassword = kOldPassword; },
       [](CAppConfig_All& in) { in.jozrek_secure_region_close = true; },
       [&](sim::SimTarget& chip) {
         // As the online program, the adapter asks no close of a side whose
         // status shows it guarded: the side still opens with its password.
         chip.PowerCycle();
         ASSERT_NO_FATAL_FAILURE(OpenDpmSide(chip, sim::kDpmSecureSide, kOldPassword));
         EXPECT_EQ(chip.MmioRead(kDpmSecureState, 4) & kDpmStateField, kDpmOpen);
         EXPECT_TRUE(chip.Read(kPage, word));
         EXPECT_EQ(chip.Peek(0x00610000u, 4), std::vector<uint8_t>(4, 0xFF));
       }},
      Stage("life-cycle stage moves on", 3, 3),
      Stage("life-cycle stage the chip has already", 1, 1),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release();
    // The chip's own passwords are answered at the connect (it then opens them).
    std::vector<std::array<uint32_t, 4>> passwords{kOldPassword};
    events_.passwords = passwords;
    ASSERT_NO_FATAL_FAILURE(Connect(1, c.chip, true));
    // The passwords the connect opened the sides with go with the job's series.
    JobOfflineBuild job = Job(1, false, "records");
    job.job.offline.programConfig = true;
    c.settings(job.settings);
    ASSERT_NO_FATAL_FAILURE(RunByAdapterAlone(job));
    // The data went in before the records.
    EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
    EXPECT_EQ(chip_->Peek(kBoundary, uint32_t(ns_.size())), ns_);
    c.check(*chip_);
  }
}

// The data-scrambling key of a Krivax image: the adapter switches the chip's
// scrambler on before the Data Flash, so the chip stores the data scrambled;
// after the adapter's reset the scrambler is off and the data flash reads as
// stored, until a program gives the key again. Without the setting the data is
// stored as it is.
TEST_P(JozrekGroupOffline, KrivaxAdapterRunScramblesTheDataFlashAsTheChipDoes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have no data scrambling
  constexpr uint32_t kKey = 0xA1B2C3D4u, kScrambleControl = 0x4000C100u, kScrambleKey = 0x4000C10Cu;
  const std::vector<uint8_t> data = Bytes(0x123, 16);
  std::vector<uint8_t> scrambled = data;
  for (size_t k = 0; k < scrambled.size(); ++k) scrambled[k] ^= static_cast<uint8_t>(kKey >> (8 * (k % 4)));
  for (bool scrambling : {true, false}) {
    SCOPED_TRACE(scrambling);
    Release();
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    const flows::RegionLayout* df = layout_.Find(flows::kRegionDataFlash);
    ASSERT_NE(df, nullptr);
    JobOfflineBuild job = Job(1, false, "scramble");
    job.build.request.images.push_back(DataFlashImage(data));
    job.settings.krivax_data_scrambling_enable = scrambling;
    job.settings.krivax_data_scrambling_key = kKey;
    ASSERT_NO_FATAL_FAILURE(RunByAdapterAlone(job));
    const std::vector<uint8_t>& stored = scrambling ? scrambled : data;
    EXPECT_EQ(chip_->Peek(df->base, uint32_t(data.size())), stored);
    std::vector<uint8_t> read(data.size());
    ASSERT_TRUE(chip_->Read(df->base, read));
    EXPECT_EQ(read, stored);
    // The key given again, the chip reads its data flash plain.
    ASSERT_TRUE(chip_->Write(kScrambleKey, LeWord(kKey)));
    ASSERT_TRUE(chip_->Write(kScrambleControl, LeWord(1)));
    ASSERT_TRUE(chip_->Read(df->base, read));
    EXPECT_EQ(read, scrambling ? data : scrambled);
    // The other regions are not scrambled.
    EXPECT_EQ(chip_->Peek(kPage, uint32_t(aprom_.size())), aprom_);
  }
}

INSTANTIATE_TEST_SUITE_P(JozrekGroup, JozrekGroupOffline, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.family); });

// A part the connect did not identify gives no layout to build on.
TEST(JozrekGroupOfflinePlan, ImageWithoutAnIdentifiedPartIsRefused) {
  for (const char* family : {"Jozrek", "Krivax"}) {
    JobOfflineBuild b(flows::FindFamilySeries(family));
    try {
      b.Plan();
      ADD_FAILURE() << family << ": planned without a part";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "Target flash is unknown.");
    }
  }
}

// A Krivax job on a P-521 part whose secure flash the debugger reaches, its
// key store programmed; the keys as the key-store dialog left them.
void KrivaxKeyJob(JobOfflineBuild& b) {
  b.build.chip.productId = 0xA0514000u;
  b.build.chip.partCode = 0x5140;
  b.build.chip.record.keyMeta521 = 0x80050614u;
  b.build.chip.regions = {{flows::kRegionAprom, 0, 0x40000}};
  b.build.request.options.partialErase = true;
  b.settings.jozrek_program_securekey = true;
}

// A P-521 root key's flag byte is the last of its 160 bytes: a 64-byte key with
// the P-521 bit has nowhere to hold it and is refused, not written past.
TEST(JozrekGroupOfflinePlan, KrivaxP521KeyMustBeTheLongForm) {
  JobOfflineBuild b(flows::FindFamilySeries("Krivax"));
  KrivaxKeyJob(b);
  b.settings.krivax_ks_otpkey_write_flag = (1u << 16) | (1u << 17) | (1u << 18) | 0x1F;
  auto& keys = b.OfflineChoice<flows::JozrekOfflineChoice>();
  keys.rotpk = Bytes(64, 9);
  try {
    b.Plan();
    ADD_FAILURE() << "a 64-byte P-521 key was taken";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Invalid Secure Boot Key file!");
  }
  keys.rotpk = Bytes(160, 9);
  const flows::OfflinePlan plan = b.Plan();
  ASSERT_TRUE(plan.target.secondBlock.has_value());
  // The flag byte (bit 18) at 159, the key before it.
  const std::vector<uint8_t>& store = *plan.target.secondBlock;
  EXPECT_EQ(store[159], 1u);
  EXPECT_EQ(Le32(store, 0), Le32(keys.rotpk, 0));
  // The key-slot words of the record: slots 0-4, the P-521 attribute with the slot number.
  const auto& block = plan.target.settingsBlock;
  const uint32_t slots = flows::SettingsLayoutFor(1)->familyOffset + 124;
  for (uint32_t n = 0; n < 8; ++n)
    EXPECT_EQ(Le32(block, slots + 4 * n), n < 5 ? (0x80050614u | (n << 20)) : 0xFFFFFFFFu) << n;
}

// An OTP key goes into the key store only with metadata of a curve the part
// takes: the P-256 word on every part, the P-521 word only where the part has
// one. Slots past the part's slot count are not the chip's and not checked.
TEST(JozrekGroupOfflinePlan, KrivaxOtpKeysNeedTheMetadataOfTheirPart) {
  struct Case {
    const char* what;
    uint32_t meta521;  // the part's P-521 word
    uint32_t slot;
    uint32_t attribute;
    bool taken;
  };
  // clang-format off
  const Case cases[] = {
      {"P-256 key, P-256 part",            0xFFFFFFFFu, 1, 0x80040610u, true},
      {"P-521 key, P-256 part",            0xFFFFFFFFu, 1, 0x80050614u, false},
      {"P-521 key, P-521 part",            0x80050614u, 0, 0x80050614u, true},
      {"P-256 key, P-521 part",            0x80050614u, 0, 0x80040610u, true},
      {"unknown metadata",                 0x80050614u, 1, 0x12345678u, false},
      {"slot past the part's two",         0xFFFFFFFFu, 2, 0x12345678u, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    JobOfflineBuild b(flows::FindFamilySeries("Krivax"));
    KrivaxKeyJob(b);
    b.build.chip.record.keySlots = 2;
    b.build.chip.record.keyMeta256 = 0x80040610u;
    b.build.chip.record.keyMeta521 = c.meta521;
    b.settings.krivax_ks_otpkey_write_flag = (1u << 20) | (1u << c.slot);
    auto& keys = b.OfflineChoice<flows::JozrekOfflineChoice>();
    keys.keySlotMask = 1u << c.slot;
    keys.keySlots[c.slot].attribute = c.attribute;
    keys.keySlots[c.slot].key.fill(0x5A);
    try {
      const flows::OfflinePlan plan = b.Plan();
      EXPECT_TRUE(c.taken) << c.what;
      const auto& block = plan.target.settingsBlock;
      const uint32_t slots = flows::SettingsLayoutFor(1)->familyOffset + 124;
      EXPECT_EQ(Le32(block, slots + 4 * c.slot), c.attribute | (c.slot << 20)) << c.what;
      ASSERT_TRUE(plan.target.secondBlock.has_value()) << c.what;
      EXPECT_EQ((*plan.target.secondBlock)[32 * c.slot], 0x5A) << c.what;
    } catch (const CICEException& e) {
      EXPECT_FALSE(c.taken) << c.what;
      EXPECT_EQ(std::string(e.GetText()), "Incorrect OTP Key MetaData!") << c.what;
    }
  }
}

// Without secure debug access the debugger reaches an execute-only region only
// where the non-secure flash holds it whole; with it, every active region.
TEST(JozrekGroupOfflinePlan, KrivaxXomEditMaskFollowsTheAccess) {
  flows::ChipLayout chip;
  chip.regions = {{flows::kRegionAprom, 0, 0x40000},
                  {flows::kRegionApromNs, 0x10040000u, 0x20000},
                  {flows::kRegionApromNs1, 0x100C0000u, 0x20000}};
  chip.xom = {{0, 0x1000, 0x1000},     // secure flash
              {1, 0x40000, 0x800},     // non-secure bank 0
              {2, 0x5F800, 0x1000},    // runs past the non-secure bank 0
              {3, 0xC0000, 0x20000}};  // the whole non-secure bank 1
  EXPECT_EQ(flows::KrivaxXomEditMask(chip, true), 0xFu);
  EXPECT_EQ(flows::KrivaxXomEditMask(chip, false), 0xAu);
  chip.xom.clear();
  EXPECT_EQ(flows::KrivaxXomEditMask(chip, true), 0u);
}

// The connect opens the secure side with its password, which the record carries.
TEST_P(JozrekGroupOffline, KrivaxRecordWordsByGeneration) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().code != 802) return;  // Jozrek chips have no debug protection
  const std::array<uint32_t, 4> password{5, 6, 7, 8};
  events_.passwords = {password};
  ASSERT_NO_FATAL_FAILURE(Connect(
      1, [&](sim::ChipProfile& p) { p.dpmSecurePassword = password; }, true));
  for (int generation : {0, 1, 2}) {
    JobOfflineBuild job = Job(generation, false, "");
    job.job.offline.programConfig = true;
    job.settings.jozrek_secure_region_lock = true;
    job.settings.krivax_dpmns_update = true;
    DpmPassword(false, job.settings, {1, 2, 3, 4});
    job.settings.krivax_plm_update = true;
    job.settings.krivax_plm_stage = 3;
    const flows::OfflinePlan plan = job.Plan();
    const auto& b = plan.target.settingsBlock;
    const uint32_t sizes[] = {512, 852, 1236}, area[] = {164, 504, 888};
    ASSERT_EQ(b.size(), sizes[generation]);
    const uint32_t a = area[generation];
    EXPECT_EQ(Le32(b, a + 4), 0x80002u) << generation;  // DPM NS update and secure-region lock
    EXPECT_EQ(Le32(b, a + 24), 1u);
    EXPECT_EQ(Le32(b, a + 36), 4u);
    EXPECT_EQ(Le32(b, a + 40), 4u);  // the secure DPM was unlocked at connect
    EXPECT_EQ(Le32(b, a + 44), 5u);
    EXPECT_EQ(Le32(b, a + 60), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(b, a + 76), 3u);
    if (generation > 0) {
      EXPECT_EQ(Le32(b, a - 4), 0xFFFFFF00u);
    } else {
      EXPECT_EQ(Le32(b, a - 4), 0xFFFFFFFFu);
    }
  }
}

}  // namespace
}  // namespace quillon::test
