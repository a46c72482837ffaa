#pragma once
// CICE's breakpoint bookkeeping; private to the debug-access sources.
#include <cstdint>
#include <vector>

#include "link/cice.hpp"

namespace quillon::link {

struct CICE::DebugState {
  struct BreakPoint {
    uint32_t address = 0;
    uint32_t kind = 0;  // as asked for
    bool planted = false;
    uint32_t plantedKind = 0;  // kBpSoftware: an instruction in memory; else a comparator
    uint16_t saved = 0;        // the halfword a software breakpoint replaced
    int comparator = -1;
  };
  std::vector<BreakPoint> breakpoints;
  // Breakpoint unit, read once per reset.
  bool unitKnown = false;
  uint32_t unitRevision = 0;
  std::vector<bool> comparatorUsed;
};

}  // namespace quillon::link
