#include "common/scramble.hpp"

void XorStreamEncode(uint32_t pos, void* buf, uint32_t len, const void* key, uint32_t keyLen) {
  if (!buf || !key || keyLen == 0) return;
  auto* bytes = static_cast<uint8_t*>(buf);
  const auto* k = static_cast<const uint8_t*>(key);
  // The key index walks along with the position instead of one division per byte.
  uint32_t index = pos % keyLen;
  uint8_t term = static_cast<uint8_t>(kXorStreamMul * pos + kXorStreamAdd);
  for (uint32_t i = 0; i < len; ++i) {
    bytes[i] ^= static_cast<uint8_t>(term + k[index]);
    term = static_cast<uint8_t>(term + kXorStreamMul);
    // Positions are 32-bit: at the wrap the key starts over at index 0.
    ++pos;
    if (++index == keyLen || pos == 0) index = 0;
  }
}

void XorStreamDecode(uint32_t pos, void* buf, uint32_t len, const void* key, uint32_t keyLen) {
  XorStreamEncode(pos, buf, len, key, keyLen);
}
