#include "dialogs/families/voice/dialog_voice.hpp"

#include <algorithm>
#include <cstdio>

#include "dialogs/families/config_history.hpp"
#include "flows/families/registry.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The rows in the record's order: APROM, then the board's SPI flash.
constexpr RegionControls kVoiceControls[] = {
    {flows::kRegionAprom, IDC_VC_APROM_FILE, IDC_VC_APROM_PATH, IDC_VC_APROM_SIZE, IDC_VC_CHECK_APROM},
    {flows::kRegionExternalFlash, IDC_VC_SPI_FILE, IDC_VC_SPI_PATH, IDC_VC_SPI_SIZE, IDC_VC_CHECK_SPI},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialogVoiceEx, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialogVoiceEx::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialogVoiceEx::OnStart)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialogVoiceEx::OnSetting)
ON_BN_CLICKED(IDC_VC_APROM_FILE, &CDialogVoiceEx::OnAprom)
ON_BN_CLICKED(IDC_VC_SPI_FILE, &CDialogVoiceEx::OnSpi)
ON_BN_CLICKED(IDC_VC_KEY_LIST, &CDialogVoiceEx::OnKeyList)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialogVoiceEx::OnOptions)
ON_COMMAND_RANGE(ID_VC_CHANNEL_FIRST, ID_VC_CHANNEL_LAST, &CDialogVoiceEx::OnSelectChannel)
ON_COMMAND(ID_VC_BOOT_SPI, &CDialogVoiceEx::OnBootSpi)
ON_COMMAND(ID_VC_UPLOAD_SPI, &CDialogVoiceEx::OnUploadSpiFlash)
ON_COMMAND(ID_VC_PROGRAM_CONFIGURATION, &CDialogVoiceEx::OnProgramConfiguration)
ON_COMMAND(ID_VC_EXPORT_FRM, &CDialogVoiceEx::OnExportFrm)
ON_COMMAND(ID_VC_EXPORT_FRM_SPI, &CDialogVoiceEx::OnExportFrmWithSpi)
END_MESSAGE_MAP()

CDialogVoiceEx::CDialogVoiceEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, UINT templateId, const char* dialogClass, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(dialogClass), kVoiceControls, parent) {
  // Both series keep the one history of the klozar_ block: the CONFIG word
  // and the four words after it.
  m_historyKey = &CAppConfig_All::klozar_config_history;
  // Until a chip is identified the window works for the series' first part.
  m_defaultPart = PartGroup{0, seriesId == flows::kSeriesHaxvel ? 0x0B320001u : 0x0B200001u};
  // Batch programming is chosen in the program configuration, never asked at
  // a Start.
  m_bBatchQuestionSuppressed = 1;
  m_programFromOffset = seriesId == flows::kSeriesHaxvel;
  // "< Offline Config >" offers no word of its own until the adapter's image
  // is read: a choice of it before then writes only erased words.
  m_adapterConfig.fill(0xFFFFFFFFu);
}

void CDialogVoiceEx::OnCancel() {
  std::fputs("On Close\n", stdout);
  std::fflush(stdout);
  CFlowFamilyDialog::OnCancel();
}

void CDialogVoiceEx::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_VC_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_VC_NAME_SPI, m_linkNames[1]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialogVoiceEx::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  // The words past the fourth come from the newest history entry as well;
  // without a history the texts stay empty until words are chosen or read.
  Lock();
  const std::vector<ConfigSet> rows = HistorySets();
  for (size_t i = 0; i < Variant().configWords && i < kConfigTexts; ++i)
    if (rows.empty())
      m_configText[i] = "";
    else if (i >= 4)
      m_configText[i] = text::SafeFormat("0x%08X", rows.front()[i]).c_str();
  Unlock();
  FillConfigHistory();
  AddVoiceMenus();
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

CDialogVoiceEx::ConfigSet CDialogVoiceEx::ShownConfigSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  for (size_t i = 0; i < std::min(ConfigWordsCarried(), words.size()); ++i)
    if (!CString(m_configText[i]).Trim().IsEmpty()) words[i] = ParseConfigText(m_configText[i].str());
  return words;
}

std::array<uint32_t, 4> CDialogVoiceEx::ConfigToProgram() const {
  const ConfigSet shown = ShownConfigSet();
  return {shown[0], shown[1], shown[2], shown[3]};
}

std::vector<uint32_t> CDialogVoiceEx::ConfigTailToProgram() const {
  // A Start with Config writes the words the window shows: the CONFIG word
  // and the information words after it (the Klozar area holds five).
  const ConfigSet shown = ShownConfigSet();
  std::vector<uint32_t> tail;
  for (size_t i = 4; i < Variant().configWords && i < kConfigTexts; ++i) tail.push_back(shown[i]);
  return tail;
}

size_t CDialogVoiceEx::ConfigWordsCarried() const { return std::min<size_t>(Variant().configWords, kConfigTexts); }

std::string CDialogVoiceEx::ChipInfoText(bool) const {
  return "APROM " + SizeString(m_layout.record.aprom.size) + "; RAM " + SizeString(m_layout.ramSize) + m_chipSpiLine;
}

CDialog_HaxvelEx::CDialog_HaxvelEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                   uint32_t displaySeriesId, CWnd* parent)
    : CDialogVoiceEx(settings, projectPath, seriesId, displaySeriesId, kHaxvelTemplate, "CDialog_HaxvelEx", parent) {
  StartWorkerThread();
}

CDialog_HaxvelEx::~CDialog_HaxvelEx() { StopWorkerThread(); }

CDialog_KlozarEx::CDialog_KlozarEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                   uint32_t displaySeriesId, CWnd* parent)
    : CDialogVoiceEx(settings, projectPath, seriesId, displaySeriesId, kKlozarTemplate, "CDialog_KlozarEx", parent) {
  StartWorkerThread();
}

CDialog_KlozarEx::~CDialog_KlozarEx() { StopWorkerThread(); }

}  // namespace quillon::families
