// The Jozrek and Krivax records on their simulated chips: the connect finds the
// clock the chip takes (set on the adapter at each attempt), identifies the part
// with its non-secure boundary, and the program operation writes the secure
// APROM, the non-secure APROM above the boundary and the LDROM, each checked in
// the simulated chip's memory; a chip of the other family is offered as a
// switch, not programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/connect.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "flows/plan.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"

namespace quillon::test {
namespace {

struct FamilyCase {
  const char* family;
  uint32_t boundaryWord;  // where the chip keeps its non-secure boundary
  const char* other;      // the other family's chip
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.family; }

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

std::vector<uint8_t> Word(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

using KeyEvents = KeyTypingEvents;

class JozrekGroupSession : public ::testing::TestWithParam<FamilyCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  void Attach(const char* chipName, uint32_t boundary) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(*sim::PartChip(chipName));
    if (boundary) {
      ASSERT_TRUE(chip_->Load(GetParam().boundaryWord, Word(boundary)));
    }
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }
  bool HaveImages() const { return std::filesystem::exists(ImageFile("FlashAlgorithm_Krivax.a")); }
  // Opens the family's session on the adapter and loads its algorithms.
  void Open() {
    series_ = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series_.has_value());
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = [](CICE& ice, CICEGlobalMutex& owner) {
      const std::vector<uint32_t> ids = flows::ListAdapterIds(&ice);
      if (ids.empty()) return flows::kClaimNone;
      flows::SelectAdapterIndex(&ice, 0, ids);
      owner.SetAdapterId(ids[0]);
      return flows::kClaimChosen;
    };
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    session_->LoadAlgorithms();
  }
  flows::ConnectResult Connect(uint32_t& clock) {
    flows::ConnectOptions o;
    return flows::ConnectTarget(*session_->ice, session_->description, session_->algorithms, session_->layout, clock, o,
                                events_, nullptr);
  }

  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<flows::Session> session_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICEGlobalMutex owner_;
  KeyEvents events_;
};

TEST_P(JozrekGroupSession, ProgramsBothSidesOfTheBoundaryAndTheLdrom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(Attach(GetParam().family, kBoundary));
  // The chip answers only at 1 MHz and below: each attempt must reach the
  // adapter at its own, halved clock.
  adapter_->SetTargetMaxClockKHz(1000);
  ASSERT_NO_FATAL_FAILURE(Open());
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    EXPECT_EQ(clock, 1000u);
    const flows::ChipLayout& chip = session_->layout;
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionApromNs), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, kBoundary);
    const flows::RegionLayout ns = *chip.Find(flows::kRegionApromNs);
    const flows::RegionLayout ldrom = *chip.Find(flows::kRegionLdrom);
    EXPECT_EQ(ns.base, kBoundary);
    EXPECT_EQ(ns.base + ns.size, chip.record.flashSize);

    const std::vector<uint8_t> secure = Bytes(0x1A03, 1), nonSecure = Bytes(0x911, 2), loader = Bytes(0x301, 3);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    flows::RegionImage a, n, l;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.segments = {{0, secure}};
    // A HEX image of the non-secure side, at its address 0x800 above the boundary.
    n.kind = flows::kRegionApromNs;
    n.name = "APROM_NS";
    n.hex = true;
    n.segments = {{kBoundary + 0x800, nonSecure}};
    l.kind = flows::kRegionLdrom;
    l.name = "LDROM";
    l.segments = {{0, loader}};
    request.images = {a, n, l};
    const flows::ProgramOutcome out = session_->Program(request, session_->layout, events_);
    ASSERT_TRUE(out.completed);

    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(secure.size())), secure);
    EXPECT_EQ(chip_->Peek(kBoundary + 0x800, static_cast<uint32_t>(nonSecure.size())), nonSecure);
    EXPECT_EQ(chip_->Peek(ldrom.base, static_cast<uint32_t>(loader.size())), loader);
    // The rest of the pages the images touch is erased, and the boundary word stays.
    const std::vector<uint8_t> tail = chip_->Peek(0x1A03, 0x2000 - 0x1A03);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0xFF; }));
    const std::vector<uint8_t> below = chip_->Peek(kBoundary, 0x800);
    EXPECT_TRUE(std::all_of(below.begin(), below.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(chip_->Peek(GetParam().boundaryWord, 4), Word(kBoundary));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_P(JozrekGroupSession, AChipOfTheOtherFamilyIsOfferedAsASwitch) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach(GetParam().other, 0));
  ASSERT_NO_FATAL_FAILURE(Open());
  uint32_t clock = 4000;
  events_.answers = {flows::Answer::No};
  try {
    EXPECT_EQ(Connect(clock), flows::ConnectResult::Disconnect);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find(GetParam().other), std::string::npos) << events_.questions[0].text;
  EXPECT_NE(events_.questions[0].text.find("Switch to correct chip series?"), std::string::npos);
}

// A Jozrek chip whose KPROM key guards its flash: a program operation with a
// partial erase asks for the key after the algorithm's download, tells a wrong
// one, and writes once the chip took the key; a batch's later chip gets the key
// the first took without asking; a declined key leaves the chip as it was.
class JozrekKpromGate : public JozrekGroupSession {
 protected:
  static constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  void LockedChip(const std::vector<uint8_t>& old) {
    ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0x40000));
    ASSERT_TRUE(chip_->Load(0, old));
    // Key, power-on limit 3, key-error limit 7, guarding APROM and LDROM.
    ASSERT_TRUE(chip_->Load(0x311000, Words({kKey[0], kKey[1], kKey[2], 3, 7, 0xFE})));
    chip_->ResetChip(true);
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  flows::ProgramOutcome ProgramAprom(const std::vector<uint8_t>& image, bool batch = false) {
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.options.batch = batch;
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.segments = {{0, image}};
    request.images = {a};
    return session_->Program(request, session_->layout, events_);
  }
};

TEST_P(JozrekKpromGate, TheKeyOpensTheFlashAfterAWrongOneAndServesTheBatch) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(LockedChip(Bytes(0x800, 5)));
  const std::vector<uint8_t> first = Bytes(0x1A03, 6), second = Bytes(0x903, 7);
  events_.keys = {{kKey[0], kKey[1], kKey[2] ^ 1u}, kKey};
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    ASSERT_TRUE(ProgramAprom(first, true).completed);
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(first.size())), first);
    // The batch's next chip (the same chip, reset): no question.
    chip_->ResetChip(true);
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    ASSERT_TRUE(ProgramAprom(second, true).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(second.size())), second);
  EXPECT_EQ(events_.tries, (std::vector<int>{8, 7}));
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Key not matched!"), std::string::npos) << events_.questions[0].text;
}

TEST_P(JozrekKpromGate, ADeclinedKeyLeavesTheChipAsItWas) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old = Bytes(0x800, 8);
  ASSERT_NO_FATAL_FAILURE(LockedChip(old));
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    ProgramAprom(Bytes(0x1A03, 9));
    FAIL() << "programmed without the key";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Target flash is in KPROM write-protection mode.");
  }
  EXPECT_EQ(events_.tries.size(), 1u);
  EXPECT_EQ(chip_->Peek(0, 0x800), old);
}

// The security records of the chip settings: written after the regions, each
// checked, and found in the simulated chip's information flash and KPROM.
class JozrekRecords : public JozrekGroupSession {};

TEST_P(JozrekRecords, RecordsFollowTheRegionsAndStandInTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x1203, 11);
  flows::JozrekSecurity s;
  s.chipSetting = true;
  s.nsBase = 0x40000;
  s.secureLock = true;
  // Region 1 at 0x10000, two pages, with its own flag; region 2 chosen without pages.
  s.xomFlag = 0x02000006u;
  s.xom = {0, 0x01000002u, 0x02000000u, 0};
  s.kprom = std::array<uint32_t, 6>{0x11111111u, 0x22222222u, 0x33333333u, 3, 7, 0xFE};
  flows::ProgramRequest request;
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    request.options.partialErase = true;
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.segments = {{0, image}};
    request.images = {a};
    flows::AddJozrekSecurity(s, session_->layout, request.options);
    // The new boundary needs the erased information page.
    EXPECT_FALSE(request.options.partialErase);
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const std::vector<std::string> plan =
      flows::DescribePlan(flows::PlanProgram(session_->description, session_->layout, request.images, request.options));
  // The records come after the region's program and verify steps, the lock last.
  auto at = [&](const std::string& what) {
    return std::find_if(plan.begin(), plan.end(),
                        [&](const std::string& l) { return l.find(what) != std::string::npos; }) -
           plan.begin();
  };
  EXPECT_LT(at("verify APROM"), at("XOM settings"));
  EXPECT_LT(at("KPROM keys"), at("secure-region lock"));
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x200000 + 16, 16), Words({1, 0x10000, 2, 1}));
  EXPECT_EQ(chip_->Peek(0x200000 + 32, 16), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(chip_->Peek(0x200800, 4), Word(0x40000));
  EXPECT_EQ(chip_->Peek(0x200804, 4), Word(0xA5));
  EXPECT_EQ(chip_->Peek(0x311000, 24), Words({0x11111111u, 0x22222222u, 0x33333333u, 3, 7, 0xFE}));
}

// A chip with two active execute-only regions, both found through the
// algorithm's chip-information block: the APROM image covers region 0, whose
// pages a page erase may not touch, so the region goes whole first; a new
// setting for region 1 replaces the chip's region 1 (outside the image), which
// goes whole too before its new record is written.
TEST_P(JozrekRecords, ExecuteOnlyRegionsInTheWayAreErasedWhole) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0));
  const std::vector<uint8_t> secret = Bytes(0x1000, 12), other = Bytes(0x800, 13);
  ASSERT_TRUE(chip_->Load(0x1000, secret));
  ASSERT_TRUE(chip_->Load(0x20000, other));
  ASSERT_TRUE(chip_->Load(0x200000, Words({0, 0x1000, 2, 0})));
  ASSERT_TRUE(chip_->Load(0x200010, Words({1, 0x20000, 1, 0})));
  chip_->ResetChip(true);
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x3203, 14);
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    ASSERT_EQ(session_->layout.xom.size(), 2u);
    EXPECT_EQ(session_->layout.xom[0].base, 0x1000u);
    EXPECT_EQ(session_->layout.xom[0].length, 0x1000u);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.segments = {{0, image}};
    request.images = {a};
    flows::JozrekSecurity s;
    s.chipSetting = true;
    s.xomFlag = 0x2u;
    s.xom = {0, 0x03000001u, 0, 0};
    flows::AddJozrekSecurity(s, session_->layout, request.options);
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  // Region 0 is gone with its record; region 1 holds its new setting, its old
  // span erased.
  EXPECT_EQ(chip_->Peek(0x200000, 16), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(chip_->Peek(0x200010, 16), Words({1, 0x30000, 1, 0}));
  EXPECT_EQ(chip_->Peek(0x20000, 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

// A chip with a boundary of its own takes no other without the erase of its
// information page: refused before anything is written.
TEST_P(JozrekRecords, ANewBoundaryWithoutEraseIsRefusedBeforeTheChipIsTouched) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0x20000));
  ASSERT_NO_FATAL_FAILURE(Open());
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  flows::JozrekSecurity s;
  s.chipSetting = true;
  s.nsBase = 0x40000;
  flows::ProgramOptions o;
  o.erase = false;
  EXPECT_THROW(flows::AddJozrekSecurity(s, session_->layout, o), CICEException);
  EXPECT_EQ(chip_->Peek(0x200800, 4), Word(0x20000));
}

// A Krivax chip with a boundary word of its own and a new boundary in the chip
// settings: the operation erases the whole chip, places the non-secure image
// by the new boundary and writes the new word; without Erase it is refused
// before the chip is touched.
class KrivaxBoundaryWrite : public JozrekGroupSession {};

TEST_P(KrivaxBoundaryWrite, ANewBoundaryErasesTheChipAndIsWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Krivax", 0x20000));
  const std::vector<uint8_t> old = Bytes(0x800, 15);
  ASSERT_TRUE(chip_->Load(0x38000, old));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> nonSecure = Bytes(0x903, 16);
  const flows::KrivaxBoundarySettings s{true, true, false, 0x30000};
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    flows::ChipLayout layout = session_->layout;
    ASSERT_NE(layout.Find(flows::kRegionApromNs), nullptr);
    ASSERT_EQ(layout.Find(flows::kRegionApromNs)->base, 0x20000u);
    flows::ProgramRequest refused;
    refused.options.erase = false;
    flows::ChipLayout unchanged = layout;
    EXPECT_THROW(flows::AddKrivaxBoundary(s, unchanged, refused.options), CICEException);

    flows::ProgramRequest request;
    request.options.partialErase = true;
    flows::RegionImage n;
    n.kind = flows::kRegionApromNs;
    n.name = "APROM_NS";
    n.hex = true;
    n.segments = {{0x30000, nonSecure}};
    request.images = {n};
    flows::AddKrivaxBoundary(s, layout, request.options);
    EXPECT_FALSE(request.options.partialErase);
    ASSERT_NE(layout.Find(flows::kRegionApromNs), nullptr);
    EXPECT_EQ(layout.Find(flows::kRegionApromNs)->base, 0x30000u);
    ASSERT_TRUE(session_->Program(request, layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x00210800u, 4), Word(0x30000));
  EXPECT_EQ(chip_->Peek(0x30000, static_cast<uint32_t>(nonSecure.size())), nonSecure);
  EXPECT_EQ(chip_->Peek(0x38000, 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

// A Jozrek chip whose debugger has no secure access: its algorithms run in the
// non-secure RAM the connect finds, from the non-secure images; the chip is
// identified by the block the algorithm writes there, and only its non-secure
// APROM is there to program, by its non-secure addresses.
class JozrekNonSecure : public JozrekGroupSession {
 protected:
  void NonSecureChip(uint32_t boundary, bool withNonSecureRam = true) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::ChipProfile profile = *sim::PartChip("Jozrek");
    profile.secureDebug = false;
    // A chip whose whole RAM its secure side keeps.
    if (!withNonSecureRam) profile.nsSramStart = 0x01000000u;
    chip_ = std::make_shared<sim::SimTarget>(profile);
    ASSERT_TRUE(chip_->Load(GetParam().boundaryWord, Word(boundary)));
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }
};

TEST_P(JozrekNonSecure, ProgramsTheNonSecureApromFromTheNonSecureRam) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(NonSecureChip(kBoundary));
  const std::vector<uint8_t> secureOld = Bytes(0x800, 21);
  ASSERT_TRUE(chip_->Load(kBoundary - 0x800, secureOld));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x1A03, 22);
  try {
    flows::ConnectOptions o;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions[0].text);
    const flows::ChipLayout& chip = session_->layout;
    // The algorithms run above the block in the upper half of the part's RAM.
    EXPECT_EQ(chip.ramBase, 0x3000C000u + 96);
    EXPECT_EQ(chip.ramSize, 0xC000u - 96);
    EXPECT_EQ(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionApromNs), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionApromNs)->base, 0x10000000u | kBoundary);
    EXPECT_EQ(chip.config, (std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));

    flows::ProgramRequest request;
    request.options.partialErase = true;
    flows::RegionImage n;
    n.kind = flows::kRegionApromNs;
    n.name = "APROM_NS";
    n.segments = {{0, image}};
    request.images = {n};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(kBoundary - 0x800, 0x800), secureOld);
}

TEST_P(JozrekNonSecure, AChipWithoutNonSecureRamIsRefusedWithoutTheEraseQuestion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(NonSecureChip(0x20000, false));
  const std::vector<uint8_t> old = Bytes(0x800, 23);
  ASSERT_TRUE(chip_->Load(0x20000, old));
  ASSERT_NO_FATAL_FAILURE(Open());
  try {
    flows::ConnectOptions o;
    EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Disconnect);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].text, "No Non-Secure RAM!");
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::Ok);
  EXPECT_EQ(chip_->Peek(0x20000, 0x800), old);
}

INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekNonSecure, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });

// The Krivax security records of the chip settings: written after the regions
// and found in the simulated chip's information flash and DPM page.
TEST_P(KrivaxBoundaryWrite, SecurityRecordsFollowTheRegionsAndStandInTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Krivax", 0x20000));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x1203, 24);
  flows::KrivaxSecurity s;
  s.chipSetting = true;
  s.xomFlag = 0x02000002u;
  s.xom = {0, 0x01000002u, 0, 0};
  s.secureClose = true;
  s.dpmsUpdate = true;
  s.dpmsPassword = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  s.dpmnsPassword = {0x55555555u, 0x66666666u, 0x77777777u, 0x88888888u};
  s.plmUpdate = true;
  s.plmStage = 2;
  flows::ProgramRequest request;
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    request.options.partialErase = true;
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.segments = {{0, image}};
    request.images = {a};
    flows::AddKrivaxSecurity(s, {}, request.options);
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const std::vector<std::string> plan =
      flows::DescribePlan(flows::PlanProgram(session_->description, session_->layout, request.images, request.options));
  auto at = [&](const std::string& what) {
    return std::find_if(plan.begin(), plan.end(),
                        [&](const std::string& l) { return l.find(what) != std::string::npos; }) -
           plan.begin();
  };
  EXPECT_LT(at("verify APROM"), at("DPM record"));
  EXPECT_LT(at("DPM record"), static_cast<ptrdiff_t>(plan.size()));
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x200000 + 16, 16), Words({1, 0x10000, 2, 1}));
  // Close and new password of the secure side; the non-secure words stay 0.
  EXPECT_EQ(chip_->Peek(0x610000, 36), Words({0x9, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0, 0, 0, 0}));
  EXPECT_EQ(chip_->Peek(0x610800, 4), Word(2));
  EXPECT_TRUE(flows::KrivaxSecurityNeedsReconnect(s, {}));
}

// The DPM record's flags from the settings and the chip's protection state.
TEST(KrivaxDpmFlags, FollowTheSettingsAndWhatTheChipAlreadyHas) {
  struct Row {
    const char* what;
    flows::KrivaxSecurity s;
    flows::KrivaxProtectionState chip;
    uint32_t flags;
  };
  auto with = [](auto change) {
    flows::KrivaxSecurity s;
    s.chipSetting = true;
    change(s);
    return s;
  };
  const Row rows[] = {
      {"nothing asked", with([](auto&) {}), {}, 0},
      {"all-region lock stands alone",
       with([](auto& s) { s.allLock = s.allClose = s.secureLock = s.dpmsUpdate = s.dpmnsUpdate = true; }),
       {},
       0x20000},
      {"both passwords and both closes",
       with([](auto& s) { s.allClose = s.secureClose = s.dpmsUpdate = s.dpmnsUpdate = true; }),
       {},
       0x90009},
      {"the secure lock ends the secure side",
       with([](auto& s) { s.secureLock = s.secureClose = s.dpmsUpdate = true; }),
       {},
       0x2},
      {"sides whose passwords are used up and which are closed already",
       with([](auto& s) { s.allClose = s.secureClose = s.dpmsUpdate = s.dpmnsUpdate = true; }),
       {0x10700, 0x10700, 0},
       0},
      {"without secure access only the non-secure side",
       with([](auto& s) {
         s.secureAccess = false;
         s.secureLock = s.secureClose = s.dpmsUpdate = s.dpmnsUpdate = true;
       }),
       {},
       0x80000},
  };
  for (const Row& r : rows) EXPECT_EQ(flows::KrivaxDpmRequestFlags(r.s, r.chip), r.flags) << r.what;
}

INSTANTIATE_TEST_SUITE_P(Krivax, KrivaxBoundaryWrite, ::testing::Values(FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekRecords, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekKpromGate, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupSession,
                         ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"},
                                           FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
