#pragma once
// The simulated target chip's memory as the adapter sees it. The debug core that
// comes later sits behind the same interface; tests read it directly to check what
// really reached the chip.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quillon::sim {

class TargetMemory {
 public:
  virtual ~TargetMemory() = default;
  // Debug-port reads and writes (RAM, registers, flash read-out). False = bus fault.
  virtual bool Read(uint32_t address, std::span<uint8_t> out) = 0;
  virtual bool Write(uint32_t address, std::span<const uint8_t> data) = 0;
  // Flash programming: bits can only go from 1 to 0, as on real flash.
  virtual bool Program(uint32_t address, std::span<const uint8_t> data) = 0;
  // Whole-chip erase; CONFIG words listed in keep survive it.
  virtual void EraseChip(std::span<const uint32_t> keepConfigWords) = 0;
  virtual bool EraseRange(uint32_t address, uint32_t length) = 0;
};

struct MemoryRegion {
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  bool flash = false;  // erased value 0xFF and program-only-clears-bits rule
};

// A flat model: a list of regions, each a byte array.
class PlainTargetMemory : public TargetMemory {
 public:
  // A small default chip: 128 KiB application flash, 4 KiB loader flash,
  // CONFIG words at 0x300000 and 16 KiB of SRAM.
  PlainTargetMemory();
  explicit PlainTargetMemory(std::vector<MemoryRegion> regions);

  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;
  bool Program(uint32_t address, std::span<const uint8_t> data) override;
  void EraseChip(std::span<const uint32_t> keepConfigWords) override;
  bool EraseRange(uint32_t address, uint32_t length) override;

  // Direct view for tests (no bus rules).
  std::vector<uint8_t> Peek(uint32_t address, uint32_t length);

 private:
  struct Region {
    MemoryRegion desc;
    std::vector<uint8_t> bytes;
  };
  Region* Find(uint32_t address, uint32_t length);
  std::mutex mutex_;
  std::vector<Region> regions_;
};

}  // namespace quillon::sim
