#include "sim/target/arm_core.hpp"

#include <pthread.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <stdexcept>
#include <string>

namespace quillon::sim {

namespace {

// A slice is about this many instructions (counted per translated block), so a lost
// stop request costs one slice at most. Counting in the block hook is cheaper than
// the engine's own time-out, which starts a timer thread for every slice.
constexpr int64_t kSliceInstructions = 200000;
constexpr uint32_t kExceptionBreakpoint = 7;  // the engine's number for BKPT

struct MmioUser {
  CoreBus* bus;
  uint32_t base;
};

// Waking a thread that sleeps costs tens of microseconds on a virtual machine
// (its processor sleeps too): a thread that expects the other side soon polls
// a short while before it sleeps.
template <class Changed>
void PollBriefly(Changed changed, std::chrono::microseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!changed()) {
    if (std::chrono::steady_clock::now() >= until) return;
    // Yields rather than spins: the thread it waits for may have been woken
    // onto this very processor.
    std::this_thread::yield();
  }
}

// The next call usually follows within a few hundred microseconds of a stop
// (the host reads the result and sends the next piece).
constexpr std::chrono::microseconds kCorePoll{500};
// Most calls the host waits for are short (a key byte, a register): it polls
// a little before it sleeps.
constexpr std::chrono::microseconds kHostPoll{300};

// How long a halt waits, in host time, for a core thread that runs nothing.
constexpr std::chrono::milliseconds kHaltGiveUp{30'000};
// Blocks a core may start past a halt before it counts as not halting. One
// where the stop holds (the core stops at the first); a stop the engine drops
// once is asked again at the next. Far more than that is an engine that runs on.
constexpr uint64_t kBlocksPastHaltLimit = 1000;

uint64_t MmioRead(uc_engine*, uint64_t offset, unsigned size, void* user) {
  auto* u = static_cast<MmioUser*>(user);
  return u->bus->MmioRead(u->base + static_cast<uint32_t>(offset), size);
}

void MmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto* u = static_cast<MmioUser*>(user);
  u->bus->MmioWrite(u->base + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}

void HookInterrupt(uc_engine* uc, uint32_t intno, void* user) {
  auto* core = static_cast<ArmCore*>(user);
  if (intno == kExceptionBreakpoint)
    core->OnBreakpointInstruction();
  else
    core->OnFault();  // no exception model: an undefined instruction or a fault locks the core up
  uc_emu_stop(uc);
}

// Calls f(word, mask) for the words of bits [first, last).
template <class F>
void ForBitWords(uint64_t* bits, uint32_t first, uint32_t last, F f) {
  for (uint32_t i = first; i < last;) {
    const uint32_t low = i & 63, n = std::min<uint32_t>(64 - low, last - i);
    const uint64_t mask = (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << low;
    if (!f(bits[i >> 6], mask)) return;
    i += n;
  }
}

bool AnyBit(uint64_t* bits, uint32_t first, uint32_t last) {
  bool any = false;
  ForBitWords(bits, first, last, [&](uint64_t& word, uint64_t mask) { return !(any = (word & mask) != 0); });
  return any;
}

// A store of the core to a writable window, which the engine sees as read-only
// and so leaves to this hook: the bytes go to the window's memory (little-endian,
// as the core is), and a store over code that ran has its translations dropped.
bool HookRamStore(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
  const auto* w = static_cast<const ArmCore::RamWindow*>(user);
  const uint64_t offset = address - w->base;
  if (offset >= w->size || size <= 0) return false;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(size), w->size - offset));
  for (uint32_t i = 0; i < n; ++i) w->data[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  const auto at = static_cast<uint32_t>(offset);
  if (AnyBit(w->code, at / 2, (at + n + 1) / 2)) w->core->OnStoreToCode(*w, at, n);
  return true;
}

void HookCode(uc_engine*, uint64_t address, uint32_t, void* user) {
  static_cast<ArmCore*>(user)->OnCodeHook(static_cast<uint32_t>(address));
}

void HookBlock(uc_engine*, uint64_t address, uint32_t size, void* user) {
  static_cast<ArmCore*>(user)->OnBlock(static_cast<uint32_t>(address), size);
}

int ModelFor(CoreKind kind) {
  switch (kind) {
    case CoreKind::M0:
    case CoreKind::M0Plus:
      return UC_CPU_ARM_CORTEX_M0;
    case CoreKind::M4:
      return UC_CPU_ARM_CORTEX_M4;
    case CoreKind::M7:
      return UC_CPU_ARM_CORTEX_M7;
    // The mainline v8-M model runs baseline (M23) code, and M55/M85 code built without
    // the vector extension.
    default:
      return UC_CPU_ARM_CORTEX_M33;
  }
}

int RegFor(uint32_t id) {
  static const int kRegs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,   UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,
                              UC_ARM_REG_R5,  UC_ARM_REG_R6,   UC_ARM_REG_R7,  UC_ARM_REG_R8, UC_ARM_REG_R9,
                              UC_ARM_REG_R10, UC_ARM_REG_R11,  UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                              UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_MSP, UC_ARM_REG_PSP};
  return id < std::size(kRegs) ? kRegs[id] : -1;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

ArmCore::ArmCore(CoreKind kind, CoreBus& bus, const std::vector<CoreMapping>& memory, const std::vector<CoreMmio>& mmio,
                 bool deterministic, uint32_t cpuMHz)
    : bus_(bus), deterministic_(deterministic), cpuMHz_(cpuMHz ? cpuMHz : 1), start_(std::chrono::steady_clock::now()) {
  blockNs_.reset(new uint32_t[kBlockTimes]);
  for (uint32_t n = 0; n < kBlockTimes; ++n) blockNs_[n] = uint32_t(uint64_t(n) * 1000 / cpuMHz_);
  uc_engine* uc = nullptr;
  Check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), "uc_open");
  uc_ = uc;
  try {
    Check(uc_ctl_set_cpu_model(uc, ModelFor(kind)), "cpu model");
    ram_.reserve(memory.size());
    for (const auto& m : memory) {
      uint32_t prot = UC_PROT_READ | UC_PROT_EXEC | (m.writable ? UC_PROT_WRITE : 0);
      Check(uc_mem_map_ptr(uc, m.base, m.size, prot, m.data), "map memory");
      if (!m.writable) continue;
      RamWindow w{m.base, m.size, m.data, nullptr, this};
      for (const RamWindow& other : ram_)
        if (other.data == m.data && other.size == m.size) w.code = other.code;
      if (!w.code) {
        codeBits_.emplace_back(new uint64_t[(m.size / 2 + 63) / 64]());
        w.code = codeBits_.back().get();
      }
      ram_.push_back(w);
    }
    // Read-only to the engine, which then drops its own store after the hook made it
    // (ram_ does not grow from here on: the hooks keep pointers into it).
    for (RamWindow& w : ram_) {
      Check(uc_mem_protect(uc, w.base, w.size, UC_PROT_READ | UC_PROT_EXEC), "map memory");
      uc_hook h;
      Check(uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(HookRamStore), &w, w.base,
                        uint64_t{w.base} + w.size - 1),
            "hook");
    }
    for (const auto& w : mmio) {
      // The user records live as long as the engine; they are freed with the core.
      auto* user = new MmioUser{&bus_, w.base};
      mmioUsers_.push_back(user);
      Check(uc_mmio_map(uc, w.base, w.size, MmioRead, user, MmioWrite, user), "map peripherals");
    }
    uc_hook h;
    Check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(HookInterrupt), this, 1, 0), "hook");
    // Slices are counted in executed code in both modes (no timer thread per slice).
    Check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(HookBlock), this, 1, 0), "hook");
  } catch (...) {
    uc_close(uc);
    for (void* u : mmioUsers_) delete static_cast<MmioUser*>(u);
    throw;
  }
  thread_ = std::thread([this] { ThreadMain(); });
}

ArmCore::~ArmCore() {
  Quit();
  uc_close(uc_);
  for (void* u : mmioUsers_) delete static_cast<MmioUser*>(u);
}

void ArmCore::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    haltRequested_ = true;
    Ask();
  }
  CallAttention();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t ArmCore::NowNs() const {
  if (deterministic_) return coreNs_.load(std::memory_order_relaxed) + otherNs_.load(std::memory_order_relaxed);
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
}

uint64_t ArmCore::CpuNs() const {
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
      clock_gettime(clock, &ts) != 0)
    return 0;
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

void ArmCore::AdvanceTime(uint64_t ns) {
  if (!deterministic_) return;
  if (OnCoreThread())
    AddCoreTime(ns);
  else
    otherNs_.fetch_add(ns, std::memory_order_relaxed);
}

void ArmCore::AdvanceTimeTo(uint64_t ns) {
  if (!deterministic_) return;
  const uint64_t now = NowNs();
  if (ns > now) AdvanceTime(ns - now);
}

void ArmCore::OnBreakpointInstruction() { bpHit_ = true; }

void ArmCore::OnFault() { faultHit_ = true; }

void ArmCore::OnCodeHook(uint32_t address) {
  if (address == skipBreakpointAt_) {
    // Resuming from this very breakpoint: its instruction runs once.
    skipBreakpointAt_ = 0xFFFFFFFFu;
    return;
  }
  bpHit_ = true;
  uc_emu_stop(uc_);
}

void ArmCore::OnBlock(uint32_t address, uint32_t size) {
  auto markPage = [&](uint32_t at) {
    std::atomic<uint64_t>& word = codePages_[at >> (kCodePageBits + 6)];
    const uint64_t bit = uint64_t(1) << ((at >> kCodePageBits) & 63);
    if (!(word.load(std::memory_order_relaxed) & bit)) word.fetch_or(bit, std::memory_order_relaxed);
  };
  markPage(address);
  // A block may run on into the next page: its translation is that page's too.
  const uint32_t last = address + (size ? size - 1 : 0);
  if ((last ^ address) >> kCodePageBits) markPage(last);
  if (!ram_.empty()) MarkCode(address, size);
  uint32_t instructions = size / 2 ? size / 2 : 1;
  // The only place a running slice is cut short: on the core thread, at a block's
  // start, where the engine's program counter is exact.
  if (attention_.load(std::memory_order_acquire)) {
    if (haltRequested_.load(std::memory_order_relaxed)) blocksPastHalt_.fetch_add(1, std::memory_order_relaxed);
    // A block stopped for a store over code runs next from its fresh translation,
    // and counts then: the code's time is what it was when the engine dropped the
    // translation itself.
    if (codeStores_.empty()) {
      if (deterministic_) AddCoreTime(BlockNs(instructions));
      sliceBudget_ -= instructions;
    }
    uc_emu_stop(uc_);
    return;
  }
  if (deterministic_) AddCoreTime(BlockNs(instructions));
  sliceBudget_ -= instructions;
  if (sliceBudget_ <= 0) uc_emu_stop(uc_);
}

void ArmCore::MarkCode(uint32_t address, uint32_t size) {
  const uint64_t end = uint64_t{address} + std::max<uint32_t>(size, 2);
  for (RamWindow& w : ram_) {
    const uint64_t windowEnd = uint64_t{w.base} + w.size;
    if (end <= w.base || address >= windowEnd) continue;
    const auto lo = static_cast<uint32_t>(std::max<uint64_t>(address, w.base) - w.base);
    const auto hi = static_cast<uint32_t>(std::min(end, windowEnd) - w.base);
    ForBitWords(w.code, lo / 2, (hi + 1) / 2, [](uint64_t& word, uint64_t mask) {
      if ((word & mask) != mask) word |= mask;
      return true;
    });
  }
}

void ArmCore::ForgetCode(uint32_t address, uint32_t length) {
  const uint64_t end = uint64_t{address} + length;
  for (RamWindow& w : ram_) {
    const uint64_t windowEnd = uint64_t{w.base} + w.size;
    if (end <= w.base || address >= windowEnd) continue;
    const auto lo = static_cast<uint32_t>(std::max<uint64_t>(address, w.base) - w.base);
    const auto hi = static_cast<uint32_t>(std::min(end, windowEnd) - w.base);
    ForBitWords(w.code, lo / 2, (hi + 1) / 2, [](uint64_t& word, uint64_t mask) {
      word &= ~mask;
      return true;
    });
  }
}

void ArmCore::OnStoreToCode(const RamWindow& window, uint32_t offset, uint32_t length) {
  // The code that stores over code usually goes on to the next word of it (a copy
  // loop): the whole run of code around the store goes at once, so that the loop
  // stops once rather than at every word.
  auto marked = [&](uint32_t halfword) { return (window.code[halfword >> 6] >> (halfword & 63)) & 1u; };
  uint32_t first = offset / 2, last = (offset + length + 1) / 2;
  while (first > 0 && marked(first - 1)) --first;
  while (last < window.size / 2 && marked(last)) ++last;
  codeStores_.push_back({window.data, first * 2, (last - first) * 2});
  // Dropped before the next block runs, as the engine would have done itself.
  CallAttention();
}

void ArmCore::ThreadMain() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!quit_ && request_ == Request::None) {
      const uint64_t seen = asked_.load(std::memory_order_acquire);
      lock.unlock();
      PollBriefly([&] { return asked_.load(std::memory_order_acquire) != seen; }, kCorePoll);
      lock.lock();
    }
    cv_.wait(lock, [&] { return quit_ || request_ != Request::None; });
    if (quit_) break;
    Request r = request_;
    if (r == Request::Run && haltRequested_) {
      request_ = Request::None;
      haltRequested_ = false;
      halted_ = true;
      stops_.fetch_add(1, std::memory_order_release);
      cv_.notify_all();
      continue;
    }
    busy_ = true;
    // Requests made from here on call attention again; those made before are
    // served by ApplyPending and the checks after the slice.
    attention_.store(false, std::memory_order_release);
    lock.unlock();
    ApplyPending();
    bpHit_ = false;
    faultHit_ = false;
    const auto sliceStart = std::chrono::steady_clock::now();
    uc_err err = static_cast<uc_err>(RunSlice(r == Request::Step));
    busyNs_.fetch_add(
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - sliceStart)
                     .count()),
        std::memory_order_relaxed);
    lock.lock();
    busy_ = false;
    ++slices_;
    bool fault = err != UC_ERR_OK || faultHit_;
    if (resetFromCode_.exchange(false) && resetHook_) {
      lock.unlock();
      ResetPlan plan = resetHook_();
      lock.lock();
      WriteResetRegisters(plan.sp, plan.pc);
      if (plan.halt || haltRequested_) {
        request_ = Request::None;
        haltRequested_ = false;
        halted_ = true;
        cv_.notify_all();
      }
    } else if (fault) {
      // Lock-up: the core stopped executing but is not halted by the debugger.
      lockup_ = true;
      request_ = Request::None;
      halted_ = false;
      haltRequested_ = false;
      cv_.notify_all();
    } else if (r == Request::Step || bpHit_ || haltRequested_) {
      request_ = Request::None;
      haltRequested_ = false;
      halted_ = true;
      cv_.notify_all();
    }
    if (request_ == Request::None) stops_.fetch_add(1, std::memory_order_release);
  }
  busy_ = false;
}

void ArmCore::ApplyPending() {
  std::vector<std::pair<uint32_t, uint32_t>> dirty;
  std::vector<uint32_t> bps;
  bool bpsChanged;
  {
    std::lock_guard lock(mutex_);
    dirty.swap(dirty_);
    bps = breakpoints_;
    bpsChanged = breakpointsChanged_;
    breakpointsChanged_ = false;
  }
  if (bpsChanged) {
    for (uint64_t h : bpHooks_) uc_hook_del(uc_, static_cast<uc_hook>(h));
    bpHooks_.clear();
    for (uint32_t a : bps) {
      uc_hook h;
      if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(HookCode), this, a, a) == UC_ERR_OK)
        bpHooks_.push_back(h);
    }
    // Code translated before knows nothing of added or removed hooks: drop the
    // translations around old and new breakpoint addresses (a whole flush is slow).
    for (uint32_t a : hookedAddresses_) dirty.emplace_back(a, 2);
    for (uint32_t a : bps) dirty.emplace_back(a, 2);
    hookedAddresses_ = bps;
  }
  for (const CodeStore& c : codeStores_)
    for (const RamWindow& w : ram_)
      if (w.data == c.data) dirty.emplace_back(w.base + c.offset, c.length);
  codeStores_.clear();
  // Only pages code ran from hold translations to drop. Whatever was translated
  // from the range is gone then: its code bits start afresh.
  for (auto [a, len] : dirty) {
    if (HasRunCode(a, len)) uc_ctl_remove_cache(uc_, a, static_cast<uint64_t>(a) + len);
    ForgetCode(a, len);
  }
}

int ArmCore::RunSlice(bool step) {
  uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  sliceBudget_ = kSliceInstructions;
  uint64_t timeout = 0;
  uc_err err = uc_emu_start(uc_, pc | 1u, 0xFFFFFFFFu, timeout, step ? 1 : 0);
  if (step && deterministic_) AddCoreTime(1000 / cpuMHz_);
  return err;
}

bool ArmCore::WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto idle = [&] { return request_ == Request::None && !busy_; };
  if (idle()) return true;
  const uint64_t seen = stops_.load(std::memory_order_acquire);
  lock.unlock();
  PollBriefly([&] { return stops_.load(std::memory_order_acquire) != seen; },
              std::min<std::chrono::microseconds>(kHostPoll, timeout));
  lock.lock();
  return cv_.wait_until(lock, deadline, idle);
}

bool ArmCore::Halt(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (request_ == Request::None && !busy_) {
    halted_ = true;
    return true;
  }
  const uint64_t pastBefore = blocksPastHalt_.load(std::memory_order_relaxed);
  haltRequested_ = true;
  CallAttention();
  cv_.notify_all();
  // The core thread stops at the start of the next block it runs, as a real
  // core halts within a few cycles: it never runs code past the request. Until
  // it gets there its thread may not run at all (a host busy with other
  // programs), or spend its processor time outside the code (a peripheral's
  // model, the work pending before a slice, the system's own work for the
  // thread): neither is a core that does not halt, and neither the host's
  // time nor the thread's processor time tells them apart from one. The
  // blocks it starts past the request do. A thread that never gets there (stuck
  // outside the engine, or an engine that runs on without reporting a block) is
  // given up on after kHaltGiveUp of host time.
  const auto asked = std::chrono::steady_clock::now();
  const uint64_t cpuAsked = CpuNs();
  const auto giveUp = asked + std::max(kHaltGiveUp, std::chrono::milliseconds(timeoutMs));
  while (!WaitIdle(lock, std::chrono::milliseconds(timeoutMs))) {
    const uint64_t past = blocksPastHalt_.load(std::memory_order_relaxed) - pastBefore;
    const auto now = std::chrono::steady_clock::now();
    if (past > kBlocksPastHaltLimit || now >= giveUp) {
      // The adapter only reports that the target did not stop; which of the two
      // cases it was is for whoever reads the simulator's log.
      std::fprintf(stderr,
                   "simulated core: no halt after %llu blocks past the request, %lld ms of host time and %llu ms "
                   "of the core thread's processor time\n",
                   static_cast<unsigned long long>(past),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - asked).count()),
                   static_cast<unsigned long long>((CpuNs() - cpuAsked) / 1'000'000u));
      return false;
    }
  }
  halted_ = true;
  return true;
}

bool ArmCore::WaitStopped(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return WaitIdle(lock, std::chrono::milliseconds(timeoutMs));
}

void ArmCore::Run() {
  std::lock_guard lock(mutex_);
  if (request_ != Request::None || busy_) return;
  uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  skipBreakpointAt_ = 0xFFFFFFFFu;
  for (uint32_t a : breakpoints_)
    if (a == (pc & ~1u)) skipBreakpointAt_ = a;
  haltRequested_ = false;
  halted_ = false;
  request_ = Request::Run;
  Ask();
  cv_.notify_all();
}

bool ArmCore::Step() {
  std::unique_lock lock(mutex_);
  if (request_ != Request::None || busy_) return false;
  uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  skipBreakpointAt_ = pc & ~1u;
  halted_ = false;
  request_ = Request::Step;
  Ask();
  cv_.notify_all();
  while (!WaitIdle(lock, std::chrono::hours(1))) {
  }
  skipBreakpointAt_ = 0xFFFFFFFFu;
  return true;
}

bool ArmCore::ReadReg(uint32_t id, uint32_t* value) {
  std::lock_guard lock(mutex_);
  int reg = RegFor(id);
  if (reg < 0 || request_ != Request::None || busy_) return false;
  uint32_t v = 0;
  if (uc_reg_read(uc_, reg, &v) != UC_ERR_OK) return false;
  if (id == 15) v &= ~1u;
  *value = v;
  return true;
}

bool ArmCore::WriteReg(uint32_t id, uint32_t value) {
  std::lock_guard lock(mutex_);
  int reg = RegFor(id);
  if (reg < 0 || request_ != Request::None || busy_) return false;
  // The core stays in Thumb state whatever bit 0 of a new PC says.
  if (id == 15) value |= 1u;
  if (id == 15 || id == 13) lockup_ = false;
  return uc_reg_write(uc_, reg, &value) == UC_ERR_OK;
}

void ArmCore::WriteResetRegisters(uint32_t sp, uint32_t pc) {
  uint32_t zero = 0;
  for (uint32_t id = 0; id <= 12; ++id) uc_reg_write(uc_, RegFor(id), &zero);
  uint32_t lr = 0xFFFFFFFFu, xpsr = 0x01000000u, pcThumb = pc | 1u;
  uc_reg_write(uc_, UC_ARM_REG_PSP, &zero);
  uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
  uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
  uc_reg_write(uc_, UC_ARM_REG_PC, &pcThumb);
  lockup_ = false;
}

void ArmCore::Reset(uint32_t sp, uint32_t pc, bool run) {
  // The engine's registers are the core thread's while it runs: a core that
  // would not stop keeps running as it was.
  if (!Halt(2000)) return;
  {
    std::lock_guard lock(mutex_);
    WriteResetRegisters(sp, pc);
  }
  if (run) Run();
}

void ArmCore::RequestResetFromCode() {
  resetFromCode_ = true;
  CallAttention();
}

void ArmCore::SetBreakpoints(const std::vector<uint32_t>& addresses) {
  std::lock_guard lock(mutex_);
  if (addresses == breakpoints_) return;
  breakpoints_ = addresses;
  breakpointsChanged_ = true;
  if (busy_) CallAttention();
}

bool ArmCore::HasRunCode(uint32_t address, uint32_t length) const {
  if (length == 0) return false;
  uint64_t last = (static_cast<uint64_t>(address) + length - 1) >> kCodePageBits;
  for (uint64_t page = address >> kCodePageBits; page <= last; ++page)
    if (codePages_[page >> 6].load(std::memory_order_relaxed) & (uint64_t(1) << (page & 63))) return true;
  return false;
}

void ArmCore::InvalidateCode(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!dirty_.empty() && static_cast<uint64_t>(dirty_.back().first) + dirty_.back().second == address)
    dirty_.back().second += length;
  else
    dirty_.emplace_back(address, length);
  // A running core drops stale translations before its next block; a change where no
  // code ever ran (the data the debugger uploads) leaves it running. Changes the
  // running code makes itself (flash programmed through the controller) take effect
  // from its next slice, as before.
  if (busy_ && !OnCoreThread() && HasRunCode(address, length)) CallAttention();
}

}  // namespace quillon::sim
