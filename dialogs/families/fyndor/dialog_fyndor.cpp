#include "dialogs/families/fyndor/dialog_fyndor.hpp"

#include <iterator>

#include "dialogs/families/common/spi_flash_menu.hpp"
#include "flows/families/board_flash_run.hpp"
#include "flows/family_job.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

constexpr RegionControls kFyndorControls[] = {
    kTazrenRegionControls[kTzFileLdrom],
    kTazrenRegionControls[kTzFileAprom],
    kTazrenRegionControls[kTzFileDataFlash],
    {flows::kRegionExternalFlash, IDC_FY_SPI_FILE, IDC_FY_SPI_PATH, IDC_FY_SPI_SIZE, IDC_FY_CHECK_SPI},
};

constexpr size_t kFyndorSpiFile = 3;

const ExtFlashRow kFyndorSpiRow{kFyndorControls[kFyndorSpiFile], IDC_FY_SPI_START, IDC_FY_SPI_READ_SIZE, 1285, 1286,
                                &CAppConfig_All::Wozrik_spi_address, &CAppConfig_All::Wozrik_spi_size,
                                &CAppConfig_All::Wozrik_spi_bigendian,
                                // The start goes on a 4-byte step.
                                ~3u,
                                // The labels end in "0x": the digits alone.
                                "%08X"};

// The pin sets of the board's SPI flash, by index.
constexpr const char* kSpiPinSets[] = {"SPI0(PA5, 3, 4, 6)", "SPI0(PC12, 10, 11, 7)", "SPI2(PA10, 8, 7, 9)"};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Fyndor, CExtFlashGroupWindow)
ON_COMMAND_RANGE(8045, 8047, &CDialog_Fyndor::OnSpiPinSet)
END_MESSAGE_MAP()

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

BOOL CDialog_Fyndor::OnInitDialog() {
  CExtFlashGroupWindow::OnInitDialog();
  if (InsertSpiFlashMenu(*this, kSpiPinSets)) CheckDeviceMenuItem(SpiIndex());
  return TRUE;
}

void CDialog_Fyndor::OnSpiPinSet(UINT command) { SelectSpiPinSet(SpiFlashMenuIndex(command)); }

void CDialog_Fyndor::SelectSpiPinSet(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kSpiPinSets))) return;
  Lock();
  m_spiIndex = index;
  // A connected chip is identified again: the pin set decides what the SPI
  // flash algorithm finds.
  if (GetState() == kStateConnected) RequestState(kStateConnect);
  Unlock();
  CheckDeviceMenuItem(index);
}

CString CDialog_Fyndor::ProgramFilesRefusal(bool program) const {
  const CString refusal = CExtFlashGroupWindow::ProgramFilesRefusal(program);
  return program ? OfflineDataFlashRefusal(refusal) : refusal;
}

void CDialog_Fyndor::FillJob(flows::FamilyJob& job) const {
  CExtFlashGroupWindow::FillJob(job);
  job.spiPinSet = static_cast<uint32_t>(m_spiIndex);
}

void CDialog_Fyndor::FillConnectJob(flows::FamilyJob& job) const {
  CExtFlashGroupWindow::FillConnectJob(job);
  job.spiPinSet = static_cast<uint32_t>(m_spiIndex);
}

void CDialog_Fyndor::ChipConnected() {
  const flows::BoardFlashFindings* found = flows::BoardFlashAtConnect(m_session.FamilySteps());
  Lock();
  m_spiFlashSize = found ? found->flashSize : 0;
  if (found && found->read) m_onBoard[flows::kRegionExternalFlash] = *found->read;
  Unlock();
}

void CDialog_Fyndor::RegionFileTaken(int file) {
  CExtFlashGroupWindow::RegionFileTaken(file);
  // The board flash is read as far as its file reaches (none: nothing); a
  // big-endian file reaches to its last whole word.
  Lock();
  const CHexBinFile& image = m_files[kFyndorSpiFile].image;
  uint32_t size = image.IsLoaded() ? static_cast<uint32_t>(image.m_length) : 0;
  if (m_pConfig->Wozrik_spi_bigendian) size = static_cast<uint32_t>((uint64_t(size) + 3) & ~uint64_t(3));
  m_pConfig->Wozrik_spi_size = size;
  Unlock();
  SetDlgItemText(IDC_FY_SPI_READ_SIZE, text::SafeFormat(kFyndorSpiRow.fieldFormat, size).c_str());
}

std::string CDialog_Fyndor::FileSizeText(int, const CHexBinFile& image, uint32_t length) const {
  return ui::FormatRes(IDS_PS_CHECKSUM_CRC32_PX, "IDS_PS_CHECKSUM_CRC32_PX", SizeString(length),
                       image.m_checksum & 0xFFFFu, image.m_crc32)
      .str();
}

std::string CDialog_Fyndor::ChipInfoText(bool withIds) const {
  return flows::FyndorChipInfoText(m_layout, m_spiFlashSize, withIds);
}

}  // namespace quillon::families
