#pragma once
// 128-bit arithmetic of the key exchange with the random-algorithm image. Numbers
// are four 32-bit words, least significant first. Every result is fully reduced
// (the least residue), which is what the target image computes, so host and
// target always agree on the same representative.
#include <array>
#include <cstdint>

namespace quillon::drivers {

using U128 = std::array<uint32_t, 4>;

// The exchange's fixed numbers, shared with nothing on the target: they travel
// in every PowMod request. The modulus is the largest prime below 2^128.
constexpr uint32_t kExchangeGenerator = 5;
constexpr U128 kExchangeModulus = {0xFFFFFF61u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// In-place shifts by one bit.
void Shl128(uint32_t x[4]);
void Shr128(uint32_t x[4]);
// 256-bit product, least significant word first.
void Mul128(const uint32_t a[4], const uint32_t b[4], uint32_t product[8]);
// x (groups x 128 bits, groups 1 or 2) modulo m, bit by bit from the top.
// A modulus of 0 gives 0.
void Mod128(const uint32_t* x, int groups, const uint32_t m[4], uint32_t out[4]);
// out = base ^ exponent mod modulus, the least residue (0 for a modulus of 0
// or 1). out may be the same array as an input.
void PowMod128(const uint32_t base[4], const uint32_t modulus[4], const uint32_t exponent[4], uint32_t out[4]);
U128 PowMod128(const U128& base, const U128& modulus, const U128& exponent);

// A fresh exchange secret from the kernel's random source. False when the
// source fails (nothing secret is made up instead).
bool DrawExchangeSecret(uint8_t out[16]);

}  // namespace quillon::drivers
