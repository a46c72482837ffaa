#include "dialogs/families/sylvex/dialog_sylvex.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "flows/families/sylvex.hpp"
#include "platform/ui/res_strings.hpp"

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

uint32_t CDialog_Sylvex::ExportCapacity(int file) const {
  if (file == kFileLdrom) return 8192;
  if (file == kFileSprom) return 0;
  switch (m_uChipSeries) {
    case flows::kSeriesSylvex:
      return 0x80000;
    case flows::kSeriesBrixol:
      return 0x8000;
    case flows::kSeriesCrozen:
      return 0x100000;
    case flows::kSeriesWiltrax:
      return 0x40000;
    case flows::kSeriesRizvol:
    case flows::kSeriesQuorvane:
    case flows::kSeriesOrzmel:
      return 0x10000;
    default:
      return 0;
  }
}

CString CDialog_Sylvex::ProgramFilesRefusal(bool program) const {
  if (!program) return {};
  constexpr int kOrder[] = {flows::kRegionAprom, flows::kRegionAprom1, flows::kRegionDataFlash, flows::kRegionLdrom,
                            flows::kRegionSprom};
  std::vector<size_t> order;
  for (int kind : kOrder)
    for (size_t f = 0; f < m_rows.size(); ++f)
      if (m_rows[f].kind == kind) order.push_back(f);
  // The rows of no fixed place (the SPI flash) after them.
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
  for (size_t f : order) {
    if (!m_files[f].program) continue;
    if (m_rows[f].kind == flows::kRegionDataFlash && !FileReady(f)) {
      std::string text =
          LoadResString(IDS_CAN_NOT_LOAD_DFLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_DFLASH_PROGRAMMING").str();
      if (const std::string problem = FileProblem(f); !problem.empty()) text += "\n" + problem;
      return CString(text);
    }
    if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  }
  return {};
}

BOOL CDialog_Sylvex::OnInitDialog() {
  CBankWindow::OnInitDialog();
  RegisterTestKeys();
  return TRUE;
}

void CDialog_Sylvex::InitFamilyParts() {
  if (m_uChipSeries == flows::kSeriesSylvex) ReadSpiFlashIni();
}

}  // namespace quillon::families
