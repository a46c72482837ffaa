#include "dialogs/families/gorzak/dialog_gorzak.hpp"

#include "flows/family_job.hpp"

namespace quillon::families {
namespace {

constexpr RegionControls kGorzakControls[] = {
    // The key is written whole into the chip; it has no pages of its own to show.
    {flows::kRegionSecureKey, IDC_GZ_KEY_FILE, IDC_GZ_KEY_PATH, IDC_GZ_KEY_SIZE, IDC_GZ_CHECK_KEY, false},
    {flows::kRegionExternalFlash, IDC_GZ_EXT_FILE, IDC_GZ_EXT_PATH, IDC_GZ_EXT_SIZE, IDC_GZ_CHECK_EXT},
};

const ExtFlashRow kGorzakExtRow{kGorzakControls[1],
                                IDC_GZ_EXT_START,
                                IDC_GZ_EXT_READ_SIZE,
                                1285,
                                1286,
                                &CAppConfig_All::cazmir_ext_address,
                                &CAppConfig_All::cazmir_ext_size,
                                &CAppConfig_All::cazmir_ext_bigendian};

}  // namespace

CDialog_Gorzak::CDialog_Gorzak(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CExtFlashGroupWindow(settings, projectPath, seriesId, displaySeriesId, kGorzakTemplate, flows::GorzakGroup(),
                           kGorzakControls, kGorzakExtRow, parent) {
  m_historyKey = &CAppConfig_All::Gorzak_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Gorzak::~CDialog_Gorzak() { StopWorkerThread(); }

void CDialog_Gorzak::SetSpiChannel(int channel) {
  if (channel != 0 && channel != 1) return;
  Lock();
  m_spiChannel = channel;
  Unlock();
}

void CDialog_Gorzak::FillJob(flows::FamilyJob& job) const {
  CExtFlashGroupWindow::FillJob(job);
  job.family = flows::GorzakJobChoice{m_spiChannel};
}

}  // namespace quillon::families
