#pragma once
// Headless host and a fresh folder for the key dialogs' tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/headless_host.hpp"
#include "platform/ui/ui.hpp"

class KeyDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SetHost(nullptr);
        ui::UseBuiltInLanguage();
        host().ClearRecords();
        host().SetModalTimeout(10000);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("quillon-keydlg-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        ui::PumpPending();
        host().ClearRecords();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static ui::HeadlessHost& host() { return ui::DefaultHeadlessHost(); }
    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string p = PathOf(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    static std::vector<std::uint8_t> ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }
    static HWND Item(const CWnd& d, int id) { return d.GetDlgItem(id)->m_hWnd; }
    static std::string TextOf(const CWnd& d, int id) {
        CString t;
        d.GetDlgItemText(id, t);
        return t.str();
    }
    static bool Enabled(const CWnd& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    static bool Shown(const CWnd& d, int id) { return d.GetDlgItem(id)->IsWindowVisible() != FALSE; }
    static unsigned EchoOf(const CWnd& d, int id) { return ui::GetState(Item(d, id))->passwordChar; }
    // The user replaces an edit's text by typing (focus first).
    static void Type(CWnd& d, int id, const std::string& text) {
        ui::Click(Item(d, id));
        d.SetDlgItemText(id, "");
        ui::TypeText(Item(d, id), text);
    }
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& b : host().MessageBoxes()) texts.push_back(b.text);
        return texts;
    }
    std::filesystem::path dir;
};
