#pragma once
// Window-free models of the series chooser and the part-number chooser: the
// lists, the choice and the language choice. The UI layer puts windows on them.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillon::catalogue {

// One chooser line: a series display name and the series index behind it.
struct ChooserEntry {
  std::string name;
  int seriesIndex;
};

// The series chooser's list: every index whose series id is not 0, named by
// `nameOf` (the string loader), ordered by name (byte order of the UTF-8 text,
// shorter first on a common prefix); a name already listed keeps its lowest index.
std::vector<ChooserEntry> BuildSeriesChooserList(
    const std::function<std::string(int index, uint32_t seriesId)>& nameOf);
// Position of the entry whose index is `seriesIndex`, 0 when none is.
int FindChooserPosition(const std::vector<ChooserEntry>& list, int seriesIndex);

struct LanguageOption {
  uint16_t langId;
  std::string name;
};

// Model of the series chooser (template 112).
class ChipSelectModel {
 public:
  static constexpr unsigned kTemplateId = 112;

  ChipSelectModel(std::vector<std::string> seriesNames, uint16_t currentLangId, int preselectedPosition,
                  std::vector<LanguageOption> languages);

  const std::vector<std::string>& SeriesNames() const { return m_names; }
  const std::vector<LanguageOption>& Languages() const { return m_languages; }

  // Position of the chosen name in the list; -1 when the list is empty.
  int GetSelectedIndex() const { return m_selected; }
  // False (nothing changes) for a position outside the list.
  bool Select(int position);
  // A choice can be confirmed (IDOK) only when a name is selected.
  bool CanConfirm() const { return m_selected >= 0; }

  // Chooses the language of row `row` of the language list.
  bool SelectLanguage(std::size_t row);
  // Position of the chosen language in the language list; -1 when the
  // language in effect is not one of the rows and none was chosen.
  int SelectedLanguageRow() const;
  // Whether the user changed the language; *langId gets the language chosen
  // (the language in effect when unchanged).
  bool GetLanguageChoice(uint16_t* langId) const;

 private:
  std::vector<std::string> m_names;
  std::vector<LanguageOption> m_languages;
  uint16_t m_currentLang;
  uint16_t m_chosenLang;
  int m_selected;
};

// One row of the part-number choice of a series that offers one.
struct PartNumberChoice {
  uint32_t key;      // display series id the choice belongs to
  const char* text;  // the part numbers of the group, in parentheses
  uint32_t choiceIndex;
  int seriesIndex;  // the series that serves the group
};
std::span<const PartNumberChoice> PartNumberChoices();
// The row with this key and choice index, nullptr when none.
const PartNumberChoice* FindPartNumberChoice(uint32_t key, uint32_t choiceIndex);

// Model of the part-number chooser.
class PartNoSelectModel {
 public:
  PartNoSelectModel(unsigned templateId, uint32_t key);

  unsigned TemplateId() const { return m_templateId; }
  uint32_t Key() const { return m_key; }
  // The choices offered for the key, in choice order.
  const std::vector<PartNumberChoice>& Choices() const { return m_choices; }
  bool Select(int position);
  bool CanConfirm() const { return m_selected >= 0; }
  // The choice index of the selected row; -1 when nothing is selected.
  int GetSelectedChoice() const;

 private:
  unsigned m_templateId;
  uint32_t m_key;
  std::vector<PartNumberChoice> m_choices;
  int m_selected;
};

}  // namespace quillon::catalogue
