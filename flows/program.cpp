#include "flows/program.hpp"

namespace quillon::flows {

ProgramOutcome ProgramChip(CICE& ice, const FamilyDescription& d, Algorithms& a, const ChipLayout& layout,
                           const ProgramRequest& request, FlowEvents& events) {
  ProgramOptions options = request.options;
  if (!options.algorithmPage && a.flash)
    if (const auto* device = a.flash->GetFlashDevice()) options.algorithmPage = device->szPage;
  const ProgramPlan plan = PlanProgram(d, layout, request.images, options);
  return RunPlan(ice, d, a, plan, events);
}

}  // namespace quillon::flows
