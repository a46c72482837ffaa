// The offline images of the Axmoor, Fexmar and Uzvarn windows: built by the
// families' planners, written into a simulated adapter or an image file,
// decoded by the independent reader, run by the simulated adapter alone on the
// family's chip (the chip's memory is read), and read back with the password.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <optional>

#include "catalogue/part_names.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "common/crypto/crypto_helpers.hpp"
#include "flows/families/axmoor.hpp"
#include "flows/families/fexmar.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/families/uzvarn_offline.hpp"
#include "flows/offline_image.hpp"
#include "flows/offline_reader.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "flows/families/bexlorn.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "flows/families/wexlor.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/flows/offline_decode.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
namespace mcu = link::proto::mcu;

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
  return out;
}

std::vector<uint8_t> PaddedTo4(std::vector<uint8_t> v) {
  v.resize((v.size() + 3) & ~size_t{3}, 0xFF);
  return v;
}

// The text the call fails with ("" when it does not fail).
std::string FailureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const CICEException& e) {
    return e.GetText();
  }
  return {};
}

enum class Kind { Axmoor, Fexmar, Uzvarn, Bexlorn, Ryxvol, Vizmar, Wexlor };
// An Uzvarn build of a series planned from a job a test fills: images from
// offset 0 of their regions, the chip identified when productId is not 0.
flows::RegionImage UzvarnImage(int kind, const std::vector<uint8_t>& bytes) {
  flows::RegionImage r;
  r.kind = kind;
  r.segments = {{0, bytes}};
  return r;
}
JobOfflineBuild UzvarnChipBuild(uint32_t seriesId, uint32_t productId, uint32_t partCode) {
  JobOfflineBuild in(seriesId);
  in.settings = CAppConfig_All();
  in.build.generation = 2;
  in.build.connected.productId = productId;
  in.build.connected.partCode = partCode;
  return in;
}
// The KPROM record (key 0-2 and the two limits from the settings, the
// protection byte as KPROM Options left it in the window).
void TakeUzvarnKprom(JobOfflineBuild& in, const std::array<uint32_t, 6>& k) {
  CAppConfig_All& c = in.settings;
  c.Wozrik_program_kprom = true;
  c.Uzvarn_kprom_key0 = k[0];
  c.Uzvarn_kprom_key1 = k[1];
  c.Uzvarn_kprom_key2 = k[2];
  c.Uzvarn_kprom_kemax = static_cast<int>(k[3]);
  c.Uzvarn_kprom_kpmax = static_cast<int>(k[4]);
  // The Rozvek window's key-enable setting is not the record's byte.
  c.Uzvarn_kprom_keyen = 0x30003u;
  flows::UzvarnOfflineChoice choice;
  if (const auto* held = std::any_cast<flows::UzvarnOfflineChoice>(&in.job.offline.family)) choice = *held;
  choice.kpromProtection = static_cast<uint8_t>(k[5]);
  in.job.offline.family = choice;
}
// The secure-boot key the settings name.
void TakeUzvarnKeyFile(JobOfflineBuild& in, const std::string& file) {
  in.settings.Wozrik_program_securekey = true;
  in.settings.Wozrik_file_securekey = file;
}

struct FamilyCase {
  const char* name;
  Kind kind;
  uint32_t seriesId;
  const char* simChip;  // a simulator chip by name, else the series' first catalogue part
  const char* flash;
  const char* random;
  uint32_t familyWord;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FamilyCase kCases[] = {
    {"Axmoor", Kind::Axmoor, flows::kSeriesAxmoor, nullptr, "FlashAlgorithm_Axmoor.a", "RandAlgorithm_Axmoor.a", 258},
    {"Vizolrat", Kind::Fexmar, flows::kSeriesVizolrat, nullptr, "FlashAlgorithm_Fexmar.a", "RandAlgorithm_Fexmar.a", 259},
    {"Urvazol", Kind::Fexmar, flows::kSeriesUrvazol, nullptr, "FlashAlgorithm_Fexmar.a", "RandAlgorithm_Fexmar.a", 259},
    {"Bexlorn", Kind::Bexlorn, flows::kSeriesBexlorn, nullptr, "FlashAlgorithm_Bexlorn.a", "RandAlgorithm_Bexlorn.a", 1},
    {"Jurvexa", Kind::Bexlorn, flows::kSeriesJurvexa, nullptr, "FlashAlgorithm_Bexlorn.a", "RandAlgorithm_Bexlorn.a", 258},
    {"Fozrel", Kind::Ryxvol, flows::kSeriesFozrel, nullptr, "FlashAlgorithm_Ryxvol.a", "RandAlgorithm_Ryxvol.a", 1},
    {"Lorzevin", Kind::Ryxvol, flows::kSeriesLorzevin, nullptr, "FlashAlgorithm_Ryxvol.a", "RandAlgorithm_Ryxvol.a", 1},
    {"Uxlor", Kind::Vizmar, flows::kSeriesUxlor, nullptr, "FlashAlgorithm_Vizmar.a", "RandAlgorithm_Vizmar.a", 1025},
    {"Yazrel", Kind::Wexlor, flows::kSeriesYazrel, nullptr, "FlashAlgorithm_Wexlor.a", "RandAlgorithm_Wexlor.a", 258},
    {"Uzvarn", Kind::Uzvarn, flows::kSeriesUzvarn, "Uzvarn", "FlashAlgorithm_Wozrik.a", "RandAlgorithm_Wozrik.a", 1041},
};
// clang-format on

const std::array<uint32_t, 3> kKpromKey{0x11223344u, 0x55667788u, 0x99AABBCCu};

class FamilyOfflineImage : public ::testing::TestWithParam<FamilyCase> {
 protected:
  void SetUp() override {
    const FamilyCase& c = GetParam();
    if (!fs::exists(ImageFile(c.flash)) || !fs::exists(ImageFile(c.random))) GTEST_SKIP();
    std::optional<sim::ChipProfile> profile;
    if (c.simChip) {
      profile = sim::FindChip(c.simChip);
    } else {
      const int index = catalogue::FindSeriesIndexById(c.seriesId);
      for (const catalogue::KnownChip& k : catalogue::KnownChips())
        if (k.seriesIndex == index && (profile = sim::ChipForPart(k))) break;
    }
    ASSERT_TRUE(profile.has_value());
    profile_ = *profile;
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::SimAdapterConfig cfg;
    cfg.generation = 2;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_.Open(0);
    ASSERT_TRUE(random_.LoadFile(ImageFile(c.random)));
    ASSERT_TRUE(flash_.LoadFile(ImageFile(c.flash)));
    scratch_.emplace(ScopedTempDir::TestTag("quillon-famoff"));
    dir_ = scratch_->path();

    aprom_ = Bytes(0x1402, 21);
    ldrom_ = Bytes(0x311, 22);
    dataFlash_ = Bytes(0x206, 23);
    sprom_ = Bytes(0x31, 24);
    otp_ = Bytes(0x40, 25);
    secureKey_ = Bytes(32, 26);
    const sim::ChipRegion* data = profile_.FindRegion("DATA");
    dataFlashBase_ = data ? data->base : 0;
    config_ = {0xFFFFFF7Eu, data ? data->base : 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  }
  void TearDown() override {
    ice_.Close();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  bool Uzvarn() const { return GetParam().kind == Kind::Uzvarn; }
  // The families whose images carry four CONFIG words.
  bool FourWords() const { return Uzvarn() || GetParam().kind == Kind::Vizmar; }
  JobOfflineBuild UzvarnBuild(uint32_t seriesId, bool chip) const {
    return UzvarnChipBuild(seriesId, chip ? profile_.pdid : 0, chip ? profile_.partId2 : 0);
  }
  std::string FileOf(const char* name, const std::vector<uint8_t>& bytes) const {
    WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  void TakeSecureKey(JobOfflineBuild& in, const std::vector<uint8_t>& key) const {
    TakeUzvarnKeyFile(in, FileOf("securekey.bin", key));
  }
  const flows::OfflineFamilyTable& Table() const {
    switch (GetParam().kind) {
      case Kind::Axmoor:
        return flows::AxmoorOfflineTable();
      case Kind::Fexmar:
        return flows::FexmarOfflineTable();
      case Kind::Bexlorn:
        return flows::BexlornOfflineTable();
      case Kind::Ryxvol:
        return flows::RyxvolOfflineTable();
      case Kind::Vizmar:
        return flows::VizmarOfflineTable();
      case Kind::Wexlor:
        return flows::WexlorOfflineTable();
      default:
        return flows::UzvarnOfflineTable();
    }
  }

  // The family's planner on the identified chip with every region it has.
  flows::OfflinePlan Plan(bool imageFile, const std::string& password, bool noChip = false) {
    const FamilyCase& c = GetParam();
    flows::OfflineCommonInput common;
    common.usePassword = !password.empty();
    common.password = password;
    common.random = &random_;
    common.flash = &flash_;
    common.voltageMv = 3300;
    std::vector<flows::OfflineRegionData> regions = {{flows::kRegionLdrom, ldrom_}, {flows::kRegionAprom, aprom_}};
    if (dataFlashBase_) regions.push_back({flows::kRegionDataFlashInAprom, dataFlash_});
    if (!Uzvarn()) {
      const flows::TazrenGroup& group = c.kind == Kind::Axmoor    ? flows::AxmoorGroup()
                                        : c.kind == Kind::Bexlorn ? flows::BexlornGroup()
                                        : c.kind == Kind::Ryxvol  ? flows::RyxvolGroup()
                                        : c.kind == Kind::Vizmar  ? flows::VizmarGroup()
                                        : c.kind == Kind::Wexlor  ? flows::WexlorGroup()
                                                                  : flows::FexmarGroup();
      JobOfflineBuild in(c.seriesId);
      in.build.generation = 2;
      in.build.imageFile = imageFile;
      in.build.chip.productId = profile_.pdid;
      in.build.chip.partCode = profile_.partId2;
      in.build.chip.record.partName = "PART";
      if (noChip) {
        // The series' part as the window names it without a chip.
        in.build.chip = flows::ChipLayout();
        for (const flows::SeriesPartGroups& s : flows::FindFamilyByDialogClass(group.dialogClass)->partGroups())
          if (s.seriesId == c.seriesId) in.job.offline.defaultPartCode = s.groups.back().partCode;
        in.job.offline.defaultProductId = group.defaultProductIdFor ? group.defaultProductIdFor(c.seriesId) : 0;
        in.series->name = "NO CHIP";
      }
      in.job.offline.shownConfig.assign(config_.begin(), config_.end());
      in.job.offline.programConfig = true;
      for (const flows::OfflineRegionData& r : regions) in.AddImage(r.kind, r.bytes);
      in.Options(true, true);
      in.build.common = common;
      return in.Plan();
    }
    JobOfflineBuild in = UzvarnBuild(c.seriesId, true);
    in.build.imageFile = imageFile;
    in.job.offline.partName = "PART";
    in.job.offline.shownConfig.assign(config_.begin(), config_.end());
    in.job.offline.programConfig = true;
    for (const flows::OfflineRegionData& r : regions) in.build.request.images.push_back(UzvarnImage(r.kind, r.bytes));
    in.build.request.images.push_back(UzvarnImage(flows::kRegionSprom, sprom_));
    in.build.request.options.spromLastByte = 0x5A;
    TakeUzvarnKprom(in, {kKpromKey[0], kKpromKey[1], kKpromKey[2], 2, 3, 0xFF});
    in.settings.Wozrik_program_otp = true;
    in.settings.Wozrik_file_otp = FileOf("otp.bin", otp_);
    TakeSecureKey(in, secureKey_);
    in.build.request.options.resetAfter = true;
    in.job.offline.supplyPower = false;
    in.build.common = common;
    return flows::PlanUzvarnOffline(in.Get());
  }

  flows::OfflineTarget Target(const flows::OfflinePlan& plan) {
    flows::OfflineTarget t = plan.target;
    t.verify = true;
    return t;
  }

  // The independent decoder's expectations: every part in image order.
  fs::path Expectations(const fs::path& image, bool imageFile, const std::string& password,
                        const flows::OfflinePlan& plan) {
    const uint8_t* info = plan.image.info.data();
    std::ostringstream j;
    j << "{\"generation\": 2, \"image\": \"" << image.string()
      << "\", \"imageFile\": " << (imageFile ? "true" : "false") << ", \"family\": " << GetParam().familyWord
      << ", \"randomLength\": " << flows::InfoWord(info, 0xBC) + flows::InfoWord(info, 0xC0)
      << ", \"flashLength\": " << flows::InfoWord(info, 0xAC) + flows::InfoWord(info, 0xB0) << ", \"password\": \""
      << password << "\", \"pageMap\": false, \"pageSize\": 512, \"limit\": 0, \"regions\": [";
    auto region = [&](const char* name, const std::vector<uint8_t>& bytes, uint32_t lengthOffset, int sumOffset,
                      int sum = -1) {
      const fs::path f = dir_ / (std::string(name) + ".bin");
      WriteFile(f, bytes);
      j << "{\"name\": \"" << name << "\", \"file\": \"" << f.string() << "\", \"lengthOffset\": " << lengthOffset;
      if (sumOffset >= 0) j << ", \"sumOffset\": " << sumOffset;
      if (sum >= 0) j << ", \"sum\": " << sum;
      j << "},";
    };
    region("LDROM", ldrom_, 0x16C, 0x18);
    region("APROM", aprom_, 0x170, 0x10);
    if (dataFlashBase_) region("DataFlash", dataFlash_, 0x174, 0x12);
    if (Uzvarn()) {
      std::vector<uint8_t> sprom(4096, 0xFF);
      std::copy(sprom_.begin(), sprom_.end(), sprom.begin());
      sprom.back() = 0x5A;
      int sum = 0;
      for (uint8_t b : sprom_) sum += b;
      region("SPROM", sprom, 0x178, 0x1C, sum);
      std::vector<uint8_t> kprom = Le({kKpromKey[0], kKpromKey[1], kKpromKey[2], 2, 3, 0xFF});
      kprom.resize(4096, 0xFF);
      region("KPROM", kprom, 0x17C, -1);
      region("OTP", otp_, 0x180, -1);
      j << "{\"name\": \"InfoBlock\", \"skip\": true, \"length\": 144, \"lengthOffset\": 388},";
      region("SecureKey", KeyRecord(), 0x188, -1);
    }
    std::string text = j.str();
    text.pop_back();
    text += "]}";
    const fs::path expected = dir_ / "expected.json";
    std::ofstream(expected) << text;
    return expected;
  }

  // The secure-boot key as the chip takes it: each word's bytes reversed, then 1.
  std::vector<uint8_t> KeyRecord() const {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < secureKey_.size(); i += 4)
      for (int b = 3; b >= 0; --b) out.push_back(secureKey_[i + b]);
    for (uint8_t b : Le({1})) out.push_back(b);
    return out;
  }

  std::vector<uint8_t> Chip(uint32_t address, size_t length) {
    return chip_->Peek(address, static_cast<uint32_t>(length));
  }

  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICE ice_;
  CAxf_M0 random_{&ice_}, flash_{&ice_};
  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  std::vector<uint8_t> aprom_, ldrom_, dataFlash_, sprom_, otp_, secureKey_;
  uint32_t dataFlashBase_ = 0;
  std::array<uint32_t, 4> config_{};
  RecordingEvents events_;
};

// Downloaded with a password: the adapter's flash decodes independently, the
// adapter alone programs the chip from it, and the window reads it back once
// the password is given.
TEST_P(FamilyOfflineImage, DownloadProgramsTheChipAloneAndReadsBackWithThePassword) {
  const std::string password = "off12-pw";
  const flows::OfflinePlan plan = Plan(false, password);
  const uint8_t* info = plan.image.info.data();
  EXPECT_EQ(flows::InfoWord(info, 8), GetParam().familyWord);
  EXPECT_EQ(flows::InfoWord(info, 0x168), FourWords() ? 16u : 8u);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_).completed);

  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  EXPECT_EQ(Decode(Expectations(dir_ / "offline.bin", false, password, plan)), "ok");

  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(Chip(0, aprom_.size()), aprom_);
  EXPECT_EQ(Chip(0x00100000u, ldrom_.size()), ldrom_);
  if (dataFlashBase_) {
    EXPECT_EQ(Chip(dataFlashBase_, dataFlash_.size()), dataFlash_);
  }
  const sim::ChipRegion* config = profile_.FindRegion("CONFIG");
  ASSERT_NE(config, nullptr);
  const size_t configWords = FourWords() ? 4 : 2;
  std::vector<uint8_t> words = Le({config_[0], config_[1], config_[2], config_[3]});
  words.resize(4 * configWords);
  EXPECT_EQ(Chip(config->base, words.size()), words);
  if (Uzvarn()) {
    const sim::ChipRegion* sprom = profile_.FindRegion("SPROM");
    ASSERT_NE(sprom, nullptr);
    const auto whole = Chip(sprom->base, sprom->size);
    EXPECT_TRUE(std::equal(sprom_.begin(), sprom_.end(), whole.begin()));
    EXPECT_EQ(whole.back(), 0x5A);
    EXPECT_EQ(Chip(flows::kUzvarnOtpBase, otp_.size()), otp_);
    EXPECT_EQ(Chip(flows::kUzvarnSecureKeyBase, 36), KeyRecord());
    // The KPROM record stands in the chip's KPROM, and the information block
    // ends the region CONFIG0 boots from (bit 7 clear: LDROM).
    std::vector<uint8_t> kprom = Le({kKpromKey[0], kKpromKey[1], kKpromKey[2], 2, 3, 0xFF});
    EXPECT_EQ(Chip(0x00301000u, kprom.size()), kprom);
    const sim::ChipRegion* ldrom = profile_.FindRegion("LDROM");
    ASSERT_NE(ldrom, nullptr);
    const flows::OfflinePart* block = nullptr;
    for (const flows::OfflinePart& part : plan.image.parts)
      if (std::string(part.verifyTextName) == "IDS_FAILED_TO_VERIFY_INFO_BLOCK") block = &part;
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->plain.size(), 144u);
    EXPECT_EQ(Chip(ldrom->base + ldrom->size - 144, 144), block->plain);
    EXPECT_NE(block->plain, std::vector<uint8_t>(144, 0xFF));
  }

  // The settings block names the chip's device word and part: the Wexlor
  // group's by the catalogue's name for the part id, the others' as the
  // window names it.
  const auto& layout = mcu::LayoutFor(2);
  const auto settings = adapter_->McuBytes(layout.flashSize - 2 * layout.pageSize, 32);
  EXPECT_EQ(flows::InfoWord(settings.data(), 8), profile_.partId2);
  std::string named(reinterpret_cast<const char*>(settings.data() + 12), 16);
  named.resize(std::strlen(named.c_str()));
  EXPECT_EQ(named, GetParam().kind == Kind::Wexlor ? CPartNum().GetPartName(profile_.pdid) : std::string("PART"));

  // Read back in a fresh window: the password is asked for and the regions come back.
  std::string work;
  std::vector<std::string> answers = {"wrong", password};
  flows::OfflineReader r{ice_,
                         Table(),
                         static_cast<int>(GetParam().seriesId),
                         8062,
                         0,
                         work,
                         [&](uint32_t) -> std::optional<std::string> {
                           if (answers.empty()) return std::nullopt;
                           std::string a = answers.front();
                           answers.erase(answers.begin());
                           return a;
                         },
                         events_,
                         nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(r);
  ASSERT_TRUE(out.accepted);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(work, password);
  EXPECT_EQ(out.regions.at(flows::kRegionAprom), PaddedTo4(aprom_));
  EXPECT_EQ(out.regions.at(flows::kRegionLdrom), PaddedTo4(ldrom_));
  // The key records are stepped over, not shown.
  for (const auto& [kind, bytes] : out.regions) EXPECT_LT(kind, flows::kUzvarnPartKprom);
  ASSERT_TRUE(out.config.has_value());
  EXPECT_EQ((*out.config)[0], config_[0]);
  EXPECT_EQ((*out.config)[1], config_[1]);
  if (FourWords()) {
    EXPECT_EQ((*out.config)[2], config_[2]);
  }
}

// Without a chip the image names the series' part (the Lorzevin series its
// product id, the Fozrel and Uxlor series none) and the part's device id, and
// its own series reads it back.
TEST_P(FamilyOfflineImage, AnImageWithoutAChipNamesTheSeriesPartAndItsSeriesTakesIt) {
  const Kind kind = GetParam().kind;
  if (kind != Kind::Ryxvol && kind != Kind::Vizmar) GTEST_SKIP() << "a window of its own names the part";
  const flows::OfflinePlan plan = Plan(false, "", true);
  const uint8_t* info = plan.image.info.data();
  const uint32_t productId = GetParam().seriesId == flows::kSeriesLorzevin ? 0x00032000u : 0u;
  EXPECT_EQ(flows::InfoWord(info, flows::offinfo::kProductId), productId);
  EXPECT_EQ(flows::InfoWord(info, flows::offinfo::kFamily), GetParam().familyWord);
  EXPECT_TRUE(Table().acceptsBlock(info, static_cast<int>(GetParam().seriesId)));
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_).completed);
  const auto& layout = mcu::LayoutFor(2);
  const auto settings = adapter_->McuBytes(layout.flashSize - 2 * layout.pageSize, 32);
  const uint32_t deviceId = kind == Kind::Vizmar ? 0x1F00u : 0x2C00u;
  EXPECT_EQ(flows::InfoWord(settings.data(), 8), deviceId);
  // The Lorzevin series names its own parts, whatever the series text.
  const std::string name = GetParam().seriesId == flows::kSeriesLorzevin ? "Lorzevin Series" : "NO CHIP";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.data() + 12), name.size()), name);
}

// The settings block of an image built without a chip names the series' part
// by its series text, cut to the field: the Lorzevin series by its own name.
TEST(RyxvolOfflineImage, AnImageWithoutAChipNamesTheSeriesPart) {
  for (const auto& [series, text] :
       {std::pair{flows::kSeriesLorzevin, "Lorzevin Series"}, std::pair{flows::kSeriesFozrel, "Fozrel Series"}}) {
    SCOPED_TRACE(text);
    JobOfflineBuild in(series);
    in.build.generation = 2;
    in.job.offline.defaultProductId = series == flows::kSeriesLorzevin ? 0x00032000u : 0u;
    in.job.offline.defaultPartCode = 0x2C00u;
    in.Options(true, true);
    const flows::OfflinePlan plan = in.Plan();
    const std::vector<uint8_t>& block = plan.target.settingsBlock;
    ASSERT_GE(block.size(), 28u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 12)), text);
  }
}

// An image file carries its parts plain, without password or serial number,
// and opens with the adapter's key alone.
TEST_P(FamilyOfflineImage, ImageFileDecodesIndependently) {
  const flows::OfflinePlan plan = Plan(true, "ignored");
  flows::OfflineTarget t = Target(plan);
  t.file = dir_ / flows::ImageFileName(2);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, t, plan.scrambleKey, events_).completed);
  EXPECT_EQ(fs::file_size(t.file), 256u + plan.image.total);
  EXPECT_EQ(Decode(Expectations(t.file, true, "", plan)), "ok");
}

// A larger image than the adapter's offline flash is refused before the image
// it holds is erased, and that one still runs.
TEST_P(FamilyOfflineImage, TooLargeImageIsRefusedBeforeTheOldOneIsErased) {
  const flows::OfflinePlan plan = Plan(false, "");
  adapter_->SetOfflineCapacity(plan.image.total);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_).completed);
  const auto before = adapter_->OfflineFlash(0, plan.image.total);
  adapter_->SetOfflineCapacity(plan.image.total - 1);
  EXPECT_EQ(FailureText([&] { flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_); }),
            "The write size exceeds the limitation of Offline Flash size.");
  EXPECT_EQ(adapter_->OfflineFlash(0, plan.image.total), before);
  auto run = adapter_->RunOfflineImage();
  EXPECT_TRUE(run.ok) << run.error;
}

// The lengths of an adapter's block size what is read: a block whose parts
// would run past the adapter's offline flash is damaged and reads nothing.
TEST_P(FamilyOfflineImage, BlockWhosePartsPassTheOfflineFlashIsRefusedUnread) {
  flows::OfflinePlan plan = Plan(false, "");
  uint8_t* info = plan.image.info.data();
  const uint32_t claimed = 0x00F00000u;  // under any sanity bound, over the adapter's flash
  for (int b = 0; b < 4; ++b) info[0x170 + b] = uint8_t(claimed >> (8 * b));
  const uint32_t sum = flows::InfoChecksum(info);
  for (int b = 0; b < 4; ++b) info[b] = uint8_t(sum >> (8 * b));
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_).completed);
  std::string work;
  flows::OfflineReader r{ice_,    Table(), static_cast<int>(GetParam().seriesId), 8062, 0, work, nullptr,
                         events_, nullptr};
  EXPECT_EQ(FailureText([&] { flows::ReadAdapterOfflineData(r); }), "Wrong format of offline downloading data!");
}

// With the external flash kept offline, its algorithm and data follow the key
// records; the reader steps over the algorithm by its section sizes and hands
// the data back.
TEST_P(FamilyOfflineImage, ExternalFlashPartsFollowTheKeyRecordsAndReadBack) {
  if (!Uzvarn()) GTEST_SKIP() << "only the Uzvarn image keeps an external flash";
  if (!fs::exists(ImageFile("FlashAlgorithm_Wozrik_SPI.a"))) GTEST_SKIP() << "no target images";
  const std::vector<uint8_t> spiData = Bytes(0x203, 27);
  JobOfflineBuild in = UzvarnBuild(flows::kSeriesUzvarn, true);
  in.build.request.images = {UzvarnImage(flows::kRegionAprom, aprom_)};
  TakeUzvarnKprom(in, {1, 2, 3, 2, 3, 0xFF});
  TakeSecureKey(in, secureKey_);
  // The adapter keeps the board's flash: its algorithm and the file's data
  // (the secure key's information block then names a flash a run found).
  flows::UzvarnOfflineChoice& choice = in.OfflineChoice<flows::UzvarnOfflineChoice>();
  choice.spiCapable = true;
  choice.spiCommands = flows::SpiFlashCommands{};
  in.build.ice = &ice_;
  in.settings.Wozrik_algorithm_spi = ImageFile("FlashAlgorithm_Wozrik_SPI.a").string();
  in.settings.Wozrik_program_spi = true;
  in.settings.Wozrik_file_spi = FileOf("spi.bin", spiData);
  in.build.common.random = &random_;
  in.build.common.flash = &flash_;
  in.build.common.randomStackSize = 0x600;
  in.build.common.usePassword = true;
  in.build.common.password = "spi";
  const flows::OfflinePlan plan = flows::PlanUzvarnOffline(in.Get());
  const uint8_t* info = plan.image.info.data();
  EXPECT_EQ(flows::InfoWord(info, 0x90), 25000u);
  EXPECT_EQ(flows::InfoWord(info, 0xD8), 0x600u);
  EXPECT_EQ(flows::InfoWord(info, 0x1AC), 0x204u);
  const uint32_t spiLength = flows::InfoWord(info, 0xCC) + flows::InfoWord(info, 0xD0);
  ASSERT_GT(spiLength, 0u);
  // The external flash's data is the last part, right behind its algorithm.
  ASSERT_GE(plan.image.parts.size(), 2u);
  const flows::OfflinePart& last = plan.image.parts.back();
  const flows::OfflinePart& algorithm = plan.image.parts[plan.image.parts.size() - 2];
  EXPECT_EQ(algorithm.plain.size(), spiLength);
  EXPECT_EQ(last.address, algorithm.address + spiLength);
  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_).completed);

  std::string work = "spi";
  flows::OfflineReader r{ice_, Table(), flows::kSeriesUzvarn, 8062, 0, work, nullptr, events_, nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(r);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(out.regions.at(flows::kRegionExternalFlash), PaddedTo4(spiData));
  EXPECT_EQ(out.regions.at(flows::kRegionAprom), PaddedTo4(aprom_));
}

// Multi-binary mode: APROM is the list's files at their offsets with 0xFF
// between them (the APROM file is not taken), the info block records each file,
// and the adapter alone puts them into the chip.
TEST_P(FamilyOfflineImage, MultiBinaryFilesMakeTheAprom) {
  if (!Uzvarn()) GTEST_SKIP() << "only the Uzvarn image keeps a multi-binary list";
  const std::vector<uint8_t> first = Bytes(0x1000, 31), second = Bytes(0xFE, 32);
  JobOfflineBuild in = UzvarnBuild(flows::kSeriesUzvarn, true);
  in.job.offline.shownConfig.assign(config_.begin(), config_.end());
  in.job.offline.programConfig = true;
  in.build.request.images = {UzvarnImage(flows::kRegionAprom, aprom_)};
  in.OfflineChoice<flows::UzvarnOfflineChoice>().multiBinary =
      std::vector<flows::UzvarnMultiBinaryEntry>{{0, first}, {0x8000, second}};
  in.settings.Wozrik_program_aprom = true;
  TakeSecureKey(in, secureKey_);
  in.build.common.random = &random_;
  in.build.common.flash = &flash_;
  const flows::OfflinePlan plan = flows::PlanUzvarnOffline(in.Get());
  EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 0x170), 0x8100u);

  // The block a chip checks: one region per file, each padded to whole words.
  std::vector<uint8_t> secondPadded = second;
  secondPadded.resize(0x100, 0xFF);
  const InfoRegion regions[] = {{0, 0x1000}, {0x8000, 0x100}};
  const uint8_t* data[] = {first.data(), secondPadded.data()};
  std::vector<uint8_t> expected(144, 0xFF);
  BuildInfoBlock(expected.data(), 2, regions, data, secureKey_.data(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                 0xFFFFFFFFu, 0, 0, 0xFF);
  bool blockFound = false;
  for (const flows::OfflinePart& part : plan.image.parts)
    if (std::string(part.verifyTextName) == "IDS_FAILED_TO_VERIFY_INFO_BLOCK") {
      blockFound = true;
      EXPECT_EQ(part.plain, expected);
    }
  EXPECT_TRUE(blockFound);

  ASSERT_TRUE(flows::WriteOfflineImage(ice_, plan.image, Target(plan), plan.scrambleKey, events_).completed);
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  std::vector<uint8_t> aprom(0x8100, 0xFF);
  std::copy(first.begin(), first.end(), aprom.begin());
  std::copy(second.begin(), second.end(), aprom.begin() + 0x8000);
  EXPECT_EQ(Chip(0, aprom.size()), aprom);
}

INSTANTIATE_TEST_SUITE_P(AxmoorFexmarUzvarn, FamilyOfflineImage, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The Axmoor image's own rules: no "no chip" mark, the SPROM part only for a
// chip that has one (the file's sum goes in either way), and a file longer than
// the SPROM refused before anything is written.
TEST(AxmoorOfflineRules, SpromPartFollowsTheChipAndTheNoChipMarkIsNotSet) {
  const std::vector<uint8_t> sprom = Bytes(16, 31);
  uint32_t fileSum = 0;
  for (uint8_t b : sprom) fileSum += b;
  struct Row {
    uint32_t seriesId, deviceId;
    bool part;
  };
  for (const Row& row : {Row{flows::kSeriesAxmoor, 0, false}, Row{flows::kSeriesAxmoor, 0x1700, false},
                         Row{flows::kSeriesAxmoor, 0x3000, true}, Row{flows::kSeriesIvrex, 0, true}}) {
    SCOPED_TRACE(row.seriesId);
    SCOPED_TRACE(row.deviceId);
    JobOfflineBuild in(row.seriesId);
    in.Options(false, false);
    in.build.chip.partCode = row.deviceId;
    in.build.chip.regions.push_back({flows::kRegionSprom, 0x00200000u, 512});
    in.build.request.options.spromLastByte = 0x33;
    in.AddImage(flows::kRegionSprom, sprom);
    const flows::OfflinePlan plan = in.Plan();
    const uint8_t* info = plan.image.info.data();
    EXPECT_EQ(flows::InfoWord(info, 8), 258u);
    EXPECT_EQ(flows::InfoHalf(info, 0x9A) & flows::kOfflineOptNoChipId, 0);
    EXPECT_EQ(flows::InfoHalf(info, 0x1C), fileSum & 0xFFFF);
    EXPECT_EQ(flows::InfoWord(info, 0x178), row.part ? 512u : 0u);
    ASSERT_EQ(plan.image.parts.size(), row.part ? 1u : 0u);
    if (row.part) {
      EXPECT_EQ(plan.image.parts[0].plain.back(), 0x33);
    }
    EXPECT_TRUE(flows::CheckAxmoorOfflineInfoBlock(info, static_cast<int>(flows::kSeriesAxmoor)));
  }
  // A block claiming more CONFIG bytes than the window's two words is not the window's.
  JobOfflineBuild sixteen(flows::kSeriesAxmoor);
  sixteen.Options(false, false);
  flows::OfflinePlan plan = sixteen.Plan();
  uint8_t* info = plan.image.info.data();
  info[0x168] = 16;
  const uint32_t sum = flows::InfoChecksum(info);
  for (int b = 0; b < 4; ++b) info[b] = uint8_t(sum >> (8 * b));
  EXPECT_FALSE(flows::CheckAxmoorOfflineInfoBlock(info, static_cast<int>(flows::kSeriesAxmoor)));
  JobOfflineBuild in(flows::kSeriesIvrex);
  in.build.chip.regions.push_back({flows::kRegionSprom, 0x00200000u, 512});
  in.AddImage(flows::kRegionSprom, Bytes(513, 32));
  EXPECT_EQ(FailureText([&] { in.Plan(); }), "The write address or size exceeds the range of SPROM.");
}

// The Uzvarn block's own words and the series defaults of an image built
// without a chip; its acceptance by series.
TEST(UzvarnOfflineRules, BlockWordsDefaultsAndSeriesAcceptance) {
  const ScopedTempDir folder("quillon-uzkey");
  const fs::path key = folder / "key.bin";
  struct Row {
    uint32_t seriesId, partId, device;
    const char* text;
  };
  // clang-format off
  const Row rows[] = {
      {flows::kSeriesUzvarn, 0, 0x3700, "Uzvarn Series"},
      {flows::kSeriesMervozal, 0x01347900u, 0x5000, "Mervozal Series"},
      {flows::kSeriesLavrixen, 0x01343300u, 0x5000, "Lavrixen Series"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    JobOfflineBuild in = UzvarnChipBuild(row.seriesId, 0, 0);
    in.build.generation = 1;
    in.job.offline.supplyPower = false;
    in.build.request.options.resetAfter = true;
    in.build.request.options.serialNumber = true;
    in.build.request.options.serialValue = 7;
    in.job.offline.shownConfig = {1, 2, 3, 4};
    TakeUzvarnKprom(in, {1, 2, 3, 4, 5, 6});
    WriteFile(key, Bytes(32, 41));
    TakeUzvarnKeyFile(in, key.string());
    const flows::OfflinePlan plan = flows::PlanUzvarnOffline(in.Get());
    const uint8_t* info = plan.image.info.data();
    EXPECT_EQ(flows::InfoWord(info, 8), 1041u);
    EXPECT_EQ(flows::InfoWord(info, 0xC), row.partId);
    EXPECT_EQ(flows::InfoHalf(info, 0x9A), 0x1000u | 0x8u | 0x2u | 0x1u);
    EXPECT_EQ(flows::InfoWord(info, 0x9C), 7u);
    EXPECT_EQ(flows::InfoWord(info, 0x168), 16u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(flows::InfoWord(info, 0x18C + 4 * i), i + 1);
    EXPECT_EQ(flows::InfoWord(info, 0x17C), 4096u);
    EXPECT_EQ(flows::InfoWord(info, 0x184), 144u);
    EXPECT_EQ(flows::InfoWord(info, 0x188), 36u);
    EXPECT_EQ(flows::InfoWord(plan.target.settingsBlock.data(), 8), row.device);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plan.target.settingsBlock.data() + 12)), row.text);
    for (const Row& other : rows)
      EXPECT_EQ(flows::CheckUzvarnOfflineInfoBlock(info, static_cast<int>(other.seriesId)),
                other.seriesId == row.seriesId);
    EXPECT_FALSE(flows::CheckAxmoorOfflineInfoBlock(info, flows::kSeriesAxmoor));
  }
  // A file carries no serial number; CONFIG not programmed with the specific
  // program option leaves the CONFIG byte count 0.
  JobOfflineBuild in = UzvarnChipBuild(flows::kSeriesUzvarn, 0, 0);
  in.build.generation = 1;
  in.build.imageFile = true;
  in.build.request.options.serialNumber = true;
  in.build.request.options.serialValue = 7;
  in.build.request.options.partialErase = true;
  const flows::OfflinePlan file = flows::PlanUzvarnOffline(in.Get());
  EXPECT_EQ(flows::InfoHalf(file.image.info.data(), 0x9A) & flows::kOfflineOptSerial, 0);
  EXPECT_EQ(flows::InfoWord(file.image.info.data(), 0x9C), 0u);
  EXPECT_EQ(flows::InfoWord(file.image.info.data(), 0x168), 0u);
  fs::remove(key);
}

}  // namespace
}  // namespace quillon::test
