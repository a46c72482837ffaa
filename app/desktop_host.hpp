#pragma once
// The desktop program's window system: Qt on the desktop's display, or Qt's
// offscreen platform where there is none.
#include <string>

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

private:
    std::string m_screenshot;
};

// Installs the Qt window system. False (with the reason on stderr) when no
// display is there and no Qt platform was chosen. With QUILLON_SCREENSHOT set to
// a file name, the first window is saved there and closed.
bool InstallDesktopHost();
