#pragma once
// The target's ARM core, executed by the Unicorn engine on a thread of its own. The
// debugger side (adapter thread) halts, resumes, steps and reads registers; the
// core thread runs in slices.
//
// The engine cannot be stopped safely from another thread (a stop that lands in the
// middle of a translated block can make an instruction run twice). So no other
// thread ever stops it: a request (halt, changed code, breakpoints, quit) raises
// attention_, and the core thread itself ends the slice at the start of its next
// block, then serves the request between slices. Other threads touch the engine
// only under mutex_ while the core thread is outside it (registers of a halted core).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/target/chip_profile.hpp"

struct uc_struct;

namespace quillon::sim {

// Peripheral accesses of the running code land here (called on the core thread).
class CoreBus {
 public:
  virtual ~CoreBus() = default;
  virtual uint32_t MmioRead(uint32_t address, unsigned size) = 0;
  virtual void MmioWrite(uint32_t address, unsigned size, uint32_t value) = 0;
};

struct CoreMapping {
  uint32_t base = 0;
  uint32_t size = 0;  // multiple of 4 KiB
  uint8_t* data = nullptr;
  bool writable = true;
};

struct CoreMmio {
  uint32_t base = 0;
  uint32_t size = 0;
};

class ArmCore {
 public:
  // deterministic: time is virtual (instructions at cpuMHz, plus what AdvanceTime adds);
  // otherwise it is host time. Slices are counted in instructions either way.
  ArmCore(CoreKind kind, CoreBus& bus, const std::vector<CoreMapping>& memory, const std::vector<CoreMmio>& mmio,
          bool deterministic, uint32_t cpuMHz);
  ~ArmCore();
  ArmCore(const ArmCore&) = delete;
  ArmCore& operator=(const ArmCore&) = delete;

  // Ends the core thread for good: no bus access comes after it. The owner
  // calls it before it takes itself apart, while the bus is still whole.
  void Quit();
  // Stops the core at its next instruction boundary. False when the core is
  // seen running many blocks of code past the request (the engine does not
  // stop), or when it has not stopped after kHaltGiveUp of host time (its
  // thread stuck outside the engine); either is told on stderr. A core thread
  // that merely has not run yet is waited for: host load alone never makes a
  // halt fail. timeoutMs is how often the wait looks again.
  bool Halt(int timeoutMs = 1000);
  void Run();
  // One instruction; only from the halted state.
  bool Step();
  bool IsHalted() const { return halted_.load(); }
  // Waits until the core stops by itself (halted or locked up); false after timeoutMs.
  bool WaitStopped(int timeoutMs);
  bool IsLockedUp() const { return lockup_.load(); }

  // Core registers by register-selector number; only while halted.
  bool ReadReg(uint32_t id, uint32_t* value);
  bool WriteReg(uint32_t id, uint32_t value);

  // The core's reset: registers from the vector table words given, then halt or run.
  void Reset(uint32_t sp, uint32_t pc, bool run);

  // A reset asked for by the running code itself (AIRCR, reset register): carried out
  // by the core thread once the current instruction is done. The hook gives the
  // stack pointer, the entry and whether the core halts at the reset vector.
  struct ResetPlan {
    uint32_t sp = 0;
    uint32_t pc = 0;
    bool halt = false;
  };
  void SetResetHook(std::function<ResetPlan()> hook) { resetHook_ = std::move(hook); }
  void RequestResetFromCode();
  bool OnCoreThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Addresses that halt the core before their instruction runs (the breakpoint unit).
  void SetBreakpoints(const std::vector<uint32_t>& addresses);
  // Code bytes changed behind the engine's back (flash programmed, RAM written by the
  // debugger): translated code of that range is dropped before the next block runs.
  void InvalidateCode(uint32_t address, uint32_t length);

  // Nanoseconds since the core was made: virtual in deterministic mode.
  uint64_t NowNs() const;
  // Lets virtual time pass (debug accesses take time too); no effect in real time.
  void AdvanceTime(uint64_t ns);
  // Lets virtual time pass up to ns (nothing when it is already later); no effect in
  // real time. The core waiting on a busy peripheral skips the wait this way.
  void AdvanceTimeTo(uint64_t ns);
  bool Deterministic() const { return deterministic_; }
  uint64_t ExecutedSlices() const { return slices_.load(); }
  // Host nanoseconds the core thread has spent running code (inside the engine).
  uint64_t BusyNs() const { return busyNs_.load(std::memory_order_relaxed); }
  // The processor time of the core thread so far (the engine, its hooks and the
  // peripherals the code reaches): unlike BusyNs, unaffected by other programs
  // taking the processor meanwhile. 0 where the system does not tell.
  uint64_t CpuNs() const;

  // A writable window of memory as the core sees it. The engine would look for
  // translated code at every store the core makes to its RAM, and in doing so
  // allocates and frees a small tree per store, whether the page holds code or
  // not. So the engine is given the window read-only, drops its own store, and
  // the store is made here instead (a hook), where the check against the code
  // that ran is a bit test.
  struct RamWindow {
    uint32_t base = 0;
    uint32_t size = 0;
    uint8_t* data = nullptr;
    // One bit per halfword that a block of code ran from (core thread only);
    // windows that show the same bytes at two addresses share it.
    uint64_t* code = nullptr;
    ArmCore* core = nullptr;
  };

  // Called from inside the engine's hooks.
  void OnStoreToCode(const RamWindow& window, uint32_t offset, uint32_t length);
  void OnBreakpointInstruction();
  void OnCodeHook(uint32_t address);
  void OnBlock(uint32_t address, uint32_t size);
  void OnFault();

 private:
  enum class Request { None, Run, Step };
  void ThreadMain();
  void ApplyPending();      // core thread, engine idle
  int RunSlice(bool step);  // the engine's result
  // Asks the core thread to end its slice at the next block (any thread).
  void CallAttention() { attention_.store(true, std::memory_order_release); }

  uc_struct* uc_ = nullptr;
  CoreBus& bus_;
  bool deterministic_;
  uint32_t cpuMHz_;
  std::chrono::steady_clock::time_point start_;
  // Virtual time in two parts: what the core thread lets pass (its instructions and
  // peripheral waits), written by that thread alone, so counting a block costs a
  // plain store instead of a locked add; and what the other threads add (debug
  // accesses). Now is their sum.
  std::atomic<uint64_t> coreNs_{0};
  std::atomic<uint64_t> otherNs_{0};
  void AddCoreTime(uint64_t ns) {
    coreNs_.store(coreNs_.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
  }
  int64_t sliceBudget_ = 0;  // instructions left in this slice
  // The virtual time of a block of n instructions (n * 1000 / cpuMHz, rounded down
  // as before), looked up for the usual block sizes: a division at every block
  // was a noticeable part of the core's time.
  static constexpr uint32_t kBlockTimes = 256;
  std::unique_ptr<uint32_t[]> blockNs_;
  uint64_t BlockNs(uint32_t instructions) const {
    return instructions < kBlockTimes ? blockNs_[instructions] : uint64_t(instructions) * 1000 / cpuMHz_;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Request request_ = Request::None;
  // Counts the requests made (under mutex_): the idle core thread polls it
  // before it sleeps.
  std::atomic<uint64_t> asked_{0};
  void Ask() { asked_.fetch_add(1, std::memory_order_release); }
  // Counts the core's stops (under mutex_): a thread waiting for one polls it
  // before it sleeps.
  std::atomic<uint64_t> stops_{0};
  // Waits (lock held) until the core thread is idle; false after timeout.
  bool WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
  bool busy_ = false;  // the core thread is inside the engine
  bool quit_ = false;
  std::atomic<bool> halted_{true};
  std::atomic<bool> lockup_{false};
  std::atomic<bool> haltRequested_{false};
  std::atomic<bool> faultHit_{false};
  std::atomic<bool> bpHit_{false};
  std::atomic<bool> attention_{false};  // the core thread ends its slice at the next block
  // Blocks the core thread has started while a halt was pending. The core
  // stops at the first of them, so this grows only where the engine runs on
  // past a stop: the sign that a core does not halt.
  std::atomic<uint64_t> blocksPastHalt_{0};
  // One bit per 1 KiB page that code has run from (set by the core thread): the
  // engine's own translation page, so the debugger's writes next to the code's page
  // (the runner's buffer) drop no translations.
  static constexpr unsigned kCodePageBits = 10;
  std::unique_ptr<std::atomic<uint64_t>[]> codePages_ { new std::atomic<uint64_t>[ 1u << (32 - kCodePageBits - 6) ]() };
  bool HasRunCode(uint32_t address, uint32_t length) const;
  // The writable windows and their code bits (one set per distinct bytes).
  std::vector<RamWindow> ram_;
  std::vector<std::unique_ptr<uint64_t[]>> codeBits_;
  void MarkCode(uint32_t address, uint32_t size);
  void ForgetCode(uint32_t address, uint32_t length);
  // Stores the running code made into its own code (core thread only): as
  // (bytes, offset, length), dropped from the translations before the next block.
  struct CodeStore {
    const uint8_t* data;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<CodeStore> codeStores_;
  std::atomic<uint64_t> slices_{0};
  std::atomic<uint64_t> busyNs_{0};

  // Pending work for the engine, guarded by mutex_.
  std::vector<std::pair<uint32_t, uint32_t>> dirty_;
  std::vector<uint32_t> breakpoints_;
  bool breakpointsChanged_ = false;
  std::vector<uint64_t> bpHooks_;
  std::vector<uint32_t> hookedAddresses_;  // core thread only
  uint32_t skipBreakpointAt_ = 0xFFFFFFFFu;
  bool firstInstruction_ = false;

  std::vector<void*> mmioUsers_;
  std::function<ResetPlan()> resetHook_;
  std::atomic<bool> resetFromCode_{false};
  void WriteResetRegisters(uint32_t sp, uint32_t pc);
  std::thread thread_;
};

}  // namespace quillon::sim
