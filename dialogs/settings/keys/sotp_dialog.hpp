#pragma once
// "SOTP Settings": up to three ROTPK files for the chip's secure OTP area and
// four secure-OTP options, packed into one option word. The files are only
// checked to open here; the family dialog reads them when it programs.
#include <array>
#include <cstdint>

#include "dialogs/settings/keys/sotp_model.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "platform/ui/ui.hpp"

class CDialogSOTPOption : public CDialog {
 public:
  static constexpr UINT kTemplateId = 289;
  enum : int {
    kList = 1880,
    kNumber = 1882,
    kAddFile = 1467,
    kRemoveFile = 1468,
    kUds = 1883,
    kMassEraseUnlockRevoke = 1884,
    kSotpLock = 1885,
    kSotpRevoke = 1886,
  };
  enum : int { kColumnNumber = 0, kColumnPath = 1 };

  explicit CDialogSOTPOption(CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}

  // Set before DoModal, read after IDOK.
  std::uint32_t m_uOption = 0;
  std::array<CString, quillon::settings::kSotpRows> m_strPath;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  CListCtrl& List() { return *static_cast<CListCtrl*>(GetDlgItem(kList)); }
  CComboBox& Number() { return *static_cast<CComboBox*>(GetDlgItem(kNumber)); }
  void OnAddFile();
  void OnRemoveFile();

  quillon::settings::SotpFlags m_flags;
  bool m_bFilling = false;
};
