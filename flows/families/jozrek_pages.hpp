#pragma once
// The 2 KB page map of the Jozrek and Krivax workers, the information-block
// regions of the Jozrek chips and their CRC helpers. A page's byte is found by
// its address with the non-secure alias bit dropped, so both views of the flash
// share one map.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/page_map.hpp"

namespace quillon::flows {

inline constexpr uint32_t kMapPage = 2048;

// The information-block write flag that asks for the newer boot ROM's KaBL2
// information instead of regions ("KaBL"); the setting words then place that
// information.
inline constexpr uint32_t kJozrekKabl2Tag = 0x4C42614Bu;
// The block's length, at the top of the secure APROM on the older boot ROM.
inline constexpr uint32_t kJozrekInfoBlockBytes = 144;

// A random word source; the page bytes carry random low bits.
using RandomWord = std::function<uint32_t()>;

// The map byte of an address: (address / 2048) with bit 17 cleared.
uint32_t MapPageOf(uint32_t address);

// Marks the pages of each [starts[i], ends[i]) range (starts rounded down to a
// page in place) that are still unused with an even random byte, and ORs the
// region bit into the map's region bits. Lists of different length or empty
// ones change nothing.
void MarkSegmentPages(std::vector<uint32_t>& starts, const std::vector<uint32_t>& ends, uint32_t regionBit,
                      PageMap& map, const RandomWord& random);

// One pass of the page rule over the pages of [first, last) of a whole-flash
// image (byte 0 of the image is address 0): a page with data gets bit 7 clear, a
// blank page after a used or marked one bit 7 set, a blank page before any
// stays unused. Returns the number of data pages.
uint32_t PageMapPass(std::span<const uint8_t> image, uint32_t first, uint32_t last, PageMap& map,
                     const RandomWord& random);

// The Krivax map: one pass over the whole flash image; the count lands in the map.
void ComputeKrivaxPageMap(std::span<const uint8_t> image, PageMap& map, const RandomWord& random);

// The Jozrek map: the secure APROM image at its offset (and the KaBL2 record at
// its own) and the non-secure image at the boundary plus its offset, each side
// its own pass; the count is the sum.
struct JozrekPageMapInput {
  uint32_t flashSize = 0;
  uint32_t apromBase = 0;
  uint32_t apromOffset = 0;
  uint32_t boundary = 0;
  uint32_t nsOffset = 0;
  bool secureAccess = true;
  const std::vector<uint8_t>* aprom = nullptr;  // null: not programmed
  const std::vector<uint8_t>* apromNs = nullptr;
  const std::vector<uint8_t>* kabl2 = nullptr;  // the KaBL2 record, with its offset
  uint32_t kabl2Offset = 0;
};
void ComputeJozrekPageMap(const JozrekPageMapInput& in, PageMap& map, const RandomWord& random);
// The two passes over a whole-flash image the caller placed: the secure one
// over the pages below the boundary, the non-secure one from it to the image's
// end, each starting unseen; the count is the sum of the passes that ran.
void JozrekPageMapPasses(std::span<const uint8_t> image, uint32_t boundary, bool securePass, bool nsPass, PageMap& map,
                         const RandomWord& random);

// CRC-32 of IEEE 802.3 (zlib's crc32), and the same of the bytes padded with 0xFF
// to the next multiple of block (none for a multiple, or block 0).
uint32_t Crc32Bytes(const uint8_t* bytes, size_t length);
uint32_t Crc32Padded(const uint8_t* bytes, size_t length, size_t block);

// The regions an information block covers and the execute-only ranges it
// names: one region of the secure APROM image when the write flag is 0 (or the
// KaBL2 tag, which chooses no regions), else the LDROM and APROM regions the
// flag selects among the six setting words. Every
// region must lie inside its padded image; a region outside it is refused with
// "The Information Block exceeds the limitation of APROM size.".
struct InfoBlockRegion {
  uint32_t start = 0;
  std::vector<uint8_t> data;
};
struct InfoBlockInput {
  uint32_t writeFlag = 0;
  std::array<uint32_t, 6> settings{};
  bool programAprom = false;
  bool programConfig = false;
  uint32_t apromBase = 0;
  uint32_t apromSize = 0;  // the secure APROM
  uint32_t ldromSize = 0;
  const std::vector<uint8_t>* aprom = nullptr;
  const std::vector<uint8_t>* ldrom = nullptr;
  uint32_t xomFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
};
struct InfoBlockRegions {
  std::vector<InfoBlockRegion> regions;
  // [base, end) of the execute-only ranges, ordered by base, one per base.
  std::vector<std::pair<uint32_t, uint32_t>> xom;
};
InfoBlockRegions CollectInfoBlockRegions(const InfoBlockInput& in);

// The 144-byte information block the chip's secure boot loader checks: up to
// six region records, the SHA-256 of their bytes page by page encrypted with
// the 32-byte key (a page inside an execute-only range enters as the CRC-32 of
// the whole page, as the loader cannot read it), the six caller words, the
// magic word and the block's CRC. Pages past a region's data read as erased.
std::vector<uint8_t> BuildSignedInfoBlock(const std::vector<InfoBlockRegion>& regions, const std::vector<uint8_t>& key,
                                          const std::vector<std::pair<uint32_t, uint32_t>>& crcRanges,
                                          uint32_t pageSize, const std::array<uint32_t, 6>& words, uint8_t fill);

// The block of the regions the input selects, signed with the secure key; the
// caller words all ones, then 0 and 0. Throws the region text of
// CollectInfoBlockRegions.
std::vector<uint8_t> BuildJozrekInfoBlock(const InfoBlockInput& in, const std::vector<uint8_t>& secureKey);

// The block over the images a run writes (on the chip or through an offline
// image): the APROM image at its start (none: not written) and the LDROM image
// from the LDROM's base. With the flag 0 the block covers the APROM image's own
// span; regions the settings place read the flash from address 0.
struct JozrekInfoBlockImages {
  uint32_t writeFlag = 0;
  std::array<uint32_t, 6> settings{};
  bool programConfig = false;
  uint32_t xomFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  uint32_t apromBase = 0, apromSize = 0, ldromSize = 0;
  std::optional<uint32_t> apromStart;
  std::vector<uint8_t> aprom, ldrom;
};
std::vector<uint8_t> JozrekInfoBlockOverImages(const JozrekInfoBlockImages& in, const std::vector<uint8_t>& secureKey);

// The secure key as the chip takes it: the eight words each most significant
// byte first, then the word 0xA5 that marks the key present.
std::vector<uint8_t> JozrekSecureKeyRecord(const std::vector<uint8_t>& key);

}  // namespace quillon::flows
