#pragma once
// The target supply voltages the adapter gives a chip, in millivolts: the
// choices every programming-options dialog offers. A setting asking for
// another is refused before the adapter hears of it.
#include <cstdint>
#include <iterator>
#include <string>

namespace quillon {

inline constexpr std::uint32_t kTargetVoltagesMv[] = {1800, 2500, 3300, 5000};

constexpr bool IsTargetVoltageMv(std::int64_t mv) {
  for (const std::uint32_t v : kTargetVoltagesMv)
    if (mv == static_cast<std::int64_t>(v)) return true;
  return false;
}

// "1800, 2500, 3300 or 5000 mV", for the texts that refuse another.
inline std::string TargetVoltageChoices() {
  std::string text;
  const std::size_t n = std::size(kTargetVoltagesMv);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += i + 1 == n ? " or " : ", ";
    text += std::to_string(kTargetVoltagesMv[i]);
  }
  return text + " mV";
}

}  // namespace quillon
