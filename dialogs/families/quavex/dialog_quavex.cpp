#include "dialogs/families/quavex/dialog_quavex.hpp"

#include "catalogue/decoders.hpp"
#include "dialogs/families/common/tabbed_options.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/families/registry.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The rows in the record's order.
constexpr RegionControls kQuavexControls[] = {
    {flows::kRegionAprom, IDC_QV_APROM_FILE, IDC_QV_APROM_PATH, IDC_QV_APROM_SIZE, IDC_QV_CHECK_APROM},
    {flows::kRegionDataFlash, IDC_QV_DATA_FILE, IDC_QV_DATA_PATH, IDC_QV_DATA_SIZE, IDC_QV_CHECK_DATA},
    {flows::kRegionLdrom, IDC_QV_LDROM_FILE, IDC_QV_LDROM_PATH, IDC_QV_LDROM_SIZE, IDC_QV_CHECK_LDROM},
};

uint32_t ApromSizeOf(const flows::ChipLayout& part) {
  const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
  return aprom ? aprom->size : 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Quavex, CDialog8051)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Quavex::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Quavex::OnStart)
ON_BN_CLICKED(IDC_QV_APROM_FILE, &CDialog_Quavex::OnAprom)
ON_BN_CLICKED(IDC_QV_DATA_FILE, &CDialog_Quavex::OnData)
ON_BN_CLICKED(IDC_QV_LDROM_FILE, &CDialog_Quavex::OnLdrom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Quavex::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Quavex::OnOptions)
ON_EN_KILLFOCUS(IDC_QV_APROM_OFFSET, &CDialog_Quavex::OnApromOffsetDone)
// The Config box decides how large the APROM is: the offset is checked again.
ON_BN_CLICKED(IDC_FAMILY_CHECK_CONFIG, &CDialog_Quavex::OnApromOffsetDone)
END_MESSAGE_MAP()

CDialog_Quavex::CDialog_Quavex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialog8051(settings, projectPath, seriesId, displaySeriesId, kQuavexTemplate,
                  flows::FamilyOfDialog("CDialog_Quavex"), kQuavexControls,
                  {{IDC_QV_NAME_APROM, IDC_QV_NAME_DATA, IDC_QV_NAME_LDROM}, {IDC_QV_APROM_OFFSET}}, parent) {
  m_defaultPart = PartGroup{flows::kQuavexDefaultPart};
  StartWorkerThread();
}

CDialog_Quavex::~CDialog_Quavex() { StopWorkerThread(); }

void CDialog_Quavex::StoreSettings() {
  CDialog8051::StoreSettings();
  m_pConfig->Pyzrel_program_sprom = false;
}

void CDialog_Quavex::CloseAdapter() {
  // The worker closes the adapter as it ends: the program going away is the
  // chip's disconnect too, not a reason to leave it held in programming mode.
  if (IsClosing()) m_session.Release(m_programmed, false);
  CDialog8051::CloseAdapter();
}

uint32_t CDialog_Quavex::CarvedApromSize() const {
  // The APROM the CONFIG bytes a Start would write carve out of the flash, so an
  // offset is never kept past the APROM the chip will have after the run.
  const flows::ChipLayout part = ShownLayout();
  if (!m_programConfig) return ApromSizeOf(part);
  ChipFlashInfo record;
  const uint32_t config = ConfigToProgram()[0];
  if (!GetPartInfo_Xezvol(part.partCode & 0xFFFFu, 0, config, &record)) return ApromSizeOf(part);
  return record.aprom.size;
}

uint32_t CDialog_Quavex::SoundOffset() const {
  return flows::QuavexApromOffset(m_pConfig->Xezvol_aprom_offset, CarvedApromSize());
}

void CDialog_Quavex::ShowOffset() {
  Lock();
  const uint32_t offset = SoundOffset();
  Unlock();
  SetDlgItemText(IDC_QV_APROM_OFFSET, text::SafeFormat("%X", offset).c_str());
}

void CDialog_Quavex::OnApromOffsetDone() {
  CString typed;
  GetDlgItemText(IDC_QV_APROM_OFFSET, typed);
  Lock();
  // The typed offset is checked with the Config box as it is now.
  ReadConfigBox();
  m_pConfig->Xezvol_aprom_offset = flows::QuavexApromOffset(ParseTypedHex(typed), CarvedApromSize());
  Unlock();
  SaveSettingsFile();
  ShowOffset();
}

void CDialog_Quavex::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_QV_APROM_OFFSET, typed);
  m_pConfig->Xezvol_aprom_offset = flows::QuavexApromOffset(ParseTypedHex(typed), CarvedApromSize());
}

std::string CDialog_Quavex::ChipInfoText(bool withIds) const {
  return flows::FormatChipInfoText8051(m_layout.record, m_layout.uid, m_layout.ucid, withIds);
}

std::array<uint32_t, 4> CDialog_Quavex::ConfigToProgram() const {
  // CONFIG0-3; the bits no option of the part uses are written as 1.
  return {ConfigTextWords()[0] | ShownLayout().record.configFixedMask, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
}

bool CDialog_Quavex::RunConfigDialog(const flows::ChipLayout& part) {
  Lock();
  const uint32_t shown = ConfigTextWords()[0];
  Unlock();
  const uint32_t word = shown | part.record.configFixedMask;
  settings::ConfigDialogArgs args;
  args.flashSize = part.record.flashSize;
  // Parts with a fixed data flash (flags bits 0-1) show it as it is.
  args.indicator = static_cast<int>(part.record.flags8051 & 3u);
  const auto bytes = RunConfigBytes("Quavex", args, {word, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 4, 4);
  if (!bytes) return false;
  uint32_t low = 0;
  for (size_t i = 0; i < 4; ++i) low |= ((*bytes)[i] & 0xFFu) << (8 * i);
  TakeConfigWords({low, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  return true;
}

bool CDialog_Quavex::RunOptionDialog(settings::ProgramOptions& o, const settings::ProgramOptionContext& context) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const flows::ChipLayout part = ShownLayout();
  Unlock();
  // The options page alone: these parts have no CRC-8 check and no unique id.
  CDialogProgramOptionTab_Xezvol dlg(context.firmwareVersion, context.adapterVoltageMask,
                                     (part.record.flags8051 >> 8) & 0xFu, 0x4000, 0u, this);
  settings::TabbedOptions& r = dlg.Record();
  r.pageMask = 1;
  settings::PageOptions& p = r.options;
  FillPage(o, p, false);
  if (dlg.DoModal() != IDOK) return false;
  const settings::PageOptions& b = dlg.Record().options;
  TakePage(b, o, false);
  Lock();
  c.Pyzrel_suppy_power = b.supplyPower;
  c.Xezvol_program_option_crc8_verify = false;
  Unlock();
  return true;
}

}  // namespace quillon::families
