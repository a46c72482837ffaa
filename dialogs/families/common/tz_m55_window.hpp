#pragma once
// CTzM55Window: the window the TrustZone families on the Cortex-M55 design
// share (Yoxmer, Zelvix). APROM and APROM_NS with a bank each on one row of
// controls per side (a radio for the bank the row shows), LDROM and the
// family's further regions, and the eleven CONFIG words. A family's window
// is its template, region controls and default part over this.
#include <array>
#include <span>
#include <string>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/yoxmer.hpp"

namespace quillon::families {

// The bank radios, the same in every such template.
enum TzM55BankControl : int {
  IDC_TZM55_APROM_BANK0 = 1376,
  IDC_TZM55_APROM_BANK1 = 1377,
  IDC_TZM55_APROMNS_BANK0 = 1379,
  IDC_TZM55_APROMNS_BANK1 = 1380,
  // "Multi-File Mode" of the bank each side's row shows, in templates that have it.
  IDC_TZM55_MULTI_APROM = 1426,
  IDC_TZM55_MULTI_APROMNS = 1427,
  // The base of the bank each side's row shows (read-only) and its offset,
  // where a binary image of the bank goes from that base.
  IDC_TZM55_APROM_BASE = 1429,
  IDC_TZM55_APROM_OFFSET = 1295,
  IDC_TZM55_APROMNS_BASE = 1431,
  IDC_TZM55_APROMNS_OFFSET = 1433,
};

// The root-of-trust key row, in templates that have one: its file button and
// shown path, "ROTPK/OTP Key" (the key store is written), "Select" (the key's
// two slots) and "Lock" (the slots locked after).
// "Settings" of the SPIM row, in templates that have it.
inline constexpr int IDC_TZM55_SPIM_SETTINGS = 1087;
// The radios that choose whether the SPIM row shows the SPIM device or the
// board's SPI flash, in templates that have them.
inline constexpr int kTzM55SpimRadio = 1283, kTzM55SpiRadio = 1284;
// The SPIM row's file button (its caption names the memory the radios
// show), the "SPI Flash" program box, and where the shown memory's image goes
// and how long it is ("%X"; shown only: the start comes from the SPIM
// settings, the size from the file).
inline constexpr int IDC_TZM55_SPIM_FILE = 1119, IDC_TZM55_CHECK_SPI = 1122;
inline constexpr int IDC_TZM55_EXTERNAL_START = 1315, IDC_TZM55_EXTERNAL_SIZE = 1317;

enum TzM55KeyControl : int {
  IDC_TZM55_ROTPK_FILE = 1367,
  IDC_TZM55_ROTPK_PATH = 1360,
  IDC_TZM55_CHECK_KEY_STORE = 1366,
  IDC_TZM55_ROTPK_SELECT = 1932,
  IDC_TZM55_ROTPK_LOCK = 1501,
  // "Select" of the key-store OTP keys and the link that opens their dialog.
  IDC_TZM55_KS_SELECT = 1933,
  IDC_TZM55_KS_OTPKEY = 1297,
};

// The first region files of every such window, in the order of the records'
// region rows; a family's further regions follow.
enum TzM55File : int { kTzM55Aprom, kTzM55Aprom1, kTzM55ApromNs, kTzM55ApromNs1, kTzM55Ldrom };

// The "File Name:" label of a row of a template: by the row's region kind, or
// the key row's (kind kTzM55KeyRow). The templates number them apart.
inline constexpr int kTzM55KeyRow = -1;
struct TzM55NameLink {
  int kind;
  int label;
};

// The pages of the chip-setting dialog a chip of the design offers (a mask of
// page bits: 0x01 CONFIG 0-6, 0x02 CONFIG 8-10, 0x04 the boundary, 0x08 the
// protection words, 0x10 XOM, 0x20 debug protection, 0x40 the life cycle).
unsigned ChipSettingPages(const flows::TzM55Design& design, bool secure);

class CTzM55Window : public CFlowFamilyDialog {
 public:
  BOOL OnInitDialog() override;
  // A side's button chooses the file of the bank its radios show, or edits
  // the bank's list of files in Multi-File Mode.
  void OnAprom() { ChooseBankFile(0); }
  void OnApromNs() { ChooseBankFile(1); }
  void OnMultiFileMode();
  // The list of files of an APROM bank, by file (kTzM55Aprom to kTzM55ApromNs1).
  const MultiFileSet& FileList(int file) const { return m_multi[file & 3]; }
  void OnLdrom() { OnRegionFile(kTzM55Ldrom); }
  void OnBank();
  // An offset edit left: the shown offsets become the shown banks', each of
  // the four made whole pages below its bank's size (0 at or past it), kept
  // in the settings and shown again.
  void OnOffsetEdited();
  // "ROTPK": a key file for the key store's first two slots, taken only when
  // it holds a key ("Invalid Secure Boot Key file!" otherwise).
  void OnRotpk();
  // A key file for the key row, chosen or dropped on its path: taken only when
  // it holds a key (the previous one stays otherwise).
  void TakeRotpkFile(const std::string& path);
  // "ROTPK/OTP Key" and "Lock": their tips follow their ticks.
  void OnKeyChecks() { ShowKeyTips(); }
  // "Settings" of the SPIM row: the SPIM device's mode (the top four bits of
  // the SPIM option) and the cipher's four protection regions, which the next
  // Start sets up before it writes the device.
  void OnSpimSettings();
  // The window's key file, as the settings keep it.
  std::string RotpkFile();
  // "Key Store OTP Key": the key-store OTP keys a run writes when the key
  // store's "Select" is ticked: their slots, metadata and key files; on OK
  // the files of the ticked keys are read (the dialog refuses one that is not a key).
  void OnKeyStoreOtpKeys();
  // The key-store OTP keys as the dialog (or a project) left them: the slots
  // chosen (bit k: key k, bit 16 + k: locked after) and the keys; nullopt
  // while none were entered.
  uint32_t KsWriteFlags() const { return m_ksWriteFlags; }
  std::optional<flows::TzM55OtpKeys> KsOtpKeys() const;
  // "Setting": the chip-setting dialog over the identified part: the CONFIG
  // words shown, the boundary, the execute-only regions, debug protection and
  // the life-cycle stage; what it confirms becomes the words shown and the
  // settings the next Start writes.
  void OnSetting();
  // The bank each side's row shows (0 or 1), by row (0 APROM, 1 APROM_NS).
  int Bank(int row) const { return m_bank[row]; }
  // The SPIM row's button chooses the file of the memory its radios show.
  void OnSpim();
  // The SPIM/SPI radios: the row shows the other memory's file, start and
  // size; nothing is loaded again.
  void OnSpiMode();
  bool SpiMode() const { return m_spiMode; }
  // The pin set the board's SPI flash hangs on; the session keeps it, the
  // settings do not.
  uint32_t SpiPinSet() const { return m_spiPinSet; }
  void SetSpiPinSet(uint32_t pinSet) { m_spiPinSet = pinSet; }
  // A project cannot carry the SPI flash's choices: its export is refused
  // while the "SPI Flash" box is ticked.
  void ExportProject() override;

 protected:
  // The derived window starts the worker once it is whole.
  CTzM55Window(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
               UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
               const flows::YoxmerDefaultPart& part, const flows::TzM55Design& design, CWnd* parent);

  std::string ChipInfoText(bool withIds) const override;
  // Of the SPIM row's two files, the one of the memory the radios show.
  bool FileShown(size_t file) const override;
  size_t ConfigWordsShown() const override { return 11; }
  ConfigBoxLayout ConfigLayout() const override;
  ConfigSet ChipConfigSet() const override;
  // The eleven CONFIG words the chip setting writes: the shown ones.
  std::array<uint32_t, 4> ConfigToProgram() const override { return ConfigTextWords(); }
  std::vector<uint32_t> ConfigTailToProgram() const override;
  uint32_t OfflinePageSize() const override { return flows::kYoxmerPageUnit; }
  const MultiFileSet* FileListOf(size_t file) const override { return file < 4 ? &m_multi[file] : nullptr; }
  // A bank that programs its list goes into a project as its merged image,
  // from the bank's base: its offset setting is 0 there. A project that
  // writes key-store OTP keys is not exported.
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // The key row's boxes: the key-store write, its operation and write flag.
  void ReadWindowValues() override;
  bool FamilySelectionMade() const override { return m_pConfig->TavrelM55_program_ks; }
  // The window in the states that watch and erase the chip: which controls
  // take input by what is known of the chip (secure debug, the SPIM
  // interface) and the batch; the other states as the family window has them.
  UiProfile UiForState(StateId state) override;
  // The template's "File Name:" labels by row.
  virtual std::span<const TzM55NameLink> NameLinks() const = 0;
  // The design's checks; the adapter's offline image carries no SPI flash.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  void AddStartWarnings(flows::StartSelection& selection) const override;
  // Without secure debug the options show "erase selected only" and the reset
  // after programming, whatever the settings hold.
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  // A Start that writes the root-of-trust key needs its key file.
  CString ProgramFilesRefusal(bool program) const override;
  // The key-store OTP keys and the SPI flash's pin set go with the job.
  void FillJob(flows::FamilyJob& job) const override;
  // A project's key-store records ("<KS_METADATA>", "<KS_OTPKEY>") become the
  // keys entered.
  void LoadSettings() override;
  // A key file dropped on the key row's path.
  bool TakeDroppedFile(CPoint at, const std::string& path) override;
  // A connect reads the board's SPIM device and SPI flash over the ranges of
  // their files (from the SPIM start and the SPI file's start) when it reads
  // the chip whole (the SPI flash on its pin set); what it found of them
  // goes to the chip texts and views.
  void FillConnectJob(flows::FamilyJob& job) const override;
  // Without the secure side the secure regions' boxes, the key store's and
  // the CONFIG texts are cleared.
  void ChipConnected() override;
  void ShowPartSwitched(PartSource source) override;
  // The Tool menu's OTP memory file of the parts' OTP area and the signing tool.
  std::optional<OtpMemoryArea> OtpMemory() const override;
  void CreateSignedImage() override;
  // A bank's file shown again: so are the banks' bases and offsets; the
  // SPIM row's: so are its start and size.
  void RefreshFile(int file, bool notify = false) override;
  // "Erase Whole Target Chip": for a chip shown, while its life-cycle stage
  // still lets the chip be erased whole (the first two); without one, except
  // while the window waits for Connect.
  void OnPartInfoChanged(bool hasText) override;
  // A chip seen without secure debug is erased whole all the same: the erase
  // may give the debugger its secure access back, and the debug status word
  // read after it tells whether it did.
  std::string WholeChipEraseRefusal() const override;

  // Shows the SPIM/SPI mode: the radios, the button's caption and the row's file.
  void ShowSpiMode();
  // The size of the SPIM device the last connect, or a run since, found for
  // the identified chip under the SPIM option the settings keep now (0: none).
  uint32_t FoundSpimSize() const;
  // The file of the SPIM row's memory of a kind (the SPIM device or the SPI
  // flash); -1 where the window has none.
  int ExternalFile(int kind) const;

 private:
  void ShowExternalRange();
  void ShowBanks();
  void ChooseBankFile(int row);
  // Whether a row's offset edit takes a value: the shown bank programs its
  // own file (no list of files), the APROM row only with the secure side,
  // and offline mode or a Start that may run lets offsets be typed.
  bool OffsetEditable(int row, StateId state) const;
  // The four offsets made sound for the banks the operation leaves, after the
  // shown banks' offsets were typed when typed is given (under the lock).
  void TakeOffsets(const std::array<std::string, 2>* typed);
  // The shown banks' bases and offsets, the offset edits enabled as they may be typed.
  void ShowOffsets();
  const flows::TzM55Design& m_design;
  int m_bank[2] = {0, 0};
  MultiFileSet m_multi[4];
  // The key-store dialog's state: the slots chosen, the byte-order mask, the
  // keys' metadata and bytes, their files, and whether keys were entered.
  uint32_t m_ksWriteFlags = 0;
  uint32_t m_ksReverse = 0xFFFF;
  flows::TzM55OtpKeys m_ksKeys;
  std::array<std::string, 16> m_ksPaths;
  bool m_ksEntered = false;
  // The key row's check boxes tell what they do while ticked.
  void ShowKeyTips();
  // The file-name labels look like labels; "Options", "Key Store OTP Key" and
  // "Settings" like links (those the template has).
  CHyperLink m_linkNames[7], m_links[3];
  CToolTipCtrl m_tips;
  // What the last connect found on the board (worker side, under the lock).
  flows::TzM55BoardFindings m_board;
  // The session's family steps (they live as long as the session): the SPIM
  // device each run asks for. Null before the first connect.
  const flows::TzM55Run* m_steps = nullptr;
  bool m_spiMode = false;
  uint32_t m_spiPinSet = flows::kYoxmerSpiPinSet;
};

}  // namespace quillon::families
