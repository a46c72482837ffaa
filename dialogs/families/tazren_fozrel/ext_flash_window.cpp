#include "dialogs/families/tazren_fozrel/ext_flash_window.hpp"

#include <algorithm>

#include "common/hex_text.hpp"
#include "flows/family_job.hpp"
#include "flows/plan.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The edits show their values as "0x%08X": the prefix is the window's own.
uint32_t ParseExtHex(std::string text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text.substr(0, 24)), 0xFFFFFFFFu));
}

}  // namespace

CExtFlashGroupWindow::CExtFlashGroupWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                           uint32_t displaySeriesId, UINT templateId, const flows::TazrenGroup& group,
                                           std::span<const RegionControls> allControls, const ExtFlashRow& row,
                                           CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, templateId, group, allControls, parent),
      m_extRow(row) {}

int CExtFlashGroupWindow::ExtFileIndex() const {
  const std::span<const RegionFileRow> rows = RegionFileRows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].button == m_extRow.controls.button) return static_cast<int>(i);
  return -1;
}

BOOL CExtFlashGroupWindow::OnInitDialog() {
  CDialogTazrenGroup::OnInitDialog();
  ShowExtFields();
  Lock();
  const bool big = m_pConfig->*m_extRow.bigEndianKey;
  Unlock();
  CheckDlgButton(big ? m_extRow.bigEndianRadio : m_extRow.littleEndianRadio, 1);
  return TRUE;
}

BOOL CExtFlashGroupWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && id == m_extRow.controls.button) {
    OnExtFile();
    return TRUE;
  }
  if (code == EN_KILLFOCUS && (id == m_extRow.startEdit || id == m_extRow.readSizeEdit)) {
    OnExtFieldsDone();
    return TRUE;
  }
  if (code == BN_CLICKED && (id == m_extRow.littleEndianRadio || id == m_extRow.bigEndianRadio)) {
    CDialogTazrenGroup::OnCommand(wParam, lParam);
    OnByteOrder();
    return TRUE;
  }
  return CDialogTazrenGroup::OnCommand(wParam, lParam);
}

void CExtFlashGroupWindow::OnExtFile() {
  if (const int file = ExtFileIndex(); file >= 0) OnRegionFile(file);
}

void CExtFlashGroupWindow::OnByteOrder() {
  Lock();
  const bool big = IsDlgButtonChecked(m_extRow.bigEndianRadio) != 0;
  const bool changed = m_pConfig->*m_extRow.bigEndianKey != big;
  m_pConfig->*m_extRow.bigEndianKey = big;
  const int file = ExtFileIndex();
  const bool loaded = file >= 0 && m_files[static_cast<size_t>(file)].image.IsLoaded();
  Unlock();
  SaveSettingsFile();
  // The file view shows the image in the order it now goes to the flash.
  if (changed && loaded) ReshowFile(file);
}

uint32_t CExtFlashGroupWindow::OnBoardViewBase(int kind) const {
  return kind == flows::kRegionExternalFlash ? m_pConfig->*m_extRow.startKey : 0;
}

void CExtFlashGroupWindow::ShapeShownFile(int file, std::vector<uint8_t>& bytes) const {
  if (file != ExtFileIndex() || !(m_pConfig->*m_extRow.bigEndianKey)) return;
  bytes = flows::BigEndianWordBytes(std::move(bytes));
}

void CExtFlashGroupWindow::ShowExtFields() {
  Lock();
  const uint32_t start = m_pConfig->*m_extRow.startKey, size = m_pConfig->*m_extRow.readSizeKey;
  Unlock();
  SetDlgItemText(m_extRow.startEdit, text::SafeFormat(m_extRow.fieldFormat, start).c_str());
  SetDlgItemText(m_extRow.readSizeEdit, text::SafeFormat(m_extRow.fieldFormat, size).c_str());
}

void CExtFlashGroupWindow::OnExtFieldsDone() {
  Lock();
  ReadWindowValues();
  Unlock();
  SaveSettingsFile();
  ShowExtFields();
}

void CExtFlashGroupWindow::ReadWindowValues() {
  CDialogTazrenGroup::ReadWindowValues();
  CString text;
  GetDlgItemText(m_extRow.startEdit, text);
  m_pConfig->*m_extRow.startKey = ParseExtHex(text.str()) & m_extRow.startMask;
  GetDlgItemText(m_extRow.readSizeEdit, text);
  m_pConfig->*m_extRow.readSizeKey = ParseExtHex(text.str());
}

void CExtFlashGroupWindow::FillJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillJob(job);
  // The board flash's image goes to the typed start address; a big-endian
  // image reaches the flash word by word in reverse byte order, in the
  // chip's run and in an offline image alike.
  FillConnectJob(job);
  if (m_pConfig->*m_extRow.bigEndianKey)
    for (flows::JobRegion& r : job.regions)
      if (r.kind == flows::kRegionExternalFlash && r.segments) r.segments = flows::BigEndianWordImage(*r.segments);
}

void CExtFlashGroupWindow::FillConnectJob(flows::FamilyJob& job) const {
  job.offsets[flows::kRegionExternalFlash] = m_pConfig->*m_extRow.startKey;
  job.boardFlashReadSize = m_pConfig->*m_extRow.readSizeKey;
}

UiProfile CExtFlashGroupWindow::UiForState(StateId state) {
  UiProfile p = CDialogTazrenGroup::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({m_extRow.startEdit, m_extRow.readSizeEdit, m_extRow.littleEndianRadio, m_extRow.bigEndianRadio}, ready);
  return p;
}

}  // namespace quillon::families
