#pragma once
// CDialogImgtool: "Create Keypair and Signed Image". Three independent jobs
// behind their own buttons: generate a key pair (with its public key, and for
// RSA its hash, as C text), sign an image, verify a signed image against a
// public-key C text. Outside full mode only the key-pair group works.
#include <cstdint>

#include "dialogs/base/num_edit.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "platform/ui/ui.hpp"

class CDialogImgtool : public CDialog {
 public:
  static constexpr UINT kTemplateId = 254;
  enum : int {
    kKeyType = 1516,
    kGenPublic = 1523,
    kGenHash = 1917,
    kGenerate = 1521,
    kPrivateKeyButton = 1519,
    kPrivateKeyPath = 1517,
    kSignPublic = 1524,
    kImageButton = 1520,
    kImagePath = 1518,
    kMajor = 1892,
    kMinor = 1893,
    kRevision = 1894,
    kBuild = 1895,
    kUseCounter = 1828,
    kCounter = 1829,
    kSign = 1522,
    kPublicKeyButton = 1863,
    kPublicKeyPath = 1865,
    kVerify = 1864,
  };

  CDialogImgtool(int fullMode, int counterPreset, std::uint32_t imageBase, CWnd* parent = nullptr);

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnKeyTypeChanged();
  void OnVersionLeft();
  void OnCounterLeft();
  void Browse(CString& member, const char* filter, const char* extension);
  void OnGenerate();
  void OnSign();
  void OnVerify();
  void ApplyEnabling();
  void ShowMessage(UINT id);

  const int m_nFullMode;
  const std::uint32_t m_uImageBase;

  int m_nKeyType = 0;
  int m_nGenPublic = 0;
  int m_nGenHash = 0;
  CString m_strPrivateKey;
  int m_nSignPublic = 0;
  CString m_strImage;
  CString m_strMajor{"1"};
  CString m_strMinor{"2"};
  CString m_strRevision{"3"};
  CString m_strBuild{"0"};
  int m_nUseCounter;
  CString m_strCounter{"0"};
  CString m_strPublicKey;

  CNumEdit m_editMajor{10, 3};
  CNumEdit m_editMinor{10, 3};
  CNumEdit m_editRevision{10, 5};
  CNumEdit m_editBuild{10, 10};
  CNumEdit m_editCounter{10, 10};
  CToolTipCtrl m_tips;
  bool m_bTips = false;
};
