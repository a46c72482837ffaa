#include "dialogs/base/update_fw.hpp"

#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/flow_boxes.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {
constexpr UINT kWmProgress = WM_APP + 1;
constexpr UINT_PTR kEndTimer = 0;
constexpr const char* kMakerPage = "https://www.ostrel.example/varrow";
}  // namespace

// The worker's side: texts under the dialog's mutex, then a posted code; boxes
// are blocking sends served by the window thread.
class CDialogUpdateFW::Events : public quillon::flows::IUpdateEvents {
 public:
  Events(CDialogUpdateFW& dlg, HWND hwnd) : m_dlg(dlg), m_hwnd(hwnd) {}
  void Status(const std::string& text) override {
    {
      std::lock_guard lock(m_dlg.m_hMutex);
      m_dlg.m_strWorkerStatus = text;
    }
    ::PostMessage(m_hwnd, kWmProgress, 7, 0);
  }
  void Progress(quillon::flows::ProgressEvent event, int percent) override {
    ::PostMessage(m_hwnd, kWmProgress, ProgressMessageCode(event), percent);
  }
  void Box(const std::string& text, quillon::flows::Icon icon) override {
    const UINT type = MessageBoxType(quillon::flows::Buttons::Ok, icon);
    quillon::ui::SendTask(m_hwnd, [&] { quillon::ui::RunMessageBox(m_hwnd, text, "", type); });
  }
  bool Running() override { return m_dlg.m_worker.Current() != quillon::dlg::kNullState; }

 private:
  CDialogUpdateFW& m_dlg;
  HWND m_hwnd;
};

BEGIN_MESSAGE_MAP(CDialogUpdateFW, CDialog)
ON_WM_TIMER()
ON_MESSAGE(WM_APP + 1, &CDialogUpdateFW::OnProgress)
END_MESSAGE_MAP()

CDialogUpdateFW::CDialogUpdateFW(const char* imagePath, CWnd* parent, quillon::flows::UpdateOptions options)
    : CDialog(kTemplate, parent), m_strImagePath(imagePath ? imagePath : ""), m_options(std::move(options)) {
  m_options.imagePath = m_strImagePath.str();
}

CDialogUpdateFW::~CDialogUpdateFW() {
  m_worker.SetNextState(quillon::dlg::kNullState);
  if (m_worker.Started()) {
    m_worker.WaitEnded(std::nullopt);
    m_worker.Join();
  }
}

void CDialogUpdateFW::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1003, m_progress);
  DDX_Text(dx, 1117, m_strStatus);
}

BOOL CDialogUpdateFW::OnInitDialog() {
  CDialog::OnInitDialog();
  m_progress.SetRange32(0, 100);
  auto events = std::make_shared<Events>(*this, m_hWnd);
  m_worker.Start(
      [this, events](quillon::dlg::StateId) {
        quillon::flows::FirmwareUpdater updater(*events, m_options);
        m_bSucceeded = updater.Run();
        m_worker.SetNextState(quillon::dlg::kNullState);
      },
      [events](std::exception_ptr) { events->Box("Update firmware failed.", quillon::flows::Icon::Error); });
  // The dialog ends once the worker is gone.
  SetTimer(kEndTimer, 100);
  return TRUE;
}

void CDialogUpdateFW::OnTimer(UINT_PTR id) {
  if (id != kEndTimer || !m_worker.Ended()) return;
  m_worker.Join();
  KillTimer(kEndTimer);
  EndDialog(IDCANCEL);
}

LRESULT CDialogUpdateFW::OnProgress(WPARAM code, LPARAM value) {
  UINT textId = 0;
  const char* name = "";
  switch (code) {
    case 0:
      EndDialog(IDCANCEL);
      return 0;
    case kCodeVerifyPercent:
      textId = IDS_VERIFY_PD, name = "IDS_VERIFY_PD";
      break;
    case kCodeReadPercent:
      textId = IDS_READ_PD, name = "IDS_READ_PD";
      break;
    case kCodeUpdatePercent:
      textId = IDS_UPDATE_PD, name = "IDS_UPDATE_PD";
      break;
    case 7:
      break;
    default:
      return 0;
  }
  std::lock_guard lock(m_hMutex);
  // The worker's text is taken in the order of the messages: a percentage
  // posted before a new text cannot overwrite it.
  if (code == 7) m_strStatus = m_strWorkerStatus;
  if (textId) {
    m_strStatus = quillon::ui::FormatRes(textId, name, static_cast<int>(value));
    m_progress.SetPos(static_cast<int>(value));
  }
  UpdateData(FALSE);
  return 0;
}

quillon::flows::Answer FirmwareCheckWindows::Ask(const std::string& text, quillon::flows::Buttons buttons,
                                                 quillon::flows::Icon icon) {
  return AnswerOfMessageBox(::AfxMessageBox(text.c_str(), MessageBoxType(buttons, icon)));
}

bool FirmwareCheckWindows::AskYesNo(const std::string& text, bool* noPrompt) {
  CDialogMessage dlg(text.c_str(), 1);
  dlg.DoModal();
  *noPrompt = dlg.m_bNoPrompt != 0;
  return dlg.m_nAnswer == 1;
}

bool FirmwareCheckWindows::AskRestoreOlder(int adapterVersion, int programVersion, bool* noPrompt) {
  CDialogVersion dlg(adapterVersion, programVersion, kMakerPage);
  dlg.m_bLinkEnds = 0;
  const bool yes = dlg.DoModal() == IDOK;
  *noPrompt = dlg.m_bNoPrompt != 0;
  return yes;
}

void FirmwareCheckWindows::RunUpdate(const std::string& imagePath) {
  CDialogUpdateFW dlg(imagePath.c_str(), nullptr, m_options);
  dlg.DoModal();
}
