#include "dialogs/families/common/bank_window.hpp"

#include <cstdio>

#include "catalogue/lookup.hpp"
#include "dialogs/families/common/tabbed_options.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

constexpr std::array<uint32_t, 4> kErasedConfig{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};

}  // namespace

BEGIN_MESSAGE_MAP(CBankWindow, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CBankWindow::OnConnect)
ON_BN_CLICKED(IDC_SY_START, &CBankWindow::OnStart)
ON_BN_CLICKED(IDC_SY_APROM_FILE, &CBankWindow::OnAprom)
ON_BN_CLICKED(IDC_SY_DFLASH_FILE, &CBankWindow::OnDataFlash)
ON_BN_CLICKED(IDC_SY_LDROM_FILE, &CBankWindow::OnLdrom)
ON_BN_CLICKED(IDC_SY_SPROM_FILE, &CBankWindow::OnSprom)
ON_EN_KILLFOCUS(IDC_SY_SPROM_LAST_BYTE, &CBankWindow::OnSpromLastByte)
ON_BN_CLICKED(IDC_SY_BANK0, &CBankWindow::OnBank)
ON_BN_CLICKED(IDC_SY_BANK1, &CBankWindow::OnBank)
ON_BN_CLICKED(IDC_SY_MULTI_FILE, &CBankWindow::OnMultiFileMode)
ON_EN_KILLFOCUS(IDC_SY_OFFSET, &CBankWindow::OnOffsetEdited)
ON_BN_CLICKED(IDC_SY_CHECK_APROM, &CBankWindow::OnProgramSelection)
ON_BN_CLICKED(IDC_SY_CHECK_BANK1, &CBankWindow::OnProgramSelection)
ON_BN_CLICKED(IDC_SY_CHECK_DFLASH, &CBankWindow::OnProgramSelection)
ON_BN_CLICKED(IDC_SY_CHECK_LDROM, &CBankWindow::OnProgramSelection)
ON_BN_CLICKED(IDC_SY_CHECK_SPROM, &CBankWindow::OnProgramSelection)
ON_BN_CLICKED(IDC_SY_CHECK_CONFIG, &CBankWindow::OnProgramSelection)
ON_STN_CLICKED(IDC_SY_OPTIONS, &CBankWindow::OnOptions)
END_MESSAGE_MAP()

CBankWindow::CBankWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                         uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                         std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent) {}

CBankWindow::~CBankWindow() { StopWorkerThread(); }

void CBankWindow::StateConnect() {
  // The identification looks the part up as the window's check-PID flag is.
  m_desc.checkPid = CheckPid();
  CFlowFamilyDialog::StateConnect();
}

// ---------------------------------------------------------------- window

void CBankWindow::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SY_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_SY_NAME_DFLASH, m_linkNames[1]);
  DDX_Control(dx, IDC_SY_NAME_LDROM, m_linkNames[2]);
  DDX_Control(dx, IDC_SY_NAME_SPROM, m_linkNames[3]);
  DDX_Control(dx, IDC_SY_OPTIONS, m_linkOptions);
  DDX_Control(dx, IDC_SY_SPROM_LAST_BYTE, m_spromLastByteEdit);
}

BOOL CBankWindow::OnInitDialog() {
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
  InitFamilyParts();
  FinishInitLayout();
  return TRUE;
}

void CBankWindow::OnResetView() {
  // A chip of the batch is done; the bar is hidden again.
  SetDlgItemText(IDC_STATUS_TEXT, LoadResString(IDS_BATCHPROGRAM_STATUS, "IDS_BATCHPROGRAM_STATUS").c_str());
  Lock();
  const bool connected = IsState(kStateConnected);
  Unlock();
  SetStatusColour(connected ? RGB(0, 128, 0) : RGB(255, 0, 0));
}

// ---------------------------------------------------------------- offline image

void CBankWindow::FillOfflineJob(flows::FamilyJob& job) const { job.offline.partName = m_partNo.str(); }

// ---------------------------------------------------------------- CONFIG words and options

std::string CBankWindow::StartConfigWarning(bool program) const {
  if (!program) return {};
  // The words as the user sees them; an open chip after programming is worth a look.
  return SecurityLockWarning(ShownConfigWords(3));
}

std::array<uint32_t, 4> CBankWindow::LayoutConfigWords(bool configSelected) const {
  std::array<uint32_t, 4> words = m_layout.config;
  words[3] = 0xFFFFFFFFu;
  const bool partialErase = (m_pConfig->*m_series.keys->partialErase);
  if (!partialErase || configSelected) words = kErasedConfig;
  if (configSelected && (m_pConfig->*m_series.keys->write))
    for (size_t i = 0; i < 3; ++i) words[i] = ParseConfigText(m_configText[i].str());
  return words;
}

uint32_t CBankWindow::ConnectReadFunction(bool readBack) const {
  return MarginReadFunction(MarginReadMode(), readBack);
}

bool CBankWindow::RunOptionDialog(::quillon::settings::ProgramOptions& o,
                                  const ::quillon::settings::ProgramOptionContext& context) {
  // The tabbed options; the margin-read page joins them where the family offers it.
  int mode = MarginReadMode();
  if (!RunTavrelTabbedOptions(this, o, context, MarginReadOffered(), mode)) return false;
  SetMarginReadMode(mode);
  return true;
}

}  // namespace quillon::families
