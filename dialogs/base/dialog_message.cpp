#include "dialogs/base/dialog_message.hpp"

#include "platform/text/string_ids.hpp"

BEGIN_MESSAGE_MAP(CDialogMessage, CDialog)
ON_BN_CLICKED(1629, &CDialogMessage::OnYes)
ON_BN_CLICKED(1627, &CDialogMessage::OnNo)
END_MESSAGE_MAP()

CDialogMessage::CDialogMessage(const CString& text, int yesNo, CWnd* parent)
    : CDialog(kTemplate, parent), m_strMessage(text), m_bYesNo(yesNo) {}

void CDialogMessage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, 1104, m_strMessage);
  DDX_Check(dx, 1628, m_bNoPrompt);
}

BOOL CDialogMessage::OnInitDialog() {
  CDialog::OnInitDialog();
  const bool yesNo = m_bYesNo == 1;
  for (int id : {1629, 1627}) GetDlgItem(id)->ShowWindow(yesNo ? SW_SHOW : SW_HIDE);
  for (int id : {IDOK, IDCANCEL}) GetDlgItem(id)->ShowWindow(yesNo ? SW_HIDE : SW_SHOW);
  UpdateData(FALSE);
  return TRUE;
}

void CDialogMessage::OnYes() {
  UpdateData(TRUE);
  m_nAnswer = 1;
  EndDialog(IDOK);
}

void CDialogMessage::OnNo() {
  UpdateData(TRUE);
  m_nAnswer = 0;
  EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CDialogVersion, CDialog)
ON_BN_CLICKED(1103, &CDialogVersion::OnLinkClicked)
END_MESSAGE_MAP()

CDialogVersion::CDialogVersion(int adapterVersion, int programVersion, const CString& linkText, CWnd* parent)
    : CDialog(kTemplate, parent),
      m_nAdapterVersion(adapterVersion),
      m_nProgramVersion(programVersion),
      m_strLink(linkText) {}

void CDialogVersion::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1103, m_link);
  DDX_Text(dx, 1104, m_strMessage);
  DDX_Check(dx, 1628, m_bNoPrompt);
}

BOOL CDialogVersion::OnInitDialog() {
  m_strMessage =
      quillon::ui::FormatRes(IDS_FW_UPDATE_VERSION, "IDS_FW_UPDATE_VERSION", m_nAdapterVersion, m_nProgramVersion);
  CDialog::OnInitDialog();
  m_link.SetWindowText(m_strLink.c_str());
  m_link.SetURL(m_strLink);
  m_link.SetAutoSize(TRUE);
  UpdateData(FALSE);
  return TRUE;
}

void CDialogVersion::OnLinkClicked() {
  m_link.OnClicked();
  if (m_bLinkEnds) {
    UpdateData(TRUE);
    EndDialog(IDCANCEL);
  }
}

void CDialogVersion::OnCancel() {
  // "No" and Esc keep the check box's answer as well
  UpdateData(TRUE);
  EndDialog(IDCANCEL);
}
