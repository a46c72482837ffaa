#include "flows/session.hpp"

#include <filesystem>

#include "config/config.hpp"
#include "flows/flow_texts.hpp"
#include "flows/program.hpp"
#include "flows/region_transfer.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The algorithm's function code of a plain read, as the connect reads.
constexpr uint32_t kReadFunction = 4;

std::filesystem::path AlgorithmFile(const CAppConfig_All* settings, std::string CAppConfig_All::*key) {
  return std::filesystem::path(ExeRelativeToAbsolute(settings ? settings->*key : std::string()));
}

}  // namespace

Session::Session(FamilySeries s, const CAppConfig_All* config)
    : series(std::move(s)), description(series.description), settings(config) {}

Session::~Session() {
  // The runners talk through the adapter object: they go first.
  algorithms = {};
}

OpenResult Session::Open(CICEGlobalMutex& owner, const SessionSettings& s, const SessionHooks& hooks,
                         FlowEvents& events, AdapterInfo* info, const std::function<std::unique_ptr<CICE>()>& make) {
  if (ice) return OpenResult::Opened;
  auto fresh = [this, &make]() -> CICE* { return (make ? make() : series.hooks.newAdapter()).release(); };
  CICE* raw = fresh();
  const OpenResult r = OpenAdapterSession(raw, fresh, owner, s, hooks, events, info);
  if (r == OpenResult::Opened)
    ice.reset(raw);
  else
    delete raw;
  return r;
}

void Session::Release(bool programmed, bool powerOff) {
  if (ice) ReleaseTarget(*ice, description, programmed, powerOff);
}

void Session::Close(CICEGlobalMutex& owner) {
  algorithms = {};
  CloseAdapterSession(ice.get(), owner);
  ice.reset();
}

bool Session::Probe(uint32_t voltageMv) {
  if (!ice || !ice->IsOpen()) QFLOW_FAIL(IDS_NO_USB_LINK, 1);
  return ProbeTarget(*ice, description, voltageMv, clockKHz);
}

void Session::LoadAlgorithms() {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  LoadAlgorithmFiles(*ice, algorithms, AlgorithmFile(settings, series.keys->algorithmRandom),
                     AlgorithmFile(settings, series.keys->algorithm));
}

ConnectResult Session::Connect(ChipLayout& into, const ConnectOptions& options, FlowEvents& events,
                               ReadBackBuffers* readBack) {
  LoadAlgorithms();
  FamilyDescription d = description;
  if (!series.variants.empty()) {
    // A part variant with algorithms of its own: once it is identified, both
    // runners are loaded again before anything is downloaded.
    d.identify = [this, identify = description.identify](CICE& chip, const FamilyDescription& desc, ChipLayout& out) {
      IdentifyResult id = identify(chip, desc, out);
      if (id.identity != Identity::Belongs) return id;
      for (const VariantAlgorithms& v : series.variants)
        if (out.record.variant == v.variant)
          LoadAlgorithmFiles(chip, algorithms, AlgorithmFile(settings, v.algorithmRandom),
                             AlgorithmFile(settings, v.algorithm));
      return id;
    };
  }
  return ConnectTarget(*ice, d, algorithms, into, clockKHz, options, events, readBack);
}

ProgramOutcome Session::Program(const ProgramRequest& request, ChipLayout& chip, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  ProgramOutcome out = ProgramChip(*ice, description, algorithms, chip, request, events);
  chip = out.layout;
  return out;
}

ProgramOutcome Session::RunPlan(const ProgramPlan& plan, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  return flows::RunPlan(*ice, description, algorithms, plan, events);
}

EraseResult Session::EraseChip(uint32_t voltageMv, uint32_t ramSize, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  return EraseLockedChip(*ice, description, voltageMv, clockKHz, &algorithms, ramSize, events);
}

std::vector<uint8_t> Session::ReadRegion(int kind, const ChipLayout& chip, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  const RegionLayout* r = RegionBounds(chip, kind);
  if (!r) throw CICEException("Region not present on this chip.", 1);
  if (!algorithms.Loaded()) LoadAlgorithms();
  DownloadAlgorithms(*ice, description, algorithms, chip.ramSize, false);
  CheckAlgorithmInit(algorithms.flash->Init(0, 0, kReadFunction));
  ScopedAxfInit uninit(algorithms.flash.get(), kReadFunction);
  RegionTransfer t(*ice, *algorithms.flash, description, algorithms.transferKey, events);
  std::vector<uint8_t> bytes((r->size + 3) & ~3u, 0xFF);
  if (!t.ReadRegion(r->base, r->size, r->pageSize, bytes.data(), {0, r->size}, ProgressEvent::ReadPercent, false, "the chip"))
    return {};
  bytes.resize(r->size);
  return bytes;
}

}  // namespace quillon::flows
