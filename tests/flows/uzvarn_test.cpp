// The Uzvarn, Mervozal and Lavrixen windows' record on their simulated chips:
// connect and identify the standard and the Vexlin kind, program and verify
// read in the simulated chip's own memory, the boot-lock and lock refusals and
// the erase that frees the chip, a chip of another series, the execute-only
// regions a Vexlin chip keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "catalogue/part_tables.hpp"
#include "common/hex_bin_file.hpp"
#include "flows/connect.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/program.hpp"
#include "flows/region_offset.hpp"
#include "flows/target_watch.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

constexpr const char* kFlash = "FlashAlgorithm_Wozrik.a";
constexpr const char* kRandom = "RandAlgorithm_Wozrik.a";

struct ChipCase {
  const char* chip;  // the simulator's chip
  uint32_t seriesId;
  bool vexlin;
};

void PrintTo(const ChipCase& c, std::ostream* out) { *out << c.chip; }

const ChipCase kChips[] = {
    {"Uzvarn", flows::kSeriesUzvarn, false},
    {"Vexlin", flows::kSeriesUzvarn, true},
    {"Mervozal", flows::kSeriesMervozal, false},
    {"Lavrixen", flows::kSeriesLavrixen, false},
};

class UzvarnFlow : public ::testing::TestWithParam<ChipCase> {
 protected:
  bool MakeChip(const char* name, uint32_t seriesId, const std::function<void(sim::SimTarget&)>& adjust = nullptr,
                const std::function<void(sim::ChipProfile&)>& shape = nullptr) {
    std::optional<sim::ChipProfile> profile = sim::FindChip(name);
    if (!profile) return false;
    if (shape) shape(*profile);
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (adjust) adjust(*chip_);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::SeriesOf(seriesId);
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
    return std::filesystem::exists(ImageFile(kFlash)) && std::filesystem::exists(ImageFile(kRandom));
  }
  flows::ConnectResult Connect(uint32_t* clock = nullptr, flows::ReadBackBuffers* back = nullptr) {
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(kRandom), ImageFile(kFlash));
    uint32_t start = 4000;
    uint32_t& c = clock ? *clock : start;
    flows::ConnectOptions o;
    o.readBack = back != nullptr;
    return flows::ConnectTarget(*ice_, series_->description, algorithms_, layout_, c, o, events_, back);
  }
  static flows::RegionImage Image(int kind, const char* name, const std::vector<uint8_t>& data) {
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
  // The execute-only record of region 0: 4 pages at 0x10000.
  static std::vector<uint8_t> RegionZeroRecord() {
    std::vector<uint8_t> records;
    for (uint32_t w : {0u, 0x10000u, 4u, 0xFFFFFFFFu})
      for (int b = 0; b < 4; ++b) records.push_back(uint8_t(w >> (8 * b)));
    return records;
  }
  // The run's refusal, "" when it completed.
  std::string RunRefusal(const flows::ProgramRequest& request) {
    try {
      return flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed
                 ? std::string()
                 : "stopped";
    } catch (const CICEException& e) {
      return e.GetText();
    }
  }
  static void PutConfig(sim::SimTarget& chip, std::array<uint32_t, 4> words) {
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

// Connect, program and verify: the chip holds the images where its regions
// are and the rest of APROM erased; the kind is the chip's.
TEST_P(UzvarnFlow, ProgramsAndVerifiesTheChipsRegions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(GetParam().chip, GetParam().seriesId));
  ASSERT_TRUE(chip_->Load(0x3000, Bytes(0x100, 9)));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << (events_.questions.empty() ? "" : events_.questions[0].text);
  EXPECT_EQ(flows::IsVexlinKind(layout_), GetParam().vexlin);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(ldrom, nullptr);
  EXPECT_EQ(ldrom->base, 0x100000u);

  const auto main = Bytes(0x1A31, 1), loader = Bytes(0x311, 2);
  flows::ProgramRequest request;
  request.images = {Image(flows::kRegionAprom, "APROM", main), Image(flows::kRegionLdrom, "LDROM", loader)};
  flows::ProgramOutcome out = flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(aprom->base, uint32_t(main.size())), main);
  EXPECT_EQ(chip_->Peek(ldrom->base, uint32_t(loader.size())), loader);
  const auto rest = chip_->Peek(aprom->base + uint32_t(main.size()), 0x4000);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), 0xFF), 0x4000);
  // The chip erase left CONFIG2's boot-lock byte open.
  EXPECT_EQ(ChipWord(0x300008) & 0xFF00u, 0x5A00u);
}

// The connect of the Vexlin kind runs the random algorithm's key exchange and
// reads the chip through the transfer key; the standard kind reads it plain.
// Either way the read-back is what the chip holds.
TEST_P(UzvarnFlow, TheConnectReadsTheVexlinKindThroughTheTransferKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(GetParam().chip, GetParam().seriesId));
  const auto main = Bytes(0x1800, 11), loader = Bytes(0x200, 12);
  ASSERT_TRUE(chip_->Load(0x0, main));
  ASSERT_TRUE(chip_->Load(0x100000, loader));
  flows::ReadBackBuffers back;
  ASSERT_EQ(Connect(nullptr, &back), flows::ConnectResult::Connected)
      << (events_.questions.empty() ? "" : events_.questions[0].text);
  EXPECT_EQ(algorithms_.keyFresh, GetParam().vexlin);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_TRUE(aprom && ldrom);
  ASSERT_EQ(back[flows::kRegionAprom].size(), aprom->size);
  ASSERT_EQ(back[flows::kRegionLdrom].size(), ldrom->size);
  EXPECT_EQ(back[flows::kRegionAprom], chip_->Peek(aprom->base, aprom->size));
  EXPECT_EQ(back[flows::kRegionLdrom], chip_->Peek(ldrom->base, ldrom->size));
  EXPECT_TRUE(std::equal(main.begin(), main.end(), back[flows::kRegionAprom].begin()));
}

// A partial erase with CONFIG words: the CONFIG page is erased too and takes
// the new words. Both kinds erase APROM whole from its offset (the standard
// kind each region in two halves), so what an older image left past the new
// one reads erased. The CONFIG item (0x300000) carries the bit the Vexlin
// kind's list uses to name an execute-only region (base | 0x200000); it is
// still a page.
TEST_P(UzvarnFlow, APartialEraseWritesTheConfigWordsBesideTheImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto kept = Bytes(0x1000, 21), main = Bytes(0x1804, 22);
  ASSERT_TRUE(MakeChip(GetParam().chip, GetParam().seriesId, [&](sim::SimTarget& chip) {
    ASSERT_TRUE(chip.Load(0x8000, kept));
    PutConfig(chip, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0x0F0F0F0Fu});
  }));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const std::array<uint32_t, 4> words{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  flows::ProgramRequest request;
  request.images = {Image(flows::kRegionAprom, "APROM", main)};
  request.options.partialErase = true;
  request.options.config = words;
  const size_t resetsBefore = adapter_->Resets().size();
  ASSERT_EQ(RunRefusal(request), "");
  // The standard kind writes its CONFIG words in two steps, the chip reset
  // (1, 0, 0, 0) between them; the Vexlin kind in one.
  const auto resets = adapter_->Resets();
  const auto between = std::count_if(resets.begin() + static_cast<std::ptrdiff_t>(resetsBefore), resets.end(),
                                     [](const auto& r) { return r[0] == 1 && r[1] == 0 && r[2] == 0 && r[3] == 0; });
  EXPECT_EQ(between, GetParam().vexlin ? 0 : 1);
  EXPECT_EQ(chip_->Peek(0, uint32_t(main.size())), main);
  EXPECT_EQ(chip_->Peek(0x8000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  if (!GetParam().vexlin) {
    // APROM in two halves, then the CONFIG page.
    std::vector<uint32_t> erase;
    for (const auto& [event, value] : events_.posts)
      if (event == flows::ProgressEvent::ErasePercent) erase.push_back(value);
    ASSERT_EQ(erase.size(), 3u);
    EXPECT_EQ(erase.back(), 100u);
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ChipWord(0x300000 + 4 * i), words[i]) << "CONFIG" << i;
}

INSTANTIATE_TEST_SUITE_P(Uzvarn, UzvarnFlow, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.chip); });

class UzvarnLock : public UzvarnFlow {
 protected:
  // A fresh Uzvarn chip holding `old` in APROM under a KPROM key record (key
  // 11111111 22222222 33333333, 7 wrong keys per power-on), connected.
  void ConnectKeyProtectedChip(const std::vector<uint8_t>& old, uint32_t powerOnLimit) {
    TearDown();
    events_.questions.clear();
    events_.answers.clear();
    ASSERT_TRUE(MakeChip("Uzvarn", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) {
      ASSERT_TRUE(chip.Load(0, old));
      std::vector<uint8_t> record;
      for (uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u, powerOnLimit, 7u, 0xFFFFFFFFu})
        for (int b = 0; b < 4; ++b) record.push_back(uint8_t(w >> (8 * b)));
      ASSERT_TRUE(chip.Load(0x301000, record));
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  }
};

// CONFIG2's boot-lock byte is tested before CONFIG0's lock bit; either refuses
// at once (no slower clock) with the erase question, and the erase frees the
// chip with the byte open again.
TEST_F(UzvarnLock, BootLockComesBeforeLockAndTheEraseFreesTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    std::array<uint32_t, 4> words;
    const char* text;
  };
  const Case cases[] = {
      {{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, "Target flash is in security boot lock mode."},
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF005Au, 0xFFFFFFFFu}, "Target flash is in security boot lock mode."},
      {{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFF5AFFu, 0xFFFFFFFFu}, "Target flash is in security lock mode."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    events_.questions.clear();
    ASSERT_TRUE(MakeChip("Uzvarn", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) { PutConfig(chip, c.words); }));
    uint32_t clock = 4000;
    EXPECT_EQ(Connect(&clock), flows::ConnectResult::Disconnect);  // Cancel
    ASSERT_EQ(events_.questions.size(), 1u);
    EXPECT_NE(events_.questions[0].text.find(c.text), std::string::npos) << events_.questions[0].text;
    EXPECT_EQ(clock, 4000u);

    try {
      ASSERT_EQ(flows::EraseLockedChip(*ice_, series_->description, 3300, clock, &algorithms_, layout_.ramSize, events_,
                                       &layout_),
                flows::EraseResult::Erased);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(ChipWord(0x300008) & 0xFF00u, 0x5A00u);
    EXPECT_EQ(ChipWord(0x300000) & 0x2u, 0x2u);
    events_.questions.clear();
    EXPECT_EQ(Connect(), flows::ConnectResult::Connected);
    EXPECT_TRUE(events_.questions.empty());
  }
}

// The standard kind's two CONFIG writes leave the words asked for, whatever
// bits CONFIG2 has where the first write's 0x5A5A has them clear, and whatever
// the chip held before: after a whole-chip erase, a partial one, or none.
TEST_F(UzvarnLock, EveryConfig2ValueIsWrittenThroughTheTwoWrites) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    bool erase, partial;
    uint32_t config2;
  };
  const Case cases[] = {
      {"whole-chip erase", true, false, 0xFFFF5AFFu},
      {"partial erase", true, true, 0xFFFF5AA5u},
      {"no erase", false, false, 0x12345A78u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    ASSERT_TRUE(MakeChip("Uzvarn", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) {
      PutConfig(chip, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0x0F0F0F0Fu});
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const std::array<uint32_t, 4> words{0xFFFFFF7Fu, 0xFFFFFFFFu, c.config2, 0xFFFFFFF0u};
    flows::ProgramRequest request;
    request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x200, 5))};
    request.options.erase = c.erase;
    request.options.partialErase = c.partial;
    request.options.config = words;
    ASSERT_EQ(RunRefusal(request), "");
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ChipWord(0x300000 + 4 * i), words[i]) << "CONFIG" << i;
  }
}

// A Mervozal chip in the Uzvarn window is another series': the switch is asked
// for by name, and No leaves the chip untouched.
TEST_F(UzvarnLock, AChipOfAnotherSeriesNamesIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Mervozal", flows::kSeriesUzvarn));
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Mervozal"), std::string::npos) << events_.questions[0].text;
}

// A Vexlin chip with an execute-only region: the connect finds it, the
// read-back leaves its pages erased and reads those around it.
TEST_F(UzvarnLock, VexlinReadBackLeavesExecuteOnlyPagesErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto flash = Bytes(0x20000, 6);
  ASSERT_TRUE(MakeChip("Vexlin", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) {
    ASSERT_TRUE(chip.Load(0, flash));
    std::vector<uint8_t> records;
    auto put = [&](uint32_t w) {
      for (int b = 0; b < 4; ++b) records.push_back(uint8_t(w >> (8 * b)));
    };
    // Records {region, base, pages of 4 KiB, flag}: region 0 only.
    put(0), put(0x10000u), put(4), put(0xFFFFFFFFu);
    for (int i = 1; i < 4; ++i) put(0xFFFFFFFFu), put(0xFFFFFFFFu), put(0xFFFFFFFFu), put(0xFFFFFFFFu);
    ASSERT_TRUE(chip.Load(0x200000, records));
  }));
  flows::ReadBackBuffers back;
  ASSERT_EQ(Connect(nullptr, &back), flows::ConnectResult::Connected);
  ASSERT_EQ(layout_.xom.size(), 1u);
  EXPECT_EQ(layout_.xom[0].base, 0x10000u);
  EXPECT_EQ(layout_.xom[0].length, 4 * flows::kUzvarnXomPage);
  const std::vector<uint8_t>& aprom = back[flows::kRegionAprom];
  ASSERT_GE(aprom.size(), 0x20000u);
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x10000, aprom.begin()));
  EXPECT_TRUE(std::all_of(aprom.begin() + 0x10000, aprom.begin() + 0x14000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(flash.begin() + 0x14000, flash.end(), aprom.begin() + 0x14000));
}

// Which regions the connect reads through the transfer key: every region of a
// Vexlin-kind chip but APROM in the Lavrixen series, which keeps no execute-only
// regions and reads it plain; nothing of the standard kind.
TEST(UzvarnConnectKey, KeysEveryVexlinRegionButTheLavrixenApromAndNothingElse) {
  flows::ChipLayout vexlin, standard;
  vexlin.record.variant = flows::kVexlinKind;
  struct Case {
    const flows::ChipLayout* chip;
    uint32_t seriesId;
    int kind;
    bool keyed;
  };
  const Case cases[] = {
      {&vexlin, flows::kSeriesUzvarn, flows::kRegionAprom, true},
      {&vexlin, flows::kSeriesUzvarn, flows::kRegionLdrom, true},
      {&vexlin, flows::kSeriesMervozal, flows::kRegionAprom, true},
      {&vexlin, flows::kSeriesLavrixen, flows::kRegionAprom, false},
      {&vexlin, flows::kSeriesLavrixen, flows::kRegionLdrom, true},
      {&vexlin, flows::kSeriesLavrixen, flows::kRegionDataFlashInAprom, true},
      {&vexlin, flows::kSeriesLavrixen, flows::kRegionSprom, true},
      {&standard, flows::kSeriesUzvarn, flows::kRegionAprom, false},
      {&standard, flows::kSeriesLavrixen, flows::kRegionLdrom, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seriesId << " kind " << c.kind << (c.chip == &vexlin ? " Vexlin" : ""));
    EXPECT_EQ(flows::UzvarnConnectReadsKeyed(*c.chip, c.seriesId, c.kind), c.keyed);
    const flows::FamilyDescription d = flows::SeriesOf(c.seriesId)->description;
    ASSERT_TRUE(d.connectReadsPlain);
    EXPECT_EQ(d.connectReadsPlain(*c.chip, c.kind), !c.keyed);
  }
}

// A Lavrixen chip of the Vexlin kind: the connect runs the key exchange, reads
// its APROM plain and LDROM through the key, and what it read back is what the
// simulated chip holds in each region.
TEST_F(UzvarnLock, TheLavrixenVexlinConnectReadsWhatTheChipHolds) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto main = Bytes(0x2345, 31), loader = Bytes(0x456, 32);
  ASSERT_TRUE(MakeChip(
      "Lavrixen", flows::kSeriesLavrixen,
      [&](sim::SimTarget& chip) {
        ASSERT_TRUE(chip.Load(0x0, main));
        ASSERT_TRUE(chip.Load(0x100000, loader));
      },
      [](sim::ChipProfile& p) {
        p.fixedWords.push_back({flows::kUzvarnKindWord, 1u});
      }));
  flows::ReadBackBuffers back;
  ASSERT_EQ(Connect(nullptr, &back), flows::ConnectResult::Connected)
      << (events_.questions.empty() ? "" : events_.questions[0].text);
  ASSERT_TRUE(flows::IsVexlinKind(layout_));
  EXPECT_TRUE(algorithms_.keyFresh);
  EXPECT_TRUE(layout_.xom.empty());
  EXPECT_TRUE(series_->description.connectReadsPlain(layout_, flows::kRegionAprom));
  EXPECT_FALSE(series_->description.connectReadsPlain(layout_, flows::kRegionLdrom));
  size_t compared = 0;
  for (const flows::RegionLayout& r : layout_.regions) {
    const auto read = back.find(r.kind);
    if (read == back.end() || r.size == 0) continue;
    SCOPED_TRACE(r.kind);
    ASSERT_EQ(read->second.size(), r.size);
    EXPECT_EQ(read->second, chip_->Peek(r.base, r.size));
    ++compared;
  }
  EXPECT_GE(compared, 2u);
  EXPECT_TRUE(std::equal(main.begin(), main.end(), back[flows::kRegionAprom].begin()));
  EXPECT_TRUE(std::equal(loader.begin(), loader.end(), back[flows::kRegionLdrom].begin()));
}

// A chip whose KPROM holds a key: a partial erase and program opens it with the
// key first; without the key or with a wrong one the run ends before anything
// is erased, and the chip's flash keeps what it held.
TEST_F(UzvarnLock, AKeyProtectedChipIsProgrammedOnlyWithItsKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto old = Bytes(0x2000, 4), main = Bytes(0x1200, 5);
  struct Case {
    std::optional<std::array<uint32_t, 3>> key;
    bool batch;
    bool programs;
    const char* refusal;
  };
  // Without a key, and no one to ask for it, the chip stays shut; a batch is
  // never asked and needs the key of the program options.
  const Case cases[] = {
      {std::nullopt, false, false, "Target flash is in KPROM write-protection mode."},
      {std::nullopt, true, false, "Can not load unlock key setting! Please set unlock key in Options."},
      {std::array<uint32_t, 3>{0x11111111u, 0x22222222u, 0x33333334u}, false, false,
       "Key not matched! Can not update flash data."},
      {std::array<uint32_t, 3>{0x11111111u, 0x22222222u, 0x33333333u}, false, true, ""},
      {std::array<uint32_t, 3>{0x11111111u, 0x22222222u, 0x33333333u}, true, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.programs << c.batch);
    ASSERT_NO_FATAL_FAILURE(ConnectKeyProtectedChip(old, 3));
    flows::ProgramRequest request;
    request.images = {Image(flows::kRegionAprom, "APROM", main)};
    request.options.partialErase = true;
    request.options.unlockKey = c.key;
    request.options.batch = c.batch;
    if (c.programs) {
      ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
      EXPECT_EQ(chip_->Peek(0, uint32_t(main.size())), main);
    } else {
      try {
        flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
        ADD_FAILURE() << "programmed without the key";
      } catch (const CICEException& e) {
        EXPECT_STREQ(e.GetText(), c.refusal);
      }
      EXPECT_EQ(chip_->Peek(0, uint32_t(old.size())), old);
    }
  }
}

// The key is needed for what the status word says it guards; a secure key
// counts when the planned CONFIG0 boots from APROM (bit 7), where its
// information block goes.
TEST(UzvarnKeyRule, TheSecureKeyNeedsTheKeyWhenTheChipBootsFromAprom) {
  auto plan = [](bool secureKey, std::optional<uint32_t> config0) {
    flows::ProgramPlan p;
    if (config0) {
      std::vector<uint8_t> bytes(16, 0xFF);
      for (int b = 0; b < 4; ++b) bytes[size_t(b)] = uint8_t(*config0 >> (8 * b));
      p.steps.push_back(flows::step::Program{flows::kRegionConfig, "CONFIG", 0x300000, bytes});
    }
    if (secureKey)
      p.steps.push_back(
          flows::step::Program{flows::kRegionArea, "Secure Key", 0x0060C100u, std::vector<uint8_t>(36, 0x5A)});
    return p;
  };
  struct Case {
    uint32_t status;
    bool secureKey;
    std::optional<uint32_t> config0;
    bool needed;
  };
  const Case cases[] = {
      {0x12u, true, 0xFFFFFFFFu, true},    // guarded, key, boots from APROM
      {0x12u, true, 0xFFFFFF7Fu, false},   // boots from LDROM
      {0x12u, false, 0xFFFFFFFFu, false},  // no key written
      {0x02u, true, 0xFFFFFFFFu, false},   // APROM not guarded
      {0x10u, true, 0xFFFFFFFFu, false},   // the key was given since the reset
      {0x12u, true, std::nullopt, false},  // no CONFIG0 planned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.secureKey << " " << c.config0.value_or(0));
    EXPECT_EQ(flows::UzvarnPlanNeedsKey(c.status, plan(c.secureKey, c.config0)), c.needed);
  }
}

// The key is asked for what a family counts as guarded: LDROM only where the
// family says so, never a data flash or a serial number alone (no field
// names them), the whole chip wherever the status guards anything; the
// status's "key needed" bit is not asked first.
TEST(UzvarnKeyRule, TheKeyGoesByWhatTheFamilyCountsAsGuarded) {
  using flows::KeyGuardedChoice;
  auto only = [](bool KeyGuardedChoice::*field) {
    KeyGuardedChoice c;
    c.*field = true;
    return c;
  };
  struct Case {
    uint32_t status;
    KeyGuardedChoice choice;
    bool ldromGuarded;
    bool needed;
  };
  const Case cases[] = {
      {0x10u, only(&KeyGuardedChoice::aprom), false, true},   // bit 4 guards APROM, bit 1 clear
      {0x12u, only(&KeyGuardedChoice::ldrom), true, true},    // the Uzvarn family counts LDROM
      {0x12u, only(&KeyGuardedChoice::ldrom), false, false},  // the Tixmar series does not
      {0x12u, only(&KeyGuardedChoice::kprom), false, true},
      {0x12u, only(&KeyGuardedChoice::xom), true, true},
      {0x12u, only(&KeyGuardedChoice::secureKeyBootsFromAprom), true, true},
      {0x12u, only(&KeyGuardedChoice::config), true, false},  // CONFIG needs bit 5
      {0x22u, only(&KeyGuardedChoice::config), true, true},
      {0x12u, only(&KeyGuardedChoice::sprom), true, false},  // SPROM needs bit 6
      {0x42u, only(&KeyGuardedChoice::sprom), false, true},
      {0x62u, only(&KeyGuardedChoice::aprom), true, false},      // APROM needs bit 4
      {0x40u, only(&KeyGuardedChoice::wholeChip), false, true},  // any guard at all
      {0x06u, only(&KeyGuardedChoice::wholeChip), true, false},  // no guard
      {0x72u, KeyGuardedChoice{}, true, false},                  // a data flash or serial number alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status << " ldrom " << c.ldromGuarded << " case " << (&c - cases));
    EXPECT_EQ(flows::KeyGuardsChoice(c.status, c.choice, c.ldromGuarded), c.needed);
  }
}

// A chip past its power-on count takes no key: the user is offered the
// whole-chip erase that empties the KPROM (OK), or the chip stays as it was.
TEST_F(UzvarnLock, PastThePowerOnCountOnlyTheWholeChipEraseOpensTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto old = Bytes(0x2000, 6);
  struct Case {
    flows::Answer answer;
    const char* refusal;
    bool erased;
  };
  const Case cases[] = {{flows::Answer::Cancel, "Target flash is in KPROM write-protection mode.", false},
                        {flows::Answer::Ok, "About to reset target chip!", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.erased);
    // No power-on with a wrong key allowed.
    ASSERT_NO_FATAL_FAILURE(ConnectKeyProtectedChip(old, 0));
    flows::ProgramRequest request;
    request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x1200, 7))};
    request.options.partialErase = true;
    // A wrong key uses up the power-on count.
    request.options.unlockKey = std::array<uint32_t, 3>{1u, 2u, 3u};
    EXPECT_EQ(RunRefusal(request), "Key not matched! Can not update flash data.");
    request.options.unlockKey.reset();
    events_.answers.push_back(c.answer);
    const std::string refusal = RunRefusal(request);
    EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    ASSERT_FALSE(events_.questions.empty());
    EXPECT_EQ(events_.questions.front().text.rfind("The power-on count exceeded.", 0), 0u);
    EXPECT_EQ(chip_->Peek(0, uint32_t(old.size())), c.erased ? std::vector<uint8_t>(old.size(), 0xFF) : old);
    EXPECT_EQ(chip_->Peek(0x301000, 24) == std::vector<uint8_t>(24, 0xFF), c.erased);
  }
}

TEST(UzvarnSpiFlash, TheJedecIdChoosesCommandsAndSize) {
  struct Case {
    uint32_t id;
    bool supported;
    uint32_t size;
    std::array<uint32_t, 5> own;  // words 4, 5, 11, 12, 14
  };
  const Case cases[] = {
      {0x001840EFu, true, 0x1000000u, {0x66, 0x99, 0xB7, 0xE9, 0xFF}},
      {0x001940EFu, true, 0x2000000u, {0x66, 0x99, 0xB7, 0xE9, 0xFF}},
      {0x00182001u, true, 0x1000000u, {0xF0, 0xFF, 0x17, 0x17, 0x80}},
      {0x001740C8u, true, 0x800000u, {0xFF, 0xFF, 0xB7, 0xE9, 0xFF}},
      {0x001820C2u, true, 0x1000000u, {0x66, 0x99, 0xB7, 0xE9, 0xFF}},
      {0x00184037u, false, 0x1000000u, {0, 0, 0, 0, 0}},
      // Capacity codes that name no size: no shift by -1, none past 32 bits.
      {0x001040EFu, false, 0, {0, 0, 0, 0, 0}},
      {0x001D40EFu, false, 0, {0, 0, 0, 0, 0}},
      {0x001C40EFu, true, 0x10000000u, {0x66, 0x99, 0xB7, 0xE9, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const flows::SpiFlashCommands s = flows::SelectSpiFlashCommands(c.id, 0xA1u, 0xB2u, true);
    EXPECT_EQ(s.supported, c.supported);
    EXPECT_EQ(s.size, c.size);
    const std::array<uint32_t, 5> own{s.words[4], s.words[5], s.words[11], s.words[12], s.words[14]};
    EXPECT_EQ(own, c.own);
    if (!c.size) continue;
    EXPECT_EQ(s.words[0], 0xA1u);
    EXPECT_EQ(s.words[1], 0xB2u);
    EXPECT_EQ(s.words[2], c.size > 0x1000000u ? 1u : 0u);
    EXPECT_EQ(s.words[3], 1u);
    const std::array<uint32_t, 5> fixed{s.words[6], s.words[7], s.words[8], s.words[9], s.words[10]};
    EXPECT_EQ(fixed, (std::array<uint32_t, 5>{0x06, 0x05, 0x02, 0x20, 0x0B}));
    EXPECT_EQ(s.words[13], 1u);
  }
  EXPECT_EQ(flows::SelectSpiFlashCommands(0x001840EFu, 0, 0, false).words[3], 0u);
}

// A Vexlin chip with an execute-only region at 0x10000 (4 pages): a partial
// erase takes APROM from the image's start to its end, the region with it
// (erased whole, its pages refuse the page erase), whether the image reaches
// into it or not; one placed past the region leaves its bytes.
TEST_F(UzvarnLock, VexlinImageIntoAnExecuteOnlyRegionErasesTheRegion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto xom = Bytes(0x4000, 7);
  struct Case {
    size_t imageSize;
    uint32_t offset;
    bool regionKept;
  };
  for (const Case c : {Case{0x3000, 0, false}, Case{0x12000, 0, false}, Case{0x3000, 0x20000, true}}) {
    SCOPED_TRACE(c.imageSize);
    TearDown();
    events_.questions.clear();
    ASSERT_TRUE(MakeChip("Vexlin", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) {
      ASSERT_TRUE(chip.Load(0x10000, xom));
      std::vector<uint8_t> records;
      auto put = [&](uint32_t w) {
        for (int b = 0; b < 4; ++b) records.push_back(uint8_t(w >> (8 * b)));
      };
      put(0), put(0x10000u), put(4), put(0xFFFFFFFFu);
      for (int i = 1; i < 4; ++i) put(0xFFFFFFFFu), put(0xFFFFFFFFu), put(0xFFFFFFFFu), put(0xFFFFFFFFu);
      ASSERT_TRUE(chip.Load(0x200000, records));
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(layout_.xom.size(), 1u);
    const auto main = Bytes(c.imageSize, 8);
    flows::ProgramRequest request;
    request.images = {Image(flows::kRegionAprom, "APROM", main)};
    request.options.partialErase = true;
    request.options.offsets[flows::kRegionAprom] = c.offset;
    const size_t resetsBefore = adapter_->Resets().size();
    flows::ProgramOutcome out;
    try {
      out = flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    ASSERT_TRUE(out.completed);
    // The region erase is followed by the chip's reset and the chip opened
    // again for the algorithms (their reset a second time), and the run's
    // layout has the regions the chip reports after it.
    const auto resets = adapter_->Resets();
    const auto opens = std::count_if(resets.begin() + static_cast<std::ptrdiff_t>(resetsBefore), resets.end(),
                                     [](const auto& r) { return r[0] == 2 && r[1] == 0; });
    EXPECT_EQ(opens, c.regionKept ? 1 : 2);
    EXPECT_EQ(out.layout.xom.size(), c.regionKept ? 1u : 0u);
    EXPECT_EQ(chip_->Peek(c.offset, uint32_t(main.size())), main);
    if (c.regionKept) {
      EXPECT_EQ(chip_->Peek(0x10000, 0x4000), xom);
    } else if (main.size() < 0x10000) {
      EXPECT_EQ(chip_->Peek(0x10000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
    }
  }
}

// The protection records a program writes beside the images, read in the
// simulated chip: the OTP bytes, the secure key (the standard kind's groups
// reversed, the Vexlin kind's as given, then the word 1), the KPROM key record,
// and on the Vexlin kind the execute-only settings, which place the region the
// next connect finds.
TEST_P(UzvarnFlow, ProtectionRecordsAreWrittenIntoTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(GetParam().chip, GetParam().seriesId));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const bool vexlin = GetParam().vexlin;
  flows::UzvarnSecurity s;
  s.otp = Bytes(0x40, 11);
  s.secureKey = Bytes(vexlin ? 64 : 32, 12);
  s.kpromKey = std::array<uint32_t, 3>{0x01020304u, 0x05060708u, 0x090A0B0Cu};
  s.xomWriteFlag = 0x02000002u;  // region 1, its flag set
  s.xomSettings[1] = 0x00020000u << 8 | 2;
  flows::ProgramRequest request;
  request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x800, 13))};
  try {
    request.options.areas = flows::UzvarnSecurityAreas(s, layout_, GetParam().seriesId);
    ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(flows::kUzvarnOtpBase, 0x40), *s.otp);
  std::vector<uint8_t> key = *s.secureKey;
  if (!vexlin)
    for (size_t i = 0; i < key.size(); i += 4) std::reverse(key.begin() + i, key.begin() + i + 4);
  key.insert(key.end(), {1, 0, 0, 0});
  EXPECT_EQ(chip_->Peek(flows::kUzvarnSecureKeyBase, uint32_t(key.size())), key);
  EXPECT_EQ(ChipWord(layout_.record.kprom.base), 0x01020304u);
  EXPECT_EQ(ChipWord(layout_.record.kprom.base + 8), 0x090A0B0Cu);
  EXPECT_EQ(ChipWord(layout_.record.kprom.base + 20), 0xFFu);
  if (vexlin) {
    EXPECT_EQ(ChipWord(flows::kUzvarnXomRecordBase + 16), 1u);
    EXPECT_EQ(ChipWord(flows::kUzvarnXomRecordBase + 20), 0x20000u);
    layout_ = {};
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(layout_.xom.size(), 1u);
    EXPECT_EQ(layout_.xom[0].index, 1u);
    EXPECT_EQ(layout_.xom[0].base, 0x20000u);
    EXPECT_EQ(layout_.xom[0].length, 2 * flows::kUzvarnXomPage);
  }
}

// A key file of the other kind's length is refused before anything is written.
// New execute-only settings written under a partial erase: a chip region they
// replace (the same index, or a range they meet) is
// erased whole first, so the chip takes the new region; one they leave alone
// keeps its bytes and stays (the image placed past it, which the erase of
// APROM from the image's start leaves).
TEST_F(UzvarnLock, NewExecuteOnlySettingsEraseTheRegionTheyReplace) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t index, start;  // the new region (2 pages)
    bool replaces;          // the chip's region 0 at 0x10000 (4 pages)
  };
  const Case cases[] = {{0, 0x20000, true}, {1, 0x12000, true}, {1, 0x30000, false}};
  const auto kept = Bytes(0x4000, 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << "@" << std::hex << c.start);
    TearDown();
    ASSERT_TRUE(MakeChip("Vexlin", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) {
      ASSERT_TRUE(chip.Load(0x10000, kept));
      std::vector<uint8_t> records;
      auto put = [&](uint32_t w) {
        for (int b = 0; b < 4; ++b) records.push_back(uint8_t(w >> (8 * b)));
      };
      put(0), put(0x10000u), put(4), put(0xFFFFFFFFu);
      ASSERT_TRUE(chip.Load(0x200000, records));
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(layout_.xom.size(), 1u);
    flows::UzvarnSecurity s;
    s.xomWriteFlag = 1u << c.index;
    s.xomSettings[c.index] = c.start << 8 | 2;
    flows::ProgramRequest request;
    request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x800, 32))};
    request.options.partialErase = true;
    request.options.offsets[flows::kRegionAprom] = 0x34000;
    request.options.xomSettings = {{c.index, c.start, 2 * flows::kUzvarnXomPage}};
    try {
      request.options.areas = flows::UzvarnSecurityAreas(s, layout_, flows::kSeriesUzvarn);
      ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(0x10000, 0x4000), c.replaces ? std::vector<uint8_t>(0x4000, 0xFF) : kept);
    layout_ = {};
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const flows::XomSpan& x : layout_.xom) found.emplace_back(x.index, x.base);
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    if (!c.replaces) expected.emplace_back(0, 0x10000);
    expected.emplace_back(c.index, c.start);
    EXPECT_EQ(found, expected);
  }
}

// A serial number in a Vexlin chip's execute-only region: a run that leaves
// the region (its image placed past it) is refused before anything changes;
// one whose APROM erase takes the region erases it whole and writes the number
// there.
TEST_F(UzvarnLock, ASerialNumberInARegionTheRunLeavesIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto old = Bytes(0x2000, 41), inRegion = Bytes(0x4000, 42);
  struct Case {
    size_t imageSize;
    uint32_t offset;
    bool written;
  };
  for (const Case c : {Case{0x1000, 0x20000, false}, Case{0x12000, 0, true}}) {
    SCOPED_TRACE(c.imageSize);
    TearDown();
    ASSERT_TRUE(MakeChip("Vexlin", flows::kSeriesUzvarn, [&](sim::SimTarget& chip) {
      ASSERT_TRUE(chip.Load(0, old));
      ASSERT_TRUE(chip.Load(0x10000, inRegion));
      ASSERT_TRUE(chip.Load(0x200000, RegionZeroRecord()));
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(layout_.xom.size(), 1u);
    const auto main = Bytes(c.imageSize, 43);
    flows::ProgramRequest request;
    request.options.serialNumber = true;
    request.images = {Image(flows::kRegionAprom, "APROM", main)};
    request.options.partialErase = true;
    request.options.offsets[flows::kRegionAprom] = c.offset;
    request.options.serialAddress = 0x11000;
    request.options.serialValue = 0x5A6B7C8Du;
    const std::string refusal = RunRefusal(request);
    if (c.written) {
      ASSERT_EQ(refusal, "");
      std::vector<uint8_t> expected = main;
      expected[0x11000] = 0x8D, expected[0x11001] = 0x7C, expected[0x11002] = 0x6B, expected[0x11003] = 0x5A;
      EXPECT_EQ(chip_->Peek(0, uint32_t(expected.size())), expected);
    } else {
      EXPECT_EQ(refusal, "The SN address overlaps XOM region.");
      EXPECT_EQ(chip_->Peek(0, uint32_t(old.size())), old);
      EXPECT_EQ(chip_->Peek(0x10000, 0x4000), inRegion);
    }
  }
}

// A new KPROM key under a partial erase, with an image and alone: the chip's
// KPROM is opened with the old key and erased before the record goes in, so
// the chip holds the new key and limits, not their bits ANDed with the old.
TEST_P(UzvarnFlow, ANewKpromKeyReplacesTheOldOneUnderAPartialErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 3> oldKey{0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu};
  for (bool withImage : {true, false}) {
    SCOPED_TRACE(withImage ? "with an image" : "alone");
    TearDown();
    ASSERT_TRUE(MakeChip(GetParam().chip, GetParam().seriesId, [&](sim::SimTarget& chip) {
      std::vector<uint8_t> record;
      for (uint32_t w : {oldKey[0], oldKey[1], oldKey[2], 3u, 7u, 0xFFFFFFFFu})
        for (int b = 0; b < 4; ++b) record.push_back(uint8_t(w >> (8 * b)));
      ASSERT_TRUE(chip.Load(0x301000, record));
    }));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    flows::UzvarnSecurity s;
    s.kpromKey = std::array<uint32_t, 3>{0xEDCBA987u, 0x65432110u, 0xF0E1D2C3u};
    const auto main = Bytes(0x800, 51);
    flows::ProgramRequest request;
    if (withImage) request.images = {Image(flows::kRegionAprom, "APROM", main)};
    request.options.partialErase = true;
    request.options.unlockKey = oldKey;
    request.options.areas = flows::UzvarnSecurityAreas(s, layout_, GetParam().seriesId);
    ASSERT_EQ(RunRefusal(request), "");
    const std::vector<uint32_t> expected{0xEDCBA987u, 0x65432110u, 0xF0E1D2C3u, 2, 3, 0xFF};
    std::vector<uint32_t> onChip;
    for (uint32_t i = 0; i < 6; ++i) onChip.push_back(ChipWord(0x301000 + 4 * i));
    EXPECT_EQ(onChip, expected);
    if (withImage) {
      EXPECT_EQ(chip_->Peek(0, uint32_t(main.size())), main);
    }
  }
}

// An erase-only run that names the KPROM (programming off, verify on) empties
// it, under a partial erase by its own pages behind the key, and has the
// controller check it blank before it says OK.
TEST_F(UzvarnLock, AnEraseOnlyRunThatNamesTheKpromEmptiesAndChecksIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 3> oldKey{0x11111111u, 0x22222222u, 0x33333333u};
  for (bool partial : {true, false}) {
    SCOPED_TRACE(partial ? "partial erase" : "whole-chip erase");
    ConnectKeyProtectedChip(Bytes(0x400, 61), 3);
    flows::UzvarnSecurity s;
    s.kpromKey = std::array<uint32_t, 3>{0xEDCBA987u, 0x65432110u, 0xF0E1D2C3u};
    flows::ProgramRequest request;
    request.options.partialErase = partial;
    request.options.program = false;
    request.options.unlockKey = oldKey;
    request.options.areas = flows::UzvarnSecurityAreas(s, layout_, flows::kSeriesUzvarn);
    const flows::ProgramPlan plan = flows::PlanProgram(series_->description, layout_, request.images, request.options);
    const std::vector<std::string> lines = flows::DescribePlan(plan);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "family KPROM blank check"), lines.end());
    EXPECT_EQ(
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("erase KPROM", 0) == 0; }),
        partial);
    // The run lets the chip go with the reset that keeps it halted.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "release uninit 1, clear 0, reset 5 4 0 0"), lines.end());
    ASSERT_EQ(RunRefusal(request), "");
    EXPECT_EQ(chip_->Peek(0x301000, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  }
}

// The Start's checks of the execute-only regions on the Vexlin kind. The chip
// has region 0 at 0x10000 (4 pages) and region 1 at 0x30000 (2 pages).
TEST(UzvarnXomStart, RefusesASerialNumberInARegionAndARegionOverTheDataFlash) {
  const std::vector<flows::XomSpan> chip{{0, 0x10000, 4 * flows::kUzvarnXomPage},
                                         {1, 0x30000, 2 * flows::kUzvarnXomPage}};
  const std::string none, sn = "The SN address overlaps XOM region.",
                          df = "The XOM region overlaps with the Data Flash.";
  constexpr uint32_t kNoDataFlash = 0xFFFFFFFFu, kDataFlash = 0xFFFFFFFEu;
  struct Case {
    const char* what;
    bool config;
    uint32_t config0, config1, flag;
    std::array<uint32_t, 4> settings;
    std::optional<uint32_t> serial;
    std::optional<uint32_t> apromOffset;  // APROM written from there
    const std::string& refusal;
  };
  const Case cases[] = {
      {"in a kept region", false, kNoDataFlash, 0, 0, {}, 0x11000, {}, sn},
      {"its last bytes in a region", false, kNoDataFlash, 0, 0, {}, 0x0FFFE, {}, sn},
      {"just below a region", false, kNoDataFlash, 0, 0, {}, 0x0FFFC, {}, none},
      {"in a region the same index replaces", true, kNoDataFlash, 0, 0x1, {0x50000u << 8 | 2}, 0x11000, {}, none},
      {"settings without the CONFIG words", false, kNoDataFlash, 0, 0x1, {0x50000u << 8 | 2}, 0x11000, {}, sn},
      {"in a region a new one meets", true, kNoDataFlash, 0, 0x4, {0, 0, 0x12000u << 8 | 1}, 0x10000, {}, none},
      {"in a region set anew", true, kNoDataFlash, 0, 0x4, {0, 0, 0x50000u << 8 | 2}, 0x51000, {}, sn},
      {"in a region APROM's erase reaches", false, kNoDataFlash, 0, 0, {}, 0x31000, 0x20000, none},
      {"in a region below APROM's offset", false, kNoDataFlash, 0, 0, {}, 0x11000, 0x20000, sn},
      {"outside every region", true, kNoDataFlash, 0, 0x4, {0, 0, 0x50000u << 8 | 2}, 0x40000, {}, none},
      {"data flash at a region's start", true, kDataFlash, 0x30000, 0, {}, {}, {}, df},
      {"data flash inside a region", true, kDataFlash, 0x31000, 0, {}, {}, {}, df},
      {"data flash just above the regions", true, kDataFlash, 0x32000, 0, {}, {}, {}, none},
      {"data flash off", true, kNoDataFlash, 0x30000, 0, {}, {}, {}, none},
      {"CONFIG words not written", false, kDataFlash, 0x30000, 0, {}, {}, {}, none},
  };
  for (const Case& c : cases) {
    flows::UzvarnXomStart s;
    s.config = c.config;
    s.plannedConfig = {c.config0, c.config1};
    s.xomWriteFlag = c.flag;
    s.xomSettings = c.settings;
    s.serialNumber = c.serial.has_value();
    s.serialAddress = c.serial.value_or(0);
    s.aprom = c.apromOffset.has_value();
    s.apromOffset = c.apromOffset.value_or(0);
    s.apromSize = 0x80000;
    EXPECT_EQ(flows::UzvarnXomStartRefusal(chip, s), c.refusal) << c.what;
  }
  // Without chip regions, the regions set anew still count.
  flows::UzvarnXomStart s;
  s.config = true;
  s.xomWriteFlag = 0x1;
  s.xomSettings = {0x20000u << 8 | 1};
  s.serialNumber = true;
  s.serialAddress = 0x20800;
  EXPECT_EQ(flows::UzvarnXomStartRefusal({}, s), sn);
}

// A project keeps a HEX APROM image as plain bytes from its first segment and
// its segment table beside them; the table gives the bytes their addresses
// back. A table that does not fit the image changes nothing.
TEST(UzvarnSegmentTable, PutsTheProjectsSegmentsBack) {
  CHexBinFile hex(0x80000);
  hex.m_loaded = 1;
  hex.m_start = 0x1000;
  hex.m_length = 0x3100;
  hex.m_data.assign(0x3100, 0x5A);
  hex.m_segmentCount = 2;
  hex.m_segmentStart[0] = 0x1000, hex.m_segmentLength[0] = 0x100;
  hex.m_segmentStart[1] = 0x4000, hex.m_segmentLength[1] = 0x100;
  const std::vector<uint8_t> table = flows::UzvarnSegmentTable(hex);
  ASSERT_EQ(table.size(), 4u + 2 * 8);
  EXPECT_EQ(table[0], 2u);
  EXPECT_EQ(table[4 + 1], 0x10u);  // the first start, 0x1000

  auto plain = [] {
    CHexBinFile bin(0x80000);
    bin.m_loaded = 1;
    bin.m_length = 0x3100;
    bin.m_data.assign(0x3100, 0x5A);
    return bin;
  };
  CHexBinFile back = plain();
  ASSERT_TRUE(flows::ApplyUzvarnSegmentTable(table, back));
  EXPECT_EQ(flows::SegmentsOf(back), flows::SegmentsOf(hex));
  EXPECT_EQ(back.m_start, 0x1000u);

  std::vector<uint8_t> shortTable(table.begin(), table.end() - 1), tooMany = table, pastData = table, empty(4, 0);
  tooMany[0] = 33;
  pastData[4 + 8 + 4] = 0x20;  // the second segment's length: 0x2000, past the bytes
  for (const auto& bad : {shortTable, tooMany, pastData, empty}) {
    CHexBinFile kept = plain();
    EXPECT_FALSE(flows::ApplyUzvarnSegmentTable(bad, kept));
    EXPECT_EQ(kept.m_segmentCount, 0u);
  }
  EXPECT_TRUE(flows::UzvarnSegmentTable(plain()).empty());
}

// The offset typed for a binary APROM image: hexadecimal, at most APROM's
// size, in whole 4 KiB pages.
TEST(UzvarnApromOffset, IsClampedToApromInWholePages) {
  struct Case {
    const char* typed;
    uint32_t size, offset;
  };
  const Case cases[] = {{"12345", 0x80000, 0x12000},
                        {"90000", 0x80000, 0x80000},
                        {"FFFFFFFFFF", 0x80000, 0x80000},
                        {"", 0x80000, 0},
                        {"xyz", 0x80000, 0},
                        {"3000", 0, 0},
                        {"fff", 0x80000, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(flows::RegionOffset(c.typed, c.size, flows::kUzvarnApromOffset), c.offset) << c.typed;
}

TEST(UzvarnRecords, AKeyOfTheWrongLengthIsRefused) {
  for (bool vexlin : {false, true}) {
    const std::vector<uint8_t> key(vexlin ? 32 : 64, 0x5A);
    try {
      flows::SecureKeyRecord(key, vexlin);
      ADD_FAILURE() << "taken";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), "Invalid Secure Boot Key file!");
    }
  }
  const std::vector<uint8_t> key{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const std::vector<uint8_t> record = flows::SecureKeyRecord(key, false);
  ASSERT_EQ(record.size(), 36u);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(std::vector<uint8_t>(record.end() - 4, record.end()), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(flows::XomSettingsRecord(0, {1, 2, 3, 4}).size(), 0u);
  EXPECT_EQ(flows::XomSettingsRecord(0x0900000Fu, {1, 2, 3, 4}).size(), 64u);
}

TEST(UzvarnXom, OverlapsTheRegionWordsPages) {
  const std::array<uint32_t, 4> one{0x01000004u, 0, 0, 0};
  struct Case {
    uint32_t address, length;
    bool overlaps;
  };
  const Case cases[] = {{0x10000, 0x1000, true}, {0x13000, 0x1000, true}, {0x14000, 0x1000, false},
                        {0xF000, 0x1000, false}, {0xF000, 0x1001, true},  {0x13FFF, 1, true},
                        {0, 0x100000, true},     {0x14000, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(flows::OverlapsXom(one, c.address, c.length), c.overlaps) << std::hex << c.address << "+" << c.length;
  const std::array<uint32_t, 4> none{};
  EXPECT_FALSE(flows::OverlapsXom(none, 0, 0xFFFFFFFFu));
}

TEST(UzvarnSeries, TheDecodersFamilyNamesChooseTheWindow) {
  EXPECT_TRUE(flows::UzvarnSeriesTakes(flows::kSeriesUzvarn, "Wozrik"));
  EXPECT_TRUE(flows::UzvarnSeriesTakes(flows::kSeriesUzvarn, "Vexlin"));
  EXPECT_FALSE(flows::UzvarnSeriesTakes(flows::kSeriesUzvarn, "Mervozal"));
  EXPECT_TRUE(flows::UzvarnSeriesTakes(flows::kSeriesMervozal, "Mervozal"));
  EXPECT_FALSE(flows::UzvarnSeriesTakes(flows::kSeriesMervozal, "Lavrixen"));
  EXPECT_TRUE(flows::UzvarnSeriesTakes(flows::kSeriesLavrixen, "Lavrixen"));
  EXPECT_FALSE(flows::UzvarnSeriesTakes(flows::kSeriesLavrixen, nullptr));
}

}  // namespace
}  // namespace quillon::test
