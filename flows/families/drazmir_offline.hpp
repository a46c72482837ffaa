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

// The part code an image built without a chip stores for a configuration page.
uint32_t DrazmirOfflinePartCode(uint32_t seriesId, int settingVariant);

// The configuration page the window's Setting menu chose (job.offline.family).
struct DrazmirOfflineChoice {
  int settingVariant = 0;
};
struct OfflineBuild;
// The image of a job (the record's planOffline hook): the regions checked
// against the part the window shows, named by the catalogue when a chip was
// read, the CONFIG words as shown, the settings' checksum and execute-only
// choices. Throws the region's range text before anything is written.
OfflinePlan PlanDrazmirOffline(const OfflineBuild& b);

}  // namespace quillon::flows
