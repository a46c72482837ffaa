#pragma once
// CNumEdit: the edit bound to numeric fields. Only digits of one radix, never
// longer than a fixed length, one letter case, overwrite mode by default.
#include <cstdint>

#include "platform/ui/ui.hpp"

class CNumEdit : public CEdit {
 public:
  CNumEdit(int radix, int maxLen, bool insert = false, bool lowerCase = false)
      : m_nRadix(radix), m_nMaxLen(maxLen), m_bInsert(insert), m_bLowerCase(lowerCase) {}
  ~CNumEdit() override = default;

  static bool IsDigit(int c, int radix);
  bool IsInsertMode() const { return m_bInsert; }

  int m_nRadix;
  int m_nMaxLen;
  bool m_bInsert;
  bool m_bLowerCase;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnContextMenu(CWnd*, CPoint) {}
  DECLARE_MESSAGE_MAP()
};

std::uint32_t PartIdLow16(std::uint32_t partId);
BOOL IsPartIdClass9(std::uint32_t partId);
