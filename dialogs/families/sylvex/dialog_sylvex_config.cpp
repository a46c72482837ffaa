// The CONFIG words of the Sylvex window: the Setting command with its part-group
// popup, the history box and the words a Start writes.
#include <cstdio>

#include "catalogue/lookup.hpp"
#include "common/mfile.hpp"
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/sylvex.hpp"
#include "platform/ui/safe_format.hpp"
#include "platform/ui/string_table.hpp"

namespace quillon::families {
namespace {

constexpr std::array<uint32_t, 4> kErasedConfig{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
constexpr int kConfigTextIds[4] = {IDC_SY_CONFIG0, IDC_SY_CONFIG1, IDC_SY_CONFIG2, IDC_SY_CONFIG3};

}  // namespace

size_t CDialog_Sylvex::ConfigWordsShown() const {
  // Orzmel parts have two CONFIG words, the others three.
  return m_uChipSeries == static_cast<uint32_t>(flows::kSeriesOrzmel) ? 2 : 3;
}

void CDialog_Sylvex::SetConfigTexts(const std::array<uint32_t, 4>& words) {
  Lock();
  for (int i = 0; i < 4; ++i) m_configText[i] = ui::SafeFormat("0x%08X", words[static_cast<size_t>(i)]).c_str();
  Unlock();
  ShowConfigTexts();
}

void CDialog_Sylvex::ShowConfigTexts() {
  Lock();
  CString texts[4];
  for (int i = 0; i < 4; ++i) texts[i] = m_configText[i];
  Unlock();
  for (int i = 0; i < 4; ++i) SetDlgItemText(kConfigTextIds[i], texts[i].c_str());
}

void CDialog_Sylvex::FillConfigHistory() {
  Lock();
  const ConfigHistoryBox box = BuildConfigHistoryBox(
      m_layout.config, m_adapterConfig, m_pConfig->Tavrel1_config_history, ConfigWordsShown(), m_configSource,
      {LoadResString(IDS_SELECT_CONFIG, "IDS_SELECT_CONFIG").str(),
       LoadResString(IDS_ONBOARD_CONFIG, "IDS_ONBOARD_CONFIG").str(),
       LoadResString(IDS_IN_ICE_CONFIG, "IDS_IN_ICE_CONFIG").str(),
       LoadResString(IDS_UPDATE_HISTORY, "IDS_UPDATE_HISTORY").str()});
  Unlock();
  if (!m_historyBox.m_hWnd) return;
  m_historyBox.ResetContent();
  for (const std::string& row : box.rows) m_historyBox.AddString(row.c_str());
  m_historyBox.SetCurSel(box.selected);
}

void CDialog_Sylvex::OnConfigHistory() {
  const int row = m_historyBox.GetCurSel();
  m_historyBox.SetCurSel(0);
  Lock();
  auto& history = m_pConfig->Tavrel1_config_history;
  const ConfigHistoryChoice choice = ChooseConfigHistoryRow(row, history.size());
  if (!choice.valid) {
    Unlock();
    return;
  }
  std::array<uint32_t, 4> words{};
  m_configSource = choice.source;
  if (choice.source == kConfigFromHistory) {
    words = history[static_cast<size_t>(choice.historyRow)];
  } else {
    // The chip's or the adapter's words become the newest history row.
    words = choice.source == kConfigFromChip ? m_layout.config : m_adapterConfig;
    AddConfigHistory(history, words, ConfigWordsShown());
  }
  Unlock();
  if (choice.source != kConfigFromHistory) FillConfigHistory();
  m_historyBox.SetCurSel(choice.source == kConfigFromHistory ? kHistoryRowHistory : 0);
  SetConfigTexts(words);
}

void CDialog_Sylvex::OnSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  if (identified || !m_partGroupPopup.HasPopup()) return OpenConfigDialog(0);
  m_partGroupPopup.Show(this);
}

void CDialog_Sylvex::OnPartGroup(UINT command, const PartGroup&) { OpenConfigDialog(command); }

void CDialog_Sylvex::OpenConfigDialog(UINT command) {
  Lock();
  const bool identified = m_layout.productId != 0;
  const PartGroup* group = identified ? nullptr : m_partGroupPopup.Choice(command);
  PartGroup part = m_defaultPart;
  if (identified) part = {m_layout.partCode, m_layout.productId};
  else if (group) part = *group;
  Unlock();
  settings::CDialogChipSetting_Tavrel dlg(part.productId, part.partCode, static_cast<int>(m_uChipSeries), this);
  Lock();
  for (int i = 0; i < 4; ++i) dlg.m_uConfig[i] = ParseConfigText(m_configText[i].str());
  dlg.m_uTabMask = 1;  // the configuration page alone
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  if (group) ChoosePartGroup(command, *group);
  const std::array<uint32_t, 4> words{dlg.m_uConfig[0], dlg.m_uConfig[1], dlg.m_uConfig[2], dlg.m_uConfig[3]};
  Lock();
  m_configSource = kConfigFromHistory;
  AddConfigHistory(m_pConfig->Tavrel1_config_history, words, ConfigWordsShown());
  Unlock();
  SetConfigTexts(words);
  FillConfigHistory();
}

void CDialog_Sylvex::ChoosePartGroup(UINT command, const PartGroup& part) {
  m_partGroupPopup.Confirmed(command);
  Lock();
  const bool changed = part.partCode != m_defaultPart.partCode || part.productId != m_defaultPart.productId;
  if (changed) {
    // Another part: a project no longer describes what the window holds, and
    // regions the part lacks are not programmed.
    if (m_pProjectPath && IsMultiFile(m_pProjectPath->c_str())) m_pProjectPath->clear();
    m_defaultPart = part;
    ChipFlashInfo record{};
    LookupPartInfo(part.productId, part.partCode, 0xFF, 0xFFFFFFFFu, 0, &record, 0);
    if (record.dataFlash2.size == 0 && record.dataFlash.size == 0) m_files[kFileDataFlash].program = FALSE;
    if (record.sprom[0].size == 0) m_files[kFileSprom].program = FALSE;
    if (!record.dualBank) m_files[kFileAprom1].program = FALSE;
    m_bank = 0;
    for (RegionFile& file : m_files) file.image.Reset();
  }
  const bool bank1 = m_files[kFileAprom1].program;
  Unlock();
  if (changed) {
    RefreshFiles();
    CheckDlgButton(IDC_SY_CHECK_BANK1, bank1 ? BST_CHECKED : BST_UNCHECKED);
    ShowBank();
  }
}

std::array<uint32_t, 4> CDialog_Sylvex::LayoutConfigWords(bool configSelected) const {
  std::array<uint32_t, 4> words = m_layout.config;
  words[3] = 0xFFFFFFFFu;
  const bool partialErase = m_pConfig->axmoor_program_option_offline_specific_program;
  if (!partialErase || configSelected) words = kErasedConfig;
  if (configSelected && m_pConfig->axmoor_program_option_write)
    for (size_t i = 0; i < 3; ++i) words[i] = ParseConfigText(m_configText[i].str());
  return words;
}

}  // namespace quillon::families
