#include "flows/icp_port.hpp"

namespace quillon::flows {

// The adapter's commands report a refusal by throwing: a call that returns has
// done its work.

uint32_t IcpPort::Erase(const uint32_t* pages, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) ice_.Erase_Flash(pages[i], 1);
  return 0;
}

uint32_t IcpPort::ErasePage(uint32_t page) {
  ice_.Erase_Flash(page, 1);
  return 0;
}

uint32_t IcpPort::Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool, bool) {
  ice_.WriteFlashBuffer(address, bytes, size);
  return 0;
}

uint32_t IcpPort::Read(uint32_t address, uint32_t size, uint8_t* out, bool) {
  ice_.ReadFlashBuffer(address, out, size);
  return 0;
}

}  // namespace quillon::flows
