#include "dialogs/settings/options/dialog_file_list.hpp"

#include "dialogs/base/file_choice.hpp"
#include "platform/text/string_ids.hpp"

CFileListDialog::CFileListDialog(quillon::settings::FileListKind kind, uint32_t capacity, uint32_t alignment,
                                 CWnd* parent, quillon::settings::FileLoader loader)
    : CDialog(quillon::settings::FileListModel::kTemplateId, parent),
      m_model(kind, capacity, alignment, std::move(loader)) {}

BOOL CFileListDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_offset.SubclassDlgItem(kOffset, this);
  const auto& v = m_model.Variant();
  DWORD style = List().GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
  if (v.checkBoxes) style |= LVS_EX_CHECKBOXES;
  List().SetExtendedStyle(style);
  for (size_t c = 0; c < v.columns.size(); ++c)
    List().InsertColumn(static_cast<int>(c), v.columns[c].title, LVCFMT_LEFT, v.columns[c].width);
  ShowRows();
  SetDlgItemText(kOffset, "");
  return TRUE;
}

void CFileListDialog::ShowRows() {
  m_updating = true;
  CListCtrl& list = List();
  list.DeleteAllItems();
  for (int r = 0; r < m_model.RowCount(); ++r) {
    const auto texts = m_model.RowTexts(r);
    list.InsertItem(r, texts[0].c_str());
    for (size_t c = 1; c < texts.size(); ++c) list.SetItemText(r, static_cast<int>(c), texts[c].c_str());
    if (m_model.Variant().checkBoxes) list.SetCheck(r, m_model.RowChecked(r));
  }
  if (m_model.Selected() >= 0)
    list.SetItemState(m_model.Selected(), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_updating = false;
}

void CFileListDialog::TakeChecks() {
  if (!m_model.Variant().checkBoxes) return;
  for (int r = 0; r < m_model.RowCount() && r < List().GetItemCount(); ++r)
    m_model.SetRowChecked(r, List().GetCheck(r));
}

void CFileListDialog::TakeOffset() {
  CString text;
  GetDlgItemText(kOffset, text);
  m_model.SetOffsetText(text.str());
}

void CFileListDialog::ShowOffset() {
  CString now;
  GetDlgItemText(kOffset, now);
  if (now.str() != m_model.OffsetText()) SetDlgItemText(kOffset, m_model.OffsetText().c_str());
}

void CFileListDialog::Tell(const quillon::settings::FileListMessage& message) {
  MessageBox(message.text.c_str(), nullptr, MB_OK | (message.error ? MB_ICONERROR : 0));
}

BOOL CFileListDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kAddFile:
        OnAddFile();
        return TRUE;
      case kModify:
        OnModify();
        return TRUE;
      case kRemoveFile:
        OnRemoveFile();
        return TRUE;
      case kOk:
        OnOkButton();
        return TRUE;
      case kCancel:
        EndDialog(IDCANCEL);
        return TRUE;
      default:
        break;
    }
  }
  if (code == EN_KILLFOCUS && id == kOffset) {
    TakeOffset();
    m_model.OffsetLostFocus();
    ShowOffset();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CFileListDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && static_cast<int>(hdr->idFrom) == kList && !m_updating) {
    if (hdr->code == LVN_ITEMCHANGED) {
      const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
      constexpr UINT kBoth = LVIS_SELECTED | LVIS_FOCUSED;
      if ((nm->uNewState & kBoth) == kBoth) m_model.Select(List().GetNextItem(-1, LVNI_SELECTED));
      if ((nm->uNewState ^ nm->uOldState) & LVIS_STATEIMAGEMASK) TakeChecks();
      *result = 0;
      return TRUE;
    }
    if (hdr->code == NM_CLICK) {
      if (m_model.Selected() >= 0) {
        TakeOffset();
        m_model.ClickList();
        ShowOffset();
      }
      *result = 0;
      return TRUE;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CFileListDialog::OnAddFile() {
  const auto path = ChooseExistingFile(this, LoadResString(IDS_BINARY_FILES2, "Binary Files (*.bin)|*.bin||").str());
  if (!path) return;
  TakeOffset();
  TakeChecks();
  if (auto refusal = m_model.AddFile(*path)) return Tell(*refusal);
  List().SetFocus();
  ShowRows();
  ShowOffset();
}

void CFileListDialog::OnModify() {
  TakeOffset();
  TakeChecks();
  if (auto refusal = m_model.Modify()) return Tell(*refusal);
  ShowRows();
}

void CFileListDialog::OnRemoveFile() {
  TakeChecks();
  if (m_model.Selected() < 0) return;
  m_model.Remove();
  ShowRows();
}

void CFileListDialog::OnOkButton() {
  TakeOffset();
  TakeChecks();
  if (auto refusal = m_model.Ok()) return Tell(*refusal);
  EndDialog(IDOK);
}

void CFileListDialog::OnOK() { OnOkButton(); }
