#pragma once
// The key store of the chips that keep root-of-trust and other keys in one-time
// slots: control at its base, status +8, request words +0x10.., the written-slot
// mask +0x40 (target/include/security_regs.h). It answers only while its clock is
// on; after a reset it waits for its start-up command before it takes a key, and a
// slot once written keeps its key for good. Each command keeps it busy for a while
// of the chip's time: what is written to it meanwhile is refused, and the next
// command fails, so a caller must wait for the busy bit to clear.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quillon::sim {

// Where a family keeps its key store and the clock bit that brings it up.
struct KeyStorePlacement {
  uint32_t base = 0;
  uint32_t clockRegister = 0;  // 0: always clocked
  uint32_t clockBit = 0;
  uint32_t slots = 8;
};
std::optional<KeyStorePlacement> KeyStoreOfFamily(const std::string& family);

class KeyStore {
 public:
  struct Slot {
    uint32_t flags = 0;
    uint32_t meta = 0;
    std::array<uint32_t, 8> key{};
  };

  // `resetStatus` is the status a reset leaves (0x80: started already);
  // `factorySlots` the mask of slots written before the chip left the factory.
  KeyStore(KeyStorePlacement placement, uint32_t resetStatus, uint32_t factorySlots);

  bool Claims(uint32_t address) const {
    return place_.base && address >= place_.base && address - place_.base < 0x100u;
  }
  bool Clocked(uint32_t clockWord) const { return !place_.clockRegister || (clockWord & (1u << place_.clockBit)); }
  uint32_t ClockRegister() const { return place_.clockRegister; }
  // How long the store stays busy after its start-up and after a key write.
  static constexpr uint64_t kStartNs = 20'000;
  static constexpr uint64_t kWriteNs = 100'000;

  // `nowNs` is the chip's time.
  uint32_t Read(uint32_t address, bool clocked, uint64_t nowNs) const;
  void Write(uint32_t address, uint32_t value, bool clocked, uint64_t nowNs);
  void OnReset() {
    status_ = resetStatus_;
    busyUntil_ = 0;
    overrun_ = false;
  }
  std::optional<Slot> SlotContent(uint32_t slot) const;
  // A whole request {flags, (slot << 20) | metadata, eight key words} as a flash
  // algorithm makes it (clock on, start-up and the busy times waited for):
  // false when the store refuses it (a written slot, no store).
  bool StoreRequest(const std::array<uint32_t, 10>& request);

 private:
  void Command(uint32_t command);

  KeyStorePlacement place_;
  uint32_t resetStatus_;
  uint32_t status_;
  uint32_t written_;  // slot mask
  uint32_t control_ = 0;
  uint64_t busyUntil_ = 0;
  bool overrun_ = false;                // written to while busy: the next command fails
  std::array<uint32_t, 10> request_{};  // flags, metadata, eight key words
  std::map<uint32_t, Slot> slots_;
};

}  // namespace quillon::sim
