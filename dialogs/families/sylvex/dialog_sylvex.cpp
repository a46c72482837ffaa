#include "dialogs/families/sylvex/dialog_sylvex.hpp"

#include <cstdio>

#include "flows/families/sylvex.hpp"

namespace quillon::families {
namespace {

// The controls of each region file's row, in the order of SylvexFile.
constexpr auto kRegionControls = BankWindowControls(flows::kRegionDataFlash, flows::kRegionSprom);

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Sylvex, CBankWindow)
ON_BN_CLICKED(IDC_SY_SETTING, &CDialog_Sylvex::OnSetting)
ON_MESSAGE(WM_HOTKEY, &CDialog_Sylvex::OnHotKey)
END_MESSAGE_MAP()

CDialog_Sylvex::CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CBankWindow(settings, projectPath, seriesId, displaySeriesId, kSylvexTemplate,
                  flows::FamilyOfDialog("CDialog_Sylvex"), kRegionControls, parent) {
  m_historyKey = &CAppConfig_All::Tavrel1_config_history;
  if (const flows::SylvexSeriesRow* row = flows::FindSylvexSeries(static_cast<int>(seriesId)))
    m_defaultPart = {row->defaultPartCode, row->defaultProductId};
  StartWorkerThread();
}

CDialog_Sylvex::~CDialog_Sylvex() { StopWorkerThread(); }

bool CDialog_Sylvex::HasBanks() const { return m_uChipSeries == static_cast<uint32_t>(flows::kSeriesSylvex); }

BOOL CDialog_Sylvex::OnInitDialog() {
  CBankWindow::OnInitDialog();
  RegisterTestKeys();
  return TRUE;
}

void CDialog_Sylvex::InitFamilyParts() {
  if (m_uChipSeries == flows::kSeriesSylvex) ReadSpiFlashIni();
}

}  // namespace quillon::families
