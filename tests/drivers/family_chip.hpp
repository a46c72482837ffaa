#pragma once
// A register-level model of one family's chip for the driver tests: system registers
// with the protected-register lock, the flash controller, reset registers, the debug
// unit words, debug protection and key-code mailboxes. It sits behind the simulated
// adapter as its target memory, so the drivers reach it through the real link.
#include <array>
#include <map>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/target_memory.hpp"

namespace quillon::test {

struct ChipShape {
  std::string family;
  uint32_t peripheralBase = 0x40000000u;
  bool trustZone = false;
  bool secureDebug = true;         // DHCSR bit 20
  std::vector<uint8_t> unlock;     // empty: registers are never locked
  uint32_t ispBase = 0x4000C000u;  // secure view
  uint32_t statusOffset = 0x40;
  uint32_t cpuid = 0x410CC200u;
  uint32_t pdid = 0;
  std::array<uint32_t, 3> uid{};
  std::array<uint32_t, 4> ucid{};
};

class FamilyChip : public sim::TargetMemory {
 public:
  static constexpr uint32_t kFlashSize = 0x10000;
  static constexpr uint32_t kPage = 512;
  static constexpr uint32_t kRamSize = 0x4000;
  static constexpr uint32_t kConfigBase = 0x00300000u;

  explicit FamilyChip(ChipShape shape);

  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;
  bool Program(uint32_t address, std::span<const uint8_t> data) override;
  void EraseChip(std::span<const uint32_t> keep) override;
  bool EraseRange(uint32_t address, uint32_t length) override;

  // ---- test controls and views
  const ChipShape& Shape() const { return shape_; }
  void SetLocked(bool locked);   // security lock: RAM and flash unreadable
  void SetIspStuck(bool stuck);  // ISPTRG never clears
  uint32_t IspTriggerReads();    // reads of ISPTRG: the driver's waits for the controller
  void SetSecureDebug(bool on);
  void SetDpmPassword(int side, std::optional<std::array<uint32_t, 4>> pw, uint32_t busyReads = 2);
  void SetDpmStuck(bool stuck);
  void OnReset();  // what a target reset does to the chip
  uint32_t FlashWord(uint32_t address);
  uint32_t RegisterLockWrites();           // unlock sequences that completed
  std::vector<uint32_t> LockWordWrites();  // every byte written to the lock word
  uint32_t ChipResets();
  uint32_t IspCtl();
  std::array<uint32_t, 4> Mailbox();
  uint32_t MailboxControl();
  uint32_t Dhcsr();
  uint32_t Demcr();
  uint32_t Peripheral(uint32_t address);
  uint32_t DpmStatus(int side);
  uint32_t DpmFailures(int side);  // a plain peripheral word
  uint32_t ResetSourceWrites();
  std::vector<uint32_t> GpioModeWrites();

 private:
  bool ReadWord(uint32_t address, uint32_t* out);
  bool WriteWord(uint32_t address, uint32_t value);
  bool InFlash(uint32_t a) const { return a < kFlashSize; }
  bool InRam(uint32_t a) const { return a >= 0x20000000u && a < 0x20000000u + kRamSize; }
  uint32_t Unalias(uint32_t a) const;
  void RunIsp();

  std::mutex mutex_;
  ChipShape shape_;
  std::vector<uint8_t> flash_, ram_;
  std::array<uint32_t, 2> config_{0xFFFFFFFFu, 0xFFFFFFFFu};
  bool locked_ = false;
  bool unlocked_ = false;
  std::size_t seqPos_ = 0;
  uint32_t unlockCount_ = 0;
  std::vector<uint32_t> lockWrites_;
  uint32_t chipResets_ = 0, resetSourceWrites_ = 0, resetSource_ = 0x5;
  std::vector<uint32_t> gpio_;
  // controller
  uint32_t ctl_ = 0, addr_ = 0, dat_ = 0, cmd_ = 0, trg_ = 0, sts_ = 0;
  uint32_t cksStart_ = 0, cksSize_ = 0;
  bool stuck_ = false;
  uint32_t trgReads_ = 0;
  // debug unit
  uint32_t dhcsr_ = 0, demcr_ = 0;
  // debug protection, per side
  struct Dpm {
    std::optional<std::array<uint32_t, 4>> password;
    std::array<uint32_t, 4> entered{};
    uint32_t status = 0;
    uint32_t busyLeft = 0, busyReads = 2, failures = 0;
  };
  std::array<Dpm, 2> dpm_;
  bool dpmStuck_ = false;
  std::array<uint32_t, 4> mailbox_{};
  std::map<uint32_t, uint32_t> other_;
  uint32_t mailboxCtl_ = 0;
};

}  // namespace quillon::test
