// The Quavex 8051 chips on the simulated adapter: each part connected and
// identified through the adapter's own in-circuit commands (chip type 0x811),
// programmed in 16-byte buffers with its four CONFIG bytes, its data flash
// where the CONFIG bytes place it, erased whole; and the job's offline image,
// run by the simulated adapter alone. Checked in the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/decoders.hpp"
#include "flows/families/quavex.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/session.hpp"
#include "platform/text/string_ids.hpp"
#include "tests/flows/chip8051_session.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct QvCase {
  const char* part;
  uint32_t flash;  // APROM while the CONFIG bytes place no data flash in it
  uint32_t ldrom;  // where the LDROM lies
  uint32_t data;   // a fixed data flash's address (0: none)
};

const QvCase kQvCases[] = {
    {"QVX252AS16", 0x4000, 0x4000, 0},
    {"QVX242AS16", 0x2000, 0x2000, 0x3000},
};

std::string QvName(const ::testing::TestParamInfo<QvCase>& info) { return info.param.part; }

flows::JobRegion QvRegion(int kind, std::vector<uint8_t> image) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(image)}};
  return r;
}

class QuavexChip : public Chip8051Session<QvCase> {
 protected:
  QuavexChip() : Chip8051Session(2) {}
  flows::ConnectResult Connect() { return ConnectSeries("Quavex"); }
  // The chip's own CONFIG bytes, as another program left them.
  void ChipConfig(std::vector<uint8_t> bytes) {
    Chip().Reset(0, 5, 0);
    ASSERT_TRUE(Chip().Erase(flows::kXezvolConfigBase, 4));
    ASSERT_TRUE(Chip().Program(flows::kXezvolConfigBase, bytes));
    Chip().Reset(0, 4, 1);
  }
};

TEST_P(QuavexChip, ConnectsProgramsAndComparesInSixteenByteBuffers) {
  const QvCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    EXPECT_TRUE(Chip().InProgrammingMode());
    const flows::ChipLayout& chip = session_->layout;
    EXPECT_EQ(chip.record.partName, c.part);
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, c.flash);
    ASSERT_NE(chip.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom)->base, c.ldrom);
    EXPECT_EQ(chip.Find(flows::kRegionDataFlash) != nullptr, c.data != 0);
    ASSERT_NE(chip.Find(flows::kRegionConfig), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig)->size, flows::kQuavexConfigSize);

    // 1000 bytes: 63 buffers, the last one 8 bytes and 8 erased ones.
    const std::vector<uint8_t> aprom = Bytes(1000, 11), ldrom = Bytes(300, 12), data = Bytes(200, 13);
    flows::FamilyJob job;
    job.regions = {QvRegion(flows::kRegionAprom, aprom), QvRegion(flows::kRegionLdrom, ldrom)};
    if (c.data) job.regions.push_back(QvRegion(flows::kRegionDataFlash, data));
    // CONFIG0 bit 7 clear; the bits no option uses are written as 1.
    job.config = std::array<uint32_t, 4>{0xFFFFFF03u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 1000), aprom);
    EXPECT_EQ(Chip().Peek(1000, 8), std::vector<uint8_t>(8, 0xFF));
    EXPECT_EQ(Chip().Peek(c.ldrom, 300), ldrom);
    if (c.data) {
      EXPECT_EQ(Chip().Peek(c.data, 200), data);
    }
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Chip().InProgrammingMode());

    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed) << Told();
    const std::vector<uint8_t> back = session_->ReadRegion(flows::kRegionLdrom, session_->layout, events_);
    ASSERT_GE(back.size(), ldrom.size());
    EXPECT_TRUE(std::equal(ldrom.begin(), ldrom.end(), back.begin()));
    EXPECT_TRUE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// With the whole-chip erase chosen the run starts with the adapter's chip
// erase: what the chip held elsewhere is gone, its CONFIG bytes too, and the
// run leaves the chip laid out by erased CONFIG bytes.
TEST_P(QuavexChip, AWholeChipEraseLeadsTheRunAndTakesTheConfigBytes) {
  const QvCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    {
      flows::FamilyJob old;
      old.regions = {QvRegion(flows::kRegionLdrom, Bytes(0x80, 14))};
      old.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      ASSERT_TRUE(session_->Program(old, session_->layout, events_).completed) << Told();
      ASSERT_EQ(Chip().Peek(c.ldrom, 0x80), Bytes(0x80, 14));
    }
    const std::vector<uint8_t> aprom = Bytes(0x100, 15);
    flows::FamilyJob job;
    job.regions = {QvRegion(flows::kRegionAprom, aprom)};
    job.partialErase = false;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 0x100), aprom);
    EXPECT_EQ(Chip().Peek(c.ldrom, 0x80), std::vector<uint8_t>(0x80, 0xFF));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(out.layout.config[0], 0xFFFFFFFFu);
    EXPECT_TRUE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The chip's CONFIG bytes carve a data flash out of the flash at CONFIG1 x
// 256: the connect reads them one at a time and the APROM ends where the data
// flash begins; its image goes there.
TEST_P(QuavexChip, TheDataFlashTheConfigBytesPlaceTakesItsImage) {
  if (GetParam().data) GTEST_SKIP() << "the part's data flash is fixed";
  try {
    ChipConfig({0xFE, 0x30, 0xFF, 0xFF});
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* data = session_->layout.Find(flows::kRegionDataFlash);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->base, 0x3000u);
    EXPECT_EQ(data->size, 0x1000u);
    EXPECT_EQ(session_->layout.Find(flows::kRegionAprom)->size, 0x3000u);
    const std::vector<uint8_t> bytes = Bytes(0x180, 14);
    flows::FamilyJob job;
    job.regions = {QvRegion(flows::kRegionDataFlash, bytes)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(Chip().Peek(0x3000, 0x180), bytes);
    // The CONFIG bytes were not written: they still place the data flash.
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 2), (std::vector<uint8_t>{0xFE, 0x30}));
    // An image beyond the APROM the data flash leaves is refused before anything is written.
    flows::FamilyJob big;
    big.regions = {QvRegion(flows::kRegionAprom, Bytes(0x3001, 15))};
    bool refused = false;
    try {
      refused = !session_->Program(big, session_->layout, events_).completed;
    } catch (const CICEException&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(Chip().Peek(0, 16), std::vector<uint8_t>(16, 0xFF));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The CONFIG bytes a run writes carve the data flash its images go to: on a
// blank chip (all APROM) an APROM image that would reach into the data flash
// the new bytes carve at 0x3000 is refused before anything is written; the
// data flash's image goes in with the bytes that make it, in one run.
TEST_P(QuavexChip, TheConfigBytesWrittenCarveTheDataFlashOfTheirRun) {
  if (GetParam().data) GTEST_SKIP() << "the part's data flash is fixed";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(session_->layout.Find(flows::kRegionDataFlash), nullptr);
    const std::array<uint32_t, 4> carving{0xFFFF30FEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    flows::FamilyJob over;
    over.regions = {QvRegion(flows::kRegionAprom, Bytes(0x3001, 16))};
    over.config = carving;
    EXPECT_THROW(session_->Program(over, session_->layout, events_), CICEException);
    EXPECT_EQ(Chip().Peek(0x3000, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), std::vector<uint8_t>(4, 0xFF));

    const std::vector<uint8_t> aprom = Bytes(0x3000, 17), data = Bytes(0x200, 18);
    flows::FamilyJob job;
    job.regions = {QvRegion(flows::kRegionAprom, aprom), QvRegion(flows::kRegionDataFlash, data)};
    job.config = carving;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(Chip().Peek(0, 0x3000), aprom);
    EXPECT_EQ(Chip().Peek(0x3000, 0x200), data);
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 2), (std::vector<uint8_t>{0xFE, 0x30}));
    const flows::RegionLayout* after = out.layout.Find(flows::kRegionDataFlash);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->base, 0x3000u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The window knows its chips by its own two parts: a chip whose device id
// only the other 8051 window's table names is no chip for the probe, and a
// connect asked anyway finds it unknown and offers the erase, the chip left
// as it was.
TEST_P(QuavexChip, AChipOfTheOther8051TableIsNotProbedNorConnected) {
  auto part = sim::Part8051Chip(GetParam().part);
  ASSERT_TRUE(part.has_value());
  ASSERT_TRUE(flows::KnowsPart8051(0x3650));
  part->deviceId = 0x3650;
  link::InProcessHub::Instance().DetachAll();
  sim::SimAdapterConfig cfg;
  cfg.only8051 = true;
  cfg.generation = 2;
  cfg.chip8051 = *part;
  adapter_ = std::make_shared<sim::SimAdapter>(cfg);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  Chip().Reset(0, 5, 0);
  ASSERT_TRUE(Chip().Program(0, Bytes(64, 17)));
  Chip().Reset(0, 4, 1);
  std::optional<flows::FamilySeries> s = flows::FindFamilySeries("Quavex");
  ASSERT_TRUE(s.has_value());
  session_ = std::make_unique<flows::Session>(*s, &settings_);
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  EXPECT_FALSE(session_->Probe(3300));
  events_.answers = {flows::Answer::Cancel};
  EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
            flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_EQ(events_.questions[0].text.rfind("Target flash is unknown.", 0), 0u) << Told();
  EXPECT_EQ(Chip().Peek(0, 64), Bytes(64, 17));
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// A locked chip (CONFIG0 bit 1 clear) is offered the whole-chip erase at once,
// without the two further attempts; the erase clears it through the adapter's
// own command and puts it back in programming mode for the connect that follows.
TEST_P(QuavexChip, ALockedChipIsOfferedTheWholeChipErase) {
  try {
    Chip().Reset(0, 5, 0);
    ASSERT_TRUE(Chip().Program(0, Bytes(64, 16)));
    Chip().Reset(0, 4, 1);
    ChipConfig({0xFD, 0xFF, 0xFF, 0xFF});
    EXPECT_NE(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(events_.questions.size(), 1u) << Told();
    EXPECT_NE(events_.questions[0].text.find(flows::Text(IDS_FLASH_LOCK_PROTECTED, "IDS_FLASH_LOCK_PROTECTED")),
              std::string::npos)
        << Told();
    EXPECT_EQ(session_->EraseChip(3300, 0, events_), flows::EraseResult::Erased);
    EXPECT_FALSE(Chip().Locked());
    EXPECT_TRUE(Chip().InProgrammingMode());
    EXPECT_EQ(Chip().Peek(0, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
              flows::ConnectResult::Connected)
        << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The reset into programming mode restarts these chips: the look that finds
// the chip puts it there once, and it stays there through the looks at the
// connected chip, the runs (a whole-chip erase and the serial number too) and
// the reads, with no reset sent between; the release lets it run.
TEST_P(QuavexChip, TheChipStaysInProgrammingModeFromItsProbeToItsRelease) {
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    EXPECT_TRUE(Chip().InProgrammingMode());
    EXPECT_EQ(Chip().ModeEntries(), 1u);
    const size_t resets = adapter_->Resets().size();
    for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(session_->TargetPresent(), flows::TargetAnswer::Present);
    const std::vector<uint8_t> aprom = Bytes(0x300, 24);
    flows::FamilyJob job;
    job.regions = {QvRegion(flows::kRegionAprom, aprom)};
    job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    job.partialErase = false;
    job.serialNumber = flows::FamilyJob::SerialNumber{0x1000, 0x11223344u};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(session_->ReadRegion(flows::kRegionAprom, session_->layout, events_, 0x300), aprom);
    EXPECT_EQ(session_->TargetPresent(), flows::TargetAnswer::Present);
    EXPECT_EQ(Chip().Peek(0, 0x300), aprom);
    EXPECT_EQ(Chip().Peek(0x1000, 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(adapter_->Resets().size(), resets);
    EXPECT_TRUE(Chip().InProgrammingMode());
    EXPECT_EQ(Chip().ModeEntries(), 1u);

    session_->Release(true, false);
    EXPECT_FALSE(Chip().InProgrammingMode());
    EXPECT_EQ(Chip().ModeEntries(), 1u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The whole-chip erase resets the chip into programming mode first only when
// it is not identified (a locked chip); an identified one is in it already.
// After the erase the chip is put back in the mode for the connect. The
// release lets an identified chip run, without the debug port's link test,
// once.
TEST_P(QuavexChip, TheEraseAndTheReleaseGoByWhetherTheChipIsIdentified) {
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    size_t mark = adapter_->Resets().size();
    EXPECT_EQ(session_->EraseChip(3300, 0, events_), flows::EraseResult::Erased);
    EXPECT_EQ(ResetsSince(mark), (std::vector<std::array<uint32_t, 3>>{{0, 4, 1}, {0, 5, 0}}));
    EXPECT_TRUE(Chip().InProgrammingMode());

    ChipConfig({0xFD, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(session_->Probe(3300));
    events_.answers = {flows::Answer::Yes};
    EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
              flows::ConnectResult::EraseChip)
        << Told();
    EXPECT_FALSE(Chip().InProgrammingMode());
    mark = adapter_->Resets().size();
    EXPECT_EQ(session_->EraseChip(3300, 0, events_), flows::EraseResult::Erased);
    EXPECT_EQ(ResetsSince(mark), (std::vector<std::array<uint32_t, 3>>{{0, 5, 0}, {0, 4, 1}, {0, 5, 0}}));
    EXPECT_FALSE(Chip().Locked());
    // Not identified since the lock: nothing to release.
    mark = adapter_->Resets().size();
    session_->Release(false, false);
    EXPECT_TRUE(ResetsSince(mark).empty());

    ASSERT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
              flows::ConnectResult::Connected)
        << Told();
    adapter_->SetLinkTestFails(true);
    mark = adapter_->Resets().size();
    session_->Release(false, false);
    session_->Release(false, false);
    EXPECT_EQ(ResetsSince(mark), (std::vector<std::array<uint32_t, 3>>{{5, 4, 0}}));
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The whole job into the adapter's offline flash, under a password: nothing
// reaches the chip until the adapter runs the image alone; then the chip holds
// the images and the CONFIG bytes, and the session reads the adapter's data back.
TEST_P(QuavexChip, TheAdapterAloneProgramsTheChipFromTheImage) {
  const QvCase& c = GetParam();
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> aprom = Bytes(1001, 21), ldrom = Bytes(301, 22), data = Bytes(0x100, 23);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.regions = {QvRegion(flows::kRegionAprom, aprom), QvRegion(flows::kRegionLdrom, ldrom),
                   QvRegion(flows::kRegionDataFlash, data)};
    job.offline.partName = session_->layout.record.partName;
    job.offline.programConfig = true;
    // A data flash at 0x3000 where the part carves one from its flash.
    job.offline.shownConfig = {c.data ? 0xFFFFFF7Fu : 0xFFFF307Eu};
    job.offline.usePassword = true;
    job.offline.password = "pw-quavex";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    EXPECT_NE(Chip().Peek(0, 1001), aprom);

    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(Chip().Peek(0, 1001), aprom);
    EXPECT_EQ(Chip().Peek(c.ldrom, 301), ldrom);
    EXPECT_EQ(Chip().Peek(0x3000, 0x100), data);
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 4),
              (c.data ? std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF} : std::vector<uint8_t>{0x7E, 0x30, 0xFF, 0xFF}));
    EXPECT_FALSE(Chip().InProgrammingMode());

    std::string fresh = work;
    const flows::OfflineReadResult back = session_->ReadOfflineData(fresh, 0, nullptr, events_);
    EXPECT_TRUE(back.accepted);
    for (const auto& [kind, bytes] : {std::pair{flows::kRegionAprom, aprom}, std::pair{flows::kRegionLdrom, ldrom},
                                      std::pair{flows::kRegionDataFlash, data}}) {
      const auto read = back.regions.find(kind);
      ASSERT_NE(read, back.regions.end()) << kind;
      ASSERT_GE(read->second.size(), bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read->second.begin())) << kind;
    }
    const std::string info = session_->OfflineInfoText(fresh, 0, events_);
    EXPECT_NE(info.find("* LDROM"), std::string::npos) << info;
    EXPECT_NE(info.find("* " + flows::Text(IDS_DATA_FLASH, "IDS_DATA_FLASH")), std::string::npos) << info;
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The serial number goes by the adapter's own commands after the images, in
// the chip's 16-byte buffers: a number across a page end rewrites both pages,
// the rest of each as it was.
TEST_P(QuavexChip, TheSerialNumberRewritesItsPagesByTheAdaptersCommands) {
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const uint32_t page = session_->layout.Find(flows::kRegionAprom)->pageSize;
    const std::vector<uint8_t> before = Bytes(2 * page, 79);
    flows::FamilyJob fill;
    fill.regions = {QvRegion(flows::kRegionAprom, std::vector<uint8_t>(2 * page, 0xFF))};
    fill.regions[0].segments->back().bytes.insert(fill.regions[0].segments->back().bytes.end(), before.begin(),
                                                  before.end());
    ASSERT_TRUE(session_->Program(fill, session_->layout, events_).completed) << Told();
    flows::FamilyJob job;
    job.regions = {QvRegion(flows::kRegionAprom, Bytes(0x40, 80))};
    job.serialNumber = flows::FamilyJob::SerialNumber{3 * page - 1, 0x0A0B0C0Du};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    std::vector<uint8_t> want = before;
    const uint8_t number[4] = {0x0D, 0x0C, 0x0B, 0x0A};
    for (uint32_t i = 0; i < 4; ++i) want[page - 1 + i] = number[i];
    EXPECT_EQ(Chip().Peek(2 * page, 2 * page), want);
    EXPECT_EQ(Chip().Peek(0, 0x40), Bytes(0x40, 80));
    EXPECT_TRUE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, QuavexChip, ::testing::ValuesIn(kQvCases), QvName);

TEST(QuavexRecord, TheOffsetIsWholePagesInsideTheAprom) {
  EXPECT_EQ(flows::QuavexApromOffset(0x1F3, 0x4000), 0x180u);
  EXPECT_EQ(flows::QuavexApromOffset(0x4000, 0x4000), 0u);
  EXPECT_EQ(flows::QuavexApromOffset(0x3F80, 0x4000), 0x3F80u);
  EXPECT_EQ(flows::QuavexPartId(0x1242), 0x1242u);
  EXPECT_EQ(flows::QuavexPartId(0x3650), flows::kQuavexDefaultPart);
}

// The chip-information text: the memories by the part record's flags, then
// the unique ids, which the Quavex parts do not have.
TEST(QuavexRecord, TheChipTextNamesTheMemoriesAndTheUniqueIds) {
  ChipFlashInfo quavex, uid;
  ASSERT_TRUE(GetPartInfo_Xezvol(0x1252, 0, 0xFFFFFFFFu, &quavex));
  EXPECT_EQ(flows::FormatChipInfoText8051(quavex, {}, {}, true),
            "APROM:16K, Data:0K, LDROM:2K, RAM:256, XRAM:256\nUID/UCID:N/A");
  ASSERT_TRUE(GetPartInfo_Xezvol(0x4721, 0x10, 0xFFFFFFFFu, &uid));
  ASSERT_TRUE(uid.flags8051 & (1u << 6));
  const std::string with = flows::FormatChipInfoText8051(uid, {1, 2, 0xABCDEF01u}, {3, 4, 5, 6}, true);
  EXPECT_NE(with.find("\nUID:00000001-00000002-abcdef01\nUCID:00000003-00000004-00000005-00000006"), std::string::npos)
      << with;
  EXPECT_NE(flows::FormatChipInfoText8051(uid, {}, {}, false).find("\nUID/UCID: ..."), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
