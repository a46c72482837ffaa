#pragma once
// What quillon-prog's operations through a family's engine set up alike: the
// adapter the command line names, and the engine itself.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "engine/image_file.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::engine {

// Claims the adapter at the given place of the list, else the one of the wanted
// id, else the first adapter no other program holds.
int ClaimProgAdapter(CICE& ice, CICEGlobalMutex& owner, std::optional<uint32_t> wanted,
                     std::optional<int> index = std::nullopt);

// What the detection finds on the adapter the command line names: whether it
// found a chip, the chip's series (none: one the detection does not know) and
// its part name.
struct DetectedChip {
  bool found = false;
  std::optional<flows::FamilySeries> series;
  std::string part;
  uint32_t productId = 0;  // the id the chip was named by (0: none read)
};
// The product id the last detection of this run named a chip by (0: none),
// for the record of a refusal that named the chip; ForgetDetectedChip at the
// start of each run.
uint32_t LastDetectedProductId();
// The part name that detection gave ("" when none).
std::string LastDetectedPart();
void ForgetDetectedChip();
DetectedChip DetectProgChip(CAppConfig_All& settings, std::optional<uint32_t> wanted, std::optional<int> index);

// The name --family takes for a series: its chooser name without " Series".
std::string CommandLineName(const flows::FamilySeries& s);

// The refusal of a chip of another family than the one given with --family,
// every operation's alike: the chip's part and series, the series given (the
// family, when it was named whole) and the --family that takes the chip.
// Empty when the chip is of the family given.
// `typed` is the name given with --family, which the refusal names as a
// family wherever it is not one of the family's series names. otherSeriesToo:
// a chip of another series of the family given by a series name is refused
// as well (once that series' connect has not taken it).
std::string OtherFamilyText(const flows::FamilySeries& detected, const std::string& part,
                            const flows::FamilySeries& given, bool wholeFamily, const std::string& typed = {},
                            bool otherSeriesToo = false);
// The same for the chip the detection finds on the adapter the command line
// names (--family named as typed); empty too when it finds none, or one it
// does not know. otherSeriesToo as above: only once the series' own connect
// has not taken the chip.
std::string OtherFamilyOnAdapter(CAppConfig_All& settings, const ProgOptions& o, const flows::FamilySeries& given,
                                 bool wholeFamily, bool otherSeriesToo = false);
// Why a whole-chip erase that attaches no chip of the series is not sent to
// the chip on the adapter: a locked chip refuses the debugger, so no connect
// of the series tells it from another family's or another series' chip, and
// the detection's name for it decides. Empty to erase it: the detection names
// a chip of the series given (of any series of the family, when the family
// was named whole), or none it knows.
std::string LockedChipEraseRefusal(CAppConfig_All& settings, const ProgOptions& o, const flows::FamilySeries& given,
                                   bool wholeFamily);
// What holds the image the command line writes on the series' chips: the
// main flash, the region it names, or the regions the settings select.
ImageHolder ProgImageHolder(const flows::FamilySeries& series, const ProgOptions& o);
// What a -P with --no-verify says after its OK: the image is not compared,
// and the -V that compares it where it was written.
std::string NotVerifiedNote(const ImageHolder& holder, const std::string& file);
// Whether the name given with --family names the series' family whole (one
// of several series), which takes every series of its window.
bool NamesWholeFamily(const std::string& typed, const flows::FamilySeries& series);

// The image of a region from a file, as the windows load region files (the
// one image reader, bounded by the row's capacity): false with the reason (a
// file that does not read, holds no data or more than the region takes), and
// in result how the read came out.
bool LoadProgImage(const std::string& file, const flows::RegionRow& row, CHexBinFile& image, std::string& error,
                   ImageFileResult* result = nullptr);

// Why the family's connect (of the session the windows run) does not take the
// chip, as the command line tells it (the chip named when it is another
// family's, a locked chip pointed to -E); empty when it takes it.
std::string SessionConnectRefusal(const ProgOptions& o, const flows::FamilySeries& series, bool wholeFamily);

// The family's row a region name of the command line names: a row's own
// name, or the engine's short name of the data flash ("NVM", "DF"); null
// when it names none.
const flows::RegionRow* CommandRegionRow(const flows::FamilyRecord& family, const std::string& name);
// The family's row a region of the engine's region list is: the row that
// reads the setting the list binds its file to (the list's "SPROM2" of the
// Wexlor engine is the second SPROM page, the row the windows name SPROM1),
// else the row the command line takes the name for.
const flows::RegionRow* EngineRegionRow(const flows::FamilySeries& series, const std::string& key);

// The algorithm file the engine's last attach could not load ("cannot load
// flash algorithm file: " and its path), the reason that attach failed; empty
// when the files loaded or the engine attaches no chip of its own.
std::string AlgorithmFileFailure(const CChipProgrammer& engine);

// Why no adapter was opened, as the command line tells it: the adapter named
// (or any attached) in use by another program (busy set), the id named not
// attached, or none attached.
std::string ProgNoAdapterReason(const ProgOptions& o, bool& busy);

// The family's engine for one operation: the settings loaded into `settings`
// (which must outlive it), the command line's adapter choice, its log lines
// to err. Null once err says why.
std::unique_ptr<CChipProgrammer> MakeProgEngine(const ProgOptions& o, int familyId, CAppConfig_All& settings,
                                                std::ostream& err);

// A text as a JSON string, quoted.
std::string JsonString(const std::string& text);

// The progress of one operation, every path's alike. With --json its records,
// {"type":"progress","operation":...,"phase":...,"percent":...}, the percent
// the whole operation's, which only rises; in text mode a line at each tenth
// to text ("quillon-prog: 40%"), so that a long run shows it goes on.
class ProgProgress {
 public:
  ProgProgress(std::ostream* json, ProgOperation operation, std::ostream* text = nullptr)
      : json_(json), text_(text), operation_(operation) {}
  // The operation's percent; phase null: the operation itself.
  void Percent(int percent, const char* phase = nullptr);
  // A phase's own percent (connecting, erasing, programming, verifying,
  // reading), placed in the part of the operation the phase takes.
  void PhasePercent(const char* phase, int percent);

 private:
  std::ostream* json_;
  std::ostream* text_;
  ProgOperation operation_;
  int last_ = -1;
};

}  // namespace quillon::engine
