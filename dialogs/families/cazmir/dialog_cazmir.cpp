#include "dialogs/families/cazmir/dialog_cazmir.hpp"

#include <algorithm>

#include "common/hex_text.hpp"
#include "dialogs/families/common/spi_flash_menu.hpp"
#include "flows/family_job.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The group's rows and the external flash's.
constexpr RegionControls kCazmirControls[] = {
    kTazrenRegionControls[kTzFileLdrom],
    kTazrenRegionControls[kTzFileAprom],
    kTazrenRegionControls[kTzFileDataFlash],
    {flows::kRegionExternalFlash, IDC_CZ_EXT_FILE, IDC_CZ_EXT_PATH, IDC_CZ_EXT_SIZE, IDC_CZ_CHECK_EXT},
};

// The edits show their values as "0x%08X": the prefix is the window's own.
uint32_t ParseHex(std::string text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text.substr(0, 24)), 0xFFFFFFFFu));
}

// The SPI interface menu of each series: the items by interface index (null:
// the series has no such interface) and the index marked when the window
// opens (kCurrent: the one the window holds; kNone: none).
constexpr int kCurrent = -1, kNone = -2;
struct SpiMenu {
  uint32_t seriesId;
  const char* items[7];
  int marked;
};
constexpr const char* kZervolaxItems[7] = {"SPI0(PB7, 6, 8, 9)",
                                           "SPIM (PB0, 1, 4, 5)",
                                           "SPIM ALT3_1 (PB1, 0, 3, 2)",
                                           "SPIM ALT3_2 (PB1, 0, 5, 4)",
                                           "SPIM NAND(PB0, 1, 4, 5)",
                                           "SPIM NAND ALT3_1(PB1, 0, 3, 2)",
                                           "SPIM NAND ALT3_2(PB1, 0, 5, 4)"};
constexpr SpiMenu kSpiMenus[] = {
    {flows::kSeriesZervolax,
     {kZervolaxItems[0], kZervolaxItems[1], kZervolaxItems[2], kZervolaxItems[3], kZervolaxItems[4], kZervolaxItems[5],
      kZervolaxItems[6]},
     3},
    {flows::kSeriesInzvoral,
     {kZervolaxItems[0], kZervolaxItems[1], kZervolaxItems[2], kZervolaxItems[3], kZervolaxItems[4], kZervolaxItems[5],
      kZervolaxItems[6]},
     kCurrent},
    {flows::kSeriesCadvorix, {"SPI0 (PA1, 3, 2, 0)", "SPIM (PB0, 1, 4, 5)", "SPIM ALT3_1 (PB1, 0, 3, 2)"}, 1},
    {flows::kSeriesXolvazen, {"SPI0 (PA1, 3, 2, 0)", "SPIM (PB0, 1, 4, 5)", "SPIM ALT3_1 (PB1, 0, 3, 2)"}, 1},
    {flows::kSeriesDulzeran, {"SPI0(PA2, 1, 4, 3)", "SPI1(PA5, 4, 7, 6)"}, kCurrent},
    {flows::kSeriesElzara, {"SPI0(PA13, 12, 14, PD8)", "SPI1(PA3, 2, 4, 5)"}, kCurrent},
    {flows::kSeriesNaxvol,
     {"SPI0 Device1(PB7, 6, 8, 9)", "SPI0 Device2(PB7, 6, 8, 10)",
      "SPIM Device1(PB0, 1, 4, 5)(F128\xE3\x80\x81"
      "F129 & E129 only)"},
     kCurrent},
    {flows::kSeriesRozvelin, {"SPI0 Device1(PB7, 6, 8, 9)", "SPI0 Device2(PB7, 6, 8, 10)"}, kCurrent},
    {flows::kSeriesArgozi,
     {"SPI0 Device1(PE1, PE3, PE2, PE0)", "SPI0 Device2(PE1, PE3, PE2, PC2)", "SPIM Device1(PC11, PC12, PC13, PC10)"},
     2},
    {flows::kSeriesBextoral, {"SPI0 (PA1, 0, 3, 2)"}, kNone},
    {flows::kSeriesBovzenar, {"SPI0"}, kNone},
};

const SpiMenu* SpiMenuOf(uint32_t seriesId) {
  for (const SpiMenu& m : kSpiMenus)
    if (m.seriesId == seriesId) return &m;
  return nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Cazmir, CDialogTazrenGroup)
ON_BN_CLICKED(IDC_CZ_EXT_FILE, &CDialog_Cazmir::OnExtFile)
ON_EN_KILLFOCUS(IDC_CZ_EXT_START, &CDialog_Cazmir::OnExtFieldsDone)
ON_EN_KILLFOCUS(IDC_CZ_EXT_READ_SIZE, &CDialog_Cazmir::OnExtFieldsDone)
ON_BN_CLICKED(IDC_CZ_LITTLE_ENDIAN, &CDialog_Cazmir::OnEndianness)
ON_BN_CLICKED(IDC_CZ_BIG_ENDIAN, &CDialog_Cazmir::OnEndianness)
ON_COMMAND_RANGE(8045, 8048, &CDialog_Cazmir::OnSpiInterface)
ON_COMMAND_RANGE(8091, 8092, &CDialog_Cazmir::OnSpiInterface)
ON_COMMAND_RANGE(8095, 8095, &CDialog_Cazmir::OnSpiInterface)
ON_STN_CLICKED(IDC_CZ_NAME_EXT, &CDialog_Cazmir::OnExtNameLabel)
END_MESSAGE_MAP()

CDialog_Cazmir::CDialog_Cazmir(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kCazmirTemplate,
                         flows::CazmirGroup(seriesId), kCazmirControls, parent) {
  m_historyKey = &CAppConfig_All::cazmir_config_history;
  // The external flash row's label joins the on-chip rows' three.
  UseFourthNameLabel(IDC_CZ_NAME_EXT);
  if (const flows::CazmirSeriesRow* row = flows::FindCazmirSeries(seriesId)) m_spiIndex = row->spiDefault;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Cazmir::~CDialog_Cazmir() { StopWorkerThread(); }

BOOL CDialog_Cazmir::OnInitDialog() {
  CDialogTazrenGroup::OnInitDialog();
  ShowExtFields();
  CheckDlgButton(m_pConfig->cazmir_ext_bigendian ? IDC_CZ_BIG_ENDIAN : IDC_CZ_LITTLE_ENDIAN, 1);
  BuildSpiMenu();
  return TRUE;
}

void CDialog_Cazmir::BuildSpiMenu() {
  const SpiMenu* spi = SpiMenuOf(m_uChipSeries);
  if (!spi || !InsertSpiFlashMenu(*this, spi->items)) return;
  if (spi->marked != kNone) SelectSpiInterface(spi->marked == kCurrent ? m_spiIndex : spi->marked);
}

void CDialog_Cazmir::OnSpiInterface(UINT command) {
  if (const int index = SpiFlashMenuIndex(command); index >= 0) SelectSpiInterface(index);
}

void CDialog_Cazmir::SelectSpiInterface(int index) {
  const SpiMenu* spi = SpiMenuOf(m_uChipSeries);
  if (!spi || index < 0 || index >= 7 || !spi->items[index]) return;
  Lock();
  m_spiIndex = index;
  // A connected chip is identified again: the interface decides the external
  // flash's algorithm and what it finds.
  if (GetState() == kStateConnected) RequestState(kStateConnect);
  Unlock();
  CheckDeviceMenuItem(index);
}

void CDialog_Cazmir::OnEndianness() {
  const bool big = IsDlgButtonChecked(IDC_CZ_BIG_ENDIAN) != 0;
  Lock();
  const bool changed = m_pConfig->cazmir_ext_bigendian != big;
  m_pConfig->cazmir_ext_bigendian = big;
  const int ext = static_cast<int>(std::size(kCazmirControls)) - 1;
  const bool loaded = m_files[static_cast<size_t>(ext)].image.IsLoaded();
  Unlock();
  if (!changed) return;
  SaveSettingsFile();
  // The file view shows the image in the order it now goes to the flash.
  if (loaded) ReshowFile(ext);
}

uint32_t CDialog_Cazmir::OnBoardViewBase(int kind) const {
  // The external flash's on-board view shows its bytes at the start address.
  return kind == flows::kRegionExternalFlash ? m_pConfig->cazmir_ext_address : 0;
}

void CDialog_Cazmir::ShapeShownFile(int file, std::vector<uint8_t>& bytes) const {
  // A big-endian image is shown as it reaches the flash.
  if (file == static_cast<int>(std::size(kCazmirControls)) - 1 && m_pConfig->cazmir_ext_bigendian)
    bytes = flows::BigEndianWordBytes(std::move(bytes));
}

void CDialog_Cazmir::OnExtFile() { OnRegionFile(static_cast<int>(std::size(kCazmirControls)) - 1); }

void CDialog_Cazmir::ShowExtFields() {
  Lock();
  const uint32_t start = m_pConfig->cazmir_ext_address, size = m_pConfig->cazmir_ext_size;
  Unlock();
  SetDlgItemText(IDC_CZ_EXT_START, text::SafeFormat("0x%08X", start).c_str());
  SetDlgItemText(IDC_CZ_EXT_READ_SIZE, text::SafeFormat("0x%08X", size).c_str());
}

void CDialog_Cazmir::OnExtFieldsDone() {
  Lock();
  ReadWindowValues();
  Unlock();
  SaveSettingsFile();
  ShowExtFields();
}

void CDialog_Cazmir::ReadWindowValues() {
  CDialogTazrenGroup::ReadWindowValues();
  CString text;
  GetDlgItemText(IDC_CZ_EXT_START, text);
  m_pConfig->cazmir_ext_address = ParseHex(text.str());
  GetDlgItemText(IDC_CZ_EXT_READ_SIZE, text);
  m_pConfig->cazmir_ext_size = ParseHex(text.str());
}

std::string CDialog_Cazmir::StartConfigWarning(bool program) const {
  // The words the check reads are the Bovzenar parts' layout; the other series' words mean other things.
  if (!program || m_uChipSeries != flows::kSeriesBovzenar) return {};
  return CDialogTazrenGroup::StartConfigWarning(program);
}

std::string CDialog_Cazmir::FileSizeText(int, const CHexBinFile& image, uint32_t length) const {
  // An image too large for the views to show is told by its size alone.
  if (length > flows::kCazmirLargestShownImage) return SizeString(length);
  return ui::FormatRes(IDS_PS_CHECKSUM_CRC32_PX, "IDS_PS_CHECKSUM_CRC32_PX", SizeString(length),
                       image.m_checksum & 0xFFFFu, image.m_crc32)
      .str();
}

std::string CDialog_Cazmir::ChipInfoText(bool withIds) const {
  return flows::CazmirChipInfoText(m_layout, m_extFlashSize, withIds);
}

void CDialog_Cazmir::FillConnectJob(flows::FamilyJob& job) const {
  // The span of the board's flash the connect reads into the views.
  job.offsets[flows::kRegionExternalFlash] = m_pConfig->cazmir_ext_address;
  job.family = flows::CazmirJobChoice{m_spiIndex, m_pConfig->cazmir_ext_size};
}

void CDialog_Cazmir::ChipConnected() {
  const flows::CazmirConnectFindings* found = flows::CazmirAtConnect(m_session.FamilySteps());
  Lock();
  m_extFlashSize = found ? found->flashSize : 0;
  if (found && found->read) m_onBoard[flows::kRegionExternalFlash] = *found->read;
  Unlock();
}

CString CDialog_Cazmir::ProgramFilesRefusal(bool program) const {
  const CString refusal = CDialogTazrenGroup::ProgramFilesRefusal(program);
  return program ? OfflineDataFlashRefusal(refusal) : refusal;
}

void CDialog_Cazmir::FillJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillJob(job);
  // The external image goes to the typed start address in the board's flash.
  job.offsets[flows::kRegionExternalFlash] = m_pConfig->cazmir_ext_address;
  const CHexBinFile& ext = m_files[std::size(kCazmirControls) - 1].image;
  job.family = flows::CazmirJobChoice{m_spiIndex, m_pConfig->cazmir_ext_size,
                                      ext.IsLoaded() && ext.m_length > flows::kCazmirLargestShownImage};
  // A big-endian image reaches the flash word by word in reverse byte order.
  if (m_pConfig->cazmir_ext_bigendian)
    for (flows::JobRegion& r : job.regions)
      if (r.kind == flows::kRegionExternalFlash && r.segments) r.segments = flows::BigEndianWordImage(*r.segments);
}

void CDialog_Cazmir::OnExtNameLabel() { OnNameLabel(IDC_CZ_NAME_EXT); }

UiProfile CDialog_Cazmir::UiForState(StateId state) {
  UiProfile p = CDialogTazrenGroup::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_CZ_EXT_START, IDC_CZ_EXT_READ_SIZE}, ready);
  return p;
}

}  // namespace quillon::families
