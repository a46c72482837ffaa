#include "dialogs/base/export_option.hpp"

#include <algorithm>
#include <iterator>

#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {

// The series whose projects can be locked.
constexpr uint32_t kLockingSeries[] = {2196, 2197, 2198, 2200, 2210, 2213, 2466,
                                       2467, 2480, 2481, 2494, 2543, 2552, 2575};

}  // namespace

BEGIN_MESSAGE_MAP(CDialogExportOption, CDialog)
ON_BN_CLICKED(CDialogExportOption::kLockProject, &CDialogExportOption::OnLock)
ON_BN_CLICKED(CDialogExportOption::kHideFileData, &CDialogExportOption::OnHideFileData)
ON_STN_CLICKED(CDialogExportOption::kHelp, &CDialogExportOption::OnHelp)
END_MESSAGE_MAP()

CDialogExportOption::CDialogExportOption(uint32_t seriesId, CWnd* parent)
    : CDialog(kTemplate, parent), m_uSeriesId(seriesId) {}

CDialogExportOption::CDialogExportOption(uint32_t seriesId, int offlineOptions, CWnd* parent)
    : CDialog(kTemplate, parent), m_uSeriesId(seriesId), m_nOfflineOptions(offlineOptions) {}

bool CDialogExportOption::SeriesCanLock(uint32_t seriesId) {
  return std::find(std::begin(kLockingSeries), std::end(kLockingSeries), seriesId) != std::end(kLockingSeries);
}

void CDialogExportOption::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kHelp, m_linkHelp);
  DDX_Check(dx, kLockProject, m_bLockProject);
  DDX_Check(dx, kHideFileData, m_bHideFileData);
}

BOOL CDialogExportOption::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bLockProject = 0;
  m_bHideFileData = 0;
  UpdateData(FALSE);
  const bool canLock = SeriesCanLock(m_uSeriesId);
  for (int id : {static_cast<int>(kLockProject), static_cast<int>(kHelp), static_cast<int>(kHideFileData)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(canLock ? TRUE : FALSE);
  return TRUE;
}

void CDialogExportOption::OnLock() {
  UpdateData(TRUE);
  if (!m_bLockProject) m_bHideFileData = 0;
  UpdateData(FALSE);
}

void CDialogExportOption::OnHideFileData() {
  // The file data can be hidden only in a locked project.
  UpdateData(TRUE);
  if (!m_bLockProject) m_bHideFileData = 0;
  UpdateData(FALSE);
}

void CDialogExportOption::OnHelp() {
  MessageBox(LoadResString(IDS_HELP_ICP_FILE_LOCK, "IDS_HELP_ICP_FILE_LOCK").c_str(), nullptr, MB_ICONINFORMATION);
}
