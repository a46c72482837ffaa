#include "dialogs/families/novrix/dialog_novrix.hpp"

#include "catalogue/part_tables.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/registry.hpp"

namespace quillon::families {

CDialog_Novrix::CDialog_Novrix(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CTzBankWindow(settings, projectPath, seriesId, displaySeriesId, kNovrixTemplate,
                    flows::FamilyOfDialog("CDialog_Novrix"), NovrixRegionControls(), parent) {
  // The catalogue part the window works for before a chip is identified.
  const catalogue::TzPart* part = catalogue::FirstTzPart(
      seriesId == flows::kSeriesAbzirel ? catalogue::TzFamily::Abzirel : catalogue::TzFamily::Novrix);
  if (part) m_defaultPart = PartGroup{part->deviceId, part->productId};
  StartWorkerThread();
}

CDialog_Novrix::~CDialog_Novrix() { StopWorkerThread(); }

}  // namespace quillon::families
