#pragma once
// Two small dialogs with a "do not show again" check box: a question with
// Yes/No or OK/Cancel buttons, and the notice that the adapter's firmware is
// newer than the program's.
#include "dialogs/base/hyperlink.hpp"
#include "platform/ui/ui.hpp"

class CDialogMessage : public CDialog {
 public:
  static constexpr UINT kTemplate = 110;
  CDialogMessage(const CString& text, int yesNo, CWnd* parent = nullptr);

  CString m_strMessage;
  int m_bNoPrompt = 0;
  int m_bYesNo;
  int m_nAnswer = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnYes();
  void OnNo();
  DECLARE_MESSAGE_MAP()
};

class CDialogVersion : public CDialog {
 public:
  static constexpr UINT kTemplate = 111;
  CDialogVersion(int adapterVersion, int programVersion, const CString& linkText, CWnd* parent = nullptr);

  CHyperLink m_link;
  CString m_strMessage;
  int m_bNoPrompt = 0;
  int m_nAdapterVersion;
  int m_nProgramVersion;
  CString m_strLink;
  BYTE m_bLinkEnds = 1;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnLinkClicked();
  DECLARE_MESSAGE_MAP()
};
