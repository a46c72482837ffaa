/*
 * Supplies two ways to claim an adapter and runs the whole detection inside a constructor, so the
 * object is only read afterwards.
 */
#include "app/dialog_general.hpp"

#include "dialogs/base/varrow_select.hpp"
#include "flows/adapter_claim.hpp"

int ClaimFirstAdapter(CICE* ice, CICEGlobalMutex* holder) {
  if (!ice || !holder || !ice->IsOpen() || ice->GetDeviceCount() == 0) return 1;
  ice->SelectDevice(0);
  holder->SetAdapterId(ice->GetAdapterId());
  return 0;
}

int ClaimChosenAdapter(CICE* ice, CICEGlobalMutex* holder) {
  if (!ice || !holder) return quillon::flows::kClaimNone;
  VarrowSelectChooser chooser;
  return quillon::flows::ClaimAdapter(ice, holder, chooser);
}

CDialog_General::CDialog_General(CAppConfig_All* settings, AdapterClaimFn claim)
    : quillon::flows::ChipDetection(settings, std::move(claim)) {
  // ReleaseTarget follows on failure too, so a chip that was not identified does not skip the
  // release.
  if (!DetectTarget()) m_bSuccess = false;
  ReleaseTarget();
}

CDialog_General::~CDialog_General() = default;
