#include "dialogs/families/gluvex/eleven_config_window.hpp"

#include <algorithm>

#include "dialogs/families/config_history.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {

BEGIN_MESSAGE_MAP(CElevenConfigWindow, CDialog_Sylvex)
ON_BN_CLICKED(IDC_SY_SETTING, &CElevenConfigWindow::OnElevenSetting)
ON_CBN_SELCHANGE(IDC_FAMILY_CONFIG_HISTORY, &CElevenConfigWindow::OnElevenConfigHistory)
END_MESSAGE_MAP()

CElevenConfigWindow::CElevenConfigWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                         uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                                         std::span<const RegionControls> controls,
                                         const flows::ElevenConfigFacts& facts, CWnd* parent)
    : CDialog_Sylvex(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent),
      m_facts(facts) {
  std::copy(facts.erased.begin() + 4, facts.erased.end(), m_configHigh.begin());
}

BOOL CElevenConfigWindow::OnInitDialog() {
  const BOOL result = CDialog_Sylvex::OnInitDialog();
  // The newest history row gives all eleven words; without one the erased set.
  Lock();
  const auto& history = m_pConfig->hozmar_config_history;
  // The row as the box shows it.
  const flows::ConfigWords11 words = history.empty() ? m_facts.erased : ShownHistoryRow(m_boxLayout, history.front());
  Unlock();
  TakeElevenWords(words, kConfigFromHistory, false);
  FillConfigHistory();
  return result;
}

flows::ConfigWords11 CElevenConfigWindow::ShownWords() const {
  flows::ConfigWords11 words{};
  const std::array<uint32_t, 4> first = ConfigTextWords();
  std::copy(first.begin(), first.end(), words.begin());
  std::copy(m_configHigh.begin(), m_configHigh.end(), words.begin() + 4);
  // Words the window has no text for are not the user's.
  for (size_t i = 0; i < words.size(); ++i)
    if (!(m_facts.editedMask & (1u << i))) words[i] = m_facts.erased[i];
  return words;
}

flows::ConfigWords11 CElevenConfigWindow::ElevenConfigShown() {
  Lock();
  const flows::ConfigWords11 words = ShownWords();
  Unlock();
  return words;
}

std::array<uint32_t, 4> CElevenConfigWindow::ConfigToProgram() const {
  const flows::ConfigWords11 w = flows::ElevenConfigToWrite(m_facts, ShownWords(), m_pConfig->*m_series.keys->write);
  return {w[0], w[1], w[2], w[3]};
}

void CElevenConfigWindow::AdjustOptions(flows::ProgramOptions& o) {
  CDialog_Sylvex::AdjustOptions(o);
  if (o.config) flows::PutElevenConfig(o, flows::ElevenConfigToWrite(m_facts, ShownWords(), o.program));
}

flows::OfflinePlan CElevenConfigWindow::PlanOffline(OfflineBuild& b) {
  Lock();
  m_offlineShown = ShownWords();
  Unlock();
  return CDialog_Sylvex::PlanOffline(b);
}

void CElevenConfigWindow::OnElevenSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  if (identified || !m_partGroupPopup.HasPopup()) return OpenElevenConfig(0, nullptr);
  m_partGroupPopup.Show(this);
}

void CElevenConfigWindow::OnPartGroup(UINT command, const PartGroup& group) { OpenElevenConfig(command, &group); }

void CElevenConfigWindow::OpenElevenConfig(UINT command, const PartGroup* group) {
  Lock();
  const bool identified = m_layout.productId != 0;
  if (identified) group = nullptr;
  PartGroup part = group ? *group : PartGroup{PartLayout().partCode, PartLayout().productId};
  if (identified) part = {m_layout.partCode, m_layout.productId};
  if (!part.productId) part.productId = m_defaultPart.productId;
  if (!part.partCode) part.partCode = m_defaultPart.partCode;
  flows::ConfigWords11 words = ShownWords();
  Unlock();
  if (!RunChipSettingDialog(part, identified, words)) return;
  if (group) {
    m_partGroupPopup.Confirmed(command);
    if (SwitchPart(*group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  }
  TakeElevenWords(words, kConfigFromHistory, true);
}

void CElevenConfigWindow::TakeElevenWords(const flows::ConfigWords11& words, int source, bool addToHistory) {
  Lock();
  m_configSource = source;
  // A row holds the words the family sets; the others stay erased. All of those
  // the family compares make the row, so that the words the first texts do not
  // show tell rows apart as well.
  if (addToHistory)
    AddConfigHistoryMasked(m_pConfig->hozmar_config_history, flows::ElevenConfigToWrite(m_facts, words, true),
                           m_historyCompared, m_historyRows);
  std::copy(words.begin() + 4, words.end(), m_configHigh.begin());
  Unlock();
  SetConfigTexts({words[0], words[1], words[2], words[3]});
  ShowHighTexts();
  if (addToHistory) FillConfigHistory();
}

flows::ConfigWords11 CElevenConfigWindow::ChipElevenWords() const {
  flows::ConfigWords11 words = m_facts.erased;
  const std::vector<uint32_t>& read = m_layout.configArea;
  std::copy_n(read.begin(), std::min(read.size(), words.size()), words.begin());
  return words;
}

flows::ConfigWords11 CElevenConfigWindow::AdapterElevenWords() const {
  flows::ConfigWords11 words = m_facts.erased;
  std::copy_n(m_adapterWords.begin(), std::min(m_adapterWords.size(), words.size()), words.begin());
  return words;
}

void CElevenConfigWindow::OnElevenConfigHistory() {
  const int row = m_historyBox.GetCurSel();
  const size_t lines = m_boxLayout.lines.size();
  const int historyGroup = ConfigGroupRow(kConfigFromHistory, lines);
  m_historyBox.SetCurSel(0);
  Lock();
  const auto history = m_pConfig->hozmar_config_history;
  const ConfigHistoryChoice choice = ChooseConfigHistoryRow(row, history.size(), lines);
  const flows::ConfigWords11 chip = ChipElevenWords(), adapter = AdapterElevenWords();
  Unlock();
  if (!choice.valid) {
    // A history line beyond the rows kept only selects the history's group.
    if (row < historyGroup) return;
    Lock();
    m_configSource = kConfigFromHistory;
    Unlock();
    m_historyBox.SetCurSel(historyGroup);
    return;
  }
  // Any line of a set stands for all eleven words; the chip's and the
  // adapter's become the newest history row, a history row stays where it is.
  if (choice.source == kConfigFromHistory) {
    m_historyBox.SetCurSel(historyGroup);
    return TakeElevenWords(history[static_cast<size_t>(choice.historyRow)], kConfigFromHistory, false);
  }
  TakeElevenWords(choice.source == kConfigFromChip ? chip : adapter, choice.source, true);
}

void CElevenConfigWindow::ShowHighTexts() {
  Lock();
  const auto high = m_configHigh;
  Unlock();
  for (size_t i = 0; i < high.size(); ++i)
    if (GetDlgItem(IDC_ELEVEN_CONFIG4 + 2 * static_cast<int>(i)))
      SetDlgItemText(IDC_ELEVEN_CONFIG4 + 2 * static_cast<int>(i), text::SafeFormat("0x%08X", high[i]).c_str());
}

}  // namespace quillon::families
