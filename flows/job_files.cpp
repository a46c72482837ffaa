#include "flows/job_files.hpp"

#include <algorithm>

#include "common/hex_bin_file.hpp"
#include "common/mfile.hpp"
#include "common/mfile_path.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice_exception.hpp"

namespace quillon::flows {
namespace {

MFilePath PathOf(const JobFile& f) { return MFilePath(f.file, f.subFile); }

// The whole entry or file, at most most bytes (one more tells a longer one);
// none when it does not open (err: why, when the stream says).
std::optional<std::vector<uint8_t>> ReadAll(const JobFile& f, size_t most, CString* err = nullptr) {
  SFileIO plain;
  MFileIO sub;
  const MFilePath path = PathOf(f);
  FileIO& stream = path.HasSubFile() ? static_cast<FileIO&>(sub) : static_cast<FileIO&>(plain);
  // An empty file name in the settings reads back as their folder: no file.
  if (f.file.empty() || EndsWithSeparator(CString(f.file)) || !stream.OpenPath(path, FileIO::kModeRead, err))
    return std::nullopt;
  std::vector<uint8_t> bytes(most + 1);
  const int n = stream.Read(bytes.data(), static_cast<int>(bytes.size()));
  stream.Close();
  if (n < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

}  // namespace

std::vector<uint8_t> ReadJobKey(const JobFile& f, size_t size, TextRef fail) {
  CString err;
  std::optional<std::vector<uint8_t>> bytes = ReadAll(f, size, &err);
  // A file that does not open says why, where the stream tells.
  if (!bytes && !err.IsEmpty()) throw CICEException(err.str(), 1);
  if (!bytes || bytes->size() != size) Fail(fail.id, fail.name, 1);
  return std::move(*bytes);
}

std::vector<uint8_t> ReadJobImage(const JobFile& f, uint32_t capacity, uint32_t unit, TextRef fail, TextRef tooLong) {
  CHexBinFile image(capacity);
  CString err;
  const bool loaded = !f.file.empty() && image.Load(PathOf(f), &err, 0xFF, unit);
  if (image.m_length > capacity) Fail(tooLong.name ? tooLong.id : fail.id, tooLong.name ? tooLong.name : fail.name, 1);
  if (!loaded) Fail(fail.id, fail.name, 1);
  const size_t n = std::min<size_t>(image.m_length, image.m_data.size());
  return std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + n);
}

std::optional<std::vector<uint8_t>> ReadJobRootKey(const JobFile& f) {
  if (f.subFile.empty()) return ReadRootKeyFile(f.file);
  std::optional<std::vector<uint8_t>> bytes = ReadAll(f, 64);
  if (!bytes || bytes->size() != 64) return std::nullopt;
  return bytes;
}

}  // namespace quillon::flows
