#pragma once
// Operating-system services the rest of the program uses instead of Win32.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillon::os {

// Folder that holds the running executable (from /proc/self/exe).
std::filesystem::path ExecutableFolder();
// Full path of the running executable.
std::filesystem::path ExecutablePath();
// The process's current folder.
std::filesystem::path CurrentFolder();
// The user's configuration folder of this program: $XDG_CONFIG_HOME/quillon,
// else ~/.config/quillon. Not created here.
std::filesystem::path UserConfigFolder();
// The user's home folder ($HOME, else the password database); empty if none.
std::filesystem::path HomeFolder();
// Creates `folder` (and its parents) when missing and makes sure it is a real
// folder owned by the user with mode 0700 (tightening the mode when needed).
bool EnsurePrivateFolder(const std::filesystem::path& folder);

// Fills buf with bytes from the kernel's random source (getrandom). Use this for
// anything secret: keys, salts, adapter ids, exchange secrets. Returns false only
// when the kernel refuses, which callers must treat as a hard error.
bool OsRandomBytes(void* buf, std::size_t n);

// Warnings the lower layers raise for the user (a message box in the desktop
// program). Until a user interface installs its own sink they go to stderr.
using WarningSink = std::function<void(const std::string& text)>;
void SetWarningSink(WarningSink sink);
void ShowWarning(const std::string& text);

}  // namespace quillon::os
