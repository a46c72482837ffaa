#include "sim/target/otfc.hpp"

#include <openssl/evp.h>

#include <memory>

namespace quillon::sim {
namespace {

void PutLe(uint8_t* at, uint32_t word) {
  for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(word >> (8 * b));
}

std::array<uint8_t, 16> Block(const OtfcRegion& r, uint32_t blockOffset) {
  uint8_t key[16], in[16];
  for (int k = 0; k < 4; ++k) PutLe(key + 4 * k, r.key[static_cast<size_t>(k)]);
  for (int k = 0; k < 3; ++k) PutLe(in + 4 * k, r.nonce[static_cast<size_t>(k)]);
  PutLe(in + 12, blockOffset);
  std::array<uint8_t, 16> out{};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || EVP_EncryptUpdate(ctx.get(), out.data(), &n, in, 16) != 1)
    out.fill(0);
  return out;
}

}  // namespace

uint8_t OtfcMask(const OtfcRegion& r, uint32_t offset) {
  // The last block asked for is kept: the controller goes through the device in order.
  thread_local OtfcRegion lastRegion{};
  thread_local uint32_t lastBlock = 0xFFFFFFFFu;
  thread_local std::array<uint8_t, 16> lastMask{};
  const uint32_t block = offset & ~0xFu;
  if (block != lastBlock || !(lastRegion == r)) {
    lastMask = Block(r, block);
    lastBlock = block;
    lastRegion = r;
  }
  uint8_t mask = lastMask[offset & 0xFu];
  if (r.scramble) mask ^= static_cast<uint8_t>(r.scrambleKey >> (8 * (offset & 3u)));
  return mask;
}

uint8_t OtfcCross(const std::function<uint32_t(uint32_t)>& reg, uint32_t offset, uint8_t byte) {
  if (reg(kSpimControl) & kSpimControlBypass) return byte;
  const uint32_t control = reg(kOtfcBase);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t bits = control >> (8 * i);
    if (!(bits & 1u)) continue;
    const uint32_t at = kOtfcBase + 64 * i;
    OtfcRegion r;
    r.start = reg(at + 0x10);
    r.end = reg(at + 0x14);
    if (offset < r.start || offset >= r.end) continue;
    for (uint32_t k = 0; k < 4; ++k) r.key[k] = reg(at + 0x20 + 4 * k);
    r.scrambleKey = reg(at + 0x40);
    for (uint32_t k = 0; k < 3; ++k) r.nonce[k] = reg(at + 0x44 + 4 * k);
    r.scramble = bits & 4u;
    return byte ^ OtfcMask(r, offset);
  }
  return byte;
}

}  // namespace quillon::sim
