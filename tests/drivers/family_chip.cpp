/*
 * Plays a microcontroller at register level for a debugger's bus reads and writes. Each access is
 * folded to one address view, then served from flash or RAM, or split into aligned words for
 * ReadWord and WriteWord. Flash changes through the controller, where a trigger write makes RunIsp
 * carry out the prepared command at once, or through Program, EraseChip and EraseRange, which
 * bypass it. The register lock gates the controller indirectly: control writes are dropped while
 * it is closed, and commands fail without the enable bit. The public methods defined here take a
 * non-recursive mutex, so they must not call one another; private helpers expect it held.
 */
#include "tests/drivers/family_chip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "target/include/isp_regs.h"

namespace quillon::test {
namespace {
constexpr uint32_t kCpuId = 0xE000ED00u, kDhcsr = 0xE000EDF0u, kDemcr = 0xE000EDFCu;
// Indexed by side, 0 or 1. Each block has its trigger word at offset 0, its status at 4 and four
// password words from 0x10 to 0x1C.
constexpr uint32_t kDpmBase[2] = {0xF0001600u, 0xF0001650u};
constexpr uint32_t kDpmTrigger = 0x9D938789u;
constexpr uint32_t kMailbox = 0xF0102000u;
}  // namespace

// Flash starts erased (0xFF) and RAM zeroed. Both sides start with the status that WriteWord gives
// a side without a password.
FamilyChip::FamilyChip(ChipShape shape) : shape_(std::move(shape)), flash_(kFlashSize, 0xFF), ram_(kRamSize, 0) {
  for (Dpm& d : dpm_) d.status = 0x40000;
}

// Folds the second view of a TrustZone chip onto the one the decoders know, so both reach the same
// storage: 0x30000010 becomes 0x20000010, and 0x5000C000 becomes 0x4000C000. Registers at
// 0xE0000000 and above pass through unchanged.
uint32_t FamilyChip::Unalias(uint32_t a) const {
  if (!shape_.trustZone) return a;
  if ((a >= 0x10000000u && a < 0x20000000u) || (a >= 0x30000000u && a < 0x40000000u)) return a - 0x10000000u;
  if (shape_.peripheralBase == 0x40000000u && a >= 0x50000000u && a < 0x60000000u) return a - 0x10000000u;
  return a;
}

bool FamilyChip::Read(uint32_t address, std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  uint32_t a = Unalias(address);
  // Both ends must lie in the region. Eight bytes at 0xFFFC run off the end of flash, fall through
  // to ReadWord and fail there, as no register has that address.
  if (InFlash(a) && InFlash(a + out.size() - 1)) {
    if (locked_) return false;
    std::memcpy(out.data(), flash_.data() + a, out.size());
    return true;
  }
  if (InRam(a) && InRam(a + out.size() - 1)) {
    if (locked_) return false;
    std::memcpy(out.data(), ram_.data() + (a - 0x20000000u), out.size());
    return true;
  }
  // Registers answer to whole aligned words only. Words handled before a failing one keep their
  // side effects, such as a counted trigger read.
  if ((a & 3) || (out.size() & 3)) return false;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    uint32_t v = 0;
    if (!ReadWord(a + static_cast<uint32_t>(i), &v)) return false;
    for (int b = 0; b < 4; ++b) out[i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return true;
}

bool FamilyChip::Write(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  uint32_t a = Unalias(address);
  if (InFlash(a)) {
    // Flash changes only through its controller: a bus write that returns unchanged
    // contents is the read-modify-write of a word access and harmless.
    if (locked_) return false;
    return std::equal(data.begin(), data.end(), flash_.begin() + a);
  }
  if (InRam(a) && InRam(a + data.size() - 1)) {
    if (locked_) return false;
    std::memcpy(ram_.data() + (a - 0x20000000u), data.data(), data.size());
    return true;
  }
  if ((a & 3) || (data.size() & 3)) return false;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(data[i + b]) << (8 * b);
    if (!WriteWord(a + static_cast<uint32_t>(i), v)) return false;
  }
  return true;
}

bool FamilyChip::ReadWord(uint32_t a, uint32_t* v) {
  const uint32_t pb = shape_.peripheralBase, isp = shape_.ispBase;
  if (a == kCpuId) return *v = shape_.cpuid, true;
  // Bit 20 comes from the chip's shape, so a debugger's write can't change it.
  if (a == kDhcsr) return *v = dhcsr_ | (shape_.secureDebug ? (1u << 20) : 0), true;
  if (a == kDemcr) return *v = demcr_, true;
  if (a == pb + SYS_REG_PDID) return *v = shape_.pdid, true;
  if (a == pb + 0x04) return *v = resetSource_, true;
  if (a == pb + SYS_REG_RSTCTL) return *v = 0, true;
  // A chip without an unlock sequence reads 0 here although its registers are open, because
  // unlocked_ is set only by completing a sequence.
  if (a == pb + SYS_REG_REGLCTL) return *v = unlocked_ ? 1 : 0, true;
  if (a >= 0x50004000u && a < 0x50004100u) return *v = 0, true;
  if (a == isp + ISP_REG_CTL) return *v = ctl_, true;
  if (a == isp + ISP_REG_ADDR) return *v = addr_, true;
  if (a == isp + ISP_REG_DAT) return *v = dat_, true;
  if (a == isp + ISP_REG_CMD) return *v = cmd_, true;
  if (a == isp + ISP_REG_TRG) return ++trgReads_, *v = trg_, true;
  if (a == isp + shape_.statusOffset) return *v = sts_, true;
  for (int s = 0; s < 2; ++s) {
    Dpm& d = dpm_[s];
    if (a == kDpmBase[s]) return *v = 0, true;
    if (a == kDpmBase[s] + 4) {
      // The busy bit clears after a set number of status reads, not after a time. With busyReads
      // at 2, the first read still shows busy and the second shows idle. A stuck side skips the
      // countdown.
      if ((d.status & 1) && !dpmStuck_ && d.busyLeft > 0 && --d.busyLeft == 0) d.status &= ~1u;
      return *v = d.status, true;
    }
    if (a >= kDpmBase[s] + 0x10 && a < kDpmBase[s] + 0x20) return *v = 0, true;  // passwords read as 0
  }
  if (a >= kMailbox && a < kMailbox + 0x10) return *v = mailbox_[(a - kMailbox) / 4], true;
  if (a == kMailbox + 0x10) return *v = mailboxCtl_, true;
  if (a >= kConfigBase && a < kConfigBase + 8) return *v = config_[(a - kConfigBase) / 4], true;
  // Reading a word that was never written adds it to the map as 0.
  if (a >= 0x40000000u && a < 0x60000000u) return *v = other_[a], true;  // plain peripheral words
  return false;
}

bool FamilyChip::WriteWord(uint32_t a, uint32_t v) {
  const uint32_t pb = shape_.peripheralBase, isp = shape_.ispBase;
  const bool open = shape_.unlock.empty() || unlocked_;
  if (a == kCpuId) return true;
  if (a == kDhcsr) return dhcsr_ = v & 0xFFFF, true;
  if (a == kDemcr) return demcr_ = v, true;
  if (a == pb + SYS_REG_PDID) return true;
  if (a == pb + 0x04) {
    // Counted before the lock is checked, so attempts on a closed lock show up in the count too.
    ++resetSourceWrites_;
    if (open) resetSource_ = v;
    return true;
  }
  if (a == pb + SYS_REG_RSTCTL) {
    // A chip reset closes the register lock and drops a half-sent sequence, so software must
    // unlock again before its next protected write.
    if (open && (v & SYS_RSTCTL_CHIP)) {
      ++chipResets_;
      unlocked_ = false;
      seqPos_ = 0;
    }
    return true;
  }
  if (a == pb + SYS_REG_REGLCTL) {
    if (shape_.unlock.empty()) return true;
    lockWrites_.push_back(v);
    // seqPos_ is the index of the next expected value and returns to 0 on completion, so it stays
    // inside the sequence. Sending the sequence to an open lock counts as another unlock.
    if (v == shape_.unlock[seqPos_]) {
      if (++seqPos_ == shape_.unlock.size()) {
        unlocked_ = true;
        ++unlockCount_;
        seqPos_ = 0;
      }
    } else {
      // A wrong value may itself begin a new attempt: with 59 16 88 expected, 59 59 16 88 still
      // unlocks.
      seqPos_ = v == shape_.unlock[0] ? 1 : 0;
    }
    return true;
  }
  if (a >= 0x50004000u && a < 0x50004100u) {
    // Keeps the address, not the value, and only for the first word of each 0x40 block, such as
    // 0x50004040.
    if ((a & 0x3F) == 0) gpio_.push_back(a);
    return true;
  }
  if (a == isp + ISP_REG_CTL) {
    // The fail flag is cleared by writing 1 to it, even while the lock is closed. The other bits
    // change only when it is open, and a write without the flag leaves a recorded failure
    // standing.
    if (v & ISPCTL_ISPFF) ctl_ &= ~ISPCTL_ISPFF;
    if (open) ctl_ = (ctl_ & ISPCTL_ISPFF) | (v & ~ISPCTL_ISPFF);
    return true;
  }
  if (a == isp + ISP_REG_ADDR) return addr_ = v, true;
  if (a == isp + ISP_REG_DAT) return dat_ = v, true;
  if (a == isp + ISP_REG_CMD) return cmd_ = v, true;
  if (a == isp + ISP_REG_TRG) {
    if (v & ISPTRG_GO) {
      // A stuck controller doesn't run the command. The trigger word keeps reading 1 until a later
      // trigger gets through to RunIsp.
      if (stuck_) {
        trg_ = 1;
      } else {
        RunIsp();
      }
    }
    return true;
  }
  if (a == isp + shape_.statusOffset) return true;
  for (int s = 0; s < 2; ++s) {
    Dpm& d = dpm_[s];
    if (a == kDpmBase[s]) {
      if (v != kDpmTrigger) return true;
      if (!d.password) {
        d.status = 0x40000;
      } else if (d.entered == *d.password && d.failures < 3) {
        d.status = 0x40000;
      } else {
        ++d.failures;
        d.status = d.failures >= 3 ? 0x40u : 0u;
      }
      d.status |= 1;
      d.busyLeft = d.busyReads;
      return true;
    }
    if (a == kDpmBase[s] + 4) return true;
    if (a >= kDpmBase[s] + 0x10 && a < kDpmBase[s] + 0x20) return d.entered[(a - kDpmBase[s] - 0x10) / 4] = v, true;
  }
  if (a >= kMailbox && a < kMailbox + 0x10) return mailbox_[(a - kMailbox) / 4] = v, true;
  if (a == kMailbox + 0x10) return mailboxCtl_ = v, true;
  // Configuration words can't be changed over the bus. As with flash, writing back the current
  // value succeeds.
  if (a >= kConfigBase && a < kConfigBase + 8) return config_[(a - kConfigBase) / 4] == v;
  if (a >= 0x40000000u && a < 0x60000000u) return other_[a] = v, true;
  return false;
}

// Runs the command in cmd_ on addr_ and dat_. A failure only raises the fail flag, and success
// doesn't clear an older one. The trigger word ends at 0 either way, so software must check the
// flag to learn the outcome.
void FamilyChip::RunIsp() {
  bool ok = (ctl_ & ISPCTL_ISPEN) != 0;
  auto word = [&](uint32_t a) {
    uint32_t v = 0;
    std::memcpy(&v, flash_.data() + a, 4);
    return v;
  };
  if (ok) switch (cmd_) {
      case ISP_CMD_READ:
      case ISP_CMD_READ_EX:
        if (InFlash(addr_) && !(addr_ & 3)) {
          dat_ = word(addr_);
        } else if (addr_ >= kConfigBase && addr_ < kConfigBase + 8 && !(addr_ & 3)) {
          dat_ = config_[(addr_ - kConfigBase) / 4];
        } else {
          ok = false;
        }
        break;
      case ISP_CMD_READ_UID:
        // Addresses 0, 4 and 8 select the three uid words, and 0x10 to 0x1C the four ucid words.
        // The gap at 0x0C fails.
        if (addr_ < 0x0C && !(addr_ & 3)) {
          dat_ = shape_.uid[addr_ / 4];
        } else if (addr_ >= 0x10 && addr_ < 0x20 && !(addr_ & 3)) {
          dat_ = shape_.ucid[(addr_ - 0x10) / 4];
        } else {
          ok = false;
        }
        break;
      case ISP_CMD_READ_DID:
        dat_ = shape_.pdid;
        break;
      case ISP_CMD_PROGRAM:
        if (InFlash(addr_) && !(addr_ & 3) && (ctl_ & 0x08)) {
          // Programming can only clear bits: 0x12345678 over erased flash is stored as is, but
          // 0x0F0F0F0F on top of it leaves 0x02040608.
          uint32_t v = word(addr_) & dat_;
          std::memcpy(flash_.data() + addr_, &v, 4);
        } else {
          ok = false;
        }
        break;
      case ISP_CMD_PAGE_ERASE:
        if (InFlash(addr_) && addr_ % kPage == 0 && (ctl_ & 0x08)) {
          std::fill_n(flash_.begin() + addr_, kPage, 0xFF);
        } else {
          ok = false;
        }
        break;
      case ISP_CMD_RUN_CKS:
        // Only the range is recorded here. The CRC is worked out by the later read command, so it
        // covers the flash as it is at that time.
        cksStart_ = addr_;
        cksSize_ = dat_;
        // Subtracting from the flash size avoids the wrap that adding address and length could
        // cause. From 0xFF00 at most 0x100 bytes are accepted.
        ok = InFlash(addr_) && dat_ <= kFlashSize - addr_;
        break;
      case ISP_CMD_READ_CKS:
        if (InFlash(cksStart_) && cksSize_ <= kFlashSize - cksStart_) {
          dat_ = static_cast<uint32_t>(crc32(0, flash_.data() + cksStart_, cksSize_));
        } else {
          ok = false;
        }
        break;
      case ISP_CMD_ALL_ONE:
        if (InFlash(addr_) && dat_ <= kFlashSize - addr_) {
          // A length of 0 counts as blank, because all_of is true for an empty range.
          bool blank =
              std::all_of(flash_.begin() + addr_, flash_.begin() + addr_ + dat_, [](uint8_t b) { return b == 0xFF; });
          sts_ = blank ? (sts_ | ISPSTS_ALLONE) : (sts_ & ~ISPSTS_ALLONE);
        } else {
          ok = false;
        }
        break;
      default:
        ok = false;
    }
  if (!ok) ctl_ |= ISPCTL_ISPFF;
  trg_ = 0;
}

// Works regardless of the security and register locks and takes unfolded addresses, so 0x10000000
// is refused. Bits are only cleared, as in the controller's program command.
bool FamilyChip::Program(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (!InFlash(address) || data.size() > kFlashSize - address) return false;
  for (std::size_t i = 0; i < data.size(); ++i) flash_[address + i] &= data[i];
  return true;
}

// The list of ranges to keep is ignored, and the configuration words are not touched.
void FamilyChip::EraseChip(std::span<const uint32_t>) {
  std::lock_guard lock(mutex_);
  std::fill(flash_.begin(), flash_.end(), 0xFF);
}

bool FamilyChip::EraseRange(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!InFlash(address) || length > kFlashSize - address) return false;
  std::fill_n(flash_.begin() + address, length, 0xFF);
  return true;
}

void FamilyChip::SetLocked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}
void FamilyChip::SetIspStuck(bool stuck) {
  std::lock_guard lock(mutex_);
  stuck_ = stuck;
}
uint32_t FamilyChip::IspTriggerReads() {
  std::lock_guard lock(mutex_);
  return trgReads_;
}
void FamilyChip::SetSecureDebug(bool on) {
  std::lock_guard lock(mutex_);
  shape_.secureDebug = on;
}
// Any nonzero side selects index 1. Setting a password closes that side and forgets its failures.
// busyReads must be at least 1 for the busy bit to clear.
void FamilyChip::SetDpmPassword(int side, std::optional<std::array<uint32_t, 4>> pw, uint32_t busyReads) {
  std::lock_guard lock(mutex_);
  Dpm& d = dpm_[side ? 1 : 0];
  d.password = pw;
  d.status = pw ? 0 : 0x40000;
  d.busyReads = busyReads;
  d.failures = 0;
}
void FamilyChip::SetDpmStuck(bool stuck) {
  std::lock_guard lock(mutex_);
  dpmStuck_ = stuck;
}
// Closes the register lock only. Flash, controller registers, passwords and failure counts
// survive.
void FamilyChip::OnReset() {
  std::lock_guard lock(mutex_);
  unlocked_ = false;
  seqPos_ = 0;
}
uint32_t FamilyChip::FlashWord(uint32_t address) {
  std::lock_guard lock(mutex_);
  uint32_t v = 0;
  std::memcpy(&v, flash_.data() + address, 4);
  return v;
}
uint32_t FamilyChip::RegisterLockWrites() {
  std::lock_guard lock(mutex_);
  return unlockCount_;
}
std::vector<uint32_t> FamilyChip::LockWordWrites() {
  std::lock_guard lock(mutex_);
  return lockWrites_;
}
uint32_t FamilyChip::ChipResets() {
  std::lock_guard lock(mutex_);
  return chipResets_;
}
uint32_t FamilyChip::IspCtl() {
  std::lock_guard lock(mutex_);
  return ctl_;
}
std::array<uint32_t, 4> FamilyChip::Mailbox() {
  std::lock_guard lock(mutex_);
  return mailbox_;
}
uint32_t FamilyChip::MailboxControl() {
  std::lock_guard lock(mutex_);
  return mailboxCtl_;
}
uint32_t FamilyChip::Dhcsr() {
  std::lock_guard lock(mutex_);
  return dhcsr_;
}
// Uses find so that looking doesn't add a word. The address must already be in the folded view,
// since Unalias is not applied here.
uint32_t FamilyChip::Peripheral(uint32_t address) {
  std::lock_guard lock(mutex_);
  auto it = other_.find(address);
  return it == other_.end() ? 0 : it->second;
}
uint32_t FamilyChip::DpmStatus(int side) {
  std::lock_guard lock(mutex_);
  return dpm_[side ? 1 : 0].status;
}
uint32_t FamilyChip::DpmFailures(int side) {
  std::lock_guard lock(mutex_);
  return dpm_[side ? 1 : 0].failures;
}
uint32_t FamilyChip::Demcr() {
  std::lock_guard lock(mutex_);
  return demcr_;
}
uint32_t FamilyChip::ResetSourceWrites() {
  std::lock_guard lock(mutex_);
  return resetSourceWrites_;
}
std::vector<uint32_t> FamilyChip::GpioModeWrites() {
  std::lock_guard lock(mutex_);
  return gpio_;
}

}  // namespace quillon::test
