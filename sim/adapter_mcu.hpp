#pragma once
// The adapter's own microcontroller as its firmware-update and offline-data code
// sees it: flash (application, data, boot-loader area, configuration words) that
// changes only through a flash controller, with a register lock in front of it.
#include <cstdint>
#include <map>
#include <vector>

#include "link/protocol.hpp"

namespace quillon::sim {

class AdapterMcu {
 public:
  explicit AdapterMcu(int generation);

  // Bus access (kCmdSelfMem). False = bus fault.
  bool ReadWord(uint32_t address, uint32_t& value);
  bool WriteWord(uint32_t address, uint32_t value);

  // Back doors for the adapter's own firmware (loader, id word) and for tests.
  uint8_t Byte(uint32_t address) const;
  void SetByte(uint32_t address, uint8_t value);
  uint32_t Word(uint32_t address) const;
  void SetWord(uint32_t address, uint32_t value);
  void EraseRange(uint32_t address, uint32_t length);
  const link::proto::mcu::Layout& Layout() const { return layout_; }
  bool Unlocked() const { return unlockStep_ == 3; }

 private:
  bool IsFlash(uint32_t address) const;
  void RunIspCommand();

  link::proto::mcu::Layout layout_;
  std::map<uint32_t, std::vector<uint8_t>> pages_;  // 4 KiB storage pages, erased 0xFF
  int unlockStep_ = 0;
  uint32_t ctl_ = 0, addr_ = 0, data_ = 0, cmd_ = 0, control2_ = 0;
};

}  // namespace quillon::sim
