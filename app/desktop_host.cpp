#include "app/desktop_host.hpp"

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/ui/ui.hpp"

void DesktopHost::ScreenshotNextWindow(std::string path) { m_screenshot = std::move(path); }

void DesktopHost::ProgramNextFamilyWindow(std::string screenshotPath) {
    m_programShot = std::move(screenshotPath);
    m_programming = true;
}

DesktopHost::~DesktopHost() {
    if (m_script && m_script->joinable()) m_script->join();
}

namespace {
constexpr int kConnect = 1004, kStart = 1006, kVersionText = 1045;
// The question dialog: its text, its "do not show again" box and its No button.
constexpr int kQuestionText = 1104, kQuestionNoPrompt = 1628, kQuestionNo = 1627;
constexpr char kProgramOk[] = "Programming flash, OK!";

std::string DlgText(CDialog* d, int id) {
    CString s;
    d->GetDlgItemText(id, s);
    return s.str();
}
}  // namespace

// Steps of the scripted run, each on the window thread; a helper thread paces
// them every 100 ms and gives up after two minutes.
void DesktopHost::RunProgramScript(CDialog* dialog) {
    m_script = std::make_unique<std::thread>([this, dialog] {
        enum class Step { Connect, WaitConnected, Running, Done };
        auto step = std::make_shared<std::atomic<Step>>(Step::Connect);
        auto lastText = std::make_shared<std::string>();
        const std::string shot = m_programShot;
        // Tasks go to the window: once it is gone they are dropped.
        const HWND window = dialog->m_hWnd;
        for (int tick = 0; tick < 1200 && *step != Step::Done; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ui::PostTask(window, [this, dialog, step, lastText, shot, tick] {
                if (*step == Step::Done || !dialog->m_hWnd) return;
                const std::string text = DlgText(dialog, kVersionText);
                if (text != *lastText) {
                    *lastText = text;
                    std::printf("progress: %s\n", text.c_str());
                    std::fflush(stdout);
                }
                switch (step->load()) {
                    case Step::Connect:
                        ui::ClickDlgItem(*dialog, kConnect);
                        *step = Step::WaitConnected;
                        break;
                    case Step::WaitConnected:
                        if (CWnd* start = dialog->GetDlgItem(kStart); start && start->IsWindowEnabled()) {
                            std::printf("status: %s\n", DlgText(dialog, 1017).c_str());
                            ui::ClickDlgItem(*dialog, kStart);
                            *step = Step::Running;
                        }
                        break;
                    case Step::Running:
                        // After the result, until the worker has handed the window back.
                        if (m_resultSeen && (dialog->GetDlgItem(kStart)->IsWindowEnabled() ||
                                             !m_resultOk.load())) {
                            std::error_code ec;
                            std::filesystem::create_directories(std::filesystem::path(shot).parent_path(), ec);
                            if (SaveScreenshot(dialog->m_hWnd, shot)) std::printf("screenshot: %s\n", shot.c_str());
                            std::fflush(stdout);
                            *step = Step::Done;
                            dialog->EndDialog(IDCANCEL);
                        }
                        break;
                    case Step::Done: break;
                }
                if (tick >= 1199 && *step != Step::Done) {
                    std::printf("result: no answer from the program\n");
                    *step = Step::Done;
                    dialog->EndDialog(IDCANCEL);
                }
            });
        }
    });
}

void DesktopHost::ModalStarted(CDialog& dialog) {
    ui::QtHost::ModalStarted(dialog);
    if (m_programming && dialog.GetDlgItem(kStart) && dialog.GetDlgItem(kConnect)) {
        m_programming = false;
        RunProgramScript(&dialog);
        return;
    }
    if (!m_programShot.empty() && dialog.GetDlgItem(kQuestionText) && dialog.GetDlgItem(kQuestionNoPrompt)) {
        // A question with its "do not show again" box, answered like the boxes.
        CDialog* shown = &dialog;
        ui::PostTask([shown] {
            const bool yesNo = shown->GetDlgItem(kQuestionNo)->IsWindowVisible();
            std::printf("message: %s\n", DlgText(shown, kQuestionText).c_str());
            std::fflush(stdout);
            ui::ClickDlgItem(*shown, yesNo ? kQuestionNo : IDOK);
        });
        return;
    }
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
    if (!m_programShot.empty()) {
        // A scripted run answers as a careful user: no batch mode, no erase of a
        // chip that refuses, OK to notices. Errors end the run.
        std::printf("message: %s\n", text.c_str());
        std::fflush(stdout);
        if (text == kProgramOk) m_resultOk = true;
        if (text == kProgramOk || (type & MB_ICONMASK) == MB_ICONERROR) m_resultSeen = true;
        switch (type & 0xF) {
            case MB_YESNO: return IDNO;
            case MB_YESNOCANCEL: return IDCANCEL;
            case MB_OKCANCEL: return IDOK;
            default: return IDOK;
        }
    }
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
    if (const char* shot = std::getenv("QUILLON_PROGRAM_SCREENSHOT"))
        host->ProgramNextFamilyWindow(shot);
    else if (const char* shot = std::getenv("QUILLON_SCREENSHOT"))
        host->ScreenshotNextWindow(shot);
    ui::SetHost(host);
    return true;
}
