#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "fuzz_target.hpp"
#include "fuzz_registry.hpp"

namespace quillon::fuzz {

std::map<std::string, Target>& Targets() {
  static std::map<std::string, Target> targets;
  return targets;
}

bool Register(const char* name, Target target) {
  Targets()[name] = target;
  return true;
}

std::string InputFile(const char* name, const std::uint8_t* data, std::size_t size) {
  // One folder of the process's own, removed when the process ends (the
  // libFuzzer programs have no test framework to lean on).
  struct Folder {
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
  };
  static const Folder folder;
  const auto path = folder.path / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path.string();
}

}  // namespace quillon::fuzz
