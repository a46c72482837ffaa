#include "app/desktop_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/ui/ui.hpp"

void DesktopHost::ScreenshotNextWindow(std::string path) { m_screenshot = std::move(path); }

void DesktopHost::ModalStarted(CDialog& dialog) {
    ui::QtHost::ModalStarted(dialog);
    if (m_screenshot.empty()) return;
    const std::string path = std::exchange(m_screenshot, std::string());
    CDialog* shown = &dialog;
    // Once the window has laid itself out.
    ui::PostTask([this, shown, path] {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (SaveScreenshot(shown->m_hWnd, path))
            std::printf("screenshot: %s\n", path.c_str());
        else
            std::fprintf(stderr, "quillon: could not save the screenshot %s\n", path.c_str());
        std::fflush(stdout);
        shown->EndDialog(IDCANCEL);
    });
}

int DesktopHost::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    if (m_screenshot.empty()) return ui::QtHost::MessageBox(owner, text, caption, type);
    std::printf("message: %s\n", text.c_str());
    std::fflush(stdout);
    switch (type & 0xF) {
        case MB_ABORTRETRYIGNORE: return IDABORT;
        case MB_YESNOCANCEL:
        case MB_YESNO: return IDYES;
        case MB_RETRYCANCEL: return IDRETRY;
        default: return IDOK;
    }
}

namespace {
bool HasEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}
}  // namespace

bool InstallDesktopHost() {
    if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY") && !HasEnv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "quillon: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); to run without one, set "
                     "QT_QPA_PLATFORM=offscreen and QUILLON_SCREENSHOT=<file.png>\n");
        return false;
    }
    // Lives as long as the program: windows may still close at exit.
    static DesktopHost* host = new DesktopHost;
    if (const char* shot = std::getenv("QUILLON_SCREENSHOT")) host->ScreenshotNextWindow(shot);
    ui::SetHost(host);
    return true;
}
