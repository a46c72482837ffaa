/*
 * Shows the series and language choices and passes each selection to m_model, which holds the
 * result and decides whether OK is available. List and combo positions serve directly as model
 * indices, so both controls must be filled in the model's order.
 */
#include "app/chip_select_dlg.hpp"

BEGIN_MESSAGE_MAP(CDialogChipSelect, CDialog)
ON_LBN_SELCHANGE(CDialogChipSelect::kSeriesList, &CDialogChipSelect::OnSeriesChanged)
ON_CBN_SELCHANGE(CDialogChipSelect::kLanguageCombo, &CDialogChipSelect::OnLanguageChanged)
END_MESSAGE_MAP()

CDialogChipSelect::CDialogChipSelect(UINT templateId, std::vector<std::string> seriesNames, LANGID currentLanguage,
                                     int preselectedPosition, CWnd* parent)
    : CDialog(templateId, parent), m_model(std::move(seriesNames), currentLanguage, preselectedPosition, Languages()) {}

std::vector<quillon::catalogue::LanguageOption> CDialogChipSelect::Languages() {
  unsigned count = 0;
  const quillon::text::LanguageRow* rows = quillon::text::GetLanguageTable(&count);
  std::vector<quillon::catalogue::LanguageOption> out;
  for (unsigned i = 0; i < count; ++i) out.push_back({rows[i].langId, LoadResString(rows[i].nameId, "").str()});
  return out;
}

// Gives the position of the first table row without a library. It fits the combo because
// Languages() walks the same table in the same order.
int CDialogChipSelect::BuiltInLanguageRow() {
  unsigned count = 0;
  const quillon::text::LanguageRow* rows = quillon::text::GetLanguageTable(&count);
  for (unsigned i = 0; i < count; ++i)
    if (!rows[i].library) return static_cast<int>(i);
  return -1;
}

// A non-null langId is written even when the result is false, so test the result before using it.
bool CDialogChipSelect::GetLanguageChoice(LANGID* langId) const {
  uint16_t chosen = 0;
  const bool changed = m_model.GetLanguageChoice(&chosen);
  if (langId) *langId = chosen;
  return changed;
}

BOOL CDialogChipSelect::OnInitDialog() {
  CDialog::OnInitDialog();
  // The controls must be attached before the calls below can fill them.
  m_list.SubclassDlgItem(kSeriesList, this);
  m_languages.SubclassDlgItem(kLanguageCombo, this);
  for (const std::string& name : m_model.SeriesNames()) m_list.AddString(name.c_str());
  m_list.SetCurSel(m_model.GetSelectedIndex());
  for (const quillon::catalogue::LanguageOption& l : m_model.Languages()) m_languages.AddString(l.name.c_str());
  // A language without a row of its own shows the built-in texts: that row is
  // shown, and only a choice the user makes changes the language.
  int row = m_model.SelectedLanguageRow();
  // The fallback row goes to the combo only, not to the model, so it does not count as a choice.
  if (row < 0) row = BuiltInLanguageRow();
  m_languages.SetCurSel(row);
  GetDlgItem(IDOK)->EnableWindow(m_model.CanConfirm());
  m_list.SetFocus();
  // FALSE keeps the focus just set on the list; TRUE would let the dialog choose the focus itself.
  return FALSE;
}

void CDialogChipSelect::OnSeriesChanged() {
  m_model.Select(m_list.GetCurSel());
  GetDlgItem(IDOK)->EnableWindow(m_model.CanConfirm());
}

void CDialogChipSelect::OnLanguageChanged() {
  const int row = m_languages.GetCurSel();
  // A negative row means no selection and would turn into a huge index in the cast.
  if (row >= 0) m_model.SelectLanguage(static_cast<std::size_t>(row));
}

void CDialogChipSelect::OnOK() {
  // Reads the list again so that the check uses its current selection; if that cannot be
  // confirmed, the dialog stays open.
  OnSeriesChanged();
  if (!m_model.CanConfirm()) return;
  CDialog::OnOK();
}
