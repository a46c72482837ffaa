#pragma once
// Bounded waits on target registers: every wait ends, with CICEException code 0 (a
// link-level fault: a slower clock may cure it) when its time runs out.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "link/cice_exception.hpp"
#include "link/transport.hpp"

namespace quillon::drivers {

// Calls read() until done(value) holds or timeoutMs (scaled like every link time-out)
// has passed; returns the last value read. Throws CICEException(text, 0) on time-out.
template <class Read, class Done>
uint32_t PollUntil(Read&& read, Done&& done, uint32_t timeoutMs, const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + link::ScaledTimeout(timeoutMs);
  for (;;) {
    uint32_t v = read();
    if (done(v)) return v;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) throw CICEException(text, 0);
    // Reads go back to back at first (each is a round trip to the adapter, and most
    // commands finish within a few); a long wait polls once a millisecond.
    if (now - start >= std::chrono::milliseconds(5)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace quillon::drivers
