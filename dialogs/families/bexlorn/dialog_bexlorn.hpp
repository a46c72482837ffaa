#pragma once
// CDialog_Bexlorn: the main window of the Bexlorn and Jurvexa series (LDROM,
// APROM at its offset, data flash, SPROM with its last byte on the Erzvin
// parts, two CONFIG words). The sub-series of the part, identified or chosen
// in the Setting popup, decides the configuration dialog and which CONFIG
// history the window keeps.
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/bexlorn.hpp"

namespace quillon::families {

inline constexpr UINT kBexlornTemplate = 126;
using flows::kSeriesBexlorn;
using flows::kSeriesJurvexa;

class CDialog_Bexlorn : public CDialogTazrenGroup {
 public:
  CDialog_Bexlorn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                  CWnd* parent = nullptr);
  ~CDialog_Bexlorn() override;

 protected:
  // The Dexmarn parts keep a CONFIG history of their own.
  void OnRefreshConfig() override;
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // The Dexmarn parts' history shows CONFIG0 alone.
  ConfigBoxLayout ConfigLayout() const override;
  // An image built without a chip names the series' default part.
  uint32_t DefaultProductId() const override { return flows::BexlornDefaultProductId(m_uChipSeries); }
  // Before a chip is identified Start and the image-file command wait for a
  // sub-series to be chosen; the SPROM row serves only a part that has one.
  UiProfile UiForState(StateId state) override;
  // Waiting for a chip, or with one connected, a part without SPROM programs
  // none: its box is cleared; a part with one takes the box as the settings
  // keep it.
  void CompleteUi(StateId state, UiProfile& profile) override;
  void ApplyFamilyUi(const UiProfile& profile) override;
  // A Start without a chip asks for one (offline mode is the Options' to choose).
  CString NoTargetRefusal() const override;
  // Such an image runs the algorithms of the sub-series chosen.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The identified part's sub-series gives the CONFIG words a Start writes:
  // the newest of its own history.
  void ChipConnected() override;
  // A batch that lost the adapter with its chip waits for the adapter again.
  bool LostAdapterEndsBatch() const override { return false; }

 private:
  void TakeHistoryOf(int configKind);
  // Whether the part the window serves has an SPROM: the identified one, else
  // the sub-series chosen (under the lock).
  bool PartHasSprom() const;
  // A sub-series was chosen in the Setting popup (under the lock).
  bool m_seriesChosen = false;
  // The SPROM box follows the part (a family flag of the profile; the
  // profile's lower flags are the group's).
  static constexpr unsigned kSpromBoxSet = 0x20000u, kSpromBoxTicked = 0x40000u;
};

}  // namespace quillon::families

using quillon::families::CDialog_Bexlorn;
