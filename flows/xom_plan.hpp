#pragma once
// The execute-only regions in a program operation with a page erase. A page of
// an active region is never page-erased: the region goes whole, by the
// algorithm's region erase, when one of its pages lies in the range to erase
// or when the operation writes a new setting for the same region or one that
// meets it. The algorithm is loaded afresh after it (the region erase ends the
// algorithm's run), and the region's pages are then plain flash.
#include <cstdint>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct XomEraseRule {
  // The algorithm's list-erase function for whole regions.
  uint32_t function = 1;
  // The time-out units a region takes: pages / divisor + add.
  uint32_t timeoutDivisor = 32;
  uint32_t timeoutAdd = 3;
  uint32_t page = 2048;
  // The chip files the erase at a reset: it is reset after the erase and
  // opened again as at the run's start before the algorithms are loaded again.
  bool resetAfter = false;
  // The function the algorithm is started with again after the erase.
  uint32_t startAfter = 1;
};

// Bit j for each of the chip's spans a new setting replaces: the same region
// index, or a range that meets it.
uint32_t XomSpansReplaced(const std::vector<XomSpan>& chip, const std::vector<XomSpan>& settings);

// The spans of 16-byte indexed records {index, start, pages, flag}.
std::vector<XomSpan> XomSpansOfRecords(const std::vector<uint8_t>& records, uint32_t page);

// After the plan's last page erase: the chip's spans the erase left out, those
// the new settings replace and those in alsoErase (a mask of the layout's
// spans), erased whole; then the algorithm loaded again. Nothing for a plan
// with the adapter's whole-chip erase or no erase.
void AddXomPlan(ProgramPlan& plan, const std::vector<XomSpan>& settings, const XomEraseRule& rule,
                uint32_t alsoErase = 0);

}  // namespace quillon::flows
