#pragma once
// What a family dialog tells a configuration dialog of its part, as the
// configuration dialog tests write it.
#include <cstdint>

#include "dialogs/settings/config_dialog.hpp"

namespace quillon::settings::test {

inline ConfigDialogArgs Flash(std::uint64_t size) {
  ConfigDialogArgs a;
  a.flashSize = size;
  return a;
}
inline ConfigDialogArgs Fixed(std::uint64_t dataFlashSize) {
  ConfigDialogArgs a;
  a.fixedDataFlash = true;
  a.dataFlashSize = dataFlashSize;
  return a;
}
inline ConfigDialogArgs Variant(std::uint32_t v) {
  ConfigDialogArgs a;
  a.variant = v;
  return a;
}
inline ConfigDialogArgs Product(std::uint32_t id) {
  ConfigDialogArgs a;
  a.productId = id;
  return a;
}
inline ConfigDialogArgs Indicator(int indicator) {
  ConfigDialogArgs a;
  a.indicator = indicator;
  return a;
}

}  // namespace quillon::settings::test
