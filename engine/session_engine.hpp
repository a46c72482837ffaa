#pragma once
// The engine of a family the program has a record of: the engine's interface
// over the one session the family windows and quillon-prog run (adapter open
// and claim, probe, connect and identify, Session::Program(job) for program and
// compare, the region read, the whole-chip erase). No second program loop.
#include <atomic>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/hex_bin_file.hpp"
#include "engine/chip_programmer.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::engine {

// The ids a --json record names a chip by, one figure per chip whatever the
// operation: its identification word (its part id where it has no product id
// to read), and the device id --info prints for it.
uint32_t ChipProductId(const flows::ChipLayout& chip);
uint32_t ChipDeviceId(const flows::ChipLayout& chip, const flows::FamilySeries& series);

// Whether a region's file setting names no file: empty, or a folder only (a
// window saves a region left without a file as the folder its paths are
// relative to). Such a region is not programmed, as one with no file.
bool NamesNoFile(const std::string& path);

// What the last operation came to, for a caller that keeps a record per chip
// (a production line): its result, its text and how long it took.
struct EngineResult {
  std::string operation;
  bool ok = false;
  std::string error;
  std::chrono::milliseconds duration{0};
  uint32_t productId = 0;  // the chip connected, 0: none
  uint32_t partCode = 0;
  // The chip's device id as --info prints it (ChipDeviceId), 0: none.
  uint32_t deviceId = 0;
  // Where a compare that failed found the first byte that differs.
  std::optional<uint32_t> differenceAt;
  // The CRC-32 of the bytes a read took from the chip: its output may be a
  // pipe or a device that cannot be read back.
  std::optional<uint32_t> readChecksum;
  // The phases whose progress the chip reported (erase, program, verify...):
  // how far a write got, for saying what the chip holds after it failed.
  std::set<flows::ProgressEvent> phasesReached;
};

class CChipProgrammerSession : public CChipProgrammer {
 public:
  // WriteConfigWords may write words that lock the chip (asked for by name).
  bool allowLock = false;
  // ProgramRegion ends with the family's own reset of the chip, which then
  // runs the new program (as a whole run's resetAfter does).
  bool resetAfterRegion = false;

  CChipProgrammerSession(CAppConfig_All* settings, int familyId, int displaySeriesId, flows::FamilySeries series);
  ~CChipProgrammerSession() override;
  std::string ClassName() const override { return "CChipProgrammerSession"; }

  // Every progress event the flows post in any engine's run, before it becomes
  // lines and percentages: for a harness that times a run's phases by what the
  // run does, not by what it says (null: none). Set while no run is going.
  using ProgressTap = std::function<void(flows::ProgressEvent, uint32_t)>;
  static void SetProgressTap(ProgressTap tap);

  bool OpenAdapter(std::string& err) override;
  void CloseAdapter() override;
  std::vector<uint32_t> ListAdapterIds() override;
  bool Connect(std::string& err) override;
  bool ChipErase(std::string& err) override;
  bool Program(const ProgramRequest& request, std::string& err) override;
  bool Verify(const std::string& imageFile, std::string& err) override;
  bool Read(const std::string& outputFile, std::string& err) override;
  bool ProgramRegion(const std::string& region, const std::string& imageFile, bool eraseFirst, bool verifyAfter,
                     std::string& err, unsigned offset = 0) override;
  bool ReadRegion(const std::string& region, const std::string& outputFile, std::string& err) override;
  bool VerifyRegion(const std::string& region, const std::string& imageFile, std::string& err,
                    unsigned offset = 0) override;
  bool WriteConfigWords(const std::vector<uint32_t>& words, std::string& err) override;
  // The whole-chip erase without attaching, for the family's chip: the
  // adapter is set up for it (chip type, clock, voltage) first.
  bool ForceErase(std::string& err) override;
  // The non-secure boundary word, for families whose record says where the
  // chip keeps it (else: not supported); written only over an erased word.
  bool WriteNSCBA(unsigned boundary, bool bit31, std::string& err) override;

  bool ReadIdentity(ChipIdentity& identity, std::string& err) override;
  bool ReadChecksum(unsigned address, unsigned size, unsigned& checksum, std::string& err) override;
  std::string GetChipInfo() override;

  // ---- the adapter link
  // One attempt to open the adapter adapterChoice names; on failure
  // adapterError and openRetryBudget say why and how many retries OpenAdapter
  // may still make (5 none found, 20/40 the id not found, 0 after an error).
  bool OpenAdapterBody();
  // The adapter this engine holds open and claimed, else OpenAdapter.
  bool HoldAdapter(std::string& err);
  // Identifies the open adapter (its firmware version); sets linked on an
  // answer, and adapterError on failure.
  bool QueryAdapterFirmware();
  // Attaches the chip: identification (reopening the adapter once when its
  // port state was lost), clock and power, the link test with its reset
  // ladder, then the family's connect (identity, geometry and, with
  // loadAlgorithms, the algorithms placed with the checked key exchange).
  // Each reason for false is logged as one "ERROR: " line.
  bool AttachTarget(bool loadAlgorithms);
  // The key exchange's attempts, its mismatch line and check, on the session's
  // description before a connect downloads the algorithms.
  void PrepareExchange();

  // The clocks and resets of the connect.
  struct LinkProfile {
    uint32_t swdClockMaxKHz = 4000;
    uint32_t swdClockMinKHz = 500;  // never below 1: the ladder stops there
    int connectResetMode = 0;
    int attachResetMode = 0;
    int exchangeAttempts = 3;
    uint32_t voltageMv = 0;  // the target voltage (0: the family's setting)
    // A connect whose target does not answer still links the adapter, with a
    // warning: each operation attaches the chip afresh and tells its own
    // failure, and the adapter's whole-chip erase needs no answering core.
    bool linksWithoutTarget = false;
    // What the whole-chip erase logs once the chip is attached.
    const char* eraseAttachedLine = "Target MCU connected.";
  };
  LinkProfile linkProfile;
  std::string adapterError;
  int openRetryBudget = 0;
  uint32_t swdClockKHz = 0;
  uint32_t targetVoltageMv = 0;  // 0: the family's setting
  // The pause between adapter retries (tests count them instead of waiting).
  std::function<void(std::chrono::milliseconds)> pause;
  // Told the chip each time an operation has attached it afresh (a front end
  // names the part, or says what the operation is about to do to it).
  std::function<void(const flows::ChipLayout&)> chipAttached;
  // Asked before ChipErase erases a chip the family's connect takes for a
  // locked one of its own (it refuses the debugger), with the adapter let go:
  // empty to erase it, else why not (the chip is another family's, which looks
  // the same to the connect). Null: such a chip is not erased.
  std::function<std::string()> lockedChipErase;
  // The key exchange the algorithm loading runs (null: the checked exchange).
  std::function<bool(drivers::CAxf& random, std::array<uint8_t, 16>& key)> exchange;

  // The image of file, loaded by the caller already: the operations that
  // name file take it instead of reading the file again (a pipe gives its
  // data once only). Each file named keeps its own image.
  void UseLoadedImage(const std::string& file, std::shared_ptr<const CHexBinFile> image) {
    loadedImages_[file] = std::move(image);
  }
  // A file the caller found it cannot read, with the text that says so: the
  // operations refuse with that text when they reach a region of the chip
  // that takes the file, and pass over a region the chip lacks, as they do
  // whatever its file holds.
  void UseUnreadableImage(const std::string& file, std::string why) { unreadableImages_[file] = std::move(why); }

  // Asks the running operation to stop at its next step (any thread); the
  // next operation clears it.
  void RequestStop() { stop_ = true; }
  const EngineResult& LastResult() const { return last_; }
  // The CONFIG words the last CONFIG read or write found on the chip.
  const std::vector<uint32_t>& LastConfigWords() const { return lastConfig_; }
  const flows::FamilySeries& Series() const { return session_.series; }
  // The chip's product id and device id as the engine found them, 0 while no
  // chip is attached: for a record of an operation that is no Run (--info).
  uint32_t FoundProductId() const { return connected_ ? ChipProductId(layout_) : 0; }
  uint32_t FoundDeviceId() const { return connected_ ? ChipDeviceId(layout_, session_.series) : 0; }
  // The adapter id this engine holds (none while closed).
  std::optional<uint32_t> HeldAdapterId() const;
  // Why the last attach failed when an algorithm file it needed did not load
  // ("cannot load flash algorithm file: " and its path); empty otherwise.
  const std::string& AlgorithmFileFailure() const { return algorithmFailure_; }

 protected:
  // What an operation of a derived engine works with: the chip identified
  // afresh (false with the reason when it does not answer), its layout, and one
  // job of the family's record run through the session's one executor.
  struct ChipOperation {
    std::function<bool(std::string& err)> attach;
    std::function<void(flows::FamilyJob& job, const char* name)> runJob;
    const flows::ChipLayout& chip;
    // [address, address + size) of the attached chip read by the flash
    // algorithm, each chunk's result checked (empty: stopped).
    std::function<std::vector<uint8_t>(uint32_t address, uint32_t size)> read;
    // The run's phases as a job reaches them, for an operation that tells
    // them itself (cleared when it ends): every progress event, the region a
    // piece of which is about to be written, each region compared.
    struct Phases {
      std::function<void(flows::ProgressEvent event, uint32_t value)> seen;
      std::function<void(int kind)> programming;
      std::function<void(const flows::VerifyResult& result)> verified;
    };
    Phases* phases = nullptr;
  };
  // ProgramRegion with the region named in its progress and failure lines
  // ("Programming APROMNS...") instead of the plain "region".
  bool ProgramNamedRegion(const std::string& region, const std::string& shown, const std::string& imageFile,
                          bool eraseFirst, bool verifyAfter, std::string& err, unsigned offset = 0);
  // Called once the family's connect has identified the chip, at every attach:
  // an engine's own reading of the chip (the family template's geometry);
  // false, with the reason, refuses the attach.
  virtual bool ChipIdentified(std::string& reason);
  // Once ChipIdentified took the chip: an engine's own reading of it put into
  // the layout every operation of this attach works from.
  virtual void TakeGeometry(flows::ChipLayout&) {}
  // Told the key each key exchange of the algorithm loading agreed with the
  // chip, once both sides hold it.
  virtual void KeyAgreed(const std::array<uint8_t, 16>&) {}
  // Told each time a key exchange ended in a mismatch: no key is agreed now.
  virtual void KeyDropped() {}
  // Where an engine's own facts place the algorithms and whether the key
  // exchange runs, on the description before a connect downloads them: true
  // when they did, and the family block's settings then place nothing over
  // them; false: the block's settings place them.
  virtual bool PlaceAlgorithms(flows::FamilyDescription&) { return false; }
  // The algorithm images an engine's own facts name, for a chip whose secure
  // side the debugger reaches or not (nullopt: as the engine last found it);
  // nullopt: the family block's settings and the series' variants name them.
  virtual std::optional<flows::Session::AlgorithmImages> OwnAlgorithmImages(std::optional<bool>) const {
    return std::nullopt;
  }
  // The CONFIG words a multi-region Program writes beside the regions' files
  // (none: the CONFIG region is not selected, or the family's settings have
  // no selection for it): the words the engine's region list (GetRegions)
  // shows and selects.
  virtual std::optional<std::vector<uint32_t>> SelectedConfigWords() const;
  // One region a multi-region Program writes: its name ("APROM", "NVM",
  // "CONFIG" ...), its bytes from the region's base, whether it is compared.
  struct ChosenRegion {
    std::string name;
    std::vector<uint8_t> data;
    bool verify = true;
    // The region's file as the one image reader read it (null: data, the
    // CONFIG words); its HEX records keep their own addresses.
    std::string file;
    std::shared_ptr<const CHexBinFile> image;
  };
  // The regions the engine's own region list (GetRegions) selects, in its
  // order; false with err when a region file cannot be read. nullopt: the
  // engine has no list of its own, and the record's rows and SelectedConfigWords
  // stand.
  virtual std::optional<bool> ChosenRegions(const ProgramRequest&, std::vector<ChosenRegion>&, std::string&) {
    return std::nullopt;
  }
  // The regions ChosenRegions left out with a warning of their own (no such
  // region on the chip, no file, no data): they are named once, not again.
  std::vector<std::string> namedSkipped_;
  // A new adapter object of the class this engine reaches its chips through
  // (OpenAdapterBody opens it): the family record's, unless the engine runs
  // over an adapter class of its own.
  virtual std::unique_ptr<CICE> NewAdapter() const { return Series().hooks.newAdapter(); }
  // The chip as the family's connect identified it (at ChipIdentified: this attach's).
  const flows::ChipLayout& ConnectedLayout() const { return layout_; }
  // Runs body as one operation: the adapter opened, the sinks, the last
  // result and the exceptions handled as for every operation of this engine
  // (unknown: the ending after prefix for an exception that carries no text).
  bool RunChipOperation(const char* operation, const char* prefix, std::string& err,
                        const std::function<bool(ChipOperation&)>& body, const char* unknown = "unknown exception");
  // Told each time an operation has identified the chip afresh.
  virtual void ReportChip(const flows::ChipLayout&) {}
  // A region file, HEX or binary, read as every image file is (ReadImageFile),
  // at most capacity bytes (0: the largest region of any family); false with
  // the reason (an empty file: "File is empty: " and the path). A file larger
  // than capacity sets tooLarge to the bytes it spans.
  bool LoadRegionImage(const std::string& file, CHexBinFile& image, std::string& err, uint32_t capacity,
                       uint64_t* tooLarge = nullptr) const;
  // Why CONFIG words the chip will run on after a write (after, the chip's
  // words with the written ones in place) lock it or turn its debug port
  // off, when its words now do not: the refusal a write without allowLock
  // gives. Empty when they do not.
  std::string LockRefusal(const flows::ChipLayout& chip, const std::array<uint32_t, 4>& after) const;
  // The family record's row of an engine region name ("APROM", "NVM", a
  // row's own name); null when the family has none.
  const flows::RegionRow* RowOf(const std::string& region) const;
  // The bytes a region's file may hold on the attached chip: the chip's
  // region, no larger than its row takes (on dual-bank parts the chip's span
  // of the main flash runs on over the second bank); 0: the chip has none.
  uint32_t RegionCapacity(const flows::RegionRow& row) const;
  // Where an attached chip keeps its non-secure boundary word: its address,
  // the flash page, the span the boundary must lie in, and how the word is
  // read (before the write and after it; nullopt with err set: not readable).
  struct BoundaryWordPlace {
    uint32_t address = 0;
    uint32_t page = 0;
    uint32_t span = 0;
    std::function<std::optional<uint32_t>(std::string& err)> read;
  };
  // The boundary word written once over its erased value, through one job of
  // the word alone, and read back; boundary is the offset from the APROM base.
  bool WriteBoundaryWord(ChipOperation& op, uint32_t offset, bool bit31, const BoundaryWordPlace& place,
                         std::string& err);
  // Set by a family whose operation has just checked the chip in an attach
  // of its own: the next attach of the same operation tells no connect and no
  // algorithm load again (the log shows one of each per operation).
  bool quietNextAttach = false;
  // An engine whose lines say the algorithm is loaded with the connect
  // ("Target MCU connected, algorithm loaded."), whose image program names
  // the key exchange at its connect and tells the algorithm loaded again
  // after a chip erase.
  bool connectLoadsAlgorithm = false;
  // The line the next attach tells in place of "Connecting to target MCU..."
  // (null: that one).
  const char* connectLine = nullptr;

 private:
  class Events;
  class PhaseLines;
  // No flash algorithm runs for the row: the adapter writes it by its own
  // commands (the 8051 chips, the in-circuit ports).
  bool WithoutAlgorithm(const flows::RegionRow& row) const;
  // The attached chip erases a region whole, not page by page.
  bool ErasesRegionsWhole() const;
  // unknown: the ending after prefix for an exception that carries no text.
  bool Run(const char* operation, const char* prefix, std::string& err, const std::function<bool(Events&)>& body,
           const char* unknown = "unknown exception");
  bool Ensure(std::string& err);
  // Probe and the family's connect: the chip identified into layout_, its
  // algorithms placed; why: the reason when not.
  bool ConnectChip(Events& events, std::string& why);
  // The start of every flash operation: the chip identified afresh.
  bool Attach(Events& events, std::string& err);
  // The region the row names on the connected chip (null: the chip has none).
  const flows::RegionLayout* ChipRegion(const flows::RegionRow& row) const;
  // The main flash's row and the connected chip's region of it (null: the
  // chip has none, err says so).
  const flows::RegionLayout* MainRegion(const flows::RegionRow*& row, std::string& err) const;
  // What an operation on one region works on.
  struct RegionWork {
    const flows::RegionRow* row = nullptr;
    const flows::RegionLayout* chip = nullptr;
    flows::RegionLayout main;   // the main flash no larger than its row takes, or the region
    flows::ChipLayout planned;  // the chip as a job naming the region places it
    CHexBinFile image{CHexBinFile::kNoLimit};
  };
  // The lines an operation logs on its way to its region.
  struct RegionLines {
    std::vector<const char*> attached;  // once the chip answered
    const char* loadingFile = nullptr;  // before the file is read
    int loadingPercent = -1;            // reported with it (-1: none)
    // How an image larger than the main flash is told: "Image of N bytes",
    // this, "the M-byte APROM."
    const char* tooLarge = "does not fit";
  };
  // What the main flash's read and verify tell once the chip answered.
  std::vector<const char*> AttachedLines() const {
    if (connectLoadsAlgorithm) return {"Target MCU connected, algorithm loaded."};
    return {"Target MCU connected.", "Loading algorithm..."};
  }
  // The start every region operation shares: the chip identified afresh, the
  // lines, the row's region on the chip (row null: the main flash) and, with a
  // file, its image loaded. False with the reason.
  bool RegionOperation(Events& events, const flows::RegionRow* row, const std::string* file, const RegionLines& lines,
                       RegionWork& work, std::string& err);
  // Runs the job through the session's one executor; a stop throws.
  flows::ProgramOutcome RunJob(flows::FamilyJob& job, const std::string& family, Events& events);
  bool ProgramRegions(const ProgramRequest& request, Events& events, std::string& err);
  // A HEX image on a run that erases page by page, as a binary image at its
  // start: refused when its first page holds data before it, its last page
  // warned of. False with the reason.
  bool HexPagesHold(const flows::RegionRow& row, const flows::RegionLayout& chip, const CHexBinFile& image,
                    std::string& err);
  // Runs a program job with its phases told by lines (erase, write from
  // progress 30 up to writeTo); false with err when the algorithm is not loaded
  // again after a chip erase (reloadFailure) or not at all (an exception thrown
  // on otherwise).
  bool RunProgramJob(flows::FamilyJob& job, const std::string& family, PhaseLines& phases, const char* reloadFailure,
                     std::string& err);
  bool ReadConfig(std::vector<uint32_t>& words, Events& events);
  uint32_t VoltageMv() const;
  bool Supply() const;
  void Pause();
  bool AttachBody(bool loadAlgorithms);
  // [address, address + size) of the connected chip read through the family's
  // own port of the region that holds it (the chips the adapter programs by its
  // in-circuit commands); nullopt when no such region holds the range, empty
  // when the read was stopped.
  std::optional<std::vector<uint8_t>> ReadThroughChipPort(uint32_t address, uint32_t size);
  // "... is not in the chip's flash; its main flash spans ..." for a range
  // outside every region of the chip's map; empty for one inside.
  std::string OutsideFlashText(unsigned address, unsigned size) const;
  // "ERROR: cannot load flash (or random) algorithm file: " and the path of
  // the first of the series' algorithm files that does not load; empty when
  // both load.
  std::string UnloadableAlgorithmFile() const;
  // Keeps in algorithmFailure_ the algorithm file that does not load (without
  // the "ERROR: " the log line starts with): true when one does not.
  bool NoteAlgorithmFailure();
  // "<operation> failed: " and the algorithm file that did not load at the
  // last attach, else otherwise.
  std::string AttachFailure(const char* operation, const char* otherwise) const;
  bool RecoverPort(bool loadAlgorithms, const std::string& text);
  // ChipErase of a chip AttachTarget did not take: true (the adapter open and
  // the link up) when the family's connect takes it for a locked chip of its
  // own and lockedChipErase lets it be erased; false with err.
  bool LockedChipOfFamily(Events& events, std::string& err);
  // The family's connect on the attached chip (identity, geometry, algorithms);
  // false with the reason it gave.
  bool FamilyConnect(std::string& reason, bool loadAlgorithms);

  std::unique_ptr<CAppConfig_All> ownSettings_;
  flows::Session session_;
  CICEGlobalMutex owner_;
  flows::ChipLayout layout_;
  bool connected_ = false;
  // The last run reset the chip at its end so that it runs its program: the
  // adapter lets it go without another reset, which would stop it again.
  bool chipReset_ = false;
  // The last attach identified the chip without placing its algorithms.
  bool identifiedOnly_ = false;
  // Set by the whole-chip erase: its attach loads the algorithm files but lays
  // nothing out in target RAM and agrees no key (no algorithm runs for it).
  bool placeNothing_ = false;
  std::atomic<bool> stop_{false};
  std::optional<uint32_t> heldId_;
  EngineResult last_;
  std::vector<uint32_t> lastConfig_;
  std::optional<uint32_t> mismatch_;
  std::optional<uint32_t> readChecksum_;
  std::string algorithmFailure_;
  std::map<std::string, std::shared_ptr<const CHexBinFile>> loadedImages_;
  std::map<std::string, std::string> unreadableImages_;
};

// false, with err = prefix + the adapter exception's text.
bool FailWithIceError(std::string& err, const char* prefix, const CICEException& e);

// The settings a caller without its own takes: the user's configuration when
// it loads, else the delivered defaults. False when neither loads.
bool LoadEngineSettings(CAppConfig_All& settings, const std::string& file = {});

}  // namespace quillon::engine
