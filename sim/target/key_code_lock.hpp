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
  // The key-code setting words a Kezrel chip's flash controller programs: the
  // key the chip is locked with after its next reset.
  static constexpr uint32_t kSettingWords = 0x4000E120u;

  explicit KeyCodeLock(std::optional<std::array<uint32_t, 4>> key) : key_(key) {}

  static bool Claims(uint32_t address) { return address >= kFirst && address <= kControl && (address & 3u) == 0; }
  uint32_t Read(uint32_t address) const;
  void Write(uint32_t address, uint32_t value);
  // True while the chip has a key and the mailboxes do not hold it.
  bool Closed() const { return key_ && words_ != *key_; }
  // The controller's program command on a setting word (false: not one); the
  // words take effect at the next reset, all four erased meaning no key.
  bool ProgramSetting(uint32_t address, uint32_t value);
  static bool IsSettingWord(uint32_t address) {
    return address >= kSettingWords && address < kSettingWords + 16 && (address & 3u) == 0;
  }
  void OnReset();
  const std::optional<std::array<uint32_t, 4>>& Key() const { return key_; }
  // Every word written, in order (address, value).
  const std::vector<std::pair<uint32_t, uint32_t>>& Writes() const { return writes_; }

 private:
  std::optional<std::array<uint32_t, 4>> key_;
  std::array<uint32_t, 4> words_{};
  uint32_t control_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
  std::optional<std::array<uint32_t, 4>> pending_;
};

}  // namespace quillon::sim
