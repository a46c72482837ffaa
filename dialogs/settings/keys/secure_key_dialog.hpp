#pragma once
// "Create Secure Boot Key File": CDialogSecureKeyOption for a 256-bit key (a
// 32-byte file) and CDialogEccSecureKeyOption for an ECC key pair (a 64-byte
// file). The user types a key, imports a file or (256-bit) generates a random
// key, and exports it. The key texts and bytes are wiped when the dialog ends.
#include <array>
#include <cstdint>
#include <string>

#include "common/mfile_path.hpp"
#include "dialogs/base/num_edit.hpp"
#include "dialogs/settings/keys/secure_key_model.hpp"
#include "platform/ui/ui.hpp"

class CDialogSecureKeyOption : public CDialog {
 public:
  static constexpr UINT kTemplateId = 203;
  enum : int { kKey = 1332, kImport = 1001, kExport = 1336, kGenerate = 1000 };

  explicit CDialogSecureKeyOption(CWnd* parent = nullptr);
  ~CDialogSecureKeyOption() override;

  // Reads exactly size bytes of a plain file or project sub-file;
  // "Invalid Secure Boot Key file!" for a file of another size.
  static bool LoadKeyFile(const MFilePath& path, std::uint8_t* buffer, CString* err, unsigned size);
  // Writes size bytes (a new file is private to the user; an old one is
  // replaced only once the new content is complete).
  static bool SaveKeyFile(const MFilePath& path, const std::uint8_t* data, CString* err, unsigned size);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnGenerate();
  void OnImport();
  void OnExport();
  void End(int result);

  CNumEdit m_editKey{16, 64};
  std::string m_strKey;
  std::array<std::uint8_t, quillon::settings::kSecureKeyFileSize> m_key{};
};

class CDialogEccSecureKeyOption : public CDialog {
 public:
  static constexpr UINT kTemplateId = 222;
  enum : int { kKey0 = 1482, kKey1 = 1483, kImport = 1001, kExport = 1336, kGenerate = 1000 };

  explicit CDialogEccSecureKeyOption(CWnd* parent = nullptr);
  ~CDialogEccSecureKeyOption() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnImport();
  void OnExport();
  void End(int result);

  CNumEdit m_editKey0{16, 64};
  CNumEdit m_editKey1{16, 64};
  std::string m_strKey0;
  std::string m_strKey1;
  std::array<std::uint8_t, quillon::settings::kEccKeyFileSize> m_key{};
};
