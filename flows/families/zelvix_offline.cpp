#include "flows/families/zelvix_offline.hpp"

#include "catalogue/offline_layout.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "flows/family_job.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

#define VERIFY_TEXT(id) id, #id

void FillZelvixOfflineRegions(OfflineFamilyTable& t) {
  t.regions = {
      {kRegionAprom, catalogue::TzImage::kAprom.lengthAt, 0x010, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
      {kRegionApromNs, catalogue::TzImage::kApromNs.lengthAt, 0x012, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS),
       true},
      {kRegionAprom1, catalogue::TzImage::kAprom1.lengthAt, 0x014, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
      {kRegionApromNs1, catalogue::TzImage::kApromNs1.lengthAt, 0x016, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS),
       true},
      {kRegionLdrom, catalogue::TzImage::kLdrom.lengthAt, 0x018, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
      {kRegionDataFlash, catalogue::TzImage::kDataFlash.lengthAt, 0x01A, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH)},
  };
  t.word164 = 0xFFFFFFFFu;
  // CONFIG words present: bits 4 to 23 of the control word.
  t.configPresenceOffset = 0x1B4;
  t.configPresenceMask = 0x00FFFFF0u;
  for (uint32_t i = 0; i < 11; ++i) t.configOffsets.push_back(0x1BC + 4 * i);
  t.readPauseMs = 500;
}

const TzM55OfflineLayout& ZelvixOfflineLayout() {
  // CONFIG 0, 3 to 6 and 8 to 10; the protection words; the Pro adapters'
  // words of the Zelvix images; no external flash or cipher, but the
  // key-store slots in the settings block.
  static const TzM55OfflineLayout layout{kSeriesZelvix,
                                         ZelvixOfflineTable,
                                         ZelvixSeriesDescription,
                                         {0, -1, -1, 3, 4, 5, 6, -1, 8, 9, 10},
                                         true,
                                         7700,
                                         7780,
                                         false,
                                         false,
                                         false,
                                         true};
  return layout;
}

OfflinePlan PlanZelvixOffline(const ZelvixOfflineInput& in) { return PlanTzM55Offline(ZelvixOfflineLayout(), in); }

}  // namespace quillon::flows
