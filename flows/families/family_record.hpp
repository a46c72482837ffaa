#pragma once
// What a family's record is made of: its region rows, its hooks and the record
// itself, and a series of it as the lookups give it. The family files include
// this header; the one table of records is the registry's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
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

// The family's own steps beside the ones its description carries to the flows
// (identify, part layout, the connect's lock test and the program rules the one
// planner and executor follow). An empty hook takes its default: after
// programming, the connect's lock test.
// The program options the Options dialog opens with, as a hook may shape them
// for the identified chip.
struct OptionsShown {
  uint32_t snAddress = 0;
  bool resetAfter = false;
  bool partialErase = false;
};

struct FamilyHooks {
  LockTest lockedAfterProgram;
  // A fresh adapter object of the series' class (empty: the adapter factory's
  // object for the record's adapter family).
  std::function<std::unique_ptr<CICE>()> newAdapter;
  // Options the identified chip cannot take, replaced or forced before the
  // Options dialog shows them (null: as the settings keep them).
  std::function<void(const ChipLayout& chip, OptionsShown& options)> shapeOptions;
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
  // The family whose adapter class reaches the chips, where it is not the
  // description's own (null: the description's family).
  const char* adapterFamily = nullptr;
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

}  // namespace quillon::flows
