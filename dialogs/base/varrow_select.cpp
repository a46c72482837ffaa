#include "dialogs/base/varrow_select.hpp"

#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {
constexpr UINT kWmProgress = WM_APP + 1;
}  // namespace

using quillon::flows::kChooserRadios;

BEGIN_MESSAGE_MAP(CDialogVarrowSelect, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, CDialogVarrowSelect::kFirstRadio, CDialogVarrowSelect::kFirstRadio + kChooserRadios - 1,
                 &CDialogVarrowSelect::OnRadio)
ON_MESSAGE(WM_APP + 1, &CDialogVarrowSelect::OnProgress)
END_MESSAGE_MAP()

CDialogVarrowSelect::CDialogVarrowSelect(CICE* ice, CICEGlobalMutex* holder, const std::vector<uint32_t>& ids,
                                         int initial, CWnd* parent)
    : CDialog(kTemplate, parent), m_nInitial(initial), m_pIce(ice), m_pHolder(holder), m_ids(ids) {}

CDialogVarrowSelect::~CDialogVarrowSelect() { StopWorker(); }

void CDialogVarrowSelect::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, kFirstRadio, m_nRadio);
}

void CDialogVarrowSelect::SetActiveIndex(int index) {
  std::lock_guard lock(m_activeMutex);
  m_nActive = index;
}

int CDialogVarrowSelect::GetActiveIndex() {
  std::lock_guard lock(m_activeMutex);
  return m_nActive;
}

BOOL CDialogVarrowSelect::OnInitDialog() {
  CDialog::OnInitDialog();
  const auto view = quillon::flows::BuildChooserView(m_ids, m_nInitial, CICEGlobalMutex::IsIdInUse);
  if (view.error) {
    ShowError(view.errorText);
  } else {
    GetDlgItem(1117)->ShowWindow(SW_HIDE);
    for (int i = 0; i < kChooserRadios; ++i) {
      CWnd* radio = GetDlgItem(kFirstRadio + i);
      const auto& r = view.radios[static_cast<std::size_t>(i)];
      if (!r.shown) {
        radio->ShowWindow(SW_HIDE);
        continue;
      }
      radio->SetWindowText(r.text);
      radio->ShowWindow(SW_SHOW);
      radio->EnableWindow(r.enabled ? TRUE : FALSE);
    }
    m_nRadio = view.preselect;
    UpdateData(FALSE);
    m_bWorkerError = false;
    m_bCancelled = false;
  }
  SetActiveIndex(m_nRadio);
  m_bStop = false;

  const HWND self = m_hWnd;
  auto loop = std::make_shared<quillon::flows::BlinkLoop>();
  loop->ice = m_pIce;
  loop->holder = m_pHolder;
  loop->ids = m_ids;
  loop->active = [this] { return GetActiveIndex(); };
  loop->stop = &m_bStop;
  loop->workerError = &m_bWorkerError;
  loop->onError = [self] { ::PostMessage(self, kWmProgress, 0, 0); };
  m_worker.Start([this, loop](quillon::dlg::StateId) {
    loop->Run();
    m_worker.SetNextState(quillon::dlg::kNullState);
  });
  return TRUE;
}

void CDialogVarrowSelect::ShowError(const std::string& text) {
  for (int i = 0; i < kChooserRadios; ++i) GetDlgItem(kFirstRadio + i)->ShowWindow(SW_HIDE);
  GetDlgItem(1191)->SetWindowText(LoadResString(IDS_ERROR, "IDS_ERROR").str());
  CWnd* message = GetDlgItem(1117);
  message->SetWindowText(text);
  message->ShowWindow(SW_SHOW);
  GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
  CWnd* ok = GetDlgItem(IDOK);
  CRect client, button;
  GetClientRect(&client);
  ok->GetWindowRect(&button);
  ScreenToClient(&button);
  const int width = button.Width();
  ok->MoveWindow((client.Width() - width) / 2, button.top, width, button.Height());
  m_bCancelled = true;
}

void CDialogVarrowSelect::OnRadio(UINT id) { SetActiveIndex(static_cast<int>(id) - kFirstRadio); }

void CDialogVarrowSelect::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialogVarrowSelect::OnCancel() {
  m_bCancelled = true;
  UpdateData(TRUE);
  EndDialog(IDCANCEL);
}

LRESULT CDialogVarrowSelect::OnProgress(WPARAM code, LPARAM) {
  if (code == 0) EndDialog(IDCANCEL);
  return 0;
}

void CDialogVarrowSelect::StopWorker() {
  m_bStop = true;
  if (!m_worker.Started()) return;
  m_worker.SetNextState(quillon::dlg::kNullState);
  // The worker only posts to this window, so waiting here cannot block it.
  m_worker.WaitEnded(std::nullopt);
  m_worker.Join();
}

BOOL CDialogVarrowSelect::DestroyWindow() {
  StopWorker();
  return CDialog::DestroyWindow();
}

quillon::flows::AdapterChoice VarrowSelectChooser::Choose(CICE* ice, CICEGlobalMutex* holder,
                                                          const std::vector<uint32_t>& ids, int initial) {
  CDialogVarrowSelect dlg(ice, holder, ids, initial);
  dlg.DoModal();  // joins the blink worker when its window goes
  quillon::flows::AdapterChoice choice;
  choice.workerError = dlg.m_bWorkerError.load();
  choice.cancelled = dlg.m_bCancelled.load();
  choice.radio = dlg.m_nRadio;
  return choice;
}
