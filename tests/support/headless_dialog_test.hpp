#pragma once
// The headless host as every settings dialog test starts it: built-in texts,
// nothing answered or recorded yet, a modal time-out instead of a hang, and a
// full-HD screen with no panel. Whatever a test leaves queued runs before the
// next one starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/headless_host.hpp"
#include "platform/ui/ui.hpp"

class HeadlessDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::ui::SetHost(nullptr);
    quillon::text::UseBuiltInLanguage();
    host().ClearRecords();
    host().SetModalTimeout(10000);
    host().SetScreen(CRect(0, 0, 1920, 1080), 0);
  }
  void TearDown() override {
    quillon::ui::PumpPending();
    host().ClearRecords();
  }
  static quillon::ui::HeadlessHost& host() { return quillon::ui::DefaultHeadlessHost(); }
  static HWND Item(const CWnd& w, int id) { return w.GetDlgItem(id)->m_hWnd; }
  static std::string Text(const CWnd& w, int id) {
    CString s;
    w.GetDlgItemText(id, s);
    return s.str();
  }
  static bool Enabled(const CWnd& w, int id) { return w.GetDlgItem(id)->IsWindowEnabled() != FALSE; }
  static bool Shown(const CWnd& w, int id) { return w.GetDlgItem(id)->IsWindowVisible() != FALSE; }
  // The texts of the message boxes shown since the last ClearRecords.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& b : host().MessageBoxes()) texts.push_back(b.text);
    return texts;
  }
};
