// Programming and verifying an image through the algorithm runner on the simulated
// chip, pipelined both ways (upload the next piece while one is programmed, read one
// half back while the algorithm fills the other). Counters:
//   trips_vs_min  round trips of the whole program-and-verify divided by the minimum:
//                 one per transfer-sized piece of data each way plus one per call;
//   link_share    share of the wall time spent on the link and in the adapter rather
//                 than waiting for the emulated core;
//   us_per_KiB    wall time per KiB programmed and read back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "drivers/axf.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "platform/os/os.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace {

using namespace quillon;

constexpr uint32_t kFlashBase = 0x00100000u;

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

sim::ChipProfile Chip() {
  sim::ChipProfile p = sim::ProfileCortexM85();
  p.regions = {{"APROM", kFlashBase, 0x200000u, 8192, sim::RegionKind::Flash},
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, sim::RegionKind::Config},
               {"SRAM", 0x20000000u, 0x20000u, 0, sim::RegionKind::Ram}};
  return p;
}

void BM_ProgramVerify(benchmark::State& state) {
  const uint32_t kImage = uint32_t(state.range(0)) * 1024;
  // The images are built beside the programs, whatever folder the benchmark starts in.
  std::filesystem::path file = os::ExecutableFolder() / "FlashAlgorithm_Zelvix.a";
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("FlashAlgorithm_Zelvix.a not found beside the benchmark (target images not built)");
    return;
  }
  link::InProcessHub::Instance().DetachAll();
  auto chip = std::make_shared<sim::SimTarget>(Chip());
  auto ep = std::make_shared<CountingEndpoint>(std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
  link::InProcessHub::Instance().Attach("bench", ep);
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  {
    CICE_M4_Cache ice;
    ice.Open(0);
    ice.GetAdapterInfo(link::proto::kHostBuildNumber);  // the firmware tells which requests it takes
    CAxf_M0 flash(&ice);
    if (!ice.IsOpen() || !flash.LoadFile(file)) {
      state.SkipWithError("no adapter or image");
    } else {
      std::vector<uint8_t> data(kImage), back(kImage);
      for (uint32_t i = 0; i < kImage; ++i) data[i] = uint8_t(i * 2654435761u >> 24);
      const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
      uint64_t calls = 0, pieces = 0;
      try {
        ice.MCU_RESET(0, 0, 0, 0);
        if (!flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100)) throw CICEException("download");
        ice.Write_Block(flash.GetReservedAddress(), 16, key);  // the key an exchange would leave
        const uint32_t chunk = ((flash.GetBufferSize() / 2 - 20) / 8192) * 8192;
        ep->requests = 0;
        ep->serviceNs = 0;
        const uint64_t waitedBefore = chip->CoreWaitNs();
        auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
          uint64_t before = flash.CallCount();
          flash.Init(0, 0, 1);
          std::vector<uint32_t> pages;
          for (uint32_t a = 0; a < kImage; a += 8192) pages.push_back(kFlashBase + a);
          for (size_t i = 0; i < pages.size(); i += 64)
            if (flash.EraseSectorEx(pages.data() + i, uint32_t(std::min<size_t>(64, pages.size() - i)), 0, 0) != 0)
              throw CICEException("erase");
          flash.Init(0, 0, 2);
          for (uint32_t off = 0; off < kImage; off += chunk) {
            uint32_t n = std::min(chunk, kImage - off);
            if (flash.ProgramPageExPipelined(kFlashBase + off, n, data.data() + off, key, false, off + n >= kImage) !=
                0)
              throw CICEException("program");
          }
          for (uint32_t off = 0; off < kImage; off += chunk) {
            uint32_t n = std::min(chunk, kImage - off);
            if (flash.ReadPageExPipelined(kFlashBase + off, n, back.data() + off, key, false, off + n >= kImage) != 0)
              throw CICEException("read");
          }
          if (back != data) throw CICEException("verify");
          calls += flash.CallCount() - before;
          pieces += (kImage + ice.GetMaxBlockData() - 1) / ice.GetMaxBlockData() +
                    (kImage + ice.GetMaxTransfer() - 9) / (ice.GetMaxTransfer() - 8u);
        }
        double total = double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        double linkNs = double(ep->serviceNs) - double(chip->CoreWaitNs() - waitedBefore);
        double kib = double(kImage) / 1024.0 * double(state.iterations());
        state.SetBytesProcessed(int64_t(kImage) * int64_t(state.iterations()));
        state.counters["trips_vs_min"] = double(ep->requests) / double(pieces + calls);
        state.counters["link_share"] = linkNs / total;
        state.counters["us_per_KiB"] = total / 1000.0 / kib;
      } catch (const CICEException& e) {
        state.SkipWithError(e.GetText());
      }
    }
  }
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().DetachAll();
}
// The emulated core and its adapter work on threads of their own: real time.
BENCHMARK(BM_ProgramVerify)
    ->ArgName("KiB")
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
