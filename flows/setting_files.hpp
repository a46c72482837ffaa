#pragma once
// Files a run reads beside the window's region rows, named by the settings (a
// one-time area's image, a board flash's, a root-of-trust key): read when the
// run starts, so that it takes each file as it is then.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::flows {

// Whether a setting names a file (not empty, not a folder).
bool SettingNamesFile(const std::string& setting);

// The file's bytes (HEX or binary, padded to unit with 0xFF) as the image of
// at most capacity bytes takes them; none when the file does not load.
std::optional<std::vector<uint8_t>> LoadSettingImage(const std::string& file, const std::string& subFile,
                                                     uint32_t capacity, uint32_t unit);

// The bytes of a settings file (a project's sub-file when name is set) up to
// capacity; a file that does not load, or is longer, throws the text.
std::vector<uint8_t> SettingFileBytes(const std::string& file, const std::string& name, uint32_t capacity,
                                      unsigned missing, const char* missingName, unsigned tooLong,
                                      const char* tooLongName);

// A key file of exactly size raw bytes (a project's sub-file when subFile is
// set); throws the file's open error, or "Invalid Secure Boot Key file!" for
// a file of another length.
std::vector<uint8_t> LoadRawKey(const std::string& file, const std::string& subFile, unsigned size);

// The root-of-trust key a key setting names: a key file parsed by its
// extension, or in a project the 64 parsed bytes kept under the sub-file name.
std::optional<std::vector<uint8_t>> ReadRootKey(const std::string& file, const std::string& subFile);

}  // namespace quillon::flows
