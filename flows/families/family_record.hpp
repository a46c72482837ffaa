#pragma once
// What a family's record is made of: its region rows, its hooks and the record
// itself, and a series of it as the lookups give it. The family files include
// this header; the one table of records is the registry's.
#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/app_config.hpp"
#include "flows/connect.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/family_description.hpp"
#include "flows/flash_port.hpp"
#include "flows/offline_image.hpp"
#include "flows/program_rules.hpp"
#include "flows/target_watch.hpp"
#include "link/cice.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

struct FamilyJob;
struct ProgramRequest;
struct SpiFlashAccess;
struct ProgramPlan;
struct ProgramOutcome;
class FlowEvents;
struct VerifyResult;
class Session;

// One program run on the chip as a family's own steps see it.
struct FamilyRunContext {
  Session& session;         // the adapter, the runners, the description, the settings
  const FamilyJob& job;     // what the user chose, the files it names unread
  const ChipLayout& chip;   // the chip as it was connected
  ChipLayout& layout;       // the chip the plan is made on
  ProgramRequest& request;  // what is planned
  FlowEvents& events;
  // The chip as the plan's own run left it (what its steps read), once it ran.
  const ChipLayout* ran = nullptr;
  // The ports of the regions beside the chip's flash the plan's steps reach
  // (set once the plan is made), for steps the family runs itself.
  const PortMap* ports = nullptr;
};

// A chip just connected as a family's own connect step sees it.
struct FamilyConnectContext {
  Session& session;        // the adapter, the runners, the description, the settings
  const FamilyJob& job;    // what the user chose as the connect finds it (a board flash's span and keys)
  const ChipLayout& chip;  // the chip as it was identified
  bool readAll = false;    // the chip is read whole at this connect
  FlowEvents& events;
};

// What a family's steps say once the plan is made.
enum class RunNext {
  Plan,  // the plan runs
  Stop,  // the events said stop: the run ends, not completed
  Done,  // the family's own steps did all there was: the plan does not run
};

// A family's own steps around the plan of a program run on the chip. The
// session keeps one object for as long as it lives, so what one run learns of
// the board (a flash it found) the next one reads, and the family's window can
// show it. Every step does nothing by default.
class FamilyRun {
 public:
  virtual ~FamilyRun() = default;
  // The chip was connected: what the family looks at on the board beside it
  // (a flash behind the chip, counters the chip keeps), kept for the window
  // and the runs that follow. A link failure on the way is the family's to
  // swallow: the connected state finds a lost link.
  virtual void Connected(FamilyConnectContext& connect) { (void)connect; }
  // Before anything is planned (the request shaped, the settings' writes in):
  // the job's files read and the family's records added to the request; the
  // layout may change where what the run writes places the regions anew.
  // Throws the text of a file or a choice it refuses: nothing is touched yet.
  virtual void Prepare(FamilyRunContext& run) { (void)run; }
  // How the run reaches the board's SPI flash, as the family's spiFlash hook
  // and the job made it: the family may watch what the flash answers.
  virtual void ShapeSpiFlash(FamilyRunContext& run, SpiFlashAccess& access) {
    (void)run;
    (void)access;
  }
  // The plan made with every range checked: steps the family adds to it, and
  // its own work on the chip before the plan runs (a board flash first).
  virtual RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) {
    (void)run;
    (void)plan;
    return RunNext::Plan;
  }
  // The plan ran (or the family's steps did it all): what the family reads of
  // the chip now and records in the outcome's layout.
  virtual void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) {
    (void)run;
    (void)out;
  }
  // A step failed (the failure goes on afterwards): after holds the chip as
  // connected, for the family to record what the chip holds now.
  virtual void Failed(FamilyRunContext& run, ChipLayout& after) {
    (void)run;
    (void)after;
  }
  // A region of the plan was compared with its image.
  virtual void Verified(FamilyRunContext& run, const VerifyResult& result) {
    (void)run;
    (void)result;
  }
};
struct OfflineBuild;

// A region a family's window offers, with the settings that keep its file.
struct RegionRow {
  int kind;
  const char* name;     // "APROM": the window's row and the failure texts
  uint32_t capacity;    // largest image the region file takes
  unsigned cannotLoad;  // the text when a selected file does not load
  const char* cannotLoadName;
  std::string CAppConfig_All::*file;
  bool CAppConfig_All::*program;
  bool pageMap = false;  // pages without data are skipped
  // Its sub-file in a project container ("<APROM>") and the key that names it
  // (none: the region is not exported).
  const char* tag = nullptr;
  std::string CAppConfig_All::*subFile = nullptr;
  // Its tab in the region views (none: the name).
  const char* tab = nullptr;
  // What its bytes travel through.
  PortKind port = PortKind::Algorithm;
};

using LockTest = std::function<bool(const std::array<uint32_t, 4>& config)>;

// Algorithm files a part variant runs instead of the series' own (chosen once
// the chip is identified, before anything is downloaded).
struct VariantAlgorithms {
  char variant;  // ChipFlashInfo::variant
  std::string CAppConfig_All::*algorithm;
  std::string CAppConfig_All::*algorithmRandom;
  // The flash image's stack (0: the description's).
  uint32_t stackSize = 0;
  // An offline image for the variant's chips carries these images too.
  bool inOfflineImage = false;
};

// The family's own steps beside the ones its description carries to the flows
// (identify, part layout, the connect's lock test and the program rules the one
// planner and executor follow). An empty hook takes its default: after
// programming, the connect's lock test.
// What a project exported from a family's window carries beyond its region
// rows' files.
struct ProjectRules {
  // Offline mode goes with the project: refused while an offline password or a
  // count limit is in use, and never with the user's own password (the
  // exported default takes its place). Otherwise the project starts online.
  bool keepsOfflineMode = false;
  // In offline mode the part's device id goes with it as deviceIdTag.
  bool deviceId = false;
  const char* deviceIdTag = "<DEVICE_ID>";
  // "<HEX_ADDR>": the word of each region kind's image start, written when the
  // project programs (none: the family's projects keep no such record). A
  // start may drop bits (a side's alias bit) or be recorded only while the
  // chip's secure side is reachable.
  struct HexStart {
    int kind = 0;
    size_t index = 0;
    uint32_t droppedBits = 0;
    bool secureOnly = false;
  };
  std::vector<HexStart> hexStarts;
  // The record's words: a project whose record has another length is not the
  // family's, and its record is passed over.
  size_t hexWords = 9;
  // Region kinds a project carries only while the chip's secure side is
  // reachable (none: every region the window has).
  std::vector<int> secureOnlyRegions;
  // Files of the family's own settings that go into the project beside the
  // region rows': an image as it loads, or a root-of-trust key as parsed (and
  // then only when its selection is set).
  struct SettingFile {
    const char* tag;
    std::string CAppConfig_All::*file;
    std::string CAppConfig_All::*subFile;
    bool rootKey = false;
    bool CAppConfig_All::*program = nullptr;
    // A root key goes in only with this bit of the operation word set (no
    // word: whenever its program choice is on).
    uint32_t CAppConfig_All::*operation = nullptr;
    uint32_t operationBit = 0;
    // An image that may be larger than a region file usually is (a board's
    // SPI flash): it goes in up to this size. 0: the usual size.
    uint32_t capacity = 0;
  };
  std::vector<SettingFile> settingFiles;
  // Region kinds whose file goes into a project up to a size of their own
  // (larger or smaller than a region file usually may), with that size.
  std::vector<std::pair<int, uint32_t>> largeFiles;
};

// The program options the Options dialog opens with, as a hook may shape them
// for the identified chip.
struct OptionsShown {
  uint32_t snAddress = 0;
  bool resetAfter = false;
  bool partialErase = false;
};

// Where a chip keeps its non-secure boundary word, and the word it holds there.
struct BoundaryWordAt {
  uint32_t address = 0;
  uint32_t value = 0xFFFFFFFFu;  // as the connect read it; all ones: erased
};

struct FamilyHooks {
  LockTest lockedAfterProgram;
  // Families whose parts differ in that rule: the rule for the chip (null:
  // lockedAfterProgram for every chip).
  std::function<bool(const ChipLayout& chip, const std::array<uint32_t, 4>& config)> lockedAfterProgramOn;
  // An offline image file carries no serial number and no offline password
  // or count limit: a Start that writes one with them set is refused.
  bool imageFileRefusesSerialAndLimits = false;
  // The family builds an image file without the serial number, the offline
  // password and the count limit: the settings stay as they are for the
  // adapter's own image and the file is written all the same.
  bool imageFileLeavesOutSerialAndLimits = false;
  // The window seeks an adapter lost while it opens, is read or waits for a
  // chip again without a word, instead of telling the loss and disconnecting.
  bool lostAdapterSoughtQuietly = false;
  // The window's opening of the adapter leaves the clock and the target
  // supply alone: the family's look for the chip sets them at its own clock.
  bool noClockAtOpen = false;
  // With the above: in a batch, the adapter lost while a chip is waited for
  // ends the batch quietly (disconnected) instead of being sought.
  bool lostAdapterQuietlyEndsBatch = false;
  // An adapter lost with the connected chip is sought again in a batch too:
  // the batch goes on with the next adapter instead of ending.
  bool lostAdapterKeepsBatch = false;
  // A failed look for the chip while the window waits for one ends the wait
  // without a word: the adapter is sought again (disconnected in batch mode).
  bool failedProbeEndsSearch = false;
  // A look that finds no chip it knows drops the whole read the user asked
  // for: it is the chip that comes next which is read, if the user asks again.
  bool unknownProbeDropsRead = false;
  ProjectRules project;
  // Choices of the window that the command line's -P from the settings does
  // not carry out (a one-time area the window writes only with its own
  // question): the run names each one ticked and passes it over.
  std::vector<std::pair<const char*, bool CAppConfig_All::*>> windowOnlyChoices;
  // The warning a whole-chip erase of the window shows first.
  TextRef forceEraseWarning{IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING"};
  // CONFIG0 bits that, written as 0, turn the chip's debug port off from its
  // next reset, where the rule above leaves them out because the window's run
  // goes on to its own security steps: the command line writes them only when
  // asked to lock.
  uint32_t debugPortOffBits = 0;
  bool LockedAfterProgram(const ChipLayout& chip, const std::array<uint32_t, 4>& config) const {
    return lockedAfterProgramOn ? lockedAfterProgramOn(chip, config) : lockedAfterProgram(config);
  }
  // A fresh adapter object of the series' class (empty: the adapter factory's
  // object for the record's adapter family).
  std::function<std::unique_ptr<CICE>()> newAdapter;
  // Options the identified chip cannot take, replaced or forced before the
  // Options dialog shows them (null: as the settings keep them).
  std::function<void(const ChipLayout& chip, OptionsShown& options)> shapeOptions;
  // The chip type and variant the Options dialog takes its rules from, where
  // the series' differ from its adapter class's chip type (0: that type;
  // variant 0).
  int optionChipType = 0;
  int optionVariant = 0;
  // The clock a voltage changed in the Options dialog is sent with (0: the
  // link's clock).
  uint32_t voltageChangeClockKHz = 0;
  // The chip a job is planned on, where the part's memory map follows what the
  // job writes (its CONFIG words, the banks it chooses) (null: the connected
  // chip as it was identified).
  std::function<ChipLayout(const FamilyDescription& d, const ChipLayout& chip, const FamilyJob& job)> jobLayout;
  // The family's own parts of a job's request on that chip, for a program run
  // and an offline image alike (options the chip decides, records written with
  // the CONFIG words) (null: the request as the job gives it).
  std::function<void(const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request)> shapeRequest;
  // The chip after a run is the run's own layout, the regions its CONFIG words
  // place with them (else: the chip as connected, with the words and
  // execute-only regions the run left).
  bool chipFollowsRun = false;
  // What only a program run on the chip adds (areas the adapter's offline image
  // does not carry) (null: nothing).
  std::function<void(const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request)> shapeProgram;
  // What the family's settings add to a program operation on the chip beside
  // the region images and the CONFIG words: the boundary word and the request
  // blocks the flash algorithm takes at fixed addresses, and the steps they
  // need; the chip-setting choices only for a job that chose them
  // (job.chipSetting). Throws the text of a choice the chip cannot take
  // (null: nothing).
  std::function<void(const CAppConfig_All& settings, const ChipLayout& chip, const FamilyJob& job,
                     ProgramOptions& options)>
      settingsWrites;
  // How a job reaches the board's SPI flash on the chip (settings may be
  // null); throws for a chip that has none (null: the family has none).
  std::function<SpiFlashAccess(const CAppConfig_All* settings, const ChipLayout& chip, const FamilyJob& job)> spiFlash;
  // The region the series' main job programs where it is not the APROM: the
  // flash the series' default part keeps its program in (the board's flash of
  // a part that programs nothing else).
  int mainRegion = kRegionAprom;
  // The window reads a region file again, and says so, as soon as it changes
  // on disk while a chip is connected, not only when a Start is about to use
  // it: the user sees what the next Start writes.
  bool rereadsChangedFilesWhileConnected = false;
  // The board's SPI flash hangs on every part of the family, not behind a
  // part's SPI-memory window: a window offers its row whatever the part.
  bool spiFlashOnEveryPart = false;
  // When a connect that looks at the board's flash (ConnectOptions::boardJob)
  // makes sure its algorithm file loads: never; once the chip is identified,
  // a failure counting as the link's (the clock retried, then the user asked);
  // or before the chip is looked at, a failure ending the connect.
  enum class BoardAlgorithmCheck { None, AfterIdentify, BeforeConnect };
  BoardAlgorithmCheck boardAlgorithmCheck = BoardAlgorithmCheck::None;
  // The same for the board's further devices on ports of their own, by region
  // kind (kRegionExternalFlash1); each is reached through its own algorithm.
  std::map<int,
           std::function<SpiFlashAccess(const CAppConfig_All* settings, const ChipLayout& chip, const FamilyJob& job)>>
      boardDevices;
  // The flash image an identified part runs instead of the series' setting:
  // its file name, found beside the setting's image (null, or an empty name:
  // the setting's own).
  std::function<std::string(const ChipLayout& chip)> partAlgorithm;
  // The family's own steps around the plan of a program run on the chip, one
  // object for a session (null: none).
  std::function<std::unique_ptr<FamilyRun>()> run;
  // The key a chip whose core hides behind one is opened with (null: the
  // family's chips have none). It is made from the settings once per connect,
  // while the window that writes them holds its lock; presenting it answers
  // false when the settings held no key to present.
  std::function<std::function<bool(CICE& ice)>(const CAppConfig_All* settings)> openDebug;
  // The reset the check-target probe sends before each look at the target
  // (its first and each clock of its search), where the family's chips take
  // the key the settings hold with it (null: the description's resets). Made
  // from the settings once per probe round, while the window that writes them
  // holds its lock.
  std::function<std::function<void(CICE& ice)>(const CAppConfig_All* settings)> watchReset;
  // The connect's reset of chips that take the unlock codes the settings hold
  // with it (null: the description's connectReset). It is made from the
  // settings once per connect, while the window that writes them holds its
  // lock, and then sent at every attempt without touching them again.
  std::function<std::function<void(CICE& ice)>(const CAppConfig_All* settings)> connectUnlock;
  // The same for the reset a program run starts with (null: the description's
  // identifyReset); made from the settings once per run.
  std::function<std::function<void(CICE& ice)>(const CAppConfig_All* settings)> operationUnlock;
  // The words the connect's whole read writes around a region's read (the
  // description's wholeReadAround), made from the settings once per connect.
  std::function<std::vector<FamilyDescription::ReadAroundWord>(const CAppConfig_All& settings)> wholeReadAround;
  // The setting whose bank-1 choice the connect's part lookup takes (null: the
  // lookup leaves bank 1 as the part is set).
  bool CAppConfig_All::*lookupBank1 = nullptr;
  // The setting that holds the clock the probe's search starts at and keeps
  // the clock it found (null: the description's connect clock), and the clock
  // the search starts at for the value it holds.
  int CAppConfig_All::*searchClock = nullptr;
  std::function<uint32_t(int value)> searchStart;
  // The family's offline image of a job, laid out by the record's offline
  // table; throws its range texts before anything is written (null: the
  // series builds no offline images).
  std::function<OfflinePlan(const OfflineBuild& build)> planOffline;
  // Why the series' chips take no CONFIG words written alone (null: they
  // take them): a command that asks for it is refused before the chip is
  // touched, rather than left to report words the chip keeps as its own.
  const char* configWriteRefusal = nullptr;
  // CONFIG words the chips keep at one value: every CONFIG write gives them
  // that value, whatever a job or the settings say (word index, value).
  std::vector<std::pair<unsigned, uint32_t>> fixedConfigWords;
  // A region name a command line gives beyond the record's row names and tags:
  // the row whose image it writes (null hook or result: none), for a choice the
  // window makes with controls of its own (two banks as one region).
  std::function<const RegionRow*(const std::string& name)> commandRegion;
  // The family's part of the job a command line makes for the region it names,
  // from the settings (null: none).
  std::function<std::any(const CAppConfig_All& settings, const std::string& regionName)> commandJob;
  // The identified chip's non-secure boundary word, for TrustZone families
  // that keep it in a word the flash algorithm writes (null: the family has
  // none a command writes; nullopt: this chip's debugger cannot reach it).
  std::function<std::optional<BoundaryWordAt>(const ChipLayout& chip)> boundaryWord;
  // Chips the adapter programs by its own commands have no debug core and run
  // no flash algorithm: the family checks the target, connects and reaches
  // each region itself (null: the debug-port probe and connect, and the
  // flash algorithm).
  std::function<bool(CICE& ice, const CAppConfig_All* settings, uint32_t voltageMv, bool power)> probe;
  // Whether the connected chip still answers, for chips watched by their id
  // word (null: the adapter's own query of the target).
  std::function<TargetAnswer(CICE& ice, const CAppConfig_All* settings)> targetPresent;
  std::function<ConnectResult(CICE& ice, const CAppConfig_All* settings, ChipLayout& into, const ConnectOptions& o,
                              FlowEvents& events, ReadBackBuffers* readBack)>
      connect;
  // The ports the chip's regions travel through, each with how the plan
  // erases and writes it (the ports of one run may share the chip's mode).
  struct ChipPort {
    int kind = 0;
    std::shared_ptr<FlashPort> port;
    uint32_t eraseUnit = 0;
    uint32_t pageSize = 0;
  };
  std::function<std::vector<ChipPort>(CICE& ice, const CAppConfig_All* settings, const ChipLayout& chip)> chipPorts;
  // Chips on such ports whose adapter still runs the family's algorithms from
  // an offline image (the flash on the board reached through the chip).
  bool offlineAlgorithms = false;
  // Building an offline image starts with a reset of the connected chip,
  // before the adapter is asked anything: the chip runs its own program
  // meanwhile rather than staying halted under the debugger (the window then
  // lets it run and leaves it so).
  bool offlineResetsChip = false;
  // The window keeps the adapter data it shows until the image has passed its
  // checks (a refused build leaves the views as they were), and tells what the
  // new image does before naming the chip it was built for.
  bool offlineViewsKeptThroughChecks = false;
  bool offlineInfoBeforeChip = false;
  // The whole-chip erase of those chips, a locked one as well, by the
  // adapter's own commands (null: the debug-port erase at the family's clocks).
  std::function<EraseResult(CICE& ice, uint32_t voltageMv, bool power, FlowEvents& events, bool untilStopped)>
      eraseChip;
  // Why the identified chip may not take the whole-chip erase ("": it may; null:
  // any chip may). A chip not identified (product id 0) is not asked about.
  std::function<std::string(const ChipLayout& chip)> eraseChipRefusal;
  // The family's chips take no whole-chip erase at all, identified or not
  // (it would destroy what cannot be written again, or all the board's
  // flash): why (null: they may). The window keeps its erase item disabled
  // and its erase state does nothing; -E and --force-erase refuse with this
  // text before the adapter is opened; the session's erase refuses it too.
  const char* noChipErase = nullptr;
  // The window offers no reset of its own: its hardware and system reset
  // items stay disabled and their states do nothing.
  bool noMenuResets = false;
  // The release of those chips at the disconnect (null: the family's release
  // reset, sent while the target link answers). The adapter's link test need
  // not see such a chip, so the release is sent without it.
  std::function<void(CICE& ice, bool programmed)> release;
  // The window prints its close, its CONFIG history box's size and a
  // whole-chip erase done on standard output as well as in the traces.
  bool notesOnStandardOutput = false;
  // Of those notes, the window prints only the whole-chip erase done.
  bool eraseDoneOnStandardOutput = false;
  // After the window's whole-chip erase the adapter is sought again, so the
  // chip is met and read afresh as after a connect (false: the chip is
  // connected again on the open link).
  bool eraseChipSeeksAdapter = false;
};

// A part group a family's window offers before a chip is identified: the part
// (and kind of configuration dialog) its CONFIG words are edited for.
struct PartGroup {
  uint32_t partCode = 0;   // the part code or device id of the group's part
  uint32_t productId = 0;  // its product id (0: the window does not need one)
  int configKind = 0;      // the kind of configuration dialog the group opens
  bool falvrix = false;    // the group is the Falvrix parts'
};

// The part groups of one series and the popup menu that offers them.
struct SeriesPartGroups {
  uint32_t seriesId = 0;
  unsigned menuId = 0;       // popup menu resource; 0: the series shows none
  int checked = -1;          // item position checked when the window opens (-1: none)
  bool checkChoice = false;  // the item of a confirmed choice becomes the checked one
  // The popup's commands the series answers, from the first on (command n
  // chooses group n; a command past the list chooses the last group).
  unsigned commands = 0;
  std::vector<PartGroup> groups;
};

// The settings' CONFIG history a window keeps (rows of 2, 4 or 11 words).
using ConfigHistoryKey =
    std::variant<config::ConfigHistory<2> CAppConfig_All::*, config::ConfigHistory<4> CAppConfig_All::*,
                 config::ConfigHistory<11> CAppConfig_All::*, config::ConfigHistory<6> CAppConfig_All::*,
                 config::ConfigHistory<5> CAppConfig_All::*>;

// The window of a family that is a member of a window group: the group's
// window, built from this record, in the family's template.
struct RecordWindow {
  const char* group;    // "PravexGroup": the group whose window shows the family
  unsigned templateId;  // the dialog template
  ConfigHistoryKey history;
};

struct FamilyRecord {
  const char* name;         // "Sylvex": the family's name on the command line
  const char* dialogClass;  // "CDialog_Sylvex": the series table's rows name it
  std::span<const RegionRow> regions;
  const OfflineFamilyTable& (*offlineTable)();
  // Chip facts and the flows' hooks of one of its series.
  FamilyDescription (*describe)(uint32_t seriesId);
  // The family's own steps for one of its series.
  FamilyHooks (*hooks)(uint32_t seriesId);
  // The settings block a series' window and session use.
  const FamilyKeys& (*keys)(uint32_t seriesId);
  // Part variants with algorithms of their own, by series (may be null).
  std::span<const VariantAlgorithms> (*variants)(uint32_t seriesId);
  // The family whose adapter class reaches the chips, where it is not the
  // description's own (null: the description's family).
  const char* adapterFamily = nullptr;
  // The part groups of the family's series (null: none has any).
  std::span<const SeriesPartGroups> (*partGroups)() = nullptr;
  // Set: the family has no window class of its own; its group's window is
  // built from this record.
  const RecordWindow* window = nullptr;
  // Regions on ports of their own beside the chip's flash (the board's SPI
  // flash): no window row of their own, reached by name as the others are.
  std::span<const RegionRow> portRegions = {};
};

// One series of a family as the lookups give it: everything a session needs.
struct FamilySeries {
  const FamilyRecord* family = nullptr;
  uint32_t seriesId = 0;
  int seriesIndex = -1;  // the series table's index
  std::string name;      // "Sylvex Series", as the chooser lists it
  FamilyDescription description;
  FamilyHooks hooks;  // defaults filled in
  const FamilyKeys* keys = nullptr;
  std::span<const VariantAlgorithms> variants;
};

}  // namespace quillon::flows
