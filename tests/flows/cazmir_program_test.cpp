// The Cazmir family on its simulated chips: the external-flash image each
// part's family name picks by the SPI interface, the external flash's size
// rule, which parts carry unique ids, and a run through the session that
// writes APROM and the board's external flash at a start address. What the
// chip and the board hold is read from the simulator itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/program.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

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

class CazmirSession : public ::testing::TestWithParam<RunCase> {
 protected:
  void Attach(const RunCase& c) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::FindChip(c.part);
    ASSERT_TRUE(profile.has_value()) << c.part;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (!chip_->ExternalFlash()) {
      ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x400000)));
    }
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(c.series);
    ASSERT_TRUE(series_.has_value());
    ASSERT_STREQ(series_->family->name, "Cazmir");
    session_.emplace(*series_, &settings_);
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  flows::ConnectResult Connect(flows::FlowEvents& events) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    if (session_->Open(owner_, {}, hooks, events, nullptr) != flows::OpenResult::Opened) return {};
    if (!session_->Probe(5000)) return {};
    flows::ConnectOptions o;
    o.batch = true;
    o.batchErase = false;
    return session_->Connect(session_->layout, o, events, nullptr);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::optional<flows::Session> session_;
  CICEGlobalMutex owner_;
};

TEST_P(CazmirSession, ApromAndTheExternalFlashAtItsStartAddress) {
  Attach(GetParam());
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Cazmir_Ext_Balqor.a"))) GTEST_SKIP() << "no target images";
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
  for (const auto& [kind, bytes] :
       {std::pair{flows::kRegionAprom, &aprom}, std::pair{flows::kRegionExternalFlash, &ext}}) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, *bytes}};
    job.regions.push_back(r);
  }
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

// An offline image that the simulated adapter runs alone: with an offline
// flash of 8 MiB it carries the external flash's algorithm and image, and the
// run writes APROM and the board's flash; a smaller offline flash keeps no
// external image, and the board's flash stays as it was.
TEST_P(CazmirSession, AnOfflineImageRunByTheAdapterAloneWritesTheChipAndTheBoardFlash) {
  for (const uint32_t capacity : {flows::kCazmirOfflineExtCapacity, flows::kCazmirOfflineExtCapacity / 2}) {
    SCOPED_TRACE(capacity);
    Attach(GetParam());
    if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Cazmir_Ext_Balqor.a"))) GTEST_SKIP() << "no target images";
    adapter_->SetOfflineCapacity(capacity);
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
        << (events.questions.empty() ? "" : events.questions.back().text);
    const std::vector<uint8_t> aprom = Bytes(0x700, 31), ext = Bytes(0x1001, 32);
    flows::FamilyJob job;
    for (const auto& [kind, bytes] :
         {std::pair{flows::kRegionAprom, &aprom}, std::pair{flows::kRegionExternalFlash, &ext}}) {
      flows::JobRegion r;
      r.kind = kind;
      r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, *bytes}};
      job.regions.push_back(r);
    }
    job.family = flows::CazmirJobChoice{flows::FindCazmirSeries(series_->seriesId)->spiDefault};
    job.offline.partName = GetParam().part;
    std::string work;
    try {
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    // Building the image touches neither the chip nor the board.
    EXPECT_TRUE(std::ranges::all_of(chip_->Peek(0, uint32_t(aprom.size())), [](uint8_t b) { return b == 0xFF; }));
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
    const std::vector<uint8_t> board = chip_->ExternalFlash()->Read(0, uint32_t(ext.size()));
    if (capacity >= flows::kCazmirOfflineExtCapacity)
      EXPECT_EQ(board, ext);
    else
      EXPECT_TRUE(std::ranges::all_of(board, [](uint8_t b) { return b == 0xFF; }));
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultParts, CazmirSession,
                         ::testing::Values(RunCase{"Bovzenar", "AZX702KE2AE"}, RunCase{"Zervolax", "ZVX101KE2AE"},
                                           RunCase{"Dulzeran", "DVX102KE2AE"}, RunCase{"Naxvol", "NXV602KE2AE"},
                                           RunCase{"Elzara", "ELZ108KE2AE"}, RunCase{"Argozi", "ZYV901KE2AE"}),
                         [](const auto& info) { return std::string(info.param.series); });

}  // namespace
}  // namespace quillon::test
