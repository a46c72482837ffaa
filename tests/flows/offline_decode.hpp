#pragma once
// The offline-image tests' side of the independent reader (data/offline_decode.py):
// the files they dump for it, and its verdict.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::test {

// The longest offline password an image takes: 32 bytes, its whole field.
inline const std::string kFullPassword = "0123456789abcdefghijklmnopqrstuv";

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the independent decoder on an expectation file; its first line ("ok" or
// the mismatch).
inline std::string Decode(const std::filesystem::path& expected) {
  const std::filesystem::path out = expected.string() + ".out";
  const std::filesystem::path script =
      std::filesystem::path(QUILLON_SOURCE_DIR) / "tests" / "flows" / "data" / "offline_decode.py";
  const std::string cmd =
      "/usr/bin/python3 '" + script.string() + "' '" + expected.string() + "' > '" + out.string() + "' 2>&1";
  std::system(cmd.c_str());
  const std::string text = ReadText(out);
  return text.substr(0, text.find('\n'));
}

}  // namespace quillon::test
