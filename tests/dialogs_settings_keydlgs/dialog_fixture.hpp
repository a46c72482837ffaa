#pragma once
// Headless host and a fresh folder for the key dialogs' tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ui.hpp"
#include "tests/support/headless_dialog_test.hpp"
#include "tests/support/temp_folder.hpp"

class KeyDialogTest : public HeadlessDialogTest, protected TempFolder {
 protected:
  KeyDialogTest() : TempFolder("quillon-keydlg") {}
  static unsigned EchoOf(const CWnd& d, int id) { return quillon::ui::GetState(Item(d, id))->passwordChar; }
  // The user replaces an edit's text by typing (focus first).
  static void Type(CWnd& d, int id, const std::string& text) {
    quillon::ui::Click(Item(d, id));
    d.SetDlgItemText(id, "");
    quillon::ui::TypeText(Item(d, id), text);
  }
};
