#pragma once
// The Start checks the windows of the Novrix design share beyond the checks
// every family makes: a secure OTP area that cannot be erased, execute-only
// regions over the boundary word or the serial-number word, the serial-number
// word outside the flash the connected side reaches, and the secure OTP
// operations chosen.
#include <array>
#include <cstdint>
#include <string>

#include "flows/family_description.hpp"

namespace quillon::flows {

// What the Start is asked to do.
struct TzM33StartChoice {
  bool erase = false, eraseWholeChip = false, program = false;
  bool chipSetting = false;  // the CONFIG words are written
  // Execute-only regions the chip settings write: bit i selects region i.
  uint32_t xomFlag = 0;
  std::array<uint32_t, 4> xomAddress{}, xomCount{};
  // The boundary word the chip settings write, and its mirror into bank 1.
  bool writeBoundary = false, mirrorBoundary = false;
  uint32_t boundary = 0;
  bool serialNumber = false;
  uint32_t serialAddress = 0;
  // The secure OTP operations: bits 0-2 write a root-of-trust key slot, bit 3
  // generates the UDS, bit 31 revokes the area.
  bool programSotp = false;
  uint32_t sotpFlag = 0;
  // An offline image that goes into the adapter, and the open adapter's
  // generation (-1: none open).
  bool offlineToAdapter = false;
  int adapterGeneration = -1;
};

// What the family and the chip give the checks.
struct TzM33StartFacts {
  uint32_t xomUnit = 1024;  // the bytes one execute-only page count stands for
  uint32_t xomRegions = 4;  // the regions the part has (at most 4)
  uint32_t flashSize = 0;   // the whole application flash (the mirror lies half of it up)
  bool chipKnown = false;   // the layout is an identified chip's
};

// The refusal text of the first check that fails, in the order the window makes
// them; "" when the Start may go on. The serial-number range is tested in the
// layout the operation leaves, and only once a chip is known.
std::string TzM33StartRefusal(const ChipLayout& chip, const TzM33StartFacts& facts, const TzM33StartChoice& choice);

// The serial-number word's range test alone: 2339 when the word at address
// (alias bit ignored) is outside the flash the connected side reaches.
std::string TzM33SerialRangeRefusal(const ChipLayout& chip, uint32_t address);

}  // namespace quillon::flows
