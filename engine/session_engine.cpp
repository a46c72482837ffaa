#include "engine/session_engine.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"
#include "common/mfile_path.hpp"
#include "common/stream_files.hpp"
#include "config/config.hpp"
#include "engine/family_table.hpp"
#include "engine/image_file.hpp"
#include "engine/region_layouts.hpp"
#include "engine/tavrelm_profile.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/adapter_spi_port.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "platform/os/crt_random.hpp"
#include "platform/os/trace_log.hpp"

namespace quillon::engine {

namespace fs = std::filesystem;

bool NamesNoFile(const std::string& path) { return path.empty() || fs::path(path).filename().empty(); }

// The flows' events as the engine reports them: progress to the progress sink,
// texts to the log sink; a question is answered the way that changes nothing
// and its text kept as the reason of a failure; a stop request ends the flow.
namespace {
CChipProgrammerSession::ProgressTap& Tap() {
  static CChipProgrammerSession::ProgressTap tap;
  return tap;
}
}  // namespace

void CChipProgrammerSession::SetProgressTap(ProgressTap tap) { Tap() = std::move(tap); }

class CChipProgrammerSession::Events : public flows::FlowEvents {
 public:
  explicit Events(CChipProgrammerSession& engine) : engine_(engine) {}
  void Post(flows::ProgressEvent event, uint32_t value) override {
    if (const ProgressTap& tap = Tap()) tap(event, value);
    if (seen) seen(event, value);
    // How far the chip got, whoever tells the percentages.
    reached.insert(event);
    if (!progress) return;
    switch (event) {
      case flows::ProgressEvent::ErasePercent:
      case flows::ProgressEvent::ProgramPercent:
      case flows::ProgressEvent::VerifyPercent:
      case flows::ProgressEvent::ReadPercent:
      case flows::ProgressEvent::WriteConfigPercent:
        if (value <= 100 && band.second > band.first) {
          // Each phase fills its own part of the band (erase, then write,
          // then compare), and the percentage never goes back.
          const int span = band.second - band.first;
          int from = 0, to = span;
          if (!split_) {
            // one phase: the whole band
          } else if (event == flows::ProgressEvent::ErasePercent) {
            to = span / 5;
          } else if (event == flows::ProgressEvent::ProgramPercent ||
                     event == flows::ProgressEvent::WriteConfigPercent) {
            from = span / 5;
            to = span * 4 / 5;
          } else if (event == flows::ProgressEvent::VerifyPercent) {
            from = span * 4 / 5;
          }
          const int percent = band.first + from + (to - from) * static_cast<int>(value) / 100;
          if (percent > reported_) {
            reported_ = percent;
            engine_.ReportProgress(percent);
          }
        }
        break;
      default:
        break;
    }
  }
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon) override {
    lastText = text;
    // A question is declined, and the failure it leads to tells its reason:
    // the question itself offers a window's buttons, which no one here has.
    if (buttons == flows::Buttons::Ok)
      engine_.Log(text);
    else
      trace::Line("question declined: " + text);
    switch (buttons) {
      case flows::Buttons::Ok:
        return flows::Answer::Ok;
      case flows::Buttons::YesNo:
        return flows::Answer::No;
      default:
        return flows::Answer::Cancel;
    }
  }
  bool Stopped() override { return engine_.stop_.load(); }
  void Programming(int kind) override {
    // A piece of a region is about to be written: the chip no longer holds
    // what it held before the writing.
    reached.insert(flows::ProgressEvent::ProgramPercent);
    if (programming) programming(kind);
  }
  void Erasing() override {
    // An erase request goes out: a request that fails on the way may have
    // erased part of what it names before its first percentage is told.
    reached.insert(flows::ProgressEvent::ErasePercent);
  }
  void Verified(const flows::VerifyResult& result) override {
    if (verified) verified(result);
  }
  std::string lastText;
  // An operation that tells its phases itself: every event as it comes, the
  // region a piece of which is about to be written, each region compared.
  std::function<void(flows::ProgressEvent, uint32_t)> seen;
  std::function<void(int kind)> programming;
  std::function<void(const flows::VerifyResult&)> verified;
  // The part of the operation's progress the flows' percentages fill.
  std::pair<int, int> band{0, 100};
  // Whole reads and compares take the band alone.
  void Band(int from, int to, bool phases = false) {
    band = {from, to};
    split_ = phases;
    reported_ = from;
  }
  bool progress = true;  // false: a step whose percentages are not the operation's
  std::set<flows::ProgressEvent> reached;

 private:
  CChipProgrammerSession& engine_;
  int reported_ = 0;
  bool split_ = false;
};

// A program run's lines and percentages, told as the run reaches each phase:
// the erase done (after a chip erase, while the algorithm is loaded again),
// the writing begun (progress 30, rising by the bytes written up to writeTo),
// each region named as its first piece is written, and the compare begun.
class CChipProgrammerSession::PhaseLines {
 public:
  PhaseLines(CChipProgrammerSession& engine, Events& events, int writeTo)
      : engine_(engine), events_(events), writeTo_(writeTo) {
    events.progress = false;
    events.seen = [this](flows::ProgressEvent event, uint32_t value) {
      switch (event) {
        case flows::ProgressEvent::ErasePercent:
          begun_ = true;
          Erasing();
          break;
        case flows::ProgressEvent::WriteConfigPercent:
          begun_ = true;
          // The chip erase is done at 60, its algorithm loaded again at 100.
          if (value >= 60 && value < 100) {
            Erased();
            reloading_ = true;
          } else if (value >= 100) {
            reloading_ = false;
          }
          break;
        case flows::ProgressEvent::ProgramPercent:
          Writing();
          if (!regionBytes.empty())
            RegionPercent(std::min<uint32_t>(value, 100));
          else if (value <= 100)
            Percent(30 + (writeTo_ - 30) * static_cast<int>(value) / 100);
          break;
        case flows::ProgressEvent::VerifyPercent:
          Comparing();
          break;
        default:
          break;
      }
    };
    events.programming = [this](int kind) {
      begun_ = true;
      Writing();
      if (kind != lastKind_) {
        lastKind_ = kind;
        StartRegion(kind);
        if (regionLine) {
          const std::string line = regionLine(kind);
          if (!line.empty()) engine_.Log(line);
        }
      }
    };
    events.verified = [this](const flows::VerifyResult&) { Comparing(); };
  }
  ~PhaseLines() {
    events_.seen = nullptr;
    events_.programming = nullptr;
    events_.verified = nullptr;
    events_.progress = true;
  }
  PhaseLines(const PhaseLines&) = delete;
  PhaseLines& operator=(const PhaseLines&) = delete;

  std::vector<std::string> erasing;  // as the page erase starts (the algorithm loaded)
  int erasingPercent = -1;           // reported with them (-1: none)
  std::vector<std::string> erased;   // once the erase is done
  std::vector<std::string> writing;  // as the writing starts
  // The line naming a region as its first piece is written (empty: none).
  std::function<std::string(int kind)> regionLine;
  // Once the writing is done and the compare starts (null: told by the caller).
  std::function<void()> comparing;
  // Set (the bytes of each region by kind): the writing's progress goes region
  // by region in the order the run writes them, each region's share of 30 to
  // writeTo in proportion to its bytes, truncated as whole percents (so the
  // writing may end short of writeTo).
  std::map<int, uint32_t> regionBytes;
  // The writing done: the last region's share reached.
  void Written() { EndRegion(); }

  void Erasing() {
    if (erasingTold_) return;
    erasingTold_ = true;
    for (const std::string& line : erasing) engine_.Log(line);
    if (erasingPercent >= 0) Percent(erasingPercent);
  }
  void Erased() {
    if (erasedTold_) return;
    Erasing();
    erasedTold_ = true;
    for (const std::string& line : erased) engine_.Log(line);
  }
  void Writing() {
    if (writingTold_) return;
    Erased();
    reloading_ = false;
    writingTold_ = true;
    for (const std::string& line : writing) engine_.Log(line);
    Percent(30);
  }
  void Comparing() {
    if (comparingTold_) return;
    Writing();
    comparingTold_ = true;
    if (comparing) comparing();
  }
  // Between the chip erase and the writing: the algorithm is loaded again.
  bool Reloading() const { return reloading_; }
  // The run has begun to erase or write (before: it loads its algorithm).
  bool Begun() const { return begun_; }
  Events& events() { return events_; }

 private:
  void Percent(int percent) {
    if (percent <= reported_) return;
    reported_ = percent;
    engine_.ReportProgress(percent);
  }
  // A region's first piece is about to be written: its share begins where
  // the regions written before it end.
  void StartRegion(int kind) {
    EndRegion();
    const auto bytes = regionBytes.find(kind);
    if (bytes == regionBytes.end() || bytes->second == 0) return;
    uint64_t total = 0;
    for (const auto& r : regionBytes) total += r.second;
    const uint64_t span = static_cast<uint64_t>(writeTo_ - 30);
    share_ = Share{static_cast<int>(30 + written_ * span / total), static_cast<int>(bytes->second * span / total),
                   written_, bytes->second, total};
    written_ += bytes->second;
  }
  // The run's percent of all it writes, as the bytes of the current region.
  void RegionPercent(uint32_t value) {
    if (!share_) return;
    const uint64_t done = uint64_t(value) * share_->total / 100;
    const uint64_t in = done > share_->from ? std::min<uint64_t>(done - share_->from, share_->length) : 0;
    Percent(share_->base + static_cast<int>(share_->span * in / share_->length));
  }
  void EndRegion() {
    if (share_) Percent(share_->base + share_->span);
    share_.reset();
  }
  struct Share {
    int base, span;
    uint64_t from, length, total;
  };
  std::optional<Share> share_;
  uint64_t written_ = 0;
  CChipProgrammerSession& engine_;
  Events& events_;
  int writeTo_;
  int reported_ = 0;
  int lastKind_ = -1;
  bool erasingTold_ = false, erasedTold_ = false, writingTold_ = false, comparingTold_ = false, reloading_ = false,
       begun_ = false;
};

namespace {

// Adapters the engines of this process hold. The claim among processes is a
// named mutex that the thread holding it may take again, so two engines run
// from one thread would otherwise both take the same adapter.
std::mutex g_heldMutex;
std::set<uint32_t>& HeldByEngines() {
  static std::set<uint32_t> held;
  return held;
}

// The adapters the object sees, in index order, each with its id (0: its id
// did not read, whatever broke the read), so that entry i is always adapter i.
// The ids go into the caller's list as they are read: when the selection of an
// adapter throws, those read before it stay listed.
void IdsByIndex(CICE& ice, std::vector<uint32_t>& ids, bool* unreadable = nullptr) {
  const unsigned n = ice.GetDeviceCount();
  for (unsigned i = 0; i < n; ++i) {
    uint32_t id = 0;
    ice.SelectDevice(i);
    try {
      ice.GetAdapterInfo(8062);
      id = ice.GetAdapterId();
    } catch (...) {
      id = 0;
    }
    if (id == 0 && unreadable) *unreadable = true;
    ids.push_back(id);
  }
}

// Why an open attempt found no adapter to take.
struct ClaimMiss {
  unsigned count = 0;       // adapters seen
  bool idMissing = false;   // an id was asked for and none has it
  bool unreadable = false;  // some adapter's id did not read
};

// Picks the adapter the engine was asked for: by id (the lowest index holding
// it), by index (one out of range means the first), else the first no other
// program holds; records its id for the claim.
int ClaimChoice(CICE& ice, CICEGlobalMutex& owner, const AdapterChoice& c, ClaimMiss& miss) {
  miss = {};
  if (!ice.IsOpen()) return flows::kClaimNone;
  std::vector<uint32_t> ids;
  IdsByIndex(ice, ids, &miss.unreadable);
  miss.count = static_cast<unsigned>(ids.size());
  if (ids.empty()) return flows::kClaimNone;
  int chosen = -1;
  if (c.byId) {
    for (size_t i = 0; i < ids.size() && chosen < 0; ++i)
      if (ids[i] == c.id) chosen = static_cast<int>(i);
    if (chosen < 0) {
      miss.idMissing = true;
      return flows::kClaimNone;
    }
  } else if (c.index >= 0) {
    chosen = c.index < static_cast<int>(ids.size()) ? c.index : 0;
  } else {
    for (size_t i = 0; i < ids.size() && chosen < 0; ++i) {
      if (ids[i] == 0 || CICEGlobalMutex::IsIdInUse(ids[i])) continue;
      std::lock_guard lock(g_heldMutex);
      if (!HeldByEngines().count(ids[i])) chosen = static_cast<int>(i);
    }
    if (chosen < 0) return flows::kClaimNone;
  }
  // An adapter whose id does not read cannot be claimed.
  if (ids[chosen] == 0) return flows::kClaimNone;
  {
    std::lock_guard lock(g_heldMutex);
    if (HeldByEngines().count(ids[chosen])) return flows::kClaimCancelled;
  }
  ice.SelectDevice(static_cast<unsigned>(chosen));
  owner.lastSeenIds = ids;
  owner.SetAdapterId(ids[chosen]);
  return flows::kClaimChosen;
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsConfigRegion(const std::string& region) {
  const std::string upper = UpperCase(region);
  return upper == "CONFIG" || upper == "CFG";
}

// A file is replaced whole (through a link, the file it leads to); a pipe or
// device is written into.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  if (WriteOutputFile(path, bytes, why)) return true;
  error = "Cannot write " + path + ": " + why + ".";
  return false;
}

}  // namespace

bool LoadEngineSettings(CAppConfig_All& settings, const std::string& file) {
  constexpr const char* kSubFile = "project_v1";
  if (!file.empty()) return settings.Load(file.c_str(), kSubFile);
  const CString user = GetUserConfigPath();
  std::error_code ec;
  // A user file that is there but refused (a voltage no adapter supplies, a
  // key missing) refuses the run: the delivered defaults in its place would
  // program with settings the user never chose. Load has named the fault.
  if (!user.IsEmpty() && fs::exists(user.str(), ec)) return settings.Load(user.c_str(), kSubFile);
  const CString delivered = GetDefaultConfigPath(0);
  return settings.Load(delivered.c_str(), kSubFile);
}

CChipProgrammerSession::CChipProgrammerSession(CAppConfig_All* s, int id, int display, flows::FamilySeries series)
    : CChipProgrammer(s, id, display),
      ownSettings_(s ? nullptr : std::make_unique<CAppConfig_All>()),
      session_(std::move(series), s ? s : ownSettings_.get()) {
  // Without a settings object the delivered defaults name the algorithm files
  // (the user's when they load).
  if (ownSettings_ && !LoadEngineSettings(*ownSettings_)) {
    *ownSettings_ = CAppConfig_All();
    ownSettings_->Load(GetDefaultConfigPath(0).c_str(), "project_v1");
  }
  session_.placement = [this](flows::FamilyDescription& d) { return PlaceAlgorithms(d); };
  session_.images = [this](std::optional<bool> nonSecure) { return OwnAlgorithmImages(nonSecure); };
  // An algorithm file the settings name is looked for in the current folder
  // first, then next to the program, for every family.
  session_.algorithmPath = ResolveSettingAlgorithmPath;
}

CChipProgrammerSession::~CChipProgrammerSession() { CloseAdapter(); }

std::optional<uint32_t> CChipProgrammerSession::HeldAdapterId() const {
  uint32_t id = 0;
  if (session_.ice && owner_.IsClaimed() && owner_.GetAdapterIdHeld(&id)) return id;
  return std::nullopt;
}

uint32_t CChipProgrammerSession::VoltageMv() const {
  if (targetVoltageMv & 0xFFFF) return targetVoltageMv & 0xFFFF;
  if (linkProfile.voltageMv) return linkProfile.voltageMv;
  const flows::FamilyKeys* keys = session_.series.keys;
  if (!keys || !session_.settings) return 3300;
  const uint32_t mv = static_cast<uint32_t>(session_.settings->*(keys->voltageMv)) & 0xFFFF;
  return mv ? mv : keys->defaultVoltageMv;
}

bool CChipProgrammerSession::Supply() const {
  const flows::FamilyKeys* keys = session_.series.keys;
  return keys && session_.settings ? flows::SupplyTarget(*session_.settings, *keys) : true;
}

// Whether a connect passes the chip's debug-protection gate: as the family's
// block says, as in the family's window.
static bool ChecksDebugProtection(const flows::FamilyKeys* keys, const CAppConfig_All* settings) {
  return keys && keys->dpmCheck && settings && settings->*keys->dpmCheck;
}

bool CChipProgrammerSession::Run(const char* operation, const char* prefix, std::string& err,
                                 const std::function<bool(Events&)>& body, const char* unknown) {
  const auto start = std::chrono::steady_clock::now();
  stop_ = false;
  mismatch_.reset();
  readChecksum_.reset();
  Events events(*this);
  bool ok = false;
  std::string text;
  try {
    ok = body(events);
    if (!ok) text = err;
  } catch (const CICEException& e) {
    text = prefix + IceExceptionText(e);
  } catch (const std::exception& e) {
    text = prefix + std::string(e.what());
  } catch (...) {
    text = std::string(prefix) + unknown;
  }
  if (!ok) err = text;
  last_.operation = operation;
  last_.ok = ok;
  last_.error = ok ? std::string() : text;
  last_.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  last_.productId = connected_ ? layout_.productId : 0;
  last_.partCode = connected_ ? layout_.partCode : 0;
  last_.deviceId = FoundDeviceId();
  last_.differenceAt = ok ? std::nullopt : mismatch_;
  last_.readChecksum = ok ? readChecksum_ : std::nullopt;
  last_.phasesReached = std::move(events.reached);
  return ok;
}

void CChipProgrammerSession::Pause() {
  const std::chrono::milliseconds ms(20 + os::Rand() % 80);
  if (pause)
    pause(ms);
  else
    std::this_thread::sleep_for(ms);
}

bool CChipProgrammerSession::RunChipOperation(const char* operation, const char* prefix, std::string& err,
                                              const std::function<bool(ChipOperation&)>& body, const char* unknown) {
  if (!HoldAdapter(err)) return false;
  return Run(
      operation, prefix, err,
      [&](Events& events) {
        events.Band(5, 5);
        ChipOperation op{[&](std::string& why) { return Attach(events, why); },
                         [&](flows::FamilyJob& job, const char* name) {
                           events.Band(15, 85, true);
                           RunJob(job, name, events);
                         },
                         layout_,
                         [&](uint32_t address, uint32_t size) {
                           // A span of its own beside the chip's regions, read the
                           // way a region is.
                           flows::ChipLayout span = layout_;
                           const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
                           constexpr int kSpan = 0x7F00;
                           span.regions.push_back({kSpan, address, size, aprom ? aprom->pageSize : 0u});
                           events.Band(15, 85, true);
                           return session_.ReadRegion(kSpan, span, events);
                         }};
        ChipOperation::Phases phases;
        op.phases = &phases;
        events.seen = [&phases](flows::ProgressEvent event, uint32_t value) {
          if (phases.seen) phases.seen(event, value);
        };
        events.programming = [&phases](int kind) {
          if (phases.programming) phases.programming(kind);
        };
        events.verified = [&phases](const flows::VerifyResult& result) {
          if (phases.verified) phases.verified(result);
        };
        struct Unwatch {
          Events& events;
          ~Unwatch() {
            events.seen = nullptr;
            events.programming = nullptr;
            events.verified = nullptr;
          }
        } unwatch{events};
        return body(op);
      },
      unknown);
}

bool CChipProgrammerSession::OpenAdapter(std::string& err) {
  if (ice && !session_.ice) {
    // An adapter handed over by a front end: the session opens its own object
    // of the family's class, so a foreign one is not driven here.
    err = "This engine opens its own Varrow adapter.";
    return false;
  }
  for (int retries = 0;; ++retries) {
    if (OpenAdapterBody()) return true;
    if (retries >= openRetryBudget) break;
    Pause();
  }
  err = adapterError.empty() ? flows::NoAdapterText() : adapterError;
  return false;
}

bool CChipProgrammerSession::ForceErase(std::string& err) {
  // The adapter erases the chip of the chip type it was last set up for: a
  // detection, another family's run or another program may have left it set
  // for another line (an 8051 chip's, a Wazrel chip's), where the erase goes
  // to no chip or to the wrong one. The family's own setup goes first.
  if (session_.ice) {
    try {
      const uint32_t khz = swdClockKHz ? swdClockKHz : std::max<uint32_t>(1, linkProfile.swdClockMinKHz);
      session_.ice->SetClockAndPower(khz, VoltageMv(), Supply(), nullptr, nullptr);
    } catch (const CICEException& e) {
      err = "Force erase failed: " + IceExceptionText(e);
      return false;
    }
  }
  if (!session_.ice) return CChipProgrammer::ForceErase(err);
  // The family's own erase of a chip that is not attached, as its window's
  // "Erase Whole Target Chip" sends it: its clocks and rounds, its reset and
  // the CONFIG words the adapter writes back (a Bexlorn chip keeps CONFIG0
  // bit 10 clear), not a bare erase command that leaves them to chance.
  Log("Force erase: issuing whole-chip erase without attaching...");
  ReportProgress(20);
  const bool erased = Run("ForceErase", "Force erase failed: ", err, [&](Events& events) {
    events.progress = false;
    session_.algorithms = {};
    events.reached.insert(flows::ProgressEvent::ErasePercent);
    if (session_.EraseChip(VoltageMv(), 0, events, Supply()) != flows::EraseResult::Erased)
      throw CICEException("stopped.", 1);
    return true;
  });
  connected_ = false;
  if (!erased) return false;
  ReportProgress(100);
  Log("Force erase complete.");
  return true;
}

bool CChipProgrammerSession::HoldAdapter(std::string& err) {
  // The adapter this engine has claimed stays its own from one operation to
  // the next: opened again, it would be let go for a while, in which another
  // program may take it and change the chip under this one's feet.
  if (session_.ice && session_.ice->IsOpen() && HeldAdapterId()) return true;
  return OpenAdapter(err);
}

bool CChipProgrammerSession::OpenAdapterBody() {
  CloseAdapter();
  adapterError.clear();
  openRetryBudget = 0;
  Events events(*this);
  flows::SessionSettings s;
  s.clockKHz = swdClockKHz ? swdClockKHz : session_.clockKHz;
  s.voltageMv = VoltageMv();
  s.power = Supply();
  flows::SessionHooks hooks;
  const AdapterChoice choice = adapterChoice;
  ClaimMiss miss;
  // Without a choice of the caller's, a front end that asks its user does so;
  // the user's answer is final: no retry asks again.
  const bool ask = askAdapter && !choice.byId && choice.index < 0;
  int answered = flows::kClaimChosen;
  hooks.claim = [&](CICE& a, CICEGlobalMutex& owner) {
    if (ask) return answered = askAdapter(a, owner);
    return ClaimChoice(a, owner, choice, miss);
  };
  flows::AdapterInfo info;
  switch (session_.Open(owner_, s, hooks, events, &info, [this] { return NewAdapter(); })) {
    case flows::OpenResult::Opened: {
      uint32_t id = 0;
      bool taken = false;
      if (owner_.GetAdapterIdHeld(&id)) {
        std::lock_guard lock(g_heldMutex);
        taken = !HeldByEngines().insert(id).second;
      }
      if (taken) {
        // Another engine of the process took it meanwhile.
        session_.Close(owner_);
        adapterError = "The selected Varrow is already in use by another Quillon.";
        return false;
      }
      heldId_ = id;
      ice = session_.ice.get();
      // The object is the session's: the engine's close gives it back there.
      ownsIce = false;
      return true;
    }
    case flows::OpenResult::Disconnect:
      // A choice the user cancelled is no adapter in use elsewhere.
      if (answered != flows::kClaimCancelled)
        adapterError = "The selected Varrow is already in use by another Quillon.";
      return false;
    case flows::OpenResult::Lost:
      adapterError = info.linkError;
      return false;
    default:
      break;
  }
  if (ask) return false;
  if (miss.idMissing) {
    char text[112];
    std::snprintf(text, sizeof text, "Requested Varrow ID 0x%08X not found among %u adapter(s).", adapterChoice.id,
                  miss.count);
    adapterError = text;
    openRetryBudget = miss.unreadable ? 40 : 20;
  } else if (miss.count == 0) {
    adapterError = "No Varrow adapter found. Check USB connection and drivers.";
    openRetryBudget = 5;
  } else {
    // Adapters are there, but none this engine may take.
    adapterError = "No free Varrow adapter found: every one attached is in use or does not tell its id.";
    openRetryBudget = 5;
  }
  return false;
}

void CChipProgrammerSession::CloseAdapter() {
  if (session_.ice) {
    try {
      session_.Release(chipReset_, false);
    } catch (...) {
    }
    chipReset_ = false;
    session_.Close(owner_);
    ice = nullptr;
    if (heldId_) {
      std::lock_guard lock(g_heldMutex);
      HeldByEngines().erase(*heldId_);
      heldId_.reset();
    }
  }
  connected_ = false;
  CChipProgrammer::CloseAdapter();
}

std::vector<uint32_t> CChipProgrammerSession::ListAdapterIds() {
  // The engine's own adapter object when it has one; else a probe object,
  // whose close leaves the adapters other objects hold open.
  auto listOnce = [this]() {
    std::vector<uint32_t> ids;
    if (session_.ice) {
      CICE& a = *session_.ice;
      const int selected = a.GetSelectedDevice();
      try {
        IdsByIndex(a, ids);
      } catch (...) {
        // what was listed before the failure stays
      }
      try {
        if (selected >= 0) a.SelectDevice(static_cast<unsigned>(selected));
      } catch (...) {
      }
      return ids;
    }
    CICE probe;
    try {
      probe.Open(0);
      IdsByIndex(probe, ids);
    } catch (...) {
      // what was listed before the failure stays
    }
    try {
      probe.Close();
    } catch (...) {
    }
    return ids;
  };
  for (int retries = 0;; ++retries) {
    std::vector<uint32_t> ids = listOnce();
    if (!ids.empty() || retries >= 10) return ids;
    Pause();
  }
}

bool CChipProgrammerSession::Ensure(std::string& err) {
  if (!linked && !Connect(err)) return false;
  // A chip attached only to be identified has no algorithms in place.
  if (connected_ && !identifiedOnly_) return true;
  if (AttachTarget(true)) return true;
  err = "Cannot connect to target MCU. Check target power, SWD wiring, or algorithm file.";
  return false;
}

bool CChipProgrammerSession::ConnectChip(Events& events, std::string& why) {
  connected_ = linked = false;
  // The flash operations' connect downloads the algorithms with the same
  // checked key exchange as the attach.
  PrepareExchange();
  if (!session_.Probe(VoltageMv(), Supply())) {
    why = QFLOW_TEXT(IDS_NO_LINK);
    return false;
  }
  flows::ConnectOptions c;
  c.voltageMv = VoltageMv();
  c.power = Supply();
  c.dpmCheck = ChecksDebugProtection(session_.series.keys, session_.settings);
  c.batch = true;
  c.batchErase = false;
  events.lastText.clear();
  if (session_.Connect(layout_, c, events, nullptr) != flows::ConnectResult::Connected) {
    why = events.lastText.empty() ? QFLOW_TEXT(IDS_NO_LINK) : events.lastText;
    return false;
  }
  connected_ = linked = true;
  identifiedOnly_ = false;
  if (ChipIdentified(why)) {
    TakeGeometry(layout_);
  } else {
    connected_ = linked = false;
    return false;
  }
  return true;
}

bool CChipProgrammerSession::ChipIdentified(std::string&) { return true; }

bool CChipProgrammerSession::FamilyConnect(std::string& reason, bool loadAlgorithms) {
  // A chip connected again is held by the debugger again.
  chipReset_ = false;
  Events events(*this);
  // The attach reports no progress of its own; the operation around it does.
  events.progress = false;
  flows::ConnectOptions c;
  c.voltageMv = VoltageMv();
  c.power = Supply();
  c.dpmCheck = ChecksDebugProtection(session_.series.keys, session_.settings);
  c.batch = true;
  c.batchErase = false;
  c.identifyOnly = !loadAlgorithms || placeNothing_;
  identifiedOnly_ = c.identifyOnly;
  connected_ = session_.Connect(layout_, c, events, nullptr) == flows::ConnectResult::Connected;
  if (!connected_) reason = events.lastText;
  if (connected_ && !ChipIdentified(reason)) connected_ = false;
  if (connected_) TakeGeometry(layout_);
  return connected_;
}

const flows::RegionRow* CChipProgrammerSession::RowOf(const std::string& region) const {
  const flows::FamilyRecord& family = *session_.series.family;
  // The engine's region names ("", "APROM", "NVM", "DF" ...) to the windows'
  // rows; any other name is a row name of the family's record, or one its
  // command line takes.
  std::string name = region;
  int index = -1;
  if (ParseRegionName(region, index)) {
    if (index == kIndexAprom) {
      for (const flows::RegionRow& r : family.regions)
        if (r.kind == flows::kRegionAprom) return &r;
      return nullptr;
    }
    if (index == kIndexDataFlash)
      // The data flash, whether a region of its own or a part of the main flash.
      for (int kind : {flows::kRegionDataFlash, flows::kRegionDataFlashInAprom})
        for (const flows::RegionRow& r : family.regions)
          if (r.kind == kind) return &r;
  }
  if (UpperCase(region) == "APROMNS") name = "APROM_NS";
  if (const flows::RegionRow* r = flows::FindRegionRow(family, name)) return r;
  return session_.series.hooks.commandRegion ? session_.series.hooks.commandRegion(region) : nullptr;
}

bool CChipProgrammerSession::WithoutAlgorithm(const flows::RegionRow& row) const {
  return session_.series.hooks.connect ||
         (row.port != flows::PortKind::Algorithm && row.port != flows::PortKind::SpiFlash);
}

bool CChipProgrammerSession::ErasesRegionsWhole() const {
  flows::FamilyDescription chipKind = session_.description;
  if (chipKind.forChip) chipKind.forChip(chipKind, layout_);
  return chipKind.program.wholeRegionErase;
}

const flows::RegionLayout* CChipProgrammerSession::MainRegion(const flows::RegionRow*& row, std::string& err) const {
  row = RowOf("APROM");
  const flows::RegionLayout* aprom = row ? ChipRegion(*row) : nullptr;
  if (!aprom) err = "Region not present on this chip.";
  return aprom;
}

std::optional<std::vector<uint8_t>> CChipProgrammerSession::ReadThroughChipPort(uint32_t address, uint32_t size) {
  for (const flows::RegionRow& row : session_.series.family->regions) {
    if (row.port != flows::PortKind::Icp) continue;
    const flows::RegionLayout* r = ChipRegion(row);
    if (!r || !r->Contains(address, size)) continue;
    // The region narrowed to the range: its port reads that much from there.
    flows::ChipLayout span = layout_;
    for (flows::RegionLayout& s : span.regions)
      if (s.kind == r->kind) {
        s.base = address;
        s.size = size;
      }
    Events events(*this);
    return session_.ReadRegion(r->kind, span, events);
  }
  return std::nullopt;
}

const flows::RegionLayout* CChipProgrammerSession::ChipRegion(const flows::RegionRow& row) const {
  const flows::RegionLayout* r = flows::RegionBounds(layout_, flows::ChipRegionKind(layout_, row.kind));
  return r && r->Present() ? r : nullptr;
}

uint32_t CChipProgrammerSession::RegionCapacity(const flows::RegionRow& row) const {
  const flows::RegionLayout* chip = ChipRegion(row);
  if (!chip) return 0;
  return row.capacity && chip->size > row.capacity ? row.capacity : chip->size;
}

bool CChipProgrammerSession::LoadRegionImage(const std::string& file, CHexBinFile& image, std::string& err,
                                             uint32_t capacity, uint64_t* tooLarge) const {
  if (tooLarge) *tooLarge = 0;
  auto larger = [&](uint64_t bytes) {
    if (tooLarge) *tooLarge = bytes;
    err = "File of " + std::to_string(bytes) + " bytes is larger than the " +
          std::to_string(capacity ? capacity : LargestRegionCapacity()) + " bytes the region takes: " + file;
    return false;
  };
  if (const auto unreadable = unreadableImages_.find(file); !file.empty() && unreadable != unreadableImages_.end()) {
    err = unreadable->second;
    return false;
  }
  if (const auto loaded = loadedImages_.find(file); !file.empty() && loaded != loadedImages_.end() && loaded->second) {
    image = *loaded->second;
    if (image.m_length == 0) {
      err = "File is empty: " + file;
      return false;
    }
    if (capacity && image.m_length > capacity) return larger(image.m_length);
    return true;
  }
  if (file.empty()) {
    // No file named: the region operations call it empty, the image
    // operations a file that does not open.
    err = "File is empty: ";
    return false;
  }
  const ImageFileRead read = ReadImageFile(file, capacity, image);
  switch (read.result) {
    case ImageFileResult::Loaded:
      return true;
    case ImageFileResult::CannotOpen:
      err = "Cannot open file: " + file;
      return false;
    case ImageFileResult::Unreadable:
      err = "Failed to read file: " + file + (read.reason.empty() ? std::string() : " (" + read.reason + ")");
      return false;
    case ImageFileResult::Empty:
      err = "File is empty: " + file;
      return false;
    case ImageFileResult::TooLarge:
      return larger(read.size);
  }
  return false;
}

flows::ProgramOutcome CChipProgrammerSession::RunJob(flows::FamilyJob& job, const std::string& family, Events& events) {
  if (session_.series.hooks.commandJob) job.family = session_.series.hooks.commandJob(*session_.settings, family);
  flows::ProgramOutcome out;
  try {
    out = session_.Program(job, layout_, events);
  } catch (const flows::VerifyMismatch& e) {
    mismatch_ = e.address;
    throw;
  }
  layout_ = out.layout;
  if (!out.completed) throw CICEException("stopped.", 1);
  if (out.chipReset) chipReset_ = true;
  return out;
}

namespace {

// The job of one image placed at an offset of its region (a HEX image where
// its records say).
flows::JobRegion JobRegionOf(const flows::RegionRow& row, const std::string& file, const CHexBinFile& image) {
  flows::JobRegion r;
  r.kind = row.kind;
  r.file = file;
  r.hex = image.m_segmentCount > 0;
  r.segments = flows::SegmentsOf(image);
  return r;
}

// The bytes a binary image takes in its region: whole words, the unit the
// flash is written and compared in (the last one padded with 0xFF).
uint64_t WordLength(const CHexBinFile& image) { return (uint64_t(image.m_length) + 3) & ~uint64_t(3); }

// Whether a binary image fits its region from the offset (an exact fill up to
// the region's end fits).
bool FitsAtOffset(const CHexBinFile& image, const flows::RegionLayout& region, uint32_t offset) {
  return offset <= region.size && WordLength(image) <= region.size - offset;
}

// Where a HEX image's first byte lands: at its own address, or from the
// LDROM's base for an LDROM image linked at 0 where the part allows it.
uint64_t HexStart(const flows::RegionRow& row, const flows::ChipLayout& layout, const CHexBinFile& image,
                  const flows::RegionLayout& region) {
  const bool relative = row.kind == flows::kRegionLdrom && layout.record.ldromRelative && image.m_start < region.size;
  return uint64_t(image.m_start) + (relative ? region.base : 0);
}

// A HEX image whose bytes reach outside the region (on dual-bank parts the
// chip's span of the main flash runs on over the second bank, which the main
// flash's row does not take): the text that refuses it before anything is
// erased or compared; empty when it lies wholly inside, or is no HEX image.
// The flash is written and read in whole words: the span counted is the
// image's, widened to the words it touches.
std::string HexOutside(const CHexBinFile& image, uint64_t at, const flows::RegionLayout& region, const char* name) {
  if (image.m_segmentCount == 0) return {};
  const uint64_t from = at & ~uint64_t(3), to = (at + image.m_length + 3) & ~uint64_t(3);
  if (from >= region.base && to <= uint64_t(region.base) + region.size) return {};
  char text[160];
  std::snprintf(text, sizeof text, "Image of %u bytes at 0x%08X lies %s the %u-byte %s at 0x%08X.", image.m_length,
                image.m_start, at < region.base ? "below" : "beyond", region.size, name, region.base);
  return text;
}

constexpr const char* kCannotConnect =
    "Cannot connect to target MCU. Check target power, SWD wiring, or algorithm file.";

std::string Hex8(const char* format, uint32_t value) {
  const int size = std::snprintf(nullptr, 0, format, value);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0u, '\0');
  std::snprintf(text.data(), text.size() + 1, format, value);
  return text;
}

// The words the family's chips keep at one value put in place of those about
// to be written: one line for each that differs from what it stood for (the
// chip's word, or the settings'), so that what is written is said.
std::vector<std::string> KeepFixedConfigWords(const flows::FamilyHooks& hooks, const std::string& familyName,
                                              std::vector<uint32_t>& words) {
  std::vector<std::string> lines;
  for (const auto& [index, value] : hooks.fixedConfigWords) {
    if (index >= words.size() || words[index] == value) continue;
    char line[200];
    std::snprintf(line, sizeof line, "NOTE: CONFIG%u is written 0x%08X, the value the %s chips keep there, not 0x%08X.",
                  index, value, familyName.c_str(), words[index]);
    lines.push_back(line);
    words[index] = value;
  }
  return lines;
}

}  // namespace

bool CChipProgrammerSession::Attach(Events& events, std::string& err) {
  const char* line = std::exchange(connectLine, nullptr);
  if (!std::exchange(quietNextAttach, false)) Log(line ? line : "Connecting to target MCU...");
  ReportProgress(events.band.first);
  // Every flash operation attaches the chip afresh (the reset ladder, a lost
  // adapter port recovered, the algorithm files loaded, the chip identified):
  // nothing of an earlier operation's chip is trusted. The attach logs its
  // reason; the last one it gives is kept for the operation's text.
  std::string reason;
  const auto sink = logSink;
  struct Restore {
    std::function<void(const std::string&)>& target;
    std::function<void(const std::string&)> saved;
    ~Restore() { target = saved; }
  } restore{logSink, sink};
  logSink = [&reason, &sink](const std::string& line) {
    if (line.rfind("ERROR: ", 0) == 0) reason = line.substr(7);
    if (sink) sink(line);
  };
  // Without a clock the engine's connect found, the fastest one the target
  // answers at is looked for first: the attach runs the operation at it. A
  // probe that fails leaves the attach to tell why.
  if (!swdClockKHz) {
    try {
      if (session_.Probe(VoltageMv(), Supply())) swdClockKHz = session_.clockKHz;
    } catch (const CICEException&) {
      // the attach below reports what the link does
    }
  }
  const bool attached = AttachTarget(true);
  logSink = sink;
  if (!attached) {
    connected_ = linked = false;
    // The algorithm the attach places, or the key it agrees, refused: told as
    // such (after three keys the target did not share, the exchange's own line).
    if (reason.rfind("password exchange failed", 0) == 0 ||
        reason == "target attach failed: " + std::string(QFLOW_TEXT(IDS_CAN_NOT_LOAD_ALGORITHM)))
      err = "Failed to load algorithm";
    else
      err = reason.empty() ? std::string(kCannotConnect) : std::string(kCannotConnect) + " (" + reason + ")";
    return false;
  }
  linked = true;
  ReportChip(layout_);
  if (chipAttached) chipAttached(layout_);
  return true;
}

namespace {

// One-time areas are written entry by entry, not as a range of the chip's map:
// no page of theirs is erased, and a chip lays them out only for a job that
// reads them back.
bool OneTimeArea(const flows::RegionRow& row) {
  return row.kind == flows::kRegionOtp || row.kind == flows::kRegionOtpOption || row.kind == flows::kRegionOtpKey;
}

}  // namespace

bool CChipProgrammerSession::RegionOperation(Events& events, const flows::RegionRow* row, const std::string* file,
                                             const RegionLines& lines, RegionWork& work, std::string& err) {
  const bool quiet = quietNextAttach;
  if (!Attach(events, err)) return false;
  if (!quiet)
    for (const char* line : lines.attached) Log(line);
  if (row) {
    work.row = row;
    // The chip as a job naming the region places it (a family lays out a
    // region such as two banks taken as one only for a job that names it).
    work.planned = layout_;
    if (session_.series.hooks.jobLayout) {
      flows::FamilyJob named;
      flows::JobRegion region;
      region.kind = row->kind;
      named.regions.push_back(std::move(region));
      if (session_.series.hooks.commandJob)
        named.family = session_.series.hooks.commandJob(*session_.settings, row->name);
      work.planned = flows::JobLayout(session_.series, session_.series.description, named, layout_);
    }
    const flows::RegionLayout* r = flows::RegionBounds(work.planned, flows::ChipRegionKind(work.planned, row->kind));
    // An area written entry by entry (an OTP) is laid out only for a job that
    // reads it back; its program finds its entries itself.
    if ((!r || !r->Present()) && OneTimeArea(*row) && session_.series.hooks.jobLayout) {
      flows::FamilyJob compare;
      compare.action = flows::JobAction::Compare;
      compare.regions.push_back(flows::JobRegion{});
      compare.regions.back().kind = row->kind;
      if (session_.series.hooks.commandJob)
        compare.family = session_.series.hooks.commandJob(*session_.settings, row->name);
      work.planned = session_.series.hooks.jobLayout(session_.series.description, layout_, compare);
      r = flows::RegionBounds(work.planned, flows::ChipRegionKind(work.planned, row->kind));
    }
    if ((!r || !r->Present()) && (!OneTimeArea(*row) || !file)) {
      err = flows::RegionNotPresentText(session_.series.description.program, row->kind, row->name);
      return false;
    }
    // A region's file reaches no further than the row takes it: on dual-bank
    // parts the job's span of the main flash runs on over the second bank,
    // which a file (at an offset) for the main flash must not reach.
    work.main = r && r->Present() ? *r : flows::RegionLayout{row->kind, 0, row->capacity, 0};
    if (row->capacity && work.main.size > row->capacity) work.main.size = row->capacity;
    work.chip = &work.main;
  } else if (const flows::RegionLayout* main = MainRegion(work.row, err)) {
    // The main flash as far as its file takes it: on dual-bank parts the
    // chip's span runs on over the second bank, a region of its own, which an
    // image of the main flash does not reach.
    work.main = *main;
    if (work.row->capacity && work.main.size > work.row->capacity) work.main.size = work.row->capacity;
    work.chip = &work.main;
  } else {
    return false;
  }
  if (!file) return true;
  if (lines.loadingFile) Log(lines.loadingFile);
  if (lines.loadingPercent >= 0) ReportProgress(lines.loadingPercent);
  // No more of the file is read than the region takes.
  uint64_t tooLarge = 0;
  if (LoadRegionImage(*file, work.image, err, work.main.size, &tooLarge)) return true;
  // The image operations call a file not named one that does not open.
  if (!row && file->empty()) err = "Cannot open file: ";
  if (tooLarge && !row)
    err = "Image of " + std::to_string(tooLarge) + " bytes " + lines.tooLarge + " the " +
          std::to_string(work.main.size) + "-byte " + work.row->name + ".";
  else if (tooLarge)
    err = "File does not fit the region: " + std::to_string(tooLarge) + " bytes, region " +
          std::to_string(work.main.size) + " bytes.";
  return false;
}

bool CChipProgrammerSession::Program(const ProgramRequest& request, std::string& err) {
  if (!HoldAdapter(err)) return false;
  return Run("Program", "Program error: ", err, [&](Events& events) {
    events.Band(5, 5);
    if (request.regions) {
      if (!Attach(events, err)) return false;
      Log("Target MCU connected.");
      return ProgramRegions(request, events, err);
    }
    RegionWork work;
    const bool own = connectLoadsAlgorithm;
    if (own) connectLine = "Connecting to target MCU (with password exchange)...";
    if (!RegionOperation(
            events, nullptr, &request.imageFile,
            {{own ? "Target MCU connected, algorithm loaded." : "Target MCU connected."}, "Loading APROM file...", 10},
            work, err))
      return false;
    const flows::RegionRow* row = work.row;
    const flows::RegionLayout* aprom = work.chip;
    const CHexBinFile& image = work.image;
    // An image longer than the main flash would run on into whatever lies
    // after it: refused before anything is erased.
    if (image.m_segmentCount == 0 && image.m_length > aprom->size) {
      // The main flash by the family's name for it (the I-Flash of some).
      err = "Image of " + std::to_string(image.m_length) + " bytes does not fit the " + std::to_string(aprom->size) +
            "-byte " + row->name + ".";
      return false;
    }
    // A HEX image's addresses outside the main flash: refused before anything is said to be erased.
    if (std::string outside = HexOutside(image, image.m_start, *aprom, row->name); !outside.empty()) {
      err = std::move(outside);
      return false;
    }
    if (!request.eraseFirst && !HexPagesHold(*row, *aprom, image, err)) return false;
    flows::FamilyJob job;
    job.action = flows::JobAction::Program;
    job.regions.push_back(JobRegionOf(*row, request.imageFile, image));
    job.erase = true;
    job.partialErase = !request.eraseFirst;
    job.verify = request.verifyAfter;
    job.resetAfter = request.resetAfter;
    // The phases as the run reaches them: the chip erase before the
    // algorithm is loaded again, the sector erase after it is loaded.
    PhaseLines phases(*this, events, 85);
    // Where no algorithm runs none is said to load; where the chip erases the
    // main flash whole no sector erase is told.
    const bool noAlgorithm = WithoutAlgorithm(*row);
    // A chip the adapter writes by its own commands (Wazrel's board flash, the
    // 8051 chips) erases what the image takes, not the whole flash: said as such.
    const bool whole = ErasesRegionsWhole();
    if (request.eraseFirst) {
      Log("Erasing flash (chip erase)...");
      phases.erased = {"Erase complete."};
      if (own && !noAlgorithm) {
        // The algorithm that the connect loaded goes in again once the chip is erased.
        phases.erased.push_back("Reloading algorithm after chip erase...");
        phases.writing.push_back("Algorithm reloaded.");
      } else if (!noAlgorithm) {
        phases.erased.push_back("Loading algorithm (with password exchange)...");
      }
      ReportProgress(15);
    } else {
      if (!noAlgorithm && !own) Log("Loading algorithm (with password exchange)...");
      phases.erasing = {whole         ? "Erasing the main flash..."
                        : noAlgorithm ? "Erasing the flash the image needs..."
                                      : "Erasing sectors..."};
      phases.erasingPercent = 15;
      phases.erased = {whole || noAlgorithm ? "Erase complete." : "Sector erase complete."};
    }
    phases.writing.push_back("Programming " + std::to_string(image.m_length) + " bytes...");
    phases.comparing = [&] {
      Log("Programming complete.");
      if (!request.verifyAfter) return;
      Log("Verifying...");
      ReportProgress(88);
    };
    try {
      if (!RunProgramJob(job, row->name, phases, "Failed to load algorithm after chip erase", err)) return false;
    } catch (const flows::VerifyMismatch& e) {
      err = Hex8("Verify FAILED - data mismatch at address 0x%08X", e.address);
      return false;
    }
    phases.Comparing();
    if (request.verifyAfter) Log("Verify OK.");
    ReportProgress(100);
    return true;
  });
}

bool CChipProgrammerSession::RunProgramJob(flows::FamilyJob& job, const std::string& family, PhaseLines& phases,
                                           const char* reloadFailure, std::string& err) {
  try {
    RunJob(job, family, phases.events());
  } catch (const flows::VerifyMismatch&) {
    throw;
  } catch (const CICEException& e) {
    // The algorithm that does not load (or whose key the target does not
    // share) is told as such; every other failure keeps its own text.
    const std::string text = IceExceptionText(e);
    const bool exchange = text.rfind("password exchange failed", 0) == 0;
    const bool refused = exchange || text == std::string(QFLOW_TEXT(IDS_CAN_NOT_LOAD_ALGORITHM));
    if (!refused || (phases.Begun() && !phases.Reloading())) throw;
    if (exchange) Log("ERROR: " + text);
    err = phases.Reloading() ? reloadFailure : "Failed to load algorithm";
    return false;
  }
  return true;
}

std::optional<std::vector<uint32_t>> CChipProgrammerSession::SelectedConfigWords() const {
  // The family's CONFIG words in the settings, as its region list binds them.
  RegionList list;
  BindFamilyConfigLayout(settings, FamilyKeyFromId(session_.series.seriesIndex), list);
  const ConfigLayout& config = list.config;
  if (config.wordCount <= 0 || !config.getWords || !config.getEnabled || !config.getEnabled()) return std::nullopt;
  return config.getWords();
}

bool CChipProgrammerSession::HexPagesHold(const flows::RegionRow& row, const flows::RegionLayout& chip,
                                          const CHexBinFile& image, std::string& err) {
  if (image.m_segmentCount == 0 || OneTimeArea(row)) return true;
  // A chip that takes the region whole, or keeps what its erase units hold
  // beside the image, loses nothing before the image's start.
  const std::vector<int>& alone = session_.series.description.program.rangesErasedAlone;
  if (ErasesRegionsWhole() && std::find(alone.begin(), alone.end(), row.kind) == alone.end()) return true;
  const bool board = row.port == flows::PortKind::SpiFlash || row.port == flows::PortKind::AdapterSpi;
  if (session_.series.description.program.keepEraseUnitEdges && row.port != flows::PortKind::AdapterSpi) return true;
  const uint32_t page = board ? flows::AdapterSpiPort::kSector : chip.pageSize ? chip.pageSize : 4096;
  const uint64_t start = HexStart(row, layout_, image, chip);
  if (start < chip.base) return true;  // refused as outside the region elsewhere
  const uint32_t at = static_cast<uint32_t>(start - chip.base);
  if (at % page) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Offset 0x%X is not a multiple of the %u-byte %s; erase would destroy the data before it.", at, page,
                  board ? "flash sector" : "flash page");
    err = text;
    return false;
  }
  const uint64_t end = uint64_t(at) + image.m_length;
  if (end % page && end < chip.size)
    Log(
        Hex8("WARNING: the page the data ends in is erased whole; the region's bytes after the data up to "
             "offset 0x%X are erased.",
             static_cast<uint32_t>((end / page + 1) * page)));
  return true;
}

bool CChipProgrammerSession::ProgramRegions(const ProgramRequest& request, Events& events, std::string& err) {
  // Every region the settings select, each from its own file; a file that
  // cannot be read, or does not fit its region, ends the collection.
  flows::FamilyJob job;
  job.action = flows::JobAction::Program;
  std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> spans;  // name, [from, to)
  std::map<int, std::string> names;                                          // by region kind, for the lines
  std::map<int, uint32_t> bytesOf;                                           // by region kind, for the progress
  const CAppConfig_All& cfg = *session_.settings;
  // The CONFIG region selected: its words are written with the regions, never
  // passed over while the run claims every region done.
  auto addConfig = [&](const std::vector<uint32_t>& words) {
    const flows::RegionLayout* config = flows::RegionBounds(layout_, flows::kRegionConfig);
    if (!config || !config->Present()) {
      Log("WARNING: CONFIG not present on this chip; skipped.");
      return true;
    }
    if (layout_.nonSecureOnly) {
      err = "CONFIG can only be programmed from the secure debug domain.";
      return false;
    }
    if (words.empty()) {
      Log("WARNING: CONFIG has no data; skipped.");
      return true;
    }
    // The words the settings do not give keep what the chip holds, as -W CFG
    // keeps them: the CONFIG page is erased whole, and a word left erased is
    // not "unchanged" (an erased boot-lock word locks some chips).
    std::vector<uint32_t> all;
    ReadConfig(all, events);
    if (all.size() < words.size()) all.resize(words.size(), 0xFFFFFFFFu);
    std::copy(words.begin(), words.end(), all.begin());
    if (all.size() < 4) all.resize(4, 0xFFFFFFFFu);
    for (const std::string& line : KeepFixedConfigWords(session_.series.hooks, familyName, all)) Log(line);
    // Words that lock the chip are written only when asked for by name, on
    // this path as on -W CFG's: judged on the words the chip will run on.
    std::array<uint32_t, 4> after = layout_.config;
    std::copy_n(all.begin(), after.size(), after.begin());
    if (const std::string lockText = LockRefusal(layout_, after); !lockText.empty() && !allowLock) {
      err = lockText;
      return false;
    }
    job.config = after;
    if (all.size() > 4) job.configTail.assign(all.begin() + 4, all.end());
    spans.push_back({"CONFIG", {config->base, config->base + static_cast<uint32_t>(4 * all.size())}});
    names[flows::kRegionConfig] = "CONFIG";
    bytesOf[flows::kRegionConfig] = static_cast<uint32_t>(4 * all.size());
    return true;
  };
  // One region from its file, whichever list selects it: read by the one
  // image reader no further than the region takes on this chip (its row's
  // capacity on dual-bank parts, whose span of the main flash runs on over
  // the second bank), a HEX image at its own addresses. given: the image read
  // already. False with err when the file does not read or fit.
  auto addFile = [&](const flows::RegionRow& row, const std::string& name, const std::string& file,
                     std::shared_ptr<const CHexBinFile> given) {
    const flows::RegionLayout* chip = ChipRegion(row);
    if (!chip) {
      Log("WARNING: " + name + " not present on this chip; skipped.");
      return true;
    }
    const uint32_t size = RegionCapacity(row);
    CHexBinFile image(size);
    std::string why;
    uint64_t tooLarge = 0;
    if (given) {
      image = *given;
      if (image.m_length > size) tooLarge = image.m_length;
    } else if (!LoadRegionImage(file, image, why, size, &tooLarge) && !tooLarge) {
      if (why.rfind("File is empty: ", 0) == 0) {
        Log("WARNING: " + name + " file is empty; skipped.");
        return true;
      }
      err = why;
      return false;
    }
    // A file cut to its region would be reported programmed while part of it
    // is lost: refused instead.
    if (tooLarge) {
      err = name + " data larger than region (" + std::to_string(tooLarge) + " bytes, region " + std::to_string(size) +
            " bytes).";
      return false;
    }
    // A HEX image's addresses outside the region: refused before anything is
    // said to be erased (an LDROM image linked at 0 goes to the LDROM's base
    // where the part allows it).
    const bool relative = row.kind == flows::kRegionLdrom && layout_.record.ldromRelative && image.m_start < size;
    const uint64_t at = uint64_t(image.m_start) + (relative ? chip->base : 0);
    if (image.m_segmentCount > 0 && (at < chip->base || at + image.m_length > uint64_t(chip->base) + size)) {
      char text[160];
      std::snprintf(text, sizeof text, "%s image of %u bytes at 0x%08X lies %s the %u-byte region at 0x%08X.",
                    name.c_str(), image.m_length, image.m_start, at < chip->base ? "below" : "beyond", size,
                    chip->base);
      err = text;
      return false;
    }
    if (!request.eraseFirst && !HexPagesHold(row, *chip, image, err)) return false;
    const uint32_t from = image.m_segmentCount ? static_cast<uint32_t>(at) : chip->base;
    spans.push_back({name, {from, from + image.m_length}});
    names[row.kind] = name;
    bytesOf[row.kind] = image.m_length;
    job.regions.push_back(JobRegionOf(row, file, image));
    return true;
  };
  // The choices only the family's window carries out are named once, below.
  auto windowOnly = [&](bool CAppConfig_All::*program) {
    const auto& choices = session_.series.hooks.windowOnlyChoices;
    return std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.second == program; });
  };
  std::vector<ChosenRegion> chosen;
  namedSkipped_.clear();
  if (const std::optional<bool> own = ChosenRegions(request, chosen, err)) {
    // The engine's own region list: what it shows is what it writes.
    if (!*own) return false;
    for (ChosenRegion& c : chosen) {
      if (IsConfigRegion(c.name)) {
        std::vector<uint32_t> words(c.data.size() / 4);
        for (size_t i = 0; i < words.size(); ++i)
          words[i] = uint32_t(c.data[4 * i]) | uint32_t(c.data[4 * i + 1]) << 8 | uint32_t(c.data[4 * i + 2]) << 16 |
                     uint32_t(c.data[4 * i + 3]) << 24;
        if (!addConfig(words)) return false;
        continue;
      }
      const flows::RegionRow* row = RowOf(c.name);
      if (!row) {
        Log("WARNING: " + c.name + " not present on this chip; skipped.");
        continue;
      }
      std::shared_ptr<const CHexBinFile> image = c.image;
      if (!image) {
        // Bytes of the engine's own: from the region's start.
        auto bytes = std::make_shared<CHexBinFile>(CHexBinFile::kNoLimit);
        if (!bytes->LoadFromMemory(0, 0, static_cast<uint32_t>(c.data.size()), c.data.data())) {
          err = c.name + " data larger than region (" + std::to_string(c.data.size()) + " bytes).";
          return false;
        }
        image = std::move(bytes);
      }
      if (!addFile(*row, c.name, c.file.empty() ? c.name : c.file, image)) return false;
    }
    // A region the settings tick that the engine's list does not hold (the
    // second bank, the non-secure flash, an EEPROM on a part without them) is
    // named, never passed over while the run reports every region done.
    // Judged by what this road takes, not by what the engine's list shows: a
    // list may show regions (a non-secure flash, an OTP) its -P never writes.
    for (const flows::RegionRow& row : session_.series.family->regions) {
      if (!row.program || !(cfg.*(row.program)) || row.kind == flows::kRegionConfig || windowOnly(row.program))
        continue;
      if (std::any_of(chosen.begin(), chosen.end(), [&](const ChosenRegion& c) { return RowOf(c.name) == &row; }) ||
          std::any_of(namedSkipped_.begin(), namedSkipped_.end(),
                      [&](const std::string& name) { return RowOf(name) == &row; }))
        continue;
      Log("WARNING: " + std::string(row.name) +
          (ChipRegion(row) ? " is not programmed with the other regions; skipped."
                           : " not present on this chip; skipped."));
    }
    // The board's flash behind its own port takes its own algorithm and offset,
    // which only the window's run reads.
    for (const flows::RegionRow& row : session_.series.family->portRegions)
      if (row.program && cfg.*(row.program) && !windowOnly(row.program))
        Log("WARNING: " + std::string(row.name) + " is not programmed with the other regions; skipped.");
  } else {
    std::set<const flows::RegionRow*> told;  // the rows written or said skipped
    // The engine's region list is what the settings show and a --config file
    // fills through it. Where it binds a row's region to settings of another
    // block than the row's own (the Tazren engine's wyxlan_ keys beside the
    // window's ryxvol_ ones), the region is programmed from whichever block
    // ticks it with a file, the list's first: a file either names is never
    // passed over, and settings the windows keep still program as before.
    const char* familyKey = FamilyKeyFromId(session_.series.seriesIndex);
    const RegionList list = GetRegions();
    const auto& rows = session_.series.family->regions;
    auto rowReads = [&](std::string CAppConfig_All::*file) {
      return std::any_of(rows.begin(), rows.end(), [&](const flows::RegionRow& r) { return r.file == file; });
    };
    std::set<std::string> taken;  // the list's regions a row reads
    for (const flows::RegionRow& row : rows) {
      struct Source {
        bool CAppConfig_All::*program;
        std::string CAppConfig_All::*file;
      };
      std::vector<Source> sources;
      for (const RegionEntry& e : list.entries)
        if (FamilyRegionMembers(familyKey, e.key).file == row.file && row.file) taken.insert(e.key);
      for (const RegionEntry& e : list.entries) {
        const RegionMembers bound = FamilyRegionMembers(familyKey, e.key);
        if (!bound.file || !bound.selection || rowReads(bound.file) || RowOf(e.key) != &row) continue;
        sources.push_back({bound.selection, bound.file});
        taken.insert(e.key);
        break;
      }
      sources.push_back({row.program, row.file});
      std::string file;
      bool ticked = false;
      for (const Source& source : sources) {
        if (!source.program || !(cfg.*(source.program))) continue;
        ticked = true;
        file = source.file ? cfg.*(source.file) : std::string();
        if (!NamesNoFile(file)) break;
      }
      if (!ticked || windowOnly(row.program)) continue;
      told.insert(&row);
      const std::string name = row.name;
      if (!ChipRegion(row)) {
        Log("WARNING: " + name + " not present on this chip; skipped.");
        continue;
      }
      if (NamesNoFile(file) && row.kind == flows::kRegionAprom) file = request.imageFile;
      if (NamesNoFile(file)) {
        Log("WARNING: " + name + " enabled but no file selected; skipped.");
        continue;
      }
      if (!addFile(row, name, file, nullptr)) return false;
    }
    // A region the engine's list selects that these rows do not write (a
    // board's flash, which takes its own algorithm) is named, never passed
    // over while the run reports every region done.
    for (const RegionEntry& e : list.entries) {
      if (!e.getSelected || !e.getSelected() || taken.count(e.key)) continue;
      const flows::RegionRow* row = RowOf(e.key);
      if (row && told.count(row)) continue;
      if (row && std::any_of(session_.series.family->regions.begin(), session_.series.family->regions.end(),
                             [&](const flows::RegionRow& r) { return &r == row && r.program && cfg.*(r.program); }))
        continue;
      Log("WARNING: " + (row ? std::string(row->name) : e.key) + " is not programmed with the other regions; skipped.");
    }
    if (std::optional<std::vector<uint32_t>> words = SelectedConfigWords())
      if (!addConfig(*words)) return false;
  }
  // A choice of the family's window this road does not carry out (a one-time
  // area only the window's own run writes, with its question) is named when
  // the settings tick it, never passed over while every region is said done.
  for (const auto& [name, choice] : session_.series.hooks.windowOnlyChoices)
    if (cfg.*choice) Log("WARNING: " + std::string(name) + " is not programmed with the other regions; skipped.");
  if (job.regions.empty() && !job.config) {
    err = "No region selected to program (check region checkboxes/files).";
    return false;
  }
  job.erase = true;
  job.partialErase = !request.eraseFirst;
  job.verify = request.verifyAfter;
  job.resetAfter = request.resetAfter;
  // The phases as the run reaches them; each region is named as its writing
  // starts, its share of 30 to 80 by its bytes. The run compares each region
  // right after writing it: the compare's lines follow once all are written.
  PhaseLines phases(*this, events, 80);
  phases.regionBytes = std::move(bytesOf);
  // Where no algorithm runs none is said to load; where the chip erases its
  // regions whole no sector erase is told.
  const flows::RegionRow* mainRow = RowOf("APROM");
  const bool noAlgorithm = mainRow && WithoutAlgorithm(*mainRow);
  const bool whole = noAlgorithm || ErasesRegionsWhole();
  if (request.eraseFirst) {
    Log("Erasing flash (chip erase)...");
    phases.erased = {noAlgorithm ? "Erase complete." : "Erase complete. Reloading algorithm..."};
    ReportProgress(15);
  } else {
    if (!noAlgorithm) Log("Loading algorithm (with password exchange)...");
    phases.erasing = {whole ? "Erasing each region..." : "Erasing sectors per region..."};
    phases.erasingPercent = 15;
    phases.erased = {whole ? "Erase complete." : "Sector erase complete."};
  }
  phases.regionLine = [&names](int kind) {
    const auto n = names.find(kind);
    return n == names.end() ? std::string() : "Programming region: " + n->second;
  };
  try {
    if (!RunProgramJob(job, std::string(), phases, "Failed to reload algorithm after chip erase", err)) return false;
  } catch (const flows::VerifyMismatch& e) {
    std::string where = Hex8("0x%08X", e.address);
    for (const auto& s : spans)
      if (e.address >= s.second.first && e.address < s.second.second) where = s.first;
    err = "Verify FAILED in region: " + where;
    return false;
  }
  phases.Writing();
  phases.Written();
  Log("Flash region programming complete.");
  if (request.verifyAfter) {
    Log("Verifying regions...");
    ReportProgress(88);
    // The CONFIG words are checked by the run itself, not named here.
    for (const auto& s : spans)
      if (s.first != "CONFIG") Log("Verify OK: " + s.first);
  }
  ReportProgress(100);
  Log("All selected regions completed.");
  return true;
}

bool CChipProgrammerSession::ProgramRegion(const std::string& region, const std::string& file, bool erase, bool verify,
                                           std::string& err, unsigned offset) {
  return ProgramNamedRegion(region, "region", file, erase, verify, err, offset);
}

bool CChipProgrammerSession::ProgramNamedRegion(const std::string& region, const std::string& shown,
                                                const std::string& file, bool erase, bool verify, std::string& err,
                                                unsigned offset) {
  if (IsConfigRegion(region)) {
    err = "Program CONFIG via the CONFIG-words command (-W CFG), not a file.";
    return false;
  }
  const flows::RegionRow* row = RowOf(region);
  if (!row) {
    err = "Unknown region '" + region + "' for the " + familyName + " family.";
    return false;
  }
  if (!HoldAdapter(err)) return false;
  return Run("Program", "Program error: ", err, [&](Events& events) {
    events.Band(5, 5);
    RegionWork work;
    // The algorithm goes to the chip with the connect; the stage is told once
    // the chip answered.
    // No algorithm is said to load where none runs.
    RegionLines lines;
    if (!WithoutAlgorithm(*row)) lines.attached.push_back("Loading algorithm (with password exchange)...");
    if (!RegionOperation(events, row, &file, lines, work, err)) return false;
    const flows::RegionLayout* chip = work.chip;
    const CHexBinFile& image = work.image;
    // What one erase takes: the board's flash erases 4 KiB sectors, whatever
    // page its transfers use. Its bytes around the image go back where the
    // family keeps them (the adapter's own SPI commands keep nothing).
    const bool board = row->port == flows::PortKind::SpiFlash || row->port == flows::PortKind::AdapterSpi;
    const uint32_t page = board ? flows::AdapterSpiPort::kSector : chip->pageSize ? chip->pageSize : 4096;
    const bool keepsEdges =
        session_.series.description.program.keepEraseUnitEdges && row->port != flows::PortKind::AdapterSpi;
    // An area written entry by entry (an OTP) takes no page erase, and its
    // entries run from its start: an offset would not be where they land.
    if (OneTimeArea(*row) && offset) {
      err = "The " + std::string(row->name) + " is written entry by entry from its start: it takes no offset.";
      return false;
    }
    if (image.m_segmentCount == 0 && !FitsAtOffset(image, *chip, offset)) {
      err = "File does not fit the region at that offset.";
      return false;
    }
    // A HEX image goes where its records say, which must lie in the region as
    // far as its row takes it.
    if (!OneTimeArea(*row))
      if (std::string outside = HexOutside(image, HexStart(*row, layout_, image, *chip), *chip, row->name);
          !outside.empty()) {
        err = std::move(outside);
        return false;
      }
    // A HEX image is erased page by page from where its records start, as a
    // binary one from its offset, unless the chip takes the region whole
    // (said below) or erases the image's ranges alone.
    const bool hex = image.m_segmentCount != 0;
    const std::vector<int>& alone = session_.series.description.program.rangesErasedAlone;
    const bool hexRegionWhole =
        hex && ErasesRegionsWhole() && std::find(alone.begin(), alone.end(), row->kind) == alone.end();
    if (!OneTimeArea(*row) && !hexRegionWhole) {
      // Where the data starts in the region: the offset, or a HEX image's own
      // first address (inside the region, as checked above).
      const uint32_t at = hex ? static_cast<uint32_t>(HexStart(*row, layout_, image, *chip) - chip->base)
                              : static_cast<uint32_t>(offset);
      if (erase && at % page && !keepsEdges) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Offset 0x%X is not a multiple of the %u-byte %s; erase would destroy the data before "
                      "it.",
                      at, page, board ? "flash sector" : "flash page");
        err = text;
        return false;
      }
      // The last page is erased whole: what the region holds after the data
      // in that page is lost, unless the family keeps the edges of what it erases.
      // A chip that erases a region whole takes everything from the offset on.
      const uint64_t end = uint64_t(at) + image.m_length;
      if (erase && end < chip->size && !keepsEdges && ErasesRegionsWhole() && !hex)
        Log(
            Hex8("WARNING: this chip erases a region whole, not page by page; the region's bytes after the data, "
                 "from offset 0x%X up to its end, are erased.",
                 static_cast<uint32_t>(end)));
      else if (erase && end % page && end < chip->size && !keepsEdges)
        Log(
            Hex8("WARNING: the page the data ends in is erased whole; the region's bytes after the data up to "
                 "offset 0x%X are erased.",
                 static_cast<uint32_t>((end / page + 1) * page)));
    }
    // A HEX image on such a chip: the region goes whole, whatever its records
    // cover (unless the family erases a HEX image's ranges alone).
    const bool inRegion = chip->Contains(image.m_start, image.m_length);
    if (hexRegionWhole && inRegion && erase && !OneTimeArea(*row) && !keepsEdges)
      Log("WARNING: this chip erases a region whole, not page by page; the region's bytes the image does not "
          "cover are erased.");
    flows::FamilyJob job;
    job.action = flows::JobAction::Program;
    job.regions.push_back(JobRegionOf(*row, file, image));
    if (offset) job.offsets[row->kind] = offset;
    job.erase = erase;
    job.verify = verify;
    job.resetAfter = resetAfterRegion;
    // The phases as the run reaches them: the erase (15), the writing from 30
    // up to 80, the compare (85).
    PhaseLines phases(*this, events, 80);
    if (erase && !OneTimeArea(*row)) {
      phases.erasing = {"Erasing " + shown + " sectors..."};
      phases.erasingPercent = 15;
    }
    phases.writing = {"Programming " + shown + "..."};
    phases.comparing = [&] {
      if (!verify) return;
      Log("Verifying " + shown + "...");
      ReportProgress(85);
    };
    try {
      if (!RunProgramJob(job, row->name, phases, "Failed to load algorithm", err)) return false;
    } catch (const flows::VerifyMismatch&) {
      err = "Verify FAILED after " + shown + " program";
      return false;
    }
    phases.Comparing();
    if (verify) Log("Verify OK.");
    ReportProgress(100);
    std::string done = shown + " programming complete.";
    done[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(done[0])));
    Log(done);
    return true;
  });
}

bool CChipProgrammerSession::Verify(const std::string& file, std::string& err) {
  if (!HoldAdapter(err)) return false;
  return Run("Verify", "Verify error: ", err, [&](Events& events) {
    events.Band(3, 3);
    RegionWork work;
    if (!RegionOperation(events, nullptr, &file, {AttachedLines(), "Loading reference file...", -1, "is larger than"},
                         work, err))
      return false;
    const flows::RegionRow* row = work.row;
    const flows::RegionLayout* aprom = work.chip;
    const CHexBinFile& image = work.image;
    if (image.m_segmentCount == 0 && image.m_length > aprom->size) {
      err = "Image of " + std::to_string(image.m_length) + " bytes is larger than the " + std::to_string(aprom->size) +
            "-byte " + row->name + ".";
      return false;
    }
    // Bytes outside the main flash are no part of what it holds: a HEX image
    // reaching past it is not said to match.
    if (std::string outside = HexOutside(image, image.m_start, *aprom, row->name); !outside.empty()) {
      err = std::move(outside);
      return false;
    }
    Log("Verifying " + std::to_string(image.m_length) + " bytes...");
    ReportProgress(10);
    events.Band(10, 95);
    // A compare that finds a difference is run twice more, the algorithms
    // loaded again each time: a read garbled by the link is not reported as
    // the chip's content. Each pass reads the chip afresh.
    for (int pass = 0;; ++pass) {
      flows::FamilyJob job;
      job.action = flows::JobAction::Compare;
      job.regions.push_back(JobRegionOf(*row, file, image));
      try {
        RunJob(job, row->name, events);
        break;
      } catch (const flows::VerifyMismatch& e) {
        if (pass == 2) {
          // Where the image and the flash first differ, counted from the
          // main flash's base (the record keeps the chip's address).
          err = Hex8("Verify FAILED at address 0x%08X", e.address - aprom->base);
          return false;
        }
        // A read the link garbled is read again; a compare that matches then
        // is no news to the user, and one that does not says so at the end.
        trace::Line(Hex8("Verify mismatch at 0x%08X - re-exchanging password and re-reading...", e.address));
        std::string why;
        if (!ConnectChip(events, why)) {
          err = "Failed to load algorithm";
          return false;
        }
      }
    }
    ReportProgress(100);
    Log("Verify OK - flash matches file");
    return true;
  });
}

bool CChipProgrammerSession::VerifyRegion(const std::string& region, const std::string& file, std::string& err,
                                          unsigned offset) {
  const flows::RegionRow* row = RowOf(region);
  if (IsConfigRegion(region)) {
    err = "CONFIG verify is not supported; read CONFIG (-R CFG) and compare.";
    return false;
  }
  if (!row) {
    err = "Unknown region '" + region + "' for the " + familyName + " family.";
    return false;
  }
  if (row->kind == flows::kRegionAprom && offset == 0) return Verify(file, err);
  if (!HoldAdapter(err)) return false;
  return Run("Verify", "Verify error: ", err, [&](Events& events) {
    events.Band(5, 5);
    RegionWork work;
    if (!RegionOperation(events, row, &file, {{"Loading algorithm..."}}, work, err)) return false;
    const flows::RegionLayout* chip = work.chip;
    const CHexBinFile& image = work.image;
    if (image.m_segmentCount == 0 && !FitsAtOffset(image, *chip, offset)) {
      err = "File does not fit the region at that offset.";
      return false;
    }
    if (!OneTimeArea(*row))
      if (std::string outside = HexOutside(image, HexStart(*row, layout_, image, *chip), *chip, row->name);
          !outside.empty()) {
        err = std::move(outside);
        return false;
      }
    ReportProgress(10);
    events.Band(10, 95);
    flows::FamilyJob job;
    job.action = flows::JobAction::Compare;
    job.regions.push_back(JobRegionOf(*row, file, image));
    if (offset) job.offsets[row->kind] = offset;
    try {
      RunJob(job, row->name, events);
    } catch (const flows::VerifyMismatch& e) {
      err = Hex8("Verify FAILED at region offset 0x%08X", e.address - chip->base);
      return false;
    }
    ReportProgress(100);
    Log("Verify OK - region matches file");
    return true;
  });
}

// Whether the output can be made, asked before the chip is read for it.
bool OutputWritable(const std::string& file, std::string& err) {
  std::string why;
  if (file.empty() || CheckOutputFile(file, why)) return true;
  err = "Cannot write " + file + ": " + why + ".";
  return false;
}

bool CChipProgrammerSession::Read(const std::string& file, std::string& err) {
  if (!OutputWritable(file, err) || !HoldAdapter(err)) return false;
  return Run("Read", "Read error: ", err, [&](Events& events) {
    events.Band(5, 5);
    RegionWork work;
    if (!RegionOperation(events, nullptr, nullptr, {AttachedLines()}, work, err)) return false;
    const flows::RegionRow* row = work.row;
    const flows::RegionLayout* aprom = work.chip;
    Log("Reading flash...");
    ReportProgress(10);
    events.Band(10, 90);
    // The main flash as far as its file takes it (on dual-bank parts the
    // chip's span runs on over the second bank, a region of its own).
    const uint32_t limit = aprom->size;
    const std::vector<uint8_t> bytes =
        session_.ReadRegion(flows::ChipRegionKind(layout_, row->kind), layout_, events, limit);
    if (bytes.empty()) throw CICEException("stopped.", 1);
    if (!WriteBytes(file, bytes, err)) return false;
    readChecksum_ = Crc32(0, bytes.data(), bytes.size());
    ReportProgress(100);
    Log("Read complete: " + std::to_string(bytes.size()) + " bytes saved");
    return true;
  });
}

bool CChipProgrammerSession::ReadConfig(std::vector<uint32_t>& words, Events& events) {
  words.clear();
  const flows::ProgramRules& rules = session_.series.description.program;
  if (const flows::RegionLayout* config = flows::RegionBounds(layout_, flows::kRegionConfig);
      config && config->Present() && !rules.configWordsInSlots) {
    const std::vector<uint8_t> bytes = session_.ReadRegion(flows::kRegionConfig, layout_, events);
    if (bytes.empty()) throw CICEException("stopped.", 1);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
      words.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                      uint32_t(bytes[i + 3]) << 24);
    return true;
  }
  // Families whose CONFIG words lie outside the flash the algorithm reads:
  // the words the connect just read from the chip, as many as the family has
  // (a family that keeps its words in slots holds the slots there, not the words).
  if (!layout_.configArea.empty() && !rules.configWordsInSlots)
    words = layout_.configArea;
  else
    words.assign(layout_.config.begin(),
                 layout_.config.begin() + std::min<size_t>(layout_.config.size(), rules.configWords));
  return true;
}

bool CChipProgrammerSession::ReadRegion(const std::string& region, const std::string& file, std::string& err) {
  const bool config = IsConfigRegion(region);
  const flows::RegionRow* row = config ? nullptr : RowOf(region);
  if (!config && !row) {
    err = "Unknown region '" + region + "' for the " + familyName + " family.";
    return false;
  }
  if (row && row->kind == flows::kRegionAprom) return Read(file, err);
  if (!OutputWritable(file, err) || !HoldAdapter(err)) return false;
  return Run("Read", "Read error: ", err, [&](Events& events) {
    events.Band(5, 5);
    RegionWork work;
    if (config) {
      if (!Attach(events, err)) return false;
      if (session_.series.description.program.configWords == 0) {
        err = "The " + familyName + " chips have no CONFIG words.";
        return false;
      }
      Log("Loading algorithm...");
    } else if (!RegionOperation(events, row, nullptr, {{"Loading algorithm..."}}, work, err)) {
      return false;
    }
    std::vector<uint8_t> bytes;
    events.Band(10, 90);
    if (config) {
      std::vector<uint32_t> words;
      ReadConfig(words, events);
      std::string line = "CONFIG:";
      for (uint32_t w : words) {
        line += Hex8(" 0x%08X", w);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
      }
      ReportProgress(10);
      Log(line);
      lastConfig_ = words;
    } else {
      ReportProgress(10);
      bytes = session_.ReadRegion(flows::ChipRegionKind(work.planned, row->kind), work.planned, events);
      if (bytes.empty()) throw CICEException("stopped.", 1);
    }
    readChecksum_ = Crc32(0, bytes.data(), bytes.size());
    if (!file.empty()) {
      if (!WriteBytes(file, bytes, err)) return false;
      Log("Read complete: " + std::to_string(bytes.size()) + " bytes saved");
    }
    ReportProgress(100);
    return true;
  });
}

std::string CChipProgrammerSession::LockRefusal(const flows::ChipLayout& chip,
                                                const std::array<uint32_t, 4>& after) const {
  const auto& lockRule = session_.series.description.isLocked;
  const flows::FamilyHooks& hooks = session_.series.hooks;
  const bool hasLockBits = hooks.lockedAfterProgram || hooks.lockedAfterProgramOn;
  const uint32_t portOff = hooks.debugPortOffBits & chip.config[0] & ~after[0];
  const bool locks =
      (lockRule && lockRule(after) && !lockRule(chip.config)) ||
      (hasLockBits && hooks.LockedAfterProgram(chip, after) && !hooks.LockedAfterProgram(chip, chip.config)) ||
      portOff != 0;
  if (!locks) return {};
  return portOff && !(lockRule && lockRule(after))
             ? "These CONFIG words turn the chip's debug port (ICE) off from its next reset. Give --lock to write "
               "them; nothing was written."
             : "These CONFIG words lock the chip: it refuses the debugger until its whole flash is erased. Give "
               "--lock to write them; nothing was written.";
}

bool CChipProgrammerSession::WriteConfigWords(const std::vector<uint32_t>& words, std::string& err) {
  if (words.empty()) {
    err = "No CONFIG words given.";
    return false;
  }
  if (!HoldAdapter(err)) return false;
  return Run("WriteConfig", "Program error: ", err, [&](Events& events) {
    events.Band(5, 5);
    if (!Attach(events, err)) return false;
    // The CONFIG words belong to the chip's secure side: a debugger that
    // reaches only its non-secure side cannot write them, so nothing is tried.
    if (layout_.nonSecureOnly) {
      err = "CONFIG can only be programmed from the secure debug domain.";
      return false;
    }
    // The words not given keep what the chip holds now.
    std::vector<uint32_t> current;
    ReadConfig(current, events);
    if (current.empty() || session_.series.description.program.configWords == 0) {
      err = "The " + familyName + " chips have no CONFIG words.";
      return false;
    }
    // As many words as -R CFG shows: more are refused before anything is written.
    if (words.size() > current.size()) {
      err = "The chip has " + std::to_string(current.size()) +
            (current.size() == 1 ? " CONFIG word; " : " CONFIG words; ") + std::to_string(words.size()) +
            " were given.";
      return false;
    }
    // Words past those the family's program writes would be erased with the
    // CONFIG page and not written back: refused before anything is written.
    size_t writes = session_.series.description.program.configWords;
    if (const flows::RegionLayout* area = flows::RegionBounds(layout_, flows::kRegionConfig); area && area->Present())
      writes = std::min<size_t>(writes, area->size / 4);
    if (words.size() > writes) {
      err = "The " + familyName + " chips take " + std::to_string(writes) + " CONFIG words written with -W CFG; " +
            std::to_string(words.size()) + " were given. Nothing was written.";
      return false;
    }
    std::vector<uint32_t> all = current;
    if (all.size() < 4) all.resize(4, 0xFFFFFFFFu);
    std::copy(words.begin(), words.end(), all.begin());
    for (const std::string& line : KeepFixedConfigWords(session_.series.hooks, familyName, all)) Log(line);
    // The words the chip will run on: its own, as the connect read them, with
    // the given ones in their place. Words that lock it are written only when
    // asked for by name; a locked chip refuses the debugger, so it is not read
    // back once more. Locked is what the family's connect refuses, or any of
    // its lock bits that shut the debugger out once set (the security lock,
    // the ICE lock, the CONFIG2 lock bytes, as the family has them).
    std::array<uint32_t, 4> after = layout_.config;
    std::copy_n(words.begin(), std::min(words.size(), after.size()), after.begin());
    const std::string lockText = LockRefusal(layout_, after);
    const bool locks = !lockText.empty();
    if (locks && !allowLock) {
      err = lockText;
      return false;
    }
    flows::FamilyJob job;
    job.action = flows::JobAction::Program;
    job.erase = true;
    job.verify = true;
    job.resetAfter = false;
    job.config = std::array<uint32_t, 4>{all[0], all[1], all[2], all[3]};
    job.configTail.assign(all.begin() + 4, all.end());
    Log("Writing CONFIG words...");
    events.Band(15, 85, true);
    try {
      RunJob(job, "CONFIG", events);
    } catch (const flows::VerifyMismatch& e) {
      err = Hex8("CONFIG verify FAILED at address 0x%08X", e.address);
      return false;
    }
    // Words that lock the chip were compared by the run itself: a locked chip
    // refuses the debugger, so there is nothing to read back once more.
    if (locks) {
      lastConfig_.assign(all.begin(),
                         all.begin() + static_cast<std::ptrdiff_t>(std::max(current.size(), words.size())));
      Log("CONFIG words written and verified; the chip is now locked and refuses the debugger until a whole-chip "
          "erase.");
      ReportProgress(100);
      return true;
    }
    // What the chip holds now, read back once more.
    std::string why;
    std::vector<uint32_t> back;
    // A chip that no longer answers after its CONFIG words were written has
    // been locked by them: say so, not what an unanswered read would show.
    if (!ConnectChip(events, why)) {
      err = "The CONFIG words were written, but the chip no longer answers the debugger (" + why +
            "): it is now locked and refuses the debugger until a whole-chip erase.";
      return false;
    }
    ReadConfig(back, events);
    for (size_t i = 0; i < words.size(); ++i)
      if (i >= back.size() || back[i] != words[i]) {
        err = "CONFIG" + std::to_string(i) + Hex8(" reads 0x%08X after the write", i < back.size() ? back[i] : 0) +
              Hex8(", not 0x%08X.", words[i]);
        return false;
      }
    lastConfig_ = back;
    std::string line = "CONFIG:";
    for (uint32_t w : back) line += Hex8(" 0x%08X", w);
    Log(line);
    ReportProgress(100);
    return true;
  });
}

bool CChipProgrammerSession::ChipErase(std::string& err) {
  if (!linked) {
    // The link is made first, its steps logged; the erase's percentages start
    // at 10 after it, so the link's own would run the bar backwards.
    const auto sink = progressSink;
    progressSink = nullptr;
    const bool made = Connect(err);
    progressSink = sink;
    if (!made) return false;
  }
  const bool erased = Run("ChipErase", "Erase error: ", err, [&](Events& events) {
    // The family's erase reports its own steps; the operation's percentages
    // are these.
    events.progress = false;
    Log("Connecting to target MCU...");
    ReportProgress(10);
    // The adapter erases the chip by its own command: a key exchange that
    // fails cannot keep the chip from being erased.
    placeNothing_ = true;
    const bool attached = AttachTarget(true);
    placeNothing_ = false;
    if (attached) {
      // A chip the family keeps from the whole-chip erase (its life-cycle
      // stage) is refused before anything is sent.
      if (const std::string refusal = session_.EraseChipRefusal(layout_); !refusal.empty()) {
        err = refusal;
        return false;
      }
      Log(linkProfile.eraseAttachedLine);
    } else if (!LockedChipOfFamily(events, err)) {
      return false;
    }
    Log("Erasing all flash (chip erase)...");
    ReportProgress(30);
    // Nothing is programmed after the erase, so the algorithms need not go to
    // the chip again.
    session_.algorithms = {};
    // From here the chip may change: a stop or a failure says it may be
    // partly erased (an erase in rounds tells no percentage before its first).
    events.reached.insert(flows::ProgressEvent::ErasePercent);
    // The family's own whole-chip erase: its reset and the adapter's erase
    // command with the family's proof that it took, or, for the chips the
    // adapter erases by their own commands (the 8051 ones, the code in the
    // board's SPI flash), the family's erase of those.
    if (session_.EraseChip(VoltageMv(), 0, events, Supply()) != flows::EraseResult::Erased)
      throw CICEException("stopped.", 1);
    ReportProgress(100);
    Log("Erase complete.");
    return true;
  });
  // The chip is erased whole (or partly, after a failure): what the connect
  // found of it is gone. The result keeps the ids it read.
  connected_ = false;
  return erased;
}

bool CChipProgrammerSession::LockedChipOfFamily(Events& events, std::string& err) {
  err = kCannotConnect;
  // A chip that stopped the attach at an algorithm file that does not load
  // answered the connect: no locked chip, and the file was named once.
  if (!lockedChipErase || !session_.ice || !algorithmFailure_.empty()) return false;
  // The family's connect once more, now allowed to take a chip that refuses
  // the debugger for a locked one of its own (it would offer the erase).
  flows::ConnectOptions c;
  c.voltageMv = VoltageMv();
  c.power = Supply();
  c.dpmCheck = ChecksDebugProtection(session_.series.keys, session_.settings);
  c.batch = true;
  c.batchErase = true;
  // An algorithm file that does not load, or an adapter failure, is a chip
  // that did not attach: told as such, not as an erase error.
  try {
    if (session_.Connect(layout_, c, events, nullptr) != flows::ConnectResult::EraseChip) return false;
  } catch (const CICEException& e) {
    Log("ERROR: target attach failed: " + IceExceptionText(e));
    return false;
  } catch (const std::exception& e) {
    Log(std::string("ERROR: target attach failed: ") + e.what());
    return false;
  }
  // Another family's chip looks the same to the connect: the caller names the
  // chip first, with the adapter let go.
  const AdapterChoice choice = adapterChoice;
  CloseAdapter();
  if (const std::string why = lockedChipErase(); !why.empty()) {
    err = why;
    return false;
  }
  adapterChoice = choice;
  if (!OpenAdapter(err)) return false;
  if (!session_.Probe(VoltageMv(), Supply())) {
    err = QFLOW_TEXT(IDS_NO_LINK);
    return false;
  }
  linked = true;
  Log("The chip refuses the debugger: it is erased whole as a locked chip of the " + familyName + ".");
  return true;
}

}  // namespace quillon::engine
