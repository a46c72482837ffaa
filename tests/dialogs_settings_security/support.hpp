#pragma once
// A headless host for the settings pages, and typing as a user would.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/headless_host.hpp"
#include "platform/ui/string_table.hpp"
#include "platform/ui/ui.hpp"

class HeadlessPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SetHost(nullptr);
        ui::UseBuiltInLanguage();
        host().ClearRecords();
        host().SetModalTimeout(10000);
        host().SetScreen(CRect(0, 0, 1920, 1080), 0);
    }
    void TearDown() override {
        ui::PumpPending();
        host().ClearRecords();
    }
    static ui::HeadlessHost& host() { return ui::DefaultHeadlessHost(); }
    static std::string Text(CWnd& w, int id) {
        CString s;
        w.GetDlgItemText(id, s);
        return s.str();
    }
    // Clicks into the edit, clears it and types; the edit keeps the focus.
    static void Type(CWnd& page, int id, const std::string& text) {
        CWnd* e = page.GetDlgItem(id);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(ui::Click(e->m_hWnd));
        e->SetWindowText("");
        ui::TypeText(e->m_hWnd, text);
    }
    // Enter in a control of a page: the container's OK.
    static void Ok(CWnd& page, int id) { ui::PressKey(page.GetDlgItem(id)->m_hWnd, VK_RETURN); }
};
