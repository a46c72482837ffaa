#include "flows/families/jozrek_start.hpp"

#include <algorithm>
#include <utility>

#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kXomPage = 2048;
constexpr uint32_t kNonSecureAlias = 0x10000000u;
// The older boot ROM's information block: the last 144 bytes of the secure APROM.
constexpr uint32_t kInfoBlockBytes = 144;

struct Range {
  uint64_t from = 0, to = 0;
  bool Meets(const Range& o) const { return from < o.to && o.from < to; }
  bool Holds(uint64_t a) const { return a >= from && a < to; }
};

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An execute-only setting word: start << 8 | 2 KB pages.
Range XomRange(uint32_t w) { return {w >> 8, uint64_t(w >> 8) + uint64_t(w & 0xFFu) * kXomPage}; }

// An information-block region word: start / 2048 in bits 20-31, length in bits 2-19.
Range InfoRange(uint32_t w) {
  const uint64_t start = uint64_t(w >> 20) * kXomPage;
  return {start, start + (w & 0xFFFFCu)};
}

// The image's segments at their addresses in the chip.
std::vector<ImageSegment> AbsoluteSegments(const RegionImage& image, uint32_t apromBase, uint32_t apromOffset) {
  std::vector<ImageSegment> out = NormalizeSegments(image.segments);
  if (image.hex) return out;
  const uint32_t start = image.start ? image.start : apromBase + apromOffset;
  for (ImageSegment& s : out) s.address += start;
  return out;
}

// The file names the record it makes room for: at some word the marker
// "KaBL", then the record's address. The first marker found decides.
bool FileNamesKabl2(const std::vector<uint8_t>& file, uint64_t address) {
  const size_t words = file.size() / 4;
  for (size_t k = 0; k + 5 <= words; ++k)
    if (Le32At(file, 4 * k) == kJozrekKabl2Tag) return Le32At(file, 4 * k + 4) == address;
  return false;
}

// The record may lie over the APROM file only where the file's bytes are
// erased, or where the file names it.
bool Kabl2OverData(const JozrekStartInput& in, uint32_t apromBase, const Range& record) {
  if (!in.programAprom || !in.aprom) return false;
  const std::vector<ImageSegment> segments = AbsoluteSegments(*in.aprom, apromBase, in.apromOffset);
  if (segments.empty()) return false;
  const Range file{segments.front().address, segments.back().End()};
  if (!file.Meets(record)) return false;
  const std::vector<uint8_t> bytes = Flatten(segments, static_cast<uint32_t>(file.from), file.to);
  const bool inside = record.from >= file.from && record.to <= file.to;
  if (inside && FileNamesKabl2(bytes, record.from)) return false;
  for (uint64_t at = std::max(record.from, file.from); at < std::min(record.to, file.to); ++at)
    if (bytes[static_cast<size_t>(at - file.from)] != 0xFF) return true;
  return false;
}

}  // namespace

std::string JozrekStartRefusal(const JozrekStartInput& in) {
  const bool known = in.chip.productId != 0;
  // The secure key's block and a new boundary are laid out on the part: with
  // no part known (no chip identified yet, or the chip gone) nothing can be
  // placed, and the Start is refused before anything else.
  if (!known && (in.programSecureKey || (in.chipSetting && in.nsBaseWrite))) return QFLOW_TEXT(IDS_UNKNOWN_DID);
  ChipLayout chip = in.chip;
  std::vector<XomSpan> chipXom = in.chip.xom;
  // The boundary the chip settings write, or the one the secure key's block
  // is laid against, gives the part's secure APROM and non-secure base anew;
  // the chip's execute-only regions then go with the erase that writes it.
  if (known && (in.programSecureKey || (in.chipSetting && in.nsBaseWrite))) {
    try {
      chip = JozrekLayoutAtBoundary(in.chip, in.chipSetting && in.nsBaseWrite ? in.nsBaseAddress : 0xFFFFFFFFu,
                                    in.secureAccess);
    } catch (const CICEException& e) {
      return e.GetText();
    }
    chipXom.clear();
  }
  // The part's windows as the window holds them: the connected chip's, the
  // last chip's once it has gone, none before any chip was read (all at 0).
  const bool noWindows = chip.regions.empty();
  const RegionLayout* apromRegion = chip.Find(kRegionAprom);
  const uint32_t apromBase = apromRegion ? apromRegion->base : 0;
  const uint64_t secureEnd = apromRegion ? uint64_t(apromRegion->base) + apromRegion->size : 0;
  // A part without a non-secure region has its boundary at the flash's end.
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  const uint64_t nsBase = ns ? ns->base & ~kNonSecureAlias : chip.record.flashSize;
  const uint64_t flash = chip.record.flashSize;
  const Range infoBlock{secureEnd >= kInfoBlockBytes ? secureEnd - kInfoBlockBytes : 0, secureEnd};
  const Kabl2Record& k = in.kabl2;
  const Range record{uint64_t(apromBase) + k.offset, uint64_t(apromBase) + k.offset + k.info.size()};
  const uint32_t ib = in.ibWriteFlag;

  // The older boot ROM's information block goes with the secure key; its
  // regions lie in the APROM and LDROM written with it, below the block.
  if (in.programSecureKey) {
    if (ib == 0) {
      if (!in.programAprom) return QFLOW_TEXT(IDS_CAN_NOT_CREATE_APROM_IB);
    } else {
      if ((ib >> 16) != 0 && !in.programLdrom) return QFLOW_TEXT(IDS_CAN_NOT_CREATE_LDROM_IB);
      const uint32_t aprom = (ib ^ (ib >> 16)) & 0xFFFFu;
      if (aprom != 0 && !in.programAprom) return QFLOW_TEXT(IDS_CAN_NOT_CREATE_APROM_IB);
      for (uint32_t i = 0; i < 6; ++i)
        if ((aprom >> i) & 1u)
          if (InfoRange(in.ibSettings[i]).to > infoBlock.from) return QFLOW_TEXT(IDS_IB_EXCEED_AP);
    }
  }

  // The KaBL2 record: a project made for the older boot ROM cannot carry it;
  // on the newer one it lies in the APROM, over no data of the APROM file.
  if (!in.newBootRom) {
    if (in.projectContainer && Kabl2Record::ValidLength(k.info.size())) return QFLOW_TEXT(IDS_ONINFO_MISMATCH);
  } else if (k.InUse()) {
    if ((apromRegion || noWindows) && record.to > secureEnd) return QFLOW_TEXT(IDS_KABL2_INFO_EXCEED_APROM);
    if (Kabl2OverData(in, apromBase, record)) return QFLOW_TEXT(IDS_KABL2_INFO_OVERLAP_APROM);
  }

  // The execute-only regions the chip settings write stay clear of the
  // information block, the KaBL2 record and the trusted boot code it names,
  // and of the non-secure region's start.
  const bool settingsXom = in.chipSetting && (in.xomWriteFlag & 0xFu) != 0;
  if (in.secureAccess && settingsXom) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!(in.xomWriteFlag & (1u << i))) continue;
      const Range x = XomRange(in.xomSettings[i]);
      if (in.programSecureKey && known && x.Holds(infoBlock.from)) return QFLOW_TEXT(IDS_XOM_OVERLAP_IB);
      if (in.newBootRom && k.InUse()) {
        const uint64_t boot = Le32At(k.info, 72);
        if (x.Meets(record)) return QFLOW_TEXT(IDS_XOM_OVERLAP_KABL2_INFO);
        if (x.Meets({boot, boot + Le32At(k.info, 76)})) return QFLOW_TEXT(IDS_XOM_OVERLAP_TRUST_BOOT);
      }
      if (x.Holds(nsBase)) return QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA);
    }
  }

  if (!in.serialNumber) return {};
  const uint64_t sn = in.snAddress;
  // Clear of the information block and of the regions it names (without
  // regions, of the APROM file it follows).
  if (in.programSecureKey) {
    if (sn + 4 > infoBlock.from && sn < infoBlock.to) return QFLOW_TEXT(IDS_SN_OVERLAP_IB);
    if (ib != 0) {
      for (uint32_t i = 0; i < 6; ++i)
        if (((ib & 0xFFFFu) >> i) & 1u)
          if (InfoRange(in.ibSettings[i]).Holds(sn)) return QFLOW_TEXT(IDS_SN_OVERLAP_IB);
    } else {
      uint64_t length = 0;
      if (in.aprom)
        for (const ImageSegment& s : AbsoluteSegments(*in.aprom, apromBase, in.apromOffset))
          length = std::max<uint64_t>(length, s.End() - apromBase);
      if (Range{apromBase, apromBase + ((length + 3) & ~uint64_t(3))}.Holds(sn)) return QFLOW_TEXT(IDS_SN_OVERLAP_IB);
    }
  }
  // Clear of the KaBL2 record the run writes.
  if (in.newBootRom && k.program && sn + 4 > record.from && sn < record.to)
    return QFLOW_TEXT(IDS_SN_OVERLAP_KABL2_INFO);
  if (std::string exceeds = JozrekSerialNumberRefusal(in.snAddress, chip); !exceeds.empty()) return exceeds;

  // Outside every execute-only region: those the chip keeps, but for the ones
  // the chip settings replace and the ones the regions' page erase takes
  // away, and those the settings name.
  if (!settingsXom && chipXom.empty()) return {};
  const uint64_t physical = sn & ~uint64_t(kNonSecureAlias);
  auto erasedBy = [&](bool program, uint64_t from, uint64_t to, const XomSpan& x) {
    return program && from < to && Range{from, to}.Meets({x.base, uint64_t(x.base) + x.length});
  };
  for (const XomSpan& x : chipXom) {
    bool replaced = false;
    for (uint32_t i = 0; (in.xomWriteFlag & 0xFu) && i < 4; ++i)
      if (in.xomWriteFlag & (1u << i))
        replaced = replaced || x.index == i || XomRange(in.xomSettings[i]).Meets({x.base, uint64_t(x.base) + x.length});
    const uint64_t apromFrom = apromBase + (in.offline ? 0 : in.apromOffset & ~(kXomPage - 1));
    const uint64_t nsFrom = nsBase + (in.offline ? 0 : in.apromNsOffset & ~(kXomPage - 1));
    const bool erased = erasedBy(in.programAprom, apromFrom, secureEnd, x) ||
                        erasedBy(in.programApromNs && ns != nullptr, nsFrom, flash, x);
    if (!replaced && !erased && physical >= x.base && physical < uint64_t(x.base) + x.length)
      return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  }
  for (uint32_t i = 0; i < 4; ++i)
    if ((in.xomWriteFlag & (1u << i)) && XomRange(in.xomSettings[i]).Holds(physical))
      return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  return {};
}

std::string KrivaxStartRefusal(const KrivaxStartInput& given) {
  // Before any chip was read the window takes every window of the part as
  // 1 MB from 0, seen with secure access; once a chip has gone, its windows.
  KrivaxStartInput in = given;
  if (in.chip.regions.empty()) {
    constexpr uint32_t kMb = 0x100000;
    in.chip.record.flashSize = kMb;
    in.chip.regions = {{kRegionAprom, 0, kMb, 2048},   {kRegionAprom1, 0, kMb, 2048},
                       {kRegionApromNs, 0, kMb, 2048}, {kRegionApromNs1, 0, kMb, 2048},
                       {kRegionLdrom, 0, kMb, 2048},   {kRegionDataFlash, 0, kMb, 2048}};
    in.secureAccess = true;
  }
  const ChipLayout& chip = in.chip;
  auto base = [&](int kind) -> uint64_t {
    const RegionLayout* r = chip.Find(kind);
    return r ? r->base & ~kNonSecureAlias : 0;
  };
  auto window = [&](int kind, uint64_t sn) {
    const RegionLayout* r = chip.Find(kind);
    if (!r || r->size < 4) return false;
    const uint64_t from = r->base & ~kNonSecureAlias;
    return sn >= from && sn <= from + r->size - 4;
  };
  // The chosen lists of KaBL information files, each entry at its bank's base.
  auto entries = [&](size_t list, uint64_t bankBase) {
    std::vector<Range> out;
    for (const KrivaxStartInput::Entry& e : in.lists[list])
      out.push_back({bankBase + e.offset, bankBase + e.offset + e.size});
    return out;
  };
  const uint64_t sn = in.snAddress & ~kNonSecureAlias;
  const uint64_t flash = chip.record.flashSize;

  // The execute-only regions the chip settings write stay clear of the KaBL
  // information files, of the non-secure region's start (and its mirror in
  // bank 1) and of the serial number.
  if (in.chipSetting && (in.xomWriteFlag & 0xFu) != 0) {
    std::vector<Range> xom;
    for (uint32_t i = 0; i < 4; ++i)
      if (in.xomWriteFlag & (1u << i)) xom.push_back(XomRange(in.xomSettings[i]));
    auto overlaps = [&](const Range& r) {
      return std::any_of(xom.begin(), xom.end(), [&](const Range& x) { return x.Meets(r); });
    };
    auto listOverlaps = [&](size_t list, uint64_t bankBase) {
      const std::vector<Range> files = entries(list, bankBase);
      return std::any_of(files.begin(), files.end(), overlaps);
    };
    const std::string overInfo = QFLOW_TEXT(IDS_XOM_OVERLAP_KABL2_INFO);
    if (in.secureAccess) {
      if (listOverlaps(0, base(kRegionAprom)) || listOverlaps(1, base(kRegionAprom1))) return overInfo;
      if (in.nsBaseWrite) {
        const uint64_t n = in.nsBaseAddress & ~kNonSecureAlias, n1 = n + flash / 2;
        if (overlaps({n, n + 4})) return QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA);
        if (listOverlaps(2, n)) return overInfo;
        if (in.mirrorBoundary) {
          if (overlaps({n1, n1 + 4})) return QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA);
          if (listOverlaps(3, n1)) return overInfo;
        }
      }
    } else if (listOverlaps(2, base(kRegionApromNs)) || listOverlaps(3, base(kRegionApromNs1))) {
      return overInfo;
    }
    if (in.serialNumber && overlaps({sn, sn + 4})) return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  }

  // The serial number goes where the debugger's side of the chip has flash,
  // clear of the KaBL information files written there.
  if (in.serialNumber) {
    const bool inside = in.secureAccess ? (chip.Find(kRegionAprom) && sn >= base(kRegionAprom) &&
                                           sn + 4 <= base(kRegionAprom) + flash) ||
                                              window(kRegionLdrom, sn) || window(kRegionDataFlash, sn)
                                        : window(kRegionApromNs, sn) || window(kRegionApromNs1, sn);
    if (!inside) return QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
    const std::array<std::pair<size_t, int>, 2> banks =
        in.secureAccess ? std::array<std::pair<size_t, int>, 2>{{{0, kRegionAprom}, {1, kRegionAprom1}}}
                        : std::array<std::pair<size_t, int>, 2>{{{2, kRegionApromNs}, {3, kRegionApromNs1}}};
    for (const auto& [list, kind] : banks)
      for (const Range& e : entries(list, base(kind)))
        if (sn < e.to && sn + 4 > e.from) return QFLOW_TEXT(IDS_SN_OVERLAP_KABL2_INFO);
  }

  if (in.keyStore) return KeyStoreRefusal(in.keyStoreWord, in.otpKeySlots);
  return {};
}

}  // namespace quillon::flows
