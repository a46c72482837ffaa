#pragma once
// CICE: the adapter command layer and the root of the debug-access classes. One
// object per open adapter; the transports under it are process-wide and shared.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "link/adapter_types.hpp"
#include "link/cice_exception.hpp"
#include "link/protocol.hpp"

namespace quillon::link {

struct Device;

class CICE {
 public:
  static constexpr uint32_t kReplyTimeoutMs = 5000;
  static constexpr uint32_t kLongEraseTimeoutMs = 25000;

  CICE();
  virtual ~CICE();
  CICE(const CICE&) = delete;
  CICE& operator=(const CICE&) = delete;

  // ---- adapters and ports
  // Scans the transports in their fixed order and selects adapter 0. Finding none is
  // not an error: IsOpen() stays false (a warning is shown when showMessage is set).
  virtual void Open(int showMessage = 0);
  // Open for callers that treat a missing adapter as an adapter error.
  void OpenOrThrow();
  // Closes every port of the process but the adapters other CICE objects hold.
  virtual void Close();
  virtual bool IsOpen();
  // This object has an adapter selected that is still open.
  bool HasSelectedAdapter();
  unsigned GetDeviceCount();
  void SelectDevice(unsigned index);
  int GetSelectedDevice();
  int ReleaseOtherDevices();
  // Generation 0, 1 or 2 of the selected adapter.
  int Get_PortState();

  // ---- identity
  // Identifies the selected adapter (the request goes out twice; the second answer
  // counts). Returns the firmware version; throws when no adapter is selected (the
  // port is gone) as every request does.
  virtual uint32_t GetAdapterInfo(uint32_t buildNumber, uint32_t* productId = nullptr, uint8_t* proFlag = nullptr,
                                  uint16_t* reading1 = nullptr, uint16_t* reading2 = nullptr, uint32_t* extra = nullptr,
                                  AdapterModelInfo* model = nullptr,
                                  char* suffix = nullptr /* 5 chars with terminator */);
  uint32_t GetAdapterId();
  uint32_t GetAdapterInputs();
  void BlinkAdapterLeds(uint32_t mask, uint32_t delayMs, uint32_t count);
  void RebootAdapter(int a, int b);
  uint32_t GetFirmwareVersion() const { return firmwareVersion_; }
  uint32_t GetProductId() const { return productId_; }

  // ---- configuration
  virtual int GetChipType() const { return 0; }
  virtual bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings = nullptr,
                                uint8_t* powered = nullptr);
  bool Set_Config(uint32_t clockKHz, uint32_t chipType, uint32_t targetMv, bool power, uint16_t* readings,
                  uint32_t extra, bool checkReply, uint8_t* powered);
  bool Get_Config(unsigned* clock, int* second, short* voltage);
  void SetOption(const std::string& name, const std::string& value);
  std::string GetOption(const std::string& name) const;

  // ---- target
  virtual bool IsTargetConnected();
  virtual void MCU_RESET(int method, int type, int value, int extra);
  uint32_t Get_DeviceID(uint32_t selector);

  // ---- flash access through the adapter
  uint16_t GetMaxTransfer();
  uint16_t GetMaxBlockData();
  // Mode 2 with a record (uint32_t[2]) receives the base and end of the adapter's
  // own data layout.
  virtual void SetFlashMode(int mode, const char* text = nullptr, void* record = nullptr, uint8_t flagByte = 0,
                            const ImageFileKey* key = nullptr);
  int GetFlashMode() const { return flashMode_; }
  virtual void Erase_FlashChip(uint32_t count = 0, const uint32_t* words = nullptr, uint32_t value = 0);
  void Erase_Flash(uint32_t address, uint32_t length);
  void WriteFlashBuffer(uint32_t address, const uint8_t* data, uint32_t length);
  void ReadFlashBuffer(uint32_t address, uint8_t* out, uint32_t length);
  uint32_t Read_Checksum(uint32_t address, uint32_t length);
  virtual uint32_t Check_User_Password(const uint8_t block[32], uint32_t mode);
  uint32_t Set_MTP_Key(const MtpRequest& request, int mode);
  void Enc_SetVirtualAddress(uint32_t slot, uint32_t address);
  int GetOfflineError(int* w1, int* w2);
  int GetLastCmdError() const { return lastCmdError_; }

  // ---- adapter MCU memory (its own flash and registers)
  void ReadAdapterWords(uint32_t address, uint32_t* out, uint32_t count);
  void WriteAdapterWords(uint32_t address, const uint32_t* words, uint32_t count);

  // ================================================================ debug access
  // Target memory, the core and its breakpoint units (bodies in link/ice_debug*.cpp).
  enum BreakPointKind : uint32_t { kBpHardware = 1, kBpSoftware = 2, kBpFlash = 4, kBpAllKinds = 7 };

  // One word of target memory. hideBp: bytes under a planted software breakpoint read
  // as the bytes it replaced.
  virtual uint32_t ReadMemWord(uint32_t address, bool hideBp = false);
  // Bits set in keepMask keep their old value (0 writes the whole word); after and
  // before receive the word's new and old value. With hideBp a planted software
  // breakpoint stays in place and the new bytes go into what it will restore.
  virtual void WriteMemWord(uint32_t address, uint32_t value, bool hideBp = false, uint32_t* after = nullptr,
                            uint32_t* before = nullptr, uint32_t keepMask = 0);
  // Many words in as few requests as fit: keep mask 0xFFFFFFFF reads, any other
  // writes with that mask. after/before (either may be null) get one word per item.
  void AccessMemWords(uint32_t count, const uint32_t* addresses, const uint32_t* values, const uint32_t* keepMasks,
                      uint32_t* after, uint32_t* before);
  // The same with the command named (only the word-access command is one).
  void AccessWords(uint32_t command, uint32_t count, const uint32_t* addresses, const uint32_t* values,
                   const uint32_t* keepMasks, uint32_t* after = nullptr, uint32_t* before = nullptr);
  // Bytes of target memory; returns the count read, which is always length: a reply
  // with fewer bytes throws "ICE: protocol error - Read_Block!".
  uint32_t Read_Block(uint32_t address, uint32_t length, void* buffer, int hideBp = 0);
  void Write_Block(uint32_t address, uint32_t length, const void* data);

  // The core: halt (throws when it does not stop), run, one instruction, state.
  void MCU_Stop_Run();
  void MCU_Run();
  void MCU_Step();
  // True while halted; lockup (may be null) tells a core stopped by a fault.
  bool IsCoreHalted(bool* lockup = nullptr);
  // Core registers by number (proto::CoreRegister); only while halted.
  virtual void ReadCoreRegs(uint32_t count, const uint32_t* ids, uint32_t* values);
  virtual void WriteCoreRegs(uint32_t count, const uint32_t* ids, const uint32_t* values);
  // The core as the adapter saw it stop: stopped is false while it still runs.
  struct CoreStop {
    bool stopped = false;
    bool lockup = false;
    uint32_t r0 = 0, pc = 0;
  };
  // Adapters that wait for the core themselves and take a whole call in one request
  // (proto::HasCoreCalls); the others get status polls and separate requests.
  bool HasCoreCalls();
  // Answered by the adapter when the core stops or waitMs have passed.
  CoreStop WaitCoreStop(uint32_t waitMs);
  // One call: proto::kCall* flags, the registers to set and bytes to write first.
  struct CoreCall {
    uint32_t flags = 0, waitMs = 0, expectPc = 0;
    std::span<const uint32_t> ids, values;
    uint32_t writeAddress = 0;
    std::span<const uint8_t> bytes;
  };
  struct CoreCallResult {
    bool started = false;
    CoreStop before, after;  // after: only with proto::kCallAwait
  };
  CoreCallResult CallCore(const CoreCall& call);
  uint32_t ReadCoreReg(uint32_t id);
  void WriteCoreReg(uint32_t id, uint32_t value);
  // 1 Cortex-M0, 2 M0+, 3 M4, 4 M7, 5 M23, 6 M33, 7 M55, 8 M85; 0 unknown.
  int GetCoreType();
  virtual uint32_t ReadCpuId();

  // Breakpoints are planted by CommitBreakPoints, before the core runs again.
  void SetBreakPoint(uint32_t address, uint32_t kind);
  void ClearBreakPoint(uint32_t address);
  void ClearAllBreakPoints();
  // Plants the pending breakpoints of the kinds in the mask; false when one could
  // not be planted (its address goes to failedAddress).
  virtual bool CommitBreakPoints(uint32_t* failedAddress = nullptr, int reserved = 0, uint32_t kinds = kBpAllKinds);
  // After a reset: the breakpoint and watchpoint units start empty, hardware
  // breakpoints are planted again by the next commit.
  void InitBreakPointUnits();

  // ================================================================ family hooks
  // The family dialogs hold their adapter object as a plain CICE*; these are the
  // chip-specific steps they call through it. The bodies here are what a chip
  // without its own version gets.

  // Resets the chip; callers ignore a failure (the chip may drop the link).
  virtual void ChipReset() { MCU_RESET(1, 3, 0, 0); }
  // A chip that does not answer the debugger counts as locked.
  virtual bool IsChipLocked() { return !IsTargetConnected(); }
  // Writable RAM below start + size, probed downwards in blocks of step bytes. No
  // probing here: nothing found (outputs 0, false).
  virtual bool ProbeRamRange(uint32_t /*start*/, uint32_t /*size*/, uint32_t /*step*/, uint32_t* base, uint32_t* size) {
    if (base) *base = 0;
    if (size) *size = 0;
    return false;
  }
  // True for the identification word of a debug protection unit (version out).
  virtual bool DecodeSpecialAddress(uint32_t /*word*/, uint32_t* /*version*/) { return false; }
  // One side's password (1 secure, 0 non-secure) to the debug protection unit; its
  // status, 0 for a chip without one.
  virtual uint32_t SendDpmPassword(int /*side*/, const uint32_t /*password*/[4]) { return 0; }
  // Reset that presents key codes (secure and non-secure, either may be null); only
  // chips with key-code mailboxes have one.
  virtual void MCU_RESET_WITH_KEYCODE(int /*method*/, int /*type*/, int /*value*/, const uint32_t* /*key*/,
                                      const uint32_t* /*keyNs*/) {
    throw CICEException("ICE: protocol error - MCU_RESET_WITH_KEYCODE!", 0);
  }
  // Opens the chip's protected registers; nothing to open here.
  virtual void UnlockRegisters() {}
  // Clock of the chip's flash controller, for chips where it is off after reset.
  virtual void EnableIspClock(bool /*on*/) {}
  // ================================================================ end of family hooks

 protected:
  // Register and memory state read earlier may be stale (core ran, reset).
  virtual void OnCoreStateLost() {}

 private:
  struct DebugState;
  DebugState& Debug();
  void HideBreakPoints(uint32_t address, uint8_t* bytes, uint32_t length);
  void ForgetOverwrittenBreakPoints(uint32_t address, uint32_t length, uint32_t keepMask);
  std::shared_ptr<DebugState> debug_;  // shared_ptr: the type stays private to the debug files
  // ================================================================ end of debug access

 protected:
  // One command: sends {cmd, args}, returns the reply payload after its ack word.
  // protoName names the command in "ICE: protocol error - <protoName>!" texts.
  std::vector<uint8_t> Command(uint32_t cmd, std::span<const uint8_t> args, const char* protoName,
                               uint32_t timeoutMs = kReplyTimeoutMs);
  std::vector<uint8_t> Command(uint32_t cmd, std::initializer_list<uint32_t> words, const char* protoName,
                               uint32_t timeoutMs = kReplyTimeoutMs);
  // The raw exchange: the whole reply frame, errors of the transport turned into
  // exceptions (and every port closed).
  proto::Frame Transact(std::span<const uint8_t> payload, uint32_t timeoutMs);
  std::shared_ptr<Device> Selected();
  void RefuseAfterFailedModeSwitch(const char* protoName);

  mutable std::recursive_mutex mutex_;

 private:
  // Drops the selection and lets the registry close the device once no other
  // CICE object of the process holds it.
  void Unselect();
  int selected_ = -1;
  std::weak_ptr<Device> selectedDevice_;
  std::shared_ptr<Device> held_;
  uint32_t firmwareVersion_ = 0xFFFFFFFFu;
  uint32_t productId_ = 0;
  int flashMode_ = 0;
  bool modeSwitchFailed_ = false;
  int lastCmdError_ = 0;
  std::map<std::string, std::string> options_;
};

}  // namespace quillon::link

using quillon::link::CICE;
