#include "dialogs/base/about_dlg.hpp"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_BN_CLICKED(1102, &CAboutDlg::OnHome)
ON_BN_CLICKED(1082, &CAboutDlg::OnForum1)
ON_BN_CLICKED(1083, &CAboutDlg::OnForum2)
ON_BN_CLICKED(1099, &CAboutDlg::OnLicence)
ON_BN_CLICKED(1101, &CAboutDlg::OnLicence)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(const CString& text) : CDialog(kTemplate, nullptr), m_strText(text) {}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1102, m_linkHome);
  DDX_Control(dx, 1082, m_linkForum1);
  DDX_Control(dx, 1083, m_linkForum2);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_linkHome.SetWindowText(m_strText.c_str());
  m_linkHome.SetAutoSize(TRUE);
  m_linkHome.SetURL(m_strText);
  return TRUE;
}
