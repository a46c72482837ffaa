#pragma once
// Reproducible test data: the same seed gives the same bytes in every test
// and on every machine.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quillon::test {

inline std::vector<uint8_t> Bytes(std::size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

}  // namespace quillon::test
