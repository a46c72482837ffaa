#pragma once
// Opening links and documents and starting outside programs. Programs are
// started through an argument vector, never through a shell, and are not
// waited for. Results follow the shell's convention: above 32 is success, the
// codes below name the failure (the hyperlink's error box has a text for each).
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::os {

inline constexpr int kShellOk = 42;
inline constexpr int kShellOutOfResources = 0;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellPathNotFound = 3;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellBadFormat = 11;
inline constexpr int kShellNoAssociation = 31;

// Opens an http:// or https:// address with the desktop's opener (xdg-open).
// Any other address (other schemes, control characters, blanks) is refused with
// kShellNoAssociation and nothing is started.
int ShellOpenUrl(const std::string& url);

// Opens a document (for example the user guide) with the desktop's opener.
// A missing file gives kShellFileNotFound.
int ShellOpenDocument(const std::filesystem::path& file);

// Starts `program` with `args` (argv[1..]) in `workingFolder` (empty: the
// current folder); standard input comes from /dev/null.
int ShellStartProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workingFolder = {});

// The program ShellOpenUrl and ShellOpenDocument run; "xdg-open" (looked up in
// PATH) unless replaced. Tests put a recorder in its place; empty restores it.
void SetShellOpener(const std::filesystem::path& program);

}  // namespace quillon::os
