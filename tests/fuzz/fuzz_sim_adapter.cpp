// The simulated adapter's request handler: raw frames, and requests wrapped in
// a well-formed frame so that every command's own checks are reached.
#include <chrono>

#include "fuzz_target.hpp"
#include "link/protocol.hpp"
#include "sim/sim_adapter.hpp"

QUILLON_FUZZ_TARGET(sim_adapter) {
  if (size == 0) return 0;
  quillon::sim::SimAdapterConfig config;
  config.generation = data[0] % 3;
  config.startInLoader = (data[0] & 0x80) != 0;
  quillon::sim::SimAdapter adapter(config);
  // The delays that slow down password guessing pass on a clock of their own:
  // a run never waits.
  auto clock = std::chrono::steady_clock::time_point{};
  adapter.SetGuessClock({[&clock] { return clock; }, [&clock](std::chrono::milliseconds ms) { clock += ms; }});
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  adapter.OnFrame(rest);
  // the rest as a series of requests: a length byte, then that many bytes
  std::size_t at = 0;
  std::uint32_t seq = 1;
  while (at < rest.size()) {
    const std::size_t n = std::min<std::size_t>(rest[at] * 4u, rest.size() - at - 1);
    adapter.OnFrame(quillon::link::proto::EncodeFrame(0, seq++, rest.subspan(at + 1, n)));
    at += 1 + n;
  }
  return 0;
}
