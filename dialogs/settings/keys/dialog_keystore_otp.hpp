#pragma once
// The key-store OTP keys a family dialog programs: one list row per key with
// its owner, size, attribute flags, lock, byte order and key file; OK reads
// the files of the ticked keys.
#include <array>
#include <cstdint>

#include "dialogs/settings/keys/keystore_otp_model.hpp"
#include "platform/ui/ui.hpp"

class CDialogKeyStoreOTPKey : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 262;
  enum : int {
    kList = 1770,
    kKeyNumber = 1774,
    kOwner = 1775,
    kSize = 1776,
    kBootState = 1777,
    kReadable = 1778,
    kPrivilege = 1779,
    kSecure = 1780,
    kLock = 1781,
    kKeyPair = 1782,
    kAddFile = 1783,
    kUpdate = 1784,
    kReverse = 1877,
  };
  // The first defaultCount keys get defaultAttribute, the others bit 31 alone.
  CDialogKeyStoreOTPKey(unsigned keyCount, std::uint32_t capability, unsigned defaultCount,
                        std::uint32_t defaultAttribute, CWnd* parent = nullptr);

  // Set by the caller before DoModal, read after IDOK. Selection bit i: key
  // i ticked; bit 16 + i: key i locked. Reverse bit i: key i's bytes reversed.
  std::uint32_t m_uSelectionMask = 3;
  std::uint32_t m_uReverseMask = 0xFFFF;
  std::array<std::uint32_t, quillon::settings::kKsMaxKeys> m_uAttribute{};
  std::array<CString, quillon::settings::kKsMaxKeys> m_strPath;
  // After IDOK: the bytes of every ticked key (empty for the others).
  std::array<KeyBytes, quillon::settings::kKsMaxKeys> m_keyData;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override;

 private:
  CListCtrl& List();
  CComboBox& Combo(int id);
  // Key i's row into the controls.
  void ShowKey(int key);
  // The controls into the selected key's attribute word and row.
  void UpdateKey();
  void AddFile();
  void ShowFlagChecks();

  unsigned m_nKeyCount;
  std::uint32_t m_uCapability;
  std::vector<int> m_owners;  // owner table indexes offered, in combo order
  int m_nBootState = 0, m_nReadable = 0, m_nPrivilege = 0, m_nSecure = 0, m_nLock = 0, m_nReverse = 1;
  CToolTipCtrl m_toolTip;
  bool m_bFilling = false;
};
