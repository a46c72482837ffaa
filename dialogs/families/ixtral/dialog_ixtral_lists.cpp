// The Ixtral window's Multi-File Mode: each APROM bank may program a list of
// files, each at its own offset from the bank's base, instead of one file.
#include "dialogs/families/ixtral/dialog_ixtral.hpp"
#include "flows/families/ixtral.hpp"

namespace quillon::families {
namespace {
// The list takes an image as large as the largest bank, its files at offsets
// that are multiples of a word.
constexpr uint32_t kListCapacity = 0x40000, kListAlignment = 4;
}  // namespace

void CDialog_Ixtral::OnAprom() {
  Lock();
  const int file = m_bank ? kIxFileAprom1 : kIxFileAprom;
  const bool multi = m_multi[m_bank].enabled;
  Unlock();
  if (multi) return ChooseMultiFiles();
  OnRegionFile(file);
}

void CDialog_Ixtral::OnMultiFileMode() {
  Lock();
  m_multi[m_bank].enabled = IsDlgButtonChecked(IDC_IX_MULTI_FILE) == BST_CHECKED;
  Unlock();
  ShowBank();
}

void CDialog_Ixtral::ChooseMultiFiles() {
  Lock();
  MultiFileSet& list = m_multi[m_bank];
  Unlock();
  if (EditFileList(list, kListCapacity, kListAlignment)) ShowBank();
}

void CDialog_Ixtral::EnableOffsetEdit() {
  Lock();
  const bool listInUse = BankListInUse();
  Unlock();
  const bool ready = IsState(kStateConnected) || IsState(kStateCheckTarget);
  if (CWnd* edit = GetDlgItem(IDC_IX_OFFSET))
    edit->EnableWindow(!listInUse && (ready || (m_pConfig->*m_keys.offlineMode)) ? TRUE : FALSE);
}

bool CDialog_Ixtral::FileReady(size_t f) const {
  if (const MultiFileSet* list = ListOf(static_cast<int>(f)); list && list->enabled) return !list->rows.empty();
  return CFlowFamilyDialog::FileReady(f);
}

std::string CDialog_Ixtral::FileProblem(size_t f) const {
  // A bank in Multi-File Mode programs its list, not its own file.
  if (const MultiFileSet* list = ListOf(static_cast<int>(f)); list && list->enabled) return {};
  return CFlowFamilyDialog::FileProblem(f);
}

void CDialog_Ixtral::RefreshFile(int f, bool notify) {
  Lock();
  const bool list = ListInUse(f);
  Unlock();
  if (!list) return CFlowFamilyDialog::RefreshFile(f, notify);
  ShowFileList(f, *ListOf(f));
}

bool CDialog_Ixtral::TakesDroppedFile(int f) {
  Lock();
  const MultiFileSet* list = ListOf(f);
  const bool multi = list && list->enabled;
  Unlock();
  return !multi && CFlowFamilyDialog::TakesDroppedFile(f);
}

void CDialog_Ixtral::ExportRegionFile(const CString& containerPath, const std::string& subFileName,
                                      const MFilePath& regionFile, uint8_t fill, bool swapWords) {
  for (int f : {kIxFileAprom, kIxFileAprom1}) {
    if (subFileName != m_rows[static_cast<size_t>(f)].tag) continue;
    Lock();
    const bool list = ListInUse(f);
    const std::vector<uint8_t> image = list ? ListOf(f)->Image() : std::vector<uint8_t>();
    Unlock();
    if (list) return ExportRegionData(containerPath, subFileName, image);
  }
  CFlowFamilyDialog::ExportRegionFile(containerPath, subFileName, regionFile, fill, swapWords);
}

}  // namespace quillon::families
