#include "flows/xom_erase.hpp"

#include <algorithm>
#include <variant>

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

void PlanXomEraseAroundPages(ProgramPlan& plan, const ProgramOptions& o) { PlanXomErase(plan, o, 0); }

void PlanXomErase(ProgramPlan& plan, const ProgramOptions& o, uint32_t alsoErase, bool resetAfter) {
  if (!o.erase || !o.partialErase || plan.layout.xom.empty()) return;
  auto& steps = plan.steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    auto* e = std::get_if<step::Erase>(&steps[i]);
    if (!e || (e->kind != kRegionAprom && e->kind != kRegionAprom1) || !(e->xomSkipped | alsoErase)) continue;
    const uint32_t mask = (e->xomSkipped | alsoErase) & 0xFFu;
    std::vector<Step> after{step::Family{kXomEraseWholeStep | static_cast<int>(mask), "XOM erase"}};
    if (resetAfter) {
      after.push_back(step::ChipReset{false, std::nullopt});
      after.push_back(step::Prepare{});
    }
    after.push_back(step::LoadAlgorithm{});
    if (resetAfter) after.push_back(step::Family{kXomReadAgainStep, "XOM state"});
    if (e->pages.empty()) steps.erase(steps.begin() + static_cast<ptrdiff_t>(i--));
    steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1), after.begin(), after.end());
    return;
  }
}

uint32_t XomSpansErased(const ProgramPlan& plan) {
  uint32_t erased = 0;
  for (const Step& s : plan.steps) {
    if (const auto* f = std::get_if<step::Family>(&s); f && (f->id & ~0xFF) == kXomEraseWholeStep)
      erased |= static_cast<uint32_t>(f->id & 0xFF);
    // A family whose region erase is an erase list of its own marks it there.
    if (const auto* e = std::get_if<step::Erase>(&s)) erased |= e->xomErased;
  }
  return erased;
}

uint32_t XomSpansReplaced(const ChipLayout& layout, const ProgramOptions& o) {
  if (!o.config || o.xomSettings.empty()) return 0;
  uint32_t mask = 0;
  for (size_t j = 0; j < layout.xom.size() && j < 32; ++j)
    for (const XomSpan& n : o.xomSettings)
      if (n.index == layout.xom[j].index) mask |= 1u << j;
  if (o.program)
    for (const XomSpan& n : o.xomSettings)
      if (n.length) mask |= FindXomOverlap(layout.xom, n.base, n.length);
  if (o.serialNumber) mask |= FindXomOverlap(layout.xom, o.serialAddress, 4);
  return mask;
}

void RefuseSerialNumberInXom(const ProgramPlan& plan, const ProgramOptions& o) {
  if (!o.serialNumber || plan.layout.xom.empty() || !o.program) return;
  for (const Step& s : plan.steps)
    if (std::holds_alternative<step::ChipErase>(s)) return;
  if (FindXomOverlap(plan.layout.xom, o.serialAddress, 4) & ~XomSpansErased(plan)) QFLOW_FAIL(IDS_SN_OVERLAP_XOM, 1);
}

void PlanXomEraseReplaced(ProgramPlan& plan, const ProgramOptions& o) {
  PlanXomErase(plan, o, XomSpansReplaced(plan.layout, o));
  RefuseSerialNumberInXom(plan, o);
}

std::vector<XomSpan> ReadXomRegionWords(CICE& ice, uint32_t systemBase, uint32_t count, uint32_t page) {
  constexpr uint32_t kStatus = 0xC0E0u, kRegion0 = 0xC0D0u;
  std::vector<XomSpan> spans;
  if (!count) return spans;
  const uint32_t status = ice.ReadMemWord(systemBase + kStatus, false);
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 4); ++i) {
    if (!(status & (1u << i))) continue;
    const uint32_t word = ice.ReadMemWord(systemBase + kRegion0 + 4 * i, false);
    spans.push_back({i, word >> 8, (word & 0xFFu) * page});
  }
  return spans;
}

bool RunXomEraseWhole(int id, StepContext& c) {
  if ((id & ~0xFF) != kXomEraseWholeStep) return false;
  const uint32_t mask = static_cast<uint32_t>(id & 0xFF);
  const uint32_t page = 1u << c.layout.record.pageExp;
  std::vector<uint32_t> bases;
  std::vector<XomSpan> left;
  uint32_t units = 0;
  for (size_t j = 0; j < c.layout.xom.size(); ++j) {
    const XomSpan& x = c.layout.xom[j];
    if (!(mask & (1u << j))) {
      left.push_back(x);
      continue;
    }
    // A region of no pages has nothing to erase.
    if (x.length == 0) continue;
    bases.push_back(x.base);
    units += x.length / page + 2;
  }
  if (bases.empty() || !c.a.flash) return true;
  const uint32_t result = c.a.flash->EraseSectorEx(bases.data(), static_cast<uint32_t>(bases.size()), units, 1);
  if (result != 0) throw CICEException("Failed to erase the execute-only regions.", 1);
  c.layout.xom = std::move(left);
  return true;
}

}  // namespace quillon::flows
