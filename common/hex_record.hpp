#pragma once
// One line of an Intel HEX file, taken apart and checked.
#include <cstdint>
#include <string_view>

namespace quillon {

enum HexRecordType : uint8_t {
  kHexData = 0x00,
  kHexEndOfFile = 0x01,
  kHexExtendedSegment = 0x02,
  kHexStartSegment = 0x03,
  kHexExtendedLinear = 0x04,
  kHexStartLinear = 0x05,
};

struct HexRecord {
  uint8_t count = 0;
  uint16_t address = 0;
  uint8_t type = 0;
  uint8_t data[255] = {};
  // The 16-bit value of an extended address record (its two data bytes).
  uint16_t Upper() const { return static_cast<uint16_t>((data[0] << 8) | data[1]); }
};

// Parses one record line (line end and trailing blanks allowed). Every field
// must be hex digits, the byte count must match the line, the checksum must
// match and address records must carry exactly two bytes. Returns null on
// success, else a short reason.
const char* ParseHexRecord(std::string_view line, HexRecord& out);

}  // namespace quillon
