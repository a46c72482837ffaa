// The Ixtral window's APROM banks: the offset of each bank where a binary image
// goes, the export that refuses placed images, and the margin-read test key
// with the tabbed options that show its page.
#include <cstdio>
#include <span>
#include <vector>

#include "catalogue/lookup.hpp"
#include "common/hex_text.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/tabbed_options.hpp"
#include "dialogs/families/ixtral/dialog_ixtral.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {

void CDialog_Ixtral::NormalizeBankOffsets() {
  // The bank sizes the CONFIG words place when Chip Setting writes them.
  const flows::ChipLayout part = PartLayout();
  uint32_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu;
  if (m_programConfig) c0 = ParseConfigText(m_configText[0].str()), c1 = ParseConfigText(m_configText[1].str());
  ChipFlashInfo record{};
  std::array<uint64_t, 2> sizes{};
  if (LookupPartInfo(part.productId, part.partCode, c0, c1, m_files[kIxFileAprom1].program ? 1 : 0, &record, 0) == 0)
    sizes = {record.aprom.size, record.apromBank1.base == kNoAddress ? 0u : record.apromBank1.size};
  const auto texts = families::BankOffsetTexts({m_bankOffset[0].str(), m_bankOffset[1].str()}, sizes,
                                               kBankOffsetRule.InPagesOf(part.record.pageSize));
  for (size_t b = 0; b < 2; ++b) {
    m_bankOffset[b] = texts[b].c_str();
    m_offsets[b] = static_cast<uint32_t>(HexPrefixValue(texts[b]));
  }
}

void CDialog_Ixtral::OnOffsetDone() {
  CString shown;
  GetDlgItemText(IDC_IX_OFFSET, shown);
  Lock();
  m_bankOffset[m_bank] = shown;
  NormalizeBankOffsets();
  const CString now = m_bankOffset[m_bank];
  Unlock();
  if (now != shown) SetDlgItemText(IDC_IX_OFFSET, now);
}

std::array<std::string, 2> CDialog_Ixtral::BankOffsetTexts() {
  Lock();
  std::array<std::string, 2> texts{m_bankOffset[0].str(), m_bankOffset[1].str()};
  Unlock();
  return texts;
}

void CDialog_Ixtral::ReadWindowValues() {
  CString shown;
  GetDlgItemText(IDC_IX_OFFSET, shown);
  m_bankOffset[m_bank] = shown;
  NormalizeBankOffsets();
}

UiProfile CDialog_Ixtral::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  Lock();
  const bool listInUse = BankListInUse();
  Unlock();
  p.Enable({IDC_IX_OFFSET}, (ready || (m_pConfig->*m_keys.offlineMode)) && !listInUse);
  return p;
}

void CDialog_Ixtral::ExportProject() {
  CString shown;
  GetDlgItemText(IDC_IX_OFFSET, shown);
  Lock();
  m_bankOffset[m_bank] = shown;
  const bool placed = HexPrefixValue(m_bankOffset[0].str()) != 0 || HexPrefixValue(m_bankOffset[1].str()) != 0;
  Unlock();
  if (placed) {
    MessageBox(LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  CDialogMain::ExportProject();
}

void CDialog_Ixtral::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  // The exported settings start online; the part goes with a project made in
  // offline mode all the same.
  const bool offline = project->axmoor_program_option_offline_mode;
  CFlowFamilyDialog::ExportRegions(project, containerPath);
  auto bytesOf = [](std::span<const uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
  };
  Lock();
  // A bank that programs its list has no image of its own there.
  const RecordedStarts::Words starts = m_recordedStarts.Collect(
      [&](int kind) -> std::optional<uint32_t> {
        for (int f = 0; f < kIxFileCount; ++f)
          if (m_rows[static_cast<size_t>(f)].kind == kind && m_files[f].image.IsLoaded() && !ListInUse(f))
            return m_files[f].image.m_start;
        return std::nullopt;
      },
      true);
  // The chip's part, else the one the window works for.
  const uint32_t partCode = m_layout.partCode ? m_layout.partCode : PartLayout().record.deviceId;
  Unlock();
  if (project->axmoor_program_option_write)
    ExportRegionData(containerPath, RecordedStarts::kTag, m_recordedStarts.Bytes(starts));
  if (offline) ExportRegionData(containerPath, "<DEVICE_ID>", bytesOf(std::array<uint32_t, 1>{partCode}));
}

void CDialog_Ixtral::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  m_recordedStarts.Clear();
  // A sub-file of another size is not this family's.
  if (m_pProjectPath && !m_pProjectPath->empty()) m_recordedStarts.Read(CString(*m_pProjectPath));
}

LRESULT CDialog_Ixtral::OnHotKey(WPARAM, LPARAM) {
  if (m_uChipSeries != flows::kSeriesIxtral) return 0;
  Lock();
  const bool wasOffered = m_marginReadOffered;
  m_marginReadOffered = !wasOffered;
  if (wasOffered) m_marginRead = kMarginReadNormal;
  Unlock();
  return 0;
}

bool CDialog_Ixtral::RunOptionDialog(::quillon::settings::ProgramOptions& o,
                                     const ::quillon::settings::ProgramOptionContext& context) {
  int mode = m_marginRead;
  if (!RunTavrelTabbedOptions(this, o, context, m_marginReadOffered, mode)) return false;
  m_marginRead = mode;
  return true;
}

uint32_t CDialog_Ixtral::ConnectReadFunction(bool readBack) const { return MarginReadFunction(m_marginRead, readBack); }

}  // namespace quillon::families
