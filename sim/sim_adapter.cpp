/*
 * Answers the adapter's link protocol in memory: a decoded request passes the presence, freeze and
 * fault checks, then goes under mutex_ to the boot loader's or the application's command handler,
 * whose reply becomes one encoded frame. The application handlers act on the 8051 model, the Arm
 * target, an SPI flash or the offline buffer, chosen by the flash mode and chip type that earlier
 * requests set. Loader writes and reboots work on the adapter's own memory, where a new
 * application's version and the stored offline password are also found. offlineGate_ is taken
 * before mutex_, and faultMutex_ is released before a handler runs.
 */
#include "sim/sim_adapter.hpp"

#include "sim/firmware_image.hpp"
#include "sim/target/sim_target.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace quillon::sim {

using namespace link::proto;

namespace {
constexpr uint32_t kMcuPage = 4096;
constexpr uint32_t kBaseClockKHz = 24000;

uint32_t MaxClockKHz(int gen) { return gen == 0 ? 1000 : gen == 1 ? 4000 : 12000; }

// The divider is rounded up, so the clock given does not exceed the one asked for: 5000 kHz on
// generation 2 gives divider 5 and 4800 kHz. A request of 1 kHz is first raised to 10, which also
// keeps zero out of the division.
uint32_t QuantiseClock(uint32_t requested, int gen) {
  uint32_t want = std::clamp<uint32_t>(requested, 10, MaxClockKHz(gen));
  uint32_t div = (kBaseClockKHz + want - 1) / want;
  return kBaseClockKHz / div;
}

// The sum wraps modulo 2^32, which a long range can reach: 16 MiB of 0xFF give 0xFF000000, and 32
// MiB give 0xFE000000.
uint32_t ByteSum32(const uint8_t* p, std::size_t n) {
  uint32_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += p[i];
  return s;
}
}  // namespace

// Gives adapters in test processes that run side by side different ids. Process id 0x1234 with n =
// 2 makes 0x60012342; n = 16 makes the same id as n = 0, since four bits of n are kept.
uint32_t ProcessAdapterId(unsigned n) {
  // Process ids stay below 2^22 on Linux, so four bits are left for n.
  return 0x60000000u | ((static_cast<uint32_t>(::getpid()) & 0x00FFFFFFu) << 4) | (n & 0xFu);
}

SimAdapter::SimAdapter(SimAdapterConfig config, std::shared_ptr<TargetMemory> target)
    : config_(std::move(config)), target_(std::move(target)), mcu_(config_.generation), chip8051_(config_.chip8051) {
  // A borrowed view of target_, which keeps the object alive. It is null when the target has no
  // debug port, so uses of it test it first.
  debugPort_ = dynamic_cast<DebugPort*>(target_.get());
  offline_.assign(config_.offlineCapacity, 0xFF);
  spi_ = std::make_shared<quillon::sim::SpiFlash>(config_.spiFlashSize);
  inLoader_ = config_.startInLoader;
  // These settings are copied out of config_ because they are read or counted down while requests
  // run, the reply delay without mutex_ held.
  replyDelay_ = config_.replyDelayMs;
  failChipErases_ = config_.failChipErases;
  offlineOpensGuarded_ = config_.offlineOpensGuarded;
  // The id is planted in the adapter's own memory, where a host finds it with the adapter memory
  // command.
  uint32_t idAddr = AdapterIdAddress(config_.generation);
  mcu_.SetWord(idAddr, config_.adapterId);
  // Zero in the configuration means the value that belongs to the generation; the loader's chip id
  // comes from the memory model built above.
  if (config_.productId == 0) config_.productId = ProductIdForGeneration(config_.generation);
  if (config_.loaderChipId == 0) config_.loaderChipId = mcu_.Layout().deviceId;
}

// ------------------------------------------------------------------ frame level
std::vector<std::vector<uint8_t>> SimAdapter::OnFrame(std::span<const uint8_t> bytes) {
  // An empty result means silence on the line, which is how the early returns below show an
  // absent, frozen or dropping adapter.
  auto frame = DecodeFrame(bytes);
  if (!frame || (frame->flags & kFlagReply)) return {};  // garbage and echoes are dropped, as on the wire
  if (!present_) return {};
  // Arming and freezing are two steps: the freeze begins at the first frame of the chosen command,
  // or at the next frame for kAnyCommand, and that frame already gets no answer.
  if (freezeArmed_.load() && !frozen_.load()) {
    const uint32_t command = frame->payload.size() >= 4 ? WordAt(frame->payload, 0) : 0;
    const uint32_t from = freezeCommand_.load();
    if (from == kAnyCommand || from == command) frozen_.store(true);
  }
  if (frozen_.load()) return {};
  // A failed exchange reloads left, so with several callers at once a count of three still
  // swallows exactly three frames.
  for (int left = dropRequests_.load(); left > 0;)
    if (dropRequests_.compare_exchange_weak(left, left - 1)) return {};
  // The named fault, if this request is the one it strikes.
  LinkFault strike;
  std::vector<std::vector<uint8_t>> out;
  {
    std::lock_guard lock(faultMutex_);
    out.swap(lateAnswers_);  // an answer held back goes ahead of this one's
    const uint32_t command = frame->payload.size() >= 4 ? WordAt(frame->payload, 0) : 0;
    // Kept only while a test looks (from SetFault to ClearFault).
    if (faultArmed_) faultCommands_.push_back(command);
    // A request counts under kAny and, when its command belongs to one, under its own phase as
    // well.
    for (LinkPhase p : {LinkPhase::kAny, LinkPhase::kErase, LinkPhase::kProgram, LinkPhase::kVerify})
      if (InLinkPhase(p, command)) ++framesOfPhase_[static_cast<std::size_t>(p)];
    // The order of the tests matters: phaseFrames_ moves on only for requests of the fault's phase
    // and while nothing has struck. With after = 2 on the erase phase, the first two erase
    // requests see counts 0 and 1 and pass, and the third is struck.
    if (!faultStruck_ && InLinkPhase(fault_.phase, command) && phaseFrames_++ == fault_.after &&
        fault_.kind != LinkFault::Kind::kNone) {
      faultStruck_ = true;
      strike = fault_;
    }
  }
  // Flips one bit, in byte 0 for a status fault, which alters the first word, else in the middle
  // byte: a 12-byte payload is hit in byte 6, inside its second word. The payload is changed after
  // decoding or before encoding, so the frame around it stays well formed.
  const auto flip = [&strike](std::vector<uint8_t>& payload) {
    if (!payload.empty()) payload[strike.status ? 0 : payload.size() / 2] ^= 0x01;
  };
  switch (strike.kind) {
    case LinkFault::Kind::kGone:
      // Unplug takes mutex_; faultMutex_ is already released here, so the two are not held
      // together.
      Unplug();
      return {};
    case LinkFault::Kind::kSilent:
      frozen_.store(true);
      return {};
    case LinkFault::Kind::kCorrupt:
      // The counters above saw the command as it was sent, while the handler gets the altered
      // bytes.
      if (!strike.answer) flip(frame->payload);
      break;
    // Late and corrupted answers need the handler's reply first and are dealt with after it.
    default:
      break;
  }
  // Counted before the delay, so requests that overlap while waiting show up in the mark. The loop
  // raises maxInFlight_ unless another thread has already stored a value at least as high.
  int now = ++inFlight_;
  int seen = maxInFlight_.load();
  while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
  }
  // Sleeps before mutex_ is taken, so delayed requests wait side by side instead of one after
  // another.
  if (int delay = replyDelay_.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  // An offline open is recognised here, ahead of the handler, because its wait has to happen
  // without mutex_.
  const bool offlineOpen = !inLoader_.load() && frame->payload.size() >= 8 &&
                           WordAt(frame->payload, 0) == kCmdSetFlashMode &&
                           (WordAt(frame->payload, 1) & 0xFF) == static_cast<uint32_t>(kFlashModeOffline);
  // Declared outside the branch so the gate stays held through the handler: a second open cannot
  // wait out the same delay alongside the first and be judged with it.
  std::unique_lock<std::mutex> gate(offlineGate_, std::defer_lock);
  if (offlineOpen) {
    gate.lock();
    // An overlong name is refused later, in SetFlashModeCmd, so the copy is cut here. The
    // subtraction cannot wrap, since offlineOpen required at least 8 bytes.
    const std::size_t nameLength = std::min<std::size_t>(frame->payload.size() - 8, kFlashModeNameMax);
    WaitForOfflineOpen(std::string(frame->payload.begin() + 8, frame->payload.begin() + 8 + nameLength));
  }
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    seenSeq_.push_back(frame->seq);
    // inLoader_ is read again under the lock, as a reboot from another thread may have come since
    // the test above.
    reply = inLoader_ ? HandleLoader(frame->payload) : Handle(frame->payload);
  }
  --inFlight_;
  if (strike.kind == LinkFault::Kind::kCorrupt && strike.answer) flip(reply.payload);
  uint8_t flags = kFlagReply | (reply.error ? kFlagError : 0);
  auto answer = EncodeFrame(flags, frame->seq, reply.payload);
  // The request has been carried out by now, but its reply waits for the next frame that reaches
  // the fault step. A host then sees the old sequence number ahead of the answer to its new
  // request.
  if (strike.kind == LinkFault::Kind::kLate) {
    std::lock_guard lock(faultMutex_);
    lateAnswers_.push_back(std::move(answer));
    return out;
  }
  out.push_back(std::move(answer));
  return out;
}

bool InLinkPhase(LinkPhase phase, uint32_t command) {
  switch (phase) {
    // Also matches a frame too short to hold a command, which OnFrame passes in as 0.
    case LinkPhase::kAny:
      return true;
    case LinkPhase::kErase:
      return command == kCmdEraseChip || command == kCmdEraseRange;
    case LinkPhase::kProgram:
      return command == kCmdFlashWrite || command == kCmdWriteBlock;
    case LinkPhase::kVerify:
      return command == kCmdFlashRead || command == kCmdReadBlock || command == kCmdReadChecksum;
  }
  return false;
}

// Reads kind@phase+count, with nullopt for text that does not fit. "corrupt-answer-data@verify+3"
// gives kCorrupt with answer true, status false, phase kVerify and after = 3, so the fourth verify
// request is struck.
std::optional<LinkFault> ParseLinkFault(const std::string& text) {
  const auto at = text.find('@');
  const auto plus = text.find('+', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || plus == std::string::npos || plus + 1 >= text.size()) return std::nullopt;
  const std::string kind = text.substr(0, at), phase = text.substr(at + 1, plus - at - 1);
  const std::string count = text.substr(plus + 1);
  LinkFault f;
  if (kind == "gone") {
    f.kind = LinkFault::Kind::kGone;
  } else if (kind == "silent") {
    f.kind = LinkFault::Kind::kSilent;
  } else if (kind == "late") {
    f.kind = LinkFault::Kind::kLate;
  } else if (kind.rfind("corrupt-", 0) == 0) {
    f.kind = LinkFault::Kind::kCorrupt;
    const std::string which = kind.substr(8);
    if (which == "request-data" || which == "request-status" || which == "answer-data" || which == "answer-status") {
      f.answer = which.rfind("answer", 0) == 0;
      f.status = which.find("status") != std::string::npos;
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (phase == "any")
    f.phase = LinkPhase::kAny;
  else if (phase == "erase")
    f.phase = LinkPhase::kErase;
  else if (phase == "program")
    f.phase = LinkPhase::kProgram;
  else if (phase == "verify")
    f.phase = LinkPhase::kVerify;
  else
    return std::nullopt;
  // Nine digits stay below 10^9, so stoul cannot overflow and the value fits 32 bits. An empty
  // count was already refused by the test on the plus sign.
  if (count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  f.after = static_cast<uint32_t>(std::stoul(count));
  return f;
}

// Counts start again from zero, so a new fault can be set after an earlier one struck. A reply
// held back by an earlier late fault stays queued, and a silent fault's freeze lasts until it is
// lifted, as ClearFault does.
void SimAdapter::SetFault(const LinkFault& fault) {
  std::lock_guard lock(faultMutex_);
  fault_ = fault;
  phaseFrames_ = 0;
  framesOfPhase_ = {};
  faultCommands_.clear();
  faultArmed_ = true;
  faultStruck_ = false;
}
void SimAdapter::ClearFault() {
  std::lock_guard lock(faultMutex_);
  fault_ = {};
  faultArmed_ = false;
  faultCommands_.clear();
  faultStruck_ = true;  // struck or not, it strikes no more
  // Lifts the silence a silent fault left behind. A freeze that is still armed can set in again at
  // the next frame it matches.
  frozen_.store(false);
}
bool SimAdapter::FaultStruck() {
  std::lock_guard lock(faultMutex_);
  // ClearFault sets faultStruck_ too, so the kind is needed to tell a real strike from a cleared
  // fault.
  return faultStruck_ && fault_.kind != LinkFault::Kind::kNone;
}
std::vector<uint32_t> SimAdapter::FaultCommands() {
  std::lock_guard lock(faultMutex_);
  return faultCommands_;
}
// Counts since the last SetFault, which run on after ClearFault. Frames dropped, or met while
// absent or frozen, are not among them, because OnFrame returns before counting.
uint32_t SimAdapter::PhaseFrames(LinkPhase phase) {
  std::lock_guard lock(faultMutex_);
  return framesOfPhase_[static_cast<std::size_t>(phase)];
}

// The acknowledgement word comes first, so a handler that passes no words finds its own data
// starting at offset 4.
SimAdapter::Reply SimAdapter::Ack(uint32_t cmd, std::initializer_list<uint32_t> words) {
  Reply r;
  // Room for the whole answer at once: every request is answered through
  // here, and its words are appended a byte at a time.
  r.payload.reserve(4 * (1 + words.size()));
  PutU32(r.payload, AckFor(cmd));
  for (uint32_t w : words) PutU32(r.payload, w);
  return r;
}

SimAdapter::Reply SimAdapter::Error(uint32_t cmd, int32_t code, const std::string& text) {
  return Reply{true, MakeErrorPayload(cmd, code, text)};
}

// Answers with six bare words and no acknowledgement in front, unlike the replies built by Ack.
SimAdapter::Reply SimAdapter::Identify(std::span<const uint8_t> req) {
  (void)req;  // the build number is only logged by real firmware
  Reply r;
  PutU32(r.payload, config_.firmwareVersion);
  PutU32(r.payload, config_.productId);
  uint32_t kind = config_.pro ? 1 : 0;
  // A Pro adapter shows in bit 0 and again in the field from bit 16, with the voltage mask from
  // bit 8: a Pro with mask 3 gives 0x00010301.
  PutU32(r.payload, (config_.pro ? 1u : 0u) | (config_.voltageMask << 8) | (kind << 16));
  uint16_t r1 = 0, r2 = 0;
  if (config_.pro) {
    r1 = static_cast<uint16_t>(powered_ ? voltageMv_ : 0);
    r2 = 5000;
  }
  // A powered Pro set to 3300 mV gives 0x13880CE4, that is 5000 in the upper half and 3300 in the
  // lower; other adapters give 0.
  PutU32(r.payload, r1 | (static_cast<uint32_t>(r2) << 16));
  PutU32(r.payload, config_.firmwareVersion < 6459 ? 0xFFFFFFFFu : config_.offlineCapacity);
  // Up to four characters, the first in the low byte, so "AB" becomes 0x00004241. A longer suffix
  // is cut and missing characters stay zero.
  uint32_t suffix = 0;
  for (std::size_t i = 0; i < config_.suffix.size() && i < 4; ++i)
    suffix |= static_cast<uint32_t>(static_cast<uint8_t>(config_.suffix[i])) << (8 * i);
  PutU32(r.payload, suffix);
  return r;
}

// Checks shared by several commands come first, then the target's debug port, then the switch.
// Their order decides which error a request gets when more than one applies.
SimAdapter::Reply SimAdapter::Handle(std::span<const uint8_t> req) {
  if (req.size() < 4) return Error(0, kErrBadRequest, "ICE: request too short!");
  uint32_t cmd = LoadU32(req.data());
  if (cmd == kCmdIdentify) return Identify(req);
  if (cmd == kCmdMcuReset) {
    // Recorded ahead of the checks on the target, so resets that then fail are listed in Resets()
    // as well.
    resets_.push_back({WordAt(req, 1), WordAt(req, 2), WordAt(req, 3), WordAt(req, 4), clockKHz_});
    if (config_.resetFailClockKHz != 0 && clockKHz_ == config_.resetFailClockKHz)
      return Error(cmd, kErrTarget, "ICE: target does not answer!");
  }
  // The target does not answer to the chip type chosen, so commands that need its core or memory
  // stop here. The flash commands are not in the list and go on to their own handlers.
  if (!Is8051() && !ArmTargetAnswers() &&
      (cmd == kCmdMcuReset || cmd == kCmdCoreCtrl || cmd == kCmdCoreRegs || cmd == kCmdWordAccess ||
       cmd == kCmdReadBlock || cmd == kCmdWriteBlock))
    return Error(cmd, kErrTarget, "ICE: target does not answer!");
  // Each refused read uses up one failure, so after the chosen number the id read goes on to the
  // normal checks.
  if (cmd == kCmdGetDeviceId && failIdReads_.load() > 0) {
    failIdReads_.fetch_sub(1);
    return Error(cmd, kErrTarget, "ICE: Device ID not found!");
  }
  // No 8051 chip on the in-circuit pins, or no Wazrel chip on its own pins:
  // the reset requests only drive the pins, and the id read clocks in the
  // idle-high data line.
  if (((Is8051() && config_.only8051) || IsWazrelLine()) && !TargetAnswers()) {
    if (cmd == kCmdMcuReset) return Ack(cmd);
    if (cmd == kCmdGetDeviceId) return Ack(cmd, {0xFFFFFFFFu});
  }
  // An 8051 chip takes its programming commands only in programming mode (the
  // whole-chip erase enters it by itself).
  if (Is8051() && !chip8051_.InProgrammingMode() && flashMode_ == kFlashModeTarget &&
      (cmd == kCmdGetDeviceId || cmd == kCmdFlashWrite || cmd == kCmdFlashRead || cmd == kCmdEraseRange ||
       cmd == kCmdReadChecksum))
    return Error(cmd, kErrTarget, "ICE: target is not in programming mode!");
  // Older firmware and the first generation know neither the core wait nor the call.
  if ((cmd == kCmdCoreCall || (cmd == kCmdCoreCtrl && WordAt(req, 1) == kCoreWait)) &&
      !HasCoreCalls(config_.generation, config_.firmwareVersion))
    return Error(cmd, kErrUnknownCommand, "ICE: unknown command!");
  // The debug port may answer a request in full, with words or an error of its own. An empty
  // result leaves the command to the switch below.
  if (debugPort_) {
    if (auto d = debugPort_->OnDebugCommand(cmd, req, TargetAnswers())) {
      if (d->error) return Error(cmd, d->code, d->text);
      Reply r = Ack(cmd);
      r.payload.reserve(r.payload.size() + 4 * d->words.size());
      for (uint32_t w : d->words) PutU32(r.payload, w);
      return r;
    }
  }
  auto W = [&](std::size_t i) { return WordAt(req, i); };
  switch (cmd) {
    case kCmdSetConfig:
      return SetConfig(cmd, req);
    case kCmdGetConfig:
      return Ack(cmd, {clockKHz_, chipType_, voltageMv_});
    case kCmdSetFlashMode:
      return SetFlashModeCmd(cmd, req);
    case kCmdEraseChip:
      return EraseChip(cmd, req);
    case kCmdFlashWrite:
      return FlashWrite(cmd, req);
    case kCmdFlashRead:
      return FlashRead(cmd, req);
    case kCmdEraseRange:
      return EraseRange(cmd, req);
    case kCmdReadChecksum:
      return Checksum(cmd, req);
    case kCmdCheckUserPassword:
      // Firmware before 6536 keeps no password counter and knows no such command.
      if (config_.firmwareVersion < 6536) return Error(cmd, kErrUnknownCommand, "ICE: unknown command!");
      return CheckPassword(cmd, req);
    case kCmdSelfMem:
      return SelfMem(cmd, req);
    case kCmdWordAccess:
      return WordAccess(cmd, req);
    case kCmdReadBlock:
      return ReadBlock(cmd, req);
    case kCmdWriteBlock:
      return WriteBlock(cmd, req);
    case kCmdLedBlink:
      blinks_.push_back({W(1), W(2), W(3)});
      return Ack(cmd);
    case kCmdGetInputs:
      return Ack(cmd, {config_.generation == 0 ? config_.inputs : 0u});
    case kCmdReboot: {
      Reply r = Ack(cmd);
      // Both words must be 1 to ask for the loader. Other values ask for the application, which
      // RebootInto may turn down.
      RebootInto(W(1) == 1 && W(2) == 1);
      return r;
    }
    case kCmdSetOption: {
      // After the two length words come the name and value bytes with nothing between them. The
      // 256 limits are tested before the exact size, so adding the lengths cannot wrap.
      uint32_t nl = W(1), vl = W(2);
      if (req.size() < 12 || nl > 256 || vl > 256 || req.size() != 12 + nl + vl)
        return Error(cmd, kErrBadRequest, "ICE: bad option request!");
      std::string name(req.begin() + 12, req.begin() + 12 + nl);
      std::string value(req.begin() + 12 + nl, req.end());
      options_[name] = value;
      return Ack(cmd);
    }
    case kCmdGetDeviceId:
      if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: Device ID not found!");
      if (Is8051()) {
        // A Cortex-M chip on the pins does not answer the 8051 programming commands.
        if (debugPort_ && !config_.only8051) return Error(cmd, kErrTarget, "ICE: Device ID not found!");
        auto id = chip8051_.Id(W(1));
        if (!id) return Error(cmd, kErrTarget, "ICE: Device ID not found!");
        return Ack(cmd, {*id});
      }
      if (W(1) != 0 || !ArmTargetAnswers()) return Error(cmd, kErrTarget, "ICE: Device ID not found!");
      // A word set through AnswerIdWord goes before the debug port's own id, and the configured id
      // serves when neither gives one.
      if (idWord_) return Ack(cmd, {*idWord_});
      if (auto id = debugPort_ ? debugPort_->DebugPortId() : std::nullopt) return Ack(cmd, {*id});
      return Ack(cmd, {config_.targetDebugPortId});
    case kCmdTargetCheck:
      // linkTestFails_ makes this check report a failure while other commands still find the
      // target.
      return Ack(cmd, {TargetAnswers() && !linkTestFails_ ? 1u : 0u});
    case kCmdMcuReset:
      if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
      if (W(1) == 6 && W(2) == 4 && W(3) == 3) SwitchTargetPower(false);  // release pins and power off
      if (Is8051()) chip8051_.Reset(W(1), W(2), W(3));
      return Ack(cmd);
    case kCmdEncSetVirtualAddress:
      encSlot_ = W(1);
      encAddress_ = W(2);
      return Ack(cmd);
    case kCmdSetMtpKey: {
      // The command word and eleven arguments, 48 bytes: the first ten are passed on as one block
      // and the eleventh apart.
      if (req.size() != 4 + 11 * 4) return Error(cmd, kErrBadRequest, "ICE: bad MTP request!");
      // A chip without a key area answers 0; one with it, its status word.
      auto* chip = dynamic_cast<SimTarget*>(target_.get());
      if (!chip || !chip->HasMtpKeyArea()) return Ack(cmd, {0});
      if (!TargetAnswers() || !ArmTargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
      std::array<uint32_t, 10> words{};
      for (std::size_t i = 0; i < words.size(); ++i) words[i] = W(1 + i);
      std::optional<uint32_t> status = chip->MtpRequest(words, W(11));
      if (!status) return Error(cmd, kErrRefused, "ICE: MTP request refused!");
      return Ack(cmd, {*status});
    }
    case kCmdGetOfflineError:
      if (!hasOfflineError_) return Error(cmd, kErrNothingRecorded, "ICE: no offline error recorded!");
      return Ack(cmd, {static_cast<uint32_t>(offlineErrorCode_), offlineErrorW1_, offlineErrorW2_});
    default:
      return Error(cmd, kErrUnknownCommand, "ICE: unknown command!");
  }
}

void SimAdapter::SwitchTargetPower(bool on) {
  // Only a Pro adapter supplies the target; a target it switched off starts again
  // from power-on when its power comes back.
  if (!config_.pro) {
    if (!on) powered_ = false;
    return;
  }
  // The power cycle needs a switch-off that was seen here. On, off, on restarts the target once; a
  // first switch-on or a repeated one does not.
  if (powered_ && !on) targetLostPower_ = true;
  if (!powered_ && on && targetLostPower_) {
    targetLostPower_ = false;
    if (debugPort_) debugPort_->PowerCycle();
  }
  powered_ = on;
}

bool SimAdapter::ArmTargetAnswers() const {
  if (config_.only8051) return false;
  // A target without a debug port is taken to answer under any chip type.
  return !debugPort_ || debugPort_->AnswersChipType(chipType_);
}

SimAdapter::Reply SimAdapter::SetConfig(uint32_t cmd, std::span<const uint8_t> req) {
  if (req.size() < 20) return Error(cmd, kErrBadRequest, "ICE: bad configuration request!");
  // The chip type is stored before the clock is worked out, because it decides whether the clock
  // is rounded: type 0x800 takes the word unchanged. The rounded value can be below the one asked
  // for, so the answer carries the clock in use.
  uint32_t clock = WordAt(req, 1);
  chipType_ = WordAt(req, 2);
  voltageMv_ = WordAt(req, 3);
  bool power = WordAt(req, 4) != 0;
  // 8051 programming takes its clock word as it comes.
  clockKHz_ = (chipType_ & 0xF00) == 0x800 ? clock : QuantiseClock(clock, config_.generation);
  SwitchTargetPower(power);
  uint16_t r0 = 0, r1 = 0, r2 = 0;
  if (config_.pro) {
    r0 = static_cast<uint16_t>(powered_ ? voltageMv_ : 0);
    r1 = static_cast<uint16_t>(powered_ ? 12 : 0);
    r2 = 5000;
  }
  // A powered Pro at 3300 mV answers 0x000C0CE4, 5000, 1 and the clock, with 12 in the upper half
  // of the first word.
  return Ack(cmd, {r0 | (static_cast<uint32_t>(r1) << 16), r2, powered_ ? 1u : 0u, clockKHz_});
}

SimAdapter::Reply SimAdapter::SetFlashModeCmd(uint32_t cmd, std::span<const uint8_t> req) {
  if (req.size() < 8 || req.size() > 8 + kFlashModeNameMax)
    return Error(cmd, kErrBadRequest, "ICE: bad flash mode request!");
  // The low byte selects the mode, and the bytes after the word are a name, which the offline mode
  // takes as the password.
  uint32_t word = WordAt(req, 1);
  int mode = static_cast<int>(word & 0xFF);
  std::string name(req.begin() + 8, req.end());
  switch (mode) {
    case kFlashModeSettings:
      flashMode_ = mode;
      flashModeName_ = name;
      // The layout of the adapter's own flash: base and end of its data area.
      return Ack(cmd, {0u, mcu_.Layout().flashSize});
    case kFlashModeSpiByte1:
    case kFlashModeSpiByte0:
      if (!name.empty() && (config_.generation == 0 || !config_.namedSpiModes))
        return Error(cmd, kErrRefused, "ICE: SPI flash mode refused!");
      spiModesOpened_.push_back({mode, name});
      [[fallthrough]];
    case kFlashModeTarget:
      flashMode_ = mode;
      flashModeName_ = name;
      return Ack(cmd);
    case kFlashModeClose:
      if (Is8051()) chip8051_.CloseWrites();
      return Ack(cmd);  // an action: the current mode stays
    case kFlashModeFlush:
      return Ack(cmd);  // an action: the current mode stays
    case kFlashModeOffline: {
      // The stored header's password guards the data (on firmware that guards
      // its opens: GuardOfflineOpens). Only the password command
      // counts failed attempts: every host opens the offline flash with the
      // password it kept when it meets the adapter, and counting those refusals
      // would erase the data after a few connects.
      // Guessing through these opens is slowed down instead (WaitForOfflineOpen).
      const std::string stored = StoredPasswordLocked();
      if (offlineOpensGuarded_.load() && !stored.empty() && name != stored) {
        // Sending the same wrong name again leaves the count and its time alone, so a host that
        // retries its kept password is not slowed further. A different wrong name adds one and
        // starts the delay anew.
        if (offlineRefusals_ == 0 || name != lastRefusedName_) {
          ++offlineRefusals_;
          lastRefusedName_ = name;
          lastOfflineRefusal_ = guessClock_.now ? guessClock_.now() : std::chrono::steady_clock::now();
        }
        return Error(cmd, kErrPassword, "ICE: offline data password not matched!");
      }
      // Zero refuses the open, a positive number is used up by one for an open that got this far,
      // and a negative number sets no limit.
      if (offlineOpensLeft_.load() == 0) return Error(cmd, kErrPassword, "ICE: offline data password not matched!");
      if (offlineOpensLeft_.load() > 0) --offlineOpensLeft_;
      // A successful open forgets earlier refusals, so they do not delay the next one.
      offlineRefusals_ = 0;
      lastRefusedName_.clear();
      flashMode_ = mode;
      flashModeName_ = name;
      return Ack(cmd);
    }
    default:
      return Error(cmd, kErrBadRequest, "ICE: unknown flash mode!");
  }
}

std::chrono::milliseconds SimAdapter::OfflineOpenDelay(uint32_t refusals) {
  // The first two refusals are free (a host's stale password at connect and
  // one typing error); then a quarter second, doubling up to four seconds,
  // which stays within a host's reply time-out: at most 900 guesses an hour.
  if (refusals <= 2) return std::chrono::milliseconds(0);
  // Refusal 3 gives shift 0 and 250 ms, refusal 4 gives 500 ms, and from refusal 7 on the shift
  // stays at 4, which gives 4000 ms.
  const uint32_t shift = std::min<uint32_t>(refusals - 3, 4);
  return std::chrono::milliseconds(250u << shift);
}

uint32_t SimAdapter::OfflineOpenRefusals() {
  std::lock_guard lock(mutex_);
  return offlineRefusals_;
}

void SimAdapter::SetGuessClock(GuessClock clock) {
  // Takes the locks in the order an offline open does, gate first. The clock is thus not exchanged
  // while an open is waiting on it, and the two cannot block each other.
  std::lock_guard gate(offlineGate_);
  std::lock_guard lock(mutex_);
  guessClock_ = std::move(clock);
}

// Called with offlineGate_ held, before the open is looked at.
void SimAdapter::WaitForOfflineOpen(const std::string& name) {
  // The state is copied under mutex_ and the wait happens without it, so other commands are still
  // answered meanwhile. The gate held by the caller keeps further offline opens queued.
  std::chrono::steady_clock::time_point due;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> wait;
  {
    std::lock_guard lock(mutex_);
    // A repeat of the last refused name goes on at once, since SetFlashModeCmd will not count it
    // as a new refusal.
    if (offlineRefusals_ > 0 && name == lastRefusedName_) return;
    // With up to two refusals the delay is zero, so due is the time of the last refusal and the
    // wait is skipped below.
    due = lastOfflineRefusal_ + OfflineOpenDelay(offlineRefusals_);
    now = guessClock_.now;
    wait = guessClock_.wait;
  }
  const auto at = now ? now() : std::chrono::steady_clock::now();
  if (at >= due) return;
  // Rounded up, because cutting to whole milliseconds would let the open through shortly before it
  // is due.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - at);
  if (wait)
    wait(left);
  else
    std::this_thread::sleep_for(left);
}

// With a limit of 5 the fifth failure erases the data and the header page and starts the count
// again at 0. The pending flag makes the password answer report the erase.
void SimAdapter::CountFailedAttempt() {
  ++failedAttempts_;
  if (failedAttempts_ >= config_.offlineAttemptLimit) {
    EraseOffline();
    // The header goes with the data, and its password with it.
    mcu_.EraseRange(mcu::OfflineHeaderAddress(config_.generation), mcu_.Layout().pageSize);
    failedAttempts_ = 0;
    offlineErasedPending_ = true;
  }
}

void SimAdapter::EraseOffline() { std::fill(offline_.begin(), offline_.end(), 0xFF); }

// Added in 64 bits, so address 0xFFFFFFFF with length 2 is out of range instead of wrapping round
// to 1.
bool SimAdapter::OfflineRange(uint32_t address, uint32_t length) const {
  return static_cast<uint64_t>(address) + length <= offline_.size();
}

void SimAdapter::HoldFirstChipErase() {
  // Stops the first chip erase at a known point so that something outside can act there: the file
  // appears, and the erase goes on once it is deleted or 60 seconds have passed. The exchange
  // limits this to one erase per adapter. mutex_ is held throughout, so other requests wait too.
  if (config_.eraseHoldFile.empty() || eraseHeld_.exchange(true)) return;
  std::ofstream(config_.eraseHoldFile) << "erase\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (std::filesystem::exists(config_.eraseHoldFile, ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

SimAdapter::Reply SimAdapter::EraseChip(uint32_t cmd, std::span<const uint8_t> req) {
  if (req.size() != 4 && req.size() != 28) return Error(cmd, kErrBadRequest, "ICE: bad erase request!");
  switch (FlashDeviceMode()) {
    case kFlashModeTarget: {
      if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
      if (Is8051()) {
        chip8051_.EraseAll();
        return Ack(cmd);
      }
      std::vector<uint32_t> keep;
      if (req.size() == 28) {
        // The count is held between 1 and 4: 0 still takes one word and 9 takes four. These are
        // words 2 to 5, which lie inside the 28-byte form.
        uint32_t count = std::min<uint32_t>(WordAt(req, 1), 4);
        for (uint32_t i = 0; i < std::max<uint32_t>(count, 1); ++i) keep.push_back(WordAt(req, 2 + i));
      }
      // Noted before the failure test, so an erase that is made to fail is still listed in
      // TargetErases(), although the target keeps its contents.
      targetErases_.push_back({true, 0, 0, keep});
      HoldFirstChipErase();
      if (failChipErases_.load() > 0) {
        failChipErases_.fetch_sub(1);
        return Error(cmd, kErrTarget, "ICE: chip erase failed!");
      }
      target_->EraseChip(keep);
      return Ack(cmd);
    }
    case kFlashModeOffline:
      // The erased flash is guarded by the password the mode was opened with.
      EraseOffline();
      SetOfflinePasswordLocked(flashModeName_);
      return Ack(cmd);
    case kFlashModeSpiByte1:
    case kFlashModeSpiByte0:
      SpiDevice().EraseAll();
      return Ack(cmd);
    default:
      return Error(cmd, kErrRefused, "ICE: erase refused in this flash mode!");
  }
}

SimAdapter::Reply SimAdapter::FlashWrite(uint32_t cmd, std::span<const uint8_t> req) {
  uint32_t addr = WordAt(req, 1), len = WordAt(req, 2);
  // The length word has to match the payload exactly, so data holds len bytes for the branches
  // below.
  if (req.size() < 12 || req.size() != 12 + static_cast<std::size_t>(len))
    return Error(cmd, kErrBadRequest, "ICE: bad flash write request!");
  auto data = req.subspan(12);
  switch (FlashDeviceMode()) {
    case kFlashModeTarget:
      if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
      if (Is8051() ? !chip8051_.Program(addr, data) : !target_->Program(addr, data))
        return Error(cmd, kErrAddress, "ICE: flash address out of range!");
      return Ack(cmd);
    case kFlashModeOffline:
      if (!OfflineRange(addr, len)) return Error(cmd, kErrAddress, "ICE: offline flash is full!");
      // Programming clears bits and cannot set them: 0xF0 written over 0x3C leaves 0x30. New data
      // therefore needs an erase first.
      for (uint32_t i = 0; i < len; ++i) offline_[addr + i] &= data[i];
      return Ack(cmd);
    case kFlashModeSpiByte1:
    case kFlashModeSpiByte0: {
      // FlashDeviceMode can lead here while flashMode_ is still the target mode. The write then
      // goes through the chip; in the SPI modes proper chip is null and the flash is written
      // directly.
      SimTarget* chip = ChipBeforeFlash();
      if (chip ? !chip->ProgramExternal(addr, data) : !SpiDevice().Program(addr, data))
        return Error(cmd, kErrAddress, "ICE: SPI flash address out of range!");
      return Ack(cmd);
    }
    default:
      return Error(cmd, kErrRefused, "ICE: write refused in this flash mode!");
  }
}

SimAdapter::Reply SimAdapter::FlashRead(uint32_t cmd, std::span<const uint8_t> req) {
  uint32_t addr = WordAt(req, 1), len = WordAt(req, 2);
  // Four bytes of the largest payload are kept for the acknowledgement word.
  if (req.size() != 12 || len > kMaxFramePayload - 4) return Error(cmd, kErrBadRequest, "ICE: bad flash read request!");
  Reply r = Ack(cmd);
  std::size_t at = r.payload.size();
  r.payload.resize(at + len);
  // Points into r.payload, so the payload must not change size from here on. The error returns
  // below drop the prepared reply.
  std::span<uint8_t> out(r.payload.data() + at, len);
  switch (FlashDeviceMode()) {
    case kFlashModeTarget:
      if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
      if (Is8051() ? !chip8051_.Read(addr, out) : !target_->Read(addr, out))
        return Error(cmd, kErrAddress, "ICE: flash address out of range!");
      return r;
    case kFlashModeOffline:
      if (!OfflineRange(addr, len)) return Error(cmd, kErrAddress, "ICE: offline flash address out of range!");
      std::copy_n(offline_.begin() + addr, len, out.begin());
      return r;
    case kFlashModeSpiByte1:
    case kFlashModeSpiByte0: {
      if (SimTarget* chip = ChipBeforeFlash()) {
        if (!chip->ReadExternal(addr, out)) return Error(cmd, kErrAddress, "ICE: SPI flash address out of range!");
        return r;
      }
      std::vector<uint8_t> bytes = SpiDevice().Read(addr, len);
      // A result of another length is how the SPI flash read shows a range it could not serve.
      if (bytes.size() != len) return Error(cmd, kErrAddress, "ICE: SPI flash address out of range!");
      std::copy(bytes.begin(), bytes.end(), out.begin());
      return r;
    }
    default:
      return Error(cmd, kErrRefused, "ICE: read refused in this flash mode!");
  }
}

SimAdapter::Reply SimAdapter::EraseRange(uint32_t cmd, std::span<const uint8_t> req) {
  if (req.size() != 12) return Error(cmd, kErrBadRequest, "ICE: bad erase request!");
  uint32_t addr = WordAt(req, 1), len = WordAt(req, 2);
  switch (FlashDeviceMode()) {
    case kFlashModeTarget:
      if (Is8051()) {
        // Every page of the range (the 8051 hosts erase eight at a time).
        if (!chip8051_.Erase(addr, len)) return Error(cmd, kErrAddress, "ICE: flash address out of range!");
        return Ack(cmd);
      }
      // Noted before the erase, so ranges the target turns down are listed as well.
      targetErases_.push_back({false, addr, len, {}});
      if (!target_->EraseRange(addr, len)) return Error(cmd, kErrAddress, "ICE: flash address out of range!");
      return Ack(cmd);
    case kFlashModeSpiByte1:
    case kFlashModeSpiByte0:
      // SPI flash erases whole 4 KiB sectors: every sector the range touches.
      if (!SpiDevice().Erase(addr, len)) return Error(cmd, kErrAddress, "ICE: SPI flash address out of range!");
      return Ack(cmd);
    // The offline flash ends up here too: it has no range erase and is cleared by the chip erase.
    default:
      return Error(cmd, kErrRefused, "ICE: erase refused in this flash mode!");
  }
}

SimAdapter::Reply SimAdapter::Checksum(uint32_t cmd, std::span<const uint8_t> req) {
  if (req.size() != 12) return Error(cmd, kErrBadRequest, "ICE: bad checksum request!");
  uint32_t addr = WordAt(req, 1), len = WordAt(req, 2);
  // Bounds the buffer a single request can make the adapter allocate.
  if (len > 64u * 1024 * 1024) return Error(cmd, kErrBadRequest, "ICE: checksum range too long!");
  if (len == 0) return Ack(cmd, {0u});  // nothing to read: the sum (and the CRC) of no bytes
  std::vector<uint8_t> buf(len);
  switch (FlashDeviceMode()) {
    case kFlashModeOffline:
      if (!OfflineRange(addr, len)) return Error(cmd, kErrAddress, "ICE: offline flash address out of range!");
      std::copy_n(offline_.begin() + addr, len, buf.begin());
      break;
    case kFlashModeSpiByte1:
    case kFlashModeSpiByte0:
      buf = SpiDevice().Read(addr, len);
      if (buf.size() != len) return Error(cmd, kErrAddress, "ICE: SPI flash address out of range!");
      break;
    default:
      // An 8051 chip answers with a CRC-8 where the other paths give a byte sum, so a host has to
      // compare according to the chip.
      if (Is8051()) {
        auto crc = chip8051_.Crc8(addr, len);
        if (!crc) return Error(cmd, kErrAddress, "ICE: flash address out of range!");
        return Ack(cmd, {*crc});
      }
      if (!target_->Read(addr, buf)) return Error(cmd, kErrAddress, "ICE: flash address out of range!");
  }
  return Ack(cmd, {ByteSum32(buf.data(), buf.size())});
}

SimAdapter::Reply SimAdapter::CheckPassword(uint32_t cmd, std::span<const uint8_t> req) {
  // The command word, 32 password bytes and the mode word at offset 36, which is word 9.
  if (req.size() != 40) return Error(cmd, kErrBadRequest, "ICE: bad password request!");
  auto block = req.subspan(4, 32);
  uint32_t mode = WordAt(req, 9);
  uint32_t answer;
  if (mode == 0) {
    // Mode 0 reads the count without trying a password. A count of 0 comes out as the mask itself,
    // the same low byte a matching password gets.
    answer = failedAttempts_ ^ kOfflinePasswordMask;
  } else {
    // The first 0xFF ends the password, so a short one is padded with that value; without one, all
    // 32 bytes count.
    std::size_t n = 0;
    while (n < 32 && block[n] != 0xFF) ++n;
    std::string presented(block.begin(), block.begin() + n);
    const std::string stored = StoredPasswordLocked();
    // With nothing stored, any password matches. refusePasswordChecks_ makes even a matching one
    // fail and count.
    if (!refusePasswordChecks_.load() && (stored.empty() || presented == stored)) {
      failedAttempts_ = 0;
      answer = kOfflinePasswordMask;
    } else {
      CountFailedAttempt();
      // If this failure reached the limit, the count is already back at 0, and kOfflineErasedBit
      // is what sets the answer apart from a match.
      answer = (failedAttempts_ & 0xFF) ^ kOfflinePasswordMask;
    }
  }
  answer &= 0xFF;
  if (offlineErasedPending_) {
    answer |= kOfflineErasedBit;
    offlineErasedPending_ = false;
  }
  return Ack(cmd, {answer});
}

SimAdapter::Reply SimAdapter::SelfMem(uint32_t cmd, std::span<const uint8_t> req) {
  uint32_t op = WordAt(req, 1), addr = WordAt(req, 2), n = WordAt(req, 3);
  // Addresses are word aligned and n counts words, at most 1024, so 4 * n stays small.
  if (req.size() < 16 || (addr & 3) || n > 1024) return Error(cmd, kErrBadRequest, "ICE: bad adapter memory request!");
  if (op == kSelfMemRead) {
    if (req.size() != 16) return Error(cmd, kErrBadRequest, "ICE: bad adapter memory request!");
    Reply r = Ack(cmd);
    r.payload.reserve(r.payload.size() + 4 * n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v = 0;
      if (!mcu_.ReadWord(addr + 4 * i, v)) return Error(cmd, kErrAddress, "ICE: adapter memory access fault!");
      PutU32(r.payload, v);
    }
    return r;
  }
  if (op == kSelfMemWrite) {
    if (req.size() != 16 + 4 * static_cast<std::size_t>(n))
      return Error(cmd, kErrBadRequest, "ICE: bad adapter memory request!");
    // Words are written in order, so those ahead of one that faults have already taken effect when
    // the error is returned.
    for (uint32_t i = 0; i < n; ++i) {
      if (!mcu_.WriteWord(addr + 4 * i, WordAt(req, 4 + i)))
        return Error(cmd, kErrAddress, "ICE: adapter memory access fault!");
    }
    return Ack(cmd);
  }
  return Error(cmd, kErrBadRequest, "ICE: bad adapter memory request!");
}

SimAdapter::Reply SimAdapter::WordAccess(uint32_t cmd, std::span<const uint8_t> req) {
  uint32_t count = WordAt(req, 1);
  if (req.size() < 8 || count > 256 || req.size() != 8 + 12 * static_cast<std::size_t>(count))
    return Error(cmd, kErrBadRequest, "ICE: bad word access request!");
  if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
  Reply r = Ack(cmd);
  // Entries run in order: a later one sees what an earlier one wrote, and writes made before a
  // fault stay in place.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t addr = WordAt(req, 2 + 3 * i), value = WordAt(req, 3 + 3 * i), keep = WordAt(req, 4 + 3 * i);
    uint8_t b[4];
    if (!target_->Read(addr, b)) return Error(cmd, kErrAddress, "ICE: memory access fault!");
    uint32_t before = LoadU32(b);
    uint32_t after = before;
    // A keep mask of all ones makes the entry a plain read. Otherwise set bits hold the old value:
    // 0x12345678 with keep 0xFFFF0000 and value 0x000000AB becomes 0x123400AB.
    if (keep != 0xFFFFFFFFu) {
      after = (before & keep) | (value & ~keep);
      StoreU32(b, after);
      if (!target_->Write(addr, b)) return Error(cmd, kErrAddress, "ICE: memory access fault!");
      // The word as it reads now: a register may keep bits the write did not clear.
      if (target_->Read(addr, b)) after = LoadU32(b);
    }
    PutU32(r.payload, after);
    PutU32(r.payload, before);
  }
  return r;
}

SimAdapter::Reply SimAdapter::ReadBlock(uint32_t cmd, std::span<const uint8_t> req) {
  uint32_t addr = WordAt(req, 1), len = WordAt(req, 2);
  // Eight bytes of the largest payload are kept for the acknowledgement and the length word.
  if (req.size() != 16 || len > kMaxFramePayload - 8) return Error(cmd, kErrBadRequest, "ICE: bad block read request!");
  if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
  Reply r = Ack(cmd, {len});
  std::size_t at = r.payload.size();
  r.payload.resize(at + len);
  if (!target_->Read(addr, std::span<uint8_t>(r.payload.data() + at, len)))
    return Error(cmd, kErrAddress, "ICE: memory access fault!");
  // Lets a test have blocks come back short: with 16 missing from a read of 256, the last 16 bytes
  // are cut and the length word at offset 4 says 240. The minimum keeps the cut within the data
  // when the read is shorter than that.
  if (uint32_t missing = std::min(shortBlockReads_.load(), len)) {
    r.payload.resize(r.payload.size() - missing);
    StoreU32(r.payload.data() + 4, len - missing);
  }
  return r;
}

SimAdapter::Reply SimAdapter::WriteBlock(uint32_t cmd, std::span<const uint8_t> req) {
  uint32_t addr = WordAt(req, 1), len = WordAt(req, 2);
  if (req.size() < 12 || req.size() != 12 + static_cast<std::size_t>(len))
    return Error(cmd, kErrBadRequest, "ICE: bad block write request!");
  if (!TargetAnswers()) return Error(cmd, kErrTarget, "ICE: target does not answer!");
  if (!target_->Write(addr, req.subspan(12))) return Error(cmd, kErrAddress, "ICE: memory access fault!");
  return Ack(cmd);
}

// ------------------------------------------------------------------ boot loader
void SimAdapter::RebootInto(bool loader) {
  // An application whose write never finished, or whose sum differs from the one
  // recorded, is not started: the adapter stays in its boot loader.
  if (!loader && !ApplicationIntact()) loader = true;
  inLoader_ = loader;
  if (!loader) StartApplication();
  // A restart raises the epoch as an unplug does, and the host has to set its flash mode again.
  // Clock, chip type and power settings stay as they were.
  ++epoch_;
  flashMode_ = 0;
  flashModeName_.clear();
}

SimAdapter::Reply SimAdapter::HandleLoader(std::span<const uint8_t> req) {
  if (req.size() < 4) return Error(0, kErrBadRequest, "Loader: request too short!");
  uint32_t cmd = LoadU32(req.data());
  auto W = [&](std::size_t i) { return WordAt(req, i); };
  switch (cmd) {
    case kLdSync:
      return Ack(cmd);
    case kLdGetDeviceId:
      return Ack(cmd, {config_.productId});
    case kLdGetChipId:
      return Ack(cmd, {config_.loaderChipId});
    case kLdGetVersion:
      return Ack(cmd, {config_.loaderVersion});
    case kLdReadConfig: {
      Reply r = Ack(cmd);
      for (std::size_t i = 0; i < kLoaderConfigWords; ++i)
        PutU32(r.payload, mcu_.Word(mcu_.Layout().configBase + 4 * i));
      return r;
    }
    case kLdSetFlashSize:
      loaderFlashSize_ = W(1);
      return Ack(cmd);
    case kLdWriteFlash: {
      // An image arrives in pieces: start and total describe the whole of it, offset and n this
      // piece. Testing offset > total first keeps total - offset from wrapping.
      uint32_t start = W(1), total = W(2), offset = W(3), n = W(4);
      if (req.size() != 20 + static_cast<std::size_t>(n) || offset > total || n > total - offset ||
          total > mcu_.Layout().flashSize)
        return Error(cmd, kErrBadRequest, "Loader: bad write request!");
      // Applies once kLdSetFlashSize has given a size, and adds in 64 bits so that a high start
      // address cannot wrap past the limit.
      if (loaderFlashSize_ != 0 && static_cast<uint64_t>(start) + total > loaderFlashSize_)
        return Error(cmd, kErrAddress, "Loader: image larger than the flash!");
      // Offset 0 marks the first piece, so sending that piece again erases the pieces written
      // since.
      if (offset == 0) {
        // The loader erases the whole application area before the first piece. A
        // loader that records checksums starts no application until it has one.
        mcu_.EraseRange(start, total);
        // While this is set, ApplicationIntact answers false and RebootInto stays in the loader;
        // kLdWriteChecksum clears it.
        appChecksumPending_ = config_.loaderVersion == 0x20 || config_.loaderVersion >= 0x30;
      }
      // A longer piece is taken in part, and the answer tells how much, so the host must go on
      // from offset + taken.
      uint32_t taken = std::min(n, kLoaderWriteChunk);
      for (uint32_t i = 0; i < taken; ++i) mcu_.SetByte(start + offset + i, req[20 + i]);
      return Ack(cmd, {taken});
    }
    case kLdWriteChecksum:
      // Stored without a comparison here; ApplicationIntact checks the sum when an application
      // start is asked for.
      loaderChecksumLength_ = W(1);
      loaderChecksum_ = W(2);
      appChecksumPending_ = false;
      return Ack(cmd);
    case kLdReadChecksum: {
      uint32_t start = W(1), len = W(2);
      if (len > 16u * 1024 * 1024) return Error(cmd, kErrBadRequest, "Loader: bad checksum request!");
      uint32_t sum = 0;
      for (uint32_t i = 0; i < len; ++i) sum += mcu_.Byte(start + i);
      // The low 16 bits of the byte sum: 1000 bytes of 0xFF add up to 255000, answered as 0xE418.
      return Ack(cmd, {sum & 0xFFFF});
    }
    case kLdWriteConfig:
      if (req.size() != 4 + 4 * kLoaderConfigWords) return Error(cmd, kErrBadRequest, "Loader: bad config request!");
      // The write is acknowledged even when it is ignored, so a host has to read the words back to
      // notice.
      if (!config_.loaderIgnoresConfigWrite)
        for (std::size_t i = 0; i < kLoaderConfigWords; ++i) mcu_.SetWord(mcu_.Layout().configBase + 4 * i, W(1 + i));
      return Ack(cmd);
    case kLdRunApplication: {
      Reply r = Ack(cmd);
      RebootInto(false);
      return r;
    }
    case kLdRunAfterConfig: {
      Reply r = Ack(cmd);
      // Restarts into the loader, not into the application.
      RebootInto(true);
      return r;
    }
    default:
      return Error(cmd, kErrUnknownCommand, "Loader: unknown command!");
  }
}

// Tells where a flash command really lands without changing flashMode_, so ChipBeforeFlash can
// still see that the host asked for the target mode.
int SimAdapter::FlashDeviceMode() const {
  // A chip whose program lives in the flash on its board takes the target mode's
  // flash commands into that flash.
  if (flashMode_ == kFlashModeTarget && TargetAnswers() && ArmTargetAnswers())
    if (const auto* chip = dynamic_cast<const SimTarget*>(target_.get()))
      if (chip->Profile().adapterFlashIsExternal && chip->Profile().externalFlashSize) return kFlashModeSpiByte0;
  return flashMode_;
}

// Null in the SPI modes, for a target that is no SimTarget and for a chip without an external
// flash; callers then use SpiDevice().
SimTarget* SimAdapter::ChipBeforeFlash() {
  // In the target mode the flash on the board is reached through the chip.
  if (flashMode_ != kFlashModeTarget) return nullptr;
  auto* chip = dynamic_cast<SimTarget*>(target_.get());
  return chip && chip->ExternalFlash() ? chip : nullptr;
}

quillon::sim::SpiFlash& SimAdapter::SpiDevice() {
  // The chip's external flash when the board carries one, else the adapter's own.
  if (auto* chip = dynamic_cast<SimTarget*>(target_.get()))
    if (std::shared_ptr<quillon::sim::SpiFlash> flash = chip->ExternalFlash()) return *flash;
  return *spi_;
}

// ------------------------------------------------------------------ test views
std::vector<uint8_t> SimAdapter::OfflineFlash(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!OfflineRange(address, length)) return {};
  return {offline_.begin() + address, offline_.begin() + address + length};
}
void SimAdapter::PokeOfflineFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  // Bytes that do not fit are dropped as a whole, not cut at the end of the flash.
  if (!OfflineRange(address, static_cast<uint32_t>(bytes.size()))) return;
  // Unlike FlashWrite, this replaces the old bytes, so bits can go from 0 back to 1.
  std::copy(bytes.begin(), bytes.end(), offline_.begin() + address);
}
std::vector<uint8_t> SimAdapter::SpiFlash(uint32_t address, uint32_t length) {
  return SpiDevice().Read(address, length);
}
uint32_t SimAdapter::McuWord(uint32_t address) {
  std::lock_guard lock(mutex_);
  return mcu_.Word(address);
}
void SimAdapter::SetMcuWord(uint32_t address, uint32_t value) {
  std::lock_guard lock(mutex_);
  mcu_.SetWord(address, value);
}
std::vector<uint8_t> SimAdapter::McuBytes(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = mcu_.Byte(address + i);
  return out;
}
std::vector<uint32_t> SimAdapter::SeenSequenceNumbers() {
  std::lock_guard lock(mutex_);
  return seenSeq_;
}
std::vector<std::pair<int, std::string>> SimAdapter::SpiModesOpened() {
  std::lock_guard lock(mutex_);
  return spiModesOpened_;
}
int SimAdapter::FlashMode() {
  std::lock_guard lock(mutex_);
  return flashMode_;
}
uint32_t SimAdapter::ClockKHz() {
  std::lock_guard lock(mutex_);
  return clockKHz_;
}
bool SimAdapter::TargetPowered() {
  std::lock_guard lock(mutex_);
  return powered_;
}
uint32_t SimAdapter::TargetVoltageMv() {
  std::lock_guard lock(mutex_);
  return voltageMv_;
}
uint32_t SimAdapter::FailedAttempts() {
  std::lock_guard lock(mutex_);
  return failedAttempts_;
}
// Expects mutex_ to be held by the caller. A header without the stamp gives an empty password,
// which the checks treat as no password set.
std::string SimAdapter::StoredPasswordLocked() const {
  const uint32_t header = mcu::OfflineHeaderAddress(config_.generation);
  if (mcu_.Word(header) != mcu::kOfflineHeaderStamp) return {};
  std::string password;
  const uint32_t at = header + mcu::OfflinePasswordOffset(config_.generation);
  for (uint32_t i = 0; i < mcu::kOfflinePasswordBytes; ++i) {
    const uint8_t b = mcu_.Byte(at + i);
    // Either value ends the password, so the 0xFF filling that SetOfflinePasswordLocked writes
    // does not become part of it.
    if (b == 0x00 || b == 0xFF) break;
    password.push_back(static_cast<char>(b));
  }
  return password;
}

void SimAdapter::StoreOfflineHeader(const std::string& password) {
  std::lock_guard lock(mutex_);
  const uint32_t header = mcu::OfflineHeaderAddress(config_.generation);
  // The whole page is erased first, so other header fields and the tail of a longer earlier
  // password go with it.
  mcu_.EraseRange(header, mcu_.Layout().pageSize);
  mcu_.SetWord(header, mcu::kOfflineHeaderStamp);
  const uint32_t at = header + mcu::OfflinePasswordOffset(config_.generation);
  for (std::size_t i = 0; i < password.size() && i < mcu::kOfflinePasswordBytes; ++i)
    mcu_.SetByte(at + static_cast<uint32_t>(i), static_cast<uint8_t>(password[i]));
}

// Expects mutex_ to be held by the caller. Unlike StoreOfflineHeader, it keeps the rest of a
// header that is already there.
void SimAdapter::SetOfflinePasswordLocked(const std::string& password) {
  const uint32_t header = mcu::OfflineHeaderAddress(config_.generation);
  if (mcu_.Word(header) != mcu::kOfflineHeaderStamp) {
    // No header yet: one that carries only the password.
    mcu_.EraseRange(header, mcu_.Layout().pageSize);
    mcu_.SetWord(header, mcu::kOfflineHeaderStamp);
  }
  const uint32_t at = header + mcu::OfflinePasswordOffset(config_.generation);
  // Writes the full field, so putting "xy" over "abcdef" leaves no "cdef" behind. A password
  // longer than the field is cut.
  for (uint32_t i = 0; i < mcu::kOfflinePasswordBytes; ++i)
    mcu_.SetByte(at + i, i < password.size() ? static_cast<uint8_t>(password[i]) : 0xFF);
}

std::string SimAdapter::StoredOfflinePassword() {
  std::lock_guard lock(mutex_);
  return StoredPasswordLocked();
}
std::vector<SimAdapter::Blink> SimAdapter::Blinks() {
  std::lock_guard lock(mutex_);
  return blinks_;
}
std::string SimAdapter::Option(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = options_.find(name);
  // An option that was not set reads the same as one set to an empty value.
  return it == options_.end() ? std::string() : it->second;
}
std::vector<uint32_t> SimAdapter::LoaderConfig() {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> words;
  for (std::size_t i = 0; i < kLoaderConfigWords; ++i) words.push_back(mcu_.Word(mcu_.Layout().configBase + 4 * i));
  return words;
}
void SimAdapter::Unplug() {
  std::lock_guard lock(mutex_);
  present_ = false;
  ++epoch_;
}
void SimAdapter::Replug() {
  std::lock_guard lock(mutex_);
  // The restart comes before present_ is set, so frames are ignored until it is done. An
  // application that is not intact leaves the adapter in its loader here too.
  RebootInto(false);
  present_ = true;
}
uint32_t SimAdapter::FirmwareVersion() {
  std::lock_guard lock(mutex_);
  return config_.firmwareVersion;
}
std::string SimAdapter::FirmwareSuffix() {
  std::lock_guard lock(mutex_);
  return config_.suffix;
}
bool SimAdapter::ApplicationIntact() const {
  if (appChecksumPending_) return false;
  // Without a recorded length, or with one larger than the flash, there is no sum to compare and
  // the application counts as intact.
  if (loaderChecksumLength_ == 0 || loaderChecksumLength_ > mcu_.Layout().flashSize) return true;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < loaderChecksumLength_; ++i) sum += mcu_.Byte(i);
  // Compares the low 16 bits, the same width that kLdReadChecksum answers with.
  return (sum & 0xFFFF) == (loaderChecksum_ & 0xFFFF);
}

void SimAdapter::StartApplication() {
  // An application image carries its version where the adapter's firmware keeps it;
  // without one the adapter goes on with what it had.
  using namespace firmware_image;
  if (mcu_.Word(kMagicOffset) != kMagic || mcu_.Word(kVersionOffset) == 0) return;
  config_.firmwareVersion = mcu_.Word(kVersionOffset);
  // Cleared even when the new image has no suffix, so version and suffix come from the same image.
  config_.suffix.clear();
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t c = mcu_.Byte(kSuffixOffset + i);
    if (c == 0 || c == 0xFF) break;
    config_.suffix.push_back(static_cast<char>(c));
  }
}
bool SimAdapter::TargetAnswers() const {
  // A limit of 0 means no limit. The test uses the clock now in force, so with a limit of 1000 kHz
  // the target is lost at 4000 and answers again once the host sets a slower clock.
  return config_.targetPresent && (config_.targetMaxClockKHz == 0 || clockKHz_ <= config_.targetMaxClockKHz);
}
void SimAdapter::SetTargetMaxClockKHz(uint32_t khz) {
  std::lock_guard lock(mutex_);
  config_.targetMaxClockKHz = khz;
}
void SimAdapter::SetResetFailClockKHz(uint32_t khz) {
  std::lock_guard lock(mutex_);
  config_.resetFailClockKHz = khz;
}
void SimAdapter::SetIdentity(uint32_t firmwareVersion, bool pro) {
  std::lock_guard lock(mutex_);
  // Lasts until an application starts whose image carries a version, which then replaces this one;
  // the Pro setting is not touched by that.
  config_.firmwareVersion = firmwareVersion;
  config_.pro = pro;
}
std::vector<std::array<uint32_t, 5>> SimAdapter::Resets() {
  std::lock_guard lock(mutex_);
  return resets_;
}
std::vector<SimAdapter::TargetErase> SimAdapter::TargetErases() {
  std::lock_guard lock(mutex_);
  return targetErases_;
}
void SimAdapter::SetTargetPresent(bool present) {
  std::lock_guard lock(mutex_);
  config_.targetPresent = present;
}
void SimAdapter::SetLinkTestFails(bool fails) {
  std::lock_guard lock(mutex_);
  linkTestFails_ = fails;
}
void SimAdapter::PutChip8051(const Chip8051Config& chip) {
  std::lock_guard lock(mutex_);
  // Replaces the whole model, so flash contents, programming mode and entry count of the former
  // chip are gone.
  chip8051_ = Chip8051(chip);
}
std::vector<uint32_t> SimAdapter::MarginLevels8051() {
  std::lock_guard lock(mutex_);
  return chip8051_.MarginLevels();
}
bool SimAdapter::InProgrammingMode8051() {
  std::lock_guard lock(mutex_);
  return chip8051_.InProgrammingMode();
}
uint64_t SimAdapter::ModeEntries8051() {
  std::lock_guard lock(mutex_);
  return chip8051_.ModeEntries();
}
void SimAdapter::AnswerIdWord(std::optional<uint32_t> word) {
  std::lock_guard lock(mutex_);
  idWord_ = word;
}
void SimAdapter::SetOfflineCapacity(uint32_t bytes) {
  std::lock_guard lock(mutex_);
  config_.offlineCapacity = bytes;
  // The buffer grows with erased bytes but does not shrink, so data beyond a smaller capacity is
  // kept.
  if (offline_.size() < bytes) offline_.resize(bytes, 0xFF);
}

void SimAdapter::SetOfflineError(int32_t code, uint32_t w1, uint32_t w2) {
  std::lock_guard lock(mutex_);
  hasOfflineError_ = true;
  offlineErrorCode_ = code;
  offlineErrorW1_ = w1;
  offlineErrorW2_ = w2;
}

}  // namespace quillon::sim
