// Offline images of a job through the session, one family of each image form:
// the chip connected, the job's images built into the simulated adapter's
// offline flash by the family's planOffline hook, then the adapter alone
// programs the chip from it (the chip's memory is read), and the session
// reads the adapter's offline data back.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/protocol.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct OfflineJobCase {
  const char* family;  // a family or series name
  const char* chip;    // the simulated chip: a family's default part, or a simulator chip by name
};

void PrintTo(const OfflineJobCase& c, std::ostream* os) { *os << c.family; }

class SessionOfflineTest : public ::testing::TestWithParam<OfflineJobCase> {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::PartChip(GetParam().chip);
    if (!profile) profile = sim::FindChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig cfg;
    cfg.generation = 2;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series_.has_value());
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithmRandom)));
  }
  void Connect(flows::Session& s) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(s.Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(s.Probe(3300));
    flows::ConnectOptions o;
    ASSERT_EQ(s.Connect(s.layout, o, events_, nullptr), flows::ConnectResult::Connected);
  }
  // A job of the chip's APROM and, where the chip has one, its LDROM.
  flows::FamilyJob Job(const flows::ChipLayout& chip) {
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = true;
    for (int kind : {flows::kRegionAprom, flows::kRegionLdrom}) {
      const flows::RegionLayout* region = chip.Find(flows::ChipRegionKind(chip, kind));
      if (!region) continue;
      flows::JobRegion r;
      r.kind = kind;
      std::vector<uint8_t> bytes = Bytes(std::min<uint32_t>(region->size, 0x604), 60 + kind);
      r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, bytes}};
      job.regions.push_back(std::move(r));
      images_.push_back({region->base, std::move(bytes)});
    }
    job.offline.partName = "PART";
    job.offline.voltageMv = 3300;
    return job;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  // What the job programs: each image at its chip address.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> images_;
};

TEST_P(SessionOfflineTest, AnImageOfTheJobProgramsTheChipOnTheAdapterAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session s(*series_, &settings_);
  Connect(s);
  const flows::FamilyJob job = Job(s.layout);
  ASSERT_FALSE(images_.empty());
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = s.CreateOffline(job, s.layout, s.layout, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  // Built only: nothing reached the chip yet.
  for (const auto& [address, bytes] : images_) EXPECT_NE(chip_->Peek(address, uint32_t(bytes.size())), bytes);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  for (const auto& [address, bytes] : images_)
    EXPECT_EQ(chip_->Peek(address, uint32_t(bytes.size())), bytes) << std::hex << address;

  // The adapter's offline data read back through the session holds the images.
  const flows::OfflineReadResult back = s.ReadOfflineData(work, 0, nullptr, events_);
  EXPECT_TRUE(back.accepted);
  const auto aprom = back.regions.find(flows::kRegionAprom);
  ASSERT_NE(aprom, back.regions.end());
  const std::vector<uint8_t>& first = images_.front().second;
  ASSERT_GE(aprom->second.size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), aprom->second.begin()));
  s.Close(owner_);
}

// A job that writes serial numbers: each chip the adapter then programs from
// the image takes the next number, in its own flash at the job's place, beside
// the job's images.
TEST_P(SessionOfflineTest, EachChipTheAdapterProgramsTakesTheNextSerialNumber) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session s(*series_, &settings_);
  Connect(s);
  flows::FamilyJob job = Job(s.layout);
  const flows::RegionLayout* aprom = s.layout.Find(flows::ChipRegionKind(s.layout, flows::kRegionAprom));
  ASSERT_NE(aprom, nullptr);
  ASSERT_GT(aprom->size, 0x1004u);
  const uint32_t at = aprom->base + 0x1000, first = 0x00A51234u;
  // The window keeps the number in the settings and in the job alike.
  job.serialNumber = flows::FamilyJob::SerialNumber{at, first};
  settings_.*(series_->keys->serialNumber) = true;
  settings_.*(series_->keys->snAddress) = at;
  settings_.*(series_->keys->snStart) = first;
  std::string work;
  try {
    ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  s.Close(owner_);
  for (uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    // The next chip on the adapter comes blank.
    for (const auto& [address, bytes] : images_) chip_->Load(address, std::vector<uint8_t>(bytes.size(), 0xFF));
    ASSERT_TRUE(chip_->Load(at, std::vector<uint8_t>(4, 0xFF)));
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    const uint32_t number = first + n;
    EXPECT_EQ(chip_->Peek(at, 4),
              (std::vector<uint8_t>{static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                                    static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}));
    for (const auto& [address, bytes] : images_)
      EXPECT_EQ(chip_->Peek(address, uint32_t(bytes.size())), bytes) << std::hex << address;
  }
}

// A job that limits the adapter's runs: the adapter programs that many chips
// from the image and then refuses the next chip, leaving it blank.
TEST_P(SessionOfflineTest, TheJobsCountLimitStopsTheAdapterAfterThatManyChips) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session s(*series_, &settings_);
  Connect(s);
  flows::FamilyJob job = Job(s.layout);
  job.offline.limit = true;
  job.offline.limitCount = 2;
  settings_.*(series_->keys->offlineLimit) = true;
  settings_.*(series_->keys->offlineCount) = 2;
  std::string work;
  try {
    ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  s.Close(owner_);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    for (const auto& [address, bytes] : images_) chip_->Load(address, std::vector<uint8_t>(bytes.size(), 0xFF));
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    EXPECT_EQ(run.ok, n < 2) << run.error;
    for (const auto& [address, bytes] : images_) {
      const std::vector<uint8_t> held = chip_->Peek(address, uint32_t(bytes.size()));
      if (n < 2) {
        EXPECT_EQ(held, bytes) << std::hex << address;
      } else {
        EXPECT_EQ(held, std::vector<uint8_t>(bytes.size(), 0xFF)) << std::hex << address;
      }
    }
  }
  EXPECT_EQ(adapter_->OfflineCounters().first, 2u);
}

// A chip whose KPROM key guards its flash (Jozrek, Frazzik) took the key in a program
// run; an image that erases the whole chip asks for no key at its build, yet
// hands the one the chip took to each chip the adapter programs.
class SessionKpromOffline : public SessionOfflineTest {};

TEST_P(SessionKpromOffline, AnImageHandsOnTheKpromKeyTheChipTook) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  // Key, power-on limit 3, key-error limit 7, guarding APROM and LDROM.
  std::vector<uint8_t> record;
  for (uint32_t w : {kKey[0], kKey[1], kKey[2], 3u, 7u, 0xFEu})
    for (int i = 0; i < 4; ++i) record.push_back(uint8_t(w >> (8 * i)));
  ASSERT_TRUE(chip_->Load(0x311000, record));
  chip_->ResetChip(true);
  flows::Session s(*series_, &settings_);
  Connect(s);
  KeyTypingEvents typing;
  typing.keys = {kKey};
  flows::FamilyJob job = Job(s.layout);
  try {
    s.Program(job, s.layout, typing);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_EQ(typing.tries.size(), 1u);

  job.partialErase = false;
  std::string work;
  KeyTypingEvents none;
  try {
    ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, none).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_TRUE(none.tries.empty());
  // The key follows the password in the adapter's settings block.
  const uint32_t at = link::proto::mcu::OfflinePasswordOffset(2) + 32;
  const auto block = adapter_->McuBytes(link::proto::mcu::OfflineHeaderAddress(2), at + 12);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t word = uint32_t(block[at + 4 * i]) | uint32_t(block[at + 1 + 4 * i]) << 8 |
                          uint32_t(block[at + 2 + 4 * i]) << 16 | uint32_t(block[at + 3 + 4 * i]) << 24;
    EXPECT_EQ(word, kKey[i]) << i;
  }
  s.Close(owner_);
}
INSTANTIATE_TEST_SUITE_P(Jozrek, SessionKpromOffline,
                         ::testing::Values(OfflineJobCase{"Jozrek", "Jozrek"}, OfflineJobCase{"Frazzik", "Frazzik"}),
                         [](const auto& info) { return std::string(info.param.family); });

// The job's offline settings go into the image: a password the adapter's
// data then opens with only, asked for once when the session reads it back.
TEST_P(SessionOfflineTest, TheJobsPasswordGuardsTheImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session s(*series_, &settings_);
  Connect(s);
  flows::FamilyJob job = Job(s.layout);
  job.offline.usePassword = true;
  job.offline.password = "job-pw7";
  std::string work;
  try {
    ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(work, "job-pw7");
  std::string fresh;
  std::vector<std::string> answers = {"wrong", "job-pw7"};
  size_t asked = 0;
  const flows::OfflineReadResult back = s.ReadOfflineData(
      fresh, 0,
      [&](uint32_t) -> std::optional<std::string> {
        return asked < answers.size() ? std::optional<std::string>(answers[asked++]) : std::nullopt;
      },
      events_);
  EXPECT_EQ(asked, 2u);
  EXPECT_TRUE(back.accepted);
  EXPECT_EQ(fresh, "job-pw7");
  EXPECT_NE(back.regions.find(flows::kRegionAprom), back.regions.end());
  s.Close(owner_);
}

// Every family plans its images through its record's hook.
TEST(SessionOfflineRecords, EveryRecordWithAnImageLayoutHasItsPlanner) {
  for (const flows::FamilyRecord& family : flows::Families())
    for (uint32_t id : flows::SeriesIdsOf(family)) {
      const flows::FamilyHooks hooks = family.hooks(id);
      // A record whose offline table has no region slots has no image layout
      // yet: its Create Offline is refused before anything is written.
      if (family.offlineTable().regions.empty()) continue;
      EXPECT_TRUE(static_cast<bool>(hooks.planOffline)) << family.name << " " << id;
    }
}

// A series whose image layout is not built writes nothing.
TEST(SessionOfflineRefusal, ASeriesWithoutAnImageLayoutWritesNothing) {
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Yoxmer");
  ASSERT_TRUE(series.has_value());
  // Every record has its planner now: a series without one is made here.
  series->hooks.planOffline = nullptr;
  CAppConfig_All settings;
  flows::Session s(*series, &settings);
  s.ice = std::make_unique<CICE>();
  std::string work;
  RecordingEvents events;
  try {
    s.CreateOffline(flows::FamilyJob{}, flows::ChipLayout{}, flows::ChipLayout{}, work, events);
    FAIL() << "an image was built";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "Offline images of this series are not supported yet.");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Families, SessionOfflineTest, ::testing::Values(
    OfflineJobCase{"Sylvex", "Sylvex"},
    OfflineJobCase{"Tazren", "Tazren_Fozrel"},
    OfflineJobCase{"Novrix", "Novrix"},
    OfflineJobCase{"Nyxar", "Morzik"},
    OfflineJobCase{"Jozrek", "Jozrek"},
    OfflineJobCase{"Pravex", "Pravex"},
    OfflineJobCase{"Drazmir", "Drazmir"},
    OfflineJobCase{"Uzvarn", "Uzvarn"},
    OfflineJobCase{"Rexmol", "Rexmol"},
    OfflineJobCase{"Tixmar", "Tixmar"},
    OfflineJobCase{"Jaxtor", "Jaxtor"},
    OfflineJobCase{"Kezrel", "Kezrel"},
    OfflineJobCase{"Gavzorn", "Gavzorn"},
    OfflineJobCase{"Pexlor", "Hyzvol/Irzmar"}),
    [](const auto& info) { return std::string(info.param.family); });
// clang-format on

}  // namespace
}  // namespace quillon::test
