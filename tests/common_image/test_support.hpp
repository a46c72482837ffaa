#pragma once
// Small helpers shared by the region image tests: a scratch folder, files,
// Intel HEX records and running outside tools without a shell.
#include <cstdint>
#include <string>
#include <vector>

namespace image_test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

 private:
  std::string m_dir;
};

void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);

// One record with its checksum, followed by "\n".
std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);
std::string Data(uint16_t address, const std::vector<uint8_t>& data);
std::string Linear(uint16_t upper);
std::string Segment(uint16_t upper);
std::string End();

// Runs program with args (no shell); returns the exit status, stdout in *out
// (and stderr too when withStderr).
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr, bool withStderr = false);

}  // namespace image_test
