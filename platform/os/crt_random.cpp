#include "platform/os/crt_random.hpp"

#include <chrono>
#include <cstddef>

namespace quillon::os {

namespace {
// The classic C library generator (linear congruential, 15-bit results), so
// that byte patterns drawn from it look as callers expect.
thread_local std::uint32_t t_state = 1;
}  // namespace

void Srand(std::uint32_t seed) { t_state = seed; }

void SeedRandFromTime() {
  Srand(static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
}

int Rand() {
  t_state = t_state * 214013u + 2531011u;
  return static_cast<int>((t_state >> 16) & static_cast<std::uint32_t>(kRandMax));
}

void RandBytes(void* buf, std::size_t n) {
  auto* out = static_cast<unsigned char*>(buf);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(Rand() & 0xFF);
}

}  // namespace quillon::os
