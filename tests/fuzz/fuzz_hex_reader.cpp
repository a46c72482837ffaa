// The HEX/binary image reader: record lines and whole files.
#include <string_view>

#include "common/hex_bin_file.hpp"
#include "common/hex_record.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(hex_reader) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    quillon::HexRecord record;
    quillon::ParseHexRecord(text.substr(start, end - start), record);
    start = end + 1;
  }
  // a small capacity keeps sparse addresses from asking for big images
  CHexBinFile image(1u << 20);
  CString err;
  image.Load(MFilePath(quillon::fuzz::InputFile("image.hex", data, size), std::string()), &err, 0xFF, 4);
  return 0;
}
