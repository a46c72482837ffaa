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
  // Closes every port of the process.
  virtual void Close();
  virtual bool IsOpen();
  unsigned GetDeviceCount();
  void SelectDevice(unsigned index);
  int GetSelectedDevice();
  int ReleaseOtherDevices();
  // Generation 0, 1 or 2 of the selected adapter.
  int Get_PortState();

  // ---- identity
  // Identifies the selected adapter (the request goes out twice; the second answer
  // counts). Returns the firmware version, 0 when no adapter answers.
  virtual uint32_t GetAdapterInfo(uint32_t buildNumber, uint32_t* productId = nullptr, uint8_t* proFlag = nullptr,
                                  uint16_t* reading1 = nullptr, uint16_t* reading2 = nullptr,
                                  uint32_t* extra = nullptr, AdapterModelInfo* model = nullptr,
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

  mutable std::recursive_mutex mutex_;

 private:
  int selected_ = -1;
  std::weak_ptr<Device> selectedDevice_;
  uint32_t firmwareVersion_ = 0xFFFFFFFFu;
  uint32_t productId_ = 0;
  int flashMode_ = 0;
  int lastCmdError_ = 0;
  std::map<std::string, std::string> options_;
};

}  // namespace quillon::link

using quillon::link::CICE;
