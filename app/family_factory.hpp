#pragma once
// The chip-family factory: turns a series index into its family dialog. The
// family registry says which family serves the index's series; a family with a
// window class of its own registers it with one line in family_factory.cpp, a
// member of a window group names the group in its record and is shown in the
// group's window built from the record. An index whose family has no window
// (or that has no dialog at all) builds nothing, and the series loop reports it
// as not supported.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "platform/ui/ui.hpp"

class CAppConfig_All;
namespace quillon::flows {
struct FamilyRecord;
}

// What every family dialog is constructed with.
struct FamilyDialogArgs {
  CAppConfig_All* settings = nullptr;
  std::string* projectPath = nullptr;  // the dialog may change it
  uint32_t seriesId = 0;
  uint32_t displaySeriesId = 0;
  UINT templateId = 0;  // 0: the dialog's own template
};

using FamilyDialogCreator = std::unique_ptr<CDialog> (*)(const FamilyDialogArgs&);

struct FamilyDialogEntry {
  const char* family;  // the family registry's name of the family
  FamilyDialogCreator create;
};

// Builds a family dialog with the constructor form its class has: the voice-chip
// dialogs take no display series id, the dialogs that several templates share
// take the template id after it, all others the common form.
template <class D>
std::unique_ptr<CDialog> CreateFamilyDialog(const FamilyDialogArgs& a) {
  if constexpr (std::is_constructible_v<D, CAppConfig_All*, std::string*, uint32_t, CWnd*>) {
    return std::make_unique<D>(a.settings, a.projectPath, a.seriesId, static_cast<CWnd*>(nullptr));
  } else if constexpr (std::is_constructible_v<D, CAppConfig_All*, std::string*, uint32_t, uint32_t, UINT, CWnd*>) {
    return std::make_unique<D>(a.settings, a.projectPath, a.seriesId, a.displaySeriesId, a.templateId,
                               static_cast<CWnd*>(nullptr));
  } else {
    return std::make_unique<D>(a.settings, a.projectPath, a.seriesId, a.displaySeriesId, static_cast<CWnd*>(nullptr));
  }
}

// The family dialogs this program has: the families' own window classes, and
// the windows of the groups (by the group's name) a record may name.
std::span<const FamilyDialogEntry> RegisteredFamilyDialogs();
std::span<const FamilyDialogEntry> RegisteredGroupWindows();
// What makes a family's window: its group's window where its record names one,
// else its own registered class (null: the family has no window).
FamilyDialogCreator FamilyWindowCreator(const quillon::flows::FamilyRecord& family);

class CFamilyFactory {
 public:
  explicit CFamilyFactory(std::span<const FamilyDialogEntry> registered = RegisteredFamilyDialogs());

  // The dialog of a series index with the index's series id and template;
  // null for the indexes without a dialog (40, 53, 55, 85, 90, above 92) and
  // for classes not registered. The voice-chip dialogs run with the program's
  // folder as the current folder, which stays so afterwards.
  std::unique_ptr<CDialog> Create(int index, CAppConfig_All* settings, std::string* projectPath,
                                  uint32_t displaySeriesId) const;

 private:
  FamilyDialogCreator CreatorOf(const quillon::flows::FamilyRecord& family) const;
  std::span<const FamilyDialogEntry> m_registered;
};
