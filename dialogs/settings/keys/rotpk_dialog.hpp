#pragma once
// "ROTPK Option": the CDI-calculation flag of ECDSA P-521 root-of-trust keys.
#include "platform/ui/ui.hpp"

class CDialogROTPKOption : public CDialog {
 public:
  static constexpr UINT kTemplateId = 285;
  enum : int { kCdiCalculation = 1857 };

  explicit CDialogROTPKOption(CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}

  // Set before DoModal, read after IDOK: 0 or 1.
  int m_nCdiCalculation = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};
