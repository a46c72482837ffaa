#pragma once
// One side (secure or non-secure) of the debug-protection settings: which
// checks a side's state word still allows and how they constrain each other.
#include <array>
#include <cstdint>

namespace quillon::settings {

struct DpmSide {
  std::array<std::uint32_t, 4> password{};
  bool update = false;
  bool lock = false;
  bool disable = false;
  bool show = false;  // masked unless the user asks to see the password
  bool record = false;
  // The side's state word as read from the chip: bits 10:8 = 7 means no
  // further password update; bit 16 means the disable box is fixed.
  std::uint32_t state = 0;
};

inline constexpr std::uint32_t kDpmNoUpdate = 7;
std::uint32_t DpmUpdateState(std::uint32_t state);  // bits 10:8
bool DpmDisableFixed(std::uint32_t state);          // bit 16

// A lock clears update and disable; a spent state clears update; a fresh
// state with disable on needs the password set, so update goes on.
void NormaliseDpmSide(DpmSide& side);

struct DpmEnables {
  bool passwords = false;  // the four edits and their labels
  bool update = false;
  bool show = false;
  bool record = false;
  bool disable = false;  // fixed for the page's life by the state word
  bool operator==(const DpmEnables&) const = default;
};
DpmEnables DpmSideEnables(const DpmSide& side);

}  // namespace quillon::settings
