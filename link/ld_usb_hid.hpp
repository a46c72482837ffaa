#pragma once
// LDUsbHid: the link to an adapter's boot loader, used to rewrite its firmware.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/cice_exception.hpp"
#include "link/transport.hpp"

namespace quillon::link {

class LDUsbHid {
 public:
  static constexpr std::size_t kConfigWords = 14;

  LDUsbHid();
  ~LDUsbHid();
  LDUsbHid(const LDUsbHid&) = delete;
  LDUsbHid& operator=(const LDUsbHid&) = delete;

  // Opens the first boot loader on any transport. Without one it returns false and,
  // when message is not null, shows it.
  bool Open(const char* message = nullptr);
  bool IsOpen() const;
  void Close();

  // Every operation below throws CICEException when the loader does not answer
  // properly; a loader that vanished also closes the link.
  void Sync();
  uint32_t GetDeviceId();
  uint32_t GetChipId();
  uint8_t GetVersion();
  void ReadConfig(uint32_t words[kConfigWords]);
  void SetFlashSize(uint32_t size);
  // Writes from data (the bytes at offset of an image of total bytes that goes to
  // start); taken receives how many bytes the loader accepted this time.
  void WriteFlash(uint32_t start, uint32_t total, uint32_t offset, const uint8_t* data, uint32_t* taken);
  void WriteChecksum(uint32_t length, uint32_t sum);
  uint16_t ReadChecksum(uint32_t start, uint32_t length);
  void WriteConfig(const uint32_t words[kConfigWords]);
  void RunApplication();
  void RunAfterConfig();

  // 16-bit wrapping sum of the bytes; needs no device.
  static uint16_t ByteSum(const uint8_t* data, std::size_t length);

 private:
  std::vector<uint8_t> Command(uint32_t cmd, std::span<const uint8_t> args, const char* name, uint32_t timeoutMs);
  std::vector<uint8_t> Command(uint32_t cmd, std::initializer_list<uint32_t> words, const char* name,
                               uint32_t timeoutMs = 5000);

  std::unique_ptr<IChannel> channel_;
  uint32_t seq_ = 0;
};

// Loader capabilities by its version byte.
bool LoaderHasChipIdQuery(uint8_t version);
bool LoaderHasChecksumWrite(uint8_t version);
bool LoaderHasAutoReconnect(uint8_t version);

}  // namespace quillon::link

using quillon::link::LDUsbHid;
using quillon::link::LoaderHasAutoReconnect;
using quillon::link::LoaderHasChecksumWrite;
using quillon::link::LoaderHasChipIdQuery;
