#pragma once
// The on-chip flash controller ("ISP") drivers. One object per operation, made on
// the stack over a family target object: the constructor unlocks and enables the
// controller, the destructor waits for it and switches it off again. The family
// drivers differ only in where the controller sits and in their texts.
#include <cstdint>
#include <exception>

#include "drivers/poll.hpp"
#include "link/cice_exception.hpp"
#include "target/include/isp_regs.h"

namespace quillon::drivers {

inline constexpr const char* kTextCannotEnable = "Cannot enable target flash.";
inline constexpr const char* kTextCommandFailed = "Executing a flash command, but return failed.";
inline constexpr const char* kTextCannotExecute = "Can not execute flash command.";
inline constexpr const char* kTextTimeout = "Flash operation time-out.";
inline constexpr uint32_t kIspDefaultTimeoutMs = 8000;

struct IspParams {
  uint32_t controllerBase = 0x4000C000u;
  uint32_t statusOffset = ISP_REG_STS_DEFAULT;
  uint32_t enableBits = ISPCTL_ENABLE_SECURE;
  const char* failText = kTextCommandFailed;
  bool clockOn = true;  // ask the family to clock the controller first
  bool alwaysThrowOnFail = false;
};

template <class ICE>
class CFlash_Isp {
 public:
  CFlash_Isp(ICE* ice, const IspParams& p) : ice_(ice), p_(p) {
    if (p_.clockOn) ice_->ProbeClockController();
    ice_->UnlockRegisters();
    if (p_.clockOn) {
      ice_->EnableIspClock(true);
      ice_->EnableExtraFlashClock();
    }
    // Protected bits ignore writes while the registers are locked: only a read shows
    // whether the enable took.
    ice_->WriteMemWord(Reg(ISP_REG_CTL), p_.enableBits, false, nullptr, nullptr, ~p_.enableBits);
    if ((ice_->ReadMemWord(Reg(ISP_REG_CTL), false) & p_.enableBits) != p_.enableBits)
      throw CICEException(kTextCannotEnable, 0);
  }
  CFlash_Isp(const CFlash_Isp&) = delete;
  CFlash_Isp& operator=(const CFlash_Isp&) = delete;

  virtual ~CFlash_Isp() {
    // A controller that did not finish in time is left as it is: waiting for
    // it again would only cost the time-out once more.
    if (timedOut_) return;
    try {
      ice_->UnlockRegisters();
      WaitIspDone(kIspDefaultTimeoutMs);
      ice_->WriteMemWord(Reg(ISP_REG_CTL), 0, false, nullptr, nullptr, ~ISPCTL_ISPEN);
    } catch (...) {
      // Leaving the controller on is harmless; the next operation enables it again.
    }
  }

  uint32_t ControllerBase() const { return p_.controllerBase; }

  // Waits until the controller is idle; throws "Flash operation time-out." otherwise.
  // Once the controller has not finished in time, it is not waited for again:
  // a chip that does not answer costs one time-out, and every later command
  // on the object fails at once with the same text.
  void WaitIspDone(uint32_t timeoutMs) {
    if (!timedOut_ && PollFor([&] { return ice_->ReadMemWord(Reg(ISP_REG_TRG), false); },
                              [](uint32_t v) { return (v & ISPTRG_GO) == 0; }, timeoutMs))
      return;
    timedOut_ = true;
    throw CICEException(kTextTimeout, 0);
  }

  // Runs one command and returns its data word (also stored through out). On the
  // fail flag the flag is cleared and, when throwOnFail (or the driver always
  // throws), the failure text is thrown; otherwise 0 comes back and
  // LastCommandFailed() tells.
  uint32_t IspCommand(uint32_t cmd, uint32_t addr, const uint32_t* data = nullptr, uint32_t* out = nullptr,
                      uint32_t timeoutMs = kIspDefaultTimeoutMs, bool throwOnFail = true) {
    lastFailed_ = false;
    WaitIspDone(timeoutMs);
    uint32_t addrs[4], values[4], masks[4] = {0, 0, 0, 0}, after[4], before[4];
    uint32_t n = 0;
    auto put = [&](uint32_t reg, uint32_t v) {
      addrs[n] = Reg(reg);
      values[n] = v;
      ++n;
    };
    put(ISP_REG_CMD, cmd);
    put(ISP_REG_ADDR, addr);
    if (data) put(ISP_REG_DAT, *data);
    put(ISP_REG_TRG, ISPTRG_GO);
    ice_->AccessMemWords(n, addrs, values, masks, after, before);
    WaitIspDone(timeoutMs);
    uint32_t ctl = ice_->ReadMemWord(Reg(ISP_REG_CTL), false);
    if (ctl & ISPCTL_ISPFF) {
      ice_->WriteMemWord(Reg(ISP_REG_CTL), ctl, false, nullptr, nullptr, 0);
      lastFailed_ = true;
      if (throwOnFail || p_.alwaysThrowOnFail) throw CICEException(p_.failText, 0);
      return 0;
    }
    const uint32_t v = ice_->ReadMemWord(Reg(ISP_REG_DAT), false);
    if (out) *out = v;
    return v;
  }
  bool LastCommandFailed() const { return lastFailed_; }

  uint32_t ReadDeviceId() { return IspCommand(ISP_CMD_READ_DID, 0); }
  uint32_t ReadPDID() { return ReadDeviceId(); }
  uint32_t ReadWord(uint32_t addr) { return IspCommand(ISP_CMD_READ, addr); }
  void ReadUniqueId(uint32_t uid[3]) {
    for (uint32_t i = 0; i < 3; ++i) IspCommand(ISP_CMD_READ_UID, 4 * i, nullptr, &uid[i]);
  }
  void ReadUniqueCustomerId(uint32_t ucid[4]) {
    for (uint32_t i = 0; i < 4; ++i) IspCommand(ISP_CMD_READ_UID, 0x10 + 4 * i, nullptr, &ucid[i]);
  }
  void ReadUID(uint32_t uid[3]) { ReadUniqueId(uid); }
  void ReadUCID(uint32_t ucid[4]) { ReadUniqueCustomerId(ucid); }

  // The controller's checksum of [start, start + size).
  uint32_t CalcChecksum(uint32_t start, uint32_t size) {
    IspCommand(ISP_CMD_RUN_CKS, start, &size);
    return IspCommand(ISP_CMD_READ_CKS, start);
  }

  // Blank check of [addr, addr + size): true when every byte reads 0xFF.
  bool IsAllOne(uint32_t addr, uint32_t size) {
    IspCommand(ISP_CMD_ALL_ONE, addr, &size);
    return (ice_->ReadMemWord(Reg(p_.statusOffset), false) & ISPSTS_ALLONE) != 0;
  }

 protected:
  uint32_t Reg(uint32_t offset) const { return p_.controllerBase + offset; }
  ICE* ice_;
  IspParams p_;
  bool lastFailed_ = false;
  bool timedOut_ = false;
};

// ---- the family drivers

template <class ICE>
class CFlash_Tavrel : public CFlash_Isp<ICE> {
 public:
  CFlash_Tavrel(ICE* ice, uint32_t peripheralBase = 0x40000000u, uint32_t controllerOffset = 0xC000u,
                uint32_t statusOffset = ISP_REG_STS_DEFAULT)
      : CFlash_Isp<ICE>(ice, {peripheralBase + controllerOffset, statusOffset}) {}
};

template <class ICE>
class CFlash_Vizmar : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Vizmar(ICE* ice) : CFlash_Isp<ICE>(ice, {0x4000C000u, ISP_REG_STS_ALT}) {}
};

template <class ICE>
class CFlash_Axmoor : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Axmoor(ICE* ice, bool peripheralsAt0x40000000 = false)
      : CFlash_Isp<ICE>(ice, {peripheralsAt0x40000000 ? 0x4000C000u : 0x5000C000u}) {}
};

template <class ICE>
class CFlash_Bexlorn : public CFlash_Axmoor<ICE> {
 public:
  explicit CFlash_Bexlorn(ICE* ice) : CFlash_Axmoor<ICE>(ice, false) {}
};

template <class ICE>
class CFlash_Ryxvol : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Ryxvol(ICE* ice) : CFlash_Isp<ICE>(ice, {0x5000C000u}) {}
};

template <class ICE>
class CFlash_Wexlor : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Wexlor(ICE* ice)
      : CFlash_Isp<ICE>(ice, {0x5000C000u, ISP_REG_STS_DEFAULT, ISPCTL_ENABLE_SECURE, kTextCannotExecute}) {}
};

template <class ICE>
class CFlash_Rexmol : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Rexmol(ICE* ice) : CFlash_Isp<ICE>(ice, {0x5000C000u}) {}
};

template <class ICE>
class CFlash_Balqor : public CFlash_Isp<ICE> {
 public:
  CFlash_Balqor(ICE* ice, bool peripheralFlag) : CFlash_Isp<ICE>(ice, {peripheralFlag ? 0x4000C000u : 0x5000C000u}) {}
};

// Fixed 8000 ms waits; a failed command always throws.
template <class ICE>
class CFlash_Azkelor : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Azkelor(ICE* ice)
      : CFlash_Isp<ICE>(ice, {0x5000C000u, ISP_REG_STS_DEFAULT, ISPCTL_ENABLE_SECURE, kTextCommandFailed, true, true}) {
  }
  uint32_t IspCommand(uint32_t cmd, uint32_t addr, const uint32_t* data = nullptr, uint32_t* out = nullptr) {
    return CFlash_Isp<ICE>::IspCommand(cmd, addr, data, out, kIspDefaultTimeoutMs, true);
  }
};

template <class ICE>
class CFlash_Tazren_Fozrel : public CFlash_Azkelor<ICE> {
 public:
  explicit CFlash_Tazren_Fozrel(ICE* ice) : CFlash_Azkelor<ICE>(ice) {}
};

// Drivers of chips with a secure and a non-secure view of the controller.
inline IspParams SecureViewParams(uint32_t base, bool secure) {
  return {base + (secure ? 0u : 0x10000000u), ISP_REG_STS_DEFAULT, secure ? ISPCTL_ENABLE_SECURE : ISPCTL_ENABLE_NS};
}

template <class ICE>
class CFlash_Jozrek : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Jozrek(ICE* ice, bool secure = true) : CFlash_Isp<ICE>(ice, SecureViewParams(0x4000C000u, secure)) {}
};

template <class ICE>
class CFlash_Novrix : public CFlash_Isp<ICE> {
 public:
  CFlash_Novrix(ICE* ice, bool secure) : CFlash_Isp<ICE>(ice, SecureViewParams(0x4000C000u, secure)) {}
};

template <class ICE>
class CFlash_Morzik : public CFlash_Isp<ICE> {
 public:
  CFlash_Morzik(ICE* ice, bool secure) : CFlash_Isp<ICE>(ice, SecureViewParams(0x4000C000u, secure)) {}
  using CFlash_Isp<ICE>::IspCommand;
  // The form with a second result word (the status register after the command).
  uint32_t IspCommand(uint32_t cmd, uint32_t addr, const uint32_t* data, uint32_t* out, uint32_t* out2,
                      uint32_t timeoutMs, bool throwOnFail) {
    const uint32_t v = CFlash_Isp<ICE>::IspCommand(cmd, addr, data, out, timeoutMs, throwOnFail);
    if (out2) *out2 = this->ice_->ReadMemWord(this->Reg(this->p_.statusOffset), false);
    return v;
  }
};

// Pending-operation flag of the chips with the controller at 0x40044000.
inline constexpr uint32_t kPendingCtl = 0x40002010u;
inline constexpr uint32_t kPendingSts = 0x40002014u;

template <class ICE>
class CFlash_Yoxmer : public CFlash_Isp<ICE> {
 public:
  CFlash_Yoxmer(ICE* ice, bool secure, bool clearPending = false)
      : CFlash_Isp<ICE>(ice, (ClearPending(ice, secure && clearPending), Params(ice, secure))) {}

 private:
  // The controller sits in the view the object's register alias selects; the secure
  // flag picks the update rights.
  static IspParams Params(ICE* ice, bool secure) {
    IspParams p = SecureViewParams(0x40044000u, secure);
    p.controllerBase = 0x40044000u + ice->GetAlias();
    return p;
  }
  // With a pending operation flagged, let it finish and acknowledge it before the
  // controller is enabled.
  static bool ClearPending(ICE* ice, bool doIt) {
    if (!doIt) return false;
    ice->UnlockRegisters();
    ice->EnableIspClock(true);
    if ((ice->ReadMemWord(kPendingSts, false) & 0x2) == 0) return false;
    auto read = [&](uint32_t a) { return [ice, a] { return ice->ReadMemWord(a, false); }; };
    auto nonNegative = [](uint32_t v) { return (v & 0x80000000u) == 0; };
    PollUntil(read(kPendingCtl), nonNegative, kIspDefaultTimeoutMs, kTextTimeout);
    ice->WriteMemWord(kPendingCtl, 1, false, nullptr, nullptr, 0);
    PollUntil(read(kPendingSts), nonNegative, kIspDefaultTimeoutMs, kTextTimeout);
    return true;
  }
};

// Voice chips: 0x0C at 0 reads the OTP information word, 0x00 at 0x300000 the first
// configuration word.
template <class ICE>
class CFlash_Klozar : public CFlash_Isp<ICE> {
 public:
  explicit CFlash_Klozar(ICE* ice) : CFlash_Isp<ICE>(ice, {0x5000C000u}) {}
};

}  // namespace quillon::drivers

using quillon::drivers::CFlash_Axmoor;
using quillon::drivers::CFlash_Azkelor;
using quillon::drivers::CFlash_Balqor;
using quillon::drivers::CFlash_Bexlorn;
using quillon::drivers::CFlash_Jozrek;
using quillon::drivers::CFlash_Klozar;
using quillon::drivers::CFlash_Morzik;
using quillon::drivers::CFlash_Novrix;
using quillon::drivers::CFlash_Rexmol;
using quillon::drivers::CFlash_Ryxvol;
using quillon::drivers::CFlash_Tavrel;
using quillon::drivers::CFlash_Tazren_Fozrel;
using quillon::drivers::CFlash_Vizmar;
using quillon::drivers::CFlash_Wexlor;
using quillon::drivers::CFlash_Yoxmer;
