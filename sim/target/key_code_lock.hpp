#pragma once
// The key-code mailboxes at 0xF0102000..0xF010200C and their control word at
// 0xF0102010. A chip with a key code keeps its debug access closed (the core's id
// word reads 0) until the four mailbox words hold its key; a chip without one only
// takes the words.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillon::sim {

class KeyCodeLock {
 public:
  static constexpr uint32_t kFirst = 0xF0102000u;
  static constexpr uint32_t kControl = 0xF0102010u;

  explicit KeyCodeLock(std::optional<std::array<uint32_t, 4>> key) : key_(key) {}

  static bool Claims(uint32_t address) { return address >= kFirst && address <= kControl && (address & 3u) == 0; }
  uint32_t Read(uint32_t address) const;
  void Write(uint32_t address, uint32_t value);
  // True while the chip has a key and the mailboxes do not hold it.
  bool Closed() const { return key_ && words_ != *key_; }
  // Every word written, in order (address, value).
  const std::vector<std::pair<uint32_t, uint32_t>>& Writes() const { return writes_; }

 private:
  std::optional<std::array<uint32_t, 4>> key_;
  std::array<uint32_t, 4> words_{};
  uint32_t control_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

}  // namespace quillon::sim
