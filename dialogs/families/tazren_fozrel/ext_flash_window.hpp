#pragma once
// The Tazren group's window with a row for the flash on the board: its file,
// its byte order, where its image starts in that flash and how much of it a
// connect reads. The members whose chips reach such a flash through an
// algorithm of their own (a port beside the chip's flash) are shown in it; a
// member gives its controls and settings keys.
#include <cstdint>
#include <span>

#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/family_keys.hpp"

namespace quillon::families {

struct ExtFlashRow {
  RegionControls controls;  // file button, path, size text, programming check box
  int startEdit, readSizeEdit;
  int littleEndianRadio, bigEndianRadio;
  flows::FamilyKeys::Word startKey, readSizeKey;
  flows::FamilyKeys::Flag bigEndianKey;
  // The start address as the edit takes it (its low bits dropped).
  uint32_t startMask = 0xFFFFFFFFu;
  // How the two edits show their values (a window whose labels end in "0x"
  // shows the digits alone).
  const char* fieldFormat = "0x%08X";
};

class CExtFlashGroupWindow : public CDialogTazrenGroup {
 public:
  BOOL OnInitDialog() override;
  void OnExtFile();
  // The start address and read size edits left: kept in the settings.
  void OnExtFieldsDone();
  void OnByteOrder();

 protected:
  // groupControls: the group's rows the member shows; the board flash's row follows them.
  CExtFlashGroupWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                       UINT templateId, const flows::TazrenGroup& group, std::span<const RegionControls> allControls,
                       const ExtFlashRow& row, CWnd* parent);
  void ReadWindowValues() override;
  void FillJob(flows::FamilyJob& job) const override;
  // The span of the board's flash a connect reads into the views.
  void FillConnectJob(flows::FamilyJob& job) const override;
  UiProfile UiForState(StateId state) override;
  // The window has no APROM offset edit: the options confirmed only show the
  // state's controls again (the External Flash box follows the offline mode).
  void AfterOptions() override { PublishStateUi(GetState()); }
  // A big-endian image is shown as it reaches the flash: padded to whole
  // words, each word's bytes reversed.
  void ShapeShownFile(int file, std::vector<uint8_t>& bytes) const override;
  // The board flash's on-board view shows its bytes at the start address.
  uint32_t OnBoardViewBase(int kind) const override;
  // The board flash's file and on-board views carry "Refresh EXT".
  bool RefreshedApart(int kind) const override { return kind == flows::kRegionExternalFlash; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const ExtFlashRow& m_extRow;

 private:
  void ShowExtFields();
  int ExtFileIndex() const;
};

}  // namespace quillon::families
