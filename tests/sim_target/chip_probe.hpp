#pragma once
// A simulated chip seen from the debugger: word reads and writes, and one
// flash-controller command polled to its end.
#include <gtest/gtest.h>

#include "link/protocol.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/isp_regs.h"
#include "target/include/security_regs.h"

namespace quillon::test {

class Chip {
 public:
  explicit Chip(sim::ChipProfile profile, sim::SimTargetOptions options = {}) : target(std::move(profile), options) {}
  uint32_t Rd(uint32_t address) {
    uint8_t b[4];
    EXPECT_TRUE(target.Read(address, b)) << std::hex << address;
    return link::proto::LoadU32(b);
  }
  bool Wr(uint32_t address, uint32_t value) {
    uint8_t b[4];
    link::proto::StoreU32(b, value);
    return target.Write(address, b);
  }
  // One flash-controller command from the debugger, polled to its end.
  uint32_t Isp(uint32_t cmd, uint32_t address, uint32_t data = 0) {
    uint32_t base = target.Profile().ispBase;
    Wr(base + ISP_REG_CMD, cmd);
    Wr(base + ISP_REG_ADDR, address);
    Wr(base + ISP_REG_DAT, data);
    Wr(base + ISP_REG_TRG, ISPTRG_GO);
    for (int i = 0; i < 10000 && (Rd(base + ISP_REG_TRG) & ISPTRG_GO); ++i) {
    }
    return Rd(base + ISP_REG_DAT);
  }
  uint32_t Ctl() { return Rd(target.Profile().ispBase + ISP_REG_CTL); }
  // Opens the register lock and switches the controller on with the given enables.
  void Enable(uint32_t ctl) {
    const sim::ChipProfile& p = target.Profile();
    for (uint8_t b : p.unlockSequence) Wr(p.peripheralBase + SYS_REG_REGLCTL, b);
    Wr(p.ispBase + ISP_REG_CTL, ctl);
  }
  // A page erase through the controller's window at ispBase + view (the
  // non-secure alias for a non-secure debugger), polled to its end; whether it
  // went through (the fail flag is cleared).
  bool PageErase(uint32_t page, uint32_t view = 0) {
    const uint32_t isp = view + target.Profile().ispBase;
    Wr(isp + ISP_REG_CMD, ISP_CMD_PAGE_ERASE);
    Wr(isp + ISP_REG_ADDR, page);
    Wr(isp + ISP_REG_TRG, ISPTRG_GO);
    for (int i = 0; i < 10000 && (Rd(isp + ISP_REG_TRG) & ISPTRG_GO); ++i) {
    }
    const uint32_t ctl = Rd(isp + ISP_REG_CTL);
    Wr(isp + ISP_REG_CTL, ctl);
    return !(ctl & ISPCTL_ISPFF);
  }
  // Whether the last command failed; clears the flag.
  bool Failed() {
    const uint32_t ctl = Ctl();
    if (ctl & ISPCTL_ISPFF) Wr(target.Profile().ispBase + ISP_REG_CTL, ctl);
    return (ctl & ISPCTL_ISPFF) != 0;
  }
  sim::SimTarget target;
};

// The key store's status at `ks` once it is no longer busy, polled as the images
// poll it (each read of the debugger lets the chip's time go on).
inline uint32_t KeyStoreIdleStatus(sim::SimTarget& target, uint32_t ks) {
  uint8_t b[4] = {};
  auto status = [&] {
    EXPECT_TRUE(target.Read(ks + KS_REG_STS, b));
    return link::proto::LoadU32(b);
  };
  uint32_t sts = status();
  for (int i = 0; i < 100000 && (sts & KS_STS_BUSY); ++i) sts = status();
  EXPECT_EQ(sts & KS_STS_BUSY, 0u);
  return sts;
}

}  // namespace quillon::test
