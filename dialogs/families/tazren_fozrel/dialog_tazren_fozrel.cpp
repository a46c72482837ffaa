#include "dialogs/families/tazren_fozrel/dialog_tazren_fozrel.hpp"

#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"

namespace quillon::families {
namespace {

// The ryxvol_ settings block.
const FamilyKeys kKeys =
    QUILLON_FAMILY_KEYS(ryxvol_, ryxvol_algorithm, ryxvol_algorithm_rnd, 5000, 0x00100010, 0);

const RegionFileRow kRegionFiles[] = {QUILLON_TAZREN_ROWS(ryxvol_, 0x2000)};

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
