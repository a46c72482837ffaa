#pragma once
// The simulated Varrow adapter: answers request frames of link/protocol.hpp the way
// the real adapter does, with its own state (identity, clock and power, flash modes,
// offline flash with its password counter, its own MCU flash, boot loader, SPI flash).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/protocol.hpp"
#include "sim/adapter_mcu.hpp"
#include "sim/chip8051.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/debug_port.hpp"
#include "sim/target_memory.hpp"

namespace quillon::sim {

class SimTarget;

// The id quillon-sim gives an adapter it is not told another id for.
inline constexpr uint32_t kUsualAdapterId = 0x77880001u;

// Sixteen adapter ids (n = 0..15) that no other live process of the machine
// gets, built from the process id. A configuration that names no id takes the
// first: claims are seen by every process of the user, so test processes that
// run side by side must not share their adapters' ids.
uint32_t ProcessAdapterId(unsigned n = 0);

struct SimAdapterConfig {
  int generation = 1;  // 0, 1 or 2
  uint32_t firmwareVersion = 8062;
  std::string suffix = "r";                 // up to four characters
  uint32_t adapterId = ProcessAdapterId();  // stored in the adapter's own flash
  bool pro = false;                         // a Pro adapter reports readings and switches power
  uint32_t voltageMask = 0x4;               // bit0 1.8 V, bit1 2.5 V, bit2 3.3 V, bit3 5.0 V
  uint32_t offlineCapacity = 256 * 1024;
  uint32_t offlineAttemptLimit = link::proto::kDefaultOfflineAttemptLimit;
  // Firmware that opens its offline flash only to the password its stored
  // settings name. Firmware that does not (false) grants every open: the
  // image's own password, which the host compares and the password command
  // counts toward the erase, is then all that guards the data.
  bool offlineOpensGuarded = true;
  uint32_t inputs = 0x2;  // first-generation input bits (bit 1: ICP/ICE switch)
  bool targetPresent = true;
  // The target answers only while the debug clock is at or below this (0: any clock).
  uint32_t targetMaxClockKHz = 0;
  // A chip reset sent while the debug clock is this value fails (0: never).
  uint32_t resetFailClockKHz = 0;
  uint32_t targetDebugPortId = 0x2BA01477u;
  uint32_t spiFlashSize = 1024 * 1024;
  // The named SPI-flash modes (4 and 6 with a mode name) this adapter's
  // configuration takes; a first-generation adapter takes none.
  bool namedSpiModes = true;
  uint32_t productId = 0;  // 0: the generation's own (ProductIdForGeneration)
  uint8_t loaderVersion = 0x30;
  uint32_t loaderChipId = 0;              // 0: the adapter microcontroller's own device id
  bool loaderIgnoresConfigWrite = false;  // acknowledges WriteConfig and keeps the old words
  int replyDelayMs = 0;                   // makes every request slow (concurrency tests)
  bool startInLoader = false;
  Chip8051Config chip8051;  // the chip answering while the chip type is an 8051 one
  bool only8051 = false;    // an 8051-only target: nothing answers the ARM debug requests
  // The first whole-chip erases of the target that fail, as FailChipErases.
  int failChipErases = 0;
  // The first whole-chip erase of the target is held, so that a test can act
  // while the chip is being erased: this file is created when the command
  // arrives, and the answer goes once the file is removed (60 s at most).
  std::string eraseHoldFile;
};

// The part of a run a fault waits for, by the requests that make it up: the
// erases; the writes of flash and of memory (the data the flash algorithms
// take); the reads of flash, of memory and of checksums.
enum class LinkPhase { kAny, kErase, kProgram, kVerify };
bool InLinkPhase(LinkPhase phase, uint32_t command);

// A fault a test names, striking one request frame of a phase: the adapter
// leaves the bus (gone), stops answering from there on (silent, until
// ClearFault), answers that request only after the next one arrives (late,
// as an adapter stopped for longer than the host waits and resumed), or one
// byte of the request or of its answer is flipped on the way.
struct LinkFault {
  enum class Kind { kNone, kGone, kSilent, kLate, kCorrupt };
  Kind kind = Kind::kNone;  // kNone only counts the phase's requests (PhaseFrames)
  LinkPhase phase = LinkPhase::kAny;
  uint32_t after = 0;   // the phase's requests let through before the one struck
  bool answer = false;  // kCorrupt: the answer's byte, else the request's
  // kCorrupt: the payload's first byte (the command, or the answer's
  // acknowledgement), else its middle one (among the data of a frame that
  // carries data).
  bool status = false;
};
// "KIND@PHASE+N": KIND gone, silent, late or corrupt-{request,answer}-{data,status};
// PHASE any, erase, program or verify. Nothing when the text is not one.
std::optional<LinkFault> ParseLinkFault(const std::string& text);

class SimAdapter : public link::proto::FrameEndpoint {
 public:
  explicit SimAdapter(SimAdapterConfig config = {},
                      std::shared_ptr<TargetMemory> target = std::make_shared<PlainTargetMemory>());

  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override;
  int Generation() const override { return config_.generation; }
  bool InLoader() const override { return inLoader_.load(); }
  uint32_t Epoch() const override { return epoch_.load(); }
  bool Present() const override { return present_.load(); }

  // The whole adapter leaves the bus (every connection to it dies) and comes back
  // later, starting the application in its flash like after power-up.
  void Unplug();
  void Replug();
  uint32_t FirmwareVersion();
  std::string FirmwareSuffix();

  // ---- views for tests
  const SimAdapterConfig& Config() const { return config_; }
  TargetMemory& Target() { return *target_; }
  Chip8051& Target8051() { return chip8051_; }
  std::vector<uint8_t> OfflineFlash(uint32_t address, uint32_t length);
  // Overwrites bytes of the offline flash behind the program's back (a cell
  // that does not hold what was written).
  void PokeOfflineFlash(uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> SpiFlash(uint32_t address, uint32_t length);
  // The adapter's own microcontroller (flash, flash controller).
  AdapterMcu& Mcu() { return mcu_; }
  uint32_t McuWord(uint32_t address);
  void SetMcuWord(uint32_t address, uint32_t value);
  std::vector<uint8_t> McuBytes(uint32_t address, uint32_t length);
  std::vector<uint32_t> SeenSequenceNumbers();
  int MaxConcurrentRequests() const { return maxInFlight_.load(); }
  int FlashMode();
  // The SPI-flash modes (4 and 6) the adapter was switched into, with their names, in order.
  std::vector<std::pair<int, std::string>> SpiModesOpened();
  uint32_t ClockKHz();
  bool TargetPowered();
  // The target voltage last set with clock and power, in millivolts.
  uint32_t TargetVoltageMv();
  uint32_t FailedAttempts();
  // The password field of the offline header stored in the adapter's own flash
  // (empty: no header, no password).
  std::string StoredOfflinePassword();
  // Stores a header carrying this password, as the program's offline download does.
  void StoreOfflineHeader(const std::string& password);
  struct Blink {
    uint32_t mask, delayMs, count;
  };
  std::vector<Blink> Blinks();
  std::string Option(const std::string& name);
  std::vector<uint32_t> LoaderConfig();
  void SetTargetPresent(bool present);
  // The adapter's target-link test says no target from now on while the
  // target still answers its other requests (an 8051 chip on the in-circuit
  // pins that the test does not see).
  void SetLinkTestFails(bool fails);
  // Another 8051 chip on the pins from now on (the one taken off keeps nothing).
  void PutChip8051(const Chip8051Config& chip);
  // The margin levels the 8051 chip entered programming mode at (a copy taken
  // under the adapter's lock, while a window may be polling the chip).
  std::vector<uint32_t> MarginLevels8051();
  // The 8051 chip's programming mode: whether it is in it, and how often it
  // was reset into it (copies taken under the adapter's lock).
  bool InProgrammingMode8051();
  uint64_t ModeEntries8051();
  // The id word the target answers from now on in place of its own (none: its
  // own), as a chip switched out of its programming mode answers with its
  // debug port's.
  void AnswerIdWord(std::optional<uint32_t> word);
  void SetTargetMaxClockKHz(uint32_t khz);
  void SetResetFailClockKHz(uint32_t khz);
  // The firmware build and Pro flag the adapter tells from now on.
  void SetIdentity(uint32_t firmwareVersion, bool pro);
  // The chip reset requests in order, as {method, type, value, extra, clock kHz}.
  std::vector<std::array<uint32_t, 5>> Resets();
  // The erases the adapter ran on the target, in order: whole-chip erases with
  // the CONFIG words they wrote back, and address ranges.
  struct TargetErase {
    bool wholeChip = false;
    uint32_t address = 0, length = 0;
    std::vector<uint32_t> keep;
    friend bool operator==(const TargetErase&, const TargetErase&) = default;
  };
  std::vector<TargetErase> TargetErases();
  // The next count whole-chip erases of the target fail (as a chip that is
  // busy), and are recorded all the same.
  void FailChipErases(int count) { failChipErases_.store(count); }
  // The next count id reads fail with the adapter's error, as a request whose
  // answer the adapter lost.
  void FailIdReads(int count) { failIdReads_.store(count); }
  void SetReplyDelayMs(int ms) { replyDelay_.store(ms); }
  // A frozen adapter: from the next request of this command on (kAnyCommand: the
  // next request) it answers none, yet stays on the bus and takes requests, as an
  // adapter whose firmware hangs.
  static constexpr uint32_t kAnyCommand = 0xFFFFFFFFu;
  void StopAnsweringFrom(uint32_t command) {
    freezeCommand_.store(command);
    freezeArmed_.store(true);
  }
  bool Frozen() const { return frozen_.load(); }
  // Arms a fault (replacing any armed one); the phase's requests are
  // counted from here on.
  void SetFault(const LinkFault& fault);
  // The adapter answers again (a silent one resumed); a late answer held still goes.
  void ClearFault();
  bool FaultStruck();
  // The requests of a phase seen since the fault was armed.
  uint32_t PhaseFrames(LinkPhase phase);
  // The commands of the requests seen since the fault was armed, in order.
  std::vector<uint32_t> FaultCommands();
  // A flaky link: the next count requests go unanswered (each is lost, as a
  // packet on a bad cable), the ones after are answered again.
  void DropRequests(int count) { dropRequests_.store(count); }
  // A faulty adapter: block reads answer this many bytes fewer than asked (the count
  // in the reply says so).
  void SetShortBlockReads(uint32_t missingBytes) { shortBlockReads_.store(missingBytes); }
  // A flaky adapter: of the offline-flash opens from now on it takes only this
  // many, and refuses the rest as it would a wrong password (negative: all).
  void AcceptOfflineOpens(int count) { offlineOpensLeft_.store(count); }
  // A faulty adapter: it refuses (and counts) every password it is shown by
  // the password check, the right one too.
  void RefusePasswordChecks(bool on) { refusePasswordChecks_.store(on); }
  // Another firmware from now on: opens of the offline flash guarded by the
  // stored password or not (SimAdapterConfig::offlineOpensGuarded).
  void GuardOfflineOpens(bool on) { offlineOpensGuarded_.store(on); }
  // Offline-flash opens (command 165, mode 1) that name a wrong password are
  // refused without counting towards the erase: every host opens with the
  // password it kept, and a stale one must not cost the data. Guessing through
  // them is slowed instead: each open waits OfflineOpenDelay(refusals so far)
  // from the last refusal before the adapter looks at it. Only a name other
  // than the last one refused counts, and the last one refused again is refused
  // at once (that tells nothing new); an accepted open starts the count again.
  static std::chrono::milliseconds OfflineOpenDelay(uint32_t refusals);
  uint32_t OfflineOpenRefusals();
  // The clock and the wait of that delay (tests give a clock that only the
  // waits move, to see the delays without waiting them).
  struct GuessClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> wait;
  };
  void SetGuessClock(GuessClock clock);
  // Records an offline-programming error as the adapter's own run would.
  void SetOfflineError(int32_t code, uint32_t w1, uint32_t w2);
  // The offline flash the adapter reports from now on; a smaller size keeps the
  // bytes beyond it (as a smaller part fitted in its place would not).
  void SetOfflineCapacity(uint32_t bytes);
  // What the adapter's start key does: program the attached chip from the stored
  // offline image alone, verify it and advance the counters of the stored
  // settings (total always, successful on success). An adapter without a
  // complete image (information block, matching settings) programs nothing and
  // counts nothing.
  struct OfflineRun {
    bool ok = false;
    std::string error;
  };
  OfflineRun RunOfflineImage();
  // The counters the adapter keeps for its stored image: {successful, total}.
  std::pair<uint32_t, uint32_t> OfflineCounters();

 private:
  using Bytes = std::vector<uint8_t>;
  struct Reply {
    bool error = false;
    Bytes payload;
  };
  Reply Handle(std::span<const uint8_t> req);
  Reply HandleLoader(std::span<const uint8_t> req);
  Reply Identify(std::span<const uint8_t> req);
  // The target is there and the debug clock is one it can follow.
  bool TargetAnswers() const;
  Reply Ack(uint32_t cmd, std::initializer_list<uint32_t> words = {});
  Reply Error(uint32_t cmd, int32_t code, const std::string& text);

  Reply SetConfig(uint32_t cmd, std::span<const uint8_t> req);
  Reply SetFlashModeCmd(uint32_t cmd, std::span<const uint8_t> req);
  Reply EraseChip(uint32_t cmd, std::span<const uint8_t> req);
  Reply FlashWrite(uint32_t cmd, std::span<const uint8_t> req);
  Reply FlashRead(uint32_t cmd, std::span<const uint8_t> req);
  Reply EraseRange(uint32_t cmd, std::span<const uint8_t> req);
  Reply Checksum(uint32_t cmd, std::span<const uint8_t> req);
  Reply CheckPassword(uint32_t cmd, std::span<const uint8_t> req);
  Reply SelfMem(uint32_t cmd, std::span<const uint8_t> req);
  Reply WordAccess(uint32_t cmd, std::span<const uint8_t> req);
  Reply ReadBlock(uint32_t cmd, std::span<const uint8_t> req);
  Reply WriteBlock(uint32_t cmd, std::span<const uint8_t> req);

  // Counts one failed password attempt; erases the offline data at the limit.
  void CountFailedAttempt();
  std::string StoredPasswordLocked() const;
  // Writes the password field of the offline header (making a header when none is).
  void SetOfflinePasswordLocked(const std::string& password);
  void EraseOffline();
  OfflineRun RunOfflineImageLocked();
  // An 8051 image on the 8051 chip; the failure's text, empty on success.
  std::string Run8051Image(const uint8_t* info, const std::string& key, uint32_t header);
  // A TrustZone image's execute-only records, secure OTP items and debug-port
  // lock, after its regions (mutex_ held): "" or why the run fails.
  std::string RunTzSecurityParts(SimTarget& chip, const uint8_t* info, uint32_t header);
  // A Krivax image's execute-only records, debug-protection record and
  // life-cycle stage, last of all (mutex_ held; area: the adapter record's
  // Krivax words), then the reset that makes the chip take them (or that the
  // image asks for with reset).
  std::string RunWazrelImage(SimTarget& chip, const uint8_t* info, uint32_t header, const std::string& key);
  // A Gorzak image: the board flash, the CONFIG set into the chip's next free slot, the secure key.
  std::string RunGorzakImage(SimTarget& chip, const uint8_t* info, const std::string& key);
  std::string RunKrivaxSecurityParts(SimTarget& chip, const uint8_t* info, uint32_t area, bool reset);
  // An image of the Yoxmer design's chips: its execute-only records, the
  // debug-protection request and the life-cycle stage through the chip's
  // request blocks, last of all (mutex_ held; lockAt: the adapter record's
  // lock word, which the family's words follow), then the reset that makes
  // the chip take them (or the CONFIG words written, with reset).
  std::string RunTzM55SecurityParts(SimTarget& chip, const uint8_t* info, uint32_t lockAt, uint32_t keyBlock,
                                    bool reset);
  bool OfflineRange(uint32_t address, uint32_t length) const;
  void RebootInto(bool loader);
  void StartApplication();
  bool ApplicationIntact() const;

  SimAdapterConfig config_;
  std::shared_ptr<TargetMemory> target_;
  DebugPort* debugPort_ = nullptr;  // set when the target has a debug core
  std::mutex mutex_;
  std::atomic<bool> inLoader_{false};
  std::atomic<bool> present_{true};
  std::atomic<uint32_t> epoch_{1};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::atomic<int> replyDelay_{0};
  std::atomic<bool> freezeArmed_{false};
  std::atomic<int> dropRequests_{0};
  std::mutex faultMutex_;  // the fault's state below
  LinkFault fault_;
  uint32_t phaseFrames_ = 0;  // of the fault's phase
  std::array<uint32_t, 4> framesOfPhase_{};
  std::vector<uint32_t> faultCommands_;
  bool faultArmed_ = false;
  bool faultStruck_ = false;
  std::vector<std::vector<uint8_t>> lateAnswers_;
  std::atomic<uint32_t> freezeCommand_{0};
  std::atomic<bool> frozen_{false};
  std::atomic<int> offlineOpensLeft_{-1};
  std::atomic<bool> refusePasswordChecks_{false};
  std::atomic<bool> offlineOpensGuarded_{true};
  // Offline opens pass one at a time, so that parallel requests cannot share
  // one delay.
  std::mutex offlineGate_;
  GuessClock guessClock_;
  uint32_t offlineRefusals_ = 0;  // under mutex_, as the two below
  std::string lastRefusedName_;
  std::chrono::steady_clock::time_point lastOfflineRefusal_{};
  void WaitForOfflineOpen(const std::string& name);
  std::atomic<uint32_t> shortBlockReads_{0};
  std::vector<uint32_t> seenSeq_;
  std::vector<std::array<uint32_t, 5>> resets_;
  std::vector<TargetErase> targetErases_;
  std::atomic<int> failChipErases_{0};
  std::atomic<int> failIdReads_{0};
  std::atomic<bool> eraseHeld_{false};
  void HoldFirstChipErase();

  uint32_t clockKHz_ = 1000;
  uint32_t chipType_ = 0;
  uint32_t voltageMv_ = 3300;
  bool powered_ = false;
  bool targetLostPower_ = false;  // switched off since it was last powered
  int flashMode_ = 0;
  std::string flashModeName_;
  Bytes offline_;
  uint32_t failedAttempts_ = 0;
  bool offlineErasedPending_ = false;
  // The adapter's own SPI flash, used while the chip has none on its board.
  std::shared_ptr<quillon::sim::SpiFlash> spi_;
  std::vector<std::pair<int, std::string>> spiModesOpened_;
  quillon::sim::SpiFlash& SpiDevice();
  // The chip the flash commands pass through to the flash on its board (its
  // cipher, say), null when they reach a flash directly.
  SimTarget* ChipBeforeFlash();
  // The flash mode the flash commands act in: the current one, or the SPI flash
  // for a chip that is programmed there in the target mode.
  int FlashDeviceMode() const;
  AdapterMcu mcu_;
  Chip8051 chip8051_;
  bool Is8051() const { return (chipType_ & 0xF00) == 0x800; }
  // The Wazrel chips' own programming line (their chip type), not a debug port.
  bool IsWazrelLine() const { return chipType_ == 0x500; }
  // Whether a target answers the debug requests under the current chip type.
  bool ArmTargetAnswers() const;
  void SwitchTargetPower(bool on);
  std::vector<Blink> blinks_;
  std::map<std::string, std::string> options_;
  bool hasOfflineError_ = false;
  bool linkTestFails_ = false;
  std::optional<uint32_t> idWord_;  // AnswerIdWord
  int32_t offlineErrorCode_ = 0;
  uint32_t offlineErrorW1_ = 0, offlineErrorW2_ = 0;
  uint32_t encSlot_ = 0, encAddress_ = 0;
  // boot loader
  uint32_t loaderFlashSize_ = 0;
  uint32_t loaderChecksumLength_ = 0, loaderChecksum_ = 0;
  bool appChecksumPending_ = false;
};

}  // namespace quillon::sim
