#pragma once
// A headless host for the settings pages, and typing as a user would.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/headless_dialog_test.hpp"
#include "platform/text/string_table.hpp"
#include "platform/ui/ui.hpp"

class HeadlessPageTest : public HeadlessDialogTest {
 protected:
  // Clicks into the edit, clears it and types; the edit keeps the focus.
  static void Type(CWnd& page, int id, const std::string& text) {
    CWnd* e = page.GetDlgItem(id);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(quillon::ui::Click(e->m_hWnd));
    e->SetWindowText("");
    quillon::ui::TypeText(e->m_hWnd, text);
  }
  // Enter in a control of a page: the container's OK.
  static void Ok(CWnd& page, int id) { quillon::ui::PressKey(page.GetDlgItem(id)->m_hWnd, VK_RETURN); }
};
