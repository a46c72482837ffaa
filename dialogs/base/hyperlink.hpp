#pragma once
// CHyperLink: a static text that behaves as a web link (colours, underline
// while hovered, click reported to the parent, opener with error texts).
// CHoverButton: a button that follows the mouse and carries a tooltip.
#include <string>

#include "platform/ui/ui.hpp"

class CHyperLink : public CStatic {
 public:
  CHyperLink();
  ~CHyperLink() override;

  // hover -1 means the system highlight colour
  void SetColours(COLORREF link, COLORREF visited, COLORREF hover = static_cast<COLORREF>(-1));
  void SetUnderline(int mode);  // -1 while hovered, 0 never, 1 always
  int GetUnderline() const { return m_nUnderline; }
  void SetAutoSize(bool autoSize = true);
  void SetURL(const CString& url);
  CString GetURL() const { return m_strURL; }
  void SetVisited(bool visited = true);
  bool GetVisited() const { return m_bVisited; }
  bool IsOver() const { return m_bOver; }
  COLORREF CurrentColour() const;
  // Opens the address; marks the link visited on success, else beeps and explains.
  void OnClicked();
  // Opens an address with the desktop's handler; above 32 is success.
  static int GotoURL(const CString& url, int showCommand);
  // The explanation shown for a failed open.
  static std::string ErrorText(int code);

  static constexpr COLORREF kHighlight = 0x00D77800;
  static constexpr UINT_PTR kTimerId = 100;

 protected:
  void PreSubclassWindow() override;
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnDestroy();
  void Refit();
  void Repaint();
  DECLARE_MESSAGE_MAP()

 private:
  COLORREF m_crLink = 0x00EE0000;
  COLORREF m_crVisited = 0x008B1A55;
  COLORREF m_crHover = 0x000000FF;
  bool m_bOver = false;
  bool m_bVisited = false;
  int m_nUnderline = -1;
  bool m_bAutoSize = true;
  CString m_strURL;
};

class CHoverButton : public CButton {
 public:
  CHoverButton() = default;
  ~CHoverButton() override = default;
  void SetToolTipText(const CString& text, BOOL activate = TRUE);
  bool IsHovering() const { return m_bHover; }
  int ToolCount() const { return m_nTools; }
  CString ToolTipText() const { return m_strTip; }
  bool ToolTipActive() const { return m_bTipActive; }
  int TipMaxWidth() const { return m_nTipWidth; }
  int TipAutoPopDelay() const { return m_nTipDelay; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_bHover = false;
  bool m_bTracking = false;
  bool m_bTipCreated = false;
  int m_nTools = 0;
  int m_nTipWidth = 0;
  int m_nTipDelay = 0;
  bool m_bTipActive = false;
  CString m_strTip;
};
