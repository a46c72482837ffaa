#pragma once
// CDialog_Rexmol: the main window of the Rexmol and Tixmar series, the Tazren
// group's window in template 124. What is its own: on the Tixmar series the
// KPROM box, the Key Options link that fills the KPROM record, and the chip's
// key counters; the key the chip asks is asked at the Start, the record is
// written by the family's steps on the worker.
#include <optional>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/rexmol.hpp"

namespace quillon::families {

inline constexpr UINT kRexmolTemplate = 124;

enum RexmolControl : int {
  IDC_RX_CHECK_KPROM = 1041,
  IDC_RX_KEY_OPTIONS = 1297,
  IDC_RX_KEY_STATUS = 1318,
};

class CDialog_Rexmol : public CDialogTazrenGroup {
 public:
  CDialog_Rexmol(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Rexmol() override;

  BOOL OnInitDialog() override;
  // Key Options: the KPROM record's key, limits and protection bits.
  void OnKeyOptions();
  void OnKpromCheck();

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  std::string ChipInfoText(bool withIds) const override { return flows::RexmolChipInfoText(m_layout, withIds); }
  UiProfile UiForState(StateId state) override;
  // The KPROM record when KPROM is chosen; in a batch the options' unlock key.
  void FillJob(flows::FamilyJob& job) const override;
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The Tixmar series' options carry the unlock key a batch presents.
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  // KPROM chosen for programming before Key Options filled its record.
  CString ProgramFilesRefusal(bool program) const override;
  // KPROM ticked is an operation of its own (a Start writes its record alone).
  bool FamilySelectionMade() const override;
  // An image for the adapter: a chip whose KPROM guards it is erased whole by
  // the adapter's run.
  void AddStartWarnings(flows::StartSelection& selection) const override;
  // A Start on a connected Tixmar chip meets its key protection first: the
  // key is asked where it guards what the Start changes.
  bool ChecksChipAtStart(const flows::StartSelection&) const override { return Tixmar(); }
  StartGateEnd CheckChipAtStart(const flows::StartSelection& selection, flows::FlowEvents& events) override;
  // The key counters the session read after a connect and a run, shown.
  void ChipConnected() override;
  void ProgramRan(const flows::ProgramOutcome& out) override;
  bool Tixmar() const { return m_uChipSeries == flows::kSeriesTixmar; }

 private:
  void ReadKeyStatus();
  // The chip has a KPROM (under the lock).
  bool ChipHasKprom() const;
  flows::RexmolJobChoice Choice() const;

  CHyperLink m_linkKeyOptions;
  // Until Key Options is confirmed the record is not set; under the lock.
  std::optional<flows::RexmolKprom> m_kprom;
  std::string m_keyStatus;
  // The options' unlock key was confirmed since the window opened (a batch
  // presents it only then); under the lock.
  bool m_unlockKeySet = false;
};

}  // namespace quillon::families

using quillon::families::CDialog_Rexmol;
