#pragma once
// What a flow needs to know of a chip family: one record of data per family plus
// the few hooks that are truly the family's own (identification). Every family
// dialog and the engine hand their description to the same flows.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/chip_flash_info.hpp"
#include "flows/program_rules.hpp"
#include "flows/region_kind.hpp"
#include "link/cice.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::drivers {
class CAxf;
}

namespace quillon::flows {

struct Algorithms;
class DpmSession;
struct KpromGateState;

struct ResetRequest {
  int method = 0, type = 0, value = 0, extra = 0;
};

// A plain word write at an offset from the family's peripheral base.
struct RegisterWrite {
  uint32_t offset = 0;
  uint32_t value = 0;
};

struct RegionLayout {
  int kind = kRegionAprom;
  uint32_t base = kNoAddress;
  uint32_t size = 0;
  uint32_t pageSize = 0;
  bool Present() const { return base != kNoAddress && size != 0; }
  bool Contains(uint64_t address, uint64_t length) const {
    return Present() && address >= base && address + length <= uint64_t(base) + size;
  }
};

// An execute-only span of the chip's flash: the core runs it, the debugger can
// neither read it nor erase it but with the span's own erase.
struct XomSpan {
  uint32_t index = 0;  // the chip's region number
  uint32_t base = 0;
  uint32_t length = 0;
};

// 1 << j for the first span j that meets [address, address + length); 0 for none.
inline uint32_t FindXomOverlap(const std::vector<XomSpan>& xom, uint64_t address, uint64_t length) {
  for (size_t j = 0; j < xom.size() && j < 32; ++j)
    if (address < uint64_t(xom[j].base) + xom[j].length && uint64_t(xom[j].base) < address + length) return 1u << j;
  return 0;
}

// The debug-protection state a chip's system side shows (chips with a DPM
// unit; zeros for the others).
struct DpmState {
  uint32_t secure = 0;     // the secure side's status word
  uint32_t nonSecure = 0;  // the non-secure side's
  uint32_t plmStage = 0;   // the life-cycle stage (bits 0-2)
};

// What the connect flow learned of the chip: identity, CONFIG words, memory map.
struct ChipLayout {
  uint32_t productId = 0;
  uint32_t partCode = 0;
  uint32_t controllerStatus = 0;
  // Where the chip keeps its system registers, for families whose chips differ
  // in that (0: the description's peripheral base).
  uint32_t systemBase = 0;
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
  std::array<uint32_t, 3> uid{};
  // The fourth UID word, for chips whose unique id has four (0 otherwise).
  uint32_t uid3 = 0;
  std::array<uint32_t, 4> ucid{};
  // The company id the flash controller gives (read with the unique ids; 0:
  // not read).
  uint32_t cid = 0;
  uint32_t ramSize = 0;
  // Where the algorithms run (0: the family's RAM base): a chip without secure
  // debug access offers only its non-secure RAM.
  uint32_t ramBase = 0;
  // The whole CONFIG area as read, for families with more words than config holds.
  std::vector<uint32_t> configArea;
  // The chip-information block the flash algorithm gave, for families that
  // identify their chips through it (empty otherwise).
  std::vector<uint32_t> chipInfo;
  ChipFlashInfo record{};
  std::vector<RegionLayout> regions;
  // The execute-only spans active when the chip was identified.
  std::vector<XomSpan> xom;
  // The information word the chip keeps for each active execute-only region,
  // by region number (its low byte: how the region was set), for families
  // that read it; 0 where none was read.
  std::array<uint32_t, 4> xomInfo{};
  // The key store's word the connect read (bits 0-15 the slots holding a key,
  // bits 16-31 its status), for families that have one; 0 otherwise.
  uint32_t keyStoreStatus = 0;
  // The chip's debug protection and life-cycle stage, for families that have them.
  DpmState dpm;
  // The debugger reaches only the chip's non-secure side (a TrustZone chip
  // without secure debug access): its secure registers are left alone.
  bool nonSecureOnly = false;

  const RegionLayout* Find(int kind) const {
    for (const auto& r : regions)
      if (r.kind == kind && r.Present()) return &r;
    return nullptr;
  }
};

// How identification went.
// LinkRefused: the chip answers, but the family's rules say the debugger's link
// is not to be trusted (a part id that is not plain); the connect treats it as a
// link that did not come up, with its retries and its erase question.
// Refused: the chip is the family's but cannot be worked on this way (a side
// without the RAM its algorithms need): its text is shown and the connect ends
// without the erase question, which would not cure it.
enum class Identity { Belongs, Unknown, OtherSeries, LinkRefused, Refused };

struct IdentifyResult {
  Identity identity = Identity::Belongs;
  std::string detectedSeries;  // name of the series the chip belongs to, when known;
                               // Refused: the text the user is shown
};

// Where a chip's algorithms run and which of the series' images they are, as
// the chip's debug access decides before it is identified.
struct AlgorithmPlace {
  bool secure = true;
  // The part variant whose algorithm images the session loads (0: the series' own).
  char variant = 0;
  // The RAM the algorithms are downloaded to (0: the description's).
  uint32_t ramBase = 0, ramSize = 0;
  // Not empty: the chip cannot run them; the text the user is shown.
  std::string refusal;
};

struct IdentifyRecipe;

struct FamilyDescription {
  std::string family;          // class name, "Sylvex"
  std::string settingsPrefix;  // "axmoor_"
  int chipType = 0;            // chip-type code sent with clock and power
  // The system registers; their first word is the chip's product id.
  uint32_t peripheralBase = 0x40000000u;
  uint32_t controllerOffset = 0xC000u;

  // Debug clocks, kHz: the connect clock, the lowest clock worth trying, and the clocks a
  // chip erase is tried at (in rounds, a bounded number of them; none: once, at the link's).
  uint32_t connectClockKHz = 4000;
  // How often the window looks for a chip and at the connected one (ms).
  uint32_t targetPollMs = 100;
  uint32_t minClockKHz = 500;
  // Chips whose connect is tried again at the clock the search just found, this
  // many times, rather than at ever slower clocks (0: halving down to
  // minClockKHz). The search already proved that clock; a slower one only
  // leaves the family's clock table.
  unsigned sameClockRetries = 0;
  std::vector<uint32_t> eraseClocksKHz{4000, 6000, 8000, 12000};
  // The clocks the probe's search steps down through, from the first one not
  // above the connect clock (empty: halving from the connect clock), and the
  // reset before each test of it (none: the probe's first reset).
  std::vector<uint32_t> clockSteps;
  std::optional<ResetRequest> searchReset;
  unsigned eraseRounds = 3;
  // A window's forced erase (outside a batch) goes on round after round
  // until the chip is erased or the user stops it, not eraseRounds only.
  bool eraseUntilStopped = false;
  // A forced-erase attempt whose clock the adapter does not take is a failed
  // attempt like any other: the erase moves on to the next clock (false: the
  // erase ends there). A link that has closed still ends it.
  bool eraseClockInAttempt = false;
  // The value the adapter's whole-chip erase passes on to the chip's erase.
  uint32_t chipEraseParameter = 0;
  // The forced erase of a chip that cannot be read sends its keep word with a
  // count of 0: the adapter writes that one word back after the erase without
  // treating it as a list of CONFIG words to keep.
  bool forcedEraseCountsNoWords = false;
  // The one word the forced erase sends that way whatever the whole-chip
  // erase of a run keeps (none: the words above).
  std::optional<uint32_t> forcedEraseWord;

  // Reset requests of the flows.
  ResetRequest probeReset{0, 0, 0, 0};      // check-target probe
  ResetRequest heldProbeReset{1, 2, 0, 0};  // probe with the chip held in reset
  ResetRequest connectReset{5, 0, 0, 0};
  // Chips that take the user's unlock codes with the connect's reset: that
  // reset, codes and all (null: connectReset).
  std::function<void(CICE& ice)> connectUnlock;
  // The same for the reset a run on the chip starts with, and the one that
  // opens the chip again after a run reset it midway (null: identifyReset).
  std::function<void(CICE& ice)> operationUnlock;
  ResetRequest identifyReset{0, 0, 0, 0};
  ResetRequest algorithmReset{2, 0, 0, 0};
  ResetRequest eraseReset{4, 0, 0, 0};
  // A word whose bits the chip sets once its whole-chip erase took (read with
  // the breakpoints hidden right after the erase): the erase failed while any
  // bit of the mask reads clear. Address 0: the adapter's answer is taken.
  struct EraseProof {
    uint32_t address = 0;
    uint32_t mask = 0;
  };
  EraseProof eraseProof;
  ResetRequest releaseReset{5, 4, 0, 0};
  ResetRequest releaseAfterProgramReset{6, 4, 0, 0};
  ResetRequest powerOffReset{6, 4, 2, 0};
  // A target that does not answer is looked for a second time held in reset.
  bool probeHeldInReset = true;
  // That second look resets the chip at the clock the first one left and, when
  // the chip answers, searches the clocks from the connect clock down with the
  // same reset at each (false: it starts at the connect clock).
  bool heldProbeSearches = false;
  // That search resets the chip at each clock as the first look does, not as
  // it was held.
  bool heldSearchTakesProbeReset = false;
  // That second look resets the chip held before each test (false: it tests
  // the link as it stands and searches the clocks without any reset).
  bool heldProbeResets = true;
  // The first probe resets the chip before each test of the link (false: it
  // only sets the clock and tests).
  bool probeResets = true;
  // A fault of the target during a probe (a reset, a link test, the clock
  // search) ends only that probe; the watch goes on (false: it ends the watch
  // as a link failure does).
  bool probeFaultsEndRound = false;
  // While the chip views wait for a whole read, each probe round first resets
  // the target with this (errors ignored), unless the last program run reset
  // the chip itself (none: no such reset).
  std::optional<ResetRequest> wholeReadProbeReset;

  // Cores of the family's chips (CPUID & 0xFFF0).
  std::vector<uint32_t> cpuParts{0xC200u};
  // Cores the family takes only from a chip whose word at the address reads: its
  // chips of that core carry the word, other chips of the core fault there
  // (core, address).
  std::vector<std::pair<uint32_t, uint32_t>> cpuProbes;
  // The text a chip of another core is refused with (string-table id and name).
  unsigned foreignCoreText = IDS_UNKNOWN_DEVICE;
  const char* foreignCoreName = "IDS_UNKNOWN_DEVICE";
  // The refusal is a failed connect (code 2, never retried) that the family
  // answers as its other failures, by asking whether to connect again, rather
  // than a plain message and a disconnect.
  bool foreignCoreAsks = false;
  // A failure of the identification (code 0) while the link still holds
  // follows the retry rule (a slower clock, then the erase question) rather
  // than counting the chip as one the family does not know: the family's
  // windows meet no chip whose controller would not answer them.
  bool identifyFailureRetries = false;
  // The text a chip whose core stays hidden behind its key is refused with (no
  // key to present, or a key it did not take).
  unsigned hiddenCoreText = IDS_CONFIRM_KEY_CODE;
  const char* hiddenCoreName = "IDS_CONFIRM_KEY_CODE";
  // The window's set of decoders that names the series of a chip this family
  // refuses (0: the Cortex and voice chips' set).
  int detectedSeriesMode = 0;
  // The part-number text of a chip whose customer id was read (its name there,
  // else the catalogue's) goes with its ids to that check: some series are told
  // apart by their part names.
  bool detectedSeriesNamesPart = false;
  // The window's bank-1 choice, for families whose part lookup at connect
  // takes it (set per connect from the settings).
  bool lookupBank1 = false;
  // The core word is read with the breakpoints hidden: a chip stopped at one
  // answers with its own word, not the debugger's patch.
  bool cpuIdHidesBreakpoints = false;
  // The connect's probe of a region reads one whole piece of the algorithm's
  // buffer (whole pages of it), not one page.
  bool probeReadsChunk = false;
  // The regions the connect reads, in the family's order (empty: the shared
  // order), and the bytes a probe reads of a region where that is less than
  // its piece ({kind, bytes}).
  std::vector<int> connectReadOrder;
  std::vector<std::pair<int, uint32_t>> probeBytes;
  // Regions a whole read at connect shows as one ({first, second}): the
  // second's bytes go into the first's buffer at their distance from its base
  // (erased bytes between), and the second keeps no buffer of its own.
  std::vector<std::pair<int, int>> connectReadJoins;
  // A word written once the connect's read-back released the flash algorithm
  // (address, value); a failure of the release or the write is let go.
  std::optional<std::pair<uint32_t, uint32_t>> afterConnectRead;
  // Words the connect's whole read of a region writes just before it reads
  // the region and, where one is given, once it is read (also when the read
  // ends early): a data-flash scrambler's key and switch, so that the bytes
  // read are the plain ones the user wrote.
  struct ReadAroundWord {
    int kind = 0;
    uint32_t address = 0;
    uint32_t before = 0;
    std::optional<uint32_t> after;
  };
  std::vector<ReadAroundWord> wholeReadAround;
  // The same words go around the region's short probe read as well, when the
  // connect reads no whole copy of the chip.
  bool readAroundProbe = false;
  // The connect's progress ends at the read-back's last piece, not at 100.
  bool connectEndsAtLastPiece = false;
  // The chip is reset and prepared (registers opened, watchdog quiet) before
  // its product id is read: every chip the family's window meets keeps its
  // system registers where the family's do.
  bool preparesBeforeProductId = false;
  // Where this debugger reaches the chip's system registers, found on the
  // connected chip before anything is read there: chips that keep them at one
  // of several places (the hook also tells the adapter object), or a TrustZone
  // chip without secure debug access, which shows them only in their
  // non-secure view. Null: peripheralBase.
  std::function<uint32_t(CICE& ice)> locateSystem;
  // Writes that quieten the watchdog after a reset.
  std::vector<RegisterWrite> watchdogWrites;

  // Flash-algorithm placement in target RAM.
  uint32_t ramBase = 0x20000000u;
  uint32_t stackSize = 1024;
  uint32_t randomStackSize = 1024;
  uint32_t reservedSize = 36;
  // The RAM the algorithms are placed in while no chip has told its own (0: none).
  uint32_t ramSize = 0;
  // The flash algorithm (and the random one run before it) takes at most this
  // much of the chip's RAM window (0: all of it); an SPI algorithm takes all.
  uint32_t flashRamLimit = 0;
  // The whole-chip erase gives the debugger the chip's secure side back: the
  // algorithms go back into the RAM window the settings name as they are
  // then, whatever window the chip offered before it (false: the window the
  // caller gives, else the connected chip's).
  bool eraseRamFromSettings = false;
  // The flash image's reserved size where it differs from the random image's (0: the same).
  uint32_t flashReservedSize = 0;
  // Key exchanges tried before the algorithms are refused (0: one exchange,
  // taken as it comes). With attempts, each exchange is checked against the
  // key the target computed, and a mismatch resets the chip and starts again:
  // page data scrambled with a key the target does not share would be written
  // and read corrupt. exchangeMismatch hears each mismatch (attempt, attempts).
  int exchangeAttempts = 0;
  std::function<void(int attempt, int attempts)> exchangeMismatch;
  // The exchange itself (null: RunCheckedExchange); true when both sides agree.
  std::function<bool(drivers::CAxf& random, std::array<uint8_t, 16>& key)> checkedExchange;

  // The random algorithm's image is read with the flash one (false: a caller
  // that never runs it, with no key exchange, reads no such file).
  bool randomAlgorithmFile = true;

  // Transfers: data through the transfer key, pipelined program calls, the least
  // number of pages per erase call.
  bool scrambled = true;
  bool pipelined = false;
  // Transfers through the algorithm's plain page entries (ProgramPage/ReadPage
  // with the data in its buffer) instead of the request-block ones.
  bool plainPageEntries = false;
  unsigned eraseBatchMin = 4;
  // Set: each erase list goes to the algorithm in this many calls of equal
  // size (the last one shorter) instead of at most eight.
  unsigned eraseSlices = 0;
  // The flash algorithm finds the protected registers locked after its reset
  // unless the host opens them again.
  bool unlockForAlgorithm = false;
  // Largest transfer per algorithm call, before rounding to pages (0: the
  // algorithm's whole buffer).
  uint32_t maxChunk = 0;

  // The check-PID flag of the identification's part lookups (set, a part whose
  // product id says its SPROM is not bonded out keeps its SPROM).
  int checkPid = 0;

  // The CONFIG words the flash controller's identification reads into
  // ChipLayout::configArea (bit i: CONFIG i; 0: none); the words it does not
  // read stay erased there.
  uint32_t connectConfigWords = 0;

  // Reads the chip's identity and memory map (the flash controller is the
  // family's); throws CICEException for a failing chip.
  std::function<IdentifyResult(CICE& ice, const FamilyDescription& d, ChipLayout& out)> identify;
  // The family's identification as data (flows/identify_recipe.hpp), where it
  // is one; identify then runs it.
  std::shared_ptr<const IdentifyRecipe> identifyRecipe;
  // Families whose chips tell what they are only to their flash algorithm: the
  // connect downloads the flash image (no key exchange) into identifyRamSize
  // bytes of RAM and asks this hook instead of identify.
  std::function<IdentifyResult(CICE& ice, const FamilyDescription& d, Algorithms& a, ChipLayout& out)>
      identifyByAlgorithm;
  uint32_t identifyRamSize = 0x4000;
  // Chips that may grant the debugger only their non-secure side: asked once
  // the chip is reset for identification, before anything else touches it
  // (null: the secure side, the description's RAM and the series' images).
  std::function<AlgorithmPlace(CICE& ice)> placeAlgorithms;
  // Chips that hide their core (its id word reads 0) until a key opens their
  // debug access: presents the key; false when there is none to present. The
  // connect then reads the core's id again (null: a core that reads 0 is no
  // core of the family).
  std::function<bool(CICE& ice)> openDebug;
  // The family's chips have no whole-chip erase a failed connect could offer:
  // a failure of code 1 is shown and ends the connect; any other asks whether
  // to connect again (batch: ends it).
  bool noEraseOnFailure = false;
  // A failed connect (past the clock halving) shows the failure's own text
  // with OK and Cancel and disconnects whatever the answer: a family that has
  // no whole-chip erase to offer. A batch asks nobody.
  bool failureDisconnects = false;
  // After the failures it does not retry, the family's connect only asks
  // whether to connect again, whatever the chip's protection stage: no erase is
  // offered and no stage ends it on its own (batch: ends it).
  bool onlyReconnectOnFailure = false;
  // An adapter that went away during the connect fails it as the chip would:
  // the clock is halved for a failure of the link and the whole-chip erase
  // question comes after, with the link's own text (batch: as a chip that
  // fails), instead of the link's error told on its own.
  bool lostLinkFailsAsTheChip = false;
  // A connect tried again at half the clock keeps the adapter at the clock the
  // search found: the halved clock is only remembered, for the next opening of
  // the adapter, and not sent at the retry.
  bool retryKeepsLinkClock = false;
  // Each connect attempt asks the adapter what it is first (its firmware build
  // and Pro flag, heard by ConnectOptions::adapterTold), and sends the adapter
  // no clock: the search left the link at the clock it found.
  bool attemptAsksAdapter = false;
  bool attemptSendsNoClock = false;
  // A connect reset that fails fails the attempt (its retry, then its
  // question), rather than being followed by the reset that holds the chip.
  bool connectResetFailureFails = false;
  // "Target flash is unknown." is told alone, without what the catalogue knows
  // of the chip found.
  bool unknownChipTextAlone = false;
  // The memory map of a catalogue part without a chip: the part a window works
  // for until a chip is identified (chosen, or named by a project). False when
  // the part is not one of the family's series (out untouched then).
  std::function<bool(uint32_t productId, uint32_t partCode, int checkPid, ChipLayout& out)> partLayout;
  // True when the CONFIG words put the chip in security lock.
  std::function<bool(const std::array<uint32_t, 4>& config)> isLocked;
  // Whether the connect reads a region of the identified chip into its on-board
  // copy (null: every region). One it does not read comes back empty: its
  // bytes are of no use to the user in the chip's present state.
  std::function<bool(const ChipLayout& chip, int kind)> readsAtConnect;
  // A chip whose connect reads its regions through the transfer key (see
  // forChip) still reads these plain (null: none).
  std::function<bool(const ChipLayout& chip, int kind)> connectReadsPlain;
  // The CONFIG words a whole-chip erase has the adapter write back at once (bits
  // the chip must not run without); the chip's layout, as far as it is known,
  // gives its part. Null or empty: none.
  std::function<std::vector<uint32_t>(const ChipLayout& chip)> chipEraseWords;
  // Flash a whole-chip erase needs cleared first (null: none): the pages a
  // chip's loader keeps its boot flags in, which make the chip refuse the
  // erase while they are set. An operation's failure here is its failure; the
  // forced erase of a chip that does not connect goes on without it.
  std::function<void(CICE& ice)> beforeChipErase;
  // The whole-chip erase command where the chip's own flash controller does
  // it rather than the adapter's command (null: the adapter's).
  std::function<void(CICE& ice)> flashChipErase;
  // The whole-chip erase of a program run where the family makes its own
  // instead of the adapter's, with the resets it needs around it.
  std::function<void(CICE& ice)> runChipErase;
  // An operation's whole-chip erase that failed is tried once more after this
  // (null: the failure stands).
  std::function<void(CICE& ice)> beforeChipEraseRetry;
  // A chip of another series, or one the family does not know, is a failure
  // of the connect like a locked chip: the user is asked whether to erase it,
  // connect again or disconnect, the question naming the chip found (not
  // offered the switch to its series). A batch tells it and lets the chip go.
  bool otherSeriesAsksErase = false;
  // Once the chip is identified and read, a check of what the connect needs
  // beside it (the board flash's algorithm); its failure is the connect's.
  std::function<void(CICE& ice, const ChipLayout& chip)> connectCheck;

  // How the program operation plans and runs on the family's chips.
  ProgramRules program;

  // Chips whose debug access a protection unit guards (null: none): the
  // passwords the user gave, shared by every copy of the description for as
  // long as its owner lives. Each connect attempt passes its gate; a failed
  // connect's choices follow the chip's life-cycle stage.
  std::shared_ptr<DpmSession> dpm;

  // Chips whose KPROM key guards their flash (null: none): the keys the chips
  // took, shared by every copy of the description as dpm is.
  std::shared_ptr<KpromGateState> kprom;

  // The facts that differ between kinds of the family's chips, set from the
  // identified chip before a plan is made for it and before it runs on it
  // (null: the description's as given).
  std::function<void(FamilyDescription& d, const ChipLayout& chip)> forChip;
};

// The adapter's whole-chip erase with the family's words for the chip.
void EraseFlashChip(CICE& ice, const FamilyDescription& d, const ChipLayout& chip, bool forced = false);
// An operation's whole-chip erase: what the family clears first, then the
// adapter's erase with the words (null: the family's words for the chip),
// tried once more when the family says how.
void OperationChipErase(CICE& ice, const FamilyDescription& d, const ChipLayout& chip,
                        const std::vector<uint32_t>* words);

}  // namespace quillon::flows
