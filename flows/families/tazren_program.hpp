#pragma once
// Erase, program and verify of a Tazren/Fozrel or Azkelor chip: whole regions
// from their bases (APROM from the typed offset), page steps of the flash
// algorithm's own page size, plain pipelined transfers, the chip identified
// again with the CONFIG words about to be written, and the chip released to run
// at the end.
#include <array>
#include <cstdint>

#include "flows/algorithms.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/flow_events.hpp"
#include "flows/program.hpp"

namespace quillon::flows {

struct TazrenProgramRequest {
  // The selected regions with their images (a HEX image goes at its own
  // addresses, a binary one at the region base, APROM at base + offset); the
  // CONFIG words when CONFIG is selected; the options of the operation.
  ProgramJob plan;
  uint32_t apromOffset = 0;
  // The byte the SPROM ends with, whatever its image holds.
  uint8_t spromLastByte = 0xFF;
  // The dialog's batch-programming flag: the closing reset passes it on.
  bool batch = false;
};

// Runs the operation on the chip the layout describes. layout is the worker's
// copy: it leaves with the chip CONFIG words as they now are and, when the part
// decodes with them, the memory map they give. Throws CICEException with the
// region's texts; returns with completed false when the events said stop.
ProgramOutcome ProgramTazrenGroupChip(CICE& ice, const TazrenGroup& group, const FamilyDescription& d, Algorithms& a,
                                      ChipLayout& layout, const TazrenProgramRequest& request, FlowEvents& events);

}  // namespace quillon::flows
