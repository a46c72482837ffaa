// The Rexmol window's series on their simulated chips through the session:
// the Rexmol, Urzvol and Tixmar parts identified and programmed, a part of the
// other series refused, the Tixmar KPROM record written and its key asked and
// taken on the worker before anything it guards changes; and the family's own
// rules (KPROM record, key-status text, offline block, offset, configuration
// kind). What the chip holds is read from the simulated chip itself.
#include <gtest/gtest.h>

#include <optional>

#include "catalogue/decoders.hpp"
#include "flows/families/rexmol.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_image.hpp"
#include "flows/region_offset.hpp"
#include "flows/target_watch.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct RexmolChipCase {
  const char* name;
  const char* series;  // as the chooser names it
  const char* chip;    // the simulated chip: a part number or a series
  const char* part;    // the part name the connect reports
  bool sprom;
};

void PrintTo(const RexmolChipCase& c, std::ostream* os) { *os << c.name; }

const RexmolChipCase kChips[] = {
    {"Rexmol", "Rexmol", "Rexmol", "RXM1470AE", false},
    {"Urzvol", "Rexmol", "Urzvol", "URZ2852AE", true},
    {"Tixmar", "Tixmar", "Tixmar", "TXM3460AE", false},
};

const std::array<uint32_t, 3> kKey{0x11223344u, 0x55667788u, 0x99AABBCCu};

class RexmolSessionTest : public ::testing::Test {
 protected:
  void Attach(const char* chipName, const char* seriesName) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::FindChip(chipName);
    ASSERT_TRUE(profile.has_value()) << chipName;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(seriesName);
    ASSERT_TRUE(series_.has_value());
    session_.emplace(*series_, &settings_);
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.rexmol_algorithm)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.rexmol_algorithm_rnd));
  }
  flows::ConnectResult Connect(flows::FlowEvents& events) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    if (session_->Open(owner_, {}, hooks, events, nullptr) != flows::OpenResult::Opened) return {};
    if (!session_->Probe(3300)) return {};
    return session_->Connect(session_->layout, flows::ConnectOptions{}, events, nullptr);
  }
  static flows::JobRegion Region(int kind, std::vector<uint8_t> bytes) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, std::move(bytes)}};
    return r;
  }
  // A job that erases only what it writes.
  static flows::FamilyJob Job() {
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = true;
    job.resetAfter = false;
    return job;
  }
  flows::ProgramOutcome Program(const flows::FamilyJob& job, flows::FlowEvents& events) {
    flows::ProgramOutcome out = session_->Program(job, session_->layout, events);
    session_->layout = out.layout;
    return out;
  }
  // The steps the session's plan of the job has, one line each.
  std::vector<std::string> PlanLines(const flows::FamilyJob& job) {
    const flows::PlannedJob p = flows::PlanJob(*series_, session_->description, job, session_->layout);
    return flows::DescribePlan(
        flows::PlanProgram(session_->description, p.layout, p.request.images, p.request.options));
  }
  static size_t LineOf(const std::vector<std::string>& lines, const std::string& start, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind(start, 0) == 0) return i;
    return lines.size();
  }
  std::string Failure(const flows::FamilyJob& job, flows::FlowEvents& events) {
    try {
      Program(job, events);
    } catch (const CICEException& e) {
      return e.GetText();
    }
    return {};
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::optional<flows::Session> session_;
  CICEGlobalMutex owner_;
};

class RexmolChips : public RexmolSessionTest, public ::testing::WithParamInterface<RexmolChipCase> {};

// Each series' part is identified as its own and programmed exactly: LDROM,
// APROM and, on the Urzvol parts, the whole SPROM closed by its last byte.
TEST_P(RexmolChips, ThePartIsIdentifiedAndProgrammedExactly) {
  const RexmolChipCase& c = GetParam();
  Attach(c.chip, c.series);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  const flows::ChipLayout& chip = session_->layout;
  EXPECT_EQ(chip.record.partName, c.part);
  EXPECT_EQ(chip.Find(flows::kRegionSprom) != nullptr, c.sprom);

  flows::FamilyJob job = Job();
  const std::vector<uint8_t> aprom = Bytes(0x1A05, 1), ldrom = Bytes(0x404, 2), sprom = Bytes(0x40, 3);
  job.regions = {Region(flows::kRegionLdrom, ldrom), Region(flows::kRegionAprom, aprom)};
  if (c.sprom) {
    job.regions.push_back(Region(flows::kRegionSprom, sprom));
    job.spromLastByte = 0x5C;
  }
  ASSERT_TRUE(Program(job, events).completed);
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  EXPECT_EQ(chip_->Peek(0x100000u, uint32_t(ldrom.size())), ldrom);
  if (c.sprom) {
    std::vector<uint8_t> whole(512, 0xFF);
    std::copy(sprom.begin(), sprom.end(), whole.begin());
    whole.back() = 0x5C;
    EXPECT_EQ(chip_->Peek(0x200000u, 512), whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, RexmolChips, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.name); });

// A part of the other series of the window is not taken as the window's own.
TEST_F(RexmolSessionTest, APartOfTheOtherSeriesIsNotConnected) {
  for (const auto& [chip, series] : {std::pair{"Tixmar", "Rexmol"}, std::pair{"Rexmol", "Tixmar"}}) {
    Attach(chip, series);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    RecordingEvents events;
    EXPECT_NE(Connect(events), flows::ConnectResult::Connected) << chip << " under " << series;
    session_->Close(owner_);
    session_.reset();
  }
}

// The Tixmar KPROM record is written with the key; afterwards a run that
// writes APROM asks the key on the worker (a wrong one told and asked again,
// the right one taken) and programs; a cancelled prompt leaves APROM as it was.
TEST_F(RexmolSessionTest, TheKpromKeyIsAskedAndTakenBeforeAGuardedWrite) {
  Attach("Tixmar", "Tixmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  KeyTypingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  ASSERT_NE(session_->layout.record.kprom.size, 0u);
  // The session reads the chip's key counters for the window once connected.
  session_->ChipConnected(flows::FamilyJob{}, session_->layout, false, events);
  EXPECT_EQ(flows::TixmarKeyStatus(session_->FamilySteps()), "KE: (0/0)\nKP: (0/0)");

  flows::FamilyJob job = Job();
  const std::vector<uint8_t> first = Bytes(0x800, 4);
  job.regions = {Region(flows::kRegionAprom, first)};
  flows::RexmolKprom kprom;
  kprom.key = kKey;
  job.family = flows::RexmolJobChoice{kprom};
  ASSERT_TRUE(Program(job, events).completed);
  const std::vector<uint8_t> record = flows::RexmolKpromRecord(kprom);
  EXPECT_EQ(chip_->Peek(0x301000u, 24), std::vector<uint8_t>(record.begin(), record.begin() + 24));
  EXPECT_TRUE(events.tries.empty());

  // The chip guards APROM from its next reset on.
  chip_->ResetChip(false);
  flows::FamilyJob next = Job();
  const std::vector<uint8_t> second = Bytes(0x800, 5);
  next.regions = {Region(flows::kRegionAprom, second)};
  events.keys = {{1, 2, 3}, kKey};
  ASSERT_TRUE(Program(next, events).completed);
  EXPECT_EQ(chip_->Peek(0, uint32_t(second.size())), second);
  ASSERT_EQ(events.tries.size(), 2u);
  EXPECT_EQ(events.tries[0], 4);  // three wrong keys allowed by default, none made yet
  EXPECT_EQ(events.tries[1], 3);
  // After the run the counters tell the wrong key, the power-on and the record's maxima.
  EXPECT_EQ(flows::TixmarKeyStatus(session_->FamilySteps()), "KE: (1/3)\nKP: (1/2)");

  chip_->ResetChip(false);
  flows::FamilyJob third = Job();
  third.regions = {Region(flows::kRegionAprom, Bytes(0x800, 6))};
  events.keys.clear();
  EXPECT_EQ(Failure(third, events), flows::Text(IDS_FLASH_KPROM_PROTECTED, "IDS_FLASH_KPROM_PROTECTED"));
  EXPECT_EQ(chip_->Peek(0, uint32_t(second.size())), second);
}

// The Tixmar offline image carries the KPROM record behind the regions: the
// adapter alone writes APROM and the record (the chip's memory read).
TEST_F(RexmolSessionTest, TheOfflineImageCarriesTheKpromRecord) {
  Attach("Tixmar", "Tixmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job = Job();
  const std::vector<uint8_t> aprom = Bytes(0x900, 12);
  job.regions = {Region(flows::kRegionAprom, aprom)};
  flows::RexmolKprom kprom;
  kprom.key = kKey;
  kprom.protect = 0xFC;
  job.family = flows::RexmolJobChoice{kprom};
  job.offline.voltageMv = 3300;
  std::string work;
  try {
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  const std::vector<uint8_t> record = flows::RexmolKpromRecord(kprom);
  EXPECT_EQ(chip_->Peek(0x301000u, 24), std::vector<uint8_t>(record.begin(), record.begin() + 24));
}

// A batch (a caller without a window) gives the key of the options; a wrong
// one ends the run before anything guarded changes.
TEST_F(RexmolSessionTest, ABatchTakesTheOptionsKeyAndAWrongOneEndsTheRun) {
  Attach("Tixmar", "Tixmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  KeyTypingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job = Job();
  const std::vector<uint8_t> first = Bytes(0x600, 7);
  job.regions = {Region(flows::kRegionAprom, first)};
  flows::RexmolKprom kprom;
  kprom.key = kKey;
  job.family = flows::RexmolJobChoice{kprom};
  ASSERT_TRUE(Program(job, events).completed);
  chip_->ResetChip(false);

  flows::FamilyJob wrong = Job();
  wrong.batch = true;
  wrong.unlockKey = std::array<uint32_t, 3>{7, 8, 9};
  wrong.regions = {Region(flows::kRegionAprom, Bytes(0x600, 8))};
  EXPECT_EQ(Failure(wrong, events), flows::Text(IDS_KEY_NOT_MATCH, "IDS_KEY_NOT_MATCH"));
  EXPECT_EQ(chip_->Peek(0, uint32_t(first.size())), first);

  chip_->ResetChip(false);
  flows::FamilyJob right = wrong;
  right.unlockKey = kKey;
  const std::vector<uint8_t> second = Bytes(0x600, 9);
  right.regions = {Region(flows::kRegionAprom, second)};
  ASSERT_TRUE(Program(right, events).completed);
  EXPECT_EQ(chip_->Peek(0, uint32_t(second.size())), second);
  EXPECT_TRUE(events.tries.empty());
}

// An erase-and-check run that names the KPROM erases it with the regions and
// has the flash controller check it blank; the key of the record it empties is
// given first.
TEST_F(RexmolSessionTest, AnEraseAndCheckRunLeavesTheKpromBlank) {
  Attach("Tixmar", "Tixmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  KeyTypingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job = Job();
  job.regions = {Region(flows::kRegionAprom, Bytes(0x400, 13))};
  flows::RexmolKprom kprom;
  kprom.key = kKey;
  job.family = flows::RexmolJobChoice{kprom};
  ASSERT_TRUE(Program(job, events).completed);
  ASSERT_NE(chip_->Peek(0x301000u, 4), std::vector<uint8_t>(4, 0xFF));
  chip_->ResetChip(false);

  flows::FamilyJob check = Job();
  check.program = false;
  check.regions = {Region(flows::kRegionAprom, {})};
  check.family = flows::RexmolJobChoice{kprom};
  // The KPROM is erased after the regions and checked after their checks.
  const std::vector<std::string> lines = PlanLines(check);
  const size_t kpromErase = LineOf(lines, "erase KPROM"), kpromCheck = LineOf(lines, "family KPROM blank check");
  ASSERT_LT(kpromCheck, lines.size());
  EXPECT_LT(LineOf(lines, "erase APROM"), kpromErase);
  EXPECT_LT(kpromErase, kpromCheck);
  events.keys = {kKey};
  try {
    ASSERT_TRUE(Program(check, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x301000u, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  EXPECT_EQ(chip_->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  EXPECT_EQ(events.tries.size(), 1u);
}

// A key-protected Tixmar chip takes the data flash's place from new CONFIG
// words before the data flash is written: the words go in with the key, a
// reset makes the chip take them, and the key is given again for the rest.
TEST_F(RexmolSessionTest, AKeyProtectedChipTakesTheDataFlashPlaceBeforeItsData) {
  Attach("Tixmar", "Tixmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  KeyTypingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job = Job();
  job.regions = {Region(flows::kRegionAprom, Bytes(0x200, 14))};
  flows::RexmolKprom kprom;
  kprom.key = kKey;
  kprom.protect = 0xFE;  // CONFIG guarded too
  job.family = flows::RexmolJobChoice{kprom};
  ASSERT_TRUE(Program(job, events).completed);
  chip_->ResetChip(false);
  const size_t resetsBefore = adapter_->Resets().size();

  // 32 KB of flash: the data flash from 0x7000 to its end.
  flows::FamilyJob next = Job();
  const std::vector<uint8_t> aprom = Bytes(0x300, 15), data = Bytes(0x180, 16);
  next.regions = {Region(flows::kRegionAprom, aprom), Region(flows::kRegionDataFlashInAprom, data)};
  next.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0x00007000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // The key, the data flash's place, the key again, then CONFIG and the data.
  const std::vector<std::string> lines = PlanLines(next);
  const size_t placed = LineOf(lines, "family data flash placed");
  ASSERT_LT(placed, lines.size());
  EXPECT_LT(LineOf(lines, "family key check"), placed);
  EXPECT_EQ(LineOf(lines, "family key check", placed), placed + 1);
  EXPECT_LT(placed, LineOf(lines, "program CONFIG"));
  // The full CONFIG words go last, after every region's data.
  const size_t config = LineOf(lines, "program CONFIG");
  for (size_t i = config + 1; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("program ", 0), 0u) << lines[i];
  EXPECT_GT(config, LineOf(lines, "program APROM"));
  events.keys = {kKey, kKey};
  try {
    ASSERT_TRUE(Program(next, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x300000u, 8), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x70, 0x00, 0x00}));
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  EXPECT_EQ(chip_->Peek(0x7000u, uint32_t(data.size())), data);
  EXPECT_EQ(events.tries.size(), 2u);
  const std::vector<std::array<uint32_t, 5>> resets = adapter_->Resets();
  const bool takenAtReset = std::any_of(resets.begin() + static_cast<std::ptrdiff_t>(resetsBefore), resets.end(),
                                        [](const auto& r) { return r[0] == 1 && r[1] == 0; });
  EXPECT_TRUE(takenAtReset);
  // The chip as the run leaves it: the data flash where the words put it.
  const flows::RegionLayout* df = session_->layout.Find(flows::kRegionDataFlashInAprom);
  ASSERT_NE(df, nullptr);
  EXPECT_EQ(df->base, 0x7000u);
}

// A chip that cannot be read is erased whole through the adapter: the erase
// reset and command at the first clock of the cycle, then the link's clock
// again; the chip is blank and unlocked.
TEST_F(RexmolSessionTest, TheWholeChipEraseStartsAtTheCyclesFirstClock) {
  Attach("Rexmol", "Rexmol");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip_->Load(0, Bytes(0x200, 17)));
  ASSERT_TRUE(chip_->Load(0x300000u, std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
  chip_->ResetChip(false);
  RecordingEvents events;
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events, nullptr), flows::OpenResult::Opened);
  ASSERT_TRUE(session_->Probe(3300));
  const size_t before = adapter_->Resets().size();
  ASSERT_EQ(
      flows::EraseLockedChip(*session_->ice, session_->description, 3300, 1000, &session_->algorithms, 0x2000, events),
      flows::EraseResult::Erased);
  const std::vector<std::array<uint32_t, 5>> resets = adapter_->Resets();
  ASSERT_GT(resets.size(), before);
  EXPECT_EQ(resets[before][0], 4u);
  EXPECT_EQ(resets[before][4], 4000u);
  EXPECT_EQ(chip_->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  EXPECT_EQ(chip_->Peek(0x300000u, 4), std::vector<uint8_t>(4, 0xFF));
}

// The Urzvol parts run with CONFIG0 bit 31 set: a run writes it so whatever
// the words shown; another part takes CONFIG0 as shown.
TEST_F(RexmolSessionTest, UrzvolPartsKeepConfig0Bit31) {
  for (const auto& [chipName, expected] : {std::pair{"URZ2852AE", 0xFFFFFFFFu}, std::pair{"Rexmol", 0x7FFFFFFFu}}) {
    Attach(chipName, "Rexmol");
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
    flows::FamilyJob job = Job();
    job.regions = {Region(flows::kRegionAprom, Bytes(0x100, 11))};
    job.config = std::array<uint32_t, 4>{0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(Program(job, events).completed);
    const std::vector<uint8_t> word = chip_->Peek(0x300000u, 4);
    EXPECT_EQ(uint32_t(word[0]) | word[1] << 8 | word[2] << 16 | uint32_t(word[3]) << 24, expected) << chipName;
    session_->Close(owner_);
    session_.reset();
  }
}

// A block that records a part longer than any of the family's regions is not
// read further.
TEST(RexmolRules, AnOfflineBlockWithOversizedPartsIsNotRead) {
  const flows::OfflineFamilyTable& t = flows::RexmolOfflineTable();
  ASSERT_TRUE(static_cast<bool>(t.regionsReadable));
  std::vector<uint8_t> b(576, 0);
  auto put = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put(0x170, 0x10000);
  put(0x17C, 0x200);
  EXPECT_TRUE(t.regionsReadable(b.data()));
  put(0x170, 0x7FFFFFF0u);
  EXPECT_FALSE(t.regionsReadable(b.data()));
  put(0x170, 0x10000);
  put(0x17C, 0x201);
  EXPECT_FALSE(t.regionsReadable(b.data()));
}

// A batch that cannot connect a locked chip erases it only when its operation
// erases; otherwise the failure is told and the chip is let go untouched.
TEST_F(RexmolSessionTest, ABatchErasesALockedChipOnlyWhenItsOperationErases) {
  for (const bool erase : {false, true}) {
    Attach("Rexmol", "Rexmol");
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::vector<uint8_t> kept = Bytes(0x200, 10);
    ASSERT_TRUE(chip_->Load(0, kept));
    ASSERT_TRUE(chip_->Load(0x300000u, std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
    chip_->ResetChip(false);
    RecordingEvents events;
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    flows::ConnectOptions o;
    o.batch = true;
    o.batchErase = erase;
    const flows::ConnectResult result = session_->Connect(session_->layout, o, events, nullptr);
    if (erase) {
      EXPECT_EQ(result, flows::ConnectResult::EraseChip);
    } else {
      EXPECT_EQ(result, flows::ConnectResult::Disconnect);
      ASSERT_EQ(events.questions.size(), 1u);
      EXPECT_EQ(events.questions[0].buttons, flows::Buttons::Ok);
    }
    EXPECT_EQ(chip_->Peek(0, uint32_t(kept.size())), kept);
    session_->Close(owner_);
    session_.reset();
  }
}

// The KPROM record: Key0-Key2, the power-on maximum, the entry maximum and the
// protection bits, then erased bytes to 0x200.
TEST(RexmolRules, TheKpromRecordCarriesTheKeyAndTheLimits) {
  flows::RexmolKprom k;
  k.key = {0xA1A2A3A4u, 0xB1B2B3B4u, 0xC1C2C3C4u};
  const std::vector<uint8_t> r = flows::RexmolKpromRecord(k);
  ASSERT_EQ(r.size(), 0x200u);
  const std::vector<uint8_t> head = {0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1, 0xC4, 0xC3, 0xC2, 0xC1,
                                     2,    0,    0,    0,    3,    0,    0,    0,    255,  0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 24), head);
  EXPECT_TRUE(std::all_of(r.begin() + 24, r.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(RexmolRules, TheKeyStatusTextShowsTheCountersAndTheirMaxima) {
  EXPECT_EQ(flows::RexmolKeyStatusText(0x0302u, 0x0201u), "KE: (2/3)\nKP: (1/2)");
  EXPECT_EQ(flows::RexmolKeyStatusText(0xFFFFFFFFu, 0xFFFFFFFFu), "KE: (31/31)\nKP: (7/7)");
}

TEST(RexmolRules, TheConfigurationDialogFollowsTheDeviceId) {
  struct Case {
    uint32_t series, deviceId;
    int kind;
  };
  const Case cases[] = {{flows::kSeriesRexmol, 0x2852, 2}, {flows::kSeriesRexmol, 0x1C83, 1},
                        {flows::kSeriesRexmol, 0x1470, 0}, {flows::kSeriesRexmol, 0, -1},
                        {flows::kSeriesTixmar, 0, 3},      {flows::kSeriesTixmar, 0x3460, 3}};
  for (const Case& c : cases) EXPECT_EQ(flows::RexmolConfigKind(c.series, 0, c.deviceId), c.kind) << c.deviceId;
}

// The chip-information text names the SPROM only on the Urzvol parts and
// spells the ids in lower-case hexadecimal.
TEST(RexmolRules, TheChipInformationTextFollowsThePart) {
  flows::ChipLayout chip;
  chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  chip.uid = {0xAu, 0xBu, 0xCu};
  chip.ucid = {1, 2, 3, 0xDEADBEEFu};
  chip.partCode = 0x2852;
  EXPECT_EQ(flows::RexmolChipInfoText(chip, false),
            "LDROM:4K, APROM:16K, Data:0K, SPROM:512 bytes, RAM:4K\nUID/UCID: ...");
  chip.partCode = 0x3460;
  EXPECT_EQ(flows::RexmolChipInfoText(chip, true),
            "LDROM:4K, APROM:32K, Data:0K, RAM:16K\nUID:0000000a-0000000b-0000000c\nUCID:00000001-00000002-00000003-"
            "deadbeef");
  chip.partCode = 0x9999;
  EXPECT_EQ(flows::RexmolChipInfoText(chip, true), "Invalid device ID");
}

// The APROM offset: on a 512-byte page and at most APROM's size.
TEST(RexmolRules, TheApromOffsetIsOnAPageInsideApromsSize) {
  const flows::OffsetRule& rule = flows::RexmolGroup().apromOffset;
  EXPECT_EQ(flows::RegionOffsetText("1FF", 0x10000, rule), "0");
  EXPECT_EQ(flows::RegionOffsetText("20000", 0x10000, rule), "10000");
  EXPECT_EQ(flows::RegionOffsetText("4321", 0x10000, rule), "4200");
}

// The data flash is carved from the top by CONFIG1 (rounded down to 512 bytes)
// while CONFIG0 bit 0 is clear.
TEST(RexmolRules, TheDataFlashSplitFollowsTheConfigWords) {
  struct Case {
    uint32_t config0, config1, base, size;
  };
  const Case cases[] = {{0xFFFFFFFEu, 0x0000F3FFu, 0xF200u, 0xE00u},
                        {0xFFFFFFFFu, 0x0000F3FFu, 0x10000u, 0},
                        {0xFFFFFFFEu, 0x00000000u, 0x10000u, 0},
                        {0xFFFFFFFEu, 0x00020000u, 0x10000u, 0}};
  for (const Case& c : cases) {
    ChipFlashInfo r{};
    ASSERT_NE(DecodeChipInfo_Rexmol(0x1470, c.config0, c.config1, &r), nullptr);
    EXPECT_EQ(r.dataFlash.size, c.size) << std::hex << c.config1;
    if (c.size) {
      EXPECT_EQ(r.dataFlash.base, c.base);
    }
    EXPECT_EQ(r.aprom.size, c.size ? c.base : 0x10000u);
  }
}

// An adapter's image is the series' own: family 257, at most 8 CONFIG bytes,
// a Tixmar part id exactly on the Tixmar series, a sound checksum.
TEST(RexmolRules, AnOfflineBlockIsTheSeriesOwn) {
  auto block = [](uint32_t family, uint32_t productId, uint32_t configBytes) {
    std::vector<uint8_t> b(576, 0);
    auto put = [&](uint32_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, family);
    put(flows::offinfo::kProductId, productId);
    put(0x168, configBytes);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
    return b;
  };
  const int rexmol = flows::kSeriesRexmol, tixmar = flows::kSeriesTixmar;
  EXPECT_TRUE(flows::CheckRexmolOfflineInfoBlock(block(257, 0x00110170u, 8).data(), rexmol));
  EXPECT_FALSE(flows::CheckRexmolOfflineInfoBlock(block(257, 0x00110170u, 8).data(), tixmar));
  EXPECT_TRUE(flows::CheckRexmolOfflineInfoBlock(block(257, 0x00110360u, 0).data(), tixmar));
  EXPECT_FALSE(flows::CheckRexmolOfflineInfoBlock(block(257, 0x00110360u, 0).data(), rexmol));
  EXPECT_FALSE(flows::CheckRexmolOfflineInfoBlock(block(258, 0x00110170u, 8).data(), rexmol));
  EXPECT_FALSE(flows::CheckRexmolOfflineInfoBlock(block(257, 0x00110170u, 9).data(), rexmol));
  std::vector<uint8_t> broken = block(257, 0x00110170u, 8);
  broken[0] ^= 1;
  EXPECT_FALSE(flows::CheckRexmolOfflineInfoBlock(broken.data(), rexmol));
}

}  // namespace
}  // namespace quillon::test
