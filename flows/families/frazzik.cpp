#include "flows/families/frazzik.hpp"

#include "catalogue/decoders.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// Watchdog off and its reload word, after each reset; offline images of family
// code 801 whose part ids lie in the 0x26xxxx block; at most 16 CONFIG bytes.
const JozrekGroup kFrazzik{
    "Frazzik",    "CDialog_Frazzik", 801,           0x00200800u, {{0x40000, 0x700}, {0x40008, 0x5AA5}},
    {0, 0, 0, 0}, {5, 0, 0, 0},      {0x00260000u}, 0xFFFF0000u, true};

// The window's files: APROM, LDROM and the OTP area (which has no view).
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE",
     &CAppConfig_All::jozrek_file_aprom, &CAppConfig_All::jozrek_program_aprom, false, "<APROM>",
     &CAppConfig_All::jozrek_name_aprom},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_FILE, "IDS_CAN_NOT_LOAD_LDROM_FILE",
     &CAppConfig_All::jozrek_file_ldrom, &CAppConfig_All::jozrek_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::jozrek_name_ldrom},
    {kRegionOtp, "OTP", 0x1000, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING",
     &CAppConfig_All::jozrek_file_otp, &CAppConfig_All::jozrek_program_otp, false, "<OTP>",
     &CAppConfig_All::jozrek_name_otp},
};

// The catalogue's series index of the parts a series' window takes, and the
// series name its parts go by.
int SeriesIndexOf(uint32_t seriesId) { return seriesId == kSeriesQovaltri ? 44 : 42; }
const char* SeriesNameOfIndex(int index) { return index == 44 ? "Qovaltri" : "Frazzik"; }

OfflineFamilyTable MakeOfflineTable() {
  OfflineFamilyTable t;
  t.acceptsBlock = [](const uint8_t* block, int) { return CheckJozrekOfflineInfoBlock(kFrazzik, block); };
  return t;
}

}  // namespace

const JozrekGroup& FrazzikFamilyGroup() { return kFrazzik; }

std::span<const RegionRow> FrazzikRegions() { return kRegions; }
const FamilyKeys& FrazzikKeys(uint32_t seriesId) { return JozrekKeys(seriesId); }

FamilyHooks FrazzikHooks(uint32_t) {
  FamilyHooks h;
  h.newAdapter = [] { return std::make_unique<CICE_Jozrek<CICE_M4_Cache>>(); };
  return h;
}

FamilyDescription FrazzikSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = JozrekGroupDescription(kFrazzik);
  const int index = SeriesIndexOf(seriesId);
  d.identify = [index](CICE& ice, const FamilyDescription&, ChipLayout& out) {
    IdentifyResult r = IdentifyJozrekGroupChip(ice, kFrazzik, out);
    // Both series' parts decode as the family's; the part's series tells them apart.
    if (r.identity == Identity::Belongs && out.record.seriesIndex != index)
      return IdentifyResult{Identity::OtherSeries, SeriesNameOfIndex(out.record.seriesIndex)};
    return r;
  };
  d.partLayout = [index](uint32_t productId, uint32_t partCode, int, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Jozrek(productId, partCode, 0xFFFFFFFFu, 1, 0, 0, &record) || record.seriesIndex != index)
      return false;
    out.record = record;
    out.ramSize = record.ramSize;
    JozrekLayoutFromRecord(record, out);
    return true;
  };
  return d;
}

const OfflineFamilyTable& FrazzikOfflineTable() {
  static const OfflineFamilyTable t = MakeOfflineTable();
  return t;
}

}  // namespace quillon::flows
