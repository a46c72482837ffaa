#pragma once
// Intel HEX texts for tests: bytes at an address, 16 a record, an extended
// linear address record at the start and wherever the data crosses a 64 KiB
// block.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillon::test {

inline std::string IntelHexRecord(unsigned type, uint16_t address, const uint8_t* data, size_t n) {
  char part[16];
  std::snprintf(part, sizeof part, ":%02X%04X%02X", static_cast<unsigned>(n), address, type);
  std::string line = part;
  unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(part, sizeof part, "%02X", data[i]);
    line += part;
    sum += data[i];
  }
  std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + part;
}

// The records of bytes at base, without the end-of-file record (texts of
// several blocks are joined before it).
inline std::string IntelHexData(const std::vector<uint8_t>& bytes, uint32_t base) {
  std::string text;
  uint32_t block = ~0u;
  for (size_t at = 0; at < bytes.size();) {
    const uint32_t address = base + static_cast<uint32_t>(at);
    if (address >> 16 != block) {
      block = address >> 16;
      const uint8_t upper[2] = {static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
      text += IntelHexRecord(4, 0, upper, 2);
    }
    size_t n = std::min<size_t>(16, bytes.size() - at);
    n = std::min<size_t>(n, 0x10000 - (address & 0xFFFF));
    text += IntelHexRecord(0, static_cast<uint16_t>(address), bytes.data() + at, n);
    at += n;
  }
  return text;
}

inline std::string IntelHexEnd() { return ":00000001FF\n"; }

inline std::string IntelHex(const std::vector<uint8_t>& bytes, uint32_t base) {
  return IntelHexData(bytes, base) + IntelHexEnd();
}

}  // namespace quillon::test
