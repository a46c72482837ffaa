#pragma once
// The program operation, as a family window, the engine and quillon-prog start
// it: the chosen regions' images planned against the connected chip (every
// range checked before the chip is touched), then the plan run.
#include "flows/algorithms.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"

namespace quillon::flows {

// Erases, programs and verifies the chosen regions of the chip the layout
// describes. The flash algorithm's page size comes from the loaded algorithm
// when the request does not give it. Throws CICEException with the region's
// texts; returns with completed false when the events said stop.
ProgramOutcome ProgramChip(CICE& ice, const FamilyDescription& d, Algorithms& a, const ChipLayout& layout,
                           const ProgramRequest& request, FlowEvents& events);

}  // namespace quillon::flows
