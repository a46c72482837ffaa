#pragma once
// A session with one chip of a family, with no window: the adapter opened,
// claimed for this process and its firmware checked; the target looked for at a
// clock it follows; the chip connected and identified, its algorithms loaded
// with the key exchange; the family's program operation; the whole-chip erase;
// a region read back; the offline image built and the adapter's offline data
// read; the chip let go and the adapter closed. A family window's
// worker states run it, and so does quillon-prog.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/app_config.hpp"
#include "flows/adapter_session.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_events.hpp"
#include "flows/offline_reader.hpp"
#include "flows/region_transfer.hpp"
#include "flows/spi_flash.hpp"
#include "flows/target_watch.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::flows {

// ---- one-shot operations on an open adapter
// A session applies them to its own adapter; a window that keeps its adapter
// itself calls them with it.

// The reset a window's command asks for: the chip's reset line, or the core's
// own reset request.
enum class ResetKind { Hardware, System };
void ResetChip(CICE& ice, ResetKind kind);

// The chip's bytes of [address, address + size) read by the adapter itself,
// the chip reset first: no flash algorithm runs (a small area such as the OTP
// words).
std::vector<uint8_t> ReadChipMemory(CICE& ice, uint32_t address, uint32_t size);

// The chip erased whole by the adapter (CONFIG words and all), reset the way
// the family says first; WriteConfigPercent 30 is posted between the two.
void EraseWholeChip(CICE& ice, const ResetRequest& reset, FlowEvents& events,
                    const std::vector<uint32_t>& configWords = {});

// What a look at the connected chip finds.
enum class TargetState { Present, Gone, AdapterGone };
// Whether the chip still answers and the adapter is still there; a link
// failure counts as a chip that is still there (the next look decides).
TargetState WatchTarget(CICE& ice);

// The adapter's firmware build read again and its clock and power set.
struct LinkState {
  uint32_t firmwareVersion = 0;
  bool targetAnswers = false;
};
LinkState RefreshLink(CICE& ice, uint32_t clockKHz, uint32_t voltageMv, bool power);

// ---- the auto-detection's link to a chip whose family is not known yet

// The flash driver that reads a chip's ids.
// NovrixNonSecure: the Novrix controller through its non-secure alias, as a
// debugger without secure access reaches it.
enum class ChipIdSource { Tavrel, Axmoor, Jozrek, Vizmar, Azkelor, Tazren, Novrix, NovrixNonSecure };

// The family whose adapter class the detection opens for a series id (null:
// none; the generic Cortex link is a plain Cortex-M4 one).
const char* DetectionAdapterFamily(uint32_t seriesId);

class DetectionLink {
 public:
  // Picks the adapter and records its id in the owner: kClaimChosen when one
  // is, kClaimCancelled when the user cancelled the choice.
  using Claim = std::function<int(CICE* ice, CICEGlobalMutex* owner)>;
  // Series ids the detection opens an adapter for besides the families' own.
  static constexpr uint32_t kGenericCortex = 2465;
  static constexpr uint32_t k8051Series = 2210;
  static constexpr uint32_t kWazrelSeries = 2209;

  DetectionLink(Claim claim, uint32_t voltageMv);
  ~DetectionLink();
  DetectionLink(const DetectionLink&) = delete;
  DetectionLink& operator=(const DetectionLink&) = delete;

  // Opens a fresh adapter object of the class the series' chips take, claims
  // it for this process and wakes the chip the way its kind wants: a Cortex
  // core reset, the 8051 entry sequence with a part the catalogue knows, a
  // Wazrel debug port. False (no adapter of the series' class, none chosen, no
  // chip answering) leaves nothing claimed.
  bool Open(uint32_t seriesId);
  // Drops the adapter object and gives the claim up.
  void Close();
  // The core the adapter finds (1 Cortex-M0, 3 Cortex-M4, 5 Cortex-M23, 6 Cortex-M33).
  int CoreType();
  // A word of the chip, read by the adapter (hideBp as the adapter takes it).
  uint32_t ReadWord(uint32_t address, bool hideBp);
  // The chip's device id through the source's flash driver and, with ucid, its
  // unique customer id words (all ones when it has none). Throws "Select ICE
  // error" when the open adapter object is not of the driver's class.
  uint32_t ReadChipIds(ChipIdSource source, uint32_t ucid[4]);

  bool cancelled = false;    // the user cancelled the adapter choice
  uint32_t adapterInfo = 0;  // the open adapter's firmware build
  uint32_t deviceId = 0;     // what the 8051 and Wazrel probes read
  uint32_t productId = 0;    // what the 8051 probe reads as the product id (0: none)
  std::unique_ptr<CICE> ice;
  CICEGlobalMutex owner;

 private:
  bool Failed();
  Claim claim_;
  uint32_t voltageMv_;
};

// The layout row the board's SPI flash is planned in.
RegionLayout SpiFlashRegion(const SpiFlashAccess& access);

class Session {
 public:
  // settings: where the series' settings block names the algorithm files; it
  // outlives the session.
  Session(FamilySeries series, const CAppConfig_All* settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- the adapter
  // Opens a fresh adapter object of the series' class (make: another maker),
  // claims it through hooks.claim, checks its firmware and sets clock and power.
  // Every failure is a result; nothing stays open after one.
  OpenResult Open(CICEGlobalMutex& owner, const SessionSettings& settings, const SessionHooks& hooks,
                  FlowEvents& events, AdapterInfo* info, const std::function<std::unique_ptr<CICE>()>& make = nullptr);
  // Lets the chip go (programmed: with the reset after programming; powerOff:
  // the supply off as well); errors are ignored, the chip may be gone.
  void Release(bool programmed, bool powerOff);
  // Drops the runners, closes the adapter and gives the claim up; safe with
  // nothing open.
  void Close(CICEGlobalMutex& owner);
  // What the open adapter told of itself when it was opened (its generation,
  // firmware, model); none while no adapter is open. A window reads it instead
  // of asking the adapter from its own thread. A copy: a connect whose
  // attempts ask the adapter updates its firmware and Pro flag meanwhile, on
  // the worker's thread.
  std::optional<AdapterInfo> OpenAdapter() const {
    std::lock_guard lock(openAdapterMutex_);
    return openAdapter_;
  }

  // ---- the target
  // One probe cycle: true with clockKHz set to the fastest clock the target
  // answers at; false when it does not answer. Link failures throw.
  bool Probe(uint32_t voltageMv, bool power = true);
  // Whether the connected chip still answers (the family's watch, else the
  // adapter's query of the target); link failures throw.
  TargetAnswer TargetPresent();
  // The reset the family's chips take before each probe while a read of the
  // whole chip waits for one (none: nothing); a failure is ignored, as the
  // probe that follows finds the target or not.
  void ResetBeforeWholeRead();
  // Whether the adapter's last command found the link gone.
  bool LinkLost() const;
  // The clock the probe's search starts at, where the caller keeps it (a
  // window's choice under its lock); unset: the family's setting for it, else
  // the description's connect clock.
  std::optional<uint32_t> searchStartKHz;
  // The user's home folder, under which the logs a family keeps of a file's
  // runs go; empty: the process's (os::HomeFolder()). A caller that keeps
  // them elsewhere names the folder here: the environment is the whole
  // process's, read by its other threads while a run goes on, and no place
  // to change it.
  std::filesystem::path userHome;
  // Where an engine with facts of its own places the algorithms: true when it
  // placed them, and the block's settings then place nothing over it. Null,
  // or false: the block's settings place them, as in the windows.
  std::function<bool(FamilyDescription&)> placement;
  // The algorithm images an engine with facts of its own names, for a chip
  // whose secure side the debugger reaches or not (nullopt: as the engine last
  // found it); a null function or no answer: the block's settings and the
  // series' variants name them.
  struct AlgorithmImages {
    std::filesystem::path flash, random;
  };
  std::function<std::optional<AlgorithmImages>(std::optional<bool> nonSecure)> images;
  // Where an algorithm file a setting names is looked for (null: where the
  // settings put it, next to the program, as the windows look for it).
  std::function<std::string(const std::string& setting)> algorithmPath;
  // New runners from the series' algorithm files; a file that does not load
  // throws (code 1).
  void LoadAlgorithms();
  // The runners loaded again with a part variant's images (the engine's own
  // for the chip's side, where it names them).
  void LoadVariantFiles(CICE& chip, const VariantAlgorithms& v, bool nonSecure);
  // Loads the algorithms and connects: identifies the chip into layout (a part
  // variant with algorithms of its own gets them before anything is
  // downloaded), downloads the flash algorithm and reads the chip back as the
  // options say.
  ConnectResult Connect(ChipLayout& into, const ConnectOptions& options, FlowEvents& events, ReadBackBuffers* readBack);

  // ---- operations on the connected chip
  // The program operation on the chip the layout describes: planned, then run;
  // layout leaves as the operation left the chip (its CONFIG words and the
  // regions they place).
  ProgramOutcome Program(const ProgramRequest& request, ChipLayout& layout, FlowEvents& events);
  // What the user chose (a job) on the chip the layout describes: its files
  // loaded, each region on the side of the chip the debugger reaches, the
  // family's hooks applied (the chip the job is planned on, the request's own
  // parts and, for a program run, the writes the family takes from the
  // settings, once), planned (every range checked), then the SPI flash with the erase
  // step and the plan run. The outcome's layout is the chip as the run leaves
  // it (ChipAfterRun); an SPI flash's verified bytes are its
  // kRegionExternalFlash read-back. Windows, quillon-prog and the engine
  // program and compare through it.
  // The family's run hook (FamilyRun) prepares the run, acts once the plan is
  // made and after it ran; after a failure failedRun holds the chip as the
  // family's Failed step recorded it.
  ProgramOutcome Program(const FamilyJob& job, const ChipLayout& layout, FlowEvents& events);
  // The family's own steps of program runs, made by its run hook at first use.
  FamilyRun& FamilySteps();
  // The family's connect step on the chip Connect identified, with what the
  // user chose as it stands (job).
  void ChipConnected(const FamilyJob& job, const ChipLayout& chip, bool readAll, FlowEvents& events);
  // The offline image of a job (job.offline says where it goes), built by the
  // family's planOffline hook for the chip the layout describes (product id 0:
  // none identified; part: the part the window shows then) and written and
  // checked through the session's adapter. workText is the password that
  // opens the adapter's current data; after a download it is the new
  // image's. The images and options are the job's, as Program(job) places
  // them. Throws the family's texts before anything is written.
  struct OfflineOutcome {
    bool completed = false;                        // false: stopped, nothing valid is left
    std::filesystem::path file;                    // the image file written
    std::map<int, std::vector<uint8_t>> readBack;  // the regions read back (download or file)
    // The CONFIG words the image carries (those the adapter or file now holds).
    std::optional<std::array<uint32_t, 4>> config;
    std::vector<uint32_t> configWords;
    // The adapter refused the new image's password when shown it.
    bool passwordRefused = false;
  };
  // A series whose images start from a reset chip resets it first (a failed
  // reset fails the build); adapterCheck then runs before anything is built
  // (the window's check that the adapter takes offline images; it throws to
  // refuse); planned runs once the image has passed its checks, before
  // anything of it is written.
  OfflineOutcome CreateOffline(const FamilyJob& job, const ChipLayout& layout, const ChipLayout& part,
                               std::string& workText, FlowEvents& events,
                               const std::function<void()>& adapterCheck = nullptr,
                               const std::function<void()>& planned = nullptr);
  // The offline image the adapter holds, read back with the record's offline
  // table: its description, the regions unscrambled (pageSize: the page of
  // page-wise parts), its CONFIG words. prompt asks for the password while the
  // adapter refuses workText; showPane shows the description as it is read;
  // handOver takes the result before the pause where the record's table hands
  // it over first.
  OfflineReadResult ReadOfflineData(std::string& workText, uint32_t pageSize, const PasswordPrompt& prompt,
                                    FlowEvents& events,
                                    const std::function<void(const std::string&)>& showPane = nullptr,
                                    const std::function<void(OfflineReadResult&)>& handOver = nullptr);
  // The description of the adapter's offline data alone, as the pane shows it.
  std::string OfflineInfoText(std::string& workText, uint32_t pageSize, FlowEvents& events);
  // Runs a plan made for the connected chip (the steps of region kinds in
  // ports through those ports).
  ProgramOutcome RunPlan(const ProgramPlan& plan, FlowEvents& events, const PortMap& ports = {});
  // What a region of the family's record travels through.
  PortKind PortOfKind(int kind) const;
  // How a job reaches the board's SPI flash (or the further board device of
  // that region kind): the family's hook, with the job's own choices over the
  // first device; throws for a family or chip without one.
  SpiFlashAccess SpiFlashAccessOf(const FamilyJob& job, const ChipLayout& chip, int kind = kRegionExternalFlash) const;
  // The board's SPI flash read from `from` to its end (or `length` bytes of it),
  // as the job reaches it; empty when the events said stop. Throws when the
  // flash does not tell its size or the span does not fit it. flashSize: the
  // size the flash told.
  std::vector<uint8_t> ReadSpiFlash(const FamilyJob& job, const ChipLayout& chip, FlowEvents& events, uint32_t from = 0,
                                    int kind = kRegionExternalFlash, uint32_t length = 0,
                                    uint32_t* flashSize = nullptr);
  // The whole-chip erase of a chip that may refuse the debugger, at the family's
  // erase clocks; ramSize sizes the algorithms downloaded again afterwards.
  // power: whether the adapter supplies the target meanwhile.
  EraseResult EraseChip(uint32_t voltageMv, uint32_t ramSize, FlowEvents& events, bool power = true,
                        bool untilStopped = false);
  // Why the whole-chip erase is not for the chip a connect identified ("": it
  // is): the family's rule, for a chip it identified; for a family whose
  // chips take none, for any chip.
  std::string EraseChipRefusal(const ChipLayout& chip) const;
  // A region of the chip the layout describes, read whole (kRegionAprom: the
  // main flash). Throws "Region not present on this chip." for a region the
  // chip lacks; empty when the events said stop. limit: at most that many bytes
  // from the region's base (0: all of it).
  std::vector<uint8_t> ReadRegion(int kind, const ChipLayout& layout, FlowEvents& events, uint32_t limit = 0);
  // [address, address + length) of the flash read into out by the session's
  // flash runner, started for reading there and closed afterwards; progress
  // goes out as event from progress.done. what names the span in failure
  // texts. False when the events said stop.
  bool ReadSpan(uint32_t address, uint32_t length, uint32_t pageSize, uint8_t* out, const Progress& progress,
                ProgressEvent event, const std::string& what, FlowEvents& events);
  // What one read of the session's flash runner moves, as its download left it.
  uint32_t ReadChunk(uint32_t pageSize, FlowEvents& events);
  // The target supply at voltageMv, on or off as given, at clockKHz (0: the
  // link's clock).
  void SetTargetVoltage(uint32_t voltageMv, bool power = true, uint32_t clockKHz = 0);
  // The target supply switched off at the link's clock; errors are ignored, the
  // adapter may be gone.
  void SwitchSupplyOff(uint32_t voltageMv);
  // The one-shot operations above on the session's adapter; without one they
  // throw "USB disconnected".
  void Reset(ResetKind kind);
  std::vector<uint8_t> ReadMemory(uint32_t address, uint32_t size);
  void EraseWholeChip(const ResetRequest& reset, FlowEvents& events);

  FamilySeries series;
  // The series the window shows its chips as, where the user chose one the
  // family's window serves under another series (0: the series' own). The
  // offline information names it.
  uint32_t displaySeriesId = 0;
  // The series' description as the flows get it (a window may adjust it).
  FamilyDescription description;
  const CAppConfig_All* settings = nullptr;
  // Runs a read of the settings while the window that writes them holds its
  // lock (null: the settings are the caller's alone).
  std::function<void(const std::function<void()>& read)> settingsLock;
  void ReadSettings(const std::function<void()>& read) const;
  // The description a program run goes by: the series' own with the reset
  // the family opens the chip with taken from the settings now.
  FamilyDescription RunDescription();
  // Worker side: the adapter, the runners, the chip as the last connect found
  // it, and the debug clock the link runs at.
  std::unique_ptr<CICE> ice;
  Algorithms algorithms;
  // The last connect met a chip without secure debug access whose non-secure
  // algorithm images did not load.
  bool nonSecureFilesFailed = false;
  ChipLayout layout;
  uint32_t clockKHz = 4000;
  // The chip as the last program run that failed left it (none after one that
  // did not fail).
  std::optional<ChipLayout> failedRun;

 private:
  std::unique_ptr<FamilyRun> familySteps_;
  std::optional<AdapterInfo> openAdapter_;
  mutable std::mutex openAdapterMutex_;  // guards openAdapter_
};

}  // namespace quillon::flows
