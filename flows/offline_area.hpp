#pragma once
// The adapter's offline-data area: at the top of its own microcontroller's data
// area the adapter keeps the header of the offline image it stores, the two
// counters it advances while it programs chips on its own (successful and total
// runs) and up to two 128-word blocks of the image builder. One layout table per
// adapter generation drives the one reader, writer and eraser below.
//
// Beside it, the small helpers the offline-image builders share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/cice.hpp"
#include "link/protocol.hpp"
#include "platform/os/cstring.hpp"

namespace quillon::flows {

// First word of every header (its label is "RAVU").
inline constexpr uint32_t kOfflineStamp = link::proto::mcu::kOfflineHeaderStamp;
inline constexpr uint32_t kOfflineBlockWords = 128;
inline constexpr uint32_t kOfflineRandomBytes = 32;
inline constexpr uint32_t kOfflinePasswordBytes = 32;
// Whether an offline password fits the 32 bytes an image and the adapter's
// header keep of it. Whole or not at all: a password kept cut would open the
// image only to its first 32 bytes, and typed whole later it would be refused,
// each refusal counting toward the adapter's erase of its offline data.
inline bool OfflinePasswordFits(std::string_view password) { return password.size() <= kOfflinePasswordBytes; }
// Header offsets common to every generation.
inline constexpr uint32_t kOfflineBuildOffset = 4;
inline constexpr uint32_t kOfflineChipIdOffset = 8;
inline constexpr uint32_t kOfflineSeriesNameOffset = 12;
inline constexpr uint32_t kOfflineTimeOffset = 28;
inline constexpr uint32_t kOfflineLimitOffset = 32;
inline constexpr uint32_t kOfflineSuccessBitmapOffset = 36;

// Where everything lies for one adapter generation. Offsets of pages count
// downwards from the area's top in pages of the generation's flash.
struct OfflineAreaLayout {
  int generation;
  uint32_t pageSize;
  // Smallest data area (in pages) that holds the offline area.
  uint32_t minPages;
  uint32_t headerSize;      // bytes written
  uint32_t headerReadSize;  // bytes read back
  // Header bytes the reader never fetches (random bytes, password and the
  // words after it); they read as 0xFF. Empty when begin == end.
  uint32_t skipBegin, skipEnd;
  uint32_t randomOffset;
  uint32_t passwordOffset;
  uint32_t totalBitmapOffset;
  // Bits of each bitmap = counter words of each counter page.
  uint32_t counterWords;
  // Generation 2: the adapter word that tells where its data area starts (0: none).
  uint32_t dataStartWordAddress;

  static constexpr uint32_t kHeaderPages = 2, kTotalPages = 4, kSuccessPages = 5, kFurtherPages = 6,
                            kSecondBlockPages = 7, kFirstBlockPages = 8;
  uint32_t Below(uint32_t top, uint32_t pages) const { return top - pages * pageSize; }
};

// The layout of generation 0, 1 or 2; nullptr for any other value.
const OfflineAreaLayout* OfflineLayoutFor(int generation);

// Header sizes by generation, for the callers that hold a header in an array.
inline constexpr uint32_t kOfflineHeaderReadSizeV1 = 84, kOfflineHeaderReadSizeV2 = 852,
                          kOfflineHeaderReadSizeV3 = 1236;
inline constexpr uint32_t kOfflineHeaderSizeV1 = 512, kOfflineHeaderSizeV2 = 852, kOfflineHeaderSizeV3 = 1236;

// Reads the header (layout.headerReadSize bytes into header) and the two
// counters of the adapter's generation. Throws CICEException with the offline
// data text ("Wrong format of offline downloading data!") when the adapter is
// not of the generation, its area is too small, the stamp is missing or a
// counter cannot be found; adapter-flash errors pass with their own texts.
void ReadOfflineHeader(CICE* ice, int generation, uint8_t* header, uint32_t* successful, uint32_t* total);

// What an adapter of the generation holds, for a reader that tells each case
// in its own words instead of the offline data text.
enum class OfflineAreaFound {
  NoLayout,  // the adapter does not describe its own flash
  NoArea,    // its data flash is too small for the area
  NoData,    // the area holds no header (no stamp)
  Data,
};
// Reads the header and counters like ReadOfflineHeader, but returns what it
// found instead of throwing, and reads each count log as it stands: the last
// value before the first erased word the bitmap marks, 0 when that is the
// first marked word. Adapter-flash errors pass with their own texts.
OfflineAreaFound ReadOfflineArea(CICE* ice, int generation, uint8_t* header, uint32_t* successful, uint32_t* total);
// Whether the adapter's flash has the area at all (Data: it has; NoData is
// never the answer).
OfflineAreaFound ProbeOfflineArea(CICE* ice, int generation);
void ReadOfflineHeaderV1(CICE* ice, uint8_t header[kOfflineHeaderReadSizeV1], uint32_t* successful, uint32_t* total);
void ReadOfflineHeaderV2(CICE* ice, uint8_t header[kOfflineHeaderReadSizeV2], uint32_t* successful, uint32_t* total);
void ReadOfflineHeaderV3(CICE* ice, uint8_t header[kOfflineHeaderReadSizeV3], uint32_t* successful, uint32_t* total);

// Writes a new header (layout.headerSize bytes; 32 fresh bytes from the
// system's random source replace the ones at the random offset), restarts both
// counters and writes the optional 128-word blocks. Same failures as the reader.
void WriteOfflineInfo(CICE* ice, int generation, const uint8_t* header, const uint32_t* firstBlock,
                      const uint32_t* secondBlock);
void WriteOfflineInfoV1(CICE* ice, const uint8_t header[kOfflineHeaderSizeV1], const uint32_t* firstBlock,
                        const uint32_t* secondBlock);
void WriteOfflineInfoV2(CICE* ice, const uint8_t header[kOfflineHeaderSizeV2], const uint32_t* firstBlock,
                        const uint32_t* secondBlock);
void WriteOfflineInfoV3(CICE* ice, const uint8_t header[kOfflineHeaderSizeV3], const uint32_t* firstBlock,
                        const uint32_t* secondBlock);

// Erases the header and both counter pages of the adapter's generation (the
// blocks stay); nothing for an adapter of another generation.
void EraseAdapterOfflineData(CICE* ice);

// The series display name of a chip that a header names by its chip-family
// code and part id; empty for a pair no series claims.
CString FormatOfflineChipSeries(uint32_t chipFamilyCode, uint32_t partId);

// Appends fill bytes up to a multiple of blockSize; returns the block count.
uint32_t PadBuffer(std::vector<uint8_t>& data, uint32_t blockSize, uint8_t fill);
// data[n] ^= low byte of (s + key[n mod key length]), s starting at seed and
// becoming s * 13 + 1 after each byte. Its own inverse; an empty key changes nothing.
void ScrambleBuffer(uint32_t seed, std::vector<uint8_t>& data, const std::string& key);
// Four random bytes from the system's random source, the first one lowest.
uint32_t Random32();
// The current time in seconds shifted by the local offset from UTC.
int64_t LocalTimeSeconds();
bool EndsWith(const std::string& text, const char* suffix);

}  // namespace quillon::flows
