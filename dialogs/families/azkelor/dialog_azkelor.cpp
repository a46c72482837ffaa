#include "dialogs/families/azkelor/dialog_azkelor.hpp"

#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"

namespace quillon::families {
namespace {

// The azkelor_ settings block.
const FamilyKeys kKeys{
    &CAppConfig_All::azkelor_program_config,
    &CAppConfig_All::azkelor_program_option_erase,
    &CAppConfig_All::azkelor_program_option_blank_check,
    &CAppConfig_All::azkelor_program_option_write,
    &CAppConfig_All::azkelor_program_option_verify,
    &CAppConfig_All::azkelor_program_option_serial_number,
    &CAppConfig_All::azkelor_program_option_reset_after_program,
    &CAppConfig_All::azkelor_program_option_offline_mode,
    &CAppConfig_All::azkelor_program_option_offline_external_trigger,
    &CAppConfig_All::azkelor_program_option_sn_start,
    &CAppConfig_All::azkelor_program_option_sn_address,
    &CAppConfig_All::azkelor_program_option_use_offline_mode_password,
    &CAppConfig_All::azkelor_program_option_offline_mode_password,
    &CAppConfig_All::azkelor_program_option_offline_limit,
    &CAppConfig_All::azkelor_program_option_offline_count,
    &CAppConfig_All::azkelor_program_option_offline_auto,
    &CAppConfig_All::azkelor_program_option_offline_specific_program,
    &CAppConfig_All::azkelor_suppy_power,
    &CAppConfig_All::azkelor_io_voltage_mv,
    &CAppConfig_All::azkelor_ram_stack_size,
    &CAppConfig_All::azkelor_ram_stack_size_rnd,
    &CAppConfig_All::azkelor_algorithm,
    &CAppConfig_All::azkelor_algorithm_rnd,
    5000,
    0x00100010,
    0,
};

const RegionFileRow kRegionFiles[] = {
    {flows::kRegionLdrom, "LDROM", IDC_TZ_LDROM_FILE, IDC_TZ_LDROM_PATH, IDC_TZ_LDROM_SIZE, IDC_TZ_CHECK_LDROM, 0x40000,
     IDS_CAN_NOT_LOAD_LDROM_FILE, "IDS_CAN_NOT_LOAD_LDROM_FILE", &CAppConfig_All::azkelor_file_ldrom,
     &CAppConfig_All::azkelor_program_ldrom},
    {flows::kRegionAprom, "APROM", IDC_TZ_APROM_FILE, IDC_TZ_APROM_PATH, IDC_TZ_APROM_SIZE, IDC_TZ_CHECK_APROM, 0x40000,
     IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE", &CAppConfig_All::azkelor_file_aprom,
     &CAppConfig_All::azkelor_program_aprom},
    {flows::kRegionDataFlashInAprom, "Data Flash", IDC_TZ_DFLASH_FILE, IDC_TZ_DFLASH_PATH, IDC_TZ_DFLASH_SIZE,
     IDC_TZ_CHECK_DFLASH, 0x40000, IDS_CAN_NOT_LOAD_NVM_FILE, "IDS_CAN_NOT_LOAD_NVM_FILE",
     &CAppConfig_All::azkelor_file_nvm, &CAppConfig_All::azkelor_program_nvm},
    {flows::kRegionSprom, "SPROM", IDC_TZ_SPROM_FILE, IDC_TZ_SPROM_PATH, IDC_TZ_SPROM_SIZE, IDC_TZ_CHECK_SPROM, 0x800,
     IDS_CAN_NOT_LOAD_SPROM_FILE, "IDS_CAN_NOT_LOAD_SPROM_FILE", &CAppConfig_All::azkelor_file_sprom,
     &CAppConfig_All::azkelor_program_sprom},
};

// Series names and the part code of an image built without a chip.
struct AzkelorSeriesRow {
  uint32_t seriesId;
  const char* text;
  uint32_t defaultDeviceId;
};
constexpr AzkelorSeriesRow kSeries[] = {
    {kSeriesAzkelor, "Azkelor Series", 0x3390},
    {kSeriesLozrin, "Lozrin Series", 0x4D90},
    {kSeriesNezvar, "Nezvar Series", 0x6B40},
};

const AzkelorSeriesRow& SeriesRow(uint32_t seriesId) {
  for (const auto& r : kSeries)
    if (r.seriesId == seriesId) return r;
  return kSeries[0];
}

}  // namespace

CDialog_Azkelor::CDialog_Azkelor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kAzkelorTemplate, flows::AzkelorGroup(),
                         kKeys, kRegionFiles, parent) {
  StartWorkerThread();
}

CDialog_Azkelor::~CDialog_Azkelor() { StopWorkerThread(); }

std::unique_ptr<CICE> CDialog_Azkelor::NewAdapter() const { return std::make_unique<CICE_Azkelor<CICE_M0_Cache>>(); }

std::string CDialog_Azkelor::SeriesText() const { return SeriesRow(m_uChipSeries).text; }

uint32_t CDialog_Azkelor::DefaultPartCode() const { return SeriesRow(m_uChipSeries).defaultDeviceId; }

}  // namespace quillon::families
