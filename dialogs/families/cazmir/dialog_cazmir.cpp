#include "dialogs/families/cazmir/dialog_cazmir.hpp"

#include <algorithm>

#include "common/hex_text.hpp"
#include "flows/family_job.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The group's rows and the external flash's.
constexpr RegionControls kCazmirControls[] = {
    kTazrenRegionControls[kTzFileLdrom],
    kTazrenRegionControls[kTzFileAprom],
    kTazrenRegionControls[kTzFileDataFlash],
    {flows::kRegionExternalFlash, IDC_CZ_EXT_FILE, IDC_CZ_EXT_PATH, IDC_CZ_EXT_SIZE, IDC_CZ_CHECK_EXT},
};

// The edits show their values as "0x%08X": the prefix is the window's own.
uint32_t ParseHex(std::string text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text.substr(0, 24)), 0xFFFFFFFFu));
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Cazmir, CDialogTazrenGroup)
ON_BN_CLICKED(IDC_CZ_EXT_FILE, &CDialog_Cazmir::OnExtFile)
ON_EN_KILLFOCUS(IDC_CZ_EXT_START, &CDialog_Cazmir::OnExtFieldsDone)
ON_EN_KILLFOCUS(IDC_CZ_EXT_READ_SIZE, &CDialog_Cazmir::OnExtFieldsDone)
END_MESSAGE_MAP()

CDialog_Cazmir::CDialog_Cazmir(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kCazmirTemplate,
                         flows::CazmirGroup(seriesId), kCazmirControls, parent) {
  m_historyKey = &CAppConfig_All::cazmir_config_history;
  if (const flows::CazmirSeriesRow* row = flows::FindCazmirSeries(seriesId)) m_spiIndex = row->spiDefault;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Cazmir::~CDialog_Cazmir() { StopWorkerThread(); }

BOOL CDialog_Cazmir::OnInitDialog() {
  CDialogTazrenGroup::OnInitDialog();
  ShowExtFields();
  CheckDlgButton(m_pConfig->cazmir_ext_bigendian ? 1286 : 1285, 1);
  return TRUE;
}

void CDialog_Cazmir::OnExtFile() { OnRegionFile(static_cast<int>(std::size(kCazmirControls)) - 1); }

void CDialog_Cazmir::ShowExtFields() {
  Lock();
  const uint32_t start = m_pConfig->cazmir_ext_address, size = m_pConfig->cazmir_ext_size;
  Unlock();
  SetDlgItemText(IDC_CZ_EXT_START, text::SafeFormat("0x%08X", start).c_str());
  SetDlgItemText(IDC_CZ_EXT_READ_SIZE, text::SafeFormat("0x%08X", size).c_str());
}

void CDialog_Cazmir::OnExtFieldsDone() {
  Lock();
  ReadWindowValues();
  Unlock();
  SaveSettingsFile();
  ShowExtFields();
}

void CDialog_Cazmir::ReadWindowValues() {
  CDialogTazrenGroup::ReadWindowValues();
  CString text;
  GetDlgItemText(IDC_CZ_EXT_START, text);
  m_pConfig->cazmir_ext_address = ParseHex(text.str());
  GetDlgItemText(IDC_CZ_EXT_READ_SIZE, text);
  m_pConfig->cazmir_ext_size = ParseHex(text.str());
}

std::string CDialog_Cazmir::ChipInfoText(bool withIds) const {
  return flows::CazmirChipInfoText(m_layout, m_layout.record.externalFlashSize, withIds);
}

void CDialog_Cazmir::FillJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillJob(job);
  // The external image goes to the typed start address in the board's flash.
  job.offsets[flows::kRegionExternalFlash] = m_pConfig->cazmir_ext_address;
  job.family = flows::CazmirJobChoice{m_spiIndex};
}

UiProfile CDialog_Cazmir::UiForState(StateId state) {
  UiProfile p = CDialogTazrenGroup::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_CZ_EXT_START, IDC_CZ_EXT_READ_SIZE}, ready);
  return p;
}

}  // namespace quillon::families
