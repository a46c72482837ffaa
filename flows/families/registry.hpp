#pragma once
// The one table of chip families: for each family its identity (the dialog class
// the series table names, and so its series), its chip facts (the description the
// flows get), its region rows with their settings keys, its settings block, its
// offline table and its own steps. The windows, the session and quillon-prog look
// a family up here and nowhere else.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "flows/algorithms.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "flows/offline_image.hpp"
#include "flows/program.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

// Every registered family, in the table's order.
std::span<const FamilyRecord> Families();
// The family whose windows are of that dialog class; null when none is.
const FamilyRecord* FindFamilyByDialogClass(std::string_view dialogClass);
// The same for a class that has a family; throws std::out_of_range otherwise.
const FamilyRecord& FamilyOfDialog(std::string_view dialogClass);
// The series ids the series table gives the family's dialog class, in index order.
std::vector<uint32_t> SeriesIdsOf(const FamilyRecord& family);
// The series of a series id; nullopt when no registered family serves it.
std::optional<FamilySeries> SeriesOf(uint32_t seriesId);
// The series of a family (its dialog's description falls back to the family's
// first series for an id the family does not know).
FamilySeries SeriesOf(const FamilyRecord& family, uint32_t seriesId);
// The series a name gives, letter case ignored: a family's name ("Sylvex",
// "Tazren_Fozrel": its first series), or a series' name with or without
// " Series" ("brixol", "Belvorn", "Brixol/Belvorn Series"). nullopt otherwise.
std::optional<FamilySeries> FindFamilySeries(std::string_view name);
// The names FindFamilySeries takes, for usage texts: the families', then the
// series' short names.
std::vector<std::string> FamilyNames();

}  // namespace quillon::flows
