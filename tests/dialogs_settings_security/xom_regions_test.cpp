/*
 * Checks the arithmetic for XOM regions: deriving the windows a region may occupy from a boundary,
 * fitting a changed region into them, and packing regions with their flags into words. The windows
 * from XomWindows go into the rules that PlaceXomRegion works by. A region that cannot be placed
 * becomes kXomEmpty, and one that cannot be stored becomes word 0, instead of landing at a wrapped
 * or cut address.
 */
#include <gtest/gtest.h>

#include "dialogs/settings/security/xom_regions.hpp"

namespace quillon::settings {
namespace {

constexpr std::uint32_t kE = kXomNoStart;

struct PlaceRow {
  const char* what;
  std::array<XomRegion, 4> before;
  std::size_t r;
  XomRegion expected;
};

TEST(XomAllocator, PlacesTheChangedRegion) {
  // Page size, highest page count, then windows with an exclusive end. From 0x7F000 to 0x80000 two
  // pages of 0x800 fit, so a count of 4 is cut to 2.
  const XomRules oneWindow{2048, 255, {{0x10000, 0x80000}}};
  // Only the changed region gives way to its neighbours. Running into one from below cuts the
  // count, (0x20000 - 0x1F000) / 0x800 = 2, but a start inside one empties the region. Four pages
  // from 0x20000 end at 0x22000, so 0x21800 is refused and 0x22000 is kept.
  const PlaceRow rows[] = {
      {"start below the window moves to it", {{{0, 4}}}, 0, {0x10000, 4}},
      {"start aligned down to a page", {{{0x12345, 1}}}, 0, {0x12000, 1}},
      {"cut at the window's end", {{{0x7F000, 4}}}, 0, {0x7F000, 2}},
      {"count 0 becomes one page", {{{0x20000, 0}}}, 0, {0x20000, 1}},
      {"start past the window: empty", {{{0x80000, 1}}}, 0, kXomEmpty},
      {"all ones: empty", {{{kE, 3}}}, 0, kXomEmpty},
      {"starts inside another region: empty", {{{0x20000, 4}, {0x21000, 2}}}, 1, kXomEmpty},
      {"starts at another's last page: empty", {{{0x20000, 4}, {0x21800, 2}}}, 1, kXomEmpty},
      {"runs into another: cut at its start", {{{0x20000, 4}, {0x1F000, 8}}}, 1, {0x1F000, 2}},
      {"directly before another: kept", {{{0x20000, 4}, {0x1F000, 2}}}, 1, {0x1F000, 2}},
      {"directly after another: kept", {{{0x20000, 4}, {0x22000, 2}}}, 1, {0x22000, 2}},
      {"a stale disabled region still counts", {{{0x30000, 1}, kXomEmpty, {0x2F000, 4}}}, 2, {0x2F000, 2}},
      {"empty regions never block", {{kXomEmpty, kXomEmpty, kXomEmpty, {0x7F800, 9}}}, 3, {0x7F800, 1}},
  };
  for (const PlaceRow& row : rows) {
    // Placed in a copy, because row.before is still needed to show that the other three regions
    // did not move.
    auto regions = row.before;
    PlaceXomRegion(regions, row.r, oneWindow);
    EXPECT_EQ(regions[row.r], row.expected) << row.what;
    for (std::size_t i = 0; i < 4; ++i)
      if (i != row.r) {
        EXPECT_EQ(regions[i], row.before[i]) << row.what << ": other regions untouched";
      }
  }
}

TEST(XomAllocator, WindowsAndLimits) {
  // The gap from 0x200000 to 0x282000 belongs to neither window, so a start there moves up to
  // 0x282000. A region that starts in the first window is cut at that window's end and does not
  // continue in the second.
  const XomRules mirror{0x2000, 126, {{0x182000, 0x200000}, {0x282000, 0x300000}}};
  struct Row {
    const char* what;
    XomRules rules;
    XomRegion in, out;
  } rows[] = {
      {"gap between windows: second window", mirror, {0x200000, 2}, {0x282000, 2}},
      {"first window keeps its own end", mirror, {0x1FE000, 4}, {0x1FE000, 1}},
      {"count above the limit", {2048, 255, {{0, 0x100000}}}, {0x20000, 300}, {0x20000, 255}},
      {"no window at all: empty", {0x2000, 126, {}}, {0x182000, 1}, kXomEmpty},
      {"page size 0 (unknown part): empty", {0, 0, {{0, 0}}}, {0, 1}, kXomEmpty},
      {"zero record: no page fits", {1, 0, {{0, 0}}}, {0, 1}, kXomEmpty},
      {"a window narrower than a page: empty", {0x1000, 63, {{0x1000, 0x1800}}}, {0x1000, 1}, kXomEmpty},
      // One window from 4 KB to the end of the flash, 4 KB pages, 63 at most.
      {"63 pages at most", {4096, 63, {{0x1000, 0x80000}}}, {0x2000, 64}, {0x2000, 63}},
      {"start at the limit: empty", {4096, 63, {{0x1000, 0x80000}}}, {0x80000, 1}, kXomEmpty},
      {"flash smaller than the window start", {512, 0xFFFFFFFF, {{0x800, 0x400}}}, {0x100, 1}, kXomEmpty},
      {"512-byte pages up to the end", {512, 0xFFFFFFFF, {{0x800, 0x30000}}}, {0x2FF00, 999}, {0x2FE00, 1}},
  };
  for (const Row& row : rows) {
    XomRegion r[1] = {row.in};
    PlaceXomRegion(r, 0, row.rules);
    EXPECT_EQ(r[0], row.out) << row.what;
  }
}

TEST(XomAllocator, BoundaryWindows) {
  struct Row {
    const char* what;
    // The secure view takes its window as given and ignores the boundary. Otherwise a window opens
    // one page above the boundary, and with mirror a second one half the size further: 0x180000 +
    // 0x2000 = 0x182000, then + 0x100000 = 0x282000. The first of the two ends at the middle,
    // 0x200000.
    XomBoundaryView view;
    std::vector<XomWindow> windows;
  } rows[] = {
      {"secure: the part's window", {true, 0x2000, 0x80000, 0x40000, 0x2000}, {{0x2000, 0x80000}}},
      {"mirror halves",
       {false, 0, 0x2FE000, 0x180000, 0x2000, true, 0x100000, 0x200000},
       {{0x182000, 0x200000}, {0x282000, 0x2FE000}}},
      {"mirror from 0",
       {false, 0, 0xFF800, 0x20000, 0x800, true, 0, 0x80000},
       {{0x20800, 0x40000}, {0x60800, 0xFF800}}},
      {"one page above the boundary", {false, 0, 0xFF800, 0x40000, 0x800}, {{0x40800, 0xFF800}}},
      {"erased boundary: none", {false, 0, 0xFF800, 0xFFFFFFFF, 0x800}, {}},
      {"erased boundary with mirror: none", {false, 0, 0xFF800, 0xFFFFFFFF, 0x800, true, 0, 0x80000}, {}},
      {"boundary whose window passes 32 bits: none", {false, 0, 0xFF800, 0xFFFFF800, 0x800}, {}},
  };
  // Adding a page to 0xFFFFF800 gives 0 in 32 bits, and an erased boundary would wrap to 0x7FF.
  // Both must give no window, so a test for all ones alone is not enough.
  for (const Row& row : rows) EXPECT_EQ(XomWindows(row.view), row.windows) << row.what;

  // An erased boundary once let a region land at the bottom of the flash.
  XomRules rules{0x800, 255, XomWindows({false, 0, 0xFF800, 0xFFFFFFFF, 0x800})};
  XomRegion r[1] = {{0, 4}};
  PlaceXomRegion(r, 0, rules);
  EXPECT_EQ(r[0], kXomEmpty);

  std::vector<std::uint32_t> starts, ends;
  // The two lists belong together by index. rows[1] is used for its two windows, so its place in
  // the table matters here.
  SplitXomWindows(rows[1].windows, starts, ends);
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{0x182000, 0x282000}));
  EXPECT_EQ(ends, (std::vector<std::uint32_t>{0x200000, 0x2FE000}));
  EXPECT_EQ(JoinXomWindows(starts, ends), rows[1].windows);
}

TEST(XomWords, PackAndUnpack) {
  // The upper 24 bits hold the start and the low 8 the page count. UnpackXomWord reads count 0 as
  // empty, while UnpackXomWordNonZero keeps the start with a count of 0.
  EXPECT_EQ(UnpackXomWord(0x00010008), (XomRegion{0x100, 8}));
  EXPECT_EQ(UnpackXomWord(0x00010000), kXomEmpty);
  EXPECT_EQ(UnpackXomWord(0xFFFFFF00), kXomEmpty);
  EXPECT_EQ(UnpackXomWordNonZero(0x00010000), (XomRegion{0x100, 0}));
  EXPECT_EQ(UnpackXomWordNonZero(0), kXomEmpty);

  EXPECT_EQ(PackXomWord({0x100, 8}), 0x00010008u);
  EXPECT_EQ(PackXomWord({0x100, 300}), 0x000100FFu);  // capped, start intact
  EXPECT_EQ(PackXomWord({0xFFFFFF, 1}), 0xFFFFFF01u);
  EXPECT_EQ(PackXomWord({0x1000000, 1}), 0u);  // would be cut to another address
  EXPECT_EQ(PackXomWord(kXomEmpty), 0u);
}

TEST(XomWords, ClassicFlagWord) {
  // Bits 0 to 3 enable regions 0 to 3 and bits 24 to 27 mark them as debug, so 0x01000001 sets
  // both for region 0.
  const XomSwitches sw = XomSwitchesFromFlags(0x01000001);
  EXPECT_TRUE(sw.enable[0] && sw.debug[0]);
  EXPECT_FALSE(sw.enable[1] || sw.debug[1]);
  // Debug without enable reads as not debug.
  EXPECT_FALSE(XomSwitchesFromFlags(0x02000000).debug[1]);

  // Round trip of one region word with its two flag bits.
  std::array<XomRegion, 4> regions{UnpackXomWord(0x00010008), kXomEmpty, kXomEmpty, kXomEmpty};
  EXPECT_EQ(PackXomClassic(regions, sw), (XomClassicWords{{0x00010008, 0, 0, 0}, 0x01000001}));

  struct Row {
    const char* what;
    std::array<XomRegion, 4> regions;
    std::uint32_t flagsIn;
    // Classic writes word 0 for a disabled region; KeepDisabled leaves its start and count in the
    // word with the flag clear. The flags follow what was really packed: given 0x03000003 with
    // region 0 empty, region 0 loses both bits and 0x02000002 remains.
    XomPack rule;
    XomClassicWords out;
  } rows[] = {
      {"disabled region: word 0, no bits",
       {{{0x100, 8}, {0x200, 4}}},
       0x02000001,
       XomPack::Classic,
       {{0x00010008, 0, 0, 0}, 0x00000001}},
      {"bits outside 0-3 and 24-27 dropped",
       {{{0x100, 8}}},
       0xF1F0F0F1,
       XomPack::Classic,
       {{0x00010008, 0, 0, 0}, 0x01000001}},
      {"enabled but emptied: as disabled",
       {{kXomEmpty, {0x200, 4}}},
       0x03000003,
       XomPack::Classic,
       {{0, 0x00020004, 0, 0}, 0x02000002}},
      {"start beyond 24 bits: as disabled", {{{0x1000000, 4}}}, 0x1, XomPack::Classic, {{0, 0, 0, 0}, 0}},
      {"disabled region keeps its word",
       {{{0x100, 8}, {0x200, 4}}},
       0x00000001,
       XomPack::KeepDisabled,
       {{0x00010008, 0x00020004, 0, 0}, 0x00000001}},
      {"count 0 always word 0", {{{0x100, 0}}}, 0x01000001, XomPack::KeepDisabled, {{0, 0, 0, 0}, 0}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PackXomClassic(row.regions, XomSwitchesFromFlags(row.flagsIn), row.rule), row.out) << row.what;
}

TEST(XomModes, CodesRadiosAndNpuBoundary) {
  // A debug code with 0 pages, and the NPU code when the last argument is false, both fall back to
  // the active radio. In the other direction 0 pages give kXomModeUnset, even with the debug or
  // NPU radio chosen.
  EXPECT_EQ(XomModeRadio(kXomModeDebug, 4, false), kXomRadioDebug);
  EXPECT_EQ(XomModeRadio(kXomModeActive, 4, false), kXomRadioActive);
  EXPECT_EQ(XomModeRadio(kXomModeDebug, 0, false), kXomRadioActive);
  EXPECT_EQ(XomModeRadio(kXomModeNpu, 4, true), kXomRadioNpu);
  EXPECT_EQ(XomModeRadio(kXomModeNpu, 4, false), kXomRadioActive);

  EXPECT_EQ(XomModeCode(0, kXomRadioDebug), kXomModeUnset);
  EXPECT_EQ(XomModeCode(2, kXomRadioActive), kXomModeActive);
  EXPECT_EQ(XomModeCode(2, kXomRadioDebug), kXomModeDebug);
  EXPECT_EQ(XomModeCode(2, kXomRadioNpu, true), kXomModeNpu);
  EXPECT_EQ(XomModeCode(0, kXomRadioNpu, true), kXomModeUnset);

  const XomRegion r3{0x100000, 4};  // 4 pages of 8 KB
  struct Row {
    const char* what;
    // r3 ends at 0x100000 + 4 * 0x2000 = 0x108000, so with a granule of 0x800 the boundary stays
    // within 0x100800 to 0x107800. All ones means no boundary yet and goes to the low end, not the
    // high one. Granule 0 leaves the value alone.
    std::uint32_t boundary;
    XomRegion region;
    int radio;
    std::uint64_t granule;
    std::uint32_t expected;
  } rows[] = {
      {"none yet: one granule above the start", 0xFFFFFFFF, r3, kXomRadioNpu, 2048, 0x100800},
      {"aligned to the granule", 0x101234, r3, kXomRadioNpu, 2048, 0x101000},
      {"below the minimum distance", 0x100000, r3, kXomRadioNpu, 2048, 0x100800},
      {"above the last granule", 0x200000, r3, kXomRadioNpu, 2048, 0x107800},
      {"active: unset", 0x101000, r3, kXomRadioActive, 2048, 0xFFFFFFFF},
      {"empty region: unset", 0x101000, kXomEmpty, kXomRadioNpu, 2048, 0xFFFFFFFF},
      {"no granule", 0x101234, r3, kXomRadioNpu, 0, 0x101234},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PlaceNpuBoundary(row.boundary, row.region, row.radio, 0x2000, row.granule), row.expected) << row.what;
}

}  // namespace
}  // namespace quillon::settings
