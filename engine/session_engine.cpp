#include "engine/session_engine.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <fstream>
#include <system_error>
#include <thread>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "platform/os/crt_random.hpp"

namespace quillon::engine {

namespace fs = std::filesystem;

// The flows' events as the engine reports them: progress to the progress sink,
// texts to the log sink; a question is answered the way that changes nothing
// and its text kept as the reason of a failure; a stop request ends the flow.
class CChipProgrammerSession::Events : public flows::FlowEvents {
 public:
  explicit Events(CChipProgrammerSession& engine) : engine_(engine) {}
  void Post(flows::ProgressEvent event, uint32_t value) override {
    if (!progress) return;
    switch (event) {
      case flows::ProgressEvent::ErasePercent:
      case flows::ProgressEvent::ProgramPercent:
      case flows::ProgressEvent::VerifyPercent:
      case flows::ProgressEvent::ReadPercent:
      case flows::ProgressEvent::WriteConfigPercent:
        if (value <= 100) engine_.ReportProgress(static_cast<int>(value));
        break;
      default:
        break;
    }
  }
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon) override {
    lastText = text;
    engine_.Log(text);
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
  std::string lastText;
  bool progress = true;  // false: a step whose percentages are not the operation's

 private:
  CChipProgrammerSession& engine_;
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
// did not read), so that entry i is always adapter i.
std::vector<uint32_t> IdsByIndex(CICE& ice, bool* unreadable = nullptr) {
  std::vector<uint32_t> ids;
  const unsigned n = ice.GetDeviceCount();
  for (unsigned i = 0; i < n; ++i) {
    uint32_t id = 0;
    ice.SelectDevice(i);
    try {
      ice.GetAdapterInfo(8062);
      id = ice.GetAdapterId();
    } catch (const CICEException&) {
      id = 0;
    }
    if (id == 0 && unreadable) *unreadable = true;
    ids.push_back(id);
  }
  return ids;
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
  const std::vector<uint32_t> ids = IdsByIndex(ice, &miss.unreadable);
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

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const fs::path part = path + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      std::error_code ec;
      fs::remove(part, ec);
      error = "Cannot write " + path + ".";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    error = "Cannot write " + path + ": " + ec.message() + ".";
    return false;
  }
  return true;
}

}  // namespace

bool LoadEngineSettings(CAppConfig_All& settings, const std::string& file) {
  constexpr const char* kSubFile = "project_v1";
  if (!file.empty()) return settings.Load(file.c_str(), kSubFile);
  const CString user = GetUserConfigPath();
  std::error_code ec;
  if (!user.IsEmpty() && fs::exists(user.str(), ec) && settings.Load(user.c_str(), kSubFile)) return true;
  const CString delivered = GetDefaultConfigPath(0);
  return settings.Load(delivered.c_str(), kSubFile);
}

CChipProgrammerSession::CChipProgrammerSession(CAppConfig_All* s, int id, int display, flows::FamilySeries series)
    : CChipProgrammer(s, id, display),
      ownSettings_(s ? nullptr : std::make_unique<CAppConfig_All>()),
      session_(std::move(series), s ? s : ownSettings_.get()) {
  // Without a settings object the delivered defaults name the algorithm files.
  if (ownSettings_) LoadEngineSettings(*ownSettings_);
}

CChipProgrammerSession::~CChipProgrammerSession() { CloseAdapter(); }

std::optional<uint32_t> CChipProgrammerSession::HeldAdapterId() const {
  uint32_t id = 0;
  if (session_.ice && owner_.IsClaimed() && owner_.GetAdapterIdHeld(&id)) return id;
  return std::nullopt;
}

uint32_t CChipProgrammerSession::VoltageMv() const {
  if (targetVoltageMv & 0xFFFF) return targetVoltageMv & 0xFFFF;
  const flows::FamilyKeys* keys = session_.series.keys;
  if (!keys || !session_.settings) return 3300;
  const uint32_t mv = static_cast<uint32_t>(session_.settings->*(keys->voltageMv)) & 0xFFFF;
  return mv ? mv : keys->defaultVoltageMv;
}

bool CChipProgrammerSession::Supply() const {
  const flows::FamilyKeys* keys = session_.series.keys;
  return keys && session_.settings ? flows::SupplyTarget(*session_.settings, *keys) : true;
}

bool CChipProgrammerSession::Run(const char* operation, const char* prefix, std::string& err,
                                 const std::function<bool(Events&)>& body) {
  const auto start = std::chrono::steady_clock::now();
  stop_ = false;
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
    text = std::string(prefix) + "unknown error.";
  }
  if (!ok) err = text;
  last_.operation = operation;
  last_.ok = ok;
  last_.error = ok ? std::string() : text;
  last_.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  last_.productId = connected_ ? layout_.productId : 0;
  return ok;
}

void CChipProgrammerSession::Pause() {
  const std::chrono::milliseconds ms(20 + os::Rand() % 80);
  if (pause)
    pause(ms);
  else
    std::this_thread::sleep_for(ms);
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
  hooks.claim = [choice, &miss](CICE& a, CICEGlobalMutex& owner) { return ClaimChoice(a, owner, choice, miss); };
  flows::AdapterInfo info;
  switch (session_.Open(owner_, s, hooks, events, &info)) {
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
      adapterError = "The selected Varrow is already in use by another Quillon.";
      return false;
    case flows::OpenResult::Lost:
      adapterError = info.linkError;
      return false;
    default:
      break;
  }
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
      session_.Release(false, false);
    } catch (...) {
    }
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
        ids = IdsByIndex(a);
      } catch (...) {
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
      ids = IdsByIndex(probe);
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
  if (connected_) return true;
  if (AttachTarget(true)) return true;
  err = "Cannot connect to target MCU. Check target power, SWD wiring, or algorithm file.";
  return false;
}

bool CChipProgrammerSession::FamilyConnect(std::string& reason) {
  Events events(*this);
  // The attach reports no progress of its own; the operation around it does.
  events.progress = false;
  flows::ConnectOptions c;
  c.voltageMv = VoltageMv();
  c.power = Supply();
  c.batch = true;
  c.batchErase = false;
  connected_ = session_.Connect(layout_, c, events, nullptr) == flows::ConnectResult::Connected;
  if (!connected_) reason = events.lastText;
  return connected_;
}

const flows::RegionRow* CChipProgrammerSession::RowOf(const std::string& region) const {
  const flows::FamilyRecord& family = *session_.series.family;
  if (IsApromRegion(region)) {
    for (const flows::RegionRow& r : family.regions)
      if (r.kind == flows::kRegionAprom) return &r;
    return nullptr;
  }
  // The engine's region keys and the windows' row names.
  std::string name = region;
  if (name == "NVM" || name == "DataFlash" || name == "DATAFLASH") name = "Data Flash";
  if (name == "APROMNS") name = "APROM_NS";
  if (const flows::RegionRow* r = flows::FindRegionRow(family, name)) return r;
  return session_.series.hooks.commandRegion ? session_.series.hooks.commandRegion(region) : nullptr;
}

bool CChipProgrammerSession::ProgramRow(const flows::RegionRow& row, const std::string& file, bool erase, bool verify,
                                        unsigned offset, flows::JobAction action, Events& events, std::string& err) {
  CHexBinFile image(CHexBinFile::kNoLimit);
  CString loadError;
  if (file.empty() || !image.Load(MFilePath(file, std::string()), &loadError, 0xFF, 4) || image.m_length == 0) {
    err = "Cannot open file: " + file + (loadError.IsEmpty() ? std::string() : " (" + loadError.str() + ")");
    return false;
  }
  if (image.m_length > row.capacity) {
    err = file + ": " + std::to_string(image.m_length) + " bytes, more than the " + std::to_string(row.capacity) +
          " bytes of " + row.name + ".";
    return false;
  }
  flows::FamilyJob job;
  job.action = action;
  flows::JobRegion r;
  r.kind = row.kind;
  r.file = file;
  r.hex = image.m_segmentCount > 0;
  r.segments = flows::SegmentsOf(image);
  job.regions.push_back(std::move(r));
  if (offset) job.offsets[row.kind] = offset;
  job.erase = erase;
  job.verify = verify;
  if (session_.series.hooks.commandJob) job.family = session_.series.hooks.commandJob(*session_.settings, row.name);
  const flows::ProgramOutcome out = session_.Program(job, layout_, events);
  layout_ = out.layout;
  if (!out.completed) {
    err = "stopped.";
    return false;
  }
  return true;
}

bool CChipProgrammerSession::Program(const ProgramRequest& request, std::string& err) {
  return ProgramRegion("APROM", request.imageFile, request.eraseFirst, request.verifyAfter, err, 0) &&
         (!request.resetAfter || Reset(true, err));
}

bool CChipProgrammerSession::ProgramRegion(const std::string& region, const std::string& file, bool erase, bool verify,
                                           std::string& err, unsigned offset) {
  const flows::RegionRow* row = RowOf(region);
  if (!row) {
    err = "Unknown region '" + region + "' for the " + familyName + " family.";
    return false;
  }
  if (!Ensure(err)) return false;
  return Run("Program", "Program error: ", err, [&](Events& events) {
    Log("Programming " + std::string(row->name) + "...");
    if (!ProgramRow(*row, file, erase, verify, offset, flows::JobAction::Program, events, err)) {
      err = "Program error: " + err;
      return false;
    }
    Log(verify ? "Program and verify OK." : "Program OK.");
    return true;
  });
}

bool CChipProgrammerSession::Verify(const std::string& file, std::string& err) {
  return VerifyRegion("APROM", file, err, 0);
}

bool CChipProgrammerSession::VerifyRegion(const std::string& region, const std::string& file, std::string& err,
                                          unsigned offset) {
  const flows::RegionRow* row = RowOf(region);
  if (!row) {
    err = "Unknown region '" + region + "' for the " + familyName + " family.";
    return false;
  }
  if (!Ensure(err)) return false;
  return Run("Verify", "Verify error: ", err, [&](Events& events) {
    if (!ProgramRow(*row, file, false, true, offset, flows::JobAction::Compare, events, err)) {
      err = "Verify error: " + err;
      return false;
    }
    Log("Verify OK - flash matches file");
    return true;
  });
}

bool CChipProgrammerSession::Read(const std::string& file, std::string& err) { return ReadRegion("APROM", file, err); }

bool CChipProgrammerSession::ReadRegion(const std::string& region, const std::string& file, std::string& err) {
  const flows::RegionRow* row = RowOf(region);
  if (!row) {
    err = "Unknown region '" + region + "' for the " + familyName + " family.";
    return false;
  }
  if (!Ensure(err)) return false;
  return Run("Read", "Read error: ", err, [&](Events& events) {
    const std::vector<uint8_t> bytes = session_.ReadRegion(flows::ChipRegionKind(layout_, row->kind), layout_, events);
    if (bytes.empty()) {
      err = "Read error: stopped.";
      return false;
    }
    if (!WriteBytes(file, bytes, err)) {
      err = "Read error: " + err;
      return false;
    }
    Log(std::to_string(bytes.size()) + " bytes of " + row->name + " read.");
    return true;
  });
}

}  // namespace quillon::engine
