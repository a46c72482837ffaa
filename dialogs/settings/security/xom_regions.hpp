#pragma once
// Execute-only memory regions: up to four regions of whole flash pages, each
// placed inside one of the allowed address windows and clear of the others.
// One allocator serves every XOM page; the containers exchange regions with
// their callers in three flag encodings (classic flag word, per-region debug
// byte, per-region mode code), all converted here.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quillon::settings {

inline constexpr std::uint32_t kXomNoStart = 0xFFFFFFFFu;
inline constexpr std::size_t kXomRegions = 4;

// A region: start address and page count. Empty is (0xFFFFFFFF, 0).
struct XomRegion {
  std::uint32_t start = kXomNoStart;
  std::uint32_t count = 0;
  bool Empty() const { return count == 0; }
  bool operator==(const XomRegion&) const = default;
};
inline constexpr XomRegion kXomEmpty{};

// An allowed address window, end exclusive.
struct XomWindow {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const XomWindow&) const = default;
};

struct XomRules {
  std::uint64_t pageSize = 2048;
  std::uint32_t maxPages = 255;
  std::vector<XomWindow> windows;
};

// Normalises region r after its controls changed: moved into the first
// window it reaches, aligned down to a page, given 1..maxPages pages and cut
// at the window's end, then made empty when it starts inside another region
// or cut where it runs into one (every other region counts, enabled or not).
// A region that cannot be placed becomes empty.
void PlaceXomRegion(std::span<XomRegion> regions, std::size_t r, const XomRules& rules);
// Whether the region lies whole inside one of the windows.
bool XomInWindows(const XomRegion& region, std::uint64_t pageSize, const std::vector<XomWindow>& windows);

// The windows of a TrustZone part. Seen from the secure side: the part's XOM
// window. From the non-secure side the regions start one page above the
// boundary; with the mirror the second half of the flash has a second window.
// An unset boundary (all ones) or one whose window would pass 32 bits leaves
// no window, so every region ends up empty rather than in secure flash.
struct XomBoundaryView {
  bool secure = true;
  std::uint64_t xomStart = 0, xomEnd = 0;  // the part's XOM window
  std::uint64_t nscba = 0xFFFFFFFFu;       // the non-secure boundary
  std::uint64_t pageSize = 0;
  bool mirror = false;
  std::uint64_t flashBase = 0, flashSize = 0;  // for the mirror's halves
};
std::vector<XomWindow> XomWindows(const XomBoundaryView& view);
// The page members' form of the windows.
void SplitXomWindows(const std::vector<XomWindow>& windows, std::vector<std::uint32_t>& starts,
                     std::vector<std::uint32_t>& ends);
std::vector<XomWindow> JoinXomWindows(const std::vector<std::uint32_t>& starts, const std::vector<std::uint32_t>& ends);

// Region words: bits 31:8 start, bits 7:0 count. Unpacking treats count 0 as
// empty; the zero-word form treats only the word 0 as empty.
XomRegion UnpackXomWord(std::uint32_t word);
XomRegion UnpackXomWordNonZero(std::uint32_t word);
// 0 for an empty region and for a start that does not fit 24 bits (it would
// be cut to another address); a count above 255 is capped.
std::uint32_t PackXomWord(const XomRegion& region);

// The classic encoding: four region words and a flag word with bit i =
// region i enabled and bit 24+i = region i in debug mode.
struct XomClassicWords {
  std::array<std::uint32_t, kXomRegions> region{};
  std::uint32_t flags = 0;
  bool operator==(const XomClassicWords&) const = default;
};
struct XomSwitches {
  std::array<bool, kXomRegions> enable{};
  std::array<bool, kXomRegions> debug{};
};
XomSwitches XomSwitchesFromFlags(std::uint32_t flags);
enum class XomPack {
  Classic,       // a disabled or empty region: word 0, no flag bits
  KeepDisabled,  // a disabled region keeps its word; an empty one is 0
};
XomClassicWords PackXomClassic(std::span<const XomRegion> regions, const XomSwitches& sw,
                               XomPack rule = XomPack::Classic);

// Mode codes of the per-region form.
inline constexpr std::uint32_t kXomModeUnset = 0x5A;
inline constexpr std::uint32_t kXomModeActive = 0x12;
inline constexpr std::uint32_t kXomModeDebug = 0x50;
inline constexpr std::uint32_t kXomModeNpu = 0x0A;
// The mode radio of a region: 0 "Active", 1 "Debug", 2 "NPU" (region 3 with an NPU).
enum { kXomRadioActive = 0, kXomRadioDebug = 1, kXomRadioNpu = 2 };
int XomModeRadio(std::uint32_t mode, std::uint32_t count, bool npuRegion);
// npuRegion: region 3 of a part with an NPU, whose NPU radio gives 0x0A.
std::uint32_t XomModeCode(std::uint32_t count, int radio, bool npuRegion = false);

// The NPU boundary of region 3: unset (all ones) unless the region is in NPU
// mode; a boundary of all ones becomes start + granule, any other is aligned
// to the granule and kept within [start + granule, end - granule].
std::uint32_t PlaceNpuBoundary(std::uint32_t boundary, const XomRegion& region, int radio, std::uint64_t pageSize,
                               std::uint64_t granule);

// The per-region debug byte of the Nyxar form: 0x50 debug, 0 not, 0xFF unset.
inline constexpr std::uint32_t kXomDebugByte = 0x50;
inline constexpr std::uint32_t kXomPlainByte = 0;
inline constexpr std::uint32_t kXomUnsetByte = 0xFF;

}  // namespace quillon::settings
