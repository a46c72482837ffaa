#include "sim/chip8051.hpp"

#include <algorithm>

namespace quillon::sim {

Chip8051::Chip8051(Chip8051Config config)
    : config_(config), aprom_(config.apromSize, 0xFF), configBytes_(kConfigSize, 0xFF) {}

bool Chip8051::Locked() const { return (configBytes_[0] & 0x02) == 0; }

std::optional<uint32_t> Chip8051::Id(uint32_t selector) const {
  switch (selector) {
    case 0: return config_.deviceId | (Locked() ? 0u : 0xDAu << 16);
    case 2: return config_.pid;
    case 256: case 260: case 264: return config_.uid[(selector - 256) / 4];
    case 288: case 292: case 296: case 300: return config_.ucid[(selector - 288) / 4];
    default: return std::nullopt;
  }
}

uint8_t* Chip8051::At(uint32_t address, uint32_t length) {
  uint64_t end = static_cast<uint64_t>(address) + length;
  if (end <= aprom_.size()) return aprom_.data() + address;
  if (address >= kConfigBase && end <= kConfigBase + kConfigSize) return configBytes_.data() + (address - kConfigBase);
  return nullptr;
}

bool Chip8051::Program(uint32_t address, std::span<const uint8_t> data) {
  uint8_t* p = At(address, static_cast<uint32_t>(data.size()));
  if (!p) return false;
  for (std::size_t i = 0; i < data.size(); ++i) p[i] &= data[i];
  return true;
}

bool Chip8051::Read(uint32_t address, std::span<uint8_t> out) const {
  uint8_t* p = const_cast<Chip8051*>(this)->At(address, static_cast<uint32_t>(out.size()));
  if (!p) return false;
  bool isConfig = address >= kConfigBase;
  // A locked chip shows its CONFIG bytes but not its code.
  if (Locked() && !isConfig) std::fill(out.begin(), out.end(), 0xFF);
  else std::copy_n(p, out.size(), out.begin());
  return true;
}

bool Chip8051::ErasePage(uint32_t address) {
  if (address >= kConfigBase && address < kConfigBase + kConfigSize) {
    std::fill(configBytes_.begin(), configBytes_.end(), 0xFF);
    return true;
  }
  if (address >= aprom_.size()) return false;
  uint32_t base = address - address % config_.pageSize;
  std::fill_n(aprom_.begin() + base, config_.pageSize, 0xFF);
  return true;
}

void Chip8051::EraseAll() {
  std::fill(aprom_.begin(), aprom_.end(), 0xFF);
  std::fill(configBytes_.begin(), configBytes_.end(), 0xFF);
}

std::optional<uint8_t> Chip8051::Crc8(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> buf(length);
  if (!Read(address, buf)) return std::nullopt;
  uint8_t crc = 0;
  for (uint8_t b : buf) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

}  // namespace quillon::sim
