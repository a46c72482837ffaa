// A whole Sylvex program-and-verify of 256 KiB through the shared flows on the
// simulated chip (the catalogue's Sylvex part): connect, whole-chip erase, key
// exchange, program with the page map, verify. Reports round trips per KiB
// against the minimum (one per transfer-sized piece of data plus one per
// algorithm call) and the share of the time not spent serving requests (the
// emulated core running the algorithm while the host polls).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "drivers/family_target.hpp"
#include "flows/connect.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/key_exchange.hpp"
#include "flows/program.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m0.hpp"
#include "link/port_registry.hpp"
#include "platform/os/os.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace {

using namespace quillon;

constexpr uint32_t kImage = 256 * 1024;

class CountingEndpoint : public link::proto::FrameEndpoint {
 public:
  explicit CountingEndpoint(std::shared_ptr<sim::SimAdapter> a) : a_(std::move(a)) {}
  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    auto t0 = std::chrono::steady_clock::now();
    ++requests;
    auto replies = a_->OnFrame(frame);
    serviceNs +=
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    return replies;
  }
  int Generation() const override { return a_->Generation(); }
  bool InLoader() const override { return a_->InLoader(); }
  uint32_t Epoch() const override { return a_->Epoch(); }
  std::atomic<uint64_t> requests{0}, serviceNs{0};

 private:
  std::shared_ptr<sim::SimAdapter> a_;
};

class QuietEvents : public flows::FlowEvents {
 public:
  void Post(flows::ProgressEvent, uint32_t) override {}
  flows::Answer Ask(const std::string&, flows::Buttons, flows::Icon) override { return flows::Answer::Cancel; }
  bool Stopped() override { return false; }
};

void BM_SylvexProgramVerify256K(benchmark::State& state) {
  // The images are built beside the programs, whatever folder the benchmark starts in.
  const std::filesystem::path dir = os::ExecutableFolder();
  if (!std::filesystem::exists(dir / "FlashAlgorithm_TavrelM0.a")) {
    state.SkipWithError("FlashAlgorithm_TavrelM0.a not found beside the benchmark (target images not built)");
    return;
  }
  auto profile = sim::PartChip("Sylvex");
  if (!profile) {
    state.SkipWithError("no Sylvex part in the catalogue");
    return;
  }
  link::InProcessHub::Instance().DetachAll();
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  auto ep = std::make_shared<CountingEndpoint>(std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
  link::InProcessHub::Instance().Attach("bench", ep);
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  {
    CICE_Sylvex<CICE_M0_Cache> ice;
    ice.Open(0);
    // As the main job does: the firmware's version decides whether a call to the
    // algorithm is one request or a poll loop.
    ice.GetAdapterInfo(link::proto::kHostBuildNumber);
    flows::FamilyDescription d = flows::SylvexDescription(flows::kSeriesSylvex);
    flows::Algorithms algorithms;
    flows::ChipLayout layout;
    QuietEvents events;
    uint32_t clock = 4000;
    std::vector<uint8_t> data(kImage);
    for (uint32_t i = 0; i < kImage; ++i) data[i] = uint8_t(i * 2654435761u >> 24);
    try {
      flows::LoadAlgorithmFiles(ice, algorithms, dir / "RandAlgorithm_TavrelM0.a", dir / "FlashAlgorithm_TavrelM0.a");
      if (flows::ConnectTarget(ice, d, algorithms, layout, clock, {}, events, nullptr) !=
          flows::ConnectResult::Connected)
        throw CICEException("no connect");
      flows::ProgramRequest plan;
      flows::RegionImage r;
      r.kind = flows::kRegionAprom;
      r.name = "APROM";
      r.segments.push_back({0, data});
      r.pageMap = true;
      plan.images.push_back(r);
      ep->requests = 0;
      ep->serviceNs = 0;
      uint64_t calls = 0, pieces = 0;
      auto start = std::chrono::steady_clock::now();
      for (auto _ : state) {
        const uint64_t before = algorithms.flash->CallCount() + algorithms.random->CallCount();
        auto out = flows::ProgramChip(ice, d, algorithms, layout, plan, events);
        if (!out.completed) throw CICEException("not completed");
        calls += algorithms.flash->CallCount() + algorithms.random->CallCount() - before;
        pieces += 2 * ((kImage + ice.GetMaxBlockData() - 1) / ice.GetMaxBlockData());
      }
      const double total = double(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
      const double kib = double(kImage) / 1024.0 * 2 * double(state.iterations());  // programmed and read
      state.SetBytesProcessed(int64_t(kImage) * 2 * int64_t(state.iterations()));
      state.counters["round_trips_per_KiB"] = double(ep->requests) / kib;
      state.counters["round_trips_vs_minimum"] = double(ep->requests) / double(pieces + calls);
      state.counters["core_share"] = 1.0 - double(ep->serviceNs) / total;
    } catch (const CICEException& e) {
      state.SkipWithError(e.GetText());
    }
  }
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().DetachAll();
}

// The key exchange every encrypted job starts with, on the connected simulated
// chip: the random algorithm downloaded, sixteen target bytes with their pauses
// (0 to 4 ms each, about 32 ms in all: the part of the time that stays), the two
// powers on the emulated core.
void BM_SylvexKeyExchange(benchmark::State& state) {
  const std::filesystem::path dir = os::ExecutableFolder();
  auto profile = sim::PartChip("Sylvex");
  if (!profile || !std::filesystem::exists(dir / "RandAlgorithm_TavrelM0.a")) {
    state.SkipWithError("no Sylvex part or no random algorithm image");
    return;
  }
  link::InProcessHub::Instance().DetachAll();
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  link::InProcessHub::Instance().Attach("bench", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  {
    CICE_Sylvex<CICE_M0_Cache> ice;
    ice.Open(0);
    ice.GetAdapterInfo(link::proto::kHostBuildNumber);
    flows::FamilyDescription d = flows::SylvexDescription(flows::kSeriesSylvex);
    flows::Algorithms algorithms;
    flows::ChipLayout layout;
    QuietEvents events;
    uint32_t clock = 4000;
    try {
      flows::LoadAlgorithmFiles(ice, algorithms, dir / "RandAlgorithm_TavrelM0.a", dir / "FlashAlgorithm_TavrelM0.a");
      if (flows::ConnectTarget(ice, d, algorithms, layout, clock, {}, events, nullptr) !=
          flows::ConnectResult::Connected)
        throw CICEException("no connect");
      const uint32_t base = layout.ramBase ? layout.ramBase : d.ramBase;
      const uint32_t ram = layout.ramSize ? layout.ramSize : d.ramSize;
      for (auto _ : state) {
        if (!algorithms.random->DownloadToRam(base, ram, d.randomStackSize, d.reservedSize))
          throw CICEException("download");
        benchmark::DoNotOptimize(flows::RunRandomAlgorithm(*algorithms.random));
      }
    } catch (const CICEException& e) {
      state.SkipWithError(e.GetText());
    }
  }
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().DetachAll();
}

}  // namespace

BENCHMARK(BM_SylvexKeyExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SylvexProgramVerify256K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
