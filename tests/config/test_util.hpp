/*
 * Gives tests a scratch folder tied to an object's lifetime, whole-file byte reads and writes, and
 * a shell command runner. TempFolder takes its directory from MakeTempFolder, which aborts the
 * process on failure, so a constructed TempFolder starts with a real directory.
 */
#pragma once
// Small helpers shared by the configuration tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace config_test {

inline std::filesystem::path MakeTempFolder(const std::string& tag) {
  // mkdtemp overwrites the six trailing X characters in place, so this has to be a writable
  // string, and afterwards it holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / ("quillon-config-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct TempFolder {
  explicit TempFolder(const std::string& tag) : path(MakeTempFolder(tag)) {}
  ~TempFolder() {
    // The error_code overload reports failure without a filesystem_error, which would terminate
    // the process if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Runs a command and returns its standard output; exit status into *status.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = ::pclose(pipe);
  return out;
}

}  // namespace config_test
