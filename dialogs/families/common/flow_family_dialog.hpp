#pragma once
// CFlowFamilyDialog: what the family dialogs over the shared flows have in common.
// A family gives its description, its settings keys, its region-file rows and a
// few hooks (adapter class, chip texts, lock rule, offline builder); this class
// runs the worker states (adapter, target watch, connect, program, erase, the
// adapter's offline data and the offline image) and the window's region files,
// Options and Start.
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "config/lua_readers.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/hyperlink.hpp"
#include "dialogs/base/worker_events.hpp"
#include "dialogs/families/common/part_groups.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/families/common/recorded_starts.hpp"
#include "dialogs/families/common/region_views.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/adapter_session.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "flows/kprom_start.hpp"
#include "flows/offline_image.hpp"
#include "flows/operation_start.hpp"
#include "flows/part_way.hpp"
#include "flows/program.hpp"
#include "flows/session.hpp"

namespace quillon::families {

// Controls with the same id in every family window.
enum FamilyControl : int {
  IDC_FAMILY_SETTING = 1005,
  IDC_FAMILY_CONFIG_HISTORY = 1007,
  IDC_FAMILY_START = 1006,
  IDC_FAMILY_CHECK_CONFIG = 1015,
  IDC_FAMILY_OPTIONS = 1044,
  IDC_FAMILY_PART_NO = 1067,
  IDC_FAMILY_CONFIG0 = 1637,
  IDC_FAMILY_CONFIG1 = 1639,
  IDC_FAMILY_CONFIG2 = 1641,
  IDC_FAMILY_CONFIG3 = 1643,
};

// The settings keys of one family's block (the registry's).
using FamilyKeys = flows::FamilyKeys;

// One region file of a window: its region, controls, settings and capacity.
// The controls of one region file's row in a family's window; the registry's
// region row of the same kind gives the rest.
struct RegionControls {
  int kind;
  int button, path, size, check;
  // The region's data has pages on the window's tabs (one-time words, written
  // as given, have none).
  bool view = true;
};

// A region file's row in the window: its region as the family's record has it,
// with the controls that show it.
struct MultiFileSet;

struct RegionFileRow : flows::RegionRow {
  int button, path, size, check;
  bool view = true;
};

// The window's region files: each row of controls with its region's registry row.
std::vector<RegionFileRow> JoinRegionRows(std::span<const flows::RegionRow> regions,
                                          std::span<const RegionControls> controls);
// The same over the record's regions and those on ports of their own.
std::vector<RegionFileRow> JoinRegionRows(const flows::FamilyRecord& family, std::span<const RegionControls> controls);
// The controls of a record's region rows, in the record's order, from the
// controls a group's window has for each region kind.
std::vector<RegionControls> ControlsOfRegions(std::span<const flows::RegionRow> regions,
                                              std::span<const RegionControls> controlsByKind);
// The record of the family that serves the series; throws std::out_of_range
// for a series no family serves.
const flows::FamilyRecord& RecordOfSeries(uint32_t seriesId);

// The family's parts of a UI profile: the chip and offline views' controls.
enum FamilyUiFlag : unsigned { kViewsSet = 1u, kOnBoardViewsOn = 2u, kOfflineViewsOn = 4u };

// A region's size line: "size: 286 Bytes", in KiB from 10 KiB on and in MiB
// from 10 MiB on; with the 16-bit byte sum.
std::string SizeString(uint32_t length);
std::string SizeAndChecksumText(uint32_t length, uint32_t checksum);
// A region's size line for a file that did not load: "File not load." with
// the file and why, or its size and "Too large file size!". Plain: the two
// texts alone, the size run straight into the second where the file loaded.
std::string LoadFailureText(const MFilePath& path, const CHexBinFile& image, const CString& err, bool plain = false);
// Whether a file setting names a file: an empty setting reads back as its
// project's folder, which a row shows as no file at all.
bool NamesAFile(const std::string& setting);

// Private window request of the offline reading: the password prompt.
inline constexpr WPARAM kCodeAskOfflinePassword = 40;
// Told after "Programming offline flash, OK!" when the adapter, shown the new
// image's password, refused it.
inline constexpr const char* kOfflinePasswordRefusedText =
    "The adapter did not take the new offline password: it still counts the failed password tries of before.";
// Private window request: the window shows the part it switched to.
inline constexpr WPARAM kCodePartSwitched = 41;
// Private window request: the chip's key (a KeyRequest*), asked in the key dialog.
inline constexpr WPARAM kCodeAskKey = 42;
// Private window request: a side's debug-protection password (a
// DpmPasswordRequest*), asked in the password dialog.
inline constexpr WPARAM kCodeAskDpmPassword = 43;
// Private window request: region files changed on disk while a chip is
// connected are read again (FamilyHooks::rereadsChangedFilesWhileConnected).
inline constexpr WPARAM kCodeFilesChanged = 44;

// Where the part a window switched to came from.
enum class PartSource { Chosen, Project };

class CFlowFamilyDialog : public CDialogMain {
 public:
  CFlowFamilyDialog(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                    UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
                    CWnd* parent);
  // A group's window built from a member family's record: the record's
  // template and CONFIG history, a row for each of its regions with the
  // controls the group's window has for the region's kind.
  CFlowFamilyDialog(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                    const flows::FamilyRecord& family, std::span<const RegionControls> controlsByKind, CWnd* parent);

  // How many Starts ended at the window's own quiet refusal (nothing said,
  // nothing begun): what tells such a Start from one that never ended.
  int QuietStartEnds() const { return m_quietStartEnds; }

  // ---- family interface
  void LoadSettings() override;
  void StoreSettings() override;
  void KeepWindowChoices() override;
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // The family's project records beside the region rows' files, by its rules:
  // its own setting files, where the HEX images started, the part's device id.
  void ExportProjectRecords(CAppConfig_All& project, const CString& containerPath);
  bool OpenAdapter() override;
  void CloseAdapter() override;
  CICE* GetICE() override { return m_ice.get(); }
  void StateDisconnected() override;
  void StateCheckTarget() override;
  void StateConnected() override;
  void StateConnect() override;
  void StateProgram() override;
  // A run begun while the chip was away waits for it here (program state).
  void AwaitChipForRun();
  void StateReadAdapterData() override;
  void StateCreateOffline() override;
  void StateWriteConfig() override;
  void StateEraseChip() override;
  void StateHardwareReset() override;
  void StateSystemReset() override;
  void CreateOfflineFile() override;
  // The Tool menu's OTP memory file: the family's OTP area edited as a file,
  // read from a connected chip when the family's reader may reach it.
  void CreateOtpMemoryFile() override;
  // Offline mode's password (1) and count limit (2) as the settings hold them;
  // 0 without offline mode.
  int GetOfflineOptions() override;

  // ---- window
  void OnConnect();
  void OnStart();
  // Start (0) or the offline image file (1): saves the window's choices, reloads
  // the region files, refuses what cannot work, confirms what looks unusual and
  // hands the operation to the worker.
  void StartOperation(int offlineKind);
  // The steps of a Start a family's own Start runs with its questions between
  // them. The window's choices taken and stored, the settings saved and the
  // region files read again where they changed: whether a region file is chosen.
  bool TakeStartChoices(bool toFile);
  // The selection of a Start, from the options as stored.
  flows::StartSelection StartSelectionOf(bool anyFile, bool toFile) const;
  // Why a Start cannot run now: no chip connected (no adapter for an offline
  // image); "" when it can. Under the lock.
  CString StartNotReadyRefusal(bool offline) const;
  // Whether a Start without a batch goes on while the window waits for the
  // chip (a part it identified earlier): its run waits in the program state
  // for the chip to come back. Under the lock.
  virtual bool StartsWhileWaiting(const flows::StartSelection&) const { return false; }
  // Hands the operation to the worker once every question was answered: the
  // files are checked for the run (and the chip met at the Start where the
  // family does), or a batch waits for its first chip.
  void BeginStart(const flows::StartSelection& selection, bool batch);
  void OnOptions();
  // The target voltage the options chose, set on the adapter at once.
  void ApplyTargetVoltage(uint32_t voltageMv);
  void OnNotAvailable();
  // Version Info: the About box with the settings' update text.
  void OnVersionInfo();
  // A command of the part-group popup: the series' group, when it has the command.
  void OnPartGroupCommand(UINT command);
  // Chooses the image file of a region file (index into the rows), in the
  // binary images' filter unless the row's file is of a kind of its own.
  void OnRegionFile(int file, const std::string& filter = {});
  // A file for a region, from the file dialog or dropped on the window: its
  // name, its image loaded and shown, its tab selected.
  void TakeRegionFile(int file, const std::string& path);
  // Files dropped on the window: the first one, on a region's file name whose
  // button is enabled, becomes that region's file.
  LRESULT OnDropFiles(WPARAM drop, LPARAM);
  void OnRegionTab(NMHDR*, LRESULT* result);
  RegionViews& Views() { return m_views; }
  // The window's region files with their controls and settings keys.
  std::span<const RegionFileRow> RegionFileRows() const { return m_rows; }
  // Where a Start places the image of a region kind: the region's address on
  // the chip (or in the board's SPI flash) and the window's offset into it;
  // none when the chip the window works on lacks the region (under the lock).
  std::optional<uint32_t> RegionPlace(int kind) const;
  // The chip's regions as the window holds them now: each region the chip has
  // where the window has it, with the bytes the window holds of it (copies,
  // taken under the lock).
  std::vector<std::pair<flows::RegionLayout, std::vector<uint8_t>>> HeldRegions();
  // The region kind the series' main job programs (its APROM, or the flash
  // its default part keeps its program in).
  int MainRegionKind() const { return m_series.hooks.mainRegion; }
  const CPartGroupPopup& PartGroupPopup() const { return m_partGroupPopup; }
  // A row of the CONFIG history box chosen: its words become the shown ones.
  void OnConfigHistory();

  DECLARE_MESSAGE_MAP()

  // Claimed adapter (for tests after the worker ended).
  bool AdapterClaimed() const { return m_Holder.IsClaimed(); }
  uint32_t ClockKHz() const { return m_clockKHz; }
  // What the last reading of the adapter's offline data found, by region kind.
  std::map<int, std::vector<uint8_t>> OfflineData();
  CString OfflineSettingsText();

 protected:
  // A Start that goes to the connected chip meets it here first, on the
  // window thread before the program state is installed (the worker's watch
  // of the chip held off meanwhile): the family says whether it does
  // (ChecksChipAtStart, under the lock), then what came of it. Ended: the
  // Start ends (a CICEException thrown: with its text in an error box);
  // Reconnect: the Start changed the chip, which is connected afresh.
  enum class StartGateEnd { Open, Ended, Reconnect };
  virtual bool ChecksChipAtStart(const flows::StartSelection& selection) const {
    (void)selection;
    return false;
  }
  virtual StartGateEnd CheckChipAtStart(const flows::StartSelection& selection, flows::FlowEvents& events) {
    (void)selection, (void)events;
    return StartGateEnd::Open;
  }
  // What a Start's choices change that a chip's key may guard: the region
  // files chosen, the CONFIG words, the whole-chip erase (under the lock).
  flows::KeyGuardedChoice StartKeyChoice(const flows::StartSelection& selection) const;
  // A Start's KPROM key prompt (flows::RunKpromStartGate) on the chip the
  // window connected, for what choice changes (ldromGuarded: see
  // flows::KeyGuardsChoice), in a batch with the gate's batchKey; before each
  // prompt the chip's counters are shown in countersControl as countersText
  // puts them, and kept in shown (under the lock). The key the chip took is
  // kept for the run, which gives it again (m_startKey).
  StartGateEnd PassKeyGate(flows::KpromStartGate gate, const flows::KeyGuardedChoice& choice, bool ldromGuarded,
                           int countersControl, std::string (*countersText)(uint32_t, uint32_t), std::string& shown,
                           flows::FlowEvents& events);
  // Whether the last Start's choices program a region file of the kind
  // (under the lock).
  bool KindChosen(int kind) const;
  // The key the last Start's prompt took (none: the chip asked for none);
  // under the lock.
  std::optional<std::array<uint32_t, 3>> m_startKey;

  // The worker's events; a chip's key is asked in the window's key dialog.
  // They follow how far a run got, for what a failure says of the chip.
  class Events : public WorkerEvents {
   public:
    Events(CFlowFamilyDialog& dialog, StateId state) : WorkerEvents(dialog, state), m_family(dialog) {}
    void Post(quillon::flows::ProgressEvent event, uint32_t value) override {
      m_phase.Post(event);
      WorkerEvents::Post(event, value);
    }
    void Erasing() override { m_phase.Erasing(); }
    void Programming(int) override { m_phase.Programming(); }
    std::optional<std::array<uint32_t, 3>> AskKey(int triesLeft) override;
    std::optional<std::array<uint32_t, 4>> AskDpmPassword(bool secure) override;
    quillon::flows::RunPhase Phase() const { return m_phase.Phase(); }

   private:
    CFlowFamilyDialog& m_family;
    quillon::flows::RunPhaseWatch m_phase;
  };
  // A Start's failure as the window tells it: what failed, then what the chip
  // holds by how far the run got, in the command line's words.
  std::string FailedStartText(const CICEException& failure, const quillon::flows::FamilyJob& job,
                              quillon::flows::RunPhase phase) const;

  // ---- family hooks
  // A fresh adapter object of the series' class (the registry's).
  virtual std::unique_ptr<CICE> NewAdapter() const { return m_series.hooks.newAdapter(); }
  // The chip-information line (withIds: the tool tip's, with the unique ids).
  virtual std::string ChipInfoText(bool withIds) const;
  // The Part No. text of the identified chip (called under the lock).
  virtual CString PartNumberText() const;
  // The part name the chip's customer id carries, else the catalogue's name of
  // the product id.
  static CString CustomerOrCataloguePartName(uint32_t productId, const std::array<uint32_t, 4>& ucid);
  // True when CONFIG words just programmed leave the chip locked (the registry's rule).
  virtual bool LockedAfterProgram(const std::array<uint32_t, 4>& config) const {
    return m_series.hooks.LockedAfterProgram(m_layout, config);
  }
  // The CONFIG words a Start programs (called under the lock).
  virtual std::array<uint32_t, 4> ConfigToProgram() const { return m_layout.config; }
  // The CONFIG words after the fourth that the chip setting writes, as the
  // window shows them (none: the family writes four).
  virtual std::vector<uint32_t> ConfigTailToProgram() const { return {}; }
  // The layout a program operation works in (under the lock): by the family's
  // jobLayout hook for the job the window's choices make.
  flows::ChipLayout ProgramLayout() const;
  // What a Start programs, as the window's controls and settings choose it:
  // the selected regions' images (copies: the window may load a file again
  // meanwhile), the options, the CONFIG words. Under the lock.
  // images false: the regions' kinds only (what the chip's layout follows).
  flows::FamilyJob BuildJob(bool images = true) const;
  // The family's own window values in the job (a bank's typed offset, where a
  // project placed an image, the SPROM's last byte); under the lock.
  virtual void FillJob(flows::FamilyJob& job) const { (void)job; }
  // A selected region file has what a Start programs (under the lock): a file
  // that loaded and holds data.
  virtual bool FileReady(size_t file) const;
  // The list of files a region file's bank programs in the file's place while
  // the bank is in Multi-File Mode (nullptr: none; under the lock).
  virtual const MultiFileSet* FileListOf(size_t file) const {
    (void)file;
    return nullptr;
  }
  // The start of each region image loaded now as a project records it; none
  // for a bank that programs its list (under the lock).
  RecordedStarts::Words LoadedImageStarts(bool secure) const;
  // What is wrong with a region file that is not ready: its name, the line and
  // the reason; "" when there is nothing to say of the file itself (under the lock).
  virtual std::string FileProblem(size_t file) const;
  // Why a Start refuses a selected region file: its region's text and what is
  // wrong with the file; "" when it is ready (under the lock).
  CString FileRefusal(size_t file) const;
  // The refusal of the first region file a program operation with these choices
  // would use; "" when every one is ready (under the lock). Families with more
  // to load than the region files (key slots...) test those after them.
  virtual CString ProgramFilesRefusal(bool program) const;
  // The same look when the program state itself finds a file that no longer
  // loads (a batch's next chip); families may word it as a failed run.
  virtual CString RunFilesRefusal(bool program) const { return ProgramFilesRefusal(program); }
  // Region files that share their controls show only one of them (under the lock).
  virtual bool FileShown(size_t file) const {
    (void)file;
    return true;
  }
  // What a program run on the chip left, for what the family's window shows of
  // it beside the kit's (worker thread, no lock held).
  virtual void ProgramRan(const flows::ProgramOutcome& out) { (void)out; }
  // Whether every pass that ends well uses a serial number, one that writes
  // none (erase only) as well; else only a pass that programs.
  virtual bool SerialNumberCountsEveryPass() const { return false; }
  // What a successful run tells after "Programming flash, OK!" of the regions
  // it wrote ("" for nothing); under the lock, once the run is over.
  virtual std::string ProgramReport(const flows::FamilyJob& job, const flows::ProgramOutcome& out) const {
    (void)job, (void)out;
    return {};
  }
  // The icon of the box that tells a run succeeded (0: none).
  virtual UINT ProgramDoneIcon() const { return 0; }
  // What an offline image is made of: the job a Start would run with the
  // Offline dialog's settings and where the image goes (under the lock).
  flows::FamilyJob BuildOfflineJob(bool toFile, const std::filesystem::path& folder) const;
  // The family's own window values an offline image takes (a key as loaded,
  // the words a page shows) in job.offline; under the lock.
  virtual void FillOfflineJob(flows::FamilyJob& job) const { (void)job; }
  // Page size of page-wise scrambled regions (0: none).
  virtual uint32_t OfflinePageSize() const { return 0; }
  // The adapter's CONFIG record once an image was stored, from the words the
  // image carries (called under the lock; m_adapterWords is the record before).
  virtual std::vector<uint32_t> OfflineRecordAfterBuild(std::vector<uint32_t> built) const { return built; }
  // Converts a typed password to the bytes the adapter compares.
  virtual std::string PasswordBytes(const CString& typed) const { return typed.str(); }
  // What an offline image file cannot hold of the chosen options ("" when it can).
  // By default: the family's record says whether its image files refuse a
  // serial number and the offline password or count limit.
  virtual std::string ImageFileRefusal() const;
  // Whether the chip settings chosen alone make a Start worth running (a
  // family whose chip settings only go with its regions says no).
  virtual bool ConfigAloneIsASelection() const { return true; }
  // A download to the adapter that fails, or is refused before it writes,
  // leaves the adapter with no offline image rather than the one before it.
  virtual bool FailedDownloadErasesAdapterImage() const { return false; }
  // Whether the family's own selections (beyond the region rows and Config) ask
  // for something to be written, after ReadWindowValues (under the lock).
  virtual bool FamilySelectionMade() const { return false; }
  // The family's own rules over what a Start takes, before any check (under
  // the lock): a choice the identified part cannot take is dropped (a region
  // file's program flag, m_programConfig, the selection's offline mode), and
  // the selection's anyRegion follows what is left.
  virtual void ShapeStartSelection(flows::StartSelection& selection) { (void)selection; }
  // The family's own refusal of a Start the shared checks let pass (the
  // serial number's address, regions that overlap...); "" for none. Under the lock.
  virtual std::string FamilyStartRefusal(const flows::StartSelection& selection) const {
    (void)selection;
    return {};
  }
  // Whether a Start the family's refusals let pass ends there, without a box
  // and with the worker's state left as it is. Under the lock.
  virtual bool FamilyStartEndsQuietly(const flows::StartSelection& selection) const {
    (void)selection;
    return false;
  }
  // The family's refusal of a Start on the connected chip once the
  // confirmation and the batch question are answered, before the region files
  // are checked; "" for none. Under the lock.
  virtual CString ConnectedStartRefusal(const flows::StartSelection& selection) const {
    (void)selection;
    return {};
  }
  // Whether a file too large for its region is refused with the other file
  // checks, after the confirmation and the batch question; else before any
  // question, which would only lead to the refusal.
  virtual bool RefusesTooLargeFileAfterQuestions() const { return false; }
  // Whether a Start that meets the connected chip (ChecksChipAtStart) leaves
  // the region files to the family's CheckChipAtStart, which checks them in
  // its own order among its questions; else they are checked before it. Under
  // the lock.
  virtual bool ChecksFilesAtChipGate() const { return false; }
  // Whether the refusal of a selected file that did not load names the file
  // and what is wrong with it on a second line (else the region's text alone;
  // the row's size line has said why).
  virtual bool FileRefusalSaysWhy() const { return true; }
  // The refusal of a Start that needs a chip while none is connected.
  virtual CString NoTargetRefusal() const;
  // The family's question before a Start its refusals let pass (Yes goes on,
  // No is the default and ends the Start); "" for none. Under the lock.
  virtual std::string FamilyStartQuestion(const flows::StartSelection& selection) const {
    (void)selection;
    return {};
  }
  // The family's remarks in the confirmation of a Start (chip erase, key and
  // lock notes); under the lock.
  virtual void FamilyStartNotes(flows::StartSelection& selection) const { (void)selection; }
  // Whether the chip's secure side is reachable (under the lock): without it a
  // project carries only the regions and starts the other side reaches.
  virtual bool SecureSideReachable() const { return true; }
  // The project container the family's own records are read from when the
  // settings load (none: no project is open).
  virtual std::optional<CString> ProjectRecordsContainer() const;
  // The family's own records of an export, written after the region files and
  // before the shared ones; throws the user's text of a refusal.
  virtual void ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) {
    (void)project, (void)containerPath;
  }
  // The family's own confirmation items of a Start (under the lock).
  virtual void AddStartWarnings(flows::StartSelection& selection) const { (void)selection; }
  // How a Start asks its confirmation and the batch question: by default in
  // the message dialog whose "do not show" box spares the user later Starts'
  // questions; a family that asks plainly shows plain message boxes every
  // time (OK/Cancel with the warning icon, Yes/No with No the default).
  virtual bool AsksStartQuestionsPlainly() const { return false; }
  // The confirmation's note on the CONFIG words a Start writes ("" for none);
  // under the lock.
  virtual std::string StartConfigWarning(bool program) const {
    (void)program;
    return {};
  }
  // The confirmation's note for CONFIG words that leave the chip open after
  // programming, by the family's lock rule; "" for words that lock it.
  std::string SecurityLockWarning(const std::array<uint32_t, 4>& words) const;
  // The first `words` CONFIG texts as shown, the rest erased. Under the lock.
  std::array<uint32_t, 4> ShownConfigWords(size_t words) const;
  // Whether a Start that erases CONFIG without writing it tells that the pins
  // keep the old words' initial state until the chip is configured again.
  virtual bool ConfigEraseNote() const { return false; }
  // The chip-type code the option dialog gets.
  virtual int OptionChipType() const {
    return m_series.hooks.optionChipType ? m_series.hooks.optionChipType : m_desc.chipType;
  }
  // Whether the blank check and the offline external trigger go into the
  // option dialog and are kept as it leaves them; other windows clear both
  // whenever the options are accepted.
  virtual bool OptionDialogKeepsTriggerFlags() const { return false; }
  // The family's own part of what the option dialog is built with and shows
  // (its variant, a value shown otherwise than kept); window thread.
  virtual void ShapeOptionDialog(::quillon::settings::ProgramOptions& options,
                                 ::quillon::settings::ProgramOptionContext& context) {
    (void)options;
    (void)context;
  }
  // Runs the option dialog on the values; true (with the values changed) on OK.
  virtual bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                               const ::quillon::settings::ProgramOptionContext& context);
  // The function code the connect starts the algorithm's read with (readBack: the
  // regions are read whole).
  virtual uint32_t ConnectReadFunction(bool readBack) const {
    (void)readBack;
    return 4;
  }
  // The family's part of the connect's options (what a whole read-back reads
  // of a region); worker thread, under the lock.
  virtual void ShapeConnect(flows::ConnectOptions& options) const { (void)options; }
  // Whether the connect passes the chip's debug-protection gate, asking for
  // the passwords of its locked sides (worker thread, under the lock).
  virtual bool ConnectChecksProtection() const { return m_keys.dpmCheck && m_pConfig->*m_keys.dpmCheck; }
  // The OTP area the OTP memory file stands for (none: the command does
  // nothing), and whether a connected chip's may be read into the dialog.
  struct OtpMemoryArea {
    uint32_t base = 0x310000u;
    uint32_t size = 3072;
    uint32_t entries = 256;
    bool readable = true;
  };
  virtual std::optional<OtpMemoryArea> OtpMemory() const { return std::nullopt; }
  // After the options were confirmed (window thread).
  virtual void AfterOptions() {}
  // The family's own window values a Start takes (window thread, under the lock).
  virtual void ReadWindowValues() {}
  // The Config box as the window shows it becomes the choice (window thread,
  // under the lock): a click on the box alone leaves m_programConfig as the
  // last Start, load or check took it.
  void ReadConfigBox();
  // The image-file name's folder picker (tests answer it).
  virtual std::optional<std::filesystem::path> AskOfflineFolder();
  // After TakeRegionFile took a file for the region (window thread).
  virtual void RegionFileTaken(int file) { (void)file; }
  // Whether a file dropped on the region's name is taken (its button is enabled).
  virtual bool TakesDroppedFile(int file);
  // A file dropped on the window beside the region rows (at, in client
  // coordinates): true when a row of the family's own took it.
  virtual bool TakeDroppedFile(CPoint at, const std::string& path) {
    (void)at, (void)path;
    return false;
  }
  // Whether a drop at (client coordinates) lands on the visible control.
  bool DropLandsOn(int id, CPoint at);
  // A part group chosen in the popup (window thread).
  virtual void OnPartGroup(UINT command, const PartGroup& group) { (void)command, (void)group; }
  // Whether connecting reads the chip's regions whole for the chip views (else
  // one piece each); called under the lock.
  virtual bool ReadChipAtConnect() const { return m_readChipRequest; }
  // The adapter's image and then the chip read again (a view's Refresh; with
  // boardFlash, its Refresh EXT).
  void RequestAdapterRead(bool boardFlash = false);
  // A region whose views refresh it alone (code 21), apart from the others (code 11).
  virtual bool RefreshedApart(int kind) const {
    (void)kind;
    return false;
  }
  // The board's flash is read at a connect only after its views' Refresh EXT,
  // and that connect reads nothing of the chip's own regions, whose views keep
  // what they showed (else the board flash follows the chip's whole read).
  virtual bool BoardFlashReadOnlyWhenAsked() const { return false; }
  // The board flash's offline view is offered only with an adapter whose
  // offline storage keeps the board flash.
  virtual bool BoardFlashOfflineViewNeedsStorage() const { return false; }
  // What the family's connect step takes of the window (a board flash's span
  // and keys); under the lock. The step itself is the session's.
  virtual void FillConnectJob(flows::FamilyJob& job) const { (void)job; }
  // A chip has just connected and been identified, the family's connect step
  // run: what the window shows of what it found (worker thread, no lock held;
  // before the connected state's controls).
  virtual void ChipConnected() {}
  // Why the window's "Erase Whole Target Chip" leaves the connected chip alone
  // ("" when it erases); the caller holds the lock.
  virtual std::string WholeChipEraseRefusal() const { return m_session.EraseChipRefusal(m_layout); }
  // What a look at the connected chip that throws means to the connected
  // state (worker thread).
  enum class FailedPresence {
    KeepPolling,        // a passing link error: the next poll looks again
    TellAndDisconnect,  // the family's look already woke the chip again: it is out of reach
    SeekChipAgain,      // the chip is looked for again (the adapter too, when it is gone), batch or not
  };
  virtual FailedPresence FailedPresenceCheck() const { return FailedPresence::KeepPolling; }
  // Whether a batch ends when the connected chip is lost with the adapter
  // (else the adapter is sought again, as outside a batch).
  virtual bool LostAdapterEndsBatch() const { return !m_series.hooks.lostAdapterKeepsBatch; }
  // Whether the region images are read again when a connect finds a page size
  // other than the one they were read with (code 10 with 1).
  virtual bool ImagesFollowPageSize() const { return false; }
  // The size text of a region's loaded file of length bytes: its size and
  // checksum (a family adds a sum of its own).
  virtual std::string FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const;
  // Whether a running batch locks the region choice, Setting and Start (the
  // window waits for the next chip); families whose controls stay usable say no.
  virtual bool BatchLocksControls() const { return true; }
  // What a Start that leaves a batch waiting for its first chip disables in a
  // window whose states do not lock the controls for the batch: the operation's
  // controls, until the worker's next state sets them again.
  virtual UiProfile BatchStartUi() const;
  // Whether a batch goes on after a chip's run failed (the adapter is opened
  // again and the next chip connected is programmed); elsewhere the failure
  // ends the batch.
  virtual bool FailedRunKeepsBatch() const { return false; }
  // Whether Options is usable while no adapter is open (it always waits for the
  // operations and, where batches lock the controls, for a running batch).
  virtual bool OptionsWithoutAdapter() const { return false; }
  // Whether a row's size line for a file that did not load is the plain text
  // (LoadFailureText), the reason left to the Start's box.
  virtual bool PlainLoadFailureText() const { return false; }
  // How often the target search and the connected chip's watch look (ms).
  virtual uint32_t PollPeriodMs() const { return m_desc.targetPollMs; }
  // The check-PID flag of the window's part lookups.
  virtual int CheckPid() const { return m_desc.checkPid; }
  // The family's members that follow the part the window switched to (bank
  // selector...); under the lock, before the images are loaded again.
  virtual void PartSwitched(PartSource source) { (void)source; }
  // The family's controls that follow the switched part (window thread, the
  // images loaded again).
  virtual void ShowPartSwitched(PartSource source) { (void)source; }

  // ---- the part the window works for
  // The identified chip's layout, else the chosen part's (families whose
  // description looks parts up), else what the last chip left. Under the lock.
  flows::ChipLayout PartLayout() const;
  // Whether a layout's part has the region of a region file (a data flash placed
  // by CONFIG words and a second bank count as present).
  bool PartHasRegion(const flows::ChipLayout& layout, int kind) const;
  // Whether the connected chip has a region file's region: a row without it
  // is greyed, and left out of a Start.
  bool ChipHasRegion(const RegionFileRow& row) const;
  // Makes another part the window's part until a chip is identified: its regions,
  // no selection of a region it lacks, the images to be loaded again with its page
  // sizes. A chosen part forgets an open project, which no longer describes the
  // window. False (nothing changed) for the same part or one the family's
  // catalogue does not have. Takes the lock.
  bool SwitchPart(const PartGroup& part, PartSource source);
  // The window after SwitchPart: images loaded again, selections and the controls
  // that depend on the part shown (window thread, lock not held).
  void ShowSwitchedPart(PartSource source);
  // The part an open project names, when it is not the window's: switched to, and
  // shown once the window handles its messages (under the lock).
  void TakeProjectPart();
  // Clears the selection of each region the window's part lacks (under the lock).
  void DropMissingSelections();

  void DoDataExchange(CDataExchange* dx) override;
  UiProfile UiForState(StateId state) override;
  void CompleteUi(StateId state, UiProfile& profile) override;
  void OnRefreshFiles(LPARAM value) override;
  void OnReloadRegions(LPARAM value) override;
  // Refresh EXT in a view: the files of the regions refreshed apart, then the
  // adapter's image and the chip read again.
  void OnReloadExternal() override;
  void OnShowInfoText() override;
  void ShowSearchingUi() override;
  void ApplyFamilyUi(const UiProfile& profile) override;
  void OnStatusColourChanged() override { m_views.RepaintTabRow(*this); }
  void OnRefreshConfig() override;
  void OnSerialNumbersUsed(uint32_t count) override;
  // The family's serial-number counter is the user's, project open or not.
  std::vector<std::string> UserOwnedFamilyKeys() const override;
  bool OnFamilyProgress(WPARAM code, LPARAM value, LRESULT* result) override;
  void OpenSecureBootKeyDialog() override;

  uint32_t VoltageMv() const;
  uint32_t PageSizeOf(int kind) const;
  // Loads a changed file of the region again and shows its name, size and sum
  // and its data in the views; with notify, a file loaded before that changed
  // on disk is reported as reloaded.
  virtual void RefreshFile(int file, bool notify = false);
  // The file view's copy of a loaded image as the window shows it (a member
  // that turns an image's byte order shows it turned). Called under the lock.
  virtual void ShapeShownFile(int file, std::vector<uint8_t>& bytes) const {
    (void)file;
    (void)bytes;
  }
  // The address an on-board view shows its region's first byte at (a board
  // flash read from a start address of the window's). Called under the lock.
  virtual uint32_t OnBoardViewBase(int kind) const {
    (void)kind;
    return 0;
  }
  // Shows the file's view again from its image (how it is shown changed) and
  // selects its tab.
  void ReshowFile(int file);
  void RefreshFiles(bool notify = false);
  // Whether the region file was read from a file that changed on disk since
  // (under the lock).
  bool FileChangedOnDisk(size_t file) const;
  // Worker: asks the window to read the changed region files again, once
  // until it has.
  void PostChangedFiles();
  // Window: the changed region files read again, each with the notice and
  // its page shown.
  void ReadChangedFiles();
  // A bank that programs its list of files shows the list in the file's place:
  // the files' names, the merged image's size and sum, and that image in the view.
  void ShowFileList(int file, const MultiFileSet& list);
  // The list dialog over a bank's list (the largest image it takes, the
  // alignment of its files' offsets; kablInfo: the list marks the files that
  // are KaBL information, which must be such files); OK gives the bank its
  // files. False when cancelled: the list is as it was.
  bool EditFileList(MultiFileSet& list, uint32_t capacity, uint32_t alignment, bool kablInfo = false);
  // The chip and offline views show copies of what the worker read last.
  void ShowChipData();
  // A region a window shows on its tabs without a file row of the kit (a board
  // flash whose file the family keeps in controls and a job step of its own):
  // its three pages follow the rows' pages, its on-board and offline pages show
  // the region's buffers as a row's do. Added in the family's constructor.
  void AddRegionPages(int kind, const char* tab);
  // That region's file view shows the bytes (empty: no file); window thread.
  void ShowRegionPagesFile(int kind, std::vector<uint8_t> bytes);
  // That region's file page is the one shown; window thread.
  void SelectRegionPage(int kind);
  // Enables the controls of that region's on-board or offline view; window thread.
  void EnableRegionPage(int kind, ViewGroup group, bool enable);
  // The information pane's text (any thread); the window shows it on code 18.
  void SetInfoText(const CString& text);
  void ShowChipTexts();
  // The texts and ids of an identified chip cleared (worker side, entering a
  // state without a chip).
  void ForgetChip();
  // The file-name labels look like labels, Options like a link; both keep the
  // template's sizes (the layout fits the window around them).
  static void StyleFileLinks(std::span<CHyperLink> names, CHyperLink& options);
  // A file chosen for a path setting that a Start reads itself (a key, an OTP
  // area): the path stored, its sub-file name cleared; false when cancelled.
  bool ChooseSettingFile(const char* filter, std::string CAppConfig_All::*file, std::string CAppConfig_All::*subFile);
  // The window's initial state of the shared parts (after the family's links).
  void InitFamilyWindow();
  std::filesystem::path ProgramFile(const std::string& setting) const;
  CString Resource(UINT id, const char* name) const;

  // ---- CONFIG words: the texts the window shows are the words a Start writes;
  // the history box offers the chip's, the adapter's and the family's history.
  using HistoryKey = flows::ConfigHistoryKey;
  // The most CONFIG words a window shows (CONFIG0 to CONFIG10), each a text of
  // its own; a set of them, the words beyond a family's count erased.
  static constexpr size_t kConfigTexts = 11;
  using ConfigSet = std::array<uint32_t, kConfigTexts>;
  static_assert(kConfigTexts == 11, "the CONFIG text ids run from CONFIG0 to CONFIG10");
  // How many words the family's CONFIG has (texts, box rows, history compare).
  virtual size_t ConfigWordsShown() const { return 2; }
  // How many words the window carries through its editor, its history rows and
  // a history choice: those it shows, unless it keeps words (information words
  // after the CONFIG word) that its box does not show.
  virtual size_t ConfigWordsCarried() const { return ConfigWordsShown(); }
  // Whether the adapter's image of the series can hold a region: the window
  // has no offline page for one it cannot.
  virtual bool OfflinePageShown(int /*kind*/) const { return true; }
  // A family whose CONFIG is a row of bytes shows each byte as a text of its
  // own ("0x%02X"): the first n bytes of its words, byte i in bits 8*(i%4) of
  // word i/4, the bytes after them erased; the box shows its sets so. 0: each
  // text is a word.
  virtual size_t ConfigByteTexts() const { return 0; }
  // How the box shows one set of words (no lines: one line of the words shown).
  virtual ConfigBoxLayout ConfigLayout() const { return {}; }
  // The chip's words as the box offers them (under the lock).
  virtual ConfigSet ChipConfigSet() const;
  // The adapter's words as its offline image carries them (under the lock).
  virtual ConfigSet AdapterConfigSet() const;
  // The words a history row keeps of a set (the others erased): by default
  // those the family has.
  virtual ConfigSet HistoryRowOf(const ConfigSet& words) const;
  // The words read (a CONFIG area, an image's words) over a set of erased ones.
  static ConfigSet WordsOver(ConfigSet erased, std::span<const uint32_t> words);
  // The family's history rows, padded with erased words (under the lock).
  std::vector<ConfigSet> HistorySets() const;
  // Moves the words to the front of the family's history (under the lock).
  void AddToConfigHistory(const std::array<uint32_t, 4>& words);
  void AddSetToConfigHistory(const ConfigSet& words);
  // The texts of the words (under the lock) and on the window; the first form
  // sets the first four texts only.
  void SetConfigTexts(const std::array<uint32_t, 4>& words);
  void SetConfigTextSet(const ConfigSet& words);
  void SetConfigTextsOf(std::span<const uint32_t> words);
  void ShowConfigTexts();
  // The texts show what a Start writes: the words the window's part has (those
  // after them hidden; none: every text as the window lays it out) and CONFIG0
  // with the bits the part keeps clear, clear (under the lock).
  virtual std::optional<size_t> PartConfigWords() const { return std::nullopt; }
  virtual uint32_t ShownConfig0Mask() const { return 0xFFFFFFFFu; }
  // The texts as words (under the lock): the first four, or all of them.
  std::array<uint32_t, 4> ConfigTextWords() const;
  ConfigSet ConfigTextSet() const;
  // The byte texts of a family of CONFIG bytes as words (under the lock).
  ConfigSet ConfigByteTextSet() const;
  // Words a configuration dialog confirmed: shown, and the newest history row.
  void TakeConfigWords(const std::array<uint32_t, 4>& words);
  void TakeConfigSet(const ConfigSet& words);
  // The newest history row, else the erased words, as the starting texts (the
  // set as the box shows the row).
  void InitConfigTexts(const std::array<uint32_t, 4>& erased);
  void InitConfigTextSet(const ConfigSet& erased);
  void FillConfigHistory();
  // The box's headers: "- Select -" and those of the three sources.
  std::array<std::string, 4> ConfigBoxHeaders() const;
  void ShowConfigHistoryBox(const ConfigHistoryBox& box);

  // The window's chip session: the series as the family registry gives it, its
  // description, the adapter, the runners, the chip and the link's clock. The
  // worker states run it; the names below are its parts.
  flows::Session m_session;
  const flows::FamilySeries& m_series = m_session.series;
  flows::FamilyDescription& m_desc = m_session.description;
  // The part the window works for while no chip is identified (the series'
  // default part, a part group chosen, or the part a project names).
  PartGroup m_defaultPart;
  const FamilyKeys& m_keys;
  std::vector<RegionFileRow> m_rowStore;
  std::span<const RegionFileRow> m_rows;
  // Worker side: the adapter, the runners and what the chip is (the session's).
  std::unique_ptr<CICE>& m_ice = m_session.ice;
  // Held by whoever works on the chip besides the worker's states: the
  // connected state's watch waits its turn. The window thread waits for it at
  // most kChipTurnWait: longer, the chip is taken as not answering.
  std::timed_mutex m_chipTurn;
  static constexpr std::chrono::milliseconds kChipTurnWait{500};
  flows::Algorithms& m_algorithms = m_session.algorithms;
  flows::ChipLayout& m_layout = m_session.layout;
  uint32_t& m_clockKHz = m_session.clockKHz;
  bool m_programmed = false;
  // The link's error when the adapter was lost while connecting; the
  // disconnected state says it (under the lock).
  std::string m_lostLinkText;
  int m_quietStartEnds = 0;
  bool m_batch = false;
  // A run begun while the chip was away: it waits in the program state for
  // the chip, then the chip's connect hands it back to the program state.
  bool m_runAwaitsChip = false, m_runMeetsChip = false;
  bool m_targetConnected = false;  // worker side: a chip answered since the last search
  // Window side, read by the worker under the dialog lock.
  struct RegionFile {
    explicit RegionFile(uint32_t capacity) : image(capacity) {}
    CHexBinFile image;
    MFilePath path;
    CString name, size;
    // What is wrong with the file as last loaded: its name, the line and the
    // reason ("" when it loaded or none is chosen).
    CString problem;
    BOOL program = FALSE;
  };
  std::vector<RegionFile> m_files;
  // The window has been asked to read changed files and has not yet.
  std::atomic<bool> m_changedFilesPosted{false};
  // Where the opened project's images started (no entries: the family's
  // projects record none).
  RecordedStarts m_recordedStarts;
  // The record's words of the family's project rules, when it has them.
  std::vector<RecordedStarts::Entry> m_hexStartEntries;
  CString m_partNo, m_chipInfo;
  // The adapter as the last open described it; the supply choice of the options.
  flows::AdapterInfo m_adapter;
  bool m_powerOffAfterDisconnect = false;
  // "Directly enter the programming mode" of the options (offline images carry it).
  bool m_directProgramming = false;
  BOOL m_programConfig = FALSE;
  // The password that last opened the adapter's offline data (worker side).
  std::string m_workText;
  // The offline image's regions as the adapter holds them, and its CONFIG words.
  std::map<int, std::vector<uint8_t>> m_offlineData;
  std::array<uint32_t, 4> m_adapterConfig{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
  // Every CONFIG word of the adapter's image (empty: none known), for families
  // with more words than the first four.
  std::vector<uint32_t> m_adapterWords;
  // The regions as the chip held them when last read or programmed (worker side,
  // under the lock); the window shows copies of them.
  std::map<int, std::vector<uint8_t>> m_onBoard;
  // The next connect reads the chip whole (the views' Refresh asked for it).
  bool m_readChipRequest = false;
  // That read follows a Start: the views of the board's own flash stay.
  bool m_keepBoardViews = false;
  // What that Start left known (its verified writes, its erased regions, as
  // placed then): the read takes it where the chip still places the region
  // there, and reads only the rest.
  std::optional<flows::ChipLayout> m_knownAfterRun;
  std::map<int, std::vector<uint8_t>> m_knownViews;
  // Whether the last connect read the chip whole: what a family reads besides
  // at connect follows it (set under the lock before ChipConnected).
  bool m_readAllAtConnect = false;
  // A Refresh EXT asked for the board's flash at the next connect (under the
  // lock; for the families whose board flash is read only then).
  bool m_boardFlashRequest = false;
  // Connects do not read the chip whole after the Connect button or a lost
  // target, until a disconnect or the views' Refresh (the families that read the
  // chip at every connect but those).
  bool m_readBackSuppressed = false;
  // The region pages of the window (window thread): the view of each file (files
  // on one window row share one), and the file each view shows (-1: none yet).
  RegionViews m_views;
  // The series' part groups offered before a chip is identified (window thread).
  CPartGroupPopup m_partGroupPopup;
  // The view each file shows in (kNoView: the file's row has none).
  static constexpr size_t kNoView = static_cast<size_t>(-1);
  std::vector<size_t> m_viewOfFile;
  std::vector<int> m_fileInView;
  // The regions with pages of their own beyond the rows' (AddRegionPages).
  struct PagesOfRegion {
    int kind;
    const char* tab;
    size_t view;
  };
  std::vector<PagesOfRegion> m_pagesOfRegions;
  HistoryKey m_historyKey;
  // How many rows the history keeps (and how it trims a longer stored one), and
  // the words (bit i: word i) that make two rows the same (0: the words the
  // window shows).
  size_t m_historyRows = kConfigHistoryRows;
  HistoryTrim m_historyTrim = HistoryTrim::ToRows;
  uint32_t m_historyCompared = 0;
  // The words (bit i: word i) the box shows of each set, when its layout has
  // no lines of its own (0: the words the window shows).
  uint32_t m_historyShown = 0;
  CComboBox m_historyBox;
  CString m_configText[kConfigTexts];
  // The CONFIG texts (with their labels) hidden as the window's part lacks
  // those words, by bit (window thread).
  uint32_t m_configTextsHidden = 0;
  int m_configSource = kConfigFromHistory;
  // Where the next offline operation goes: an image file in this folder, or the adapter.
  bool m_offlineToFile = false;
  std::filesystem::path m_offlineFolder;

 private:
  // True when the reading handed its result over before its pause, the views
  // refreshed and the chip search chosen then.
  bool ReadOfflineData(flows::FlowEvents& events);
  // The views refreshed and the chip search chosen, the adapter's data read.
  void LeaveAdapterData();
  void CreateOffline(flows::FlowEvents& events);
  std::optional<std::string> AskOfflinePassword(uint32_t failedCount);
};

}  // namespace quillon::families
