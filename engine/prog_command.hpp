#pragma once
// quillon-prog: one flash operation on one chip from the command line, with no
// window, through the family's programming engine over the same session the
// family windows run (the board's SPI flash through that session itself).
//
//   quillon-prog --family NAME [--adapter-id ID | --adapter-index N] [--config FILE]
//                [--verbose] [--json] [--no-erase] [--no-verify] [--reset]
//                (-P [REGION] FILE[@OFFSET] | -V [REGION] FILE | -R [REGION] FILE | -R CFG [FILE] | -E |
//                 -W CFG W0 [W1 ...] | -W NSCBA ADDR)
//   quillon-prog -L [2]
//   quillon-prog --help | --version
//
// Every operation first identifies the chip and refuses one of another family
// before anything changes. -P erases what the image needs (the whole main flash
// on families whose chips erase a region whole, said before it is done),
// programs and verifies the main flash (or the region named: any region the
// family's record names); -V compares it with the image; -R reads it whole into
// a binary file; -E erases the whole chip (a locked one too); -L lists the
// attached adapters, -L 2 the engine's families with the engine each gets. FILE is an Intel HEX or binary image, read
// as the windows read region files; files are checked before the adapter is opened. Progress goes to standard error.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flows/flow_events.hpp"

class CAppConfig_All;

namespace quillon::flows {
struct FamilySeries;
}

namespace quillon::engine {

class CChipProgrammer;

// Exit codes.
enum ProgExit : int {
  kExitOk = 0,
  kExitFailed = 1,     // the operation failed; the reason was printed
  kExitUsage = 2,      // the command line was not understood
  kExitNoAdapter = 3,  // no adapter could be opened
};

enum class ProgOperation {
  None,
  Program,
  Verify,
  Read,
  Erase,
  List,
  ListFamilies,
  Help,
  Version,
  ReadConfig,   // -R CFG [FILE]
  WriteConfig,  // -W CFG W0 [W1 ...]
  WriteNscba,   // -W NSCBA ADDR
  // Through the programming engine: the chip's identity words, a checksum of a
  // flash range, the chip information, the erase of a chip that refuses the
  // debugger.
  Identity,
  Checksum,
  Info,
  ForceErase,
  // The chip settings of the families that have them (debug protection,
  // life-cycle stage, execute-only regions, key store, serial number, region
  // erase): the words in ProgOptions::security.
  Security,
};

struct ProgOptions {
  ProgOperation operation = ProgOperation::None;
  std::string family;  // a family or series name as given
  std::optional<uint32_t> adapterId;
  std::optional<int> adapterIndex;  // the adapter by its place in the -L list
  std::string configFile;           // settings to read instead of the user's
  std::string file;
  std::string region;  // as given; empty: the main flash
  // -P given no FILE: every region the settings enable, each from the file
  // the settings name for it (a run given a FILE writes that file only).
  bool settingsRegions = false;
  bool erase = true;                  // -P erases before programming (--no-erase: not)
  bool verify = true;                 // -P verifies what it programmed (--no-verify: not)
  bool verbose = false;               // traces to standard error
  std::optional<uint32_t> offset;     // -P/-V [REGION] FILE@OFFSET: from the region's base
  bool reset = false;                 // -P resets the chip once programmed (--reset)
  bool json = false;                  // progress and result records on standard output
  bool allowLock = false;             // -W CFG may write words that lock the chip (--lock)
  std::vector<uint32_t> configWords;  // -W CFG
  uint32_t nscba = 0;                 // -W NSCBA
  uint32_t checksumAddress = 0;       // --checksum ADDR COUNT
  uint32_t checksumCount = 0;
  std::vector<std::string> security;  // the words of a chip-settings switch
  // The --config settings as read once before the run (a pipe gives its text
  // only once, and a family's series are each probed before the run): with
  // settingsRead set, null when they could not be read.
  bool settingsRead = false;
  std::shared_ptr<const CAppConfig_All> settings;
};

// The settings the run works with: those read once before it when there are
// any, else the --config file or the user's own settings, read now.
bool LoadProgSettings(CAppConfig_All& settings, const ProgOptions& o);

// The options of the arguments (without the program name); nullopt with the
// reason in error for a command line that is not understood.
std::optional<ProgOptions> ParseProgArguments(const std::vector<std::string>& args, std::string& error);

// A number on the command line (an address, offset, count or word) and in a
// password file: decimal, or hexadecimal after 0x; no sign, at most 32 bits.
// A leading 0 keeps it decimal ("010" is ten), as users of the program read it.
bool ParseProgNumber(std::string_view text, uint32_t& value);

// The usage text.
std::string ProgUsage();
// The version line.
std::string ProgVersion();

// Runs the command line: texts to out (the help, the adapter list) and err
// (progress, failures); the exit code.
int RunProg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The engine's switches (--identity, --checksum ADDR COUNT, --info,
// --force-erase) at args[i]: 1 taken (i moved past its values), 0 a usage
// error in error, -1 not one of them.
int ParseEngineSwitch(const std::vector<std::string>& args, size_t& i, ProgOptions& o, std::string& error);
bool IsEngineOperation(ProgOperation op);
// The usage lines of those switches.
std::string EngineUsage();
// Runs one of those operations through the family's programming engine.
// The chip-settings switches (-W DPM/PLM/XOM/OTPKEY/SN, -R DPM/PLM/XOM,
// -E REGION, --dpm-password) at args[i], as ParseEngineSwitch.
int ParseSecuritySwitch(const std::vector<std::string>& args, size_t& i, ProgOptions& o, std::string& error);
std::string SecurityUsage();
// Runs a chip-settings operation, or -P/-V/-R of a region only the family's
// engine knows (APROMNS, OTP, ROTPK), through the family's engine; -1 when o is
// neither.
// -P, -V, -R and -E of a series the engine table names an engine for run
// through that engine object (RunsOnFamilyEngine says which).
struct FamilyEngineRun {
  bool ok = false;
  std::string error;
  uint32_t productId = 0, deviceId = 0;
  std::optional<uint32_t> checksum;
  // With --json, what the operation read (instead of its text on standard
  // output): each field's name and its JSON value.
  std::vector<std::pair<std::string, std::string>> fields;
};
// ids, when given, takes the chip's product id and device id as the operation
// found them (0: it attached no chip).
int RunSecurityOperation(const ProgOptions& o, int familyId, std::ostream& out, std::ostream& err,
                         std::string* failure = nullptr, FamilyEngineRun* ids = nullptr);
int RunEngineOperation(const ProgOptions& o, int familyId, std::ostream& out, std::ostream& err,
                       FamilyEngineRun* ids = nullptr);
// The chip's ids as the engine's last operation (or its attach) found them.
void TakeChipIds(const CChipProgrammer& engine, FamilyEngineRun& ids);
bool RunsOnFamilyEngine(const flows::FamilySeries& series, const ProgOptions& o);
// FILE@OFFSET on an Intel HEX image, refused as a command-line mistake (the
// image was loaded first: only its records tell it is one), with where to look.
std::string HexOffsetRefusal(const std::string& file);
// wholeFamily: --family named the family, not the series alone.
int RunFamilyEngineFlash(const ProgOptions& o, flows::FamilySeries series, bool wholeFamily, std::ostream& out,
                         std::ostream& err, FamilyEngineRun& run);

// Whether the chip's progress reached a phase (erasing, programming...).
using PhaseReached = std::function<bool(flows::ProgressEvent)>;
// What holds the image a run writes: the main flash, the region the command
// line names, or the regions the settings select (each from its own file).
struct ImageHolder {
  std::string words = "the main flash";  // as a text names it
  std::string region;                    // as given on the command line; empty: the main flash
  bool several = false;                  // the settings' regions
  std::optional<uint32_t> offset;        // FILE@OFFSET: where in the region the image lies
};
// What the chip holds after a stop, by how far the operation got.
std::string StopText(ProgOperation op, const PhaseReached& reached, const std::string& file,
                     const ImageHolder& holder = {});
// What the chip holds after a failure part of the way (the link lost, say);
// empty where nothing was begun.
std::string FailedPartWayText(ProgOperation op, const PhaseReached& reached, const std::string& file,
                              const ImageHolder& holder = {});

// Set from a signal handler: the running operation stops at its next step.
void RequestProgStop();
bool ProgStopRequested();

// The process's own standard output when the program moved other writers'
// output off it (quillon-prog keeps it for what was asked for): -R to
// /dev/stdout writes there.
void SetProgStandardOutput(int fd);

}  // namespace quillon::engine
