/*
 * Decides whether a trusted boot info blob is laid out consistently and where in flash it may sit,
 * with pure functions that share no state. The size test comes first, so the length words are read
 * only inside the data.
 */
#include "dialogs/settings/keys/image_key_models.hpp"

#include <cstdio>

#include "dialogs/settings/options/option_fields.hpp"

namespace quillon::settings {

namespace {
std::uint32_t WordAt(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
}  // namespace

bool TrustBootSizeAccepted(std::size_t length) { return length % 4 == 0 && length >= 180 && length <= 676; }

bool TrustBootInfoAccepted(const std::uint8_t* data, std::size_t length) {
  if (!data || !TrustBootSizeAccepted(length)) return false;
  const std::uint32_t a = WordAt(data + 68);
  if (a % 4 != 0 || a < 8 || a > 252) return false;
  const std::size_t bAt = 72 + static_cast<std::size_t>(a);
  // A comes from the file itself, so B's word must lie inside the data before it is read.
  if (bAt + 4 > length) return false;
  const std::uint32_t b = WordAt(data + bAt);
  // The smallest case is 8 + 0 + 172 = 180.
  return b % 4 == 0 && b <= 252 && length == static_cast<std::size_t>(a) + b + 172;
}

std::uint32_t TrustBootFittedOffset(std::uint32_t offset, std::uint32_t limit, std::size_t size) {
  // Summed in 64 bits, so an offset near 0xFFFFFFFF cannot wrap below limit.
  return static_cast<std::uint64_t>(offset) + size > limit ? kTrustBootDefaultOffset : offset;
}

std::uint32_t TrustBootOffsetAfterEdit(std::string_view text, std::uint32_t current, std::uint32_t limit,
                                       std::size_t size) {
  if (size == 0) return current;
  // Clearing two bits rounds down: 0x3007 becomes 0x3004.
  return TrustBootFittedOffset(ParseHexField(text) & ~3u, limit, size);
}

std::string TrustBootOffsetText(std::uint32_t offset) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05X", offset);
  return buf;
}

}  // namespace quillon::settings
