#pragma once
// Files a job names beside its region images (a key, a one-time area's image, a
// board flash's image), as the user chose them: the flows read them when the run
// starts, so that the run takes each file as it is then, and a file that does
// not load ends the run with its text before the chip is touched.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flows/program_rules.hpp"

namespace quillon::flows {

// A chosen file: a plain file, or with subFile the entry of that name in a
// project container.
struct JobFile {
  std::string file;
  std::string subFile;
};

// What a file is to the family's steps.
enum class JobFileKind {
  SecureKey,  // the secure boot key, exact size
  RootKey,    // a root-of-trust public key, parsed by its file's extension
  Otp,        // the one-time area's image
  SpiFlash,   // the board's SPI flash image
};

// The key a file holds, exactly size bytes; a file that does not open throws
// why (fail when the stream does not say), one that holds another number of
// bytes throws fail.
std::vector<uint8_t> ReadJobKey(const JobFile& f, size_t size, TextRef fail);

// The bytes of an image file (HEX or binary, loaded in units of unit bytes), as
// long as the file gives them; a file that does not load, or that is longer than
// capacity, throws fail. With tooLong set, a longer file throws that instead.
std::vector<uint8_t> ReadJobImage(const JobFile& f, uint32_t capacity, uint32_t unit, TextRef fail,
                                  TextRef tooLong = {});

// A root-of-trust key: a key file parsed by its extension, or in a project the
// 64 parsed bytes kept under the sub-file's name; none when it holds no key.
std::optional<std::vector<uint8_t>> ReadJobRootKey(const JobFile& f);

}  // namespace quillon::flows
