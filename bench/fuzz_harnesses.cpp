// Runs a second of the fuzz harnesses that reach deepest through the program:
// the link reading changed adapter replies, the simulated adapter's request
// handler and the offline reader. A fuzzer only finds what its runs reach, so
// each harness must run in the thousands a second; items_per_second is that
// figure (one item is one run of the harness on one input).
//
// The inputs are the harness's checked-in seeds and, for each, cut-off and
// byte-changed copies, as a fuzzer's first mutations would make them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_registry.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::vector<std::uint8_t>> Inputs(const std::string& name) {
  std::vector<std::vector<std::uint8_t>> inputs;
  const fs::path folder = fs::path(QUILLON_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / name;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (seed.empty()) continue;
    inputs.push_back(seed);
    inputs.emplace_back(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(seed.size() / 2));
    for (std::size_t i = 0; i < 8; ++i) {
      std::vector<std::uint8_t> changed = seed;
      const std::size_t at = (i * 7919) % changed.size();
      changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << i));
      inputs.push_back(std::move(changed));
    }
  }
  return inputs;
}

void RunHarness(benchmark::State& state, const char* name) {
  const quillon::fuzz::Target target = quillon::fuzz::Targets().at(name);
  const std::vector<std::vector<std::uint8_t>> inputs = Inputs(name);
  if (inputs.empty()) {
    state.SkipWithError("no seeds");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t>& input = inputs[next];
    next = (next + 1) % inputs.size();
    benchmark::DoNotOptimize(target(input.data(), input.size()));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(RunHarness, link_replies, "link_replies")->MinTime(1.0);
BENCHMARK_CAPTURE(RunHarness, sim_adapter, "sim_adapter")->MinTime(1.0);
BENCHMARK_CAPTURE(RunHarness, offline_reader, "offline_reader")->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
