#pragma once
// The offline image of the Zelvix window: family 2730, the secure and
// non-secure APROM with a bank each, LDROM and the data flash at the Novrix
// design's words of the information block, the eleven CONFIG words with the
// boundary and protection words, the execute-only regions, and beside the
// image the adapter's settings block with the debug-protection request, the
// passwords that opened the chip and the life-cycle stage. Window-free.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct ZelvixOfflineInput {
  int generation = 1;
  bool imageFile = false;
  bool adapterPro = false;
  // The identified chip (its map; the boundary the image leaves).
  ChipLayout chip;
  bool chipRead = false;
  bool secure = false;
  uint32_t lifeCycleStage = 0;
  std::string partName;
  // CONFIG 0 to 10 as shown, the protection words, the boundary choice.
  std::array<uint32_t, 11> config{};
  std::array<uint32_t, 3> protection{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool chipSetting = false, nscbaWrite = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  bool offlineAuto = false, serialNumber = false, eraseAll = false;
  uint32_t snStart = 0, snAddress = 0;
  // Execute-only regions: those still free on the chip, and the ones to set up.
  uint32_t xomFree = 0xFu, xomWriteFlag = 0;
  std::array<uint32_t, 4> xomAddress{}, xomCount{}, xomCtrl{};
  // The debug-protection and life-cycle requests the image carries.
  bool dpmsLock = false, dpmsDisable = false, dpmsUpdate = false;
  bool dpmnsLock = false, dpmnsDisable = false, dpmnsUpdate = false;
  std::array<uint32_t, 4> dpmsPassword{}, dpmnsPassword{};
  bool plmUpdate = false;
  uint32_t plmStage = 0;
  // The passwords that opened each side at the connect (secure, non-secure),
  // which the adapter gives the chips it programs.
  std::array<std::optional<std::array<uint32_t, 4>>, 2> opened;
  uint32_t ksWriteFlag = 0;
  uint32_t ramBase = 0, ramSize = 0;
  OfflineCommonInput common;
};

// The family's slots of the image and of reading it back.
void FillZelvixOfflineRegions(OfflineFamilyTable& table);

// The execute-only control code of a region's control value: 10 -> 3, 80 -> 1,
// 90 -> 0, any other -> 2.
uint32_t ZelvixXomControlCode(uint32_t control);

// The debug-protection request word of the settings block.
uint32_t ZelvixDpmOptionWord(const ZelvixOfflineInput& in);

// Throws the region's range text or the text of a build without a chip,
// before anything is written.
OfflinePlan PlanZelvixOffline(const ZelvixOfflineInput& in);

// What only the window knows of a Zelvix image: whether the connected adapter
// is a Pro one.
struct ZelvixOfflineChoice {
  bool adapterPro = false;
};

// The image of a job (the record's planOffline hook): the chip the job is
// planned on, the words the window shows, the settings' requests and the
// passwords that opened the chip.
struct OfflineBuild;
OfflinePlan PlanZelvixJob(const OfflineBuild& b);

}  // namespace quillon::flows
