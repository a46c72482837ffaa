#include "dialogs/settings/config_frame.hpp"

#include <algorithm>
#include <cstdio>

#include "dialogs/settings/region_math.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

LayoutStep Hide(std::vector<int> ids) {
  LayoutStep s;
  s.op = LayoutStep::Op::Hide;
  s.ids = std::move(ids);
  return s;
}

LayoutStep Caption(int id, std::string text) {
  LayoutStep s;
  s.op = LayoutStep::Op::Caption;
  s.ids = {id};
  s.text = std::move(text);
  return s;
}

LayoutStep MoveUp(std::vector<int> ids, int refA, LayoutStep::Edge edgeA, int refB, LayoutStep::Edge edgeB) {
  LayoutStep s;
  s.op = LayoutStep::Op::MoveUp;
  s.ids = std::move(ids);
  s.refA = refA;
  s.edgeA = edgeA;
  s.refB = refB;
  s.edgeB = edgeB;
  return s;
}

LayoutStep ShrinkByLastMove() {
  LayoutStep s;
  s.op = LayoutStep::Op::Shrink;
  return s;
}

std::vector<int> IdRange(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

namespace {

// The edge's y in screen pixels; nullopt when the control is missing.
std::optional<int> EdgeOf(CWnd& window, int id, LayoutStep::Edge edge) {
  CWnd* c = window.GetDlgItem(id);
  if (!c) return std::nullopt;
  CRect r;
  c->GetWindowRect(&r);
  return edge == LayoutStep::Edge::Top ? r.top : r.bottom;
}

}  // namespace

int RunLayout(CWnd& window, const LayoutScript& script) {
  int last = 0;
  for (const LayoutStep& s : script) {
    switch (s.op) {
      case LayoutStep::Op::Hide:
      case LayoutStep::Op::Show:
      case LayoutStep::Op::Disable:
        for (int id : s.ids) {
          CWnd* c = window.GetDlgItem(id);
          if (!c) continue;
          if (s.op == LayoutStep::Op::Disable)
            c->EnableWindow(FALSE);
          else
            c->ShowWindow(s.op == LayoutStep::Op::Hide ? SW_HIDE : SW_SHOW);
        }
        break;
      case LayoutStep::Op::Caption:
        if (!s.ids.empty())
          if (CWnd* c = window.GetDlgItem(s.ids[0])) c->SetWindowText(s.text);
        break;
      case LayoutStep::Op::MoveUp: {
        const auto a = EdgeOf(window, s.refA, s.edgeA);
        const auto b = EdgeOf(window, s.refB, s.edgeB);
        if (!a || !b) break;
        last = *a - *b;
        for (int id : s.ids) {
          CWnd* c = window.GetDlgItem(id);
          if (!c) continue;
          CRect r;
          c->GetWindowRect(&r);
          window.ScreenToClient(&r);
          c->MoveWindow(r.left, r.top - last, r.Width(), r.Height());
        }
        break;
      }
      case LayoutStep::Op::Shrink: {
        CRect r;
        window.GetWindowRect(&r);
        if (CWnd* parent = window.GetParent()) parent->ScreenToClient(&r);
        window.MoveWindow(r.left, r.top, r.Width(), std::max(0, r.Height() - last));
        break;
      }
    }
  }
  return last;
}

std::string BuildConfigWarning(const std::vector<WarningRule>& rules, const Words& words) {
  std::string out;
  for (const WarningRule& r : rules) {
    if (!r.when || !r.when(words)) continue;
    if (r.indent) out += "   ";
    out += LoadResString(r.textId, r.fallback.c_str()).str();
  }
  return out;
}

WarningRule SecurityLockOffRule(int word, bool indent) {
  WarningRule r;
  r.when = [word](const Words& w) {
    return static_cast<std::size_t>(word) < w.size() && (w[static_cast<std::size_t>(word)] & 2u) != 0;
  };
  r.textId = 2125;
  r.fallback = "IDS_DISABLE_SECURITY_LOCK";
  r.indent = indent;
  return r;
}

DataFlashShown ShowDataFlashForm(const DataFlashForm& df, const Words& words, const RegionSizes& sizes) {
  const auto word = [&](int i) {
    return static_cast<std::size_t>(i) < words.size() ? words[static_cast<std::size_t>(i)] : 0xFFFFFFFFu;
  };
  DataFlashShown out;
  const bool on = !(word(df.enableWord) & 1u);
  std::uint64_t base = word(df.baseWord) & df.baseMask;
  if (const auto fixed = df.fixedSize ? df.fixedSize(words, sizes) : std::nullopt) {
    out.base = static_cast<std::uint32_t>(base);
    out.baseText = FormatHex(out.base);
    out.sizeText = FormatKilobytes(*fixed);
    out.baseEnabled = df.editAlwaysEnabled;
    return out;
  }
  const std::uint64_t limit = df.limit ? df.limit(words, sizes) : sizes.flashSize;
  const std::uint64_t page = sizes.pageSize;
  if (on && df.place) base = df.place(static_cast<std::uint32_t>(base), sizes);
  std::uint64_t size = 0;
  if (page != 0) {
    if (base / page < limit / page)
      size = (limit / page - base / page) * page;
    else if (df.onePageWhenOutside)
      size = page;
  }
  out.moved = on && (df.place || df.recomputeBase);
  if (on && df.recomputeBase && size <= limit) base = limit - size;
  out.base = static_cast<std::uint32_t>(base);
  out.baseText = FormatHex(out.base);
  out.sizeText = FormatKilobytes(on ? size : 0);
  out.baseEnabled = on || df.editAlwaysEnabled;
  out.spinEnabled = on;
  return out;
}

std::uint32_t StepPageCount(const std::string& baseText, int delta, const RegionSizes& sizes) {
  const std::uint64_t page = sizes.pageSize;
  if (page == 0 || sizes.flashSize < 2 * page) return 1;
  std::uint64_t base = AlignDown(ParseHex(baseText), page);
  if (delta > 0)
    base += page;
  else if (delta < 0)
    base = base >= page ? base - page : 0;
  base = std::clamp<std::uint64_t>(base, page, sizes.flashSize - page);
  return static_cast<std::uint32_t>(base / page);
}

std::string FormatWordDigits(std::uint32_t word, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, word);
  return buf;
}

}  // namespace quillon::settings

using namespace quillon::settings;

namespace {

using Display = Field::Display;

Display DisplayOf(const Field& f) {
  if (f.display != Display::Auto) return f.display;
  switch (f.kind) {
    case FieldKind::Flag:
      return Display::Check;
    case FieldKind::Enum:
    case FieldKind::LinearEnum:
      return Display::Choice;
    case FieldKind::Number:
    case FieldKind::WholeWord:
      return Display::Text;
    case FieldKind::Bitmap:
      return Display::CheckBits;
    case FieldKind::Custom:
      return Display::Check;
  }
  return Display::Check;
}

bool IsCombo(HWND h) {
  const quillon::ui::WindowState* s = quillon::ui::GetState(h);
  return s && s->kind == quillon::ui::ControlKind::ComboBox;
}

// The radio buttons of the group that starts at `first`, in creation order.
std::vector<HWND> RadioGroup(const CWnd& window, int first) {
  std::vector<HWND> out;
  const quillon::ui::WindowState* dlg = quillon::ui::GetState(window.m_hWnd);
  const CWnd* start = window.GetDlgItem(first);
  if (!dlg || !start) return out;
  const auto& kids = dlg->children;
  for (auto it = std::find(kids.begin(), kids.end(), start->m_hWnd); it != kids.end(); ++it) {
    const quillon::ui::WindowState* cs = quillon::ui::GetState(*it);
    if (!cs || !quillon::ui::IsRadioKind(cs->kind)) break;
    if (!out.empty() && (cs->style & WS_GROUP)) break;
    out.push_back(*it);
  }
  return out;
}

int RadioIndex(const CWnd& window, int first) {
  const auto group = RadioGroup(window, first);
  for (std::size_t k = 0; k < group.size(); ++k)
    if (::SendMessage(group[k], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(k);
  return -1;
}

// Checks button `index` of the group at `first`; returns the group's ids.
std::vector<int> ShowRadio(const CWnd& window, int first, std::int64_t index) {
  std::vector<int> ids;
  for (HWND h : RadioGroup(window, first)) {
    ::SendMessage(h, BM_SETCHECK, static_cast<std::int64_t>(ids.size()) == index ? BST_CHECKED : BST_UNCHECKED, 0);
    ids.push_back(quillon::ui::GetState(h)->id);
  }
  return ids;
}

// Bitmap fields: mask bit k (low first) is shown by controls[k].
std::vector<std::uint32_t> MaskBits(std::uint32_t mask) {
  std::vector<std::uint32_t> bits;
  for (std::uint32_t m = mask; m != 0; m &= m - 1) bits.push_back(m & (~m + 1));
  return bits;
}

std::string TextOf(const CWnd& window, int id) {
  CString t;
  window.GetDlgItemText(id, t);
  return t.str();
}

void SetTextIfChanged(CWnd& window, int id, const std::string& text) {
  if (!window.GetDlgItem(id)) return;
  if (TextOf(window, id) != text) window.SetDlgItemText(id, text.c_str());
}

void Enable(CWnd& window, int id, bool on) {
  if (CWnd* c = window.GetDlgItem(id)) c->EnableWindow(on ? TRUE : FALSE);
}

}  // namespace

CConfigFrame::CConfigFrame(FrameSetup setup, CWnd* parent)
    : CDialogResize(setup.templateId, parent), m_setup(std::move(setup)) {
  ResetToSetup();
}

void CConfigFrame::ResetToSetup() {
  m_nIDTemplate = m_setup.templateId;
  m_uFlashSize = m_setup.sizes.flashSize;
  m_uPageSize = m_setup.sizes.pageSize;
  m_uFlashBase = m_setup.sizes.flashBase;
  if (m_setup.words != 0)
    m_uConfig.assign(m_setup.words, 0xFFFFFFFFu);
  else if (m_setup.table)
    m_uConfig.assign(m_setup.table(m_setup.sizes).WordCount(), 0xFFFFFFFFu);
}

BOOL CConfigFrame::OnInitDialog() {
  CDialogResize::OnInitDialog();
  m_codec.emplace(m_setup.table(Sizes()));
  m_uConfig.resize(m_codec->WordCount(), 0xFFFFFFFFu);
  if (m_setup.setUp) m_setup.setUp(*this, Sizes());
  RunLayout(*this, m_setup.layout);
  if (CWnd* spin = GetDlgItem(kIdDataFlashSpin)) {
    UDACCEL accel{0, 1};
    spin->SendMessage(UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  }
  ConfigToControls(0);
  StartLayout();
  return TRUE;
}

ControlState CConfigFrame::ReadControls() const {
  ControlState state = m_state;
  if (!m_codec) return state;
  const auto& fields = m_codec->Fields();
  state.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    FieldValue& v = state[i];
    CWnd* c = GetDlgItem(f.id);
    switch (DisplayOf(f)) {
      case Display::Auto:
      case Display::Check:
        if (c) v.value = IsDlgButtonChecked(f.id) == BST_CHECKED ? 1 : 0;
        break;
      case Display::Choice:
        if (!c) break;
        if (IsCombo(c->m_hWnd)) {
          v.value = static_cast<int>(c->SendMessage(CB_GETCURSEL));
        } else {
          v.value = RadioIndex(*this, f.id);
        }
        break;
      case Display::Text:
        if (c) v.text = TextOf(*this, f.id);
        break;
      case Display::CheckBits: {
        const bool bitmap = f.kind == FieldKind::Bitmap;
        const auto bits = MaskBits(f.mask);
        std::int64_t value = v.value < 0 ? 0 : v.value;
        for (std::size_t k = 0; k < f.controls.size(); ++k) {
          if (!GetDlgItem(f.controls[k])) continue;
          const std::int64_t bit = bitmap ? (k < bits.size() ? bits[k] : 0) : (std::int64_t{1} << k);
          value = IsDlgButtonChecked(f.controls[k]) == BST_CHECKED ? (value | bit) : (value & ~bit);
        }
        v.value = value;
        break;
      }
      case Display::CheckAndText:
        if (c) v.value = IsDlgButtonChecked(f.id) == BST_CHECKED ? 1 : 0;
        if (!f.controls.empty() && GetDlgItem(f.controls[0])) v.text = TextOf(*this, f.controls[0]);
        break;
      case Display::ChoicePair: {
        const int a = c ? RadioIndex(*this, f.id) : static_cast<int>(v.value & 0xFF);
        const int b = !f.controls.empty() && GetDlgItem(f.controls[0]) ? RadioIndex(*this, f.controls[0])
                                                                       : static_cast<int>((v.value >> 8) & 0xFF);
        v.value = (a < 0 ? 0xFF : a & 0xFF) | ((b < 0 ? 0xFF : b & 0xFF) << 8);
        break;
      }
    }
  }
  return state;
}

void CConfigFrame::ShowControls(const ControlState& state) {
  const auto& fields = m_codec->Fields();
  for (std::size_t i = 0; i < fields.size() && i < state.size(); ++i) {
    const Field& f = fields[i];
    const FieldValue& v = state[i];
    std::vector<int> ids = {f.id};
    CWnd* c = GetDlgItem(f.id);
    switch (DisplayOf(f)) {
      case Display::Auto:
      case Display::Check:
        if (c) CheckDlgButton(f.id, v.value == 1 ? BST_CHECKED : BST_UNCHECKED);
        break;
      case Display::Choice:
        if (!c) break;
        if (IsCombo(c->m_hWnd)) {
          c->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(v.value));
        } else {
          ids = ShowRadio(*this, f.id, v.value);
        }
        break;
      case Display::Text:
        SetTextIfChanged(*this, f.id, v.text);
        break;
      case Display::CheckBits: {
        const bool bitmap = f.kind == FieldKind::Bitmap;
        const auto bits = MaskBits(f.mask);
        ids = f.controls;
        for (std::size_t k = 0; k < f.controls.size(); ++k) {
          if (!GetDlgItem(f.controls[k])) continue;
          const std::int64_t bit = bitmap ? (k < bits.size() ? bits[k] : 0) : (std::int64_t{1} << k);
          CheckDlgButton(f.controls[k], (v.value >= 0 && (v.value & bit)) ? BST_CHECKED : BST_UNCHECKED);
        }
        break;
      }
      case Display::CheckAndText:
        if (c) CheckDlgButton(f.id, v.value == 1 ? BST_CHECKED : BST_UNCHECKED);
        if (!f.controls.empty()) SetTextIfChanged(*this, f.controls[0], v.text);
        break;
      case Display::ChoicePair: {
        const std::int64_t a = v.value & 0xFF, b = (v.value >> 8) & 0xFF;
        ids = ShowRadio(*this, f.id, a == 0xFF ? -1 : a);
        if (!f.controls.empty()) {
          const auto more = ShowRadio(*this, f.controls[0], b == 0xFF ? -1 : b);
          ids.insert(ids.end(), more.begin(), more.end());
        }
        break;
      }
    }
    // Only fields with an enabling rule touch the enabled state, so the
    // layout script's disabled controls stay disabled.
    if (f.enabledWhen || f.gate)
      for (int id : ids) Enable(*this, id, v.enabled);
  }
}

void CConfigFrame::ShowDataFlash() {
  const DataFlashForm& df = m_setup.dataFlash;
  if (df.kind == DataFlashForm::Kind::None || df.kind == DataFlashForm::Kind::Count) return;
  const auto word = [&](int i) {
    return static_cast<std::size_t>(i) < m_uConfig.size() ? m_uConfig[static_cast<std::size_t>(i)] : 0xFFFFFFFFu;
  };
  const RegionSizes sizes = Sizes();
  const bool on = !(word(df.enableWord) & 1u);
  if (df.kind == DataFlashForm::Kind::Page) {
    SetDlgItemText(kIdDataFlashSize,
                   FormatKilobytes(DataFlashSize(word(df.enableWord), word(df.baseWord), sizes)).c_str());
    Enable(*this, kIdDataFlashBase, on);
    Enable(*this, kIdDataFlashSpin, on);
    return;
  }
  const DataFlashShown shown = ShowDataFlashForm(df, m_uConfig, sizes);
  SetTextIfChanged(*this, kIdDataFlashBase, shown.baseText);
  SetDlgItemText(kIdDataFlashSize, shown.sizeText.c_str());
  Enable(*this, kIdDataFlashBase, shown.baseEnabled);
  Enable(*this, kIdDataFlashSpin, shown.spinEnabled);
  if (shown.moved && static_cast<std::size_t>(df.baseWord) < m_setup.wordTexts.size() &&
      m_setup.wordTexts[static_cast<std::size_t>(df.baseWord)] != 0)
    SetDlgItemText(m_setup.wordTexts[static_cast<std::size_t>(df.baseWord)], FormatWord(shown.base).c_str());
}

void CConfigFrame::ConfigToControls(int) {
  if (!m_codec) return;
  m_state = m_codec->Decode(m_uConfig, m_state);
  ShowControls(m_state);
  for (std::size_t i = 0; i < m_setup.wordTexts.size() && i < m_uConfig.size(); ++i)
    if (m_setup.wordTexts[i] != 0)
      SetDlgItemText(m_setup.wordTexts[i], FormatWordDigits(m_uConfig[i], m_setup.wordDigits).c_str());
  ShowDataFlash();
  if (m_setup.afterShow) m_setup.afterShow(*this, m_uConfig, m_state);
}

void CConfigFrame::ControlsToConfig(int changedId) {
  if (!m_codec) return;
  ControlState state = ReadControls();
  Words words = m_codec->Encode(state, m_uConfig, changedId);
  if (m_setup.normalise) m_setup.normalise(words, m_uConfig, Sizes(), changedId);
  m_uConfig = std::move(words);
  m_state = std::move(state);
}

void CConfigFrame::OnOptionClicked(int id) {
  ControlsToConfig(id);
  ConfigToControls(id);
}

int CConfigFrame::FieldOfControl(int id, bool* isEdit) const {
  if (!m_codec) return -1;
  const auto& fields = m_codec->Fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const Display d = DisplayOf(f);
    bool edit = d == Display::Text;
    bool mine = f.id == id;
    if (d == Display::CheckBits) mine = std::find(f.controls.begin(), f.controls.end(), id) != f.controls.end();
    if (d == Display::CheckAndText && !f.controls.empty() && f.controls[0] == id) mine = edit = true;
    if ((d == Display::Choice || d == Display::ChoicePair) && !mine) {
      for (HWND h : RadioGroup(*this, f.id))
        if (quillon::ui::GetState(h)->id == id) mine = true;
    }
    if (d == Display::ChoicePair && !mine && !f.controls.empty()) {
      for (HWND h : RadioGroup(*this, f.controls[0]))
        if (quillon::ui::GetState(h)->id == id) mine = true;
    }
    if (mine) {
      if (isEdit) *isEdit = edit;
      return static_cast<int>(i);
    }
  }
  return -1;
}

BOOL CConfigFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kIdDataFlashBase && code == EN_KILLFOCUS && m_setup.dataFlash.kind != DataFlashForm::Kind::None) {
    OnDataFlashBaseKillFocus();
    return TRUE;
  }
  for (const WordAction& a : m_setup.actions) {
    if (a.code != code || std::find(a.ids.begin(), a.ids.end(), id) == a.ids.end() || !a.apply) continue;
    if (a.apply(
            m_uConfig, [this](int c) { return TextOf(*this, c); }, id))
      ConfigToControls(id);
    return TRUE;
  }
  bool edit = false;
  if (id != IDOK && id != IDCANCEL && FieldOfControl(id, &edit) >= 0) {
    const bool combo = IsCombo(reinterpret_cast<HWND>(lParam));
    if ((!edit && !combo && code == BN_CLICKED) || (combo && code == CBN_SELCHANGE) ||
        (edit && code == EN_KILLFOCUS && RoundTripOnEditLeave())) {
      OnOptionClicked(id);
      return TRUE;
    }
  }
  return CDialogResize::OnCommand(wParam, lParam);
}

BOOL CConfigFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && hdr->code == UDN_DELTAPOS && hdr->idFrom == static_cast<UINT_PTR>(kIdDataFlashSpin) &&
      m_setup.dataFlash.kind != DataFlashForm::Kind::None) {
    OnDataFlashBaseDeltaPos(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
    if (result) *result = 0;
    return TRUE;
  }
  return CDialogResize::OnNotify(wParam, lParam, result);
}

void CConfigFrame::OnDataFlashBaseKillFocus() { OnDataFlashBaseDeltaPos(0); }

void CConfigFrame::OnDataFlashBaseDeltaPos(int delta) {
  const DataFlashForm& df = m_setup.dataFlash;
  const RegionSizes sizes = Sizes();
  const auto baseWord = static_cast<std::size_t>(df.baseWord);
  if (df.kind == DataFlashForm::Kind::Page) {
    if (baseWord >= m_uConfig.size()) return;
    std::uint64_t base = AlignDown(ParseHex(TextOf(*this, kIdDataFlashBase)), sizes.pageSize);
    if (delta == 1)
      base += sizes.pageSize;
    else if (delta == -1)
      base = base >= sizes.pageSize ? base - sizes.pageSize : 0;
    std::uint64_t placed = PlaceDataFlashBase(base, sizes);
    if (df.bound) placed = df.bound(placed, m_uConfig, sizes);
    m_uConfig[baseWord] = static_cast<std::uint32_t>(placed);
    ConfigToControls(0);
    return;
  }
  if (df.kind == DataFlashForm::Kind::Count) {
    // The edit and the spin are enabled only with the data flash on.
    if (baseWord >= m_uConfig.size()) return;
    m_uConfig[baseWord] = StepPageCount(TextOf(*this, kIdDataFlashBase), delta, sizes);
    ConfigToControls(0);
    return;
  }
  if (df.kind != DataFlashForm::Kind::Text || IsDlgButtonChecked(kIdDataFlashEnable) != BST_CHECKED) return;
  const auto limit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(df.limit ? df.limit(m_uConfig, sizes) : sizes.flashSize, 0xFFFFFFFFu));
  const auto page = static_cast<std::uint32_t>(sizes.pageSize);
  const std::string text = TextOf(*this, kIdDataFlashBase);
  const DataFlashView view =
      delta == 0 ? ApplyDataFlashBase(text, limit, page) : StepDataFlashBase(text, delta, limit, page);
  SetDlgItemText(kIdDataFlashBase, view.baseText.c_str());
  SetDlgItemText(kIdDataFlashSize, view.sizeText.c_str());
  if (baseWord < m_setup.wordTexts.size() && m_setup.wordTexts[baseWord] != 0)
    SetDlgItemText(m_setup.wordTexts[baseWord], view.wordText.c_str());
}

void CConfigPage::OnOK() {
  if (CWnd* tab = GetParent())
    if (CWnd* container = tab->GetParent()) container->PostMessage(WM_COMMAND, IDOK, 0);
}

void CConfigPage::OnCancel() {
  if (CWnd* tab = GetParent())
    if (CWnd* container = tab->GetParent()) container->PostMessage(WM_COMMAND, IDCANCEL, 0);
}

void CConfigDialog::OnOK() {
  if (m_setup.dataFlash.kind == DataFlashForm::Kind::Text) OnDataFlashBaseKillFocus();
  ControlsToConfig(0);
  CConfigFrame::OnOK();
}

LRESULT CConfigDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The up-down control reports each step to its parent as a scroll; the
  // dialog must not scroll for it.
  if (msg == WM_VSCROLL && lParam != 0) {
    const quillon::ui::WindowState* from = quillon::ui::GetState(reinterpret_cast<HWND>(lParam));
    if (from && from->id == kIdDataFlashSpin) return 0;
  }
  return CConfigFrame::WindowProc(msg, wParam, lParam);
}
