#pragma once
// CHexEdit: an edit for a number typed in decimal or as "0x" hexadecimal. It
// colours itself by the base, filters keys and pastes, limits the digits and
// offers a context menu with a base conversion.
#include <string>

#include "platform/ui/ui.hpp"

class CHexEdit : public CEdit {
 public:
  static constexpr UINT kCmdUndo = 199, kCmdCut = 768, kCmdCopy = 769, kCmdPaste = 770, kCmdDelete = 771,
                        kCmdSelectAll = 0xB00, kCmdConvert = 0xB01;
  static constexpr COLORREF kHexText = 0x0084734A, kHexBack = 0x00DCF7DB, kDecText = 0x000A61C0, kDecBack = 0x00AAF4FB;

  CHexEdit() = default;
  ~CHexEdit() override = default;
  void SetWidth(int digits) { m_nWidth = digits; }
  int GetWidth() const { return m_nWidth; }
  bool IsHex() const { return m_bHex; }
  COLORREF TextColour() const { return m_bHex ? kHexText : kDecText; }
  COLORREF BackColour() const { return m_bHex ? kHexBack : kDecBack; }
  // Whether clipboard text may be pasted over the current selection.
  bool IsAcceptablePaste(const std::string& paste) const;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void PreSubclassWindow() override;
  void OnUpdate();
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnUndo();
  void OnCut();
  void OnCopy();
  void OnPaste();
  void OnDelete();
  void OnSelectAll();
  void OnConvertCommand();
  LRESULT OnConvert(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void NormaliseClipboard();
  void ApplyColours();
  bool m_bHex = false;
  int m_nWidth = 4;
};
