#include "dialogs/settings/keys/dialog_keystore_otp.hpp"

#include <fstream>

#include "dialogs/base/file_choice.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using namespace quillon::settings;

namespace {

struct FlagCheck {
  int id;
  std::uint32_t capability;
};
constexpr FlagCheck kFlagChecks[] = {
    {CDialogKeyStoreOTPKey::kBootState, kKsCapBootState}, {CDialogKeyStoreOTPKey::kReadable, kKsCapReadable},
    {CDialogKeyStoreOTPKey::kPrivilege, kKsCapPrivilege}, {CDialogKeyStoreOTPKey::kSecure, kKsCapSecure},
    {CDialogKeyStoreOTPKey::kLock, kKsCapLock},
};

}  // namespace

CDialogKeyStoreOTPKey::CDialogKeyStoreOTPKey(unsigned keyCount, std::uint32_t capability, unsigned defaultCount,
                                             std::uint32_t defaultAttribute, CWnd* parent)
    : CDialog(kTemplateId, parent),
      m_nKeyCount(std::min<unsigned>(keyCount, kKsMaxKeys)),
      m_uCapability(capability),
      m_owners(KsOfferedOwners(capability)) {
  for (unsigned i = 0; i < kKsMaxKeys; ++i) m_uAttribute[i] = i < defaultCount ? defaultAttribute : 0x80000000u;
}

CListCtrl& CDialogKeyStoreOTPKey::List() { return *static_cast<CListCtrl*>(GetDlgItem(kList)); }
CComboBox& CDialogKeyStoreOTPKey::Combo(int id) { return *static_cast<CComboBox*>(GetDlgItem(id)); }

void CDialogKeyStoreOTPKey::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kBootState, m_nBootState);
  DDX_Check(dx, kReadable, m_nReadable);
  DDX_Check(dx, kPrivilege, m_nPrivilege);
  DDX_Check(dx, kSecure, m_nSecure);
  DDX_Check(dx, kLock, m_nLock);
  DDX_Check(dx, kReverse, m_nReverse);
}

void CDialogKeyStoreOTPKey::ShowFlagChecks() {
  // A flag the chip family does not have is hidden and stays off.
  for (const FlagCheck& f : kFlagChecks)
    if (!(m_uCapability & f.capability)) {
      if (CWnd* w = GetDlgItem(f.id)) w->ShowWindow(SW_HIDE);
      CheckDlgButton(f.id, BST_UNCHECKED);
    }
  if (!(m_uCapability & kKsCapBootState)) m_nBootState = 0;
  if (!(m_uCapability & kKsCapReadable)) m_nReadable = 0;
  if (!(m_uCapability & kKsCapPrivilege)) m_nPrivilege = 0;
  if (!(m_uCapability & kKsCapSecure)) m_nSecure = 0;
  if (!(m_uCapability & kKsCapLock)) m_nLock = 0;
}

BOOL CDialogKeyStoreOTPKey::OnInitDialog() {
  CDialog::OnInitDialog();
  for (unsigned i = 0; i < m_nKeyCount; ++i)
    Combo(kKeyNumber).AddString(quillon::text::SafeFormat("Key %d", i).c_str());
  Combo(kKeyNumber).SetCurSel(0);
  const KsKeyView first = KsDecodeAttribute(m_uAttribute[0]);
  for (std::size_t n = 0; n < m_owners.size(); ++n) {
    Combo(kOwner).AddString(KsOwnerNames()[static_cast<std::size_t>(m_owners[n])]);
    if (m_owners[n] == first.owner) Combo(kOwner).SetCurSel(static_cast<int>(n));
  }
  for (int bits : KsSizeBits()) Combo(kSize).AddString(quillon::text::SafeFormat("%d bits", bits).c_str());
  Combo(kSize).SetCurSel(first.sizeIndex < static_cast<int>(KsSizeBits().size()) ? first.sizeIndex : -1);
  m_nBootState = first.bootBl1;
  m_nReadable = first.readable;
  m_nPrivilege = first.privilege;
  m_nSecure = first.secure;
  m_nLock = (m_uSelectionMask >> 16) & 1u;
  m_nReverse = m_uReverseMask & 1u;
  ShowFlagChecks();

  CListCtrl& list = List();
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  for (int c = 0; c < kKsColumnCount; ++c)
    list.InsertColumn(c, KsColumns()[static_cast<std::size_t>(c)].title, LVCFMT_LEFT,
                      KsColumns()[static_cast<std::size_t>(c)].width);
  m_bFilling = true;
  for (unsigned i = 0; i < m_nKeyCount; ++i) {
    const int k = static_cast<int>(i);
    const auto row = KsRowTexts(k, KsDecodeAttribute(m_uAttribute[i]), (m_uSelectionMask >> (16 + i)) & 1u,
                                (m_uReverseMask >> i) & 1u, m_uCapability, m_strPath[i].str());
    list.InsertItem(k, row[0].c_str());
    for (int c = 1; c < kKsColumnCount; ++c) list.SetItemText(k, c, row[static_cast<std::size_t>(c)].c_str());
    list.SetCheck(k, (m_uSelectionMask >> i) & 1u);
  }
  m_bFilling = false;

  m_toolTip.Create(this);
  m_toolTip.Activate(TRUE);
  m_toolTip.SetTipTextColor(RGB(0, 0, 0));
  m_toolTip.SetDelayTime(200, 5000);
  const CString tip =
      (m_uCapability & kKsCapLock) ? LoadResString(IDS_TIP_KS_OTPKEY_LOCK, "IDS_TIP_KS_OTPKEY_LOCK") : CString();
  if (CWnd* lock = GetDlgItem(kLock)) m_toolTip.AddTool(lock, tip.c_str());
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialogKeyStoreOTPKey::PreTranslateMessage(MSG* msg) {
  m_toolTip.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

void CDialogKeyStoreOTPKey::ShowKey(int key) {
  if (key < 0 || key >= List().GetItemCount()) return;
  UpdateData(TRUE);
  std::array<std::string, 8> columns;
  for (int c = 0; c < 8; ++c) columns[static_cast<std::size_t>(c)] = List().GetItemText(key, c + 1).str();
  const KsRowState s = KsRowFromTexts(columns, m_uCapability);
  int ownerPos = -1;
  for (std::size_t n = 0; n < m_owners.size(); ++n)
    if (m_owners[n] == s.view.owner) ownerPos = static_cast<int>(n);
  Combo(kOwner).SetCurSel(ownerPos);
  Combo(kSize).SetCurSel(s.view.sizeIndex);
  m_nBootState = s.view.bootBl1;
  m_nReadable = s.view.readable;
  m_nPrivilege = s.view.privilege;
  m_nSecure = s.view.secure;
  m_nLock = s.lock;
  m_nReverse = s.reverse;
  UpdateData(FALSE);
}

void CDialogKeyStoreOTPKey::UpdateKey() {
  UpdateData(TRUE);
  const int key = Combo(kKeyNumber).GetCurSel();
  if (key < 0 || key >= List().GetItemCount()) return;
  KsKeyView v;
  const int ownerPos = Combo(kOwner).GetCurSel();
  v.owner =
      ownerPos >= 0 && ownerPos < static_cast<int>(m_owners.size()) ? m_owners[static_cast<std::size_t>(ownerPos)] : 0;
  v.sizeIndex = std::max(Combo(kSize).GetCurSel(), 0);
  v.bootBl1 = m_nBootState != 0;
  v.readable = m_nReadable != 0;
  v.privilege = m_nPrivilege != 0;
  v.secure = m_nSecure != 0;
  m_uAttribute[static_cast<std::size_t>(key)] = KsEncodeAttribute(v);
  const auto texts = KsAttributeTexts(v, m_nLock != 0, m_nReverse != 0, m_uCapability);
  m_bFilling = true;
  for (int c = 0; c < 8; ++c) List().SetItemText(key, c + 1, texts[static_cast<std::size_t>(c)].c_str());
  List().SetItemState(key, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_bFilling = false;
  List().SetFocus();
  UpdateData(FALSE);
}

void CDialogKeyStoreOTPKey::AddFile() {
  const auto path = ChooseExistingFile(this, LoadResString(IDS_KS_OTPKEY_FILES, "IDS_KS_OTPKEY_FILES").str());
  if (!path) return;
  const std::string size = KsFileSizeText(*path);
  if (size.empty()) {
    MessageBox("No File Found!", nullptr, MB_ICONERROR);
    return;
  }
  UpdateKey();
  const int key = Combo(kKeyNumber).GetCurSel();
  if (key < 0) return;
  List().SetItemText(key, kKsPath, path->c_str());
  List().SetItemText(key, kKsFileSize, size.c_str());
}

BOOL CDialogKeyStoreOTPKey::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == CBN_SELCHANGE && id == kKeyNumber) {
    ShowKey(Combo(kKeyNumber).GetCurSel());
    return TRUE;
  }
  if (code == BN_CLICKED && id == kUpdate) {
    UpdateKey();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kAddFile) {
    AddFile();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CDialogKeyStoreOTPKey::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && static_cast<int>(hdr->idFrom) == kList && hdr->code == LVN_ITEMCHANGED) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // A row the user selects is shown; ticking its box changes nothing else.
    if (!m_bFilling && (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED) && nm->iItem >= 0) {
      Combo(kKeyNumber).SetCurSel(nm->iItem);
      ShowKey(nm->iItem);
    }
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CDialogKeyStoreOTPKey::OnOK() {
  UpdateData(TRUE);
  std::vector<KsRow> rows(static_cast<std::size_t>(List().GetItemCount()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int k = static_cast<int>(i);
    rows[i].ticked = List().GetCheck(k) != FALSE;
    for (int c = 0; c < kKsColumnCount; ++c)
      rows[i].texts[static_cast<std::size_t>(c)] = List().GetItemText(k, c).str();
  }
  KsOkResult r = KsCheckRows(rows);
  if (!r.error.empty()) {
    MessageBox(r.error.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  m_uSelectionMask = r.selection;
  m_uReverseMask = r.reverse;
  for (std::size_t i = 0; i < kKsMaxKeys; ++i) {
    m_strPath[i] = CString(r.paths[i]);
    m_keyData[i] = std::move(r.data[i]);
  }
  CDialog::OnOK();
}
