// The Pravex, Trezmo and Rozvek families on their simulated chips: connect,
// erase, program and verify, read back from the simulated chip's own memory;
// a chip in security lock at connect; which family a part belongs to.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "catalogue/part_tables.hpp"
#include "drivers/family_target.hpp"
#include "flows/connect.hpp"
#include "flows/families/pravex.hpp"
#include "platform/text/string_ids.hpp"
#include "flows/plan.hpp"
#include "flows/program.hpp"
#include "flows/target_watch.hpp"
#include "link/ice_m4.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct FamilyCase {
  const char* family;  // the family, and the simulator's chip of its default part
  const char* flash;   // its flash-algorithm image
  const char* random;  // its random-algorithm image
  uint32_t seriesId;
  // CONFIG0 as a whole-chip erase leaves it on the family's default chip.
  uint32_t erasedConfig0;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.family; }

const FamilyCase kFamilyCases[] = {
    {"Pravex", "FlashAlgorithm_Pravex.a", "RandAlgorithm_Pravex.a", flows::kSeriesPravex, 0xFFFEFFFFu},
    // The Trezmo chip of the default run is a 0x3C80 part: it keeps CONFIG0 bit 16 clear.
    {"Trezmo", "FlashAlgorithm_TavrelM4.a", "RandAlgorithm_TavrelM4.a", flows::kSeriesTrezmo, 0xFFFEFFFFu},
    {"Rozvek", "FlashAlgorithm_Rozvek.a", "RandAlgorithm_TavrelM4.a", flows::kSeriesRozvek, 0xFFFFFFFFu},
};

class PravexGroupFlow : public ::testing::TestWithParam<FamilyCase> {
 protected:
  const flows::PravexFamilyRow& Row() const { return *flows::FindPravexFamily(GetParam().seriesId); }

  // The simulated chip of a part (the family's default part when none is named),
  // changed by adjust before it powers on.
  bool MakeChip(std::optional<std::pair<uint32_t, uint32_t>> part = std::nullopt,
                const std::function<void(sim::SimTarget&)>& adjust = nullptr) {
    std::optional<sim::ChipProfile> profile;
    if (!part) {
      profile = sim::FindChip(GetParam().family);
    } else {
      for (const catalogue::KnownChip& k : catalogue::KnownChips())
        if (k.productId == part->first && k.deviceId == part->second) profile = sim::ChipForPart(k);
    }
    if (!profile) return false;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (adjust) adjust(*chip_);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::SeriesOf(GetParam().seriesId);
    if (!series_) return false;
    ice_ = series_->hooks.newAdapter();
    ice_->Open(0);
    return ice_->IsOpen();
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static bool HaveImages() {
    for (const FamilyCase& c : kFamilyCases)
      if (!std::filesystem::exists(ImageFile(c.flash)) || !std::filesystem::exists(ImageFile(c.random))) return false;
    return true;
  }
  flows::ConnectResult Connect(uint32_t* clock = nullptr) {
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(GetParam().random), ImageFile(GetParam().flash));
    uint32_t start = 4000;
    uint32_t& c = clock ? *clock : start;
    flows::ConnectOptions o;
    const flows::ConnectResult r =
        flows::ConnectTarget(*ice_, series_->description, algorithms_, layout_, c, o, events_, nullptr);
    return r;
  }
  flows::RegionImage Image(int kind, const char* name, const std::vector<uint8_t>& data) {
    flows::RegionImage r;
    r.kind = kind;
    r.name = name;
    r.segments.push_back({0, data});
    return r;
  }
  uint32_t ChipWord(uint32_t address) {
    const auto b = chip_->Peek(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  }
  void PutConfig(sim::SimTarget& chip, std::array<uint32_t, 4> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(w >> (8 * b)));
    ASSERT_TRUE(chip.Load(chip.Profile().configBase, bytes));
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<CICE> ice_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  RecordingEvents events_;
};

// Connect, erase, program and verify: the chip holds the images where the
// family's regions are, and the rest of APROM erased.
TEST_P(PravexGroupFlow, ProgramsAndVerifiesTheChipsRegions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  // Something old in APROM beyond the new image, which the erase must take.
  ASSERT_TRUE(chip_->Load(0x3000, Bytes(0x100, 9)));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(ldrom, nullptr);
  EXPECT_EQ(aprom->pageSize, Row().fixedPageSize ? Row().fixedPageSize : 1u << layout_.record.pageExp);

  const auto main = Bytes(0x1A31, 1), loader = Bytes(0x311, 2);
  flows::ProgramRequest request;
  request.images = {Image(flows::kRegionAprom, "APROM", main), Image(flows::kRegionLdrom, "LDROM", loader)};
  flows::ProgramOutcome out = flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(aprom->base, uint32_t(main.size())), main);
  EXPECT_EQ(chip_->Peek(ldrom->base, uint32_t(loader.size())), loader);
  const auto rest = chip_->Peek(aprom->base + uint32_t(main.size()), 0x4000);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), 0xFF), 0x4000);
  // The whole-chip erase left CONFIG0 as the family's erase word asks.
  EXPECT_EQ(ChipWord(chip_->Profile().configBase), GetParam().erasedConfig0);
}

// An erase-only Start with the CONFIG words chosen erases their page and puts
// back at once the CONFIG0 bits the part keeps clear, then reads the words back
// against what the erase left before it says OK.
TEST_P(PravexGroupFlow, AnEraseOnlyRunWithConfigLeavesAndChecksTheErasedWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(std::nullopt, [&](sim::SimTarget& chip) {
    PutConfig(chip, {0xFFFEFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  }));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  flows::ProgramRequest request;
  request.options.program = false;
  request.options.partialErase = true;
  request.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const std::vector<std::string> lines =
      flows::DescribePlan(flows::PlanProgram(series_->description, layout_, request.images, request.options));
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("blank CONFIG", 0) == 0; }));
  flows::ProgramOutcome out;
  try {
    out = flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(ChipWord(chip_->Profile().configBase), GetParam().erasedConfig0);
  EXPECT_EQ(ChipWord(chip_->Profile().configBase + 4), 0xFFFFFFFFu);
  EXPECT_EQ(out.layout.config[0], GetParam().erasedConfig0);
}

// With CONFIG0 bit 6 set a Pravex or Trezmo chip boots LDROM code linked at
// 0: a HEX LDROM image's addresses are offsets into LDROM. Rozvek takes them
// as they are.
TEST_P(PravexGroupFlow, ALdromHexImageIsLinkedAtZeroWhereConfig0Bit6IsSet) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool relative = GetParam().seriesId != flows::kSeriesRozvek;
  const auto loader = Bytes(0x80, 7);
  for (uint32_t config0 : {0xFFFEFFFFu, 0xFFFEFFBFu}) {
    SCOPED_TRACE(config0);
    TearDown();
    ASSERT_TRUE(MakeChip(std::nullopt, [&](sim::SimTarget& chip) {
      PutConfig(chip, {config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
    ASSERT_NE(ldrom, nullptr);
    flows::RegionImage image;
    image.kind = flows::kRegionLdrom;
    image.name = "LDROM";
    image.hex = true;
    image.namedRanges = true;
    image.segments = {{0x100, loader}};
    flows::ProgramRequest request;
    request.images = {image};
    request.options.partialErase = true;
    if (relative && (config0 & 0x40u)) {
      ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
      EXPECT_EQ(chip_->Peek(ldrom->base + 0x100, uint32_t(loader.size())), loader);
    } else {
      try {
        flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
        ADD_FAILURE() << "the image was taken";
      } catch (const CICEException& e) {
        EXPECT_STREQ(e.GetText(), "The start address 0x00000100 of Hex file for LDROM programming is out of range.");
      }
      EXPECT_EQ(chip_->Peek(ldrom->base + 0x100, uint32_t(loader.size())), std::vector<uint8_t>(loader.size(), 0xFF));
    }
  }
}

// The connect reads a Rozvek chip's key store (started, its ready bit in the
// high half); the other families have none.
TEST_P(PravexGroupFlow, TheConnectReadsTheKeyStoreOfARozvekChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  if (GetParam().seriesId == flows::kSeriesRozvek)
    EXPECT_EQ((layout_.keyStoreStatus >> 16) & 0x84u, 0x80u) << std::hex << layout_.keyStoreStatus;
  else
    EXPECT_EQ(layout_.keyStoreStatus, 0u);
}

// Pravex's checksum verify: the flash controller sums each region's pages, so
// an old byte beside the image in its last page, which a run without erase
// leaves and the byte compare does not see, fails the run with the region's
// checksum text; erased first, the sum matches. Trezmo and Rozvek have none.
TEST_P(PravexGroupFlow, TheChecksumVerifySeesWhatTheByteCompareDoesNot) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  const bool pravex = GetParam().seriesId == flows::kSeriesPravex;
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  const auto main = Bytes(0x310, 3);
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "erased first" : "without erase");
    ASSERT_TRUE(chip_->Load(aprom->base, std::vector<uint8_t>(0x800, 0xFF)));
    ASSERT_TRUE(chip_->Load(aprom->base + 0x400, std::vector<uint8_t>{0x12, 0x34}));
    flows::ProgramRequest request;
    request.images = {Image(flows::kRegionAprom, "APROM", main)};
    request.options.erase = erase;
    request.options.partialErase = true;
    request.options.checksumVerify = true;
    std::string refusal;
    try {
      EXPECT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
    } catch (const CICEException& e) {
      refusal = e.GetText();
    }
    EXPECT_EQ(refusal, pravex && !erase ? "Checksum Verification of APROM Failed!" : "");
    EXPECT_EQ(chip_->Peek(aprom->base, uint32_t(main.size())), main);
  }
}

// The CONFIG words as the family reads them, and a chip whose words put it in
// security lock: Pravex and Trezmo refuse it at once with the erase question
// (no slower clock tried); the Rozvek connect has no lock test.
TEST_P(PravexGroupFlow, ASecurityLockedChipGetsTheEraseQuestionAtOnce) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(std::nullopt, [&](sim::SimTarget& chip) {
    PutConfig(chip, {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu});
  }));
  uint32_t clock = 4000;
  const flows::ConnectResult r = Connect(&clock);
  EXPECT_EQ(r, flows::ConnectResult::Disconnect);  // Cancel
  ASSERT_EQ(events_.questions.size(), 1u);
  const std::string& asked = events_.questions[0].text;
  if (Row().lock == flows::PravexLock::None) {
    // Rozvek has no lock test: the chip's refusal of the reads is a failure
    // like any other, tried again at lower clocks before the question.
    EXPECT_EQ(asked.find("Target flash is in security lock mode."), std::string::npos) << asked;
    EXPECT_LT(clock, 500u);
  } else {
    EXPECT_NE(asked.find("Target flash is in security lock mode."), std::string::npos) << asked;
    EXPECT_EQ(clock, 4000u);
  }

  // Erasing the locked chip opens it, with CONFIG0 as the family's erase word.
  try {
    ASSERT_EQ(flows::EraseLockedChip(*ice_, series_->description, 3300, clock, &algorithms_, layout_.ramSize, events_,
                                     &layout_),
              flows::EraseResult::Erased);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(ChipWord(chip_->Profile().configBase), GetParam().erasedConfig0);
  EXPECT_FALSE(chip_->IsLocked());
  events_.questions.clear();
  EXPECT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_TRUE(events_.questions.empty());
}

// The flash controller's data register does not answer while the core does:
// the identification fails with the link standing, which is retried at each
// slower clock and then asked about as the chip's failure (erase, connect
// again, disconnect), not taken for a chip the window does not know.
TEST_P(PravexGroupFlow, AnIdentificationFailureWithTheLinkStandingIsRetriedThenAsked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  chip_->FailRegisterReadAt(0x4000C008u);
  uint32_t clock = 4000;
  EXPECT_EQ(Connect(&clock), flows::ConnectResult::Disconnect);  // Cancel
  EXPECT_LT(clock, series_->description.minClockKHz);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("\n\nPress \"Yes\" to try to erase the whole chip"), std::string::npos)
      << events_.questions[0].text;
  EXPECT_EQ(events_.questions[0].text.find("Target flash is unknown."), std::string::npos);
  // The chip answers again: the connect goes through at once.
  chip_->FailRegisterReadAt(std::nullopt);
  events_.questions.clear();
  EXPECT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_TRUE(events_.questions.empty());
}

INSTANTIATE_TEST_SUITE_P(Families, PravexGroupFlow, ::testing::ValuesIn(kFamilyCases),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           return std::string(info.param.family);
                         });

// A Trezmo part with a DATAROM: the window's data flash is the DATAROM, at its
// fixed base with its own small pages, and programs there.
class TrezmoDataRom : public PravexGroupFlow {};

TEST_P(TrezmoDataRom, TheDataFlashRowProgramsTheDataRom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(std::make_pair(0x01647102u, 0x5C90u)));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout* data = layout_.Find(flows::kRegionDataFlash);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->base, 0x400000u);
  EXPECT_EQ(data->size, 0x8000u);
  EXPECT_EQ(data->pageSize, 256u);
  const auto bytes = Bytes(0x345, 4);
  flows::ProgramRequest request;
  request.images = {Image(flows::kRegionDataFlash, "Data Flash", bytes)};
  ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
  EXPECT_EQ(chip_->Peek(0x400000u, uint32_t(bytes.size())), bytes);
}

INSTANTIATE_TEST_SUITE_P(Trezmo, TrezmoDataRom, ::testing::Values(kFamilyCases[1]),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           return std::string(info.param.family);
                         });

// Trezmo and Rozvek chips with an execute-only region: the connect finds it
// active, and a read-back leaves its pages erased while the pages around it
// read as the chip holds them.
struct XomCase {
  FamilyCase family;
  uint32_t productId, deviceId;
  uint32_t recordBase;  // where the chip keeps its region records
};

class PravexGroupXom : public PravexGroupFlow {};

TEST_P(PravexGroupXom, ReadBackLeavesExecuteOnlyPagesErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const XomCase* x = nullptr;
  static const XomCase kXom[] = {
      {kFamilyCases[1], 0x01647102u, 0x5C90u, 0x00200000u},
      {kFamilyCases[2], 0x01B46300u, 0x61B0u, 0x0F200000u},
  };
  for (const XomCase& c : kXom)
    if (c.family.seriesId == GetParam().seriesId) x = &c;
  ASSERT_NE(x, nullptr);
  const auto flash = Bytes(0x20000, 6);
  ASSERT_TRUE(MakeChip(std::make_pair(x->productId, x->deviceId), [&](sim::SimTarget& chip) {
    ASSERT_TRUE(chip.Load(0, flash));
    // Region 0: 4 pages from 0x10000; the other records unused.
    std::vector<uint8_t> records;
    auto put = [&](uint32_t w) {
      for (int b = 0; b < 4; ++b) records.push_back(uint8_t(w >> (8 * b)));
    };
    put(0x10000u), put(4), put(0x12u), put(0xFFFFFFFFu);
    for (int i = 1; i < 4; ++i) put(0xFFFFFFFFu), put(0), put(0x5Au), put(0xFFFFFFFFu);
    ASSERT_TRUE(chip.Load(x->recordBase, records));
  }));
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(GetParam().random), ImageFile(GetParam().flash));
  uint32_t clock = 4000;
  flows::ConnectOptions o;
  o.readBack = true;
  flows::ReadBackBuffers back;
  ASSERT_EQ(flows::ConnectTarget(*ice_, series_->description, algorithms_, layout_, clock, o, events_, &back),
            flows::ConnectResult::Connected);
  const uint32_t page = 1u << layout_.record.pageExp;
  ASSERT_EQ(layout_.xom.size(), 1u);
  EXPECT_EQ(layout_.xom[0].index, 0u);
  EXPECT_EQ(layout_.xom[0].base, 0x10000u);
  EXPECT_EQ(layout_.xom[0].length, 4 * page);
  const std::vector<uint8_t>& aprom = back[flows::kRegionAprom];
  ASSERT_GE(aprom.size(), 0x20000u);
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x10000, aprom.begin()));
  EXPECT_TRUE(
      std::all_of(aprom.begin() + 0x10000, aprom.begin() + 0x10000 + 4 * page, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(flash.begin() + 0x10000 + 4 * page, flash.end(), aprom.begin() + 0x10000 + 4 * page));
  // The region's bytes are still in the chip.
  EXPECT_EQ(chip_->Peek(0x10000, 0x100), std::vector<uint8_t>(flash.begin() + 0x10000, flash.begin() + 0x10100));
}

// A run with a partial erase on a chip whose region 0 (4 pages at 0x10000) is
// active. The region an image meets, or one the run's new settings replace, is
// erased whole (a page erase there is refused); the new settings stand in the
// chip's records and are the chip's regions after the run's reset.
struct XomRunCase {
  const char* what;
  uint32_t imageStart, imageLength;
  uint32_t writeFlag;
  std::array<uint32_t, 4> settings;
  // The regions the chip has after the run: {index, base, pages}.
  std::vector<std::array<uint32_t, 3>> after;
};

TEST_P(PravexGroupXom, ARunErasesTheRegionsInItsWayAndWritesTheNewSettings) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool trezmo = GetParam().seriesId == flows::kSeriesTrezmo;
  const uint32_t productId = trezmo ? 0x01647102u : 0x01B46300u, deviceId = trezmo ? 0x5C90u : 0x61B0u;
  const uint32_t records = trezmo ? 0x00200000u : 0x0F200000u;
  const XomRunCase cases[] = {
      {"an image over the region", 0x0E000u, 0x8000u, 0, {}, {}},
      {"settings replacing the region",
       0x0u,
       0x3000u,
       0x01000003u,
       {0x20000u << 8 | 2, 0x30000u << 8 | 1, 0, 0},
       {{0, 0x20000u, 2}, {1, 0x30000u, 1}}},
      {"a region set without pages",
       0x0u,
       0x3000u,
       0x00000003u,
       {0x20000u << 8 | 0, 0x30000u << 8 | 1, 0, 0},
       {{1, 0x30000u, 1}}},
      // Only the chip setting: no flash page is erased, the region still goes.
      {"settings alone replacing the region",
       0x0u,
       0x0u,
       0x00000001u,
       {0x20000u << 8 | 2, 0, 0, 0},
       {{0, 0x20000u, 2}}},
  };
  for (const XomRunCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    const auto old = Bytes(0x40000, 6);
    ASSERT_TRUE(MakeChip(std::make_pair(productId, deviceId), [&](sim::SimTarget& chip) {
      ASSERT_TRUE(chip.Load(0, old));
      std::vector<uint8_t> record;
      for (uint32_t w : {0x10000u, 4u, 0x12u, 0xFFFFFFFFu})
        for (int b = 0; b < 4; ++b) record.push_back(uint8_t(w >> (8 * b)));
      ASSERT_TRUE(chip.Load(records, record));
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(layout_.xom.size(), 1u);
    const uint32_t page = 1u << layout_.record.pageExp;
    const auto image = Bytes(c.imageLength, 7);
    flows::ProgramRequest request;
    if (c.imageLength) {
      request.images = {Image(flows::kRegionAprom, "APROM", image)};
      request.images[0].segments[0].address = c.imageStart;
    }
    flows::ProgramOptions& o = request.options;
    o.partialErase = true;
    o.config = layout_.config;
    flows::AddPravexGroupXomWrites(Row(), layout_, {c.writeFlag, c.settings}, o);
    flows::ProgramOutcome out;
    const size_t resetsBefore = adapter_->Resets().size();
    try {
      out = flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    ASSERT_TRUE(out.completed);
    // The chip takes the region erase at a reset: a chip reset midway (not the
    // run's last), the chip opened again after it.
    const auto resets = adapter_->Resets();
    bool midway = false;
    for (size_t i = resetsBefore; i + 1 < resets.size(); ++i) midway |= resets[i][0] == 1 && resets[i][1] == 3;
    EXPECT_TRUE(midway);
    // The run's layout already has the regions the chip has after it.
    std::vector<std::array<uint32_t, 3>> left;
    for (const flows::XomSpan& x : out.layout.xom) left.push_back({x.index, x.base, x.length / page});
    EXPECT_EQ(left, c.after);
    EXPECT_EQ(chip_->Peek(c.imageStart, c.imageLength), image);
    // The old region's pages: the image's where it met them, else erased.
    const auto region = chip_->Peek(0x10000, 4 * page);
    for (uint32_t i = 0; i < region.size(); ++i) {
      const uint32_t a = 0x10000 + i;
      const uint8_t want = a >= c.imageStart && a < c.imageStart + c.imageLength ? image[a - c.imageStart] : 0xFF;
      ASSERT_EQ(region[i], want) << std::hex << a;
    }
    // Pages beyond the image and the region kept what they held.
    EXPECT_EQ(chip_->Peek(0x38000, 0x100), std::vector<uint8_t>(old.begin() + 0x38000, old.begin() + 0x38100));
    // The records as the chip holds them.
    for (uint32_t i = 0; i < 4 && c.writeFlag; ++i) {
      const bool set = (c.writeFlag & (1u << i)) && (c.settings[i] & 0xFFu);
      const uint32_t want[4] = {set ? c.settings[i] >> 8 : 0xFFFFFFFFu, set ? c.settings[i] & 0xFFu : 0u,
                                set ? ((c.writeFlag >> (24 + i)) & 1u ? 0x50u : 0x12u) : 0x5Au, 0xFFFFFFFFu};
      for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(ChipWord(records + 16 * i + 4 * w), want[w]) << i << "/" << w;
    }
    // The chip, connected again, shows the regions the run left.
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    std::vector<std::array<uint32_t, 3>> after;
    for (const flows::XomSpan& x : layout_.xom) after.push_back({x.index, x.base, x.length / page});
    EXPECT_EQ(after, c.after);
    // A next run in that layout, without a connect, programs over the regions
    // the first one left: they are erased whole first.
    flows::ProgramRequest next;
    next.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x40000, 8))};
    next.options.partialErase = true;
    try {
      flows::ProgramChip(*ice_, series_->description, algorithms_, out.layout, next, events_);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(0, 0x40000), Bytes(0x40000, 8));
    // The chip, connected again, has no regions left.
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    EXPECT_TRUE(layout_.xom.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(TrezmoRozvek, PravexGroupXom, ::testing::Values(kFamilyCases[1], kFamilyCases[2]),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           return std::string(info.param.family);
                         });

// Trezmo and Rozvek parts split APROM into two banks for a run that programs
// bank 1: each bank's image goes to its own half of the flash.
class PravexGroupBank1 : public PravexGroupFlow {};

TEST_P(PravexGroupBank1, EachBanksImageGoesToItsHalfOfTheFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // The Trezmo default chip's 0x3C00 part has one bank.
  const bool trezmo = GetParam().seriesId == flows::kSeriesTrezmo;
  ASSERT_TRUE(MakeChip(trezmo ? std::make_pair(0x01647102u, 0x5C90u) : std::make_pair(0x01B46300u, 0x61B0u)));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  flows::ChipLayout split;
  ASSERT_TRUE(flows::PravexGroupBankLayout(Row(), layout_, split));
  const flows::RegionLayout* bank0 = split.Find(flows::kRegionAprom);
  const flows::RegionLayout* bank1 = split.Find(flows::kRegionAprom1);
  ASSERT_NE(bank0, nullptr);
  ASSERT_NE(bank1, nullptr);
  EXPECT_EQ(bank0->size, split.record.flashSize / 2);
  EXPECT_EQ(bank1->base, split.record.flashSize / 2);
  EXPECT_EQ(bank1->size, split.record.flashSize / 2);
  const auto first = Bytes(0x1805, 11), second = Bytes(0x2233, 12);
  flows::ProgramRequest request;
  request.images = {Image(flows::kRegionAprom, "APROM", first), Image(flows::kRegionAprom1, "APROM BANK1", second)};
  ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, split, request, events_).completed);
  EXPECT_EQ(chip_->Peek(0, uint32_t(first.size())), first);
  EXPECT_EQ(chip_->Peek(bank1->base, uint32_t(second.size())), second);
  const auto between = chip_->Peek(uint32_t(first.size()), 0x1000);
  EXPECT_EQ(std::count(between.begin(), between.end(), 0xFF), 0x1000);
  // An image larger than a bank no longer fits bank 0.
  request.images = {Image(flows::kRegionAprom, "APROM", Bytes(bank0->size + 4, 13))};
  EXPECT_THROW(flows::ProgramChip(*ice_, series_->description, algorithms_, split, request, events_), CICEException);
}

INSTANTIATE_TEST_SUITE_P(TrezmoRozvek, PravexGroupBank1, ::testing::Values(kFamilyCases[1], kFamilyCases[2]),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           return std::string(info.param.family);
                         });

// A partial erase lists the pages an image covers but those of an active
// execute-only span, which refuse the page erase.
TEST(PravexGroupPlan, APartialEraseLeavesExecuteOnlyPagesOutOfItsList) {
  const flows::FamilyDescription d = flows::PravexFamilyDescription(flows::TrezmoRow());
  flows::ChipLayout layout;
  ASSERT_TRUE(d.partLayout(0x01647102u, 0x5C90u, 0, layout));
  layout.xom = {{0, 0x10000u, 4 * 0x800u}};
  flows::RegionImage image;
  image.kind = flows::kRegionAprom;
  image.name = "APROM";
  image.segments.push_back({0xE000u, std::vector<uint8_t>(0x5000, 0x11)});
  flows::ProgramOptions o;
  o.partialErase = true;
  const flows::ProgramPlan plan = flows::PlanProgram(d, layout, {image}, o);
  std::vector<uint32_t> erased;
  for (const flows::Step& step : plan.steps)
    if (const auto* e = std::get_if<flows::step::Erase>(&step))
      erased.insert(erased.end(), e->pages.begin(), e->pages.end());
  EXPECT_EQ(erased, (std::vector<uint32_t>{0xE000u, 0xE800u, 0xF000u, 0xF800u, 0x12000u, 0x12800u}));

  // Without a span every page the image covers is erased.
  layout.xom.clear();
  erased.clear();
  for (const flows::Step& step : flows::PlanProgram(d, layout, {image}, o).steps)
    if (const auto* e = std::get_if<flows::step::Erase>(&step))
      erased.insert(erased.end(), e->pages.begin(), e->pages.end());
  EXPECT_EQ(erased.size(), 10u);
}

// A Rozvek run that writes CONFIG on a chip whose words held a lock when it
// connected ends with the chip reset, so that the chip takes the new words;
// an open chip, a run without CONFIG and an erase alone end as before.
TEST(PravexGroupPlan, RozvekResetsAChipFoundLockedOnceItsConfigIsWritten) {
  const flows::FamilySeries series = *flows::SeriesOf(flows::kSeriesRozvek);
  constexpr std::array<uint32_t, 4> kOpen{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  struct Case {
    const char* name;
    std::array<uint32_t, 4> was;
    bool config, program, reset;
  } cases[] = {
      {"open", kOpen, true, true, false},
      {"security lock", {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}, true, true, true},
      {"advanced lock", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A00u, 0xFFFFFFFFu}, true, true, true},
      {"key-store lock", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF005Au, 0xFFFFFFFFu}, true, true, true},
      {"locked, no CONFIG", {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}, false, true, false},
      {"locked, erase alone", {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flows::ChipLayout chip;
    chip.config = c.was;
    flows::FamilyJob job;
    job.family = flows::RozvekJobChoice{};
    flows::ProgramRequest request;
    request.options.program = c.program;
    if (c.config) request.options.config = kOpen;
    series.hooks.shapeRequest(chip, job, request);
    EXPECT_EQ(request.options.resetAfter, c.reset);
  }
}

// Trezmo parts whose lock also rests on CONFIG2: CONFIG0 open but CONFIG2's lock
// byte closed is a locked chip.
// Trezmo names a data flash that fails its compare with its own text (2616);
// Pravex and Rozvek with the common one (2240).
TEST(PravexGroupTexts, TrezmoNamesItsDataFlashVerifyWithItsOwnText) {
  struct Case {
    uint32_t series;
    int kind;
    unsigned id;
  } const cases[] = {{flows::kSeriesTrezmo, flows::kRegionDataFlash, IDS_FAILED_TO_VERIFY_DFLASH},
                     {flows::kSeriesTrezmo, flows::kRegionDataFlashInAprom, IDS_FAILED_TO_VERIFY_DFLASH},
                     {flows::kSeriesPravex, flows::kRegionDataFlashInAprom, IDS_FAILED_TO_VERIFY_NVM},
                     {flows::kSeriesRozvek, flows::kRegionDataFlashInAprom, IDS_FAILED_TO_VERIFY_NVM}};
  for (const Case& c : cases)
    EXPECT_EQ(flows::RegionTextsOf(flows::SeriesOf(c.series)->description.program, c.kind).verify.id, c.id)
        << c.series << " " << c.kind;
}

TEST(PravexGroupLock, TrezmoChecksConfig2WhereThePartHasIt) {
  const flows::PravexFamilyRow& t = flows::TrezmoRow();
  EXPECT_TRUE(flows::PravexLockedAtConnect(t, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0}, true));
  EXPECT_FALSE(flows::PravexLockedAtConnect(t, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0}, false));
  EXPECT_FALSE(flows::PravexLockedAtConnect(t, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0}, true));
  EXPECT_TRUE(flows::PravexLockedAtConnect(t, {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0}, true));
  // Pravex knows CONFIG0 only, Rozvek nothing at connect.
  EXPECT_FALSE(flows::PravexLockedAtConnect(flows::PravexRow(), {0xFFFFFFFFu, 0, 0, 0}, true));
  EXPECT_TRUE(flows::PravexLockedAtConnect(flows::PravexRow(), {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0}, true));
  EXPECT_FALSE(flows::PravexLockedAtConnect(flows::RozvekRow(), {0, 0, 0, 0}, true));
}

// After programming, a Trezmo-coded part is locked unless CONFIG0 bits 1 and 11
// are set and CONFIG2's lock byte is open; a Pravex-coded part by CONFIG0 bit 1.
TEST(PravexGroupLock, TrezmoAfterProgramFollowsThePartsCode) {
  const flows::FamilySeries series = *flows::SeriesOf(flows::kSeriesTrezmo);
  flows::ChipLayout trezmo, pravex;
  trezmo.record.seriesName = "Trezmo";
  pravex.record.seriesName = "Pravex";
  struct Case {
    std::array<uint32_t, 4> config;
    bool trezmoLocked, pravexLocked;
  } cases[] = {
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, false, false},
      {{0xFFFFF7FFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, false},
      {{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, true},
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.config[0] << " " << c.config[2]);
    EXPECT_EQ(series.hooks.LockedAfterProgram(trezmo, c.config), c.trezmoLocked);
    EXPECT_EQ(series.hooks.LockedAfterProgram(pravex, c.config), c.pravexLocked);
  }
}

// A part of the 0x3C00 group belongs to Trezmo with a product id of 0x016471xx
// and to Pravex otherwise; the other family offers the switch.
struct PartCase {
  uint32_t productId, deviceId;
  uint32_t seriesId;  // the window connecting
  bool belongs;
  int chipType;  // the code the adapter is told from then on
};

TEST(PravexGroupIdentify, The3C00GroupIsSplitByProductId) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Pravex.a"))) GTEST_SKIP() << "target images not built";
  const PartCase cases[] = {
      {0x00845400u, 0x3C80u, flows::kSeriesPravex, true, 0x402},
      {0x00845400u, 0x3C80u, flows::kSeriesTrezmo, false, 0x40A},
      // The Trezmo window's parts that the catalogue names Pravex take Pravex's code.
      {0x01647100u, 0x3C80u, flows::kSeriesTrezmo, true, 0x402},
      {0x01647100u, 0x3C80u, flows::kSeriesPravex, false, 0x402},
      {0x01647102u, 0x5C90u, flows::kSeriesTrezmo, true, 0x40A},
      {0x01B46300u, 0x61B0u, flows::kSeriesPravex, false, 0x402},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.productId << "/" << c.deviceId << " in " << std::dec
                                      << c.seriesId);
    std::optional<sim::ChipProfile> profile;
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.productId == c.productId && k.deviceId == c.deviceId) profile = sim::ChipForPart(k);
    ASSERT_TRUE(profile.has_value());
    auto chip = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const flows::PravexFamilyRow& row = *flows::FindPravexFamily(c.seriesId);
    const flows::FamilySeries series = *flows::SeriesOf(c.seriesId);
    std::unique_ptr<CICE> ice = series.hooks.newAdapter();
    ice->Open(0);
    ASSERT_TRUE(ice->IsOpen());
    ice->SetClockAndPower(1000, 3300, true);
    flows::PrepareTarget(*ice, series.description);
    flows::ChipLayout layout;
    const flows::IdentifyResult r = flows::IdentifyPravexFamilyChip(*ice, row, layout);
    if (c.belongs) {
      EXPECT_EQ(r.identity, flows::Identity::Belongs);
      EXPECT_EQ(layout.partCode, c.deviceId);
      EXPECT_EQ(layout.productId, c.productId);
      EXPECT_EQ(ice->GetChipType(), c.chipType);
    } else {
      EXPECT_EQ(r.identity, flows::Identity::OtherSeries);
    }
    ice.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
}

}  // namespace
}  // namespace quillon::test
