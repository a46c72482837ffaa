#include "dialogs/settings/keys/dialog_secret_words.hpp"

#include "common/mfile_path.hpp"
#include "dialogs/base/file_choice.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/options/option_fields.hpp"
#include "dialogs/settings/security/secret_field.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using namespace quillon::settings;

void SetSecretEcho(CWnd& dialog, std::span<const int> ids, bool shown) {
  for (int id : ids)
    if (CWnd* w = dialog.GetDlgItem(id)) {
      w->SendMessage(EM_SETPASSWORDCHAR, shown ? 0 : static_cast<WPARAM>(quillon::settings::kSecretMaskChar));
      w->Invalidate();
    }
}

void WipeEditTexts(CWnd& dialog, std::span<const int> ids) {
  for (int id : ids) {
    CWnd* w = dialog.GetDlgItem(id);
    quillon::ui::WindowState* st = w ? quillon::ui::GetState(w->m_hWnd) : nullptr;
    if (!st) continue;
    if (!st->text.empty()) WipeBytes(st->text.data(), st->text.size());
    w->SetWindowText("");
  }
}

namespace {

void WipeAll(std::span<std::string> texts) {
  for (std::string& t : texts) WipeString(t);
}

template <std::size_t N>
std::array<int, N> IdRange(int first) {
  std::array<int, N> ids{};
  for (std::size_t i = 0; i < N; ++i) ids[i] = first + static_cast<int>(i);
  return ids;
}

}  // namespace

// ---- enable flags and words ----

CDialogWordSet::CDialogWordSet(const WordDialogLayout& layout, CWnd* parent)
    : CDialog(layout.templateId, parent), m_layout(layout) {}

CDialogWordSet::~CDialogWordSet() { WipeTexts(); }

int CDialogWordSet::WordCount() const {
  int n = 0;
  for (const WordGroup& g : m_layout.groups) n += g.count;
  return n;
}

void CDialogWordSet::WipeTexts() { WipeAll(m_texts); }

void CDialogWordSet::DoDataExchange(CDataExchange* dx) {
  for (std::size_t g = 0; g < m_layout.groups.size(); ++g) {
    const WordGroup& group = m_layout.groups[g];
    DDX_Check(dx, group.checkId, m_nEnable[g]);
    for (int i = 0; i < group.count; ++i)
      DDX_Text(dx, group.editIds[static_cast<std::size_t>(i)], m_texts[static_cast<std::size_t>(group.firstWord + i)]);
  }
}

BOOL CDialogWordSet::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const WordGroup& group : m_layout.groups)
    for (int i = 0; i < group.count; ++i)
      m_edits[static_cast<std::size_t>(group.firstWord + i)].SubclassDlgItem(group.editIds[static_cast<std::size_t>(i)],
                                                                             this);
  if (m_layout.caption) SetWindowText(m_layout.caption);
  ApplyTexts();
  ValuesToControls();
  return TRUE;
}

void CDialogWordSet::EnableGroups() {
  for (std::size_t g = 0; g < m_layout.groups.size(); ++g) {
    const WordGroup& group = m_layout.groups[g];
    for (int i = 0; i < group.count; ++i)
      for (int id : {group.labelIds[static_cast<std::size_t>(i)], group.editIds[static_cast<std::size_t>(i)]})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nEnable[g] != 0);
  }
}

void CDialogWordSet::ValuesToControls() {
  for (int i = 0; i < WordCount(); ++i)
    m_texts[static_cast<std::size_t>(i)] = FormatWord(m_layout, m_uWord[static_cast<std::size_t>(i)]);
  EnableGroups();
  if (CWnd* ok = GetDlgItem(IDOK))
    ok->EnableWindow(WordDialogOkEnabled(m_layout, m_nEnable, std::span<const std::uint32_t>(m_uWord.data(), 8)));
  // The fields' change notifications while they are written are not the user's typing.
  m_bShowing = true;
  UpdateData(FALSE);
  m_bShowing = false;
}

void CDialogWordSet::ControlsToValues() {
  UpdateData(TRUE);
  for (int i = 0; i < WordCount(); ++i)
    m_uWord[static_cast<std::size_t>(i)] = ParseHexField(m_texts[static_cast<std::size_t>(i)]);
}

void CDialogWordSet::UpdateOkFromTexts() {
  if (m_layout.rule == WordGroupRule::kAlways || m_bShowing) return;
  UpdateData(TRUE);
  std::array<std::uint32_t, 8> typed{};
  for (int i = 0; i < WordCount(); ++i)
    typed[static_cast<std::size_t>(i)] = ParseHexField(m_texts[static_cast<std::size_t>(i)]);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(WordDialogOkEnabled(m_layout, m_nEnable, typed));
  WipeBytes(typed.data(), sizeof typed);
}

BOOL CDialogWordSet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  for (const WordGroup& group : m_layout.groups) {
    if (code == BN_CLICKED && id == group.checkId) {
      if (m_layout.reformatOnClick) {
        ControlsToValues();
        ValuesToControls();
      } else {
        UpdateData(TRUE);
        EnableGroups();
      }
      return TRUE;
    }
    for (int i = 0; i < group.count; ++i)
      if (code == EN_CHANGE && id == group.editIds[static_cast<std::size_t>(i)]) {
        UpdateOkFromTexts();
        return TRUE;
      }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogWordSet::OnOK() {
  ControlsToValues();
  std::vector<int> edits;
  for (const WordGroup& g : m_layout.groups) edits.insert(edits.end(), g.editIds.begin(), g.editIds.begin() + g.count);
  WipeEditTexts(*this, edits);
  WipeAll(m_texts);
  CDialog::OnOK();
}

void CDialogWordSet::OnCancel() {
  std::vector<int> edits;
  for (const WordGroup& g : m_layout.groups) edits.insert(edits.end(), g.editIds.begin(), g.editIds.begin() + g.count);
  WipeEditTexts(*this, edits);
  WipeAll(m_texts);
  CDialog::OnCancel();
}

CDialogCipherKey::CDialogCipherKey(CWnd* parent) : CDialogWordSet(CipherKeyLayout(), parent) {}

CDialogDPMPassword::CDialogDPMPassword(CWnd* parent) : CDialogWordSet(DpmPasswordLayout(), parent) {
  m_uWord.fill(0xFFFFFFFFu);
}

CDialogKeyCode::CDialogKeyCode(int mode, CWnd* parent) : CDialogWordSet(KeyCodeLayout(), parent), m_nMode(mode) {
  m_uWord.fill(0xFFFFFFFFu);
}

void CDialogKeyCode::ApplyTexts() {
  const KeyCodeTexts texts = KeyCodeModeTexts(m_nMode);
  SetWindowText(texts.caption);
  SetDlgItemText(m_layout.groups[0].checkId, LoadResString(texts.checkTextId, texts.checkFallback).c_str());
  for (int i = 0; i < 4; ++i)
    SetDlgItemText(m_layout.groups[0].labelIds[static_cast<std::size_t>(i)], texts.labels[static_cast<std::size_t>(i)]);
}

CDialogDataScrambling::CDialogDataScrambling(CWnd* parent) : CDialogWordSet(DataScramblingLayout(), parent) {
  m_uWord.fill(0xFFFFFFFFu);
}

// ---- DPM password prompt ----

CDialogInputDPMPassword::CDialogInputDPMPassword(int selector, CWnd* parent)
    : CDialog(kTemplateId, parent), m_nSelector(selector & 0xFF) {}

CDialogInputDPMPassword::~CDialogInputDPMPassword() { WipeAll(m_texts); }

void CDialogInputDPMPassword::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < 4; ++i) DDX_Text(dx, kFirstEdit + i, m_texts[static_cast<std::size_t>(i)]);
  DDX_Check(dx, kShow, m_nShow);
}

BOOL CDialogInputDPMPassword::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < 4; ++i) m_edits[static_cast<std::size_t>(i)].SubclassDlgItem(kFirstEdit + i, this);
  SetDlgItemText(kPrompt, DpmPromptText(m_nSelector).c_str());
  UpdateData(TRUE);
  SetSecretEcho(*this, IdRange<4>(kFirstEdit), m_nShow != 0);
  for (int i = 0; i < 4; ++i)
    m_texts[static_cast<std::size_t>(i)] = FormatHex(m_uPassword[static_cast<std::size_t>(i)]);
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialogInputDPMPassword::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && id == kShow) {
    UpdateData(TRUE);
    SetSecretEcho(*this, IdRange<4>(kFirstEdit), m_nShow != 0);
    return TRUE;
  }
  if (code == EN_KILLFOCUS && id >= kFirstEdit && id < kFirstEdit + 4) {
    UpdateData(TRUE);
    for (std::string& t : m_texts)
      if (t.empty()) t.assign(1, '0');
    UpdateData(FALSE);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogInputDPMPassword::OnOK() {
  UpdateData(TRUE);
  for (int i = 0; i < 4; ++i)
    m_uPassword[static_cast<std::size_t>(i)] = ParseHexField(m_texts[static_cast<std::size_t>(i)]);
  WipeEditTexts(*this, IdRange<4>(kFirstEdit));
  WipeAll(m_texts);
  CDialog::OnOK();
}

void CDialogInputDPMPassword::OnCancel() {
  WipeEditTexts(*this, IdRange<4>(kFirstEdit));
  WipeAll(m_texts);
  CDialog::OnCancel();
}

// ---- KPROM key prompt ----

CDialogInputKey::CDialogInputKey(int remaining, CWnd* parent) : CDialog(kTemplateId, parent), m_nRemaining(remaining) {}

CDialogInputKey::~CDialogInputKey() { WipeAll(m_texts); }

void CDialogInputKey::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < 3; ++i) DDX_Text(dx, kFirstEdit + i, m_texts[static_cast<std::size_t>(i)]);
  DDX_Check(dx, kShow, m_nShow);
}

BOOL CDialogInputKey::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < 3; ++i) m_edits[static_cast<std::size_t>(i)].SubclassDlgItem(kFirstEdit + i, this);
  SetWindowText(KeyPromptCaption(m_nRemaining).c_str());
  SetSecretEcho(*this, IdRange<3>(kFirstEdit), IsDlgButtonChecked(kShow) == BST_CHECKED);
  return TRUE;
}

BOOL CDialogInputKey::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kShow) {
    SetSecretEcho(*this, IdRange<3>(kFirstEdit), IsDlgButtonChecked(kShow) == BST_CHECKED);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogInputKey::OnOK() {
  UpdateData(TRUE);
  if (AnyKeyTextEmpty(m_texts)) {
    MessageBox(LoadResString(IDS_KEY_EMPTY_WARNING, "IDS_KEY_EMPTY_WARNING").c_str(), nullptr, MB_ICONWARNING);
    return;
  }
  for (int i = 0; i < 3; ++i) m_uKey[static_cast<std::size_t>(i)] = ParseHexField(m_texts[static_cast<std::size_t>(i)]);
  WipeEditTexts(*this, IdRange<3>(kFirstEdit));
  WipeAll(m_texts);
  CDialog::OnOK();
}

void CDialogInputKey::OnCancel() {
  WipeEditTexts(*this, IdRange<3>(kFirstEdit));
  WipeAll(m_texts);
  CDialog::OnCancel();
}

// ---- KPROM key setting ----

CDialogKeyOption::CDialogKeyOption(int variant, int subVariant, CWnd* parent)
    : CDialog(kTemplateId, parent), m_nVariant(variant), m_nSubVariant(subVariant) {}

CDialogKeyOption::~CDialogKeyOption() { WipeAll(m_keyTexts); }

void CDialogKeyOption::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < 3; ++i) DDX_Text(dx, kFirstKey + i, m_keyTexts[static_cast<std::size_t>(i)]);
  DDX_Text(dx, kPowerOn, m_countTexts[0]);
  DDX_Text(dx, kPerPowerOn, m_countTexts[1]);
  DDX_Check(dx, kRegions, m_nRegions);
  DDX_Check(dx, kConfig, m_nConfig);
  DDX_Check(dx, kSprom, m_nSprom);
  DDX_Check(dx, kShow, m_nShow);
}

BOOL CDialogKeyOption::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < 3; ++i) m_keys[static_cast<std::size_t>(i)].SubclassDlgItem(kFirstKey + i, this);
  m_powerOn.SubclassDlgItem(kPowerOn, this);
  m_perPowerOn.SubclassDlgItem(kPerPowerOn, this);
  for (int i = 0; i < 3; ++i)
    m_keyTexts[static_cast<std::size_t>(i)] = FormatHex(m_setting.key[static_cast<std::size_t>(i)]);
  m_countTexts[0] = m_lastCounts[0] = std::to_string(m_setting.powerOnLimit);
  m_countTexts[1] = m_lastCounts[1] = std::to_string(m_setting.perPowerOnLimit);
  const KpromVariantView view = KpromVariant(m_nVariant, m_nSubVariant);
  if (CWnd* sprom = GetDlgItem(kSprom)) sprom->ShowWindow(view.spromShown ? SW_SHOW : SW_HIDE);
  SetDlgItemText(kRegions, view.regionsText);
  m_nRegions = 1;
  if (CWnd* regions = GetDlgItem(kRegions)) regions->EnableWindow(FALSE);
  const KpromProtectChecks checks = KpromChecksOfByte(m_setting.protection);
  m_nConfig = checks.config ? 1 : 0;
  m_nSprom = checks.sprom ? 1 : 0;
  SetSecretEcho(*this, IdRange<3>(kFirstKey), m_nShow != 0);
  UpdateData(FALSE);
  return TRUE;
}

KpromKeySetting CDialogKeyOption::FromTexts() const {
  KpromKeySetting s;
  for (int i = 0; i < 3; ++i)
    s.key[static_cast<std::size_t>(i)] = ParseHexField(m_keyTexts[static_cast<std::size_t>(i)]);
  s.powerOnLimit = ParseDecimalField(m_countTexts[0]);
  s.perPowerOnLimit = ParseDecimalField(m_countTexts[1]);
  s.protection = KpromByteOfChecks({m_nConfig != 0, m_nSprom != 0});
  return s;
}

void CDialogKeyOption::CorrectCount(int id) {
  UpdateData(TRUE);
  const int k = id == kPowerOn ? 0 : 1;
  m_countTexts[k] = m_lastCounts[k] =
      CorrectKpromCount(k == 0 ? KpromCount::kPowerOn : KpromCount::kPerPowerOn, m_countTexts[k], m_lastCounts[k]);
  UpdateData(FALSE);
}

BOOL CDialogKeyOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == EN_KILLFOCUS && (id == kPowerOn || id == kPerPowerOn)) {
    CorrectCount(id);
    return TRUE;
  }
  if (code == BN_CLICKED && id == kShow) {
    SetSecretEcho(*this, IdRange<3>(kFirstKey), IsDlgButtonChecked(kShow) == BST_CHECKED);
    return TRUE;
  }
  if (code == BN_CLICKED && id == kExport) {
    Export();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogKeyOption::Export() {
  std::optional<std::string> path;
  {
    ScopedCurrentFolder keep;
    CFileDialog dlg(FALSE, "bin", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING,
                    LoadResString(IDS_BINARY_FILES2, "IDS_BINARY_FILES2").c_str(), this);
    if (dlg.DoModal() == IDOK) path = dlg.GetPathName().str();
  }
  if (!path) return;
  UpdateData(TRUE);
  KpromKeySetting setting = FromTexts();
  std::array<std::uint8_t, 24> record = KpromKeyRecord(setting);
  // The record holds the key: written as a key file (0600, replaced whole).
  CString error;
  if (!KeyFileIO::SaveKeyFile(MFilePath(CString(*path), std::string()), record.data(), &error, 24))
    MessageBox(error.c_str(), nullptr, MB_ICONERROR);
  WipeBytes(record.data(), record.size());
  WipeBytes(setting.key.data(), sizeof setting.key);
}

void CDialogKeyOption::OnOK() {
  UpdateData(TRUE);
  if (AnyKeyTextEmpty(m_keyTexts)) {
    MessageBox(LoadResString(IDS_KEY_EMPTY_WARNING, "IDS_KEY_EMPTY_WARNING").c_str(), nullptr, MB_ICONWARNING);
    return;
  }
  m_setting = FromTexts();
  WipeEditTexts(*this, IdRange<3>(kFirstKey));
  WipeAll(m_keyTexts);
  CDialog::OnOK();
}

void CDialogKeyOption::OnCancel() {
  WipeEditTexts(*this, IdRange<3>(kFirstKey));
  WipeAll(m_keyTexts);
  CDialog::OnCancel();
}
