#include "flows/session.hpp"

#include <algorithm>
#include <list>
#include <filesystem>

#include "catalogue/family_facts.hpp"
#include "catalogue/lookup.hpp"
#include "config/config.hpp"
#include "drivers/family_adapters.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/flow_texts.hpp"
#include "flows/kprom_gate.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan_executor.hpp"
#include "flows/program.hpp"
#include "flows/region_transfer.hpp"
#include "flows/spi_flash.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The algorithm's function code of a plain read, as the connect reads.
constexpr uint32_t kReadFunction = 4;

std::filesystem::path AlgorithmFile(const std::function<std::string(const std::string&)>& resolve,
                                    const CAppConfig_All* settings, std::string CAppConfig_All::*key) {
  // A series without such a file names no key for it.
  const std::string setting = settings && key ? settings->*key : std::string();
  if (resolve && !setting.empty()) return std::filesystem::path(resolve(setting));
  return std::filesystem::path(ExeRelativeToAbsolute(setting));
}

using M0Target = drivers::FamilyTarget<CICE_M0_Cache>;
using M4Target = drivers::FamilyTarget<CICE_M4_Cache>;

constexpr uint32_t kWazrelDebugPortFamily = 0x0505u;

template <template <class> class Flash, class Target, class... View>
uint32_t ReadIds(CICE* ice, uint32_t ucid[4], View... view) {
  auto* t = dynamic_cast<Target*>(ice);
  if (!t) throw CICEException("Select ICE error");
  Flash<Target> flash(t, view...);
  const uint32_t did = flash.ReadDeviceId();
  if (ucid) {
    try {
      flash.ReadUniqueCustomerId(ucid);
    } catch (const CICEException&) {
      std::fill(ucid, ucid + 4, 0xFFFFFFFFu);  // no customer id: the catalogue's name stays
    }
  }
  return did;
}

}  // namespace

const char* DetectionAdapterFamily(uint32_t seriesId) {
  // The family whose adapter class the chips of a series take is a chip fact.
  const catalogue::FamilyFacts* f = catalogue::DetectionFacts(seriesId);
  return f ? f->family.data() : nullptr;
}

DetectionLink::DetectionLink(Claim claim, uint32_t voltageMv) : claim_(std::move(claim)), voltageMv_(voltageMv) {}

DetectionLink::~DetectionLink() = default;

bool DetectionLink::Failed() {
  adapterInfo = 0;
  if (owner.IsClaimed()) owner.Release();
  return false;
}

bool DetectionLink::Open(uint32_t seriesId) {
  if (ice) {
    ice->Close();
    ice.reset();
  }
  // The generic Cortex link has no family of its own.
  if (seriesId == kGenericCortex) ice = std::make_unique<CICE_M4>();
  if (const char* family = DetectionAdapterFamily(seriesId)) ice = drivers::NewFamilyAdapter(family);
  if (!ice) return false;
  bool resetDone = false;
  try {
    ice->Open(0);
    const int claim = claim_ ? claim_(ice.get(), &owner) : kClaimNone;
    if (claim == kClaimCancelled) cancelled = true;
    if (claim != kClaimChosen) return Failed();
    owner.Claim();
    if (!owner.IsClaimed()) {
      owner.ClearAdapterId();
      return Failed();
    }
    uint32_t held = 0;
    if (!owner.GetAdapterIdHeld(&held) || held != ice->GetAdapterId()) throw CICEException("Select ICE error");
    ice->ReleaseOtherDevices();
    adapterInfo = ice->GetAdapterInfo(SessionSettings{}.buildNumber);

    switch (seriesId) {
      case kWazrelSeries:
        ice->SetClockAndPower(500, voltageMv_, true);
        ice->MCU_RESET(1, 5, 0, 0);
        deviceId = ice->Get_DeviceID(0);
        if ((deviceId >> 16) == kWazrelDebugPortFamily) return true;
        return Failed();  // a Cortex-M debug port (0x2BA01477) or another: not this series
      case k8051Series: {
        ice->SetClockAndPower(1000, voltageMv_, true);
        ice->MCU_RESET(0, 5, 0, 0);
        ice->MCU_RESET(5, 5, 0, 0);
        deviceId = ice->Get_DeviceID(0);
        const auto id = static_cast<uint16_t>(deviceId & 0xFFFF);
        // The product id tells apart the parts of two series that share a
        // device id (the series' own connect reads it the same way).
        productId = 0;
        try {
          productId = ice->Get_DeviceID(2);
        } catch (const CICEException&) {
        }
        ice->MCU_RESET(6, 5, 0, 0);
        ice->MCU_RESET(0, 4, 1, 0);
        if (FindPartRecord8051(id, nullptr)) return true;
        return Failed();
      }
      default: {
        ice->SetClockAndPower(500, voltageMv_, true);
        static constexpr int kResets[][4] = {{0, 0, 0, 0}, {1, 2, 0, 0}, {1, 2, 0x100, 0}, {1, 2, 0x10000, 0}};
        for (const auto& r : kResets) {
          try {
            ice->MCU_RESET(r[0], r[1], r[2], r[3]);
            resetDone = true;
            break;
          } catch (const CICEException&) {
          }
        }
        break;
      }
    }
    if (!ice->IsOpen()) return Failed();
  } catch (const CICEException&) {
    return Failed();
  }
  if (ice && resetDone) return true;
  return Failed();
}

void DetectionLink::Close() {
  ice.reset();
  adapterInfo = 0;
  owner.Release();
}

int DetectionLink::CoreType() {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  return ice->GetCoreType();
}

uint32_t DetectionLink::ReadWord(uint32_t address, bool hideBp) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  return ice->ReadMemWord(address, hideBp);
}

uint32_t DetectionLink::ReadChipIds(ChipIdSource source, uint32_t ucid[4]) {
  switch (source) {
    case ChipIdSource::Tavrel:
      return ReadIds<CFlash_Tavrel, M0Target>(ice.get(), ucid);
    case ChipIdSource::Axmoor:
      return ReadIds<CFlash_Axmoor, M0Target>(ice.get(), ucid);
    case ChipIdSource::Jozrek:
      return ReadIds<CFlash_Jozrek, M4Target>(ice.get(), ucid);
    case ChipIdSource::Vizmar:
      return ReadIds<CFlash_Vizmar, M4Target>(ice.get(), ucid);
    case ChipIdSource::Azkelor:
      return ReadIds<CFlash_Azkelor, M0Target>(ice.get(), ucid);
    case ChipIdSource::Tazren:
      return ReadIds<CFlash_Tazren_Fozrel, M0Target>(ice.get(), ucid);
    case ChipIdSource::Novrix:
      return ReadIds<drivers::CFlash_Novrix, M4Target>(ice.get(), ucid, true);
    case ChipIdSource::NovrixNonSecure:
      return ReadIds<drivers::CFlash_Novrix, M4Target>(ice.get(), ucid, false);
  }
  throw CICEException("Select ICE error");
}

void ResetChip(CICE& ice, ResetKind kind) { ice.MCU_RESET(kind == ResetKind::Hardware ? 1 : 2, 0, 0, 0); }

std::vector<uint8_t> ReadChipMemory(CICE& ice, uint32_t address, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  ice.MCU_RESET(0, 0, 0, 0);
  if (size) ice.ReadFlashBuffer(address, bytes.data(), size);
  return bytes;
}

void EraseWholeChip(CICE& ice, const ResetRequest& reset, FlowEvents& events,
                    const std::vector<uint32_t>& configWords) {
  ice.MCU_RESET(reset.method, reset.type, reset.value, reset.extra);
  events.Post(ProgressEvent::WriteConfigPercent, 30);
  if (configWords.empty()) return ice.Erase_FlashChip(0, nullptr, 0);
  ice.Erase_FlashChip(static_cast<uint32_t>(configWords.size()), configWords.data(), 0);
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

void ApplyAlgorithmPlacement(const CAppConfig_All& c, const FamilyKeys& k, FamilyDescription& d) {
  if (!k.ramAddress) return;
  if (const uint32_t base = c.*k.ramAddress) d.ramBase = base;
  if (k.ramSize && c.*k.ramSize > 0) d.ramSize = static_cast<uint32_t>(c.*k.ramSize);
  if (k.stackSize && c.*k.stackSize > 0) d.stackSize = static_cast<uint32_t>(c.*k.stackSize);
  if (k.randomStackSize && c.*k.randomStackSize > 0) d.randomStackSize = static_cast<uint32_t>(c.*k.randomStackSize);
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
  AdapterInfo opened;
  const OpenResult r = OpenAdapterSession(raw, fresh, owner, s, hooks, events, &opened);
  if (r == OpenResult::Opened) {
    ice.reset(raw);
    std::lock_guard lock(openAdapterMutex_);
    openAdapter_ = opened;
  } else {
    delete raw;
  }
  if (info) *info = std::move(opened);
  return r;
}

void Session::Release(bool programmed, bool powerOff) {
  if (!ice) return;
  if (!series.hooks.release) return ReleaseTarget(*ice, description, programmed, powerOff);
  series.hooks.release(*ice, programmed);
  if (powerOff) {
    const ResetRequest& r = description.powerOffReset;
    try {
      ice->MCU_RESET(r.method, r.type, r.value, r.extra);
    } catch (const CICEException&) {
    }
  }
}

void Session::Close(CICEGlobalMutex& owner) {
  algorithms = {};
  CloseAdapterSession(ice.get(), owner);
  ice.reset();
  std::lock_guard lock(openAdapterMutex_);
  openAdapter_.reset();
}

bool Session::Probe(uint32_t voltageMv, bool power) {
  if (!ice || !ice->IsOpen()) QFLOW_FAIL(IDS_NO_USB_LINK, 1);
  if (series.hooks.probe) return series.hooks.probe(*ice, settings, voltageMv, power);
  if (searchStartKHz)
    description.connectClockKHz = *searchStartKHz;
  else if (series.hooks.searchClock && series.hooks.searchStart && settings)
    description.connectClockKHz = series.hooks.searchStart(settings->*series.hooks.searchClock);
  WatchReset keyed;
  if (series.hooks.watchReset) ReadSettings([&] { keyed = series.hooks.watchReset(settings); });
  return ProbeTarget(*ice, description, voltageMv, clockKHz, power, keyed);
}

TargetAnswer Session::TargetPresent() {
  if (!ice) return TargetAnswer::Gone;
  if (series.hooks.targetPresent) return series.hooks.targetPresent(*ice, settings);
  return ice->IsTargetConnected() ? TargetAnswer::Present : TargetAnswer::Gone;
}

void Session::ResetBeforeWholeRead() {
  if (!ice || !description.wholeReadProbeReset) return;
  const ResetRequest& r = *description.wholeReadProbeReset;
  try {
    ice->MCU_RESET(r.method, r.type, r.value, r.extra);
  } catch (const CICEException&) {
  }
}

bool Session::LinkLost() const { return ice && ice->GetLastCmdError() == -1; }

void Session::ReadSettings(const std::function<void()>& read) const {
  if (settingsLock)
    settingsLock(read);
  else
    read();
}

void Session::LoadAlgorithms() {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  // A series without settings keys (the voice chips load their algorithm per
  // region) has no algorithm files of its own.
  if (!series.keys) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  // Where the block places the algorithms, as it says now (an engine that
  // places them itself: there, once).
  if (!(placement && placement(description)) && settings) ApplyAlgorithmPlacement(*settings, *series.keys, description);
  if (const std::optional<AlgorithmImages> own = images ? images(std::nullopt) : std::nullopt) {
    LoadAlgorithmFiles(*ice, algorithms, description.randomAlgorithmFile ? own->random : std::filesystem::path(),
                       own->flash);
    return;
  }
  LoadAlgorithmFiles(*ice, algorithms,
                     description.randomAlgorithmFile
                         ? AlgorithmFile(algorithmPath, settings, series.keys->algorithmRandom)
                         : std::filesystem::path(),
                     AlgorithmFile(algorithmPath, settings, series.keys->algorithm));
}

void Session::LoadVariantFiles(CICE& chip, const VariantAlgorithms& v, bool nonSecure) {
  // An engine that names the images itself names those of the chip's side.
  if (const std::optional<AlgorithmImages> own = images ? images(nonSecure) : std::nullopt)
    return LoadAlgorithmFiles(chip, algorithms, own->random, own->flash);
  LoadAlgorithmFiles(chip, algorithms, AlgorithmFile(algorithmPath, settings, v.algorithmRandom),
                     AlgorithmFile(algorithmPath, settings, v.algorithm));
}

ConnectResult Session::Connect(ChipLayout& into, const ConnectOptions& options, FlowEvents& events,
                               ReadBackBuffers* readBack) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  // A chip the adapter programs itself is connected by its family alone.
  if (series.hooks.connect) return series.hooks.connect(*ice, settings, into, options, events, readBack);
  // A connect that only identifies the chip reads no algorithm file, unless
  // the chip tells what it is only to its flash algorithm.
  const bool withAlgorithms = !options.identifyOnly || description.identifyByAlgorithm;
  nonSecureFilesFailed = false;
  if (withAlgorithms) LoadAlgorithms();
  FamilyDescription d = description;
  if (series.hooks.openDebug) ReadSettings([&] { d.openDebug = series.hooks.openDebug(settings); });
  if (series.hooks.connectUnlock) ReadSettings([&] { d.connectUnlock = series.hooks.connectUnlock(settings); });
  if (series.hooks.wholeReadAround && settings && (options.readBack || description.readAroundProbe))
    ReadSettings([&] { d.wholeReadAround = series.hooks.wholeReadAround(*settings); });
  if (series.hooks.lookupBank1 && settings) ReadSettings([&] { d.lookupBank1 = settings->*series.hooks.lookupBank1; });
  if (withAlgorithms && !series.variants.empty() && description.placeAlgorithms) {
    // A chip that runs another variant's images tells so before it is
    // identified: they are loaded before the first download.
    d.placeAlgorithms = [this, place = description.placeAlgorithms](CICE& chip) {
      AlgorithmPlace p = place(chip);
      if (p.refusal.empty())
        for (const VariantAlgorithms& v : series.variants)
          if (p.variant && p.variant == v.variant) {
            nonSecureFilesFailed = !p.secure;
            LoadVariantFiles(chip, v, !p.secure);
            nonSecureFilesFailed = false;
            algorithms.stackSize = v.stackSize;
          }
      return p;
    };
  }
  if (withAlgorithms && !series.variants.empty()) {
    // A part variant with algorithms of its own: once it is identified, both
    // runners are loaded again before anything is downloaded.
    d.identify = [this, identify = description.identify](CICE& chip, const FamilyDescription& desc, ChipLayout& out) {
      IdentifyResult id = identify(chip, desc, out);
      if (id.identity != Identity::Belongs) return id;
      for (const VariantAlgorithms& v : series.variants)
        if (out.record.variant == v.variant) {
          nonSecureFilesFailed = out.nonSecureOnly;
          LoadVariantFiles(chip, v, out.nonSecureOnly);
          nonSecureFilesFailed = false;
          algorithms.stackSize = v.stackSize;
        }
      return id;
    };
  }
  if (withAlgorithms && series.hooks.partAlgorithm) {
    // A part with an image of its own: loaded once the part is known, before
    // anything is downloaded.
    d.identify = [this, identify = d.identify, part = series.hooks.partAlgorithm](
                     CICE& chip, const FamilyDescription& desc, ChipLayout& out) {
      IdentifyResult id = identify(chip, desc, out);
      if (id.identity != Identity::Belongs) return id;
      const std::string file = part(out);
      if (!file.empty())
        LoadAlgorithmFiles(chip, algorithms, AlgorithmFile(algorithmPath, settings, series.keys->algorithmRandom),
                           AlgorithmFile(algorithmPath, settings, series.keys->algorithm).parent_path() / file);
      return id;
    };
  }
  using BoardCheck = FamilyHooks::BoardAlgorithmCheck;
  if (options.boardJob && series.hooks.spiFlash && series.hooks.boardAlgorithmCheck != BoardCheck::None) {
    // The board flash's algorithm is chosen by the part and the job's interface.
    auto check = [this, job = options.boardJob](CICE& chip, const ChipLayout& layout) {
      const SpiFlashAccess access = SpiFlashAccessOf(*job, layout);
      CAxf_M0 runner(&chip);
      if (access.algorithm.empty() || !runner.LoadFile(access.algorithm.string()))
        QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 0);
    };
    if (series.hooks.boardAlgorithmCheck == BoardCheck::BeforeConnect)
      check(*ice, into);
    else
      d.connectCheck = check;
  }
  if (description.attemptAsksAdapter && !options.adapterTold) {
    // What each attempt hears of the adapter is what the session knows of it.
    ConnectOptions o = options;
    o.adapterTold = [this](uint32_t firmware, uint8_t pro) {
      std::lock_guard lock(openAdapterMutex_);
      if (!openAdapter_) return;
      openAdapter_->firmwareVersion = firmware;
      openAdapter_->pro = pro;
    };
    return ConnectTarget(*ice, d, algorithms, into, clockKHz, o, events, readBack);
  }
  return ConnectTarget(*ice, d, algorithms, into, clockKHz, options, events, readBack);
}

FamilyDescription Session::RunDescription() {
  FamilyDescription d = description;
  if (series.hooks.operationUnlock) ReadSettings([&] { d.operationUnlock = series.hooks.operationUnlock(settings); });
  return d;
}

ProgramOutcome Session::Program(const ProgramRequest& request, ChipLayout& chip, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  ProgramOutcome out = ProgramChip(*ice, RunDescription(), algorithms, chip, request, events);
  chip = out.layout;
  return out;
}

FamilyRun& Session::FamilySteps() {
  if (!familySteps_) familySteps_ = series.hooks.run ? series.hooks.run() : nullptr;
  if (!familySteps_) familySteps_ = std::make_unique<FamilyRun>();
  return *familySteps_;
}

void Session::ChipConnected(const FamilyJob& job, const ChipLayout& chip, bool readAll, FlowEvents& events) {
  FamilyConnectContext connect{*this, job, chip, readAll, events};
  FamilySteps().Connected(connect);
}

namespace {

// The run's events as the plan sees them: each verify also goes to the
// family's own steps.
class RunEvents final : public FlowEvents {
 public:
  RunEvents(FlowEvents& inner, FamilyRun& steps, FamilyRunContext& run) : inner_(inner), steps_(steps), run_(run) {}
  void Post(ProgressEvent event, uint32_t value) override { inner_.Post(event, value); }
  Answer Ask(const std::string& text, Buttons buttons, Icon icon) override { return inner_.Ask(text, buttons, icon); }
  bool Stopped() override { return inner_.Stopped(); }
  void Trace(const std::string& text) override { inner_.Trace(text); }
  std::optional<std::array<uint32_t, 3>> AskKey(int triesLeft) override { return inner_.AskKey(triesLeft); }
  std::optional<std::array<uint32_t, 4>> AskDpmPassword(bool secure) override { return inner_.AskDpmPassword(secure); }
  void Verified(const VerifyResult& result) override {
    inner_.Verified(result);
    steps_.Verified(run_, result);
  }
  void Programming(int kind) override { inner_.Programming(kind); }
  void Erasing() override { inner_.Erasing(); }

 private:
  FlowEvents& inner_;
  FamilyRun& steps_;
  FamilyRunContext& run_;
};

}  // namespace

ProgramOutcome Session::Program(const FamilyJob& job, const ChipLayout& chip, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  failedRun.reset();
  PlannedJob p = PlanJob(series, description, job, chip);
  // What the family's settings add to a program run (request blocks, the
  // boundary word, the CONFIG words a side cannot reach taken out) joins the
  // request here, once, before anything is planned; a refused choice ends the
  // run with its text before the chip is touched.
  if (series.hooks.settingsWrites && settings && job.action == JobAction::Program)
    series.hooks.settingsWrites(*settings, p.layout, job, p.request.options);
  FamilyRun& steps = FamilySteps();
  FamilyRunContext run{*this, job, chip, p.layout, p.request, events};
  // The family's files are read and its records added before anything is
  // planned: a file that does not load touches nothing.
  steps.Prepare(run);
  ProgramOptions options = p.request.options;
  if (!options.algorithmPage && algorithms.flash)
    if (const auto* device = algorithms.flash->GetFlashDevice()) options.algorithmPage = device->szPage;
  // The regions on ports of their own get their port; their steps lead the plan.
  std::list<SpiFlashPort> spi;
  PortMap ports;
  for (const int kind : {static_cast<int>(kRegionExternalFlash), static_cast<int>(kRegionExternalFlash1)}) {
    if (PortOfKind(kind) != PortKind::SpiFlash || std::none_of(p.request.images.begin(), p.request.images.end(),
                                                               [kind](const RegionImage& r) { return r.kind == kind; }))
      continue;
    SpiFlashAccess access = SpiFlashAccessOf(job, p.layout, kind);
    steps.ShapeSpiFlash(run, access);
    p.layout.regions.push_back(SpiFlashRegion(access));
    PortRegion region;
    region.kind = kind;
    region.eraseUnit = access.eraseUnit;
    region.pageSize = access.pageSize;
    region.eraseLength = access.eraseLength;
    region.eraseDevice = access.eraseDevice;
    region.verify = access.verify;
    region.blankCheckImage = access.blankCheckImage;
    // A family that keeps what its erase units hold around an image keeps it
    // on the board's flash as well: its sectors are larger than its pages.
    region.keepAround = access.keepAround || description.program.keepEraseUnitEdges;
    // The job's own choices for the board's SPI flash, for the device they name.
    const bool jobs = job.spiFlash && job.spiFlash->kind == kind;
    if (jobs) {
      region.erase = job.spiFlash->erase;
      region.compare = job.spiFlash->verify;
    }
    options.portRegions.push_back(region);
    if (jobs) CheckSpiFlashOutput(job.spiFlash->outputFile, job.spiFlash->inputs);
    ports[kind] = &spi.emplace_back(*ice, description, algorithms, std::move(access));
  }
  // A chip the adapter programs by its own commands: every region is on a port.
  std::vector<FamilyHooks::ChipPort> chipPorts;
  if (series.hooks.chipPorts) {
    chipPorts = series.hooks.chipPorts(*ice, settings, p.layout);
    for (const FamilyHooks::ChipPort& c : chipPorts) {
      ports[c.kind] = c.port.get();
      PortRegion region;
      region.kind = c.kind;
      region.eraseUnit = c.eraseUnit;
      region.pageSize = c.pageSize;
      options.portRegions.push_back(region);
    }
  }
  // Only regions on their own ports, and nothing the chip's flash takes: the
  // chip is left as it is.
  options.leaveChip = !options.portRegions.empty() &&
                      std::all_of(p.request.images.begin(), p.request.images.end(),
                                  [&](const RegionImage& r) { return ports.count(r.kind) != 0; }) &&
                      !options.config && options.areas.empty() && !options.serialNumber &&
                      options.regionSetUp.empty() && options.xomSettings.empty() && !options.spromLastByte &&
                      options.lastBytes.empty();
  // Every range is checked before anything is erased, the SPI flash's too.
  ProgramPlan plan = PlanProgram(description, p.layout, p.request.images, options);
  auto stopped = [&chip] {
    ProgramOutcome out;
    out.layout = chip;
    return out;
  };
  run.ports = &ports;
  try {
    const RunNext next = steps.BeforePlan(run, plan);
    if (next == RunNext::Stop) return stopped();
    ProgramOutcome out;
    if (next == RunNext::Plan) {
      RunEvents planEvents(events, steps, run);
      out = flows::RunPlan(*ice, RunDescription(), algorithms, plan, planEvents, ports);
    } else {
      out.completed = true;
      out.layout = p.layout;
    }
    out.verifySkipped =
        out.completed && job.action == JobAction::Program && job.program && job.verify && !options.verify;
    const ChipLayout ran = out.layout;
    run.ran = &ran;
    out.placedRegions = ran.regions;
    out.layout = ChipAfterRun(chip, p.request.options, out, description, series.hooks.chipFollowsRun);
    steps.AfterPlan(run, out);
    if (out.completed && job.spiFlash && !job.spiFlash->outputFile.empty())
      if (const auto read = out.readBack.find(job.spiFlash->kind); read != out.readBack.end())
        SaveSpiFlashReadBack(job.spiFlash->outputFile, read->second, events);
    return out;
  } catch (const CICEException&) {
    ChipLayout after = chip;
    // What the family reads of the chip now may fail as well: the run's own
    // failure is the one told.
    try {
      steps.Failed(run, after);
    } catch (const CICEException&) {
    }
    failedRun = std::move(after);
    throw;
  }
}

Session::OfflineOutcome Session::CreateOffline(const FamilyJob& job, const ChipLayout& chip, const ChipLayout& part,
                                               std::string& workText, FlowEvents& events,
                                               const std::function<void()>& adapterCheck,
                                               const std::function<void()>& planned) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  // A series without an image layout writes nothing rather than an image the
  // adapter would run wrongly.
  if (!series.hooks.planOffline || !series.family || !series.keys)
    throw CICEException("Offline images of this series are not supported yet.", 1);
  // A password the image cannot keep whole is refused before the chip is reset
  // or asked for its key, and before the adapter is touched.
  if (job.offline.usePassword && !job.offline.imageFile) OfflineImagePassword(job.offline.password);
  // The chip is not where the image assumes it when its reset fails: the
  // build fails with the adapter's error.
  if (series.hooks.offlineResetsChip) ice->ChipReset();
  if (adapterCheck) adapterCheck();
  const FamilyKeys& k = *series.keys;
  const JobOffline& o = job.offline;
  // A part variant with images of its own puts those into the image (the
  // connected chip's, else the part the window chose).
  const char variant = chip.productId != 0 || chip.partCode != 0 ? chip.record.variant
                       : part.record.variant                     ? part.record.variant
                                                                 : o.variant;
  const VariantAlgorithms* own = nullptr;
  for (const VariantAlgorithms& v : series.variants)
    if (variant && v.variant == variant && v.inOfflineImage) own = &v;
  CAxf_M0 random(ice.get()), flash(ice.get());
  // Chips the adapter programs by its own commands take no algorithm along.
  const bool algorithmsGo = !series.hooks.chipPorts || series.hooks.offlineAlgorithms;
  if (algorithmsGo &&
      (!random.LoadFile(AlgorithmFile(algorithmPath, settings, own ? own->algorithmRandom : k.algorithmRandom)) ||
       !flash.LoadFile(AlgorithmFile(algorithmPath, settings, own ? own->algorithm : k.algorithm))))
    QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
  OfflineBuild b;
  b.series = &series;
  b.description = &description;
  b.settings = settings;
  b.job = &job;
  b.ice = ice.get();
  b.generation = ice->Get_PortState();
  b.imageFile = o.imageFile;
  // Only the first two generations read image files.
  if (o.imageFile && b.generation != 1 && b.generation != 2) QFLOW_FAIL(IDS_CREATE_OFFLINE_US_FILE_FAIL, 1);
  PlannedJob p = PlanJob(series, description, job, chip, false);
  b.chip = std::move(p.layout);
  b.request = std::move(p.request);
  b.chipRead = chip.productId != 0;
  b.part = part;
  b.connected = chip;
  if (description.kprom) b.kpromKey = description.kprom->accepted;
  b.steps = &FamilySteps();
  OfflineCommonInput& c = b.common;
  c.usePassword = o.usePassword;
  c.password = o.password;
  c.limit = o.limit;
  c.limitCount = o.limitCount;
  c.voltageMv = o.voltageMv;
  c.random = algorithmsGo ? &random : nullptr;
  c.flash = algorithmsGo ? &flash : nullptr;
  c.stackSize = own && own->stackSize ? own->stackSize : o.stackSize;
  c.randomStackSize = o.randomStackSize;
  // An image that leaves the chip's KPROM in place takes the connected chip's key along.
  c.kpromGate = [this, &chip, &events](const std::function<bool(uint32_t)>& needed) {
    if (!algorithms.Loaded()) LoadAlgorithms();
    return TakeOfflineKpromKey(*ice, description, algorithms, chip, needed, events);
  };
  OfflinePlan plan = series.hooks.planOffline(b);
  if (planned) planned();
  plan.target.workText = workText;
  plan.target.verify = o.verify;
  if (o.imageFile) plan.target.file = o.folder / ImageFileName(b.generation);
  OfflineWriteResult written = WriteOfflineImage(*ice, plan.image, plan.target, plan.scrambleKey, events);
  OfflineOutcome out;
  out.completed = written.completed;
  if (!written.completed) return out;
  out.file = plan.target.file;
  // A file is read back as a download is: its regions and CONFIG words become
  // the adapter data the window shows.
  out.readBack = std::move(written.readBack);
  out.config = b.request.options.config;
  out.configWords = OfflineConfigWords(series.family->offlineTable(), plan.image.info.data());
  if (o.imageFile) return out;
  workText = plan.target.newPassword;
  out.passwordRefused = written.passwordRefused;
  return out;
}

OfflineReadResult Session::ReadOfflineData(std::string& workText, uint32_t pageSize, const PasswordPrompt& prompt,
                                           FlowEvents& events, const std::function<void(const std::string&)>& showPane,
                                           const std::function<void(OfflineReadResult&)>& handOver) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  if (!series.family) throw CICEException("The session has no family record.", 1);
  OfflineReader reader{*ice,
                       series.family->offlineTable(),
                       static_cast<int>(series.seriesId),
                       ice->GetFirmwareVersion(),
                       pageSize,
                       workText,
                       prompt,
                       events,
                       showPane,
                       static_cast<int>(displaySeriesId)};
  reader.handOver = handOver;
  return ReadAdapterOfflineData(reader);
}

std::string Session::OfflineInfoText(std::string& workText, uint32_t pageSize, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  if (!series.family) throw CICEException("The session has no family record.", 1);
  OfflineReader reader{*ice,
                       series.family->offlineTable(),
                       static_cast<int>(series.seriesId),
                       ice->GetFirmwareVersion(),
                       pageSize,
                       workText,
                       nullptr,
                       events,
                       nullptr,
                       static_cast<int>(displaySeriesId)};
  return FormatOfflineInfo(reader);
}

PortKind Session::PortOfKind(int kind) const {
  if (series.family)
    for (const RegionRow& r : series.family->portRegions)
      if (r.kind == kind) return r.port;
  return PortKind::Algorithm;
}

SpiFlashAccess Session::SpiFlashAccessOf(const FamilyJob& job, const ChipLayout& chip, int kind) const {
  SpiFlashAccess access;
  if (kind != kRegionExternalFlash) {
    const auto device = series.hooks.boardDevices.find(kind);
    if (device == series.hooks.boardDevices.end() || !device->second)
      throw CICEException("The chip's family reaches no such board device.", 1);
    access = device->second(settings, chip, job);
  } else {
    if (!series.hooks.spiFlash) throw CICEException("The chip's family reaches no SPI flash.", 1);
    access = series.hooks.spiFlash(settings, chip, job);
  }
  access.kind = kind;
  if (!access.ramSize) access.ramSize = chip.ramSize;
  if (job.spiFlash && job.spiFlash->kind == kind) {
    const JobSpiFlash& s = *job.spiFlash;
    if (!s.algorithm.empty()) access.algorithm = s.algorithm;
    if (s.eraseLength) access.eraseLength = s.eraseLength;
    if (s.verify) access.verify = access.verify && *s.verify;
  }
  return access;
}

RegionLayout SpiFlashRegion(const SpiFlashAccess& access) {
  // Addresses count from the flash's first byte; the port refuses what lies past its end.
  return RegionLayout{access.kind, 0, access.reach ? access.reach : 0xFFFFFFFFu, access.pageSize};
}

std::vector<uint8_t> Session::ReadSpiFlash(const FamilyJob& job, const ChipLayout& chip, FlowEvents& events,
                                           uint32_t from, int kind, uint32_t span, uint32_t* flashSize) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  SpiFlashPort port(*ice, description, algorithms, SpiFlashAccessOf(job, chip, kind));
  struct Closing {
    SpiFlashPort& port;
    ~Closing() { port.Close(); }
  } closing{port};
  const uint32_t size = port.Open();
  if (!size) throw CICEException("The SPI flash does not tell its size: nothing to read whole.", 1);
  if (flashSize) *flashSize = size;
  if (from >= size) QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
  if (span > size - from) QFLOW_FAIL(IDS_EXCEED_EXTSTORAGE, 1);
  const uint32_t length = span ? span : size - from;
  std::vector<uint8_t> bytes(length, 0xFF);
  RegionTransfer t(port, description, events);
  port.Begin(PortWork::Read);
  if (!t.ReadRegion(from, length, port.Access().pageSize, bytes.data(), {0, length}, ProgressEvent::ReadPercent, false,
                    "SPI flash"))
    return {};
  port.End(PortWork::Read, false);
  return bytes;
}

ProgramOutcome Session::RunPlan(const ProgramPlan& plan, FlowEvents& events, const PortMap& ports) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  return flows::RunPlan(*ice, RunDescription(), algorithms, plan, events, ports);
}

std::string Session::EraseChipRefusal(const ChipLayout& chip) const {
  if (series.hooks.noChipErase) return series.hooks.noChipErase;
  if (!series.hooks.eraseChipRefusal || chip.productId == 0) return {};
  return series.hooks.eraseChipRefusal(chip);
}

EraseResult Session::EraseChip(uint32_t voltageMv, uint32_t ramSize, FlowEvents& events, bool power,
                               bool untilStopped) {
  // Refused before the adapter is told anything.
  if (series.hooks.noChipErase) throw CICEException(series.hooks.noChipErase, 1);
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  if (series.hooks.eraseChip) return series.hooks.eraseChip(*ice, voltageMv, power, events, untilStopped);
  if (description.eraseRamFromSettings) {
    if (!(placement && placement(description)) && settings && series.keys)
      ReadSettings([&] { ApplyAlgorithmPlacement(*settings, *series.keys, description); });
    ramSize = 0;
  }
  return EraseLockedChip(*ice, description, voltageMv, clockKHz, &algorithms, ramSize, events, &layout, power,
                         untilStopped);
}

std::vector<uint8_t> Session::ReadRegion(int kind, const ChipLayout& chip, FlowEvents& events, uint32_t limit) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  const RegionLayout* r = RegionBounds(chip, kind);
  if (!r) throw CICEException("Region not present on this chip.", 1);
  const uint32_t size = limit && limit < r->size ? limit : r->size;
  if (series.hooks.chipPorts) {
    // A chip the adapter programs by its own commands: read through the region's port.
    for (const FamilyHooks::ChipPort& c : series.hooks.chipPorts(*ice, settings, chip)) {
      if (c.kind != r->kind) continue;
      struct Closing {
        FlashPort& port;
        ~Closing() { port.Close(); }
      } closing{*c.port};
      c.port->Open();
      RegionTransfer t(*c.port, description, events);
      std::vector<uint8_t> bytes(size, 0xFF);
      c.port->Begin(PortWork::Read);
      if (!t.ReadRegion(r->base, size, c.pageSize, bytes.data(), {0, size}, ProgressEvent::ReadPercent, false,
                        "the chip")) {
        c.port->End(PortWork::Read, true);
        return {};
      }
      c.port->End(PortWork::Read, false);
      return bytes;
    }
    throw CICEException("Region not present on this chip.", 1);
  }
  if (!algorithms.Loaded()) LoadAlgorithms();
  DownloadAlgorithms(*ice, description, algorithms, chip.ramSize, false, chip.ramBase);
  CheckAlgorithmInit(algorithms.flash->Init(0, chip.record.algoInitArg, kReadFunction));
  ScopedAxfInit uninit(algorithms.flash.get(), kReadFunction);
  RegionTransfer t(*ice, *algorithms.flash, description, algorithms.transferKey, events);
  std::vector<uint8_t> bytes((size + 3) & ~3u, 0xFF);
  if (!t.ReadRegion(r->base, size, r->pageSize, bytes.data(), {0, size}, ProgressEvent::ReadPercent, false, "the chip"))
    return {};
  bytes.resize(size);
  return bytes;
}

bool Session::ReadSpan(uint32_t address, uint32_t length, uint32_t pageSize, uint8_t* out, const Progress& progress,
                       ProgressEvent event, const std::string& what, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  if (!algorithms.flash) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  StartRunner(*algorithms.flash, address, kReadFunction, layout.record.algoInitArg);
  ScopedAxfInit uninit(algorithms.flash.get(), kReadFunction);
  RegionTransfer t(*ice, *algorithms.flash, description, algorithms.transferKey, events);
  return t.ReadRegion(address, length, pageSize, out, progress, event, false, what);
}

uint32_t Session::ReadChunk(uint32_t pageSize, FlowEvents& events) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  if (!algorithms.flash) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  return RegionTransfer(*ice, *algorithms.flash, description, algorithms.transferKey, events).Chunk(pageSize);
}

void Session::SetTargetVoltage(uint32_t voltageMv, bool power, uint32_t clock) {
  if (!ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  ice->SetClockAndPower(clock ? clock : clockKHz, voltageMv, power);
}

void Session::SwitchSupplyOff(uint32_t voltageMv) {
  if (!ice) return;
  try {
    ice->SetClockAndPower(clockKHz, voltageMv, false);
  } catch (const CICEException&) {
  }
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
  flows::EraseWholeChip(*ice, reset, events,
                        description.chipEraseWords ? description.chipEraseWords(layout) : std::vector<uint32_t>{});
}

}  // namespace quillon::flows
