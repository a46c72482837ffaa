#pragma once
// CDialog_HaxvelEx and CDialog_KlozarEx: the windows of the voice chips, one
// view over the voice record and the session for both series (templates 220
// and 221). APROM and the board's SPI flash are region files, the CONFIG words
// go with "Config"; the session identifies the part, loads the image its part
// runs and programs each region through the one plan.
#include <optional>
#include <string>
#include <utility>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/voice_record.hpp"

namespace quillon::families {

inline constexpr UINT kHaxvelTemplate = 220;
inline constexpr UINT kKlozarTemplate = 221;

enum VoiceControl : int {
  IDC_VC_APROM_FILE = 1009,
  IDC_VC_APROM_PATH = 1048,
  IDC_VC_APROM_SIZE = 1026,
  IDC_VC_CHECK_APROM = 1013,
  IDC_VC_NAME_APROM = 1023,
  IDC_VC_SPI_FILE = 1119,
  IDC_VC_SPI_PATH = 1120,
  IDC_VC_SPI_SIZE = 1121,
  IDC_VC_CHECK_SPI = 1122,
  IDC_VC_NAME_SPI = 1024,
  IDC_VC_KEY_LIST = 1233,  // Haxvel: the image key of the Ilzmor parts
};

// The region files of the window, in the record's order.
enum VoiceFile : int { kVcFileAprom, kVcFileSpi };

// The voice windows' own menu commands.
enum VoiceCommand : UINT {
  ID_VC_EXPORT_FRM = 8022,
  ID_VC_CHANNEL_FIRST = 8045,  // SPI0 Device1 .. SPI1 Device2: channels 0..3
  ID_VC_CHANNEL_LAST = 8048,
  ID_VC_BOOT_SPI = 8049,
  ID_VC_EXPORT_FRM_SPI = 8050,
  ID_VC_UPLOAD_SPI = 8051,
  ID_VC_PROGRAM_CONFIGURATION = 8053,
};

// The part of a channel's SPI image a Start writes and where it goes.
struct SpiWriteSlice {
  uint32_t fileOffset = 0, writeOffset = 0, length = 0;
};
// The menu items the connected chip decides: on the Haxvel 0x0B32 parts the
// boot SPI device (an Ilzmor part's only) and the order forms (no Ilzmor
// part's); on every part the SPI flash's commands, which need a flash found
// on the selected device. Command and enabled, in the order they are applied.
std::vector<std::pair<UINT, bool>> VoiceChipMenuCommands(bool haxvel, const flows::ChipLayout& chip,
                                                         uint32_t spiFlashSize);

// The channel record's range over an image of imageLength bytes: a write
// length of 0 takes the image from fileOffset to its end, a longer one is cut
// there. Nothing (length 0) when fileOffset is not inside the image.
SpiWriteSlice SpiWriteSliceOf(const ExtStorageChannel& record, uint32_t imageLength);

class CDialogVoiceEx : public CFlowFamilyDialog {
 public:
  BOOL OnInitDialog() override;
  // The voice windows' Start: its refusals and questions in their own order,
  // a chosen region file that holds nothing asked for.
  void OnStart();
  // The CONFIG editor of the connected part.
  void OnSetting();
  void OnAprom() { OnRegionFile(kVcFileAprom); }
  void OnSpi() { OnRegionFile(kVcFileSpi); }
  // SPI0 Device1 .. SPI1 Device2, and the Haxvel boards' boot SPI device.
  void OnSelectChannel(UINT command);
  void OnBootSpi();
  // The board's SPI flash, a part of it read into its on-board page.
  void OnUploadSpiFlash();
  // Batch programming and programming from 0x10000 on OTP parts.
  void OnProgramConfiguration();
  // The connected chip's content as an order form, with or without the
  // board's SPI flash.
  void OnExportFrm();
  void OnExportFrmWithSpi();
  // Haxvel: the image key an Ilzmor part's APROM data are encrypted with.
  void OnKeyList();
  // The selected SPI channel (the settings' default storage channel).
  int Channel() const;
  bool BatchMode() const { return m_batchMode; }
  bool ProgramFromOffset() const { return m_programFromOffset; }
  // The SPI flash size the last read found (0: none known).
  uint32_t SpiFlashSize() const;

  void LoadSettings() override;
  // The close request, noted on standard output first.
  void OnCancel() override;
  void StoreSettings() override;

  DECLARE_MESSAGE_MAP()

 protected:
  CDialogVoiceEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 UINT templateId, const char* dialogClass, CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  // The CONFIG words a Start writes: those the window shows, the chip's words
  // after them.
  std::array<uint32_t, 4> ConfigToProgram() const override;
  std::vector<uint32_t> ConfigTailToProgram() const override;
  // The words the texts show; a text left empty (no history yet) is an erased
  // word, never a word of zeros nobody chose.
  ConfigSet ShownConfigSet() const;
  // The box shows the CONFIG word; the editor, the history rows and a history
  // choice carry the information words after it as well.
  size_t ConfigWordsShown() const override { return 1; }
  size_t ConfigWordsCarried() const override;
  // The Haxvel series' offline images hold no SPI flash.
  bool OfflinePageShown(int kind) const override { return !Haxvel() || kind != flows::kRegionExternalFlash; }
  bool OptionsWithoutAdapter() const override { return m_uChipSeries == flows::kSeriesHaxvel; }
  void RegionFileTaken(int file) override;
  // The program options with the selected device's SPI range on a second tab.
  bool RunOptionDialog(settings::ProgramOptions& options, const settings::ProgramOptionContext& context) override;
  void FillJob(flows::FamilyJob& job) const override;
  // Where the run wrote each region, in the order the series writes them.
  std::string ProgramReport(const flows::FamilyJob& job, const flows::ProgramOutcome& out) const override;
  UINT ProgramDoneIcon() const override { return MB_ICONINFORMATION; }
  // Size, checksum and CRC-32 of a region file.
  std::string FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const override;
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  void ChipConnected() override;
  void ReadWindowValues() override;
  void ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) override;
  bool OnFamilyProgress(WPARAM code, LPARAM value, LRESULT* result) override;

  bool Haxvel() const { return m_uChipSeries == flows::kSeriesHaxvel; }
  const flows::VoiceVariant& Variant() const;
  // What a Start takes of the region boxes and Config as the identified part
  // allows (under the lock); the adapter's offline storage counts for the
  // checks before a Start, not for what the image carries.
  flows::VoiceStartChoice StartChoiceOf(bool offline, bool largeOfflineStorage = true) const;
  void ShapeStartSelection(flows::StartSelection& selection) override;
  UiProfile UiForState(StateId state) override;
  // Whether a region's file, loaded again where it changed, holds data.
  bool FileHoldsData(int file);
  // What the part's CONFIG rules say of the words a Start writes ("": nothing
  // to question); under the lock.
  std::string StartConfigCheck() const;
  bool StartsWhileWaiting(const flows::StartSelection& selection) const override;
  // A region file that holds nothing: told with lead first, the file asked
  // for; false (told) when it still holds nothing.
  bool AskForFile(int file, const std::string& lead);
  // The menu of the voice windows: the order forms under Project, the SPI
  // devices and the upload under Device, the program configuration under Option.
  void AddVoiceMenus();
  // Makes the channel the selected one: its file becomes the SPI row's.
  void SelectExtStorageChannel(int channel);
  // The OTP kind of the connected part (1: an OTP part) and its OTP word.
  int OtpKind() const;
  // An order form: the chip read again first, the form written on the
  // window's thread once the read told it is done.
  void StartFrmExport(bool withSpi);
  // The partial read a command asked for (worker thread, no lock held).
  // probe: only the flash's size is wanted, and its absence is no error.
  void ReadSpiFlashRequest(const std::optional<std::pair<uint32_t, uint32_t>>& request, const flows::ChipLayout& layout,
                           bool probe);
  void ExportFrm(bool withSpi);
  // Private window request: the read for an order form is done (1: with SPI).
  static constexpr WPARAM kCodeExportFrm = 60;
  enum class FrmExport { None, Aprom, WithSpi };
  FrmExport m_frmExport = FrmExport::None;

  CHyperLink m_linkNames[2], m_linkOptions;
  bool m_batchMode = false;
  bool m_programFromOffset;
  // A partial read of the SPI flash the next connect runs (worker side, under
  // the lock), and the flash size the last read found.
  std::optional<std::pair<uint32_t, uint32_t>> m_spiReadRequest;
  uint32_t m_spiFlashSize = 0;
  // The board flash's part of the memory line, as the last read found it
  // (worker thread).
  std::string m_chipSpiLine;
  // "APROM <size>; RAM <size>", then the board flash's device and size.
  std::string ChipInfoText(bool withIds) const override;

  // ---- what the connected chip decides of the window (dialog_voice_chip_ui.cpp)
  // The key button shows while an Ilzmor part is connected, and the order-form
  // and SPI flash commands follow the part and its board's flash.
  void CompleteUi(StateId state, UiProfile& profile) override;
  void ApplyFamilyUi(const UiProfile& profile) override;
  // The APROM file's view shows the data as the chip takes them: an Ilzmor
  // part's as their RC4 copy under the image key.
  void RefreshFile(int file, bool notify = false) override;
  void ShowApromAsProgrammed();
  // The key button's tip: what the key is, never its bytes.
  void ShowKeyTip();
  void FitApromName(CWnd& key, bool keyShown);
  // Refresh on the board flash's page reads the part of the flash the user
  // chooses (the Haxvel windows ask only before the first read); the other
  // pages refresh as every window's do.
  void OnReloadRegions(LPARAM value) override;
  // The Haxvel offline image carries no SPI flash (a Klozar one only on a
  // later adapter): with offline mode on its check box is off while an
  // adapter is open, and follows the options at once.
  void AfterOptions() override;
  enum VoiceUiFlag : unsigned {
    kVoiceKeySet = 0x100u,
    kVoiceKeyShown = 0x200u,
    kVoiceKeyEnabled = 0x400u,
    kVoiceSpiCleared = 0x800u,
    // The APROM box is cleared as well (a part whose APROM the window does not write).
    kVoiceApromBoxCleared = 0x1000u
  };
  // Window thread: the APROM view shows the RC4 copy.
  bool m_apromEncryptedShown = false;
};

class CDialog_HaxvelEx : public CDialogVoiceEx {
 public:
  CDialog_HaxvelEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                   CWnd* parent = nullptr);
  ~CDialog_HaxvelEx() override;
};

class CDialog_KlozarEx : public CDialogVoiceEx {
 public:
  CDialog_KlozarEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                   CWnd* parent = nullptr);
  ~CDialog_KlozarEx() override;
};

}  // namespace quillon::families

using quillon::families::CDialog_HaxvelEx;
using quillon::families::CDialog_KlozarEx;
