/*
 * Turns a family name into a newly made adapter object through a constant table with two factory
 * functions per family, one for each debug core. NewFamilyAdapter reads the traits row first,
 * since that decides the core, then finds the table row of the same name and calls the matching
 * factory. The caller owns the result.
 */
#include "drivers/family_adapters.hpp"

#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"

namespace quillon::drivers {
namespace {

// The class of each family over either debug core; the traits row picks the core.
struct AdapterRow {
  std::string_view family;
  std::unique_ptr<CICE> (*m0)();
  std::unique_ptr<CICE> (*m4)();
};

template <template <class> class Family>
constexpr AdapterRow Row(std::string_view family) {
  // Lambdas without captures convert to plain function pointers, so the table holds no state and
  // no adapter exists until one is called.
  return {family, [] { return std::unique_ptr<CICE>(std::make_unique<Family<CICE_M0_Cache>>()); },
          [] { return std::unique_ptr<CICE>(std::make_unique<Family<CICE_M4_Cache>>()); }};
}

// Names are compared whole and case-sensitively, so each string must equal the name the traits
// use.
const AdapterRow kAdapters[] = {
    Row<CICE_Sylvex>("Sylvex"),   Row<CICE_Brixol>("Brixol"), Row<CICE_Rizvol>("Rizvol"),
    Row<CICE_Crozen>("Crozen"),   Row<CICE_Orzmel>("Orzmel"), Row<CICE_Tazren_Fozrel>("Tazren_Fozrel"),
    Row<CICE_Azkelor>("Azkelor"), Row<CICE_Axmoor>("Axmoor"), Row<CICE_Ryxvol>("Ryxvol"),
    Row<CICE_Bexlorn>("Bexlorn"), Row<CICE_Wexlor>("Wexlor"), Row<CICE_Rexmol>("Rexmol"),
    Row<CICE_Balqor>("Balqor"),   Row<CICE_Grizvo>("Grizvo"), Row<CICE_Zymvex>("Zymvex"),
    Row<CICE_Gorzak>("Gorzak"),   Row<CICE_Gluvex>("Gluvex"), Row<CICE_Klozar>("Klozar"),
    Row<CICE_Xezvol>("Xezvol"),   Row<CICE_Pravex>("Pravex"), Row<CICE_Trezmo>("Trezmo"),
    Row<CICE_Rozvek>("Rozvek"),   Row<CICE_Wozrik>("Wozrik"), Row<CICE_Fyndor>("Fyndor"),
    Row<CICE_Jozrek>("Jozrek"),   Row<CICE_Krivax>("Krivax"), Row<CICE_Drazmir>("Drazmir"),
    Row<CICE_Vizmar>("Vizmar"),   Row<CICE_Wazrel>("Wazrel"), Row<CICE_Hozmar>("Hozmar"),
    Row<CICE_Ixtral>("Ixtral"),   Row<CICE_Novrix>("Novrix"), Row<CICE_Ozlenar>("Ozlenar"),
    Row<CICE_Yoxmer>("Yoxmer"),   Row<CICE_Zelvix>("Zelvix"), Row<CICE_Izmora>("Izmora"),
    Row<CICE_Pexlor>("Pexlor"),   Row<CICE_Morzik>("Morzik"), Row<CICE_Quavex>("Quavex"),
};

}  // namespace

std::unique_ptr<CICE> NewFamilyAdapter(std::string_view family) {
  const FamilyTraits* traits = FindFamilyTraits(family);
  if (!traits) return nullptr;
  // Any core other than M4 takes the m0 factory.
  for (const AdapterRow& r : kAdapters)
    if (r.family == family) return traits->core == CoreLine::M4 ? r.m4() : r.m0();
  return nullptr;
}

}  // namespace quillon::drivers
