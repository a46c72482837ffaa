/*
 * Maps a series index to a newly built family window through fixed tables that pair a name with a
 * constructor function. Create reads the series row, tries the engine windows by class name, and
 * otherwise finds the family record for that class and asks CreatorOf for its constructor. A
 * record that names a group is looked up among the group windows, any other by family name in the
 * table the factory was given. A miss at any stage gives null instead of an error, and
 * RunInterface turns that into its not-supported message.
 */
#include "app/family_factory.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "catalogue/series.hpp"
#include "dialogs/families/axmoor/dialog_axmoor.hpp"
#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"
#include "dialogs/families/cazmir/dialog_cazmir.hpp"
#include "dialogs/families/wexlor/dialog_wexlor.hpp"
#include "dialogs/families/drazmir/dialog_drazmir.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/families/fyndor/dialog_fyndor.hpp"
#include "dialogs/families/gorzak/dialog_gorzak.hpp"
#include "dialogs/families/fexmar/dialog_fexmar.hpp"
#include "dialogs/families/ixtral/dialog_ixtral.hpp"
#include "dialogs/families/keycode/dialog_keycode.hpp"
#include "dialogs/families/luzmor/dialog_luzmor.hpp"
#include "dialogs/families/quzane/dialog_quzane.hpp"
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/families/nyxar/dialog_nyxar.hpp"
#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/families/rexmol/dialog_rexmol.hpp"
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/families/quavex/dialog_quavex.hpp"
#include "dialogs/families/wazrel/dialog_wazrel.hpp"
#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/xezvol/dialog_xezvol.hpp"
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "flows/families/registry.hpp"
#include "platform/os/os.hpp"

namespace {

// One line per family of the registry with a window class of its own:
//     {"Sylvex", &CreateFamilyDialog<CDialog_Sylvex>},
// The registry says which series the family serves.
// clang-format off
constexpr FamilyDialogEntry kFamilyDialogs[] = {
    {"Sylvex", &CreateFamilyDialog<CDialog_Sylvex>},
    {"Axmoor", &CreateFamilyDialog<CDialog_Axmoor>},
    {"Bexlorn", &CreateFamilyDialog<CDialog_Bexlorn>},
    {"Ixtral", &CreateFamilyDialog<CDialog_Ixtral>},
    {"Novrix", &CreateFamilyDialog<CDialog_Novrix>},
    {"Jozrek", &CreateFamilyDialog<CDialog_Jozrek>},
    {"Krivax", &CreateFamilyDialog<CDialog_Krivax>},
    {"Rozvek", &CreateFamilyDialog<CDialog_Rozvek>},
    {"Gluvex", &CreateFamilyDialog<CDialog_Gluvex>},
    {"Hozmar", &CreateFamilyDialog<CDialog_Hozmar>},
    {"Ozlenar", &CreateFamilyDialog<CDialog_Ozlenar>},
    {"Nyxar", &CreateFamilyDialog<CDialog_Nyxar>},
    {"Drazmir", &CreateFamilyDialog<CDialog_Drazmir>},
    {"Frazzik", &CreateFamilyDialog<CDialog_Frazzik>},
    {"Uzvarn", &CreateFamilyDialog<CDialog_Uzvarn>},
    {"Fexmar", &CreateFamilyDialog<CDialog_Fexmar>},
    {"Yoxmer", &CreateFamilyDialog<CDialog_Yoxmer>},
    {"Zelvix", &CreateFamilyDialog<CDialog_Zelvix>},
    {"Jaxtor", &CreateFamilyDialog<CDialog_Jaxtor>},
    {"Kezrel", &CreateFamilyDialog<CDialog_Kezrel>},
    {"Pexlor", &CreateFamilyDialog<CDialog_Pexlor>},
    {"Rexmol", &CreateFamilyDialog<CDialog_Rexmol>},
    {"Quzane", &CreateFamilyDialog<CDialog_Quzane>},
    {"Wexlor", &CreateFamilyDialog<CDialog_Wexlor>},
    {"Yazrel", &CreateFamilyDialog<CDialog_Yazrel>},
    {"Xezvol", &CreateFamilyDialog<CDialog_Xezvol>},
    {"Quavex", &CreateFamilyDialog<CDialog_Quavex>},
    {"Wazrel", &CreateFamilyDialog<CDialog_Wazrel>},
    {"Cazmir", &CreateFamilyDialog<CDialog_Cazmir>},
    {"Fyndor", &CreateFamilyDialog<CDialog_Fyndor>},
    {"Gorzak", &CreateFamilyDialog<CDialog_Gorzak>},
    {"Haxvel", &CreateFamilyDialog<CDialog_HaxvelEx>},
    {"Klozar", &CreateFamilyDialog<CDialog_KlozarEx>},
};
// clang-format on

// One line per window group whose members need no window class: a member's
// record names the group, and the group's window is built from the record.
constexpr FamilyDialogEntry kGroupWindows[] = {
    {"PravexGroup", &CreateFamilyDialog<quillon::families::CDialogPravexGroup>},
    {"TazrenGroup", &CreateFamilyDialog<quillon::families::CDialogTazrenGroup>},
};

// Windows over the programming engine rather than a family record, by the
// window class the series table names.
constexpr FamilyDialogEntry kEngineWindows[] = {
    {"CDialog_Luzmor", &CreateFamilyDialog<CDialog_Luzmor>},
};

}  // namespace

std::span<const FamilyDialogEntry> RegisteredFamilyDialogs() { return kFamilyDialogs; }

std::span<const FamilyDialogEntry> RegisteredGroupWindows() { return kGroupWindows; }

// Works on the built-in tables alone, whatever table a factory holds. Names are compared exactly,
// including case: a record whose group is "TazrenGroup" gets CDialogTazrenGroup, and one without a
// group named "Krivax" gets CDialog_Krivax.
FamilyDialogCreator FamilyWindowCreator(const quillon::flows::FamilyRecord& family) {
  if (family.window) {
    for (const FamilyDialogEntry& e : kGroupWindows)
      if (std::strcmp(e.family, family.window->group) == 0) return e.create;
    // An unknown group name ends the search here; the family's own class is not tried as a
    // substitute.
    return nullptr;
  }
  for (const FamilyDialogEntry& e : kFamilyDialogs)
    if (std::strcmp(e.family, family.name) == 0) return e.create;
  return nullptr;
}

// Only a view of the table is kept, so the array behind it must outlive the factory and its
// copies. The default table is static, which lets the app capture a factory by value in its
// callback.
CFamilyFactory::CFamilyFactory(std::span<const FamilyDialogEntry> registered) : m_registered(registered) {}

// The table given to the constructor replaces only the families' own classes; group windows come
// from the built-in table in either case.
FamilyDialogCreator CFamilyFactory::CreatorOf(const quillon::flows::FamilyRecord& family) const {
  if (family.window) return FamilyWindowCreator(family);
  for (const FamilyDialogEntry& e : m_registered)
    if (e.create && std::strcmp(e.family, family.name) == 0) return e.create;
  return nullptr;
}

std::unique_ptr<CDialog> CFamilyFactory::Create(int index, CAppConfig_All* settings, std::string* projectPath,
                                                uint32_t displaySeriesId) const {
  const quillon::catalogue::SeriesEntry* row = quillon::catalogue::GetSeries(index);
  // A row may exist without a dialog class; leaving here also keeps a null name out of the strcmp
  // below.
  if (!row || !row->dialogClass) return nullptr;
  // Engine windows are matched before the registry is asked, because they have no family record to
  // go through. They also bypass the table given to the constructor.
  for (const FamilyDialogEntry& e : kEngineWindows)
    if (std::strcmp(e.family, row->dialogClass) == 0)
      return e.create({settings, projectPath, row->seriesId, displaySeriesId, row->templateId});
  const quillon::flows::FamilyRecord* family = quillon::flows::FindFamilyByDialogClass(row->dialogClass);
  if (!family) return nullptr;
  const FamilyDialogCreator create = CreatorOf(*family);
  if (!create) return nullptr;
  // Every lookup has succeeded by now, so an index that yields no window leaves the current folder
  // unchanged. The change comes before the dialog is built, so its constructor already runs in the
  // new folder.
  if (row->voiceChip) {
    // Their helper files are found relative to the current folder.
    std::error_code ec;
    const auto folder = quillon::os::ExecutableFolder();
    // The error code overload does not throw; if the change fails, the dialog is still built, in
    // the folder that was current before.
    if (!folder.empty()) std::filesystem::current_path(folder, ec);
  }
  // A voice chip gets display id 0 whatever the caller passed, while other rows get the caller's
  // value. The settings and project path stay the caller's and are handed on as plain pointers.
  return create({settings, projectPath, row->seriesId, row->voiceChip ? 0u : displaySeriesId, row->templateId});
}
