// The headless main job as users run it: quillon-prog's own code (-P: connect,
// erase what the image needs, program, verify) on a simulated Sylvex chip over
// the in-process hub, timed by phase from the progress lines it writes. Counters
// (milliseconds): connect (adapter open to the chip identified), erase, program,
// verify (each to the last progress event the run's flows post for it, taken
// from the engine's progress tap, not from the words it prints), and program
// and verify per KiB. The chip's flash is compared with the image; a run that
// posts no programming events, or names no chip, stops the benchmark saying so.
//
// The floor of the work after connect, measured in the same run: the link's
// bytes (request and reply frames) at the throughput a bulk write and read of
// target RAM reaches on the same link, plus the host time the emulated core
// spent running code (the flash algorithm's own work). after_connect_vs_floor
// is the job's time after connect over that sum (goal: 1.1 at most);
// requests_after_connect counts the link's request frames after connect and
// core_ms_after_connect the emulated core's share of the floor;
// core_cpu_us_per_KiB is the core thread's processor time after connect per KiB
// of the image (erase, program and verify), which the machine's other load
// leaves alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/flow_events.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/os/os.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

// Notes when each phase's last progress line arrives (its 100 %: a phase's first
// line may come only with its first piece done).
// The simulated adapter with the link's traffic counted.
class CountingEndpoint : public link::proto::FrameEndpoint {
 public:
  explicit CountingEndpoint(std::shared_ptr<sim::SimAdapter> a) : a_(std::move(a)) {}
  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    bytes += frame.size();
    frames.fetch_add(1, std::memory_order_relaxed);
    auto replies = a_->OnFrame(frame);
    for (auto& r : replies) bytes += r.size();
    return replies;
  }
  int Generation() const override { return a_->Generation(); }
  bool InLoader() const override { return a_->InLoader(); }
  uint32_t Epoch() const override { return a_->Epoch(); }
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> frames{0};

 private:
  std::shared_ptr<sim::SimAdapter> a_;
};

// The run's phases by its progress events: the time of the last event of each
// (its 100 %: a phase's first event may come only with its first piece done).
// The connect is the line naming the chip (the flows post no event for it),
// where the link's and the core's counts are taken.
class PhaseClock : public std::streambuf {
 public:
  PhaseClock(Clock::time_point start, const CountingEndpoint& link, sim::ArmCore& core)
      : start_(start), link_(link), core_(core) {
    engine::CChipProgrammerSession::SetProgressTap([this](flows::ProgressEvent event, uint32_t) {
      const double ms = Now();
      switch (event) {
        case flows::ProgressEvent::ErasePercent:
        case flows::ProgressEvent::WriteConfigPercent:
          erased = ms;
          break;
        case flows::ProgressEvent::ProgramPercent:
          programmed = ms;
          break;
        case flows::ProgressEvent::VerifyPercent:
          verified = ms;
          break;
        default:
          break;
      }
    });
  }
  ~PhaseClock() override { engine::CChipProgrammerSession::SetProgressTap(nullptr); }
  double connected = -1, erased = -1, programmed = -1, verified = -1;
  uint64_t linkBytesAtConnect = 0, coreNsAtConnect = 0, framesAtConnect = 0, coreCpuNsAtConnect = 0;
  std::string text;

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    line_.push_back(char(c));
    if (c == '\n') {
      if (connected < 0 && line_.find(": connected:") != std::string::npos) {
        connected = Now();
        linkBytesAtConnect = link_.bytes.load();
        framesAtConnect = link_.frames.load();
        coreNsAtConnect = core_.BusyNs();
        coreCpuNsAtConnect = core_.CpuNs();
      }
      text += line_;
      line_.clear();
    }
    return c;
  }

 private:
  double Now() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }
  Clock::time_point start_;
  const CountingEndpoint& link_;
  sim::ArmCore& core_;
  std::string line_;
};

// Nanoseconds per frame byte of a bulk write and read-back of target RAM on the
// link (the chip's core stays out of it).
double LinkNsPerByte(CountingEndpoint& link, uint32_t ramBase) {
  CICE ice;
  ice.Open(0);
  if (!ice.IsOpen()) return 0;
  std::vector<uint8_t> block(8 * 1024, 0x5A), back(block.size());
  const uint64_t before = link.bytes.load();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 32; ++i) {
    ice.Write_Block(ramBase, uint32_t(block.size()), block.data());
    ice.Read_Block(ramBase, uint32_t(back.size()), back.data());
  }
  const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  ice.Close();
  return ns / double(link.bytes.load() - before);
}

void BM_HeadlessJob(benchmark::State& state) {
  const uint32_t size = uint32_t(state.range(0)) * 1024;
  if (!std::filesystem::exists(os::ExecutableFolder() / "FlashAlgorithm_TavrelM0.a")) {
    state.SkipWithError("the target images are not built beside the benchmark");
    return;
  }
  auto profile = sim::PartChip("Sylvex");
  if (!profile) {
    state.SkipWithError("no Sylvex part in the catalogue");
    return;
  }
  // A configuration folder of its own: the delivered settings, nothing of the user's.
  char folder[] = "/tmp/quillon-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  const std::string file = std::string(folder) + "/image.bin";
  std::vector<uint8_t> image(size);
  for (uint32_t i = 0; i < size; ++i) image[i] = uint8_t((i * 2654435761u) >> 24);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(size));

  uint32_t ramBase = 0x20000000u;
  for (const auto& r : profile->regions)
    if (r.name == "SRAM") ramBase = r.base;
  double connect = 0, erase = 0, program = 0, verify = 0, total = 0, floor = 0, requests = 0, coreMs = 0, coreCpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto chip = std::make_shared<sim::SimTarget>(*profile);
    auto link = std::make_shared<CountingEndpoint>(std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
    link::InProcessHub::Instance().Attach("bench", link);
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    PhaseClock phases(start, *link, chip->Core());
    std::ostream err(&phases);
    std::ostringstream out;
    const int exit = engine::RunProg({"--family", "Sylvex", "-P", file}, out, err);
    const double end = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    state.PauseTiming();
    const uint64_t jobLinkBytes = link->bytes.load() - phases.linkBytesAtConnect;
    const uint64_t jobCoreNs = chip->Core().BusyNs() - phases.coreNsAtConnect;
    requests += double(link->frames.load() - phases.framesAtConnect);
    coreMs += double(jobCoreNs) / 1e6;
    coreCpuMs += double(chip->Core().CpuNs() - phases.coreCpuNsAtConnect) / 1e6;
    link::PortRegistry::Instance().CloseAll();
    const double nsPerByte = LinkNsPerByte(*link, ramBase);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    const bool written = chip->Peek(0, size) == image;
    floor += (double(jobLinkBytes) * nsPerByte + double(jobCoreNs)) / 1e6;
    state.ResumeTiming();
    // Each way the measurement can fail says which, so that a change in the
    // run's words or events shows here at once.
    std::string why;
    if (exit != engine::kExitOk)
      why = phases.text;
    else if (!written)
      why = "the chip does not hold the image";
    else if (phases.connected < 0)
      why = "the run named no connected chip: " + phases.text;
    else if (phases.programmed < 0 || phases.verified < 0)
      why = "the run posted no programming or no verify progress";
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    // A job whose image fits erased pages may erase nothing: its erase phase is then empty.
    const double erased = phases.erased < 0 ? phases.connected : phases.erased;
    connect += phases.connected;
    erase += erased - phases.connected;
    program += phases.programmed - erased;
    verify += end - phases.programmed;
    total += end;
  }
  std::filesystem::remove_all(folder);
  ::unsetenv("XDG_CONFIG_HOME");
  const double n = double(state.iterations());
  const double kib = double(size) / 1024.0;
  state.counters["connect_ms"] = connect / n;
  state.counters["erase_ms"] = erase / n;
  state.counters["program_ms"] = program / n;
  state.counters["verify_ms"] = verify / n;
  state.counters["program_ms_per_KiB"] = program / n / kib;
  state.counters["verify_ms_per_KiB"] = verify / n / kib;
  state.counters["job_s"] = total / n / 1000.0;
  state.counters["floor_ms"] = floor / n;
  state.counters["requests_after_connect"] = requests / n;
  state.counters["core_ms_after_connect"] = coreMs / n;
  state.counters["core_cpu_us_per_KiB"] = coreCpuMs * 1000.0 / n / kib;
  state.counters["after_connect_vs_floor"] = floor > 0 ? (total - connect) / floor : 0;
}

// The emulated core and the adapter work on threads of their own: real time.
BENCHMARK(BM_HeadlessJob)
    ->ArgName("KiB")
    ->Arg(64)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
