// The Novrix family on its simulated TrustZone chip: a secure connect, one
// program operation that writes APROM and APROM_NS from HEX images with gaps,
// the CONFIG words, the non-secure boundary and a root-of-trust key, all read
// from the simulated chip itself; the boundary in force after the reset; a
// connect without secure access, which finds only the non-secure side and runs
// its algorithms in the non-secure RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "config/app_config.hpp"
#include "catalogue/lookup.hpp"
#include "config/config.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/registry.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/security_blocks.hpp"
#include "target/include/security_regs.h"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "platform/text/string_ids.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

bool Erased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

class NovrixProgram : public TzChipSession {
 protected:
  NovrixProgram() : TzChipSession("Novrix") {}
  void MakeChip(bool secureDebug, const char* chip = "Novrix") { TzChipSession::MakeChip(secureDebug, chip); }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.novrix_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.novrix_algorithm_ns));
  }
};

TEST_F(NovrixProgram, SecureConnectWritesBothSidesConfigBoundaryAndKey) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    ASSERT_TRUE(flows::NovrixSecure(chip));
    // A fresh chip has no boundary: all of its flash is the secure APROM.
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, 256u * 1024);
    EXPECT_EQ(chip.Find(flows::kRegionApromNs), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionConfig), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig)->base, 0x0F300000u);
    EXPECT_EQ(chip.configArea.size(), flows::kNovrixConfigSlots);

    // Pages the images leave out keep what the chip held there.
    const std::vector<uint8_t> keptAprom = Bytes(0x400, 9), keptNs = Bytes(0x400, 10);
    ASSERT_TRUE(chip_->Load(0x1000, keptAprom));
    ASSERT_TRUE(chip_->Load(0x21400, keptNs));

    // The boundary the operation writes places APROM_NS at 128 KiB.
    constexpr uint32_t kBoundary = 0x20000;
    flows::ChipLayout layout;
    ASSERT_TRUE(flows::NovrixLayoutWithBoundary(chip, kBoundary, false, layout));
    ASSERT_NE(layout.Find(flows::kRegionApromNs), nullptr);
    EXPECT_EQ(layout.Find(flows::kRegionApromNs)->base, kBoundary);
    EXPECT_EQ(layout.Find(flows::kRegionAprom)->size, kBoundary);

    const std::vector<uint8_t> a0 = Bytes(0x520, 1), a1 = Bytes(0x300, 2);
    const std::vector<uint8_t> n0 = Bytes(0x410, 3), n1 = Bytes(0x1F4, 4);
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.partialErase = o.program = o.verify = true;
    flows::RegionImage aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.name = "APROM";
    aprom.hex = aprom.namedRanges = aprom.pageMap = true;
    aprom.segments = {{0x0000, a0}, {0x1800, a1}};
    // The non-secure HEX file is linked for the non-secure view.
    flows::RegionImage ns;
    ns.kind = flows::kRegionApromNs;
    ns.name = "APROM_NS";
    ns.hex = ns.namedRanges = ns.pageMap = true;
    ns.segments = {{0x10020000u, n0}, {0x10021800u, n1}};
    flows::NovrixUnaliasImage(ns);
    request.images = {aprom, ns};

    flows::NovrixSpecialAreas areas;
    areas.chipSetting = true;
    for (uint32_t i = 0; i < flows::kNovrixConfigWords; ++i) areas.config[i] = 0xFFFFFFFFu - (i << 4);
    areas.protection = {0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu};
    areas.nscba = kBoundary;
    std::array<uint8_t, 64> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    areas.rotpkChosen[0] = true;
    areas.rotpk[0] = key;
    flows::AddNovrixAreas(areas, layout, chip.configArea[flows::kNovrixSotpSlot], o);

    const flows::ProgramOutcome out = session_->Program(request, layout, events_);
    ASSERT_TRUE(out.completed);

    // Both sides hold their images; the gap pages kept what they held.
    EXPECT_EQ(chip_->Peek(0x0000, 0x520), a0);
    EXPECT_EQ(chip_->Peek(0x1800, 0x300), a1);
    EXPECT_EQ(chip_->Peek(0x1000, 0x400), keptAprom);
    EXPECT_EQ(chip_->Peek(0x20000, 0x410), n0);
    EXPECT_EQ(chip_->Peek(0x21800, 0x1F4), n1);
    EXPECT_EQ(chip_->Peek(0x21400, 0x400), keptNs);
    // The rest of each written page is erased.
    EXPECT_TRUE(Erased(chip_->Peek(0x520, 0x400 - 0x520 % 0x400)));
    EXPECT_TRUE(Erased(chip_->Peek(0x20410, 0x800 - 0x410)));

    // CONFIG words, protection words, boundary word and the key in their places.
    std::vector<uint32_t> words(areas.config.begin(), areas.config.end());
    std::vector<uint8_t> configBytes;
    for (uint32_t w : words) {
      const std::vector<uint8_t> b = Le({w});
      configBytes.insert(configBytes.end(), b.begin(), b.end());
    }
    EXPECT_EQ(chip_->Peek(0x0F300000u, 44), configBytes);
    EXPECT_EQ(chip_->Peek(0x0F300030u, 4), Le({kBoundary}));
    EXPECT_EQ(chip_->Peek(0x0F300080u, 12), Le({0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu}));
    EXPECT_EQ(chip_->Peek(0x0F320000u, 64), std::vector<uint8_t>(key.begin(), key.end()));
    EXPECT_EQ(chip_->Peek(0x0F3200E0u, 4), Le({0xFFFFFEFFu}));
    EXPECT_TRUE(Erased(chip_->Peek(0x0F320040u, 64)));
    // The operation's layout now carries the words it wrote.
    EXPECT_EQ(out.layout.configArea[4], areas.config[4]);
    Disconnect();

    // After a reset the chip runs with the boundary: a new connect finds both
    // sides, and the key slot it used is no longer free.
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* nsAfter = session_->layout.Find(flows::kRegionApromNs);
    ASSERT_NE(nsAfter, nullptr);
    EXPECT_EQ(nsAfter->base, kBoundary);
    EXPECT_EQ(session_->layout.Find(flows::kRegionAprom)->size, kBoundary);
    EXPECT_EQ(session_->layout.configArea[flows::kNovrixSotpSlot] & 0x700u, 0x600u);
    EXPECT_EQ(session_->layout.configArea[4], areas.config[4]);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A write run ends with the chip's reset when it asks for it, when it chose
// the chip settings or the secure OTP (which the chip takes at a reset), and in
// a batch (each chip let go reset); otherwise the chip is left as it runs.
TEST_F(NovrixProgram, AWriteRunWithChipSettingsSecureOtpOrInABatchEndsWithTheReset) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Row {
    const char* what;
    bool chipSetting, sotp, batch, reset;
  };
  const Row rows[] = {{"nothing", false, false, false, false},
                      {"chip settings", true, false, false, true},
                      {"secure OTP", false, true, false, true},
                      {"batch", false, false, true, true}};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    uint32_t seed = 30;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const std::vector<uint8_t> image = Bytes(0x600, ++seed);
      flows::FamilyJob job;
      flows::JobRegion region;
      region.kind = flows::kRegionAprom;
      region.segments = std::vector<flows::ImageSegment>{{0, image}};
      job.regions = {region};
      job.resetAfter = false;
      job.batch = row.batch;
      flows::NovrixJob n;
      n.boundary.erase = n.boundary.program = true;
      n.boundary.chipSetting = row.chipSetting;
      n.sotp = row.sotp;
      job.family = n;
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
      EXPECT_EQ(out.chipReset, row.reset);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An erase run with the chip setting and without a write takes the chip's
// CONFIG words, its protection words and (when the boundary is chosen) its
// boundary word back to erased, word by word, and its verify reads them blank;
// the execute-only records beside them stay. Without the chip setting the
// words stay as they are.
TEST_F(NovrixProgram, AnEraseRunWithTheChipSettingErasesTheConfigWords) {
  struct Row {
    const char* what;
    bool chipSetting, boundary;
  };
  const Row rows[] = {{"chip setting and boundary", true, true},
                      {"chip setting alone", true, false},
                      {"no chip setting", false, false}};
  const std::vector<uint8_t> words = Le({0xFFFFFF7Eu, 0x12345678u, 0xFFFFFFFFu, 0xFFFF5AFFu, 0xFFFFFF00u});
  const std::vector<uint8_t> protection = Le({0xFFFFFF00u, 0xFFFF00FFu, 0xFFFFFFFFu});
  const std::vector<uint8_t> boundary = Le({0x00020000u});
  const std::vector<uint8_t> record = Le({0x00030000u, 1u, 0x12u, 0xFFFFFFFFu});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MakeChip(true);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(chip_->Load(0x0F300000u, words));
    ASSERT_TRUE(chip_->Load(0x0F300030u, boundary));
    ASSERT_TRUE(chip_->Load(0x0F300080u, protection));
    ASSERT_TRUE(chip_->Load(flows::kNovrixXomRecords, record));
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      settings_.TavrelM33_program_option_erase = true;
      settings_.TavrelM33_program_option_erase_all = false;
      settings_.TavrelM33_program_option_write = false;
      settings_.TavrelM33_program_option_verify = true;
      settings_.TavrelM33_program_chip_setting = row.chipSetting;
      settings_.TavrelM33_nscba_write = row.boundary;
      settings_.TavrelM33_program_sotp = false;
      flows::FamilyJob job;
      job.erase = job.partialErase = job.verify = true;
      job.program = false;
      job.chipSetting = row.chipSetting;
      std::array<uint32_t, flows::kNovrixConfigWords> config{};
      config.fill(0x11111111u);
      job.family = flows::NovrixJobOf(settings_, session_->layout, config, {});
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      if (row.chipSetting) {
        EXPECT_TRUE(Erased(chip_->Peek(0x0F300000u, 44)));
        EXPECT_TRUE(Erased(chip_->Peek(0x0F300080u, 12)));
      } else {
        EXPECT_EQ(chip_->Peek(0x0F300000u, static_cast<uint32_t>(words.size())), words);
        EXPECT_EQ(chip_->Peek(0x0F300080u, 12), protection);
      }
      if (row.boundary) {
        EXPECT_TRUE(Erased(chip_->Peek(0x0F300030u, 4)));
      } else {
        EXPECT_EQ(chip_->Peek(0x0F300030u, 4), boundary);
      }
      EXPECT_EQ(chip_->Peek(flows::kNovrixXomRecords, 16), record);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    Disconnect();
  }
}

// An erase run with the chip setting and without a write, on a chip split at
// 128 KiB: with the boundary chosen the run erases the boundary word, so it
// works on the chip without a non-secure part (APROM is the whole flash, and
// its erase takes the old non-secure pages too); without it the split stays.
// Either way the chip the run leaves has the words it erased, and a run
// without the chip setting leaves the words as they were.
TEST_F(NovrixProgram, AnEraseOfTheChipSettingLeavesTheChipItMade) {
  struct Row {
    const char* what;
    bool chipSetting, boundary;
  };
  const Row rows[] = {
      {"boundary erased", true, true}, {"chip setting alone", true, false}, {"no chip setting", false, false}};
  constexpr uint32_t kBoundary = 0x20000;
  const std::vector<uint8_t> words = Le({0xFFFFFF7Eu, 0x12345678u, 0xFFFFFFFFu, 0xFFFF5AFFu, 0xFFFFFF00u});
  const std::vector<uint8_t> protection = Le({0xFFFFFF00u, 0xFFFF00FFu, 0xFFFFFFFFu});
  const std::vector<uint8_t> secureCode = Bytes(0x400, 40), nsCode = Bytes(0x400, 41);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MakeChip(true);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(chip_->Load(0x0F300000u, words));
    ASSERT_TRUE(chip_->Load(0x0F300030u, Le({kBoundary})));
    ASSERT_TRUE(chip_->Load(0x0F300080u, protection));
    ASSERT_TRUE(chip_->Load(0x1000, secureCode));
    ASSERT_TRUE(chip_->Load(0x30000, nsCode));
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const flows::RegionLayout* nsAtConnect = session_->layout.Find(flows::kRegionApromNs);
      ASSERT_NE(nsAtConnect, nullptr);
      ASSERT_EQ(nsAtConnect->base, kBoundary);
      const flows::ChipLayout atConnect = session_->layout;
      settings_.TavrelM33_program_option_erase = true;
      settings_.TavrelM33_program_option_erase_all = false;
      settings_.TavrelM33_program_option_write = false;
      settings_.TavrelM33_program_option_verify = true;
      settings_.TavrelM33_program_chip_setting = row.chipSetting;
      settings_.TavrelM33_nscba_write = row.boundary;
      settings_.TavrelM33_program_sotp = false;
      flows::FamilyJob job;
      job.erase = job.partialErase = job.verify = true;
      job.program = false;
      job.chipSetting = row.chipSetting;
      flows::JobRegion aprom;
      aprom.kind = flows::kRegionAprom;
      aprom.segments = std::vector<flows::ImageSegment>{};
      job.regions = {aprom};
      job.family = flows::NovrixJobOf(settings_, session_->layout, {}, {});
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      // The secure APROM is erased in every run; the old non-secure pages only
      // where the run had no non-secure part.
      EXPECT_TRUE(Erased(chip_->Peek(0x1000, 0x400)));
      if (row.boundary) {
        EXPECT_TRUE(Erased(chip_->Peek(0x30000, 0x400)));
      } else {
        EXPECT_EQ(chip_->Peek(0x30000, 0x400), nsCode);
      }
      // The chip the run leaves: its regions and words as the run made them.
      const flows::ChipLayout& after = out.layout;
      const flows::RegionLayout* ns = after.Find(flows::kRegionApromNs);
      const flows::RegionLayout* secure = after.Find(flows::kRegionAprom);
      ASSERT_NE(secure, nullptr);
      if (row.boundary) {
        EXPECT_TRUE(ns == nullptr || !ns->Present());
        EXPECT_EQ(secure->size, 256u * 1024);
      } else {
        ASSERT_NE(ns, nullptr);
        EXPECT_EQ(ns->base, kBoundary);
        EXPECT_EQ(secure->size, kBoundary);
      }
      ASSERT_GE(after.configArea.size(), flows::kNovrixConfigSlots);
      // Without the chip setting the words stay as the connect read them.
      for (size_t j = 0; j < flows::kNovrixConfigWords; ++j)
        EXPECT_EQ(after.configArea[j], row.chipSetting ? 0xFFFFFFFFu : atConnect.configArea[j]) << "CONFIG" << j;
      EXPECT_EQ(after.configArea[flows::kNovrixNscbaSlot], row.boundary ? 0xFFFFFFFFu : kBoundary);
      EXPECT_EQ(after.configArea[flows::kNovrixProtectionSlot],
                row.chipSetting ? 0xFFFFFFFFu : atConnect.configArea[flows::kNovrixProtectionSlot]);
      EXPECT_EQ(after.config[0], row.chipSetting ? 0xFFFFFFFFu : atConnect.config[0]);
      if (!row.chipSetting) {
        EXPECT_EQ(atConnect.configArea[0], 0xFFFFFF7Eu);
        EXPECT_EQ(atConnect.configArea[flows::kNovrixProtectionSlot], 0xFFFFFF00u);
      }
      // What the chip holds after a reset: a fresh connect finds the same.
      Disconnect();
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const flows::RegionLayout* nsFresh = session_->layout.Find(flows::kRegionApromNs);
      EXPECT_EQ(nsFresh != nullptr && nsFresh->Present(), !row.boundary);
      EXPECT_EQ(session_->layout.configArea[flows::kNovrixNscbaSlot], after.configArea[flows::kNovrixNscbaSlot]);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    Disconnect();
  }
}

// A whole-chip erase without the chip setting runs on the chip's own split: an
// APROM_NS image goes where the chip's non-secure part starts.
TEST_F(NovrixProgram, AWholeChipEraseRunPlansOnTheChipsBoundary) {
  constexpr uint32_t kBoundary = 0x20000;
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le({kBoundary})));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_NE(session_->layout.Find(flows::kRegionApromNs), nullptr);
    settings_.TavrelM33_program_chip_setting = false;
    settings_.TavrelM33_program_sotp = false;
    const std::vector<uint8_t> image = Bytes(0x600, 42);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = false;
    flows::JobRegion ns;
    ns.kind = flows::kRegionApromNs;
    ns.segments = std::vector<flows::ImageSegment>{{0, image}};
    job.regions = {ns};
    flows::NovrixJob n;
    n.boundary.erase = n.boundary.eraseWholeChip = n.boundary.program = true;
    job.family = n;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(NovrixProgram, ConnectWithoutSecureAccessProgramsTheNonSecureSide) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // A chip whose boundary word places its non-secure flash at 192 KiB.
  constexpr uint32_t kBoundary = 0x30000;
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le({kBoundary})));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    EXPECT_FALSE(flows::NovrixSecure(chip));
    // Only the non-secure side is there; the algorithms run in the non-secure
    // upper half of the SRAM.
    EXPECT_EQ(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom), nullptr);
    const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, kBoundary);
    EXPECT_EQ(ns->size, 256u * 1024 - kBoundary);
    EXPECT_EQ(chip.ramBase, 0x30008000u);
    EXPECT_EQ(chip.ramSize, 0x8000u);

    const std::vector<uint8_t> image = Bytes(0x9F0, 5);
    flows::ProgramRequest request;
    request.options.erase = request.options.partialErase = request.options.program = request.options.verify = true;
    flows::RegionImage r;
    r.kind = flows::kRegionApromNs;
    r.name = "APROM_NS";
    r.segments = {{0, image}};
    request.images = {r};
    const flows::ProgramOutcome out = session_->Program(request, session_->layout, events_);
    ASSERT_TRUE(out.completed);
    EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(Erased(chip_->Peek(kBoundary + 0x9F0, 0x10)));

    // A secure region is refused before anything is touched.
    flows::RegionImage secure = r;
    secure.kind = flows::kRegionAprom;
    secure.name = "APROM";
    request.images = {secure};
    EXPECT_THROW(session_->Program(request, session_->layout, events_), CICEException);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A side without RAM for its algorithms in a batch: one whose operation does
// not erase leaves the chip as it is and ends the connect with the text; one
// whose operation erases goes on to the chip's erase.
TEST_F(NovrixProgram, NoNonSecureRamEndsTheConnectWithoutAnErase) {
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  auto profile = sim::PartChip("Novrix");
  ASSERT_TRUE(profile.has_value());
  profile->secureDebug = false;
  // All of the SRAM is secure.
  const sim::ChipRegion* sram = profile->FindRegion("SRAM");
  ASSERT_NE(sram, nullptr);
  profile->nsSramStart = sram->size;
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> held = Bytes(0x400, 12);
  ASSERT_TRUE(chip_->Load(0x3F000, held));

  std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Novrix");
  ASSERT_TRUE(series.has_value());
  session_ = std::make_unique<flows::Session>(*series, &settings_);
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  ASSERT_TRUE(session_->Probe(3300));
  flows::ConnectOptions batch;
  batch.batch = true;
  batch.batchErase = false;
  EXPECT_EQ(session_->Connect(session_->layout, batch, events_, nullptr), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].text, "No Non-Secure RAM!");
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::Ok);
  EXPECT_EQ(chip_->Peek(0x3F000, 0x400), held);
  // A batch whose operation erases goes on to the chip's erase unasked.
  events_.questions.clear();
  batch.batchErase = true;
  EXPECT_EQ(session_->Connect(session_->layout, batch, events_, nullptr), flows::ConnectResult::EraseChip);
  EXPECT_TRUE(events_.questions.empty()) << Told();
}

// A whole-chip erase that verifies, on a chip reached without secure access
// (whose CONFIG words this debugger cannot read), checks no CONFIG words and
// is planned, not refused as a lost link.
TEST_F(NovrixProgram, AWholeEraseWithoutSecureAccessChecksNoConfigWords) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  ASSERT_EQ(session_->layout.Find(flows::kRegionConfig), nullptr);
  flows::ProgramOptions o;
  o.erase = o.verify = true;
  o.partialErase = o.program = false;
  try {
    const std::vector<std::string> plan =
        flows::DescribePlan(flows::PlanProgram(session_->description, session_->layout, {}, o));
    for (const std::string& line : plan) EXPECT_EQ(line.find("CONFIG"), std::string::npos) << line;
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Outside a batch, a chip of another core and a side without non-secure RAM
// for the algorithms end the connect with the erase question.
TEST_F(NovrixProgram, AConnectThatFailsOnTheChipAsksTheChipEraseQuestion) {
  struct Case {
    const char* name;
    bool secureDebug;
    std::function<void(sim::ChipProfile&)> adjust;
    const char* text;
  };
  const Case cases[] = {
      {"foreign core", true, [](sim::ChipProfile& p) { p.cpuid = 0x410CC200u; },
       "Target CPUID is not a Cortex-M33 device."},
      {"no non-secure RAM", false,
       [](sim::ChipProfile& p) {
         if (const sim::ChipRegion* sram = p.FindRegion("SRAM")) p.nsSramStart = sram->size;
       },
       "No Non-Secure RAM!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TzChipSession::MakeChip(c.secureDebug, "Novrix", c.adjust);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::vector<uint8_t> held = Bytes(0x400, 13);
    ASSERT_TRUE(chip_->Load(0x3F000, held));
    chip_->ResetChip(false);
    events_.questions.clear();
    events_.answers = {flows::Answer::Cancel};
    EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
    ASSERT_EQ(events_.questions.size(), 1u) << Told();
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
    EXPECT_EQ(events_.questions[0].text, std::string(c.text) +
                                             "\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to try to "
                                             "connect again,\n\"Cancel\" to disconnect.");
    EXPECT_EQ(chip_->Peek(0x3F000, 0x400), held);
    TearDown();
  }
}

// An execute-only region the images meet goes whole before anything is
// written; a region the run neither meets nor replaces keeps its code and its
// record through the CONFIG words the run rewrites, and a new region takes
// hold at the reset the run ends with.
TEST_F(NovrixProgram, XomRegionsInTheWayGoWholeOthersStayAndNewOnesTakeHold) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> code0 = Bytes(0x1000, 20), code1 = Bytes(0x800, 21);
  ASSERT_TRUE(chip_->Load(0x4000, code0));
  ASSERT_TRUE(chip_->Load(0x10000, code1));
  // Region 0 over 0x4000 (4 pages), region 1 over 0x10000 (2 pages); CONFIG0
  // holds a value the run replaces.
  ASSERT_TRUE(chip_->Load(flows::kNovrixXomRecords, Le({0x4000, 4, 0x12, 0xFFFFFFFFu, 0x10000, 2, 0x12, 0xFFFFFFFFu})));
  ASSERT_TRUE(chip_->Load(0x0F300000u, Le({0x0000FFFFu})));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    ASSERT_EQ(chip.xom.size(), 2u);
    EXPECT_EQ(chip.xom[0].base, 0x4000u);
    EXPECT_EQ(chip.xom[0].length, 0x1000u);
    EXPECT_EQ(chip.xom[1].base, 0x10000u);
    EXPECT_EQ(chip.xom[1].length, 0x800u);

    const std::vector<uint8_t> a0 = Bytes(0x300, 22), a1 = Bytes(0x200, 23);
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.partialErase = o.program = o.verify = true;
    flows::RegionImage aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.name = "APROM";
    aprom.hex = aprom.namedRanges = aprom.pageMap = true;
    // The second segment lies in region 0.
    aprom.segments = {{0x0000, a0}, {0x4800, a1}};
    request.images = {aprom};
    flows::NovrixSpecialAreas areas;
    areas.chipSetting = true;
    areas.config.fill(0xFFFFFFFFu);
    areas.config[0] = 0xFFFF00FFu;
    // A new region 2 over 0x20000, two pages.
    areas.xomWriteFlag = 0x4;
    areas.xomAddress[2] = 0x20000;
    areas.xomCount[2] = 2;
    areas.xomControl[2] = 0x12;
    flows::AddNovrixAreas(areas, chip, chip.configArea[flows::kNovrixSotpSlot], o);
    EXPECT_TRUE(o.resetAfter);

    const flows::ProgramOutcome out = session_->Program(request, chip, events_);
    ASSERT_TRUE(out.completed);
    EXPECT_TRUE(out.chipReset);
    // Region 0 went whole: its pages are erased but where the image wrote.
    EXPECT_TRUE(Erased(chip_->Peek(0x4000, 0x800)));
    EXPECT_EQ(chip_->Peek(0x4800, 0x200), a1);
    EXPECT_TRUE(Erased(chip_->Peek(0x4A00, 0x600)));
    EXPECT_EQ(chip_->Peek(0x0000, 0x300), a0);
    EXPECT_EQ(chip_->Peek(0x10000, 0x800), code1);
    // CONFIG0 was erased before it was written, word by word: the records of
    // the region left alone are still there, region 0's went with it.
    EXPECT_EQ(chip_->Peek(0x0F300000u, 4), Le({0xFFFF00FFu}));
    EXPECT_TRUE(Erased(chip_->Peek(flows::kNovrixXomRecords, 16)));
    EXPECT_EQ(chip_->Peek(flows::kNovrixXomRecords + 16, 32),
              Le({0x10000, 2, 0x12, 0xFFFFFFFFu, 0x20000, 2, 0x12, 0xFFFFFFFFu}));
    // The regions in force after the closing reset, as the run leaves the
    // layout and as a new connect finds them.
    auto inForce = [](const std::vector<flows::XomSpan>& xom) {
      ASSERT_EQ(xom.size(), 2u);
      EXPECT_EQ(xom[0].index, 1u);
      EXPECT_EQ(xom[0].base, 0x10000u);
      EXPECT_EQ(xom[1].index, 2u);
      EXPECT_EQ(xom[1].base, 0x20000u);
      EXPECT_EQ(xom[1].length, 0x800u);
    };
    inForce(out.layout.xom);
    Disconnect();
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    inForce(session_->layout.xom);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The debug-port lock, the device secret and the SOTP lock: the secret lands
// in its place and is compared, the lock request is taken by the chip, and the
// area refuses keys from then on.
TEST_F(NovrixProgram, DebugPortLockDeviceSecretAndSotpLock) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    flows::ProgramRequest request;
    request.options.erase = request.options.partialErase = request.options.program = request.options.verify = true;
    flows::NovrixSpecialAreas areas;
    areas.chipSetting = true;
    areas.config.fill(0xFFFFFFFFu);
    areas.lockNonSecureDebug = true;
    areas.uds = true;
    areas.sotpControl = 0x2;  // "SOTP Lock"
    flows::AddNovrixAreas(areas, chip, chip.configArea[flows::kNovrixSotpSlot], request.options);
    const flows::ProgramOutcome out = session_->Program(request, chip, events_);
    ASSERT_TRUE(out.completed);
    EXPECT_EQ(out.layout.configArea[flows::kNovrixSotpSlot] & 1u, 1u);

    EXPECT_FALSE(Erased(chip_->Peek(flows::kNovrixUds, flows::kNovrixUdsSize)));
    EXPECT_EQ(chip_->Peek(flows::kNovrixSotpControl + 4, 4), Le({flows::kNovrixSotpControlSet}));
    EXPECT_TRUE(Erased(chip_->Peek(flows::kNovrixSotpControl, 4)));
    EXPECT_TRUE(Erased(chip_->Peek(flows::kNovrixSotpControl + 8, 4)));
    // The non-secure side's debug now needs its password; the secure side's not.
    EXPECT_NE(chip_->MmioRead(flows::kNovrixDebugLock + DPM_REG_NSSTATE, 4) & sim::kDpmStateLocked, 0u);
    EXPECT_EQ(chip_->MmioRead(flows::kNovrixDebugLock + DPM_REG_SSTATE, 4) & sim::kDpmStateLocked, 0u);
    Disconnect();

    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const uint32_t status = session_->layout.configArea[flows::kNovrixSotpSlot];
    EXPECT_EQ(status & 1u, 1u);
    // A key for the locked area is refused before anything is written.
    flows::NovrixSpecialAreas key;
    key.rotpkChosen[0] = true;
    key.rotpk[0] = std::array<uint8_t, 64>{};
    flows::ProgramOptions o;
    EXPECT_THROW(flows::AddNovrixAreas(key, session_->layout, status, o), CICEException);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// ---- the rules without a chip

// The layout a secure connect gives the default part with that boundary.
flows::ChipLayout SecureChip(uint32_t boundary) {
  ChipFlashInfo record{};
  EXPECT_EQ(LookupPartInfoTZ(0x03300000u, 0x7640u, boundary, 0xFFFFFFFFu, true, false, false, false, &record), 0);
  flows::ChipLayout chip;
  chip.productId = 0x03300000u;
  chip.partCode = 0x7640u;
  chip.record = record;
  flows::NovrixLayoutFromRecord(record, true, chip);
  return chip;
}

// ---- the serial number and the execute-only regions

struct SerialInXomCase {
  const char* what;
  uint32_t address;
  bool erase;
  int replaced;  // the region whose new setting the run writes (-1: none)
  bool refused;
};

class NovrixSerialInXom : public ::testing::TestWithParam<SerialInXomCase> {};

TEST_P(NovrixSerialInXom, RefusedUnlessTheRunErasesTheRegion) {
  flows::ChipLayout chip = SecureChip(0xFFFFFFFFu);
  chip.configArea.assign(flows::kNovrixConfigSlots, 0xFFFFFFFFu);
  // One active region over [0x1000, 0x2000).
  chip.xom = {{0, 0x1000, 4 * 1024}};
  const SerialInXomCase& c = GetParam();
  flows::ProgramOptions o;
  o.erase = c.erase;
  o.partialErase = o.program = o.verify = true;
  o.serialNumber = true;
  o.serialAddress = c.address;
  o.serialValue = 0x12345678u;
  if (c.replaced >= 0) {
    flows::NovrixSpecialAreas areas;
    areas.chipSetting = true;
    areas.config.fill(0xFFFFFFFFu);
    areas.xomWriteFlag = 1u << c.replaced;
    areas.xomAddress[static_cast<size_t>(c.replaced)] = 0x30000;
    areas.xomCount[static_cast<size_t>(c.replaced)] = 1;
    areas.xomControl[static_cast<size_t>(c.replaced)] = 0x12;
    flows::AddNovrixAreas(areas, chip, 0x700, o);
  }
  const flows::FamilyDescription d = flows::NovrixSeriesDescription(flows::kSeriesNovrix);
  try {
    const flows::ProgramPlan plan = flows::PlanProgram(d, chip, {}, o);
    EXPECT_FALSE(c.refused);
    // The region the number lies in goes whole before the number is written.
    if (c.address >= 0x1000 - 3 && c.address < 0x2000) {
      EXPECT_NE(std::find_if(plan.steps.begin(), plan.steps.end(),
                             [](const flows::Step& s) { return std::holds_alternative<flows::step::Family>(s); }),
                plan.steps.end());
    }
  } catch (const CICEException& e) {
    EXPECT_TRUE(c.refused) << e.GetText();
    EXPECT_EQ(e.GetText(), flows::Text(IDS_SN_OVERLAP_XOM, "IDS_SN_OVERLAP_XOM"));
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, NovrixSerialInXom,
                         ::testing::Values(SerialInXomCase{"LastWordInside", 0x1FFC, true, -1, true},
                                           SerialInXomCase{"AfterTheRegion", 0x2000, true, -1, false},
                                           SerialInXomCase{"AcrossTheStart", 0x0FFE, true, -1, true},
                                           SerialInXomCase{"RegionReplaced", 0x1FFC, true, 0, false},
                                           // New settings for another region erase the one holding the number too.
                                           SerialInXomCase{"OtherRegionSet", 0x1FFC, true, 1, false},
                                           SerialInXomCase{"RegionReplacedWithoutErase", 0x1FFC, false, 0, true}),
                         [](const auto& info) { return std::string(info.param.what); });

struct DebugLockCase {
  const char* what;
  bool secure, lockSecure, lockNonSecure;
  uint32_t address, value;  // address 0: nothing written
};

class NovrixDebugLock : public ::testing::TestWithParam<DebugLockCase> {};

TEST_P(NovrixDebugLock, TheRequestGoesToTheSideTheDebuggerReaches) {
  const DebugLockCase& c = GetParam();
  flows::ChipLayout chip;
  chip.record.variant = c.secure ? 0 : 'N';
  flows::NovrixSpecialAreas areas;
  areas.lockSecureDebug = c.lockSecure;
  areas.lockNonSecureDebug = c.lockNonSecure;
  flows::ProgramOptions o;
  flows::AddNovrixAreas(areas, chip, 0x700, o);
  if (!c.address) {
    EXPECT_TRUE(o.areas.empty());
    return;
  }
  ASSERT_EQ(o.areas.size(), 1u);
  EXPECT_EQ(o.areas[0].address, c.address);
  EXPECT_EQ(o.areas[0].bytes, Le({c.value}));
  EXPECT_FALSE(o.areas[0].verify);
  EXPECT_TRUE(o.resetAfter);
}

INSTANTIATE_TEST_SUITE_P(Sides, NovrixDebugLock,
                         ::testing::Values(DebugLockCase{"SecureSide", true, true, false, 0x4002F600u, 0x2},
                                           DebugLockCase{"NonSecureSide", true, false, true, 0x4002F600u, 0x20000},
                                           DebugLockCase{"BothTakeTheNonSecure", true, true, true, 0x4002F600u,
                                                         0x20000},
                                           DebugLockCase{"ThroughTheAlias", false, false, true, 0x5002F600u, 0x20000},
                                           // Without secure access the secure side cannot be locked.
                                           DebugLockCase{"SecureSideOutOfReach", false, true, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

struct NsRamCase {
  uint32_t mask, base, size;
};

class NovrixNsRam : public ::testing::TestWithParam<NsRamCase> {};

TEST_P(NovrixNsRam, TheFirstRunOfSetBlocksIsTheRam) {
  const flows::NsRam ram = flows::NonSecureRam(GetParam().mask);
  EXPECT_EQ(ram.base, GetParam().base);
  EXPECT_EQ(ram.size, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Masks, NovrixNsRam,
                         ::testing::Values(NsRamCase{0, 0x30000000u, 0}, NsRamCase{0x000000F0u, 0x30008000u, 0x8000},
                                           // A clear bit after the run ends the 8 KiB blocks, not the 16 KiB ones.
                                           NsRamCase{0x00010003u, 0x30000000u, 0x4000 + 0x4000},
                                           // In the 16 KiB blocks a clear bit after the run ends the scan.
                                           NsRamCase{0x00050000u, 0x30020000u, 0x4000},
                                           NsRamCase{0x0FFF0000u, 0x30020000u, 12 * 0x4000}));

struct RotpkCase {
  uint32_t freeSlots;  // status bits 8-10
  std::array<bool, 3> chosen;
  const char* refusal;  // nullptr: accepted
};

class NovrixRotpk : public ::testing::TestWithParam<RotpkCase> {};

TEST_P(NovrixRotpk, SlotsFillFromTheFirstFreeOne) {
  flows::ChipLayout chip;
  chip.regions = {{flows::kRegionConfig, 0x0F300000u, 44, 1024}};
  flows::NovrixSpecialAreas areas;
  areas.rotpkChosen = GetParam().chosen;
  for (size_t s = 0; s < 3; ++s)
    if (areas.rotpkChosen[s]) areas.rotpk[s] = std::array<uint8_t, 64>{};
  flows::ProgramOptions o;
  try {
    flows::AddNovrixAreas(areas, chip, GetParam().freeSlots << 8, o);
    EXPECT_EQ(GetParam().refusal, nullptr);
    // Each chosen slot, then the valid word with their bits cleared.
    uint32_t valid = 0xFFFFFFFFu;
    size_t n = 0;
    for (uint32_t s = 0; s < 3; ++s) {
      if (!GetParam().chosen[s]) continue;
      ASSERT_LT(n, o.areas.size());
      EXPECT_EQ(o.areas[n++].address, 0x0F320000u + 64 * s);
      valid &= ~(1u << (8 + s));
    }
    ASSERT_EQ(o.areas.size(), n + 1);
    EXPECT_EQ(o.areas.back().address, 0x0F3200E0u);
    EXPECT_EQ(o.areas.back().bytes, Le({valid}));
  } catch (const CICEException& e) {
    ASSERT_NE(GetParam().refusal, nullptr) << e.GetText();
    EXPECT_STREQ(e.GetText(), GetParam().refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Selections, NovrixRotpk,
                         ::testing::Values(RotpkCase{7, {false, true, false}, "Incorrect ROTPK selection!"},
                                           RotpkCase{7, {true, true, false}, nullptr},
                                           RotpkCase{6, {false, true, false}, nullptr},
                                           RotpkCase{6, {true, false, false}, "Incorrect ROTPK selection!"},
                                           RotpkCase{4, {false, false, true}, nullptr},
                                           RotpkCase{0, {false, false, true}, "Incorrect ROTPK selection!"}));

TEST(NovrixRotpkKey, AChosenSlotWithoutItsKeyIsNamed) {
  flows::ChipLayout chip;
  flows::NovrixSpecialAreas areas;
  areas.rotpkChosen = {true, true, false};
  areas.rotpk[0] = std::array<uint8_t, 64>{};
  flows::ProgramOptions o;
  try {
    flows::AddNovrixAreas(areas, chip, 0x700, o);
    FAIL() << "a slot without its key was accepted";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "Invalid file for ROTPK 1!");
  }
  // A locked area takes no key at all.
  try {
    flows::AddNovrixAreas(areas, chip, 0x701, o);
    FAIL() << "a locked area took a key";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "SOTP is locked!");
  }
}

// A locked area still takes its control words (a revoke after the lock); the
// device secret, like a key, it refuses.
TEST(NovrixSotpControl, ALockedAreaTakesOnlyItsControlWords) {
  flows::ChipLayout chip;
  flows::NovrixSpecialAreas areas;
  areas.sotpControl = 0x4;
  flows::ProgramOptions o;
  flows::AddNovrixAreas(areas, chip, 0x701, o);
  ASSERT_EQ(o.areas.size(), 1u);
  EXPECT_EQ(o.areas[0].address, flows::kNovrixSotpControl + 8);
  EXPECT_EQ(o.areas[0].bytes, Le({flows::kNovrixSotpControlSet}));
  EXPECT_TRUE(o.resetAfter);
  areas.uds = true;
  flows::ProgramOptions refused;
  EXPECT_THROW(flows::AddNovrixAreas(areas, chip, 0x701, refused), CICEException);
}

struct BoundaryCase {
  const char* what;
  flows::NovrixBoundaryChoice choice;
  uint32_t after;
};

class NovrixBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(NovrixBoundary, TheLayoutFollowsWhatTheOperationDoes) {
  // A secure chip whose non-secure flash starts at 192 KiB.
  const flows::ChipLayout chip = SecureChip(0x30000u);
  ASSERT_EQ(flows::NovrixChipBoundary(chip), 0x30000u);
  EXPECT_EQ(flows::NovrixBoundaryAfter(chip, GetParam().choice), GetParam().after);
  flows::ChipLayout after;
  ASSERT_TRUE(flows::NovrixLayoutWithBoundary(chip, GetParam().after, false, after));
  const flows::RegionLayout* ns = after.Find(flows::kRegionApromNs);
  if (GetParam().after == 0xFFFFFFFFu) {
    EXPECT_EQ(ns, nullptr);
  } else {
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, GetParam().after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, NovrixBoundary,
    ::testing::Values(
        // The whole-chip erase chosen, but no erase runs: the chip keeps its boundary.
        BoundaryCase{"NoEraseRuns", {false, true, true, false, false, 0x10000}, 0x30000u},
        BoundaryCase{"ChipSettingWithoutTheBoundary", {false, false, true, true, false, 0x10000}, 0x30000u},
        BoundaryCase{"WholeChipErased", {true, true, true, false, false, 0x10000}, 0xFFFFFFFFu},
        BoundaryCase{"BoundaryWritten", {true, true, true, true, true, 0x10000}, 0x10000u},
        BoundaryCase{"BoundaryNotProgrammed", {true, false, false, true, true, 0x10000}, 0x30000u}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- root-of-trust key files

std::string CBytes(size_t n, uint8_t first) {
  std::string text = "const unsigned char key[] = {";
  for (size_t i = 0; i < n; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "%s0x%02X", i ? ", " : "", static_cast<unsigned>(static_cast<uint8_t>(first + i)));
    text += b;
  }
  return text + "};\n";
}

std::array<uint8_t, 64> KeyFrom(uint8_t first) {
  std::array<uint8_t, 64> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(first + i);
  return key;
}

class NovrixKeyFile : public ::testing::Test, public TempFolder {};

TEST_F(NovrixKeyFile, EachTypeGivesTheKeyInItsForm) {
  const std::array<uint8_t, 64> key = KeyFrom(0x10);
  EXPECT_EQ(flows::ReadRotpkFile(Write("k.bin", std::string(key.begin(), key.end()))), key);
  EXPECT_EQ(flows::ReadRotpkFile(Write("k.c", CBytes(64, 0x10))), key);
  // An encoded public key of 91 bytes: its last 64 are the key.
  EXPECT_EQ(flows::ReadRotpkFile(Write("der.c", CBytes(91, 0x10 - 27))), key);
  std::string lines;
  for (size_t i = 0; i < 64; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", key[i]);
    lines += b;
    if (i == 31) lines += "\r\n";
  }
  EXPECT_EQ(flows::ReadRotpkFile(Write("k.txt", lines + "\n")), key);
}

TEST_F(NovrixKeyFile, FilesNotInTheirTypesFormAreRefused) {
  const std::array<uint8_t, 64> key = KeyFrom(0x10);
  const std::string raw(key.begin(), key.end());
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"short.bin", raw.substr(0, 63)},
           {"long.bin", raw + "x"},
           // The type is compared as it is written.
           {"key.BIN", raw},
           {"nokey", raw},
           {"63.c", CBytes(63, 0)},
           {"65.c", CBytes(65, 0)},
           // More bytes than an encoded key holds end the collecting: no key.
           {"92.c", CBytes(92, 0)},
           {"many.c", CBytes(2000, 0)},
           {"broken.c", "{0x12, 0x3G}"},
           {"one-line.txt", std::string(64, 'a') + "\n"},
           {"three-lines.txt", std::string(64, 'a') + "\n" + std::string(64, 'b') + "\n" + std::string(64, 'c')},
           {"odd.txt", std::string(63, 'a') + "\n" + std::string(64, 'b')},
           {"not-hex.txt", std::string(63, 'a') + "g\n" + std::string(64, 'b')},
       }) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(flows::ReadRotpkFile(Write(name, text)).has_value());
  }
  EXPECT_FALSE(flows::ReadRotpkFile(dir / "missing.bin").has_value());
}

}  // namespace
}  // namespace quillon::test
