#pragma once
// CDialog_Frazzik: the window of the Frazzik and Qovaltri series, a view over
// the family's record and the session: APROM, LDROM and OTP files, an APROM
// offset in 2 KB pages and four CONFIG words in the jozrek_ history.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/jozrek_records.hpp"

namespace quillon::families {

inline constexpr UINT kFrazzikTemplate = 189;
// The command that opens the chip settings whether or not a chip is identified.
inline constexpr UINT ID_FZ_CHIP_SETTINGS = 8000;

enum FrazzikControl : int {
  IDC_FZ_LDROM_FILE = 1008,
  IDC_FZ_APROM_FILE = 1009,
  IDC_FZ_CHECK_LDROM = 1012,
  IDC_FZ_CHECK_APROM = 1013,
  IDC_FZ_NAME_APROM = 1022,
  IDC_FZ_NAME_LDROM = 1023,
  IDC_FZ_NAME_OTP = 1024,
  IDC_FZ_LDROM_SIZE = 1025,
  IDC_FZ_APROM_SIZE = 1026,
  IDC_FZ_OTP_FILE = 1031,
  IDC_FZ_CHECK_OTP = 1032,
  IDC_FZ_LDROM_PATH = 1046,
  IDC_FZ_APROM_PATH = 1048,
  IDC_FZ_OTP_PATH = 1061,
  IDC_FZ_KABL2_INFO = 1085,
  IDC_FZ_APROM_OFFSET = 1295,
  IDC_FZ_KPROM_STATUS = 1318,
};

class CDialog_Frazzik : public CFlowFamilyDialog {
 public:
  CDialog_Frazzik(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                  CWnd* parent = nullptr);
  ~CDialog_Frazzik() override;

  BOOL OnInitDialog() override;
  void OnAprom() { OnRegionFile(0); }
  void OnLdrom() { OnRegionFile(1); }
  void OnOtp() { OnRegionFile(2); }
  void OnOffsetDone();
  // Setting, on an identified chip: the chip-setting dialog over the jozrek_
  // settings (CONFIG words, execute-only regions, KPROM keys, the lock).
  void OnSetting();
  // The same dialog without an identified chip: for the part the window
  // works for until one is.
  void OnChipSettingsCommand();
  // The trusted-boot-code (KaBL2) information record: its file and its offset
  // in APROM.
  void OnKabl2Info();
  // Refused while an APROM offset is set: a project holds no offset.
  void ExportProject() override;
  void LoadSettings() override;
  void StoreSettings() override;
  // Beside the region files: the KaBL2 record and where the images start
  // ("<KABL2_INFO>", "<HEX_ADDR>").
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;

  DECLARE_MESSAGE_MAP()

 protected:
  // The chip-setting dialog over the jozrek_ settings for the identified chip,
  // or for the window's part when requireChip is false.
  void OpenChipSettings(bool requireChip);
  void DoDataExchange(CDataExchange* dx) override;
  size_t ConfigWordsShown() const override { return 4; }
  std::array<uint32_t, 4> ConfigToProgram() const override;
  uint32_t OfflinePageSize() const override;
  void FillJob(flows::FamilyJob& job) const override;
  void ReadWindowValues() override;
  bool FamilySelectionMade() const override { return m_kabl2.InUse(); }
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // A file too large for its region is refused with the other file checks,
  // once the confirmation and the batch question are answered, in the
  // region's text alone.
  bool RefusesTooLargeFileAfterQuestions() const override { return true; }
  bool FileRefusalSaysWhy() const override { return false; }
  UiProfile UiForState(StateId state) override;
  // The chip's texts, with its KPROM counters beside them.
  void OnRefreshConfig() override;
  // The OTP memory file of the Tool menu: the family's 256 entries at
  // 0x310000, read from a connected chip.
  std::optional<OtpMemoryArea> OtpMemory() const override { return OtpMemoryArea{}; }

  CHyperLink m_linkNames[3], m_linkOptions, m_linkKabl2;
  uint32_t m_apromOffset = 0;
  // The KaBL2 record (its selection and offset are the jozrek_ settings') and
  // the file it came from.
  flows::FrazzikKabl2 m_kabl2;
  CString m_kabl2Path;

 private:
  std::string OffsetText(const std::string& typed) const;
};

}  // namespace quillon::families

using quillon::families::CDialog_Frazzik;
