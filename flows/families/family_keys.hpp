#pragma once
// The settings keys of one family's block (axmoor_, ryxvol_, azkelor_...): the
// program options, the offline options, the supply and the algorithm files, as
// members of the settings object, and the option dialog's values of the family.
#include <array>
#include <cstdint>
#include <string>

#include "config/app_config.hpp"

namespace quillon::flows {

struct FamilyKeys {
  using Flag = bool CAppConfig_All::*;
  using Number = int32_t CAppConfig_All::*;
  using Word = uint32_t CAppConfig_All::*;
  using Text = std::string CAppConfig_All::*;
  // Null: the family's chips have no CONFIG words to write.
  Flag programConfig;
  Flag erase, blankCheck, write, verify, serialNumber, resetAfter, offlineMode, externalTrigger;
  Word snStart, snAddress;
  Flag usePassword;
  Text password;
  Flag offlineLimit;
  Number offlineCount;
  Flag offlineAuto, partialErase;
  Flag supplyPower;
  Number voltageMv;
  Number stackSize, randomStackSize;
  Text algorithm, algorithmRandom;
  // Option dialog values of the family.
  uint32_t defaultVoltageMv;
  uint32_t defaultSnAddress;
  uint32_t voltageChoiceMask;
  // Set: the block keeps the whole-chip erase as a flag of its own, and the
  // partial erase is its inverse (partialErase unused).
  Flag eraseWholeChip = nullptr;
  // Set: the block keeps whether each programmed region is also checked by the
  // flash controller's checksum.
  Flag checksumVerify = nullptr;
  // Set: the block places the flash algorithm (RAM base, and the RAM size used
  // while no chip has told its own), and its stack sizes are used too.
  Word ramAddress = nullptr;
  Number ramSize = nullptr;
  // Set: the block keeps whether a connect passes the chip's debug-protection
  // gate (asking for the passwords of its locked sides).
  Flag dpmCheck = nullptr;
  // Set: the block keeps whether the board's SPI flash is written without its
  // cipher, and whether it is compared after writing (the option dialog shows
  // both).
  Flag disableCipher = nullptr;
  Flag verifySpi = nullptr;
  // Set: the block keeps the option dialog's three key words (the key a batch
  // gives a key-protected chip).
  std::array<Word, 3> optionKeys{};
  // The adapter supplies the target only when the block's supply flag says so
  // (otherwise always, while the link is up).
  bool supplyFromSetting = false;
  // Set: a block that always supplies the target while the link is up switches
  // the supply off when the link is let go, unless its supply flag says to keep
  // it.
  bool supplyOffAtDisconnect = false;
  // Set: the option dialog's power choice is the block's supply flag. The
  // dialog opens with the flag and its OK stores it, so the choice outlives
  // the window, and letting the link go follows the flag.
  bool powerChoiceInSupplyFlag = false;
  // With the choice in the flag: letting the link go with the flag cleared
  // sends the family's power-off reset.
  bool powerOffResetAtDisconnect = false;
};

// The description with the algorithm placement the block keeps, where it keeps one.
struct FamilyDescription;
void ApplyAlgorithmPlacement(const CAppConfig_All& c, const FamilyKeys& k, FamilyDescription& d);
// A block that places the algorithms with its RAM settings and supplies the
// target only when its supply flag says so.
inline FamilyKeys PlacingAlgorithms(FamilyKeys k, FamilyKeys::Word ramAddress, FamilyKeys::Number ramSize) {
  k.ramAddress = ramAddress;
  k.ramSize = ramSize;
  k.supplyFromSetting = true;
  return k;
}
// Whether the adapter supplies the target, by the block's rule.
inline bool SupplyTarget(const CAppConfig_All& c, const FamilyKeys& k) {
  return !k.supplyFromSetting || c.*k.supplyPower;
}

// Whether letting the link go switches the target supply off, by the block's rule.
inline bool SupplyOffAtDisconnect(const CAppConfig_All& c, const FamilyKeys& k) {
  return k.supplyOffAtDisconnect && !(c.*k.supplyPower);
}

// The partial-erase choice of a block, and its change.
inline bool PartialErase(const CAppConfig_All& c, const FamilyKeys& k) {
  return k.eraseWholeChip ? !(c.*k.eraseWholeChip) : c.*k.partialErase;
}
inline void SetPartialErase(CAppConfig_All& c, const FamilyKeys& k, bool partial) {
  if (k.eraseWholeChip)
    c.*k.eraseWholeChip = !partial;
  else
    c.*k.partialErase = partial;
}

}  // namespace quillon::flows

// The keys of a block whose names follow the one pattern: the block's prefix and
// the key's name; the algorithm files are named on their own.
#define QUILLON_FAMILY_KEYS(P, ALGORITHM, ALGORITHM_RANDOM, VOLTAGE, SN_ADDRESS, VOLTAGE_MASK)                         \
  ::quillon::flows::FamilyKeys {                                                                                       \
    &CAppConfig_All::P##program_config, &CAppConfig_All::P##program_option_erase,                                      \
        &CAppConfig_All::P##program_option_blank_check, &CAppConfig_All::P##program_option_write,                      \
        &CAppConfig_All::P##program_option_verify, &CAppConfig_All::P##program_option_serial_number,                   \
        &CAppConfig_All::P##program_option_reset_after_program, &CAppConfig_All::P##program_option_offline_mode,       \
        &CAppConfig_All::P##program_option_offline_external_trigger, &CAppConfig_All::P##program_option_sn_start,      \
        &CAppConfig_All::P##program_option_sn_address, &CAppConfig_All::P##program_option_use_offline_mode_password,   \
        &CAppConfig_All::P##program_option_offline_mode_password, &CAppConfig_All::P##program_option_offline_limit,    \
        &CAppConfig_All::P##program_option_offline_count, &CAppConfig_All::P##program_option_offline_auto,             \
        &CAppConfig_All::P##program_option_offline_specific_program, &CAppConfig_All::P##suppy_power,                  \
        &CAppConfig_All::P##io_voltage_mv, &CAppConfig_All::P##ram_stack_size, &CAppConfig_All::P##ram_stack_size_rnd, \
        &CAppConfig_All::ALGORITHM, &CAppConfig_All::ALGORITHM_RANDOM, VOLTAGE, SN_ADDRESS, VOLTAGE_MASK               \
  }
