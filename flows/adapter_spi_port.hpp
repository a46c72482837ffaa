#pragma once
// The SPI flash a chip keeps its program in, reached by the adapter's own flash
// commands through the chip (the Wazrel chips): no algorithm runs on the chip;
// the adapter erases whole 4 KiB sectors and moves whole 256-byte blocks, and a
// write sequence is closed once its blocks are in.
#include <cstdint>
#include <string>

#include "flows/flash_port.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

class AdapterSpiPort : public FlashPort {
 public:
  static constexpr uint32_t kSector = 0x1000;
  static constexpr uint32_t kBlock = 0x100;

  // usable: the bytes of the flash a transfer may reach (0: unknown, nothing
  // is refused by the port itself); reach: the text of a span past them.
  AdapterSpiPort(CICE& ice, uint32_t usable, std::string reach)
      : ice_(ice), usable_(usable), reach_(std::move(reach)) {}

  uint32_t Open() override { return usable_; }
  std::string ReachText() const override { return reach_; }
  // The adapter keeps a write sequence open until it is told the last block
  // is in; a failed one is closed as well, so the next one starts afresh.
  void End(PortWork work, bool failed) override;

  uint32_t BufferSize() const override { return kBlock; }
  uint32_t Erase(const uint32_t* sectors, uint32_t count) override;
  uint32_t ErasePage(uint32_t sector) override;
  // Whole blocks: the tail of the last one is erased bytes, which write nothing.
  uint32_t Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) override;
  uint32_t ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) override;
  // Whole blocks read; only the asked bytes are kept.
  uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) override;

  // The adapter's flash commands, for a family's own steps on the same flash.
  static void WriteBlocks(CICE& ice, uint32_t address, uint32_t size, const uint8_t* bytes);
  static void ReadBlocks(CICE& ice, uint32_t address, uint32_t size, uint8_t* out);
  static void CloseWrites(CICE& ice);

 private:
  CICE& ice_;
  uint32_t usable_;
  std::string reach_;
};

}  // namespace quillon::flows
