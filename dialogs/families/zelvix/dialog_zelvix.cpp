#include "dialogs/families/zelvix/dialog_zelvix.hpp"

#include "flows/families/registry.hpp"
#include "flows/families/tz_m33_start.hpp"
#include "flows/families/zelvix_offline.hpp"

namespace quillon::families {
namespace {

// The two banks of each side share the side's row of controls.
const RegionControls kRegionControls[kZxFileCount] = {
    {flows::kRegionAprom, IDC_ZX_APROM_FILE, IDC_ZX_APROM_PATH, IDC_ZX_APROM_SIZE, IDC_ZX_CHECK_APROM},
    {flows::kRegionAprom1, IDC_ZX_APROM_FILE, IDC_ZX_APROM_PATH, IDC_ZX_APROM_SIZE, IDC_ZX_CHECK_APROM1},
    {flows::kRegionApromNs, IDC_ZX_APROMNS_FILE, IDC_ZX_APROMNS_PATH, IDC_ZX_APROMNS_SIZE, IDC_ZX_CHECK_APROMNS},
    {flows::kRegionApromNs1, IDC_ZX_APROMNS_FILE, IDC_ZX_APROMNS_PATH, IDC_ZX_APROMNS_SIZE, IDC_ZX_CHECK_APROMNS1},
    {flows::kRegionLdrom, IDC_ZX_LDROM_FILE, IDC_ZX_LDROM_PATH, IDC_ZX_LDROM_SIZE, IDC_ZX_CHECK_LDROM},
    {flows::kRegionDataFlash, IDC_ZX_DATA_FILE, IDC_ZX_DATA_PATH, IDC_ZX_DATA_SIZE, IDC_ZX_CHECK_DATA},
    // The one-time words have no pages on the tabs.
    {flows::kRegionOtp, IDC_ZX_OTP_FILE, IDC_ZX_OTP_PATH, 0, IDC_ZX_CHECK_OTP, false},
    {flows::kRegionExternalFlash, IDC_ZX_SPIM_FILE, IDC_ZX_SPIM_PATH, IDC_ZX_SPIM_SIZE, IDC_ZX_CHECK_SPIM},
    // The board's SPI flash shares the SPIM row; the radios say which it shows.
    {flows::kRegionExternalFlash1, IDC_ZX_SPIM_FILE, IDC_ZX_SPIM_PATH, IDC_ZX_SPIM_SIZE, IDC_ZX_CHECK_SPI},
};

// The template numbers the labels by row, the data flash's in the place
// the Yoxmer template gives the OTP row's.
constexpr TzM55NameLink kNameLinks[] = {
    {flows::kRegionAprom, 1022},
    {flows::kRegionAprom1, 1022},
    {flows::kRegionApromNs, 1023},
    {flows::kRegionApromNs1, 1023},
    {flows::kRegionLdrom, 1024},
    {flows::kRegionDataFlash, IDC_ZX_DATA_NAME},
    {flows::kRegionOtp, IDC_ZX_OTP_NAME},
    {flows::kRegionExternalFlash, IDC_ZX_SPIM_NAME},
    {kTzM55KeyRow, 1362},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Zelvix, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Zelvix::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Zelvix::OnStart)
ON_BN_CLICKED(IDC_ZX_APROM_FILE, &CDialog_Zelvix::OnAprom)
ON_BN_CLICKED(IDC_ZX_APROMNS_FILE, &CDialog_Zelvix::OnApromNs)
ON_BN_CLICKED(IDC_ZX_LDROM_FILE, &CDialog_Zelvix::OnLdrom)
ON_BN_CLICKED(IDC_ZX_DATA_FILE, &CDialog_Zelvix::OnDataFlash)
ON_BN_CLICKED(IDC_ZX_OTP_FILE, &CDialog_Zelvix::OnOtp)
ON_BN_CLICKED(IDC_ZX_SPIM_FILE, &CDialog_Zelvix::OnSpim)
ON_BN_CLICKED(IDC_ZX_SPIM_MODE, &CDialog_Zelvix::OnSpiMode)
ON_BN_CLICKED(IDC_ZX_SPI_MODE, &CDialog_Zelvix::OnSpiMode)
ON_BN_CLICKED(IDC_ZX_APROM_BANK0, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_ZX_APROM_BANK1, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_ZX_APROMNS_BANK0, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_ZX_APROMNS_BANK1, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_TZM55_MULTI_APROM, &CDialog_Zelvix::OnMultiFileMode)
ON_BN_CLICKED(IDC_TZM55_MULTI_APROMNS, &CDialog_Zelvix::OnMultiFileMode)
ON_BN_CLICKED(IDC_TZM55_ROTPK_FILE, &CDialog_Zelvix::OnRotpk)
ON_BN_CLICKED(IDC_TZM55_CHECK_KEY_STORE, &CDialog_Zelvix::OnKeyChecks)
ON_BN_CLICKED(IDC_TZM55_ROTPK_LOCK, &CDialog_Zelvix::OnKeyChecks)
ON_STN_CLICKED(IDC_TZM55_KS_OTPKEY, &CDialog_Zelvix::OnKeyStoreOtpKeys)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Zelvix::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Zelvix::OnOptions)
ON_MESSAGE(WM_MENUSELECT, &CDialog_Zelvix::OnMenuSelect)
ON_MESSAGE(WM_EXITMENULOOP, &CDialog_Zelvix::OnExitMenuLoop)
ON_EN_KILLFOCUS(IDC_TZM55_APROM_OFFSET, &CDialog_Zelvix::OnOffsetEdited)
ON_EN_KILLFOCUS(IDC_TZM55_APROMNS_OFFSET, &CDialog_Zelvix::OnOffsetEdited)
END_MESSAGE_MAP()

CDialog_Zelvix::CDialog_Zelvix(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CTzM55Window(settings, projectPath, seriesId, displaySeriesId, kZelvixTemplate,
                   flows::FamilyOfDialog("CDialog_Zelvix"), kRegionControls, flows::ZelvixDefaultPart(),
                   flows::ZelvixDesign(), parent) {
  StartWorkerThread();
}

CDialog_Zelvix::~CDialog_Zelvix() { StopWorkerThread(); }

std::span<const TzM55NameLink> CDialog_Zelvix::NameLinks() const { return kNameLinks; }

BOOL CDialog_Zelvix::OnInitDialog() {
  CTzM55Window::OnInitDialog();
  m_menuTip.Create(this);
  return TRUE;
}

LRESULT CDialog_Zelvix::OnMenuSelect(WPARAM item, LPARAM menu) {
  m_menuTip.OnMenuSelect(item, menu);
  return 0;
}

LRESULT CDialog_Zelvix::OnExitMenuLoop(WPARAM, LPARAM) {
  m_menuTip.Hide();
  return 0;
}

std::string CDialog_Zelvix::FamilyStartRefusal(const flows::StartSelection& selection) const {
  // The design's checks (execute-only regions, the boundary, the key store)
  // come first; the data flash only widens where a serial number may go.
  if (std::string refusal = CTzM55Window::FamilyStartRefusal(selection); !refusal.empty()) return refusal;
  // An erase alone writes no serial number: its place is not checked.
  const CAppConfig_All& c = *m_pConfig;
  if (!selection.program || !c.TavrelM55_program_option_sn_write || !m_layout.productId) return {};
  return flows::TzM33SerialRangeRefusal(ProgramLayout(), c.TavrelM55_program_option_sn_address);
}

void CDialog_Zelvix::FillOfflineJob(flows::FamilyJob& job) const {
  flows::ZelvixOfflineChoice choice;
  choice.adapterPro = m_adapter.pro != 0;
  job.offline.family = choice;
}

}  // namespace quillon::families
