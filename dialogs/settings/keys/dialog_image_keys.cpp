#include "dialogs/settings/keys/dialog_image_keys.hpp"

#include <system_error>

#include "common/file_io.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/base/file_choice.hpp"
#include "dialogs/settings/keys/image_key_models.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using namespace quillon::settings;

// ---- image key text ----

CDialog_RC4KeyList::CDialog_RC4KeyList(const CString& keyText, CWnd* parent)
    : CDialog(kTemplateId, parent), m_strKey(keyText) {}

CDialog_RC4KeyList::~CDialog_RC4KeyList() {
  std::string& text = m_strKey.str();
  if (!text.empty()) WipeBytes(text.data(), text.size());
}

void CDialog_RC4KeyList::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kKey, m_strKey); }

BOOL CDialog_RC4KeyList::OnInitDialog() {
  m_key.SetWidth(20);
  m_key.SubclassDlgItem(kKey, this);
  return CDialog::OnInitDialog();
}

// ---- trusted boot code info ----

CDialogTrustBootCodeInfo::CDialogTrustBootCodeInfo(std::uint32_t limit, CWnd* parent)
    : CDialog(kTemplateId, parent), m_uLimit(limit) {}

void CDialogTrustBootCodeInfo::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kEnable, m_nEnable);
  DDX_Text(dx, kPath, m_strPath);
  DDX_Text(dx, kOffset, m_strOffset);
}

void CDialogTrustBootCodeInfo::ApplyEnable() {
  UpdateData(TRUE);
  for (int id : {kLoad, kPath, kOffsetLabel, kOffset})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nEnable != 0);
  UpdateData(FALSE);
}

BOOL CDialogTrustBootCodeInfo::OnInitDialog() {
  CDialog::OnInitDialog();
  m_offset.SubclassDlgItem(kOffset, this);
  m_uOffset = TrustBootFittedOffset(m_uOffset, m_uLimit, m_info.size());
  m_strOffset = TrustBootOffsetText(m_uOffset);
  UpdateData(FALSE);
  ApplyEnable();
  return TRUE;
}

void CDialogTrustBootCodeInfo::Load() {
  const auto path = ChooseExistingFile(this, LoadResString(IDS_BINARY_FILES2, "IDS_BINARY_FILES2").str());
  if (!path) return;
  UpdateData(TRUE);
  SFileIO file;
  CString error;
  if (!file.OpenPath(MFilePath(CString(*path), std::string()), FileIO::kModeRead, &error)) {
    MessageBox(error.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  const int size = file.Size();
  std::vector<std::uint8_t> data;
  bool accepted = size > 0 && TrustBootSizeAccepted(static_cast<std::size_t>(size));
  if (accepted) {
    data.resize(static_cast<std::size_t>(size));
    accepted = file.Read(data.data(), size) == size && TrustBootInfoAccepted(data.data(), data.size());
  }
  file.Close();
  if (accepted) {
    m_strPath = CString(*path);
    m_info = std::move(data);
  } else {
    m_strPath = CString();
    m_info.clear();
    MessageBox("Incorrect file size!", nullptr, MB_ICONERROR);
  }
  UpdateData(FALSE);
}

BOOL CDialogTrustBootCodeInfo::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && id == kEnable) {
    ApplyEnable();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kLoad) {
    Load();
    return TRUE;
  }
  if (code == EN_KILLFOCUS && id == kOffset) {
    UpdateData(TRUE);
    m_uOffset = TrustBootOffsetAfterEdit(m_strOffset, m_uOffset, m_uLimit, m_info.size());
    m_strOffset = TrustBootOffsetText(m_uOffset);
    UpdateData(FALSE);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogTrustBootCodeInfo::OnOK() {
  ApplyEnable();
  if (m_nEnable && m_strPath.IsEmpty()) {
    MessageBox(LoadResString(IDS_INPUT_TRUST_BOOTCODE_INFO_FILE, "IDS_INPUT_TRUST_BOOTCODE_INFO_FILE").c_str(), nullptr,
               MB_ICONERROR);
    return;
  }
  CDialog::OnOK();
}
