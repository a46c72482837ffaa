#include "engine/prog_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <set>
#include <system_error>

#include "catalogue/part_names.hpp"
#include "catalogue/series.hpp"
#include "engine/engine_factory.hpp"
#include "engine/family_table.hpp"
#include "engine/image_file.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/session_engine.hpp"
#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"
#include "common/hex_text.hpp"
#include "common/mfile_path.hpp"
#include "common/stream_files.hpp"
#include "config/config.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/adapter_firmware.hpp"
#include "flows/chip_detection.hpp"
#include "flows/flow_texts.hpp"
#include "flows/part_way.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "link/cice.hpp"
#include "link/device_sequence.hpp"
#include "link/ice_global_mutex.hpp"
#include "platform/os/os.hpp"
#include "platform/os/trace_log.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::engine {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_stop{false};

constexpr const char* kName = "quillon-prog";

// What a run came to, for the closing record of --json.
struct RunRecord {
  bool ok = false;
  std::string error;
  uint32_t productId = 0;            // 0: none learnt (null in the record)
  uint32_t deviceId = 0;             // 0: none learnt (null in the record)
  std::optional<uint32_t> checksum;  // CRC-32 of the bytes programmed, compared or read
  std::vector<uint32_t> config;      // the CONFIG words read or written
  // What the operation read besides (identity words, chip information, the
  // adapters): each field's name and its JSON value.
  std::vector<std::pair<std::string, std::string>> fields;
};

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
    // What the connect reads names the chip; it is no read-back of its flash.
    const char* phase = connecting && event == flows::ProgressEvent::ReadPercent ? "connecting" : PhaseOf(event);
    if (!phase || value > 100 || (connecting && quietLook)) return;
    // One line per tenth, and the end of each phase.
    const int step = static_cast<int>(value / 10);
    if (lastEvent_ == event && step <= lastStep_) return;
    lastEvent_ = event;
    lastStep_ = step;
    seen_.push_back(event);
    if (json) {
      json->PhasePercent(phase, static_cast<int>(value));
      return;
    }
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
  void Trace(const std::string& text) override { trace::Line(text); }
  // A request of the phase goes out: the chip may change before the phase's
  // first percentage is told.
  void Erasing() override { begun_.insert(flows::ProgressEvent::ErasePercent); }
  void Programming(int) override { begun_.insert(flows::ProgressEvent::ProgramPercent); }
  // Whether the operation got as far as that phase.
  bool Reached(flows::ProgressEvent event) const {
    return std::find(seen_.begin(), seen_.end(), event) != seen_.end() || begun_.count(event) != 0;
  }
  PhaseReached Phases() const {
    return [this](flows::ProgressEvent event) { return Reached(event); };
  }
  void Say(const std::string& text) {
    lastEvent_.reset();
    lastSaid = text;
    err_ << kName << ": " << text << std::endl;
  }
  // How far the look at the chip is: a trace only once another series of the
  // family has looked already.
  void SayLook(const std::string& text) {
    if (quietLook)
      trace::Line(text);
    else
      Say(text);
  }

  std::string lastText;
  flows::Buttons lastButtons = flows::Buttons::Ok;
  bool connecting = false;       // the chip is being identified
  bool quietLook = false;        // the look at the chip (until connected) is traced only
  ProgProgress* json = nullptr;  // progress records go there (--json)
  std::string lastSaid;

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
  std::vector<flows::ProgressEvent> seen_;
  std::set<flows::ProgressEvent> begun_;
};

// The reason a question of the connect names (the whole-chip erase question,
// the question to connect again): the question itself offers a window's buttons.
std::string QuestionReason(const std::string& question, unsigned id, const char* name) {
  const std::string frame = flows::TextWithText(id, name, "\x01");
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

// The user's settings when they load, else the delivered defaults: they name
// the algorithm files. Nothing is written back.

// Writes what was read from the chip: a file is replaced whole (through a
// link, the file it leads to), a pipe or device such as /dev/stdout is written
// into.
bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  if (WriteOutputFile(path.string(), bytes, why)) return true;
  error = "Cannot write " + path.string() + ": " + why + ".";
  return false;
}

// Whether the file -R writes can be made, asked before the chip is read.
bool CheckWritable(const fs::path& path, std::string& error) {
  std::string why;
  if (CheckOutputFile(path.string(), why)) return true;
  error = "Cannot write " + path.string() + ": " + why + ".";
  return false;
}

// What texts call a region: the main flash, or the region's row name.
std::string RegionWords(const flows::RegionRow& row) {
  return row.kind == flows::kRegionAprom ? std::string("the main flash") : std::string("the ") + row.name;
}

}  // namespace

// The image of a region from a file, as the windows load region files.
bool LoadProgImage(const std::string& file, const flows::RegionRow& row, CHexBinFile& image, std::string& error,
                   ImageFileResult* result) {
  const ImageFileRead read = ReadImageFile(file, row.capacity, image);
  if (result) *result = read.result;
  switch (read.result) {
    case ImageFileResult::Loaded:
      return true;
    // Each text is the engine's own, then the file and why, so that a missing
    // file is told from one that may not be read.
    case ImageFileResult::CannotOpen:
      error = "Cannot open file: " + file + " (" + read.reason + ").";
      return false;
    case ImageFileResult::Unreadable:
      error = "Failed to read file: " + file + ": " +
              (read.reason.empty() ? std::string(QFLOW_TEXT(IDS_FILE_NOT_LOAD)) : read.reason);
      return false;
    case ImageFileResult::Empty:
      // An empty file or a HEX file of empty records programs nothing; as the
      // windows do, it is refused rather than reported as programmed.
      error = "File is empty: " + file + (read.reason == "the file is empty." ? "" : " (" + read.reason + ")");
      return false;
    case ImageFileResult::TooLarge:
      error = "File does not fit the region at that offset. " + file + ": " + std::to_string(read.size) +
              " bytes, more than the " + std::to_string(image.m_maxSize) + " bytes " + RegionWords(row) + " takes.";
      return false;
  }
  return false;
}

// A HEX image says where each byte goes: an offset beside it would be
// dropped without a word, or move bytes the user placed.
std::string HexOffsetRefusal(const std::string& file) {
  return file + ": an Intel HEX image carries its own addresses; @OFFSET is for binary images only; see " +
         std::string(kName) + " --help";
}

namespace {

using flows::Sentence;

// A file as -P and -V take it: with the offset it was placed at, so that the
// -V a text offers compares where the image was written.
std::string FileAt(const std::string& file, std::optional<uint32_t> offset) {
  if (!offset) return file;
  char at[16];
  std::snprintf(at, sizeof at, "@0x%X", *offset);
  return file + at;
}

// The -V that compares the image where the run wrote it: its region, and
// its offset there.
std::string VerifyCommand(const ImageHolder& h, const std::string& file) {
  std::string region = h.region;
  if (region.find(' ') != std::string::npos) region = "\"" + region + "\"";
  return "-V " + (region.empty() ? "" : region + " ") + FileAt(file, h.offset);
}

// What the image's holder holds once the writing began, and what it is once
// the erase began: the region named, never the main flash for another one.
// The windows say it in the same words.
flows::ImageHolderWords Words(const ImageHolder& h) { return {h.words, h.several}; }
std::string HoldsPart(const ImageHolder& h) { return flows::HoldsPartClause(Words(h)); }
std::string PartlyErased(const ImageHolder& h) { return flows::PartlyErasedClause(Words(h)); }
// The image written and not compared, with the command that compares it.
std::string NotVerified(const ImageHolder& h, const std::string& file) {
  if (h.several) return flows::NotVerifiedClause(Words(h)) + ". Run -V REGION FILE for each to check them.";
  return flows::NotVerifiedClause(Words(h)) + ". Run " + VerifyCommand(h, file) + " to check it.";
}

}  // namespace

// What the chip holds after a stop, by how far the operation got.
std::string StopText(ProgOperation op, const PhaseReached& reached, const std::string& file,
                     const ImageHolder& holder) {
  using flows::ProgressEvent;
  switch (op) {
    case ProgOperation::Erase:
      if (reached(ProgressEvent::WriteConfigPercent) || reached(ProgressEvent::ErasePercent))
        return "Stopped while the chip was being erased: it may be partly erased. Run -E again.";
      return "Stopped before the erase began: the chip is unchanged.";
    case ProgOperation::Program:
      if (reached(ProgressEvent::VerifyPercent)) return "Stopped while verifying: " + NotVerified(holder, file);
      if (reached(ProgressEvent::ProgramPercent))
        return "Stopped while programming: " + HoldsPart(holder) + ". Run -P again.";
      // A whole-chip erase in a program run tells its progress as a CONFIG write.
      if (reached(ProgressEvent::ErasePercent) || reached(ProgressEvent::WriteConfigPercent))
        return "Stopped while erasing: " + PartlyErased(holder) + ". Run -P again.";
      return "Stopped before anything was erased: the chip is unchanged.";
    default:
      return "Stopped: the chip is unchanged.";
  }
}

// What the chip holds after a failure part of the way (the link lost, say),
// by how far the operation got, as a stop says it; empty where the failure
// says it all (a verify that found a difference).
std::string FailedPartWayText(ProgOperation op, const PhaseReached& reached, const std::string& file,
                              const ImageHolder& holder) {
  using flows::ProgressEvent;
  switch (op) {
    case ProgOperation::Erase:
      if (reached(ProgressEvent::WriteConfigPercent) || reached(ProgressEvent::ErasePercent))
        return "The chip may be partly erased. Run -E again.";
      return "The erase had not begun: the chip is unchanged.";
    case ProgOperation::Program:
      if (reached(ProgressEvent::VerifyPercent)) return Sentence(NotVerified(holder, file));
      if (reached(ProgressEvent::ProgramPercent)) return Sentence(HoldsPart(holder)) + ". Run -P again.";
      if (reached(ProgressEvent::ErasePercent) || reached(ProgressEvent::WriteConfigPercent))
        return Sentence(PartlyErased(holder)) + ". Run -P again.";
      return flows::ChipAfterFailedProgram(flows::RunPhase::kNone, Words(holder));
    default:
      return {};
  }
}

std::string NotVerifiedNote(const ImageHolder& holder, const std::string& file) {
  return "Not verified (--no-verify): run " + VerifyCommand(holder, file) + " to compare the chip with the image.";
}

ImageHolder ProgImageHolder(const flows::FamilySeries& series, const ProgOptions& o) {
  ImageHolder h;
  h.offset = o.offset;
  if (o.settingsRegions) {
    h.words = "the regions the settings select";
    h.several = true;
    return h;
  }
  if (!series.family) return h;
  if (o.region.empty()) {
    // The family's own name for its main region (Gorzak's External Flash).
    if (const flows::RegionRow* main = flows::MainRegionRow(*series.family, series.hooks.mainRegion))
      h.words = RegionWords(*main);
    return h;
  }
  h.region = o.region;
  const flows::RegionRow* row = CommandRegionRow(*series.family, o.region);
  if (!row && series.hooks.commandRegion) row = series.hooks.commandRegion(o.region);
  h.words = row ? RegionWords(*row) : "the " + o.region;
  return h;
}

bool ProgStopRequested() { return g_stop.load(); }

std::string CommandLineName(const flows::FamilySeries& s) {
  std::string name = s.name;
  constexpr std::string_view kSuffix = " Series";
  if (name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    name.resize(name.size() - kSuffix.size());
  return name;
}

namespace {

// Names as --family takes them: in any letter case.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string OtherFamilyText(const flows::FamilySeries& detected, const std::string& part,
                            const flows::FamilySeries& given, bool wholeFamily, const std::string& typed,
                            bool otherSeriesToo) {
  if (!detected.family) return {};
  const bool sameFamily = detected.family == given.family;
  if (sameFamily && (!otherSeriesToo || wholeFamily || detected.seriesId == given.seriesId)) return {};
  // The family's name takes each of its series' chips, whichever the detection names.
  const std::string take = !sameFamily && flows::SeriesIdsOf(*detected.family).size() > 1
                               ? std::string(detected.family->name)
                               : CommandLineName(detected);
  // The name given is named as given: a family's (one series or several, or
  // a name that takes another family's chips) as that family, a series' as
  // that series, never as the series tried first.
  std::string named = given.name;
  if (given.family && (wholeFamily || SameName(typed, given.family->name)))
    named = std::string(given.family->name) + " family";
  else if (!typed.empty() && !SameName(typed, given.name)) {
    // A series called by one of its names ("Brixol" of "Brixol/Belvorn") is
    // named as that series; another name (Luzmor) as given.
    bool seriesName = false;
    const std::string names = CommandLineName(given);
    for (size_t from = 0; from <= names.size();) {
      const size_t to = std::min(names.find('/', from), names.size());
      seriesName = seriesName || SameName(typed, std::string_view(names).substr(from, to - from));
      from = to + 1;
    }
    if (!seriesName) named = typed + " family";
  }
  // A family named after a series it does not take (Tazren_Fozrel: the Fozrel
  // chips are another family's) says which it takes.
  std::string misnamed;
  if (!sameFamily && given.family) {
    std::string family = given.family->name, first = CommandLineName(detected);
    first = first.substr(0, first.find('/'));
    for (std::string* t : {&family, &first})
      for (char& c : *t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!first.empty() && family.find(first) != std::string::npos) {
      std::string takes;
      for (uint32_t id : flows::SeriesIdsOf(*given.family))
        takes += (takes.empty() ? "" : ", ") + CommandLineName(flows::SeriesOf(*given.family, id));
      misnamed = std::string(" (the ") + given.family->name + " family, named for its window, takes the chips of " +
                 takes + ")";
    }
  }
  return "the chip attached is " + (part.empty() ? std::string("a chip") : part) + " of the " + detected.name +
         ", not of the " + named + " given with --family" + misnamed + "; nothing was changed. Use --family \"" + take +
         "\".";
}

std::string OtherFamilyOnAdapter(CAppConfig_All& settings, const ProgOptions& o, const flows::FamilySeries& given,
                                 bool wholeFamily, bool otherSeriesToo) {
  const DetectedChip chip = DetectProgChip(settings, o.adapterId, o.adapterIndex);
  if (!chip.found || !chip.series) return {};
  return OtherFamilyText(*chip.series, chip.part, given, wholeFamily, o.family, otherSeriesToo);
}

bool NamesWholeFamily(const std::string& typed, const flows::FamilySeries& series) {
  return series.family && SameName(typed, series.family->name) && flows::SeriesIdsOf(*series.family).size() > 1;
}

namespace {

// The main flash of the connected chip: its APROM, no larger than the family's
// main-flash file takes. On the dual-bank parts the chip's APROM span runs on
// over bank 1, which the windows keep as a region of its own.
std::optional<flows::RegionLayout> MainFlash(const flows::ChipLayout& layout, uint32_t capacity) {
  const flows::RegionLayout* main = flows::RegionBounds(layout, flows::kRegionAprom);
  if (!main) return std::nullopt;
  flows::RegionLayout r = *main;
  if (capacity && r.size > capacity) r.size = capacity;
  return r;
}

// Whether the family's chips erase a region whole rather than page by page.
bool ErasesRegionsWhole(const flows::FamilySeries& s) { return s.description.program.wholeRegionErase; }

// The ids of the attached adapters.
std::vector<uint32_t> AttachedAdapterIds() {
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
  return ids;
}

// An adapter's id as -L lists it and --adapter-id takes it.
std::string AdapterLine(uint32_t id) {
  char line[32];
  std::snprintf(line, sizeof line, "%08x", id);
  return std::string(line) + (CICEGlobalMutex::IsIdInUse(id) ? " (in use)" : "");
}

// Why no adapter can be chosen: several attached and none named (empty when
// one is named or at most one is attached).
std::string SeveralAdaptersText(const ProgOptions& o) {
  if (o.adapterId || o.adapterIndex) return {};
  const std::vector<uint32_t> ids = AttachedAdapterIds();
  if (ids.size() < 2) return {};
  std::string list;
  for (uint32_t id : ids) list += (list.empty() ? "" : ", ") + AdapterLine(id);
  return std::to_string(ids.size()) + " Varrow adapters are attached: " + list +
         ". Name the one to use with --adapter-id ID or --adapter-index N.";
}

// An adapter as -L lists it: its index (what --adapter-index takes) and its id.
std::string ListedAdapterLine(size_t index, uint32_t id) {
  char line[48];
  std::snprintf(line, sizeof line, "%zu: %08X", index, id);
  return std::string(line) + (CICEGlobalMutex::IsIdInUse(id) ? " (in use)" : "");
}

}  // namespace

std::string ProgNoAdapterReason(const ProgOptions& o, bool& busyOut) {
  const std::vector<uint32_t> ids = AttachedAdapterIds();
  std::vector<uint32_t> busy;
  for (uint32_t id : ids)
    if ((!o.adapterId || id == *o.adapterId) && CICEGlobalMutex::IsIdInUse(id)) busy.push_back(id);
  busyOut = !busy.empty();
  // An adapter that another program holds in the middle of a request (stopped
  // there, say) cannot even be asked its id.
  if (busy.empty() && link::AnyDeviceHeldElsewhere()) {
    busyOut = true;
    return "A Varrow adapter is in use by another program (a Quillon window or quillon-prog), which has held it "
           "in the middle of a request for more than 5 s. Run again when it has finished.";
  }
  if (!busy.empty()) {
    // An adapter is there but another program (a window or quillon-prog) has
    // it: waiting is the answer, not plugging one in.
    std::string list;
    for (uint32_t id : busy) list += (list.empty() ? "" : ", ") + AdapterLine(id).substr(0, 8);
    return std::string(busy.size() == 1 ? "The Varrow adapter " : "The Varrow adapters ") + list +
           (busy.size() == 1 ? " is" : " are") +
           " in use by another program (a Quillon window or quillon-prog). Run again when it has finished.";
  }
  if (o.adapterId) {
    char id[32];
    std::snprintf(id, sizeof id, "%08x", *o.adapterId);
    return std::string("No Varrow adapter with the id ") + id + " is attached.";
  }
  return flows::NoAdapterText();
}

namespace {

class ProgRun {
 public:
  // wholeFamily: --family named the family, which takes every series of its
  // window, not one series alone.
  ProgRun(const ProgOptions& o, flows::FamilySeries series, bool wholeFamily, std::ostream& err,
          std::ostream* json = nullptr)
      : o_(o),
        events_(err),
        session_(std::move(series), &settings_),
        wholeFamily_(wholeFamily),
        progress_(json, o.operation) {
    if (json) events_.json = &progress_;
    // An algorithm file the settings name is looked for as the engine looks
    // for it: in the current folder first, then next to the program.
    session_.algorithmPath = ResolveSettingAlgorithmPath;
  }
  // What Run returns, with the family named whole, when the series' connect
  // did not take the chip: the family's other series are tried, and Refuse
  // tells why the chip was not taken when none of them does.
  static constexpr int kExitOtherSeries = -1;
  // Run only connects and lets go of the chip again: whether the series takes it.
  bool probeOnly = false;
  // Another series of the family looked at the chip before: this one's look
  // is traced only, so the terminal tells the search once.
  void QuietLook() { events_.quietLook = true; }
  int Refuse() {
    Identify();
    return RefuseConnect();
  }
  // Whether the connect took the chip for a locked one of the series: it
  // offered the whole-chip erase.
  bool OfferedChipErase() const { return events_.lastButtons == flows::Buttons::YesNoCancel; }
  // Whether the connect knew the chip for one of another series of the
  // family: it offered to switch to that series.
  bool SaidOtherSeries() const {
    const std::string& said = events_.lastText;
    return events_.lastButtons == flows::Buttons::YesNo && said.find('\n') != std::string::npos &&
           QuestionReason(said, IDS_CONNECT_DISCONNECT_MSG, "IDS_CONNECT_DISCONNECT_MSG") == said;
  }
  // What the run came to: the chip, the bytes' checksum, the failure's text.
  void Record(RunRecord& r) const {
    // 0 while no chip was identified.
    r.productId = ChipProductId(layout_);
    r.deviceId = layout_.productId || layout_.partCode ? ChipDeviceId(layout_, session_.series) : 0;
    r.checksum = checksum_;
    const std::string& said = events_.lastSaid;
    r.error = said.rfind("failed: ", 0) == 0 ? said.substr(8) : said;
  }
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
    if (!o_.region.empty()) {
      if (const flows::RegionRow* r = CommandRegionRow(*session_.series.family, o_.region)) return r;
      return session_.series.hooks.commandRegion ? session_.series.hooks.commandRegion(o_.region) : nullptr;
    }
    return flows::MainRegionRow(*session_.series.family, session_.series.hooks.mainRegion);
  }
  // The job of one region with the image loaded (none: only what reaches the
  // region, for a read). The job takes the image's bytes: nothing reads them
  // from the image after it, and a copy of a big image is fresh memory to
  // fault in while the chip waits.
  flows::FamilyJob JobOf(flows::JobAction action, CHexBinFile* image) const {
    flows::FamilyJob job;
    job.action = action;
    const flows::RegionRow& row = *ChosenRegion();
    if (image) {
      flows::JobRegion r;
      r.kind = row.kind;
      r.hex = image->m_segmentCount > 0;
      r.segments = flows::TakeSegments(*image);
      job.regions.push_back(std::move(r));
    }
    if (session_.series.hooks.commandJob) job.family = session_.series.hooks.commandJob(settings_, o_.region);
    if (o_.offset) job.offsets[row.kind] = *o_.offset;
    if (row.port == flows::PortKind::SpiFlash) {
      // The board's SPI flash: the algorithm and offset an "SPI_Flash.ini" beside
      // the file (else beside the program) names, where one does; the family's
      // settings otherwise. The image and the read-back file are the command line's.
      job.spiFlash = flows::JobSpiFlash{};
      job.spiFlash->kind = row.kind;
      if (spiIni_.offset) job.offsets[row.kind] = spiIni_.offset;
      job.spiFlash->algorithm = spiIni_.algorithm;
    }
    return job;
  }
  // The "SPI_Flash.ini" section of the family beside the file, else beside the program.
  bool ReadSpiIni(std::string& error) {
    // -E names no file: only the program's folder is looked in.
    std::error_code ec;
    const fs::path beside = o_.file.empty() ? fs::path() : fs::absolute(fs::path(o_.file), ec).parent_path();
    for (const fs::path& folder : {beside, os::ExecutableFolder()}) {
      if (folder.empty() || !fs::exists(folder / flows::kSpiFlashIniName, ec)) continue;
      const std::optional<flows::SpiFlashDescription> d =
          flows::ReadSpiFlashDescription(folder, session_.series.family->name, &error);
      if (!d) return false;
      spiIni_ = *d;
      return true;
    }
    return true;
  }
  int Program(CHexBinFile& image);
  // erasing: the run erases before it writes (a compare erases nothing).
  int CheckOffset(const flows::RegionRow& row, const flows::ChipLayout& planned, const CHexBinFile& image,
                  bool erasing);
  // A region of the chip's map that this chip leaves empty (a data flash its
  // CONFIG words give no room): -P, -V and -R say so alike, before anything
  // is erased or read.
  int RefuseEmptyRegion(const flows::RegionRow& row, const flows::ChipLayout& planned) {
    // Words and areas written entry by entry (OTP, options, keys) are no
    // ranges of the map, and the board's flash is found when it is reached.
    switch (row.kind) {
      case flows::kRegionAprom1:
      case flows::kRegionLdrom:
      case flows::kRegionDataFlash:
      case flows::kRegionSprom:
      case flows::kRegionSprom1:
      case flows::kRegionSprom2:
      case flows::kRegionApromNs:
      case flows::kRegionApromNs1:
      case flows::kRegionDataFlash1:
      case flows::kRegionEeprom:
      case flows::kRegionDataFlash1Ns:
      case flows::kRegionEepromNs:
      case flows::kRegionDataFlashPart1:
      case flows::kRegionDataFlashNs:
      case flows::kRegionDataFlashNsPart1:
      case flows::kRegionDataFlashBank1:
        break;
      default:
        return kExitOk;
    }
    if (row.port != flows::PortKind::Algorithm && row.port != flows::PortKind::Icp) return kExitOk;
    const flows::RegionLayout* r = flows::RegionBounds(planned, flows::ChipRegionKind(planned, row.kind));
    if (r && r->Present()) return kExitOk;
    return Fail(flows::RegionNotPresentText(session_.series.description.program, row.kind, row.name));
  }
  int Verify(CHexBinFile& image);
  int Read();
  int Identify();
  // A stop before the chip was connected has changed nothing on it.
  int Stopped() {
    return Fail(connected_ ? StopText(o_.operation, events_.Phases(), o_.file, ProgImageHolder(session_.series, o_))
                           : std::string("Stopped while connecting: the chip is unchanged."));
  }
  int RefuseConnect();
  // The part as the windows name it: the catalogue's record, else what the
  // detection read, else the catalogue's name of the product id.
  std::string PartName() const {
    std::string part = layout_.record.partName;
    if (part.empty()) part = detectedPart_;
    if (part.empty() && layout_.productId) part = CPartNum().GetPartName(layout_.productId);
    if (part.empty() && layout_.productId) {
      char id[16];
      std::snprintf(id, sizeof id, "%08X", layout_.productId);
      part = id;
    }
    return part;
  }
  // What -E erased, on which chip: a chip that runs its program from the
  // board's SPI flash keeps that program, which the erase does not reach.
  std::string ErasedText() const {
    const std::string part = PartName();
    std::string text =
        "erased the whole chip" + std::string(part.empty() ? "" : ": " + part) + " (" + session_.series.name + ")";
    const flows::RegionRow* main = flows::MainRegionRow(*session_.series.family, session_.series.hooks.mainRegion);
    if (main && main->port == flows::PortKind::SpiFlash)
      text += "; its own flash only: the board's " + std::string(main->name) +
              " keeps its program (write it over with -P and an image of 0xFF bytes to clear it)";
    return text;
  }
  // Why no adapter was opened when none was named or the named one is attached:
  // in use by another program, else none attached.
  std::string NoAdapterReason(bool& busy) const;

  const ProgOptions& o_;
  ProgEvents events_;
  CAppConfig_All settings_;
  CICEGlobalMutex owner_;
  flows::Session session_;
  flows::ChipLayout layout_;
  bool open_ = false;
  bool connected_ = false;
  // What the detection found before the session opened (none: nothing it knows).
  std::optional<flows::FamilySeries> detected_;
  std::string detectedPart_;
  flows::SpiFlashDescription spiIni_;
  std::optional<uint32_t> checksum_;
  bool wholeFamily_ = false;
  ProgProgress progress_;
};

int ProgRun::OpenAdapter() {
  flows::SessionSettings s;
  s.clockKHz = session_.clockKHz;
  s.voltageMv = VoltageMv();
  s.power = Supply();
  flows::SessionHooks hooks;
  const std::optional<uint32_t> wanted = o_.adapterId;
  const std::optional<int> index = o_.adapterIndex;
  hooks.claim = [wanted, index](CICE& ice, CICEGlobalMutex& owner) {
    return ClaimProgAdapter(ice, owner, wanted, index);
  };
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
  if (g_stop) return Stopped();
  // An adapter that another program holds is named as such, whatever the
  // session said on the way ("An ICP/ICE program is already running!").
  bool busy = false;
  const std::string reason = NoAdapterReason(busy);
  events_.Say(busy || events_.lastText.empty() ? reason : events_.lastText);
  return kExitNoAdapter;
}

std::string ProgRun::NoAdapterReason(bool& busyOut) const { return ProgNoAdapterReason(o_, busyOut); }

int ProgRun::Identify() {
  DetectedChip chip = DetectProgChip(settings_, o_.adapterId, o_.adapterIndex);
  // Nothing found (no adapter, a chip the detection does not know): the
  // family's own connect decides alone.
  if (!chip.found) return kExitOk;
  detected_ = std::move(chip.series);
  detectedPart_ = std::move(chip.part);
  trace::Line("detected: " + detectedPart_ + (detected_ ? ", " + detected_->name : std::string()));
  return kExitOk;
}

// The family's connect did not take the chip: why, naming what the detection
// found when that is another family's chip.
int ProgRun::RefuseConnect() {
  if (detected_)
    if (const std::string other = OtherFamilyText(*detected_, detectedPart_, session_.series, wholeFamily_, o_.family,
                                                  events_.lastButtons != flows::Buttons::YesNo);
        !other.empty())
      return Fail(other);
  std::string why = events_.lastText.empty() ? QFLOW_TEXT(IDS_NO_LINK) : events_.lastText;
  // The connect offered to connect again: the reason alone.
  const std::string again = QuestionReason(why, IDS_CONNECT_DISCONNECT_MSG, "IDS_CONNECT_DISCONNECT_MSG");
  if (events_.lastButtons == flows::Buttons::YesNo && again != why) {
    why = again;
  } else if (events_.lastButtons == flows::Buttons::YesNo && why.find('\n') != std::string::npos) {
    // It offered to switch to the chip's own series: the command line names
    // the series instead.
    why = why.substr(0, why.rfind('\n')) + " Name that series with --family.";
  }
  // It offered the whole-chip erase: the reason alone, and how to erase.
  if (events_.lastButtons == flows::Buttons::YesNoCancel)
    why = QuestionReason(why, IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG") + " (-E erases the whole chip.)";
  // -E needs the connect; a chip that refuses the debugger is erased without it.
  if (o_.operation == ProgOperation::Erase && events_.lastButtons != flows::Buttons::YesNoCancel)
    why += " If the chip is locked, --force-erase erases the whole chip without connecting to it.";
  return Fail(why + " Nothing was changed.");
}

int ProgRun::Run() {
  if (!LoadProgSettings(settings_, o_))
    return Fail(o_.configFile.empty() ? std::string("Cannot read the settings that name the algorithm files.")
                                      : "Cannot read the settings file " + o_.configFile + ".");
  const flows::RegionRow* main = ChosenRegion();
  if (!main) return Fail("The family has no main flash.");
  // Files first: a wrong path or image is told before any adapter is touched.
  // A probe leaves a pipe's data to the run that follows it: a pipe gives it
  // once only.
  CHexBinFile image(CHexBinFile::kNoLimit);
  // -P without FILE names no image: the settings' regions are the engine's to load.
  if ((o_.operation == ProgOperation::Program || o_.operation == ProgOperation::Verify) && !o_.settingsRegions &&
      !(probeOnly && IsStreamFile(o_.file))) {
    std::string error;
    if (!LoadProgImage(o_.file, *main, image, error)) return Fail(error);
    // A command line the image refuses: told as its other mistakes are.
    if (o_.offset && image.m_segmentCount > 0) {
      events_.Say(HexOffsetRefusal(o_.file));
      return kExitUsage;
    }
  }
  if (o_.operation == ProgOperation::Read) {
    std::string error;
    if (!CheckWritable(o_.file, error)) return Fail(error);
  }
  if (main->port == flows::PortKind::SpiFlash) {
    std::string error;
    if (!ReadSpiIni(error)) return Fail(error);
  }
  if (g_stop) return Stopped();
  if (int r = OpenAdapter(); r != kExitOk) return r;
  try {
    events_.SayLook("looking for the target chip");
    // A probe the chip does not answer (an 8051 chip of another series fails
    // the family's request outright) is a chip not found, told as such.
    bool found = false;
    std::string probeFailure;
    try {
      found = session_.Probe(VoltageMv(), Supply());
    } catch (const CICEException& e) {
      probeFailure = e.GetText();
    }
    if (!found) {
      if (g_stop) return Stopped();
      // A chip the family's probe does not find may be another family's.
      Finish(false);
      Identify();
      if (detected_ && detected_->family != session_.series.family) return RefuseConnect();
      return Fail(probeFailure.empty() ? QFLOW_TEXT(IDS_NO_LINK) : probeFailure);
    }
    // Every operation identifies the chip through the family's connect first;
    // only a chip the family takes is erased, programmed or read.
    events_.SayLook("connecting");
    flows::ConnectOptions c;
    c.voltageMv = VoltageMv();
    c.power = Supply();
    c.dpmCheck = session_.series.keys->dpmCheck && settings_.*(session_.series.keys->dpmCheck);
    events_.lastText.clear();
    events_.lastButtons = flows::Buttons::Ok;
    events_.connecting = true;
    const flows::ConnectResult connected = session_.Connect(layout_, c, events_, nullptr);
    events_.connecting = false;
    // Ctrl-C during the connect is a stop, not a chip that did not answer.
    if (connected == flows::ConnectResult::Stopped || (connected != flows::ConnectResult::Connected && g_stop))
      return Stopped();
    if (o_.operation == ProgOperation::Erase && !probeOnly &&
        (connected == flows::ConnectResult::Connected || events_.lastButtons == flows::Buttons::YesNoCancel)) {
      // Connected, or a chip of the family that refuses the debugger (the
      // connect offered the whole-chip erase): the erase -E is for.
      // A chip the family keeps from the whole-chip erase (its life-cycle
      // stage) is refused before anything is sent.
      if (connected == flows::ConnectResult::Connected) {
        if (const std::string refusal = session_.EraseChipRefusal(layout_); !refusal.empty()) {
          Finish(false);
          return Fail(refusal);
        }
      } else {
        // The connect offers the erase for a chip it takes for a locked one
        // of the family's; another family's chip, or another series' of the
        // family, looks the same to it. The chip is named first, and one not
        // of the series given refused before the erase is sent.
        Finish(false);
        if (const std::string other = LockedChipEraseRefusal(settings_, o_, session_.series, wholeFamily_);
            !other.empty())
          return Fail(other);
        if (int r = OpenAdapter(); r != kExitOk) return r;
        if (!session_.Probe(VoltageMv(), Supply())) return g_stop ? Stopped() : Fail(QFLOW_TEXT(IDS_NO_LINK));
      }
      events_.Say("erasing the whole chip");
      connected_ = true;
      // Nothing is programmed after the erase: the connect's algorithms need
      // not go to the chip again.
      session_.algorithms = {};
      if (session_.EraseChip(VoltageMv(), 0, events_, Supply()) != flows::EraseResult::Erased) return Stopped();
      events_.Say(ErasedText());
      Finish(false);
      return kExitOk;
    }
    if (connected != flows::ConnectResult::Connected) {
      // Only now is the chip looked at more closely (the detection tries
      // every family's ways and takes its time): to name what it is, or to
      // take it as the series of the family it is.
      Finish(false);
      // A family named whole: the chip may be of another series of it.
      if (wholeFamily_) return kExitOtherSeries;
      Identify();
      return RefuseConnect();
    }
    connected_ = true;
    if (probeOnly) {
      Finish(false);
      return kExitOk;
    }
    events_.Say("connected: " + PartName() + ", " + session_.series.name);
    switch (o_.operation) {
      case ProgOperation::Program:
        return Program(image);
      case ProgOperation::Verify:
        return Verify(image);
      default:
        return Read();
    }
  } catch (const CICEException& e) {
    if (g_stop) return Stopped();
    // A difference found says it all; a failure part of the way tells what
    // the chip now holds.
    const bool mismatch = dynamic_cast<const flows::VerifyMismatch*>(&e) != nullptr;
    const std::string holds = connected_ && !mismatch ? FailedPartWayText(o_.operation, events_.Phases(), o_.file,
                                                                          ProgImageHolder(session_.series, o_))
                                                      : std::string();
    return Fail(holds.empty() ? std::string(e.GetText()) : std::string(e.GetText()) + " " + holds);
  }
}

int ProgRun::Program(CHexBinFile& image) {
  const flows::RegionRow& row = *ChosenRegion();
  flows::FamilyJob job = JobOf(flows::JobAction::Program, &image);
  // The chip as the job places its regions (two banks as one).
  const flows::FamilyHooks& hooks = session_.series.hooks;
  const flows::ChipLayout planned =
      hooks.jobLayout ? hooks.jobLayout(session_.series.description, layout_, job) : layout_;
  if (row.kind == flows::kRegionAprom) {
    if (const std::optional<flows::RegionLayout> bounds = MainFlash(planned, row.capacity)) {
      // The chip may hold less than the family's largest part: told with sizes.
      const uint32_t start = image.m_segmentCount > 0 ? image.m_start : bounds->base + o_.offset.value_or(0);
      const uint64_t end = uint64_t(start) + image.m_length;
      if (start < bounds->base || end > uint64_t(bounds->base) + bounds->size) {
        char text[200];
        std::snprintf(text, sizeof text, "%u bytes at 0x%08X, %s the %u bytes of this chip's main flash at 0x%08X.",
                      image.m_length, start, start < bounds->base ? "below" : "beyond", bounds->size, bounds->base);
        return Fail(o_.file + ": " + text);
      }
    }
  }
  // Only the pages the image needs are erased (the whole main flash where the
  // family erases regions whole); with --reset the chip runs the new program
  // at the end.
  job.erase = o_.erase;
  // Only what the image needs: a family whose run otherwise erases the whole
  // chip (the windows' choice) keeps the rest.
  job.partialErase = true;
  job.verify = o_.verify;
  job.resetAfter = o_.reset;
  if (int r = RefuseEmptyRegion(row, planned); r != kExitOk) return r;
  if (int r = CheckOffset(row, planned, image, job.erase); r != kExitOk) return r;
  // Whether this chip erases its regions whole, as the plan will decide it.
  flows::FamilyDescription chipKind = session_.series.description;
  if (chipKind.forChip) chipKind.forChip(chipKind, planned);
  if (job.erase && row.kind == flows::kRegionAprom && chipKind.program.wholeRegionErase)
    events_.Say((o_.offset && image.m_segmentCount == 0
                     ? "erasing the main flash from offset " + std::to_string(*o_.offset) + " on before programming: "
                     : std::string("erasing the whole main flash before programming: ")) +
                CommandLineName(session_.series) + " chips erase a region whole, not page by page");
  else if (!job.erase)
    events_.Say("programming without erasing first (--no-erase)");
  const flows::ProgramOutcome out = session_.Program(job, layout_, events_);
  layout_ = out.layout;
  if (!out.completed) return Stopped();
  // A verify asked for and not made is a failure, never an OK: the bytes
  // written were not checked.
  if (out.verifySkipped)
    return Fail("Programmed, not verified: the chip gave nothing back to compare. Run " +
                VerifyCommand(ProgImageHolder(session_.series, o_), o_.file) + " to compare it.");
  events_.Say(QFLOW_TEXT(IDS_PROGRAM_FLASH_OK));
  if (!o_.verify) events_.Say(NotVerifiedNote(ProgImageHolder(session_.series, o_), o_.file));
  checksum_ = image.m_crc32;
  Finish(o_.reset);
  if (o_.reset) events_.Say("reset " + PartName() + " (" + session_.series.name + "): it runs the new program");
  return kExitOk;
}

// An offset into the region (FILE@OFFSET): the image must fit behind it, and
// with the erase it must start a page, or the erase would wipe the region's
// bytes before it (unless the family keeps what its erase units hold around
// the image).
int ProgRun::CheckOffset(const flows::RegionRow& row, const flows::ChipLayout& planned, const CHexBinFile& image,
                         bool erasing) {
  if (!o_.offset) return kExitOk;
  const flows::RegionLayout* r = flows::RegionBounds(planned, flows::ChipRegionKind(planned, row.kind));
  // The board's SPI flash is no region of the chip's map: its size is found
  // when it is reached, and it erases in 4 KiB sectors.
  const bool board = row.port != flows::PortKind::Algorithm && row.port != flows::PortKind::Icp;
  if (board) r = nullptr;
  if (!board && (!r || !r->Present())) return Fail("Region not present on this chip.");
  const uint32_t offset = *o_.offset;
  const uint64_t size = r ? r->size : uint64_t(1) << 32;
  if (offset > size || image.m_length > size - offset) return Fail("File does not fit the region at that offset.");
  const uint32_t page = r && r->pageSize ? r->pageSize : 4096;
  if (erasing && offset % page && !session_.series.description.program.keepEraseUnitEdges) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Offset 0x%X is not a multiple of the %u-byte flash page; erase would destroy the data before it.",
                  offset, page);
    return Fail(text);
  }
  // The last page is erased whole: what the region holds after the data in
  // that page is lost, unless the family keeps the edges of what it erases.
  // A chip that erases a region whole takes everything from the offset on.
  const uint64_t end = uint64_t(offset) + image.m_length;
  flows::FamilyDescription chipKind = session_.series.description;
  if (chipKind.forChip) chipKind.forChip(chipKind, planned);
  if (erasing && !board && end < size && image.m_segmentCount == 0 && chipKind.program.wholeRegionErase &&
      !chipKind.program.keepEraseUnitEdges) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "warning: this chip erases a region whole, not page by page; the region's bytes after the data, "
                  "from offset 0x%X up to its end, are erased.",
                  static_cast<uint32_t>(end));
    events_.Say(text);
  } else if (erasing && end % page && end < size && !session_.series.description.program.keepEraseUnitEdges) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "warning: the page the data ends in is erased whole; the region's bytes after the data up to "
                  "offset 0x%X are erased.",
                  static_cast<uint32_t>(std::min<uint64_t>((end / page + 1) * page, size)));
    events_.Say(text);
  }
  return kExitOk;
}

int ProgRun::Verify(CHexBinFile& image) {
  // The plan's own compare: the image placed as a program places it, read back
  // and compared where it has bytes (a HEX image's gaps hold whatever the chip had).
  const flows::RegionRow& row = *ChosenRegion();
  flows::FamilyJob job = JobOf(flows::JobAction::Compare, &image);
  const flows::FamilyHooks& hooks = session_.series.hooks;
  const flows::ChipLayout planned =
      hooks.jobLayout ? hooks.jobLayout(session_.series.description, layout_, job) : layout_;
  if (int r = RefuseEmptyRegion(row, planned); r != kExitOk) return r;
  // An image at an offset is compared where -P placed it: it must fit there.
  if (int r = CheckOffset(row, planned, image, false); r != kExitOk) return r;
  const flows::ProgramOutcome out = session_.Program(std::move(job), layout_, events_);
  if (!out.completed) return Stopped();
  events_.Say(RegionWords(row) + " matches " + o_.file);
  checksum_ = image.m_crc32;
  Finish(false);
  return kExitOk;
}

int ProgRun::Read() {
  const flows::RegionRow& row = *ChosenRegion();
  if (row.port == flows::PortKind::SpiFlash) {
    // The board's SPI flash from the job's offset to its end.
    const flows::FamilyJob job = JobOf(flows::JobAction::Compare, nullptr);
    const auto offset = job.offsets.find(row.kind);
    const std::vector<uint8_t> bytes =
        session_.ReadSpiFlash(job, layout_, events_, offset == job.offsets.end() ? 0 : offset->second, row.kind);
    if (bytes.empty()) return Stopped();
    std::string error;
    if (!WriteFile(o_.file, bytes, error)) return Fail(error);
    events_.Say(std::to_string(bytes.size()) + " bytes of " + RegionWords(row) + " written to " + o_.file);
    checksum_ = Crc32(0, bytes.data(), bytes.size());
    Finish(false);
    return kExitOk;
  }
  // The chip as -P and -V place its regions (two banks as one). The job names
  // the region read, with no bytes: a family lays out a region such as a
  // second bank only for a job that names it.
  const flows::FamilyHooks& hooks = session_.series.hooks;
  flows::FamilyJob job = JobOf(flows::JobAction::Compare, nullptr);
  flows::JobRegion named;
  named.kind = row.kind;
  job.regions.push_back(std::move(named));
  const flows::ChipLayout planned =
      hooks.jobLayout ? hooks.jobLayout(session_.series.description, layout_, job) : layout_;
  if (int r = RefuseEmptyRegion(row, planned); r != kExitOk) return r;
  // The main flash is read as far as -P takes it; another region whole.
  uint32_t limit = 0;
  const int kind = flows::ChipRegionKind(planned, row.kind);
  if (kind == flows::kRegionAprom)
    if (const std::optional<flows::RegionLayout> main = MainFlash(planned, row.capacity)) limit = main->size;
  const std::vector<uint8_t> chip =
      limit ? session_.ReadRegion(kind, planned, events_, limit) : session_.ReadRegion(kind, planned, events_);
  if (chip.empty()) return Stopped();
  std::string error;
  if (!WriteFile(o_.file, chip, error)) return Fail(error);
  events_.Say(std::to_string(chip.size()) + " bytes of " + RegionWords(row) + " written to " + o_.file);
  checksum_ = Crc32(0, chip.data(), chip.size());
  Finish(false);
  return kExitOk;
}

}  // namespace

std::string SessionConnectRefusal(const ProgOptions& o, const flows::FamilySeries& series, bool wholeFamily) {
  std::ostringstream quiet;
  ProgRun probe(o, series, wholeFamily, quiet);
  probe.probeOnly = true;
  int code = probe.Run();
  if (code == ProgRun::kExitOtherSeries) code = probe.Refuse();
  if (code == kExitOk) return {};
  RunRecord record;
  probe.Record(record);
  return record.error;
}

std::string LockedChipEraseRefusal(CAppConfig_All& settings, const ProgOptions& o, const flows::FamilySeries& given,
                                   bool wholeFamily) {
  if (std::string other = OtherFamilyOnAdapter(settings, o, given, wholeFamily, true); !other.empty()) return other;
  if (wholeFamily) return {};
  // A chip the detection does not name (a locked one whose ids it cannot
  // read) the series' own connect may still know for a chip of another
  // series of the family.
  std::ostringstream quiet;
  ProgRun look(o, given, false, quiet);
  look.probeOnly = true;
  if (look.Run() == kExitOk || !look.SaidOtherSeries()) return {};
  RunRecord record;
  look.Record(record);
  return record.error;
}

namespace {

void PrintResultRecord(std::ostream& out, ProgOperation op, const RunRecord& r, std::chrono::milliseconds ms);
std::string JsonText(const std::string& text);

// json: the list as the result record's "adapters" (each its index, id and
// whether another program holds it), the reason of an empty one as its error.
int ListAdapters(std::ostream& out, std::ostream& err, bool json) {
  const std::vector<uint32_t> ids = AttachedAdapterIds();
  if (json) {
    RunRecord record;
    record.ok = !ids.empty();
    if (ids.empty()) record.error = flows::NoAdapterText();
    std::string list = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "%08X", ids[i]);
      list += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) + ",\"id\":\"" + id +
              "\",\"inUse\":" + (CICEGlobalMutex::IsIdInUse(ids[i]) ? "true" : "false") + "}";
    }
    record.fields.emplace_back("adapters", list + "]");
    PrintResultRecord(out, ProgOperation::List, record, std::chrono::milliseconds(0));
  }
  if (ids.empty()) {
    err << kName << ": " << flows::NoAdapterText() << std::endl;
    return kExitNoAdapter;
  }
  if (json) return kExitOk;
  for (size_t i = 0; i < ids.size(); ++i) out << ListedAdapterLine(i, ids[i]) << "\n";
  out.flush();
  return kExitOk;
}

// The families --family takes: each family id with its series, its family key
// and the engine its operations run on. A series the engine table leaves out
// runs on its own record's session; the chooser's auto-detect entry is no family.
// json: the rows as the result record's "families".
int ListFamilies(std::ostream& out, bool json) {
  std::string list;
  auto row = [&](const std::string& id, const std::string& series, const std::string& key, const std::string& engine) {
    if (json) {
      list += std::string(list.empty() ? "" : ",") + "{\"id\":" + id + ",\"series\":" + JsonText(series) +
              ",\"key\":" + JsonText(key) + ",\"engine\":" + JsonText(engine) + "}";
      return;
    }
    char line[200];
    std::snprintf(line, sizeof line, "%3s  %-36s %-9s %s", id.c_str(), series.c_str(), key.c_str(), engine.c_str());
    out << line << "\n";
  };
  // The class of the engine each series gets: the engine table's (a family's
  // engine, or the session's over its record), else the session's engine of
  // the series' record, which drives its CONFIG and identity operations.
  CAppConfig_All settings;
  LoadEngineSettings(settings);
  auto classOf = [&settings](int id, const flows::FamilySeries& series) {
    std::unique_ptr<CChipProgrammer> engine;
    if (*FamilyKeyFromId(id)) CreateCommandLineProgrammer(engine, id, 0, &settings);
    if (!engine) engine = CreateSeriesEngine(&settings, series);
    return engine->ClassName();
  };
  if (!json) row("id", "series (--family)", "key", "engine");
  // The Luzmor driver runs the Krivax chips: --family Luzmor.
  constexpr int kLuzmor = 91;
  for (int id = 0; id < static_cast<int>(catalogue::kSeriesCount); ++id) {
    if (id == kLuzmor && *FamilyKeyFromId(id))
      if (const std::optional<flows::FamilySeries> luzmor = SeriesForFamilyId(id))
        row(std::to_string(id), "Luzmor", FamilyKeyFromId(id), classOf(id, *luzmor));
    const catalogue::SeriesEntry* s = catalogue::GetSeries(id);
    if (!s || !s->name) continue;
    const std::optional<flows::FamilySeries> series = flows::SeriesOf(s->seriesId);
    if (!series || !series->family) continue;
    const char* key = FamilyKeyFromId(id);
    row(std::to_string(id), s->name, *key ? key : "-", classOf(id, *series));
  }
  if (json) {
    RunRecord record;
    record.ok = true;
    record.fields.emplace_back("families", "[" + list + "]");
    PrintResultRecord(out, ProgOperation::ListFamilies, record, std::chrono::milliseconds(0));
  }
  out.flush();
  return kExitOk;
}

// ---- the engine's own operations and records: -W, -R CFG, @OFFSET, --reset, --json

enum class SwitchParse { NotMine, Taken, Failed };

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsConfigName(const std::string& name) {
  const std::string u = Upper(name);
  return u == "CFG" || u == "CONFIG";
}

SwitchParse ParseConfigSwitch(const std::vector<std::string>& args, size_t& i, ProgOptions& o, std::string& error) {
  const std::string& a = args[i];
  if (a == "--reset") {
    o.reset = true;
    return SwitchParse::Taken;
  }
  if (a == "--json") {
    o.json = true;
    return SwitchParse::Taken;
  }
  if (a == "--lock") {
    o.allowLock = true;
    return SwitchParse::Taken;
  }
  if (a != "-W") return SwitchParse::NotMine;
  if (o.operation != ProgOperation::None) {
    error = "only one of -P, -V, -R, -E, -W and -L at a time (-W)";
    return SwitchParse::Failed;
  }
  const std::string what = i + 1 < args.size() ? Upper(args[i + 1]) : std::string();
  if (what == "CFG" || what == "CONFIG") {
    ++i;
    while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
      uint32_t w = 0;
      // "0b101" or "0b101010" would read as hexadecimal 0xB101 or 0x0B101010,
      // not the binary number it looks like. Such a word is refused whatever
      // its length; written with "0x" the hexadecimal one is meant plainly.
      const std::string& word = args[i + 1];
      const bool looksBinary = word.size() > 2 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B') &&
                               word.find_first_not_of("01", 2) == std::string::npos;
      if (looksBinary) {
        error = "-W CFG takes hexadecimal CONFIG words, not \"" + word +
                "\", which reads as a binary number: write it in hexadecimal (0x...)";
        return SwitchParse::Failed;
      }
      if (!ParseId(args[i + 1], w)) {
        error = "-W CFG takes hexadecimal CONFIG words of at most 8 digits, not \"" + args[i + 1] + "\"";
        return SwitchParse::Failed;
      }
      o.configWords.push_back(w);
      ++i;
    }
    if (o.configWords.empty()) {
      error = "-W CFG needs the CONFIG words (W0 [W1 ...])";
      return SwitchParse::Failed;
    }
    o.operation = ProgOperation::WriteConfig;
    return SwitchParse::Taken;
  }
  if (what == "NSCBA") {
    i += 1;
    uint32_t address = 0;
    if (i + 1 >= args.size() || !ParseProgNumber(args[i + 1], address)) {
      error = "-W NSCBA takes one address (0x... or decimal)";
      return SwitchParse::Failed;
    }
    ++i;
    o.nscba = address;
    o.operation = ProgOperation::WriteNscba;
    return SwitchParse::Taken;
  }
  error = "-W takes CFG W0 [W1 ...] or NSCBA ADDR";
  return SwitchParse::Failed;
}

// What the words of -P, -V and -R name besides a region and a file: the CONFIG
// words (read with -R only) and an offset after the file (-P, and -V, which
// compares the image where -P placed it).
bool FinishEngineOptions(ProgOptions& o, std::string& error) {
  if (o.operation == ProgOperation::Read) {
    if (o.region.empty() && IsConfigName(o.file)) {
      o.file.clear();
      o.region = "CFG";
    }
    if (IsConfigName(o.region)) {
      o.operation = ProgOperation::ReadConfig;
      o.region.clear();
    }
  }
  if ((o.operation == ProgOperation::Program || o.operation == ProgOperation::Verify) && IsConfigName(o.region)) {
    error = o.operation == ProgOperation::Program ? "Program CONFIG via the CONFIG-words command (-W CFG), not a file."
                                                  : "CONFIG verify is not supported; read CONFIG (-R CFG) and compare.";
    return false;
  }
  if (o.operation == ProgOperation::Program || o.operation == ProgOperation::Verify) {
    const size_t at = o.file.rfind('@');
    if (at != std::string::npos) {
      uint32_t offset = 0;
      if (at == 0 || !ParseProgNumber(o.file.substr(at + 1), offset)) {
        error = "FILE@OFFSET takes an offset (0x... or decimal) after the '@'";
        return false;
      }
      o.offset = offset;
      o.file.resize(at);
    }
  }
  if (o.reset && o.operation != ProgOperation::Program) {
    error = "--reset goes with -P only";
    return false;
  }
  return true;
}

// A text as a JSON string.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          out += u;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonHex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "\"0x%08X\"", value);
  return text;
}

const char* OperationName(ProgOperation op) {
  switch (op) {
    case ProgOperation::Program:
      return "program";
    case ProgOperation::Verify:
      return "verify";
    case ProgOperation::Read:
      return "read";
    case ProgOperation::Erase:
      return "erase";
    case ProgOperation::ReadConfig:
      return "read-config";
    case ProgOperation::WriteConfig:
      return "write-config";
    case ProgOperation::WriteNscba:
      return "write-nscba";
    case ProgOperation::Identity:
      return "identity";
    case ProgOperation::Checksum:
      return "checksum";
    case ProgOperation::Info:
      return "info";
    case ProgOperation::ForceErase:
      return "force-erase";
    case ProgOperation::Security:
      return "chip-setting";
    case ProgOperation::List:
      return "list";
    case ProgOperation::ListFamilies:
      return "list-families";
    default:
      return "none";
  }
}

// A chip id as a record gives it: null where the run learnt none (0: no chip
// identified, as a force erase that attaches none), never a made-up 0.
std::string JsonId(uint32_t id) { return id ? JsonHex(id) : std::string("null"); }

void PrintResultRecord(std::ostream& out, ProgOperation op, const RunRecord& r, std::chrono::milliseconds ms) {
  // The record says that it failed; its error is the reason alone, whichever
  // path told it.
  std::string error = r.error;
  while (error.rfind("failed: ", 0) == 0) error.erase(0, 8);
  out << "{\"type\":\"result\",\"operation\":\"" << OperationName(op) << "\",\"ok\":" << (r.ok ? "true" : "false")
      << ",\"error\":" << JsonText(error) << ",\"milliseconds\":" << ms.count()
      << ",\"productId\":" << JsonId(r.productId) << ",\"deviceId\":" << JsonId(r.deviceId)
      << ",\"checksum\":" << (r.checksum ? JsonHex(*r.checksum) : std::string("null"));
  if (!r.config.empty()) {
    out << ",\"config\":[";
    for (size_t i = 0; i < r.config.size(); ++i) out << (i ? "," : "") << JsonHex(r.config[i]);
    out << "]";
  }
  for (const auto& [name, value] : r.fields) out << "," << JsonText(name) << ":" << value;
  out << "}" << std::endl;
}

}  // namespace

std::string JsonString(const std::string& text) { return JsonText(text); }

void ProgProgress::Percent(int percent, const char* phase) {
  if (percent <= last_ || percent < 0) return;
  const int before = last_;
  last_ = std::min(percent, 100);
  // An engine that tells no phases: the operation is the phase.
  if (!phase) phase = OperationName(operation_);
  if (json_) {
    *json_ << "{\"type\":\"progress\",\"operation\":\"" << OperationName(operation_) << "\",\"phase\":\"" << phase
           << "\",\"percent\":" << last_ << "}" << std::endl;
  } else if (text_ && last_ / 10 > before / 10 && last_ < 100) {
    // The engine's own lines say what is under way; this says how far.
    *text_ << kName << ": " << last_ << "%" << std::endl;
  }
}

void ProgProgress::PhasePercent(const char* phase, int percent) {
  // The look at the chip takes the first tenth; the phases of the operation
  // share the rest in their order (a program run without its erase or its
  // verify leaves that part out).
  const std::string p = phase;
  int from = 10, to = 100;
  if (p == "connecting") {
    from = 0;
    to = 10;
  } else if (operation_ == ProgOperation::Program) {
    if (p == "erasing" || p == "erasing the chip") {
      to = 40;
    } else if (p == "programming") {
      from = 40;
      to = 80;
    } else if (p == "verifying") {
      from = 80;
    }
  }
  Percent(from + (to - from) * std::clamp(percent, 0, 100) / 100, phase);
}

namespace {

// -R CFG, -W CFG and -W NSCBA through the programming engine of the family.
int RunConfigOperation(const ProgOptions& o, flows::FamilySeries series, bool wholeFamily, std::ostream& out,
                       std::ostream& err, RunRecord& record) {
  CAppConfig_All settings;
  auto fail = [&](const std::string& text, int code) {
    err << kName << ": failed: " << text << std::endl;
    record.error = text;
    return code;
  };
  if (!LoadProgSettings(settings, o))
    return fail(o.configFile.empty() ? std::string("Cannot read the settings that name the algorithm files.")
                                     : "Cannot read the settings file " + o.configFile + ".",
                kExitFailed);
  // Ctrl-C while the settings were read (a pipe that never gave them): the
  // chip is not reached at all.
  if (g_stop) return fail("Stopped before the chip was reached: it is unchanged.", kExitFailed);
  const flows::FamilySeries given = series;
  const std::string name = series.name;
  // The family's own engine, as the engine table names it for the series
  // (its attach reads the chip as its flash operations do: the geometry and
  // profile of a family-template engine); the session's engine where the
  // table names none.
  std::unique_ptr<CChipProgrammerSession> made;
  if (series.family && *FamilyKeyFromId(series.seriesIndex)) {
    std::unique_ptr<CChipProgrammer> own;
    CreateCommandLineProgrammer(own, series.seriesIndex, 0, &settings);
    if (auto* session = dynamic_cast<CChipProgrammerSession*>(own.get())) {
      own.release();
      made.reset(session);
    }
  }
  if (!made) made = CreateSeriesEngine(&settings, std::move(series));
  CChipProgrammerSession& engine = *made;
  engine.familyName = name;
  // Words that lock the chip shut the debugger out until a whole-chip erase:
  // written only when asked for by name.
  engine.allowLock = o.allowLock;
  if (o.adapterId) {
    engine.adapterChoice.byId = true;
    engine.adapterChoice.id = *o.adapterId;
  } else if (o.adapterIndex) {
    engine.adapterChoice.index = *o.adapterIndex;
  }
  engine.logSink = [&](const std::string& line) {
    // -R CFG prints the words on standard output: the engine's line of them is not told twice.
    if (o.operation == ProgOperation::ReadConfig && line.rfind("CONFIG:", 0) == 0) return;
    err << kName << ": " << line << std::endl;
  };
  ProgProgress progress(o.json ? &out : nullptr, o.operation, &err);
  engine.progressSink = [&](int percent) { progress.Percent(percent); };
  std::string text;
  if (!engine.OpenAdapter(text)) return fail(text, kExitNoAdapter);
  bool ok = false;
  switch (o.operation) {
    case ProgOperation::ReadConfig:
      ok = engine.ReadRegion("CFG", o.file, text);
      break;
    case ProgOperation::WriteConfig:
      ok = engine.WriteConfigWords(o.configWords, text);
      break;
    default:
      ok = engine.WriteNSCBA(o.nscba & 0x7FFFFFFFu, (o.nscba & 0x80000000u) != 0, text);
      break;
  }
  // A chip with no product id to read is known by its part id.
  const EngineResult& result = engine.LastResult();
  record.productId = result.productId ? result.productId : result.partCode;
  record.deviceId = result.deviceId;
  record.config = engine.LastConfigWords();
  engine.CloseAdapter();
  if (!ok) {
    // A chip the series did not take may be another family's, or another
    // series' of the family when a series was named: named as such, as every
    // other operation names it. One the engine attached was the series' own.
    const bool attached = record.productId != 0 || record.deviceId != 0;
    const std::string other = OtherFamilyOnAdapter(settings, o, given, wholeFamily, !attached);
    return fail(other.empty() ? text : other, kExitFailed);
  }
  if (o.operation == ProgOperation::ReadConfig && !o.json) {
    out << "CONFIG:";
    for (uint32_t w : record.config) {
      char word[16];
      std::snprintf(word, sizeof word, " 0x%08X", w);
      out << word;
    }
    out << std::endl;
  }
  // The chip written is named, as a refusal names it.
  if (o.operation != ProgOperation::ReadConfig) {
    std::string part = record.productId ? CPartNum().GetPartName(record.productId) : std::string();
    err << kName << ": "
        << (o.operation == ProgOperation::WriteNscba ? "wrote the boundary word of " : "wrote the CONFIG words of ")
        << (part.empty() ? std::string("the chip") : part) << " (" << name << ")" << std::endl;
  }
  record.ok = true;
  return kExitOk;
}

}  // namespace

bool LoadProgSettings(CAppConfig_All& settings, const ProgOptions& o) {
  if (!o.settingsRead) return LoadEngineSettings(settings, o.configFile);
  if (!o.settings) return false;
  settings = *o.settings;
  return true;
}

bool ParseProgNumber(std::string_view text, uint32_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    if (text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    value = v;
    return true;
  }
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

void RequestProgStop() { g_stop = true; }

void SetProgStandardOutput(int fd) { SetStandardOutput(fd); }

std::string ProgVersion() {
  return std::string(kName) + " version: " + std::to_string(flows::SessionSettings{}.buildNumber) + "\n";
}

// A list of names for the help, ", " between them, wrapped within 80
// columns: `column` is where the first name starts, `indent` where each
// following line does.
void PutList(std::ostream& s, const std::vector<std::string>& names, size_t column, size_t indent) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string item = names[i] + (i + 1 < names.size() ? "," : "");
    if (i && column + 1 + item.size() > 80) {
      s << "\n" << std::string(indent, ' ');
      column = indent;
    } else if (i) {
      s << ' ';
      ++column;
    }
    s << item;
    column += item.size();
  }
}

std::string ProgUsage() {
  std::ostringstream s;
  s << "usage: quillon-prog --family NAME [--adapter-id ID | --adapter-index N] [--config FILE]\n"
       "                    [--no-erase] [--no-verify] [--reset] [--lock] [--verbose] [--json]\n"
       "                    (-P [REGION] FILE[@OFFSET] | -P | -V [REGION] FILE[@OFFSET] |\n"
       "                     -R [REGION] FILE | -R CFG [FILE] | -W CFG W0 [W1 ...] | -W NSCBA ADDR | -E)\n"
       "       quillon-prog -L [2]\n"
       "       quillon-prog --help | --version\n"
       "\n"
       "Every operation first identifies the chip; a chip of another family (or of\n"
       "another series of it, where a series is named; a locked chip too) is refused\n"
       "before anything changes, naming what it is and the --family it takes where the\n"
       "chip detection knows it.\n"
       "\n"
       "  -P [REGION] FILE   erase what the image needs (the whole chip, without a REGION or an\n"
       "            OFFSET, where the family's settings choose the whole-chip erase), program\n"
       "            it into the main flash (or the region) and verify it;\n"
       "            chips of these series erase the main flash, given without a REGION,\n"
       "            whole (with FILE@OFFSET from OFFSET on), not page by page, and say so\n"
       "            first; its other bytes are lost:\n"
       "            ";
  std::vector<std::string> whole;
  for (const flows::FamilyRecord& f : flows::Families())
    for (uint32_t id : flows::SeriesIdsOf(f)) {
      const flows::FamilySeries series = flows::SeriesOf(f, id);
      const flows::RegionRow* main = flows::MainRegionRow(f, series.hooks.mainRegion);
      if (series.keys && main && main->kind == flows::kRegionAprom) {
        if (ErasesRegionsWhole(series))
          whole.push_back(CommandLineName(series));
        else if (series.description.program.wholeRegionEraseOnSomeParts)
          whole.push_back(CommandLineName(series) + " (some parts)");
      }
    }
  PutList(s, whole, 12, 12);
  s << "\n"
       "            Wazrel erases the 4 KiB sectors of the code area the image takes; an\n"
       "            image at the start of the code area, on a chip that uses no key, is\n"
       "            written as the whole 16 KiB boot block (the block's bytes after the\n"
       "            image are erased).\n"
       "            FILE@OFFSET places a binary image OFFSET bytes (0x... or decimal) into the\n"
       "            region; with the erase OFFSET must start a flash page (on a board's SPI\n"
       "            flash a 4 KiB sector, unless the family keeps the rest of the sector; an\n"
       "            Intel HEX image carries its own addresses and takes no OFFSET); a run\n"
       "            given a FILE writes that file only\n"
       "  -P        (no FILE) program every region the settings (--config) enable, each from\n"
       "            the file they name for it, and the CONFIG words where enabled (the words\n"
       "            the settings do not give keep the chip's values; a word the chips keep\n"
       "            at one value, as the Fyndor chips' CONFIG2 and CONFIG3, is written that\n"
       "            value, and the run says so); a region the chip\n"
       "            does not have is named: passed over with a warning, or refused; each\n"
       "            region's pages are erased first, or the whole chip where the family's\n"
       "            settings choose the whole-chip erase; --no-erase does not go with it;\n"
       "            a region enabled without a file, or a file (Intel HEX or binary) larger\n"
       "            than its region, is refused before anything is written; CONFIG words\n"
       "            that lock the chip are written only with --lock\n"
       "  -V [REGION] FILE   compare the main flash (or the region) with the image; FILE@OFFSET\n"
       "            compares a binary image where -P FILE@OFFSET placed it\n"
       "  -R [REGION] FILE   read the main flash (or the region) whole into a binary file; a\n"
       "            REGION without FILE is refused (-R ./NAME names a file called NAME)\n"
       "  -R CFG [FILE]      read the CONFIG words: printed as \"CONFIG: 0x...\" (and written to FILE)\n"
       "  -W CFG W0 [W1 ...] write the CONFIG words alone (hexadecimal; the words after the\n"
       "            last one given keep the chip's values) and read them back; words that\n"
       "            lock the chip are written only with --lock;\n"
       "            the chips of these series have no CONFIG words the command line reaches\n"
       "            (-R CFG and -W CFG are refused): ";
  std::vector<std::string> noConfig, noConfigWrite;
  for (const flows::FamilyRecord& f : flows::Families())
    for (uint32_t id : flows::SeriesIdsOf(f)) {
      const flows::FamilySeries series = flows::SeriesOf(f, id);
      if (!series.keys) continue;
      if (series.description.program.configWords == 0)
        noConfig.push_back(CommandLineName(series));
      else if (series.hooks.configWriteRefusal)
        noConfigWrite.push_back(CommandLineName(series));
    }
  PutList(s, noConfig, 47, 12);
  // Kezrel chips keep four option words, which only its window's chip
  // settings write.
  if (std::find(noConfig.begin(), noConfig.end(), "Kezrel") != noConfig.end())
    s << "\n            (the four option words of Kezrel are written from its window only)";
  s << "\n            and those of these take none written (-R CFG reads them):\n            ";
  PutList(s, noConfigWrite, 12, 12);
  // -W NSCBA: the series whose boundary word a command writes (the Krivax
  // engine writes it with its chip settings' words).
  std::vector<std::string> boundary;
  for (const flows::FamilyRecord& f : flows::Families())
    for (uint32_t id : flows::SeriesIdsOf(f)) {
      const flows::FamilySeries series = flows::SeriesOf(f, id);
      if (series.keys && (series.hooks.boundaryWord || std::string_view(f.name) == "Krivax"))
        boundary.push_back(CommandLineName(series));
    }
  s << "\n"
       "  -W NSCBA ADDR      write the non-secure boundary word (bit 31: the mirror boundary),\n"
       "            on the chips of these series only: ";
  PutList(s, boundary, 47, 12);
  s << "\n"
       "            (from the secure side); the others refuse it: on Jozrek, Nyxar, Yoxmer,\n"
       "            Nivzoran and Zelvix the boundary is set with the chip settings of their\n"
       "            window, the other series have none\n"
       "  -E        erase the whole chip (a locked chip as well; not the board's SPI\n"
       "            flash that holds the code of Haxvel); Gorzak chips are\n"
       "            refused: an erase of the whole chip would take their secure key and\n"
       "            CONFIG slots; so are Jaxtor, Kezrel, Pexlor and Wazrel chips (a\n"
       "            Jaxtor chip's one-time A-Option/OTP block, a Wazrel board's whole SPI\n"
       "            flash): nothing is erased, and their -P erases only what it programs;\n"
       "            the one-time areas (OTP) keep what they hold, as they do through\n"
       "            --force-erase and every other command but -P of that region\n"
       "  -L        list the attached adapters: index and id\n"
       "  -L 2      list the series (as --family takes them) by family id with the family\n"
       "            key of their engine tables (not always a name --family takes for\n"
       "            them) and the class of the engine it gets\n"
       "  --family NAME      the chip's family (which takes the chips of each of its series)\n"
       "                     or series, letter case ignored:\n"
       "                    ";
  std::vector<std::string> names = flows::FamilyNames();
  // The Luzmor sample's name takes the Krivax chips.
  names.push_back("Luzmor (the Krivax chips)");
  PutList(s, names, 20, 20);
  s << "\n"
       "  --adapter-id ID    the adapter with this hexadecimal id\n"
       "  --adapter-index N  the adapter at this place of the -L list instead; with several\n"
       "                     attached one of the two is needed\n"
       "  --config FILE      the settings (algorithm files, voltages) from FILE, not the user's\n"
       "  --no-erase         -P programs without erasing first (the pages must be erased already)\n"
       "  --no-verify        -P does not read the programmed image back to compare it\n"
       "  --reset            -P resets the chip at the end, so it runs the new program\n"
       "  --lock             -W CFG (and -P without a file, with the settings' CONFIG words)\n"
       "                     may write words that lock the chip: its security lock, ICE\n"
       "                     lock or CONFIG2 lock bytes (it then refuses the debugger until a\n"
       "                     whole-chip erase, -E)\n"
       "  --json             standard output holds JSON objects only, one a line: progress records\n"
       "                     (type, operation, phase, percent of the whole operation, which only\n"
       "                     rises), then one result record (type, operation, ok, error,\n"
       "                     milliseconds, product and device id, checksum: the CRC-32 of the bytes,\n"
       "                     or --checksum's sum) with what the operation read (config, did/cid/\n"
       "                     uid/ucid, info, adapters, families); every run ends with it, a command\n"
       "                     line not understood too. The device id is the one --info prints, on\n"
       "                     every operation; an id the run did not learn (--force-erase\n"
       "                     identifies the chip's family but attaches no core, so it reads no id)\n"
       "                     is null\n"
       "  --verbose          traces (files opened, adapter readings) on standard error; the\n"
       "                     environment variable QUILLON_TRACE=FILE writes them to FILE instead\n"
       "  --help, --version  this text; the program's version\n"
       "\n"
       "REGION is one the family has, as its window names it (APROM, LDROM, \"Data Flash\",\n"
       "SPROM, APROM_NS, \"SPI flash\", ...; letter case, spaces, '_' and '-' ignored); the\n"
       "data flash is also NVM or DF. On a chip that grants only its non-secure side the main\n"
       "flash is its non-secure APROM.\n"
       "The board's SPI flash takes the algorithm and offset an SPI_Flash.ini beside FILE\n"
       "(else beside the program) names, else the family's settings; -R reads it to its end.\n"
       "FILE is an Intel HEX or binary image; it is checked before the adapter is opened, and\n"
       "an ELF object file or a Motorola S-record file is refused (objcopy -O ihex makes HEX).\n"
       "Exit status: 0 done, 1 the operation failed or was refused (with the reason and the\n"
       "chip's state), 2 the command line was not understood, 3 no adapter could be opened\n"
       "or several are attached and neither --adapter-id nor --adapter-index names one.\n";
  s << EngineUsage();
  s << SecurityUsage();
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
    if (a == "--version") {
      o.operation = ProgOperation::Version;
      return o;
    }
    if (a == "--verbose" || a == "-v") {
      o.verbose = true;
      continue;
    }
    if (const int taken = ParseSecuritySwitch(args, i, o, error); taken >= 0) {
      if (taken == 0) return std::nullopt;
      continue;
    }
    switch (ParseConfigSwitch(args, i, o, error)) {
      case SwitchParse::Taken:
        continue;
      case SwitchParse::Failed:
        return std::nullopt;
      case SwitchParse::NotMine:
        break;
    }
    if (a == "--no-erase" || a == "--no-verify") {
      (a == "--no-erase" ? o.erase : o.verify) = false;
      continue;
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
      if (!setOperation(op, a)) return std::nullopt;
      // -P alone (the last word, or a switch next): the regions the settings
      // enable, with their files.
      if (op == ProgOperation::Program && (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-'))) {
        o.settingsRegions = true;
        continue;
      }
      if (!value(o.file)) return std::nullopt;
      // Two words: the region, then the file.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        o.region = o.file;
        o.file = args[++i];
      }
    } else if (a == "-E") {
      if (!setOperation(ProgOperation::Erase, a)) return std::nullopt;
    } else if (a == "-L") {
      const bool families = i + 1 < args.size() && args[i + 1] == "2";
      if (!setOperation(families ? ProgOperation::ListFamilies : ProgOperation::List, a)) return std::nullopt;
      if (families) ++i;
    } else if (a == "--adapter-index") {
      std::string text;
      if (!value(text)) return std::nullopt;
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (o.adapterIndex || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || n < 0 || n > 255) {
        error = "--adapter-index takes one index from the -L list (0 to 255)";
        return std::nullopt;
      }
      o.adapterIndex = static_cast<int>(n);
    } else if (a == "--config") {
      if (!o.configFile.empty()) {
        error = "--config given twice";
        return std::nullopt;
      }
      if (!value(o.configFile)) return std::nullopt;
    } else if (const int taken = ParseEngineSwitch(args, i, o, error); taken >= 0) {
      if (taken == 0) return std::nullopt;
    } else {
      error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
  }
  if (o.operation == ProgOperation::None) {
    error = "no operation given";
    return std::nullopt;
  }
  if (o.adapterId && o.adapterIndex) {
    error = "--adapter-id and --adapter-index name the adapter twice";
    return std::nullopt;
  }
  if (o.operation == ProgOperation::List || o.operation == ProgOperation::ListFamilies) {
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
  if (!FinishEngineOptions(o, error)) return std::nullopt;
  // The regions of the settings are erased as the run erases them, page by
  // page or (where the family's settings say so) the whole chip.
  if (o.settingsRegions && !o.erase) {
    error = "--no-erase goes with -P FILE only: -P without a file erases what it programs";
    return std::nullopt;
  }
  if ((!o.erase || !o.verify) && o.operation != ProgOperation::Program) {
    error = std::string(!o.erase ? "--no-erase" : "--no-verify") + " goes with -P only";
    return std::nullopt;
  }
  if (o.allowLock && o.operation != ProgOperation::WriteConfig &&
      !(o.operation == ProgOperation::Program && o.settingsRegions)) {
    error = "--lock goes with -W CFG and -P without a file only";
    return std::nullopt;
  }
  return o;
}

namespace {

// -P, -V or -R given one word that names a region of the family: the file is
// missing, not the region. A read would write the main flash into a file of
// the region's name; the region's own name is refused for it (./NAME is
// still a file of that name), and an image to write or compare only when no
// file of that name is there.
std::string RegionWithoutFileRefusal(const ProgOptions& o, const flows::FamilySeries& series) {
  const bool flash = o.operation == ProgOperation::Program || o.operation == ProgOperation::Verify ||
                     o.operation == ProgOperation::Read;
  if (!flash || !o.region.empty() || o.file.empty() || o.settingsRegions) return {};
  const flows::RegionRow* row = CommandRegionRow(*series.family, o.file);
  if (!row && series.hooks.commandRegion) row = series.hooks.commandRegion(o.file);
  if (!row) return {};
  std::error_code ec;
  if (o.operation != ProgOperation::Read && fs::exists(o.file, ec)) return {};
  const char* op = o.operation == ProgOperation::Program ? "-P" : o.operation == ProgOperation::Verify ? "-V" : "-R";
  const char* what = o.operation == ProgOperation::Read ? "the file to read it into" : "the image file";
  return std::string(op) + " " + o.file + " names the region " + row->name + " of the " + series.family->name +
         " family without a FILE: give " + what + " (" + op + " " + o.file + " FILE" +
         (o.operation == ProgOperation::Read ? "; a file of that name is ./" + o.file : std::string()) +
         "); nothing was changed";
}

}  // namespace

int RunProg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  std::optional<ProgOptions> o = ParseProgArguments(args, error);
  // A usage error is one line and where to look; the usage itself is long.
  const std::string seeHelp = "; see quillon-prog --help\n";
  // A command line not understood: its reason, and with --json the record
  // that says it, as every run ends with one.
  const bool json = o ? o->json : std::find(args.begin(), args.end(), "--json") != args.end();
  auto usage = [&](const std::string& why) {
    // A reason that is a sentence of its own gives up its full stop to the pointer.
    const bool stop = !why.empty() && why.back() == '.';
    err << kName << ": " << std::string_view(why).substr(0, why.size() - (stop ? 1 : 0)) << seeHelp;
    if (json) {
      RunRecord record;
      record.error = why;
      PrintResultRecord(out, o ? o->operation : ProgOperation::None, record, std::chrono::milliseconds(0));
    }
    return kExitUsage;
  };
  if (!o) return usage(error);
  ForgetDetectedChip();
  if (o->operation == ProgOperation::Help) {
    out << ProgUsage();
    return kExitOk;
  }
  if (o->operation == ProgOperation::Version) {
    out << ProgVersion();
    return kExitOk;
  }
  if (o->verbose) trace::ToStandardError();
  if (o->operation == ProgOperation::List) return ListAdapters(out, err, o->json);
  if (o->operation == ProgOperation::ListFamilies) return ListFamilies(out, o->json);
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries(o->family);
  // The Luzmor sample drives the Krivax chips.
  if (!series) {
    std::string lower = o->family;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "luzmor") series = SeriesForFamilyId(91);
  }
  if (!series) return usage("no family or series is called \"" + o->family + "\"");
  // A refusal before any adapter is opened: its text, and with --json the
  // closing record that says it, as every run ends with one. An operation
  // understood and refused fails, and says where to look.
  auto refuse = [&](const std::string& refusal, int code = kExitFailed) {
    if (code == kExitFailed)
      err << kName << ": failed: " << refusal << seeHelp;
    else
      err << kName << ": " << refusal << std::endl;
    if (o->json) {
      RunRecord record;
      record.error = refusal;
      PrintResultRecord(out, o->operation, record, std::chrono::milliseconds(0));
    }
    return code;
  };
  // An index past the attached adapters names none: refused before any chip is touched.
  if (o->adapterIndex) {
    const std::vector<uint32_t> ids = AttachedAdapterIds();
    if (static_cast<size_t>(*o->adapterIndex) >= ids.size())
      return refuse(ids.empty() ? flows::NoAdapterText()
                                : "No adapter at index " + std::to_string(*o->adapterIndex) + ": the -L list holds " +
                                      std::to_string(ids.size()) + (ids.size() == 1 ? " adapter" : " adapters") +
                                      ", from index 0.",
                    kExitNoAdapter);
  }
  // Which chip is meant is the user's choice, as the windows ask it: with
  // several adapters attached and none named, every operation is refused
  // before any of them is opened.
  if (const std::string several = SeveralAdaptersText(*o); !several.empty()) return refuse(several, kExitNoAdapter);
  // --config is read once, here: a pipe gives its text only once, and the
  // series of a family are each probed with it before the run.
  if (!o->configFile.empty()) {
    auto settings = std::make_shared<CAppConfig_All>();
    if (LoadEngineSettings(*settings, o->configFile)) o->settings = std::move(settings);
    o->settingsRead = true;
  }
  const auto begun = std::chrono::steady_clock::now();
  std::string failure;
  FamilyEngineRun found;
  if (const int code = RunSecurityOperation(*o, series->seriesIndex, out, err, &failure, &found); code >= 0) {
    if (o->json) {
      RunRecord record;
      record.ok = code == kExitOk;
      record.error = failure;
      record.productId = found.productId || record.ok ? found.productId : LastDetectedProductId();
      record.deviceId = found.deviceId;
      PrintResultRecord(
          out, o->operation, record,
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun));
    }
    return code;
  }
  // A family whose chips take no whole-chip erase (a one-time block, the
  // board's whole flash) refuses both erases before any adapter is opened.
  if ((o->operation == ProgOperation::Erase || o->operation == ProgOperation::ForceErase) && series->hooks.noChipErase)
    return refuse(std::string(o->operation == ProgOperation::Erase ? "-E" : "--force-erase") +
                  " is not offered for the " + series->name + ": " + series->hooks.noChipErase +
                  " Nothing was erased.");
  // A series whose chips take no CONFIG words written alone says why before
  // any adapter is opened.
  if (o->operation == ProgOperation::WriteConfig && series->hooks.configWriteRefusal) {
    // The help lists these series.
    return refuse(std::string("-W CFG: ") + series->hooks.configWriteRefusal + "; nothing was written");
  }
  if (!o->region.empty() && !CommandRegionRow(*series->family, o->region) &&
      !(series->hooks.commandRegion && series->hooks.commandRegion(o->region))) {
    std::string why = "Unknown region '" + o->region + "' for the " + series->family->name + " family. It has:";
    for (const flows::RegionRow& r : series->family->regions) why += std::string(" \"") + r.name + "\"";
    for (const flows::RegionRow& r : series->family->portRegions) why += std::string(" \"") + r.name + "\"";
    return usage(why);
  }
  if (const std::string refusal = RegionWithoutFileRefusal(*o, *series); !refusal.empty()) return usage(refusal);
  // The regions the settings enable are the family engine's to program;
  // the session's run takes one file.
  if (o->settingsRegions && !RunsOnFamilyEngine(*series, *o))
    return refuse("-P without a file (the regions the settings enable) is not offered for " +
                  std::string(series->name) + ": give the FILE to program; nothing was written");
  // A one-time area is written entry by entry from its start: an offset is
  // refused before any adapter is opened.
  if (const flows::RegionRow* row = o->region.empty() ? nullptr : flows::FindRegionRow(*series->family, o->region);
      row && o->offset &&
      (row->kind == flows::kRegionOtp || row->kind == flows::kRegionOtpOption || row->kind == flows::kRegionOtpKey))
    return refuse("The " + std::string(row->name) +
                  " is written entry by entry from its start: it takes no offset. Nothing was changed.");
  const auto started = std::chrono::steady_clock::now();
  RunRecord record;
  int code = kExitOk;
  // A family name takes every series of its window.
  const bool wholeFamily = NamesWholeFamily(o->family, *series);
  const bool sessionRun = !(o->operation == ProgOperation::ReadConfig || o->operation == ProgOperation::WriteConfig ||
                            o->operation == ProgOperation::WriteNscba || RunsOnFamilyEngine(*series, *o) ||
                            IsEngineOperation(o->operation));
  // -E on the session's run as well: its connect offers the erase for a
  // locked chip of any series of the family, which is erased as its own.
  if (wholeFamily && (!sessionRun || o->operation == ProgOperation::Erase)) {
    // The family's engine works for one series: the one whose connect takes the chip.
    std::ostringstream quiet;
    bool taken = false, adapter = true;
    std::optional<uint32_t> lockedOwn;  // the first series that took the chip for a locked one of its own
    for (uint32_t id : flows::SeriesIdsOf(*series->family)) {
      ProgRun probe(*o, flows::SeriesOf(*series->family, id), true, quiet);
      probe.probeOnly = true;
      const int probed = probe.Run();
      // No adapter to look with: the run itself says why.
      if (probed == kExitNoAdapter) {
        adapter = false;
        break;
      }
      if (probed != kExitOk) {
        if (!lockedOwn && probe.OfferedChipErase()) lockedOwn = id;
        continue;
      }
      if (id != series->seriesId) series = flows::SeriesOf(*series->family, id);
      taken = true;
      break;
    }
    // A chip no series' connect takes (a locked one, which refuses the
    // debugger) is the series' the detection names, where that is one of the
    // family's; where the detection cannot read it, the series' whose connect
    // took it for a locked one of its own. Not the family's first.
    if (!taken && adapter) {
      CAppConfig_All settings;
      const DetectedChip chip =
          LoadProgSettings(settings, *o) ? DetectProgChip(settings, o->adapterId, o->adapterIndex) : DetectedChip{};
      if (chip.series && chip.series->family == series->family)
        series = chip.series;
      else if (!chip.series && lockedOwn)
        series = flows::SeriesOf(*series->family, *lockedOwn);
    }
  }
  if (o->operation == ProgOperation::ReadConfig || o->operation == ProgOperation::WriteConfig ||
      o->operation == ProgOperation::WriteNscba) {
    code = RunConfigOperation(*o, std::move(*series), wholeFamily, out, err, record);
  } else if (RunsOnFamilyEngine(*series, *o)) {
    FamilyEngineRun run;
    code = RunFamilyEngineFlash(*o, std::move(*series), wholeFamily, out, err, run);
    record.ok = run.ok;
    record.error = run.error;
    record.productId = run.productId;
    record.deviceId = run.deviceId;
    record.checksum = run.checksum;
  } else if (IsEngineOperation(o->operation)) {
    FamilyEngineRun run;
    code = RunEngineOperation(*o, series->seriesIndex, out, err, &run);
    record.ok = code == kExitOk;
    record.error = run.error;
    record.productId = run.productId;
    record.deviceId = run.deviceId;
    record.checksum = run.checksum;
    record.fields = std::move(run.fields);
  } else {
    const flows::FamilyRecord& family = *series->family;
    const uint32_t first = series->seriesId;
    ProgRun run(*o, std::move(*series), wholeFamily, err, o->json ? &out : nullptr);
    code = run.Run();
    // A family name takes every series of its window: the first whose
    // connect takes the chip runs the operation.
    std::optional<ProgRun> other;
    for (uint32_t id : flows::SeriesIdsOf(family)) {
      if (code != ProgRun::kExitOtherSeries) break;
      if (id == first) continue;
      other.emplace(*o, flows::SeriesOf(family, id), true, err, o->json ? &out : nullptr);
      other->QuietLook();
      code = other->Run();
    }
    if (code == ProgRun::kExitOtherSeries) {
      other.reset();
      code = run.Refuse();
    }
    (other ? *other : run).Record(record);
    record.ok = code == kExitOk;
    if (record.ok) record.error.clear();
  }
  // A refusal that named the chip it found gives its id too.
  if (!record.ok && !record.productId) record.productId = LastDetectedProductId();
  if (o->json)
    PrintResultRecord(
        out, o->operation, record,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
  return code;
}

}  // namespace quillon::engine
