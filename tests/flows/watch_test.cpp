// The target watch on the simulated Sylvex chip: the clock ladder and the bounded
// erase of a chip that refuses the debugger.
#include <gtest/gtest.h>

#include "catalogue/lookup.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/session.hpp"
#include "flows/target_watch.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

TEST(PartChip, SylvexChipHasTheCataloguePartsMap) {
  auto chip = sim::PartChip("Sylvex");
  ASSERT_TRUE(chip.has_value());
  ChipFlashInfo rec{};
  ASSERT_EQ(LookupPartInfo(chip->pdid, chip->partId2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &rec, 0), 0);
  struct Row {
    const char* name;
    MemRegion r;
    uint32_t size;
  };
  for (const Row& row : {Row{"APROM", rec.aprom, rec.flashSize}, Row{"LDROM", rec.ldrom, rec.ldrom.size},
                         Row{"SPROM", rec.sprom[0], rec.sprom[0].size}}) {
    const sim::ChipRegion* r = chip->FindRegion(row.name);
    ASSERT_NE(r, nullptr) << row.name;
    EXPECT_EQ(r->base, row.r.base) << row.name;
    EXPECT_EQ(r->size, row.size) << row.name;
    EXPECT_EQ(r->pageSize, 1u << rec.pageExp) << row.name;
  }
  EXPECT_EQ(chip->FindRegion("SRAM")->size, rec.ramSize);
  EXPECT_EQ(chip->configBase, rec.config.base);
  EXPECT_TRUE(chip->lockByConfig2);
}

struct LadderCase {
  uint32_t maxClock;    // target follows up to this clock (0: any)
  uint32_t resetFails;  // reset fails at this clock (0: never)
  bool found;
  uint32_t clock;
};

class Ladder : public SylvexFlowTest, public ::testing::WithParamInterface<LadderCase> {};

TEST_P(Ladder, FindsTheFastestClockTheTargetFollows) {
  const LadderCase& c = GetParam();
  adapter_->SetTargetMaxClockKHz(c.maxClock);
  adapter_->SetResetFailClockKHz(c.resetFails);
  uint32_t clock = 0;
  EXPECT_EQ(flows::ProbeTarget(*ice_, desc_, 3300, clock), c.found);
  if (c.found) {
    EXPECT_EQ(clock, c.clock);
    EXPECT_EQ(adapter_->ClockKHz(), c.clock);
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, Ladder,
                         ::testing::Values(LadderCase{0, 0, true, 4000}, LadderCase{1000, 0, true, 1000},
                                           LadderCase{500, 0, true, 500}, LadderCase{250, 0, false, 0},
                                           // The first probe's reset fails at the low clock; the
                                           // ladder still finds the clock it answers at.
                                           LadderCase{2000, 500, true, 2000}));

TEST_F(SylvexFlowTest, LadderTriesEachClockOnceFromTheTop) {
  adapter_->SetTargetMaxClockKHz(1000);
  uint32_t clock = 0;
  ASSERT_TRUE(flows::ProbeTarget(*ice_, desc_, 3300, clock));
  std::vector<uint32_t> clocks;
  for (auto& r : adapter_->Resets()) clocks.push_back(r[4]);
  EXPECT_EQ(clocks, (std::vector<uint32_t>{500, 4000, 2000, 1000}));
}

// A target that faults whenever the link is tested, on a link that stays open;
// or a link that fails as soon as its clock is set.
class FaultingTarget : public CICE {
 public:
  explicit FaultingTarget(bool clockFails) : m_clockFails(clockFails) {}
  bool IsOpen() override { return true; }
  bool SetClockAndPower(uint32_t, uint32_t, bool, uint16_t*, uint8_t*) override {
    if (m_clockFails) throw CICEException("the link is gone", 1);
    return true;
  }
  void MCU_RESET(int, int, int, int) override {}
  bool IsTargetConnected() override { throw CICEException("the target faulted", 1); }

 private:
  bool m_clockFails;
};

// A link that answers at 1000 kHz and below, recording each reset with the
// clock it was sent at.
class ClockedTarget : public CICE {
 public:
  explicit ClockedTarget(uint32_t fastestKHz = 1000) : fastest_(fastestKHz) {}
  bool IsOpen() override { return true; }
  bool SetClockAndPower(uint32_t clock, uint32_t, bool, uint16_t*, uint8_t*) override {
    clock_ = clock;
    return true;
  }
  void MCU_RESET(int method, int type, int value, int extra) override {
    resets.push_back({method, type, value, extra, static_cast<int>(clock_)});
  }
  bool IsTargetConnected() override { return clock_ <= fastest_; }
  uint32_t Clock() const { return clock_; }
  std::vector<std::array<int, 5>> resets;

 private:
  uint32_t fastest_;
  uint32_t clock_ = 0;
};

// The Yoxmer and Zelvix watch: the first reset at the lowest clock, then the
// search from 2000 kHz down with a (2, 0, 1) reset at each clock.
TEST(ProbeResets, TheTzM55ClockSearchResetsAtEachClock) {
  for (const char* family : {"Yoxmer", "Zelvix"}) {
    SCOPED_TRACE(family);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series);
    ClockedTarget target;
    uint32_t clock = 0;
    ASSERT_TRUE(flows::ProbeTarget(target, series->description, 3300, clock));
    EXPECT_EQ(clock, 1000u);
    EXPECT_EQ(target.resets,
              (std::vector<std::array<int, 5>>{{1, 0, 1, 0, 500}, {2, 0, 1, 0, 2000}, {2, 0, 1, 0, 1000}}));
    ASSERT_TRUE(series->description.wholeReadProbeReset);
    EXPECT_EQ(series->description.wholeReadProbeReset->method, 5);
    EXPECT_EQ(series->description.wholeReadProbeReset->type, 4);
    EXPECT_EQ(series->description.wholeReadProbeReset->value, 1);
  }
}

// A round of the Yoxmer and Zelvix watch on a chip that does not answer its
// first reset: the round ends there, with no second look held in reset at
// another clock; the next round looks again.
TEST(ProbeResets, TheTzM55WatchLooksOncePerRound) {
  for (const char* family : {"Yoxmer", "Nivzoran", "Zelvix"}) {
    SCOPED_TRACE(family);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series);
    ClockedTarget target(0);
    uint32_t clock = 0;
    EXPECT_FALSE(flows::ProbeTarget(target, series->description, 3300, clock));
    EXPECT_EQ(target.resets, (std::vector<std::array<int, 5>>{{1, 0, 1, 0, 500}}));
    EXPECT_EQ(target.Clock(), 500u);
  }
}

// The Pexlor watch: its first reset at the lowest clock, then the search from
// 4000 kHz down with a (5, 0, 1) reset at each clock.
TEST(ProbeResets, ThePexlorClockSearchResetsAtEachClock) {
  for (const char* series : {"Gavzorn", "Hyzvol/Irzmar", "Quzane"}) {
    SCOPED_TRACE(series);
    const std::optional<flows::FamilySeries> s = flows::FindFamilySeries(series);
    ASSERT_TRUE(s);
    ClockedTarget target;
    uint32_t clock = 0;
    ASSERT_TRUE(flows::ProbeTarget(target, s->description, 3300, clock));
    EXPECT_EQ(clock, 1000u);
    EXPECT_EQ(target.resets, (std::vector<std::array<int, 5>>{
                                 {1, 0, 1, 0, 500}, {5, 0, 1, 0, 4000}, {5, 0, 1, 0, 2000}, {5, 0, 1, 0, 1000}}));
  }
}

// A round of the Jozrek group's watch on a chip that does not answer: the
// Jozrek chips are looked for again held in reset, the Krivax chips only with
// their probe's own reset.
TEST(ProbeResets, OnlyTheJozrekChipsAreLookedForAgainHeldInReset) {
  struct Case {
    const char* family;
    std::vector<std::array<int, 4>> resets;
  };
  const Case cases[] = {
      {"Jozrek", {{0, 0, 0, 0}, {1, 2, 0, 0}}},
      {"Krivax", {{1, 0, 1, 0}}},
      {"Nyxar", {{1, 0, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(c.family);
    ASSERT_TRUE(series);
    ClockedTarget target(0);
    uint32_t clock = 0;
    EXPECT_FALSE(flows::ProbeTarget(target, series->description, 3300, clock));
    std::vector<std::array<int, 4>> sent;
    for (const auto& r : target.resets) sent.push_back({r[0], r[1], r[2], r[3]});
    EXPECT_EQ(sent, c.resets);
  }
}

// A link that answers only after a (1, 2) reset, at 1000 kHz and below.
class HeldOnlyTarget : public ClockedTarget {
 public:
  using ClockedTarget::ClockedTarget;
  void MCU_RESET(int method, int type, int value, int extra) override {
    ClockedTarget::MCU_RESET(method, type, value, extra);
    held_ = method == 1 && type == 2;
  }
  bool IsTargetConnected() override { return held_ && ClockedTarget::IsTargetConnected(); }

 private:
  bool held_ = false;
};

// The Wexlor and Rexmol watch: a chip that answers only held in reset is
// looked for with the (1, 2) reset at the clock the first search left, then
// searched from 4000 kHz down with that reset at each clock.
TEST(ProbeResets, TheWexlorGroupFindsAChipThatAnswersOnlyHeldInReset) {
  for (const char* family : {"Wexlor", "Rexmol"}) {
    SCOPED_TRACE(family);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series);
    HeldOnlyTarget target;
    uint32_t clock = 0;
    ASSERT_TRUE(flows::ProbeTarget(target, series->description, 3300, clock));
    EXPECT_EQ(clock, 1000u);
    EXPECT_EQ(target.resets,
              (std::vector<std::array<int, 5>>{
                  {0, 0, 0, 0, 500}, {1, 2, 0, 0, 500}, {1, 2, 0, 0, 4000}, {1, 2, 0, 0, 2000}, {1, 2, 0, 0, 1000}}));
  }
}

// The Tazren/Fozrel and Azkelor windows' watch: the first look at the lowest
// clock with its search from 4000 kHz down; the second look resets the chip
// held at the clock the link has, with no clock of its own and no fallback,
// and searches from 4000 kHz down with that reset whatever clock found it.
TEST(ProbeResets, TheTazrenGroupWindowsLookAgainHeldAtTheLinksClock) {
  struct Case {
    const char* name;
    bool heldOnly;     // the chip answers only after a (1, 2) reset
    uint32_t fastest;  // the fastest clock it follows (0: none)
    bool found;
    uint32_t clock;
    std::vector<std::array<int, 5>> resets;
  };
  const Case cases[] = {
      {"answers at 2000", false, 2000, true, 2000, {{0, 0, 0, 0, 500}, {0, 0, 0, 0, 4000}, {0, 0, 0, 0, 2000}}},
      {"held only, 1000",
       true,
       1000,
       true,
       1000,
       {{0, 0, 0, 0, 500}, {1, 2, 0, 0, 500}, {1, 2, 0, 0, 4000}, {1, 2, 0, 0, 2000}, {1, 2, 0, 0, 1000}}},
      {"held only, 4000", true, 4000, true, 4000, {{0, 0, 0, 0, 500}, {1, 2, 0, 0, 500}, {1, 2, 0, 0, 4000}}},
      {"no chip", false, 0, false, 0, {{0, 0, 0, 0, 500}, {1, 2, 0, 0, 500}}},
  };
  for (const auto& [window, description] :
       {std::pair{"Tazren_Fozrel", flows::TazrenFozrelSeriesDescription(flows::kSeriesTazren)},
        std::pair{"Azkelor", flows::AzkelorSeriesDescription(flows::kSeriesAzkelor)}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(window) + ": " + c.name);
      std::unique_ptr<ClockedTarget> target =
          c.heldOnly ? std::make_unique<HeldOnlyTarget>(c.fastest) : std::make_unique<ClockedTarget>(c.fastest);
      uint32_t clock = 4000;
      EXPECT_EQ(flows::ProbeTarget(*target, description, 3300, clock, false), c.found);
      if (c.found) {
        EXPECT_EQ(clock, c.clock);
      }
      EXPECT_EQ(target->resets, c.resets);
    }
  }
}

// A chip the held reset found at the lowest clock after the fallback, that
// the search from the next clock down then does not find: no chip this round.
class AnswersOnceTarget : public ClockedTarget {
 public:
  AnswersOnceTarget() : ClockedTarget(0) {}
  void MCU_RESET(int method, int type, int value, int extra) override {
    ClockedTarget::MCU_RESET(method, type, value, extra);
    if (method == 1 && type == 2 && Clock() == 4000) throw CICEException("the reset failed", 0);
  }
  bool IsTargetConnected() override { return ++tests_ == 2; }

 private:
  int tests_ = 0;
};
TEST(ProbeResets, AChipTheSearchAfterTheFallbackDoesNotFindIsNoChip) {
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Sylvex");
  ASSERT_TRUE(series);
  AnswersOnceTarget target;
  uint32_t clock = 0;
  EXPECT_FALSE(flows::ProbeTarget(target, series->description, 3300, clock));
  EXPECT_EQ(target.resets, (std::vector<std::array<int, 5>>{{0, 0, 0, 0, 500},
                                                            {1, 2, 0, 0, 4000},
                                                            {1, 2, 0, 0, 500},
                                                            {1, 2, 0, 0, 2000},
                                                            {1, 2, 0, 0, 1000},
                                                            {1, 2, 0, 0, 500}}));
}

// The Hozmar watch: every test of the link follows a reset with the reset pin
// held (2, 0, 1), the first at the lowest clock and one at each clock of the
// search; a chip that does not answer is not looked for again held in reset.
TEST(ProbeResets, TheHozmarClockSearchResetsWithThePinHeld) {
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Hozmar");
  ASSERT_TRUE(series);
  struct Case {
    uint32_t fastest;
    bool found;
    std::vector<std::array<int, 5>> resets;
  };
  const Case cases[] = {
      {1000, true, {{2, 0, 1, 0, 500}, {2, 0, 1, 0, 4000}, {2, 0, 1, 0, 2000}, {2, 0, 1, 0, 1000}}},
      {0, false, {{2, 0, 1, 0, 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fastest);
    ClockedTarget target(c.fastest);
    uint32_t clock = 0;
    EXPECT_EQ(flows::ProbeTarget(target, series->description, 3300, clock), c.found);
    EXPECT_EQ(target.resets, c.resets);
  }
}

// A link whose connect reset (5, 0, 0) fails.
class ConnectResetFails : public ClockedTarget {
 public:
  ConnectResetFails() : ClockedTarget(0) {}
  void MCU_RESET(int method, int type, int value, int extra) override {
    ClockedTarget::MCU_RESET(method, type, value, extra);
    if (method == 5) throw CICEException("the reset failed", 0);
  }
};

// A Hozmar connect whose reset fails resets the plain way (1, 0, 0) instead.
TEST(ConnectResets, AHozmarConnectWhoseResetFailsResetsThePlainWay) {
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Hozmar");
  ASSERT_TRUE(series);
  ConnectResetFails target;
  flows::Algorithms algorithms;
  flows::ChipLayout layout;
  uint32_t clock = 4000;
  RecordingEvents events;
  try {
    flows::ConnectTarget(target, series->description, algorithms, layout, clock, {}, events, nullptr);
  } catch (const CICEException&) {
  }
  ASSERT_GE(target.resets.size(), 2u);
  EXPECT_EQ(target.resets[0], (std::array<int, 5>{5, 0, 0, 0, 4000}));
  EXPECT_EQ(target.resets[1], (std::array<int, 5>{1, 0, 0, 0, 4000}));
}

// A clocked link that records the resets sent with a key code: the
// triple, the key's first word (none: -1) and the clock.
class KeyedTarget : public ClockedTarget {
 public:
  void MCU_RESET_WITH_KEYCODE(int method, int type, int value, const uint32_t* key, const uint32_t*) override {
    keyed.push_back({method, type, value, key ? static_cast<int64_t>(key[0]) : -1, static_cast<int64_t>(Clock())});
  }
  std::vector<std::array<int64_t, 5>> keyed;
};

// The Jaxtor and Kezrel watch: every reset of the probe, the first one and
// one at each clock of the search from 4000 kHz down, is the adapter's reset
// with the key code (1, 2, 1), carrying the settings' key while it is on.
TEST(ProbeResets, TheKeyCodeWatchResetsWithTheKey) {
  struct Case {
    const char* series;
    bool keyOn;
  };
  for (const Case& c : {Case{"Jaxtor", true}, Case{"Kezrel", true}, Case{"Jaxtor", false}}) {
    SCOPED_TRACE(std::string(c.series) + (c.keyOn ? " with its key" : " without a key"));
    const std::optional<flows::FamilySeries> s = flows::FindFamilySeries(c.series);
    ASSERT_TRUE(s);
    CAppConfig_All settings;
    settings.Pexlor_EnableKeyCode = c.keyOn;
    settings.Pexlor_KeyCode0 = 0x13572468u;
    flows::Session session(*s, &settings);
    auto* target = new KeyedTarget;
    session.ice.reset(target);
    ASSERT_TRUE(session.Probe(3300));
    EXPECT_EQ(session.clockKHz, 1000u);
    EXPECT_TRUE(target->resets.empty());
    const int64_t key = c.keyOn ? 0x13572468 : -1;
    EXPECT_EQ(target->keyed,
              (std::vector<std::array<int64_t, 5>>{
                  {1, 2, 1, key, 500}, {1, 2, 1, key, 4000}, {1, 2, 1, key, 2000}, {1, 2, 1, key, 1000}}));
  }
}

// Where the family says so, a target's fault ends only the probe round; a
// failure to set the lowest clock still ends the watch, and for other
// families any fault does.
TEST(ProbeFaults, EndTheRoundOnlyWhereTheFamilySaysSo) {
  struct Case {
    bool endsRound, clockFails, throws;
  };
  for (const Case c : {Case{true, false, false}, Case{false, false, true}, Case{true, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.endsRound << c.clockFails);
    flows::FamilyDescription d;
    d.probeFaultsEndRound = c.endsRound;
    FaultingTarget target(c.clockFails);
    uint32_t clock = 0;
    if (c.throws)
      EXPECT_THROW(flows::ProbeTarget(target, d, 3300, clock), CICEException);
    else
      EXPECT_FALSE(flows::ProbeTarget(target, d, 3300, clock));
  }
}

TEST_F(SylvexFlowTest, HeldResetFailingAtTheConnectClockFallsBackToTheLowestClock) {
  // The chip answers only held in reset, and that reset fails at 4000 kHz.
  adapter_->SetResetFailClockKHz(4000);
  adapter_->SetTargetMaxClockKHz(250);  // nothing answers in the first round
  uint32_t clock = 0;
  EXPECT_FALSE(flows::ProbeTarget(*ice_, desc_, 3300, clock));
  auto resets = adapter_->Resets();
  ASSERT_GE(resets.size(), 2u);
  // The held reset at 4000 failed and was sent again at 500.
  EXPECT_EQ(resets[resets.size() - 2][4], 4000u);
  EXPECT_EQ(resets.back()[4], 500u);
  EXPECT_EQ(resets.back()[0], 1u);
  EXPECT_EQ(resets.back()[1], 2u);
}

TEST_F(SylvexFlowTest, EraseOfAChipThatNeverAnswersEndsAfterItsRounds) {
  adapter_->SetTargetPresent(false);
  std::string text;
  try {
    flows::EraseLockedChip(*ice_, desc_, 3300, 1000, nullptr, 0, events_);
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_NE(text.find("could not be erased"), std::string::npos) << text;
  size_t erases = 0;
  for (auto& r : adapter_->Resets()) erases += r[0] == 4;
  EXPECT_EQ(erases, desc_.eraseRounds * desc_.eraseClocksKHz.size());
  // The link is back at the clock the check found.
  EXPECT_EQ(adapter_->ClockKHz(), 1000u);
}

// Where the user is there to end them (a window outside a batch), the
// attempts go on past the rounds until the user stops them; nothing is erased
// after the stop.
TEST_F(SylvexFlowTest, EraseUntilStoppedGoesOnUntilTheUserStops) {
  adapter_->SetTargetPresent(false);
  const size_t stopAfter = 3 * desc_.eraseRounds * desc_.eraseClocksKHz.size();
  size_t erases = 0;
  class CountingStop : public RecordingEvents {
   public:
    sim::SimAdapter* adapter = nullptr;
    size_t after = 0;
    bool Stopped() override {
      size_t n = 0;
      for (auto& r : adapter->Resets()) n += r[0] == 4;
      return n >= after;
    }
  } stopping;
  stopping.adapter = adapter_.get();
  stopping.after = stopAfter;
  EXPECT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 1000, nullptr, 0, stopping, nullptr, true, true),
            flows::EraseResult::Stopped);
  for (auto& r : adapter_->Resets()) erases += r[0] == 4;
  EXPECT_EQ(erases, stopAfter);
  EXPECT_EQ(adapter_->ClockKHz(), 1000u);
}

// A family without erase clocks of its own (the Novrix chips) sends the erase
// once, at the clock the link runs at, and a failure tells its own text.
TEST_F(SylvexFlowTest, AnEraseWithoutClocksOfItsOwnIsSentOnceAtTheLinksClock) {
  const std::optional<flows::FamilySeries> novrix = flows::FindFamilySeries("Novrix");
  ASSERT_TRUE(novrix.has_value());
  EXPECT_TRUE(novrix->description.eraseClocksKHz.empty());
  EXPECT_EQ(novrix->description.eraseRounds, 1u);
  desc_.eraseClocksKHz.clear();
  desc_.eraseRounds = 1;
  adapter_->SetTargetPresent(false);
  std::string text;
  try {
    flows::EraseLockedChip(*ice_, desc_, 3300, 1000, nullptr, 0, events_);
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("rounds of attempts"), std::string::npos) << text;
  std::vector<uint32_t> clocks;
  for (auto& r : adapter_->Resets())
    if (r[0] == 4) clocks.push_back(r[4]);
  EXPECT_EQ(clocks, std::vector<uint32_t>{1000u});
}

// The families whose window's forced erase goes on until the chip erases or
// the user stops it, and some that keep their rounds.
TEST(FamilyForcedErase, TheFamiliesThatEraseUntilTheUserStops) {
  const std::pair<const char*, bool> rows[] = {
      {"Ixtral", true}, {"Wexlor", true}, {"Novrix", false}, {"Jozrek", true}, {"Frazzik", true}};
  for (const auto& [series, untilStopped] : rows) {
    const std::optional<flows::FamilySeries> s = flows::FindFamilySeries(series);
    ASSERT_TRUE(s.has_value()) << series;
    EXPECT_EQ(s->description.eraseUntilStopped, untilStopped) << series;
  }
}

TEST_F(SylvexFlowTest, EraseStopsWhenTheCallerInstallsAnotherState) {
  adapter_->SetTargetPresent(false);
  events_.stop = true;
  EXPECT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 1000, nullptr, 0, events_), flows::EraseResult::Stopped);
}

TEST_F(SylvexFlowTest, EraseOfAnAnsweringChipErasesIt) {
  std::vector<uint8_t> pattern(0x800, 0x12);
  ASSERT_TRUE(chip_->Load(0, pattern));
  EXPECT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 4000, nullptr, 0, events_), flows::EraseResult::Erased);
  EXPECT_EQ(ChipBytes(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

}  // namespace
}  // namespace quillon::test
