// The Ozlenar family on its simulated TrustZone chip: a secure connect that
// finds the 1 MiB flash and both data flashes, one program operation over
// APROM, LDROM, D-Flash 0 and D-Flash 1 read from the simulated chip itself,
// the data-flash controller word that splits D-Flash 1 at the next reset, an
// erase; a connect without secure access, which runs the family's non-secure
// algorithm and reaches only the non-secure side.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "catalogue/lookup.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/ozlenar.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_image.hpp"
#include "flows/offline_reader.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

std::vector<uint8_t> Le(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

bool OzErased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

flows::RegionImage Image(int kind, const char* name, std::vector<flows::ImageSegment> segments, bool hex) {
  flows::RegionImage r;
  r.kind = kind;
  r.name = name;
  r.hex = r.namedRanges = hex;
  r.segments = std::move(segments);
  return r;
}

class OzlenarSession : public TzChipSession {
 protected:
  OzlenarSession() : TzChipSession("Ozlenar") {}
  void MakeChip(bool secureDebug) { TzChipSession::MakeChip(secureDebug, "Ozlenar"); }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.ozlenar_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.ozlenar_algorithm_ns));
  }
};

TEST_F(OzlenarSession, SecureConnectProgramsEveryFlashAndTheDataFlashSplit) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    ASSERT_TRUE(flows::NovrixSecure(chip));
    // A fresh chip: all of the 1 MiB flash secure, D-Flash 1 whole and secure.
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, 1024u * 1024);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->pageSize, 8192u);
    EXPECT_EQ(chip.Find(flows::kRegionApromNs), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom)->base, 0x0F100000u);
    ASSERT_NE(chip.Find(flows::kRegionDataFlash), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionDataFlash)->base, 0x0F200000u);
    EXPECT_EQ(chip.Find(flows::kRegionDataFlash)->size, 0x4000u);
    const flows::RegionLayout* df1 = chip.Find(flows::kRegionDataFlash1);
    ASSERT_NE(df1, nullptr);
    EXPECT_EQ(df1->base, 0x0F210000u);
    EXPECT_EQ(df1->size, 0x10000u);
    EXPECT_EQ(df1->pageSize, 4096u);
    EXPECT_EQ(chip.Find(flows::kRegionDataFlash1Ns), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionEeprom), nullptr);
    EXPECT_EQ(flows::OzlenarChipDfmc(chip), 0xFFFFFFFFu);

    // Data the images leave out keeps what the chip held there.
    const std::vector<uint8_t> kept = Bytes(0x2000, 9);
    ASSERT_TRUE(chip_->Load(0x4000, kept));
    // D-Flash 1 erases in its own 4 KiB pages: the page before the image's
    // keeps its bytes, the image's pages are erased first.
    const std::vector<uint8_t> keptData = Bytes(0x1000, 10);
    ASSERT_TRUE(chip_->Load(0x0F210000u, keptData));
    ASSERT_TRUE(chip_->Load(0x0F211000u, Bytes(0x2000, 11)));

    const std::vector<uint8_t> a0 = Bytes(0x2345, 1), a1 = Bytes(0x300, 2), ld = Bytes(0x1234, 3);
    const std::vector<uint8_t> d0 = Bytes(0x2100, 4), d1 = Bytes(0x1804, 5);
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.partialErase = o.program = o.verify = true;
    flows::RegionImage aprom = Image(flows::kRegionAprom, "APROM", {{0x0000, a0}, {0x8000, a1}}, true);
    aprom.pageMap = true;
    request.images = {aprom, Image(flows::kRegionLdrom, "LDROM", {{0, ld}}, false),
                      Image(flows::kRegionDataFlash, "D-Flash 0", {{0, d0}}, false),
                      Image(flows::kRegionDataFlash1, "D-Flash 1", {{0x0F211000u, d1}}, true)};
    const flows::ProgramOutcome out = session_->Program(request, chip, events_);
    ASSERT_TRUE(out.completed) << Told();

    EXPECT_EQ(chip_->Peek(0x0000, 0x2345), a0);
    EXPECT_EQ(chip_->Peek(0x8000, 0x300), a1);
    EXPECT_EQ(chip_->Peek(0x4000, 0x2000), kept);
    EXPECT_TRUE(OzErased(chip_->Peek(0x2345, 0x2000 - 0x345)));
    EXPECT_EQ(chip_->Peek(0x0F100000u, 0x1234), ld);
    EXPECT_EQ(chip_->Peek(0x0F200000u, 0x2100), d0);
    EXPECT_EQ(chip_->Peek(0x0F211000u, 0x1804), d1);
    EXPECT_TRUE(OzErased(chip_->Peek(0x0F212804u, 0x800 - 4)));
    EXPECT_EQ(chip_->Peek(0x0F210000u, 0x1000), keptData);

    // The data-flash controller word written with the CONFIG words: D-Flash 1
    // keeps 16 KiB secure, the rest goes to the non-secure side.
    constexpr uint32_t kDfmc = 0xFFFFFFF3u;
    flows::ProgramRequest words;
    words.options.erase = false;
    words.options.program = words.options.verify = true;
    words.options.areas.push_back({"dfmc", 0x0F300038u, Le(kDfmc), {IDS_FAILED_TO_VERIFY_CONFIG, "x"}});
    ASSERT_TRUE(session_->Program(words, chip, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(0x0F300038u, 4), Le(kDfmc));
    Disconnect();

    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout after = session_->layout;
    EXPECT_EQ(flows::OzlenarChipDfmc(after), kDfmc);
    ASSERT_NE(after.Find(flows::kRegionDataFlash1), nullptr);
    EXPECT_EQ(after.Find(flows::kRegionDataFlash1)->size, 0x4000u);
    const flows::RegionLayout* ns = after.Find(flows::kRegionDataFlash1Ns);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, 0x0F214000u);
    EXPECT_EQ(ns->size, 0xC000u);

    // An erase of D-Flash 0 alone erases it on the chip and nothing else.
    flows::ProgramRequest erase;
    erase.options.erase = erase.options.partialErase = true;
    erase.options.program = false;
    erase.options.verify = true;
    erase.images = {Image(flows::kRegionDataFlash, "D-Flash 0", {}, false)};
    ASSERT_TRUE(session_->Program(erase, after, events_).completed) << Told();
    EXPECT_TRUE(OzErased(chip_->Peek(0x0F200000u, 0x4000)));
    EXPECT_EQ(chip_->Peek(0x0000, 0x2345), a0);
    EXPECT_EQ(chip_->Peek(0x0F211000u, 0x1804), d1);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(OzlenarSession, ConnectWithoutSecureAccessProgramsTheNonSecureSide) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // A chip whose boundary places its non-secure flash at 512 KiB and whose
  // data-flash word leaves 8 KiB of D-Flash 1 secure.
  constexpr uint32_t kBoundary = 0x80000;
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le(kBoundary)));
  ASSERT_TRUE(chip_->Load(0x0F300038u, Le(0xFFFFFFF1u)));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    EXPECT_FALSE(flows::NovrixSecure(chip));
    EXPECT_EQ(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionDataFlash1), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig), nullptr);
    const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, kBoundary);
    EXPECT_EQ(ns->size, 1024u * 1024 - kBoundary);
    const flows::RegionLayout* dns = chip.Find(flows::kRegionDataFlash1Ns);
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(dns->base, 0x0F212000u);
    EXPECT_EQ(dns->size, 0xE000u);

    const std::vector<uint8_t> image = Bytes(0x29F0, 5), data = Bytes(0x1100, 6);
    flows::ProgramRequest request;
    request.options.erase = request.options.partialErase = request.options.program = request.options.verify = true;
    request.images = {Image(flows::kRegionApromNs, "APROM_NS", {{0, image}}, false),
                      Image(flows::kRegionDataFlash1Ns, "D-Flash 1 NS", {{0, data}}, false)};
    ASSERT_TRUE(session_->Program(request, chip, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(OzErased(chip_->Peek(kBoundary + 0x29F0, 0x10)));
    EXPECT_EQ(chip_->Peek(0x0F212000u, 0x1100), data);

    // A secure region is refused before anything is touched.
    request.images = {Image(flows::kRegionAprom, "APROM", {{0, image}}, false)};
    EXPECT_THROW(session_->Program(request, chip, events_), CICEException);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The secure side runs the algorithms in the RAM window of the settings.
TEST_F(OzlenarSession, ASecureConnectRunsTheAlgorithmsInTheSettingsRam) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.TavrelM33_ram_address = 0x20004000u;
  settings_.TavrelM33_ram_size = 0x3000;
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  EXPECT_EQ(session_->layout.ramBase, 0x20004000u);
  EXPECT_EQ(session_->layout.ramSize, 0x3000u);
}

// The connect's part lookup takes the "APROM BANK1" choice: a secure part
// without a non-secure boundary shows its flash as two equal banks with it,
// as one APROM without it.
TEST_F(OzlenarSession, TheBankOneChoiceSplitsTheFlashFromTheConnectOn) {
  for (const bool bank1 : {false, true}) {
    SCOPED_TRACE(bank1);
    MakeChip(true);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    settings_.TavrelM33_program_aprom_bank1 = bank1;
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
    const flows::RegionLayout* second = session_->layout.Find(flows::kRegionAprom1);
    ASSERT_NE(aprom, nullptr);
    if (bank1) {
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(aprom->size, 0x80000u);
      EXPECT_EQ(second->base, aprom->base + 0x80000u);
      EXPECT_EQ(second->size, 0x80000u);
    } else {
      EXPECT_EQ(aprom->size, 0x100000u);
      EXPECT_TRUE(second == nullptr || second->size == 0);
    }
    Disconnect();
  }
}

// An active execute-only region's control word is read with the chip's state
// (the chip-setting dialog shows it).
TEST_F(OzlenarSession, AnActiveXomRegionsControlWordIsRead) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> record = Le(0x4000u);
  for (uint32_t w : {2u, 0x10u}) {
    const std::vector<uint8_t> b = Le(w);
    record.insert(record.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(chip_->Load(0x0F300040u, record));
  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout& chip = session_->layout;
  ASSERT_EQ(chip.xom.size(), 1u);
  EXPECT_EQ(chip.xom[0].index, 0u);
  ASSERT_GT(chip.configArea.size(), flows::kNovrixXomControlSlot);
  EXPECT_EQ(chip.configArea[flows::kNovrixXomControlSlot], 0x10u);
}

// The part has two execute-only regions, counted in its 8 KiB pages: the
// settings of regions 2 and 3 (left by a part that has four) are neither
// written nor taken for the erase of an active region they would meet; a new
// region 1 whose pages meet active region 0 erases it before its record goes in.
struct OzlenarXomCase {
  const char* what;
  uint32_t flag, index, address, count;
  bool regionErased;
};

class OzlenarXomSettings : public OzlenarSession, public ::testing::WithParamInterface<OzlenarXomCase> {};

TEST_P(OzlenarXomSettings, OnlyThePartsRegionsInItsPagesAreWrittenAndErase) {
  const OzlenarXomCase& c = GetParam();
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Active region 0 over [0x4000, 0x8000) holding code.
  std::vector<uint8_t> record;
  for (uint32_t w : {0x4000u, 2u, 0x10u, 0xFFFFFFFFu}) {
    const std::vector<uint8_t> b = Le(w);
    record.insert(record.end(), b.begin(), b.end());
  }
  const std::vector<uint8_t> code = Bytes(0x4000, 40);
  ASSERT_TRUE(chip_->Load(0x4000, code));
  ASSERT_TRUE(chip_->Load(0x0F300040u, record));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(session_->layout.xom.size(), 1u);
    settings_.TavrelM33_program_option_erase = settings_.TavrelM33_program_option_write = true;
    settings_.TavrelM33_program_option_verify = true;
    settings_.TavrelM33_program_option_erase_all = false;
    settings_.TavrelM33_program_chip_setting = true;
    settings_.TavrelM33_program_sotp = settings_.TavrelM33_nscba_write = false;
    settings_.TavrelM33_dpms_lock = settings_.TavrelM33_dpmns_lock = false;
    settings_.TavrelM33_dfmc_cfg = 0xFFFFFFFFu;
    settings_.Tavrel_xom_write_flag = c.flag;
    uint32_t* address[] = {&settings_.Tavrel_xom0_address, &settings_.Tavrel_xom1_address,
                           &settings_.Tavrel_xom2_address, &settings_.Tavrel_xom3_address};
    uint32_t* count[] = {&settings_.Tavrel_xom0_count, &settings_.Tavrel_xom1_count, &settings_.Tavrel_xom2_count,
                         &settings_.Tavrel_xom3_count};
    uint32_t* control[] = {&settings_.Tavrel_xom0_ctrl, &settings_.Tavrel_xom1_ctrl, &settings_.Tavrel_xom2_ctrl,
                           &settings_.Tavrel_xom3_ctrl};
    *address[c.index] = c.address;
    *count[c.index] = c.count;
    *control[c.index] = 0x12;
    std::array<uint32_t, flows::kNovrixConfigWords> config{};
    for (size_t i = 0; i < config.size(); ++i) config[i] = session_->layout.configArea[i];
    flows::FamilyJob job;
    job.erase = job.partialErase = job.program = job.verify = job.chipSetting = true;
    job.family = flows::NovrixJobOf(settings_, session_->layout, config, {});
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    if (c.regionErased) {
      EXPECT_TRUE(OzErased(chip_->Peek(0x4000, 0x4000)));
    } else {
      EXPECT_EQ(chip_->Peek(0x4000, 0x4000), code);
    }
    // Records 2 and 3 are left as the chip held them.
    EXPECT_TRUE(OzErased(chip_->Peek(0x0F300060u, 32)));
    if (c.index < 2) {
      std::vector<uint8_t> written;
      for (uint32_t w : {c.address, c.count, 0x12u, 0xFFFFFFFFu}) {
        const std::vector<uint8_t> b = Le(w);
        written.insert(written.end(), b.begin(), b.end());
      }
      EXPECT_EQ(chip_->Peek(0x0F300040u + 16 * c.index, 16), written);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ozlenar, OzlenarXomSettings, ::testing::Values(
    OzlenarXomCase{"region 2 over the active one", 0x4u, 2, 0x4000u, 1, false},
    OzlenarXomCase{"region 3 over the active one", 0x8u, 3, 0x6000u, 1, false},
    OzlenarXomCase{"region 1 meets it in its second page", 0x2u, 1, 0x2000u, 2, true}),
    [](const ::testing::TestParamInfo<OzlenarXomCase>& i) {
      std::string name = i.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });
// clang-format on

// An erase run with the chip setting and without a write takes the
// data-flash controller word back to erased with the CONFIG words: the run
// works on D-Flash 1 as the erased word has it (whole and secure), so its
// erase takes the pages the old word gave the non-secure side too, and the
// chip it leaves has the erased word and that D-Flash 1.
TEST_F(OzlenarSession, AnEraseOfTheChipSettingTakesTheControllerWordForItsLayout) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kDfmc = 0xFFFFFFF3u;  // D-Flash 1: 16 KiB secure, the rest non-secure
  ASSERT_TRUE(chip_->Load(0x0F300038u, Le(kDfmc)));
  chip_->ResetChip(false);
  const std::vector<uint8_t> secureData = Bytes(0x1000, 50), nsData = Bytes(0x1000, 51);
  ASSERT_TRUE(chip_->Load(0x0F210000u, secureData));
  ASSERT_TRUE(chip_->Load(0x0F216000u, nsData));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(flows::OzlenarChipDfmc(session_->layout), kDfmc);
    ASSERT_NE(session_->layout.Find(flows::kRegionDataFlash1Ns), nullptr);
    settings_.TavrelM33_program_option_erase = settings_.TavrelM33_program_option_verify = true;
    settings_.TavrelM33_program_option_write = settings_.TavrelM33_program_option_erase_all = false;
    settings_.TavrelM33_program_chip_setting = true;
    settings_.TavrelM33_program_sotp = settings_.TavrelM33_nscba_write = false;
    settings_.Tavrel_xom_write_flag = 0;
    flows::FamilyJob job;
    job.erase = job.partialErase = job.verify = job.chipSetting = true;
    job.program = false;
    flows::JobRegion data;
    data.kind = flows::kRegionDataFlash1;
    data.segments = std::vector<flows::ImageSegment>{};
    job.regions = {data};
    job.family = flows::NovrixJobOf(settings_, session_->layout, {}, {});
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_TRUE(OzErased(chip_->Peek(0x0F300038u, 4)));
    EXPECT_TRUE(OzErased(chip_->Peek(0x0F210000u, 0x1000)));
    EXPECT_TRUE(OzErased(chip_->Peek(0x0F216000u, 0x1000)));
    EXPECT_EQ(flows::OzlenarChipDfmc(out.layout), 0xFFFFFFFFu);
    const flows::RegionLayout* df1 = out.layout.Find(flows::kRegionDataFlash1);
    ASSERT_NE(df1, nullptr);
    EXPECT_EQ(df1->size, 0x10000u);
    const flows::RegionLayout* df1Ns = out.layout.Find(flows::kRegionDataFlash1Ns);
    EXPECT_TRUE(df1Ns == nullptr || !df1Ns->Present());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A connect that reads the chip reads the second data flash, its non-secure
// part and the EEPROM of either side too, as the chip holds them.
TEST_F(OzlenarSession, AWholeReadAtConnectTakesTheDataFlashesAndTheEeprom) {
  struct Case {
    bool secure;
    uint32_t dfmc;  // 16 KiB of D-Flash 1 secure, the emulation on the side bit 6 names
    int eeprom;
  };
  for (const Case c :
       {Case{true, 0xFFFFFFC3u, flows::kRegionEeprom}, Case{false, 0xFFFFFF83u, flows::kRegionEepromNs}}) {
    SCOPED_TRACE(c.secure);
    MakeChip(c.secure);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(chip_->Load(0x0F300038u, Le(c.dfmc)));
    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    std::vector<int> kinds = {flows::kRegionDataFlash1Ns, c.eeprom};
    if (c.secure) kinds.push_back(flows::kRegionDataFlash1);
    std::map<int, std::vector<uint8_t>> held;
    uint32_t seed = 40;
    for (int kind : kinds) {
      const flows::RegionLayout* r = session_->layout.Find(kind);
      ASSERT_NE(r, nullptr) << kind;
      held[kind] = Bytes(r->size, seed++);
      ASSERT_TRUE(chip_->Load(r->base, held[kind])) << kind;
    }
    flows::ConnectOptions o;
    o.readBack = true;
    flows::ReadBackBuffers back;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, &back), flows::ConnectResult::Connected) << Told();
    for (int kind : kinds) {
      ASSERT_TRUE(back.count(kind)) << kind;
      EXPECT_EQ(back.at(kind), held[kind]) << kind;
    }
    Disconnect();
  }
}

// An offline image built on a chip without secure debug access carries the
// non-secure algorithms the adapter can run there, not the secure ones.
TEST_F(OzlenarSession, AnOfflineImageWithoutSecureAccessCarriesTheNonSecureAlgorithms) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Its non-secure flash from 512 KiB.
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le(0x80000u)));
  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const auto built = [&](std::string CAppConfig_All::*key) {
    CAxf_M0 axf(nullptr);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(axf.LoadFile(ExeRelativeToAbsolute(settings_.*key)) && axf.BuildImage(&bytes));
    return bytes;
  };
  const std::vector<uint8_t> random = built(&CAppConfig_All::ozlenar_algorithm_rnd_ns),
                             flash = built(&CAppConfig_All::ozlenar_algorithm_ns);
  ASSERT_NE(flash, built(&CAppConfig_All::ozlenar_algorithm_s));
  flows::FamilyJob job;
  flows::JobRegion ns;
  ns.kind = flows::kRegionApromNs;
  ns.segments = std::vector<flows::ImageSegment>{{0, Bytes(0x180, 27)}};
  job.regions = {ns};
  job.offline.partName = "OZL";
  job.offline.voltageMv = 3300;
  std::string work;
  try {
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const std::vector<uint8_t> stored =
      adapter_->OfflineFlash(flows::kOfflineInfoSize, static_cast<uint32_t>(random.size() + flash.size()));
  EXPECT_TRUE(std::equal(random.begin(), random.end(), stored.begin()));
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), stored.begin() + static_cast<std::ptrdiff_t>(random.size())));
}

// A connect that fails on the chip itself (a core of another kind, no
// non-secure RAM for the algorithms) asks whether to erase the whole chip or
// connect again; Cancel disconnects.
struct ConnectFailureCase {
  const char* name;
  bool secureDebug;
  std::function<void(sim::ChipProfile&)> adjust;
  const char* text;
};

TEST_F(OzlenarSession, AConnectThatFailsOnTheChipAsksTheChipEraseQuestion) {
  const ConnectFailureCase cases[] = {
      {"foreign core", true, [](sim::ChipProfile& p) { p.cpuid = 0x410CC200u; },
       "Target CPUID is not a Cortex-M33 device."},
      // The non-secure SRAM would start past the SRAM's end: the mask word reads 0.
      {"no non-secure RAM", false, [](sim::ChipProfile& p) { p.nsSramStart = 0x10000000u; }, "No Non-Secure RAM!"},
  };
  for (const ConnectFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TzChipSession::MakeChip(c.secureDebug, "Ozlenar", c.adjust);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    chip_->ResetChip(false);
    events_.questions.clear();
    events_.answers = {flows::Answer::Cancel};
    EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
    ASSERT_EQ(events_.questions.size(), 1u) << Told();
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
    EXPECT_EQ(events_.questions[0].text, std::string(c.text) +
                                             "\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to try to "
                                             "connect again,\n\"Cancel\" to disconnect.");
    TearDown();
  }
}

// ---- the EEPROM emulation area
// ---- the EEPROM emulation area

constexpr uint32_t kEepromBase = 0x0F21E000u;

bool EepromRunning(sim::SimTarget& chip) {
  uint8_t b[4] = {};
  EXPECT_TRUE(chip.Read(0x4000F040u, b));
  return (b[1] & 0x08u) != 0;
}

// Building an offline image for the adapter starts with a reset of the chip
// (a controller word it holds unapplied takes effect) before the adapter is
// asked anything, and the image carries
// the serial number's start and address as the options hold them, alias bit
// and all, though this image writes none.
TEST_F(OzlenarSession, AnOfflineImageResetsTheChipAndCarriesTheSerialWords) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  // The emulation switched on in flash, not yet applied.
  ASSERT_TRUE(chip_->Load(0x0F300038u, Le(0xFFFFFFC3u)));
  ASSERT_FALSE(EepromRunning(*chip_));
  settings_.TavrelM33_program_option_sn_write = false;
  settings_.TavrelM33_program_option_sn_start = 0x00001234u;
  settings_.TavrelM33_program_option_sn_address = 0x1007F000u;
  flows::FamilyJob job;
  flows::JobRegion ns;
  ns.kind = flows::kRegionAprom;
  ns.segments = std::vector<flows::ImageSegment>{{0, Bytes(0x180, 28)}};
  job.regions = {ns};
  job.offline.partName = "OZL";
  job.offline.voltageMv = 3300;
  std::string work;
  // The adapter is asked whether it takes images only once the chip is reset.
  std::optional<bool> resetWhenAsked;
  try {
    ASSERT_TRUE(session_
                    ->CreateOffline(job, session_->layout, session_->layout, work, events_,
                                    [&] { resetWhenAsked = EepromRunning(*chip_); })
                    .completed)
        << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(resetWhenAsked, std::optional<bool>(true));
  EXPECT_TRUE(EepromRunning(*chip_));
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
  EXPECT_EQ(flows::InfoWord(info.data(), flows::offinfo::kSnStart), 0x00001234u);
  EXPECT_EQ(flows::InfoWord(info.data(), flows::offinfo::kSnAddress), 0x1007F000u);
  EXPECT_EQ((flows::InfoWord(info.data(), flows::offinfo::kVoltage) >> 16) & flows::kOfflineOptSerial, 0u);
}

// An operation that writes the chip settings with a controller word and an
// EEPROM image (the layout the word gives).
flows::ProgramRequest EepromRequest(const flows::ChipLayout& chip, uint32_t dfmc, int kind,
                                    std::vector<uint8_t> image) {
  flows::ProgramRequest r;
  flows::ProgramOptions& o = r.options;
  o.erase = o.partialErase = o.program = o.verify = true;
  o.config = chip.config;
  o.configTail.assign(7, 0xFFFFFFFFu);
  if (dfmc != 0xFFFFFFFFu)
    o.areas.push_back({"data-flash controller word", 0x0F300038u, Le(dfmc), {IDS_FAILED_TO_VERIFY_CONFIG, "x"}});
  if (!image.empty()) r.images = {Image(kind, "EEPROM", {{0, std::move(image)}}, false)};
  return r;
}

// The chip settings switch the emulation on with the controller word, and the
// EEPROM image goes into the area in the same operation: the chip is reset and
// the algorithms loaded again after the word, before anything else. The image
// goes in as it is: the bytes after an image that ends inside a word keep
// what the area held.
TEST_F(OzlenarSession, ChipSettingsSwitchTheEepromOnAndItsImageGoesIn) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> before = Bytes(0x100, 20);
  ASSERT_TRUE(chip_->Load(kEepromBase, before));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_FALSE(EepromRunning(*chip_));
    // Bit 5 clear: the emulation on; bit 6 set: on the secure side.
    constexpr uint32_t kDfmc = 0xFFFFFFC3u;
    flows::ChipLayout layout;
    ASSERT_TRUE(flows::OzlenarLayoutWith(session_->layout, 0xFFFFFFFFu, kDfmc, false, layout));
    ASSERT_NE(layout.Find(flows::kRegionEeprom), nullptr);
    const std::vector<uint8_t> image = Bytes(0x85, 21);
    const flows::ProgramRequest request = EepromRequest(session_->layout, kDfmc, flows::kRegionEeprom, image);

    const std::vector<std::string> plan =
        flows::DescribePlan(flows::PlanProgram(session_->description, layout, request.images, request.options));
    auto at = [&](const std::string& prefix) {
      return std::find_if(plan.begin(), plan.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }) -
             plan.begin();
    };
    EXPECT_LT(at("family data-flash controller word"), at("program CONFIG"));
    for (const std::string& line : plan) {
      if (line.rfind("erase", 0) == 0) {
        EXPECT_EQ(line.find("f21e000"), std::string::npos) << line;
      }
    }
    EXPECT_NE(at("program EEPROM f21e000+85 "), static_cast<ptrdiff_t>(plan.size()));

    const flows::ProgramOutcome out = session_->Program(request, layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(chip_->Peek(0x0F300038u, 4), Le(kDfmc));
    EXPECT_TRUE(EepromRunning(*chip_));
    EXPECT_EQ(chip_->Peek(kEepromBase, 0x85), image);
    EXPECT_EQ(chip_->Peek(kEepromBase + 0x85, 0x100 - 0x85), std::vector<uint8_t>(before.begin() + 0x85, before.end()));
    ASSERT_EQ(out.readBack.count(flows::kRegionEeprom), 1u);
    EXPECT_EQ(out.readBack.at(flows::kRegionEeprom), image);

    // The image again, over what the area now holds: in place, no erase.
    const std::vector<uint8_t> next = Bytes(0x100, 22);
    flows::ProgramRequest again;
    again.options.erase = false;
    again.options.program = again.options.verify = true;
    again.images = {Image(flows::kRegionEeprom, "EEPROM", {{kEepromBase, next}}, true)};
    ASSERT_TRUE(session_->Program(again, layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kEepromBase, 0x100), next);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The reset follows the emulation's state and the word: a word that switches a
// running emulation off resets as well; a word that leaves the state as it is,
// or an operation without an EEPROM image, does not.
struct EepromResetCase {
  const char* what;
  uint32_t chipWord;  // the controller word the chip runs with (0xFFFFFFFF: erased)
  uint32_t newWord;
  bool withImage;
  bool runningAfter;  // the emulation's state when the operation ends
};

class OzlenarEepromReset : public OzlenarSession, public ::testing::WithParamInterface<EepromResetCase> {};

TEST_P(OzlenarEepromReset, TheChipIsResetWhenTheWordChangesWhatTheOperationNeeds) {
  const EepromResetCase& c = GetParam();
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (c.chipWord != 0xFFFFFFFFu) {
    ASSERT_TRUE(chip_->Load(0x0F300038u, Le(c.chipWord)));
    chip_->ResetChip(false);
  }
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout layout;
    ASSERT_TRUE(flows::OzlenarLayoutWith(session_->layout, 0xFFFFFFFFu, c.newWord, false, layout));
    std::vector<uint8_t> image;
    if (c.withImage) image = Bytes(0x40, 23);
    const flows::ProgramRequest request = EepromRequest(session_->layout, c.newWord, flows::kRegionEeprom, image);
    ASSERT_TRUE(session_->Program(request, layout, events_).completed) << Told();
    EXPECT_EQ(EepromRunning(*chip_), c.runningAfter);
    if (c.withImage) {
      EXPECT_EQ(chip_->Peek(kEepromBase, 0x40), image);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ozlenar, OzlenarEepromReset, ::testing::Values(
    EepromResetCase{"switched on for an image", 0xFFFFFFFFu, 0xFFFFFFDFu, true, true},
    EepromResetCase{"switched on without an image", 0xFFFFFFFFu, 0xFFFFFFDFu, false, false},
    EepromResetCase{"switched off while running", 0xFFFFFFDFu, 0xFFFFFFFFu, false, false},
    EepromResetCase{"running and kept on", 0xFFFFFFDFu, 0xFFFFFFDFu, true, true}),
    [](const ::testing::TestParamInfo<EepromResetCase>& i) {
      std::string name = i.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });
// clang-format on

// A debugger without secure access writes the non-secure EEPROM through the
// family's non-secure algorithm.
TEST_F(OzlenarSession, NonSecureEepromImageGoesIntoTheChip) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Bit 5 clear, bit 6 clear: the emulation runs on the non-secure side.
  ASSERT_TRUE(chip_->Load(0x0F300038u, Le(0xFFFFFF83u)));
  const std::vector<uint8_t> before = Bytes(0x100, 24);
  ASSERT_TRUE(chip_->Load(kEepromBase, before));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    const flows::RegionLayout* ee = chip.Find(flows::kRegionEepromNs);
    ASSERT_NE(ee, nullptr);
    EXPECT_EQ(ee->base, kEepromBase);
    EXPECT_EQ(ee->size, 0x100u);
    const std::vector<uint8_t> image = Bytes(0x3E, 25);
    flows::ProgramRequest request;
    request.options.erase = request.options.partialErase = request.options.program = request.options.verify = true;
    request.images = {Image(flows::kRegionEepromNs, "EEPROM NS", {{0, image}}, false)};
    const flows::ProgramOutcome out = session_->Program(request, chip, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(chip_->Peek(kEepromBase, 0x3E), image);
    EXPECT_EQ(chip_->Peek(kEepromBase + 0x3E, 0x100 - 0x3E), std::vector<uint8_t>(before.begin() + 0x3E, before.end()));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A window's job without secure access: the connect found D-Flash 1 NS and
// the non-secure EEPROM from the registers that side reads; the job is
// planned on that map (the controller word itself stays unread) and its
// images land there.
TEST_F(OzlenarSession, ANonSecureJobProgramsTheDataRegionsTheConnectFound) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // 8 KiB of D-Flash 1 secure, the emulation on the non-secure side.
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le(0x80000u)));
  ASSERT_TRUE(chip_->Load(0x0F300038u, Le(0xFFFFFF81u)));
  const std::vector<uint8_t> before = Bytes(0x100, 30);
  ASSERT_TRUE(chip_->Load(kEepromBase, before));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout chip = session_->layout;
    ASSERT_FALSE(flows::NovrixSecure(chip));
    ASSERT_NE(chip.Find(flows::kRegionDataFlash1Ns), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionEepromNs), nullptr);

    const std::vector<uint8_t> data = Bytes(0x1100, 31), eeprom = Bytes(0x40, 32), aprom = Bytes(0x200, 33);
    flows::FamilyJob job;
    auto region = [](int kind, std::vector<uint8_t> bytes) {
      flows::JobRegion r;
      r.kind = kind;
      r.segments = std::vector<flows::ImageSegment>{{0, std::move(bytes)}};
      return r;
    };
    job.regions = {region(flows::kRegionApromNs, aprom), region(flows::kRegionDataFlash1Ns, data),
                   region(flows::kRegionEepromNs, eeprom)};
    job.family = flows::NovrixJob{};
    const flows::ChipLayout planned = flows::JobLayout(session_->series, session_->series.description, job, chip);
    for (int kind : {flows::kRegionApromNs, flows::kRegionDataFlash1Ns, flows::kRegionEepromNs}) {
      ASSERT_NE(planned.Find(kind), nullptr) << kind;
      EXPECT_EQ(planned.Find(kind)->base, chip.Find(kind)->base) << kind;
      EXPECT_EQ(planned.Find(kind)->size, chip.Find(kind)->size) << kind;
    }
    const flows::ProgramOutcome out = session_->Program(job, chip, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(chip_->Peek(0x80000u, 0x200), aprom);
    EXPECT_EQ(chip_->Peek(0x0F212000u, 0x1100), data);
    EXPECT_EQ(chip_->Peek(kEepromBase, 0x40), eeprom);
    EXPECT_EQ(chip_->Peek(kEepromBase + 0x40, 0xC0), std::vector<uint8_t>(before.begin() + 0x40, before.end()));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An EEPROM the controller word does not give to the image's side is refused
// with its own text before the chip is touched.
struct EepromRefusalCase {
  uint32_t dfmc;
  int kind;
  const char* text;  // nullptr: taken
};

class OzlenarEepromRefusal : public ::testing::TestWithParam<EepromRefusalCase> {};

TEST_P(OzlenarEepromRefusal, TheSideWithoutAnEepromIsRefusedBeforeAnything) {
  const EepromRefusalCase& c = GetParam();
  flows::ChipLayout chip;
  chip.productId = 0x03302100u;
  chip.partCode = 0x9510u;
  ChipFlashInfo record{};
  ASSERT_EQ(::LookupPartInfoTZ(chip.productId, chip.partCode, 0xFFFFFFFFu, 0xFu, true, false, false, false, &record),
            0);
  chip.record = record;
  flows::OzlenarLayoutFromRecord(record, true, chip);
  flows::ChipLayout layout;
  ASSERT_TRUE(flows::OzlenarLayoutWith(chip, 0xFFFFFFFFu, c.dfmc, false, layout));
  flows::ProgramOptions o;
  o.erase = o.partialErase = o.program = o.verify = true;
  const std::vector<flows::RegionImage> images{Image(c.kind, "EEPROM", {{0, Bytes(0x10, 26)}}, false)};
  const flows::FamilyDescription d = flows::OzlenarSeriesDescription(flows::kSeriesOzlenar);
  if (!c.text) {
    EXPECT_NO_THROW(flows::PlanProgram(d, layout, images, o));
    return;
  }
  try {
    flows::PlanProgram(d, layout, images, o);
    ADD_FAILURE() << "planned";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), c.text);
  }
}

constexpr const char* kNoEeprom = "EEPROM function is not enabled!";
constexpr const char* kNoEepromNs = "EEPROM NS function is not enabled!";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ozlenar, OzlenarEepromRefusal, ::testing::Values(
    EepromRefusalCase{0xFFFFFFFFu, flows::kRegionEeprom, kNoEeprom},
    EepromRefusalCase{0xFFFFFFFFu, flows::kRegionEepromNs, kNoEepromNs},
    EepromRefusalCase{0xFFFFFFE3u, flows::kRegionEeprom, kNoEeprom},
    EepromRefusalCase{0xFFFFFFC3u, flows::kRegionEeprom, nullptr},
    EepromRefusalCase{0xFFFFFFC3u, flows::kRegionEepromNs, kNoEepromNs},
    EepromRefusalCase{0xFFFFFF83u, flows::kRegionEepromNs, nullptr},
    EepromRefusalCase{0xFFFFFF83u, flows::kRegionEeprom, kNoEeprom}));
// clang-format on

// ---- the rules without a chip

struct DfmcCase {
  uint32_t word, code;
  bool eeprom;
  uint32_t df1, df1Ns, df1NsBase, eeprom_, eepromNs;
};

class OzlenarDfmc : public ::testing::TestWithParam<DfmcCase> {};

TEST_P(OzlenarDfmc, TheWordSplitsDataFlash1AndPlacesTheEeprom) {
  const DfmcCase& c = GetParam();
  const flows::OzlenarDataFlashCode code = flows::OzlenarDataFlashCodeOf(c.word);
  EXPECT_EQ(code.code, c.code);
  EXPECT_EQ(code.eeprom, c.eeprom);
  ChipFlashInfo record{};
  ASSERT_EQ(::LookupPartInfoTZ(0x03302100u, 0x9510u, 0xFFFFFFFFu, code.code, true, false, false, code.eeprom, &record),
            0);
  flows::ChipLayout layout;
  flows::OzlenarLayoutFromRecord(record, true, layout);
  auto size = [&](int kind) {
    const flows::RegionLayout* r = layout.Find(kind);
    return r ? r->size : 0u;
  };
  EXPECT_EQ(size(flows::kRegionDataFlash1), c.df1);
  EXPECT_EQ(size(flows::kRegionDataFlash1Ns), c.df1Ns);
  if (c.df1Ns) {
    EXPECT_EQ(layout.Find(flows::kRegionDataFlash1Ns)->base, c.df1NsBase);
  }
  EXPECT_EQ(size(flows::kRegionEeprom), c.eeprom_);
  EXPECT_EQ(size(flows::kRegionEepromNs), c.eepromNs);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ozlenar, OzlenarDfmc, ::testing::Values(
    DfmcCase{0xFFFFFF83u, 0x80000003u, true, 0x4000, 0xA000, 0x0F214000u, 0, 256},
    DfmcCase{0xFFFFFFC3u, 0x00000003u, true, 0x4000, 0xA000, 0x0F214000u, 256, 0},
    DfmcCase{0xFFFFFFFFu, 0x0000000Fu, false, 0x10000, 0, 0, 0, 0},
    DfmcCase{0xFFFFFFF1u, 0x00000001u, false, 0x2000, 0xE000, 0x0F212000u, 0, 0}));
// clang-format on

// The serial-number word goes where the connected side's flash takes it; the
// second data flash's last two pages never take it.
struct SerialCase {
  bool secure;
  uint32_t address;
  const char* refusal;  // nullptr: taken
};

class OzlenarSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(OzlenarSerial, TheAddressIsTakenInTheSidesFlashOutsideTheExecuteOnlyRegions) {
  const SerialCase& c = GetParam();
  // DFMC 0xFFFFFFF3: D-Flash 1 secure 16 KiB, D-Flash 1 NS 48 KiB; boundary at 512 KiB.
  ChipFlashInfo record{};
  ASSERT_EQ(::LookupPartInfoTZ(0x03302100u, 0x9510u, 0x80000u, 3u, c.secure, false, false, false, &record), 0);
  record.variant = c.secure ? 0 : 'N';
  flows::ChipLayout chip;
  chip.productId = 0x03302100u;
  chip.record = record;
  flows::OzlenarLayoutFromRecord(record, c.secure, chip);
  const std::vector<flows::XomRegion> xom{{0x10000, 1}};
  const std::string refusal = flows::OzlenarSerialRefusal(chip, c.address, xom);
  if (c.refusal)
    EXPECT_EQ(refusal, c.refusal);
  else
    EXPECT_EQ(refusal, "");
}

constexpr const char* kOutside = "The SN address exceeds the limitation of APROM or LDROM size.";
constexpr const char* kInXom = "The SN address overlaps XOM region.";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ozlenar, OzlenarSerial, ::testing::Values(
    SerialCase{true, 0x000FFFFCu, nullptr},
    SerialCase{true, 0x00100000u, kOutside},
    SerialCase{true, 0x0F101FFCu, nullptr},
    SerialCase{true, 0x0F102000u, kOutside},
    SerialCase{true, 0x0F203FFCu, nullptr},
    SerialCase{true, 0x0F21DFFCu, nullptr},
    SerialCase{true, 0x0F21E000u, kOutside},
    SerialCase{true, 0x00011FFCu, kInXom},
    SerialCase{true, 0x00012000u, nullptr},
    // The alias bit does not count.
    SerialCase{true, 0x10012000u, nullptr},
    SerialCase{false, 0x0007FFFCu, kOutside},
    SerialCase{false, 0x00080000u, nullptr},
    SerialCase{false, 0x100FFFFCu, nullptr},
    SerialCase{false, 0x0F214000u, nullptr},
    SerialCase{false, 0x0F213FFCu, kOutside},
    SerialCase{false, 0x0F100000u, kOutside}));
// clang-format on

// The adapter data's statistics: counters that give more successes than runs
// name no failure count instead of one that wrapped around.
TEST(OzlenarOfflineData, StatisticsNameTheFailedRunsOrNone) {
  EXPECT_EQ(flows::StatisticsLine(2, 2), "* Statistics\n  Programming totally 2 times\n  Programming failed 0 times\n");
  EXPECT_EQ(flows::StatisticsLine(1, 3), "* Statistics\n  Programming totally 3 times\n  Programming failed 2 times\n");
  EXPECT_EQ(flows::StatisticsLine(5, 3),
            "* Statistics\n  Programming totally 3 times\n  Programming failed N/A times\n");
}

// An adapter's offline image is the window's when it names family 922 and,
// for the Ozlenar series, one of its product-id prefixes (any low byte).
struct InfoCase {
  uint32_t productId;
  int seriesId;
  bool accepted;
};

class OzlenarOfflineInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(OzlenarOfflineInfo, TheBlockNamesTheFamilyAndAProductOfTheSeries) {
  std::array<uint8_t, flows::kOfflineInfoSize> block{};
  auto put = [&](uint32_t offset, uint32_t w) {
    for (int b = 0; b < 4; ++b) block[offset + b] = static_cast<uint8_t>(w >> (8 * b));
  };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  put(flows::offinfo::kFamily, 922);
  put(flows::offinfo::kProductId, GetParam().productId);
  put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
  EXPECT_EQ(flows::CheckOzlenarOfflineInfoBlock(block.data(), GetParam().seriesId), GetParam().accepted);
  // A block whose sum does not hold is refused whatever it names.
  put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + 1);
  EXPECT_FALSE(flows::CheckOzlenarOfflineInfoBlock(block.data(), GetParam().seriesId));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ozlenar, OzlenarOfflineInfo, ::testing::Values(
    InfoCase{0x033031A7u, 2571, true},
    InfoCase{0x03302100u, 2571, true},
    InfoCase{0x03300100u, 2571, false},
    InfoCase{0x03304100u, 2571, false},
    // Another series skips the product test.
    InfoCase{0x03300100u, 2544, true}));
// clang-format on

// The Ozlenar mask word counts 32 blocks of 8 KiB from 0x30000000.
TEST(OzlenarNsRam, OneWordOfEightKibBlocks) {
  const std::vector<flows::NsRamBlocks> blocks{{0, 31, 8 * 1024}};
  const flows::NsRam ram = flows::NonSecureRam(0x0000FF00u, blocks);
  EXPECT_EQ(ram.base, 0x30010000u);
  EXPECT_EQ(ram.size, 0x10000u);
  const flows::NsRam upper = flows::NonSecureRam(0xFFFF0000u, blocks);
  EXPECT_EQ(upper.base, 0x30020000u);
  EXPECT_EQ(upper.size, 0x20000u);
  EXPECT_EQ(flows::NonSecureRam(0, blocks).size, 0u);
}

}  // namespace
}  // namespace quillon::test
