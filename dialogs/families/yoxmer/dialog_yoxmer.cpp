#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"

#include "dialogs/settings/options/dialog_small_options.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/tz_m55_offline.hpp"

namespace quillon::families {
namespace {

// The two banks of each side share the side's row of controls.
const RegionControls kRegionControls[kYxFileCount] = {
    {flows::kRegionAprom, IDC_YX_APROM_FILE, IDC_YX_APROM_PATH, IDC_YX_APROM_SIZE, IDC_YX_CHECK_APROM},
    {flows::kRegionAprom1, IDC_YX_APROM_FILE, IDC_YX_APROM_PATH, IDC_YX_APROM_SIZE, IDC_YX_CHECK_APROM1},
    {flows::kRegionApromNs, IDC_YX_APROMNS_FILE, IDC_YX_APROMNS_PATH, IDC_YX_APROMNS_SIZE, IDC_YX_CHECK_APROMNS},
    {flows::kRegionApromNs1, IDC_YX_APROMNS_FILE, IDC_YX_APROMNS_PATH, IDC_YX_APROMNS_SIZE, IDC_YX_CHECK_APROMNS1},
    {flows::kRegionLdrom, IDC_YX_LDROM_FILE, IDC_YX_LDROM_PATH, IDC_YX_LDROM_SIZE, IDC_YX_CHECK_LDROM},
    // The one-time words have no pages on the tabs.
    {flows::kRegionOtp, IDC_YX_OTP_FILE, IDC_YX_OTP_PATH, 0, IDC_YX_CHECK_OTP, false},
    {flows::kRegionExternalFlash, IDC_YX_SPIM_FILE, IDC_YX_SPIM_PATH, IDC_YX_SPIM_SIZE, IDC_YX_CHECK_SPIM},
    // The board's SPI flash shares the SPIM row; the radios say which it shows.
    {flows::kRegionExternalFlash1, IDC_YX_SPIM_FILE, IDC_YX_SPIM_PATH, IDC_YX_SPIM_SIZE, IDC_YX_CHECK_SPI},
};

constexpr TzM55NameLink kNameLinks[] = {
    {flows::kRegionAprom, 1022},         {flows::kRegionAprom1, 1022}, {flows::kRegionApromNs, 1023},
    {flows::kRegionApromNs1, 1023},      {flows::kRegionLdrom, 1024},  {flows::kRegionOtp, 1141},
    {flows::kRegionExternalFlash, 1362}, {kTzM55KeyRow, 1361},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Yoxmer, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Yoxmer::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Yoxmer::OnStart)
ON_BN_CLICKED(IDC_YX_APROM_FILE, &CDialog_Yoxmer::OnAprom)
ON_BN_CLICKED(IDC_YX_APROMNS_FILE, &CDialog_Yoxmer::OnApromNs)
ON_BN_CLICKED(IDC_YX_LDROM_FILE, &CDialog_Yoxmer::OnLdrom)
ON_BN_CLICKED(IDC_YX_OTP_FILE, &CDialog_Yoxmer::OnOtp)
ON_BN_CLICKED(IDC_YX_SPIM_FILE, &CDialog_Yoxmer::OnSpim)
ON_BN_CLICKED(IDC_TZM55_ROTPK_FILE, &CDialog_Yoxmer::OnRotpk)
ON_BN_CLICKED(IDC_TZM55_CHECK_KEY_STORE, &CDialog_Yoxmer::OnKeyChecks)
ON_BN_CLICKED(IDC_TZM55_ROTPK_LOCK, &CDialog_Yoxmer::OnKeyChecks)
ON_STN_CLICKED(IDC_TZM55_SPIM_SETTINGS, &CDialog_Yoxmer::OnExternalSettings)
ON_STN_CLICKED(IDC_TZM55_KS_OTPKEY, &CDialog_Yoxmer::OnKeyStoreOtpKeys)
ON_BN_CLICKED(IDC_YX_SPIM_MODE, &CDialog_Yoxmer::OnSpiMode)
ON_BN_CLICKED(IDC_YX_SPI_MODE, &CDialog_Yoxmer::OnSpiMode)
ON_BN_CLICKED(IDC_TZM55_MULTI_APROM, &CDialog_Yoxmer::OnMultiFileMode)
ON_BN_CLICKED(IDC_TZM55_MULTI_APROMNS, &CDialog_Yoxmer::OnMultiFileMode)
ON_BN_CLICKED(IDC_YX_APROM_BANK0, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_YX_APROM_BANK1, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_YX_APROMNS_BANK0, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_YX_APROMNS_BANK1, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Yoxmer::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Yoxmer::OnOptions)
ON_EN_KILLFOCUS(IDC_TZM55_APROM_OFFSET, &CDialog_Yoxmer::OnOffsetEdited)
ON_EN_KILLFOCUS(IDC_TZM55_APROMNS_OFFSET, &CDialog_Yoxmer::OnOffsetEdited)
END_MESSAGE_MAP()

CDialog_Yoxmer::CDialog_Yoxmer(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CTzM55Window(settings, projectPath, seriesId, displaySeriesId, kYoxmerTemplate,
                   flows::FamilyOfDialog("CDialog_Yoxmer"), kRegionControls, flows::YoxmerDefaultPartOf(seriesId),
                   flows::YoxmerDesign(), parent) {
  StartWorkerThread();
}

CDialog_Yoxmer::~CDialog_Yoxmer() { StopWorkerThread(); }

std::span<const TzM55NameLink> CDialog_Yoxmer::NameLinks() const { return kNameLinks; }

void CDialog_Yoxmer::OnExternalSettings() {
  Lock();
  const bool spi = SpiMode();
  const uint32_t pinSet = SpiPinSet();
  Unlock();
  if (!spi) return OnSpimSettings();
  CDialogSPI_SET dlg(this);
  dlg.m_nSpiSet = pinSet;
  if (dlg.DoModal() != IDOK) return;
  Lock();
  SetSpiPinSet(dlg.m_nSpiSet);
  Unlock();
}

void CDialog_Yoxmer::FillOfflineJob(flows::FamilyJob& job) const {
  flows::TzM55OfflineChoice choice;
  choice.adapterPro = m_adapter.pro != 0;
  choice.spimDeviceSize = FoundSpimSize();
  job.offline.family = choice;
}

}  // namespace quillon::families
