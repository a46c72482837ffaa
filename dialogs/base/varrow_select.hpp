#pragma once
// The adapter chooser: one radio button per attached adapter, the chosen one
// blinking its lights, adapters owned by another process greyed; and the chooser
// as the claim flow asks for it.
#include <atomic>
#include <mutex>
#include <vector>

#include "dialogs/base/worker_state_machine.hpp"
#include "flows/adapter_claim.hpp"
#include "platform/ui/ui.hpp"

class CDialogVarrowSelect : public CDialog {
 public:
  static constexpr UINT kTemplate = 128;
  // The radios' control ids: kFirstRadio up to kFirstRadio + kChooserRadios - 1.
  static constexpr int kFirstRadio = 1181;
  CDialogVarrowSelect(CICE* ice, CICEGlobalMutex* holder, const std::vector<uint32_t>& ids, int initial,
                      CWnd* parent = nullptr);
  ~CDialogVarrowSelect() override;

  int m_nInitial;
  int m_nRadio = -1;
  // Written by one thread and polled by the other.
  std::atomic<bool> m_bWorkerError{false};
  std::atomic<bool> m_bCancelled{false};
  std::atomic<bool> m_bStop{false};

  void SetActiveIndex(int index);
  int GetActiveIndex();
  BOOL DestroyWindow() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnRadio(UINT id);
  LRESULT OnProgress(WPARAM code, LPARAM value);
  void ShowError(const std::string& text);
  void StopWorker();
  DECLARE_MESSAGE_MAP()

 private:
  CICE* m_pIce;
  CICEGlobalMutex* m_pHolder;
  std::vector<uint32_t> m_ids;
  std::mutex m_activeMutex;
  int m_nActive = -1;
  // The worker's one state; the machine starts in it, since a machine in the
  // null state takes no next state and its worker would end at once.
  static constexpr quillon::dlg::StateId kBlinkState = 1;
  quillon::dlg::WorkerStateMachine m_worker{kBlinkState};
};

// The chooser window behind the claim flow.
class VarrowSelectChooser : public quillon::flows::IAdapterChooser {
 public:
  quillon::flows::AdapterChoice Choose(CICE* ice, CICEGlobalMutex* holder, const std::vector<uint32_t>& ids,
                                       int initial) override;
};
