#include "common/hex_sums.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quillon {

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    }
    table[i] = static_cast<uint8_t>(crc);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

}  // namespace

uint16_t ByteSum(const uint8_t* data, std::size_t length) { return static_cast<uint16_t>(ByteSum32(data, length)); }

uint32_t ByteSum32(const uint8_t* data, std::size_t length) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

uint8_t Crc8(uint8_t crc, const uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) crc = kCrc8Table[crc ^ data[i]];
  return crc;
}

uint8_t Crc8Repeat(uint8_t crc, uint8_t b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) crc = kCrc8Table[crc ^ b];
  return crc;
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length) {
  if (length == 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, data, length));
}

uint32_t Crc32Repeat(uint32_t crc, uint8_t b, std::size_t count) {
  std::array<uint8_t, 4096> block;
  block.fill(b);
  while (count > 0) {
    const std::size_t n = std::min(count, block.size());
    crc = static_cast<uint32_t>(crc32_z(crc, block.data(), n));
    count -= n;
  }
  return crc;
}

uint32_t PaddedCrc32(const uint8_t* data, std::size_t length, std::size_t n) {
  const uint32_t crc = Crc32(0, data, length);
  return n && length % n ? Crc32Repeat(crc, 0xFF, n - length % n) : crc;
}

}  // namespace quillon
