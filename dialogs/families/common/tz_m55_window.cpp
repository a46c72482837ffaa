#include "dialogs/families/common/tz_m55_window.hpp"

#include <algorithm>

#include "catalogue/chip_texts.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/settings/options/dialog_spim.hpp"
#include "flows/flow_texts.hpp"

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
  if (GetDlgItem(IDC_TZM55_ROTPK_PATH)) {
    const CAppConfig_All& c = *m_pConfig;
    CheckDlgButton(IDC_TZM55_CHECK_KEY_STORE, c.TavrelM55_program_ks ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TZM55_ROTPK_SELECT, (c.TavrelM55_ks_otpkey_operation & 1u) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TZM55_ROTPK_LOCK, (c.TavrelM55_ks_otpkey_write_flag & 0x30000u) ? BST_CHECKED : BST_UNCHECKED);
    // A setting that names a folder (no file chosen yet) shows nothing.
    const std::string file = RotpkFile();
    SetDlgItemText(IDC_TZM55_ROTPK_PATH, NamesAFile(file) ? file.c_str() : "");
  }
  SetStatusColour(RGB(255, 0, 0));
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

void CTzM55Window::ChooseBankFile(int row) {
  Lock();
  const int f = row ? (m_bank[1] ? kTzM55ApromNs1 : kTzM55ApromNs) : (m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom);
  const bool multi = m_multi[f].enabled;
  Unlock();
  if (!multi) return OnRegionFile(f);
  // A cancelled list dialog changes nothing.
  if (EditFileList(m_multi[f], m_rows[static_cast<size_t>(f)].capacity, m_listAlignment)) ShowBanks();
}

void CTzM55Window::OnMultiFileMode() {
  Lock();
  if (GetDlgItem(IDC_TZM55_MULTI_APROM))
    m_multi[m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom].enabled = IsDlgButtonChecked(IDC_TZM55_MULTI_APROM) == BST_CHECKED;
  if (GetDlgItem(IDC_TZM55_MULTI_APROMNS))
    m_multi[m_bank[1] ? kTzM55ApromNs1 : kTzM55ApromNs].enabled =
        IsDlgButtonChecked(IDC_TZM55_MULTI_APROMNS) == BST_CHECKED;
  Unlock();
  ShowBanks();
}

void CTzM55Window::ShowBanks() {
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  const bool multi[2] = {m_multi[aprom ? kTzM55Aprom1 : kTzM55Aprom].enabled,
                         m_multi[ns ? kTzM55ApromNs1 : kTzM55ApromNs].enabled};
  Unlock();
  if (GetDlgItem(IDC_TZM55_MULTI_APROM)) CheckDlgButton(IDC_TZM55_MULTI_APROM, multi[0] ? BST_CHECKED : BST_UNCHECKED);
  if (GetDlgItem(IDC_TZM55_MULTI_APROMNS))
    CheckDlgButton(IDC_TZM55_MULTI_APROMNS, multi[1] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TZM55_APROM_BANK0, aprom ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_TZM55_APROM_BANK1, aprom ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TZM55_APROMNS_BANK0, ns ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_TZM55_APROMNS_BANK1, ns ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(aprom ? kTzM55Aprom1 : kTzM55Aprom);
  RefreshFile(ns ? kTzM55ApromNs1 : kTzM55ApromNs);
}

std::string CTzM55Window::FamilyStartRefusal(const flows::StartSelection& selection) const {
  return flows::TzM55StartRefusal(*m_pConfig, m_layout, m_programConfig, selection);
}

void CTzM55Window::AddStartWarnings(flows::StartSelection& selection) const {
  flows::AddTzM55StartWarnings(*m_pConfig, selection, selection);
}

std::string CTzM55Window::RotpkFile() {
  Lock();
  const std::string file = m_pConfig->TavrelM55_file_ks;
  Unlock();
  return file;
}

void CTzM55Window::OnRotpk() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  "Key Files (*.bin;*.c;*.txt)|*.bin;*.c;*.txt|All Files|*.*||", this);
  if (dlg.DoModal() != IDOK) return;
  const std::string path = dlg.GetPathName().str();
  if (!flows::ReadYoxmerRotpkFile(path)) {
    MessageBox(flows::Text(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  Lock();
  m_pConfig->TavrelM55_file_ks = path;
  m_pConfig->TavrelM55_name_ks.clear();
  Unlock();
  SetDlgItemText(IDC_TZM55_ROTPK_PATH, path.c_str());
}

void CTzM55Window::OnSpimSettings() {
  CDialogSPIMSetting_Yoxmer dlg(flows::kTzM55SpimWindow, flows::kTzM55SpimWindowSize, 16, this);
  dlg.m_nPageMask = 1;  // the device mode only
  Lock();
  dlg.m_nDeviceMode = m_pConfig->TavrelM55_spim_option >> 28;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_pConfig->TavrelM55_spim_option = dlg.m_nDeviceMode << 28;
  Unlock();
}

void CTzM55Window::ReadWindowValues() {
  CFlowFamilyDialog::ReadWindowValues();
  if (!GetDlgItem(IDC_TZM55_CHECK_KEY_STORE)) return;
  CAppConfig_All& c = *m_pConfig;
  c.TavrelM55_program_ks = IsDlgButtonChecked(IDC_TZM55_CHECK_KEY_STORE) == BST_CHECKED;
  const bool select = IsDlgButtonChecked(IDC_TZM55_ROTPK_SELECT) == BST_CHECKED;
  const bool lock = IsDlgButtonChecked(IDC_TZM55_ROTPK_LOCK) == BST_CHECKED;
  c.TavrelM55_ks_otpkey_operation = (c.TavrelM55_ks_otpkey_operation & ~1u) | (select ? 1u : 0u);
  c.TavrelM55_ks_otpkey_mode = false;
  // Bits 0-1 and their locks (16-17) are the key's; the key-store OTP keys
  // keep theirs, without ever setting a lock the key's row did not ask for.
  const uint32_t otpKeys = (c.TavrelM55_ks_otpkey_operation & 0x10000u) ? c.TavrelM55_ks_otpkey_write_flag : 0u;
  uint32_t flag = 0;
  if (c.TavrelM55_program_ks) {
    if (select)
      flag = (lock ? 0x30003u : 3u) | (otpKeys & 0xFFFCFFFCu);
    else
      flag = otpKeys & 0xFFFCFFFCu;
  }
  c.TavrelM55_ks_otpkey_write_flag = flag;
}

UiProfile CTzM55Window::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  Lock();
  const bool batch = m_batch && BatchLocksControls(), secure = m_layout.record.variant != 'N';
  Unlock();
  const bool connected = state == kStateConnected;
  const bool files = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle ||
                     ((state == kStateCheckTarget || connected) && !batch);
  p.Enable({IDC_TZM55_ROTPK_FILE, IDC_TZM55_SPIM_SETTINGS}, files);
  // The key store is the secure side's.
  p.Enable({IDC_TZM55_CHECK_KEY_STORE, IDC_TZM55_ROTPK_SELECT, IDC_TZM55_ROTPK_LOCK},
           (state == kStateCheckTarget || connected) && !batch && secure);
  return p;
}

bool CTzM55Window::FileShown(size_t f) const { return TwoBankFileShown(f, m_bank); }

std::string CTzM55Window::ChipInfoText(bool withIds) const {
  if (!m_layout.productId) return {};
  MemoryMapTextTZOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.secure = m_layout.record.variant != 'N';
  o.ramSize = m_layout.ramSize;
  o.keyStoreWord = m_layout.keyStoreStatus;
  o.detailed = withIds;
  return FormatMemoryMapTextTZ(m_layout.record, o);
}

}  // namespace quillon::families
