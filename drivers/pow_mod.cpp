#include "drivers/pow_mod.hpp"

#include "platform/os/os.hpp"

namespace quillon::drivers {
namespace {

bool GreaterOrEqual(const uint32_t a[4], const uint32_t b[4]) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

void Subtract(uint32_t a[4], const uint32_t b[4]) {
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t d = uint64_t(a[i]) - b[i] - borrow;
    a[i] = uint32_t(d);
    borrow = (d >> 63) & 1;
  }
}

bool IsZero(const uint32_t x[4]) { return (x[0] | x[1] | x[2] | x[3]) == 0; }

}  // namespace

void Shl128(uint32_t x[4]) {
  for (int i = 3; i > 0; --i) x[i] = (x[i] << 1) | (x[i - 1] >> 31);
  x[0] <<= 1;
}

void Shr128(uint32_t x[4]) {
  for (int i = 0; i < 3; ++i) x[i] = (x[i] >> 1) | (x[i + 1] << 31);
  x[3] >>= 1;
}

void Mul128(const uint32_t a[4], const uint32_t b[4], uint32_t product[8]) {
  uint32_t p[8] = {};
  for (int j = 0; j < 4; ++j) {
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      uint64_t t = uint64_t(a[j]) * b[i] + p[i + j] + carry;
      p[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    p[j + 4] = uint32_t(carry);
  }
  for (int i = 0; i < 8; ++i) product[i] = p[i];
}

void Mod128(const uint32_t* x, int groups, const uint32_t m[4], uint32_t out[4]) {
  uint32_t r[4] = {};
  if (!IsZero(m)) {
    for (int bit = groups * 128 - 1; bit >= 0; --bit) {
      bool top = (r[3] >> 31) != 0;
      Shl128(r);
      r[0] |= (x[bit / 32] >> (bit % 32)) & 1u;
      if (top || GreaterOrEqual(r, m)) Subtract(r, m);
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = r[i];
}

void PowMod128(const uint32_t base[4], const uint32_t modulus[4], const uint32_t exponent[4], uint32_t out[4]) {
  const uint32_t one[4] = {1, 0, 0, 0};
  uint32_t result[4], b[4], e[4], product[8];
  for (int i = 0; i < 4; ++i) e[i] = exponent[i];
  Mod128(one, 1, modulus, result);  // 1 mod m: 0 when m is 1
  Mod128(base, 1, modulus, b);      // a base not below the modulus is reduced first
  while (!IsZero(e)) {
    if (e[0] & 1u) {
      Mul128(result, b, product);
      Mod128(product, 2, modulus, result);
    }
    Shr128(e);
    if (IsZero(e)) break;
    Mul128(b, b, product);
    Mod128(product, 2, modulus, b);
  }
  for (int i = 0; i < 4; ++i) out[i] = result[i];
}

U128 PowMod128(const U128& base, const U128& modulus, const U128& exponent) {
  U128 out{};
  PowMod128(base.data(), modulus.data(), exponent.data(), out.data());
  return out;
}

bool DrawExchangeSecret(uint8_t out[16]) { return os::OsRandomBytes(out, 16); }

}  // namespace quillon::drivers
