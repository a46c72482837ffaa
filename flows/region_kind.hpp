#pragma once
#include <cstdint>

namespace quillon::flows {

// Region kinds as the project tags index them; CONFIG has no tag of its own.
enum RegionKind : int {
  kRegionAprom = 0,
  kRegionDataFlashInAprom = 1,
  kRegionAprom1 = 2,
  kRegionLdrom = 4,
  kRegionDataFlash = 5,
  kRegionSprom = 6,
  // One-time-programmable words, written entry by entry (not a flash region).
  kRegionOtp = 7,
  kRegionConfig = 8,
  // The voice chips' queue also holds the serial-number word's span and ranges
  // of an external SPI flash, neither of which is a project tag.
  kRegionSerialNumber = 9,
  kRegionExternalFlash = 10,
  // The non-secure application flash of the TrustZone parts and its second bank.
  kRegionApromNs = 11,
  kRegionApromNs1 = 12,
  // A family's area written with the CONFIG words (ProgramOptions::areas).
  kRegionArea = 13,
  // The second data flash of the Ozlenar parts (4 KiB pages), split into a
  // secure and a non-secure part, and the EEPROM emulation area of either side.
  kRegionDataFlash1 = 20,
  kRegionEeprom = 21,
  kRegionDataFlash1Ns = 22,
  kRegionEepromNs = 23,
  // The Nyxar data flash: four banks that CONFIG5 makes secure or not, so that
  // each side has up to two ranges; one file per side spans both of its ranges.
  kRegionDataFlashPart1 = 24,
  kRegionDataFlashNs = 25,
  kRegionDataFlashNsPart1 = 26,
  // The option blocks of the Jaxtor and Kezrel parts, regions of their own.
  kRegionOption = 27,
  kRegionSOption = 28,
  kRegionDOption = 29,
  // The Quzane parts' second data-flash bank and their two OTP areas (option
  // and key), each a region of its own.
  kRegionDataFlashBank1 = 30,
  kRegionOtpOption = 31,
  kRegionOtpKey = 32,
  // A second board device on a port of its own beside kRegionExternalFlash
  // (the SPI flash on a general SPI port next to an SPI-memory device).
  kRegionExternalFlash1 = 33,
  // The second and third SPROM page of chips that have three, beside
  // kRegionSprom (the first).
  kRegionSprom1 = 34,
  kRegionSprom2 = 35,
  // A key file turned into the key a chip takes into its own flash beside its
  // CONFIG words (not a flash region of its own).
  kRegionSecureKey = 36,
};

}  // namespace quillon::flows
