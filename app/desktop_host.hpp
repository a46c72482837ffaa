#pragma once
// The desktop program's window system: Qt on the desktop's display, or Qt's
// offscreen platform where there is none.

// Installs the Qt window system. False (with the reason on stderr) when no
// display is there and no Qt platform was chosen. With QUILLON_SCREENSHOT set to
// a file name, the first window is saved there as an image and closed again, so
// a run without any display still shows what the program shows.
bool InstallDesktopHost();
