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

std::string CDialog_Tazren_Fozrel::ConfigWindowName(uint32_t p, uint32_t d) const {
  static const char* const kByKind[] = {"Xandor", "Zorvex", "Vorzel", "Yzmeral", "Pozvix"};
  int kind = 3;
  const uint32_t cls = d & 0xFF00u;
  if (m_uChipSeries == kSeriesExzolt)
    kind = 1;
  else if (p == 0)
    kind = 0;  // no part-group choice in this version: the first group's
  else if (cls == 0x5400u)
    kind = 4;
  else if (cls == 0x2200u)
    kind = 2;
  else if (cls == 0x2500u)
    kind = 1;
  else if (cls == 0x1600u)
    kind = p >= 0x20005000u && p <= 0x20005FFFu ? 1 : 3;
  else if (cls == 0x1000u)
    kind = p >= 0x5000u && p <= 0x5FFFu ? 0 : 3;
  return kByKind[kind];
}

uint32_t CDialog_Tazren_Fozrel::DefaultPartCode() const {
  // No configuration dialog was chosen in this version: the first part group's.
  return m_uChipSeries == kSeriesExzolt ? 0x2500u : flows::TazrenDefaultPartCode(0);
}

}  // namespace quillon::families
