// The CONFIG words of the Sylvex window: the Setting command with its part-group
// popup; the bank window keeps the history box and the words a Start writes.
#include <cstdio>

#include "catalogue/lookup.hpp"
#include "common/mfile.hpp"
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/sylvex.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
size_t CDialog_Sylvex::ConfigWordsShown() const {
  // Orzmel parts have two CONFIG words, the others three.
  return m_uChipSeries == static_cast<uint32_t>(flows::kSeriesOrzmel) ? 2 : 3;
}

void CDialog_Sylvex::OnSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  if (identified || !m_partGroupPopup.HasPopup()) return OpenConfigDialog(0);
  m_partGroupPopup.Show(this);
}

void CDialog_Sylvex::OnPartGroup(UINT command, const PartGroup&) { OpenConfigDialog(command); }

void CDialog_Sylvex::OpenConfigDialog(UINT command) {
  Lock();
  const bool identified = m_layout.productId != 0;
  const PartGroup* group = identified ? nullptr : m_partGroupPopup.Choice(command);
  PartGroup part = m_defaultPart;
  if (identified)
    part = {m_layout.partCode, m_layout.productId};
  else if (group)
    part = *group;
  Unlock();
  settings::CDialogChipSetting_Tavrel dlg(part.productId, part.partCode, static_cast<int>(m_uChipSeries), this);
  Lock();
  for (int i = 0; i < 4; ++i) dlg.m_uConfig[i] = ParseConfigText(m_configText[i].str());
  dlg.m_uTabMask = 1;  // the configuration page alone
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  if (group) ChoosePartGroup(command, *group);
  TakeConfigWords({dlg.m_uConfig[0], dlg.m_uConfig[1], dlg.m_uConfig[2], dlg.m_uConfig[3]});
}

void CDialog_Sylvex::ChoosePartGroup(UINT command, const PartGroup& part) {
  m_partGroupPopup.Confirmed(command);
  if (SwitchPart(part, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
}

}  // namespace quillon::families
