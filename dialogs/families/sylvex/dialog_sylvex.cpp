#include "dialogs/families/sylvex/dialog_sylvex.hpp"

#include <cstdio>

#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "link/ice_m0.hpp"
#include "platform/ui/safe_format.hpp"
#include "platform/ui/string_ids.hpp"
#include "platform/ui/string_table.hpp"

namespace quillon::families {
namespace {

// The settings block of the group; the Cortex-M23 series run their own algorithms.
// 1.8 to 5.0 V, and the supply may stay off.
const FamilyKeys kKeys = QUILLON_FAMILY_KEYS(axmoor_, TavrelM0_algorithm, TavrelM0_algorithm_rnd, 3300, 0x100010,
                                             0x0100000Fu);
const FamilyKeys kKeysM23 = QUILLON_FAMILY_KEYS(axmoor_, TavrelM23_algorithm, TavrelM23_algorithm_rnd, 3300, 0x100010,
                                                0x0100000Fu);

const FamilyKeys& SeriesKeys(uint32_t seriesId) {
  switch (seriesId) {
    case flows::kSeriesCrozen:
    case flows::kSeriesWiltrax:
    case flows::kSeriesOrzmel: return kKeysM23;
    default: return kKeys;
  }
}

// One row per region file of the window, in the order of SylvexFile.
const RegionFileRow kRegionFiles[kFileCount] = {
    {flows::kRegionAprom, "APROM", IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_APROM,
     0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom, &CAppConfig_All::axmoor_program_aprom, true, "<APROM>",
     &CAppConfig_All::axmoor_name_aprom},
    {flows::kRegionDataFlash, "Data Flash", IDC_SY_DFLASH_FILE, IDC_SY_DFLASH_PATH, IDC_SY_DFLASH_SIZE,
     IDC_SY_CHECK_DFLASH, 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_nvm, &CAppConfig_All::axmoor_program_nvm, false, "<DATA>",
     &CAppConfig_All::axmoor_name_nvm, "DATA"},
    {flows::kRegionLdrom, "LDROM", IDC_SY_LDROM_FILE, IDC_SY_LDROM_PATH, IDC_SY_LDROM_SIZE, IDC_SY_CHECK_LDROM,
     0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_ldrom, &CAppConfig_All::axmoor_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::axmoor_name_ldrom},
    {flows::kRegionSprom, "SPROM", IDC_SY_SPROM_FILE, IDC_SY_SPROM_PATH, IDC_SY_SPROM_SIZE, IDC_SY_CHECK_SPROM, 0x800,
     IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING", &CAppConfig_All::axmoor_file_sprom,
     &CAppConfig_All::axmoor_program_sprom, false, "<SPROM>",
     &CAppConfig_All::axmoor_name_sprom},
    {flows::kRegionAprom1, "APROM BANK1", IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_BANK1,
     0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom_bank1, &CAppConfig_All::axmoor_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::axmoor_name_aprom_bank1},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Sylvex, CFlowFamilyDialog)
  ON_BN_CLICKED(IDC_CONNECT, &CDialog_Sylvex::OnConnect)
  ON_BN_CLICKED(IDC_SY_START, &CDialog_Sylvex::OnStart)
  ON_BN_CLICKED(IDC_SY_APROM_FILE, &CDialog_Sylvex::OnAprom)
  ON_BN_CLICKED(IDC_SY_DFLASH_FILE, &CDialog_Sylvex::OnDataFlash)
  ON_BN_CLICKED(IDC_SY_LDROM_FILE, &CDialog_Sylvex::OnLdrom)
  ON_BN_CLICKED(IDC_SY_SPROM_FILE, &CDialog_Sylvex::OnSprom)
  ON_BN_CLICKED(IDC_SY_SETTING, &CDialog_Sylvex::OnSetting)
  ON_EN_KILLFOCUS(IDC_SY_SPROM_LAST_BYTE, &CDialog_Sylvex::OnSpromLastByte)
  ON_BN_CLICKED(IDC_SY_BANK0, &CDialog_Sylvex::OnBank)
  ON_BN_CLICKED(IDC_SY_BANK1, &CDialog_Sylvex::OnBank)
  ON_BN_CLICKED(IDC_SY_MULTI_FILE, &CDialog_Sylvex::OnMultiFileMode)
  ON_EN_KILLFOCUS(IDC_SY_OFFSET, &CDialog_Sylvex::OnOffsetEdited)
  ON_BN_CLICKED(IDC_SY_CHECK_APROM, &CDialog_Sylvex::OnProgramSelection)
  ON_BN_CLICKED(IDC_SY_CHECK_BANK1, &CDialog_Sylvex::OnProgramSelection)
  ON_BN_CLICKED(IDC_SY_CHECK_DFLASH, &CDialog_Sylvex::OnProgramSelection)
  ON_BN_CLICKED(IDC_SY_CHECK_LDROM, &CDialog_Sylvex::OnProgramSelection)
  ON_BN_CLICKED(IDC_SY_CHECK_SPROM, &CDialog_Sylvex::OnProgramSelection)
  ON_BN_CLICKED(IDC_SY_CHECK_CONFIG, &CDialog_Sylvex::OnProgramSelection)
  ON_STN_CLICKED(IDC_SY_OPTIONS, &CDialog_Sylvex::OnOptions)
  ON_MESSAGE(WM_HOTKEY, &CDialog_Sylvex::OnHotKey)
END_MESSAGE_MAP()

CDialog_Sylvex::CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kSylvexTemplate,
                        flows::SylvexDescription(static_cast<int>(seriesId)), SeriesKeys(seriesId), kRegionFiles,
                        parent) {
  m_historyKey = &CAppConfig_All::Tavrel1_config_history;
  if (seriesId == static_cast<uint32_t>(flows::kSeriesCrozen)) {
    // A Lyxen part ('J') of the Crozen series runs the Lyxen algorithms: once it
    // is identified, both runners are loaded again before anything is downloaded.
    auto identify = m_desc.identify;
    m_desc.identify = [this, identify](CICE& ice, const flows::FamilyDescription& d, flows::ChipLayout& out) {
      flows::IdentifyResult id = identify(ice, d, out);
      if (id.identity == flows::Identity::Belongs && out.record.variant == 'J')
        flows::LoadAlgorithmFiles(ice, m_algorithms, ProgramFile(m_pConfig->lyxen_algorithm_rnd),
                                  ProgramFile(m_pConfig->lyxen_algorithm));
      return id;
    };
  }
  if (const flows::SylvexSeriesRow* row = flows::FindSylvexSeries(static_cast<int>(seriesId)))
    m_defaultPart = {row->defaultPartCode, row->defaultProductId};
  StartWorkerThread();
}

CDialog_Sylvex::~CDialog_Sylvex() { StopWorkerThread(); }

std::unique_ptr<CICE> CDialog_Sylvex::NewAdapter() const {
  using namespace flows;
  switch (m_uChipSeries) {
    case kSeriesBrixol:
    case kSeriesWiltrax: return std::make_unique<CICE_Brixol<CICE_M0_Cache>>();
    case kSeriesRizvol:
    case kSeriesQuorvane: return std::make_unique<CICE_Rizvol<CICE_M0_Cache>>();
    case kSeriesCrozen: return std::make_unique<CICE_Crozen<CICE_M0_Cache>>();
    case kSeriesOrzmel: {
      auto ice = std::make_unique<CICE_Orzmel<CICE_M0_Cache>>();
      ice->SetPeripheralBase(0x50000000u);
      return ice;
    }
    default: return std::make_unique<CICE_Sylvex<CICE_M0_Cache>>();
  }
}

bool CDialog_Sylvex::LockedAfterProgram(const std::array<uint32_t, 4>& c) const {
  const flows::SylvexSeriesRow* row = flows::FindSylvexSeries(static_cast<int>(m_uChipSeries));
  return row && ((c[0] & row->lockMask) != row->lockMask || (row->lockByConfig2 && (c[2] & 0x5Au) != 0x5Au));
}

// ---------------------------------------------------------------- window

void CDialog_Sylvex::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SY_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_SY_NAME_DFLASH, m_linkNames[1]);
  DDX_Control(dx, IDC_SY_NAME_LDROM, m_linkNames[2]);
  DDX_Control(dx, IDC_SY_NAME_SPROM, m_linkNames[3]);
  DDX_Control(dx, IDC_SY_OPTIONS, m_linkOptions);
  DDX_Control(dx, IDC_SY_SPROM_LAST_BYTE, m_spromLastByteEdit);
}

BOOL CDialog_Sylvex::OnInitDialog() {
  CDialogMain::OnInitDialog();
  // The file-name labels look like labels; Options is a link. The version text
  // stays a plain text: a link would keep the width of its first text.
  for (CHyperLink& link : m_linkNames) {
    link.SetUnderline(0);
    link.SetColours(0, 0, 0);
  }
  m_linkOptions.SetUnderline(1);
  m_linkOptions.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  // The template's sizes stay: the layout fits the window around them.
  for (CHyperLink* link : {&m_linkNames[0], &m_linkNames[1], &m_linkNames[2], &m_linkNames[3], &m_linkOptions})
    link->SetAutoSize(false);
  InitFamilyWindow();
  GreyWorkerCommands();
  // The CONFIG words start as the newest history row.
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu});
  if (ConfigWordsShown() < 3)
    if (CWnd* w = GetDlgItem(IDC_SY_CONFIG2)) w->ShowWindow(SW_HIDE);
  FillConfigHistory();
  ShowSpromLastByte();
  // Only the Sylvex series has a second APROM bank.
  if (m_uChipSeries != static_cast<uint32_t>(flows::kSeriesSylvex))
    for (int id : {IDC_SY_BANK0, IDC_SY_BANK1, IDC_SY_CHECK_BANK1})
      if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  ShowBank();
  // "Disconnected" reads red until a chip answers.
  SetStatusColour(RGB(255, 0, 0));
  if (m_uChipSeries == flows::kSeriesSylvex) ReadSpiFlashIni();
  FinishInitLayout();
  RegisterTestKeys();
  return TRUE;
}

COLORREF CDialog_Sylvex::StatusColour(StateId state) {
  switch (state) {
    case kStateConnect:
    case kStateConnected:
    case kStateProgram:
    case kStateEraseChip:
    case kStateWriteConfig: m_targetConnected = true; break;
    case kStateReadAdapterData:
    case kStateCreateOffline: break;  // on the chip's state or the adapter's
    default: m_targetConnected = false; break;
  }
  // The progress bar shows while an operation runs.
  const bool operation = state == kStateConnect || state == kStateProgram || state == kStateEraseChip ||
                         state == kStateWriteConfig || state == kStateReadAdapterData || state == kStateCreateOffline;
  const bool red = !m_ice || !m_targetConnected || (m_batch && operation);
  return red ? RGB(255, 0, 0) : RGB(0, 128, 0);
}

void CDialog_Sylvex::OnResetView() {
  // A chip of the batch is done; the bar is hidden again.
  SetDlgItemText(IDC_STATUS_TEXT, LoadResString(IDS_BATCHPROGRAM_STATUS, "IDS_BATCHPROGRAM_STATUS").c_str());
  Lock();
  const bool connected = IsState(kStateConnected);
  Unlock();
  SetStatusColour(connected ? RGB(0, 128, 0) : RGB(255, 0, 0));
}

// ---------------------------------------------------------------- offline image

const flows::OfflineFamilyTable& CDialog_Sylvex::OfflineTable() const { return flows::SylvexOfflineTable(); }

flows::OfflinePlan CDialog_Sylvex::PlanOffline(OfflineBuild& b) {
  const CAppConfig_All& c = *m_pConfig;
  flows::SylvexOfflineInput in;
  in.seriesId = static_cast<int>(m_uChipSeries);
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  Lock();
  in.chip = ProgramLayout();
  in.chipRead = m_layout.productId != 0;
  in.partName = m_partNo.str();
  in.programConfig = m_programConfig;
  in.config = m_layout.config;
  const PartGroup part = m_defaultPart;
  Unlock();
  if (!in.chipRead) {
    // Without a chip the window's part places the regions.
    ChipFlashInfo record{};
    if (LookupPartInfo(part.productId, part.partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, CheckPid()) == 0) {
      in.chip.record = record;
      flows::LayoutFromRecord(record, in.chip);
    }
  }
  in.regions = b.request.images;
  in.spromLastByte = b.request.options.spromLastByte.value_or(0xFF);
  in.resetAfter = c.axmoor_program_option_reset_after_program;
  in.offlineAuto = c.axmoor_program_option_offline_auto;
  in.serialNumber = c.axmoor_program_option_serial_number;
  in.partialErase = c.axmoor_program_option_offline_specific_program;
  in.snStart = c.axmoor_program_option_sn_start;
  in.snAddress = c.axmoor_program_option_sn_address;
  Lock();
  in.directProgramming = m_directProgramming;
  in.powerOffAfter = m_powerOffAfterDisconnect;
  Unlock();
  in.common = b.common;
  return flows::PlanSylvexOffline(in);
}

}  // namespace quillon::families
