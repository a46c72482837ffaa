#include "flows/xom_plan.hpp"

#include <variant>

namespace quillon::flows {

uint32_t XomSpansReplaced(const std::vector<XomSpan>& chip, const std::vector<XomSpan>& settings) {
  uint32_t mask = 0;
  for (size_t j = 0; j < chip.size() && j < 32; ++j)
    for (const XomSpan& s : settings) {
      const bool meets = uint64_t(s.base) < uint64_t(chip[j].base) + chip[j].length &&
                         uint64_t(chip[j].base) < uint64_t(s.base) + s.length;
      if (s.index == chip[j].index || meets) mask |= 1u << j;
    }
  return mask;
}

std::vector<XomSpan> XomSpansOfRecords(const std::vector<uint8_t>& records, uint32_t page) {
  auto word = [&](size_t at) {
    return uint32_t(records[at]) | uint32_t(records[at + 1]) << 8 | uint32_t(records[at + 2]) << 16 |
           uint32_t(records[at + 3]) << 24;
  };
  std::vector<XomSpan> spans;
  for (size_t at = 0; at + 16 <= records.size(); at += 16)
    spans.push_back({word(at), word(at + 4), word(at + 8) * page});
  return spans;
}

void AddXomPlan(ProgramPlan& plan, const std::vector<XomSpan>& settings, const XomEraseRule& rule, uint32_t alsoErase) {
  uint32_t skipped = 0;
  size_t after = 0;
  bool erases = false;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (std::holds_alternative<step::ChipErase>(plan.steps[i])) return;
    if (const auto* e = std::get_if<step::Erase>(&plan.steps[i])) {
      skipped |= e->xomSkipped;
      after = i + 1;
      erases = true;
    }
  }
  if (!erases) return;
  const uint32_t mask = skipped | XomSpansReplaced(plan.layout.xom, settings) | alsoErase;
  if (!mask) return;
  step::Erase x;
  x.name = "XOM";
  x.unit = rule.page;
  x.function = rule.function;
  for (size_t j = 0; j < plan.layout.xom.size() && j < 32; ++j) {
    if (!(mask & (1u << j))) continue;
    const XomSpan& span = plan.layout.xom[j];
    const uint32_t pages = span.length / rule.page;
    x.pages.push_back(span.base);
    x.total += span.length;
    x.timeoutUnits += pages / rule.timeoutDivisor + rule.timeoutAdd;
  }
  x.xomErased = mask;
  x.address = x.pages.front();
  x.size = static_cast<uint32_t>(x.total);
  auto at = plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(after), std::move(x)) + 1;
  if (rule.resetAfter) {
    at = plan.steps.insert(at, step::ChipReset{false, std::nullopt}) + 1;
    at = plan.steps.insert(at, step::Prepare{}) + 1;
  }
  plan.steps.insert(at, step::LoadAlgorithm{rule.startAfter});
}

}  // namespace quillon::flows
