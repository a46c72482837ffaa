#include "app/desktop_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

class DesktopHost : public ui::QtHost {
public:
    explicit DesktopHost(std::string screenshot) : m_screenshot(std::move(screenshot)) {}

    void ModalStarted(CDialog& dialog) override {
        ui::QtHost::ModalStarted(dialog);
        if (m_screenshot.empty() || m_taken) return;
        m_taken = true;
        CDialog* shown = &dialog;
        // After the window has laid itself out: save it, then close it as the
        // user would, so the program ends.
        ui::PostTask([this, shown] {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(m_screenshot).parent_path(), ec);
            if (SaveScreenshot(shown->m_hWnd, m_screenshot))
                std::printf("screenshot: %s\n", m_screenshot.c_str());
            else
                std::fprintf(stderr, "quillon: could not save the screenshot %s\n", m_screenshot.c_str());
            std::fflush(stdout);
            shown->EndDialog(IDCANCEL);
        });
    }

private:
    std::string m_screenshot;
    bool m_taken = false;
};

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
    const char* shot = std::getenv("QUILLON_SCREENSHOT");
    // Lives as long as the program: windows may be closed at exit.
    static DesktopHost* host = new DesktopHost(shot ? shot : "");
    ui::SetHost(host);
    return true;
}
