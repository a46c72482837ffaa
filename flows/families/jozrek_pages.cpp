#include "flows/families/jozrek_pages.hpp"

#include <algorithm>
#include <map>

#include "common/crypto/crypto_helpers.hpp"
#include "common/hex_sums.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kLdromBase = 0x100000u;

bool PageBlank(std::span<const uint8_t> image, uint64_t from) {
  const uint64_t to = std::min<uint64_t>(from + kMapPage, image.size());
  for (uint64_t a = from; a < to; ++a)
    if (image[a] != 0xFF) return false;
  return true;
}

std::vector<uint8_t> PaddedTo(const std::vector<uint8_t>* image, uint64_t unit) {
  std::vector<uint8_t> out = image ? *image : std::vector<uint8_t>();
  if (unit && out.size() % unit) out.resize((out.size() / unit + 1) * unit, 0xFF);
  return out;
}

// The region of a setting word in a padded image based at imageBase; a region
// the image does not hold whole is refused.
InfoBlockRegion RegionOf(uint32_t setting, const std::vector<uint8_t>& padded, uint32_t imageBase) {
  InfoBlockRegion r;
  r.start = (setting >> 20) * kMapPage;
  const uint32_t length = setting & 0x000FFFFCu;
  if (r.start < imageBase || uint64_t(r.start - imageBase) + length > padded.size()) QFLOW_FAIL(IDS_IB_EXCEED_AP, 1);
  const auto from = padded.begin() + static_cast<ptrdiff_t>(r.start - imageBase);
  r.data.assign(from, from + length);
  return r;
}

}  // namespace

uint32_t MapPageOf(uint32_t address) { return (address / kMapPage) & ~(1u << 17); }

void MarkSegmentPages(std::vector<uint32_t>& starts, const std::vector<uint32_t>& ends, uint32_t regionBit,
                      PageMap& map, const RandomWord& random) {
  if (starts.empty() || ends.empty() || starts.size() != ends.size()) return;
  for (size_t i = 0; i < starts.size(); ++i) {
    starts[i] &= ~(kMapPage - 1);
    for (uint64_t a = starts[i]; a < ends[i]; a += kMapPage) {
      const uint32_t page = MapPageOf(static_cast<uint32_t>(a));
      if (page < PageMap::kPages && map.pages[page] == 0xFF) map.pages[page] = static_cast<uint8_t>(random() & 0xFEu);
    }
  }
  map.regionBits |= regionBit;
}

uint32_t PageMapPass(std::span<const uint8_t> image, uint32_t first, uint32_t last, PageMap& map,
                     const RandomWord& random) {
  bool seen = false;
  uint32_t count = 0;
  for (uint64_t a = first & ~(kMapPage - 1); a < last && a < image.size(); a += kMapPage) {
    const uint32_t page = MapPageOf(static_cast<uint32_t>(a));
    if (page >= PageMap::kPages) break;
    uint8_t d = map.pages[page];
    if (d == 0xFF)
      d = static_cast<uint8_t>(random() | 1u);
    else
      seen = true;
    if (!PageBlank(image, a)) {
      map.pages[page] = d & 0x7F;
      ++count;
    } else {
      map.pages[page] = seen || count ? static_cast<uint8_t>(d | 0x80) : 0xFF;
    }
  }
  return count;
}

void ComputeKrivaxPageMap(std::span<const uint8_t> image, PageMap& map, const RandomWord& random) {
  map.dataPages = PageMapPass(image, 0, static_cast<uint32_t>(image.size()), map, random);
}

void ComputeJozrekPageMap(const JozrekPageMapInput& in, PageMap& map, const RandomWord& random) {
  std::vector<uint8_t> image(in.flashSize, 0xFF);
  // What does not fit the flash is left out: the workers refuse such images first.
  auto place = [&](const std::vector<uint8_t>& bytes, uint64_t at) {
    if (at >= image.size()) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), image.size() - at));
    std::copy_n(bytes.begin(), n, image.begin() + static_cast<ptrdiff_t>(at));
  };
  const bool secure = in.secureAccess && in.aprom;
  if (secure) {
    place(*in.aprom, uint64_t(in.apromBase) + in.apromOffset);
    if (in.kabl2 && in.kabl2->size() >= 180 && in.kabl2->size() <= 676) place(*in.kabl2, in.kabl2Offset);
  }
  if (in.apromNs) place(*in.apromNs, uint64_t(in.boundary) + in.nsOffset);
  JozrekPageMapPasses(image, in.boundary, secure, in.apromNs != nullptr, map, random);
}

void JozrekPageMapPasses(std::span<const uint8_t> image, uint32_t boundary, bool securePass, bool nsPass, PageMap& map,
                         const RandomWord& random) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  uint32_t count = 0;
  if (securePass && boundary) count += PageMapPass(image, 0, std::min(boundary, size), map, random);
  if (nsPass) count += PageMapPass(image, boundary, size, map, random);
  map.dataPages = count;
}

uint32_t Crc32Bytes(const uint8_t* bytes, size_t length) { return Crc32(0, bytes, length); }

uint32_t Crc32Padded(const uint8_t* bytes, size_t length, size_t block) { return PaddedCrc32(bytes, length, block); }

InfoBlockRegions CollectInfoBlockRegions(const InfoBlockInput& in) {
  InfoBlockRegions out;
  // The KaBL2 tag is no choice of regions (its bits would read as some): the
  // words then place the newer boot ROM's information, so the block covers the
  // APROM image as with no choice.
  const uint32_t w = in.writeFlag == kJozrekKabl2Tag ? 0 : in.writeFlag;
  if (w == 0) {
    if (in.programAprom) {
      InfoBlockRegion r;
      r.start = in.apromBase;
      r.data = PaddedTo(in.aprom, 4);
      out.regions.push_back(std::move(r));
    }
  } else {
    const uint32_t ldromBits = w >> 16;
    if (ldromBits) {
      const std::vector<uint8_t> ldrom = PaddedTo(in.ldrom, in.ldromSize);
      for (int i = 0; i < 6; ++i)
        if (ldromBits & (1u << i)) out.regions.push_back(RegionOf(in.settings[i], ldrom, kLdromBase));
    }
    const uint32_t apromBits = (w & 0xFFFFu) ^ ldromBits;
    if (apromBits & 0x3Fu) {
      const uint32_t unit = in.apromSize > kJozrekInfoBlockBytes ? in.apromSize - kJozrekInfoBlockBytes : 0;
      const std::vector<uint8_t> aprom = PaddedTo(in.aprom, unit);
      for (int i = 0; i < 6; ++i)
        if (apromBits & (1u << i)) out.regions.push_back(RegionOf(in.settings[i], aprom, 0));
    }
  }
  if (!out.regions.empty() && in.programConfig && in.xomFlag) {
    std::map<uint32_t, uint32_t> ranges;
    for (int i = 0; i < 4; ++i) {
      if (!(in.xomFlag & (1u << i))) continue;
      // The region's base shifted left by 8, its 2 KiB pages in the low byte.
      const uint32_t base = in.xomSettings[i] >> 8;
      ranges.emplace(base, base + (in.xomSettings[i] & 0xFFu) * kMapPage);
    }
    out.xom.assign(ranges.begin(), ranges.end());
  }
  return out;
}

std::vector<uint8_t> BuildSignedInfoBlock(const std::vector<InfoBlockRegion>& regions, const std::vector<uint8_t>& key,
                                          const std::vector<std::pair<uint32_t, uint32_t>>& crcRanges,
                                          uint32_t pageSize, const std::array<uint32_t, 6>& words, uint8_t fill) {
  std::vector<uint8_t> block(kJozrekInfoBlockBytes, fill);
  const size_t n = std::min<size_t>(regions.size(), kInfoBlockMaxRegions);
  auto put = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) block[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  std::vector<uint8_t> input;
  for (size_t i = 0; i < n; ++i) {
    const InfoBlockRegion& r = regions[i];
    const uint32_t size = static_cast<uint32_t>(r.data.size());
    put(8 * i, r.start);
    put(8 * i + 4, size);
    for (uint32_t offset = 0; pageSize && offset < size; offset += pageSize) {
      const uint64_t at = uint64_t(r.start) + offset;
      const bool listed = std::any_of(crcRanges.begin(), crcRanges.end(),
                                      [&](const auto& range) { return range.first <= at && at < range.second; });
      const uint32_t take = std::min(pageSize, size - offset);
      if (listed) {
        // The whole page, erased where the region's data ends.
        std::vector<uint8_t> page(pageSize, 0xFF);
        std::copy_n(r.data.begin() + offset, take, page.begin());
        const uint32_t crc = Crc32Bytes(page.data(), page.size());
        for (int b = 0; b < 4; ++b) input.push_back(static_cast<uint8_t>(crc >> (8 * b)));
      } else {
        input.insert(input.end(), r.data.begin() + offset, r.data.begin() + offset + take);
      }
    }
  }
  if (!input.empty() && key.size() >= 32) {
    uint8_t digest[32];
    Sha256(input.data(), input.size(), digest);
    PrintDigestWords("SHA signature%d: %08X\n", digest);
    AesEcbEncrypt(key.data(), digest, sizeof digest, digest, false);
    PrintDigestWords("AES signature%d: %08X\n", digest);
    std::copy_n(digest, sizeof digest, block.begin() + 48);
  }
  for (size_t w = 0; w < words.size(); ++w) put(112 + 4 * w, words[w]);
  put(136, kInfoBlockMagic);
  put(140, Crc32Msb(block.data(), 140));
  return block;
}

std::vector<uint8_t> BuildJozrekInfoBlock(const InfoBlockInput& in, const std::vector<uint8_t>& secureKey) {
  const InfoBlockRegions collected = CollectInfoBlockRegions(in);
  return BuildSignedInfoBlock(collected.regions, secureKey, collected.xom, kMapPage,
                              {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}, 0xFF);
}

std::vector<uint8_t> JozrekInfoBlockOverImages(const JozrekInfoBlockImages& in, const std::vector<uint8_t>& secureKey) {
  InfoBlockInput ib;
  ib.writeFlag = in.writeFlag;
  ib.settings = in.settings;
  ib.programAprom = in.apromStart.has_value();
  ib.programConfig = in.programConfig;
  const uint32_t start = in.apromStart.value_or(0);
  const bool ownSpan = in.writeFlag == 0 || in.writeFlag == kJozrekKabl2Tag;
  // Regions the settings place are flash addresses: the APROM image where the
  // chip holds it, erased bytes before it.
  std::vector<uint8_t> fromZero;
  if (!ownSpan && in.apromStart) {
    fromZero.assign(size_t{start} + in.aprom.size(), 0xFF);
    std::copy(in.aprom.begin(), in.aprom.end(), fromZero.begin() + start);
  }
  ib.apromBase = ownSpan ? start : in.apromBase;
  ib.apromSize = in.apromSize;
  ib.ldromSize = in.ldromSize;
  ib.aprom = ownSpan ? &in.aprom : &fromZero;
  ib.ldrom = &in.ldrom;
  ib.xomFlag = in.xomFlag;
  ib.xomSettings = in.xomSettings;
  return BuildJozrekInfoBlock(ib, secureKey);
}

std::vector<uint8_t> JozrekSecureKeyRecord(const std::vector<uint8_t>& key) {
  std::vector<uint8_t> record(36, 0);
  for (uint32_t i = 0; i < 32 && i < key.size(); ++i) record[(i & ~3u) + 3 - (i & 3u)] = key[i];
  record[32] = 0xA5;
  return record;
}

}  // namespace quillon::flows
