// The Cazmir family on its simulated chips: the external-flash image each
// part's family name picks by the SPI interface, the external flash's size
// rule, which parts carry unique ids, and a run through the session that
// writes APROM and the board's external flash at a start address. What the
// chip and the board hold is read from the simulator itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "catalogue/decoders.hpp"
#include "catalogue/part_tables.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_reader.hpp"
#include "flows/plan_executor.hpp"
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
#include "tests/support/temp_folder.hpp"

namespace quillon::sim {
inline std::ostream& operator<<(std::ostream& os, const SimAdapter::TargetErase& e) {
  if (e.wholeChip) {
    os << "chip{";
    for (uint32_t w : e.keep) os << std::hex << "0x" << w << " ";
    return os << "}";
  }
  return os << std::hex << "range{0x" << e.address << ", 0x" << e.length << "}";
}
}  // namespace quillon::sim

namespace quillon::test {
namespace {

struct ExtNameCase {
  const char* family;
  int index;
  const char* expected;
};

TEST(CazmirExtAlgorithm, TheFamilyNameAndInterfacePickTheImage) {
  const flows::CazmirExtAlgorithmNames names{"Ext_Balqor.a", "Ext_Quesmarl.a", "Grizvo/SPIM/Ext_Grizvo_SPIM.a",
                                             "Dulzeran/SPI0/Ext_Dovrex_SPI0.a"};
  const ExtNameCase cases[] = {
      {"Corzavel", 3, "Ext_Quesmarl.a"},
      {"Inzvoral", 0, "Grizvo/SPIM/Ext_Grizvo_SPI0.a"},
      {"Grizvo", 1, "Grizvo/SPIM/Ext_Grizvo_SPIM.a"},
      {"Pexvoral", 6, "Grizvo/SPIM/Ext_Grizvo_SPIM2_NAND.a"},
      // The last "Grizvo" becomes "Zervolax", then the last "SPIM" "SPIM2".
      {"Zervolax", 3, "Grizvo/SPIM/Ext_Zervolax_SPIM2.a"},
      {"Naxvol602", 0, "Grizvo/SPIM/Ext_Naxvol_SPIFlash_SPI0Device1.a"},
      {"Rozvelin", 2, "Grizvo/SPIM/Ext_Naxvol_SPIM1.a"},
      {"Zymvex", 1, "Grizvo/SPIM/Ext_Zymvex_SPIFlash_SPI0Device2.a"},
      {"Zymvex", 5, "Grizvo/SPIM/Ext_Zymvex_SPIM.a"},
      {"Dovrex", 0, "Dulzeran/SPI0/Ext_Dovrex_SPI0.a"},
      {"Dovrex", 3, "Dulzeran/SPI0/Ext_Dovrex_SPI1_NAND.a"},
      {"Elzara", 1, "Elzara/SPI0/Ext_Dovrex_SPI1.a"},
      {"Azurex", 3, "Ext_Balqor.a"},
  };
  for (const ExtNameCase& c : cases)
    EXPECT_EQ(flows::CazmirExtAlgorithmName(c.family, c.index, names), c.expected) << c.family << " " << c.index;
  // A name without the text to replace stays as it is.
  EXPECT_EQ(flows::CazmirExtAlgorithmName("Zervolax", 3, {"b", "q", "Ext.a", "d"}), "Ext.a");
}

// Every external-flash image the default settings name, for each part of the
// family and each SPI interface its series offers, is one the build makes.
TEST(CazmirExtAlgorithm, EveryImageTheDefaultsNameIsBuilt) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Cazmir_Ext_Balqor.a"))) GTEST_SKIP() << "no target images";
  CAppConfig_All settings;
  ASSERT_TRUE(settings.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  const flows::CazmirExtAlgorithmNames names{
      settings.cazmir_algorithm_ext_balqor, settings.cazmir_algorithm_ext_quesmarl,
      settings.cazmir_algorithm_ext_grizvo, settings.cazmir_algorithm_ext_dovrex};
  int parts = 0;
  for (const catalogue::KnownChip& part : catalogue::KnownChips()) {
    const auto series =
        std::ranges::find(flows::CazmirSeries(), part.seriesIndex, &flows::CazmirSeriesRow::seriesIndex);
    if (series == flows::CazmirSeries().end()) continue;
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Hexlan(part.productId, part.deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &record)) continue;
    ++parts;
    for (int index = 0; index < series->spiItems; ++index) {
      const std::string name = flows::CazmirExtAlgorithmName(record.familyName ? record.familyName : "", index, names);
      EXPECT_TRUE(std::filesystem::exists(ImageFile(name))) << part.partName << " " << index << " " << name;
    }
  }
  EXPECT_GT(parts, 0);
}

struct SizeCase {
  const char* family;
  int index;
  uint32_t record, measured, expected;
};

TEST(CazmirExtAlgorithm, TheFlashSizeTakesTheRecordOrTheMeasuredOne) {
  const SizeCase cases[] = {
      {"Azurex", 0, 0x200000, 0x400000, 0x200000},  // measured at least the record's: the record's
      {"Azurex", 0, 0x200000, 0x100000, 0x100000},  // measured below: the measured one
      {"Azurex", 0, 0, 0x100000, 0x100000},
      {"Azurex", 0, 0x200000, 0x100800, 0},         // not whole 4 KiB: none measured
      {"Grizvo", 1, 0x200000, 0x100000, 0x200000},  // this interface's flash is the record's
      {"Grizvo", 2, 0x200000, 0x400000, 0x400000},
      {"Alzovrin", 3, 0, 0x100000, 0x100000},
      {"Wizvaral", 4, 0x200000, 0x400000, 0x200000},
  };
  for (const SizeCase& c : cases)
    EXPECT_EQ(flows::CazmirExtFlashSize(c.family, c.index, c.record, c.measured), c.expected)
        << c.family << " " << c.index << " " << std::hex << c.record << " " << c.measured;
}

TEST(CazmirIdentity, UniqueIdsOnlyOnTheirDeviceIds) {
  for (uint32_t id : {0x0B000700u, 0x0B120A34u, 0x0B000B00u, 0x0B000D00u}) EXPECT_TRUE(flows::CazmirHasUniqueIds(id));
  for (uint32_t id : {0x0B000E00u, 0x0B001400u, 0x0C000700u}) EXPECT_FALSE(flows::CazmirHasUniqueIds(id));
}

// Each series' default part through the session: APROM and the board's
// external flash at a start address inside a sector, with partial erase.
struct RunCase {
  const char* series;
  const char* part;
};

class CazmirSession : public BoardFlashSessionTest<RunCase> {
 protected:
  void Attach(const RunCase& c, int generation = sim::SimAdapterConfig{}.generation) {
    AttachChip(c.series, c.part, "Cazmir", generation);
  }
  static bool HaveExtImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Cazmir_Ext_Balqor.a")); }
};

// The adapter's image block is one of these chips' when it is stamped, its sum
// holds, it carries at most the two CONFIG words' eight bytes, and it names any
// of the three adapter families of the series (whichever series reads it).
TEST(CazmirOfflineBlock, TheStampTheSumTheConfigBytesAndTheFamilyDecide) {
  struct Case {
    const char* name;
    uint32_t family, configBytes;
    int sumOff;
    bool accepted;
  } const cases[] = {{"Grizvo", 0x104, 8, 0, true},       {"Balqor", 0x114, 0, 0, true},
                     {"Zymvex", 0x204, 8, 0, true},       {"NineConfigBytes", 0x104, 9, 0, false},
                     {"OtherFamily", 0x200, 8, 0, false}, {"SumOffByOne", 0x104, 8, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block(flows::kOfflineInfoSize, 0);
    auto put = [&](uint32_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, c.family);
    put(flows::offinfo::kRegionTable, c.configBytes);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + c.sumOff);
    for (const uint32_t series : {flows::kSeriesBovzenar, flows::kSeriesArgozi})
      EXPECT_EQ(flows::CazmirOfflineTable().acceptsBlock(block.data(), static_cast<int>(series)), c.accepted) << series;
  }
}

TEST_P(CazmirSession, ApromAndTheExternalFlashAtItsStartAddress) {
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  // What the board's flash held around the image stays.
  const std::vector<uint8_t> around = Bytes(0x3000, 5);
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0x1000, around));

  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  job.partialErase = true;
  const std::vector<uint8_t> aprom = Bytes(0x900, 21), ext = Bytes(0x100, 22);
  Add(job, flows::kRegionAprom, aprom);
  Add(job, flows::kRegionExternalFlash, ext);
  job.offsets[flows::kRegionExternalFlash] = 0x1234;
  job.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
  try {
    ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x1234, uint32_t(ext.size())), ext);
  std::vector<uint8_t> board = around;
  std::copy(ext.begin(), ext.end(), board.begin() + 0x234);
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x1000, 0x3000), board);
}

// An erase of the board's flash takes it whole, unless it goes with a write
// that erases in part; a blank check after an erase alone reads it whole. A
// job for the board's flash alone leaves the chip as it is, whole-chip erase
// or not, also when it writes the serial number (then into the page that
// holds it, whether the board flash is written too).
TEST_P(CazmirSession, AnEraseWithoutAPartialWriteTakesTheBoardFlashWholeAndLeavesTheChip) {
  if (std::string(GetParam().series) != "Bovzenar" && std::string(GetParam().series) != "Argozi")
    GTEST_SKIP() << "one part of each core";
  std::optional<sim::ChipProfile> profile = sim::FindChip(GetParam().part);
  ASSERT_TRUE(profile.has_value());
  profile->externalFlashSize = 0x40000u;
  AttachProfile(GetParam().series, "Cazmir", *profile, sim::SimAdapterConfig{});
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_EQ(flash->Size(), 0x40000u);
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const flows::CazmirJobChoice choice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
  {
    // The connect measures the board's flash.
    flows::FamilyJob connectJob;
    connectJob.family = choice;
    session_->ChipConnected(connectJob, session_->layout, false, events);
  }
  const std::vector<uint8_t> held = Bytes(0x40000, 61), app = Bytes(0x800, 62), ext = Bytes(0x300, 63);
  const struct {
    const char* name;
    bool program, verify, partialErase, serialNumber = false;
  } rows[] = {{"erase alone, partial", false, true, true},
              {"erase alone, whole chip", false, false, false},
              {"erase and write, whole chip", true, true, false},
              {"erase alone with the serial number, whole chip", false, true, false, true},
              {"erase and write with the serial number, whole chip", true, true, false, true},
              {"erase and write with the serial number, partial", true, true, true, true},
              {"erase and write with the serial number, no verify", true, false, true, true}};
  constexpr uint32_t kSerialAddress = 0x1000u, kSerial = 0x12345678u;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(flash->Load(0, held));
    ASSERT_TRUE(chip_->Load(0, app));
    ASSERT_TRUE(chip_->Load(kSerialAddress, std::vector<uint8_t>(4, 0xFF)));
    flows::FamilyJob job;
    job.erase = true;
    job.program = row.program;
    job.verify = row.verify;
    job.partialErase = row.partialErase;
    Add(job, flows::kRegionExternalFlash, ext);
    job.offsets[flows::kRegionExternalFlash] = 0x1234;
    job.family = choice;
    if (row.serialNumber) job.serialNumber = flows::FamilyJob::SerialNumber{kSerialAddress, kSerial};
    const size_t erasesBefore = adapter_->TargetErases().size();
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    // A write that erases in part keeps what the board held around the file.
    std::vector<uint8_t> expected = row.program && row.partialErase ? held : std::vector<uint8_t>(0x40000, 0xFF);
    if (row.program) std::copy(ext.begin(), ext.end(), expected.begin() + 0x1234);
    EXPECT_EQ(flash->Read(0, 0x40000), expected);
    EXPECT_EQ(chip_->Peek(0, uint32_t(app.size())), app);
    EXPECT_EQ(adapter_->TargetErases().size(), erasesBefore);
    // The serial number goes into the chip's erased flash beside what it holds.
    const std::vector<uint8_t> serial = chip_->Peek(kSerialAddress, 4);
    const uint32_t held4 =
        uint32_t(serial[0]) | uint32_t(serial[1]) << 8 | uint32_t(serial[2]) << 16 | uint32_t(serial[3]) << 24;
    EXPECT_EQ(held4, row.serialNumber && row.program ? kSerial : 0xFFFFFFFFu);
  }
}

// The run quietens the watchdog at its core's own address (the Cortex-M23
// parts' control word written whole, the Cortex-M0 parts' bit 7 cleared), and
// starts the algorithm afresh after the CONFIG erase; the chip then holds the
// run's APROM and CONFIG words.
TEST_P(CazmirSession, TheRunQuietensItsCoresWatchdogAndReloadsTheAlgorithmAfterTheConfigErase) {
  if (std::string(GetParam().series) != "Bovzenar" && std::string(GetParam().series) != "Argozi")
    GTEST_SKIP() << "one part of each core";
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const bool m23 = std::string(GetParam().series) == "Argozi";
  const uint32_t watchdog = m23 ? 0x40040000u : 0x40004000u;
  session_->ice->WriteMemWord(watchdog, 0x000000FFu);
  const flows::ProgramPlan none;
  flows::ChipLayout after = session_->layout;
  flows::StepContext context{*session_->ice, session_->description, session_->algorithms, events, none, after};
  session_->description.program.familyStep(flows::kTazrenQuietWatchdog, context);
  uint8_t word[4] = {};
  ASSERT_TRUE(chip_->Read(watchdog, word));
  EXPECT_EQ(uint32_t(word[0]) | uint32_t(word[1]) << 8, m23 ? 0x700u : 0x7Fu);

  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  job.partialErase = true;
  const std::vector<uint8_t> aprom = Bytes(0x500, 64);
  Add(job, flows::kRegionAprom, aprom);
  const uint32_t config0 = session_->layout.config[0] & ~0x80u, config1 = session_->layout.config[1];
  job.config = std::array<uint32_t, 4>{config0, config1, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const flows::PlannedJob planned = flows::PlanJob(*series_, session_->description, job, session_->layout);
  const flows::ProgramPlan plan =
      flows::PlanProgram(session_->description, planned.layout, planned.request.images, planned.request.options);
  const auto& steps = plan.steps;
  const auto configErase = std::find_if(steps.begin(), steps.end(), [](const flows::Step& s) {
    const auto* e = std::get_if<flows::step::Erase>(&s);
    return e && e->kind == flows::kRegionConfig;
  });
  ASSERT_NE(configErase, steps.end());
  auto next = configErase + 1;
  while (next != steps.end() && (std::holds_alternative<flows::step::WriteWords>(*next) ||
                                 std::holds_alternative<flows::step::WriteRegister>(*next)))
    ++next;
  ASSERT_NE(next, steps.end());
  EXPECT_TRUE(std::holds_alternative<flows::step::LoadAlgorithm>(*next));
  {
    // A CONFIG0 that clears bit 2 has that bit cleared right after the CONFIG
    // erase, before the algorithm starts again: a reset meanwhile finds it.
    flows::FamilyJob bit2 = job;
    (*bit2.config)[0] = config0 & ~0x4u;
    const flows::PlannedJob p2 = flows::PlanJob(*series_, session_->description, bit2, session_->layout);
    const flows::ProgramPlan plan2 =
        flows::PlanProgram(session_->description, p2.layout, p2.request.images, p2.request.options);
    const auto erase2 = std::find_if(plan2.steps.begin(), plan2.steps.end(), [](const flows::Step& s) {
      const auto* e = std::get_if<flows::step::Erase>(&s);
      return e && e->kind == flows::kRegionConfig;
    });
    ASSERT_NE(erase2, plan2.steps.end());
    ASSERT_NE(erase2 + 1, plan2.steps.end());
    const auto* words = std::get_if<flows::step::WriteWords>(&*(erase2 + 1));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->address, 0x300000u);
    EXPECT_EQ(words->bytes, (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
  }
  try {
    ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  const std::vector<uint8_t> config = chip_->Peek(0x300000, 8);
  EXPECT_EQ(uint32_t(config[0]) | uint32_t(config[1]) << 8 | uint32_t(config[2]) << 16 | uint32_t(config[3]) << 24,
            config0);
}

// An offline image that the simulated adapter runs alone: with an offline
// flash of 8 MiB it carries the external flash's algorithm and image, and the
// run writes APROM and the board's flash; a smaller offline flash keeps no
// external image, so a job with one is refused, not built without it.
TEST_P(CazmirSession, AnOfflineImageRunByTheAdapterAloneWritesTheChipAndTheBoardFlash) {
  for (const uint32_t capacity : {flows::kCazmirOfflineExtCapacity, flows::kCazmirOfflineExtCapacity / 2}) {
    SCOPED_TRACE(capacity);
    Attach(GetParam());
    if (!HaveExtImages()) GTEST_SKIP() << "no target images";
    adapter_->SetOfflineCapacity(capacity);
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    const std::vector<uint8_t> aprom = Bytes(0x700, 31), ext = Bytes(0x1001, 32);
    flows::FamilyJob job;
    Add(job, flows::kRegionAprom, aprom);
    Add(job, flows::kRegionExternalFlash, ext);
    job.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
    job.offline.partName = GetParam().part;
    std::string work;
    if (capacity < flows::kCazmirOfflineExtCapacity) {
      try {
        session_->CreateOffline(job, session_->layout, session_->layout, work, events);
        ADD_FAILURE() << "built without the external image";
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
    // The adapter's record names the series by its own text, not the chip's part.
    const auto& mcu = adapter_->Mcu().Layout();
    std::string seriesText;
    for (uint32_t at = 0; at < 16; at += 4)
      for (int b = 0; b < 4; ++b)
        seriesText += static_cast<char>(adapter_->McuWord(mcu.flashSize - 2 * mcu.pageSize + 12 + at) >> (8 * b));
    EXPECT_EQ(seriesText.c_str(), flows::CazmirAdapterSeriesText(series_->seriesId));
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
    EXPECT_EQ(chip_->ExternalFlash()->Read(0, uint32_t(ext.size())), ext);
    TearDown();
  }
}

// The probe resets the chip (0, 0, 0, 0) before it tests the link, at the
// lowest clock and at the first of the search's clocks.
TEST_P(CazmirSession, TheProbeResetsTheChipBeforeItTestsTheLink) {
  if (std::string(GetParam().series) != "Bovzenar" && std::string(GetParam().series) != "Argozi")
    GTEST_SKIP() << "one part of each core";
  Attach(GetParam());
  RecordingEvents events;
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events, nullptr), flows::OpenResult::Opened);
  const size_t before = adapter_->Resets().size();
  ASSERT_TRUE(session_->Probe(3300));
  const std::vector<std::array<uint32_t, 5>> all = adapter_->Resets();
  size_t plain = 0;
  for (size_t i = before; i < all.size(); ++i)
    plain += all[i][0] == 0 && all[i][1] == 0 && all[i][2] == 0 && all[i][3] == 0;
  EXPECT_GE(plain, 2u);
}

// An image built without a chip names the chip by the series text of the
// adapter's record; one that writes the data flash while the CONFIG0 it leaves
// has the data flash off (bit 0 set) is refused before the adapter is written.
TEST_P(CazmirSession, AnImageWithoutAChipNamesItsSeriesAndADataFlashWithoutRoomIsRefused) {
  if (std::string(GetParam().series) != "Bovzenar") GTEST_SKIP() << "one series";
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const flows::ChipLayout none;
  std::string work;
  flows::FamilyJob job;
  Add(job, flows::kRegionAprom, Bytes(0x300, 33));
  job.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
  job.offline.shownConfig = {0xFFFFFFFEu, 0xFFFFFFFFu};
  try {
    ASSERT_TRUE(session_->CreateOffline(job, none, none, work, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  flows::OfflineReader reader{*session_->ice,
                              flows::CazmirOfflineTable(),
                              static_cast<int>(series_->seriesId),
                              session_->ice->GetFirmwareVersion(),
                              512,
                              work,
                              nullptr,
                              events,
                              nullptr};
  const std::string text = flows::FormatOfflineInfo(reader);
  EXPECT_NE(text.find("* Target chip type: " + flows::CazmirAdapterSeriesText(series_->seriesId) + "\n"),
            std::string::npos)
      << text;

  const std::vector<uint8_t> before = adapter_->OfflineFlash(0, 64);
  for (const uint32_t config0 : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
    SCOPED_TRACE(config0);
    flows::FamilyJob data = job;
    Add(data, flows::kRegionDataFlashInAprom, Bytes(0x80, 34));
    data.offline.shownConfig = {config0, 0xFFFFFFFFu};
    data.offline.programConfig = true;
    try {
      session_->CreateOffline(data, none, none, work, events);
      EXPECT_EQ(config0 & 1u, 0u) << "built with the data flash off";
    } catch (const CICEException& e) {
      EXPECT_EQ(config0 & 1u, 1u) << e.GetText();
      EXPECT_EQ(std::string(e.GetText()), "The write address or size exceeds the range of Data Flash!");
      EXPECT_EQ(adapter_->OfflineFlash(0, 64), before);
    }
  }
}

// The erases a run needs before the adapter's whole-chip erase: the loader's
// flag pages and the CONFIG words, on the series whose chips have them.
std::vector<sim::SimAdapter::TargetErase> LoaderAreaErases(uint32_t seriesId) {
  std::vector<sim::SimAdapter::TargetErase> out;
  if (!flows::FindCazmirSeries(seriesId)->loaderArea) return out;
  for (uint32_t k = 0; k < flows::kCazmirLoaderPages; ++k)
    out.push_back({false, flows::kCazmirLoaderBase + k * flows::kCazmirLoaderPage, flows::kCazmirLoaderPage, {}});
  out.push_back({false, 0x300000, 8, {}});
  return out;
}

sim::SimAdapter::TargetErase WholeChip(std::vector<uint32_t> keep) { return {true, 0, 0, std::move(keep)}; }

// A run without partial erase takes the whole chip: the loader's pages first
// where the series has them, then the adapter's erase, which leaves CONFIG0
// all ones but the bit 2 of the CONFIG0 the run writes (all ones when it
// writes none). A chip that refuses that erase once has it again after its
// CONFIG words are cleared. The chip ends with the image and the CONFIG words.
TEST_P(CazmirSession, AWholeChipEraseClearsTheLoaderPagesAndLeavesTheConfigBitOfTheRun) {
  struct Case {
    bool config;
    int refusals;
  };
  for (const Case c : {Case{true, 0}, Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(testing::Message() << "config " << c.config << " refusals " << c.refusals);
    Attach(GetParam());
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    const std::vector<uint8_t> aprom = Bytes(0x600, 41);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = false;
    Add(job, flows::kRegionAprom, aprom);
    // CONFIG0 as the chip has it with bit 2 cleared (and bit 7, which the
    // erase does not keep).
    const uint32_t config0 = session_->layout.config[0] & ~0x84u, config1 = session_->layout.config[1];
    if (c.config) job.config = std::array<uint32_t, 4>{config0, config1, 0xFFFFFFFFu, 0xFFFFFFFFu};
    adapter_->FailChipErases(c.refusals);
    const size_t before = adapter_->TargetErases().size();
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    std::vector<sim::SimAdapter::TargetErase> erases = adapter_->TargetErases();
    erases.erase(erases.begin(), erases.begin() + static_cast<ptrdiff_t>(before));
    std::vector<sim::SimAdapter::TargetErase> expected = LoaderAreaErases(series_->seriesId);
    const uint32_t left = c.config ? 0xFFFFFFFBu : 0xFFFFFFFFu;
    if (c.refusals) {
      expected.push_back(WholeChip({left}));
      expected.push_back({false, 0x300000, 8, {}});
    }
    expected.push_back(WholeChip({left}));
    ASSERT_GE(erases.size(), expected.size());
    erases.resize(expected.size());
    EXPECT_EQ(erases, expected);
    EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
    const std::vector<uint8_t> config = chip_->Peek(0x300000, 8);
    const uint32_t word0 =
        uint32_t(config[0]) | uint32_t(config[1]) << 8 | uint32_t(config[2]) << 16 | uint32_t(config[3]) << 24;
    EXPECT_EQ(word0, c.config ? config0 : 0xFFFFFFFFu);
    TearDown();
  }
}

// The erase of a chip that does not connect: the loader's pages first where
// the series has them, then the adapter's erase without CONFIG words, tried
// at 4, 6, 8 and 12 MHz until one takes; the user's clock afterwards.
TEST_P(CazmirSession, TheForcedEraseClimbsTheClockLadder) {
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
  std::vector<sim::SimAdapter::TargetErase> expected;
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (const auto& e : LoaderAreaErases(series_->seriesId)) expected.push_back(e);
    expected.push_back(WholeChip({}));
  }
  EXPECT_EQ(ErasesSince(*adapter_, erasesBefore), expected);
  EXPECT_EQ(EraseResetClocksSince(*adapter_, resetsBefore), (std::vector<uint32_t>{4000, 6000, 8000}));
  EXPECT_EQ(adapter_->ClockKHz(), userClock);
  EXPECT_TRUE(std::ranges::all_of(chip_->Peek(0, 0x40), [](uint8_t b) { return b == 0xFF; }));
}

// A connect that reads the chip whole reads the window's span of the board's
// flash (cut at the flash's end; nothing from a start past it) and finds the
// flash's size; one that does not read whole only finds the size.
TEST_P(CazmirSession, AConnectReadsTheExternalFlashSpanIntoTheViews) {
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const uint32_t flash = chip_->ExternalFlash()->Size();
  const std::vector<uint8_t> board = Bytes(0x300, 51);
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0x1234, board));
  ASSERT_TRUE(
      chip_->ExternalFlash()->Program(flash - 0x100, std::vector<uint8_t>(board.begin(), board.begin() + 0x100)));
  struct Case {
    uint32_t start, length;
    bool readAll;
    std::optional<std::vector<uint8_t>> read;
  };
  const Case cases[] = {
      {0x1234, 0x300, true, board},
      {0x1234, 0x300, false, std::nullopt},
      {flash - 0x100, 0x1000, true, std::vector<uint8_t>(board.begin(), board.begin() + 0x100)},
      {flash, 0x100, true, std::nullopt},
  };
  const int index = flows::FindCazmirSeries(series_->seriesId)->spiDefault;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.length << " " << c.readAll);
    flows::FamilyJob job;
    job.offsets[flows::kRegionExternalFlash] = c.start;
    job.family = flows::CazmirJobChoice{index, c.length};
    session_->ChipConnected(job, session_->layout, c.readAll, events);
    const flows::CazmirConnectFindings* found = flows::CazmirAtConnect(session_->FamilySteps());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->measured, flash);
    const std::string family = session_->layout.record.familyName ? session_->layout.record.familyName : "";
    EXPECT_EQ(found->flashSize,
              flows::CazmirExtFlashSize(family, index, session_->layout.record.externalFlashSize, flash));
    EXPECT_EQ(found->read, c.read);
  }
  // The chip stays usable: a run after the connect's reads programs it.
  flows::FamilyJob job;
  const std::vector<uint8_t> aprom = Bytes(0x200, 52);
  Add(job, flows::kRegionAprom, aprom);
  ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
}

// A big-endian image goes to the flash in whole words, each word's bytes
// reversed: a 5-byte file is padded with erased bytes to 8; a HEX file's gap
// is erased before the words are turned.
// Each verify of a file's image adds a row to the file's programming log under
// the user's home: the outcome, the image's byte sum, no failure text on a
// match. The second run appends to the file the first one created. The home
// is a folder of this test's own: the series' cases run at once in separate
// processes, and each counts the rows of its own log.
TEST_P(CazmirSession, AVerifyAddsARowToTheFilesProgrammingLog) {
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  const ScopedTempDir folder(ScopedTempDir::TestTag("cazmir-log"));
  const std::filesystem::path& home = folder.path();
  session_->userHome = home;
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  const std::vector<uint8_t> aprom = Bytes(0x300, 33);
  flows::JobRegion r;
  r.kind = flows::kRegionAprom;
  r.file = "/images/board.v2.bin";
  r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, aprom}};
  job.regions.push_back(r);
  job.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
  for (int run = 0; run < 2; ++run) {
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  unsigned sum = 0;
  for (uint8_t b : aprom) sum = (sum + b) & 0xFFFF;
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "0x%04X", sum);
  std::ifstream in(home / "ProgramExcelLog" / "Quillon" / "board.v2.xlsx");
  ASSERT_TRUE(in.good());
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows)
    EXPECT_NE(row.find(std::string("\t0\t") + checksum + "\t0\t"), std::string::npos) << row;
}

// A board flash file too large for the views: its verify, when it matches,
// says so in a box; an on-chip region's never does, nor a file the views show.
TEST_P(CazmirSession, AMatchOfABoardFlashFileTooLargeToShowIsToldInABox) {
  if (std::string(GetParam().series) != "Bovzenar") GTEST_SKIP() << "one series";
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  const std::string match =
      "The message shows that this piece of binary data from device is matched with "
      "corresponding file data.";
  const std::vector<uint8_t> ext = Bytes(0x200, 34), aprom = Bytes(0x100, 35);
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "too large to show" : "shown");
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = true;
    Add(job, flows::kRegionAprom, aprom);
    Add(job, flows::kRegionExternalFlash, ext);
    job.offsets[flows::kRegionExternalFlash] = 0x4000;
    job.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault, 0, large};
    events.questions.clear();
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->ExternalFlash()->Read(0x4000, uint32_t(ext.size())), ext);
    EXPECT_EQ(
        std::count_if(events.questions.begin(), events.questions.end(), [&](const auto& q) { return q.text == match; }),
        large ? 1 : 0);
  }
}

// A board flash algorithm that does not load fails the connect as the link
// would: tried again at the lower clocks, then the user is asked, the text
// naming the file that would not parse; a connect that does not look at the
// board flash is not held up by it.
TEST_P(CazmirSession, AMissingBoardFlashAlgorithmIsRetriedAndAskedAbout) {
  if (std::string(GetParam().series) != "Bovzenar") GTEST_SKIP() << "one series";
  Attach(GetParam());
  if (!HaveExtImages()) GTEST_SKIP() << "no target images";
  settings_.cazmir_algorithm_ext_balqor = "no-such-folder/FlashAlgorithm_Missing.a";
  RecordingEvents events;
  // Without a board job, as quillon-prog connects: the chip alone.
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob board;
  board.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
  flows::ConnectOptions o;
  o.boardJob = &board;
  session_->clockKHz = 4000;
  events.questions.clear();
  events.answers = {flows::Answer::No};
  EXPECT_EQ(session_->Connect(session_->layout, o, events, nullptr), flows::ConnectResult::Reconnect);
  ASSERT_EQ(events.questions.size(), 1u);
  EXPECT_NE(events.questions[0].text.find("Cannot parse algorithm file successfully."), std::string::npos)
      << events.questions[0].text;
  EXPECT_NE(events.questions[0].text.find("Press \"Yes\" to try to erase the whole chip"), std::string::npos)
      << events.questions[0].text;
  EXPECT_LT(session_->clockKHz, 500u);
  // In a batch that erases, the chip-erase state follows without a question.
  o.batch = true;
  o.batchErase = true;
  events.questions.clear();
  session_->clockKHz = 4000;
  EXPECT_EQ(session_->Connect(session_->layout, o, events, nullptr), flows::ConnectResult::EraseChip);
  EXPECT_TRUE(events.questions.empty());
}

// A chip of another series of the family is a chip the connect failed on:
// the question names the series found and offers the erase, a new connect or
// a disconnect; a batch tells it and leaves the chip as it is.
TEST_P(CazmirSession, AChipOfAnotherSeriesIsAskedAboutAsAFailedConnect) {
  if (std::string(GetParam().series) != "Bovzenar") GTEST_SKIP() << "one series";
  const std::optional<sim::ChipProfile> other = sim::FindChip("ZVX101KE2AE");
  ASSERT_TRUE(other.has_value());
  AttachProfile(GetParam().series, "Cazmir", *other, sim::SimAdapterConfig{});
  const std::vector<uint8_t> app = Bytes(0x200, 36);
  ASSERT_TRUE(chip_->Load(0, app));
  const struct {
    const char* name;
    bool batch;
    flows::Answer answer;
    flows::ConnectResult result;
  } rows[] = {{"Yes", false, flows::Answer::Yes, flows::ConnectResult::EraseChip},
              {"No", false, flows::Answer::No, flows::ConnectResult::Reconnect},
              {"Cancel", false, flows::Answer::Cancel, flows::ConnectResult::Disconnect},
              {"batch", true, flows::Answer::Yes, flows::ConnectResult::Disconnect}};
  RecordingEvents events;
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events, nullptr), flows::OpenResult::Opened);
  ASSERT_TRUE(session_->Probe(5000));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    flows::ConnectOptions o;
    o.batch = row.batch;
    events.questions.clear();
    events.answers = {row.answer};
    EXPECT_EQ(session_->Connect(session_->layout, o, events, nullptr), row.result);
    ASSERT_EQ(events.questions.size(), 1u);
    const RecordingEvents::Question& q = events.questions[0];
    EXPECT_NE(q.text.find("Probably the target chip type is"), std::string::npos) << q.text;
    EXPECT_EQ(q.text.find("Switch to correct chip series?"), std::string::npos) << q.text;
    EXPECT_EQ(q.text.find("Press \"Yes\" to try to erase the whole chip") != std::string::npos, !row.batch) << q.text;
    EXPECT_EQ(q.buttons, row.batch ? flows::Buttons::Ok : flows::Buttons::YesNoCancel);
    EXPECT_EQ(chip_->Peek(0, uint32_t(app.size())), app);
  }
}

TEST(CazmirLog, TheFileNameWithoutFolderAndLastExtension) {
  const std::filesystem::path home = "/home/u";
  EXPECT_EQ(flows::CazmirLogPath(flows::kRegionAprom, "C:\\img\\a.b.bin", home),
            std::filesystem::path("/home/u/ProgramExcelLog/Quillon/a.b.xlsx"));
  EXPECT_EQ(flows::CazmirLogPath(flows::kRegionLdrom, "/x/y/boot", home),
            std::filesystem::path("/home/u/ProgramExcelLog/Quillon/boot.xlsx"));
  EXPECT_EQ(flows::CazmirLogPath(flows::kRegionExternalFlash, "/x/ext.bin", home).filename(), "ext.xlsx");
  EXPECT_TRUE(flows::CazmirLogPath(flows::kRegionAprom, "", home).empty());
  EXPECT_TRUE(flows::CazmirLogPath(flows::kRegionAprom, "/x/a.bin", {}).empty());
}

TEST(CazmirExtImage, ABigEndianImageIsTurnedWordByWord) {
  using flows::ImageSegment;
  struct Case {
    std::vector<ImageSegment> in;
    std::vector<ImageSegment> out;
  };
  const Case cases[] = {
      {{{0, {1, 2, 3, 4, 5}}}, {{0, {4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 5}}}},
      {{{0, {1, 2, 3, 4, 5, 6, 7, 8}}}, {{0, {4, 3, 2, 1, 8, 7, 6, 5}}}},
      {{{0x100, {1, 2}}, {0x104, {5, 6, 7}}}, {{0x100, {0xFF, 0xFF, 2, 1, 0xFF, 7, 6, 5}}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(flows::BigEndianWordImage(c.in), c.out);
}

TEST(CazmirExtAlgorithm, TheConnectReadsNoFurtherThanTheFlash) {
  EXPECT_EQ(flows::CazmirReadSpan(0x1000, 0x100, 0x400000), 0x100u);
  EXPECT_EQ(flows::CazmirReadSpan(0x3FFF00, 0x1000, 0x400000), 0x100u);
  EXPECT_EQ(flows::CazmirReadSpan(0x400000, 0x100, 0x400000), 0u);
  EXPECT_EQ(flows::CazmirReadSpan(0, 0x100, 0), 0u);
  EXPECT_EQ(flows::CazmirReadSpan(0x10, 0xFFFFFFFFu, 0x400000), 0x3FFFF0u);
}

INSTANTIATE_TEST_SUITE_P(DefaultParts, CazmirSession,
                         ::testing::Values(RunCase{"Bovzenar", "AZX702KE2AE"}, RunCase{"Zervolax", "ZVX101KE2AE"},
                                           RunCase{"Dulzeran", "DVX102KE2AE"}, RunCase{"Naxvol", "NXV602KE2AE"},
                                           RunCase{"Elzara", "ELZ108KE2AE"}, RunCase{"Argozi", "ZYV901KE2AE"}),
                         [](const auto& info) { return std::string(info.param.series); });

}  // namespace
}  // namespace quillon::test
