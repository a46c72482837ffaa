/*
 * Implements the helpers for temporary folders, whole-file access, hex text, shell commands and
 * repeatable test bytes; the text functions go through the byte functions, so no line ends are
 * converted.
 */
#include "test_util.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace crypto_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-crypto-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name only after this
  // call.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  m_path = tmpl;
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports a failure instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

Bytes ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty result, not an error.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

std::string ReadText(const std::string& path) {
  const Bytes data = ReadFile(path);
  return std::string(data.begin(), data.end());
}

std::string ToHex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t n = 0; n < length; ++n) {
    text.push_back(kDigits[data[n] >> 4]);
    text.push_back(kDigits[data[n] & 15]);
  }
  return text;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // A last single digit is dropped: "abc" gives one byte, 0xab.
  for (size_t n = 0; n + 1 < hex.size(); n += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(n, 2), nullptr, 16)));
  return out;
}

int RunTool(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) text.append(buf.data(), n);
  const int status = pclose(pipe);
  if (out != nullptr) *out = text;
  // A command ended by a signal has no exit status and gives -1, as does a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // A quote cannot be escaped inside single quotes, so the string is closed, \' added and the
    // string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q.push_back(c);
  }
  return q + "'";
}

Bytes Pattern(size_t length, uint32_t seed) {
  Bytes out(length);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    // Xorshift steps on 32-bit unsigned values, which wrap the same way everywhere, so a seed
    // gives the same bytes on every platform.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 7);
  }
  return out;
}

}  // namespace crypto_test
