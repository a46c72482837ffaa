#include "dialogs/settings/keys/rotpk_dialog.hpp"

BOOL CDialogROTPKOption::OnInitDialog() {
  CDialog::OnInitDialog();
  CheckDlgButton(kCdiCalculation, m_nCdiCalculation != 0 ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CDialogROTPKOption::OnOK() {
  m_nCdiCalculation = IsDlgButtonChecked(kCdiCalculation) ? 1 : 0;
  EndDialog(IDOK);
}
