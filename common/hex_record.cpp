#include "common/hex_record.hpp"

#include <array>

namespace quillon {

namespace {

constexpr std::array<int8_t, 256> MakeDigitTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}

constexpr std::array<int8_t, 256> kDigit = MakeDigitTable();

// Two hex digits at p as one byte; -1 when either is not a hex digit.
inline int HexByte(const char* p) {
  const int hi = kDigit[static_cast<unsigned char>(p[0])];
  const int lo = kDigit[static_cast<unsigned char>(p[1])];
  if ((hi | lo) < 0) return -1;
  return (hi << 4) | lo;
}

}  // namespace

const char* ParseHexRecord(std::string_view line, HexRecord& out) {
  while (!line.empty()) {
    const char c = line.back();
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') break;
    line.remove_suffix(1);
  }
  if (line.empty() || line[0] != ':') return "not an Intel HEX record";
  if (line.size() < 11) return "record too short";
  if ((line.size() - 1) % 2 != 0) return "odd number of hex digits";
  const char* p = line.data() + 1;
  const int count = HexByte(p);
  const int addrHi = HexByte(p + 2);
  const int addrLo = HexByte(p + 4);
  const int type = HexByte(p + 6);
  if ((count | addrHi | addrLo | type) < 0) return "invalid hex digit";
  if (line.size() != 11 + 2 * static_cast<std::size_t>(count)) return "byte count does not match the record length";
  unsigned sum = static_cast<unsigned>(count + addrHi + addrLo + type);
  const char* d = p + 8;
  for (int i = 0; i < count; ++i, d += 2) {
    const int b = HexByte(d);
    if (b < 0) return "invalid hex digit";
    out.data[i] = static_cast<uint8_t>(b);
    sum += static_cast<unsigned>(b);
  }
  const int check = HexByte(d);
  if (check < 0) return "invalid hex digit";
  if (((sum + static_cast<unsigned>(check)) & 0xFF) != 0) return "checksum mismatch";
  if ((type == kHexExtendedSegment || type == kHexExtendedLinear) && count != 2) {
    return "address record must carry two bytes";
  }
  if (type > kHexStartLinear) {
    // A record of a kind this reader does not know may carry data or an
    // address (some tools' 06 and 07): dropped, it would leave the image
    // short without a word.
    static const char* const kUnknown[] = {
        "record type 06 is not an Intel HEX record type (00 to 05)",
        "record type 07 is not an Intel HEX record type (00 to 05)",
    };
    if (type <= 0x07) return kUnknown[type - 0x06];
    return "unknown record type (Intel HEX has types 00 to 05)";
  }
  out.count = static_cast<uint8_t>(count);
  out.address = static_cast<uint16_t>((addrHi << 8) | addrLo);
  out.type = static_cast<uint8_t>(type);
  return nullptr;
}

}  // namespace quillon
