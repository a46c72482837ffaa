#pragma once
// What a Hozmar Start refuses before anything runs, and what it asks the user to
// confirm: execute-only regions that would meet the serial number, the Data
// RRAM, the secure-conceal region or the write-protected APROM regions; a
// serial number outside APROM and LDROM; a root key without an operation; the
// key-store lock without a root key.
#include <array>
#include <cstdint>
#include <string>

#include "catalogue/chip_flash_info.hpp"
#include "flows/families/eleven_config.hpp"
#include "flows/operation_start.hpp"

namespace quillon::flows {

struct HozmarStartFacts {
  bool erase = false, program = false, offline = false;
  bool specificProgram = false;  // only what the images cover is erased
  bool otp = false, rotpk = false, chipSetting = false;
  bool serialNumber = false;
  uint32_t snAddress = 0;
  uint32_t xomWriteFlag = 0;              // bit i: region i is written
  std::array<uint32_t, 4> xomSettings{};  // start << 8 | pages
  uint32_t keyEnable = 0;                 // bits 0-1: key halves written
  uint32_t rotpkStatus = 0;               // the chip's key store: bits 0-1 the halves it holds
  ConfigWords11 config{};                 // the words the Start writes
  // The part (the Data RRAM is looked up again for the words to write).
  ChipFlashInfo part;
};

// The refusal text, or "" when the Start may go on (after the shared checks:
// something is selected, Erase or Program is on).
std::string HozmarStartRefusal(const HozmarStartFacts& facts);
// The chip-erase remark and the key and lock notes of the confirmation.
void HozmarStartNotes(const HozmarStartFacts& facts, StartSelection& selection);

}  // namespace quillon::flows
