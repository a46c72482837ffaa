#pragma once
// CDialogMainEx: the base of the voice-chip family dialogs. Unlike the other
// families, whose worker states are their own, the voice-chip dialogs share one
// implementation of the adapter opening and of every worker state. The states
// work on a queue of regions that the family owns: for each region the family
// fills the current-region members (name, operations, address, size, data,
// flash-algorithm file) and the base reads, erases, programs and verifies it
// through the flash algorithm on the target. The family supplies the window of
// each state and the region queue through the pure operations below.
//
// The Show...Ui operations run on the worker thread under the dialog lock: they
// describe the window with PublishUi and never touch a control.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/project_io.hpp"
#include "flows/family_description.hpp"
#include "flows/session.hpp"
#include "link/adapter_types.hpp"

namespace quillon::flows {
class FlowEvents;
class RegionTransfer;
}  // namespace quillon::flows

// Operations of a region (m_uRegionFlags).
enum VoiceRegionFlag : uint32_t {
  kRegionErase = 1u << 0,
  kRegionProgram = 1u << 1,  // also: read while connecting
  kRegionVerify = 1u << 2,
};

class CDialogMainEx : public CDialogMain {
 public:
  // The family's constructor starts the worker (StartWorkerThread) once its own
  // members exist and stops it first in its destructor.
  CDialogMainEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, UINT templateId,
                CWnd* parent = nullptr);
  ~CDialogMainEx() override;

  // ---- data model ----
  // An automatic sequence runs: after a read the dialog programs, and the
  // firmware check is skipped. Set by the family's commands, cleared by
  // StateDisconnected.
  BOOL m_bAutoSequence = FALSE;
  BOOL m_bDisconnectAfterProgram = FALSE;
  uint32_t m_uFirmwareVersion = 0;
  uint32_t m_uIdentityWord = 0;
  uint8_t m_bProAdapter = 0;
  AdapterModelInfo m_ModelInfo{};
  uint8_t m_bIdentityWordLarge = 0;
  uint32_t m_uClockKHz = 4000;
  uint32_t m_uAlgorithmRamSize = 0;

  // The current region, filled by NextRegion. The base knows the names "APROM",
  // "Config" and "SerialNumber"; any other is an external SPI-flash region.
  CString m_szRegionName;
  CString m_szAlgorithmPath;
  uint32_t m_uRegionFlags = 0;
  uint32_t m_uRegionBase = 0;
  uint32_t m_uRegionSize = 0;
  std::vector<uint8_t>* m_pRegionData = nullptr;
  uint32_t m_uReadChunk = 0;
  uint32_t m_uWriteChunk = 0;
  uint32_t m_uEraseUnit = 0;
  uint32_t m_uAreaSize = 0;  // whole-area size the "APROM" erase covers
  // Derived by AlignRegion.
  uint32_t m_uAlignedStart = 0;
  uint32_t m_uRegionEnd = 0;
  uint32_t m_uHeadPad = 0;
  uint32_t m_uTailPad = 0;
  // The flash contents before and after the region inside its first and last
  // erase unit (the program plan reads and keeps them itself).
  std::vector<uint8_t> m_vHeadData;
  std::vector<uint8_t> m_vTailData;
  // The dialog's copy of the settings (the firmware image path and flag).
  CAppConfig_All m_Config;

  // ---- the family's operations, in their order ----
  virtual void ShowDisconnectedUi() = 0;
  virtual void ShowNoAdapterUi() = 0;
  virtual void ShowAdapterFoundUi() = 0;
  virtual void ShowCheckTargetUi() = 0;
  virtual void ShowConnectedUi() = 0;
  virtual void ShowReadUi() = 0;
  virtual void ShowProgramUi() = 0;
  virtual void ShowEraseUi() = 0;
  virtual void ClearRegionQueue() = 0;
  virtual void OnReadDone() = 0;
  virtual void OnProgramDone() = 0;
  virtual void CheckFilesChanged() = 0;
  virtual bool NextRegion() = 0;
  // needsReading: the byte StoreRegionData gets; ramSize: the target RAM for the
  // flash algorithm (0 keeps the previous one).
  virtual void GetRegionRange(bool* needsReading, int* ramSize) = 0;
  virtual void StoreRegionData(bool needsReading) = 0;
  virtual int GetRegionSize() = 0;
  virtual void BuildProgramReport(bool verified, int address, int size) = 0;
  virtual void PrepareRegionQueue() = 0;
  virtual void CompareFirmwareVersion(int status, unsigned applicationVersion, unsigned firmwareVersion) = 0;

  // ---- the base's family interface ----
  void LoadSettings() override {}
  void StoreSettings() override {}
  bool OpenAdapter() override;
  void CloseAdapter() override;
  CICE* GetICE() override { return m_pICE.get(); }
  void StateDisconnected() override;
  void StateCheckTarget() override;
  void StateConnected() override;
  void StateConnect() override;
  void StateProgram() override;
  // The families replace these (with the block helpers below); here they wait
  // while current.
  void StateReadAdapterData() override;
  void StateCreateOffline() override;
  void StateEraseChip() override;
  void StateWriteConfig() override;
  void SaveProject() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // ---- region helpers (worker thread) ----
  // From base b and size n with the erase unit: the aligned start, the region
  // end and the bytes of the first and last unit outside the region.
  void AlignRegion(uint32_t base, uint32_t size);
  // Loads the current region's flash algorithm into target RAM. A file that
  // does not exist is an error, before anything touches the chip.
  void LoadFlashAlgorithm();
  // False when the state changed before the end.
  bool ReadRange(std::vector<uint8_t>& out, uint32_t address, uint32_t length, uint32_t progressOffset,
                 uint32_t progressTotal, quillon::flows::ProgressEvent progress);

  // ---- adapter memory helpers, through the adapter's own memory commands ----
  // Only while StateReadAdapterData or StateCreateOffline is current.
  void ReadTargetBlocks(uint32_t address, uint32_t size, uint8_t* buffer, uint32_t progressBase, uint32_t progressTotal,
                        quillon::flows::ProgressEvent progress);
  // Only while StateCreateOffline is current.
  void WriteTargetBlocks(uint32_t address, uint32_t size, const uint8_t* data, uint32_t progressBase,
                         uint32_t progressTotal);
  // Only while StateCreateOffline is current; throws errorText when the first
  // size bytes differ from expected.
  void ReadAndCompareBlocks(std::vector<uint8_t>& out, uint32_t address, uint32_t size, const uint8_t* expected,
                            uint32_t progressBase, uint32_t progressTotal, const CString& errorText);

  // The settings the states read.
  const quillon::flows::FamilyDescription& Description() const { return m_session.description; }

 protected:
  // The adapter object a search opens (tests substitute their own).
  virtual std::unique_ptr<CICE> CreateAdapter();
  void ShowSearchingUi() override;
  std::string FirmwareImagePath() const override;
  void OnSerialNumbersUsed(uint32_t count) override;
  std::vector<std::string> UserOwnedFamilyKeys() const override;
  const char* ProjectSettingsEntry() const override { return quillon::dialogs::kProjectSettingsEntryOld; }
  // Runs one of the Show...Ui operations under the dialog lock.
  void ShowUnderLock(void (CDialogMainEx::*show)());

  // The session with the chip: its adapter, description and the executor of
  // the region plans.
  quillon::flows::Session m_session;
  std::unique_ptr<CICE>& m_pICE = m_session.ice;
  // The runners of the current region, held by the session that runs them: the
  // family creates them in NextRegion; the base loads the flash algorithm;
  // CloseAdapter deletes both.
  std::unique_ptr<CAxf_M0>& m_pRandomAlgorithm = m_session.algorithms.random;
  std::unique_ptr<CAxf_M0>& m_pFlashAlgorithm = m_session.algorithms.flash;

 private:
  // StateConnect's read of the queued regions at the current clock; false when
  // another state was installed meanwhile.
  bool ReadRegions();
  // Reads the region NextRegion gave (again, after a retry at a slower clock).
  bool ReadCurrentRegion();
  void OnConnectError(const CICEException& error);
  void ProgramCurrentRegion();
  // Adapter firmware, clock and power, and the target's presence.
  void CheckLink();
  uint32_t VoltageMv() const;
  // The flash algorithm's page size (szPage), at least 4.
  uint32_t AlgorithmPage() const;
  bool InStates(std::initializer_list<StateId> states) const;
  // m_bAutoSequence, read under the dialog lock (the family's commands set it).
  bool AutoSequence();

  // A region taken off the queue whose data is not stored yet.
  bool m_bRegionPending = false;
};
