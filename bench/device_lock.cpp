// The cross-process lock every request to an adapter takes (the device's shared
// sequence area): one lock, sequence number and unlock per iteration, as one
// request costs besides its own link traffic.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "link/device_sequence.hpp"

namespace {

using namespace quillon;

void BM_DeviceSequenceRequest(benchmark::State& state) {
  auto sequence = link::MakeDeviceSequence("bench-device-lock-" + std::to_string(::getpid()));
  uint32_t last = 0;
  for (auto _ : state) {
    if (!sequence->Lock(std::chrono::milliseconds(1000))) {
      state.SkipWithError("the device lock was not obtained");
      break;
    }
    last = sequence->Next();
    sequence->Unlock();
  }
  benchmark::DoNotOptimize(last);
}

BENCHMARK(BM_DeviceSequenceRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
