#pragma once
// The desktop program's window system: Qt on the desktop's display, or Qt's
// offscreen platform where there is none.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/qt/qt_host.hpp"

class DesktopHost : public ui::QtHost {
public:
    // The next window the program shows is saved to path as an image and then
    // closed as the user would close it; a run without any display still shows
    // what the program shows.
    void ScreenshotNextWindow(std::string path);
    void ModalStarted(CDialog& dialog) override;
    // While a screenshot is still to be taken nobody is there to answer: the text
    // goes to standard output and the box takes its first button.
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;

    // The next family window is driven as a user would: Connect, Start once a
    // chip is connected, and when the operation has ended, a picture of the window
    // saved to screenshotPath before it closes. Progress and result texts go to
    // standard output as they appear.
    void ProgramNextFamilyWindow(std::string screenshotPath);
    ~DesktopHost() override;

private:
    void RunProgramScript(CDialog* dialog);

    std::string m_screenshot;
    std::string m_programShot;
    bool m_programming = false;
    std::atomic<bool> m_resultOk{false};
    std::atomic<bool> m_resultSeen{false};
    std::unique_ptr<std::thread> m_script;
};

// Installs the Qt window system. False (with the reason on stderr) when no
// display is there and no Qt platform was chosen. With QUILLON_SCREENSHOT set to
// a file name, the first window is saved there and closed; with
// QUILLON_PROGRAM_SCREENSHOT, the first family window runs Connect and Start and is
// saved there after the operation.
bool InstallDesktopHost();
