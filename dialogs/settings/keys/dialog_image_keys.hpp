#pragma once
// The voice-chip image key text ("Cypher in OTP") and the trusted boot code
// info file with its flash offset.
#include <cstdint>
#include <vector>

#include "dialogs/base/hex_edit.hpp"
#include "dialogs/base/num_edit.hpp"
#include "platform/ui/ui.hpp"

class CDialog_RC4KeyList : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 143;
  static constexpr int kKey = 1237;
  CDialog_RC4KeyList(const CString& keyText, CWnd* parent = nullptr);
  ~CDialog_RC4KeyList() override;
  CString m_strKey;  // the key text; after IDOK as edited (not validated)

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CHexEdit m_key;
};

class CDialogTrustBootCodeInfo : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 217;
  enum : int { kEnable = 1215, kLoad = 1001, kPath = 1126, kOffsetLabel = 1028, kOffset = 1153 };
  // limit: the flash size the info must fit in.
  explicit CDialogTrustBootCodeInfo(std::uint32_t limit, CWnd* parent = nullptr);

  // Set before DoModal from the caller's settings, read back after IDOK.
  int m_nEnable = 0;
  CString m_strPath;
  std::vector<std::uint8_t> m_info;
  std::uint32_t m_uOffset = 0x3000;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyEnable();
  void Load();
  CNumEdit m_offset{16, 5};
  std::string m_strOffset;
  std::uint32_t m_uLimit;
};
