#include "dialogs/base/part_no_select.hpp"

#include "platform/ui/res_strings.hpp"

BEGIN_MESSAGE_MAP(CDialogPartNoSelect, CDialog)
ON_LBN_SELCHANGE(CDialogPartNoSelect::kList, &CDialogPartNoSelect::OnSelectionChanged)
END_MESSAGE_MAP()

CDialogPartNoSelect::CDialogPartNoSelect(UINT templateId, uint32_t key, CWnd* parent)
    : CDialog(templateId, parent), m_model(templateId, key) {}

void CDialogPartNoSelect::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kList, m_list);
}

BOOL CDialogPartNoSelect::OnInitDialog() {
  CDialog::OnInitDialog();
  // The caption names the series whose groups are offered.
  const CString series = LoadResString(m_model.Key(), "");
  if (!series.IsEmpty()) SetWindowText(series.c_str());
  for (const quillon::catalogue::PartNumberChoice& c : m_model.Choices()) m_list.AddString(c.text);
  // The model starts on the first group when there is one.
  if (m_model.CanConfirm()) m_list.SetCurSel(0);
  ShowSelection();
  return TRUE;
}

void CDialogPartNoSelect::OnSelectionChanged() {
  m_model.Select(m_list.GetCurSel());
  ShowSelection();
}

void CDialogPartNoSelect::ShowSelection() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_model.CanConfirm());
}

void CDialogPartNoSelect::OnOK() {
  if (!m_model.CanConfirm()) return;
  CDialog::OnOK();
}
