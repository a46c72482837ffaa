#pragma once
// Key files shared by the key, ROTPK and secure-boot dialogs and the family
// dialogs that program such keys.
//
// Two kinds:
// - exact-size key files (a secure boot key, an ECC key pair): raw bytes whose
//   length must be the size asked for, read and written through an MFilePath
//   (a plain file or a project sub-file);
// - key byte files in one of three formats chosen by the extension: "bin" raw
//   bytes, "c" a C array of 0xNN items, "txt" one line of hex digits.
//
// Key bytes are secrets: files these helpers create are mode 0600, a save
// replaces the old file only once complete, and the temporary copies they make
// of file contents are wiped before they are released.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/mfile_path.hpp"
#include "platform/os/cstring.hpp"

// Overwrites memory in a way the compiler keeps.
void WipeBytes(void* data, std::size_t length);

// Byte vector that wipes its content when it goes out of scope.
class KeyBytes {
 public:
  KeyBytes() = default;
  explicit KeyBytes(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  KeyBytes(const KeyBytes&) = default;
  KeyBytes& operator=(const KeyBytes& other);
  KeyBytes(KeyBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
  KeyBytes& operator=(KeyBytes&& other) noexcept;
  ~KeyBytes() { Clear(); }

  void Clear();
  std::vector<std::uint8_t>& bytes() { return m_bytes; }
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  const std::uint8_t* data() const { return m_bytes.data(); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class KeyFileIO {
 public:
  // Reads exactly size bytes into buffer. False, with the reason in err, when
  // the file cannot be opened ("the stream's open error") or does not hold
  // exactly size bytes ("Invalid Secure Boot Key file!"); buffer is then
  // left as it was.
  static bool LoadKeyFile(const MFilePath& path, std::uint8_t* buffer, CString* err, unsigned size);
  // Writes size bytes; a new file (or project container) gets mode 0600 and
  // an existing one is replaced only when everything was written.
  static bool SaveKeyFile(const MFilePath& path, const std::uint8_t* data, CString* err, unsigned size);
};

// Formats of key byte files, chosen by the file's extension.
enum class KeyTextFormat { kBinary, kCArray, kHexLine, kUnknown };

// The extension (after the last "." of the file name; the whole name when it
// has none) in lower case: "bin", "c" or "txt", anything else kUnknown.
KeyTextFormat KeyFormatOfPath(const CString& path);

enum class KeyReadResult {
  kOk,
  kOpenFailed,  // the file does not open for reading
  kInvalid,     // unknown extension, wrong size, or text that is not a key of that size
};

// Key bytes of a "c" text: within "{" ... "}" every "0x"/"0X" with exactly two
// hex digits gives a byte; other characters between items are skipped; a "0"
// that does not start "0x", or a non-hex digit where a byte digit is due, ends
// the array, and reading resumes after the next "{".
std::vector<std::uint8_t> ParseCArrayKey(std::string_view text);
// Key bytes of a "txt" text: exactly one line (CR/LF line end allowed, nothing
// after it, not even an empty line) of exactly 2 * byteCount hex digits, first
// byte first. False for anything else.
bool ParseHexLineKey(std::string_view text, std::size_t byteCount, std::vector<std::uint8_t>* out);

// Reads byteCount key bytes from path in the format its extension names. A
// "bin" file must be exactly byteCount bytes long at the time of reading.
KeyReadResult ReadKeyBytes(const CString& path, std::size_t byteCount, KeyBytes* out);
