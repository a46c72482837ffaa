#include "flows/families/nyxar_offline.hpp"

#include "catalogue/family_facts.hpp"
#include "flows/families/nyxar.hpp"
#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

bool CheckNyxarOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != static_cast<uint32_t>(catalogue::FamilyFactsOf("Morzik").chipType))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  const uint32_t sub = (id >> 12) & 0xFu;
  if (((id >> 20) & 0xFFu) != 0x83u || (sub != 1 && sub != 2)) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& NyxarOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable n;
    // The parts in image order with their length words; the data-flash parts of
    // either side show in the side's one view.
    n.regions = {
        {kRegionAprom, 0x178, offinfo::kSumAprom, 0, IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM", true},
        {kRegionApromNs, 0x17C, 0x012, 1, IDS_FAILED_TO_VERIFY_APROMNS, "IDS_FAILED_TO_VERIFY_APROMNS", true},
        {kRegionDataFlash, 0x190, 0x01A, -1, IDS_FAILED_TO_VERIFY_NVM, "IDS_FAILED_TO_VERIFY_NVM"},
        {kRegionDataFlashPart1, 0x1E0, 0, -1, IDS_FAILED_TO_VERIFY_NVM, "IDS_FAILED_TO_VERIFY_NVM", false,
         kRegionDataFlash},
        {kRegionDataFlashNs, 0x194, 0x01C, -1, IDS_FAILED_TO_VERIFY_DFLASHNS, "IDS_FAILED_TO_VERIFY_DFLASHNS"},
        {kRegionDataFlashNsPart1, 0x1E4, 0, -1, IDS_FAILED_TO_VERIFY_DFLASHNS, "IDS_FAILED_TO_VERIFY_DFLASHNS", false,
         kRegionDataFlashNs},
        {kRegionOtp, 0x1D4, 0, -1, IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP", false, -1, false},
    };
    // CONFIG0..CONFIG5 when byte 0 of the configuration flags is set.
    n.configPresenceOffset = 0x1F0;
    n.configPresenceMask = 0xFFu;
    n.configOffsets = {0x1F4, 0x1F8, 0x1FC, 0x200, 0x204, 0x208};
    n.readPauseMs = 500;
    n.acceptsBlock = CheckNyxarOfflineInfoBlock;
    return n;
  }();
  return t;
}

}  // namespace quillon::flows
