#pragma once
// Small helpers for the crypto tests: a temporary folder, files, hex, and
// running the outside tools we cross-check against.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace crypto_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder below the system temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

std::string ToHex(const uint8_t* data, size_t length);
inline std::string ToHex(const Bytes& data) { return ToHex(data.data(), data.size()); }
Bytes FromHex(const std::string& hex);

// Runs a shell command line (built by the tests from fixed tool paths and
// temporary file names only), returns its exit status; stdout goes to *out.
int RunTool(const std::string& command, std::string* out = nullptr);
// Single-quoted for the shell.
std::string Quote(const std::string& text);

// Bytes that look random but are the same on every run.
Bytes Pattern(size_t length, uint32_t seed);

}  // namespace crypto_test
