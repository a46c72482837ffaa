/*
 * Models an 8051-core chip as three byte arrays, for code space, SPROM and CONFIG, and a small
 * state machine that decides when they answer. Reset moves that state, and Id, Program, Read and
 * Erase refuse while the chip is not in programming mode. The last three find their bytes through
 * AreaAt, which maps an address range to one array. The lock and the LDROM and data flash layout
 * are worked out from the CONFIG bytes at each call, so a write or erase there takes effect at
 * once.
 */
#include "sim/chip8051.hpp"

#include <algorithm>

namespace quillon::sim {

namespace {

// The code space from 0: the flash, the LDROM beside it and a fixed data flash.
std::size_t CodeSpace(const Chip8051Config& c) {
  // Here the LDROM is part of flashSize, so only a fixed data flash adds to it.
  if (!c.dataFlashByConfig1) return static_cast<std::size_t>(c.flashSize) + c.dataSize;
  const uint64_t ldromEnd = uint64_t{c.flashSize} + c.ldromMax;
  const uint64_t dataEnd = c.dataSize ? uint64_t{c.dataBase ? c.dataBase : c.flashSize} + c.dataSize : 0;
  // The larger end wins because a fixed data flash may lie inside the flash or reach beyond the
  // LDROM.
  return static_cast<std::size_t>(std::max(ldromEnd, dataEnd));
}

}  // namespace

Chip8051::Chip8051(Chip8051Config config)
    : config_(config),
      flash_(CodeSpace(config), 0xFF),
      spromBytes_(config.spromSize, 0xFF),
      configBytes_(config.configSize, 0xFF) {}

// The lock bit is active low, so erased CONFIG bytes (0xFF) mean an unlocked chip.
bool Chip8051::Locked() const { return (configBytes_[0] & 0x02) == 0; }

uint32_t Chip8051::ApromSize() const {
  if (config_.dataFlashByConfig1) {
    // A data flash carved from the flash ends the APROM where it begins.
    const auto [base, size] = DataFlash();
    return size && !config_.dataSize ? base : config_.flashSize;
  }
  return config_.flashSize - LdromSize();
}

std::pair<uint32_t, uint32_t> Chip8051::DataFlash() const {
  if (config_.dataSize) return {config_.dataBase ? config_.dataBase : config_.flashSize, config_.dataSize};
  if (!config_.dataFlashByConfig1 || configBytes_.size() < 2 || (configBytes_[0] & 1u)) return {0, 0};
  // With 16 KiB of flash, CONFIG1 = 0x38 gives base 0x3800 and size 0x800. An erased CONFIG1 gives
  // 0xFF00, past that flash, so there is no data flash.
  const uint32_t base = configBytes_[1] * 256u;
  if (base >= config_.flashSize) return {0, 0};
  return {base, config_.flashSize - base};
}

uint32_t Chip8051::LdromBase() const {
  return config_.dataFlashByConfig1 ? config_.flashSize : config_.flashSize - LdromSize();
}

uint32_t Chip8051::LdromSize() const {
  if (config_.dataFlashByConfig1) return config_.ldromMax;
  // CONFIG0 bits 2..0: 7 = no LDROM, each step down 1 KiB more, up to the part's largest.
  const uint32_t sel = configBytes_.empty() ? 7u : configBytes_[0] & 7u;
  // A selection of 5 gives 2 KiB; 0 would give 7 KiB and is cut to ldromMax.
  return std::min<uint32_t>(config_.ldromMax, (7u - sel) * 1024u);
}

void Chip8051::Reset(uint32_t method, uint32_t type, uint32_t value) {
  if (type == 4) {  // out of programming mode, the chip runs
    active_ = sprom_ = false;
    // Forgetting the half-done request makes a later method 5 on its own do nothing.
    pending_ = Pending::None;
    return;
  }
  if (type != 5) return;
  switch (method) {
    case 0:
      sprom_ = false;
      active_ = config_.enterOnFirstReset;
      if (active_) {
        margin_ = 0;
        ++entries_;
      }
      // Set even when the chip is active already, so that the method 5 that follows is still
      // accepted and records its margin level.
      pending_ = Pending::Enter;
      break;
    case 6:
      // Between modes: nothing answers until the next (5, 5, ...).
      active_ = false;
      pending_ = Pending::Switch;
      break;
    case 5:
      if (pending_ == Pending::None) break;
      // Value 1 selects the SPROM only after method 6. After method 0 the same value is just a
      // margin request, and 1 >> 8 gives level 0.
      sprom_ = pending_ == Pending::Switch && value == 1 && config_.spromSize != 0;
      // The first step entered a chip that enters on it already.
      if (pending_ == Pending::Enter && !config_.enterOnFirstReset) ++entries_;
      if (!sprom_) {
        // A value of 0x200 gives margin level 2. Entering SPROM mode leaves the last level as it
        // was.
        margin_ = value >> 8;
        // The recent ones: a simulator left running with a window polling stays small.
        if (margins_.size() >= 1024) margins_.erase(margins_.begin(), margins_.begin() + 512);
        margins_.push_back(margin_);
      }
      active_ = true;
      pending_ = Pending::None;
      break;
    default:
      break;
  }
}

std::optional<uint32_t> Chip8051::Id(uint32_t selector) const {
  if (!active_) return std::nullopt;
  switch (selector) {
    case 0:
      // An unlocked chip with id 0x4B21 answers 0x00DA4B21, a locked one 0x00004B21.
      return config_.deviceId | (Locked() ? 0u : 0xDAu << 16);
    case 2:
      return config_.pid;
    case 256:
    case 260:
    case 264:
      return config_.uid[(selector - 256) / 4];
    case 288:
    case 292:
    case 296:
    case 300:
      return config_.ucid[(selector - 288) / 4];
    default:
      return std::nullopt;
  }
}

std::optional<Chip8051::Area> Chip8051::AreaAt(uint32_t address, uint32_t length) const {
  // Area carries a writable pointer so that Program and Erase can share this look-up with the
  // const Read, which only copies out of it.
  auto* self = const_cast<Chip8051*>(this);
  // A length of 0 is checked as one byte, and the 64-bit sum keeps a range near the top of the
  // address space from wrapping to a small end.
  const uint64_t end = static_cast<uint64_t>(address) + std::max<uint32_t>(length, 1);
  // In SPROM mode the SPROM takes the top 128 bytes of the code space.
  if (sprom_ && address >= kSpromBase && end <= uint64_t(kSpromBase) + spromBytes_.size())
    return Area{&self->spromBytes_, kSpromBase, static_cast<uint32_t>(spromBytes_.size())};
  // Tested after the SPROM, because a code space that reaches past 0xFF80 would otherwise hide it.
  if (end <= flash_.size()) return Area{&self->flash_, 0, static_cast<uint32_t>(flash_.size())};
  if (address >= kConfigBase && end <= uint64_t(kConfigBase) + configBytes_.size())
    return Area{&self->configBytes_, kConfigBase, static_cast<uint32_t>(configBytes_.size())};
  return std::nullopt;
}

bool Chip8051::Program(uint32_t address, std::span<const uint8_t> data) {
  if (!active_) return false;
  std::size_t n = data.size();
  // The padded CONFIG chunk: the bytes past the CONFIG words must be the padding.
  if (address >= kConfigBase && address < kConfigBase + configBytes_.size() &&
      uint64_t(address) + n <= uint64_t(kConfigBase) + kConfigWindow) {
    // With 8 CONFIG bytes, a 32-byte chunk at 0x30000 has 8 bytes inside, and the other 24 must be
    // 0xFF or nothing is written.
    const std::size_t inside = std::min<std::size_t>(n, kConfigBase + configBytes_.size() - address);
    if (!std::all_of(data.begin() + inside, data.end(), [](uint8_t b) { return b == 0xFF; })) return false;
    n = inside;
  }
  auto area = AreaAt(address, static_cast<uint32_t>(n));
  if (!area) return false;
  uint8_t* p = area->bytes->data() + (address - area->base);
  // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30, so an erase has to come
  // first to set them again.
  for (std::size_t i = 0; i < n; ++i) p[i] &= data[i];
  // The counter is still 0 at the first write of a sequence, and only then is the address kept.
  if (!open_.writes++) open_.first = address;
  return true;
}

void Chip8051::CloseWrites() {
  if (closed_.size() >= 4096) closed_.erase(closed_.begin(), closed_.begin() + 2048);
  // A close with no write before it is recorded too, as {0, 0}.
  closed_.push_back(open_);
  open_ = {0, 0};
}

// A locked chip still returns true for code and SPROM ranges but fills them with 0xFF, so success
// doesn't show that the data is real.
bool Chip8051::Read(uint32_t address, std::span<uint8_t> out) const {
  if (!active_) return false;
  auto area = AreaAt(address, static_cast<uint32_t>(out.size()));
  if (!area) return false;
  // A locked chip shows its CONFIG bytes but not its code.
  if (Locked() && area->base != kConfigBase)
    std::fill(out.begin(), out.end(), 0xFF);
  else
    std::copy_n(area->bytes->begin() + (address - area->base), out.size(), out.begin());
  return true;
}

bool Chip8051::Erase(uint32_t address, uint32_t length) {
  if (!active_) return false;
  auto area = AreaAt(address, length);
  // An erase of the CONFIG bytes may name the whole flash page they sit in.
  if (!area && address >= kConfigBase && address < kConfigBase + configBytes_.size()) area = AreaAt(address, 1);
  if (!area) return false;
  // Logged with the range as requested, before rounding to pages, and only once it has been
  // accepted.
  erases_.emplace_back(address, length);
  if (area->base != 0) {  // CONFIG and SPROM erase as one page
    std::fill(area->bytes->begin(), area->bytes->end(), 0xFF);
    return true;
  }
  const uint32_t page = config_.pageSize;
  const uint64_t first = address - address % page;
  const uint64_t last =
      std::min<uint64_t>(flash_.size(), static_cast<uint64_t>(address) + std::max<uint32_t>(length, 1));
  // With 128-byte pages, address 0x90 and length 0x80 give first 0x80, last 0x110 and end 0x180,
  // so two whole pages are erased.
  const uint64_t end = (last + page - 1) / page * page;
  std::fill(flash_.begin() + first, flash_.begin() + std::min<uint64_t>(end, flash_.size()), 0xFF);
  return true;
}

// Setting CONFIG to 0xFF also lifts the lock, and it does so together with wiping the code it
// protected.
void Chip8051::EraseAll() {
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  std::fill(spromBytes_.begin(), spromBytes_.end(), 0xFF);
  std::fill(configBytes_.begin(), configBytes_.end(), 0xFF);
}

std::optional<uint8_t> Chip8051::Crc8(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> buf(length);
  // Going through Read means there is no result outside programming mode, and a locked chip's code
  // gives the CRC of 0xFF bytes.
  if (!Read(address, buf)) return std::nullopt;
  uint8_t crc = 0;
  for (uint8_t b : buf) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::vector<uint8_t> Chip8051::Peek(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> out(length, 0xFF);
  // Each byte is looked up on its own, so a range may span memories, and addresses in none of them
  // stay 0xFF. The SPROM shows only where the code space doesn't cover its addresses.
  for (uint32_t i = 0; i < length; ++i) {
    uint64_t a = uint64_t(address) + i;
    if (a < flash_.size())
      out[i] = flash_[a];
    else if (a >= kConfigBase && a < kConfigBase + configBytes_.size())
      out[i] = configBytes_[a - kConfigBase];
    else if (a >= kSpromBase && a < kSpromBase + spromBytes_.size() && a >= flash_.size())
      out[i] = spromBytes_[a - kSpromBase];
  }
  return out;
}

// Copies over the old bytes, so unlike Program it can set bits without an erase. A range that
// doesn't fit leaves the memory unchanged.
bool Chip8051::Load(uint32_t address, std::span<const uint8_t> data) {
  if (address >= kConfigBase && uint64_t(address) + data.size() <= kConfigBase + configBytes_.size()) {
    std::copy(data.begin(), data.end(), configBytes_.begin() + (address - kConfigBase));
    return true;
  }
  if (uint64_t(address) + data.size() > flash_.size()) return false;
  std::copy(data.begin(), data.end(), flash_.begin() + address);
  return true;
}

}  // namespace quillon::sim
