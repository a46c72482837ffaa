#pragma once
// CDialogChipSelect: the series chooser shown at start-up (template 112): the
// series names in a list, the interface language below it. A window over
// catalogue::ChipSelectModel.
#include <string>
#include <vector>

#include "catalogue/chooser_models.hpp"
#include "platform/ui/ui.hpp"

class CDialogChipSelect : public CDialog {
 public:
  static constexpr UINT kTemplate = quillon::catalogue::ChipSelectModel::kTemplateId;
  static constexpr int kSeriesList = 1010;
  static constexpr int kLanguageCombo = 1011;

  CDialogChipSelect(UINT templateId, std::vector<std::string> seriesNames, LANGID currentLanguage,
                    int preselectedPosition, CWnd* parent = nullptr);

  // Position of the chosen name in the list.
  int GetSelectedIndex() const { return m_model.GetSelectedIndex(); }
  // Whether the user changed the language; *langId gets the language chosen.
  bool GetLanguageChoice(LANGID* langId) const;
  const quillon::catalogue::ChipSelectModel& Model() const { return m_model; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSeriesChanged();
  void OnLanguageChanged();
  DECLARE_MESSAGE_MAP()

 private:
  static std::vector<quillon::catalogue::LanguageOption> Languages();
  static int BuiltInLanguageRow();
  quillon::catalogue::ChipSelectModel m_model;
  CListBox m_list;
  CComboBox m_languages;
};
