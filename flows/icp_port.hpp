#pragma once
// The flash of a chip the adapter programs by its own in-circuit commands (the
// 8051 chips): no algorithm runs on the chip; the adapter erases pages, writes
// and reads buffers itself. The chip is in programming mode already (its
// connect put it there).
#include <cstdint>

#include "flows/flash_port.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

class IcpPort : public FlashPort {
 public:
  // chunk: the most bytes one buffer command moves.
  explicit IcpPort(CICE& ice, uint32_t chunk = 0x800) : ice_(ice), chunk_(chunk) {}

  uint32_t BufferSize() const override { return chunk_; }
  uint32_t Erase(const uint32_t* pages, uint32_t count) override;
  uint32_t ErasePage(uint32_t page) override;
  uint32_t Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) override;
  uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) override;

 private:
  CICE& ice_;
  uint32_t chunk_;
};

}  // namespace quillon::flows
