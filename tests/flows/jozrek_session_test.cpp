// The Jozrek and Krivax records on their simulated chips: the connect finds the
// clock the chip takes (set on the adapter at each attempt), identifies the part
// with its non-secure boundary, and the program operation writes the secure
// APROM, the non-secure APROM above the boundary and the LDROM, each checked in
// the simulated chip's memory; a chip of the other family is offered as a
// switch, not programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/connect.hpp"
#include "flows/dpm_session.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/families/krivax_records.hpp"
#include "flows/plan.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "link/ice_m4.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct FamilyCase {
  const char* family;
  uint32_t boundaryWord;  // where the chip keeps its non-secure boundary
  const char* other;      // the other family's chip
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.family; }

std::vector<uint8_t> Word(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

using KeyEvents = KeyTypingEvents;

flows::RegionImage ApromImage(const std::vector<uint8_t>& bytes) {
  flows::RegionImage a;
  a.kind = flows::kRegionAprom;
  a.name = "APROM";
  a.segments = {{0, bytes}};
  return a;
}

// The non-secure APROM image alone, written page by page.
flows::ProgramRequest ApromNsRequest(const std::vector<uint8_t>& bytes) {
  flows::ProgramRequest request;
  request.options.partialErase = true;
  flows::RegionImage n;
  n.kind = flows::kRegionApromNs;
  n.name = "APROM_NS";
  n.segments = {{0, bytes}};
  request.images = {n};
  return request;
}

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

// A Jozrek run maps the pages of its images: an erased page between two with
// data is neither programmed nor compared, so a flash word there that would
// refuse a write is never asked to take one.
TEST_P(JozrekGroupSession, BlankPagesBetweenDataAreLeftToTheErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (std::string(GetParam().family) != "Jozrek") GTEST_SKIP() << "the Krivax run writes its images whole";
  constexpr uint32_t kBoundary = 0x20000, kPage = 0x800;
  ASSERT_NO_FATAL_FAILURE(Attach(GetParam().family, kBoundary));
  ASSERT_NO_FATAL_FAILURE(Open());
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    std::vector<uint8_t> secure(3 * kPage, 0xFF);
    const std::vector<uint8_t> first = Bytes(kPage, 5), last = Bytes(kPage - 0x10, 6);
    std::copy(first.begin(), first.end(), secure.begin());
    std::copy(last.begin(), last.end(), secure.begin() + 2 * kPage);
    ASSERT_TRUE(chip_->Load(kPage, Bytes(0x40, 7)));
    const std::vector<uint8_t> nonSecure = Bytes(0x300, 8);
    flows::ProgramRequest request = ApromNsRequest(nonSecure);
    request.images.push_back(ApromImage(secure));
    chip_->FailProgramAt(kPage + 0x10);
    const flows::ProgramOutcome out = session_->Program(request, session_->layout, events_);
    chip_->FailProgramAt(std::nullopt);
    ASSERT_TRUE(out.completed);
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(secure.size())), secure);
    EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(nonSecure.size())), nonSecure);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A Krivax chip keeps its Data Flash scrambled with the data-scrambling key:
// the connect's read-back switches the chip's scrambler on with the key around
// the Data Flash reads, so it shows the bytes the user wrote, and leaves the
// scrambler off.
TEST_P(JozrekGroupSession, KrivaxReadBackShowsTheDataFlashUnscrambled) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (std::string(GetParam().family) != "Krivax") GTEST_SKIP() << "the Jozrek chips have no scrambler";
  constexpr uint32_t kKey = 0xA1B2C3D4u;
  ASSERT_NO_FATAL_FAILURE(Attach(GetParam().family, 0x20000));
  settings_.krivax_data_scrambling_enable = true;
  settings_.krivax_data_scrambling_key = kKey;
  ASSERT_NO_FATAL_FAILURE(Open());
  flows::ReadBackBuffers read;
  const std::vector<uint8_t> plain = Bytes(0x203, 9);
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    const flows::RegionLayout* data = session_->layout.Find(flows::kRegionDataFlash);
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> stored = plain;
    for (size_t k = 0; k < stored.size(); ++k) stored[k] ^= static_cast<uint8_t>(kKey >> (8 * (k % 4)));
    ASSERT_TRUE(chip_->Load(data->base, stored));
    flows::ConnectOptions o;
    o.readBack = true;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, &read), flows::ConnectResult::Connected);
    EXPECT_EQ(session_->ice->ReadMemWord(0x4000C100u, false) & 1u, 0u);
    EXPECT_EQ(chip_->Peek(data->base, static_cast<uint32_t>(stored.size())), stored);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_GE(read[flows::kRegionDataFlash].size(), plain.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), read[flows::kRegionDataFlash].begin()));
}

// A connect that reads no whole copy of the chip probes each region with a
// short read: the Data Flash's goes through the scrambler keyed and switched
// on as well, which is off again after it.
TEST_P(JozrekGroupSession, KrivaxProbeReadGoesThroughTheScramblerToo) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (std::string(GetParam().family) != "Krivax") GTEST_SKIP() << "the Jozrek chips have no scrambler";
  constexpr uint32_t kKey = 0x5A6B7C8Du;
  ASSERT_NO_FATAL_FAILURE(Attach(GetParam().family, 0x20000));
  settings_.krivax_data_scrambling_enable = true;
  settings_.krivax_data_scrambling_key = kKey;
  ASSERT_NO_FATAL_FAILURE(Open());
  try {
    flows::ConnectOptions o;
    o.readBack = false;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Connected);
    ASSERT_NE(session_->layout.Find(flows::kRegionDataFlash), nullptr);
    EXPECT_EQ(session_->ice->ReadMemWord(0x4000C10Cu, false), kKey);
    EXPECT_EQ(session_->ice->ReadMemWord(0x4000C100u, false) & 1u, 0u);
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

// Past the power-on count only the whole-chip erase opens the chip: the user
// is asked, and the erase then ends the run (the chip lost the boundary and
// CONFIG words the run was planned on), the chip to be connected afresh.
TEST_P(JozrekKpromGate, PastThePowerOnCountTheWholeChipEraseEndsTheRun) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", kBoundary));
  const std::vector<uint8_t> old = Bytes(0x800, 12);
  ASSERT_TRUE(chip_->Load(kBoundary, old));
  // Key, no power-on with a wrong key allowed, key-error limit 7.
  ASSERT_TRUE(chip_->Load(0x311000, Words({kKey[0], kKey[1], kKey[2], 0, 7, 0xFE})));
  chip_->ResetChip(true);
  ASSERT_NO_FATAL_FAILURE(Open());
  events_.keys = {{kKey[0], kKey[1], kKey[2] ^ 1u}};
  events_.answers = {flows::Answer::Ok};
  const flows::ProgramRequest request = ApromNsRequest(Bytes(0x900, 13));
  std::string first, second;
  bool afresh = false;
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    // A wrong key: the chip counts this power-on and takes no further key.
    try {
      session_->Program(request, session_->layout, events_);
    } catch (const CICEException& e) {
      first = e.GetText();
    }
    try {
      session_->Program(request, session_->layout, events_);
    } catch (const flows::RunWithdrawn& e) {
      second = e.GetText();
      afresh = e.reconnect;
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(afresh) << second;
  EXPECT_TRUE(std::any_of(events_.questions.begin(), events_.questions.end(), [](const auto& q) {
    return q.text.find("The power-on count exceeded.") != std::string::npos;
  }));
  EXPECT_EQ(chip_->Peek(kBoundary, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(chip_->Peek(0x311000, 24), std::vector<uint8_t>(24, 0xFF));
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

// CONFIG3 keeps only its low three bits: a text of 0x00000005 is written as
// 0xFFFFFFFD, whatever the window's text held above them.
TEST_P(JozrekRecords, Config3IsWrittenWithItsUpperBitsSet) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0));
  ASSERT_NO_FATAL_FAILURE(Open());
  uint32_t base = 0;
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    const flows::RegionLayout* config = session_->layout.Find(flows::kRegionConfig);
    ASSERT_NE(config, nullptr);
    base = config->base;
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.options.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000005u};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(base + 12, 4), Word(0xFFFFFFFDu));
  EXPECT_EQ(chip_->Peek(base, 4), Word(0xFFFFFFFFu));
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

// Two runs with a partial erase and new KPROM keys: the second key replaces
// the first in the chip's KPROM (its pages erased after the chip took the first
// key), not the two ANDed.
TEST_P(JozrekRecords, ANewKpromKeyReplacesTheOldOne) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::array<uint32_t, 3> first{0x11111111u, 0x22222222u, 0x33333333u};
  const std::array<uint32_t, 3> second{0x0F0F0F0Fu, 0xF0F0F0F0u, 0x12345678u};
  // The second run opens the chip with the first key.
  events_.keys = {first};
  try {
    uint32_t clock = 4000;
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    for (const std::array<uint32_t, 3>& key : {first, second}) {
      flows::JozrekSecurity s;
      s.chipSetting = true;
      s.kprom = std::array<uint32_t, 6>{key[0], key[1], key[2], 3, 7, 0xFE};
      flows::ProgramRequest request;
      request.options.partialErase = true;
      flows::AddJozrekSecurity(s, session_->layout, request.options);
      ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x311000, 24), Words({second[0], second[1], second[2], 3, 7, 0xFE}));
  EXPECT_EQ(chip_->Peek(0x311000 + 24, 0x1000 - 24), std::vector<uint8_t>(0x1000 - 24, 0xFF));
  EXPECT_EQ(events_.tries.size(), 1u);
}

flows::FamilyJob EraseOnlyJob(bool kprom) {
  flows::FamilyJob job;
  job.program = false;
  job.erase = true;
  job.verify = true;
  job.partialErase = true;
  job.resetAfter = false;
  job.chipSetting = true;
  job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  flows::JozrekJob j;
  flows::JozrekSecurity security;
  security.chipSetting = true;
  security.kpromChosen = kprom;
  j.security = security;
  job.family = j;
  return job;
}

// An erase-only run with the chip settings ticked: the CONFIG page is erased
// and read back; CONFIG0 or CONFIG3 left by the erase (a worn cell, the erase
// reporting done) fails the run instead of ending OK.
class EraseOnlyConfig : public JozrekGroupSession {};

TEST_P(EraseOnlyConfig, TheErasedConfigIsReadBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::optional<uint32_t> cases[] = {std::nullopt, 0u, 12u};
  for (const std::optional<uint32_t>& kept : cases) {
    SCOPED_TRACE(kept ? "CONFIG word at +" + std::to_string(*kept) + " left" : std::string("a sound page"));
    if (session_) session_->Close(owner_);
    session_.reset();
    ASSERT_NO_FATAL_FAILURE(Attach(GetParam().family, 0));
    ASSERT_NO_FATAL_FAILURE(Open());
    uint32_t base = 0;
    std::string failure;
    bool completed = false;
    try {
      uint32_t clock = 4000;
      ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
      const flows::RegionLayout* config = session_->layout.Find(flows::kRegionConfig);
      ASSERT_NE(config, nullptr);
      base = config->base;
      ASSERT_TRUE(chip_->Load(base, Words({0xFFFFFF7Eu, 0xFFFFFFF0u, 0xFFFFFF00u, 0xFFFFFFFAu})));
      if (kept) chip_->KeepWordOnPageErase(base + *kept);
      completed = session_->Program(EraseOnlyJob(false), session_->layout, events_).completed;
    } catch (const CICEException& e) {
      failure = e.GetText();
    }
    chip_->KeepWordOnPageErase(std::nullopt);
    if (kept) {
      EXPECT_EQ(failure, "Failed to verify Config!");
      EXPECT_FALSE(completed);
    } else {
      EXPECT_TRUE(completed) << failure;
      EXPECT_EQ(chip_->Peek(base, 16), std::vector<uint8_t>(16, 0xFF));
    }
  }
}

// An erase-only run with the chip settings and the KPROM row ticked on a chip
// whose KPROM keys guard it: the key is asked, the two KPROM pages are erased
// with the CONFIG page, and the run ends OK only when the key status then
// says the keys are gone.
TEST_P(JozrekRecords, AnEraseOnlyRunWithTheKpromEmptiesItAndChecksTheKeysGone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 3> key{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  for (const bool worn : {false, true}) {
    SCOPED_TRACE(worn ? "a KPROM word the erase leaves" : "a sound KPROM");
    if (session_) session_->Close(owner_);
    session_.reset();
    ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0));
    ASSERT_TRUE(chip_->Load(0x311000, Words({key[0], key[1], key[2], 3, 7, 0xFE})));
    chip_->ResetChip(true);
    ASSERT_NO_FATAL_FAILURE(Open());
    events_.keys = {key};
    events_.tries.clear();
    if (worn) chip_->KeepWordOnPageErase(0x311000 + 20);
    std::string failure;
    bool completed = false;
    try {
      uint32_t clock = 4000;
      ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
      completed = session_->Program(EraseOnlyJob(true), session_->layout, events_).completed;
    } catch (const CICEException& e) {
      failure = e.GetText();
    }
    chip_->KeepWordOnPageErase(std::nullopt);
    EXPECT_EQ(events_.tries.size(), 1u);
    if (worn) {
      EXPECT_EQ(failure, "Failed to verify KPROM!");
      continue;
    }
    EXPECT_TRUE(completed) << failure;
    EXPECT_EQ(chip_->Peek(0x311000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(chip_->Peek(0x300000, 16), std::vector<uint8_t>(16, 0xFF));
  }
}

// The KPROM key is asked only for what it guards: a run of the one-time area
// alone, or of CONFIG words while the key leaves them open (the record's code
// with bit 0 set), goes on without it and writes; CONFIG words the key guards
// (bit 0 clear) ask for it, and so does the KPROM row ticked, even with its
// key disabled.
struct KeyNeedCase {
  const char* what;
  uint32_t code;  // the KPROM record's protection code
  bool otp;       // the one-time area alone, else the CONFIG words alone
  bool kprom;     // the KPROM row ticked, its key disabled (no record written)
  bool asked;
};
class JozrekKeyNeed : public JozrekGroupSession {};

TEST_P(JozrekKeyNeed, TheKeyIsAskedOnlyForWhatItGuards) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 3> key{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  const KeyNeedCase cases[] = {
      {"OTP alone", 0xFE, true, false, false},
      {"CONFIG the key leaves open", 0xFD, false, false, false},
      {"CONFIG the key guards", 0xFE, false, false, true},
      {"CONFIG the key leaves open, the KPROM row ticked", 0xFD, false, true, true},
  };
  for (const KeyNeedCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (session_) session_->Close(owner_);
    session_.reset();
    ASSERT_NO_FATAL_FAILURE(Attach("Jozrek", 0));
    ASSERT_TRUE(chip_->Load(0x311000, Words({key[0], key[1], key[2], 3, 7, c.code})));
    chip_->ResetChip(true);
    ASSERT_NO_FATAL_FAILURE(Open());
    events_.keys = {key};
    events_.tries.clear();
    const std::vector<uint8_t> otp = Bytes(0x40, 31);
    flows::FamilyJob job;
    job.partialErase = true;
    job.resetAfter = false;
    if (c.otp) {
      job.erase = false;
      flows::JobRegion region;
      region.kind = flows::kRegionOtp;
      region.segments = std::vector<flows::ImageSegment>{{0, otp}};
      job.regions = {region};
    } else {
      job.chipSetting = true;
      job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      flows::JozrekJob j;
      flows::JozrekSecurity security;
      security.chipSetting = true;
      security.kpromChosen = c.kprom;
      j.security = security;
      job.family = j;
    }
    try {
      uint32_t clock = 4000;
      ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    EXPECT_EQ(events_.tries.size(), c.asked ? 1u : 0u);
    if (c.otp) {
      EXPECT_EQ(chip_->Peek(0x310000, static_cast<uint32_t>(otp.size())), otp);
    } else {
      EXPECT_EQ(chip_->Peek(0x300000, 4), Word(0xFFFFFF7Fu));
    }
  }
}

// The Krivax chips' whole-chip erase: one attempt at the clock the link runs
// at, after the reset (2, 0, 0, 0); no clock ladder, no reset (4, 0, 0, 0).
class KrivaxWholeChipErase : public JozrekGroupSession {};

TEST_P(KrivaxWholeChipErase, RunsOnceAtTheLinksClock) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Krivax", 0));
  ASSERT_TRUE(chip_->Load(0, Bytes(0x800, 16)));
  ASSERT_NO_FATAL_FAILURE(Open());
  uint32_t clock = 4000;
  size_t mark = 0;
  try {
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    mark = adapter_->Resets().size();
    ASSERT_EQ(flows::EraseLockedChip(*session_->ice, session_->description, 3300, clock, &session_->algorithms,
                                     session_->layout.ramSize, events_, &session_->layout),
              flows::EraseResult::Erased);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const std::vector<std::array<uint32_t, 5>> resets = adapter_->Resets();
  ASSERT_GT(resets.size(), mark);
  EXPECT_EQ(resets[mark], (std::array<uint32_t, 5>{2, 0, 0, 0, clock}));
  for (size_t i = mark; i < resets.size(); ++i) {
    EXPECT_NE(resets[i][0], 4u) << i;
    EXPECT_EQ(resets[i][4], clock) << i;
  }
  EXPECT_EQ(chip_->Peek(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

// A Krivax chip erased before its record was read (the window knows no RAM
// size for it): the erase that took reloads the algorithms all the same and
// counts as done, once, instead of failing after it erased the chip.
TEST_P(KrivaxWholeChipErase, AChipOfUnknownRamSizeIsErasedOnceAndTheEraseCounts) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Krivax", 0));
  ASSERT_TRUE(chip_->Load(0, Bytes(0x800, 17)));
  ASSERT_NO_FATAL_FAILURE(Open());
  uint32_t clock = 4000;
  size_t erasesBefore = 0;
  try {
    ASSERT_EQ(Connect(clock), flows::ConnectResult::Connected);
    erasesBefore = adapter_->TargetErases().size();
    EXPECT_EQ(
        flows::EraseLockedChip(*session_->ice, session_->description, 3300, clock, &session_->algorithms, 0, events_),
        flows::EraseResult::Erased);
  } catch (const CICEException& e) {
    ADD_FAILURE() << e.GetText();
  }
  EXPECT_EQ(adapter_->TargetErases().size(), erasesBefore + 1);
  EXPECT_EQ(chip_->Peek(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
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

    ASSERT_TRUE(session_->Program(ApromNsRequest(image), session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(kBoundary - 0x800, 0x800), secureOld);
}

// A Start on a chip without secure access with the chip settings ticked and
// the whole-chip erase chosen: the pages of the image are erased alone (the
// whole-chip erase is the secure side's), no CONFIG word is written (the words
// are the secure side's), and the chip is let go reset.
TEST_P(JozrekNonSecure, AStartWithChipSettingsErasesPageByPageAndWritesNoConfig) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(NonSecureChip(kBoundary));
  const std::vector<uint8_t> secureOld = Bytes(0x800, 24), nsOld = Bytes(0x2000, 25), config = Bytes(16, 26);
  ASSERT_TRUE(chip_->Load(0, secureOld));
  ASSERT_TRUE(chip_->Load(kBoundary + 0x2000, nsOld));
  ASSERT_TRUE(chip_->Load(0x300000, config));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x1A03, 27);
  flows::ProgramOutcome out;
  try {
    flows::ConnectOptions o;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Connected);
    flows::FamilyJob job;
    flows::JobRegion region;
    region.kind = flows::kRegionApromNs;
    region.segments = std::vector<flows::ImageSegment>{{0, image}};
    job.regions = {region};
    job.partialErase = false;
    job.resetAfter = false;
    job.chipSetting = true;
    job.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    flows::JozrekJob j;
    flows::JozrekSecurity security;
    security.chipSetting = true;
    security.secureAccess = false;
    j.security = security;
    job.family = j;
    out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << (events_.questions.empty() ? "" : events_.questions.back().text);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0, 0x800), secureOld);
  EXPECT_EQ(chip_->Peek(kBoundary + 0x2000, 0x2000), nsOld);
  EXPECT_EQ(chip_->Peek(0x300000, 16), config);
  EXPECT_TRUE(out.chipReset);
}

// The chip settings a debugger without secure access may still give: an
// execute-only region in the non-secure flash and the lock of all regions.
// Both stand in the chip's information flash, the region is active after the
// next reset, and the run leaves the locked chip to be connected afresh.
TEST_P(JozrekNonSecure, ExecuteOnlyRecordsAndTheAllRegionLockStandInTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(NonSecureChip(kBoundary));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x1A03, 31);
  flows::ProgramOutcome out;
  try {
    flows::ConnectOptions o;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Connected);
    flows::FamilyJob job;
    flows::JobRegion region;
    region.kind = flows::kRegionApromNs;
    region.segments = std::vector<flows::ImageSegment>{{0, image}};
    job.regions = {region};
    job.partialErase = true;
    job.chipSetting = true;
    flows::JozrekJob j;
    flows::JozrekSecurity security;
    security.chipSetting = true;
    security.secureAccess = false;
    // Region 2 at 0x30000, three pages, with its own flag.
    security.xomFlag = 0x04000004u;
    security.xom = {0, 0, 0x03000003u, 0};
    security.allLock = true;
    j.security = security;
    job.family = j;
    out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << (events_.questions.empty() ? "" : events_.questions.back().text);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x200000 + 32, 16), Words({2, 0x30000, 3, 1}));
  EXPECT_EQ(chip_->Peek(0x200000, 32), std::vector<uint8_t>(32, 0xFF));
  EXPECT_EQ(chip_->Peek(0x210804, 4), Word(0xA5));
  EXPECT_TRUE(out.reconnect);
  chip_->ResetChip(true);
  EXPECT_TRUE(chip_->IsLocked());
}

// An execute-only region in the secure flash is the secure side's: a debugger
// without it cannot make one, and the run says so rather than OK.
TEST_P(JozrekNonSecure, AnExecuteOnlyRegionInTheSecureFlashIsNotReportedWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(NonSecureChip(kBoundary));
  ASSERT_NO_FATAL_FAILURE(Open());
  bool completed = false;
  std::string failure;
  try {
    flows::ConnectOptions o;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Connected);
    flows::FamilyJob job;
    job.partialErase = true;
    job.chipSetting = true;
    flows::JozrekJob j;
    flows::JozrekSecurity security;
    security.chipSetting = true;
    security.secureAccess = false;
    security.xomFlag = 0x1u;
    security.xom = {0x01000002u, 0, 0, 0};
    j.security = security;
    job.family = j;
    completed = session_->Program(job, session_->layout, events_).completed;
  } catch (const CICEException& e) {
    failure = e.GetText();
  }
  EXPECT_FALSE(completed);
  EXPECT_NE(failure.find("XOM settings"), std::string::npos) << failure;
  EXPECT_EQ(chip_->Peek(0x200000, 64), std::vector<uint8_t>(64, 0xFF));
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

// A Krivax chip's debug protection and life-cycle stage at connect: the gate
// asks a locked side for its password, keeps it for the later connects and
// for the resets of the program operation, and a failed connect's choice
// follows the stage; the protection state, the execute-only regions and the
// key store's slots are read into the layout.
class KrivaxProtection : public JozrekGroupSession {
 protected:
  static constexpr std::array<uint32_t, 4> kSecurePassword{0x5EC0DE01u, 0x5EC0DE02u, 0x5EC0DE03u, 0x5EC0DE04u};
  void ProtectedChip(const std::function<void(sim::ChipProfile&)>& change) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::ChipProfile profile = *sim::PartChip("Krivax");
    change(profile);
    chip_ = std::make_shared<sim::SimTarget>(profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }
  flows::ConnectResult ConnectChecked() {
    flows::ConnectOptions o;
    o.dpmCheck = true;
    return session_->Connect(session_->layout, o, events_, nullptr);
  }
  flows::ProgramOutcome ProgramAprom(const std::vector<uint8_t>& image, flows::ProgramOptions o = {}) {
    flows::ProgramRequest request;
    request.options = o;
    request.options.partialErase = true;
    flows::RegionImage a;
    a.kind = flows::kRegionAprom;
    a.name = "APROM";
    a.segments = {{0, image}};
    request.images = {a};
    return session_->Program(request, session_->layout, events_);
  }
};

TEST_P(KrivaxProtection, ALockedSecureSideOpensWithItsPasswordForEveryLaterConnect) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile& p) { p.dpmSecurePassword = kSecurePassword; }));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x1203, 31), second = Bytes(0x903, 32);
  // A wrong password first: the side stays locked and is asked again.
  events_.passwords = {{1, 2, 3, 4}, kSecurePassword};
  try {
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions[0].text);
    EXPECT_EQ(events_.sides, (std::vector<bool>{true, true}));
    EXPECT_EQ(flows::DpmStateField(session_->layout.dpm.secure), flows::kDpmFieldOpened);
    ASSERT_TRUE(ProgramAprom(image).completed);
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
    // The chip reset by its own reset line closes the side again: the next
    // connect opens it with the password it took, without asking.
    chip_->ResetChip(true);
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected);
    ASSERT_TRUE(ProgramAprom(second).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(events_.sides.size(), 2u);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(second.size())), second);
}

TEST_P(KrivaxProtection, AFailedConnectOffersWhatTheStageLeaves) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Row {
    const char* what;
    uint32_t stage;
    bool check;
    std::deque<flows::Answer> answers;
    flows::ConnectResult result;
    const char* text;
    flows::Buttons buttons;
  };
  const Row rows[] = {
      // Without the check no stage is read: connect again or disconnect.
      {"unchecked",
       1,
       false,
       {flows::Answer::No},
       flows::ConnectResult::Disconnect,
       "Press \"Yes\" to try to connect again",
       flows::Buttons::YesNo},
      {"development stage",
       1,
       true,
       {flows::Answer::Yes},
       flows::ConnectResult::EraseChip,
       "erase",
       flows::Buttons::YesNoCancel},
      // The step to the RMA stage declined: an error box only.
      {"deployed",
       3,
       true,
       {flows::Answer::No},
       flows::ConnectResult::Disconnect,
       "Deployed Stage!",
       flows::Buttons::Ok},
      {"RMA stage", 7, true, {}, flows::ConnectResult::Disconnect, "RMA Stage!", flows::Buttons::Ok},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A locked secure side whose password nobody gives: the flash stays shut.
    ASSERT_NO_FATAL_FAILURE(ProtectedChip([&](sim::ChipProfile& p) {
      p.dpmSecurePassword = kSecurePassword;
      p.plmStage = r.stage;
    }));
    ASSERT_NO_FATAL_FAILURE(Open());
    events_.questions.clear();
    events_.answers = r.answers;
    flows::ConnectOptions o;
    o.dpmCheck = r.check;
    try {
      EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr), r.result);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    ASSERT_FALSE(events_.questions.empty());
    const auto& last = events_.questions.back();
    EXPECT_NE(last.text.find(r.text), std::string::npos) << last.text;
    EXPECT_EQ(last.buttons, r.buttons);
    session_->Close(owner_);
    session_.reset();
  }
}

// A batch that cannot connect a chip in its development stage erases it only
// when its operation erases; otherwise the failure is told and the chip's
// flash is left as it is.
TEST_P(KrivaxProtection, ABatchErasesAProtectedChipOnlyWhenItsOperationErases) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "erasing" : "not erasing");
    ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile& p) {
      p.dpmSecurePassword = kSecurePassword;
      p.plmStage = 1;
    }));
    ASSERT_NO_FATAL_FAILURE(Open());
    events_.questions.clear();
    flows::ConnectOptions o;
    o.dpmCheck = true;
    o.batch = true;
    o.batchErase = erase;
    try {
      EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr),
                erase ? flows::ConnectResult::EraseChip : flows::ConnectResult::Disconnect);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    if (erase) {
      EXPECT_TRUE(events_.questions.empty());
    } else {
      ASSERT_EQ(events_.questions.size(), 1u);
      EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::Ok);
    }
    session_->Close(owner_);
    session_.reset();
  }
}

TEST_P(KrivaxProtection, ADeployedChipMovesOnToItsRmaStageWhenAsked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile& p) { p.plmStage = 3; }));
  ASSERT_NO_FATAL_FAILURE(Open());
  events_.answers = {flows::Answer::Yes};
  try {
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected)
        << (events_.questions.size() > 1 ? events_.questions[1].text : "");
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Deployed Stage!"), std::string::npos);
  EXPECT_EQ(session_->layout.dpm.plmStage, flows::kPlmRma);
}

// The chip's protection words, its execute-only regions and its key store as
// the connect finds them, and a page erase that meets an execute-only region:
// the region goes whole, the image is written over it.
TEST_P(KrivaxProtection, TheConnectReadsTheChipsStateAndAnEraseTakesARegionWhole) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile& p) { p.plmStage = 1; }));
  const std::vector<uint8_t> secret = Bytes(0x1000, 33), beyond = Bytes(0x800, 34);
  ASSERT_TRUE(chip_->Load(0x1000, secret));
  ASSERT_TRUE(chip_->Load(0x8000, beyond));
  ASSERT_TRUE(chip_->Load(0x200000, Words({0, 0x1000, 2, 0})));
  chip_->PowerCycle();
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x2203, 35);
  try {
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected);
    const flows::ChipLayout& c = session_->layout;
    ASSERT_EQ(c.xom.size(), 1u);
    EXPECT_EQ(c.xom[0].base, 0x1000u);
    EXPECT_EQ(c.xom[0].length, 0x1000u);
    EXPECT_EQ(c.dpm.plmStage, 1u);
    EXPECT_EQ(flows::DpmStateField(c.dpm.secure), 0u);
    EXPECT_EQ(c.keyStoreStatus & 0xFFu, 0u);
    flows::ProgramOptions o;
    o.partialErase = true;
    flows::ProgramRequest request;
    request.options = o;
    const std::vector<std::string> plan =
        flows::DescribePlan(flows::PlanProgram(session_->description, session_->layout, {ApromImage(image)}, o));
    EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const std::string& l) { return l.find("XOM") != l.npos; }));
    ASSERT_TRUE(ProgramAprom(image).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x200000, 16), std::vector<uint8_t>(16, 0xFF));
  // The page beyond the image is left alone.
  EXPECT_EQ(chip_->Peek(0x8000, 0x800), beyond);
}

// The OTP image and the key store's records after the regions: the root key's
// two slots and an OTP key, found in the simulated store; the store's slots
// are then used, and a second write of one is refused before the chip is
// touched.
TEST_P(KrivaxProtection, OtpAndKeyStoreRecordsStandInTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile&) {}));
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x803, 36), otp = Bytes(0x65, 37), rotpk = Bytes(64, 38);
  flows::KrivaxKeyStoreWrite k;
  // The root key in slots 0 and 1, an OTP key in slot 3.
  k.word = flows::kKsRotpk | flows::kKsOtpKeys | 0x0Bu;
  k.rotpk = rotpk;
  k.otp.slots = 0x08u;
  k.otp.meta[3] = 0x80000610u;
  for (uint8_t i = 0; i < 32; ++i) k.otp.keys[3][i] = static_cast<uint8_t>(0xA0 + i);
  try {
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.images = {ApromImage(image)};
    flows::AddJozrekGroupOtp(otp, request.options);
    flows::AddKrivaxKeyStore(k, session_->layout, request.options);
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
    EXPECT_EQ(session_->layout.keyStoreStatus & 0xFFu, 0x0Bu);
    // The slots are used now.
    flows::ProgramOptions again;
    try {
      flows::AddKrivaxKeyStore(k, session_->layout, again);
      ADD_FAILURE() << "a used slot was written again";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "OTP Key 0 has been Used!");
    }
    EXPECT_TRUE(again.areas.empty());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x310000, static_cast<uint32_t>(otp.size())), otp);
  auto slotBytes = [&](uint32_t slot) {
    std::vector<uint8_t> bytes;
    const auto content = chip_->KeyStoreSlot(slot);
    if (!content) return bytes;
    for (uint32_t w : content->key)
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
  };
  EXPECT_EQ(slotBytes(0), std::vector<uint8_t>(rotpk.begin(), rotpk.begin() + 32));
  EXPECT_EQ(slotBytes(1), std::vector<uint8_t>(rotpk.begin() + 32, rotpk.end()));
  EXPECT_EQ(slotBytes(3), std::vector<uint8_t>(k.otp.keys[3].begin(), k.otp.keys[3].end()));
  ASSERT_TRUE(chip_->KeyStoreSlot(1).has_value());
  EXPECT_EQ(chip_->KeyStoreSlot(1)->meta, (1u << 20) | 0x80040610u);
  EXPECT_EQ(chip_->KeyStoreSlot(3)->meta, (3u << 20) | 0x80000610u);
  EXPECT_FALSE(chip_->KeyStoreSlot(2).has_value());
}

// The key-store word's checks against the part and the chip, and the records
// of a P-521 root key.
TEST(KrivaxKeyStoreRecords, RefusalsComeBeforeAnyRecordAndAP521KeyFillsFiveSlots) {
  flows::ChipLayout p256, p521;
  p256.record.keyMetaSlots = p521.record.keyMetaSlots = 2;
  p256.record.keyMeta256 = p521.record.keyMeta256 = 0x80040610u;
  p256.record.keyMeta521 = 0xFFFFFFFFu;
  p521.record.keyMeta521 = 0x80050614u;
  flows::ChipLayout used = p256;
  used.keyStoreStatus = 0x04u;
  auto write = [](uint32_t word, size_t keyLength, uint32_t slots = 0, uint32_t meta = 0x80040610u) {
    flows::KrivaxKeyStoreWrite k;
    k.word = word;
    k.rotpk.assign(keyLength, 0x5A);
    k.otp.slots = slots;
    k.otp.meta[0] = meta;
    return k;
  };
  struct Row {
    const char* what;
    flows::KrivaxKeyStoreWrite k;
    const flows::ChipLayout* chip;
    const char* refusal;
  };
  const Row rows[] = {
      {"P-521 on a 256-bit part", write(0x3001Fu, 160), &p256, "This Part No. cannot support P-521 ROTPK programmimg!"},
      {"a 64-byte key marked P-521", write(0x3001Fu, 64), &p521, "Invalid Secure Boot Key file!"},
      {"a key of another length", write(0x10003u, 65), &p256, "Invalid Secure Boot Key file!"},
      {"OTP key metadata the part does not take", write(0x100001u, 0, 1, 0x80000000u), &p256,
       "Incorrect OTP Key MetaData!"},
      {"a used slot", write(0x10007u, 64), &used, "OTP Key 2 has been Used!"},
  };
  for (const Row& r : rows) {
    flows::ProgramOptions o;
    try {
      flows::AddKrivaxKeyStore(r.k, *r.chip, o);
      ADD_FAILURE() << r.what << ": accepted";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), r.refusal) << r.what;
    }
    EXPECT_TRUE(o.areas.empty()) << r.what;
  }
  // A P-521 key with its flag byte: five records of 0x80050614, the last byte 1.
  flows::KrivaxKeyStoreWrite k = write(0x7001Fu, 160);
  flows::ProgramOptions o;
  flows::AddKrivaxKeyStore(k, p521, o);
  ASSERT_EQ(o.areas.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(o.areas[i].address, 0x40035000u);
    EXPECT_EQ(std::vector<uint8_t>(o.areas[i].bytes.begin(), o.areas[i].bytes.begin() + 8),
              Words({0x1F, (i << 20) | 0x80050614u}));
  }
  EXPECT_EQ(o.areas[4].bytes.back(), 1);
  // A 4097-byte OTP image is refused.
  EXPECT_THROW(flows::AddJozrekGroupOtp(std::vector<uint8_t>(4097, 0), o), CICEException);
}

// The protection records a run writes take hold at the chip's next power-on,
// and a later connect (a new window: no password remembered) finds the chip so: a new
// life-cycle stage, a non-secure side locked with the factory password, a new
// password on a secure side that had one.
TEST_P(KrivaxProtection, RecordsOfARunTakeHoldAtThePowerOnAndTheNextConnectFindsThem) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr std::array<uint32_t, 4> kFactory{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  constexpr std::array<uint32_t, 4> kNew{0x0A11CE01u, 0x0A11CE02u, 0x0A11CE03u, 0x0A11CE04u};
  struct Case {
    const char* what;
    bool securePassword;  // the chip's secure side has kSecurePassword
    std::function<void(flows::KrivaxSecurity&)> settings;
    std::vector<std::array<uint32_t, 4>> typedAfter;  // passwords typed at the next connect
    std::vector<bool> sidesAsked;                     // the sides asked then (true: secure)
    uint32_t stage;
  };
  const Case cases[] = {
      {"stage", false, [](flows::KrivaxSecurity& s) { s.plmUpdate = true, s.plmStage = 3; }, {}, {}, 3},
      {"non-secure lock", false, [](flows::KrivaxSecurity& s) { s.allLock = true; }, {kFactory}, {false}, 1},
      {"secure password",
       true,
       [&](flows::KrivaxSecurity& s) { s.dpmsUpdate = true, s.dpmsPassword = kNew; },
       {kSecurePassword, kNew},
       {true, true},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ProtectedChip([&](sim::ChipProfile& p) {
      p.plmStage = 1;
      if (c.securePassword) p.dpmSecurePassword = kSecurePassword;
    }));
    ASSERT_NO_FATAL_FAILURE(Open());
    events_.sides.clear(), events_.questions.clear();
    if (c.securePassword) events_.passwords = {kSecurePassword};
    const std::vector<uint8_t> image = Bytes(0x903, 39);
    flows::KrivaxSecurity s;
    s.chipSetting = true;
    c.settings(s);
    try {
      ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected);
      flows::ProgramOptions o;
      flows::AddKrivaxSecurity(s, session_->layout.dpm, o);
      ASSERT_FALSE(o.areas.empty());
      ASSERT_TRUE(ProgramAprom(image, o).completed);
      // The chip powered off and on: the records take hold, and whatever the
      // debugger opened closes.
      chip_->PowerCycle();
      session_->Close(owner_);
      ASSERT_NO_FATAL_FAILURE(Open());
      events_.sides.clear(), events_.questions.clear();
      // A stage the gate would stop at is read without it.
      events_.passwords = c.typedAfter;
      flows::ConnectOptions plain;
      ASSERT_EQ(c.stage == flows::kPlmDeployed ? session_->Connect(session_->layout, plain, events_, nullptr)
                                               : ConnectChecked(),
                flows::ConnectResult::Connected);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
    EXPECT_EQ(events_.sides, c.sidesAsked);
    EXPECT_TRUE(events_.passwords.empty());
    const flows::ChipLayout& after = session_->layout;
    EXPECT_EQ(after.dpm.plmStage, c.stage);
    // The sides the next connect opened read open; the others have nothing to ask.
    for (bool secure : {false, true}) {
      const bool asked = std::find(c.sidesAsked.begin(), c.sidesAsked.end(), secure) != c.sidesAsked.end();
      EXPECT_EQ(flows::DpmStateField(secure ? after.dpm.secure : after.dpm.nonSecure),
                asked ? flows::kDpmFieldOpened : 0u)
          << secure;
    }
    session_->Close(owner_);
    session_.reset();
  }
}

// A chip whose debugger has no secure access: the connect finds its non-secure
// RAM and runs the non-secure algorithms there, programs the non-secure APROM
// by its non-secure addresses (the secure flash below the boundary stays as it
// was), and a connect that reads the chip back finds the image.
TEST_P(KrivaxProtection, ANonSecureDebuggerProgramsAndReadsTheNonSecureApromAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile& p) { p.secureDebug = false; }));
  ASSERT_TRUE(chip_->Load(GetParam().boundaryWord, Word(kBoundary)));
  const std::vector<uint8_t> secureOld = Bytes(0x800, 41), image = Bytes(0x1A03, 42);
  ASSERT_TRUE(chip_->Load(kBoundary - 0x800, secureOld));
  // The chip takes its boundary as it powers up.
  chip_->PowerCycle();
  ASSERT_NO_FATAL_FAILURE(Open());
  flows::ReadBackBuffers read;
  try {
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions[0].text);
    const flows::ChipLayout& chip = session_->layout;
    EXPECT_EQ(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionApromNs), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionApromNs)->base, 0x10000000u | kBoundary);
    // The algorithms run in the non-secure half of the RAM.
    EXPECT_GE(chip.ramBase, 0x30000000u);
    EXPECT_GT(chip.ramSize, 0u);

    ASSERT_TRUE(session_->Program(ApromNsRequest(image), session_->layout, events_).completed);

    flows::ConnectOptions o;
    o.readBack = true;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, &read), flows::ConnectResult::Connected);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(kBoundary - 0x800, 0x800), secureOld);
  ASSERT_TRUE(read.count(flows::kRegionApromNs));
  const std::vector<uint8_t>& back = read[flows::kRegionApromNs];
  ASSERT_GE(back.size(), image.size());
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + static_cast<ptrdiff_t>(image.size())), image);
  EXPECT_FALSE(read.count(flows::kRegionAprom) && !read[flows::kRegionAprom].empty());
}

// The chip settings on a Krivax chip without secure access: the non-secure
// side's records (the close of all regions, an execute-only region in its
// flash) are written; the secure-region lock and the life-cycle stage are the
// secure side's and stay unwritten. The run leaves the chip to be connected
// afresh.
TEST_P(KrivaxProtection, ANonSecureDebuggerWritesOnlyTheNonSecureSidesRecords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_NO_FATAL_FAILURE(ProtectedChip([](sim::ChipProfile& p) { p.secureDebug = false; }));
  ASSERT_TRUE(chip_->Load(GetParam().boundaryWord, Word(kBoundary)));
  chip_->PowerCycle();
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> image = Bytes(0x900, 43);
  flows::ProgramOutcome out;
  try {
    ASSERT_EQ(ConnectChecked(), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions[0].text);
    flows::FamilyJob job;
    flows::JobRegion region;
    region.kind = flows::kRegionApromNs;
    region.segments = std::vector<flows::ImageSegment>{{0, image}};
    job.regions = {region};
    job.partialErase = true;
    job.chipSetting = true;
    flows::JozrekJob j;
    flows::KrivaxSecurity security;
    security.chipSetting = true;
    security.secureAccess = false;
    security.secureLock = true;
    security.allClose = true;
    security.plmUpdate = true;
    security.plmStage = 2;
    // Region 1 at 0x30000, two pages.
    security.xomFlag = 0x2u;
    security.xom = {0, 0x03000002u, 0, 0};
    j.krivaxSecurity = security;
    job.family = j;
    out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << (events_.questions.empty() ? "" : events_.questions.back().text);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x610000, 36), Words({0x10000, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(chip_->Peek(0x610800, 4), Word(0xFFFFFFFFu));
  EXPECT_EQ(chip_->Peek(0x200000 + 16, 16), Words({1, 0x30000, 2, 0}));
  EXPECT_TRUE(out.reconnect);
}

// The Jozrek and Frazzik chips' forced erase on an adapter that does not take some of
// the erase clocks (the link itself stays open): an attempt whose clock fails
// gives way to the next clock as a failed erase does, within the rounds of a
// batch or the command line and without end in the window; a link that
// closes ends the erase with its text instead of failing at every clock.
class ClockRefusingIce : public drivers::FamilyTarget<CICE_M4_Cache> {
 public:
  explicit ClockRefusingIce(const drivers::FamilyTraits& traits) : FamilyTarget(traits) {}
  bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings = nullptr,
                        uint8_t* powered = nullptr) override {
    clocks.push_back(clockKHz);
    if (onClock) onClock(clockKHz);
    if (refused.count(clockKHz)) throw CICEException("The adapter did not take the clock.", 1);
    return FamilyTarget::SetClockAndPower(clockKHz, targetMv, power, readings, powered);
  }
  std::set<uint32_t> refused;
  std::function<void(uint32_t)> onClock;
  std::vector<uint32_t> clocks;
};

class JozrekForcedErase : public JozrekGroupSession {};

TEST_P(JozrekForcedErase, AClockTheAdapterRefusesGivesWayToTheNextClock) {
  constexpr uint32_t kLinkClock = 1000;
  const std::vector<uint32_t> ladder = {4000, 6000, 8000, 12000};
  enum class End { kErased, kStopped, kGivenUp, kLinkLost };
  const struct {
    const char* name;
    std::set<uint32_t> refused;
    bool untilStopped;
    bool chipRefuses;   // every erase the chip is sent fails
    bool unplugAt6000;  // the adapter leaves the bus when 6000 kHz is asked for
    End end;
    size_t attempts;  // clocks asked for before the link's clock comes back
  } cases[] = {
      {"two clocks refused, the third erases", {4000, 6000}, false, false, false, End::kErased, 3},
      {"the window's erase past three rounds", {4000, 6000, 8000, 12000}, true, false, false, End::kStopped, 20},
      {"a batch's erase gives up after three rounds",
       {4000, 6000, 8000, 12000},
       false,
       false,
       false,
       End::kGivenUp,
       12},
      {"the link lost in the window's erase", {}, true, true, true, End::kLinkLost, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::PortRegistry::Instance().CloseAll();
    ASSERT_NO_FATAL_FAILURE(Attach(GetParam().family, 0));
    const std::vector<uint8_t> old = Bytes(0x800, 41);
    ASSERT_TRUE(chip_->Load(0, old));
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series.has_value());
    const flows::FamilyDescription& d = series->description;
    ASSERT_TRUE(d.eraseUntilStopped);
    ASSERT_EQ(d.eraseClocksKHz, ladder);
    ClockRefusingIce ice(drivers::FamilyTraitsOf(d.family));
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    if (c.chipRefuses) adapter_->FailChipErases(1000);
    RecordingEvents events;
    ice.refused = c.refused;
    ice.onClock = [&](uint32_t clock) {
      if (c.unplugAt6000 && clock == 6000) adapter_->Unplug();
      // Five rounds are past any limit; an erase still going at forty
      // attempts would go on for ever.
      if (ice.clocks.size() == (c.end == End::kStopped ? 20u : 40u)) events.stop = true;
    };
    std::optional<flows::EraseResult> result;
    std::string failure;
    try {
      result = flows::EraseLockedChip(ice, d, 3300, kLinkClock, nullptr, 0, events, nullptr, true, c.untilStopped);
    } catch (const CICEException& e) {
      failure = e.GetText();
    }
    switch (c.end) {
      case End::kErased:
        EXPECT_EQ(result, flows::EraseResult::Erased) << failure;
        EXPECT_EQ(chip_->Peek(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
        break;
      case End::kStopped:
        EXPECT_EQ(result, flows::EraseResult::Stopped) << failure;
        EXPECT_EQ(chip_->Peek(0, 0x800), old);
        break;
      case End::kGivenUp:
        EXPECT_FALSE(result.has_value());
        EXPECT_NE(failure.find("after 3 rounds of attempts"), std::string::npos) << failure;
        EXPECT_NE(failure.find("The adapter did not take the clock."), std::string::npos) << failure;
        EXPECT_EQ(chip_->Peek(0, 0x800), old);
        break;
      case End::kLinkLost:
        EXPECT_FALSE(result.has_value());
        EXPECT_FALSE(failure.empty());
        EXPECT_FALSE(events.stop.load()) << "the erase went on with the adapter gone";
        EXPECT_EQ(chip_->Peek(0, 0x800), old);
        break;
    }
    // The clocks the attempts asked for, round after round, then (but after
    // a lost link) the link's own clock again.
    ASSERT_GE(ice.clocks.size(), c.attempts);
    for (size_t i = 0; i < c.attempts; ++i) EXPECT_EQ(ice.clocks[i], ladder[i % ladder.size()]) << i;
    if (c.end == End::kLinkLost) {
      EXPECT_EQ(ice.clocks.size(), c.attempts);
    } else {
      ASSERT_EQ(ice.clocks.size(), c.attempts + 1);
      EXPECT_EQ(ice.clocks.back(), kLinkClock);
    }
    // Only the clocks the adapter took were tried with the erase's reset.
    size_t erases = 0;
    for (const auto& r : adapter_->Resets()) erases += r[0] == 4;
    size_t taken = 0;
    for (size_t i = 0; i < c.attempts; ++i) taken += !c.refused.count(ice.clocks[i]);
    if (c.end != End::kLinkLost) {
      EXPECT_EQ(erases, taken);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Krivax, KrivaxProtection, ::testing::Values(FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Krivax, KrivaxWholeChipErase, ::testing::Values(FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });
INSTANTIATE_TEST_SUITE_P(Krivax, KrivaxBoundaryWrite, ::testing::Values(FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekForcedErase, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });
INSTANTIATE_TEST_SUITE_P(Frazzik, JozrekForcedErase, ::testing::Values(FamilyCase{"Frazzik", 0x00200800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });
INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekRecords, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Families, EraseOnlyConfig,
                         ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"},
                                           FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });
INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekKeyNeed, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });
INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekKpromGate, ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"}),
                         [](const auto& info) { return std::string(info.param.family); });

// A chip whose core is not a Cortex-M23 fails the connect with the question
// that follows the group's other failures: erase the whole chip, connect
// again, or disconnect. Cancel disconnects and the chip keeps its flash.
class JozrekGroupCore : public JozrekGroupSession {};

TEST_P(JozrekGroupCore, ACoreOfAnotherKindAsksTheChipEraseQuestion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  sim::ChipProfile profile = *sim::PartChip(GetParam().family);
  profile.cpuid = 0x410CC200u;  // a Cortex-M0
  chip_ = std::make_shared<sim::SimTarget>(profile);
  const std::vector<uint8_t> old = Bytes(0x800, 29);
  ASSERT_TRUE(chip_->Load(0, old));
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  ASSERT_NO_FATAL_FAILURE(Open());
  events_.answers = {flows::Answer::Cancel};
  try {
    flows::ConnectOptions o;
    // The Krivax connect reads the chip's protection first: its life-cycle
    // stage lets the erase help.
    o.dpmCheck = true;
    EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::Disconnect);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
  EXPECT_EQ(events_.questions[0].text,
            "Target CPUID is not a Cortex-M23 device.\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to "
            "try to connect again,\n\"Cancel\" to disconnect.");
  EXPECT_EQ(chip_->Peek(0, 0x800), old);
  // Yes takes the whole-chip erase; a batch takes it without asking.
  for (const bool batch : {false, true}) {
    events_.questions.clear();
    events_.answers = {flows::Answer::Yes};
    try {
      flows::ConnectOptions o;
      o.dpmCheck = true;
      o.batch = batch;
      o.batchErase = batch;
      EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr), flows::ConnectResult::EraseChip) << batch;
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(events_.questions.size(), batch ? 0u : 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupCore,
                         ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"},
                                           FamilyCase{"Krivax", 0x00210800u, "Jozrek"},
                                           FamilyCase{"Frazzik", 0x00200800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });

INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupSession,
                         ::testing::Values(FamilyCase{"Jozrek", 0x00200800u, "Krivax"},
                                           FamilyCase{"Krivax", 0x00210800u, "Jozrek"}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
