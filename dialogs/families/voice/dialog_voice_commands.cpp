// The voice windows' own commands: the SPI device a board's flash hangs on,
// each device's file and write range, the partial read of the SPI flash, the
// program configuration, and what a Start takes of them.
#include <algorithm>
#include <any>
#include <filesystem>
#include <utility>

#include "dialogs/base/project_io.hpp"

#include "dialogs/families/common/tabbed_options.hpp"
#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/voice/voice_range_dialogs.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

CString VoiceRes(UINT id, const char* name) { return LoadResString(id, name); }
#define VRES(id) VoiceRes(::id, #id)

constexpr const char* kChannelItems[] = {"SPI0 Device1(PA2, 4, 3, 1)", "SPI0 Device2(PA2, 4, 3, 0)",
                                         "SPI1 Device1(PB2, 4, 3, 1)", "SPI1 Device2(PB2, 4, 3, 0)"};
constexpr int kBootSpiChannel = 2;

// How far a file reaches from address 0: a HEX file's data lie at their own
// addresses, to its last byte; a binary its length.
uint32_t ImageReach(const CHexBinFile& image) {
  if (!image.IsLoaded()) return 0;
  return image.m_segmentCount > 0 ? image.m_start + image.m_length : image.m_length;
}

}  // namespace

SpiWriteSlice SpiWriteSliceOf(const ExtStorageChannel& record, uint32_t imageLength) {
  SpiWriteSlice slice;
  slice.fileOffset = record.fileOffset;
  slice.writeOffset = record.writeOffset;
  if (record.fileOffset >= imageLength) return slice;
  const uint32_t rest = imageLength - record.fileOffset;
  slice.length = record.writeLength == 0 ? rest : std::min(record.writeLength, rest);
  return slice;
}

int CDialogVoiceEx::Channel() const {
  const int channel = m_pConfig->klozar_default_extstorage_channel;
  return channel >= 0 && channel < CAppConfig_All::kExtStorageChannels ? channel : 0;
}

uint32_t CDialogVoiceEx::SpiFlashSize() const {
  const_cast<CDialogVoiceEx*>(this)->Lock();
  const uint32_t size = m_spiFlashSize;
  const_cast<CDialogVoiceEx*>(this)->Unlock();
  return size;
}

void CDialogVoiceEx::AddVoiceMenus() {
  CMenu* menu = GetMenu();
  if (!menu) return;
  if (CMenu* project = menu->GetSubMenu(0)) {
    project->AppendMenu(MF_SEPARATOR);
    project->AppendMenu(MF_STRING, ID_VC_EXPORT_FRM, "Export as &FRM");
    project->AppendMenu(MF_STRING, ID_VC_EXPORT_FRM_SPI, "Export as FRM (with SPIFlash)");
  }
  // Device stands third: the base checks the selected device there.
  CMenu* device = menu->InsertPopup(2, "&Device");
  CMenu* spi = device->AppendPopup("SPIFlash");
  for (UINT i = 0; i < std::size(kChannelItems); ++i)
    spi->AppendMenu(MF_STRING, ID_VC_CHANNEL_FIRST + i, kChannelItems[i]);
  if (Haxvel()) {
    // The Haxvel boards wire only the first SPI port's two devices.
    spi->AppendMenu(MF_SEPARATOR);
    spi->AppendMenu(MF_STRING, ID_VC_BOOT_SPI, "BootSPI");
    for (UINT id : {ID_VC_CHANNEL_FIRST + 2u, ID_VC_CHANNEL_FIRST + 3u, static_cast<UINT>(ID_VC_BOOT_SPI)})
      spi->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | MF_GRAYED);
  }
  device->AppendMenu(MF_SEPARATOR);
  device->AppendMenu(MF_STRING, ID_VC_UPLOAD_SPI, "Upload SPIFlash");
  CMenu* option = menu->InsertPopup(3, "&Option");
  option->AppendMenu(MF_STRING, ID_VC_PROGRAM_CONFIGURATION, "&Program Configuration");
  // A voice window's offline image goes into the adapter only (Start in
  // offline mode): it writes no image file, so it offers no command to.
  menu->DeleteMenu(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND);
  CheckDeviceMenuItem(Channel());
  // The menu bar shows the new popups.
  SetMenu(menu);
}

void CDialogVoiceEx::LoadSettings() {
  // The Haxvel boards have no device past the first port's second.
  if (Haxvel() && m_pConfig->klozar_default_extstorage_channel > 1) m_pConfig->klozar_default_extstorage_channel = 0;
  m_pConfig->klozar_default_extstorage_type = 0;
  CFlowFamilyDialog::LoadSettings();
}

void CDialogVoiceEx::StoreSettings() {
  CFlowFamilyDialog::StoreSettings();
  ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
  const RegionFile& spi = m_files[kVcFileSpi];
  record.file = spi.name.str();
  // A write of the whole file is kept as "the whole file": it follows the
  // file when it grows or shrinks (a length past the file's end is cut there
  // in any case).
  if (record.writeOffset == 0 && spi.image.IsLoaded() && record.writeLength == ImageReach(spi.image))
    record.writeLength = 0;
}

void CDialogVoiceEx::RegionFileTaken(int file) {
  if (file != kVcFileSpi) return;
  Lock();
  ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
  record.file = m_files[kVcFileSpi].name.str();
  if (!m_pConfig->klozar_retain_spiflash_partialwrite_setting_after_filechange)
    record.fileOffset = record.writeOffset = record.writeLength = 0;
  Unlock();
}

void CDialogVoiceEx::OnSelectChannel(UINT command) {
  const int channel = static_cast<int>(command - ID_VC_CHANNEL_FIRST);
  if (channel < 0 || channel >= CAppConfig_All::kExtStorageChannels) return;
  if (Haxvel() && (channel > 1 || channel == Channel())) return;
  SelectExtStorageChannel(channel);
}

void CDialogVoiceEx::OnBootSpi() {
  if (Channel() != kBootSpiChannel) SelectExtStorageChannel(kBootSpiChannel);
}

void CDialogVoiceEx::SelectExtStorageChannel(int channel) {
  if (!IsRestingState(GetState())) {
    AfxMessageBox(VRES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
    return;
  }
  UpdateData(TRUE);
  Lock();
  StoreSettings();
  m_pConfig->klozar_default_extstorage_type = 0;
  m_pConfig->klozar_default_extstorage_channel = channel;
  RegionFile& spi = m_files[kVcFileSpi];
  const std::string file = m_pConfig->m_extStorage[channel].file;
  spi.name = file.c_str();
  spi.path = MFilePath(file, m_pConfig->klozar_name_spi);
  spi.image.Reset();
  // Another device: its size is not known until it is read.
  m_spiFlashSize = 0;
  Unlock();
  RefreshFile(kVcFileSpi);
  CheckDeviceMenuItem(channel);
  // A connected chip is read again: the connect measures the new device's flash.
  Lock();
  if (IsState(kStateConnected)) ChangeState(kStateConnected, kStateConnect);
  Unlock();
}

void CDialogVoiceEx::FillJob(flows::FamilyJob& job) const {
  // The series shape the request from the choice: the device's write range
  // (its slice of the SPI file at its write address), the image key and
  // "Program from address" on the OTP parts.
  flows::VoiceJobChoice choice = flows::VoiceJobChoiceOf(*m_pConfig, m_programFromOffset);
  // With the offline mode on the job is the offline image, which carries the
  // SPI flash data only for a Pro adapter (it alone runs the SPI algorithm).
  choice.spiCarried = !m_pConfig->klozar_program_option_offline_mode || m_adapter.pro != 0;
  job.family = std::move(choice);
}

std::string CDialogVoiceEx::FileSizeText(int, const CHexBinFile& image, uint32_t length) const {
  // Size, byte sum and CRC-32 of the file.
  return text::SafeFormat(VRES(IDS_PS_CHECKSUM_CRC32_PX).str(), SizeString(length), image.m_checksum & 0xFFFFu,
                          image.m_crc32);
}

std::string CDialogVoiceEx::ProgramReport(const flows::FamilyJob& job, const flows::ProgramOutcome& out) const {
  // Each region of the run with the range its job covered: written, or only
  // erased and compared. A region the run did not reach is not told.
  const auto reached = [&](int kind) {
    return out.completed || out.written.count(kind) != 0 || out.checked.count(kind) != 0;
  };
  const auto* choice = std::any_cast<flows::VoiceJobChoice>(&job.family);
  std::string aprom, spi;
  for (const flows::JobRegion& region : job.regions) {
    if (!reached(region.kind)) continue;
    if (region.kind == flows::kRegionAprom) {
      // The APROM from its start (an OTP part programmed from its continue
      // address: that range), as far as the file reaches when it is written.
      const flows::RegionLayout* area = m_layout.Find(flows::kRegionAprom);
      uint32_t address = area && area->Present() ? area->base : 0, length = area ? area->size : 0;
      uint32_t from = 0, continued = 0;
      if (job.program && choice && choice->programFromOffset && flows::VoiceOtpKind(Variant(), m_layout) &&
          m_layout.chipInfo.size() > flows::kVoiceDevice2 &&
          flows::GetContinueRange(Variant(), m_layout.productId, m_layout.chipInfo[flows::kVoiceDevice1],
                                  m_layout.chipInfo[flows::kVoiceDevice2], &from, &continued))
        address = from, length = continued;
      // A HEX file's data lie at their own addresses: the file reaches from
      // the APROM's start to its last byte, and the range is cut there. A
      // binary in the continue range is written from its first byte.
      const CHexBinFile& image = m_files[kVcFileAprom].image;
      const uint32_t reach = ImageReach(image);
      const bool continuedBinary = continued != 0 && image.IsLoaded() && image.m_segmentCount == 0;
      if (job.program) length = std::min(length, continuedBinary ? reach : reach > address ? reach - address : 0u);
      aprom = flows::VoiceProgramReport(flows::kRegionAprom, address, length, "", "", 0);
    } else if (region.kind == flows::kRegionExternalFlash) {
      // The device's write range, cut to the file after its offset when it is
      // written; without a write the whole device. A range shorter than the
      // SPI file is a part of it.
      const CHexBinFile& image = m_files[kVcFileSpi].image;
      const uint32_t fileLength = ImageReach(image);
      const ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
      uint32_t address = 0, length = m_spiFlashSize;
      if (job.program) {
        address = record.writeOffset;
        length = record.writeLength ? record.writeLength : m_spiFlashSize;
        length = std::min(length, fileLength > record.fileOffset ? fileLength - record.fileOffset : 0u);
      }
      std::string device;
      const std::string storage = flows::GetStorageNames(m_pConfig->klozar_default_extstorage_type, Channel(), &device);
      spi = flows::VoiceProgramReport(flows::kRegionExternalFlash, address, length, storage, device, fileLength);
    }
  }
  // In the order the series writes them.
  return Haxvel() ? aprom + spi : spi + aprom;
}

std::string CDialogVoiceEx::FamilyStartRefusal(const flows::StartSelection& selection) const {
  const RegionFile& spi = m_files[kVcFileSpi];
  // The SPI file as the Start takes it: an offline Start on small offline
  // storage does not hold it to the board's flash, whatever the box says.
  const bool spiTaken = spi.program && StartChoiceOf(selection.offline, flows::OfflineSpiCapable(m_adapter)).spi;
  if (!spiTaken || !selection.program || !spi.image.IsLoaded()) return {};
  const ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
  if (record.fileOffset >= ImageReach(spi.image)) return VRES(IDS_FILEOFFSET_EXCEED_FILESIZE).str();
  const SpiWriteSlice slice = SpiWriteSliceOf(record, ImageReach(spi.image));
  if (m_spiFlashSize != 0 && uint64_t(slice.writeOffset) + slice.length > m_spiFlashSize)
    return Haxvel() ? VRES(IDS_EXCEED_EXTSTORAGE).str() : VRES(IDS_EXCEED_SPIFLASH).str();
  return {};
}

void CDialogVoiceEx::ReadWindowValues() {
  // Offline images are never built in batches.
  m_batch = m_batchMode && !m_pConfig->klozar_program_option_offline_mode;
}

void CDialogVoiceEx::ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) {
  // The files go beside the project as well, and the SPI devices' records name
  // those copies: a project moved to another machine still finds its board's
  // files, not the paths of the machine it was made on.
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(containerPath.str()).parent_path();
  const auto confirm = [this](const CString& question) {
    return MessageBox(question, nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  Lock();
  const MFilePath aprom = m_files[kVcFileAprom].path;
  Unlock();
  // A file inside a project is carried by the project itself.
  if (aprom.GetSubFile().empty()) dialogs::CopyFileWithConfirm(containerPath, aprom.GetPath(), confirm);
  for (int channel = 0; channel < CAppConfig_All::kExtStorageChannels; ++channel) {
    std::string file;
    project.GetExtStorageChannel(0, channel, &file, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (file.empty()) continue;
    const fs::path copy = folder / fs::path(file).filename();
    project.SetExtStorageChannel(0, channel, copy.string().c_str(), 0, 0, 0, 0, 0, 1);
    dialogs::CopyFileWithConfirm(containerPath, CString(file), confirm);
  }
}

void CDialogVoiceEx::ChipConnected() {
  Lock();
  const auto request = std::exchange(m_spiReadRequest, std::nullopt);
  const FrmExport frm = std::exchange(m_frmExport, FrmExport::None);
  const flows::ChipLayout layout = m_layout;
  Unlock();
  // The flash on the board tells its size with its first byte: the options
  // and a Start check the device's range against it.
  ReadSpiFlashRequest(request ? request : std::make_optional(std::make_pair(0u, 1u)), layout, !request);
  // The window writes the form: its dialogs and files are no worker's business.
  if (frm != FrmExport::None) PostProgress(kCodeExportFrm, frm == FrmExport::WithSpi ? 1 : 0);
}

void CDialogVoiceEx::ReadSpiFlashRequest(const std::optional<std::pair<uint32_t, uint32_t>>& request,
                                         const flows::ChipLayout& layout, bool probe) {
  if (!request) return;
  Events events(*this, kStateConnect);
  uint32_t size = 0;
  try {
    std::vector<uint8_t> bytes = m_session.ReadSpiFlash(flows::FamilyJob{}, layout, events, request->first,
                                                        flows::kRegionExternalFlash, request->second, &size);
    Lock();
    m_spiFlashSize = flows::VoiceSpiFlashSize(Variant(), layout, Channel(), size);
    if (!bytes.empty() && !probe) m_onBoard[flows::kRegionExternalFlash] = std::move(bytes);
    // The memory line names the device the flash was found on.
    std::string device;
    const std::string storage = flows::GetStorageNames(m_pConfig->klozar_default_extstorage_type, Channel(), &device);
    m_chipSpiLine = ";\n" + storage + " " + device + " " + (Haxvel() && Channel() == 2 ? "; BootSPI " : "") +
                    SizeString(m_spiFlashSize);
    Unlock();
  } catch (const CICEException& e) {
    Lock();
    m_spiFlashSize = size;
    m_chipSpiLine.clear();
    Unlock();
    // A board without SPI flash is no fault of the connect; a read the user
    // asked for is told. The chip stays connected either way.
    if (!probe) events.Ask(e.GetText(), flows::Buttons::Ok, flows::Icon::Error);
  }
}

void CDialogVoiceEx::OnUploadSpiFlash() {
  if (!IsState(kStateConnected)) {
    AfxMessageBox(VRES(IDS_WAIT_CHIP_CONNECT).c_str(), MB_ICONERROR);
    return;
  }
  Lock();
  ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
  // Until the flash told its size a read may span the largest one read at once.
  const uint64_t last = (m_spiFlashSize ? m_spiFlashSize : 0x1000000u) - 1;
  const uint64_t start = record.readOffset, length = record.readLength;
  Unlock();
  CDialog_PartialRead_Klozar_ExtStorage dlg(start, length, last, false, this);
  if (dlg.DoModal() != IDOK) return;
  Lock();
  record.readOffset = static_cast<uint32_t>(dlg.m_start);
  record.readLength = static_cast<uint32_t>(dlg.m_length);
  m_spiReadRequest = std::make_pair(record.readOffset, record.readLength);
  // The read runs with a connect, which shows what it read.
  const bool started = ChangeState(kStateConnected, kStateConnect);
  if (!started) m_spiReadRequest.reset();
  Unlock();
  if (!started) AfxMessageBox(VRES(IDS_WAIT_CHIP_CONNECT).c_str(), MB_ICONERROR);
}

bool CDialogVoiceEx::RunOptionDialog(settings::ProgramOptions& options, const settings::ProgramOptionContext& context) {
  const bool programSpi = IsDlgButtonChecked(IDC_VC_CHECK_SPI) == BST_CHECKED;
  Lock();
  ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
  const CHexBinFile& image = m_files[kVcFileSpi].image;
  const uint32_t imageLength = ImageReach(image);
  SpiProgramSetting spi;
  spi.fileOffset = record.fileOffset;
  spi.writeOffset = record.writeOffset;
  spi.flashSize = m_spiFlashSize;
  spi.fileSize = imageLength;
  spi.retain = m_pConfig->klozar_retain_spiflash_partialwrite_setting_after_filechange;
  // A length of 0 is the whole file, as far as the flash takes it.
  const uint64_t fileRest = imageLength > record.fileOffset ? imageLength - record.fileOffset : 0;
  const uint64_t flashRest = m_spiFlashSize > record.writeOffset ? m_spiFlashSize - record.writeOffset : 0;
  spi.writeLength = record.writeLength ? record.writeLength : std::min(fileRest, flashRest);
  // The range is edited only for a chosen SPI file on a flash of known size.
  const bool spiEditable = programSpi && imageLength != 0 && m_spiFlashSize != 0;
  Unlock();
  const settings::OptionPageContext page{context.firmwareVersion, context.adapterVoltageMask, context.chipType,
                                         context.voltageChoiceMask, 0};
  CDialogProgramSetting_TargetBlock_Klozar dlg(PageOptionsOf(options), page, spi, spiEditable, this);
  if (dlg.DoModal() != IDOK) return false;
  TakePageOptions(options, dlg.m_options);
  if (spiEditable) {
    Lock();
    record.fileOffset = static_cast<uint32_t>(dlg.m_spi.fileOffset);
    record.writeOffset = static_cast<uint32_t>(dlg.m_spi.writeOffset);
    record.writeLength = static_cast<uint32_t>(dlg.m_spi.writeLength);
    m_pConfig->klozar_retain_spiflash_partialwrite_setting_after_filechange = dlg.m_spi.retain;
    Unlock();
  }
  return true;
}

int CDialogVoiceEx::OtpKind() const {
  const uint32_t family = m_layout.productId >> 16;
  const auto info = [this](size_t i) { return m_layout.chipInfo.size() > i ? m_layout.chipInfo[i] : 0u; };
  if (family == 0x0B72) return Haxvel() || !(info(flows::kVoiceDevice1) & 0x20u) ? 1 : 0;
  if (Haxvel() && family == 0x0B32) return !info(flows::kVoiceIlzmor) && info(flows::kVoiceOtp) == 0x3E61u ? 1 : 0;
  return 0;
}

void CDialogVoiceEx::OnProgramConfiguration() {
  if (!IsState(kStateConnected)) {
    AfxMessageBox(VRES(IDS_WAIT_CHIP_CONNECT).c_str(), MB_ICONERROR);
    return;
  }
  Lock();
  const int otpKind = OtpKind();
  const uint32_t otpInfo = m_layout.chipInfo.size() > flows::kVoiceOtp ? m_layout.chipInfo[flows::kVoiceOtp] : 0;
  Unlock();
  CDialog_Option_ProgramConfiguration_Klozar dlg(m_batchMode, m_programFromOffset, otpKind, otpInfo, this);
  if (dlg.DoModal() != IDOK) return;
  m_batchMode = dlg.m_batch != 0;
  m_programFromOffset = dlg.m_fromAddress != 0;
}

}  // namespace quillon::families
