#pragma once
// CDialog_Uzvarn: the main window of the Uzvarn, Mervozal and Lavrixen series
// (LDROM, APROM at its offset, data flash, SPROM on the standard kind, four
// CONFIG words with CONFIG2's boot-lock byte). A view over the family's record
// and the session, in the kit's bank-offset window.
#include <atomic>
#include <optional>

#include "dialogs/families/common/bank_offset_window.hpp"
#include "dialogs/families/common/label_clicks.hpp"
#include "dialogs/settings/options/file_list_model.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/families/uzvarn_offline.hpp"

namespace quillon::families {

inline constexpr UINT kUzvarnTemplate = 230;
using flows::kSeriesLavrixen;
using flows::kSeriesMervozal;
using flows::kSeriesUzvarn;

// The selections of the protection records.
enum UzvarnControl : int {
  IDC_UZ_CHECK_OTP = 1032,
  IDC_UZ_CHECK_KPROM = 1041,
  IDC_UZ_CHECK_SECURE_KEY = 1366,
  IDC_UZ_CHECK_SPI = 1368,
  IDC_UZ_SPI_FILE = 1363,
  IDC_UZ_SPI_PATH = 1364,
  IDC_UZ_SPI_SIZE = 1365,
  IDC_UZ_SPI_BASE = 1315,
  IDC_UZ_SPI_READ_SIZE = 1317,
  IDC_UZ_SPI_KEY0 = 1374,
  IDC_UZ_SPI_KEY1 = 1375,
  IDC_UZ_OTP_FILE = 1031,
  IDC_UZ_OTP_PATH = 1061,
  IDC_UZ_KPROM_OPTIONS = 1297,
  IDC_UZ_KEY_STATUS = 1318,
  IDC_UZ_SECURE_KEY_PATH = 1360,
  IDC_UZ_SECURE_KEY_FILE = 1367,
  IDC_UZ_MULTI_BINARY_FILE = 1464,
  IDC_UZ_CHECK_MULTI_BINARY = 1465,
  IDC_UZ_NAME_SPI = 1361,
  IDC_UZ_NAME_SECURE_KEY = 1362,
};
// The clicks on the six "File Name:" labels (rows LDROM to Secure Key, '0' to
// '5') that ask for the adapter firmware to come from the APROM file.
inline constexpr const char* kUzvarnFirmwareSequence = "314";
// The device-kind menu of the Uzvarn series' Setting button, and its items.
inline constexpr UINT kUzvarnKindMenu = 150;
inline constexpr UINT ID_UZ_KIND_STANDARD = 8000, ID_UZ_KIND_VEXLIN = 8001;
// The key-protection counters the window shows: key entries and power-ons, each
// with its maximum.
std::string UzvarnKeyStatusText(uint32_t entryWord, uint32_t powerOnWord);

class CDialog_Uzvarn : public CBankOffsetWindow {
 public:
  CDialog_Uzvarn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Uzvarn() override;

 protected:
  // The standard kind's texts end with the id its SPI flash answered the connect with.
  std::string ChipInfoText(bool withIds) const override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The SPI Flash button: the file of the board's SPI flash.
  void OnSpiFile();
  // The SPI base field left: a multiple of 256 inside the flash the connect found.
  void OnSpiBaseDone();
  // The SPI read size field changed: its decimal value taken.
  void OnSpiReadSizeChange();
  // The SPI read size and its field back to the SPI file's length.
  void ResetSpiReadSize();
  // The SPI file read again: its info line and its file view; its length, or
  // none when no file loads.
  std::optional<uint32_t> ShowSpiFile();
  // The SPI file is shown again with the region files.
  void OnRefreshFiles(LPARAM value) override;
  void OnReloadRegions(LPARAM value) override;
  // Either SPI key field left: both keys taken and shown as eight hex digits.
  void OnSpiKeyDone();
  // The SPROM last-byte field changed: its low byte taken and shown as two
  // hex digits (an emptied field stays empty: the file's own last byte).
  void OnLastByteChange();
  // Setting: the CONFIG words in the configuration dialog of the chip's kind
  // (the Vexlin kind's page for a Vexlin chip, and without a chip for the
  // Mervozal and Lavrixen series); OK makes them the words a Start writes.
  void OnSetting();
  // The Secure Key and OTP buttons: the files a Start reads the key and the OTP
  // bytes from (dialog_uzvarn_lists.cpp).
  void OnSecureKeyFile();
  void OnOtpFile();
  // The Multi-binary button: the list of files APROM is made of in
  // multi-binary mode; the mode's check box.
  void OnMultiBinaryList();
  void OnMultiBinaryMode();
  // KPROM Options: the key and the limits a KPROM write records.
  void OnKpromOptions();
  // A "File Name:" label clicked: the firmware sequence, once complete, makes
  // the APROM file the adapter firmware an adapter opening is checked against.
  void OnNameLabel(UINT id);
  // The option dialog gets the SPI mode (2 the Vexlin kind, 1 an SPI flash
  // written through the cipher, else 0); through the cipher the SPI compare
  // shows off unless the cipher is disabled.
  void ShapeOptionDialog(::quillon::settings::ProgramOptions& options,
                         ::quillon::settings::ProgramOptionContext& context) override;
  // The APROM offset, on leaving its field: at most APROM's size, in whole
  // 4 KiB pages (dialog_uzvarn_lists.cpp).
  void OnApromOffsetDone();
  // An APROM file of address segments is written where they say: the offset
  // is 0 and closed for it.
  void RegionFileTaken(int file) override;
  // The SPROM button (unlike a file dropped on its row) also takes the last
  // byte from the file.
  void ChooseRegionFile(int file) override;
  // A file dropped on a region row is taken whatever its button's state.
  bool TakesDroppedFile(int file) override;
  // Files dropped on the SPI Flash, Secure Key and OTP rows (OTP only while its
  // button is enabled).
  bool TakeDroppedFile(CPoint at, const std::string& path) override;
  // The SPI file taken: its path shown, the Read Size its length.
  void TakeSpiFile(const std::string& path);
  // Offline mode places the image at APROM's base: the offset is 0 and closed.
  void AfterOptions() override;
  // A project's APROM comes back with the segments its "<IAP>" entry records.
  void RefreshFile(int file, bool notify = false) override;
  // The project gets the SPI flash, secure key and OTP files and the APROM
  // image's segment table beside the region files.
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // Tool menu 8070: the key file dialog of the window's kind (an ECC key pair
  // for the Vexlin kind, a 256-bit key otherwise). Offered while the window
  // shows the chip's information, greyed before.
  void OpenSecureBootKeyDialog() override;
  void OnPartInfoChanged(bool hasText) override;
  // The OTP memory file of the Tool menu: the chip's 256 OTP entries.
  std::optional<OtpMemoryArea> OtpMemory() const override { return OtpMemoryArea{}; }
  // The Config and KPROM boxes stay ticked while the secure key is: the boot
  // loader it serves needs both.
  void OnConfigCheck();
  void OnKpromCheck();
  // The Config, Secure Key and KPROM selections follow CONFIG0's bit 5 (clear:
  // the chip boots through the secure key's boot loader).
  void SyncSecureBootSelection();
  // The device kind of a window without a chip (menu 150).
  void OnKindStandard();
  void OnKindVexlin();
  void ShowSecurityPaths();
  // The configuration dialog of a kind on the window's words; OK makes them
  // the words a Start writes and, without a chip, the kind the window's.
  bool ShowConfigurationDialog(bool vexlin);
  // The chip's kind, or without one the kind chosen (under the lock or on the
  // window thread).
  bool VexlinKind() const { return m_layout.productId ? flows::IsVexlinKind(m_layout) : m_vexlinChosen; }
  static constexpr unsigned kUzvarnMultiBinaryOff = 1u << 16;
  // The offline SPI page is used only with an adapter whose offline storage
  // keeps SPI-flash data.
  static constexpr unsigned kUzvarnOfflineSpiPageOff = 1u << 17;
  // A connected chip whose connect found no SPI flash: its box is cleared.
  static constexpr unsigned kUzvarnNoSpiFlash = 1u << 18;
  DECLARE_MESSAGE_MAP()

  UiProfile UiForState(StateId state) override;
  void ApplyFamilyUi(const UiProfile& profile) override;
  void FillConnectJob(flows::FamilyJob& job) const override;
  void ChipConnected() override;
  bool FileReady(size_t file) const override;
  std::string FileProblem(size_t file) const override;
  void ReadWindowValues() override;
  // The configuration dialog's warning on the words a Start writes: an
  // external clock chosen (CONFIG0 bit 26 clear), the security lock off.
  std::string StartConfigWarning(bool program) const override;
  bool FamilySelectionMade() const override;
  // The window's own refusals: an OTP area to erase, the serial number's
  // place, a secure-key file that does not load or has the wrong length.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // A secure key to write without the CONFIG words it is tied to: the Start
  // ends there, with nothing to say (under the lock).
  bool FamilyStartEndsQuietly(const flows::StartSelection& selection) const override;
  bool SecureKeyWithoutConfig(const flows::StartSelection& selection) const;
  // The execute-only regions' view of a Start on the part's map (under the lock).
  flows::UzvarnXomStart XomStartOf(const flows::StartSelection& selection, const flows::ChipLayout& part) const;
  // A file too large for its region is refused with the other file checks,
  // after the confirmation and the batch question.
  bool RefusesTooLargeFileAfterQuestions() const override { return true; }
  // A Start on a connected chip meets it before the run: the chip's map for
  // the CONFIG words the Start leaves, the execute-only regions below its data
  // flash, the information block, the files, then its key protection; the key
  // is asked where it guards what the Start changes (dialog_uzvarn_lists.cpp).
  bool ChecksChipAtStart(const flows::StartSelection&) const override { return true; }
  StartGateEnd CheckChipAtStart(const flows::StartSelection& selection, flows::FlowEvents& events) override;
  // The files are checked there: after the information block's question, each
  // with its region's size, before the key is asked.
  bool ChecksFilesAtChipGate() const override { return true; }
  // The chip with its regions where the CONFIG words the Start leaves place
  // them; none when those words describe no part the family knows (under the
  // lock).
  std::optional<flows::ChipLayout> PlannedLayout(bool program) const;
  // The first file a Start on the connected chip cannot write, in the rows'
  // order, then the SPI flash, the OTP file and the KPROM record: not loaded,
  // or larger than its region in the planned layout (APROM from its offset,
  // the SPI flash from its base); "" when all fit (under the lock).
  CString StartFilesRefusal(const flows::StartSelection& selection, const flows::ChipLayout& planned) const;
  // Start: the information block's question first, then the shared Start.
  void OnUzvarnStart();
  // The information block a secure key on the standard kind places at the end
  // of the region the chip boots from, on the planned map: at most six regions
  // recorded (IDS_EXCEED_IB_COUNT), no file of the boot region reaching into
  // it (IDS_EXCEED_APROM_IB, IDS_EXCEED_LDROM_IB, a list's file
  // IDS_EXCEED_APROM); APROM's end is erased with it (asked), and a block at
  // LDROM's end needs LDROM written with it. A refusal is thrown with its
  // text; false: the user ended the Start, the chip untouched.
  bool InfoBlockStartAllowed(const flows::StartSelection& selection, const flows::ChipLayout& planned);
  // What a Start writes beside the region images: the batch's unlock key, the
  // APROM offset or the multi-binary list, the protection records the
  // selections ask for and their files, the board's SPI flash.
  void FillJob(flows::FamilyJob& job) const override;
  // The key counters, and what the run found of the board's SPI flash.
  void ProgramRan(const flows::ProgramOutcome& out) override;
  // The family's offline image and the images of its own an adapter holds
  // (dialog_uzvarn_offline.cpp).
  // An image takes the kind chosen, the multi-binary list and what a run
  // found of the board's SPI flash.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  uint32_t OfflinePageSize() const override { return 0; }

 private:
  // The board's SPI flash: where its image goes, the cipher key words (under
  // the lock); where the read its on-board page shows started.
  uint32_t m_spiBase = 0, m_spiKey0 = 0, m_spiKey1 = 0;
  uint32_t m_spiReadFrom = 0;
  // The SPI file as its page and info line show it (window thread).
  CHexBinFile m_spiFile{flows::kUzvarnSpiImageCapacity};
  // What the last connect or run read of the SPI flash, from the base on, as
  // the chip's buffer of the region (none: nothing read; under the lock).
  void TakeSpiReadBack(std::vector<uint8_t> bytes);
  uint32_t OnBoardViewBase(int kind) const override;
  // The commands of the SPI flash the last run found (an offline image's
  // information block names them).
  std::optional<flows::SpiFlashCommands> m_spiCommands;
  // The JEDEC id the connect read (-1: none; the chip texts read it without the lock).
  std::atomic<int64_t> m_spiId{-1};
  // The last connect found an SPI flash whose commands are known (under the lock).
  bool m_spiFound = false;
  // How much of the SPI flash a read takes (the SPI file's length when chosen;
  // the field's 256 KiB before).
  uint32_t m_spiReadSize = 0x40000;
  // Where a binary APROM image starts in APROM (under the lock; 0 in
  // multi-binary mode and for a HEX image).
  uint32_t m_apromOffset = 0;
  // The byte a Start writes at the SPROM's end, the SPROM then written whole
  // (under the lock; 0xFF: the file as it is). A file as long as the SPROM
  // brings its own; the field edits it.
  uint8_t m_spromLastByte = 0xFF;
  // Set while the SPROM button's choice is taken (window thread).
  bool m_choosingWithButton = false;
  // Takes the last byte of an SPROM file as long as the chip's SPROM (0xFF for
  // a shorter one); false when no SPROM file is loaded (under the lock).
  bool TakeSpromLastByte();
  void ShowSpromLastByte();
  void OnRefreshConfig() override;
  int FileOfKind(int kind) const;
  bool ApromIsHex() const;
  uint32_t ApromOffsetOf(const CString& typed) const;
  // Multi-binary mode and its list (under the lock).
  bool m_multiBinary = false;
  std::vector<::quillon::settings::FileListRow> m_multiBinaryRows;
  // The selected files of the list that hold bytes, at their offsets.
  std::vector<flows::UzvarnMultiBinaryEntry> MultiBinaryEntries() const;
  // Set until the window's Options, and its KPROM Options, were confirmed: the
  // unlock key a batch gives, and the KPROM record a Start writes, are the
  // user's only after that.
  bool m_programOptionsPending = true, m_kpromOptionsPending = true;
  // The KPROM record's write-protection byte, as KPROM Options left it (none
  // of the record's guards until then); window thread and under the lock.
  uint8_t m_kpromProtection = 0xFF;
  // The KPROM record's key and its two limits, as KPROM Options left them:
  // kept only while the window is open, never in the settings.
  std::array<uint32_t, 3> m_kpromKey{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t m_kpromKeyErrorLimit = 2, m_kpromPowerOnLimit = 3;
  LabelClickBuffer m_labelClicks{kUzvarnFirmwareSequence};
  // A KPROM record without its settings is refused.
  CString ProgramFilesRefusal(bool program) const override;
  // The key-protection counters of the chip (control 1318; under the lock).
  std::string m_keyStatus;
  // The counters the family's steps last read (kept when they read none).
  void ShowKeyCounters(const flows::UzvarnRun& steps);
  // The device kind chosen without a chip (the Vexlin kind for Mervozal and
  // Lavrixen).
  bool m_vexlinChosen = false;
  CMenu m_kindMenu;
  CHyperLink m_linkKprom;

 public:
  // What the last run read back from the SPI flash (window tests).
  std::vector<uint8_t> SpiFlashReadBack();
  uint32_t SpiReadSize();
};

}  // namespace quillon::families

using quillon::families::CDialog_Uzvarn;
