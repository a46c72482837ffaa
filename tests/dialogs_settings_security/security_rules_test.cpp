/*
 * Checks the value rules behind the security pages without opening a dialog: plain values go into
 * free functions and the results are compared. Many cases are rows of a local table, run with
 * EXPECT so that a failing row is reported and the remaining rows still run. The tests share no
 * state and can run in any order. Inside a test, some results feed the next call, as when a
 * protection code is stepped through several ticks or secret words become text and are read back.
 */
#include <gtest/gtest.h>

#include "dialogs/settings/security/boundaries.hpp"
#include "dialogs/settings/security/debug_protection.hpp"
#include "dialogs/settings/security/kprom.hpp"
#include "dialogs/settings/security/life_cycle.hpp"
#include "dialogs/settings/security/secret_field.hpp"

namespace quillon::settings {
namespace {

// The current code decides which tick wins. From 0xA4, unticking the regions ends in 0xFF even if
// CONFIG is still ticked, while from 0xA5 or 0xFF a ticked CONFIG brings the regions with it and
// gives 0xA4. Other codes come back unchanged, so a stored 0x5A must pass through
// KpromCodeFromStored before ticks can act on it.
TEST(KpromCode, TransitionTable) {
  struct Row {
    std::uint32_t code;
    bool regions, config;
    std::uint32_t next;
  } rows[] = {
      {0xA4, false, false, 0xFF}, {0xA4, false, true, 0xFF}, {0xA4, true, false, 0xA5},  {0xA4, true, true, 0xA4},
      {0xA5, false, true, 0xA4},  {0xA5, true, true, 0xA4},  {0xA5, false, false, 0xFF}, {0xA5, true, false, 0xA5},
      {0xFF, false, true, 0xA4},  {0xFF, true, true, 0xA4},  {0xFF, true, false, 0xA5},  {0xFF, false, false, 0xFF},
      {0x00, false, false, 0x00}, {0x12, true, true, 0x12},  {0x5A, true, false, 0x5A},
  };
  for (const Row& r : rows)
    EXPECT_EQ(NextKpromCode(r.code, {r.regions, r.config}), r.next)
        << std::hex << r.code << " " << r.regions << r.config;
}

TEST(KpromCode, ChecksFollowTheCode) {
  // Tick CONFIG, untick it, untick the regions: 0xFF -> 0xA4 -> 0xA5 -> 0xFF,
  // the checks shown each time derived from the code.
  std::uint32_t code = kKpromProtectNone;
  EXPECT_EQ(KpromChecksOf(code), (KpromChecks{false, false}));
  code = NextKpromCode(code, {false, true});
  EXPECT_EQ(code, 0xA4u);
  EXPECT_EQ(KpromChecksOf(code), (KpromChecks{true, true}));
  code = NextKpromCode(code, {true, false});
  EXPECT_EQ(code, 0xA5u);
  EXPECT_EQ(KpromChecksOf(code), (KpromChecks{true, false}));
  code = NextKpromCode(code, {false, false});
  EXPECT_EQ(code, 0xFFu);
  // An unknown code shows the regions on and CONFIG per bit 0.
  EXPECT_EQ(KpromChecksOf(0x10), (KpromChecks{true, true}));
  // Bit 0 counts when clear: 0x10 shows CONFIG ticked and 0x11 does not, just as with 0xA4 and
  // 0xA5.
  EXPECT_EQ(KpromChecksOf(0x11), (KpromChecks{true, false}));
}

TEST(KpromCode, LimitsAndStoredForm) {
  EXPECT_EQ(ClampPowerOnLimit(9), 7u);
  EXPECT_EQ(ClampPowerOnLimit(0), 1u);
  EXPECT_EQ(ClampPowerOnLimit(5), 5u);
  EXPECT_EQ(ClampPowerOnLimit(0xFFFFFFFF), 7u);
  EXPECT_EQ(ClampPerPowerOnLimit(45), 31u);
  EXPECT_EQ(ClampPerPowerOnLimit(0), 0u);
  // No protection is 0xFF for the controls but 0x5A in stored form, so both directions have to
  // translate it. The codes 0xA4 and 0xA5 are the same on both sides.
  EXPECT_EQ(KpromCodeFromStored(0x5A), 0xFFu);
  EXPECT_EQ(KpromCodeFromStored(0xA4), 0xA4u);
  EXPECT_EQ(KpromCodeToStored(0xFF), 0x5Au);
  EXPECT_EQ(KpromCodeToStored(0xA5), 0xA5u);
}

// With forwardOnly the proposal moves on from the current stage, 1 to 3 and 3 to 7, unless the
// given stage is already further ahead: current 1 with stage 7 stays at 7. Without it a lower
// stage is accepted, so current 7 with stage 3 gives 3. Current values that are no stage still
// yield one: 0xF gives 7 and 2 gives 1.
TEST(LifeCycle, Proposals) {
  struct Row {
    std::uint32_t current, stage;
    bool forwardOnly;
    int radio;
    std::uint32_t proposed;
  } rows[] = {
      {0, 0, true, 0, 1},  {1, 1, true, 1, 3},   {3, 3, true, 2, 7},  {7, 7, true, 2, 7},
      {1, 7, true, 2, 7},  {0, 3, true, 1, 3},   {7, 0, false, 0, 1}, {7, 3, false, 1, 3},
      {0, 0, false, 0, 1}, {0xF, 0, true, 2, 7}, {2, 0, true, 0, 1},
  };
  for (const Row& r : rows) {
    const StageProposal p = ProposeStage(r.current, r.stage, r.forwardOnly);
    EXPECT_EQ(p.radio, r.radio) << r.current << "/" << r.stage << "/" << r.forwardOnly;
    EXPECT_EQ(p.stage, r.proposed) << r.current << "/" << r.stage << "/" << r.forwardOnly;
  }
  EXPECT_EQ(StageOfRadio(-1), 0u);
  EXPECT_EQ(StageOfRadio(0), 1u);
  EXPECT_EQ(StageOfRadio(1), 3u);
  EXPECT_EQ(StageOfRadio(2), 7u);
}

// With both flags true, only stages later than the current one are offered, so current 3 leaves
// just the third radio. A false second flag lifts that limit even at 7, and a false first flag
// disables all three.
TEST(LifeCycle, RadiosOffered) {
  EXPECT_EQ(StageRadiosEnabled(true, true, 0), (StageRadios{true, true, true}));
  EXPECT_EQ(StageRadiosEnabled(true, true, 1), (StageRadios{false, true, true}));
  EXPECT_EQ(StageRadiosEnabled(true, true, 3), (StageRadios{false, false, true}));
  EXPECT_EQ(StageRadiosEnabled(true, false, 7), (StageRadios{true, true, true}));
  EXPECT_EQ(StageRadiosEnabled(false, false, 0), (StageRadios{false, false, false}));
}

TEST(Boundary, NonSecureBaseClamp) {
  // The limits are base, size, page size and lowest boundary, in that order. The highest result is
  // base + size - page, so the 1 MB row gives 0x100000 + 0x200000 - 0x2000 = 0x2FE000. With mirror
  // only half the size counts: 0x40000 - 0x800 = 0x3F800.
  const BoundaryLimits flash{0, 0x80000, 0x800, 0x800};
  struct Row {
    const char* what;
    std::uint32_t typed;
    bool clamp, mirror;
    BoundaryLimits limits;
    std::uint32_t expected;
  } rows[] = {
      {"aligned down", 0x12345, true, false, flash, 0x12000},
      {"0 becomes one page", 0, true, false, flash, 0x800},
      {"above the last page", 0x90000, true, false, flash, 0x7F800},
      {"mirror: first half", 0x50000, true, true, flash, 0x3F800},
      {"region off: only aligned", 0x90123, false, false, flash, 0x90000},
      {"flash from 1 MB", 0x300000, true, false, {0x100000, 0x200000, 0x2000, 0x102000}, 0x2FE000},
      {"erased boundary is clamped, not wrapped", 0xFFFFFFFF, true, false, flash, 0x7F800},
      {"zero record: the lowest wins", 0x1000, true, false, {0, 0, 1, 1}, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(ClampBoundary(r.typed, r.clamp, r.mirror, r.limits), r.expected) << r.what;
}

TEST(Boundary, SecureSettingBoundary) {
  EXPECT_EQ(TypedSecureBoundary(0x1000, 0x80000, 0x40000).nscba, 0x4000u);
  EXPECT_EQ(TypedSecureBoundary(0x12345, 0x80000, 0x40000).nscba, 0x12000u);
  // A boundary at the flash size is refused: the third argument, 0x40000, comes back and nsRegion
  // is false. 0x7F800, which is 0x800 lower, is still accepted.
  const SecureBoundary refused = TypedSecureBoundary(0x80000, 0x80000, 0x40000);
  EXPECT_EQ(refused.nscba, 0x40000u);
  EXPECT_FALSE(refused.nsRegion);
  EXPECT_TRUE(TypedSecureBoundary(0x7F800, 0x80000, 0x40000).nsRegion);
}

TEST(Boundary, AliasedAddresses) {
  EXPECT_EQ(AliasText(0x40000, true), "00040000");
  EXPECT_EQ(AliasText(0x40000, false), "10040000");
  EXPECT_EQ(ReadAliased("10040000"), 0x40000u);
  // Reading clears bit 28, the bit that AliasText adds when its flag is false. That would turn all
  // ones into a plausible address, so ReadAliasedOrNone keeps 0xFFFFFFFF whole.
  EXPECT_EQ(ReadAliased("FFFFFFFF"), 0xEFFFFFFFu);
  EXPECT_EQ(ReadAliasedOrNone("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadAliasedOrNone("10000800"), 0x800u);
}

TEST(DataFlashBoundary, ChecksAndCount) {
  const DataFlashArea four{0x200000, 4 * 2048, 2048};
  EXPECT_TRUE(DfmcEepromEnabled(0xFFFFFF9F));
  EXPECT_FALSE(DfmcEepromEnabled(0xFFFFFFFF));
  // The low four bits, n, put the boundary n + 1 pages above the start: n = 1 gives 0x200000 + 2 *
  // 0x800 = 0x201000.
  EXPECT_EQ(DfmcBoundary(0xFFFFFFF1, four), 0x201000u);
  struct Row {
    const char* what;
    std::uint32_t config;
    // Both flags are stored inverted: enable clears bit 5 and ns clears bit 6, so a low byte of
    // 0x78 with ns alone becomes 0x38. With enable set, n is lowered to at most pages - 3, which
    // turns 15 into 1 for four pages. For two pages that limit is negative and n stays as it is.
    bool enable, ns;
    DataFlashArea area;
    std::uint32_t expected;
  } rows[] = {
      {"off: checks only", 0xFFFFFFFF, false, false, four, 0xFFFFFFFF},
      {"on, n lowered two pages before the end", 0xFFFFFFFF, true, true, four, 0xFFFFFF91},
      {"on, n already inside", 0xFFFFFF90, true, false, four, 0xFFFFFFD0},
      {"other bits carried", 0x12345678, false, true, four, 0x12345638},
      {"too few pages: n left alone", 0xFFFFFFF5, true, false, {0x200000, 2 * 2048, 2048}, 0xFFFFFFD5},
      {"no page size: n left alone", 0xFFFFFFF5, true, false, {0x200000, 0, 0}, 0xFFFFFFD5},
      {"many pages: n keeps to its bits", 0xFFFFFFFF, true, false, {0x200000, 64 * 2048, 2048}, 0xFFFFFFDF},
  };
  for (const Row& r : rows) EXPECT_EQ(DfmcFromControls(r.config, r.enable, r.ns, r.area), r.expected) << r.what;
}

TEST(DataFlashBoundary, UpDownStopsInsideTheFieldAndTheFlash) {
  const DataFlashArea four{0x200000, 4 * 2048, 2048};
  auto walk = [](std::uint32_t config, int delta, const DataFlashArea& a) {
    // 40 steps exceed the 16 values n can take, so the walk reaches its stop and keeps pushing
    // against it.
    for (int i = 0; i < 40; ++i) config = DfmcStep(config, delta, a);
    return config;
  };
  // EEPROM on: stops two pages above the start; off: reaches the end.
  EXPECT_EQ(DfmcBoundary(walk(0xFFFFFFD0, -1, four), four), 0x201000u);
  EXPECT_EQ(DfmcBoundary(walk(0xFFFFFFF0, -1, four), four), 0x202000u);
  EXPECT_EQ(DfmcBoundary(walk(0xFFFFFFF3, +1, four), four), 0x200800u);
  // A step of +1 lowers n and with it the boundary; -1 raises both.
  EXPECT_EQ(DfmcStep(0xFFFFFFF1, +1, four), 0xFFFFFFF0u);
  EXPECT_EQ(DfmcStep(0xFFFFFFF1, -1, four), 0xFFFFFFF2u);
  // More than 16 pages: the count stays in bits 3:0, the EEPROM bits intact.
  const DataFlashArea big{0x200000, 64 * 2048, 2048};
  EXPECT_EQ(walk(0xFFFFFF90, -1, big), 0xFFFFFF9Fu);
  EXPECT_EQ(walk(0xFFFFFFFF, -1, big), 0xFFFFFFFFu);
  // Too few pages for the EEPROM rule: nothing moves, nothing underflows.
  const DataFlashArea two{0x200000, 2 * 2048, 2048};
  EXPECT_EQ(DfmcStep(0xFFFFFF91, -1, two), 0xFFFFFF91u);
  EXPECT_EQ(DfmcStep(0xFFFFFF91, +1, two), 0xFFFFFF91u);
  EXPECT_EQ(DfmcStep(0xFFFFFFF1, -1, two), 0xFFFFFFF1u);  // EEPROM off: 2 pages fit n = 1
}

TEST(SecretWords, MaskedTextsAndReading) {
  EXPECT_EQ(SecretText(0x1234, true, kPasswordWordRule), "1234");
  // A masked password is padded to eight digits, so the number of marks does not tell how short
  // the value is. Key words are not padded.
  EXPECT_EQ(SecretText(0x1234, false, kPasswordWordRule), "00001234");
  EXPECT_EQ(SecretText(0x1234, false, kKeyWordRule), "1234");
  EXPECT_EQ(ReadSecret("", kPasswordWordRule), 0u);
  EXPECT_EQ(ReadSecret("", kKeyWordRule), 0xFFFFFFFFu);
  EXPECT_EQ(ReadSecret("12zz", kPasswordWordRule), 0x12u);
  EXPECT_EQ(ReadSecret("123456789", kPasswordWordRule), 0xFFFFFFFFu);
  EXPECT_EQ(SecretDisplay("00001234", false), "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF");
  EXPECT_EQ(SecretDisplay("1234", true), "1234");

  std::array<std::uint32_t, 4> words{1, 0xABCDEF01, 0, 0xFFFFFFFF};
  std::array<std::string, 4> texts;
  SecretTexts(words, false, kPasswordWordRule, texts);
  EXPECT_EQ(texts[0], "00000001");
  texts[2] = "";
  std::array<std::uint32_t, 4> back{};
  ReadSecrets(texts, kPasswordWordRule, back);
  EXPECT_EQ(back, words);
}

TEST(DebugProtection, SideRules) {
  struct Row {
    const char* what;
    DpmSide in;
    bool update, disable;
    DpmEnables enables;
  } rows[] = {
      {"lock clears update and disable",
       {{}, true, true, true, false, false, 0},
       false,
       false,
       {false, false, false, false, true}},
      {"spent state clears update",
       {{}, true, false, false, false, false, 0x700},
       false,
       false,
       {false, false, false, false, true}},
      {"fresh state with disable sets update",
       {{}, false, false, true, false, false, 0},
       true,
       true,
       {true, true, true, true, true}},
      {"disable fixed by bit 16",
       {{}, true, false, false, false, false, 0x10300},
       true,
       false,
       {true, true, true, true, false}},
      {"nothing ticked", {}, false, false, {false, true, false, false, true}},
  };
  for (const Row& r : rows) {
    DpmSide s = r.in;
    // Normalising comes first because the enables are worked out from the corrected side. Lock
    // wins over disable, so the first row ends with both flags false, while a ticked disable at
    // state 0 without lock switches update on.
    NormaliseDpmSide(s);
    EXPECT_EQ(s.update, r.update) << r.what;
    EXPECT_EQ(s.disable, r.disable) << r.what;
    EXPECT_EQ(DpmSideEnables(s), r.enables) << r.what;
  }
  EXPECT_FALSE(DpmSide{}.show) << "passwords start masked";
}

}  // namespace
}  // namespace quillon::settings
