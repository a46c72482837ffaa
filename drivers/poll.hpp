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
  const auto deadline = std::chrono::steady_clock::now() + link::ScaledTimeout(timeoutMs);
  for (int round = 0;; ++round) {
    uint32_t v = read();
    if (done(v)) return v;
    if (std::chrono::steady_clock::now() >= deadline) throw CICEException(text, 0);
    // The first reads go back to back: most commands finish within a round trip.
    if (round >= 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace quillon::drivers
