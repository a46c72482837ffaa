#pragma once
// The Luzmor window: the front end of the programming engine. It does no chip
// work of its own; its worker states call the engine the factory makes for the
// Luzmor id, and the engine reports log lines and progress back through its
// sinks as posted messages.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base/dialog_main.hpp"
#include "dialogs/families/common/region_views.hpp"
#include "engine/chip_programmer.hpp"

class CDialog_Luzmor : public CDialogMain {
 public:
  static constexpr UINT kTemplate = 226;
  static constexpr int kFamilyId = 91;
  // Messages the engine's sinks and the worker post to the window.
  static constexpr UINT kMsgLog = 1535;       // lParam: heap CString or null
  static constexpr UINT kMsgProgress = 1536;  // wParam: percent
  static constexpr UINT kMsgReadBack = 1537;  // the read-back buffers are ready
  enum Control : int {
    IDC_LZ_START = 1006,
    IDC_LZ_LDROM_FILE = 1008,
    IDC_LZ_APROM_FILE = 1009,
    IDC_LZ_DFLASH_FILE = 1010,
    IDC_LZ_APROMNS_FILE = 1011,
    IDC_LZ_CHECK_LDROM = 1012,
    IDC_LZ_CHECK_APROM = 1013,
    IDC_LZ_CHECK_DFLASH = 1014,
    IDC_LZ_OTP_FILE = 1031,
    IDC_LZ_STATUS = 1045,
    IDC_LZ_LDROM_PATH = 1046,
    IDC_LZ_APROM_PATH = 1048,
    IDC_LZ_DFLASH_PATH = 1049,
    IDC_LZ_APROMNS_PATH = 1052,
    IDC_LZ_OTP_PATH = 1061,
    IDC_LZ_PART = 1067,
    IDC_LZ_KEY_PATH = 1360,
    IDC_LZ_KEY_FILE = 1367,
    IDC_LZ_EXCHANGE0 = 1376,
    IDC_LZ_EXCHANGE1 = 1377,
  };
  // The four regions of the views, in this order everywhere.
  static constexpr std::array<const char*, 4> kRegionKeys{"APROM", "APROMNS", "LDROM", "NVM"};

  CDialog_Luzmor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Luzmor() override;

  // ---- the family interface ----
  void LoadSettings() override;
  void StoreSettings() override;
  bool OpenAdapter() override;
  void CloseAdapter() override;
  CICE* GetICE() override;
  void StateIdle() override;
  void StateDisconnected() override;
  void StateNoAdapter() override;
  void StateCheckTarget() override;
  void StateConnected() override;
  void StateConnect() override;
  void StateProgram() override;
  void StateReadAdapterData() override;
  void StateCreateOffline() override;
  void StateWriteConfig() override;
  void StateEraseChip() override;
  void WaitForAdapter(int) override {}

  // ---- window side ----
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnConnect();
  void OnStart();
  void OnForceErase();
  void OnChooseAprom() { ChooseFile(0); }
  void OnChooseApromNs() { ChooseFile(1); }
  void OnChooseLdrom() { ChooseFile(2); }
  void OnChooseDataFlash() { ChooseFile(3); }
  void OnChooseOtp() { ChooseFile(4); }
  void OnChooseKey() { ChooseFile(5); }
  void OnExchange() { UpdateData(TRUE); }
  void OnTabChanged(NMHDR*, LRESULT* result);
  LRESULT OnLog(WPARAM, LPARAM text);
  LRESULT OnEngineProgress(WPARAM percent, LPARAM);
  LRESULT OnReadBack(WPARAM, LPARAM);

  // Status text: caption, status line and the log (any thread).
  void ShowStatus(const CString& text);
  // A whole file of at most 64 MiB; false when empty, missing or too large.
  static bool LoadFileBytes(const std::string& path, std::vector<uint8_t>& buffer);
  bool ReadRegionToBuffer(const char* region, std::vector<uint8_t>& buffer);
  void EnsureEngine();
  // The adapter chooser, on the window's thread, for the engine's claim (a
  // refusal while the window closes).
  int AskAdapter(CICE& ice, CICEGlobalMutex& owner);

  quillon::engine::CChipProgrammer* Engine() const { return m_engine.get(); }
  const quillon::families::RegionViews& Views() const { return m_views; }
  const std::vector<uint8_t>& ReadBack(size_t region) const { return m_readBack[region]; }

  int m_bAprom = TRUE, m_bLdrom = FALSE, m_bDataFlash = FALSE;
  // APROM, APROMNS, LDROM, Data Flash, OTP, ROTPK / OTP key.
  std::array<CString, 6> m_paths;
  CProgressCtrl m_progress;
  CString m_status{"Not connected."}, m_part;
  quillon::engine::ChipGeometry m_geometry{};

 protected:
  bool OnFamilyProgress(WPARAM code, LPARAM value, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  void ChooseFile(int which);
  void RefreshFileViews();
  bool EngineLinked() const { return m_engine && m_engine->linked; }
  void ShowError(const std::string& text);

  std::unique_ptr<quillon::engine::CChipProgrammer> m_engine;
  quillon::families::RegionViews m_views;
  std::array<std::vector<uint8_t>, 4> m_fileBuffers, m_readBack, m_readBackCopy;
};
