#pragma once
// Events whose user types the keys and passwords given, in order, and then
// declines; the tries each key question offered and the sides asked are kept.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {

class KeyTypingEvents : public RecordingEvents {
 public:
  std::optional<std::array<uint32_t, 3>> AskKey(int triesLeft) override {
    tries.push_back(triesLeft);
    if (keys.empty()) return std::nullopt;
    const std::array<uint32_t, 3> key = keys.front();
    keys.erase(keys.begin());
    return key;
  }
  // The debug-protection passwords typed, in order; then the prompt is declined.
  std::optional<std::array<uint32_t, 4>> AskDpmPassword(bool secure) override {
    sides.push_back(secure);
    if (passwords.empty()) return std::nullopt;
    const std::array<uint32_t, 4> password = passwords.front();
    passwords.erase(passwords.begin());
    return password;
  }
  std::vector<std::array<uint32_t, 3>> keys;
  std::vector<int> tries;
  std::vector<std::array<uint32_t, 4>> passwords;
  std::vector<bool> sides;  // true: the secure side was asked
};

}  // namespace quillon::test
