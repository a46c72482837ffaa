// Writing 1 MiB through CICE::WriteFlashBuffer over the in-process hub and over the
// simulator's socket: time, round trips per KiB and payload bytes per frame byte
// (request and reply frames counted). The aim is one round trip per
// GetMaxBlockData() bytes and at least 95% payload.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/socket_transport.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/socket_server.hpp"

namespace {

using namespace quillon;

constexpr uint32_t kImage = 1024 * 1024;

class CountingEndpoint : public link::proto::FrameEndpoint {
 public:
  explicit CountingEndpoint(std::shared_ptr<sim::SimAdapter> a) : a_(std::move(a)) {}
  // Each call is one round trip. Whole frames are counted in both directions, so protocol overhead
  // lands in bytes along with the payload.
  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    ++requests;
    bytes += frame.size();
    auto replies = a_->OnFrame(frame);
    for (auto& r : replies) bytes += r.size();
    return replies;
  }
  int Generation() const override { return a_->Generation(); }
  bool InLoader() const override { return a_->InLoader(); }
  uint32_t Epoch() const override { return a_->Epoch(); }
  // Atomic because the socket server calls OnFrame on its own thread while Run resets and reads
  // the counts.
  std::atomic<uint64_t> requests{0}, bytes{0};

 private:
  std::shared_ptr<sim::SimAdapter> a_;
};

std::shared_ptr<CountingEndpoint> MakeAdapter() {
  auto mem = std::make_shared<sim::PlainTargetMemory>(
      std::vector<sim::MemoryRegion>{{"APROM", 0, 2 * kImage, true}, {"SRAM", 0x20000000u, 64 * 1024, false}});
  return std::make_shared<CountingEndpoint>(std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, mem));
}

// Shared by both benchmarks. The caller must have attached ep and set the transport beforehand,
// since Open(0) looks for the adapter there. ice is destroyed on return, before the caller closes
// the ports.
void Run(benchmark::State& state, CountingEndpoint& ep) {
  CICE ice;
  ice.Open(0);
  if (!ice.IsOpen()) {
    state.SkipWithError("no adapter");
    return;
  }
  std::vector<uint8_t> image(kImage);
  // The product wraps at 32 bits and its top byte is kept: i = 1 gives 0x9E, i = 2 gives 0x3C.
  for (uint32_t i = 0; i < kImage; ++i) image[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  // Reset after Open, so that the frames of connecting do not count towards the write.
  ep.requests = 0;
  ep.bytes = 0;
  for (auto _ : state) ice.WriteFlashBuffer(0, image.data(), kImage);
  double written = static_cast<double>(kImage) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(written));
  state.counters["round_trips_per_KiB"] = static_cast<double>(ep.requests) / (written / 1024.0);
  // 1.0 means one request per full block. If GetMaxBlockData() were 4096, 1 MiB would be 256
  // blocks, and 256 requests per iteration would give 1.0 here and 0.25 per KiB.
  state.counters["round_trips_per_block"] =
      static_cast<double>(ep.requests) / (written / static_cast<double>(ice.GetMaxBlockData()));
  state.counters["payload_per_frame_byte"] = written / static_cast<double>(ep.bytes);
}

void BM_WriteFlashBuffer_Hub(benchmark::State& state) {
  // Clears endpoints left on the process-wide hub, so that the adapter attached next is the only
  // one there.
  link::InProcessHub::Instance().DetachAll();
  auto ep = MakeAdapter();
  link::InProcessHub::Instance().Attach("bench", ep);
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  Run(state, *ep);
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().DetachAll();
}
BENCHMARK(BM_WriteFlashBuffer_Hub)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFlashBuffer_Socket(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id keeps benchmark processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("qb" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto ep = MakeAdapter();
  {
    sim::SocketServer server(dir);
    server.Add("bench", ep);
    server.Start();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir)});
    Run(state, *ep);
    // Closes the ports while the server still exists; the block then destroys the server before
    // its folder is removed.
    link::PortRegistry::Instance().CloseAll();
  }
  fs::remove_all(dir);
}
// The adapter answers on the server's thread: only real time counts its work.
BENCHMARK(BM_WriteFlashBuffer_Socket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
