#pragma once
// CDialog_Wazrel: the window of the Wazrel chips, a view over the family's
// record and the session. The chips keep their code and data in the SPI flash
// on their board, which the adapter programs through the chip: the window
// offers the two areas (the data at its base address), the flash selection,
// the MTP key options and state, and the file the cipher's output goes to.
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/wazrel.hpp"

namespace quillon::families {

inline constexpr UINT kWazrelTemplate = 193;

enum WazrelControl : int {
  IDC_WZ_CODE_FILE = 1009,
  IDC_WZ_DATA_FILE = 1010,
  IDC_WZ_CHECK_CODE = 1013,
  IDC_WZ_CHECK_DATA = 1014,
  IDC_WZ_NAME_CODE = 1023,
  IDC_WZ_NAME_DATA = 1024,
  IDC_WZ_CODE_SIZE = 1026,
  IDC_WZ_DATA_SIZE = 1027,
  IDC_WZ_MTP_STATUS = 1029,
  IDC_WZ_ENCRYPT_CODE = 1031,
  IDC_WZ_CHECK_MTP = 1032,
  IDC_WZ_CODE_PATH = 1048,
  IDC_WZ_DATA_PATH = 1049,
  IDC_WZ_MTP_OUTPUT = 1061,
  IDC_WZ_MTP_OPTIONS = 1107,
  IDC_WZ_FLASH_SELECTION = 1282,
  IDC_WZ_INTERNAL = 1283,
  IDC_WZ_EXTERNAL = 1284,
  IDC_WZ_DATA_BASE = 1315,
  IDC_WZ_CODE_READ_SIZE = 1316,
  IDC_WZ_DATA_READ_SIZE = 1317,
};

// The region files of the window, in the record's order.
enum WazrelFile : int { kWzFileCode, kWzFileData };

class CDialog_Wazrel : public CFlowFamilyDialog {
 public:
  CDialog_Wazrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Wazrel() override;

  BOOL OnInitDialog() override;
  bool FailedDownloadErasesAdapterImage() const override { return true; }
  void OnCode() { OnRegionFile(kWzFileCode); }
  void OnData() { OnRegionFile(kWzFileData); }
  // "Encrypt Code": the file the cipher's output is written to after programming.
  void OnEncryptCode();
  // The base address typed: whole 256-byte blocks inside the chip's flash.
  void OnDataBaseDone();
  // A read size typed (decimal bytes): how much of its area a read-back reads.
  void OnCodeReadSizeChange() { TakeReadSize(IDC_WZ_CODE_READ_SIZE, m_codeReadSize); }
  void OnDataReadSizeChange() { TakeReadSize(IDC_WZ_DATA_READ_SIZE, m_dataReadSize); }
  uint32_t CodeReadSize() const { return m_codeReadSize; }
  uint32_t DataReadSize() const { return m_dataReadSize; }
  // Internal or external flash: the reset value that reaches the chip.
  void OnFlashSelect();
  void OnMtpCheck();
  // Code or Data chosen: the area's read size (and the data's base) editable.
  void OnAreaCheck();
  // The MTP key options (write, lock, keys, signature, offset, option word).
  void OnMtpOptions();

  // The MTP line as the window shows it (empty without a chip).
  std::string MtpStatusLine() const;
  const std::string& CipherOutputFile() const { return m_cipherOutput; }
  void SetCipherOutputFile(const std::string& path) { m_cipherOutput = path; }

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  std::string ChipInfoText(bool withIds) const override;
  void FillJob(flows::FamilyJob& job) const override;
  void ReadWindowValues() override;
  UiProfile UiForState(StateId state) override;
  bool FamilySelectionMade() const override;
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  std::string FamilyStartQuestion(const flows::StartSelection& selection) const override;
  // The refusal names the "Program Options" link; the confirmation does not
  // name a Start without verification.
  void ShapeStartSelection(flows::StartSelection& selection) override;
  void OnRefreshConfig() override;
  void RegionFileTaken(int file) override;
  void ShapeConnect(flows::ConnectOptions& options) const override;
  // Every connect outside a batch reads the areas back over their read sizes.
  bool ReadChipAtConnect() const override { return true; }
  // The connected chip's id word is tried again after a wake-up: a wake-up that
  // fails (the adapter gone with the chip) is told and the window disconnected.
  FailedPresence FailedPresenceCheck() const override { return FailedPresence::TellAndDisconnect; }
  // The options carry the cipher switch; what the chip cannot take is shown off.
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  void TakeReadSize(int id, uint32_t& size);
  // Both read sizes become the loaded images' lengths, shown in their edits.
  void ReadSizesFromImages();

 private:
  void ShowDataBase();
  void ShowMtpCheck();
  uint32_t SpiFlashSize() const { return m_layout.record.externalFlashSize; }

  CHyperLink m_linkNames[2], m_linkOptions, m_linkMtpOptions;
  // Window thread; read by the worker under the lock.
  bool m_programMtp = false;
  std::string m_cipherOutput;
  // Bytes of the code and data areas a read-back reads (edits 1316, 1317).
  uint32_t m_codeReadSize = 0, m_dataReadSize = 0;
  // The read sizes count once a file is taken or the chip is connected; while
  // the window waits for an adapter, or is disconnected, a connect reads
  // nothing back (so sizes a flash refused do not stop the next connect).
  bool m_readSizesInEffect = false;
  uint32_t EffectiveReadSize(uint32_t size) const { return m_readSizesInEffect ? size : 0; }
  // The MTP request's four further words the MTP options took: this session's only.
  std::array<uint32_t, 4> m_mtpFurther{};
};

}  // namespace quillon::families

using quillon::families::CDialog_Wazrel;
