#pragma once
// The adapter firmware update dialog: a status line and a progress bar over a
// worker that runs the update steps; it cannot be stopped or closed by the user
// and ends by itself once the worker is done. Also the firmware check's questions
// as the family dialogs show them.
#include <mutex>
#include <string>

#include "dialogs/base/worker_state_machine.hpp"
#include "flows/adapter_firmware.hpp"
#include "platform/ui/ui.hpp"

class CDialogUpdateFW : public CDialog {
 public:
  static constexpr UINT kTemplate = 115;
  explicit CDialogUpdateFW(const char* imagePath, CWnd* parent = nullptr, quillon::flows::UpdateOptions options = {});
  ~CDialogUpdateFW() override;

  CString m_strStatus;
  CString m_strImagePath;
  // True when the worker finished the update.
  bool Succeeded() const { return m_bSucceeded.load(); }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnTimer(UINT_PTR id);
  LRESULT OnProgress(WPARAM code, LPARAM value);
  DECLARE_MESSAGE_MAP()

 private:
  class Events;
  quillon::flows::UpdateOptions m_options;
  std::mutex m_hMutex;        // guards the status texts between the worker and the window
  CString m_strWorkerStatus;  // the worker's last text, shown by code 7
  std::atomic<bool> m_bSucceeded{false};
  CProgressCtrl m_progress;
  // The worker's one state; the machine starts in it, since a machine in the
  // null state takes no next state and its worker would end at once.
  static constexpr quillon::dlg::StateId kUpdateState = 1;
  quillon::dlg::WorkerStateMachine m_worker{kUpdateState};
};

// The firmware check's questions and the update, shown by the family dialog.
class FirmwareCheckWindows : public quillon::flows::IFirmwareUi {
 public:
  explicit FirmwareCheckWindows(quillon::flows::UpdateOptions options = {}) : m_options(std::move(options)) {}
  quillon::flows::Answer Ask(const std::string& text, quillon::flows::Buttons buttons,
                             quillon::flows::Icon icon) override;
  bool AskYesNo(const std::string& text, bool* noPrompt) override;
  bool AskRestoreOlder(int adapterVersion, int programVersion, bool* noPrompt) override;
  void RunUpdate(const std::string& imagePath) override;

 private:
  quillon::flows::UpdateOptions m_options;
};
