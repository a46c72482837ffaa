#include "dialogs/settings/options/dialog_program_option.hpp"

#include <random>

#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using quillon::settings::ProgramOptionModel;
using M = ProgramOptionModel;

namespace {
constexpr int kChecks[] = {
    M::kBlankCheck,  M::kErase,          M::kProgram,         M::kDisableCipher, M::kCheckDpm,    M::kVerify,
    M::kVerifySpi,   M::kChecksumVerify, M::kWriteSn,         M::kReset,         M::kOfflineMode, M::kEraseWholeChip,
    M::kUsePassword, M::kLimitCount,     M::kAutoProgramming, M::kDirectMode,    M::kPowerOff};
constexpr int kTexts[] = {M::kPassword, M::kPasswordRepeat, M::kKey0,      M::kKey1,
                          M::kKey2,     M::kMaxCount,       M::kSnAddress, M::kSnStart};
constexpr int kRadios[] = {M::kVoltage18, M::kVoltage25, M::kVoltage33, M::kVoltage50};
constexpr int kOthers[] = {M::kPowerNote,      M::kVoltageGroup,  M::kSnGroup,         M::kSnStartLabel,
                           M::kSnAddressLabel, M::kSnStartPrefix, M::kSnAddressPrefix, M::kOfflineGroup,
                           M::kPasswordLabel,  M::kRepeatLabel,   M::kMaxCountLabel,   M::kAttentionLink,
                           M::kKpromGroup,     M::kKey0Label,     M::kKey1Label,       M::kKey2Label};
constexpr int kHexEdits[] = {M::kKey0, M::kKey1, M::kKey2, M::kSnStart, M::kSnAddress};
const char* const kOfflineTip =
    "Offline programming for mass production mostly. Suggest enabling \"Erase Whole Chip\" option.";
}  // namespace

BEGIN_MESSAGE_MAP(CDialogProgramOption, CDialogResize)
ON_CONTROL_RANGE(BN_CLICKED, 1060, 1810, &CDialogProgramOption::OnClicked)
ON_CONTROL_RANGE(STN_CLICKED, M::kAttentionLink, M::kAttentionLink, &CDialogProgramOption::OnClicked)
END_MESSAGE_MAP()

CDialogProgramOption::CDialogProgramOption(const quillon::settings::ProgramOptions& options,
                                           const quillon::settings::ProgramOptionContext& context, CWnd* parent)
    : CDialogResize(ProgramOptionModel::kTemplateId, parent), m_model(options, context) {}

BOOL CDialogProgramOption::OnInitDialog() {
  CDialogResize::OnInitDialog();
  for (std::size_t i = 0; i < m_hexEdits.size(); ++i) m_hexEdits[i].SubclassDlgItem(kHexEdits[i], this);
  m_countEdit.SubclassDlgItem(M::kMaxCount, this);
  m_model.Start();
  ShowControls();
  SetUpToolTips();
  StartLayout();
  return TRUE;
}

bool CDialogProgramOption::OfflineTipShown() const {
  // These chips have no offline-mode advice: their whole-chip erase is hidden.
  return m_model.Context().chipType != 0x600 && m_model.Context().chipType != 0x601;
}

void CDialogProgramOption::SetUpToolTips() {
  if (!m_tips.Create(this)) return;
  m_tips.Activate(TRUE);
  m_tips.SetTipTextColor(RGB(0, 0, 0));
  m_tips.SetDelayTime(200, 5000);
  if (OfflineTipShown())
    m_tips.AddTool(GetDlgItem(M::kOfflineMode), LoadResString(IDS_OFFLINE_MODE_TIPS, kOfflineTip).c_str());
  m_tips.AddTool(
      GetDlgItem(M::kPowerOff),
      LoadResString(IDS_TIP_SUPPLY_POWER_OFF, "This option does not apply to Auto-programming mode.").c_str());
  if (m_model.Context().chipType == 0x10a)
    m_tips.AddTool(GetDlgItem(M::kVoltage18),
                   LoadResString(IDS_TIP_CPU_1DOT8V, "Do not select 1.8V if CPU runs at 72MHz.").c_str());
}

void CDialogProgramOption::ReadControls() {
  auto& c = m_model.Controls();
  for (int id : kChecks) c.Set(id, IsDlgButtonChecked(id) != 0);
  for (int id : kTexts) {
    CString text;
    GetDlgItemText(id, text);
    c.SetText(id, text.str());
  }
  int index = -1;
  for (int i = 0; i < 4 && index < 0; ++i)
    if (IsDlgButtonChecked(kRadios[i])) index = i;
  m_model.SetVoltageIndex(index);
}

void CDialogProgramOption::ShowControls() {
  const auto& c = m_model.Controls();
  auto place = [&](int id) {
    if (CWnd* w = GetDlgItem(id)) {
      w->EnableWindow(c.Enabled(id));
      w->ShowWindow(c.Shown(id) ? SW_SHOW : SW_HIDE);
    }
  };
  for (int id : kChecks) {
    place(id);
    CheckDlgButton(id, c.On(id) ? BST_CHECKED : BST_UNCHECKED);
  }
  for (int id : kTexts) {
    place(id);
    CString now;
    GetDlgItemText(id, now);
    if (now.str() != c.Text(id)) SetDlgItemText(id, c.Text(id).c_str());
  }
  for (int i = 0; i < 4; ++i) {
    place(kRadios[i]);
    CheckDlgButton(kRadios[i], m_model.VoltageIndex() == i ? BST_CHECKED : BST_UNCHECKED);
  }
  for (int id : kOthers) place(id);
}

void CDialogProgramOption::OnClicked(UINT id) {
  if (id == M::kAttentionLink) {
    MessageBox(quillon::settings::AttentionText().c_str(), nullptr, MB_ICONINFORMATION);
    return;
  }
  ReadControls();
  if (id == M::kDefault) {
    static std::mt19937 engine{std::random_device{}()};
    m_model.Default([] { return static_cast<unsigned>(engine() & 0x7FFF); });
  } else {
    m_model.Click(static_cast<int>(id));
  }
  ShowControls();
  if (id == M::kOfflineMode && OfflineTipShown())
    m_tips.UpdateTipText(LoadResString(IDS_OFFLINE_MODE_TIPS, kOfflineTip).c_str(), GetDlgItem(M::kOfflineMode));
}

void CDialogProgramOption::OnOK() {
  ReadControls();
  if (const auto refusal = m_model.Ok()) {
    MessageBox(refusal->text.c_str(), nullptr, MB_ICONERROR);
    ShowControls();
    return;
  }
  CDialogResize::OnOK();
}
