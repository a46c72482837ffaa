#pragma once
// The crash report. Installed at start-up, the handler catches the fatal
// signals, writes the signal, the faulting address and a backtrace to
// "Quillon.dmp" in a per-user folder (with calls that are safe inside a signal
// handler only, into a file prepared in advance), and lets the signal end the
// process as it would have. The next start finds the report and tells the user
// where it is.
#include <filesystem>
#include <optional>
#include <string>

namespace quillon::os {

inline constexpr const char* kCrashReportName = "Quillon.dmp";

// $XDG_STATE_HOME/quillon (else ~/.local/state/quillon), created with mode 0700.
std::filesystem::path CrashReportFolder();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS,
// writing into `folder`. False when the folder or the prepared file cannot be
// made (the program then runs without a crash report). Installing again
// replaces the earlier installation.
bool InstallCrashHandler(const std::filesystem::path& folder = CrashReportFolder());
// Restores the previous signal actions and drops the prepared file.
void UninstallCrashHandler();

// The message for the user when an earlier run crashed and left a report not
// yet announced; afterwards that report counts as announced.
std::optional<std::string> TakeCrashMessage(const std::filesystem::path& folder = CrashReportFolder());

// "Exception happened with error code %x. ..." with the code and the path.
std::string FormatCrashMessage(unsigned code, const std::string& reportPath);

}  // namespace quillon::os
