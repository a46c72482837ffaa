#pragma once
// An external serial NOR flash behind the simulated chip. One device serves two
// masters: the chip's SPI controller (code running on the core sends the flash
// its command bytes) and the adapter's own SPI path, which reaches the memory
// directly. Either side sees what the other wrote.
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace quillon::sim {

// Command set: the usual subset of 25-series serial flashes.
inline constexpr uint8_t kSpiCmdWriteEnable = 0x06;
inline constexpr uint8_t kSpiCmdWriteDisable = 0x04;
inline constexpr uint8_t kSpiCmdReadStatus = 0x05;
inline constexpr uint8_t kSpiCmdRead = 0x03;
inline constexpr uint8_t kSpiCmdFastRead = 0x0B;
inline constexpr uint8_t kSpiCmdPageProgram = 0x02;
inline constexpr uint8_t kSpiCmdSectorErase = 0x20;  // 4 KiB
inline constexpr uint8_t kSpiCmdBlockErase = 0xD8;   // 64 KiB
inline constexpr uint8_t kSpiCmdChipErase = 0xC7;
inline constexpr uint8_t kSpiCmdChipErase2 = 0x60;
inline constexpr uint8_t kSpiCmdJedecId = 0x9F;
// The same with four address bytes, for the memory past the 16 MiB three name.
inline constexpr uint8_t kSpiCmdRead4 = 0x13;
inline constexpr uint8_t kSpiCmdPageProgram4 = 0x12;
inline constexpr uint8_t kSpiCmdSectorErase4 = 0x21;
// The address bytes a command sends after itself (0: none).
constexpr uint32_t SpiAddressBytes(uint8_t command) {
  switch (command) {
    case kSpiCmdRead:
    case kSpiCmdFastRead:
    case kSpiCmdPageProgram:
    case kSpiCmdSectorErase:
    case kSpiCmdBlockErase:
      return 3;
    case kSpiCmdRead4:
    case kSpiCmdPageProgram4:
    case kSpiCmdSectorErase4:
      return 4;
    default:
      return 0;
  }
}
inline constexpr uint8_t kSpiStatusBusy = 0x01;
inline constexpr uint8_t kSpiStatusWriteEnabled = 0x02;
inline constexpr uint32_t kSpiSectorSize = 4096;
inline constexpr uint32_t kSpiPageSize = 256;

class SpiFlash {
 public:
  // size: a power of two of at least 64 KiB. A program or erase keeps the busy bit
  // set for busyPolls status reads after chip select is released.
  explicit SpiFlash(uint32_t size, uint8_t manufacturer = 0xEF, uint8_t memoryType = 0x40, unsigned busyPolls = 2);

  uint32_t Size() const { return size_; }
  // The three id bytes as the device sends them: manufacturer in bits 0-7, memory
  // type in 8-15, capacity code (log2 of the size) in 16-23.
  uint32_t JedecId() const;

  // ---- the command bus (chip select framed)
  void Select();
  uint8_t Exchange(uint8_t out);
  void Deselect();

  // ---- direct access (the adapter's SPI path, tests)
  // Empty when the range does not fit.
  std::vector<uint8_t> Read(uint32_t address, uint32_t length) const;
  // Programs bits from 1 to 0 only, as the device does.
  bool Program(uint32_t address, std::span<const uint8_t> data);
  // Erases every 4 KiB sector the range touches.
  bool Erase(uint32_t address, uint32_t length);
  void EraseAll();
  // Stores bytes as they are (content made in a factory, say).
  bool Load(uint32_t address, std::span<const uint8_t> data);
  std::vector<uint8_t> Contents() const;
  // The storage itself, for a core that reads the flash in place; it stays where
  // it is for the device's life.
  uint8_t* MappedBytes() { return bytes_.data(); }

 private:
  bool Fits(uint64_t address, uint64_t length) const { return address + length <= size_; }
  void Finish();  // the command ends with chip select (mutex_ held)

  const uint32_t size_;
  const uint8_t manufacturer_, memoryType_;
  const unsigned busyPolls_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  // The command in progress.
  bool selected_ = false;
  uint32_t count_ = 0;  // bytes of the command so far
  uint8_t command_ = 0;
  uint32_t address_ = 0;
  std::vector<uint8_t> pageData_;
  bool writeEnabled_ = false;
  unsigned busyLeft_ = 0;
};

// The chip's SPI controller in front of the flash, one register block:
//   +0x00 CTL  bit 0 chip select asserted; bits 4-5 the pin set (any set reaches
//              the one device the board carries)
//   +0x04 TX   writing a byte clocks it out; the byte clocked in lands in RX
//   +0x08 RX   the last byte received (0xFF: nothing drives the line)
//   +0x0C STS  bit 0 a transfer in progress (never: transfers finish at once)
class SpiController {
 public:
  static constexpr uint32_t kCtl = 0x00, kTx = 0x04, kRx = 0x08, kSts = 0x0C, kSize = 0x100;
  // flash may be null: no device on the bus. wiredPinSet: the pin set (CTL
  // bits 4-5) the device hangs on; any other set reaches nothing (-1: any set
  // reaches it).
  explicit SpiController(SpiFlash* flash, int wiredPinSet = -1) : flash_(flash), wired_(wiredPinSet) {}
  uint32_t Read(uint32_t offset) const;
  void Write(uint32_t offset, uint32_t value);
  // A cipher in front of the device (a chip's SPI-memory cipher): given the
  // device offset and a byte, the byte as it crosses. The data bytes of a page
  // program go through it to the device, those of a read back from it.
  using Cipher = std::function<uint8_t(uint32_t offset, uint8_t byte)>;
  void SetCipher(Cipher cipher) { cipher_ = std::move(cipher); }
  // The pin set the last CTL write chose (bits 4-5).
  uint32_t PinSet() const { return (ctl_ >> 4) & 3u; }

 private:
  SpiFlash* flash_;
  int wired_ = -1;
  uint32_t ctl_ = 0;
  uint8_t rx_ = 0xFF;
  Cipher cipher_;
  bool Reaches() const { return wired_ < 0 || PinSet() == static_cast<uint32_t>(wired_); }
  // The command in progress, as the cipher needs it: bytes since chip select,
  // the command byte and the address.
  uint32_t count_ = 0;
  uint8_t command_ = 0;
  uint32_t address_ = 0;
};

}  // namespace quillon::sim
