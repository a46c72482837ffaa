#pragma once
// File dialogs that leave the process's current folder as they found it: the
// program resolves relative algorithm and region paths against that folder,
// and a file dialog may change it.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/ui.hpp"

class ScopedCurrentFolder {
 public:
  ScopedCurrentFolder();
  ~ScopedCurrentFolder();
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path m_saved;  // empty: the folder could not be read, nothing is restored
};

// An open dialog for one existing file (filter in the "Name|*.ext||" form),
// under the title when one is given; nothing when the user cancels.
std::optional<std::string> ChooseExistingFile(CWnd* parent, const std::string& filter,
                                              const char* defaultExtension = nullptr, const char* title = nullptr);
// A save dialog that asks before it overwrites; nothing when the user cancels.
std::optional<std::string> ChooseSaveFile(CWnd* parent, const std::string& filter,
                                          const char* defaultExtension = nullptr);
