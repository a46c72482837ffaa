#include "common/scramble.hpp"

void XorStreamEncode(uint32_t pos, void* buf, uint32_t len, const void* key, uint32_t keyLen) {
    if (!buf || !key || keyLen == 0) return;
    auto* bytes = static_cast<uint8_t*>(buf);
    const auto* k = static_cast<const uint8_t*>(key);
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t p = pos + i;
        bytes[i] ^= static_cast<uint8_t>(kXorStreamMul * p + kXorStreamAdd + k[p % keyLen]);
    }
}

void XorStreamDecode(uint32_t pos, void* buf, uint32_t len, const void* key, uint32_t keyLen) {
    XorStreamEncode(pos, buf, len, key, keyLen);
}
