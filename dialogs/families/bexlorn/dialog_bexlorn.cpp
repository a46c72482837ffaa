/*
 * Adapts the Tazren group window to parts whose sub-series decides the CONFIG history and the
 * SPROM row. The sub-series comes from the identified part's ids or, before that, from the popup's
 * choice in m_chosenGroup; TakeHistoryOf turns it into m_historyKey. The SPROM tick is worked out
 * in CompleteUi and travels in the profile's family flags to ApplyFamilyUi, which sets the box.
 */
#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"

#include "platform/text/safe_format.hpp"

namespace quillon::families {

CDialog_Bexlorn::CDialog_Bexlorn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kBexlornTemplate, flows::BexlornGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::cruzvel_config_history;
  // No sub-series is taken for granted: the Setting popup chooses one.
  StartWorkerThread();
}

CDialog_Bexlorn::~CDialog_Bexlorn() { StopWorkerThread(); }

// Takes the lock itself; the callers here release theirs first. Any kind but Dexmarn, a negative
// one included, selects the cruzvel history.
void CDialog_Bexlorn::TakeHistoryOf(int configKind) {
  Lock();
  m_historyKey = configKind == static_cast<int>(flows::BexlornSubSeries::Dexmarn)
                     ? &CAppConfig_All::dexmarn_config_history
                     : &CAppConfig_All::cruzvel_config_history;
  Unlock();
}

void CDialog_Bexlorn::OnRefreshConfig() {
  Lock();
  const uint32_t productId = m_layout.productId, deviceId = m_layout.partCode;
  Unlock();
  const int kind = ConfigKind(productId, deviceId);
  // A negative kind means the ids gave no sub-series, so the chosen group's stands in.
  TakeHistoryOf(kind >= 0 ? kind : m_chosenGroup.configKind);
  CDialogTazrenGroup::OnRefreshConfig();
}

ConfigBoxLayout CDialog_Bexlorn::ConfigLayout() const {
  static constexpr ConfigBoxLine kConfig0Alone[] = {{"", 0, 1}};
  const HistoryKey dexmarn = &CAppConfig_All::dexmarn_config_history;
  if (m_historyKey == dexmarn) return {kConfig0Alone};
  return {};
}

CString CDialog_Bexlorn::NoTargetRefusal() const { return Resource(IDS_TARGET_NOT_FOUND, "IDS_TARGET_NOT_FOUND"); }

void CDialog_Bexlorn::FillOfflineJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillOfflineJob(job);
  // The base call must come first: the variant is derived from the default part code in the job.
  job.offline.variant = flows::BexlornOfflineVariant(m_uChipSeries, job.offline.defaultPartCode);
}

void CDialog_Bexlorn::ChipConnected() {
  CDialogTazrenGroup::ChipConnected();
  Lock();
  const int kind = ConfigKind(m_layout.productId, m_layout.partCode);
  Unlock();
  // With no sub-series recognised, the history key and both CONFIG texts stay as they are.
  if (kind < 0) return;
  TakeHistoryOf(kind);
  // Words another sub-series' history gave the texts would be written to this
  // part; an empty history leaves the texts as they were.
  Lock();
  const std::vector<ConfigSet> rows = HistorySets();
  if (!rows.empty())
    for (size_t i = 0; i < 2; ++i) m_configText[i] = text::SafeFormat("0x%08X", rows.front()[i]).c_str();
  Unlock();
}

void CDialog_Bexlorn::OnPartGroup(UINT command, const PartGroup& group) {
  TakeHistoryOf(group.configKind);
  CDialogTazrenGroup::OnPartGroup(command, group);
  // The command chooses the sub-series, whatever became of its configuration
  // dialog; Start and the image file now have a part to work for.
  Lock();
  m_chosenGroup = group;
  m_seriesChosen = true;
  // Worked out after both fields are set, because UiForState reads them, and applied once the lock
  // is released.
  const UiProfile profile = UiForState(GetState());
  Unlock();
  ApplyUi(profile);
}

bool CDialog_Bexlorn::PartHasSprom() const {
  // One non-zero id is enough for the layout to decide; the popup's choice no longer counts.
  if (m_layout.productId != 0 || m_layout.partCode != 0) return m_layout.Find(flows::kRegionSprom) != nullptr;
  return m_seriesChosen && m_chosenGroup.configKind == static_cast<int>(flows::BexlornSubSeries::Erzvin);
}

UiProfile CDialog_Bexlorn::UiForState(StateId state) {
  UiProfile p = CDialogTazrenGroup::UiForState(state);
  if (state == kStateCheckTarget) {
    p.Enable({IDC_FAMILY_START}, m_seriesChosen);
    p.Command({ID_TOOL_OFFLINE_FILE}, m_seriesChosen);
  }
  if (state == kStateCheckTarget || state == kStateConnected)
    p.Enable({IDC_TZ_SPROM_FILE, IDC_TZ_CHECK_SPROM, IDC_TZ_LAST_BYTE}, PartHasSprom());
  return p;
}

void CDialog_Bexlorn::CompleteUi(StateId state, UiProfile& profile) {
  CDialogTazrenGroup::CompleteUi(state, profile);
  if (state != kStateCheckTarget && state != kStateConnected) return;
  const bool ticked = PartHasSprom() && m_pConfig->bexlorn_program_sprom;
  for (size_t f = 0; f < m_rows.size() && f < m_files.size(); ++f)
    if (m_rows[f].kind == flows::kRegionSprom) m_files[f].program = ticked;
  // A ticked box gives 0x60000, a cleared one 0x20000, so "clear it" differs from "leave it alone"
  // (0).
  profile.familyFlags |= kSpromBoxSet | (ticked ? kSpromBoxTicked : 0u);
}

void CDialog_Bexlorn::ApplyFamilyUi(const UiProfile& profile) {
  CDialogTazrenGroup::ApplyFamilyUi(profile);
  if (!(profile.familyFlags & kSpromBoxSet)) return;
  for (const RegionFileRow& row : m_rows)
    if (row.kind == flows::kRegionSprom)
      CheckDlgButton(row.check, profile.familyFlags & kSpromBoxTicked ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace quillon::families
