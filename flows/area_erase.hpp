#pragma once
// A record the chip keeps in flash pages of its own (a KPROM key record, say)
// and that a run writes anew: flash written over an unerased record keeps only
// the bits both hold, a record nobody wrote. Under a partial erase the record's
// pages are erased with the others, after the regions' erase and behind any key
// gate a guarded chip wants before its flash changes.
#include <cstdint>
#include <string>

#include "flows/plan.hpp"

namespace quillon::flows {

struct AreaPages {
  std::string area;  // the name of the AreaWrite the plan writes
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t unit = 0;  // the page the chip erases
};

// Adds the erase of the area's pages when the plan erases page by page and
// writes the area; nothing otherwise (a whole-chip erase empties them already).
void AddAreaPageErase(ProgramPlan& plan, const ProgramOptions& o, const AreaPages& pages);

}  // namespace quillon::flows
