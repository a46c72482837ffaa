// The two APROM banks of the bank window: the bank radios choose which bank the
// APROM controls show, a bank in multi-file mode programs the files of its list,
// and each bank's binary image goes to its base plus the bank's offset.
#include <algorithm>

#include "catalogue/lookup.hpp"
#include "dialogs/families/common/bank_window.hpp"
#include "flows/families/sylvex.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {

ChipFlashInfo CBankWindow::BankRecord() const {
  const bool identified = m_layout.productId != 0;
  const uint32_t productId = identified ? m_layout.productId : m_defaultPart.productId;
  const uint32_t partCode = identified ? m_layout.partCode : m_defaultPart.partCode;
  // The CONFIG words a Start would write place the data flash, and with it the banks.
  uint32_t config0 = 0xFF, config1 = 0xFFFFFFFFu;
  if (m_programConfig) {
    config0 = ParseConfigText(m_configText[0].str()) & 0xFFu;
    config1 = ParseConfigText(m_configText[1].str());
  }
  ChipFlashInfo record{};
  LookupPartInfo(productId, partCode, config0, config1, m_files[kFileAprom1].program ? 1 : 0, &record, CheckPid());
  return record;
}

void CBankWindow::NormalizeBankOffsets() {
  CString shown;
  GetDlgItemText(IDC_SY_OFFSET, shown);
  Lock();
  m_bankOffset[m_bank] = shown;
  const ChipFlashInfo record = BankRecord();
  const std::array<std::string, 2> texts = NormalizedBankOffsets({m_bankOffset[0].str(), m_bankOffset[1].str()}, record,
                                                                 record.pageExp ? 1u << record.pageExp : 0);
  m_bankOffset[0] = texts[0];
  m_bankOffset[1] = texts[1];
  const CString now = m_bankOffset[m_bank];
  Unlock();
  SetDlgItemText(IDC_SY_OFFSET, now.c_str());
}

void CBankWindow::EnableOffsetEdit() {
  CWnd* start = GetDlgItem(IDC_SY_START);
  Lock();
  const bool on = !BankListInUse() && ((m_pConfig->*m_series.keys->offlineMode) || (start && start->IsWindowEnabled()));
  Unlock();
  if (CWnd* edit = GetDlgItem(IDC_SY_OFFSET)) edit->EnableWindow(on ? TRUE : FALSE);
}

void CBankWindow::ReadWindowValues() {
  // The offset as shown, even when the edit still has the focus.
  CString shown;
  GetDlgItemText(IDC_SY_OFFSET, shown);
  m_bankOffset[m_bank] = shown;
}

void CBankWindow::OnOffsetEdited() { OnProgramSelection(); }

void CBankWindow::OnProgramSelection() {
  Lock();
  for (size_t f = 0; f < m_rows.size(); ++f) m_files[f].program = IsDlgButtonChecked(m_rows[f].check) == BST_CHECKED;
  m_programConfig = IsDlgButtonChecked(IDC_SY_CHECK_CONFIG) == BST_CHECKED;
  StoreSettings();
  Unlock();
  NormalizeBankOffsets();
}

void CBankWindow::OnBank() {
  // The offset typed for the bank left behind stays that bank's.
  CString shown;
  GetDlgItemText(IDC_SY_OFFSET, shown);
  Lock();
  m_bankOffset[m_bank] = shown;
  m_bank = IsDlgButtonChecked(IDC_SY_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBank();
}

void CBankWindow::ShowBank() {
  const flows::ChipLayout layout = PartLayout();
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  Lock();
  const int bank = m_bank;
  const bool multi = m_multi[bank].enabled;
  const CString offset = m_bankOffset[bank];
  // Bank 1 starts half way up the flash.
  const uint32_t half = std::max(layout.record.flashSize, aprom ? aprom->size : 0u) / 2;
  Unlock();
  CheckDlgButton(IDC_SY_BANK0, bank ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_SY_BANK1, bank ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_SY_MULTI_FILE, multi ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_SY_BASE, text::SafeFormat("%08X", bank ? half : 0u).c_str());
  SetDlgItemText(IDC_SY_OFFSET, offset.c_str());
  RefreshFile(BankFile());
  ShowChipData();
  EnableOffsetEdit();
}

void CBankWindow::OnMultiFileMode() {
  Lock();
  m_multi[m_bank].enabled = IsDlgButtonChecked(IDC_SY_MULTI_FILE) == BST_CHECKED;
  Unlock();
  ShowBank();
}

void CBankWindow::ChooseMultiFiles() {
  Lock();
  MultiFileSet& list = m_multi[m_bank];
  Unlock();
  if (EditFileList(list, ApromCapacityOfSeries(static_cast<int>(m_uChipSeries)), 4)) ShowBank();
}

bool CBankWindow::FileReady(size_t f) const {
  if (f == kFileAprom || f == kFileAprom1) {
    const MultiFileSet& set = m_multi[f == kFileAprom1 ? 1 : 0];
    if (set.enabled) return !set.rows.empty();
  }
  return CFlowFamilyDialog::FileReady(f);
}

std::string CBankWindow::FileProblem(size_t f) const {
  // A bank in Multi-File Mode programs its list, not its own file.
  if ((f == kFileAprom || f == kFileAprom1) && m_multi[f == kFileAprom1 ? 1 : 0].enabled) return {};
  return CFlowFamilyDialog::FileProblem(f);
}

void CBankWindow::RefreshFile(int f, bool notify) {
  if (f != kFileAprom && f != kFileAprom1) return CFlowFamilyDialog::RefreshFile(f, notify);
  Lock();
  const MultiFileSet& set = m_multi[f == kFileAprom1 ? 1 : 0];
  if (!set.InUse()) {
    Unlock();
    return CFlowFamilyDialog::RefreshFile(f, notify);
  }
  Unlock();
  ShowFileList(f, set);
}

bool CBankWindow::FileShown(size_t f) const {
  return (f != kFileAprom && f != kFileAprom1) || static_cast<int>(f) == BankFile();
}

void CBankWindow::OnPartInfoChanged(bool hasText) {
  // Export follows the worker's state here, not the chip text.
  EnableEraseChipCommand(hasText);
  Lock();
  const bool identified = m_layout.productId != 0, dualBank = m_layout.record.dualBank;
  const bool drop = identified && !dualBank;
  if (drop) {
    // A part without a second bank programs bank 0 only.
    m_bank = 0;
    m_files[kFileAprom1].program = FALSE;
  }
  Unlock();
  if (drop) {
    CheckDlgButton(IDC_SY_CHECK_BANK1, BST_UNCHECKED);
    ShowBank();
  }
  if (identified) NormalizeBankOffsets();
}

}  // namespace quillon::families
