// Target memory and core access of CICE: word access, blocks, core control and
// registers. Breakpoints are in ice_debug_breakpoints.cpp.
#include <algorithm>
#include <cstring>

#include "link/cice.hpp"
#include "link/ice_debug_state.hpp"
#include "link/transport.hpp"

namespace quillon::link {

using namespace proto;

namespace {

std::string DebugProtocolError(const char* name) { return std::string("ICE: protocol error - ") + name + "!"; }

// The core's CPUID register; bits 4 to 15 hold the part number.
constexpr uint32_t kCpuIdAddress = 0xE000ED00u;

}  // namespace

// Creates the state on first use. The methods here call each other with mutex_ held, so it has to
// be a recursive mutex.
CICE::DebugState& CICE::Debug() {
  std::lock_guard lock(mutex_);
  if (!debug_) debug_ = std::make_shared<DebugState>();
  return *debug_;
}

// ------------------------------------------------------------------ words
void CICE::AccessMemWords(uint32_t count, const uint32_t* addresses, const uint32_t* values, const uint32_t* keepMasks,
                          uint32_t* after, uint32_t* before) {
  std::lock_guard lock(mutex_);
  if (count == 0) return;
  if (!addresses || !keepMasks) throw CICEException(DebugProtocolError("AccessWords"));
  // Request 8 + 12 n bytes, reply 4 + 8 n bytes: both must fit one transfer.
  uint32_t perRequest = std::max<uint32_t>(1, (GetMaxTransfer() - 8u) / 12u);
  // With a 512-byte transfer, (512 - 8) / 12 gives 42 words a request, so 100 words go as 42, 42
  // and 16. When a later request fails, the earlier ones have already been carried out.
  for (uint32_t done = 0; done < count;) {
    uint32_t n = std::min(perRequest, count - done);
    std::vector<uint8_t> args;
    args.reserve(4 + 12 * n);
    PutU32(args, n);
    for (uint32_t i = done; i < done + n; ++i) {
      PutU32(args, addresses[i]);
      // Null values suit pure reads, where the mask keeps every bit; with another mask the zeros
      // would be written.
      PutU32(args, values ? values[i] : 0u);
      PutU32(args, keepMasks[i]);
    }
    auto r = Command(kCmdWordAccess, args, "AccessWords");
    if (r.size() != 8u * n) throw CICEException(DebugProtocolError("AccessWords"));
    for (uint32_t i = 0; i < n; ++i) {
      if (after) after[done + i] = LoadU32(r.data() + 8 * i);
      if (before) before[done + i] = LoadU32(r.data() + 8 * i + 4);
    }
    done += n;
  }
}

// Accepts just the one command and refuses others before anything is sent.
void CICE::AccessWords(uint32_t command, uint32_t count, const uint32_t* addresses, const uint32_t* values,
                       const uint32_t* keepMasks, uint32_t* after, uint32_t* before) {
  if (command != kCmdWordAccess) throw CICEException(DebugProtocolError("AccessWords"));
  AccessMemWords(count, addresses, values, keepMasks, after, before);
}

uint32_t CICE::ReadMemWord(uint32_t address, bool hideBp) {
  std::lock_guard lock(mutex_);
  // A set mask bit keeps that bit of memory, so an all-ones mask turns the access into a read.
  uint32_t keep = 0xFFFFFFFFu, value = 0;
  AccessMemWords(1, &address, nullptr, &keep, &value, nullptr);
  // Goes through a byte buffer because breakpoints are hidden byte by byte: with 0x4770 saved for
  // a breakpoint at address + 2, a word read as 0xBE001234 is returned as 0x47701234.
  if (hideBp) {
    uint8_t b[4];
    StoreU32(b, value);
    HideBreakPoints(address, b, 4);
    value = LoadU32(b);
  }
  return value;
}

void CICE::WriteMemWord(uint32_t address, uint32_t value, bool hideBp, uint32_t* after, uint32_t* before,
                        uint32_t keepMask) {
  std::lock_guard lock(mutex_);
  if (hideBp) {
    // Bytes under a planted software breakpoint go into its saved copy; the
    // breakpoint instruction itself stays in memory.
    for (auto& bp : Debug().breakpoints) {
      if (!bp.planted || bp.plantedKind != kBpSoftware) continue;
      for (uint32_t k = 0; k < 2; ++k) {
        uint32_t a = bp.address + k;
        if (a < address || a >= address + 4) continue;
        uint32_t shift = 8 * (a - address);
        // A byte the caller wants kept must not change the saved copy either.
        if (keepMask & (0xFFu << shift)) continue;
        uint8_t byte = static_cast<uint8_t>(value >> shift);
        // Example: a breakpoint is planted at 0x20000002 and 0x47701234 is written to 0x20000000.
        // The two passes put 0x70 and 0x47 into saved, making 0x4770, and the mask grows from 0 to
        // 0xFFFF0000, so only 0x1234 reaches memory.
        bp.saved = static_cast<uint16_t>((bp.saved & ~(0xFFu << (8 * k))) | (static_cast<uint32_t>(byte) << (8 * k)));
        keepMask |= 0xFFu << shift;
      }
    }
  }
  uint32_t a = 0, b = 0;
  // Bytes diverted into a saved copy are masked by now, so their breakpoints stay planted; without
  // hideBp, a write over one makes it pending. Committing a breakpoint also writes through here,
  // and is unaffected because it marks the breakpoint planted only afterwards.
  if (keepMask != 0xFFFFFFFFu) ForgetOverwrittenBreakPoints(address, 4, keepMask);
  if (keepMask == 0xFFFFFFFFu) {
    // Every bit kept: nothing to write (the same mask would ask for a read).
    AccessMemWords(1, &address, nullptr, &keepMask, &a, &b);
  } else {
    AccessMemWords(1, &address, &value, &keepMask, &a, &b);
  }
  if (hideBp) {
    uint8_t bytes[4];
    StoreU32(bytes, a);
    HideBreakPoints(address, bytes, 4);
    a = LoadU32(bytes);
    StoreU32(bytes, b);
    HideBreakPoints(address, bytes, 4);
    b = LoadU32(bytes);
  }
  if (after) *after = a;
  if (before) *before = b;
}

// ------------------------------------------------------------------ blocks
uint32_t CICE::Read_Block(uint32_t address, uint32_t length, void* buffer, int hideBp) {
  std::lock_guard lock(mutex_);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t piece = std::max<uint32_t>(4, GetMaxTransfer() - 8u);
  uint32_t done = 0;
  while (done < length) {
    uint32_t n = std::min(piece, length - done);
    auto r = Command(kCmdReadBlock, {address + done, n, hideBp ? 1u : 0u}, "Read_Block");
    if (r.size() < 4) throw CICEException(DebugProtocolError("Read_Block"));
    uint32_t got = LoadU32(r.data());
    // A reply longer than asked for must not run past the caller's buffer.
    if (got > n || r.size() - 4 > n) throw CICEException("ICE: Read_Block buffer overflow!");
    // Fewer bytes than asked is a failed read, never a partial success: every caller
    // asks for an exact length and would go on with stale bytes.
    if (got != r.size() - 4 || got < n) throw CICEException(DebugProtocolError("Read_Block"));
    std::memcpy(out + done, r.data() + 4, got);
    done += got;
  }
  // Only bytes inside the range are replaced, so a block ending halfway through a breakpoint gets
  // just its low byte restored.
  if (hideBp) HideBreakPoints(address, out, done);
  return done;
}

void CICE::Write_Block(uint32_t address, uint32_t length, const void* data) {
  std::lock_guard lock(mutex_);
  const auto* in = static_cast<const uint8_t*>(data);
  uint32_t piece = std::max<uint32_t>(4, GetMaxBlockData());
  // Each request carries its own address and length: with a piece of 1000, 2500 bytes go to
  // offsets 0, 1000 and 2000. A failure midway leaves the earlier pieces written.
  for (uint32_t done = 0; done < length;) {
    uint32_t n = std::min(piece, length - done);
    std::vector<uint8_t> args;
    args.reserve(8 + n);
    PutU32(args, address + done);
    PutU32(args, n);
    args.insert(args.end(), in + done, in + done + n);
    Command(kCmdWriteBlock, args, "Write_Block");
    done += n;
  }
  ForgetOverwrittenBreakPoints(address, length, 0);
}

void CICE::ForgetOverwrittenBreakPoints(uint32_t address, uint32_t length, uint32_t keepMask) {
  // New bytes over a planted software breakpoint replace its instruction: it is not
  // in memory any more, and what it saved must never be written back over them. It
  // becomes pending again and the next commit plants it over the new content.
  std::lock_guard lock(mutex_);
  if (!debug_) return;
  for (auto& bp : debug_->breakpoints) {
    if (!bp.planted || bp.plantedKind != kBpSoftware) continue;
    for (uint32_t k = 0; k < 2; ++k) {
      // 64-bit sums keep a range at the top of memory from wrapping: 0xFFFFFFFC + 4 stays
      // 0x100000000 instead of becoming 0.
      uint64_t at = static_cast<uint64_t>(bp.address) + k;
      if (at < address || at >= static_cast<uint64_t>(address) + length) continue;
      uint32_t offset = static_cast<uint32_t>(at - address);
      // The mask describes a single word, so it counts only for a length of 4: 0xFFFF0000 spares a
      // breakpoint at address + 2.
      if (length == 4 && (keepMask & (0xFFu << (8 * offset)))) continue;  // byte kept
      // Losing one of its two bytes is enough to break the instruction.
      bp.planted = false;
      bp.saved = 0;
    }
  }
}

// ------------------------------------------------------------------ core
void CICE::MCU_Stop_Run() {
  std::lock_guard lock(mutex_);
  auto r = Command(kCmdCoreCtrl, {kCoreHalt}, "MCU_Stop_Run");
  // An answered command is not enough: the reported state must say halted, so a normal return
  // means the core was stopped.
  if (r.size() < 8 || !(LoadU32(r.data()) & kCoreStateHalted)) throw CICEException(DebugProtocolError("MCU_Stop_Run"));
}

void CICE::MCU_Run() {
  std::lock_guard lock(mutex_);
  // Comes before the command so that it is done even if the command throws, when the core may
  // already be running.
  OnCoreStateLost();
  Command(kCmdCoreCtrl, {kCoreRun}, "MCU_Run");
}

void CICE::MCU_Step() {
  std::lock_guard lock(mutex_);
  OnCoreStateLost();
  // The reply's state is not examined; IsCoreHalted tells whether the core has stopped again.
  Command(kCmdCoreCtrl, {kCoreStep}, "MCU_Step");
}

bool CICE::IsCoreHalted(bool* lockup) {
  std::lock_guard lock(mutex_);
  auto r = Command(kCmdCoreCtrl, {kCoreStatus}, "IsCoreHalted");
  if (r.size() < 8) throw CICEException(DebugProtocolError("IsCoreHalted"));
  uint32_t state = LoadU32(r.data());
  if (lockup) *lockup = (state & kCoreStateLockup) != 0;
  // Lockup is reported separately and does not by itself make this true, unlike in StopFrom.
  return (state & kCoreStateHalted) != 0;
}

void CICE::ReadCoreRegs(uint32_t count, const uint32_t* ids, uint32_t* values) {
  std::lock_guard lock(mutex_);
  for (uint32_t done = 0; done < count;) {
    uint32_t n = std::min(kCoreRegsMax, count - done);
    std::vector<uint8_t> args;
    PutU32(args, kCoreRegsRead);
    PutU32(args, n);
    for (uint32_t i = 0; i < n; ++i) PutU32(args, ids[done + i]);
    auto r = Command(kCmdCoreRegs, args, "ReadCoreRegs");
    // Values carry no ids and are matched by position, so the reply must have exactly one word per
    // register asked for.
    if (r.size() != 4u * n) throw CICEException(DebugProtocolError("ReadCoreRegs"));
    for (uint32_t i = 0; i < n; ++i) values[done + i] = LoadU32(r.data() + 4 * i);
    done += n;
  }
}

void CICE::WriteCoreRegs(uint32_t count, const uint32_t* ids, const uint32_t* values) {
  std::lock_guard lock(mutex_);
  // Registers go in batches of kCoreRegsMax; if a later batch fails, the earlier registers keep
  // their new values.
  for (uint32_t done = 0; done < count;) {
    uint32_t n = std::min(kCoreRegsMax, count - done);
    std::vector<uint8_t> args;
    PutU32(args, kCoreRegsWrite);
    PutU32(args, n);
    for (uint32_t i = 0; i < n; ++i) {
      PutU32(args, ids[done + i]);
      PutU32(args, values[done + i]);
    }
    Command(kCmdCoreRegs, args, "WriteCoreRegs");
    done += n;
  }
}

bool CICE::HasCoreCalls() {
  int gen = -1;
  try {
    // A port state that cannot be read leaves gen at -1 rather than failing the query.
    gen = Get_PortState();
  } catch (const CICEException&) {
  }
  // Qualified because the plain name would find this member, which takes no arguments.
  return proto::HasCoreCalls(gen, firmwareVersion_);
}

namespace {

// The reply must also cover the time the adapter waits for the core, which is the
// target's own time and not scaled with the link's reply time-out.
uint32_t ReplyTimeoutAfterWait(uint32_t waitMs) {
  // Scaling 100 yields the link's factor in percent, and the wait is divided by it in advance: at
  // 200, a wait of 1000 becomes 500, which the same scaling brings back to 1000.
  int64_t per100 = ScaledTimeout(100).count();
  uint64_t unscaled = per100 > 0 ? uint64_t(waitMs) * 100 / uint64_t(per100) : waitMs;
  return uint32_t(std::min<uint64_t>(CICE::kReplyTimeoutMs + unscaled, 0x7FFFFFFF));
}

CICE::CoreStop StopFrom(const uint8_t* words) {
  CICE::CoreStop s;
  uint32_t state = LoadU32(words);
  // A locked-up core counts as stopped too, so callers must check lockup to tell it from a normal
  // halt.
  s.stopped = (state & (kCoreStateHalted | kCoreStateLockup)) != 0;
  s.lockup = (state & kCoreStateLockup) != 0;
  s.r0 = LoadU32(words + 4);
  s.pc = LoadU32(words + 8);
  return s;
}

}  // namespace

CICE::CoreStop CICE::WaitCoreStop(uint32_t waitMs) {
  std::lock_guard lock(mutex_);
  // A longer wait is cut short, so a result that is not stopped may mean only that this limit ran
  // out. The mutex stays held throughout, blocking other threads' calls.
  waitMs = std::min(waitMs, kCoreWaitMaxMs);
  auto r = Command(kCmdCoreCtrl, {kCoreWait, waitMs}, "WaitCoreStop", ReplyTimeoutAfterWait(waitMs));
  if (r.size() < 16) throw CICEException(DebugProtocolError("WaitCoreStop"));
  uint8_t words[12];
  std::memcpy(words, r.data(), 4);
  std::memcpy(words + 4, r.data() + 8, 8);  // DHCSR between state and R0
  return StopFrom(words);
}

CICE::CoreCallResult CICE::CallCore(const CoreCall& call) {
  std::lock_guard lock(mutex_);
  if (call.ids.size() != call.values.size() || call.ids.size() > kCoreCallMaxRegs)
    throw CICEException(DebugProtocolError("CallCore"));
  const uint32_t waitMs = std::min(call.waitMs, kCoreWaitMaxMs);
  std::vector<uint8_t> args;
  // Six header words, then 8 bytes per register and the raw data: 3 registers and 10 bytes make 24
  // + 24 + 10 = 58.
  args.reserve(24 + 8 * call.ids.size() + call.bytes.size());
  for (uint32_t w :
       {call.flags, waitMs, call.expectPc, uint32_t(call.ids.size()), call.writeAddress, uint32_t(call.bytes.size())})
    PutU32(args, w);
  for (size_t i = 0; i < call.ids.size(); ++i) {
    PutU32(args, call.ids[i]);
    PutU32(args, call.values[i]);
  }
  args.insert(args.end(), call.bytes.begin(), call.bytes.end());
  // Done before sending: if the reply is lost after the bytes were written, no breakpoint is still
  // taken for planted there.
  if (call.bytes.size()) ForgetOverwrittenBreakPoints(call.writeAddress, uint32_t(call.bytes.size()), 0);
  OnCoreStateLost();
  // Each of the two flags allows a wait of up to waitMs, so with both set and 500 ms the reply
  // gets 1000 ms extra.
  uint32_t waits = ((call.flags & kCallWait) ? 1u : 0u) + ((call.flags & kCallAwait) ? 1u : 0u);
  auto r = Command(kCmdCoreCall, args, "CallCore", ReplyTimeoutAfterWait(waits * waitMs));
  if (r.size() != 28) throw CICEException(DebugProtocolError("CallCore"));
  CoreCallResult result;
  // The 28 bytes are the started word and two stops of 12 bytes, at offsets 4 and 16.
  result.started = LoadU32(r.data()) != 0;
  result.before = StopFrom(r.data() + 4);
  result.after = StopFrom(r.data() + 16);
  return result;
}

uint32_t CICE::ReadCoreReg(uint32_t id) {
  uint32_t v = 0;
  ReadCoreRegs(1, &id, &v);
  return v;
}

void CICE::WriteCoreReg(uint32_t id, uint32_t value) { WriteCoreRegs(1, &id, &value); }

uint32_t CICE::ReadCpuId() { return ReadMemWord(kCpuIdAddress); }

int CICE::GetCoreType() {
  // Drops the revision bits below the part number: 0x410FC241 gives 0xC24 and so type 3. An
  // unlisted part gives 0, while a failed read throws.
  switch ((ReadCpuId() >> 4) & 0xFFFu) {
    case 0xC20:
      return 1;
    case 0xC60:
      return 2;
    case 0xC24:
      return 3;
    case 0xC27:
      return 4;
    case 0xD20:
      return 5;
    case 0xD21:
      return 6;
    case 0xD22:
      return 7;
    case 0xD23:
      return 8;
    default:
      return 0;
  }
}

}  // namespace quillon::link
