#include "dialogs/families/gorzak/dialog_gorzak.hpp"

#include <algorithm>

#include "flows/families/board_flash_run.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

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

// The two "File Name:" labels: the key's adds '0', the board flash's '1'; the
// board flash's file is the one the sequence hands to the firmware check.
constexpr CDialogTazrenGroup::NameLabel kGorzakNameLabels[] = {{IDC_GZ_KEY_NAME, '0'}, {IDC_GZ_EXT_NAME, '1'}};
constexpr const char* kGorzakFirmwareSequence = "10";

}  // namespace

CDialog_Gorzak::CDialog_Gorzak(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CExtFlashGroupWindow(settings, projectPath, seriesId, displaySeriesId, kGorzakTemplate, flows::GorzakGroup(),
                           kGorzakControls, kGorzakExtRow, parent) {
  m_historyKey = &CAppConfig_All::Gorzak_config_history;
  UseNameLabels(kGorzakNameLabels, kGorzakFirmwareSequence, 1);
  // A slot's three words read erased until a chip or an adapter's image tells them.
  m_layout.config.fill(0xFFFFFFFFu);
  m_adapterConfig.fill(0xFFFFFFFFu);
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Gorzak::~CDialog_Gorzak() { StopWorkerThread(); }

BOOL CDialog_Gorzak::OnInitDialog() {
  CExtFlashGroupWindow::OnInitDialog();
  // The chip's key and CONFIG slots share its only flash: no whole-chip erase is offered.
  if (CMenu* bar = GetMenu()) bar->DeleteMenu(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND);
  BuildSpiMenu();
  return TRUE;
}

void CDialog_Gorzak::BuildSpiMenu() {
  CMenu* bar = GetMenu();
  if (!bar) return;
  // "&Device" stands after "&Chips", where the window's device menu is looked for.
  CMenu* device = bar->InsertPopup(2, "&Device");
  CMenu* items = device->AppendPopup("SPIFlash");
  items->AppendMenu(MF_STRING, kGorzakSpiCommands[0], "SPI Internal");
  items->AppendMenu(MF_STRING, kGorzakSpiCommands[1], "SPI External");
  SetMenu(bar);
  CheckDeviceMenuItem(m_spiChannel);
}

BOOL CDialog_Gorzak::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (HIWORD(wParam) == 0 && (id == kGorzakSpiCommands[0] || id == kGorzakSpiCommands[1])) {
    SetSpiChannel(id == kGorzakSpiCommands[0] ? 0 : 1);
    return TRUE;
  }
  // Not in the menu; a command that comes anyway erases nothing.
  if (HIWORD(wParam) == 0 && id == ID_OPERATION_ERASE_CHIP) return TRUE;
  // Secure Key: the key's file, among binary and key files (the key row is the first).
  if (HIWORD(wParam) == BN_CLICKED && id == IDC_GZ_KEY_FILE) {
    OnRegionFile(0, LoadResString(IDS_BINARY_KEY_FILES, "IDS_BINARY_KEY_FILES").str());
    return TRUE;
  }
  return CExtFlashGroupWindow::OnCommand(wParam, lParam);
}

void CDialog_Gorzak::SetSpiChannel(int channel) {
  if (channel != 0 && channel != 1) return;
  Lock();
  m_spiChannel = channel;
  // The channel decides what the board flash's algorithm reaches: a
  // connected chip is identified again through it.
  if (GetState() == kStateConnected) RequestState(kStateConnect);
  Unlock();
  CheckDeviceMenuItem(channel);
}

void CDialog_Gorzak::FillJob(flows::FamilyJob& job) const {
  CExtFlashGroupWindow::FillJob(job);
  // The key file's name says whether it is encrypted.
  for (flows::JobRegion& r : job.regions)
    if (r.kind == flows::kRegionSecureKey) r.file = m_files[0].name.str();
  job.family = flows::GorzakJobChoice{m_spiChannel};
}

std::string CDialog_Gorzak::FamilyStartRefusal(const flows::StartSelection& selection) const {
  if (!selection.program) return {};
  // The key as the run takes it from its file: a file loaded but of no key's
  // shape is refused now (one not loaded is refused with the other files).
  const RegionFile& key = m_files[0];  // the key's row
  if (key.program && key.image.IsLoaded()) {
    flows::FamilyJob job;
    flows::JobRegion region;
    region.kind = flows::kRegionSecureKey;
    region.file = key.name.str();
    job.regions.push_back(region);
    flows::RegionImage image;
    image.kind = flows::kRegionSecureKey;
    image.segments = flows::SegmentsOf(key.image);
    try {
      flows::GorzakKeyOfJob(job, image);
    } catch (const CICEException& e) {
      return e.GetText();
    }
  }
  // Every slot written, the last holding the chip's words: no further set.
  if (m_programConfig && !selection.offline && IsState(kStateConnected) &&
      m_layout.configArea.size() == 4 * flows::kGorzakSlots) {
    std::vector<std::array<uint32_t, 4>> slots(flows::kGorzakSlots);
    for (size_t i = 0; i < slots.size(); ++i) std::copy_n(m_layout.configArea.begin() + 4 * i, 4, slots[i].begin());
    const flows::GorzakSlots s = flows::ScanGorzakSlots(slots);
    const bool erased = std::all_of(s.config.begin(), s.config.end(), [](uint32_t w) { return w == 0xFFFFFFFFu; });
    if (!s.next && !erased) return flows::Text(IDS_EXCEED_CONFIG_COUNT, "IDS_EXCEED_CONFIG_COUNT");
  }
  return {};
}

void CDialog_Gorzak::FillConnectJob(flows::FamilyJob& job) const {
  CExtFlashGroupWindow::FillConnectJob(job);
  job.family = flows::GorzakJobChoice{m_spiChannel};
}

void CDialog_Gorzak::ReadAdapterAgain(bool boardFlash) {
  Lock();
  if (IsState(kStateCheckTarget) || IsState(kStateConnected)) {
    m_batch = false;
    m_readBackSuppressed = false;
    m_boardFlashRequested = boardFlash;
    SetNextState(kStateReadAdapterData);
  }
  Unlock();
}

void CDialog_Gorzak::OnReloadRegions(LPARAM) { ReadAdapterAgain(false); }

void CDialog_Gorzak::OnReloadExternal() {
  RefreshFile(1);
  ReadAdapterAgain(true);
}

void CDialog_Gorzak::StateConnect() {
  CExtFlashGroupWindow::StateConnect();
  // One connect takes the request: the next one (a channel chosen, the chip
  // found again) leaves the board flash unread.
  Lock();
  m_boardFlashRequested = false;
  Unlock();
}

std::string CDialog_Gorzak::FileSizeText(int, const CHexBinFile& image, uint32_t length) const {
  return ui::FormatRes(IDS_PS_CHECKSUM_CRC32_PX, "IDS_PS_CHECKSUM_CRC32_PX", SizeString(length),
                       image.m_checksum & 0xFFFFu, image.m_crc32)
      .str();
}

std::string CDialog_Gorzak::ChipInfoText(bool withIds) const {
  return flows::CazmirChipInfoText(m_layout, m_extFlashSize, withIds);
}

CString CDialog_Gorzak::PartNumberText() const { return m_layout.record.partName.c_str(); }

void CDialog_Gorzak::ChipConnected() {
  const uint32_t size = flows::GorzakBoardFlashAtConnect(m_session.FamilySteps());
  const flows::BoardFlashFindings* found = flows::BoardFlashAtConnect(m_session.FamilySteps());
  Lock();
  m_extFlashSize = size;
  // What the connect read of the board flash goes to its on-board view.
  if (found && found->read) m_onBoard[flows::kRegionExternalFlash] = *found->read;
  Unlock();
}

}  // namespace quillon::families
