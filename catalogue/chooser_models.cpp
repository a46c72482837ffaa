#include "catalogue/chooser_models.hpp"

#include <map>

#include "catalogue/series.hpp"

namespace quillon::catalogue {

std::vector<ChooserEntry> BuildSeriesChooserList(const std::function<std::string(int, uint32_t)>& nameOf) {
  std::map<std::string, int> byName;  // std::string compares bytes, shorter first on a common prefix
  for (const SeriesEntry& e : SeriesTable()) {
    if (e.seriesId == 0) continue;
    byName.emplace(nameOf ? nameOf(e.index, e.seriesId) : std::string(e.name), e.index);
  }
  std::vector<ChooserEntry> list;
  list.reserve(byName.size());
  for (auto& [name, index] : byName) list.push_back({name, index});
  return list;
}

int FindChooserPosition(const std::vector<ChooserEntry>& list, int seriesIndex) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].seriesIndex == seriesIndex) return static_cast<int>(i);
  return 0;
}

ChipSelectModel::ChipSelectModel(std::vector<std::string> seriesNames, uint16_t currentLangId, int preselectedPosition,
                                 std::vector<LanguageOption> languages)
    : m_names(std::move(seriesNames)),
      m_languages(std::move(languages)),
      m_currentLang(currentLangId),
      m_chosenLang(currentLangId),
      m_selected(-1) {
  if (!m_names.empty())
    m_selected = (preselectedPosition >= 0 && static_cast<std::size_t>(preselectedPosition) < m_names.size())
                     ? preselectedPosition
                     : 0;
}

bool ChipSelectModel::Select(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= m_names.size()) return false;
  m_selected = position;
  return true;
}

bool ChipSelectModel::SelectLanguage(std::size_t row) {
  if (row >= m_languages.size()) return false;
  m_chosenLang = m_languages[row].langId;
  return true;
}

int ChipSelectModel::SelectedLanguageRow() const {
  for (std::size_t i = 0; i < m_languages.size(); ++i)
    if (m_languages[i].langId == m_chosenLang) return static_cast<int>(i);
  return -1;
}

bool ChipSelectModel::GetLanguageChoice(uint16_t* langId) const {
  if (langId) *langId = m_chosenLang;
  return m_chosenLang != m_currentLang;
}

namespace {
constexpr PartNumberChoice kPartNumberChoices[] = {
    {2461, "(JOVREZIV5A1SE/JOVREZIV5A2SE)", 0, 39},
    {2461, "(JOVREZIV521KG/JOVREZIV522KG)", 1, 34},
};
}  // namespace

std::span<const PartNumberChoice> PartNumberChoices() { return kPartNumberChoices; }

const PartNumberChoice* FindPartNumberChoice(uint32_t key, uint32_t choiceIndex) {
  for (const PartNumberChoice& c : kPartNumberChoices)
    if (c.key == key && c.choiceIndex == choiceIndex) return &c;
  return nullptr;
}

PartNoSelectModel::PartNoSelectModel(unsigned templateId, uint32_t key)
    : m_templateId(templateId), m_key(key), m_selected(-1) {
  for (const PartNumberChoice& c : kPartNumberChoices)
    if (c.key == key) m_choices.push_back(c);
  if (!m_choices.empty()) m_selected = 0;
}

bool PartNoSelectModel::Select(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= m_choices.size()) return false;
  m_selected = position;
  return true;
}

int PartNoSelectModel::GetSelectedChoice() const {
  return m_selected < 0 ? -1 : static_cast<int>(m_choices[static_cast<std::size_t>(m_selected)].choiceIndex);
}

}  // namespace quillon::catalogue
