// Word-by-word programming through the on-chip flash controller and through the
// adapter microcontroller's controller, on the in-process simulator: each word is a
// controller command, so this measures the cost of one command round trip.
#include <benchmark/benchmark.h>

#include "drivers/family_target.hpp"
#include "drivers/flash_ice.hpp"
#include "drivers/flash_isp.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m0.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"

namespace {

using namespace quillon;

void Attach(std::shared_ptr<sim::TargetMemory> target, int generation) {
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  sim::SimAdapterConfig cfg;
  cfg.generation = generation;
  link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(cfg, std::move(target)));
}

void BM_ChipProgramPage(benchmark::State& state) {
  auto profile = *sim::PartChip("Sylvex");
  Attach(std::make_shared<sim::SimTarget>(profile), 1);
  CICE_Sylvex<CICE_M0_Cache> ice;
  ice.Open();
  const uint32_t page = profile.FindRegion("APROM")->pageSize;
  for (auto _ : state) {
    CFlash_Tavrel<CICE_Sylvex<CICE_M0_Cache>> flash(&ice);
    flash.IspCommand(ISP_CMD_PAGE_ERASE, 0x1000);
    for (uint32_t a = 0; a < page; a += 4) {
      uint32_t v = a;
      flash.IspCommand(ISP_CMD_PROGRAM, 0x1000 + a, &v);
    }
  }
  state.SetItemsProcessed(state.iterations() * page / 4);
  link::PortRegistry::Instance().CloseAll();
}
BENCHMARK(BM_ChipProgramPage)->Unit(benchmark::kMillisecond);

void BM_AdapterProgramPage(benchmark::State& state) {
  Attach(std::make_shared<sim::PlainTargetMemory>(), 1);
  CICE ice;
  ice.Open();
  for (auto _ : state) {
    CFlash_ICE_Xylvar flash(&ice);
    const uint32_t at = 0x60000;
    flash.ErasePage(at);
    for (uint32_t a = 0; a < flash.GetPageSize(); a += 4) flash.ProgramWord(at + a, a);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  link::PortRegistry::Instance().CloseAll();
}
BENCHMARK(BM_AdapterProgramPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
