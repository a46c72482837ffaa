#pragma once
// What the outside version-check program leaves in the registry, and the dialog
// that tells the user whether a newer build exists.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "platform/ui/ui.hpp"

// The version-check result as read from "SOFTWARE\Ostrel\Quillon".
struct NetVersionResult {
  int latestVersion = 0;  // 0: no result
  std::int64_t checkDate = 0, updateDate = 0, browseDate = 0;
  bool isBVersion = false;
  int titleCount = 0;
  std::string titles[5], links[5];
  std::string subVersion;
};

class CNetVersion {
 public:
  static constexpr const char* kKey = "SOFTWARE\\Ostrel\\Quillon";
  CNetVersion();
  virtual ~CNetVersion();
  CNetVersion(const CNetVersion&) = delete;
  CNetVersion& operator=(const CNetVersion&) = delete;

  virtual void SavePrompt() {}
  virtual void SaveLatestVersion() {}
  // Fills out from the registry; values that are missing or not text leave
  // their field as it is (the latest version and check date start at 0).
  virtual void LoadFromRegistry(NetVersionResult& out);
};

// "%d/%d/%d-%d:%d:%d" (local time, no daylight saving) as calendar seconds; nothing
// for text of another shape.
std::optional<std::int64_t> ParseCheckDate(const std::string& text);

// Waits until the version-check program has left a result dated at or after
// started (checked every period, at most limit): a result of an earlier run is
// not shown as the current one. latestVersion 0 when none came.
NetVersionResult WaitForVersionCheck(std::time_t started, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds period = std::chrono::milliseconds(200));

class CDialogNetVersion : public CDialog {
 public:
  static constexpr UINT kTemplate = 177;
  CDialogNetVersion(int latest, int current, const std::string& latestSuffix, const std::string& currentSuffix,
                    const std::string& caller, const NetVersionResult& received, CWnd* parent = nullptr);

  int m_nLatest, m_nCurrent;
  std::string m_strLatestSuffix, m_strCurrentSuffix;
  std::string m_strCaller;
  std::string m_strTarget;
  CString m_strMessage;
  NetVersionResult m_received;  // kept, not shown
  CHyperLink m_link;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnYes();
  void OnNo();
  void OnOK() override;
  DECLARE_MESSAGE_MAP()
};

// Reads the result and shows the dialog for this program; false when there is
// no result (the caller then says the Internet cannot be reached).
bool ShowNetVersionDialog(std::time_t started, std::chrono::milliseconds limit, CWnd* parent = nullptr);
