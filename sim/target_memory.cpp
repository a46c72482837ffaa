#include "sim/target_memory.hpp"

#include <algorithm>

namespace quillon::sim {

PlainTargetMemory::PlainTargetMemory()
    : PlainTargetMemory({{"APROM", 0x00000000u, 128 * 1024, true},
                         {"LDROM", 0x00100000u, 4 * 1024, true},
                         {"CONFIG", 0x00300000u, 16, true},
                         {"SRAM", 0x20000000u, 16 * 1024, false}}) {}

PlainTargetMemory::PlainTargetMemory(std::vector<MemoryRegion> regions) {
  for (auto& r : regions) {
    Region region{r, std::vector<uint8_t>(r.size, r.flash ? 0xFF : 0x00)};
    regions_.push_back(std::move(region));
  }
}

PlainTargetMemory::Region* PlainTargetMemory::Find(uint32_t address, uint32_t length) {
  for (auto& r : regions_) {
    uint64_t end = static_cast<uint64_t>(address) + length;
    if (address >= r.desc.base && end <= static_cast<uint64_t>(r.desc.base) + r.desc.size) return &r;
  }
  return nullptr;
}

bool PlainTargetMemory::Read(uint32_t address, std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  Region* r = Find(address, static_cast<uint32_t>(out.size()));
  if (!r) return false;
  std::copy_n(r->bytes.begin() + (address - r->desc.base), out.size(), out.begin());
  return true;
}

bool PlainTargetMemory::Write(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  Region* r = Find(address, static_cast<uint32_t>(data.size()));
  if (!r || r->desc.flash) return false;  // flash changes only through programming
  std::copy(data.begin(), data.end(), r->bytes.begin() + (address - r->desc.base));
  return true;
}

bool PlainTargetMemory::Program(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  Region* r = Find(address, static_cast<uint32_t>(data.size()));
  if (!r) return false;
  auto it = r->bytes.begin() + (address - r->desc.base);
  for (std::size_t i = 0; i < data.size(); ++i) {
    it[i] = r->desc.flash ? static_cast<uint8_t>(it[i] & data[i]) : data[i];
  }
  return true;
}

void PlainTargetMemory::EraseChip(std::span<const uint32_t> keepConfigWords) {
  std::lock_guard lock(mutex_);
  for (auto& r : regions_) {
    if (!r.desc.flash) continue;
    std::fill(r.bytes.begin(), r.bytes.end(), 0xFF);
    if (r.desc.name == "CONFIG") {
      for (std::size_t i = 0; i < keepConfigWords.size() && 4 * i + 4 <= r.bytes.size(); ++i) {
        for (int b = 0; b < 4; ++b) r.bytes[4 * i + b] = static_cast<uint8_t>(keepConfigWords[i] >> (8 * b));
      }
    }
  }
}

bool PlainTargetMemory::EraseRange(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  Region* r = Find(address, length);
  if (!r || !r->desc.flash) return false;
  std::fill_n(r->bytes.begin() + (address - r->desc.base), length, 0xFF);
  return true;
}

std::vector<uint8_t> PlainTargetMemory::Peek(uint32_t address, uint32_t length) {
  std::vector<uint8_t> out(length);
  if (!Read(address, out)) out.clear();
  return out;
}

}  // namespace quillon::sim
