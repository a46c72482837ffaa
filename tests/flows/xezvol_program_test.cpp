// The 8051 chips of the Xezvol window on the simulated adapter: each series'
// chip connected and identified through the adapter's own in-circuit
// commands, programmed in whole 32-byte buffers and compared with no flash
// algorithm, its CONFIG bytes written; the chip left out of programming mode.
// Checked in the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "catalogue/decoders.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/family_job.hpp"
#include "flows/session.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/flows/chip8051_session.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct XzCase {
  const char* series;  // as the chooser names it
  const char* part;    // the simulated chip's part number
  uint32_t apromSize;  // with the CONFIG bytes erased (no LDROM)
  bool sprom;
  bool crc8 = false;  // the adapter checks the part's APROM by its CRC-8
};

const XzCase kXzCases[] = {
    {"8051 Uvendar", "UVD650AT20", 0x4800, false},
    {"Nozvaril", "NZVB21AT20", 0x4000, true},
    {"Vaskorn", "VSK721AT20", 0x4000, true},
};

std::string XzName(const ::testing::TestParamInfo<XzCase>& info) { return info.param.part; }

flows::JobRegion XzRegion(int kind, std::vector<uint8_t> image) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(image)}};
  return r;
}

class XezvolChip : public Chip8051Session<XzCase> {
 protected:
  flows::ConnectResult Connect(const char* series) { return ConnectSeries(series); }
};

TEST_P(XezvolChip, ConnectsProgramsAndComparesThroughTheAdaptersOwnCommands) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    EXPECT_FALSE(Chip().InProgrammingMode());
    const flows::ChipLayout& chip = session_->layout;
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, c.apromSize);
    EXPECT_EQ(chip.Find(flows::kRegionSprom) != nullptr, c.sprom);
    EXPECT_EQ(chip.record.partName, c.part);

    // 1000 bytes: the last buffer carries 8 bytes and erased bytes after them.
    const std::vector<uint8_t> aprom = Bytes(1000, 71);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, aprom)};
    job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 1000), aprom);
    EXPECT_EQ(Chip().Peek(1000, 24), std::vector<uint8_t>(24, 0xFF));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    // The run leaves programming mode, also when it ends well.
    EXPECT_FALSE(Chip().InProgrammingMode());

    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed) << Told();
    // Read back through the same commands, the chip out of programming mode after it.
    const std::vector<uint8_t> back = session_->ReadRegion(flows::kRegionAprom, session_->layout, events_);
    ASSERT_EQ(back.size(), c.apromSize);
    EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), back.begin()));
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A connect that reads the chip reads the APROM from the offset over the
// read length the window gives, the other regions whole.
TEST_P(XezvolChip, AReadBackReadsTheApromFromTheOffsetOverTheReadLength) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> aprom = Bytes(0x400, 72);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, aprom)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    const struct {
      uint32_t offset, length, read;
    } cases[] = {{0x100, 0x80, 0x80}, {0x380, 0x10000, c.apromSize - 0x380}, {c.apromSize, 0x10, 0}};
    for (const auto& k : cases) {
      flows::ConnectOptions o;
      o.readBack = true;
      o.readSpans[flows::kRegionAprom] = {k.offset, k.length};
      flows::ReadBackBuffers back;
      events_.posts.clear();
      ASSERT_EQ(session_->Connect(session_->layout, o, events_, &back), flows::ConnectResult::Connected) << Told();
      // The read's progress: 10 % once the chip is known, then after each
      // 32-byte piece of the regions read 10 + 90 x (bytes read) / (bytes to read).
      std::vector<uint32_t> percents;
      for (const auto& [event, value] : events_.posts)
        if (event == flows::ProgressEvent::ReadPercent) percents.push_back(value);
      const uint32_t spromSize = c.sprom ? 128u : 0u, all = k.read + spromSize;
      std::vector<uint32_t> wantPercents = {10};
      for (uint32_t at = 32; at < k.read + 32; at += 32)
        wantPercents.push_back(10 + std::min(at, k.read) * 90 / std::max(all, 1u));
      for (uint32_t at = 32; at <= spromSize; at += 32) wantPercents.push_back(10 + (k.read + at) * 90 / all);
      wantPercents.push_back(100);
      EXPECT_EQ(percents, wantPercents) << k.offset;
      const std::vector<uint8_t>& read = back[flows::kRegionAprom];
      ASSERT_EQ(read.size(), k.read) << k.offset;
      std::vector<uint8_t> expected = Chip().Peek(std::min(k.offset, c.apromSize), k.read);
      EXPECT_EQ(read, expected) << k.offset;
      if (k.offset == 0x100) {
        EXPECT_TRUE(std::equal(read.begin(), read.end(), aprom.begin() + 0x100));
      }
      // The other regions are read whole.
      if (c.sprom) {
        EXPECT_EQ(back[flows::kRegionSprom].size(), 128u);
      }
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Parts with and without the CRC-8 check.
const XzCase kXzCrcCases[] = {
    {"8051 Uvendar", "UVD030AT28", 0x8000, false, true},
    {"8051 Uvendar", "UVD650AT20", 0x4800, false, false},
};
class XezvolCrcChip : public XezvolChip {};

// The CRC-8 the adapter computes checks the APROM after programming: whole
// 256-byte units from the image's start, the chip's own bytes past the pages
// the run erased counted as they are. An offset off that unit is refused
// before anything is touched, on a part that has the check (with the verify
// chosen or not); a part without it takes any offset.
TEST_P(XezvolCrcChip, Crc8VerifyChecksTheApromInWholeUnitsFromAnAlignedOffset) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    // Bytes of an earlier program around the image stay what they are.
    const std::vector<uint8_t> old(0x400, 0x00);
    {
      flows::FamilyJob job;
      job.regions = {XzRegion(flows::kRegionAprom, old)};
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    }
    // A part without the check takes any offset: nothing is asked of it.
    // The CRC-8 follows a whole-chip erase; after a partial erase the bytes
    // are compared.
    struct Case {
      uint32_t offset;
      bool verify;
      bool refused;
      bool partial = false;
    } const cases[] = {{0x180, false, c.crc8},
                       {0x180, true, c.crc8},
                       {0x180, true, c.crc8, true},
                       {0x200, true, false},
                       {0x200, true, false, true}};
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.offset << " verify " << k.verify << " partial " << k.partial);
      const std::vector<uint8_t> image = Bytes(300, k.offset + k.verify);
      flows::FamilyJob job;
      job.regions = {XzRegion(flows::kRegionAprom, image)};
      job.offsets[flows::kRegionAprom] = k.offset;
      job.checksumVerify = true;
      job.verify = k.verify;
      job.partialErase = k.partial;
      if (k.refused) {
        try {
          session_->Program(job, session_->layout, events_);
          ADD_FAILURE() << "not refused";
        } catch (const CICEException& e) {
          EXPECT_STREQ(e.GetText(), "If APROM CRC Verify is used, APROM offset must be aligned to 256 Bytes.");
        }
        EXPECT_EQ(Chip().Peek(0, 0x400), old);
        continue;
      }
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_EQ(Chip().Peek(k.offset, 300), image);
      EXPECT_FALSE(Chip().InProgrammingMode());
      // The CRC-8 takes the place of the byte compare: nothing of the APROM is read back.
      EXPECT_EQ(out.readBack.count(flows::kRegionAprom), (c.crc8 && !k.partial) || !k.verify ? 0u : 1u);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The SPROM is reached in SPROM mode, entered and left around its erase and
// around its write with the compare: programmed and compared with the APROM in one run, the chip back out
// of both modes after it.
TEST_P(XezvolChip, TheSpromIsProgrammedInSpromModeBesideTheAprom) {
  const XzCase& c = GetParam();
  if (!c.sprom) GTEST_SKIP() << "the series' parts have no SPROM";
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* sprom = session_->layout.Find(flows::kRegionSprom);
    ASSERT_NE(sprom, nullptr);
    const std::vector<uint8_t> aprom = Bytes(200, 81), code = Bytes(100, 82);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, aprom), XzRegion(flows::kRegionSprom, code)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 200), aprom);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), Chip().Sprom().begin()));
    EXPECT_FALSE(Chip().InProgrammingMode());
    EXPECT_FALSE(Chip().InSpromMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A chip whose CONFIG bytes lock it reads its device id without the readable
// mark: the connect offers the whole-chip erase (batch: goes to it) and
// leaves the chip out of programming mode.
TEST_P(XezvolChip, ALockedChipIsOfferedTheWholeChipErase) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob lock;
    lock.config = std::array<uint32_t, 4>{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(session_->Program(lock, session_->layout, events_).completed) << Told();
    ASSERT_TRUE(Chip().Locked());
    events_.questions.clear();
    events_.answers = {flows::Answer::Yes};
    EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
              flows::ConnectResult::EraseChip);
    ASSERT_EQ(events_.questions.size(), 1u);
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
    EXPECT_FALSE(Chip().InProgrammingMode());
    flows::ConnectOptions batch;
    batch.batch = true;
    events_.questions.clear();
    EXPECT_EQ(session_->Connect(session_->layout, batch, events_, nullptr), flows::ConnectResult::EraseChip);
    EXPECT_TRUE(events_.questions.empty());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The CONFIG bytes a run writes lay out the regions it programs: on a blank
// chip (no LDROM) an LDROM image goes in with the CONFIG bytes that make the
// LDROM (1 KiB at the flash's end), in one run; an APROM image that would
// reach into that new LDROM is refused before anything is written.
TEST_P(XezvolChip, TheConfigBytesWrittenLayOutTheRegionsOfTheirRun) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(session_->layout.Find(flows::kRegionLdrom), nullptr);
    const std::array<uint32_t, 4> withLdrom{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    flows::FamilyJob tooLong;
    tooLong.regions = {XzRegion(flows::kRegionAprom, Bytes(c.apromSize - 0x400 + 1, 74))};
    tooLong.config = withLdrom;
    EXPECT_THROW(session_->Program(tooLong, session_->layout, events_), CICEException);
    EXPECT_EQ(Chip().Peek(0, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), std::vector<uint8_t>(4, 0xFF));

    const std::vector<uint8_t> ldrom = Bytes(0x300, 75);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionLdrom, ldrom)};
    job.config = withLdrom;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(Chip().Peek(c.apromSize - 0x400, 0x300), ldrom);
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // The chip after the run is the one the new bytes lay out.
    const flows::RegionLayout* after = out.layout.Find(flows::kRegionLdrom);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->base, c.apromSize - 0x400);
    EXPECT_EQ(after->size, 0x400u);
    EXPECT_EQ(out.layout.config[0], 0xFFFFFFFEu);
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    ASSERT_NE(session_->layout.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(session_->layout.Find(flows::kRegionLdrom)->base, c.apromSize - 0x400);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A chip whose device id the part table lacks is no chip to connect for the
// probe (the poll goes on); asked to connect anyway, the id is read three
// times and then the erase question is asked (a batch goes to the erase).
TEST_P(XezvolChip, AnUnknownDeviceIdIsNotProbedAndAtConnectEndsInTheEraseQuestion) {
  const XzCase& c = GetParam();
  auto part = sim::Part8051Chip(c.part);
  ASSERT_TRUE(part.has_value());
  part->deviceId = 0x0BAD;
  link::InProcessHub::Instance().DetachAll();
  sim::SimAdapterConfig cfg;
  cfg.only8051 = true;
  cfg.chip8051 = *part;
  adapter_ = std::make_shared<sim::SimAdapter>(cfg);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  std::optional<flows::FamilySeries> s = flows::FindFamilySeries(c.series);
  ASSERT_TRUE(s.has_value());
  session_ = std::make_unique<flows::Session>(*s, &settings_);
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  EXPECT_FALSE(session_->Probe(3300));
  events_.answers = {flows::Answer::Cancel};
  const size_t resetsBefore = adapter_->Resets().size();
  EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
            flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
  EXPECT_EQ(events_.questions[0].text.rfind("Target flash is unknown.", 0), 0u) << Told();
  // Three attempts, each entering programming mode with its two resets.
  size_t entries = 0;
  const auto all = adapter_->Resets();
  for (size_t i = resetsBefore; i < all.size(); ++i) entries += all[i][0] == 0 && all[i][1] == 5;
  EXPECT_EQ(entries, 3u);
  EXPECT_FALSE(Chip().InProgrammingMode());
  flows::ConnectOptions batch;
  batch.batch = true;
  events_.questions.clear();
  EXPECT_EQ(session_->Connect(session_->layout, batch, events_, nullptr), flows::ConnectResult::EraseChip);
  EXPECT_TRUE(events_.questions.empty());
}

// The CONFIG words a run leaves place its regions: a whole-chip erase without
// CONFIG takes the chip's words (its LDROM with them) and the run is laid out
// on erased words; a partial erase, or no erase, keeps the chip's words and
// their LDROM. Checked in the simulated chip's memory and in the chip the run
// leaves.
TEST_P(XezvolChip, TheWholeChipEraseLaysTheRunOutOnErasedConfigBytes) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    // The chip with a 1 KiB LDROM (CONFIG0 bits 2-0 = 6) and bytes in it.
    const std::vector<uint8_t> old = Bytes(0x100, 90);
    {
      flows::FamilyJob job;
      job.regions = {XzRegion(flows::kRegionLdrom, old)};
      job.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
      ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
      ASSERT_NE(session_->layout.Find(flows::kRegionLdrom), nullptr);
    }
    const uint32_t ldromBase = c.apromSize - 0x400;
    // An APROM image reaching into that LDROM: refused where the LDROM stays.
    const std::vector<uint8_t> whole = Bytes(ldromBase + 0x10, 91);
    struct Case {
      bool erase, partial;
      bool fits;  // the LDROM is gone and the image takes its place
    } const cases[] = {{true, true, false}, {false, false, false}, {true, false, true}};
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "erase " << k.erase << " partial " << k.partial);
      flows::FamilyJob job;
      job.regions = {XzRegion(flows::kRegionAprom, whole)};
      job.erase = k.erase;
      job.partialErase = k.partial;
      if (!k.fits) {
        EXPECT_THROW(session_->Program(job, session_->layout, events_), CICEException);
        EXPECT_EQ(Chip().Peek(ldromBase, 0x100), old);
        EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 1), std::vector<uint8_t>{0xFE});
        continue;
      }
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(whole.size())), whole);
      EXPECT_EQ(Chip().Peek(ldromBase + 0x10, 0xF0), std::vector<uint8_t>(0xF0, 0xFF));
      EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 8), std::vector<uint8_t>(8, 0xFF));
      EXPECT_EQ(out.layout.Find(flows::kRegionLdrom), nullptr);
      ASSERT_NE(out.layout.Find(flows::kRegionAprom), nullptr);
      EXPECT_EQ(out.layout.Find(flows::kRegionAprom)->size, c.apromSize);
      EXPECT_EQ(out.layout.config[0], 0xFFFFFFFFu);
      EXPECT_FALSE(Chip().InProgrammingMode());
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The CONFIG words a run with CONFIG chosen leaves place its regions and are
// checked in the chip: written (and read back with the verify: a word the
// chip did not take fails the run, not ends it as done) when the run writes;
// erased with the CONFIG page, and checked erased, when it only erases. Each
// case on a chip with a 1 KiB LDROM (CONFIG0 bits 2-0 = 6) and bytes in it.
TEST_P(XezvolChip, TheConfigWordsChosenPlaceTheRunAndAreCheckedInTheChip) {
  const XzCase& c = GetParam();
  const uint32_t ldromBase = c.apromSize - 0x400;
  const std::vector<uint8_t> old = Bytes(0x100, 94);
  const std::vector<uint8_t> image = Bytes(0x100, 95);
  // 0x7F: no LDROM. Written without an erase over 0xFE the chip holds 0x7E.
  const std::array<uint32_t, 4> noLdrom{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  struct Case {
    bool erase, program, verify;
    bool completes;
    uint8_t config0;  // the chip's CONFIG0 after the run
  } const cases[] = {
      {true, true, true, true, 0x7F},    // the words chosen, written and read back
      {true, false, true, true, 0xFF},   // the CONFIG page erased and checked erased
      {false, true, true, false, 0x7E},  // written over the chip's: the read-back fails the run
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "erase " << k.erase << " program " << k.program << " verify " << k.verify);
    const std::vector<uint8_t> erased(c.apromSize, 0xFF);
    ASSERT_TRUE(Chip().Load(0, erased));
    ASSERT_TRUE(Chip().Load(ldromBase, old));
    ASSERT_TRUE(
        Chip().Load(flows::kXezvolConfigBase, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    ASSERT_NE(session_->layout.Find(flows::kRegionLdrom), nullptr);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, image)};
    job.config = noLdrom;
    job.erase = k.erase;
    job.program = k.program;
    job.verify = k.verify;
    std::optional<flows::ProgramOutcome> out;
    std::string failure;
    try {
      out = session_->Program(job, session_->layout, events_);
    } catch (const CICEException& e) {
      failure = e.GetText();
    }
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 1), std::vector<uint8_t>{k.config0});
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase + 1, 7), std::vector<uint8_t>(7, 0xFF));
    if (!k.completes) {
      EXPECT_FALSE(out.has_value());
      EXPECT_EQ(failure.rfind("Failed to verify Config!", 0), 0u) << failure;
      continue;
    }
    ASSERT_TRUE(out.has_value() && out->completed) << failure << Told();
    EXPECT_FALSE(Chip().InProgrammingMode());
    if (k.program) {
      EXPECT_EQ(Chip().Peek(0, 0x100), image);
    } else {
      // The erase without the write takes the APROM whole as the erased words
      // lay it out, up to the flash's end where the LDROM was.
      EXPECT_EQ(Chip().Peek(0, c.apromSize), erased);
    }
    // The chip the run leaves is the one its words lay out: no LDROM.
    EXPECT_EQ(out->layout.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(out->layout.config[0] & 0xFFu, k.program ? 0x7Fu : 0xFFu);
  }
}

// A chip whose part the table does not know is refused before anything is
// erased: the run's regions cannot be placed.
TEST_P(XezvolChip, ARunOnAPartTheTableDoesNotKnowIsRefusedUntouched) {
  const XzCase& c = GetParam();
  ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> old = Bytes(0x100, 92);
  {
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, old)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
  }
  flows::ChipLayout unknown = session_->layout;
  unknown.record.deviceId = 0x0BAD;
  for (const bool partial : {true, false}) {
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, Bytes(0x80, 93))};
    job.partialErase = partial;
    try {
      session_->Program(job, unknown, events_);
      ADD_FAILURE() << "not refused";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), "Target flash is unknown.");
    }
    EXPECT_EQ(Chip().Peek(0, 0x100), old);
  }
}

// The whole-chip erase of the family (the window's and -E's): the chip in its
// erase mode, a locked one as well, erased whole (CONFIG bytes too) and left
// out of programming mode; the next connect finds it readable.
TEST_P(XezvolChip, TheWholeChipEraseClearsALockedChipByTheAdaptersCommand) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob lock;
    lock.regions = {XzRegion(flows::kRegionAprom, Bytes(300, 73))};
    lock.config = std::array<uint32_t, 4>{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(session_->Program(lock, session_->layout, events_).completed) << Told();
    ASSERT_TRUE(Chip().Locked());
    const size_t resetsBefore = adapter_->Resets().size();
    EXPECT_EQ(session_->EraseChip(3300, 0, events_), flows::EraseResult::Erased) << Told();
    EXPECT_FALSE(Chip().Locked());
    EXPECT_EQ(Chip().Peek(0, 300), std::vector<uint8_t>(300, 0xFF));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 8), std::vector<uint8_t>(8, 0xFF));
    EXPECT_FALSE(Chip().InProgrammingMode());
    std::vector<std::array<uint32_t, 3>> resets;
    const auto all = adapter_->Resets();
    for (size_t i = resetsBefore; i < all.size(); ++i) resets.push_back({all[i][0], all[i][1], all[i][2]});
    const std::vector<std::array<uint32_t, 3>> want = {{0, 5, 3}, {5, 5, 0}, {6, 5, 0}, {0, 4, 1}};
    EXPECT_EQ(resets, want);
    EXPECT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The custom serial number: the bytes of the chip's unique id through the
// settings' formula, written where the settings say after the image, in
// 32-byte chunks of erased bytes around them. A partial erase erases a page of
// theirs the image does not take (one page to a command) and leaves a page the
// image takes to the image's erase; with the verify, bytes that did not land
// (written over a page not erased) fail the run.
TEST_P(XezvolChip, TheCustomSerialNumberGoesFromTheUniqueIdThroughTheFormula) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    const uint32_t page = aprom->pageSize;
    const std::array<uint32_t, 3> uid = session_->layout.uid;
    const bool hasUid = (session_->layout.record.flags8051 & (1u << 5)) != 0;
    // The connect read the simulated chip's unique id.
    if (hasUid) {
      EXPECT_EQ(uid, (std::array<uint32_t, 3>{0x11223344u, 0x55667788u, 0x99AABBCCu}));
    }
    // First some data in a page the next run's image does not take.
    const uint32_t far = 8 * page;
    flows::FamilyJob first;
    first.regions = {XzRegion(flows::kRegionAprom, std::vector<uint8_t>(far, 0xFF))};
    first.regions[0].segments->back().bytes.resize(far + page, 0x5A);
    ASSERT_TRUE(session_->Program(first, session_->layout, events_).completed) << Told();

    // Byte 0 + 1 ^ 0x0F | 0x80 at the image's page 0; bytes 5 and 6 the same
    // in one chunk of the far page.
    settings_.Xezvol_custom_sn_write_flag = 0x61;
    settings_.Xezvol_custom_sn_addr0 = 0x10;
    settings_.Xezvol_custom_sn_addr5 = far + 3;
    settings_.Xezvol_custom_sn_addr6 = far + 7;
    settings_.Xezvol_custom_sn_operator0 = 0, settings_.Xezvol_custom_sn_value0 = 1;
    settings_.Xezvol_custom_sn_operator1 = 4, settings_.Xezvol_custom_sn_value1 = 0x0F;
    settings_.Xezvol_custom_sn_operator2 = 2, settings_.Xezvol_custom_sn_value2 = 0x80;
    auto formula = [](uint8_t b) { return static_cast<uint8_t>(((b + 1) ^ 0x0F) | 0x80); };
    const std::vector<flows::XezvolSnByte> want = {{0x10, formula(static_cast<uint8_t>(uid[0]))},
                                                   {far + 3, formula(static_cast<uint8_t>(uid[1] >> 8))},
                                                   {far + 7, formula(static_cast<uint8_t>(uid[1] >> 16))}};
    EXPECT_EQ(flows::XezvolCustomSnBytes(settings_, uid), want);

    std::vector<uint8_t> image(0x40, 0xFF);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, image)};
    const size_t erasesBefore = Chip().Erases().size();
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    std::vector<uint8_t> farPage(page, hasUid ? 0xFF : 0x5A);
    if (hasUid) farPage[3] = want[1].value, farPage[7] = want[2].value;
    EXPECT_EQ(Chip().Peek(far, page), farPage);
    EXPECT_EQ(Chip().Peek(0x10, 1)[0], hasUid ? want[0].value : 0xFF);
    const std::vector<std::pair<uint32_t, uint32_t>> erases(Chip().Erases().begin() + erasesBefore,
                                                            Chip().Erases().end());
    std::vector<std::pair<uint32_t, uint32_t>> wantErases = {{0, page}};
    if (hasUid) wantErases.push_back({far, page});
    EXPECT_EQ(erases, wantErases);
    EXPECT_FALSE(Chip().InProgrammingMode());

    if (hasUid) {
      // Without an erase other bytes over the ones there do not land: the verify says so.
      settings_.Xezvol_custom_sn_write_flag = 0x20;
      settings_.Xezvol_custom_sn_value1 = 0xF0;
      flows::FamilyJob again;
      again.regions = {XzRegion(flows::kRegionAprom, Chip().Peek(0, 0x40))};
      again.erase = false;
      try {
        session_->Program(again, session_->layout, events_);
        ADD_FAILURE() << "a custom byte that did not land passed";
      } catch (const CICEException& e) {
        EXPECT_EQ(std::string(e.GetText()).rfind("Failed to verify Serial Number!", 0), 0u) << e.GetText();
      }
      settings_.Xezvol_custom_sn_write_flag = 0x61;
      settings_.Xezvol_custom_sn_value1 = 0x0F;
    }

    // An address outside the APROM and LDROM is refused before anything is touched.
    settings_.Xezvol_custom_sn_addr0 = 0x30000;
    job.regions = {XzRegion(flows::kRegionAprom, Bytes(0x40, 75))};
    if (hasUid) {
      EXPECT_THROW(session_->Program(job, session_->layout, events_), CICEException);
      EXPECT_EQ(Chip().Peek(0x20, 0x20), std::vector<uint8_t>(0x20, 0xFF));
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The serial number goes by the adapter's own commands after the images: the
// page it lies in read, erased and written back whole with its four bytes (two
// pages for a number across a page end), the rest of each page as it was;
// the number is in the read-back buffers. A run that programs nothing writes none.
TEST_P(XezvolChip, TheSerialNumberRewritesItsPagesByTheAdaptersCommands) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const uint32_t page = session_->layout.Find(flows::kRegionAprom)->pageSize;
    struct Case {
      uint32_t address;
      std::vector<uint32_t> pages;  // rewritten
    };
    const Case cases[] = {{4 * page + 0x20, {4 * page}}, {6 * page - 2, {5 * page, 6 * page}}};
    for (const Case& k : cases) {
      SCOPED_TRACE(k.address);
      // Bytes in the pages first, then an image before them and the number.
      const std::vector<uint8_t> before = Bytes(3 * page, 76);
      flows::FamilyJob fill;
      fill.regions = {XzRegion(flows::kRegionAprom, std::vector<uint8_t>(4 * page, 0xFF))};
      fill.regions[0].segments->back().bytes.insert(fill.regions[0].segments->back().bytes.end(), before.begin(),
                                                    before.end());
      ASSERT_TRUE(session_->Program(fill, session_->layout, events_).completed) << Told();
      const std::vector<uint8_t> image = Bytes(0x100, 77);
      flows::FamilyJob job;
      job.regions = {XzRegion(flows::kRegionAprom, image)};
      job.serialNumber = flows::FamilyJob::SerialNumber{k.address, 0xA1B2C3D4u};
      const size_t erasesBefore = Chip().Erases().size();
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      std::vector<uint8_t> want = before;
      const uint8_t number[4] = {0xD4, 0xC3, 0xB2, 0xA1};
      for (uint32_t i = 0; i < 4; ++i) want[k.address + i - 4 * page] = number[i];
      EXPECT_EQ(Chip().Peek(0, 0x100), image);
      EXPECT_EQ(Chip().Peek(4 * page, 3 * page), want);
      std::vector<std::pair<uint32_t, uint32_t>> erases(Chip().Erases().begin() + erasesBefore + 1,
                                                        Chip().Erases().end());
      std::vector<std::pair<uint32_t, uint32_t>> wantErases;
      for (uint32_t p : k.pages) wantErases.push_back({p, page});
      EXPECT_EQ(erases, wantErases);
      const auto back = out.readBack.find(flows::kRegionAprom);
      ASSERT_NE(back, out.readBack.end());
      if (back->second.size() >= k.address + 4) {
        EXPECT_EQ(std::vector<uint8_t>(back->second.begin() + k.address, back->second.begin() + k.address + 4),
                  std::vector<uint8_t>(number, number + 4));
      }
      EXPECT_FALSE(Chip().InProgrammingMode());
    }
    // Erase only: the image's pages erased, no number written.
    flows::FamilyJob eraseOnly;
    eraseOnly.regions = {XzRegion(flows::kRegionAprom, Bytes(0x100, 78))};
    eraseOnly.program = false;
    eraseOnly.serialNumber = flows::FamilyJob::SerialNumber{4 * page + 0x20, 0x01020304u};
    ASSERT_TRUE(session_->Program(eraseOnly, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    EXPECT_NE(Chip().Peek(4 * page + 0x20, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The pages an image takes are erased eight to a command: every page the
// image touches, no page past it.
TEST_P(XezvolChip, ThePagesOfTheImageAreErasedEightToACommand) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    const uint32_t page = aprom->pageSize;
    // Nineteen pages and a bit: three commands of 8, 8 and 4 pages.
    const std::vector<uint8_t> image = Bytes(19 * page + 5, 72);
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, image)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    std::vector<std::pair<uint32_t, uint32_t>> apromErases;
    for (const auto& e : Chip().Erases())
      if (e.first < flows::kXezvolConfigBase && e.first < c.apromSize) apromErases.push_back(e);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0, 8 * page}, {8 * page, 8 * page}, {16 * page, 4 * page}};
    EXPECT_EQ(apromErases, want);
    EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(image.size())), image);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An erase without the write takes the whole APROM from its base, whatever
// span an image or the offset names, eight pages to a command, and the check
// after it reads all of it: with the pages erased one by one, and with the
// adapter's whole-chip erase.
TEST_P(XezvolChip, AnEraseWithoutTheWriteTakesTheWholeApromFromItsBase) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const uint32_t page = session_->layout.Find(flows::kRegionAprom)->pageSize;
    struct Case {
      bool partial;
      bool image;  // an image loaded (else the region chosen without one)
    };
    for (const Case k : {Case{true, true}, Case{true, false}, Case{false, true}}) {
      SCOPED_TRACE(testing::Message() << "partial " << k.partial << " image " << k.image);
      ASSERT_TRUE(Chip().Load(0, Bytes(c.apromSize, 81)));
      flows::FamilyJob job;
      flows::JobRegion aprom;
      aprom.kind = flows::kRegionAprom;
      // The window's region without a loaded file comes without bytes.
      aprom.segments = std::vector<flows::ImageSegment>{};
      if (k.image) aprom.segments->push_back({0, Bytes(0x100, 82)});
      job.regions = {aprom};
      job.offsets[flows::kRegionAprom] = 2 * page;
      job.program = false;
      job.partialErase = k.partial;
      const size_t erasesBefore = Chip().Erases().size();
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_EQ(Chip().Peek(0, c.apromSize), std::vector<uint8_t>(c.apromSize, 0xFF));
      if (k.partial) {
        std::vector<std::pair<uint32_t, uint32_t>> erases(Chip().Erases().begin() + erasesBefore,
                                                          Chip().Erases().end());
        std::vector<std::pair<uint32_t, uint32_t>> want;
        for (uint32_t at = 0; at < c.apromSize; at += 8 * page)
          want.push_back({at, std::min(8 * page, c.apromSize - at)});
        EXPECT_EQ(erases, want);
      }
      const auto back = out.readBack.find(flows::kRegionAprom);
      ASSERT_NE(back, out.readBack.end());
      EXPECT_EQ(back->second.size(), c.apromSize);
      EXPECT_FALSE(Chip().InProgrammingMode());
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Each region's buffer writes end with the adapter's close of the write
// sequence once they are all in: the APROM's, the CONFIG bytes' and the
// LDROM's each a sequence of their own, none left open.
TEST_P(XezvolChip, EachRegionsWritesAreClosedAsOneSequence) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob job;
    job.regions = {XzRegion(flows::kRegionAprom, Bytes(1000, 83))};
    job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const size_t before = Chip().ClosedWrites().size();
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().OpenWrites(), 0u);
    std::vector<std::pair<uint32_t, uint32_t>> closed;
    for (size_t i = before; i < Chip().ClosedWrites().size(); ++i)
      closed.push_back({Chip().ClosedWrites()[i].first, Chip().ClosedWrites()[i].writes});
    std::sort(closed.begin(), closed.end());
    // 1000 bytes in 32 buffers; the CONFIG bytes in one.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 32}, {flows::kXezvolConfigBase, 1}};
    EXPECT_EQ(closed, want);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A run enters programming mode once, at the run's margin level, before its
// whole-chip erase, and leaves it once at its end: the SPROM's steps switch
// back to programming mode at that level with the part's SPROM mode flag,
// and the serial number and the custom
// serial number are written in the same mode. A run that fails leaves the
// chip in the mode the failure found it in; the release lets it run, sent
// without the target-link test (which need not see an 8051 chip).
TEST_P(XezvolChip, ARunEntersProgrammingModeOnceAndTheReleaseNeedsNoLinkTest) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    settings_.Xezvol_custom_sn_write_flag = 0x3;
    settings_.Xezvol_custom_sn_addr0 = 0x1000;
    settings_.Xezvol_custom_sn_addr1 = 0x1001;
    flows::FamilyJob job;
    job.partialErase = false;
    job.regions = {XzRegion(flows::kRegionAprom, Bytes(0x200, 91))};
    if (c.sprom) job.regions.push_back(XzRegion(flows::kRegionSprom, Bytes(0x40, 92)));
    job.serialNumber = flows::FamilyJob::SerialNumber{0x800, 0x01020304u};
    job.marginLevel = 9;
    const size_t mark = adapter_->Resets().size();
    const uint64_t entries = Chip().ModeEntries();
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 0x200), Bytes(0x200, 91));
    EXPECT_EQ(Chip().Peek(0x800, 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    if (c.sprom) {
      const std::vector<uint8_t> code = Bytes(0x40, 92);
      EXPECT_TRUE(std::equal(code.begin(), code.end(), Chip().Sprom().begin()));
    }
    EXPECT_FALSE(Chip().InProgrammingMode());
    EXPECT_EQ(Chip().ModeEntries(), entries + 1);
    const std::vector<std::array<uint32_t, 3>> resets = ResetsSince(mark);
    ASSERT_GE(resets.size(), 4u);
    EXPECT_EQ(resets[0], (std::array<uint32_t, 3>{0, 5, 0}));
    EXPECT_EQ(resets[1], (std::array<uint32_t, 3>{5, 5, 0x900}));
    EXPECT_EQ(resets.back(), (std::array<uint32_t, 3>{0, 4, 1}));
    size_t leaves = 0, spromBacks = 0;
    for (size_t i = 0; i < resets.size(); ++i) {
      leaves += resets[i][1] == 4;
      // Back from SPROM mode: the part's SPROM mode flag, then programming mode.
      if (resets[i][0] == 6 && i + 1 < resets.size() && resets[i + 1] == std::array<uint32_t, 3>{5, 5, 0x900}) {
        EXPECT_EQ(resets[i][2], 1u) << i;
        ++spromBacks;
      }
    }
    EXPECT_EQ(leaves, 1u);
    // SPROM mode is entered for the SPROM's erase, and once more for its write
    // together with the compare of it.
    size_t spromEntries = 0;
    for (size_t i = 0; i + 1 < resets.size(); ++i)
      spromEntries +=
          resets[i] == std::array<uint32_t, 3>{6, 5, 0} && resets[i + 1] == std::array<uint32_t, 3>{5, 5, 1};
    EXPECT_EQ(spromEntries, c.sprom ? 2u : 0u);
    EXPECT_EQ(spromBacks, c.sprom ? 2u : 0u);

    // A serial number the chip has no page for fails the run after its images:
    // the chip stays in programming mode.
    flows::FamilyJob failing;
    failing.regions = {XzRegion(flows::kRegionAprom, Bytes(0x100, 93))};
    failing.serialNumber = flows::FamilyJob::SerialNumber{0x20000, 1};
    settings_.Xezvol_custom_sn_write_flag = 0;
    EXPECT_THROW(session_->Program(failing, session_->layout, events_), CICEException);
    EXPECT_EQ(Chip().Peek(0, 0x100), Bytes(0x100, 93));
    EXPECT_TRUE(Chip().InProgrammingMode());

    adapter_->SetLinkTestFails(true);
    const size_t beforeRelease = adapter_->Resets().size();
    session_->Release(false, false);
    EXPECT_EQ(ResetsSince(beforeRelease), (std::vector<std::array<uint32_t, 3>>{{5, 4, 0}}));
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A chip of another 8051 series is offered the switch to its series, in batch
// mode too; the connect does not leave programming mode for it (the
// disconnect's release lets the chip run).
TEST_P(XezvolChip, AChipOfAnotherSeriesIsOfferedTheSwitchInBatchModeToo) {
  const XzCase& c = GetParam();
  const char* other = std::string(c.series) == "Nozvaril" ? "Vaskorn" : "Nozvaril";
  std::optional<flows::FamilySeries> s = flows::FindFamilySeries(other);
  ASSERT_TRUE(s.has_value());
  session_ = std::make_unique<flows::Session>(*s, &settings_);
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  ASSERT_TRUE(session_->Probe(3300));
  for (const bool batch : {false, true}) {
    flows::ConnectOptions o;
    o.batch = batch;
    events_.questions.clear();
    events_.answers = {flows::Answer::No};
    EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Disconnect) << batch;
    ASSERT_EQ(events_.questions.size(), 1u) << batch << Told();
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNo);
    EXPECT_TRUE(Chip().InProgrammingMode()) << batch;
  }
  session_->Release(false, false);
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// A look for the chip whose reset fails ends the search with nothing sent
// after it (no leave of a mode the chip never entered); the whole-chip erase
// tries again round after round while its resets fail, until the caller
// stops it, and erases the chip once they go through.
TEST_P(XezvolChip, AFailedLookSendsNoLeaveAndAFailingEraseGoesOnUntilStopped) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob fill;
    fill.regions = {XzRegion(flows::kRegionAprom, Bytes(0x100, 94))};
    ASSERT_TRUE(session_->Program(fill, session_->layout, events_).completed) << Told();
    adapter_->SetResetFailClockKHz(1000);
    size_t mark = adapter_->Resets().size();
    EXPECT_THROW(session_->Probe(3300), CICEException);
    EXPECT_EQ(ResetsSince(mark), (std::vector<std::array<uint32_t, 3>>{{0, 5, 0}}));

    mark = adapter_->Resets().size();
    auto erase = std::async(std::launch::async, [this] { return session_->EraseChip(3300, 0, events_); });
    for (int wait = 0; wait < 5000 && adapter_->Resets().size() < mark + 12; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    events_.stop = true;
    EXPECT_EQ(erase.get(), flows::EraseResult::Stopped);
    const std::vector<std::array<uint32_t, 3>> tried = ResetsSince(mark);
    EXPECT_GE(tried.size(), 12u);
    for (const auto& r : tried) EXPECT_EQ(r, (std::array<uint32_t, 3>{0, 5, 3}));
    EXPECT_EQ(Chip().Peek(0, 0x100), Bytes(0x100, 94));

    adapter_->SetResetFailClockKHz(0);
    events_.stop = false;
    EXPECT_EQ(session_->EraseChip(3300, 0, events_), flows::EraseResult::Erased) << Told();
    EXPECT_EQ(Chip().Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A partial erase names each range it clears: the CONFIG bytes by the flash
// page they sit in, the SPROM by its whole size, and the chip holds them
// erased and written again.
TEST_P(XezvolChip, TheConfigAndSpromErasesNameTheirPageAndTheirSize) {
  const XzCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(c.series), flows::ConnectResult::Connected) << Told();
    const uint32_t page = session_->layout.Find(flows::kRegionAprom)->pageSize;
    const flows::RegionLayout* sprom = session_->layout.Find(flows::kRegionSprom);
    flows::FamilyJob job;
    job.partialErase = true;
    job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    job.regions = {XzRegion(flows::kRegionAprom, Bytes(0x80, 95))};
    if (sprom) job.regions.push_back(XzRegion(flows::kRegionSprom, Bytes(0x20, 96)));
    const size_t before = Chip().Erases().size();
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    const std::vector<std::pair<uint32_t, uint32_t>> erases(Chip().Erases().begin() + before, Chip().Erases().end());
    const auto has = [&](std::pair<uint32_t, uint32_t> e) {
      return std::find(erases.begin(), erases.end(), e) != erases.end();
    };
    EXPECT_TRUE(has({flows::kXezvolConfigBase, page}));
    if (sprom) {
      EXPECT_TRUE(has({sprom->base, sprom->size}));
    }
    EXPECT_EQ(Chip().Peek(0, 0x80), Bytes(0x80, 95));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST(XezvolApromOffset, WholePagesDownAndNoneOutsideTheAprom) {
  struct Case {
    uint32_t typed, page, want;
  } const cases[] = {{0x1F0, 128, 0x180}, {0x1F0, 256, 0x100}, {0x4000, 128, 0}, {0xFFFFFFFFu, 128, 0}, {0, 128, 0}};
  for (const Case& k : cases)
    EXPECT_EQ(flows::XezvolApromOffset(k.typed, 0x4000, k.page), k.want) << std::hex << k.typed;
}

// The bits a part keeps set in its CONFIG bytes are written set, CONFIG4's
// (the second word's low byte) as well as CONFIG0-3's.
TEST(XezvolConfigImage, TheFixedBitsOfAllFiveBytesAreWrittenSet) {
  ChipFlashInfo record;
  ASSERT_TRUE(GetPartInfo_Xezvol(0x3650, 0, 0xFFFFFFFFu, &record));
  record.configFixedMask = 0x00000080u;
  record.configFixedMaskHigh = 0x00000010u;
  flows::ChipLayout layout;
  flows::XezvolLayout(record, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, layout);
  flows::ProgramRequest request;
  request.options.config = std::array<uint32_t, 4>{0xFFFFFF7Du, 0xFFFFFF02u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  flows::Config8051AsImage(layout, request);
  ASSERT_EQ(request.images.size(), 1u);
  ASSERT_EQ(request.images[0].segments.size(), 1u);
  EXPECT_EQ(request.images[0].segments[0].bytes,
            (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 0x12, 0xFF, 0xFF, 0xFF}));
}

// The window's refusal at Start, before any run: only a Start that writes the
// APROM with the check chosen, on a part that has it, at an offset off 256.
TEST(XezvolCrcOffsetRefusal, OnlyAnOffsetOffTheUnitsOfACheckThatRuns) {
  ChipFlashInfo crc, plain;
  crc.flags8051 = 0x02000075u;
  plain.flags8051 = 0x01000074u;
  const std::string refused = "If APROM CRC Verify is used, APROM offset must be aligned to 256 Bytes.";
  struct Case {
    const ChipFlashInfo* part;
    bool program, check, aprom;
    uint32_t offset;
    bool refused;
  } const cases[] = {{&crc, true, true, true, 0x180, true},   {&crc, true, true, true, 0x200, false},
                     {&crc, false, true, true, 0x180, false}, {&crc, true, false, true, 0x180, false},
                     {&crc, true, true, false, 0x180, false}, {&plain, true, true, true, 0x180, false}};
  for (const Case& k : cases)
    EXPECT_EQ(flows::XezvolCrcOffsetRefusal(*k.part, k.program, k.check, k.aprom, k.offset),
              k.refused ? refused : std::string())
        << std::hex << k.offset << " " << k.program << k.check << k.aprom;
}

TEST(XezvolCrc8, CountsErasedBytesPastTheImageAndRoundsToWholeUnits) {
  struct Case {
    uint64_t image;
    uint32_t length;
  } const cases[] = {{1, 256}, {256, 256}, {300, 512}, {0x4800, 0x4800}};
  for (const Case& k : cases) EXPECT_EQ(flows::XezvolCrcLength(k.image), k.length) << k.image;
  // Polynomial 0x07 from 0: "123456789" gives 0xF4.
  const std::vector<uint8_t> check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(flows::XezvolCrc8(check, 9), 0xF4);
  std::vector<uint8_t> padded = check;
  padded.resize(16, 0xFF);
  EXPECT_EQ(flows::XezvolCrc8(check, 16), flows::XezvolCrc8(padded, 16));
}

INSTANTIATE_TEST_SUITE_P(Series, XezvolChip, ::testing::ValuesIn(kXzCases), XzName);
INSTANTIATE_TEST_SUITE_P(Parts, XezvolCrcChip, ::testing::ValuesIn(kXzCrcCases), XzName);

}  // namespace
}  // namespace quillon::test
