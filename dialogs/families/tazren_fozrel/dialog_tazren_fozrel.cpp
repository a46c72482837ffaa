#include "dialogs/families/tazren_fozrel/dialog_tazren_fozrel.hpp"

#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"

namespace quillon::families {
namespace {

// The ryxvol_ settings block.
const FamilyKeys kKeys{
    &CAppConfig_All::ryxvol_program_config,
    &CAppConfig_All::ryxvol_program_option_erase,
    &CAppConfig_All::ryxvol_program_option_blank_check,
    &CAppConfig_All::ryxvol_program_option_write,
    &CAppConfig_All::ryxvol_program_option_verify,
    &CAppConfig_All::ryxvol_program_option_serial_number,
    &CAppConfig_All::ryxvol_program_option_reset_after_program,
    &CAppConfig_All::ryxvol_program_option_offline_mode,
    &CAppConfig_All::ryxvol_program_option_offline_external_trigger,
    &CAppConfig_All::ryxvol_program_option_sn_start,
    &CAppConfig_All::ryxvol_program_option_sn_address,
    &CAppConfig_All::ryxvol_program_option_use_offline_mode_password,
    &CAppConfig_All::ryxvol_program_option_offline_mode_password,
    &CAppConfig_All::ryxvol_program_option_offline_limit,
    &CAppConfig_All::ryxvol_program_option_offline_count,
    &CAppConfig_All::ryxvol_program_option_offline_auto,
    &CAppConfig_All::ryxvol_program_option_offline_specific_program,
    &CAppConfig_All::ryxvol_suppy_power,
    &CAppConfig_All::ryxvol_io_voltage_mv,
    &CAppConfig_All::ryxvol_ram_stack_size,
    &CAppConfig_All::ryxvol_ram_stack_size_rnd,
    &CAppConfig_All::ryxvol_algorithm,
    &CAppConfig_All::ryxvol_algorithm_rnd,
    5000,
    0x00100010,
    0,
};

const RegionFileRow kRegionFiles[] = {
    {flows::kRegionLdrom, "LDROM", IDC_TZ_LDROM_FILE, IDC_TZ_LDROM_PATH, IDC_TZ_LDROM_SIZE, IDC_TZ_CHECK_LDROM, 0x2000,
     IDS_CAN_NOT_LOAD_LDROM_FILE, "IDS_CAN_NOT_LOAD_LDROM_FILE", &CAppConfig_All::ryxvol_file_ldrom,
     &CAppConfig_All::ryxvol_program_ldrom},
    {flows::kRegionAprom, "APROM", IDC_TZ_APROM_FILE, IDC_TZ_APROM_PATH, IDC_TZ_APROM_SIZE, IDC_TZ_CHECK_APROM, 0x40000,
     IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE", &CAppConfig_All::ryxvol_file_aprom,
     &CAppConfig_All::ryxvol_program_aprom},
    {flows::kRegionDataFlashInAprom, "Data Flash", IDC_TZ_DFLASH_FILE, IDC_TZ_DFLASH_PATH, IDC_TZ_DFLASH_SIZE,
     IDC_TZ_CHECK_DFLASH, 0x40000, IDS_CAN_NOT_LOAD_NVM_FILE, "IDS_CAN_NOT_LOAD_NVM_FILE",
     &CAppConfig_All::ryxvol_file_nvm, &CAppConfig_All::ryxvol_program_nvm},
};

}  // namespace

CDialog_Tazren_Fozrel::CDialog_Tazren_Fozrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                             uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kTazrenTemplate, flows::TazrenFozrelGroup(),
                         kKeys, kRegionFiles, parent) {
  StartWorkerThread();
}

CDialog_Tazren_Fozrel::~CDialog_Tazren_Fozrel() { StopWorkerThread(); }

std::unique_ptr<CICE> CDialog_Tazren_Fozrel::NewAdapter() const {
  return std::make_unique<CICE_Tazren_Fozrel<CICE_M0_Cache>>();
}

std::string CDialog_Tazren_Fozrel::SeriesText() const {
  return m_uChipSeries == kSeriesExzolt ? "Exzolt Series" : "Tazren Series";
}

uint32_t CDialog_Tazren_Fozrel::DefaultPartCode() const {
  // No configuration dialog was chosen in this version: the first part group's.
  return m_uChipSeries == kSeriesExzolt ? 0x2500u : flows::TazrenDefaultPartCode(0);
}

}  // namespace quillon::families
