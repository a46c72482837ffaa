#include "dialogs/settings/keys/key_file.hpp"

#include <cctype>
#include <cstring>

#include <openssl/crypto.h>

#include "common/file_io.hpp"
#include "common/mfile.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {

constexpr unsigned kKeyFilePermissions = 0600;

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Whole content of a plain file; false when it does not open or reads short.
bool ReadWholeFile(const CString& path, KeyBytes* out) {
  SFileIO file;
  if (!file.OpenPath(MFilePath(path, std::string()), FileIO::kModeRead, nullptr)) return false;
  const int size = file.Size();
  out->bytes().resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  const bool ok = size <= 0 || file.Read(out->bytes().data(), size) == size;
  file.Close();
  return ok;
}

}  // namespace

void WipeBytes(void* data, std::size_t length) {
  if (data != nullptr && length > 0) OPENSSL_cleanse(data, length);
}

KeyBytes& KeyBytes::operator=(const KeyBytes& other) {
  if (this != &other) {
    Clear();
    m_bytes = other.m_bytes;
  }
  return *this;
}

KeyBytes& KeyBytes::operator=(KeyBytes&& other) noexcept {
  if (this != &other) {
    Clear();
    m_bytes = std::move(other.m_bytes);
    other.m_bytes.clear();
  }
  return *this;
}

void KeyBytes::Clear() {
  // Wipe the whole allocation, not only the bytes in use.
  m_bytes.resize(m_bytes.capacity());
  WipeBytes(m_bytes.data(), m_bytes.size());
  m_bytes.clear();
}

bool KeyFileIO::LoadKeyFile(const MFilePath& path, std::uint8_t* buffer, CString* err, unsigned size) {
  SFileIO plain;
  MFileIO sub;
  FileIO& stream = path.HasSubFile() ? static_cast<FileIO&>(sub) : static_cast<FileIO&>(plain);
  if (!stream.OpenPath(path, FileIO::kModeRead, err)) return false;
  if (stream.Size() < 0 || static_cast<unsigned>(stream.Size()) != size) {
    stream.Close();
    if (err) LoadResString(*err, IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE");
    return false;
  }
  // Read into a scratch copy so that a short read leaves the caller's buffer alone.
  KeyBytes scratch{std::vector<std::uint8_t>(size)};
  const int want = static_cast<int>(size);
  const bool complete = size == 0 || stream.Read(scratch.bytes().data(), want) == want;
  stream.Close();
  if (!complete) {
    if (err) LoadResString(*err, IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE");
    return false;
  }
  if (size > 0) std::memcpy(buffer, scratch.data(), size);
  return true;
}

bool KeyFileIO::SaveKeyFile(const MFilePath& path, const std::uint8_t* data, CString* err, unsigned size) {
  SFileIO plain;
  MFileIO sub;
  plain.SetPermissions(kKeyFilePermissions);  // a key file is private, new or replaced
  sub.SetCreatePermissions(kKeyFilePermissions);
  FileIO& stream = path.HasSubFile() ? static_cast<FileIO&>(sub) : static_cast<FileIO&>(plain);
  if (!stream.OpenPath(path, FileIO::kModeWrite, err)) return false;
  const int want = static_cast<int>(size);
  const bool written = size == 0 || stream.Write(data, want) == want;
  // A plain file that fell short is discarded by its close, never put in place.
  const bool closed = stream.CloseChecked(err);
  if (!written && err && err->IsEmpty()) err->Format("Can not write %s", path.GetPath().c_str());
  return written && closed;
}

KeyTextFormat KeyFormatOfPath(const CString& path) {
  const CString name = GetFileNamePart(path);
  const int dot = name.ReverseFind('.');
  CString ext = dot < 0 ? name : name.Mid(dot + 1);
  ext.MakeLower();
  if (ext == "bin") return KeyTextFormat::kBinary;
  if (ext == "c") return KeyTextFormat::kCArray;
  if (ext == "txt") return KeyTextFormat::kHexLine;
  return KeyTextFormat::kUnknown;
}

std::vector<std::uint8_t> ParseCArrayKey(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Outside an array: everything up to the next "{" is skipped.
    while (i < n && text[i] != '{') ++i;
    if (i >= n) break;
    ++i;
    while (i < n && text[i] != '}') {
      if (text[i] != '0') {
        ++i;
        continue;
      }
      // A "0" must start an item "0x" with two hex digits; anything else ends the array.
      if (i + 1 >= n || (text[i + 1] != 'x' && text[i + 1] != 'X')) break;
      const int high = i + 2 < n ? HexDigit(text[i + 2]) : -1;
      const int low = i + 3 < n ? HexDigit(text[i + 3]) : -1;
      if (high < 0 || low < 0) break;
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
      i += 4;
    }
    if (i < n && text[i] == '}') ++i;
  }
  return bytes;
}

bool ParseHexLineKey(std::string_view text, std::size_t byteCount, std::vector<std::uint8_t>* out) {
  const std::size_t newline = text.find('\n');
  std::string_view line = text.substr(0, newline);
  // The line end belongs to the one line; anything after it is a second line.
  if (newline != std::string_view::npos && newline + 1 < text.size()) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() != byteCount * 2) return false;
  std::vector<std::uint8_t> bytes(byteCount);
  for (std::size_t k = 0; k < byteCount; ++k) {
    const int high = HexDigit(line[2 * k]);
    const int low = HexDigit(line[2 * k + 1]);
    if (high < 0 || low < 0) {
      WipeBytes(bytes.data(), bytes.size());
      return false;
    }
    bytes[k] = static_cast<std::uint8_t>(high << 4 | low);
  }
  *out = std::move(bytes);
  return true;
}

KeyReadResult ReadKeyBytes(const CString& path, std::size_t byteCount, KeyBytes* out) {
  out->Clear();
  const KeyTextFormat format = KeyFormatOfPath(path);
  KeyBytes content;
  if (path.IsEmpty() || !ReadWholeFile(path, &content)) return KeyReadResult::kOpenFailed;
  if (format == KeyTextFormat::kUnknown) return KeyReadResult::kInvalid;
  if (format == KeyTextFormat::kBinary) {
    // The size is taken now, not when the file was chosen: it may have changed since.
    if (content.size() != byteCount) return KeyReadResult::kInvalid;
    *out = std::move(content);
    return KeyReadResult::kOk;
  }
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  KeyBytes bytes;
  if (format == KeyTextFormat::kCArray) {
    bytes = KeyBytes(ParseCArrayKey(text));
    if (bytes.size() != byteCount) return KeyReadResult::kInvalid;
  } else if (!ParseHexLineKey(text, byteCount, &bytes.bytes())) {
    return KeyReadResult::kInvalid;
  }
  *out = std::move(bytes);
  return KeyReadResult::kOk;
}
