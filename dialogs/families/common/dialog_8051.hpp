#pragma once
// CDialog8051: what the windows of the 8051 families share, a kit piece each
// 8051 family window derives from. The family gives its rows, its name links,
// its offset edits and its configuration window as data and hooks; the base
// keeps the part the window works for, the Setting button and popup, the
// offset shown again and the program options copied to and from the page.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"

namespace quillon::settings {
struct ConfigDialogArgs;
struct PageOptions;
}  // namespace quillon::settings

namespace quillon::families {

class CDialog8051 : public CFlowFamilyDialog {
 public:
  // The controls of the family's window the base needs: the three name links in
  // row order and the edits the window enables while it is ready.
  struct Controls {
    std::array<int, 3> names;
    std::vector<int> readyEdits;
  };

  CDialog8051(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
              UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> rows,
              Controls controls, CWnd* parent);

  BOOL OnInitDialog() override;
  // Setting: the configuration dialog for the chip's part; without a chip the
  // popup chooses the part first (a series with one part has none).
  void OnSetting();
  // The part the window works for: the chip's, else the one chosen (takes the lock).
  uint32_t ShownPartId();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void FillJob(flows::FamilyJob& job) const override;
  UiProfile UiForState(StateId state) override;
  // The offline-mode note of these chips: what the adapter does with them offline.
  void ShapeStartSelection(flows::StartSelection& selection) override;
  // The serial number moves on after every pass, an erase-only one as well.
  bool SerialNumberCountsEveryPass() const override { return true; }
  // A failed look at the connected chip: the chip is looked for again.
  FailedPresence FailedPresenceCheck() const override { return FailedPresence::SeekChipAgain; }
  // A part of the popup: its configuration dialog; OK makes it the window's part.
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // The offset as the part takes it, shown again (window thread).
  void OnRefreshConfig() override;
  // A chip of the batch is done: the status says so until the next one.
  void OnResetView() override;

  // ---- family hooks
  // The settings' APROM offset made sound for the shown part (under the lock).
  virtual uint32_t SoundOffset() const = 0;
  // The offset (and what goes with it) shown in the window's edits.
  virtual void ShowOffset() = 0;
  // The configuration dialog for a part; true with the bytes taken on OK.
  virtual bool RunConfigDialog(const flows::ChipLayout& part) = 0;
  // The family's own values, set up before the offset is first shown.
  virtual void InitOwnValues() {}
  // The family's values that go with the offset, made sound with it for the
  // part (under the lock).
  virtual void ClampOwnValues() {}
  // The family's own setup once the window is shown, before its layout is finished.
  virtual void InitOwnWindow() {}

  // ---- kit
  // The part a Start plans on: the chip, else the chosen part (under the lock).
  flows::ChipLayout ShownLayout() const { return PartLayout(); }
  // The named configuration window over the words' first bytes (the dialog
  // holding `slots` bytes, erased beyond); on OK its bytes, at least `bytes` of them.
  std::optional<std::vector<uint32_t>> RunConfigBytes(std::string_view name,
                                                      const ::quillon::settings::ConfigDialogArgs& args,
                                                      const std::array<uint32_t, 4>& words, size_t slots, size_t bytes);
  // The program options onto the options page and back; the CRC check only
  // where the part has one. The adapter's offline run always lets the chip go
  // after programming.
  void FillPage(const ::quillon::settings::ProgramOptions& o, ::quillon::settings::PageOptions& p,
                bool crcVerify) const;
  static void TakePage(const ::quillon::settings::PageOptions& b, ::quillon::settings::ProgramOptions& o,
                       bool crcVerify);
  // After the configuration dialog's OK: the 8051 windows' one APROM offset
  // setting made sound for the part and the CONFIG bytes the next Start writes
  // (the shown ones while the window's Config box is ticked, none while it is
  // clear), and shown.
  void CheckOffset();
  // Typed hex text as a word (the first 24 characters).
  static uint32_t ParseTypedHex(const CString& typed);

  CHyperLink m_linkNames[3], m_linkOptions;

 private:
  Controls m_controls;
};

}  // namespace quillon::families
