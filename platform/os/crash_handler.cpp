#include "platform/os/crash_handler.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/os/os.hpp"

namespace quillon::os {

std::filesystem::path CrashReportFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::filesystem::path(state) / "quillon";
    const auto home = HomeFolder();
    if (home.empty()) return {};
    return home / ".local" / "state" / "quillon";
}

// Filled in shortly.
bool InstallCrashHandler(const std::filesystem::path&) { return false; }
void UninstallCrashHandler() {}
std::optional<std::string> TakeCrashMessage(const std::filesystem::path&) { return std::nullopt; }

std::string FormatCrashMessage(unsigned code, const std::string& reportPath) {
    std::string text(64 + reportPath.size() + 200, '\0');
    const int n = std::snprintf(text.data(), text.size(),
                                "Exception happened with error code %x.\n\nTo help improve the software's quality,\n"
                                "please check this file and send it to developpers.\n\n  %s\n",
                                code, reportPath.c_str());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

}  // namespace quillon::os
