#pragma once
// The keyed XOR key stream: the byte at stream position p is XORed with
// (kXorStreamMul * p + kXorStreamAdd + key[p % keyLen]) mod 256. It is its own
// inverse. Every producer and consumer of data scrambled this way uses these
// constants. Plain C so that target images can share it.
#include <stdint.h>

#define QUILLON_XOR_STREAM_MUL 13u
#define QUILLON_XOR_STREAM_ADD 1u

#ifdef __cplusplus
inline constexpr uint32_t kXorStreamMul = QUILLON_XOR_STREAM_MUL;
inline constexpr uint32_t kXorStreamAdd = QUILLON_XOR_STREAM_ADD;
extern "C" {
#endif

// keyLen must be at least 1; a null key or keyLen 0 leaves buf unchanged.
void XorStreamEncode(uint32_t pos, void* buf, uint32_t len, const void* key, uint32_t keyLen);
void XorStreamDecode(uint32_t pos, void* buf, uint32_t len, const void* key, uint32_t keyLen);

#ifdef __cplusplus
}
#endif
