#pragma once
// Execute-only regions in the way of a partial erase. A page erase does not list
// the pages of an active execute-only region (the controller erases such a
// region only whole): the regions the images meet are erased with one call of
// the algorithm's sector erase in its execute-only mode, and the algorithms are
// loaded again before anything is programmed. Once erased, a region is plain
// flash for the later steps.
#include <cstdint>
#include <vector>

#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"

namespace quillon::flows {

// The family step id of the whole-region erase; its low byte is the mask of the
// layout's spans it erases.
inline constexpr int kXomEraseWholeStep = 0x7E00;

// The family step id that reads the chip's active execute-only regions again
// into the run's layout (after the chip was reset behind a region erase).
inline constexpr int kXomReadAgainStep = 0x7D00;

// After the first APROM page erase that left spans out, their erase and the
// algorithms loaded again (an erase left without pages is dropped). Nothing for
// a whole-chip erase or a chip without active regions.
void PlanXomEraseAroundPages(ProgramPlan& plan, const ProgramOptions& options);
// The same, with further spans to erase in that step (a mask of the layout's
// spans: those the run's new settings replace, say). resetAfter: the chip files
// the erase at a reset; it is reset after the erase, opened again as at the
// run's start, and its regions are read again (kXomReadAgainStep) once the
// algorithms are loaded again.
void PlanXomErase(ProgramPlan& plan, const ProgramOptions& options, uint32_t alsoErase, bool resetAfter = false);
// The spans the plan's whole-region erase steps take (a mask of the layout's):
// the family steps above and the erase lists that name whole regions.
uint32_t XomSpansErased(const ProgramPlan& plan);
// The active spans a run that writes new execute-only settings (with CONFIG)
// erases besides those its images meet: the regions the settings replace, with
// programming those the new regions overlap, and a region holding the serial
// number (a mask of the layout's spans).
uint32_t XomSpansReplaced(const ChipLayout& layout, const ProgramOptions& options);

// The plan's whole-region erases for the spans in the images' way and those
// the run's new settings replace (PlanXomErase with XomSpansReplaced); then the
// serial number refused (IDS_SN_OVERLAP_XOM) when it lies in an active span the
// run leaves: it is written by reading, erasing and programming its page, which
// would take the span's code (and the controller refuses a page erase there).
void PlanXomEraseReplaced(ProgramPlan& plan, const ProgramOptions& options);
void RefuseSerialNumberInXom(const ProgramPlan& plan, const ProgramOptions& options);

// Runs the step planned above: EraseSectorEx(bases, count, sum of pages + 2, 1).
// False for another family step id.
bool RunXomEraseWhole(int id, StepContext& context);

// The active spans of a controller that keeps one word per region at
// systemBase + 0xC0D0 + 4 i (start << 8 | page count) and their status bits at
// systemBase + 0xC0E0, for regions 0 to count - 1.
std::vector<XomSpan> ReadXomRegionWords(CICE& ice, uint32_t systemBase, uint32_t count, uint32_t page);

}  // namespace quillon::flows
