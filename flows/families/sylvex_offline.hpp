#pragma once
// The Sylvex group's offline image: which regions go in and where, its option
// bits, region table and settings block, from the dialog's settings, its region
// images and what was learned of the chip. Window-free: the dialog's offline
// state gathers the input under its lock and writes the result.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// A family that lays its offline image out as the Sylvex group does, with
// facts of its own.
struct SylvexOfflineInput;

struct OfflineFamilyFacts {
  uint32_t familyCode = 0;
  uint32_t defaultProductId = 0;  // word 3 of an image built without a chip
  uint32_t defaultPartCode = 0;
  uint32_t defaultIdMask = 0xFFFFFF00u;
  std::string seriesName;  // "Gluvex Series"
  const OfflineFamilyTable* table = nullptr;
  ProgramRules rules;
  // The family's own words of the information block, written over the shared
  // ones (none: the shared ones only).
  std::function<void(uint8_t* info, const SylvexOfflineInput& in)> familyWords;
  // The settings block carries the regions' CRCs only when the image erases the
  // whole chip.
  bool checksumsWithWholeErase = false;
  // The family's key data: its words in a download's settings block and the
  // block stored beside it (none: those stay erased). Called for both kinds of
  // output before anything is written; it may refuse the image.
  std::function<void(const SylvexOfflineInput& in, SettingsBlockFields& settings,
                     std::optional<std::vector<uint8_t>>& keyBlock)>
      keyData;
};

struct SylvexOfflineInput {
  int seriesId = 0;
  // Another family's facts (none: the Sylvex group's series row).
  std::optional<OfflineFamilyFacts> family;
  int generation = 1;
  bool imageFile = false;
  // The chip as connected, or the chosen part's record when none was read.
  ChipLayout chip;
  bool chipRead = false;
  std::string partName;  // the dialog's part-number text
  // CONFIG0..3 from the dialog (used when CONFIG programming is on).
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
  bool programConfig = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  uint8_t spromLastByte = 0xFF;      // not 0xFF: the SPROM runs to its end, closed by it

  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false;
  uint32_t snStart = 0, snAddress = 0;
  bool directProgramming = false, powerOffAfter = false;
  OfflineCommonInput common;
};

// Throws the region's range text, or the serial-number range text, before
// anything is written.
OfflinePlan PlanSylvexOffline(const SylvexOfflineInput& in);

struct OfflineBuild;
// The image of a job on the Sylvex group's form (the record's planOffline
// hook); facts: a family with facts of its own (none: the Sylvex series').
OfflinePlan PlanSylvexGroupJob(const OfflineBuild& b, std::optional<OfflineFamilyFacts> facts = std::nullopt);

}  // namespace quillon::flows
