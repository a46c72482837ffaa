#include "flows/session.hpp"

#include <filesystem>

#include "config/config.hpp"
#include "flows/flow_texts.hpp"
#include "flows/program.hpp"
#include "flows/region_transfer.hpp"
#include "platform/ui/string_ids.hpp"

namespace quillon::flows {
namespace {

// The algorithm's function code of a plain read, as the connect reads.
constexpr uint32_t kReadFunction = 4;

std::filesystem::path AlgorithmFile(const CAppConfig_All* settings, std::string CAppConfig_All::*key) {
  return std::filesystem::path(ExeRelativeToAbsolute(settings ? settings->*key : std::string()));
}

}  // namespace

void ResetChip(CICE& ice, ResetKind kind) { ice.MCU_RESET(kind == ResetKind::Hardware ? 1 : 2, 0, 0, 0); }

std::vector<uint8_t> ReadChipMemory(CICE& ice, uint32_t address, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  ice.MCU_RESET(0, 0, 0, 0);
  if (size) ice.ReadFlashBuffer(address, bytes.data(), size);
  return bytes;
}

void EraseWholeChip(CICE& ice, const ResetRequest& reset, FlowEvents& events) {
  ice.MCU_RESET(reset.method, reset.type, reset.value, reset.extra);
  events.Post(kCodeWriteConfig, 30);
  ice.Erase_FlashChip(0, nullptr, 0);
}

TargetState WatchTarget(CICE& ice) {
  try {
    if (!ice.IsTargetConnected()) return ice.IsOpen() ? TargetState::Gone : TargetState::AdapterGone;
  } catch (const CICEException&) {
  }
  return TargetState::Present;
}

LinkState RefreshLink(CICE& ice, uint32_t clockKHz, uint32_t voltageMv, bool power) {
  LinkState s;
  s.firmwareVersion = ice.GetAdapterInfo(SessionSettings{}.buildNumber);
  ice.SetClockAndPower(clockKHz, voltageMv, power);
  s.targetAnswers = ice.IsTargetConnected();
  return s;
}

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
  if (!t.ReadRegion(r->base, r->size, r->pageSize, bytes.data(), {0, r->size}, kCodeRead, false, "the chip"))
    return {};
  bytes.resize(r->size);
  return bytes;
}

void Session::Reset(ResetKind kind) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  ResetChip(*ice, kind);
}

std::vector<uint8_t> Session::ReadMemory(uint32_t address, uint32_t size) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  return ReadChipMemory(*ice, address, size);
}

void Session::EraseWholeChip(const ResetRequest& reset, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  flows::EraseWholeChip(*ice, reset, events);
}

}  // namespace quillon::flows
