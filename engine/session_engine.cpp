#include "engine/session_engine.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <fstream>
#include <system_error>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"

namespace quillon::engine {

namespace fs = std::filesystem;

// The flows' events as the engine reports them: progress to the progress sink,
// texts to the log sink; a question is answered the way that changes nothing
// and its text kept as the reason of a failure; a stop request ends the flow.
class CChipProgrammerSession::Events : public flows::FlowEvents {
 public:
  explicit Events(CChipProgrammerSession& engine) : engine_(engine) {}
  void Post(flows::ProgressEvent event, uint32_t value) override {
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

// Picks the adapter the engine was asked for (by id, by index, else the first
// no other program holds) and records its id for the claim.
int ClaimChoice(CICE& ice, CICEGlobalMutex& owner, const AdapterChoice& c) {
  const std::vector<uint32_t> ids = flows::ListAdapterIds(&ice);
  for (size_t i = 0; i < ids.size(); ++i) {
    const bool match = c.byId         ? ids[i] == c.id
                       : c.index >= 0 ? static_cast<int>(i) == c.index
                                      : !CICEGlobalMutex::IsIdInUse(ids[i]);
    if (!match) continue;
    {
      std::lock_guard lock(g_heldMutex);
      if (HeldByEngines().count(ids[i])) {
        if (c.byId || c.index >= 0) return flows::kClaimCancelled;
        continue;
      }
    }
    flows::SelectAdapterIndex(&ice, static_cast<int>(i), ids);
    owner.lastSeenIds = ids;
    owner.SetAdapterId(ids[i]);
    return flows::kClaimChosen;
  }
  owner.ClearAdapterId();
  return flows::kClaimNone;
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

bool CChipProgrammerSession::OpenAdapter(std::string& err) {
  if (session_.ice) return true;
  if (ice) {
    // An adapter handed over by a front end: the session opens its own object
    // of the family's class, so a foreign one is not driven here.
    err = "This engine opens its own Varrow adapter.";
    return false;
  }
  Events events(*this);
  flows::SessionSettings s;
  s.clockKHz = session_.clockKHz;
  s.voltageMv = VoltageMv();
  s.power = Supply();
  flows::SessionHooks hooks;
  const AdapterChoice choice = adapterChoice;
  hooks.claim = [choice](CICE& a, CICEGlobalMutex& owner) { return ClaimChoice(a, owner, choice); };
  try {
    switch (session_.Open(owner_, s, hooks, events, nullptr)) {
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
          err = "The selected Varrow is already in use by another Quillon.";
          return false;
        }
        heldId_ = id;
        ice = session_.ice.get();
        ownsIce = false;
        return true;
      }
      case flows::OpenResult::Disconnect:
        err = "The selected Varrow is already in use by another Quillon.";
        return false;
      case flows::OpenResult::Lost:
        err = events.lastText.empty() ? flows::NoAdapterText() : events.lastText;
        return false;
      default:
        break;
    }
  } catch (const CICEException& e) {
    err = IceExceptionText(e);
    return false;
  }
  if (adapterChoice.byId) {
    char text[96];
    std::snprintf(text, sizeof text, "Requested Varrow ID 0x%08X not found.", adapterChoice.id);
    err = text;
  } else {
    err = "No Varrow adapter found. Check USB connection and drivers.";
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
  if (session_.ice) return flows::ListAdapterIds(session_.ice.get());
  CICE probe;
  try {
    probe.Open(0);
  } catch (const CICEException&) {
  }
  std::vector<uint32_t> ids = flows::ListAdapterIds(&probe);
  try {
    probe.Close();
  } catch (const CICEException&) {
  }
  return ids;
}

bool CChipProgrammerSession::Ensure(std::string& err) {
  if (connected_ && linked) return true;
  return Connect(err);
}

bool CChipProgrammerSession::Connect(std::string& err) {
  connected_ = false;
  linked = false;
  if (!OpenAdapter(err)) return false;
  const bool ok = Run("Connect", "Target MCU connection failed: ", err, [&](Events& events) {
    Log("Connecting to target MCU...");
    ReportProgress(20);
    if (!session_.Probe(VoltageMv(), Supply())) {
      err = "Target MCU connection failed: " + QFLOW_TEXT(IDS_NO_LINK);
      return false;
    }
    ReportProgress(50);
    flows::ConnectOptions c;
    c.voltageMv = VoltageMv();
    c.power = Supply();
    c.batch = true;
    c.batchErase = false;
    if (session_.Connect(layout_, c, events, nullptr) != flows::ConnectResult::Connected) {
      err = "Target MCU connection failed: " + (events.lastText.empty() ? QFLOW_TEXT(IDS_NO_LINK) : events.lastText);
      return false;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Target MCU connected (PID 0x%08X).", layout_.productId);
    Log(line);
    ReportProgress(100);
    return true;
  });
  connected_ = linked = ok;
  return ok;
}

bool CChipProgrammerSession::ChipErase(std::string& err) {
  if (!OpenAdapter(err)) return false;
  return Run("ChipErase", "Erase error: ", err, [&](Events& events) {
    Log("Erasing the whole chip...");
    ReportProgress(10);
    // Nothing is programmed after the erase: the connect's algorithms are not
    // placed on the chip again.
    session_.algorithms = {};
    connected_ = linked = false;
    if (session_.EraseChip(VoltageMv(), 0, events, Supply()) != flows::EraseResult::Erased) {
      err = "Erase error: stopped.";
      return false;
    }
    ReportProgress(100);
    Log("Chip erase complete.");
    return true;
  });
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
