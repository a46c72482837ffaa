#pragma once
// CDialog_Rozvek: the Rozvek window over the kit's bank-offset window, with
// its security areas (OTP, root-of-trust key) and its board's SPI flash.
#include <atomic>
#include <memory>

#include "dialogs/families/common/bank_offset_window.hpp"
#include "flows/families/rozvek.hpp"

namespace quillon::families {

// Rozvek's template number is its series window's own, kept apart from the
// other families' templates.
inline constexpr UINT kRozvekTemplate = 21249;

// The Rozvek window's rows for its security areas and its board's SPI flash.
enum RozvekControl : int {
  IDC_RZ_OTP_FILE = 1031,
  IDC_RZ_CHECK_OTP = 1032,
  IDC_RZ_OTP_PATH = 1061,
  IDC_RZ_CIPHER = 1087,
  IDC_RZ_MFP = 1091,
  IDC_RZ_SPIM_FILE = 1119,
  IDC_RZ_SPIM_PATH = 1120,
  IDC_RZ_SPIM_INFO = 1121,
  IDC_RZ_SPIM_START = 1315,
  IDC_RZ_SPIM_SIZE = 1317,
  IDC_RZ_ROTPK_PATH = 1360,
  IDC_RZ_CHECK_ROTPK = 1366,
  IDC_RZ_ROTPK_FILE = 1367,
  IDC_RZ_CHECK_LOCK = 1501,
  IDC_RZ_CHECK_SPIM = 1934,
  IDC_RZ_MULTI_FILE = 1426,
};

class CDialog_Rozvek : public CBankOffsetWindow {
 public:
  CDialog_Rozvek(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Rozvek() override;

  // What the last run read from the board's SPI flash, and the key store's
  // state word it read (for tests and the memory-map text).
  std::vector<uint8_t> SpiFlashReadBack();
  uint32_t KeyStoreState();

  BOOL OnInitDialog() override;
  void OnOtpFile();
  void OnRotpkFile();
  void OnSpimFile();
  void OnSpimStartCheck();
  void OnSpimSizeCheck();
  void OnSpimPins();
  void OnCipherKey();
  // Tool menu: the key pair and signed image tool.
  void CreateSignedImage() override;
  // The ROTPK and Lock boxes: the key bits a run writes, and tips that tell
  // what the boxes do while ticked.
  void OnRotpkChecks();
  BOOL PreTranslateMessage(MSG* msg) override;
  // The SPIM span the window shows (start in the settings).
  uint32_t SpimSize();
  // Multi-File Mode of the shown APROM bank.
  void OnMultiFileMode();
  // A bank's list (0 or 1), for tests.
  const MultiFileSet& FileList(int bank) const { return m_multi[bank ? 1 : 0]; }

  DECLARE_MESSAGE_MAP()

 protected:
  // The OTP memory file of the Tool menu: the part's OTP entries.
  std::optional<OtpMemoryArea> OtpMemory() const override;
  UiProfile UiForState(StateId state) override;
  // The options are the user's before any adapter is there.
  bool OptionsWithoutAdapter() const override { return true; }
  bool PlainLoadFailureText() const override { return true; }
  void ReadWindowValues() override;
  void AlignOffsets() override;
  // The bank offsets (a list's from its bank's base), the security rows' files,
  // the SPIM span and the key store's metadata a project brought.
  void FillJob(flows::FamilyJob& job) const override;
  // The APROM banks in Multi-File Mode program their lists.
  const MultiFileSet* FileListOf(size_t file) const override;
  // A bank that goes into a project as its list's merged image starts at the
  // bank's base there: its offset is exported as 0.
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  bool ShownOffsetEditable() const override { return !m_multi[ShownBank() ? 1 : 0].InUse(); }
  void BankShown(int bank) override;
  void ChooseRegionFile(int file) override;
  // Files dropped on the OTP, ROTPK and SPIM rows.
  bool TakeDroppedFile(CPoint at, const std::string& path) override;
  // The OTP, ROTPK and SPIM rows are selections of their own, ticked with a
  // file or without one.
  bool FamilySelectionMade() const override;
  // A ticked OTP, ROTPK or SPIM row whose file does not load is refused, after
  // the region rows: a run would otherwise leave it out and still say OK.
  CString ProgramFilesRefusal(bool program) const override;
  // The security regions' refusals and warnings (the rules are the family's).
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  void AddStartWarnings(flows::StartSelection& selection) const override;
  // The confirmation and the batch question are plain boxes, asked each time.
  bool AsksStartQuestionsPlainly() const override { return true; }
  flows::RozvekStartChoice StartChoice(const flows::StartSelection& selection) const;
  // The SPIM span a connect reads; the key store's state word it read.
  void FillConnectJob(flows::FamilyJob& job) const override;
  void ChipConnected() override;
  // A project's key-store metadata words ("<KS_METADATA>") for its root key.
  void LoadSettings() override;
  // The page map "<INDICATOR>", the region sums "<CRC32>" and the key store's
  // OTP keys "<KS_OTPKEY>".
  std::span<const ProjectRecordTag> ProjectRecords() const override;
  // The bank offsets stand in the settings a project carries.
  bool OffsetsInSettings() const override { return true; }
  std::unique_ptr<settings::CDialogChipSetting_Tavrel> ChipSettingDialog(const PartGroup& part,
                                                                         const ChipFlashInfo& record) override;
  bool MasksShownConfig0() const override { return false; }
  // The exported settings name the key slots the project's root key goes
  // into: none without ROTPK, whatever the shared setting held.
  void ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) override;
  // An offline image's root key takes those metadata words too.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The chip texts add the SPI flash found and the key store's state word.
  uint32_t ChipKeyStoreWord() const override { return m_keyStoreState.load(); }
  uint32_t ChipSpiFlashId() const override { return m_spiFlashId.load(); }
  // What the run read of the board's SPI flash and the key store's state.
  void ProgramRan(const flows::ProgramOutcome& out) override;

 private:
  // The key-store metadata words an open project gave (under the lock).
  std::optional<std::array<uint32_t, 8>> m_projectKeyMetadata;

  std::vector<uint8_t> m_spiReadBack;
  // The SPIM file's bytes on its file page (none: a file that did not load).
  void ShowSpimFile(const CHexBinFile& image);
  // What a connect or a run read of the SPIM span, kept and shown on the
  // on-board SPIM page (under the dialog lock).
  void TakeSpiReadBack(std::vector<uint8_t> bytes);
  // Shown in the chip texts, which the window builds without the lock.
  std::atomic<uint32_t> m_keyStoreState{0}, m_spiFlashId{0};
  uint32_t m_spimSize = 0;
  std::string m_spimFileText;  // the SPI file's size and checksum
  CHyperLink m_linkMfp, m_linkCipher;
  CToolTipCtrl m_tips;
  void ShowSecurityPaths();
  // What the window's part has of the OTP area, the key store and the SPI
  // window; a part not known yet has all three. Under the lock.
  struct Capabilities {
    bool otp = true, rotpk = true, spim = true;
  };
  Capabilities PartCapabilities() const;
  // The OTP, ROTPK (with Lock) and SPIM boxes the part cannot use are cleared,
  // in the window and the settings.
  void ClearUnusableRows();
  void ShowPartSwitched(PartSource source) override;
  // A chip identified: its part decides the rows as well.
  void OnPartInfoChanged(bool hasText) override;
  void ShowRootKeyTips();
  // The ROTPK and Lock boxes into the settings, with the key bits they make
  // (under the lock).
  void StoreRootKeyChoice();
  // The files of the OTP, ROTPK and SPIM rows, chosen or dropped.
  void TakeOtpFile(const std::string& path);
  void TakeRotpkFile(const std::string& path);
  void TakeSpimFile(const std::string& path);
  // Each APROM bank's Multi-File Mode and list.
  MultiFileSet m_multi[2];
  // The SPI window and its reach for the part shown.
  std::pair<uint32_t, uint32_t> SpiWindow() const;
};

}  // namespace quillon::families

using quillon::families::CDialog_Rozvek;
