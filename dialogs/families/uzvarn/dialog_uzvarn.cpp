#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"

namespace quillon::families {
namespace {

// The window's rows: LDROM, APROM, data flash, SPROM.
constexpr RegionControls kUzvarnControls[] = {
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionSprom, IDC_PV_SPROM_FILE, IDC_PV_SPROM_PATH, IDC_PV_SPROM_SIZE, IDC_PV_CHECK_SPROM},
};

const flows::PravexFamilyRow& RowOf(uint32_t seriesId) {
  const flows::PravexFamilyRow* row = flows::FindUzvarnRow(seriesId);
  return row ? *row : *flows::FindUzvarnRow(kSeriesUzvarn);
}

}  // namespace

CDialog_Uzvarn::CDialog_Uzvarn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogPravexGroup(settings, projectPath, seriesId, displaySeriesId, kUzvarnTemplate, RowOf(seriesId),
                         kUzvarnControls, parent) {
  m_historyKey = &CAppConfig_All::Wozrik_config_history;
  StartWorkerThread();
}

CDialog_Uzvarn::~CDialog_Uzvarn() { StopWorkerThread(); }

void CDialog_Uzvarn::AdjustOptions(flows::ProgramOptions& options) {
  options.unlockKey =
      std::array<uint32_t, 3>{m_pConfig->Wozrik_program_option_key0, m_pConfig->Wozrik_program_option_key1,
                              m_pConfig->Wozrik_program_option_key2};
}

}  // namespace quillon::families
