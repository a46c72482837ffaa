#pragma once
// What the Cortex-M debug classes add to the adapter layer: a reset keeps the
// breakpoint units and the caches in step with the chip, and the cached cores keep
// what they read until the core runs or resets.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "link/cice.hpp"

namespace quillon::link {

template <class Base>
class CortexMCore : public Base {
 public:
  void MCU_RESET(int method, int type, int value, int extra) override {
    std::lock_guard lock(this->mutex_);
    this->OnCoreStateLost();
    Base::MCU_RESET(method, type, value, extra);
    this->OnCoreStateLost();
    // A reset that leaves the core halted for the debugger clears the breakpoint
    // and watchpoint units; value 1 keeps what the caller planted.
    if (type == 0 && value != 1) {
      try {
        this->InitBreakPointUnits();
      } catch (const CICEException&) {
        // The reset itself went through; a chip that refuses the debug unit now
        // tells the caller on its next access.
      }
    }
  }
};

template <class Core>
class CachedCore : public Core {
 public:
  // A second open of an object whose adapter is still there does nothing
  // (ports another object of the process holds open are not this one's).
  void Open(int showMessage = 0) override {
    std::lock_guard lock(this->mutex_);
    if (this->HasSelectedAdapter() && this->IsOpen()) return;
    Core::Open(showMessage);
    this->OnCoreStateLost();
  }

  uint32_t ReadCpuId() override {
    std::lock_guard lock(this->mutex_);
    if (!cpuIdValid_) {
      cpuId_ = Core::ReadCpuId();
      cpuIdValid_ = true;
    }
    return cpuId_;
  }

  void ReadCoreRegs(uint32_t count, const uint32_t* ids, uint32_t* values) override {
    std::lock_guard lock(this->mutex_);
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < count; ++i)
      if (!registers_.count(ids[i])) missing.push_back(ids[i]);
    if (!missing.empty()) {
      std::vector<uint32_t> got(missing.size());
      Core::ReadCoreRegs(static_cast<uint32_t>(missing.size()), missing.data(), got.data());
      for (size_t i = 0; i < missing.size(); ++i) registers_[missing[i]] = got[i];
    }
    for (uint32_t i = 0; i < count; ++i) values[i] = registers_[ids[i]];
  }

  void WriteCoreRegs(uint32_t count, const uint32_t* ids, const uint32_t* values) override {
    std::lock_guard lock(this->mutex_);
    try {
      Core::WriteCoreRegs(count, ids, values);
    } catch (...) {
      registers_.clear();
      throw;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // The core keeps the Thumb bit of the program counter to itself.
      registers_[ids[i]] = ids[i] == proto::kRegPC ? (values[i] & ~1u) : values[i];
    }
    // The stack pointer and its banked copies are one register seen three ways.
    if (HasStackRegister(count, ids)) {
      registers_.erase(proto::kRegSP);
      registers_.erase(proto::kRegMSP);
      registers_.erase(proto::kRegPSP);
    }
  }

  // Number of registers the cache holds now (tests).
  size_t CachedRegisterCount() const {
    std::lock_guard lock(this->mutex_);
    return registers_.size();
  }

 protected:
  void OnCoreStateLost() override {
    registers_.clear();
    cpuIdValid_ = false;
    Core::OnCoreStateLost();
  }

 private:
  static bool HasStackRegister(uint32_t count, const uint32_t* ids) {
    for (uint32_t i = 0; i < count; ++i)
      if (ids[i] == proto::kRegSP || ids[i] == proto::kRegMSP || ids[i] == proto::kRegPSP) return true;
    return false;
  }
  std::map<uint32_t, uint32_t> registers_;
  uint32_t cpuId_ = 0;
  bool cpuIdValid_ = false;
};

}  // namespace quillon::link
