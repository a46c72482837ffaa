#include "dialogs/settings/keys/secure_key_dialog.hpp"

#include <optional>

#include "common/crypto/crypto_helpers.hpp"
#include "dialogs/base/file_choice.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/keys/secret_word_models.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {

std::string BinaryFilter() { return LoadResString(IDS_BINARY_FILES2, "IDS_BINARY_FILES2").str(); }

// Reads a key file the user chooses into bytes; an error box when it fails.
bool ImportKeyFile(CWnd& dialog, std::uint8_t* bytes, unsigned size) {
  const auto path = ChooseExistingFile(&dialog, BinaryFilter(), "bin");
  if (!path) return false;
  KeyBytes scratch{std::vector<std::uint8_t>(size)};
  CString err;
  if (!CDialogSecureKeyOption::LoadKeyFile(MFilePath(*path, std::string()), scratch.bytes().data(), &err, size)) {
    dialog.MessageBox(err.c_str(), nullptr, MB_ICONERROR);
    return false;
  }
  std::copy(scratch.bytes().begin(), scratch.bytes().end(), bytes);
  return true;
}

// Writes the bytes to a file the user chooses. True when the file was written
// (after the saved-data box); an error box when writing failed.
bool ExportKeyFile(CWnd& dialog, const std::uint8_t* bytes, unsigned size) {
  const auto path = ChooseSaveFile(&dialog, BinaryFilter(), "bin");
  if (!path) return false;
  CString err;
  if (!CDialogSecureKeyOption::SaveKeyFile(MFilePath(*path, std::string()), bytes, &err, size)) {
    dialog.MessageBox(err.c_str(), nullptr, MB_ICONERROR);
    return false;
  }
  const CString format = LoadResString(IDS_DATA_SAVED_PS, "IDS_DATA_SAVED_PS");
  dialog.MessageBox(quillon::text::SafeFormat(format.str(), *path).c_str(), nullptr, MB_OK);
  return true;
}

}  // namespace

// ---- 256-bit key ----

CDialogSecureKeyOption::CDialogSecureKeyOption(CWnd* parent) : CDialog(kTemplateId, parent) {}

CDialogSecureKeyOption::~CDialogSecureKeyOption() {
  quillon::settings::WipeString(m_strKey);
  WipeBytes(m_key.data(), m_key.size());
}

bool CDialogSecureKeyOption::LoadKeyFile(const MFilePath& path, std::uint8_t* buffer, CString* err, unsigned size) {
  return KeyFileIO::LoadKeyFile(path, buffer, err, size);
}

bool CDialogSecureKeyOption::SaveKeyFile(const MFilePath& path, const std::uint8_t* data, CString* err, unsigned size) {
  return KeyFileIO::SaveKeyFile(path, data, err, size);
}

void CDialogSecureKeyOption::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kKey, m_strKey); }

BOOL CDialogSecureKeyOption::OnInitDialog() {
  m_editKey.SubclassDlgItem(kKey, this);
  m_key.fill(0xFF);
  m_strKey = quillon::settings::SecureKeyText(m_key.data(), m_key.size());
  return CDialog::OnInitDialog();
}

void CDialogSecureKeyOption::OnOK() { End(IDOK); }

void CDialogSecureKeyOption::OnCancel() { End(IDCANCEL); }

void CDialogSecureKeyOption::End(int result) {
  // The key leaves no copy in the window behind it.
  const int edits[] = {kKey};
  WipeEditTexts(*this, edits);
  EndDialog(result);
}

BOOL CDialogSecureKeyOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kGenerate:
        OnGenerate();
        return TRUE;
      case kImport:
        OnImport();
        return TRUE;
      case kExport:
        OnExport();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogSecureKeyOption::OnGenerate() {
  RandomBytes(m_key.size(), m_key.data());
  quillon::settings::WipeString(m_strKey);
  m_strKey = quillon::settings::SecureKeyText(m_key.data(), m_key.size());
  UpdateData(FALSE);
}

void CDialogSecureKeyOption::OnImport() {
  if (!ImportKeyFile(*this, m_key.data(), static_cast<unsigned>(m_key.size()))) return;
  quillon::settings::WipeString(m_strKey);
  m_strKey = quillon::settings::SecureKeyText(m_key.data(), m_key.size());
  UpdateData(FALSE);
}

void CDialogSecureKeyOption::OnExport() {
  UpdateData(TRUE);
  if (!quillon::settings::SecureKeyBytes(m_strKey, m_key.data(), m_key.size())) return;
  if (ExportKeyFile(*this, m_key.data(), static_cast<unsigned>(m_key.size()))) End(IDOK);
}

// ---- ECC key pair ----

CDialogEccSecureKeyOption::CDialogEccSecureKeyOption(CWnd* parent)
    : CDialog(kTemplateId, parent),
      m_strKey0(quillon::settings::kEccKeyDigits, 'F'),
      m_strKey1(quillon::settings::kEccKeyDigits, 'F') {}

CDialogEccSecureKeyOption::~CDialogEccSecureKeyOption() {
  quillon::settings::WipeString(m_strKey0);
  quillon::settings::WipeString(m_strKey1);
  WipeBytes(m_key.data(), m_key.size());
}

void CDialogEccSecureKeyOption::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kKey0, m_strKey0);
  DDX_Text(dx, kKey1, m_strKey1);
}

BOOL CDialogEccSecureKeyOption::OnInitDialog() {
  m_editKey0.SubclassDlgItem(kKey0, this);
  m_editKey1.SubclassDlgItem(kKey1, this);
  m_key.fill(0xFF);
  quillon::settings::EccKeyTexts(m_key.data(), &m_strKey0, &m_strKey1);
  return CDialog::OnInitDialog();
}

void CDialogEccSecureKeyOption::OnOK() { End(IDOK); }

void CDialogEccSecureKeyOption::OnCancel() { End(IDCANCEL); }

void CDialogEccSecureKeyOption::End(int result) {
  const int edits[] = {kKey0, kKey1};
  WipeEditTexts(*this, edits);
  EndDialog(result);
}

BOOL CDialogEccSecureKeyOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kImport:
        OnImport();
        return TRUE;
      case kExport:
        OnExport();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogEccSecureKeyOption::OnImport() {
  if (!ImportKeyFile(*this, m_key.data(), static_cast<unsigned>(m_key.size()))) return;
  quillon::settings::WipeString(m_strKey0);
  quillon::settings::WipeString(m_strKey1);
  quillon::settings::EccKeyTexts(m_key.data(), &m_strKey0, &m_strKey1);
  UpdateData(FALSE);
}

void CDialogEccSecureKeyOption::OnExport() {
  UpdateData(TRUE);
  if (!quillon::settings::EccKeyBytes(m_strKey0, m_strKey1, m_key.data())) return;
  if (ExportKeyFile(*this, m_key.data(), static_cast<unsigned>(m_key.size()))) End(IDOK);
}
