#pragma once
// What the Gluvex and Hozmar window tests share: the algorithm images of both
// series and the files a test writes for a window to load.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace quillon::test {

// The built images of both series (Gluvex: the Cortex-M23 pair; Hozmar: its own
// flash algorithm with the Cortex-M23 random algorithm).
inline void UseGluvexHozmarAlgorithms(CAppConfig_All& config) {
  const std::filesystem::path bin(QUILLON_BINARY_DIR);
  config.TavrelM23_algorithm = (bin / "FlashAlgorithm_TavrelM23.a").string();
  config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  config.hozmar_algorithm = (bin / "FlashAlgorithm_Hozmar.a").string();
}

inline bool GluvexHozmarImagesBuilt() {
  const std::filesystem::path bin(QUILLON_BINARY_DIR);
  return std::filesystem::exists(bin / "FlashAlgorithm_TavrelM23.a") &&
         std::filesystem::exists(bin / "RandAlgorithm_TavrelM23.a") &&
         std::filesystem::exists(bin / "FlashAlgorithm_Hozmar.a");
}

// The bytes as a file of the folder; its path.
inline std::filesystem::path WriteTestFile(const std::filesystem::path& folder, const char* name,
                                           const std::vector<uint8_t>& data) {
  const std::filesystem::path p = folder / name;
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return p;
}

}  // namespace quillon::test
