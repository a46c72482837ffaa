#include "platform/os/shell.hpp"

namespace quillon::os {

// Filled in shortly.
int ShellOpenUrl(const std::string&) { return kShellNoAssociation; }
int ShellOpenDocument(const std::filesystem::path&) { return kShellNoAssociation; }
int ShellStartProgram(const std::filesystem::path&, const std::vector<std::string>&, const std::filesystem::path&) {
    return kShellFileNotFound;
}
void SetShellOpener(const std::filesystem::path&) {}

}  // namespace quillon::os
