#include "flows/offline_area.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "drivers/flash_ice.hpp"
#include "link/protocol.hpp"
#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

namespace {

// Generation 2 keeps its data area below a layout end the adapter reports; the
// word at this address says where that area starts.
constexpr uint32_t kGen2DataStartWord = 0x0F300004u;

constexpr OfflineAreaLayout kLayouts[] = {
    // gen page  pages header read  skip        random pwd  total bits  data start
    {0, 512, 18, 512, 84, 0, 0, 84, 116, 52, 128, 0},
    {1, 4096, 20, 852, 852, 420, 500, 420, 452, 164, 1024, 0},
    {2, 8192, 20, 1236, 1236, 804, 884, 804, 836, 292, 2048, kGen2DataStartWord},
};

[[noreturn]] void FailOfflineData() {
  throw CICEException(text::Load(IDS_ERROR_OFFLINE_DATA, "IDS_ERROR_OFFLINE_DATA"));
}

std::unique_ptr<CFlash_ICE> MakeAdapterFlash(CICE* ice, int generation) {
  switch (generation) {
    case 0:
      return std::make_unique<CFlash_ICE_Ryxvol>(ice);
    case 1:
      return std::make_unique<CFlash_ICE_Xylvar>(ice);
    default:
      return std::make_unique<CFlash_ICE_Yoxmer>(ice);
  }
}

// The adapter's generation must be the layout's.
const OfflineAreaLayout& RequireGeneration(CICE* ice, int generation) {
  const OfflineAreaLayout* layout = OfflineLayoutFor(generation);
  if (!ice || !layout || ice->Get_PortState() != generation) FailOfflineData();
  return *layout;
}

// The top of the area after checking that the data area holds it (0 with
// `found` telling why there is none).
uint32_t FindArea(CFlash_ICE& flash, const OfflineAreaLayout& layout, OfflineAreaFound& found) {
  drivers::AdapterPartDescription part;
  found = OfflineAreaFound::NoLayout;
  if (!flash.DescribePart(&part)) return 0;
  const uint64_t needed = uint64_t{layout.minPages} * layout.pageSize;
  found = OfflineAreaFound::NoArea;
  if (!layout.dataStartWordAddress) {
    if (part.dataFlashSize < needed) return 0;
    found = OfflineAreaFound::Data;
    return part.dataFlashBase + part.dataFlashSize;
  }
  const uint32_t end = part.layoutEnd;
  found = OfflineAreaFound::NoLayout;
  if (end > part.totalFlashSize) return 0;
  uint32_t dataStart = 0xFFFFFFFFu;
  try {
    flash.ReadWord(layout.dataStartWordAddress, &dataStart);
  } catch (const CICEException&) {
    return 0;
  }
  found = OfflineAreaFound::NoArea;
  if (dataStart >= end || end - dataStart < needed) return 0;
  const uint64_t top = uint64_t{part.layoutBase} + end;
  found = OfflineAreaFound::NoLayout;
  if (top > 0xFFFFFFFFu) return 0;
  found = OfflineAreaFound::Data;
  return static_cast<uint32_t>(top);
}

uint32_t LocateArea(CFlash_ICE& flash, const OfflineAreaLayout& layout) {
  OfflineAreaFound found;
  const uint32_t top = FindArea(flash, layout, found);
  if (found != OfflineAreaFound::Data) FailOfflineData();
  return top;
}

bool BitSet(const uint8_t* bitmap, uint32_t i) { return (bitmap[i / 8] >> (i % 8)) & 1u; }

// The last value before an erased word among the counter words the bitmap
// marks. A counter that stays 0 is only valid when the very first word is the
// erased one. The words are read a piece at a time: a counter usually ends in
// its first piece.
uint32_t ScanCounter(CFlash_ICE& flash, const uint8_t* bitmap, uint32_t words, uint32_t areaStart, bool strict = true) {
  constexpr uint32_t kPieceWords = 128;  // one request on every link
  uint32_t piece[kPieceWords];
  uint32_t value = 0;
  bool endedAtFirst = false;
  for (uint32_t first = 0; first < words; first += kPieceWords) {
    const uint32_t n = std::min(kPieceWords, words - first);
    bool marked = false;
    for (uint32_t i = first; i < first + n && !marked; ++i) marked = BitSet(bitmap, i);
    if (!marked) continue;
    flash.ReadWords(areaStart + 4 * first, piece, n);
    for (uint32_t i = first; i < first + n; ++i) {
      if (!BitSet(bitmap, i)) continue;
      const uint32_t word = piece[i - first];
      if (word == 0xFFFFFFFFu) {
        endedAtFirst = i == 0;
        if (strict && value == 0 && !endedAtFirst) FailOfflineData();
        return value;
      }
      value = word;
    }
  }
  if (strict && value == 0 && !endedAtFirst) FailOfflineData();
  return value;
}

uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Back to normal flash access after the adapter's own data changed; the
// settings mode only tells the adapter to look at its data again, so a refusal
// of it is no failure.
void RefreshAdapterSettings(CICE* ice) {
  try {
    ice->SetFlashMode(link::proto::kFlashModeSettings);
  } catch (const CICEException&) {
  }
  ice->SetFlashMode(link::proto::kFlashModeTarget);
}

void ProgramWords(CFlash_ICE& flash, uint32_t address, const uint32_t* words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) flash.ProgramWord(address + 4 * i, words[i]);
}

}  // namespace

const OfflineAreaLayout* OfflineLayoutFor(int generation) {
  if (generation < 0 || generation > 2) return nullptr;
  return &kLayouts[generation];
}

namespace {

// The header and both counters; the strict reader throws the offline data text
// where the lenient one tells what it found.
OfflineAreaFound ReadHeaderAndCounters(CICE* ice, int generation, uint8_t* header, uint32_t* successful,
                                       uint32_t* total, bool strict) {
  const OfflineAreaLayout& layout = RequireGeneration(ice, generation);
  std::vector<uint8_t> bytes(layout.headerReadSize, 0xFF);
  uint32_t found[2] = {0, 0};
  {
    auto flash = MakeAdapterFlash(ice, generation);
    OfflineAreaFound area;
    const uint32_t top = FindArea(*flash, layout, area);
    if (area != OfflineAreaFound::Data) {
      if (strict) FailOfflineData();
      return area;
    }
    const uint32_t base = layout.Below(top, OfflineAreaLayout::kHeaderPages);
    // The words between skipBegin and skipEnd are never read: they stay erased here.
    auto readRun = [&](uint32_t from, uint32_t to) {
      if (to <= from) return;
      std::vector<uint32_t> words((to - from) / 4);
      flash->ReadWords(base + from, words.data(), static_cast<uint32_t>(words.size()));
      for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[from + 4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    };
    const bool skips = layout.skipEnd > layout.skipBegin;
    readRun(0, skips ? std::min(layout.skipBegin, layout.headerReadSize) : layout.headerReadSize);
    if (skips) readRun(layout.skipEnd, layout.headerReadSize);
    if (LoadLe32(bytes.data()) != kOfflineStamp) {
      if (strict) FailOfflineData();
      return OfflineAreaFound::NoData;
    }
    found[0] = ScanCounter(*flash, bytes.data() + kOfflineSuccessBitmapOffset, layout.counterWords,
                           layout.Below(top, OfflineAreaLayout::kSuccessPages), strict);
    found[1] = ScanCounter(*flash, bytes.data() + layout.totalBitmapOffset, layout.counterWords,
                           layout.Below(top, OfflineAreaLayout::kTotalPages), strict);
  }
  if (header) std::memcpy(header, bytes.data(), bytes.size());
  if (successful) *successful = found[0];
  if (total) *total = found[1];
  return OfflineAreaFound::Data;
}

}  // namespace

void ReadOfflineHeader(CICE* ice, int generation, uint8_t* header, uint32_t* successful, uint32_t* total) {
  ReadHeaderAndCounters(ice, generation, header, successful, total, true);
}

OfflineAreaFound ReadOfflineArea(CICE* ice, int generation, uint8_t* header, uint32_t* successful, uint32_t* total) {
  return ReadHeaderAndCounters(ice, generation, header, successful, total, false);
}

OfflineAreaFound ProbeOfflineArea(CICE* ice, int generation) {
  const OfflineAreaLayout& layout = RequireGeneration(ice, generation);
  auto flash = MakeAdapterFlash(ice, generation);
  OfflineAreaFound found;
  FindArea(*flash, layout, found);
  return found;
}

void ReadOfflineHeaderV1(CICE* ice, uint8_t header[kOfflineHeaderReadSizeV1], uint32_t* successful, uint32_t* total) {
  ReadOfflineHeader(ice, 0, header, successful, total);
}
void ReadOfflineHeaderV2(CICE* ice, uint8_t header[kOfflineHeaderReadSizeV2], uint32_t* successful, uint32_t* total) {
  ReadOfflineHeader(ice, 1, header, successful, total);
}
void ReadOfflineHeaderV3(CICE* ice, uint8_t header[kOfflineHeaderReadSizeV3], uint32_t* successful, uint32_t* total) {
  ReadOfflineHeader(ice, 2, header, successful, total);
}

void WriteOfflineInfo(CICE* ice, int generation, const uint8_t* header, const uint32_t* firstBlock,
                      const uint32_t* secondBlock) {
  const OfflineAreaLayout& layout = RequireGeneration(ice, generation);
  if (!header) FailOfflineData();
  std::vector<uint8_t> bytes(header, header + layout.headerSize);
  // The random bytes key what the adapter derives from the header: they must
  // not be guessable, so they come from the system, never from the C generator.
  if (!os::OsRandomBytes(bytes.data() + layout.randomOffset, kOfflineRandomBytes))
    throw CICEException("Can not get random numbers from the system.");
  {
    auto flash = MakeAdapterFlash(ice, generation);
    const uint32_t top = LocateArea(*flash, layout);
    for (uint32_t pages :
         {OfflineAreaLayout::kHeaderPages, OfflineAreaLayout::kTotalPages, OfflineAreaLayout::kSuccessPages,
          OfflineAreaLayout::kFurtherPages, OfflineAreaLayout::kSecondBlockPages})
      flash->ErasePage(layout.Below(top, pages));
    const uint32_t base = layout.Below(top, OfflineAreaLayout::kHeaderPages);
    for (uint32_t off = 0; off < layout.headerSize; off += 4) flash->ProgramWord(base + off, LoadLe32(&bytes[off]));
    if (firstBlock) {
      const uint32_t at = layout.Below(top, OfflineAreaLayout::kFirstBlockPages);
      flash->ErasePage(at);
      ProgramWords(*flash, at, firstBlock, kOfflineBlockWords);
    }
    if (secondBlock)
      ProgramWords(*flash, layout.Below(top, OfflineAreaLayout::kSecondBlockPages), secondBlock, kOfflineBlockWords);
  }
  RefreshAdapterSettings(ice);
}

void WriteOfflineInfoV1(CICE* ice, const uint8_t header[kOfflineHeaderSizeV1], const uint32_t* firstBlock,
                        const uint32_t* secondBlock) {
  WriteOfflineInfo(ice, 0, header, firstBlock, secondBlock);
}
void WriteOfflineInfoV2(CICE* ice, const uint8_t header[kOfflineHeaderSizeV2], const uint32_t* firstBlock,
                        const uint32_t* secondBlock) {
  WriteOfflineInfo(ice, 1, header, firstBlock, secondBlock);
}
void WriteOfflineInfoV3(CICE* ice, const uint8_t header[kOfflineHeaderSizeV3], const uint32_t* firstBlock,
                        const uint32_t* secondBlock) {
  WriteOfflineInfo(ice, 2, header, firstBlock, secondBlock);
}

void EraseAdapterOfflineData(CICE* ice) {
  if (!ice) FailOfflineData();
  const int generation = ice->Get_PortState();
  const OfflineAreaLayout* layout = OfflineLayoutFor(generation);
  if (!layout) return;
  {
    auto flash = MakeAdapterFlash(ice, generation);
    const uint32_t top = LocateArea(*flash, *layout);
    for (uint32_t pages : {OfflineAreaLayout::kHeaderPages, OfflineAreaLayout::kTotalPages,
                           OfflineAreaLayout::kSuccessPages, OfflineAreaLayout::kFurtherPages})
      flash->ErasePage(layout->Below(top, pages));
  }
  RefreshAdapterSettings(ice);
}

uint32_t PadBuffer(std::vector<uint8_t>& data, uint32_t blockSize, uint8_t fill) {
  if (blockSize == 0) return 0;
  const std::size_t rest = data.size() % blockSize;
  if (rest) data.resize(data.size() + (blockSize - rest), fill);
  return static_cast<uint32_t>(data.size() / blockSize);
}

void ScrambleBuffer(uint32_t seed, std::vector<uint8_t>& data, const std::string& key) {
  if (key.empty()) return;
  uint32_t s = seed;
  for (std::size_t n = 0; n < data.size(); ++n) {
    data[n] ^= static_cast<uint8_t>(s + static_cast<uint8_t>(key[n % key.size()]));
    s = s * 13u + 1u;
  }
}

uint32_t Random32() {
  uint8_t b[4];
  if (!os::OsRandomBytes(b, sizeof b)) throw CICEException("Can not get random numbers from the system.");
  return LoadLe32(b);
}

int64_t LocalTimeSeconds() {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  utc.tm_isdst = -1;  // read the UTC fields as local time, daylight saving as it applies then
  const std::time_t u = std::mktime(&utc);
  return static_cast<int64_t>(t) + (static_cast<int64_t>(t) - static_cast<int64_t>(u));
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = suffix ? std::strlen(suffix) : 0;
  return text.size() >= n && text.compare(text.size() - n, n, suffix ? suffix : "") == 0;
}

}  // namespace quillon::flows
