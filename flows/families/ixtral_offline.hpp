#pragma once
// The Ixtral window's offline image: the Sylvex group's layout (APROM, bank 1,
// the data flash carved out of APROM, LDROM; APROM and bank 1 page by page with
// a page map) with the family's own words: family 650, its region word, the
// CONFIG words 0, 1, 2, 8 and 10 among twelve, the execute-only regions it
// sets up and its option bits. Window-free: the window gathers the input.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct IxtralOfflineInput {
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  // The chip as connected, or the series' default part when none was read.
  ChipLayout chip;
  bool chipRead = false;
  std::string partName;  // the window's part-number text
  // CONFIG 0 to 10 as shown (used when CONFIG programming is on).
  std::array<uint32_t, 11> config{};
  bool programConfig = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false, powerOff = false;
  uint32_t snStart = 0, snAddress = 0;
  // The execute-only regions the CONFIG words set up: flag bit k writes region k.
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomAddress{}, xomCount{};
  OfflineCommonInput common;
};

// Throws the region's range text, or the serial-number range text, before
// anything is written.
OfflinePlan PlanIxtralOffline(const IxtralOfflineInput& in);

struct OfflineBuild;
// The image of a job (the record's planOffline hook): for the part the window
// shows, with the CONFIG words as shown and the execute-only regions the
// settings set up.
OfflinePlan PlanIxtralJob(const OfflineBuild& b);

}  // namespace quillon::flows
