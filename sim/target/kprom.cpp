#include "sim/target/kprom.hpp"

#include <algorithm>

namespace quillon::sim {

namespace {
// Record words.
constexpr size_t kPowerOnLimit = 3, kKeyErrorLimit = 4, kCode = 5;
uint32_t PowerOnLimit(std::span<const uint32_t, 6> r) { return r[kPowerOnLimit] & 0x7u; }
uint32_t KeyErrorLimit(std::span<const uint32_t, 6> r) { return r[kKeyErrorLimit] & 0x1Fu; }
}  // namespace

bool KpromUnit::Written(std::span<const uint32_t, 6> record) {
  return std::any_of(record.begin(), record.end(), [](uint32_t w) { return w != 0xFFFFFFFFu; });
}

bool KpromUnit::GuardsMain(std::span<const uint32_t, 6> record) const {
  if (!Written(record)) return false;
  return code_ == KpromCode::GuardBits || (record[kCode] & 0xFFu) != 0xFFu;
}

bool KpromUnit::LockedOut(std::span<const uint32_t, 6> record) const {
  return Written(record) && (keyErrors_ > KeyErrorLimit(record) || powerOnsWithError_ > PowerOnLimit(record));
}

uint32_t KpromUnit::Status(std::span<const uint32_t, 6> record) const {
  if (!Written(record)) return 0;
  uint32_t s = KPROM_STS_ENABLED;
  const bool guards = GuardsMain(record);
  if (guards && !(record[kCode] & 0x1u)) s |= KPROM_STS_CONFIG;
  if (guards && code_ == KpromCode::GuardBits && !(record[kCode] & 0x2u)) s |= KPROM_STS_SPROM;
  if (unlocked_)
    s |= KPROM_STS_UNLOCKED;
  else if (guards)
    s |= KPROM_STS_KEY_NEEDED;
  if (LockedOut(record)) s |= KPROM_STS_LOCKED_OUT;
  return s;
}

uint32_t KpromUnit::KeyErrorWord(std::span<const uint32_t, 6> record) const {
  if (!Written(record)) return 0;
  return std::min<uint32_t>(keyErrors_, 0x1F) | (KeyErrorLimit(record) << 8);
}

uint32_t KpromUnit::PowerOnWord(std::span<const uint32_t, 6> record) const {
  if (!Written(record)) return 0;
  return std::min<uint32_t>(powerOnsWithError_, 0x7) | (PowerOnLimit(record) << 8);
}

bool KpromUnit::Allows(Area area, std::span<const uint32_t, 6> record) {
  if (!Written(record)) unlocked_ = true;
  const uint32_t s = Status(record);
  if (area == Area::Other || !(s & KPROM_STS_KEY_NEEDED)) return true;
  switch (area) {
    case Area::Main:
      return false;
    case Area::Config:
      return !(s & KPROM_STS_CONFIG);
    case Area::Sprom:
      return !(s & KPROM_STS_SPROM);
    case Area::Other:
      break;
  }
  return true;
}

bool KpromUnit::Compare(std::span<const uint32_t, 6> record) {
  const std::array<uint32_t, 3> entered = entered_;
  entered_ = {};
  // An empty KPROM guards nothing: any key opens it.
  if (!Written(record)) {
    unlocked_ = true;
    return true;
  }
  if (LockedOut(record)) return false;
  if (entered[0] == record[0] && entered[1] == record[1] && entered[2] == record[2]) {
    unlocked_ = true;
    return true;
  }
  if (keyErrors_ < 0x1F) ++keyErrors_;
  if (!errorThisPowerOn_ && powerOnsWithError_ < 0x7) ++powerOnsWithError_;
  errorThisPowerOn_ = true;
  return false;
}

}  // namespace quillon::sim
