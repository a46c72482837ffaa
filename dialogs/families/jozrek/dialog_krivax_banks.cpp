// The Krivax window's two flash banks: the APROM and APROM_NS rows each show
// one bank at a time (the bank radios choose it), each bank keeps its own file,
// offset and Multi-File Mode with its list of files.
#include <cstdio>

#include "config/config.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// A bank's list of files: an image of up to 1 MiB (the largest bank), its
// files at word offsets.
constexpr uint32_t kListCapacity = 0x100000u, kListAlignment = 4;
constexpr uint32_t kBankPage = 2048;
// Before a chip is identified the rows show the family's largest part: two
// 512 KB APROM banks and the non-secure APROM from 1 MB.
constexpr uint32_t kDefaultFlash = 0x100000u, kDefaultNonSecureBase = 0x100000u;

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

}  // namespace

int CDialogJozrekGroup::BankKind(int row, int bank) {
  if (row == 0) return bank ? flows::kRegionAprom1 : flows::kRegionAprom;
  return bank ? flows::kRegionApromNs1 : flows::kRegionApromNs;
}

int CDialogJozrekGroup::FileOfKind(int kind) const {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == kind) return static_cast<int>(f);
  return -1;
}

bool CDialogJozrekGroup::FileShown(size_t f) const {
  if (!IsKrivax()) return true;
  for (int row = 0; row < 2; ++row)
    for (int bank = 0; bank < 2; ++bank)
      if (m_rows[f].kind == BankKind(row, bank)) return m_shownBank[row] == bank;
  return true;
}

const MultiFileSet* CDialogJozrekGroup::FileListOf(size_t f) const {
  if (!IsKrivax()) return nullptr;
  for (int row = 0; row < 2; ++row)
    for (int bank = 0; bank < 2; ++bank)
      if (m_rows[f].kind == BankKind(row, bank)) return &BankList(row, bank);
  return nullptr;
}

void CDialogJozrekGroup::ChooseBankFile(int row) {
  if (!IsKrivax()) return OnRegionFile(FileOfKind(BankKind(row, 0)));
  Lock();
  const int bank = m_shownBank[row];
  const bool multi = BankList(row, bank).enabled;
  Unlock();
  const int f = FileOfKind(BankKind(row, bank));
  if (!multi) return OnRegionFile(f);
  // A cancelled list dialog changes nothing.
  // Its files may be the KaBL information the boot loader checks, marked so.
  if (EditFileList(BankList(row, bank), kListCapacity, kListAlignment, true)) ShowBanks();
  Views().Select(Views().TabOf(ViewGroup::File, m_viewOfFile[static_cast<size_t>(f)]));
}

void CDialogJozrekGroup::OnBank() {
  CString aprom, apromNs;
  GetDlgItemText(IDC_JZ_APROM_OFFSET, aprom);
  GetDlgItemText(IDC_JZ_APROMNS_OFFSET, apromNs);
  Lock();
  // The offsets typed so far belong to the banks shown until now.
  TakeShownOffsets(aprom, apromNs);
  m_shownBank[0] = IsDlgButtonChecked(IDC_JZ_APROM_BANK1) == BST_CHECKED ? 1 : 0;
  m_shownBank[1] = IsDlgButtonChecked(IDC_JZ_APROMNS_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CDialogJozrekGroup::OnMultiFileMode() {
  CString aprom, apromNs;
  GetDlgItemText(IDC_JZ_APROM_OFFSET, aprom);
  GetDlgItemText(IDC_JZ_APROMNS_OFFSET, apromNs);
  Lock();
  TakeShownOffsets(aprom, apromNs);
  BankList(0, m_shownBank[0]).enabled = IsDlgButtonChecked(IDC_JZ_MULTI_APROM) == BST_CHECKED;
  BankList(1, m_shownBank[1]).enabled = IsDlgButtonChecked(IDC_JZ_MULTI_APROMNS) == BST_CHECKED;
  Unlock();
  ShowBanks();
}

void CDialogJozrekGroup::TakeShownOffsets(const CString& aprom, const CString& apromNs) {
  const CString shown[2] = {aprom, apromNs};
  for (int row = 0; row < 2; ++row) {
    const int bank = m_shownBank[row];
    // A bank that programs its list places it at the bank's base: its edit
    // shows nothing of its own.
    if (!BankList(row, bank).InUse()) m_bankOffsets[row].text[bank] = shown[row];
    // The banks as a run with the window's choices lays them out.
    const flows::ChipLayout layout = ProgramLayout();
    std::array<uint32_t, 2> sizes{};
    for (int b = 0; b < 2; ++b) {
      const flows::RegionLayout* r = layout.Find(BankKind(row, b));
      sizes[static_cast<size_t>(b)] = r && r->Present() ? r->size : 0;
    }
    m_bankOffsets[row].Align(sizes, kBankPage);
  }
}

bool CDialogJozrekGroup::OffsetEditable(int row, StateId state) const {
  const bool offline = m_pConfig->*m_keys.offlineMode;
  if (!IsKrivax()) {
    // The secure APROM's offset needs the chip's secure side, which a Jozrek
    // window does not have before a chip shows it. While the window looks for
    // a chip the boxes wait for it; a batch keeps the offsets it started with.
    // Without an adapter they stay open for the next chip, unless Offline
    // Mode is set.
    const bool reachable = row == 1 || SecureSideReachable();
    if (state == kStateConnected) return reachable && !m_batch;
    return state == kStateNoAdapter && !offline && reachable;
  }
  // A bank that programs its list places each file itself.
  if (BankList(row, m_shownBank[row]).InUse()) return false;
  // The secure APROM's offset needs the chip's secure side; an offline image
  // takes the offsets typed whether or not a chip is there, also in a batch.
  const bool secure = SecureSideReachable();
  if (state == kStateConnected) return (row == 1 || secure) && (offline || !m_batch);
  if (state == kStateNoAdapter) return row == 1 || offline || secure;
  return false;
}

void CDialogJozrekGroup::ShowBanks() {
  if (!IsKrivax()) return;
  const StateId state = GetState();
  Lock();
  const int bank[2] = {m_shownBank[0], m_shownBank[1]};
  // Bank 1 of APROM begins at half the part's flash; the non-secure banks
  // where the part (and the boundary it was read with) puts them.
  const uint32_t flash = m_layout.record.flashSize ? m_layout.record.flashSize : kDefaultFlash;
  const flows::RegionLayout* ns = m_layout.Find(BankKind(1, bank[1]));
  const uint32_t nsBase = ns && ns->Present() ? ns->base : kDefaultNonSecureBase + (bank[1] ? flash / 2 : 0);
  const CString offset[2] = {m_bankOffsets[0].text[bank[0]], m_bankOffsets[1].text[bank[1]]};
  const bool multi[2] = {BankList(0, bank[0]).enabled, BankList(1, bank[1]).enabled};
  const bool editable[2] = {OffsetEditable(0, state), OffsetEditable(1, state)};
  Unlock();
  CheckDlgButton(IDC_JZ_APROM_BANK0, bank[0] ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_JZ_APROM_BANK1, bank[0] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_JZ_APROMNS_BANK0, bank[1] ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_JZ_APROMNS_BANK1, bank[1] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_JZ_MULTI_APROM, multi[0] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_JZ_MULTI_APROMNS, multi[1] ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_JZ_APROM_BASE, Hex8(bank[0] ? flash / 2 : 0).c_str());
  SetDlgItemText(IDC_JZ_NS_BASE, Hex8(nsBase).c_str());
  SetDlgItemText(IDC_JZ_APROM_OFFSET, offset[0]);
  SetDlgItemText(IDC_JZ_APROMNS_OFFSET, offset[1]);
  for (int row = 0; row < 2; ++row) RefreshFile(FileOfKind(BankKind(row, bank[row])));
  ShowChipData();
  const int edits[2] = {IDC_JZ_APROM_OFFSET, IDC_JZ_APROMNS_OFFSET};
  for (int row = 0; row < 2; ++row)
    if (CWnd* edit = GetDlgItem(edits[row])) edit->EnableWindow(editable[row] ? TRUE : FALSE);
}

void CDialogJozrekGroup::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  Lock();
  // The side the last connect reached (a Krivax window before any chip: the
  // secure one).
  const bool secure = SecureSideReachable();
  Unlock();
  // Offline mode as the family's project rules take it: a Jozrek project
  // starts online, a Krivax one keeps it under the exported password (the base
  // refuses the options it cannot carry). Without the secure side the secure
  // APROM offsets mean nothing.
  if (IsKrivax() && !secure) project->jozrek_aprom_offset = project->jozrek_aprom_bank1_offset = 0;
  CFlowFamilyDialog::ExportRegions(project, containerPath);
  ExportKeyRecords(project, containerPath);
  const bool recordStarts = project->jozrek_program_option_write;
  Lock();
  const RecordedStarts::Words starts = recordStarts ? LoadedImageStarts(secure) : RecordedStarts::Words{};
  m_recordedStarts.Assign(starts);
  Unlock();
  if (recordStarts) ExportRegionData(containerPath, RecordedStarts::kTag, m_recordedStarts.Bytes(starts));
  if (!IsKrivax()) return;
  uint32_t CAppConfig_All::*const offsets[2][2] = {
      {&CAppConfig_All::jozrek_aprom_offset, &CAppConfig_All::jozrek_aprom_bank1_offset},
      {&CAppConfig_All::jozrek_apromns_offset, &CAppConfig_All::jozrek_apromns_bank1_offset}};
  Lock();
  for (int row = 0; row < 2; ++row)
    for (int bank = 0; bank < 2; ++bank)
      if (BankList(row, bank).InUse()) project->*offsets[row][bank] = 0;
  Unlock();
}

void CDialogJozrekGroup::PartSwitched(PartSource) { m_shownBank[0] = m_shownBank[1] = 0; }

}  // namespace quillon::families
