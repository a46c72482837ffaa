#pragma once
#include <gtest/gtest.h>

#include "platform/ui/headless_host.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"
#include "tests/support/headless_dialog_test.hpp"

class WidgetTest : public HeadlessDialogTest {
 protected:
  void SetUp() override {
    HeadlessDialogTest::SetUp();
    for (auto& t : quillon::ui::ParseDialogTemplates(R"(DIALOG 9500 0 0 400 300 CAPTION "Family"
  TAB 1200 "" 5 5 390 250
  EDIT 1201 "" 5 260 60 12
  PUSHBUTTON 2 "Cancel" 340 280 50 14
END)",
                                                     "test"))
      quillon::ui::RegisterDialogTemplate(std::move(t));
  }
};

// Stands in for a family dialog: a top-level window with a tab control that
// records the progress messages its pages send.
class FamilyWindow : public CDialog {
 public:
  FamilyWindow() : CDialog(9500) {}
  std::vector<WPARAM> codes;
  LRESULT OnProgress(WPARAM code, LPARAM) {
    codes.push_back(code);
    return 0;
  }
  CWnd* Tab() { return GetDlgItem(1200); }
  DECLARE_MESSAGE_MAP()
};
