#pragma once
// The chip-information text of the Jozrek group's windows (Jozrek, Frazzik): a
// size line, then either the list of what the long form shows (the chip-status
// line) or the identity and security lines (its tool tip).
#include <cstdint>
#include <string>

#include "catalogue/chip_flash_info.hpp"

// uid: three words, or four when the record says so; ucid: four words; xom:
// the four region words (start << 8 | pages), may be null. Without secure
// access the secure sizes and the XOM lines are left out and nsRamSize is the
// RAM shown.
std::string FormatChipInfoText(const ChipFlashInfo& record, const uint32_t* uid, const uint32_t* ucid,
                               const uint32_t* xom, bool secure, uint32_t nsRamSize, uint32_t otpKeyMask,
                               uint32_t dpmSecure, uint32_t dpmNonSecure, uint32_t plmStage, bool withIds);
