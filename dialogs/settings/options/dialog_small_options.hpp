#pragma once
// The small option dialogs: the offline password prompt (template 235), the
// information-block regions (224), the KAROM file choice (225), the SPIM
// multi-function pins (253) and the SPI set (297).
#include <array>
#include <string>

#include "dialogs/base/num_edit.hpp"
#include "dialogs/settings/options/small_option_models.hpp"
#include "platform/ui/ui.hpp"

// The prompt for the password of the adapter's offline data: masked entry,
// and a red warning when the caller reports failed attempts. It checks nothing.
class CDialogInputPassword : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 235;
  enum : int { kLabel = 1118, kPassword = 1116, kWarning = 1281 };
  CDialogInputPassword(const CString& label, CWnd* parent = nullptr, uint32_t failedCount = 0);
  // The typed text (UTF-8), valid after IDOK.
  const CString& GetPassword() const { return m_strPassword; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CString m_strPassword;
  CString m_strLabel;
  CString m_strWarning;
  CString m_strCallerLabel;
  uint32_t m_nFailedCount;
};

class CDialogInfoBlockOption : public CDialog {
 public:
  static constexpr int kFirstEnable = 1438, kFirstStart = 1444, kFirstSize = 1450;
  using Regions = std::array<quillon::settings::InfoRegion, quillon::settings::InfoBlockModel::kRegions>;
  CDialogInfoBlockOption(uint32_t firstAreaSize, uint32_t secondAreaSize, CWnd* parent = nullptr);
  Regions m_regions{};  // the caller's regions before DoModal, the result after IDOK

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Normalise(int k);
  void ShowRegions();
  quillon::settings::InfoBlockModel m_model;
  std::array<CNumEdit, 6> m_starts{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8},
                                   CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}};
  std::array<CNumEdit, 6> m_sizes{CNumEdit{16, 5}, CNumEdit{16, 5}, CNumEdit{16, 5},
                                  CNumEdit{16, 5}, CNumEdit{16, 5}, CNumEdit{16, 5}};
};

class CDialogKAROMOption : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 225;
  enum : int { kLoad = 1438, kPath = 1484, kBrowse = 1485, kLabel = 1118, kOffsetLabel = 1164, kOffset = 1444 };
  explicit CDialogKAROMOption(CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}
  int m_nLoadFile = 0;
  CString m_strPath;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyEnabling();
};

class CDialogSPIM_MFP : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 253;
  explicit CDialogSPIM_MFP(CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}
  uint32_t m_nPinSelection = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};

class CDialogSPI_SET : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 297;
  static constexpr int kFirstRadio = 1937;
  explicit CDialogSPI_SET(CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}
  uint32_t m_nSpiSet = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};
