#pragma once
// An 8051-core chip behind the adapter's ICP programming commands: flash pages,
// CONFIG bytes at 0x30000, identity words by selector, lock by CONFIG0 bit 1.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon::sim {

struct Chip8051Config {
  uint16_t deviceId = 0x4B21;
  uint32_t pid = 0x00002140;
  uint32_t apromSize = 16 * 1024;
  uint32_t pageSize = 128;
  uint32_t uid[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  uint32_t ucid[4] = {0xC0DE0001, 0xC0DE0002, 0xC0DE0003, 0xC0DE0004};
};

class Chip8051 {
 public:
  static constexpr uint32_t kConfigBase = 0x30000;
  static constexpr uint32_t kConfigSize = 16;

  explicit Chip8051(Chip8051Config config = {});

  // Identity word by selector: 0 device id (byte 2 = 0xDA while the flash is
  // readable), 2 PID, 256/260/264 UID words, 288..300 UCID words.
  std::optional<uint32_t> Id(uint32_t selector) const;
  bool Program(uint32_t address, std::span<const uint8_t> data);
  bool Read(uint32_t address, std::span<uint8_t> out) const;
  bool ErasePage(uint32_t address);
  void EraseAll();
  bool Locked() const;
  // CRC-8 (polynomial 0x07, start 0) of a range, as the adapter's checksum command.
  std::optional<uint8_t> Crc8(uint32_t address, uint32_t length) const;

 private:
  uint8_t* At(uint32_t address, uint32_t length);
  Chip8051Config config_;
  std::vector<uint8_t> aprom_;
  std::vector<uint8_t> configBytes_;
};

}  // namespace quillon::sim
