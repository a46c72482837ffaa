#pragma once
// CDialogInfo: the information page of a family dialog. The worker stores a
// complete text with SetText and posts a progress message; the window thread
// then puts it into the control with ShowText.
#include <atomic>
#include <mutex>

#include "platform/ui/ui.hpp"

class CDialogInfo : public CDialog {
 public:
  static constexpr UINT kTemplate = 109;

  explicit CDialogInfo(CWnd* parent = nullptr);
  ~CDialogInfo() override;

  // Any thread. Dropped while the page has no window.
  void SetText(const CString& text);
  // Window thread: save FALSE copies the pending text into the control first.
  void ShowText(BOOL save);
  CString PendingText() const;

  CRichEditCtrl m_richEdit;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy);
  void PostNcDestroy() override { m_bReady = false; }
  DECLARE_MESSAGE_MAP()

 private:
  mutable std::mutex m_mutex;
  CString m_strPending;
  std::atomic<bool> m_bReady{false};  // the rich edit has a window
};
