#pragma once
// Events whose user types the keys given, in order, and then declines; the
// tries each question offered are kept.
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
  std::vector<std::array<uint32_t, 3>> keys;
  std::vector<int> tries;
};

}  // namespace quillon::test
