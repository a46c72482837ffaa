#include "dialogs/families/rexmol/dialog_rexmol.hpp"

#include "dialogs/settings/keys/dialog_secret_words.hpp"

namespace quillon::families {

BEGIN_MESSAGE_MAP(CDialog_Rexmol, CDialogTazrenGroup)
ON_STN_CLICKED(IDC_RX_KEY_OPTIONS, &CDialog_Rexmol::OnKeyOptions)
ON_BN_CLICKED(IDC_RX_CHECK_KPROM, &CDialog_Rexmol::OnKpromCheck)
END_MESSAGE_MAP()

CDialog_Rexmol::CDialog_Rexmol(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kRexmolTemplate, flows::RexmolGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::rexmol_config_history;
  m_labelClicks = LabelClickBuffer(kSpromFirstSequence);
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Rexmol::~CDialog_Rexmol() { StopWorkerThread(); }

void CDialog_Rexmol::DoDataExchange(CDataExchange* dx) {
  CDialogTazrenGroup::DoDataExchange(dx);
  DDX_Control(dx, IDC_RX_KEY_OPTIONS, m_linkKeyOptions);
}

BOOL CDialog_Rexmol::OnInitDialog() {
  CDialogTazrenGroup::OnInitDialog();
  // Key Options is a link as Options is; it and the KPROM box are the Tixmar
  // series' only.
  m_linkKeyOptions.SetUnderline(1);
  m_linkKeyOptions.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  m_linkKeyOptions.SetAutoSize(false);
  for (int id : {IDC_RX_CHECK_KPROM, IDC_RX_KEY_OPTIONS, IDC_RX_KEY_STATUS})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(Tixmar() ? SW_SHOW : SW_HIDE);
  CheckDlgButton(IDC_RX_CHECK_KPROM, Tixmar() && m_pConfig->rexmol_program_kprom ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CDialog_Rexmol::OnKpromCheck() {
  Lock();
  m_pConfig->rexmol_program_kprom = IsDlgButtonChecked(IDC_RX_CHECK_KPROM) == BST_CHECKED;
  Unlock();
}

void CDialog_Rexmol::OnKeyOptions() {
  CDialogKeyOption dlg(0, 0, this);
  Lock();
  const flows::RexmolKprom shown = m_kprom.value_or(flows::RexmolKprom{});
  Unlock();
  dlg.m_setting.key = shown.key;
  dlg.m_setting.powerOnLimit = shown.powerOnMax;
  dlg.m_setting.perPowerOnLimit = shown.entryMax;
  dlg.m_setting.protection = shown.protect;
  if (dlg.DoModal() != IDOK) return;
  flows::RexmolKprom taken;
  taken.key = dlg.m_setting.key;
  taken.powerOnMax = dlg.m_setting.powerOnLimit;
  taken.entryMax = dlg.m_setting.perPowerOnLimit;
  taken.protect = dlg.m_setting.protection;
  Lock();
  m_kprom = taken;
  Unlock();
}

bool CDialog_Rexmol::ChipHasKprom() const {
  const ChipFlashInfo& r = m_layout.record;
  return r.kprom.size != 0 && r.kprom.base != kNoAddress;
}

UiProfile CDialog_Rexmol::UiForState(StateId state) {
  UiProfile p = CDialogTazrenGroup::UiForState(state);
  if (!Tixmar()) return p;
  const bool connected = state == kStateConnected;
  const bool open = connected || state == kStateCheckTarget;
  // KPROM is chosen for a part that has one, or while no chip says otherwise.
  p.Enable({IDC_RX_CHECK_KPROM}, open && (!connected || ChipHasKprom()));
  p.Enable({IDC_RX_KEY_OPTIONS}, open);
  // The counters are the connected chip's; they go with the link.
  if (state == kStateDisconnected || state == kStateNoAdapter) m_keyStatus.clear();
  p.texts.emplace_back(IDC_RX_KEY_STATUS, CString(m_keyStatus.c_str()));
  return p;
}

flows::RexmolJobChoice CDialog_Rexmol::Choice() const {
  flows::RexmolJobChoice choice;
  if (Tixmar() && m_pConfig->rexmol_program_kprom && m_kprom) choice.kprom = *m_kprom;
  return choice;
}

void CDialog_Rexmol::FillJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillJob(job);
  job.family = Choice();
  // A batch presents the key the options hold once they were confirmed (none
  // before: a guarded chip refuses the batch); otherwise the key the Start
  // took.
  const CAppConfig_All& c = *m_pConfig;
  job.batch = m_batch;
  job.unlockKey = m_startKey;
  if (m_batch && Tixmar() && m_unlockKeySet)
    job.unlockKey = std::array<uint32_t, 3>{c.rexmol_program_option_key0, c.rexmol_program_option_key1,
                                            c.rexmol_program_option_key2};
}

void CDialog_Rexmol::FillOfflineJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillOfflineJob(job);
  job.family = Choice();
}

bool CDialog_Rexmol::RunOptionDialog(settings::ProgramOptions& options, const settings::ProgramOptionContext& context) {
  settings::ProgramOptionContext shown = context;
  shown.variant = Tixmar() ? 1 : 0;
  CAppConfig_All& c = *m_pConfig;
  options.kpromKeys = {c.rexmol_program_option_key0, c.rexmol_program_option_key1, c.rexmol_program_option_key2};
  if (!CDialogTazrenGroup::RunOptionDialog(options, shown)) return false;
  if (Tixmar()) {
    Lock();
    c.rexmol_program_option_key0 = options.kpromKeys[0];
    c.rexmol_program_option_key1 = options.kpromKeys[1];
    c.rexmol_program_option_key2 = options.kpromKeys[2];
    m_unlockKeySet = true;
    Unlock();
  }
  return true;
}

bool CDialog_Rexmol::FamilySelectionMade() const {
  return Tixmar() && m_pConfig->rexmol_program_kprom && ChipHasKprom();
}

CString CDialog_Rexmol::ProgramFilesRefusal(bool program) const {
  if (CString refusal = CDialogTazrenGroup::ProgramFilesRefusal(program); !refusal.IsEmpty()) return refusal;
  if (program && Tixmar() && m_pConfig->rexmol_program_kprom && !m_kprom)
    return LoadResString(IDS_LOCK_KEY_NOT_FOUND, "IDS_LOCK_KEY_NOT_FOUND");
  return {};
}

void CDialog_Rexmol::AddStartWarnings(flows::StartSelection& selection) const {
  CDialogTazrenGroup::AddStartWarnings(selection);
  if (Tixmar() && selection.offline && !selection.offlineToFile)
    selection.familyWarnings.push_back(LoadResString(IDS_KPROM_WARNING, "IDS_KPROM_WARNING").str());
}

CFlowFamilyDialog::StartGateEnd CDialog_Rexmol::CheckChipAtStart(const flows::StartSelection& selection,
                                                                 flows::FlowEvents& events) {
  flows::KpromStartGate gate;
  gate.statusAddress = flows::kRexmolKeyStatus;
  // The erase ends without a word: the window connects again.
  gate.tellReset = false;
  Lock();
  const CAppConfig_All& c = *m_pConfig;
  // What the Start's choices name, as the key guards them (not LDROM).
  flows::KeyGuardedChoice choice = StartKeyChoice(selection);
  choice.kprom = c.rexmol_program_kprom && ChipHasKprom();
  if (m_unlockKeySet)
    gate.batchKey = std::array<uint32_t, 3>{c.rexmol_program_option_key0, c.rexmol_program_option_key1,
                                            c.rexmol_program_option_key2};
  Unlock();
  return PassKeyGate(gate, choice, false, IDC_RX_KEY_STATUS, &flows::RexmolKeyStatusText, m_keyStatus, events);
}

void CDialog_Rexmol::ReadKeyStatus() {
  if (!Tixmar()) return;
  const std::string text = flows::TixmarKeyStatus(m_session.FamilySteps());
  Lock();
  m_keyStatus = text;
  Unlock();
}

void CDialog_Rexmol::ChipConnected() { ReadKeyStatus(); }

void CDialog_Rexmol::ProgramRan(const flows::ProgramOutcome&) {
  // A KPROM write sets the counters' maxima.
  ReadKeyStatus();
}

}  // namespace quillon::families
