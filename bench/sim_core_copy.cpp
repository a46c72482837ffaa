// Emulated instructions per second of the simulated chip's core: a word-copy loop
// over 64 KiB of RAM, run to its return breakpoint. Real-time mode is what a
// programming run uses; the deterministic mode of the tests adds per-block timing.
#include <benchmark/benchmark.h>

#include <thread>

#include "link/protocol.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/sim_target/thumb_routines.hpp"

namespace {

using namespace quillon;
using namespace quillon::link::proto;

constexpr uint32_t kCode = 0x20000000u;
constexpr uint32_t kReturn = 0x20000400u;
constexpr uint32_t kSource = 0x20010000u;
constexpr uint32_t kDestination = 0x20020000u;
constexpr uint32_t kWords = 64 * 1024 / 4;
constexpr uint32_t kPasses = 50;

void CopyLoop(benchmark::State& state, bool deterministic) {
  sim::ChipProfile profile = sim::ProfileCortexM4();
  for (auto& r : profile.regions)
    if (r.name == "SRAM") r.size = 256 * 1024;
  sim::SimTarget chip(profile, sim::SimTargetOptions{deterministic});
  chip.Load(kCode, test::kThumbRoutines);
  chip.Load(kReturn, std::vector<uint8_t>{0x00, 0xBE});  // BKPT on the return word
  std::vector<uint8_t> source(64 * 1024);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13);
  chip.Load(kSource, source);
  auto& core = chip.Core();
  uint64_t instructions = 0;
  for (auto _ : state) {
    core.WriteReg(kRegR0, kDestination);
    core.WriteReg(kRegR1, kSource);
    core.WriteReg(kRegR2, kWords);
    core.WriteReg(kRegR3, kPasses);
    core.WriteReg(kRegSP, 0x20030000u);
    core.WriteReg(kRegLR, kReturn | 1u);
    core.WriteReg(kRegPC, kCode + test::kCopyWords);
    core.Run();
    while (!core.IsHalted()) std::this_thread::yield();
    instructions += static_cast<uint64_t>(kPasses) * (kWords * test::kCopyWordsPerWord + test::kCopyWordsPerPass);
  }
  if (chip.Peek(kDestination, 64 * 1024) != source) state.SkipWithError("copy went wrong");
  state.counters["instructions_per_second"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_CopyLoopRealTime(benchmark::State& state) { CopyLoop(state, false); }
void BM_CopyLoopDeterministic(benchmark::State& state) { CopyLoop(state, true); }

BENCHMARK(BM_CopyLoopRealTime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyLoopDeterministic)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
