#pragma once
// The key-protected ROM (KPROM) unit of the flash controller. The KPROM page holds a
// record {key word 0, 1, 2, power-on limit, per-power-on limit, protection code};
// once written, the flash regions it guards change only after the key was given
// since the last reset. Wrong keys are counted per power-on (KE) and the power-ons
// that saw one (KP); past either limit the chip takes no further key, and only a
// whole-chip erase (which empties the KPROM) opens it again.
#include <array>
#include <cstdint>
#include <span>

#include "target/include/isp_regs.h"

namespace quillon::sim {

// How the families read the record's protection code.
enum class KpromCode {
  // Bit 0 clear guards CONFIG, bit 1 clear the SPROM; the other regions are
  // guarded by any written record.
  GuardBits,
  // 0xFF guards nothing (the record only keeps the key), anything else the
  // KPROM, LDROM and APROM, and with bit 0 clear also CONFIG.
  NoneWhenFF,
};

class KpromUnit {
 public:
  enum class Area { Other, Main, Config, Sprom };  // Main: APROM, LDROM, KPROM

  explicit KpromUnit(KpromCode code) : code_(code) {}

  // `record` is the KPROM page's first six words as they stand.
  uint32_t Status(std::span<const uint32_t, 6> record) const;
  uint32_t KeyErrorWord(std::span<const uint32_t, 6> record) const;  // count bits 0-4, limit 8-12
  uint32_t PowerOnWord(std::span<const uint32_t, 6> record) const;   // count bits 0-2, limit 8-10
  // May the flash of `area` change now? While the KPROM is empty nothing is guarded,
  // and whoever writes a record into it keeps the access until the next reset.
  bool Allows(Area area, std::span<const uint32_t, 6> record);
  // The key words as the controller's key registers hold them (they do not read back).
  void SetKeyWord(unsigned i, uint32_t value) { entered_[i % 3] = value; }
  // Compares the key registers with the record's key and clears them. True = accepted.
  bool Compare(std::span<const uint32_t, 6> record);

  void OnReset() { unlocked_ = false; }
  void OnPowerOn() {
    unlocked_ = false;
    keyErrors_ = 0;
    errorThisPowerOn_ = false;
  }
  // A whole-chip erase empties the KPROM and with it the counters kept there.
  void OnChipErase() {
    OnPowerOn();
    powerOnsWithError_ = 0;
  }

 private:
  static bool Written(std::span<const uint32_t, 6> record);
  bool GuardsMain(std::span<const uint32_t, 6> record) const;
  bool LockedOut(std::span<const uint32_t, 6> record) const;

  KpromCode code_;
  std::array<uint32_t, 3> entered_{};
  bool unlocked_ = false;
  uint32_t keyErrors_ = 0;          // since power-on
  uint32_t powerOnsWithError_ = 0;  // kept in the KPROM page on the chip
  bool errorThisPowerOn_ = false;
};

}  // namespace quillon::sim
