#pragma once
#include <cstdint>

namespace quillon::flows {

// Region kinds as the project tags index them; CONFIG has no tag of its own.
enum RegionKind : int {
  kRegionAprom = 0,
  kRegionDataFlashInAprom = 1,
  kRegionAprom1 = 2,
  kRegionLdrom = 4,
  kRegionDataFlash = 5,
  kRegionSprom = 6,
  kRegionConfig = 8,
};

}  // namespace quillon::flows
