#pragma once
// CAboutDlg: product name and version, the open-source components with their
// licence pages, the product's web page and the support forums.
#include "dialogs/base/hyperlink.hpp"
#include "platform/ui/ui.hpp"

class CAboutDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 100;
  explicit CAboutDlg(const CString& text);
  ~CAboutDlg() override = default;

  CHyperLink m_linkHome;
  CHyperLink m_linkForum1;
  CHyperLink m_linkForum2;
  CString m_strText;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnHome() { m_linkHome.OnClicked(); }
  void OnForum1() { m_linkForum1.OnClicked(); }
  void OnForum2() { m_linkForum2.OnClicked(); }
  void OnLicence() {}
  DECLARE_MESSAGE_MAP()
};
