#include "catalogue/series_names.hpp"

#include <algorithm>
#include <cctype>

#include "catalogue/chooser_models.hpp"
#include "catalogue/series.hpp"

namespace quillon::catalogue {
namespace {

constexpr std::string_view kSeriesSuffix = " Series";
constexpr std::string_view kDialogPrefix = "CDialog_";
// The voice chips' dialogs are built on the extended base and carry its mark.
constexpr std::string_view kExtendedMark = "Ex";

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && SameNoCase(text.substr(text.size() - tail.size()), tail);
}

std::vector<std::string_view> SplitNames(std::string_view name) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

std::string SeriesShortName(int index) {
  const SeriesEntry* row = GetSeries(index);
  if (!row || !row->name) return {};
  std::string_view name = row->name;
  if (name.size() > kSeriesSuffix.size() && name.substr(name.size() - kSeriesSuffix.size()) == kSeriesSuffix)
    name.remove_suffix(kSeriesSuffix.size());
  return std::string(name);
}

std::string SeriesFamilyName(int index) {
  const SeriesEntry* row = GetSeries(index);
  if (!row || !row->dialogClass) return {};
  std::string_view name = row->dialogClass;
  if (name.substr(0, kDialogPrefix.size()) == kDialogPrefix) name.remove_prefix(kDialogPrefix.size());
  if (row->voiceChip && name.size() > kExtendedMark.size() &&
      name.substr(name.size() - kExtendedMark.size()) == kExtendedMark)
    name.remove_suffix(kExtendedMark.size());
  return std::string(name);
}

int FindSeriesByName(std::string_view typed) {
  if (typed.empty()) return -1;
  std::string_view name = typed;
  if (name.size() > kSeriesSuffix.size() && EndsWithNoCase(name, kSeriesSuffix))
    name.remove_suffix(kSeriesSuffix.size());
  // The chooser's list keeps the lowest index of a name; the table is walked in
  // index order for the same reason.
  for (const ChooserEntry& e : BuildSeriesChooserList(nullptr))
    if (SameNoCase(SeriesShortName(e.seriesIndex), name)) return e.seriesIndex;
  for (const SeriesEntry& e : SeriesTable()) {
    const std::string shortName = SeriesShortName(e.index);
    if (shortName.find('/') == std::string::npos) continue;
    for (std::string_view part : SplitNames(shortName))
      if (SameNoCase(part, name)) return e.index;
  }
  std::string family(typed);
  std::replace(family.begin(), family.end(), '/', '_');
  for (const SeriesEntry& e : SeriesTable())
    if (SameNoCase(SeriesFamilyName(e.index), family)) return e.index;
  return -1;
}

std::vector<std::string> ChooserShortNames() {
  std::vector<std::string> names;
  for (const ChooserEntry& e : BuildSeriesChooserList(nullptr)) names.push_back(SeriesShortName(e.seriesIndex));
  return names;
}

}  // namespace quillon::catalogue
