#include "dialogs/settings/options/dialog_option_tabs.hpp"

#include "platform/os/crt_random.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using quillon::settings::OptionPageKind;
using Id = quillon::settings::ProgramOptionModel;

namespace {
unsigned Random15() { return static_cast<unsigned>(quillon::os::Rand()) & 0x7FFFu; }

// Which page a page-mask bit adds, in tab order.
enum class PageType { Options, Formula, Margin };
struct MaskPage {
  int bit;
  PageType type;
  UINT titleId;
  const char* title;
};
const std::vector<MaskPage>& MaskPages(OptionPageKind kind) {
  static const std::vector<MaskPage> kTavrel = {
      {0, PageType::Options, IDS_TAB_PROGRAM_OPTION, "Program Option"},
      {1, PageType::Margin, IDS_TAB_ISP_MARGIN_READ, "ISP Margin Read"},
  };
  static const std::vector<MaskPage> kXezvol = {
      {0, PageType::Options, IDS_TAB_PROGRAM_OPTION, "Program Option"},
      {1, PageType::Formula, IDS_TAB_CUSTOM_SN_ALGORITHM, "Customized SN Algorithm"},
      {2, PageType::Margin, IDS_TAB_ICP_MARGIN_READ, "ICP Margin Read"},
  };
  return kind == OptionPageKind::Xezvol ? kXezvol : kTavrel;
}
}  // namespace

namespace quillon::settings {
TabbedOptions TavrelOptionDefaults() { return TabbedOptions{}; }

TabbedOptions XezvolOptionDefaults() {
  TabbedOptions t;
  t.options.serialNumberAddress = t.options.defaultSerialNumberAddress = 0x1FFC;
  return t;
}
}  // namespace quillon::settings

// ---- program-option page ----

COptionPage::COptionPage(OptionPageKind kind, const quillon::settings::PageOptions& options,
                         const quillon::settings::OptionPageContext& context, CWnd* parent)
    : COptionBinderDialog(quillon::settings::OptionPageVariantOf(kind).templateId, parent, m_model),
      m_model(kind, options, context) {}

BOOL COptionPage::OnInitDialog() {
  CDialogResize::OnInitDialog();
  m_snStart.SubclassDlgItem(Id::kSnStart, this);
  m_snAddress.SubclassDlgItem(Id::kSnAddress, this);
  m_maxCount.SubclassDlgItem(Id::kMaxCount, this);
  m_model.Start();
  ShowControls();
  StartLayout();
  if (m_model.Variant().kind != OptionPageKind::Klozar && m_tips.Create(this)) {
    m_tips.SetDelayTime(200, 5000);
    m_tips.AddTool(
        GetDlgItem(Id::kOfflineMode),
        LoadResString(IDS_OFFLINE_MODE_TIPS,
                      "Offline programming for mass production mostly. Suggest enabling \"Erase Whole Chip\" option.")
            .c_str());
    if (m_model.Variant().kind == OptionPageKind::Tavrel) {
      m_tips.AddTool(
          GetDlgItem(Id::kPowerOff),
          LoadResString(IDS_TIP_SUPPLY_POWER_OFF, "This option does not apply to Auto-programming mode.").c_str());
      if (m_model.Context().chipType == 0x10a)
        m_tips.AddTool(GetDlgItem(Id::kVoltage18),
                       LoadResString(IDS_TIP_CPU_1DOT8V, "Do not select 1.8V if CPU runs at 72MHz.").c_str());
    }
  }
  return TRUE;
}

void COptionPage::OnEditLeft(UINT id) { m_model.EditLeft(static_cast<int>(id)); }

void COptionPage::OnStaticClicked(UINT id) {
  if (static_cast<int>(id) == Id::kAttentionLink)
    MessageBox(quillon::settings::AttentionText().c_str(), nullptr, MB_ICONINFORMATION);
}

// ---- margin-read page ----

BOOL CDialogMarginRead::OnInitDialog() {
  CDialogResize::OnInitDialog();
  ShowMode();
  StartLayout();
  return TRUE;
}

void CDialogMarginRead::ShowMode() {
  const int radio = quillon::settings::MarginModeToRadio(m_nMode);
  for (int i = 0; i < 3; ++i) CheckDlgButton(kNormal + i, i == radio ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CDialogMarginRead::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && id >= kNormal && id <= kEraseVerify) {
    int radio = -1;
    for (int i = 0; i < 3 && radio < 0; ++i)
      if (IsDlgButtonChecked(kNormal + i)) radio = i;
    m_nMode = quillon::settings::RadioToMarginMode(radio);
    ShowMode();
    return TRUE;
  }
  return CDialogResize::OnCommand(wParam, lParam);
}

// ---- customised serial-number page ----

CDialogCustomFormula_Xezvol::CDialogCustomFormula_Xezvol(const quillon::settings::FormulaRecord& record,
                                                         uint32_t addressBound, CWnd* parent)
    : COptionBinderDialog(quillon::settings::CustomFormulaModel::kTemplateId, parent, m_model),
      m_model(record, addressBound) {}

BOOL CDialogCustomFormula_Xezvol::OnInitDialog() {
  using F = quillon::settings::CustomFormulaModel;
  CDialogResize::OnInitDialog();
  for (int k = 0; k < 3; ++k) {
    auto* combo = static_cast<CComboBox*>(GetDlgItem(F::kFirstOperator + k));
    if (combo)
      for (const char* op : F::kOperatorTexts) combo->AddString(op);
    m_operands[k].SubclassDlgItem(F::kFirstOperand + k, this);
  }
  for (int n = 0; n < 12; ++n) m_addresses[n].SubclassDlgItem(F::kFirstAddress + n, this);
  if (CWnd* attention = GetDlgItem(F::kAttention)) attention->SetTextColour(RGB(255, 0, 0));
  m_model.OptionsToControls();
  ShowControls();
  StartLayout();
  return TRUE;
}

void CDialogCustomFormula_Xezvol::OnEditLeft(UINT id) {
  using F = quillon::settings::CustomFormulaModel;
  const int i = static_cast<int>(id);
  if ((i >= F::kFirstOperand && i < F::kFirstOperand + 3) || (i >= F::kFirstAddress && i < F::kFirstAddress + 12))
    m_model.Refresh();
}

// ---- the container ----

BEGIN_MESSAGE_MAP(COptionTabs, CTabContainer)
ON_BN_CLICKED(COptionTabs::kDefault, &COptionTabs::OnDefault)
END_MESSAGE_MAP()

COptionTabs::COptionTabs(OptionPageKind kind, const quillon::settings::TabbedOptions& record,
                         const quillon::settings::OptionPageContext& context, uint32_t addressBound, CWnd* parent)
    : CTabContainer(kTemplateId, parent),
      m_kind(kind),
      m_record(record),
      m_context(context),
      m_addressBound(addressBound) {}

BOOL COptionTabs::OnInitDialog() {
  CDialogResize::OnInitDialog();
  for (const MaskPage& p : MaskPages(m_kind)) {
    if (!(m_record.pageMask & (1 << p.bit))) continue;
    const std::string title = LoadResString(p.titleId, p.title).str();
    switch (p.type) {
      case PageType::Options:
        m_options = &AddPage(title, std::make_unique<COptionPage>(m_kind, m_record.options, m_context, this));
        break;
      case PageType::Formula:
        m_formula =
            &AddPage(title, std::make_unique<CDialogCustomFormula_Xezvol>(m_record.formula, m_addressBound, this));
        break;
      case PageType::Margin: {
        auto page = std::make_unique<CDialogMarginRead>(this);
        page->m_nMode = m_record.marginReadMode;
        m_margin = &AddPage(title, std::move(page));
        break;
      }
    }
  }
  // The Xezvol dialog is shortened when its options page leaves more than
  // 25 pixels of the tab control empty.
  if (m_kind == OptionPageKind::Xezvol && m_options && m_options->m_hWnd) {
    CRect page, tabs;
    m_options->GetWindowRect(&page);
    GetDlgItem(kTabControl)->GetWindowRect(&tabs);
    ScreenToClient(&tabs);
    const int excess = tabs.bottom - (DisplayRect().top + page.Height()) - 25;
    if (excess > 0) {
      GetDlgItem(kTabControl)->MoveWindow(tabs.left, tabs.top, tabs.Width(), tabs.Height() - excess);
      for (int id : {IDOK, IDCANCEL, kDefault}) {
        CWnd* button = GetDlgItem(id);
        if (!button) continue;
        CRect r;
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        button->MoveWindow(r.left, r.top - excess, r.Width(), r.Height());
      }
      CRect self;
      GetWindowRect(&self);
      MoveWindow(self.left, self.top, self.Width(), self.Height() - excess);
    }
  }
  ShowTab(m_record.currentTab);
  StartLayout();
  return TRUE;
}

void COptionTabs::OnDefault() {
  TakeFocus();
  CDialog* shown = PageAt(m_currentTab);
  if (m_options && (m_kind == OptionPageKind::Tavrel || shown == m_options)) {
    m_options->ReadControls();
    m_options->Model().Default(Random15);
    m_options->ShowControls();
  } else if (m_formula && shown == m_formula) {
    m_formula->ReadControls();
    m_formula->Model().Default();
    m_formula->ShowControls();
  }
}

void COptionTabs::Refuse(const quillon::settings::OptionMessage& message) {
  MessageBox(message.text.c_str(), nullptr, message.errorIcon ? MB_ICONERROR : MB_OK);
}

void COptionTabs::OnOK() {
  TakeFocus();
  if (m_options) {
    m_options->ReadControls();
    auto& model = m_options->Model();
    if (auto refusal = model.Check(m_kind == OptionPageKind::Xezvol ? m_addressBound : 0)) {
      m_options->ShowControls();
      return Refuse(*refusal);
    }
    m_record.options = model.Record();
  }
  if (m_formula) {
    m_formula->ReadControls();
    auto& model = m_formula->Model();
    model.Refresh();
    m_formula->ShowControls();
    if (auto refusal = model.Check()) return Refuse(*refusal);
    const auto& f = model.Record();
    m_record.formula.operators = f.operators;
    m_record.formula.operands = f.operands;
    m_record.formula.writeFlags = f.writeFlags;
    m_record.formula.addresses = f.addresses;
  }
  if (m_margin) m_record.marginReadMode = m_margin->m_nMode;
  m_record.currentTab = m_currentTab;
  CTabContainer::OnOK();
}
