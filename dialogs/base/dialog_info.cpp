#include "dialogs/base/dialog_info.hpp"

BEGIN_MESSAGE_MAP(CDialogInfo, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CDialogInfo::CDialogInfo(CWnd* parent) : CDialog(kTemplate, parent) {}

CDialogInfo::~CDialogInfo() { m_bReady = false; }

void CDialogInfo::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1097, m_richEdit);
  m_bReady = m_richEdit.m_hWnd != nullptr;
}

BOOL CDialogInfo::OnInitDialog() {
  CDialog::OnInitDialog();
  return TRUE;
}

void CDialogInfo::SetText(const CString& text) {
  // The window test uses a flag of its own, so a worker never reads the
  // control's handle while the window thread changes it.
  if (!m_bReady) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_strPending = text;
}

CString CDialogInfo::PendingText() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strPending;
}

void CDialogInfo::ShowText(BOOL save) {
  if (!save) {
    CString copy;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      copy = m_strPending;
    }
    m_richEdit.SetWindowText(copy.c_str());
  }
  UpdateData(save);
}

void CDialogInfo::OnSize(UINT, int, int) {
  if (!m_richEdit.m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  client.top += 1;
  m_richEdit.MoveWindow(client);
}
