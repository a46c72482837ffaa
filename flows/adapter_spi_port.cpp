#include "flows/adapter_spi_port.hpp"

#include <algorithm>
#include <vector>

#include "link/protocol.hpp"

namespace quillon::flows {

// The adapter's commands report a refusal by throwing: a call that returns has
// done its work.

void AdapterSpiPort::CloseWrites(CICE& ice) { ice.SetFlashMode(link::proto::kFlashModeClose); }

void AdapterSpiPort::WriteBlocks(CICE& ice, uint32_t address, uint32_t size, const uint8_t* bytes) {
  for (uint32_t done = 0; done < size; done += kBlock) {
    const uint32_t n = std::min(kBlock, size - done);
    uint8_t block[kBlock];
    std::fill(std::begin(block), std::end(block), 0xFF);
    std::copy_n(bytes + done, n, block);
    ice.WriteFlashBuffer(address + done, block, kBlock);
  }
}

void AdapterSpiPort::ReadBlocks(CICE& ice, uint32_t address, uint32_t size, uint8_t* out) {
  for (uint32_t done = 0; done < size; done += kBlock) {
    const uint32_t n = std::min(kBlock, size - done);
    if (n == kBlock) {
      ice.ReadFlashBuffer(address + done, out + done, kBlock);
      continue;
    }
    // A whole block comes back; the bytes past the asked ones are dropped,
    // never written past the caller's buffer.
    uint8_t block[kBlock];
    ice.ReadFlashBuffer(address + done, block, kBlock);
    std::copy_n(block, n, out + done);
  }
}

void AdapterSpiPort::End(PortWork work, bool failed) {
  if (work != PortWork::Program) return;
  try {
    CloseWrites(ice_);
  } catch (const CICEException&) {
    // Closing after a failure: the failure is the one told.
    if (!failed) throw;
  }
}

uint32_t AdapterSpiPort::Erase(const uint32_t* sectors, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) ice_.Erase_Flash(sectors[i] & ~(kSector - 1), kSector);
  return 0;
}

uint32_t AdapterSpiPort::ErasePage(uint32_t sector) {
  ice_.Erase_Flash(sector & ~(kSector - 1), kSector);
  return 0;
}

uint32_t AdapterSpiPort::Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool, bool) {
  WriteBlocks(ice_, address, size, bytes);
  return 0;
}

uint32_t AdapterSpiPort::ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) {
  WriteBlocks(ice_, address, size, bytes);
  return 0;
}

uint32_t AdapterSpiPort::Read(uint32_t address, uint32_t size, uint8_t* out, bool) {
  ReadBlocks(ice_, address, size, out);
  return 0;
}

}  // namespace quillon::flows
