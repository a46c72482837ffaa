#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"

#include "common/hex_bin_file.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {
namespace {

// The window's rows: LDROM, APROM, data flash, SPROM.
constexpr RegionControls kUzvarnControls[] = {
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionSprom, IDC_PV_SPROM_FILE, IDC_PV_SPROM_PATH, IDC_PV_SPROM_SIZE, IDC_PV_CHECK_SPROM},
};

const flows::PravexFamilyRow& RowOf(uint32_t seriesId) {
  const flows::PravexFamilyRow* row = flows::FindUzvarnRow(seriesId);
  return row ? *row : *flows::FindUzvarnRow(kSeriesUzvarn);
}

}  // namespace

CDialog_Uzvarn::CDialog_Uzvarn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogPravexGroup(settings, projectPath, seriesId, displaySeriesId, kUzvarnTemplate, RowOf(seriesId),
                         kUzvarnControls, parent) {
  m_historyKey = &CAppConfig_All::Wozrik_config_history;
  StartWorkerThread();
}

CDialog_Uzvarn::~CDialog_Uzvarn() { StopWorkerThread(); }

namespace {
// The protection selections and their settings.
struct Selection {
  int check;
  bool CAppConfig_All::*setting;
};
constexpr Selection kSelections[] = {{IDC_UZ_CHECK_OTP, &CAppConfig_All::Wozrik_program_otp},
                                     {IDC_UZ_CHECK_KPROM, &CAppConfig_All::Wozrik_program_kprom},
                                     {IDC_UZ_CHECK_SECURE_KEY, &CAppConfig_All::Wozrik_program_securekey}};
}  // namespace

BOOL CDialog_Uzvarn::OnInitDialog() {
  CDialogPravexGroup::OnInitDialog();
  for (const Selection& s : kSelections) CheckDlgButton(s.check, m_pConfig->*s.setting ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

UiProfile CDialog_Uzvarn::UiForState(StateId state) {
  UiProfile p = CDialogPravexGroup::UiForState(state);
  // As the region selections: a chip that answers, and no batch running.
  const bool open = (state == kStateCheckTarget || state == kStateConnected) && !m_batch;
  for (const Selection& s : kSelections) p.controls.emplace_back(s.check, open);
  return p;
}

void CDialog_Uzvarn::ReadWindowValues() {
  for (const Selection& s : kSelections) m_pConfig->*s.setting = IsDlgButtonChecked(s.check) == BST_CHECKED;
}

void CDialog_Uzvarn::AdjustOptions(flows::ProgramOptions& options) {
  const CAppConfig_All& c = *m_pConfig;
  options.unlockKey =
      std::array<uint32_t, 3>{c.Wozrik_program_option_key0, c.Wozrik_program_option_key1, c.Wozrik_program_option_key2};
  m_security = {};
  if (c.Wozrik_program_kprom) {
    m_security.kpromKey = std::array<uint32_t, 3>{c.Uzvarn_kprom_key0, c.Uzvarn_kprom_key1, c.Uzvarn_kprom_key2};
    m_security.kpromKeyErrorLimit = static_cast<uint32_t>(c.Uzvarn_kprom_kemax);
    m_security.kpromPowerOnLimit = static_cast<uint32_t>(c.Uzvarn_kprom_kpmax);
    m_security.kpromProtection = static_cast<uint8_t>(c.Uzvarn_kprom_keyen);
  }
  // The execute-only settings go with the CONFIG words.
  if (options.config) {
    m_security.xomWriteFlag = c.Wozrik_xom_write_flag;
    m_security.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2,
                              c.Wozrik_xom_setting3};
  }
  m_writeKey = c.Wozrik_program_securekey && !c.Wozrik_file_securekey.empty();
  m_writeOtp = c.Wozrik_program_otp && !c.Wozrik_file_otp.empty();
  m_keyFile = MFilePath(c.Wozrik_file_securekey, c.Wozrik_name_securekey);
  m_otpFile = MFilePath(c.Wozrik_file_otp, c.Wozrik_name_otp);
}

flows::ProgramOutcome CDialog_Uzvarn::RunProgram(const flows::ProgramRequest& request, const flows::ChipLayout& layout,
                                                 flows::FlowEvents& events) {
  Lock();
  flows::UzvarnSecurity security = m_security;
  const bool writeKey = m_writeKey, writeOtp = m_writeOtp;
  const MFilePath keyFile = m_keyFile, otpFile = m_otpFile;
  Unlock();
  if (writeKey) {
    std::vector<uint8_t> key(flows::IsVexlinKind(layout) ? 64 : 32, 0xFF);
    CString err;
    if (!KeyFileIO::LoadKeyFile(keyFile, key.data(), &err, static_cast<unsigned>(key.size())))
      throw CICEException(err.str(), 1);
    security.secureKey = std::move(key);
  }
  if (writeOtp) {
    CHexBinFile otp(flows::kUzvarnOtpSize);
    CString err;
    if (!otp.Load(otpFile, &err, 0xFF, 4) || otp.m_length > flows::kUzvarnOtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    security.otp = std::vector<uint8_t>(otp.m_data.begin(), otp.m_data.begin() + otp.m_length);
  }
  flows::ProgramRequest withRecords = request;
  for (flows::AreaWrite& a : flows::UzvarnSecurityAreas(security, layout, m_uChipSeries))
    withRecords.options.areas.push_back(std::move(a));
  return CDialogPravexGroup::RunProgram(withRecords, layout, events);
}

}  // namespace quillon::families
