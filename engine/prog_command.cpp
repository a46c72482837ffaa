#include "engine/prog_command.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

#include "common/hex_bin_file.hpp"
#include "common/hex_text.hpp"
#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/adapter_firmware.hpp"
#include "flows/flow_texts.hpp"
#include "flows/session.hpp"
#include "link/cice.hpp"
#include "link/ice_global_mutex.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::engine {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_stop{false};

constexpr const char* kName = "quillon-prog";

bool ParseId(const std::string& text, uint32_t& id) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t v = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  id = v;
  return true;
}

// Progress and texts of the flows on standard error; questions are answered
// the way that changes nothing (No, Cancel), and their text is kept as the
// reason of a failure.
class ProgEvents : public flows::FlowEvents {
 public:
  explicit ProgEvents(std::ostream& err) : err_(err) {}
  void Post(flows::ProgressEvent event, uint32_t value) override {
    const char* phase = PhaseOf(event);
    if (!phase || value > 100) return;
    // One line per tenth, and the end of each phase.
    const int step = static_cast<int>(value / 10);
    if (lastEvent_ == event && step <= lastStep_) return;
    lastEvent_ = event;
    lastStep_ = step;
    err_ << kName << ": " << phase << " " << value << "%" << std::endl;
  }
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon) override {
    lastText = text;
    lastButtons = buttons;
    switch (buttons) {
      case flows::Buttons::Ok:
        return flows::Answer::Ok;
      case flows::Buttons::YesNo:
        return flows::Answer::No;
      default:
        return flows::Answer::Cancel;
    }
  }
  bool Stopped() override { return g_stop.load(); }
  void Say(const std::string& text) {
    lastEvent_.reset();
    err_ << kName << ": " << text << std::endl;
  }

  std::string lastText;
  flows::Buttons lastButtons = flows::Buttons::Ok;

 private:
  static const char* PhaseOf(flows::ProgressEvent event) {
    switch (event) {
      case flows::ProgressEvent::ErasePercent:
        return "erasing";
      case flows::ProgressEvent::WriteConfigPercent:
        return "erasing the chip";
      case flows::ProgressEvent::ProgramPercent:
        return "programming";
      case flows::ProgressEvent::VerifyPercent:
        return "verifying";
      case flows::ProgressEvent::ReadPercent:
        return "reading";
      default:
        return nullptr;
    }
  }
  std::ostream& err_;
  std::optional<flows::ProgressEvent> lastEvent_;
  int lastStep_ = -1;
};

// The reason the connect's whole-chip erase question names.
std::string EraseQuestionReason(const std::string& question) {
  const std::string frame = flows::TextWithText(IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG", "\x01");
  const size_t at = frame.find('\x01');
  if (at == std::string::npos) return question;
  const std::string before = frame.substr(0, at), after = frame.substr(at + 1);
  if (question.size() < before.size() + after.size() || question.compare(0, before.size(), before) != 0 ||
      question.compare(question.size() - after.size(), after.size(), after) != 0)
    return question;
  return question.substr(before.size(), question.size() - before.size() - after.size());
}

// The firmware check without a window: what it would ask is told, and no
// update is started.
class ProgFirmwareUi : public flows::IFirmwareUi {
 public:
  explicit ProgFirmwareUi(ProgEvents& events) : events_(events) {}
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon) override {
    events_.Say("note: " + text);
    return buttons == flows::Buttons::Ok ? flows::Answer::Ok : flows::Answer::No;
  }
  bool AskYesNo(const std::string& text, bool* noPrompt) override {
    if (noPrompt) *noPrompt = true;
    events_.Say("note: " + text + " (not updated)");
    return false;
  }
  bool AskRestoreOlder(int adapterVersion, int programVersion, bool* noPrompt) override {
    if (noPrompt) *noPrompt = true;
    events_.Say("note: the adapter firmware " + std::to_string(adapterVersion) + " is newer than this program's " +
                std::to_string(programVersion) + " (not changed)");
    return false;
  }
  void RunUpdate(const std::string&) override {}

 private:
  ProgEvents& events_;
};

// Claims the adapter of the wanted id, or without one the first adapter no other
// program holds.
int ClaimAdapter(CICE& ice, CICEGlobalMutex& owner, std::optional<uint32_t> wanted) {
  const std::vector<uint32_t> ids = flows::ListAdapterIds(&ice);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (wanted ? ids[i] != *wanted : CICEGlobalMutex::IsIdInUse(ids[i])) continue;
    flows::SelectAdapterIndex(&ice, static_cast<int>(i), ids);
    owner.lastSeenIds = ids;
    owner.SetAdapterId(ids[i]);
    return flows::kClaimChosen;
  }
  owner.ClearAdapterId();
  return flows::kClaimNone;
}

// The user's settings when they load, else the delivered defaults: they name
// the algorithm files. Nothing is written back.
bool LoadSettings(CAppConfig_All& settings) {
  // A configuration kept in a container holds it under the program's project entry.
  constexpr const char* kSubFile = "project_v1";
  const CString user = GetUserConfigPath();
  if (!user.IsEmpty() && fs::exists(user.str()) && settings.Load(user.c_str(), kSubFile)) return true;
  const CString delivered = GetDefaultConfigPath(0);
  return settings.Load(delivered.c_str(), kSubFile);
}

// Writes bytes to a temporary name beside path and renames it.
bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const fs::path part = path.string() + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      std::error_code ec;
      fs::remove(part, ec);
      error = "Cannot write " + path.string() + ".";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    error = "Cannot write " + path.string() + ".";
    return false;
  }
  return true;
}

// What texts call a region: the main flash, or the region's row name.
std::string RegionWords(const flows::RegionRow& row) {
  return row.kind == flows::kRegionAprom ? std::string("the main flash") : std::string("the ") + row.name;
}

// The image of a region from a file, as the windows load region files.
bool LoadImage(const std::string& file, const flows::RegionRow& row, CHexBinFile& image, std::string& error) {
  const uint32_t capacity = row.capacity;
  CString err;
  if (!image.Load(MFilePath(file, std::string()), &err, 0xFF, 4)) {
    error = file + ": " + (err.IsEmpty() ? QFLOW_TEXT(IDS_FILE_NOT_LOAD) : err.str());
    return false;
  }
  if (image.m_length > capacity) {
    error = file + ": " + std::to_string(image.m_length) + " bytes, more than the " + std::to_string(capacity) +
            " bytes " + RegionWords(row) + " takes.";
    return false;
  }
  return true;
}

class ProgRun {
 public:
  ProgRun(const ProgOptions& o, flows::FamilySeries series, std::ostream& err)
      : o_(o), events_(err), session_(std::move(series), &settings_) {}
  ~ProgRun() { Finish(false); }

  int Run();

 private:
  int Fail(const std::string& text) {
    events_.Say("failed: " + text);
    return kExitFailed;
  }
  int OpenAdapter();
  void Finish(bool programmed) {
    if (!open_) return;
    session_.Release(programmed, false);
    session_.Close(owner_);
    open_ = false;
  }
  // Whether the adapter supplies the target, by the series' settings block.
  bool Supply() const { return flows::SupplyTarget(settings_, *session_.series.keys); }
  uint32_t VoltageMv() const {
    const uint32_t mv = static_cast<uint32_t>(settings_.*(session_.series.keys->voltageMv)) & 0xFFFF;
    return mv ? mv : session_.series.keys->defaultVoltageMv;
  }
  // The region the command line names, else the main flash.
  const flows::RegionRow* ChosenRegion() const {
    if (!o_.region.empty()) return flows::FindRegionRow(*session_.series.family, o_.region);
    for (const flows::RegionRow& r : session_.series.family->regions)
      if (r.kind == flows::kRegionAprom) return &r;
    return nullptr;
  }
  // The job of one region with the image loaded.
  flows::FamilyJob JobOf(flows::JobAction action, const CHexBinFile& image) const {
    flows::FamilyJob job;
    job.action = action;
    flows::JobRegion r;
    r.kind = ChosenRegion()->kind;
    r.hex = image.m_segmentCount > 0;
    r.segments = flows::SegmentsOf(image);
    job.regions.push_back(std::move(r));
    return job;
  }
  int Program(const CHexBinFile& image);
  int Verify(const CHexBinFile& image);
  int Read();

  const ProgOptions& o_;
  ProgEvents events_;
  CAppConfig_All settings_;
  CICEGlobalMutex owner_;
  flows::Session session_;
  flows::ChipLayout layout_;
  bool open_ = false;
};

int ProgRun::OpenAdapter() {
  flows::SessionSettings s;
  s.clockKHz = session_.clockKHz;
  s.voltageMv = VoltageMv();
  s.power = Supply();
  flows::SessionHooks hooks;
  const std::optional<uint32_t> wanted = o_.adapterId;
  hooks.claim = [wanted](CICE& ice, CICEGlobalMutex& owner) { return ClaimAdapter(ice, owner, wanted); };
  hooks.checkFirmware = [this](CICE& ice) {
    if (!ice.IsOpen()) return;
    ProgFirmwareUi ui(events_);
    flows::CheckAdapterFirmware(&ice, nullptr, 0, ui);
  };
  events_.lastText.clear();
  const flows::OpenResult r = session_.Open(owner_, s, hooks, events_, nullptr);
  if (r == flows::OpenResult::Opened) {
    open_ = true;
    return kExitOk;
  }
  std::string text = QFLOW_TEXT(IDS_NO_USB_LINK);
  if (o_.adapterId) {
    char id[32];
    std::snprintf(id, sizeof id, "%08x", *o_.adapterId);
    text = std::string("No Varrow adapter with the id ") + id + " is attached.";
  }
  if (!events_.lastText.empty()) text = events_.lastText;
  events_.Say(text);
  return kExitNoAdapter;
}

int ProgRun::Run() {
  if (!LoadSettings(settings_)) return Fail("Cannot read the settings that name the algorithm files.");
  const flows::RegionRow* main = ChosenRegion();
  if (!main) return Fail("The family has no main flash.");
  CHexBinFile image(CHexBinFile::kNoLimit);
  if (o_.operation == ProgOperation::Program || o_.operation == ProgOperation::Verify) {
    std::string error;
    if (!LoadImage(o_.file, *main, image, error)) return Fail(error);
  }
  if (int r = OpenAdapter(); r != kExitOk) return r;
  try {
    events_.Say("looking for the target chip");
    if (!session_.Probe(VoltageMv(), Supply())) return Fail(QFLOW_TEXT(IDS_NO_LINK));
    if (o_.operation == ProgOperation::Erase) {
      events_.Say("erasing the whole chip");
      if (session_.EraseChip(VoltageMv(), 0, events_, Supply()) != flows::EraseResult::Erased) return Fail("Stopped.");
      events_.Say("chip erased");
      Finish(false);
      return kExitOk;
    }
    events_.Say("connecting");
    flows::ConnectOptions c;
    c.voltageMv = VoltageMv();
    c.power = Supply();
    events_.lastText.clear();
    const flows::ConnectResult connected = session_.Connect(layout_, c, events_, nullptr);
    if (connected != flows::ConnectResult::Connected) {
      std::string why = events_.lastText.empty() ? QFLOW_TEXT(IDS_NO_LINK) : events_.lastText;
      // The connect offered to switch to the chip's own series: the command
      // line names the series instead.
      if (events_.lastButtons == flows::Buttons::YesNo && why.find('\n') != std::string::npos)
        why = why.substr(0, why.rfind('\n')) + " Name that series with --family.";
      // It offered the whole-chip erase: the reason alone, and how to erase.
      if (events_.lastButtons == flows::Buttons::YesNoCancel)
        why = EraseQuestionReason(why) + " (-E erases the whole chip.)";
      return Fail(why);
    }
    char id[16];
    std::snprintf(id, sizeof id, "%08X", layout_.productId);
    events_.Say("connected: " + (layout_.record.partName.empty() ? std::string(id) : layout_.record.partName) + ", " +
                session_.series.name);
    switch (o_.operation) {
      case ProgOperation::Program:
        return Program(image);
      case ProgOperation::Verify:
        return Verify(image);
      default:
        return Read();
    }
  } catch (const CICEException& e) {
    return Fail(e.GetText());
  }
}

int ProgRun::Program(const CHexBinFile& image) {
  // Only the pages the image needs are erased; the chip runs the new program at the end.
  const flows::ProgramOutcome out = session_.Program(JobOf(flows::JobAction::Program, image), layout_, events_);
  if (!out.completed) return Fail("Stopped.");
  events_.Say(QFLOW_TEXT(IDS_PROGRAM_FLASH_OK));
  Finish(true);
  return kExitOk;
}

int ProgRun::Verify(const CHexBinFile& image) {
  // The plan's own compare: the image placed as a program places it, read back
  // and compared where it has bytes (a HEX image's gaps hold whatever the chip had).
  const flows::ProgramOutcome out = session_.Program(JobOf(flows::JobAction::Compare, image), layout_, events_);
  if (!out.completed) return Fail("Stopped.");
  events_.Say(RegionWords(*ChosenRegion()) + " matches " + o_.file);
  Finish(false);
  return kExitOk;
}

int ProgRun::Read() {
  const flows::RegionRow& row = *ChosenRegion();
  const std::vector<uint8_t> chip = session_.ReadRegion(flows::ChipRegionKind(layout_, row.kind), layout_, events_);
  if (chip.empty()) return Fail("Stopped.");
  std::string error;
  if (!WriteFile(o_.file, chip, error)) return Fail(error);
  events_.Say(std::to_string(chip.size()) + " bytes of " + RegionWords(row) + " written to " + o_.file);
  Finish(false);
  return kExitOk;
}

int ListAdapters(std::ostream& out, std::ostream& err) {
  CICE ice;
  try {
    ice.Open(0);
  } catch (const CICEException&) {
  }
  std::vector<uint32_t> ids;
  if (ice.IsOpen()) ids = flows::ListAdapterIds(&ice);
  try {
    ice.Close();
  } catch (const CICEException&) {
  }
  if (ids.empty()) {
    err << kName << ": " << QFLOW_TEXT(IDS_NO_USB_LINK) << std::endl;
    return kExitNoAdapter;
  }
  for (uint32_t id : ids) {
    char line[32];
    std::snprintf(line, sizeof line, "%08x", id);
    out << line << (CICEGlobalMutex::IsIdInUse(id) ? " (in use)" : "") << "\n";
  }
  out.flush();
  return kExitOk;
}

}  // namespace

void RequestProgStop() { g_stop = true; }

std::string ProgUsage() {
  std::ostringstream s;
  s << "usage: quillon-prog --family NAME [--adapter-id ID] (-P [REGION] FILE | -V [REGION] FILE |\n"
       "                   -R [REGION] FILE | -E)\n"
       "       quillon-prog -L\n"
       "       quillon-prog --help\n"
       "\n"
       "  -P [REGION] FILE   erase what the image needs, program it into the main flash\n"
       "                    (or the region) and verify it\n"
       "  -V [REGION] FILE   compare the main flash (or the region) with the image\n"
       "  -R [REGION] FILE   read the main flash (or the region) whole into a binary file\n"
       "  -E        erase the whole chip (a locked chip as well)\n"
       "  -L        list the attached adapters by id\n"
       "  --family NAME      the chip's family or series, letter case ignored:\n"
       "                    ";
  const std::vector<std::string> names = flows::FamilyNames();
  for (size_t i = 0; i < names.size(); ++i) s << (i ? ", " : "") << names[i];
  s << "\n"
       "  --adapter-id ID    the adapter with this hexadecimal id (default: the first one free)\n"
       "\n"
       "REGION is one the family has, as its window names it (APROM, LDROM, \"Data Flash\",\n"
       "SPROM, APROM_NS, ...; letter case, spaces, '_' and '-' ignored). On a chip that\n"
       "grants only its non-secure side the main flash is its non-secure APROM.\n"
       "FILE is an Intel HEX or binary image. Exit status: 0 done, 1 the operation failed,\n"
       "2 the command line was not understood, 3 no adapter could be opened.\n";
  return s.str();
}

std::optional<ProgOptions> ParseProgArguments(const std::vector<std::string>& args, std::string& error) {
  ProgOptions o;
  auto setOperation = [&](ProgOperation op, const std::string& name) {
    if (o.operation != ProgOperation::None) {
      error = "only one of -P, -V, -R, -E and -L at a time (" + name + ")";
      return false;
    }
    o.operation = op;
    return true;
  };
  bool familyGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      o.operation = ProgOperation::Help;
      return o;
    }
    if (a == "--family") {
      if (familyGiven) {
        error = "--family given twice";
        return std::nullopt;
      }
      familyGiven = true;
      if (!value(o.family)) return std::nullopt;
    } else if (a == "--adapter-id") {
      std::string text;
      uint32_t id = 0;
      if (!value(text)) return std::nullopt;
      if (o.adapterId || !ParseId(text, id)) {
        error = "--adapter-id takes one hexadecimal id of at most 8 digits";
        return std::nullopt;
      }
      o.adapterId = id;
    } else if (a == "-P" || a == "-V" || a == "-R") {
      const ProgOperation op = a == "-P"   ? ProgOperation::Program
                               : a == "-V" ? ProgOperation::Verify
                                           : ProgOperation::Read;
      if (!setOperation(op, a) || !value(o.file)) return std::nullopt;
      // Two words: the region, then the file.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        o.region = o.file;
        o.file = args[++i];
      }
    } else if (a == "-E") {
      if (!setOperation(ProgOperation::Erase, a)) return std::nullopt;
    } else if (a == "-L") {
      if (!setOperation(ProgOperation::List, a)) return std::nullopt;
    } else {
      error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
  }
  if (o.operation == ProgOperation::None) {
    error = "no operation given";
    return std::nullopt;
  }
  if (o.operation == ProgOperation::List) {
    if (familyGiven) {
      error = "-L takes no --family";
      return std::nullopt;
    }
    return o;
  }
  if (!familyGiven) {
    error = "--family is missing";
    return std::nullopt;
  }
  return o;
}

int RunProg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::optional<ProgOptions> o = ParseProgArguments(args, error);
  if (!o) {
    err << kName << ": " << error << "\n\n" << ProgUsage();
    return kExitUsage;
  }
  if (o->operation == ProgOperation::Help) {
    out << ProgUsage();
    return kExitOk;
  }
  if (o->operation == ProgOperation::List) return ListAdapters(out, err);
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries(o->family);
  if (!series) {
    err << kName << ": no family or series is called \"" << o->family << "\"\n\n" << ProgUsage();
    return kExitUsage;
  }
  if (!o->region.empty() && !flows::FindRegionRow(*series->family, o->region)) {
    err << kName << ": the family " << series->family->name << " has no region called \"" << o->region << "\"; it has:";
    for (const flows::RegionRow& r : series->family->regions) err << " \"" << r.name << "\"";
    err << "\n\n" << ProgUsage();
    return kExitUsage;
  }
  ProgRun run(*o, std::move(*series), err);
  return run.Run();
}

}  // namespace quillon::engine
