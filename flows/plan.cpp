/*
 * Turns region images and options into an ordered list of steps, held as plain data. PlanProgram
 * is the way in: it splits off images whose regions sit on ports of their own, has PlanChip plan
 * the others, and puts the port steps in front. PlanChip places the images on the chip with
 * PlaceImages, then appends erase, program and check steps that carry running done and total
 * figures for progress. Differences between families come in through ProgramRules and its
 * callbacks. DescribePlan renders a finished plan as text.
 */
#include "flows/plan.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

#include "common/hex_bin_file.hpp"
#include "flows/flow_texts.hpp"
#include "flows/page_map.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

// The plan of the chip's own regions.
ProgramPlan PlanChip(const FamilyDescription& given, const ChipLayout& chip, const std::vector<RegionImage>& images,
                     const ProgramOptions& o);

namespace {

// One past the last 32-bit address, hence 64 bits wide. Ends of ranges are computed in 64 bits and
// held against it before they are narrowed to uint32_t.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr std::array<uint32_t, 4> kErasedWords{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// Pairs an id with its own spelling; the # operator takes the argument as written, before any
// macro expansion.
#define QT(id) \
  TextRef { id, #id }
constexpr unsigned kExceedDflash = 2636, kVerifyDflash = 2616;

// The texts of the families that keep the common ones.
const std::vector<RegionTexts> kCommonTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), {}, QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionAprom1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), {}, QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionDataFlash,
     {kExceedDflash, "IDS_EXCEED_DFLASH"},
     {kExceedDflash, "IDS_EXCEED_DFLASH"},
     {},
     {kVerifyDflash, "IDS_FAILED_TO_VERIFY_DFLASH"}},
    {kRegionDataFlashInAprom,
     {kExceedDflash, "IDS_EXCEED_DFLASH"},
     {kExceedDflash, "IDS_EXCEED_DFLASH"},
     {},
     {kVerifyDflash, "IDS_FAILED_TO_VERIFY_DFLASH"}},
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), {}, QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionSprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM), QT(IDS_EXCEED_SPROM), {}, QT(IDS_FAILED_TO_VERIFY_SPROM)},
};
#undef QT

// Finds the texts of a region kind: the exact row, then the row of the kind it shares texts with,
// then the SPI flash texts, then the first row. A family that brings rows of its own replaces the
// common table as a whole, so a kind it leaves out is not looked up there. The result may point
// into rules, which must outlive it.
const RegionTexts& TextsOf(const ProgramRules& rules, int kind) {
  const std::vector<RegionTexts>& rows = rules.texts.empty() ? kCommonTexts : rules.texts;
  auto find = [&](int k) -> const RegionTexts* {
    for (const RegionTexts& t : rows)
      if (t.kind == k) return &t;
    return nullptr;
  };
  if (const RegionTexts* t = find(kind)) return *t;
  // The two places a data flash can have, and the two banks, share their texts.
  const int alias = kind == kRegionDataFlash          ? kRegionDataFlashInAprom
                    : kind == kRegionDataFlashInAprom ? kRegionDataFlash
                    : kind == kRegionAprom1           ? kRegionAprom
                    : kind == kRegionApromNs1         ? kRegionApromNs
                                                      : -1;
  if (const RegionTexts* t = find(alias)) return *t;
  if (kind == kRegionExternalFlash || kind == kRegionExternalFlash1) {
    // The board's SPI flash has the same texts in every family.
    static const RegionTexts kSpiFlash{kRegionExternalFlash,
                                       {IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
                                       {IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
                                       {IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING"},
                                       {IDS_FAILED_TO_VERIFY_SPIFLASH, "IDS_FAILED_TO_VERIFY_SPIFLASH"}};
    return kSpiFlash;
  }
  // There is a row to fall back on in either table, so the caller gets no sign that nothing
  // matched. Code that needs a true match compares the row's kind, as RegionNotPresentText does.
  return rows.front();
}

[[noreturn]] void Throw(const TextRef& t) { throw CICEException(Text(t.id, t.name), 1); }

// The result is never 0, so callers divide by it without a test. A family with algorithmPages
// ignores the region's own page size and goes by the option alone.
uint32_t TransferPage(const ProgramRules& rules, const ProgramOptions& o, const RegionLayout& bounds) {
  if (rules.algorithmPages) return o.algorithmPage ? o.algorithmPage : 512;
  return bounds.pageSize ? bounds.pageSize : 512;
}

// The pages [start, start + length) touches, from the page that holds start.
std::vector<uint32_t> PagesOf(uint32_t start, uint64_t length, uint32_t page) {
  std::vector<uint32_t> pages;
  if (length == 0 || page == 0) return pages;
  // Start 0x1234 with length 0x300 and pages of 0x200 gives 0x1200 and 0x1400, since the range
  // ends at 0x1534. The second condition stops at the top of the address space, where the narrowed
  // address would wrap to 0.
  for (uint64_t a = start - start % page; a < start + length && a < kAddressSpace; a += page)
    pages.push_back(static_cast<uint32_t>(a));
  return pages;
}

// Pages stepped from address itself (a whole-region erase starts on a page).
std::vector<uint32_t> PagesFrom(uint32_t address, uint64_t size, uint32_t page) {
  std::vector<uint32_t> pages;
  // Unlike PagesOf this does not align: address 0x300 with size 0x400 and pages of 0x200 gives
  // 0x300 and 0x500. A page size of 0 gives an empty list.
  for (uint64_t o = 0; o < size && page; o += page) pages.push_back(static_cast<uint32_t>(address + o));
  return pages;
}

// The parts of the segments in pages that hold anything but erased bytes, or,
// with the family's map, in the pages the map gives data (its 2 KiB pages, the
// non-secure alias sharing its page with the address below it).
std::vector<ImageSegment> DataPagesOnly(std::vector<ImageSegment> segments, uint32_t page,
                                        const PageMap* map = nullptr) {
  // The map counts in pages of its own size, so the caller's page size is dropped for the whole
  // function; a mix of the two would look up the wrong map byte.
  if (map) page = kFamilyMapPage;
  // The pages with data are gathered over all segments before anything is cut. Two segments can
  // share a page, and data in either one keeps the parts of both.
  std::set<uint64_t> data;
  for (const ImageSegment& s : segments)
    for (uint64_t at = s.address; at < s.End();) {
      // A chunk ends at the page boundary or the segment's end, whichever is nearer. With pages of
      // 0x200, a segment from 0x1F0 to 0x450 is walked as 0x1F0-0x200, 0x200-0x400 and
      // 0x400-0x450.
      const uint64_t pageEnd = std::min<uint64_t>((at / page + 1) * page, s.End());
      const auto from = s.bytes.begin() + static_cast<ptrdiff_t>(at - s.address);
      const bool used =
          map ? map->HasData(static_cast<uint32_t>((at & ~uint64_t{kFamilyMapAlias}) / page))
              : std::any_of(from, from + static_cast<ptrdiff_t>(pageEnd - at), [](uint8_t b) { return b != 0xFF; });
      if (used) data.insert(at / page);
      at = pageEnd;
    }
  // The spans kept, joined where they meet.
  std::vector<std::pair<uint64_t, uint64_t>> kept;
  for (const ImageSegment& s : segments)
    for (uint64_t at = s.address; at < s.End();) {
      const uint64_t pageEnd = std::min<uint64_t>((at / page + 1) * page, s.End());
      if (data.count(at / page)) {
        // Only spans that touch are joined. A segment 0-0x600 whose middle page of 0x200 is erased
        // leaves two spans, 0-0x200 and 0x400-0x600.
        if (!kept.empty() && kept.back().second == at)
          kept.back().second = pageEnd;
        else
          kept.emplace_back(at, pageEnd);
      }
      at = pageEnd;
    }
  // Every segment kept whole (an image without erased pages): the segments
  // themselves, not a copy of them.
  const bool whole = kept.size() == segments.size() &&
                     std::equal(kept.begin(), kept.end(), segments.begin(), [](const auto& k, const ImageSegment& s) {
                       return k.first == s.address && k.second == s.End();
                     });
  if (whole) return segments;
  std::vector<ImageSegment> out;
  out.reserve(kept.size());
  for (const ImageSegment& s : segments) {
    uint64_t at = s.address;
    while (at < s.End()) {
      const uint64_t pageEnd = std::min<uint64_t>((at / page + 1) * page, s.End());
      if (data.count(at / page)) {
        const auto from = s.bytes.begin() + static_cast<ptrdiff_t>(at - s.address);
        const auto to = s.bytes.begin() + static_cast<ptrdiff_t>(pageEnd - s.address);
        if (out.empty() || out.back().End() != at) {
          out.push_back({static_cast<uint32_t>(at), {}});
          // This pass starts a new piece at the same gaps as the pass that built kept, so the
          // piece just added and the span of the same index match. Reserving the span's full size
          // spares the inserts a reallocation. Changing the split rule in one pass alone would
          // break the pairing.
          const auto& span = kept[out.size() - 1];
          out.back().bytes.reserve(static_cast<size_t>(span.second - span.first));
        }
        out.back().bytes.insert(out.back().bytes.end(), from, to);
      }
      at = pageEnd;
    }
  }
  return out;
}

// Pieces the algorithm programs: whole words, erased bytes around the image's.
std::vector<ImageSegment> WordPieces(const std::vector<ImageSegment>& segments) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const ImageSegment& s : segments) {
    // A segment from 0x1002 to 0x1005 becomes the piece 0x1000 to 0x1008, with 0xFF at 0x1000,
    // 0x1001 and from 0x1005 on.
    const uint64_t from = s.address & ~uint64_t{3}, to = (s.End() + 3) & ~uint64_t{3};
    // Two segments can end up in the same word after rounding. Joined, they are written once with
    // the bytes of both; apart, each piece would carry 0xFF over the other's bytes. Comparing with
    // the last range alone relies on segments in ascending order.
    if (!ranges.empty() && from <= ranges.back().second)
      ranges.back().second = std::max(ranges.back().second, to);
    else
      ranges.emplace_back(from, to);
  }
  std::vector<ImageSegment> out;
  for (auto [from, to] : ranges) {
    to = std::min(to, kAddressSpace);
    out.push_back({static_cast<uint32_t>(from), Flatten(segments, static_cast<uint32_t>(from), to)});
  }
  return out;
}

// The kinds are tried in this order and the first region holding the byte wins. CONFIG and the
// external flashes are not in the list, so an address there gives null and callers fall back to
// another page size.
const RegionLayout* RegionHolding(const ChipLayout& layout, uint32_t address) {
  for (int kind : {kRegionAprom, kRegionAprom1, kRegionDataFlash, kRegionDataFlashInAprom, kRegionLdrom, kRegionSprom,
                   kRegionSprom1, kRegionSprom2, kRegionApromNs, kRegionApromNs1})
    if (const RegionLayout* r = layout.Find(kind); r && r->Contains(address, 1)) return r;
  return nullptr;
}

void Hex(std::string& out, uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  out += b;
}

// Folds consecutive pages into runs with an exclusive end: 0, 200, 400 and 1000 (hex) with a unit
// of 200 print as "0-600,1000-1200". Only neighbours in the list are folded, so the order of the
// pages shows in the text.
std::string Runs(const std::vector<uint32_t>& pages, uint32_t unit) {
  std::string out;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i + 1;
    while (j < pages.size() && uint64_t(pages[j]) == uint64_t(pages[j - 1]) + unit) ++j;
    if (!out.empty()) out += ",";
    Hex(out, pages[i]);
    out += "-";
    Hex(out, uint64_t(pages[j - 1]) + unit);
    i = j;
  }
  return out.empty() ? "none" : out;
}

// Prints start and length, not start and end: 0x200 bytes at 0x1000 read "1000+200".
std::string Ranges(const std::vector<ImageSegment>& segments) {
  std::string out;
  for (const ImageSegment& s : segments) {
    if (!out.empty()) out += ",";
    Hex(out, s.address);
    out += "+";
    Hex(out, s.bytes.size());
  }
  return out.empty() ? "none" : out;
}

}  // namespace

const std::vector<RegionTexts>& CommonRegionTexts() { return kCommonTexts; }

const RegionTexts& RegionTextsOf(const ProgramRules& rules, int kind) { return TextsOf(rules, kind); }

std::string RegionNotPresentText(const ProgramRules& rules, int kind, const std::string& name) {
  std::string text = "Region not present on this chip: it has no " + name + " as it is set now.";
  const RegionTexts& t = TextsOf(rules, kind);
  // A row reached through an alias or the fallback may name another region, so its text is added
  // only when the row is the kind's own.
  if (t.kind == kind && t.missing.id) text += " " + Text(t.missing.id, t.missing.name);
  return text;
}

std::string VerifyFailureText(const ProgramRules& rules, int kind) {
  // Answered before the table is asked, because a kind without a row would get the text of the
  // first row.
  if (kind == kRegionConfig) return QFLOW_TEXT(IDS_FAILED_TO_VERIFY_CONFIG);
  const RegionTexts& t = TextsOf(rules, kind);
  return Text(t.verify.id, t.verify.name);
}

// Gives back segments that are non-empty, ascending and apart by at least one byte, which the code
// below relies on when it takes front() as the start and back().End() as the end. Where segments
// overlap, the one with the higher start wins, and of equal starts the later one in the input.
// 0x10 bytes at 0x100 and 0x10 bytes at 0x108 become 0x18 bytes at 0x100, the second's bytes from
// 0x108 on.
std::vector<ImageSegment> NormalizeSegments(std::vector<ImageSegment> segments) {
  // Callers take an empty result to mean an image without data, so a segment without bytes must
  // not survive.
  std::erase_if(segments, [](const ImageSegment& s) { return s.bytes.empty(); });
  // The sort has to be stable: among equal addresses the input order decides whose bytes end on
  // top.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const ImageSegment& a, const ImageSegment& b) { return a.address < b.address; });
  std::vector<ImageSegment> out;
  for (ImageSegment& s : segments) {
    if (out.empty() || s.address > out.back().End()) {
      out.push_back(std::move(s));
      continue;
    }
    ImageSegment& last = out.back();
    const size_t at = s.address - last.address;
    // Grows only. A segment lying inside the last one overwrites its middle and must not cut off
    // the tail.
    if (at + s.bytes.size() > last.bytes.size()) last.bytes.resize(at + s.bytes.size());
    std::copy(s.bytes.begin(), s.bytes.end(), last.bytes.begin() + static_cast<ptrdiff_t>(at));
  }
  return out;
}

// Makes one segment out of the whole span, gaps filled with 0xFF, so widely spaced segments cost
// memory for the space between them. Words are counted from the first address, whether or not that
// address is a multiple of 4.
std::vector<ImageSegment> BigEndianWordImage(const std::vector<ImageSegment>& segments) {
  const std::vector<ImageSegment> joined = NormalizeSegments(segments);
  if (joined.empty()) return {};
  const uint32_t first = joined.front().address;
  const uint64_t end = joined.back().End();
  std::vector<uint8_t> bytes(static_cast<size_t>((end - first + 3) & ~uint64_t(3)), 0xFF);
  for (const ImageSegment& s : joined) std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin() + (s.address - first));
  return {ImageSegment{first, BigEndianWordBytes(std::move(bytes))}};
}

std::vector<uint8_t> BigEndianWordBytes(std::vector<uint8_t> bytes) {
  // Padding comes before the swap, so the fill ends up in front of a short last word's bytes: 01
  // 02 03 04 05 becomes 04 03 02 01 FF FF FF 05.
  bytes.resize((bytes.size() + 3) & ~size_t(3), 0xFF);
  for (size_t i = 0; i < bytes.size(); i += 4)
    std::reverse(bytes.begin() + static_cast<ptrdiff_t>(i), bytes.begin() + static_cast<ptrdiff_t>(i + 4));
  return bytes;
}

std::vector<ImageSegment> SegmentsOf(const CHexBinFile& image) {
  if (!image.IsLoaded()) return {};
  // The stated length and the buffer can differ; the smaller bounds each read below.
  const size_t n = std::min<size_t>(image.m_length, image.m_data.size());
  std::vector<ImageSegment> out;
  // An image without a segment table is one run of bytes that starts at 0.
  if (image.m_segmentCount == 0) {
    if (n) out.push_back({0, std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + n)});
    return out;
  }
  for (uint32_t i = 0; i < image.m_segmentCount && i < CHexBinFile::kMaxSegments; ++i) {
    // Table entries are addresses, while m_data[0] stands for m_start. With m_start 0x1000, an
    // entry at 0x1200 of length 0x100 takes the buffer's bytes 0x200 to 0x300.
    const uint64_t from = image.m_segmentStart[i], to = from + image.m_segmentLength[i];
    // An entry that starts below m_start is left out whole; the subtraction below would wrap for
    // it.
    if (from < image.m_start) continue;
    const uint64_t a = from - image.m_start, b = std::min<uint64_t>(to - image.m_start, n);
    if (a >= b) continue;
    out.push_back(
        {static_cast<uint32_t>(from), std::vector<uint8_t>(image.m_data.begin() + static_cast<ptrdiff_t>(a),
                                                           image.m_data.begin() + static_cast<ptrdiff_t>(b))});
  }
  return NormalizeSegments(std::move(out));
}

// Gives the same segments as SegmentsOf but takes the buffer over instead of copying when the
// image is a single run. After that the image's m_data is empty while its lengths and segment
// table still stand, so it must not be read again as an image. On the fallback to SegmentsOf the
// image stays as it was.
std::vector<ImageSegment> TakeSegments(CHexBinFile& image) {
  if (!image.IsLoaded()) return {};
  const size_t n = std::min<size_t>(image.m_length, image.m_data.size());
  const bool oneRun =
      image.m_segmentCount == 0 ||
      (image.m_segmentCount == 1 && image.m_segmentStart[0] == image.m_start && image.m_segmentLength[0] >= n);
  if (!oneRun || n == 0) return SegmentsOf(image);
  std::vector<uint8_t> bytes = std::move(image.m_data);
  // A moved-from vector is valid but its contents are unspecified; this makes it empty for
  // certain.
  image.m_data.clear();
  bytes.resize(n);
  std::vector<ImageSegment> out;
  out.push_back({image.m_segmentCount == 0 ? 0 : image.m_start, std::move(bytes)});
  return out;
}

// Cuts the window from start to end out of the segments, with 0xFF where none has bytes. Parts
// outside the window are clipped, and an end at or below start gives an empty vector.
std::vector<uint8_t> Flatten(const std::vector<ImageSegment>& segments, uint32_t start, uint64_t end) {
  std::vector<uint8_t> out(end > start ? static_cast<size_t>(end - start) : 0, 0xFF);
  for (const ImageSegment& s : segments) {
    const uint64_t from = std::max<uint64_t>(s.address, start), to = std::min<uint64_t>(s.End(), end);
    if (from >= to) continue;
    std::copy(s.bytes.begin() + static_cast<ptrdiff_t>(from - s.address),
              s.bytes.begin() + static_cast<ptrdiff_t>(to - s.address),
              out.begin() + static_cast<ptrdiff_t>(from - start));
  }
  return out;
}

// Takes the first image of the kind out of the list and returns its bytes. No such image gives
// nullopt, while an image without bytes gives an empty vector.
std::optional<std::vector<uint8_t>> TakeImageBytes(std::vector<RegionImage>& images, int kind) {
  const auto it = std::find_if(images.begin(), images.end(), [&](const RegionImage& i) { return i.kind == kind; });
  if (it == images.end()) return std::nullopt;
  // A hex image starts at its first segment's address. Other images start at 0, so a gap before
  // their first segment comes back as 0xFF bytes and offsets in the result stay those of the
  // image.
  const uint32_t from = it->hex && !it->segments.empty() ? it->segments.front().address : 0;
  std::vector<uint8_t> bytes = Flatten(it->segments, from, it->segments.empty() ? from : it->segments.back().End());
  images.erase(it);
  return bytes;
}

const RegionLayout* RegionBounds(const ChipLayout& layout, int kind) {
  // Data flash is the separate one when the part has it, else the one inside APROM.
  if (kind == kRegionDataFlash || kind == kRegionDataFlashInAprom) {
    // The region returned can be of another kind than the one asked for. That is why a placed
    // image's kind and its bounds' kind can differ, and later code picks between them on purpose.
    if (const RegionLayout* r = layout.Find(kRegionDataFlash)) return r;
    return layout.Find(kRegionDataFlashInAprom);
  }
  return layout.Find(kind);
}

// Gives each image its span on the chip and moves its segments to chip addresses, in the order of
// the input. It throws with the family's text when the chip lacks the region or the image does not
// fit. The placing depends on o.program: with it the data decides the span, without it the
// region's offset or a span of the image's own does.
std::vector<PlacedImage> PlaceImages(const ProgramRules& rules, const ChipLayout& layout,
                                     const std::vector<RegionImage>& images, const ProgramOptions& o) {
  std::vector<PlacedImage> out;
  for (const RegionImage& image : images) {
    const RegionTexts& t = TextsOf(rules, image.kind);
    const RegionLayout* b = RegionBounds(layout, image.kind);
    if (!b) Throw(t.missing.id ? t.missing : t.exceeds);
    const uint64_t regionEnd = uint64_t(b->base) + b->size;
    PlacedImage p;
    p.kind = image.kind;
    p.name = image.name;
    p.bounds = *b;
    p.pageMap = image.pageMap;
    p.namedRanges = image.namedRanges;
    p.fileList = image.namedRanges && !image.hex;
    const auto offset = o.offsets.find(image.kind);
    // An offset beyond the region is cut to its size, so from lies at most at the region's end and
    // does not reach into a neighbour.
    const uint32_t from = b->base + (offset == o.offsets.end() ? 0 : std::min(offset->second, b->size));
    p.eraseFrom = from;
    // The image's ranges at their chip addresses; the span's start in `start`.
    auto placeSegments = [&](uint32_t& start) {
      std::vector<ImageSegment> segments = NormalizeSegments(image.segments);
      // An image without bytes is refused only when programming, and only if the family has a text
      // for it. Otherwise it passes on as an empty span.
      if (segments.empty() && o.program && t.cannotLoad.id) Throw(t.cannotLoad);
      uint64_t shift = 0;
      if (image.hex) {
        // An empty hex image counts as starting at 0, so it passes only when the region, after the
        // shift below, holds that address. With an LDROM of 0x1000 bytes at 0x100000 on such a
        // part, an image linked at 0x200 is placed at 0x100200.
        const uint32_t first = segments.empty() ? 0 : segments.front().address;
        // An LDROM image linked at 0 goes to the LDROM's base where the part allows it.
        if (image.kind == kRegionLdrom && layout.record.ldromRelative && first < b->size) shift = b->base;
        const uint64_t at = first + shift;
        if (at < b->base || at >= regionEnd)
          throw CICEException(TextWithNumber(t.outOfRange.id, t.outOfRange.name, first | image.clearedStartBits), 1);
        start = static_cast<uint32_t>(at);
      } else {
        // A start of 0 means none was given. Segments of these images are relative to the start:
        // one at 0x10 in an image starting at 0x2000 goes to 0x2010.
        start = image.start ? image.start : from;
        shift = start;
      }
      for (ImageSegment& s : segments) {
        // Tested in 64 bits before the address is narrowed; a wrapped address would look like a
        // valid low one.
        if (s.End() + shift > kAddressSpace) Throw(t.exceeds);
        s.address = static_cast<uint32_t>(s.address + shift);
      }
      return segments;
    };
    if (!o.program) {
      p.start = from;
      // A region reaching the top of the address space ends at 2^32, which the 32-bit end cannot
      // hold; it would become 0 and turn the span inside out.
      p.end = static_cast<uint32_t>(std::min(regionEnd, kAddressSpace - 1));
      if (image.length) {
        // A span of its own: from the image's start for its length.
        p.start = image.start ? image.start : from;
        if (!b->Contains(p.start, image.length)) Throw(t.exceeds);
        p.end = p.start + image.length;
      }
      const auto& alone = rules.rangesErasedAlone;
      const bool ranges = std::any_of(image.segments.begin(), image.segments.end(),
                                      [](const ImageSegment& s) { return !s.bytes.empty(); });
      if (image.namedRanges && ranges && std::find(alone.begin(), alone.end(), image.kind) != alone.end()) {
        // Its ranges alone are erased and checked, as a program would place
        // them: the chip's bytes below and between them stay.
        uint32_t start = 0;
        // Only the segments carry the ranges. The placed start and end keep the span set above, so
        // code that looks at those two still sees the whole of it.
        p.segments = placeSegments(start);
        const uint64_t end = p.segments.empty() ? start : p.segments.back().End();
        if (!b->Contains(start, end - start)) Throw(t.exceeds);
      }
      out.push_back(std::move(p));
      continue;
    }
    std::vector<ImageSegment> segments = placeSegments(p.start);
    uint64_t end = segments.empty() ? p.start : segments.back().End();
    // A length given with the image can stretch the span past the last byte of data but does not
    // shorten it.
    if (image.length) end = std::max<uint64_t>(end, uint64_t(p.start) + image.length);
    bool closed = image.kind == kRegionSprom && o.spromLastByte.has_value();
    uint8_t lastByte = closed ? *o.spromLastByte : 0xFF;
    // A closing byte given for the region's kind overrides the SPROM one.
    if (const auto own = o.lastBytes.find(image.kind); own != o.lastBytes.end()) {
      closed = true;
      lastByte = own->second;
    }
    // An image that sticks out of its region is left as it is, so that the check below refuses it.
    // Padding would otherwise shorten its last segment to the region's end and hide the overrun.
    if (closed && !segments.empty() && p.start >= b->base && end <= regionEnd) {
      // The SPROM then runs to its end, closed by the byte.
      ImageSegment& last = segments.back();
      // With a region of 0x1000 bytes and 0x100 bytes of data at its base, the segment grows to
      // 0x1000 bytes: the data, 0xFF up to 0xFFE, and the closing byte at 0xFFF.
      last.bytes.resize(static_cast<size_t>(regionEnd - last.address), 0xFF);
      last.bytes.back() = lastByte;
      end = regionEnd;
    }
    if (!b->Contains(p.start, end - p.start)) Throw(t.exceeds);
    p.end = static_cast<uint32_t>(end);
    p.segments = std::move(segments);
    // A whole-region erase reaches down to where the image begins.
    const uint32_t page = o.eraseUnit ? o.eraseUnit : TransferPage(rules, o, *b);
    // For an offset at 0x4000 and an image starting at 0x2345 with pages of 0x200, the erase
    // begins at 0x2200. An image starting above the offset leaves the erase at the offset.
    p.eraseFrom = std::min(from, p.start - p.start % page);
    out.push_back(std::move(p));
  }
  return out;
}

// For an image with named ranges this is where its first data lies, not where its span begins. The
// clamp keeps the answer inside the placed span.
uint32_t ListStart(const PlacedImage& p) {
  if (!p.namedRanges || p.segments.empty()) return p.start;
  return std::clamp(p.segments.front().address, p.start, p.end);
}

// Gives the index just behind the last program or verify step of the kind, fit for an insertion
// there, or nullopt when the plan has none. Inserting steps at or before that place makes an index
// taken earlier stale.
std::optional<size_t> AfterProgramSteps(const ProgramPlan& plan, int kind) {
  std::optional<size_t> after;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    if (const auto* p = std::get_if<step::Program>(&s); p && p->kind == kind) after = i + 1;
    if (const auto* v = std::get_if<step::Verify>(&s); v && v->kind == kind) after = i + 1;
  }
  return after;
}

namespace {

// A compare of the images with the chip: each placed as a program would place
// it, read back and compared where it has bytes.
// The compare of an area written with the CONFIG words, by its own failure
// text (the CONFIG one where it has none).
step::Verify AreaVerify(const ProgramRules& rules, const AreaWrite& a, uint32_t unit, uint64_t done, uint64_t total) {
  return step::Verify{
      kRegionArea,
      a.name,
      a.address,
      a.address,
      static_cast<uint32_t>(a.bytes.size()),
      unit,
      {{a.address, a.bytes}},
      done,
      total,
      a.verifyFailure.id ? Text(a.verifyFailure.id, a.verifyFailure.name) : VerifyFailureText(rules, kRegionConfig)};
}

// Widens the kind's span in spans to take the image in.
void NoteImageSpan(std::map<int, RegionSpan>& spans, const PlacedImage& p) {
  // A length of 0 would otherwise pull the span out to an address that holds no data.
  if (p.Length() == 0) return;
  const auto [at, added] = spans.try_emplace(p.kind, RegionSpan{p.start, p.Length()});
  if (added) return;
  RegionSpan& span = at->second;
  // The end is worked out before span.address moves, as it depends on the old start. 0x100 bytes
  // at 0x1000 and 0x80 bytes at 0x3000 join to 0x2080 bytes at 0x1000, the gap included.
  const uint64_t end = std::max(uint64_t(span.address) + span.length, uint64_t(p.end));
  span.address = std::min(span.address, p.start);
  span.length = end - span.address;
}

ProgramPlan PlanCompare(const ProgramRules& rules, ProgramPlan plan, const std::vector<RegionImage>& images,
                        const ProgramOptions& o) {
  // The images have to be placed by their data, as in a program run, so the options are copied and
  // o.program forced on. The closing bytes are dropped because the padding they bring is not in
  // the file and would be compared with the chip.
  ProgramOptions placing = o;
  placing.program = true;
  placing.erase = false;
  placing.config.reset();
  placing.spromLastByte.reset();
  placing.lastBytes.clear();
  const std::vector<PlacedImage> placed = PlaceImages(rules, plan.layout, images, placing);
  for (const PlacedImage& p : placed) NoteImageSpan(plan.imageSpans, p);
  auto& steps = plan.steps;
  steps.push_back(step::Prepare{});
  steps.push_back(step::LoadAlgorithm{});
  steps.push_back(step::ShowProgress{});
  uint64_t total = 0, done = 0;
  // Summed up before any step is made, since each step carries the final total beside its own
  // start.
  for (const PlacedImage& p : placed) total += p.Length();
  for (const AreaWrite& a : o.compareAreas) total += a.bytes.size();
  for (const PlacedImage& p : placed) {
    const uint32_t unit = TransferPage(rules, placing, p.bounds);
    steps.push_back(step::Verify{p.kind, p.name, rules.readBackFromBase ? p.bounds.base : p.start, p.start, p.Length(),
                                 unit, p.pageMap ? DataPagesOnly(p.segments, unit) : p.segments, done, total,
                                 VerifyFailureText(rules, p.kind)});
    done += p.Length();
  }
  // An area the chip keeps outside its regions: its bytes read where the
  // file puts them, or a compare would call any file a match.
  for (const AreaWrite& a : o.compareAreas) {
    const RegionLayout* holder = RegionHolding(plan.layout, a.address);
    const uint32_t unit = TransferPage(rules, placing, holder ? *holder : RegionLayout{});
    steps.push_back(AreaVerify(rules, a, unit, done, total));
    done += a.bytes.size();
  }
  plan.uninitAtExit = rules.uninitAtExit;
  if (rules.release) {
    const ReleaseRule& r = *rules.release;
    steps.push_back(
        step::Release{r.uninitFunction, r.controllerWord, {r.resetMethod, r.resetType, o.batch ? 1 : 0, 0}});
  }
  return plan;
}

}  // namespace

namespace {

// A blank check made after an erase leaves refuse clear; only the reads of one-time words set it.
bool IsOneTimeCheck(const Step& s) {
  const auto* check = std::get_if<step::BlankCheck>(&s);
  return check && check->refuse;
}

// The chip's reads of its one-time words go before the steps of the regions
// on ports: a word written with another value refuses the run, and the
// board's flash would already be erased and written. The chip is prepared
// and its algorithm loaded for them (a port's algorithm takes its RAM after,
// and the chip's own steps load theirs again); the reads leave the chip's
// own steps, with the load placed before a whole-chip erase only for them.
std::vector<Step> OneTimeChecksFirst(std::vector<Step>& chipSteps, std::vector<Step> portSteps) {
  // Returns the steps that go in front of the chip's own and takes the checks out of chipSteps.
  // Without such a check chipSteps stays untouched and the port steps are returned as they came.
  const auto firstCheck = std::find_if(chipSteps.begin(), chipSteps.end(), IsOneTimeCheck);
  if (firstCheck == chipSteps.end()) return portSteps;
  std::vector<Step> lead;
  // These are copied, not moved: the chip's own steps run after the port's algorithm has taken the
  // RAM and need their preparation again.
  for (auto at = chipSteps.begin(); at != firstCheck; ++at)
    if (std::holds_alternative<step::Prepare>(*at) || std::holds_alternative<step::LoadAlgorithm>(*at) ||
        std::holds_alternative<step::Family>(*at))
      lead.push_back(*at);
  if (std::none_of(lead.begin(), lead.end(), [](const Step& s) { return std::holds_alternative<step::Prepare>(s); }))
    lead.insert(lead.begin(), step::Prepare{});
  if (std::none_of(lead.begin(), lead.end(),
                   [](const Step& s) { return std::holds_alternative<step::LoadAlgorithm>(s); }))
    lead.push_back(step::LoadAlgorithm{});
  // The checks are copied out before the erasures below remove them from chipSteps.
  std::copy_if(chipSteps.begin(), chipSteps.end(), std::back_inserter(lead), IsOneTimeCheck);
  auto checks = std::find_if(chipSteps.begin(), chipSteps.end(), IsOneTimeCheck);
  const auto end = std::find_if_not(checks, chipSteps.end(), IsOneTimeCheck);
  // Load, check, chip erase loses the load together with the check, because the load served the
  // check alone. In load, check, page erase the load stays, since the page erase runs on that
  // algorithm.
  const bool loadedForChecks = checks != chipSteps.begin() &&
                               std::holds_alternative<step::LoadAlgorithm>(*std::prev(checks)) &&
                               end != chipSteps.end() && std::holds_alternative<step::ChipErase>(*end);
  chipSteps.erase(loadedForChecks ? std::prev(checks) : checks, end);
  // Picks up checks that did not stand in one row with the first.
  std::erase_if(chipSteps, IsOneTimeCheck);
  lead.insert(lead.end(), std::make_move_iterator(portSteps.begin()), std::make_move_iterator(portSteps.end()));
  return lead;
}

// The port's settings for a region kind, or null for a region of the chip itself. The pointer
// refers into o, which must outlive its use.
const PortRegion* PortOf(const ProgramOptions& o, int kind) {
  for (const PortRegion& r : o.portRegions)
    if (r.kind == kind) return &r;
  return nullptr;
}

// The steps of the regions on ports of their own: each image's units erased
// (as far as the port's erase span goes), its pieces programmed and compared;
// erase only: the span read and checked erased; a compare: read and compared.
std::vector<Step> PortSteps(const ProgramRules& rules, const ChipLayout& layout, const std::vector<RegionImage>& images,
                            const ProgramOptions& o, std::map<int, RegionSpan>& imageSpans) {
  std::vector<Step> steps;
  if (images.empty()) return steps;
  // Each image placed by its data, whatever the run does with it.
  ProgramOptions placing = o;
  placing.program = true;
  placing.erase = false;
  // An image without data (an erase of the port's span alone) stands for its
  // span from the region's offset.
  std::vector<RegionImage> withData;
  std::vector<PlacedImage> placed;
  for (const RegionImage& image : images) {
    // Images without data are kept away from PlaceImages: with o.program forced on it may throw
    // the family's text for an image that cannot be loaded.
    if (!NormalizeSegments(image.segments).empty()) {
      withData.push_back(image);
      continue;
    }
    const RegionLayout* b = RegionBounds(layout, image.kind);
    if (!b) Throw(TextsOf(rules, image.kind).exceeds);
    PlacedImage p;
    p.kind = image.kind;
    p.name = image.name;
    p.bounds = *b;
    const auto offset = o.offsets.find(image.kind);
    // Equal start and end make the length 0, so the image adds nothing to program or compare. Its
    // erase units come from the port's eraseLength or eraseDevice.
    p.start = p.end = b->base + (offset == o.offsets.end() ? 0 : offset->second);
    placed.push_back(std::move(p));
  }
  for (PlacedImage& p : PlaceImages(rules, layout, withData, placing)) placed.push_back(std::move(p));
  for (const PlacedImage& p : placed) NoteImageSpan(imageSpans, p);
  std::vector<Step> keeps, erases, restores, programs, checks;
  uint64_t eraseTotal = 0, total = 0;
  struct Span {
    const PlacedImage* p;
    const PortRegion* port;
    std::vector<uint32_t> units;
  };
  // Each entry points into placed, which must not grow or be reordered from here on.
  std::vector<Span> spans;
  for (const PlacedImage& p : placed) {
    // Dereferenced without a test: the function is to be given only images whose kind has a port,
    // which is how PlanProgram sorts them.
    const PortRegion& port = *PortOf(o, p.kind);
    Span s{&p, &port, {}};
    uint64_t end = p.end;
    // With units of 0x1000, an image from 0x1800 to 0x2100 takes the units 0x1000 and 0x2000. An
    // eraseLength of 0x4000 moves the end to 0x5800 and makes it five units, 0x1000 to 0x5000. A
    // shorter eraseLength than the image has no effect.
    if (port.eraseLength) end = std::max<uint64_t>(end, uint64_t(p.start) + *port.eraseLength);
    uint64_t first = p.start - p.start % port.eraseUnit;
    // A whole-device erase counts from address 0, not from the image, and still covers an image
    // that runs past the stated size.
    if (port.eraseDevice) {
      first = 0;
      end = std::max<uint64_t>(end, *port.eraseDevice);
    }
    for (uint64_t a = first; a < end && a < kAddressSpace; a += port.eraseUnit)
      s.units.push_back(static_cast<uint32_t>(a));
    eraseTotal += uint64_t(s.units.size()) * port.eraseUnit;
    total += p.Length();
    spans.push_back(std::move(s));
  }
  uint64_t erased = 0, done = 0;
  for (const Span& s : spans) {
    const PlacedImage& p = *s.p;
    const PortRegion& port = *s.port;
    if (o.compareOnly) {
      steps.push_back(step::Verify{p.kind, p.name, p.start, p.start, p.Length(), port.pageSize, p.segments, done, total,
                                   VerifyFailureText(rules, p.kind)});
      done += p.Length();
      continue;
    }
    // A port's own choice wins over the run's option; only an unset one follows the run.
    const bool erase = port.erase.value_or(o.erase), compare = port.compare.value_or(o.verify);
    if (erase && o.program && o.partialErase && port.keepAround && !s.units.empty()) {
      // The head and tail of the erased units go back after the erase.
      const uint64_t to = std::min<uint64_t>(uint64_t(s.units.back()) + port.eraseUnit, kAddressSpace);
      // For an image from 0x1800 to 0x2100 in units of 0x1000, the edges are 0x1000-0x1800 and
      // 0x2100-0x3000. An edge that is empty, as when the image starts on a unit, is skipped
      // below.
      const std::pair<uint64_t, uint64_t> edges[] = {{s.units.front(), p.start}, {p.end, to}};
      for (const auto& [from, end] : edges) {
        if (end <= from) continue;
        const uint32_t length = static_cast<uint32_t>(end - from);
        keeps.push_back(step::Keep{p.kind, p.name, static_cast<uint32_t>(from), length, port.pageSize});
        // The 0xFF bytes only give the piece its length; the keep flag set below marks it as one
        // to be filled with the bytes read before the erase. It carries 0 of 0 because it has no
        // share in the progress.
        step::Program back{
            p.kind, p.name, static_cast<uint32_t>(from), std::vector<uint8_t>(length, 0xFF), port.pageSize, 0, 0};
        back.keep = true;
        restores.push_back(std::move(back));
      }
    }
    if (erase && !s.units.empty()) {
      erases.push_back(step::Erase{p.kind, p.name, s.units.front(),
                                   static_cast<uint32_t>(s.units.size() * port.eraseUnit), s.units, port.eraseUnit,
                                   erased, eraseTotal, rules.traceErase});
      erased += uint64_t(s.units.size()) * port.eraseUnit;
    }
    if (o.program) {
      for (const ImageSegment& piece : p.segments)
        programs.push_back(step::Program{p.kind, p.name, piece.address, piece.bytes, port.pageSize,
                                         done + (piece.address - p.start), total});
      // Put in the same list as the pieces, so each image is compared right after it is written
      // and before the next one.
      if (compare && port.verify)
        programs.push_back(step::Verify{p.kind, p.name, p.start, p.start, p.Length(), port.pageSize, p.segments, done,
                                        total, VerifyFailureText(rules, p.kind)});
    } else if (erase && compare && !s.units.empty() && !(port.blankCheckImage && !p.Length())) {
      // With blankCheckImage only the image's own span must read erased, and an image without
      // length has nothing to check. Otherwise the whole units erased are read, from the first
      // unit on.
      const uint32_t from = port.blankCheckImage ? p.start : s.units.front();
      const uint32_t size = port.blankCheckImage ? static_cast<uint32_t>(p.Length())
                                                 : static_cast<uint32_t>(s.units.size() * port.eraseUnit);
      checks.push_back(
          step::BlankCheck{p.kind, p.name, from, size, from, port.pageSize, 0, size, VerifyFailureText(rules, p.kind)});
    }
    done += p.Length();
  }
  // The order of the lists matters. The edges are read before any port's erase, and they go back
  // only after all erases, so that units shared by two images do not lose them again.
  steps.insert(steps.end(), keeps.begin(), keeps.end());
  steps.insert(steps.end(), erases.begin(), erases.end());
  steps.insert(steps.end(), restores.begin(), restores.end());
  steps.insert(steps.end(), programs.begin(), programs.end());
  steps.insert(steps.end(), checks.begin(), checks.end());
  return steps;
}

}  // namespace

// Plans a whole run. When no image is on a port it hands everything to PlanChip unchanged.
// Otherwise the chip's own plan is made first, although its steps come last, because PortSteps
// adds to its image spans and OneTimeChecksFirst takes the checks out of its steps.
ProgramPlan PlanProgram(const FamilyDescription& given, const ChipLayout& chip, const std::vector<RegionImage>& all,
                        const ProgramOptions& o) {
  // The regions on ports of their own lead the plan; the chip's own follow.
  // Images are copied apart only when some are on ports: each copy of a big
  // image is fresh memory to fault in while the chip waits.
  if (std::none_of(all.begin(), all.end(), [&](const RegionImage& image) { return PortOf(o, image.kind); }))
    return PlanChip(given, chip, all, o);
  std::vector<RegionImage> images, onPorts;
  for (const RegionImage& image : all) (PortOf(o, image.kind) ? onPorts : images).push_back(image);
  ProgramPlan plan;
  // No step is planned for the chip itself, and images of its own regions are passed over; the
  // layout is still filled in for whoever reads the plan.
  if (o.leaveChip) {
    plan.layout = chip;
  } else if (given.program.chipEraseNeedsChipRegion && o.erase && !o.partialErase && images.empty() && !o.config &&
             o.areas.empty()) {
    // Nothing of the chip's own is chosen: its erase takes no page of it.
    ProgramOptions chipSide = o;
    // A partial erase erases only what is chosen, and with no image and no CONFIG words PlanChip
    // finds no page to erase.
    chipSide.partialErase = true;
    plan = PlanChip(given, chip, images, chipSide);
  } else {
    plan = PlanChip(given, chip, images, o);
  }
  std::vector<Step> first = PortSteps(given.program, chip, onPorts, o, plan.imageSpans);
  if (!first.empty()) first = OneTimeChecksFirst(plan.steps, std::move(first));
  plan.steps.insert(plan.steps.begin(), first.begin(), first.end());
  return plan;
}

// Works out the CONFIG words a whole-chip erase leaves. The family's chipEraseKeep is asked first;
// chipEraseWords is asked only if that gives nothing and the erase is not a command of the
// family's own; the erased words are the last resort.
std::array<uint32_t, 4> ChipWordsAfterErase(const FamilyDescription& d, const ChipLayout& chip,
                                            const ProgramOptions& o) {
  std::array<uint32_t, 4> words = d.program.configErased;
  std::optional<std::vector<uint32_t>> kept;
  if (d.program.chipEraseKeep) kept = d.program.chipEraseKeep(chip, o);
  // A family whose erase is a command of its own says nothing of the words it
  // leaves but by its erased ones.
  if (!kept && d.chipEraseWords && !d.flashChipErase && !d.runChipErase) kept = d.chipEraseWords(chip);
  // A shorter list replaces only the leading words, and the others keep their erased value. Words
  // past the fourth are ignored.
  if (kept) std::copy_n(kept->begin(), std::min(kept->size(), words.size()), words.begin());
  return words;
}

// Works in stages: settle the options, family and layout; place the images; add the erase; add
// programming with its compares, or the blank checks of an erase-only run; add the final reset or
// release. The one-time reads are slipped in once the list exists, because their place depends on
// the steps already there.
ProgramPlan PlanChip(const FamilyDescription& given, const ChipLayout& chip, const std::vector<RegionImage>& images,
                     const ProgramOptions& asked) {
  // A chip without a whole-chip erase has its pages erased instead.
  ProgramOptions pages;
  if (given.program.noChipErase && asked.erase && !asked.partialErase) {
    pages = asked;
    pages.partialErase = true;
  }
  const ProgramOptions& o = pages.partialErase ? pages : asked;
  // The plan follows the kind of chip it is made for.
  FamilyDescription chipKind;
  if (given.forChip) {
    chipKind = given;
    // The callback changes the copy, so the family's shared description stays as it was. From here
    // on the rules must be read from d, not from given.
    given.forChip(chipKind, chip);
  }
  const FamilyDescription& d = given.forChip ? chipKind : given;
  const ProgramRules& rules = d.program;
  ProgramPlan plan;
  plan.layout = chip;
  if (rules.layoutFor) {
    // The regions as the CONFIG words the operation leaves place them: those
    // it writes, or those its whole-chip erase leaves.
    const bool chipErased = o.erase && !o.partialErase;
    // CONFIG words given in an erase-only run are going to be erased, so the layout follows the
    // erased value, not the words given. Without words, a whole-chip erase asks
    // ChipWordsAfterErase, and any other run keeps the words the chip has now.
    const std::array<uint32_t, 4> words = o.config     ? (o.program ? *o.config : kErasedWords)
                                          : chipErased ? ChipWordsAfterErase(d, chip, o)
                                                       : chip.config;
    if (!rules.layoutFor(chip, words, plan.layout)) QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
    // The words place the regions; the algorithms run where they run on the
    // chip as it is now.
    plan.layout.ramBase = chip.ramBase;
    plan.layout.ramSize = chip.ramSize;
  }
  const ChipLayout& layout = plan.layout;
  // A compare leaves here, so none of the erase and program rules below apply to it.
  if (o.compareOnly) return PlanCompare(rules, std::move(plan), images, o);
  std::vector<PlacedImage> placed = PlaceImages(rules, layout, images, o);
  for (const PlacedImage& p : placed) NoteImageSpan(plan.imageSpans, p);
  // The family's own map of the pages to program; one without data pages
  // leaves the images whole.
  std::optional<PageMap> familyMap;
  if (rules.pageMap && o.program) {
    PageMap m;
    if (rules.pageMap(layout, placed, m) && m.dataPages) familyMap = m;
  }
  auto mapped = [&](int kind) {
    return familyMap &&
           std::find(rules.pageMapRegions.begin(), rules.pageMapRegions.end(), kind) != rules.pageMapRegions.end();
  };
  // Kinds not listed rank behind all listed ones, and the stable sort keeps images of equal rank
  // in the order they were given.
  if (!rules.programOrder.empty()) {
    auto rank = [&](const PlacedImage& p) {
      const auto at = std::find(rules.programOrder.begin(), rules.programOrder.end(), p.kind);
      return at - rules.programOrder.begin();
    };
    std::stable_sort(placed.begin(), placed.end(),
                     [&](const PlacedImage& a, const PlacedImage& b) { return rank(a) < rank(b); });
  }
  // A family can ask for this check even when nothing is erased, in which case the run only reads
  // whether the regions are blank.
  const bool eraseOnlyCheck = !o.program && o.verify && (o.erase || rules.checkErasedWithoutErase);
  const RegionLayout* config = layout.Find(kRegionConfig);
  // A chip that keeps its CONFIG words from this debugger (a side without
  // secure access) has none to check after a whole erase.
  const bool checkConfig =
      eraseOnlyCheck && rules.blankCheckConfig && (o.config || (!o.partialErase && config != nullptr));
  // After this line config is not null whenever o.config or checkConfig holds. The erase, program
  // and check stages dereference it on the strength of that.
  if ((o.config || checkConfig) && !config) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  const RegionLayout* aprom = layout.Find(kRegionAprom);
  const uint32_t apromPage = rules.algorithmPages       ? TransferPage(rules, o, RegionLayout{})
                             : aprom && aprom->pageSize ? aprom->pageSize
                                                        : 512;
  auto page = [&](const RegionLayout& r) { return TransferPage(rules, o, r); };
  // The one-time words the run writes, read before it erases or writes
  // anything (the images' bytes are taken while they are still whole).
  std::vector<Step> oneTimeChecks;
  if (o.program) {
    for (const AreaWrite& a : o.areas) {
      if (!a.oneTime || a.bytes.empty()) continue;
      const RegionLayout* holder = RegionHolding(layout, a.address);
      // The page size comes from the region holding the area, else from CONFIG, else from the
      // APROM page.
      const uint32_t unit = holder ? page(*holder) : config ? page(*config) : apromPage;
      oneTimeChecks.push_back(step::BlankCheck{kRegionArea, a.name, a.address, static_cast<uint32_t>(a.bytes.size()),
                                               a.address, unit, 0, 0, "The " + a.name, true, a.bytes});
    }
    for (const PlacedImage& p : placed) {
      const auto& once = rules.oneTimeRegions;
      if (p.Length() == 0 || std::find(once.begin(), once.end(), p.kind) == once.end()) continue;
      oneTimeChecks.push_back(step::BlankCheck{p.kind, p.name, p.start, p.Length(), p.start, page(p.bounds), 0, 0,
                                               "The " + p.name, true, Flatten(p.segments, p.start, p.end)});
    }
  }
  // Regions listed here are written over without an erase. The erase branches and the blank checks
  // skip them, and the program stage writes each as one piece.
  auto inPlace = [&](int kind) {
    return std::find(rules.inPlaceRegions.begin(), rules.inPlaceRegions.end(), kind) != rules.inPlaceRegions.end();
  };
  // The option's erase unit applies to erasing only. Programming and reading go on in the size
  // page() gives.
  auto unitOf = [&](const RegionLayout& r) { return o.eraseUnit ? o.eraseUnit : page(r); };
  auto& steps = plan.steps;
  // Whole erase units around each image, when the family keeps their bytes.
  struct Span {
    uint32_t from = 0;
    uint64_t to = 0;
  };
  auto spanOf = [&](const PlacedImage& p) {
    const uint32_t unit = unitOf(p.bounds);
    // With a unit of 0x800, an image from 0x1234 to 0x1A00 gets the span 0x1000 to 0x2000. An end
    // that already lies on a unit is left alone.
    const uint64_t to = (uint64_t(p.end) + unit - 1) / unit * unit;
    return Span{p.start - p.start % unit, std::min(to, kAddressSpace)};
  };
  const bool keepEdges = rules.keepEraseUnitEdges && o.program;
  // Read once the algorithm runs and before anything is erased.
  auto pushKeeps = [&] {
    if (!keepEdges) return;
    for (const PlacedImage& p : placed) {
      const Span s = spanOf(p);
      // For an image from 0x1234 to 0x1A00 in units of 0x800, the bytes kept are 0x234 at 0x1000
      // and 0x600 at 0x1A00. A side that lies on a unit boundary keeps nothing.
      if (p.start > s.from) steps.push_back(step::Keep{p.kind, p.name, s.from, p.start - s.from, page(p.bounds)});
      if (s.to > p.end)
        steps.push_back(step::Keep{p.kind, p.name, p.end, static_cast<uint32_t>(s.to - p.end), page(p.bounds)});
    }
  };

  // The pages of each range of an image that names its ranges, a page shared
  // with an earlier range taken once; none for an image taken whole. A partial
  // erase of the region takes these alone.
  auto rangePages = [&](const PlacedImage& p) {
    // With a unit of 0x200, ranges 0x100-0x280 and 0x300-0x500 give the lists {0, 0x200} and
    // {0x400}, as page 0x200 is already taken. Placed segments ascend, so only leading pages can
    // drop out and each list stays without gaps. Callers depend on that when they use its first
    // page and its count as one span.
    std::vector<std::vector<uint32_t>> ranges;
    const auto& alone = rules.rangesErasedAlone;
    if (!p.namedRanges || p.segments.empty() || std::find(alone.begin(), alone.end(), p.kind) == alone.end())
      return ranges;
    const uint32_t unit = unitOf(p.bounds);
    std::set<uint32_t> taken;
    for (const ImageSegment& seg : p.segments) {
      std::vector<uint32_t> pages = PagesOf(seg.address, seg.bytes.size(), unit);
      std::erase_if(pages, [&](uint32_t page) { return !taken.insert(page).second; });
      if (!pages.empty()) ranges.push_back(std::move(pages));
    }
    return ranges;
  };
  // The CONFIG words the chip keeps set even erased go back at once after an
  // erase of their page that writes no words.
  auto putErasedWordsBack = [&](uint32_t unit, uint64_t done, uint64_t total) {
    const auto& erased = rules.configErased;
    const bool kept = std::any_of(erased.begin(), erased.end(), [](uint32_t w) { return w != 0xFFFFFFFFu; });
    // A run that programs writes its own words or leaves CONFIG alone, and erased words that are
    // all ones need no write.
    if (!kept || o.program || !config) return;
    const uint32_t n = std::min<uint32_t>(config->size, 16);
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(erased[i / 4] >> (8 * (i % 4)));
    steps.push_back(step::Program{kRegionConfig, "CONFIG", config->base, std::move(bytes), unit, done, total});
  };
  steps.push_back(step::Prepare{});
  // ---- erase
  if (o.erase && !o.partialErase) {
    steps.push_back(step::ShowProgress{});
    steps.push_back(step::ChipErase{});
    steps.push_back(step::ShowProgress{});
    // What the adapter's chip erase leaves alone goes page by page.
    std::vector<step::Erase> rest;
    // Each step needs the sum over all regions, so the steps are collected first and get their
    // done and total figures in the second loop.
    uint64_t total = 0;
    const auto named = [](const std::vector<int>& kinds, int kind) {
      return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    for (const PlacedImage& p : placed) {
      // The lists are matched against the kind of the region found, whereas the in-place test goes
      // by the kind the image was given for. For data flash the two can differ. Only regions that
      // have an image are looked at.
      if (!(named(rules.chipEraseLeaves, p.bounds.kind) || named(rules.chipEraseUnknown, p.bounds.kind)) ||
          inPlace(p.kind))
        continue;
      const uint32_t unit = page(p.bounds);
      step::Erase e{p.kind, p.name, p.bounds.base,   p.bounds.size, PagesOf(p.bounds.base, p.bounds.size, unit), unit,
                    0,      0,      rules.traceErase};
      total += uint64_t(e.pages.size()) * unit;
      rest.push_back(std::move(e));
    }
    uint64_t done = 0;
    for (step::Erase& e : rest) {
      e.done = done;
      e.total = total;
      done += uint64_t(e.pages.size()) * e.unit;
      steps.push_back(std::move(e));
    }
  } else if (o.erase && rules.wholeRegionErase) {
    steps.push_back(step::LoadAlgorithm{});
    pushKeeps();
    // Pages of an execute-only span refuse the page erase: they are left out of
    // the region's list, and the span is marked for the erase of whole spans.
    auto outsideXom = [&](step::Erase e) {
      // Only the page list shrinks; address, size and progress figures remain those of the full
      // span. The bits of each execute-only span hit are gathered in xomSkipped, so the step still
      // tells which spans were left out.
      std::erase_if(e.pages, [&](uint32_t page) {
        const uint32_t span = FindXomOverlap(layout.xom, page, e.unit);
        e.xomSkipped |= span;
        return span != 0;
      });
      return e;
    };
    uint64_t total = o.config ? config->size : 0;
    for (const PlacedImage& p : placed) {
      if (inPlace(p.kind)) continue;
      const std::vector<std::vector<uint32_t>> ranges = rangePages(p);
      if (ranges.empty()) {
        // Widened to 64 bits before the sum, as base plus size of a region at the top of the
        // address space does not fit 32 bits. The same expression sizes the erase step below.
        total += uint64_t(p.bounds.base) + p.bounds.size - p.eraseFrom;
        continue;
      }
      for (const std::vector<uint32_t>& pages : ranges) total += uint64_t(pages.size()) * unitOf(p.bounds);
    }
    uint64_t done = 0;
    // The family's list sets the order, not the images; a kind absent from it gets no erase step
    // in this loop.
    for (int kind : rules.eraseOrder) {
      const bool configImage =
          std::any_of(placed.begin(), placed.end(), [](const PlacedImage& x) { return x.kind == kRegionConfig; });
      // An image placed in the CONFIG region is erased like any other region below. This branch
      // serves CONFIG words given as an option.
      if (kind == kRegionConfig && !configImage) {
        if (!o.config) continue;
        const uint32_t unit = page(*config);
        steps.push_back(step::Erase{kRegionConfig, "CONFIG", config->base, config->size,
                                    PagesFrom(config->base, config->size, unit), unit, done, total, rules.traceErase});
        putErasedWordsBack(unit, done, total);
        done += config->size;
        continue;
      }
      const auto p = std::find_if(placed.begin(), placed.end(), [&](const PlacedImage& x) { return x.kind == kind; });
      if (p == placed.end() || inPlace(kind)) continue;
      const uint32_t unit = unitOf(p->bounds);
      if (std::vector<std::vector<uint32_t>> ranges = rangePages(*p); !ranges.empty()) {
        for (std::vector<uint32_t>& pages : ranges) {
          // Read out before the list is moved into the step, which leaves it without its pages.
          const uint32_t from = pages.front(), size = static_cast<uint32_t>(pages.size() * unit);
          steps.push_back(outsideXom(
              step::Erase{p->kind, p->name, from, size, std::move(pages), unit, done, total, rules.traceErase}));
          done += size;
        }
        continue;
      }
      const uint32_t size = static_cast<uint32_t>(uint64_t(p->bounds.base) + p->bounds.size - p->eraseFrom);
      steps.push_back(outsideXom(step::Erase{p->kind, p->name, p->eraseFrom, size, PagesFrom(p->eraseFrom, size, unit),
                                             unit, done, total, rules.traceErase}));
      done += size;
    }
  } else if (o.erase) {
    steps.push_back(step::LoadAlgorithm{});
    pushKeeps();
    // The pages the images cover in one list; a separate data flash's after it.
    std::vector<uint32_t> first, second;
    uint32_t secondUnit = apromPage;
    // Pages of an execute-only span refuse the page erase: they are not listed.
    uint32_t xomSkipped = 0;
    auto add = [&](std::vector<uint32_t>& list, const std::vector<uint32_t>& pages, uint32_t unit) {
      for (uint32_t p : pages) {
        // A page that several images touch is erased once, at its first mention. A second erase
        // would be wasted time and would count twice in the total.
        if (std::find(list.begin(), list.end(), p) != list.end()) continue;
        if (const uint32_t span = FindXomOverlap(layout.xom, p, unit))
          xomSkipped |= span;
        else
          list.push_back(p);
      }
    };
    // A list's file pieces, each inside one page, and the pages something
    // else needs erased whatever the chip holds.
    std::vector<std::pair<uint32_t, uint32_t>> firstPieces, secondPieces;
    std::set<uint32_t> needed;
    for (const PlacedImage& p : placed) {
      if (inPlace(p.kind)) continue;
      // Goes by the region found, not by the image's kind: a data flash image that landed in the
      // part inside APROM shares the APROM's list and page size.
      const bool separate = p.bounds.kind == kRegionDataFlash;
      const uint32_t unit = page(p.bounds);
      if (separate) secondUnit = unit;
      std::vector<uint32_t>& list = separate ? second : first;
      // Without programming the image's span itself is what is to be erased. With programming only
      // pages that its segments touch are listed, so gaps inside the span keep their contents.
      if (!o.program) {
        add(list, PagesOf(p.start, p.Length(), unit), unit);
        continue;
      }
      const bool readFirst = rules.listPagesReadFirst && p.fileList;
      for (const ImageSegment& s : p.segments) {
        const std::vector<uint32_t> pages = PagesOf(s.address, s.bytes.size(), unit);
        add(list, pages, unit);
        if (!readFirst) {
          needed.insert(pages.begin(), pages.end());
          continue;
        }
        // Cut at page boundaries: with a unit of 0x200, a segment from 0x1F0 to 0x410 gives 0x10
        // bytes at 0x1F0, 0x200 at 0x200 and 0x10 at 0x400.
        for (uint64_t at = s.address; at < s.End();) {
          const uint64_t to = std::min<uint64_t>(s.End(), (at / unit + 1) * unit);
          (separate ? secondPieces : firstPieces)
              .emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(to - at));
          at = to;
        }
      }
    }
    auto pieces = [&](std::vector<std::pair<uint32_t, uint32_t>> all, uint32_t unit) {
      // A page that another image also writes has to be erased in any case, so the pieces inside
      // it are dropped from those to be read first. This can run only after the loop, when needed
      // is complete.
      std::erase_if(all,
                    [&](const std::pair<uint32_t, uint32_t>& x) { return needed.count(x.first - x.first % unit); });
      return all;
    };
    if (o.config) first.push_back(config->base);
    const uint64_t total = uint64_t(first.size()) * apromPage + uint64_t(second.size()) * secondUnit;
    // The step goes out even without pages if execute-only spans were skipped, since xomSkipped is
    // how the plan passes them on. front() must not be called on the empty list then.
    if (!first.empty() || xomSkipped) {
      steps.push_back(step::Erase{kRegionAprom, "flash", first.empty() ? 0 : first.front(),
                                  static_cast<uint32_t>(first.size() * apromPage), first, apromPage, 0, total,
                                  rules.traceErase, xomSkipped});
      std::get<step::Erase>(steps.back()).readFirst = pieces(firstPieces, apromPage);
    }
    if (!second.empty()) {
      steps.push_back(step::Erase{kRegionDataFlash, "Data Flash", second.front(),
                                  static_cast<uint32_t>(second.size() * secondUnit), second, secondUnit,
                                  uint64_t(first.size()) * apromPage, total, rules.traceErase});
      std::get<step::Erase>(steps.back()).readFirst = pieces(secondPieces, secondUnit);
    }
    if (o.config) putErasedWordsBack(page(*config), total, total);
  } else {
    // Without an erase the algorithm is still loaded afresh: the last operation
    // may have let the chip run.
    steps.push_back(step::LoadAlgorithm{});
    pushKeeps();
  }
  plan.uninitAtExit = rules.uninitAtExit;

  // ---- program and verify
  if (o.program) {
    steps.push_back(step::ShowProgress{});
    uint64_t total = o.config ? config->size : 0, verifyTotal = 0;
    // The progress follows the bytes really written: the whole erase units when the edges are
    // kept, else the image's own length. The loop below has to advance done by the same amount.
    auto length = [&](const PlacedImage& p) {
      if (!keepEdges) return uint64_t(p.Length());
      const Span s = spanOf(p);
      return s.to - s.from;
    };
    for (const PlacedImage& p : placed) total += length(p), verifyTotal += length(p);
    uint64_t done = 0, verifyDone = 0;
    for (const AreaWrite& a : o.areas) total += a.bytes.size(), verifyTotal += a.verify ? a.bytes.size() : 0;
    std::optional<step::Program> configLast;
    std::optional<step::Verify> configVerify;
    if (o.config) {
      // The count is the smallest of three limits: the words the family has, the words given, and
      // the region's size. With 6 family words, 4 main words and a tail of 1, five words or 20
      // bytes are written, provided the region is that big.
      const size_t words = std::min<size_t>(rules.configWords, 4 + o.configTail.size());
      const uint32_t n = std::min<uint32_t>(config->size, static_cast<uint32_t>(4 * words));
      std::vector<uint8_t> bytes(n);
      for (uint32_t i = 0; i < n; ++i) {
        // The bits the family wants set are ORed into the first four words only; words of the tail
        // go out as given.
        const uint32_t word = i / 4 < 4 ? (*o.config)[i / 4] | rules.configSetBits[i / 4] : o.configTail[i / 4 - 4];
        bytes[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
      }
      // The words are read back once the run has written everything: a word
      // the chip did not take (one the erase left with bits cleared, say)
      // fails the run rather than ending it as done.
      if (o.verify) {
        step::Verify& check = configVerify.emplace();
        check.kind = kRegionConfig;
        check.name = "CONFIG";
        check.bufferStart = check.address = config->base;
        check.length = n;
        check.pageSize = page(*config);
        // Copied here because bytes is moved into the program step further down.
        check.expected = {{config->base, bytes}};
        // Starts where the other compares end, so it closes the verify progress. Its total is
        // filled in when the step is added.
        check.done = verifyTotal;
        check.failure = VerifyFailureText(rules, kRegionConfig);
        verifyTotal += n;
      }
      // A family that writes CONFIG last (the chip's options only once its
      // code is in place) gives it the end of the progress.
      if (rules.configLast) {
        configLast = step::Program{kRegionConfig,        "CONFIG", config->base, std::move(bytes), page(*config),
                                   total - config->size, total};
      } else {
        steps.push_back(
            step::Program{kRegionConfig, "CONFIG", config->base, std::move(bytes), page(*config), 0, total});
        done += config->size;
      }
    }
    // Reads done and verifyDone by reference, so the areas continue the progress from wherever
    // this is called: ahead of the images, or behind them and the CONFIG words.
    auto addAreas = [&] {
      for (const AreaWrite& a : o.areas) {
        const RegionLayout* holder = RegionHolding(layout, a.address);
        const uint32_t unit = holder ? page(*holder) : config ? page(*config) : apromPage;
        steps.push_back(
            step::Program{kRegionArea, a.name, a.address, a.bytes, unit, done, total, false,
                          a.writeFailure.id ? Text(a.writeFailure.id, a.writeFailure.name) : std::string()});
        if (o.verify && a.verify) steps.push_back(AreaVerify(rules, a, unit, verifyDone, verifyTotal));
        done += a.bytes.size();
        if (a.verify) verifyDone += a.bytes.size();
      }
    };
    if (!rules.areasLast) addAreas();
    std::set<int> setUp;
    for (PlacedImage& p : placed) {
      // Registers of a region are written once, before its first image, however many images share
      // the kind.
      if (setUp.insert(p.kind).second)
        for (const RegionSetUp& r : o.regionSetUp)
          if (r.kind == p.kind) steps.push_back(step::WriteRegister{r.address, r.value, false});
      const uint32_t unit = page(p.bounds);
      if (keepEdges) {
        // The whole span, the image's bytes between the kept ones.
        const Span s = spanOf(p);
        const uint64_t n = s.to - s.from;
        std::vector<uint8_t> bytes = Flatten(p.segments, s.from, s.to);
        steps.push_back(step::Program{p.kind, p.name, s.from, bytes, unit, done, total, true});
        if (o.verify) {
          // A family can show its compares within the program progress, in which case they reuse
          // the image's program position and total instead of the verify ones.
          const bool shared = rules.verifyInProgramProgress;
          steps.push_back(step::Verify{p.kind,
                                       p.name,
                                       s.from,
                                       s.from,
                                       static_cast<uint32_t>(n),
                                       unit,
                                       {{s.from, std::move(bytes)}},
                                       shared ? done : verifyDone,
                                       shared ? total : verifyTotal,
                                       VerifyFailureText(rules, p.kind),
                                       true});
        }
        done += n;
        verifyDone += n;
        continue;
      }
      if (inPlace(p.kind)) {
        // One call over the image's span as it is.
        steps.push_back(step::Program{
            p.kind, p.name, p.start, Flatten(p.segments, p.start, p.end), unit, done, total, false, {}, true});
        if (o.verify)
          steps.push_back(step::Verify{p.kind, p.name, rules.readBackFromBase ? p.bounds.base : p.start, p.start,
                                       p.Length(), unit, p.segments, verifyDone, verifyTotal,
                                       VerifyFailureText(rules, p.kind)});
        done += p.Length();
        verifyDone += p.Length();
        continue;
      }
      // The placed segments are this image's last use of them: the compare
      // takes them over rather than a copy.
      std::vector<ImageSegment> expected = mapped(p.kind) ? DataPagesOnly(std::move(p.segments), unit, &*familyMap)
                                           : p.pageMap    ? DataPagesOnly(std::move(p.segments), unit)
                                                          : std::move(p.segments);
      // The pieces written are rounded out to whole words, while the compare gets the segments as
      // they were, so the fill around the data is not compared.
      for (ImageSegment& piece : WordPieces(expected)) {
        // Rounding down to a word can put a piece below the image's start, 0x1000 for an image at
        // 0x1002, and the unsigned difference would wrap.
        const uint64_t at = piece.address > p.start ? piece.address - p.start : 0;
        steps.push_back(step::Program{p.kind, p.name, piece.address, std::move(piece.bytes), unit, done + at, total});
      }
      if (o.verify) {
        const bool shared = rules.verifyInProgramProgress;
        steps.push_back(step::Verify{p.kind, p.name, rules.readBackFromBase ? p.bounds.base : p.start, p.start,
                                     p.Length(), unit, std::move(expected), shared ? done : verifyDone,
                                     shared ? total : verifyTotal, VerifyFailureText(rules, p.kind)});
      }
      done += p.Length();
      verifyDone += p.Length();
    }
    // Comes after the images, so the image's bytes do not go over the number. With verify on,
    // exactly one of the two kinds of check is asked for, by the family's serialWordVerify.
    if (o.serialNumber) {
      uint32_t unit = apromPage;
      if (!rules.algorithmPages)
        if (const RegionLayout* r = RegionHolding(layout, o.serialAddress)) unit = r->pageSize ? r->pageSize : unit;
      steps.push_back(step::SerialNumber{o.serialAddress, o.serialValue, unit, o.verify && !rules.serialWordVerify,
                                         o.verify && rules.serialWordVerify});
    }
    // The closing order is fixed: CONFIG words held back, then areas held back, then the read-back
    // of CONFIG behind every write of the run.
    if (configLast) steps.push_back(std::move(*configLast));
    if (rules.areasLast) addAreas();
    if (configVerify) {
      configVerify->total = verifyTotal;
      steps.push_back(std::move(*configVerify));
    }
    // A region set without pages is left unset: the chip has no such region.
    if (o.config)
      for (const XomSpan& x : o.xomSettings)
        if (x.length) plan.xomTaken.push_back(x);
  } else if (eraseOnlyCheck) {
    // Erase only: every chosen region must read back erased (from its offset
    // after a partial erase, which left the bytes below it alone).
    // A family that programs whole erase units checks those units of each
    // span; the others check each region whole.
    uint64_t total = 0, done = 0;
    auto checked = [&](const PlacedImage& p) {
      if (!rules.keepEraseUnitEdges) return std::pair<uint32_t, uint32_t>{p.bounds.base, p.bounds.size};
      const Span s = spanOf(p);
      return std::pair<uint32_t, uint32_t>{s.from, static_cast<uint32_t>(s.to - s.from)};
    };
    // Where the erase took an image's ranges alone, those pages are checked.
    const bool rangesErased = o.erase && o.partialErase && rules.wholeRegionErase;
    auto ranges = [&](const PlacedImage& p) {
      return rangesErased ? rangePages(p) : std::vector<std::vector<uint32_t>>{};
    };
    for (const PlacedImage& p : placed) {
      if (inPlace(p.kind)) continue;
      const std::vector<std::vector<uint32_t>> pages = ranges(p);
      for (const std::vector<uint32_t>& r : pages) total += uint64_t(r.size()) * unitOf(p.bounds);
      if (pages.empty()) total += checked(p).second;
    }
    for (const PlacedImage& p : placed) {
      if (inPlace(p.kind)) continue;
      if (const std::vector<std::vector<uint32_t>> pages = ranges(p); !pages.empty()) {
        const uint32_t unit = unitOf(p.bounds);
        for (const std::vector<uint32_t>& r : pages) {
          const uint32_t size = static_cast<uint32_t>(r.size() * unit);
          steps.push_back(step::BlankCheck{p.kind, p.name, r.front(), size, r.front(), page(p.bounds), done, total,
                                           VerifyFailureText(rules, p.kind)});
          done += size;
        }
        continue;
      }
      const auto [base, size] = checked(p);
      // After a partial erase of a region at 0 with 0x20000 bytes and an offset of 0x4000, the
      // span stays 0 to 0x20000 but the check begins at 0x4000. When whole erase units are
      // checked, the check begins at the unit's start instead.
      const uint32_t from = rules.keepEraseUnitEdges ? base : o.partialErase ? p.start : base;
      steps.push_back(step::BlankCheck{p.kind, p.name, base, size, from, page(p.bounds), done, total,
                                       VerifyFailureText(rules, p.kind)});
      done += size;
    }
    // The family's erased words go along as the expected value, since a chip may keep some bits
    // other than ones after an erase.
    if (checkConfig)
      steps.push_back(step::ConfigBlankCheck{config->base, rules.configWords, page(*config), rules.configErased});
  }

  // ---- the end
  if (o.program && (o.resetAfter || (o.batch && rules.batchResets))) {
    steps.push_back(step::ChipReset{true, rules.chipResetRequest});
  } else if (rules.release) {
    const ReleaseRule& r = *rules.release;
    steps.push_back(
        step::Release{r.uninitFunction, r.controllerWord, {r.resetMethod, r.resetType, o.batch ? 1 : 0, 0}});
  }
  // One-time entries are read before the run writes anything (right after the
  // algorithm is first loaded): written over, they would hold both ANDed. A
  // whole-chip erase loads the algorithm only after it: for the reads it is
  // loaded before the erase as well.
  if (!oneTimeChecks.empty()) {
    // For a page erase the reads go straight behind the load. Where the chip erase comes first, a
    // load is put before it, giving load, reads, chip erase. Inserting invalidates the iterator,
    // so the one returned by insert is carried on.
    auto at = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
      return std::holds_alternative<step::LoadAlgorithm>(s) || std::holds_alternative<step::ChipErase>(s);
    });
    if (at == steps.end())
      at = steps.begin();
    else if (std::holds_alternative<step::ChipErase>(*at))
      at = steps.insert(at, step::LoadAlgorithm{}) + 1;
    else
      ++at;
    steps.insert(at, oneTimeChecks.begin(), oneTimeChecks.end());
  }
  // The family's hook runs last and so sees the complete list, the one-time reads included; a step
  // added below this line would escape it.
  if (rules.adjust) rules.adjust(plan, o);
  return plan;
}

// Renders a step as one line for reading and comparing plans. Addresses, sizes and progress are
// hex without a prefix, while function numbers and word counts are decimal. A program step of
// 0x400 bytes at 0 reads "program APROM 0+400 by 200 at 0/400".
std::string DescribeStep(const Step& s) {
  std::string out;
  auto progress = [&](uint64_t done, uint64_t total) {
    out += " at ";
    Hex(out, done);
    out += "/";
    Hex(out, total);
  };
  // "ADDRESS+LENGTH by PAGE"
  auto span = [&](uint64_t address, uint64_t length, uint64_t pageSize) {
    Hex(out, address);
    out += "+";
    Hex(out, length);
    out += " by ";
    Hex(out, pageSize);
  };
  // The visitor picks its branch at compile time by the step's type; a type with no branch here
  // would come out as an empty string.
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, step::Prepare>) {
          out = "prepare";
        } else if constexpr (std::is_same_v<T, step::Family>) {
          out = "family " + x.what;
        } else if constexpr (std::is_same_v<T, step::ShowProgress>) {
          out = "show progress";
        } else if constexpr (std::is_same_v<T, step::ChipErase>) {
          out = "chip erase";
          // One "keep" per word, in the order given; without such words the line ends at "chip
          // erase".
          if (x.keepWords)
            for (uint32_t w : *x.keepWords) {
              out += " keep ";
              Hex(out, w);
            }
        } else if constexpr (std::is_same_v<T, step::LoadAlgorithm>) {
          out = "load algorithm";
          // Function 1 is the usual case and is left out of the text, so only a different one
          // shows.
          if (x.function != 1) out += " start " + std::to_string(x.function);
        } else if constexpr (std::is_same_v<T, step::Erase>) {
          out = "erase " + x.name + " " + Runs(x.pages, x.unit) + " by ";
          Hex(out, x.unit);
          progress(x.done, x.total);
          if (x.trace) out += " traced";
        } else if constexpr (std::is_same_v<T, step::Keep>) {
          out = "keep " + x.name + " ";
          span(x.address, x.length, x.pageSize);
        } else if constexpr (std::is_same_v<T, step::WriteWords>) {
          out = "words " + x.name + " ";
          Hex(out, x.address);
          out += " ";
          char b[4];
          // Bytes are printed in memory order with two digits each, and b has room for those and
          // the terminating zero.
          for (uint8_t v : x.bytes) std::snprintf(b, sizeof b, "%02x", v), out += b;
        } else if constexpr (std::is_same_v<T, step::WriteRegister>) {
          out = "write ";
          Hex(out, x.address);
          out += "=";
          Hex(out, x.value);
          if (x.ignoreFailure) out += " may fail";
        } else if constexpr (std::is_same_v<T, step::Program>) {
          out = "program " + x.name + " ";
          span(x.address, x.bytes.size(), x.pageSize);
          progress(x.done, x.total);
          if (x.keep) out += " with kept";
          if (x.whole) out += " whole";
        } else if constexpr (std::is_same_v<T, step::Verify>) {
          out = "verify " + x.name + " ";
          span(x.address, x.length, x.pageSize);
          progress(x.done, x.total);
          out += " compare " + Ranges(x.expected);
          // Named only when it differs from the compare's address, as when a family reads back
          // from the region's base.
          if (x.bufferStart != x.address) {
            out += " buffer from ";
            Hex(out, x.bufferStart);
          }
          if (x.keep) out += " with kept";
        } else if constexpr (std::is_same_v<T, step::SerialNumber>) {
          out = "serial ";
          Hex(out, x.address);
          out += "=";
          Hex(out, x.value);
          out += " by ";
          Hex(out, x.pageSize);
          if (x.pageVerify) out += " page check";
          if (x.wordVerify) out += " word check";
        } else if constexpr (std::is_same_v<T, step::BlankCheck>) {
          out = "blank " + x.name + " ";
          Hex(out, x.base);
          out += "+";
          Hex(out, x.size);
          out += " from ";
          Hex(out, x.from);
          out += " by ";
          Hex(out, x.pageSize);
          progress(x.done, x.total);
          if (x.refuse) out += " refuse";
        } else if constexpr (std::is_same_v<T, step::ConfigBlankCheck>) {
          out = "blank CONFIG ";
          Hex(out, x.address);
          out += " x" + std::to_string(x.words) + " by ";
          Hex(out, x.pageSize);
        } else if constexpr (std::is_same_v<T, step::ChipReset>) {
          out = "chip reset";
        } else if constexpr (std::is_same_v<T, step::Release>) {
          char b[96];
          std::snprintf(b, sizeof b, "release uninit %u, clear %x, reset %d %d %d %d", x.uninitFunction,
                        x.controllerWord, x.reset.method, x.reset.type, x.reset.value, x.reset.extra);
          out = b;
        }
      },
      s);
  return out;
}

std::vector<std::string> DescribePlan(const ProgramPlan& plan) {
  std::vector<std::string> out;
  for (const Step& s : plan.steps) out.push_back(DescribeStep(s));
  // This is not a step but a setting of the plan, so it is added as a last line of its own.
  if (plan.uninitAtExit) out.push_back("uninit " + std::to_string(*plan.uninitAtExit) + " at exit");
  return out;
}

}  // namespace quillon::flows
