#include "dialogs/settings/security/xom_regions.hpp"

#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

namespace {
constexpr std::uint64_t kTop = 0x100000000ull;  // one past the 32-bit address space

std::uint64_t EndOf(const XomRegion& r, std::uint64_t page) {
  return static_cast<std::uint64_t>(r.start) + static_cast<std::uint64_t>(r.count) * page;
}
}  // namespace

void PlaceXomRegion(std::span<XomRegion> regions, std::size_t r, const XomRules& rules) {
  if (r >= regions.size()) return;
  XomRegion& x = regions[r];
  const std::uint64_t page = rules.pageSize;
  std::uint64_t start = x.start;
  const XomWindow* window = nullptr;
  for (const XomWindow& w : rules.windows) {
    if (start < w.start) start = w.start;
    if (start < w.end) {
      window = &w;
      break;
    }
  }
  if (window == nullptr || page == 0) {
    x = kXomEmpty;
    return;
  }
  start = AlignDown(start, page);
  std::uint64_t count = x.count == 0 ? 1 : x.count;
  if (count > rules.maxPages) count = rules.maxPages;
  count = FitCount(start, count, page, window->end);
  if (count == 0 || start >= kTop) {
    x = kXomEmpty;
    return;
  }
  x.start = static_cast<std::uint32_t>(start);
  x.count = static_cast<std::uint32_t>(count);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (i == r) continue;
    const XomRegion& o = regions[i];
    if (x.start >= o.start) {
      if (x.start < EndOf(o, page)) {
        x = kXomEmpty;
        return;
      }
    } else if (EndOf(x, page) > o.start) {
      x.count = static_cast<std::uint32_t>((o.start - x.start) / page);
      if (x.count == 0) {
        x = kXomEmpty;
        return;
      }
    }
  }
}

bool XomInWindows(const XomRegion& region, std::uint64_t pageSize, const std::vector<XomWindow>& windows) {
  for (const XomWindow& w : windows)
    if (w.start <= region.start && EndOf(region, pageSize) <= w.end) return true;
  return false;
}

std::vector<XomWindow> XomWindows(const XomBoundaryView& v) {
  if (v.secure) return {{v.xomStart, v.xomEnd}};
  if (v.nscba > 0xFFFFFFFEull) return {};  // boundary unset
  const std::uint64_t first = v.nscba + v.pageSize;
  if (!v.mirror) {
    if (first >= kTop) return {};
    return {{first, v.xomEnd}};
  }
  const std::uint64_t half = v.flashSize / 2;
  const std::uint64_t second = half + v.nscba + v.pageSize;
  std::vector<XomWindow> out;
  if (first < kTop) out.push_back({first, half + v.flashBase});
  if (second < kTop) out.push_back({second, v.xomEnd});
  return out;
}

void SplitXomWindows(const std::vector<XomWindow>& windows, std::vector<std::uint32_t>& starts,
                     std::vector<std::uint32_t>& ends) {
  starts.clear();
  ends.clear();
  for (const XomWindow& w : windows) {
    starts.push_back(static_cast<std::uint32_t>(w.start < kTop ? w.start : kTop - 1));
    ends.push_back(static_cast<std::uint32_t>(w.end < kTop ? w.end : kTop - 1));
  }
}

std::vector<XomWindow> JoinXomWindows(const std::vector<std::uint32_t>& starts,
                                      const std::vector<std::uint32_t>& ends) {
  std::vector<XomWindow> out;
  for (std::size_t j = 0; j < starts.size() && j < ends.size(); ++j) out.push_back({starts[j], ends[j]});
  return out;
}

XomRegion UnpackXomWord(std::uint32_t word) {
  if ((word & 0xFF) == 0) return kXomEmpty;
  return {word >> 8, word & 0xFF};
}

XomRegion UnpackXomWordNonZero(std::uint32_t word) {
  if (word == 0) return kXomEmpty;
  return {word >> 8, word & 0xFF};
}

std::uint32_t PackXomWord(const XomRegion& region) {
  if (region.Empty() || region.start > 0xFFFFFFu) return 0;
  const std::uint32_t count = region.count > 0xFF ? 0xFF : region.count;
  return (region.start << 8) | count;
}

XomSwitches XomSwitchesFromFlags(std::uint32_t flags) {
  XomSwitches sw;
  for (std::size_t i = 0; i < kXomRegions; ++i) {
    sw.enable[i] = (flags >> i) & 1;
    sw.debug[i] = ((flags >> i) & 1) && ((flags >> (24 + i)) & 1);
  }
  return sw;
}

XomClassicWords PackXomClassic(std::span<const XomRegion> regions, const XomSwitches& sw, XomPack rule) {
  XomClassicWords out;
  for (std::size_t i = 0; i < kXomRegions && i < regions.size(); ++i) {
    const std::uint32_t word = PackXomWord(regions[i]);
    if (sw.enable[i] && word != 0) {
      out.region[i] = word;
      out.flags |= 1u << i;
      if (sw.debug[i]) out.flags |= 1u << (24 + i);
    } else {
      out.region[i] = rule == XomPack::KeepDisabled ? word : 0;
    }
  }
  return out;
}

int XomModeRadio(std::uint32_t mode, std::uint32_t count, bool npuRegion) {
  if (count == 0) return kXomRadioActive;
  if (npuRegion && mode == kXomModeNpu) return kXomRadioNpu;
  return mode == kXomModeDebug ? kXomRadioDebug : kXomRadioActive;
}

std::uint32_t XomModeCode(std::uint32_t count, int radio, bool npuRegion) {
  if (count == 0) return kXomModeUnset;
  if (npuRegion && radio == kXomRadioNpu) return kXomModeNpu;
  return radio != kXomRadioActive ? kXomModeDebug : kXomModeActive;
}

std::uint32_t PlaceNpuBoundary(std::uint32_t boundary, const XomRegion& region, int radio, std::uint64_t pageSize,
                               std::uint64_t granule) {
  if (region.Empty() || radio != kXomRadioNpu) return 0xFFFFFFFFu;
  const std::uint64_t lo = static_cast<std::uint64_t>(region.start) + granule;
  const std::uint64_t end = EndOf(region, pageSize);
  const std::uint64_t hi = end >= granule ? end - granule : 0;
  const std::uint64_t placed = boundary == 0xFFFFFFFFu ? lo : Clamp(AlignDown(boundary, granule), lo, hi);
  return placed < kTop ? static_cast<std::uint32_t>(placed) : 0xFFFFFFFFu;
}

}  // namespace quillon::settings
