#pragma once
// Bounded waits on target registers: every wait ends, with CICEException code 0 (a
// link-level fault: a slower clock may cure it) when its time runs out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "link/cice_exception.hpp"
#include "link/transport.hpp"

namespace quillon::drivers {

// Calls read() until done(value) holds or timeoutMs (scaled like every link time-out)
// has passed; returns the last value read, or nothing on time-out. What read()
// throws (a link fault) goes through.
template <class Read, class Done>
std::optional<uint32_t> PollFor(Read&& read, Done&& done, uint32_t timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + link::ScaledTimeout(timeoutMs);
  for (;;) {
    uint32_t v = read();
    if (done(v)) return v;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // Reads go back to back at first (each is a round trip to the adapter, and most
    // commands finish within a few); a long wait polls once a millisecond.
    if (now - start >= std::chrono::milliseconds(5)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// PollFor that throws CICEException(text, 0) on time-out.
template <class Read, class Done>
uint32_t PollUntil(Read&& read, Done&& done, uint32_t timeoutMs, const std::string& text) {
  if (const std::optional<uint32_t> v = PollFor(std::forward<Read>(read), std::forward<Done>(done), timeoutMs))
    return *v;
  throw CICEException(text, 0);
}

}  // namespace quillon::drivers
