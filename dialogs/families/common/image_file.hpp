#pragma once
// A file a run needs beside the window's region rows (a one-time area's image,
// a board flash's): read on the worker when the run starts, so that the run
// takes the file as it is then.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hex_bin_file.hpp"

namespace quillon::families {

// The bytes of a loaded image, as long as the file gave them.
std::vector<uint8_t> ImageBytes(const CHexBinFile& image);

// The file's bytes (HEX or binary, padded to unit with 0xFF); a file that does
// not load, or that is larger than capacity, ends the run with the text.
std::vector<uint8_t> LoadImage(const MFilePath& path, uint32_t capacity, uint32_t unit, unsigned failId,
                               const char* failName);

// The root-of-trust key a key setting names: a key file parsed by its
// extension, or in a project the 64 parsed bytes kept under the sub-file name.
std::optional<std::vector<uint8_t>> ReadRootKey(const std::string& file, const std::string& subFile);

}  // namespace quillon::families
