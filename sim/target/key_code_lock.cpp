#include "sim/target/key_code_lock.hpp"

namespace quillon::sim {

uint32_t KeyCodeLock::Read(uint32_t address) const {
  if (address == kControl) return control_;
  // The key words do not read back: a debugger could otherwise learn the key
  // another host presented.
  return 0;
}

void KeyCodeLock::Write(uint32_t address, uint32_t value) {
  writes_.emplace_back(address, value);
  if (address == kControl)
    control_ = value;
  else
    words_[(address - kFirst) / 4] = value;
}

bool KeyCodeLock::ProgramSetting(uint32_t address, uint32_t value) {
  if (!IsSettingWord(address)) return false;
  if (!pending_) pending_ = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  (*pending_)[(address - kSettingWords) / 4] = value;
  return true;
}

void KeyCodeLock::OnReset() {
  if (!pending_) return;
  const bool erased = *pending_ == std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  key_ = erased ? std::nullopt : pending_;
  pending_.reset();
}

}  // namespace quillon::sim
