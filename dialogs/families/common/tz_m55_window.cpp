#include "dialogs/families/common/tz_m55_window.hpp"

#include <algorithm>

#include "catalogue/chip_texts.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/config_history.hpp"

namespace quillon::families {

CTzM55Window::CTzM55Window(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                           uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                           std::span<const RegionControls> controls, const flows::YoxmerDefaultPart& part, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent) {
  m_defaultPart = PartGroup{part.partCode, part.productId};
  m_historyKey = &CAppConfig_All::TavrelM55_config_history;
  m_historyRows = 2;
  m_historyTrim = HistoryTrim::OldestOnce;
}

BOOL CTzM55Window::OnInitDialog() {
  CDialogMain::OnInitDialog();
  InitFamilyWindow();
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  InitConfigTextSet(erased);
  FillConfigHistory();
  ShowBanks();
  SetStatusColour(RGB(255, 0, 0));
  // The chips are reset by the algorithms' own requests: the window offers no
  // reset of its own.
  if (CMenu* menu = GetMenu())
    for (UINT id : {ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET})
      menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
  FinishInitLayout();
  return TRUE;
}

ConfigBoxLayout CTzM55Window::ConfigLayout() const { return {kElevenWordLines}; }

CFlowFamilyDialog::ConfigSet CTzM55Window::ChipConfigSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  std::copy_n(m_layout.configArea.begin(), std::min(m_layout.configArea.size(), words.size()), words.begin());
  return words;
}

std::vector<uint32_t> CTzM55Window::ConfigTailToProgram() const {
  const ConfigSet shown = ConfigTextSet();
  return std::vector<uint32_t>(shown.begin() + 4, shown.begin() + ConfigWordsShown());
}

void CTzM55Window::OnBank() {
  Lock();
  m_bank[0] = IsDlgButtonChecked(IDC_TZM55_APROM_BANK1) == BST_CHECKED ? 1 : 0;
  m_bank[1] = IsDlgButtonChecked(IDC_TZM55_APROMNS_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CTzM55Window::ShowBanks() {
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  Unlock();
  CheckDlgButton(IDC_TZM55_APROM_BANK0, aprom ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_TZM55_APROM_BANK1, aprom ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TZM55_APROMNS_BANK0, ns ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_TZM55_APROMNS_BANK1, ns ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(aprom ? kTzM55Aprom1 : kTzM55Aprom);
  RefreshFile(ns ? kTzM55ApromNs1 : kTzM55ApromNs);
}

bool CTzM55Window::FileShown(size_t f) const { return TwoBankFileShown(f, m_bank); }

std::string CTzM55Window::ChipInfoText(bool withIds) const {
  if (!m_layout.productId) return {};
  MemoryMapTextTZOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.secure = m_layout.record.variant != 'N';
  o.ramSize = m_layout.ramSize;
  o.detailed = withIds;
  return FormatMemoryMapTextTZ(m_layout.record, o);
}

}  // namespace quillon::families
