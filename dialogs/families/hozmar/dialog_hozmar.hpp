#pragma once
// CDialog_Hozmar: the main window of the Hozmar series. Its files, banks,
// multi-file lists and offsets are those of the bank window; its record, keys,
// CONFIG words, part and the OTP row differ.
#include <filesystem>
#include <optional>
#include <vector>

#include "dialogs/families/gluvex/eleven_config_window.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/hozmar_start.hpp"

namespace quillon::families {

inline constexpr UINT kHozmarTemplate = 256;

// The root-of-trust key's controls.
enum HozmarControl : int {
  IDC_HZ_ROTPK_FILE = 1367,
  IDC_HZ_ROTPK_NAME = 1360,
  IDC_HZ_CHECK_ROTPK = 1366,
  IDC_HZ_ROTPK_LOCK = 1501,
};

class CDialog_Hozmar : public CElevenConfigWindow {
 public:
  CDialog_Hozmar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Hozmar() override;

  BOOL OnInitDialog() override;

  // ROTPK: choose the key file (a file that holds no key is ignored); the ROTPK
  // and Lock boxes.
  void OnRotpkFile();
  void OnRotpkSelection();
  // Takes the key of a key file (.bin, .c, .txt); false, and nothing changed,
  // for a file that holds none.
  bool LoadRotpkFile(const std::filesystem::path& path);
  std::optional<std::vector<uint8_t>> RotpkKey();

  BOOL PreTranslateMessage(MSG* msg) override;

  DECLARE_MESSAGE_MAP()

 protected:
  // The root key goes into the project as "<ROTPK>" with its key-enable word.
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // "Create Keypair and Signed Image"; the OTP memory file over the part's OTP entries.
  void CreateSignedImage() override;
  std::optional<OtpMemoryArea> OtpMemory() const override;
  bool HasBanks() const override { return true; }
  // The image takes the key as it was loaded when its build began.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The Hozmar CONFIG dialog (CONFIG 0-6, 8-10 and, on a part with them, the
  // execute-only regions, which it sets).
  bool RunChipSettingDialog(const PartGroup& part, bool identified, flows::ConfigWords11& words) override;
  UiProfile UiForState(StateId state) override;
  // The series' start checks on the chosen words, regions and keys.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // A file too large for its region is refused with the other file checks,
  // once the confirmation and the batch question are answered, in the
  // region's text alone.
  bool RefusesTooLargeFileAfterQuestions() const override { return true; }
  bool FileRefusalSaysWhy() const override { return false; }
  // The region files, then ROTPK chosen for programming without a key loaded:
  // the last of the files a run needs, checked with them once the run is
  // confirmed.
  CString ProgramFilesRefusal(bool program) const override;
  void FamilyStartNotes(flows::StartSelection& selection) const override;
  // ROTPK ticked is an operation of its own: a Start writes the key alone.
  bool FamilySelectionMade() const override { return m_pConfig->Wozrik_program_securekey; }
  // The confirmation and the batch question are plain boxes, asked each time.
  bool AsksStartQuestionsPlainly() const override { return true; }
  // The OTP file, the key halves and the execute-only records go with the
  // program operation as areas of their own.
  void FillJob(flows::FamilyJob& job) const override;
  // The ROTPK and Lock boxes into the settings at every store, with the
  // key-enable word they give.
  void ReadWindowValues() override;
  // A part without a root key clears the ROTPK and Lock choices.
  void LoadSettings() override;

 private:
  void StoreRotpkChoice();
  std::optional<std::vector<uint8_t>> m_rotpk;
  // The key store's metadata words a project brought ("<KS_METADATA>").
  std::optional<std::array<uint32_t, 2>> m_keyMetadata;
  // The key and metadata records of a project container; false when it has no key.
  bool LoadProjectKey(const CString& container);
  CToolTipCtrl m_tips;
  // The ROTPK and Lock boxes tell what they do while ticked.
  void ShowRotpkTips();
  // What the start checks look at, as chosen now (under the lock).
  flows::HozmarStartFacts StartFacts(const flows::StartSelection& selection) const;
};

}  // namespace quillon::families

using quillon::families::CDialog_Hozmar;
