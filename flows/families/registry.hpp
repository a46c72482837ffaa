#pragma once
// The one table of chip families: for each family its identity (the dialog class
// the series table names, and so its series), its chip facts (the description the
// flows get), its region rows with their settings keys, its settings block, its
// offline table and its own steps. The windows, the session and quillon-prog look
// a family up here and nowhere else.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "flows/algorithms.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "flows/offline_image.hpp"
#include "flows/program.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

// A region a family's window offers, with the settings that keep its file.
struct RegionRow {
  int kind;
  const char* name;     // "APROM": the window's row and the failure texts
  uint32_t capacity;    // largest image the region file takes
  unsigned cannotLoad;  // the text when a selected file does not load
  const char* cannotLoadName;
  std::string CAppConfig_All::*file;
  bool CAppConfig_All::*program;
  bool pageMap = false;  // pages without data are skipped
  // Its sub-file in a project container ("<APROM>") and the key that names it
  // (none: the region is not exported).
  const char* tag = nullptr;
  std::string CAppConfig_All::*subFile = nullptr;
  // Its tab in the region views (none: the name).
  const char* tab = nullptr;
};

using LockTest = std::function<bool(const std::array<uint32_t, 4>& config)>;

// Algorithm files a part variant runs instead of the series' own (chosen once
// the chip is identified, before anything is downloaded).
struct VariantAlgorithms {
  char variant;  // ChipFlashInfo::variant
  std::string CAppConfig_All::*algorithm;
  std::string CAppConfig_All::*algorithmRandom;
};

// What a project exported from a family's window carries beyond its region
// rows' files.
struct ProjectRules {
  // Offline mode goes with the project: refused while an offline password or a
  // count limit is in use, and never with the user's own password (the
  // exported default takes its place). Otherwise the project starts online.
  bool keepsOfflineMode = false;
  // In offline mode the part's device id goes with it as "<DEVICE_ID>".
  bool deviceId = false;
  // "<HEX_ADDR>": the word of each region kind's image start, written when the
  // project programs (none: the family's projects keep no such record).
  std::vector<std::pair<int, size_t>> hexStarts;
  // Files of the family's own settings that go into the project beside the
  // region rows': an image as it loads, or a root-of-trust key as parsed (and
  // then only when its selection is set).
  struct SettingFile {
    const char* tag;
    std::string CAppConfig_All::*file;
    std::string CAppConfig_All::*subFile;
    bool rootKey = false;
    bool CAppConfig_All::*program = nullptr;
  };
  std::vector<SettingFile> settingFiles;
};

// The family's own steps beside the ones its description carries to the flows
// (identify, part layout, the connect's lock test and the program rules the one
// planner and executor follow). An empty hook takes its default: after
// programming, the connect's lock test.
struct FamilyHooks {
  LockTest lockedAfterProgram;
  // Families whose parts differ in that rule: the rule for the chip (null:
  // lockedAfterProgram for every chip).
  std::function<bool(const ChipLayout& chip, const std::array<uint32_t, 4>& config)> lockedAfterProgramOn;
  // An offline image file carries no serial number and no offline password
  // or count limit: a Start that writes one with them set is refused.
  bool imageFileRefusesSerialAndLimits = false;
  ProjectRules project;
  // The warning a whole-chip erase of the window shows first.
  TextRef forceEraseWarning{IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING"};
  bool LockedAfterProgram(const ChipLayout& chip, const std::array<uint32_t, 4>& config) const {
    return lockedAfterProgramOn ? lockedAfterProgramOn(chip, config) : lockedAfterProgram(config);
  }
  // A fresh adapter object of the series' class.
  std::function<std::unique_ptr<CICE>()> newAdapter;
};

struct FamilyRecord {
  const char* name;         // "Sylvex": the family's name on the command line
  const char* dialogClass;  // "CDialog_Sylvex": the series table's rows name it
  std::span<const RegionRow> regions;
  const OfflineFamilyTable& (*offlineTable)();
  // Chip facts and the flows' hooks of one of its series.
  FamilyDescription (*describe)(uint32_t seriesId);
  // The family's own steps for one of its series.
  FamilyHooks (*hooks)(uint32_t seriesId);
  // The settings block a series' window and session use.
  const FamilyKeys& (*keys)(uint32_t seriesId);
  // Part variants with algorithms of their own, by series (may be null).
  std::span<const VariantAlgorithms> (*variants)(uint32_t seriesId);
};

// One series of a family as the lookups give it: everything a session needs.
struct FamilySeries {
  const FamilyRecord* family = nullptr;
  uint32_t seriesId = 0;
  int seriesIndex = -1;  // the series table's index
  std::string name;      // "Sylvex Series", as the chooser lists it
  FamilyDescription description;
  FamilyHooks hooks;  // defaults filled in
  const FamilyKeys* keys = nullptr;
  std::span<const VariantAlgorithms> variants;
};

// Every registered family, in the table's order.
std::span<const FamilyRecord> Families();
// The family whose windows are of that dialog class; null when none is.
const FamilyRecord* FindFamilyByDialogClass(std::string_view dialogClass);
// The same for a class that has a family; throws std::out_of_range otherwise.
const FamilyRecord& FamilyOfDialog(std::string_view dialogClass);
// The series ids the series table gives the family's dialog class, in index order.
std::vector<uint32_t> SeriesIdsOf(const FamilyRecord& family);
// The series of a series id; nullopt when no registered family serves it.
std::optional<FamilySeries> SeriesOf(uint32_t seriesId);
// The series of a family (its dialog's description falls back to the family's
// first series for an id the family does not know).
FamilySeries SeriesOf(const FamilyRecord& family, uint32_t seriesId);
// The series a name gives, letter case ignored: a family's name ("Sylvex",
// "Tazren_Fozrel": its first series), or a series' name with or without
// " Series" ("brixol", "Belvorn", "Brixol/Belvorn Series"). nullopt otherwise.
std::optional<FamilySeries> FindFamilySeries(std::string_view name);
// The names FindFamilySeries takes, for usage texts: the families', then the
// series' short names.
std::vector<std::string> FamilyNames();

}  // namespace quillon::flows
