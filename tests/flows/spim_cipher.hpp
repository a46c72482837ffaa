#pragma once
// The bytes the Yoxmer chips' SPIM device holds under a cipher region, worked
// out in the tests from the region's keys alone: AES-128 over {nonce 0-2, the
// 16-byte block's device offset}, its byte at the offset's place in the
// block, and with the scramble key on that key's byte at the offset's place
// in the word.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace quillon::test {

// r: {start offset, size, key 0-3, scramble key, nonce 0-2}.
inline std::vector<uint8_t> SpimCiphered(const std::vector<uint8_t>& plain, uint32_t offset,
                                         const std::array<uint32_t, 10>& r, bool scramble) {
  auto le = [](std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
  };
  std::vector<uint8_t> out = plain;
  const std::vector<uint8_t> key = le({r[2], r[3], r[4], r[5]});
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t at = offset + static_cast<uint32_t>(i);
    if (at < r[0] || at >= r[0] + r[1]) continue;
    const std::vector<uint8_t> in = le({r[7], r[8], r[9], at & ~0xFu});
    uint8_t block[32];
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, block, &n, in.data(), 16), 1);
    out[i] ^= block[at & 0xFu];
    if (scramble) out[i] ^= static_cast<uint8_t>(r[6] >> (8 * (at & 3u)));
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

}  // namespace quillon::test
