#include "common/image_format.hpp"

#include <cstring>

#include "common/file_io.hpp"
#include "common/hex_text.hpp"
#include "common/mfile_path.hpp"

namespace quillon {
namespace {

// An S-record line: 'S', the type digit, the count byte, then as many bytes
// (address, data, checksum) as it counts, the checksum making the sum of
// count, address and data bytes 0xFF. Blanks may follow it.
bool SRecordLine(const uint8_t* line, size_t n) {
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
  if (n < 10 || line[0] != 'S' || line[1] < '0' || line[1] > '9' || (n - 2) % 2 != 0) return false;
  unsigned sum = 0;
  size_t bytes = 0;
  for (size_t i = 2; i < n; i += 2) {
    const int hi = HexDigit(static_cast<char>(line[i])), lo = HexDigit(static_cast<char>(line[i + 1]));
    if (hi < 0 || lo < 0) return false;
    sum += static_cast<unsigned>(hi * 16 + lo);
    ++bytes;
  }
  const int count = HexDigit(static_cast<char>(line[2])) * 16 + HexDigit(static_cast<char>(line[3]));
  return static_cast<size_t>(count) + 1 == bytes && (sum & 0xFF) == 0xFF;
}

}  // namespace

std::string UntakenImageFormat(const uint8_t* head, size_t size) {
  constexpr uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
  if (size >= sizeof kElfMagic && std::memcmp(head, kElfMagic, sizeof kElfMagic) == 0) return "an ELF object file";
  if (size >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) {
    head += 3;
    size -= 3;
  }
  size_t end = 0;
  while (end < size && head[end] != '\n' && head[end] != '\r') ++end;
  // The head holds the longest record whole; a line cut short by it does not
  // hold the bytes its count gives.
  if (SRecordLine(head, end)) return "a Motorola S-record file";
  return {};
}

bool ImageFormatTaken(FileIO& stream, const MFilePath& path, CString* err) {
  // The longest S-record line, its line end and a byte-order mark before it.
  uint8_t head[520];
  if (!stream.OpenPath(path, FileIO::kModeRead, nullptr)) return true;  // the reader says why
  const int n = stream.Read(head, static_cast<int>(sizeof head));
  stream.Close();
  const std::string format = UntakenImageFormat(head, n > 0 ? static_cast<size_t>(n) : 0);
  if (format.empty()) return true;
  if (err) *err = ("the file is " + format + "; only Intel HEX and binary images are taken").c_str();
  return false;
}

}  // namespace quillon
