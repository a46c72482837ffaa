#pragma once
// The OTP memory file dialog (entries edited in a list, saved and loaded as
// ".otp", read from a connected chip) and the MTP option dialog.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/base/num_edit.hpp"
#include "dialogs/settings/keys/otp_mtp_models.hpp"
#include "platform/ui/ui.hpp"

class CDialogMain;

enum class OtpReadResult {
  kDone,
  kNotConnected,  // no chip connected: nothing was sent to the adapter
  kBusy,          // an operation runs: nothing was sent to the adapter
  kFailed,        // the adapter reported an error
};
// Reads size bytes of the chip at address through the family dialog's adapter.
using OtpAreaReader =
    std::function<OtpReadResult(std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>* out)>;

// The family dialog's reader: the target is reset and the area read on the
// family's worker, only while a chip is connected and no operation runs.
OtpAreaReader FamilyOtpReader(CDialogMain& family);

class CDialogOTPMemory : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 216;
  enum : int {
    kHigh = 1473,
    kLow = 1474,
    kLock = 1475,
    kUpdate = 1476,
    kReset = 1477,
    kResetAll = 1478,
    kRead = 1479,
    kEntry = 1480,
    kList = 1481,
    kImport = 1001,
    kExport = 1336,
  };
  // reader empty: no adapter, "Read" stays disabled.
  CDialogOTPMemory(OtpAreaReader reader, std::uint32_t otpBase, std::uint32_t areaSize, std::uint32_t entryCount,
                   CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override {}  // no OK button: Enter runs Import

 private:
  CListCtrl& List();
  CComboBox& Entries();
  std::vector<quillon::settings::OtpRow> Rows();
  void SetRow(int row, const quillon::settings::OtpRow& texts);
  void ShowRow(int row);  // the row's texts into the edits and the entry list
  void FocusRow(int row);
  void ApplyUpdateRule();
  bool AnyProgrammed();
  void Export();
  void Import();
  void Read();

  OtpAreaReader m_reader;
  std::uint32_t m_uBase, m_uSize, m_uCount;
  CNumEdit m_high{16, 8}, m_low{16, 8}, m_lock{16, 8};
  std::string m_strHigh, m_strLow, m_strLock;
};

class CDialogOTPOption : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 194;
  enum : int {
    kWrite = 1337,
    kLock = 1338,
    kRecord = 1339,
    kFirstKey = 1350,
    kSignature = 1352,
    kOffset = 1353,
    kFirstWord = 1354,
    kOption = 1358,
    kCycle = 1359,
    kWarning = 1347,
  };
  // hidden: a project file is open (keys are made fresh and never shown).
  CDialogOTPOption(bool hidden, const std::uint8_t* image, std::size_t imageLength, std::uint32_t chipOption,
                   CWnd* parent = nullptr);
  ~CDialogOTPOption() override;

  quillon::settings::MtpSettings m_settings;  // set before DoModal, read after IDOK

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowMembers();
  void TakeControls();
  void ShowKeyRule(bool ok);

  bool m_bHidden;
  std::vector<std::uint8_t> m_image;
  std::uint32_t m_uChipOption;
  quillon::settings::MtpTexts m_texts;
  int m_nWrite = 0, m_nLock = 0, m_nRecord = 0;
  bool m_bShowing = false;
  std::array<CNumEdit, 10> m_edits{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 4}, CNumEdit{16, 8},
                                   CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 2}, CNumEdit{16, 4}};
  CHyperLink m_warning;
};
