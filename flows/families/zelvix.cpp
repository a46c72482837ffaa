#include "flows/families/zelvix.hpp"

#include <algorithm>
#include <vector>

#include "catalogue/part_tables.hpp"
#include "flows/families/zelvix_offline.hpp"
#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;

// The Yoxmer rows with a 16 KiB LDROM file, and the data flash after LDROM.
const std::vector<RegionRow>& Rows() {
  static const std::vector<RegionRow> rows = [] {
    std::vector<RegionRow> r(YoxmerRegions().begin(), YoxmerRegions().end());
    for (RegionRow& row : r)
      if (row.kind == kRegionLdrom) row.capacity = 0x4000;
    const RegionRow data{kRegionDataFlash,
                         "Data Flash",
                         0x4000,
                         IDS_CAN_NOT_LOAD_DFLASH_PROGRAMMING,
                         "IDS_CAN_NOT_LOAD_DFLASH_PROGRAMMING",
                         &C::TavrelM55_file_nvm,
                         &C::TavrelM55_program_nvm,
                         false,
                         "<DATA>",
                         &C::TavrelM55_name_nvm,
                         "DATA"};
    const auto ldrom = std::find_if(r.begin(), r.end(), [](const RegionRow& x) { return x.kind == kRegionLdrom; });
    r.insert(ldrom == r.end() ? r.end() : ldrom + 1, data);
    return r;
  }();
  return rows;
}

const FamilyKeys kKeys = TzM55Keys(&C::zelvix_algorithm_s, &C::zelvix_algorithm_rnd_s);

// The non-secure images are named, but no chip is connected without secure
// debug: the connect refuses it before they run.
const VariantAlgorithms kVariants[] = {{'N', &C::zelvix_algorithm_ns, &C::zelvix_algorithm_rnd_ns}};

}  // namespace

const TzM55Design& ZelvixDesign() {
  static const TzM55Design design = [] {
    TzM55Design d{
        "Zelvix",
        0xD230u,
        IDS_UNKNOWN_DEVICE_M85,
        "IDS_UNKNOWN_DEVICE_M85",
        {{0x40260008u, 0x5AA5u}, {0x40260000u, 0x800u}},
        kZelvixBoundaryRegister,
        kZelvixDpmRequest,
        kZelvixPlmRequest,
        false,
        false,
        true,
        kVariants,
    };
    // The SPIM algorithm is named, but no part of the family has the window
    // its device sits behind: a job that chooses the SPIM row is refused.
    d.spimAlgorithm = &C::zelvix_algorithm_spim;
    d.chipSettingSeries = kSeriesZelvix;
    d.unreadConfigWords = {{11, 0xFFFFFF5Au}, {13, 0xFFFFFF5Au}};
    // A bank's list places its files at double-word offsets.
    d.listAlignment = 8;
    d.spimShownStart = 0x80000000u;
    return d;
  }();
  return design;
}

YoxmerDefaultPart ZelvixDefaultPart() {
  for (const catalogue::TzPart& p : catalogue::TzParts())
    if (p.family == catalogue::TzFamily::Zelvix) return {p.deviceId, p.productId};
  return {0xE420u, 0x0E422000u};
}

bool CheckZelvixOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, offinfo::kFamily) != kYoxmerFamilyCode) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId) & 0xFFFFFF00u;
  const auto parts = catalogue::TzParts();
  if (std::none_of(parts.begin(), parts.end(), [id](const catalogue::TzPart& p) {
        return p.family == catalogue::TzFamily::Zelvix && (p.productId & 0xFFFFFF00u) == id;
      }))
    return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& ZelvixOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable n;
    FillZelvixOfflineRegions(n);
    // The OTP bytes after the data flash, at the design's word: they keep
    // their exact length. The adapter's data is read back without them.
    OfflineRegionSlot otp{kRegionOtp, kYoxmerOtpLengthAt, 0, -1, IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"};
    otp.shown = false;
    otp.exactLength = true;
    otp.capacity = kTzM55OtpSize;
    otp.skippedByReader = true;
    n.regions.push_back(otp);
    n.acceptsBlock = CheckZelvixOfflineInfoBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    n.passwordEndsAtZero = false;
    // A typed password longer than the adapter's field is tried as typed.
    n.longPasswordTried = true;
    // The data is described before it is opened, and the pause before the
    // offline flash is left ends every reading of an opened image; the window
    // has the result before it.
    n.describedBeforeOpened = true;
    n.readPauseAtEveryEnd = true;
    n.handedOverBeforePause = true;
    return n;
  }();
  return t;
}

std::span<const RegionRow> ZelvixRegions() { return Rows(); }
const FamilyKeys& ZelvixKeys(uint32_t) { return kKeys; }
std::span<const VariantAlgorithms> ZelvixVariants(uint32_t) { return ZelvixDesign().variants; }
FamilyHooks ZelvixHooks(uint32_t) {
  FamilyHooks h = TzM55Hooks(ZelvixDesign());
  h.planOffline = [](const OfflineBuild& b) { return PlanTzM55Job(ZelvixOfflineLayout(), b); };
  // A project keeps where each region's image started, the data flash's in
  // word 5; the secure regions only while the chip's secure side is reachable.
  h.project.hexStarts = {{kRegionAprom, 0, 0, true},  {kRegionApromNs, 1, 0x10000000u, false},
                         {kRegionAprom1, 2, 0, true}, {kRegionApromNs1, 3, 0x10000000u, false},
                         {kRegionLdrom, 4, 0, true},  {kRegionDataFlash, 5, 0, true}};
  h.project.secureOnlyRegions = {kRegionAprom, kRegionAprom1, kRegionLdrom, kRegionDataFlash};
  return h;
}
FamilyDescription ZelvixSeriesDescription(uint32_t seriesId) {
  return TzM55SeriesDescription(ZelvixDesign(), seriesId);
}

}  // namespace quillon::flows
