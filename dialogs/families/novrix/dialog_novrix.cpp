#include "dialogs/families/novrix/dialog_novrix.hpp"

#include "flows/families/novrix.hpp"
#include "flows/families/registry.hpp"

namespace quillon::families {

CDialog_Novrix::CDialog_Novrix(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CTzBankWindow(settings, projectPath, seriesId, displaySeriesId, kNovrixTemplate,
                    flows::FamilyOfDialog("CDialog_Novrix"), NovrixRegionControls(), parent) {
  // The catalogue part the window works for before a chip is identified.
  m_defaultPart = seriesId == flows::kSeriesAbzirel ? PartGroup{0x7E80u, 0x06300000u} : PartGroup{0x7640u, 0x03300000u};
  StartWorkerThread();
}

CDialog_Novrix::~CDialog_Novrix() { StopWorkerThread(); }

}  // namespace quillon::families
