#include "dialogs/settings/keys/sotp_dialog.hpp"

#include "dialogs/base/file_choice.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using namespace quillon::settings;

void CDialogSOTPOption::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kUds, m_flags.uds);
  DDX_Check(dx, kMassEraseUnlockRevoke, m_flags.massEraseUnlockRevoke);
  DDX_Check(dx, kSotpLock, m_flags.sotpLock);
  DDX_Check(dx, kSotpRevoke, m_flags.sotpRevoke);
}

BOOL CDialogSOTPOption::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int row = 0; row < kSotpRows; ++row) Number().AddString(quillon::text::SafeFormat("%d", row).c_str());
  Number().SetCurSel(0);
  CListCtrl& list = List();
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  list.InsertColumn(kColumnNumber, "Number", LVCFMT_LEFT, 60);
  list.InsertColumn(kColumnPath, "File Path", LVCFMT_LEFT, 350);
  m_bFilling = true;
  for (int row = 0; row < kSotpRows; ++row) {
    list.InsertItem(row, quillon::text::SafeFormat("%d", row).c_str());
    list.SetItemText(row, kColumnPath, m_strPath[static_cast<std::size_t>(row)].c_str());
    list.SetCheck(row, SotpRowTicked(m_uOption, row));
  }
  m_bFilling = false;
  m_flags = SotpFlagsOf(m_uOption);
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialogSOTPOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kAddFile:
        OnAddFile();
        return TRUE;
      case kRemoveFile:
        OnRemoveFile();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CDialogSOTPOption::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && static_cast<int>(hdr->idFrom) == kList && hdr->code == LVN_ITEMCHANGED) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // A row the user selects names its number in the combo box; ticking changes nothing else.
    if (!m_bFilling && nm->iItem >= 0 && (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED)) {
      Number().SetCurSel(nm->iItem);
    }
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CDialogSOTPOption::OnAddFile() {
  // The checks are read first, so that showing the members again keeps what the user ticked.
  UpdateData(TRUE);
  const auto path = ChooseExistingFile(this, LoadResString(IDS_ROTPK_FILES, "IDS_ROTPK_FILES").str());
  if (!path) return;
  if (!FileOpensForReading(*path)) {
    MessageBox("No File Found!", nullptr, MB_ICONERROR);
    return;
  }
  const int row = Number().GetCurSel();
  if (row < 0 || row >= List().GetItemCount()) return;
  List().SetItemText(row, kColumnPath, path->c_str());
  m_bFilling = true;
  List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_bFilling = false;
  List().SetFocus();
  UpdateData(FALSE);
}

void CDialogSOTPOption::OnRemoveFile() {
  const int row = Number().GetCurSel();
  if (row < 0 || row >= List().GetItemCount()) return;
  List().SetItemText(row, kColumnPath, "");
  if (List().GetCheck(row)) List().SetCheck(row, FALSE);
}

void CDialogSOTPOption::OnOK() {
  UpdateData(TRUE);
  std::array<bool, kSotpRows> ticked{};
  std::array<CString, kSotpRows> paths;
  for (int row = 0; row < kSotpRows && row < List().GetItemCount(); ++row) {
    const auto r = static_cast<std::size_t>(row);
    paths[r] = List().GetItemText(row, kColumnPath);
    ticked[r] = List().GetCheck(row) != FALSE;
    if (const auto refusal = SotpRowRefusal(row, ticked[r], paths[r].str())) {
      MessageBox(refusal->c_str(), nullptr, MB_ICONERROR);
      return;
    }
  }
  // The caller's values change only when every ticked row passed.
  m_strPath = paths;
  m_uOption = SotpOptionWord(ticked, m_flags);
  EndDialog(IDOK);
}
