#include "flows/setting_files.hpp"

#include <algorithm>
#include <filesystem>

#include "common/file_io.hpp"
#include "common/hex_bin_file.hpp"
#include "common/mfile.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

bool SettingNamesFile(const std::string& setting) {
  std::error_code error;
  return !setting.empty() && !std::filesystem::is_directory(setting, error);
}

std::optional<std::vector<uint8_t>> LoadSettingImage(const std::string& file, const std::string& subFile,
                                                     uint32_t capacity, uint32_t unit) {
  CHexBinFile image(capacity);
  CString err;
  if (!image.Load(MFilePath(file, subFile), &err, 0xFF, unit)) return std::nullopt;
  const size_t n = std::min<size_t>(image.m_length, image.m_data.size());
  return std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + static_cast<ptrdiff_t>(n));
}

std::vector<uint8_t> SettingFileBytes(const std::string& file, const std::string& name, uint32_t capacity,
                                      unsigned missing, const char* missingName, unsigned tooLong,
                                      const char* tooLongName) {
  CHexBinFile image(capacity);
  CString err;
  const bool loaded = !file.empty() && image.Load(MFilePath(file, name), &err, 0xFF, 4);
  if (!loaded && image.m_length <= capacity) Fail(missing, missingName, 1);
  if (image.m_length > capacity) Fail(tooLong, tooLongName, 1);
  return std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + image.m_length);
}

std::vector<uint8_t> LoadRawKey(const std::string& file, const std::string& subFile, unsigned size) {
  const MFilePath path(file, subFile);
  SFileIO plain;
  MFileIO sub;
  FileIO& stream = path.HasSubFile() ? static_cast<FileIO&>(sub) : static_cast<FileIO&>(plain);
  CString err;
  if (!stream.OpenPath(path, FileIO::kModeRead, &err)) throw CICEException(err.str(), 1);
  std::vector<uint8_t> key(size);
  const bool sized = stream.Size() >= 0 && static_cast<unsigned>(stream.Size()) == size;
  const bool complete =
      sized && (size == 0 || stream.Read(key.data(), static_cast<int>(size)) == static_cast<int>(size));
  stream.Close();
  if (!complete) Fail(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE", 1);
  return key;
}

std::optional<std::vector<uint8_t>> ReadRootKey(const std::string& file, const std::string& subFile) {
  if (subFile.empty()) return ReadRootKeyFile(file);
  // A project keeps the parsed key under its sub-file name, 64 bytes exactly.
  if (file.empty() || !IsMultiFile(file.c_str())) return std::nullopt;
  MFileIO in;
  if (!in.OpenPath(MFilePath(file, subFile), FileIO::kModeRead)) return std::nullopt;
  // One byte more than wanted tells a longer entry from one of the right length.
  std::vector<uint8_t> bytes(65);
  const int n = in.Read(bytes.data(), static_cast<int>(bytes.size()));
  in.Close();
  if (n != 64) return std::nullopt;
  bytes.resize(64);
  return bytes;
}

}  // namespace quillon::flows
