// The Fyndor family on its simulated chips: the SPI-flash image each series
// loads, the offline block it accepts, and runs through the session that write
// APROM, the data flash, the four CONFIG words and the board's SPI flash at a
// start address, and an offline image the simulated adapter runs alone. What
// the chip and the board hold is read from the simulator itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/board_flash_run.hpp"
#include "flows/families/fyndor.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_image.hpp"
#include "flows/program.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/board_flash_session_fixture.hpp"
#include "tests/flows/erase_retry_log.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

TEST(FyndorSeries, EachSeriesLoadsItsSpiFlashImageBesideTheConfiguredOne) {
  const struct {
    uint32_t series;
    const char* expected;
  } cases[] = {{flows::kSeriesGanzolir, "alg/FlashAlgorithm_Fyndor_SPI.a"},
               {flows::kSeriesQuivoral, "alg/FlashAlgorithm_Fyndor_SPI.a"},
               {flows::kSeriesOxvira, "alg/FlashAlgorithm_Oxvira_SPI.a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.series);
    EXPECT_EQ(flows::FyndorSpiAlgorithm("alg/FlashAlgorithm_Wozrik_SPI.a", c.series).generic_string(), c.expected);
  }
  // The Oxvira boards have their SPI flash on the second pin set, the others on the first.
  EXPECT_EQ(flows::FindFyndorSeries(flows::kSeriesOxvira)->spiIndex, 1);
  EXPECT_EQ(flows::FindFyndorSeries(flows::kSeriesGanzolir)->spiIndex, 0);
  EXPECT_EQ(flows::FyndorSpiStart(0x1233), 0x1230u);
}

// A block of the family's images: the stamp, the family word, at most 16
// region entries and the sum of words 1 to 143.
std::vector<uint8_t> FyndorBlock(uint32_t family, uint32_t regionWord, int sumDelta) {
  std::vector<uint8_t> b(576, 0);
  auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  put(flows::offinfo::kFamily, family);
  put(flows::offinfo::kRegionTable, regionWord);
  put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()) + static_cast<uint32_t>(sumDelta));
  return b;
}

TEST(FyndorSeries, TheOfflineBlockNeedsItsFamilyWordAndAtMostSixteenEntries) {
  EXPECT_TRUE(flows::CheckFyndorOfflineInfoBlock(FyndorBlock(0x414, 16, 0).data(), 0));
  EXPECT_FALSE(flows::CheckFyndorOfflineInfoBlock(FyndorBlock(0x414, 17, 0).data(), 0));
  EXPECT_FALSE(flows::CheckFyndorOfflineInfoBlock(FyndorBlock(0x411, 8, 0).data(), 0));
  EXPECT_FALSE(flows::CheckFyndorOfflineInfoBlock(FyndorBlock(0x414, 8, 1).data(), 0));
  EXPECT_FALSE(flows::CheckFyndorOfflineInfoBlock(FyndorBlock(0x414, 8, -1).data(), 0));
}

struct FyndorRunCase {
  const char* series;
  const char* part;
  uint32_t ramSize;  // what the algorithms are given
};

class FyndorSession : public BoardFlashSessionTest<FyndorRunCase> {
 protected:
  // wiredPinSet: the pin set the board's flash hangs on (-1: every set reaches it).
  void Attach(const FyndorRunCase& c, int generation = sim::SimAdapterConfig{}.generation, int wiredPinSet = -1) {
    AttachChip(c.series, c.part, "Fyndor", generation, wiredPinSet);
  }
  bool HaveSpiImages() const { return std::filesystem::exists(ImageFile("FlashAlgorithm_Oxvira_SPI.a")); }
};

// The board's flash through the adapter's own unnamed SPI mode on an adapter
// that has one, through the algorithm on a first-generation one: the same
// bytes in the simulated flash either way.
TEST_P(FyndorSession, ApromDataFlashConfigAndTheSpiFlashAtItsStartAddress) {
  for (const int generation : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "generation " << generation);
    Attach(GetParam(), generation);
    if (!HaveSpiImages()) GTEST_SKIP() << "no target images";
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    // What the board's flash held around the image stays.
    const std::vector<uint8_t> around = Bytes(0x3000, 5);
    ASSERT_TRUE(chip_->ExternalFlash()->Program(0x1000, around));

    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = true;
    const std::vector<uint8_t> aprom = Bytes(0x900, 21), dataFlash = Bytes(0x204, 23), spi = Bytes(0x123, 22);
    Add(job, flows::kRegionAprom, aprom);
    Add(job, flows::kRegionDataFlashInAprom, dataFlash);
    Add(job, flows::kRegionExternalFlash, spi);
    const std::array<uint32_t, 4> config{0xFFFFFF7Fu, 0xFFFFFFFFu, flows::kFyndorConfig2, flows::kFyndorConfig3};
    job.config = config;
    job.offsets[flows::kRegionExternalFlash] = flows::FyndorSpiStart(0x1234);
    job.spiPinSet = static_cast<uint32_t>(flows::FindFyndorSeries(series_->seriesId)->spiIndex);
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
    const flows::RegionLayout* df = session_->layout.Find(flows::kRegionDataFlashInAprom);
    ASSERT_NE(df, nullptr);
    EXPECT_EQ(chip_->Peek(df->base, uint32_t(dataFlash.size())), dataFlash);
    std::vector<uint8_t> words(16);
    std::memcpy(words.data(), config.data(), 16);
    EXPECT_EQ(chip_->Peek(0x300000, 16), words);
    EXPECT_EQ(chip_->ExternalFlash()->Read(0x1234, uint32_t(spi.size())), spi);
    std::vector<uint8_t> board = around;
    std::copy(spi.begin(), spi.end(), board.begin() + 0x234);
    EXPECT_EQ(chip_->ExternalFlash()->Read(0x1000, 0x3000), board);
    const auto modes = adapter_->SpiModesOpened();
    if (generation == 0) {
      EXPECT_TRUE(modes.empty());
    } else {
      ASSERT_FALSE(modes.empty());
      EXPECT_EQ(modes.back(), (std::pair<int, std::string>{4, ""}));
    }
    EXPECT_EQ(adapter_->FlashMode(), 0);
    TearDown();
  }
}

// A pin set with no flash behind it: the algorithm finds none, so the run
// fails before the adapter's own SPI mode is opened over nothing, and the
// board's flash (on another pin set) keeps what it held.
TEST_P(FyndorSession, ABoardFlashImageOnAPinSetWithNoFlashFails) {
  const uint32_t pinSet =
      static_cast<uint32_t>(flows::FindFyndorSeries(flows::FindFamilySeries(GetParam().series)->seriesId)->spiIndex);
  Attach(GetParam(), sim::SimAdapterConfig{}.generation, static_cast<int>((pinSet + 1) % 3));
  if (!HaveSpiImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const std::vector<uint8_t> before = chip_->ExternalFlash()->Read(0x1000, 0x1000);
  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  job.partialErase = true;
  Add(job, flows::kRegionExternalFlash, Bytes(0x200, 24));
  job.offsets[flows::kRegionExternalFlash] = 0x1000;
  job.spiPinSet = pinSet;
  bool completed = false;
  try {
    completed = session_->Program(job, session_->layout, events).completed;
  } catch (const CICEException&) {
  }
  EXPECT_FALSE(completed);
  EXPECT_TRUE(adapter_->SpiModesOpened().empty());
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x1000, 0x1000), before);
}

std::string FyndorSeriesText(uint32_t seriesId) {
  return seriesId == flows::kSeriesQuivoral ? "Quivoral Series"
         : seriesId == flows::kSeriesOxvira ? "Oxvira Series"
                                            : "Fyndor Series";
}

// An offline image that the simulated adapter runs alone: with an offline
// flash of 8 MiB it carries the SPI-flash algorithm and image, and the run
// writes APROM and the board's flash; a smaller offline flash keeps no SPI
// image, so a job with one is refused, not built without it.
TEST_P(FyndorSession, AnOfflineImageRunByTheAdapterAloneWritesTheChipAndTheBoardFlash) {
  for (const uint32_t capacity : {flows::kCazmirOfflineExtCapacity, flows::kCazmirOfflineExtCapacity / 2}) {
    SCOPED_TRACE(capacity);
    Attach(GetParam());
    if (!HaveSpiImages()) GTEST_SKIP() << "no target images";
    adapter_->SetOfflineCapacity(capacity);
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    const std::vector<uint8_t> aprom = Bytes(0x700, 31), spi = Bytes(0x1001, 32);
    flows::FamilyJob job;
    Add(job, flows::kRegionAprom, aprom);
    Add(job, flows::kRegionExternalFlash, spi);
    job.spiPinSet = static_cast<uint32_t>(flows::FindFyndorSeries(series_->seriesId)->spiIndex);
    job.offline.partName = GetParam().part;
    std::string work;
    if (capacity < flows::kCazmirOfflineExtCapacity) {
      try {
        session_->CreateOffline(job, session_->layout, session_->layout, work, events);
        ADD_FAILURE() << "built without the SPI image";
      } catch (const CICEException& e) {
        EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Offline Flash size.");
      }
      TearDown();
      continue;
    }
    try {
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    // Building the image touches neither the chip nor the board.
    EXPECT_TRUE(std::ranges::all_of(chip_->Peek(0, uint32_t(aprom.size())), [](uint8_t b) { return b == 0xFF; }));
    // The SPI-flash part of the image runs in the RAM the connect found.
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    uint32_t ramWord = 0;
    std::memcpy(&ramWord, info.data() + 4 * 106, 4);
    EXPECT_EQ(ramWord, session_->layout.ramSize);
    EXPECT_EQ(ramWord, GetParam().ramSize);
    // The adapter's record names the series by its own text, not the chip's part.
    const auto& mcu = adapter_->Mcu().Layout();
    std::string seriesText;
    for (uint32_t at = 0; at < 16; at += 4)
      for (int b = 0; b < 4; ++b)
        seriesText += static_cast<char>(adapter_->McuWord(mcu.flashSize - 2 * mcu.pageSize + 12 + at) >> (8 * b));
    EXPECT_EQ(seriesText.c_str(), FyndorSeriesText(series_->seriesId));
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
    EXPECT_EQ(chip_->ExternalFlash()->Read(0, uint32_t(spi.size())), spi);
    TearDown();
  }
}

// An image built with no chip found (the chip taken away since its connect,
// or none ever found) gives the adapter's run of the board flash the RAM the
// last connect found on the part, and none when no connect found one: not the
// size the window's settings give its own runs.
TEST_P(FyndorSession, AnOfflineImageWithoutAChipFoundCarriesTheRamOfTheLastConnect) {
  Attach(GetParam());
  if (!HaveSpiImages()) GTEST_SKIP() << "no target images";
  adapter_->SetOfflineCapacity(flows::kCazmirOfflineExtCapacity);
  settings_.Wozrik_ram_size = 0x1800;
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const uint32_t found = session_->layout.ramSize;
  ASSERT_NE(found, 0u);
  for (const uint32_t lastConnect : {found, 0u}) {
    SCOPED_TRACE(lastConnect);
    // No chip identified now: the layout keeps what the last connect found.
    flows::ChipLayout gone = session_->layout;
    gone.productId = 0;
    gone.partCode = 0;
    gone.ramSize = lastConnect;
    flows::FamilyJob job;
    Add(job, flows::kRegionAprom, Bytes(0x200, 33));
    Add(job, flows::kRegionExternalFlash, Bytes(0x400, 34));
    job.spiPinSet = static_cast<uint32_t>(flows::FindFyndorSeries(series_->seriesId)->spiIndex);
    job.offline.partName = GetParam().part;
    std::string work;
    try {
      ASSERT_TRUE(session_->CreateOffline(job, gone, gone, work, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    uint32_t ramWord = 0;
    std::memcpy(&ramWord, info.data() + 4 * 106, 4);
    EXPECT_EQ(ramWord, lastConnect);
  }
}

// The erase of a chip that does not connect: the adapter's whole-chip erase,
// without CONFIG words, tried at 4, 6, 8 and 12 MHz until one takes; the
// user's clock afterwards.
TEST_P(FyndorSession, TheForcedEraseClimbsTheClockLadder) {
  // An adapter that runs the link at 12 MHz.
  Attach(GetParam(), 2);
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const uint32_t userClock = adapter_->ClockKHz();
  ASSERT_TRUE(chip_->Load(0, Bytes(0x40, 43)));
  adapter_->FailChipErases(2);
  const size_t erasesBefore = adapter_->TargetErases().size(), resetsBefore = adapter_->Resets().size();
  ASSERT_EQ(session_->EraseChip(3300, session_->layout.ramSize, events), flows::EraseResult::Erased);
  EXPECT_EQ(ErasesSince(*adapter_, erasesBefore), std::vector<sim::SimAdapter::TargetErase>(3, {true, 0, 0, {}}));
  EXPECT_EQ(EraseResetClocksSince(*adapter_, resetsBefore), (std::vector<uint32_t>{4000, 6000, 8000}));
  EXPECT_EQ(adapter_->ClockKHz(), userClock);
  EXPECT_TRUE(std::ranges::all_of(chip_->Peek(0, 0x40), [](uint8_t b) { return b == 0xFF; }));
}

// The algorithms get the part's RAM, at most 128 KiB of it: the Oxvira part
// has 160 KiB.
TEST_P(FyndorSession, TheAlgorithmsGetAtMost128KiBOfRam) {
  Attach(GetParam());
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  EXPECT_EQ(session_->layout.ramSize, std::min(session_->layout.record.ramSize, flows::kFyndorRamLimit));
  EXPECT_EQ(session_->layout.ramSize, GetParam().ramSize);
}

// A connect measures the board's SPI flash through the series' pin set and,
// when it reads the chip whole, reads the window's span of it (cut at the
// flash's end; nothing from a start past it); the size goes into the chip's
// text. The run after it still programs the chip.
// The connect reads the board flash through the adapter's own SPI access where
// the adapter has one (a first- or second-generation adapter), through the
// algorithm otherwise; the bytes come from the simulated board flash either way.
TEST_P(FyndorSession, AConnectMeasuresTheSpiFlashAndReadsItsSpanIntoTheViews) {
  for (const int generation : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "generation " << generation);
    Attach(GetParam(), generation);
    if (!HaveSpiImages()) GTEST_SKIP() << "no target images";
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    const uint32_t flash = chip_->ExternalFlash()->Size();
    const std::vector<uint8_t> board = Bytes(0x300, 71);
    ASSERT_TRUE(chip_->ExternalFlash()->Program(0x2344, board));
    ASSERT_TRUE(
        chip_->ExternalFlash()->Program(flash - 0x100, std::vector<uint8_t>(board.begin(), board.begin() + 0x100)));
    struct Case {
      uint32_t start, length;
      bool readAll;
      std::optional<std::vector<uint8_t>> read;
    };
    const Case cases[] = {
        {0x2344, 0x300, true, board},
        {0x2344, 0x300, false, std::nullopt},
        {flash - 0x100, 0x1000, true, std::vector<uint8_t>(board.begin(), board.begin() + 0x100)},
        {flash, 0x100, true, std::nullopt},
        {0x2344, 0, true, std::nullopt},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.length << " " << c.readAll);
      flows::FamilyJob job;
      job.offsets[flows::kRegionExternalFlash] = c.start;
      job.boardFlashReadSize = c.length;
      session_->ChipConnected(job, session_->layout, c.readAll, events);
      const flows::BoardFlashFindings* found = flows::BoardFlashAtConnect(session_->FamilySteps());
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->measured, flash);
      EXPECT_EQ(found->flashSize, flash);
      EXPECT_EQ(found->read, c.read);
    }
    // The adapter's unnamed SPI mode was opened (byte mode 4 first), and
    // closed again after.
    const auto modes = adapter_->SpiModesOpened();
    if (generation == 0) {
      EXPECT_TRUE(modes.empty());
    } else {
      ASSERT_FALSE(modes.empty());
      EXPECT_EQ(modes.front(), (std::pair<int, std::string>{4, ""}));
    }
    EXPECT_EQ(adapter_->FlashMode(), 0);
    EXPECT_TRUE(flows::FyndorChipInfoText(session_->layout, flash, false).ends_with(", SPI Size: 4M"))
        << flows::FyndorChipInfoText(session_->layout, flash, false);
    flows::FamilyJob job;
    const std::vector<uint8_t> aprom = Bytes(0x200, 72);
    Add(job, flows::kRegionAprom, aprom);
    ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
    TearDown();
  }
}

// An erase with a blank test and no programming: a CONFIG erase gives CONFIG2
// its open lock byte back at once, and the test expects 0xFFFF5A5A there and
// takes the words it read as the chip's. Partial (CONFIG chosen) and whole-chip.
TEST_P(FyndorSession, AnEraseLeavesConfig2OpenAndTheBlankTestExpectsIt) {
  Attach(GetParam());
  for (const bool partial : {true, false}) {
    SCOPED_TRACE(partial ? "partial" : "whole chip");
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    flows::FamilyJob set;
    set.config = std::array<uint32_t, 4>{0xFFFFFF7Eu, 0xFFFFFFFEu, 0u, 0u};
    ASSERT_TRUE(session_->Program(set, session_->layout, events).completed);
    ASSERT_NE(chip_->Peek(0x300000, 4), std::vector<uint8_t>(4, 0xFF));
    flows::FamilyJob job;
    job.program = false;
    job.erase = job.verify = true;
    job.partialErase = partial;
    if (partial) job.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const flows::ProgramOutcome result = session_->Program(job, session_->layout, events);
    ASSERT_TRUE(result.completed) << (events.questions.empty() ? "" : events.questions.back().text);
    const std::vector<uint8_t> open = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0x5A, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(chip_->Peek(0x300000, 16), open);
    EXPECT_EQ(result.layout.config[2], flows::kFyndorConfig2);
    TearDown();
    Attach(GetParam());
  }
}

// An erase of the board's SPI flash alone takes the window's span from the
// start address and checks it erased; the whole-chip erase chosen leaves the
// chip's own flash as it is, the job naming none of it.
TEST_P(FyndorSession, AnEraseOfTheSpiFlashAloneTakesItsSpanAndLeavesTheChip) {
  Attach(GetParam());
  if (!HaveSpiImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  constexpr uint32_t kStart = 0x3000, kSpan = 0x5000, kHeld = 0x20000;
  {
    flows::FamilyJob connectJob;
    connectJob.offsets[flows::kRegionExternalFlash] = kStart;
    connectJob.boardFlashReadSize = kSpan;
    session_->ChipConnected(connectJob, session_->layout, false, events);
  }
  const std::vector<uint8_t> held = Bytes(kHeld, 72), app = Bytes(0x600, 73);
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "partial" : "whole chip");
    ASSERT_TRUE(flash->Load(0, held));
    ASSERT_TRUE(chip_->Load(0, app));
    flows::FamilyJob job;
    job.erase = job.verify = true;
    job.program = false;
    job.partialErase = partial;
    Add(job, flows::kRegionExternalFlash, Bytes(0x100, 74));
    job.offsets[flows::kRegionExternalFlash] = kStart;
    job.boardFlashReadSize = kSpan;
    const size_t erasesBefore = adapter_->TargetErases().size();
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    std::vector<uint8_t> expected = held;
    std::fill(expected.begin() + kStart, expected.begin() + kStart + kSpan, 0xFF);
    EXPECT_EQ(flash->Read(0, kHeld), expected);
    EXPECT_EQ(chip_->Peek(0, uint32_t(app.size())), app);
    EXPECT_EQ(adapter_->TargetErases().size(), erasesBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultParts, FyndorSession,
                         ::testing::Values(FyndorRunCase{"Ganzolir/Hevrazin", "GZL100KG6AE", 0x10000},
                                           FyndorRunCase{"Quivoral", "QVL106KI6AE", 0x20000},
                                           FyndorRunCase{"Oxvira", "OXV702KI6AE", 0x20000}),
                         [](const auto& info) { return std::string(info.param.part); });

}  // namespace
}  // namespace quillon::test
