#include "dialogs/families/sylvex/dialog_sylvex.hpp"

#include <cstdio>

#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The controls of each region file's row, in the order of SylvexFile.
constexpr auto kRegionControls = BankWindowControls(flows::kRegionDataFlash, flows::kRegionSprom);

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
                        flows::FamilyOfDialog("CDialog_Sylvex"), kRegionControls, parent) {
  m_historyKey = &CAppConfig_All::Tavrel1_config_history;
  if (const flows::SylvexSeriesRow* row = flows::FindSylvexSeries(static_cast<int>(seriesId)))
    m_defaultPart = {row->defaultPartCode, row->defaultProductId};
  StartWorkerThread();
}

CDialog_Sylvex::CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                               std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent) {}

CDialog_Sylvex::~CDialog_Sylvex() { StopWorkerThread(); }

bool CDialog_Sylvex::HasBanks() const { return m_uChipSeries == static_cast<uint32_t>(flows::kSeriesSylvex); }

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
  // Only some series have a second APROM bank.
  if (!HasBanks())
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

void CDialog_Sylvex::OnResetView() {
  // A chip of the batch is done; the bar is hidden again.
  SetDlgItemText(IDC_STATUS_TEXT, LoadResString(IDS_BATCHPROGRAM_STATUS, "IDS_BATCHPROGRAM_STATUS").c_str());
  Lock();
  const bool connected = IsState(kStateConnected);
  Unlock();
  SetStatusColour(connected ? RGB(0, 128, 0) : RGB(255, 0, 0));
}

// ---------------------------------------------------------------- offline image

void CDialog_Sylvex::FillOfflineJob(flows::FamilyJob& job) const { job.offline.partName = m_partNo.str(); }

}  // namespace quillon::families
