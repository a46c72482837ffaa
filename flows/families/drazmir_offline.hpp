#pragma once
// The Drazmir window's offline image: the LDROM and APROM at their regions'
// bases, then (for the adapter alone) the APROM's padded CRC-32 and the
// execute-only record, two CONFIG words, and a settings block whose part code
// names the chip or the chosen configuration page. Window-free: the window
// gathers the input, the kit's builder lays the image out and writes it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// The image parts only the adapter reads, after the APROM.
inline constexpr int kDrazmirChecksumSection = -2;
inline constexpr int kDrazmirXomSection = -3;

struct DrazmirOfflineInput {
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  // The chip as connected, or the window's part when none was read.
  ChipLayout chip;
  bool chipRead = false;
  std::string partName;  // the catalogue's name of the chip's part
  // The configuration page chosen in the Setting menu (0 to 4): it names the
  // part of an image built without a chip.
  int settingVariant = 0;
  bool programConfig = false;
  std::array<uint32_t, 2> config{0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<RegionImage> regions;  // selected regions with their images
  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false, supplyPower = true;
  uint32_t snStart = 0, snAddress = 0;
  bool checksumVerify = false;
  uint32_t xomWriteFlag = 0, xomSetting = 0;
  OfflineCommonInput common;
};

// The part code an image built without a chip stores for a configuration page.
uint32_t DrazmirOfflinePartCode(uint32_t seriesId, int settingVariant);

// Throws the region's range text before anything is written.
OfflinePlan PlanDrazmirOffline(const DrazmirOfflineInput& in);

// The configuration page the window's Setting menu chose (job.offline.family).
struct DrazmirOfflineChoice {
  int settingVariant = 0;
};
struct OfflineBuild;
// The image of a job (the record's planOffline hook).
OfflinePlan PlanDrazmirJob(const OfflineBuild& b);

}  // namespace quillon::flows
