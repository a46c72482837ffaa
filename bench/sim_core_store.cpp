// What a store to RAM costs the simulated chip's core, by where it lands: in the
// 1 KiB page the running code was translated from, in a page apart from it, or
// nowhere (the same loop with a register move in place of the store). The
// engine checks stores for changed code; the counters show the time per store
// above the loop without stores, so the share that the check takes of a loop
// that stores once per three instructions can be read off for each placement.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "link/protocol.hpp"
#include "sim/target/sim_target.hpp"

namespace {

using namespace quillon;
using namespace quillon::link::proto;

constexpr uint32_t kCode = 0x20000000u;
constexpr uint32_t kReturn = 0x20000040u;      // BKPT, in the code's page
constexpr uint32_t kInCodePage = 0x20000200u;  // the code's own 1 KiB page
constexpr uint32_t kPageApart = 0x20008000u;   // 32 KiB away
constexpr uint32_t kStores = 2'000'000;

// loop: str r2, [r0] (or mov r2, r0); subs r1, #1; bne loop; bx lr
std::vector<uint8_t> Loop(bool store) {
  return store ? std::vector<uint8_t>{0x02, 0x60, 0x01, 0x39, 0xfc, 0xd1, 0x70, 0x47}
               : std::vector<uint8_t>{0x02, 0x46, 0x01, 0x39, 0xfc, 0xd1, 0x70, 0x47};
}

sim::ChipProfile Profile() {
  sim::ChipProfile profile = sim::ProfileCortexM4();
  for (auto& r : profile.regions)
    if (r.name == "SRAM") r.size = 64 * 1024;
  return profile;
}

double RunLoop(benchmark::State& state, bool store, uint32_t target) {
  sim::SimTarget chip(Profile(), sim::SimTargetOptions{false});
  chip.Load(kCode, Loop(store));
  chip.Load(kReturn, std::vector<uint8_t>{0x00, 0xBE});
  auto& core = chip.Core();
  uint64_t iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    core.WriteReg(kRegR0, target);
    core.WriteReg(kRegR1, kStores);
    core.WriteReg(kRegSP, 0x20004000u);
    core.WriteReg(kRegLR, kReturn | 1u);
    core.WriteReg(kRegPC, kCode);
    core.Run();
    while (!core.IsHalted()) std::this_thread::yield();
    iterations += kStores;
  }
  const double ns =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  state.counters["ns_per_iteration"] = ns / double(iterations);
  return ns / double(iterations);
}

// The loop without stores, measured once for the others to compare with.
double Floor() {
  static double floor = 0;
  if (floor == 0) {
    sim::SimTarget chip(Profile(), sim::SimTargetOptions{false});
    chip.Load(kCode, Loop(false));
    chip.Load(kReturn, std::vector<uint8_t>{0x00, 0xBE});
    auto& core = chip.Core();
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 5; ++pass) {
      core.WriteReg(kRegR0, kPageApart);
      core.WriteReg(kRegR1, kStores);
      core.WriteReg(kRegSP, 0x20004000u);
      core.WriteReg(kRegLR, kReturn | 1u);
      core.WriteReg(kRegPC, kCode);
      core.Run();
      while (!core.IsHalted()) std::this_thread::yield();
    }
    floor =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        (5.0 * kStores);
  }
  return floor;
}

void Report(benchmark::State& state, double perIteration) {
  const double floor = Floor();
  state.counters["store_ns_above_floor"] = perIteration - floor;
  state.counters["store_check_share"] = perIteration > 0 ? (perIteration - floor) / perIteration : 0;
}

void BM_StoreIntoCodePage(benchmark::State& state) { Report(state, RunLoop(state, true, kInCodePage)); }
void BM_StorePageApart(benchmark::State& state) { Report(state, RunLoop(state, true, kPageApart)); }
void BM_NoStore(benchmark::State& state) { RunLoop(state, false, kPageApart); }

BENCHMARK(BM_StoreIntoCodePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorePageApart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
