#include "dialogs/base/file_choice.hpp"

ScopedCurrentFolder::ScopedCurrentFolder() {
  std::error_code ec;
  m_saved = std::filesystem::current_path(ec);
  if (ec) m_saved.clear();
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
  if (m_saved.empty()) return;
  std::error_code ignored;
  std::filesystem::current_path(m_saved, ignored);
}

std::optional<std::string> ChooseExistingFile(CWnd* parent, const std::string& filter, const char* defaultExtension,
                                              const char* title) {
  ScopedCurrentFolder keep;
  CFileDialog dlg(TRUE, defaultExtension, nullptr,
                  OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING, filter.c_str(), parent);
  if (title) dlg.Request().title = title;
  if (dlg.DoModal() != IDOK) return std::nullopt;
  return dlg.GetPathName().str();
}

std::optional<std::string> ChooseSaveFile(CWnd* parent, const std::string& filter, const char* defaultExtension) {
  ScopedCurrentFolder keep;
  CFileDialog dlg(FALSE, defaultExtension, nullptr,
                  OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING, filter.c_str(), parent);
  if (dlg.DoModal() != IDOK || dlg.GetPathName().IsEmpty()) return std::nullopt;
  return dlg.GetPathName().str();
}
