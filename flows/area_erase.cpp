#include "flows/area_erase.hpp"

#include <algorithm>
#include <variant>

namespace quillon::flows {

void AddAreaPageErase(ProgramPlan& plan, const ProgramOptions& o, const AreaPages& a) {
  if (!o.erase || !o.partialErase || !o.program || a.size == 0 || a.unit == 0 || a.base == kNoAddress) return;
  auto& steps = plan.steps;
  const auto writes = [&a](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kRegionArea && p->name == a.area;
  };
  const auto erases = [&a](const Step& s) {
    const auto* e = std::get_if<step::Erase>(&s);
    return e && e->kind == kRegionArea && e->name == a.area;
  };
  if (std::none_of(steps.begin(), steps.end(), writes) || std::any_of(steps.begin(), steps.end(), erases)) return;
  step::Erase e;
  e.kind = kRegionArea;
  e.name = a.area;
  e.address = a.base;
  e.size = a.size;
  e.unit = a.unit;
  for (uint64_t p = a.base; p < uint64_t(a.base) + a.size; p += a.unit) e.pages.push_back(static_cast<uint32_t>(p));
  e.total = a.size;
  // After the last erase of the plan, else before its first write.
  size_t at = steps.size();
  for (size_t i = 0; i < steps.size(); ++i)
    if (std::holds_alternative<step::Erase>(steps[i])) at = i + 1;
  if (at == steps.size())
    at = static_cast<size_t>(std::find_if(steps.begin(), steps.end(),
                                          [](const Step& s) { return std::holds_alternative<step::Program>(s); }) -
                             steps.begin());
  steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
}

}  // namespace quillon::flows
