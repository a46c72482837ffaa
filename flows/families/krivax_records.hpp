#pragma once
// The non-secure boundary of a Krivax program operation: the layout the
// operation programs in, whether it erases the whole chip first, and the
// boundary word (NSCBA) it writes, checked like the other areas. A new
// boundary the chip cannot take is refused before the chip is touched.
#include <cstdint>

#include "config/app_config.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct KrivaxBoundarySettings {
  bool chipSetting = false;
  bool nsBaseWrite = false;
  bool mirror = false;
  uint32_t nsBase = 0;
};

KrivaxBoundarySettings KrivaxBoundaryFromSettings(const CAppConfig_All& c);

// Changes layout to the boundary the operation leaves (the images are placed in
// it) and o to erase the whole chip where the new word needs it and to write
// the word. Throws the refusals of DecideKrivaxBoundary.
void AddKrivaxBoundary(const KrivaxBoundarySettings& s, ChipLayout& layout, ProgramOptions& o);

}  // namespace quillon::flows
