#include "dialogs/families/fyndor/dialog_fyndor.hpp"

#include "flows/family_job.hpp"

namespace quillon::families {
namespace {

constexpr RegionControls kFyndorControls[] = {
    kTazrenRegionControls[kTzFileLdrom],
    kTazrenRegionControls[kTzFileAprom],
    kTazrenRegionControls[kTzFileDataFlash],
    {flows::kRegionExternalFlash, IDC_FY_SPI_FILE, IDC_FY_SPI_PATH, IDC_FY_SPI_SIZE, IDC_FY_CHECK_SPI},
};

const ExtFlashRow kFyndorSpiRow{kFyndorControls[3], IDC_FY_SPI_START, IDC_FY_SPI_READ_SIZE, 1285, 1286,
                                &CAppConfig_All::Wozrik_spi_address, &CAppConfig_All::Wozrik_spi_size,
                                &CAppConfig_All::Wozrik_spi_bigendian,
                                // The start goes on a 4-byte step.
                                ~3u};

}  // namespace

CDialog_Fyndor::CDialog_Fyndor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CExtFlashGroupWindow(settings, projectPath, seriesId, displaySeriesId, kFyndorTemplate, flows::FyndorGroup(),
                           kFyndorControls, kFyndorSpiRow, parent) {
  m_historyKey = &CAppConfig_All::Wozrik_config_history;
  if (const flows::FyndorSeriesRow* row = flows::FindFyndorSeries(seriesId)) m_spiIndex = row->spiIndex;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Fyndor::~CDialog_Fyndor() { StopWorkerThread(); }

void CDialog_Fyndor::SetSpiIndex(int index) {
  const flows::FyndorSeriesRow* row = flows::FindFyndorSeries(m_uChipSeries);
  if ((row && row->spiIndexFixed) || index < 0 || index > 2) return;
  Lock();
  m_spiIndex = index;
  Unlock();
}

void CDialog_Fyndor::FillJob(flows::FamilyJob& job) const {
  CExtFlashGroupWindow::FillJob(job);
  job.spiPinSet = static_cast<uint32_t>(m_spiIndex);
}

}  // namespace quillon::families
