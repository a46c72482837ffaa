#pragma once
// What the Gluvex and Hozmar window tests share: the algorithm images of both
// series and the files a test writes for a window to load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/registry.hpp"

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

// A window test's settings: the images, erase, write, verify and reset with a
// whole-chip erase at 3.3 V, and no region chosen.
inline void PrepareGluvexHozmarSettings(CAppConfig_All& config, const char* family) {
  UseGluvexHozmarAlgorithms(config);
  const auto series = flows::FindFamilySeries(family);
  ASSERT_TRUE(series.has_value());
  const flows::FamilyKeys& k = *series->keys;
  for (auto flag : {k.erase, k.write, k.verify, k.resetAfter}) config.*flag = true;
  config.*k.partialErase = false;
  config.*k.voltageMv = 3300;
  for (const flows::RegionRow& r : series->family->regions) config.*r.program = false;
}

inline std::unique_ptr<families::CBankWindow> NewGluvexHozmarWindow(CAppConfig_All& config, uint32_t seriesId) {
  if (seriesId == flows::kSeriesGluvex) return std::make_unique<CDialog_Gluvex>(&config, nullptr, seriesId, seriesId);
  return std::make_unique<CDialog_Hozmar>(&config, nullptr, seriesId, seriesId);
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
