#include "dialogs/settings/security/debug_protection.hpp"

namespace quillon::settings {

std::uint32_t DpmUpdateState(std::uint32_t state) { return (state >> 8) & 7; }
bool DpmDisableFixed(std::uint32_t state) { return (state >> 16) & 1; }

void NormaliseDpmSide(DpmSide& s) {
  const std::uint32_t n = DpmUpdateState(s.state);
  if (s.lock) {
    s.update = false;
    s.disable = false;
  } else if (n == kDpmNoUpdate) {
    s.update = false;
  } else if (n == 0 && s.disable) {
    s.update = true;
  }
}

DpmEnables DpmSideEnables(const DpmSide& s) {
  DpmEnables e;
  e.passwords = s.update;
  e.update = !s.lock && DpmUpdateState(s.state) != kDpmNoUpdate;
  e.show = s.update;
  e.record = s.update;
  e.disable = !DpmDisableFixed(s.state);
  return e;
}

}  // namespace quillon::settings
