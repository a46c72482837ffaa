#pragma once
// Chip-information texts shown in the family dialogs' status line (short form)
// and chip-information tool tip (long form).
#include <cstdint>
#include <string>

#include "catalogue/chip_flash_info.hpp"
#include "platform/os/cstring.hpp"

struct MemoryMapTextOptions {
  const uint32_t* uid = nullptr;   // 3 words, or nullptr
  const uint32_t* ucid = nullptr;  // 4 words, or nullptr
  const uint32_t* xom = nullptr;   // 2 words per region {base, page count}, or nullptr
  uint32_t fmcStatus = 0;          // bit 31 set: the SPROM is secured ("Active")
  uint32_t keyStoreWord = 0;       // 0 = not shown
  uint32_t spiId = 0;              // SPI flash id, 0 = none
  bool withIds = false;            // tool-tip form: adds the UID and UCID lines
};
std::string FormatMemoryMapText(const ChipFlashInfo& info, const MemoryMapTextOptions& options);
// The out-parameter form the Sylvex-lineage dialogs call; kind 1 is the tool tip.
void FormatMemoryMapText(CString& out, const ChipFlashInfo& info, const uint32_t* uid, const uint32_t* ucid,
                         const uint32_t* xom, uint32_t fmcStatus, uint32_t reserved, uint32_t spiId, bool withIds,
                         int kind);

struct MemoryMapTextTZOptions {
  const uint32_t* uid = nullptr;       // 3 words
  const uint32_t* ucid = nullptr;      // 4 words
  const uint32_t* xomWords = nullptr;  // one word a region: base = word >> 8, pages = word & 0xFF
  bool secure = false;
  uint32_t ramSize = 0;
  uint32_t keyStoreWord = 0;  // bit i set: OTP key i in use
  uint32_t sotpWord = 0;      // 0 = not shown
  uint32_t dpmSecure = 0;     // shown for parts with DPM
  uint32_t dpmNonSecure = 0;
  uint32_t plmStage = 0;  // shown for parts with PLM
  uint32_t spimWord = 0;  // size exponent in bits 0-4 (the device kind above), 0 = none
  uint32_t spiWord = 0;   // SPI flash id, 0 = none
  bool detailed = false;  // adds UID, UCID and the device ids
};
std::string FormatMemoryMapTextTZ(const ChipFlashInfo& info, const MemoryMapTextTZOptions& options);
void FormatMemoryMapTextTZ(CString& out, const ChipFlashInfo& info, const uint32_t* uid, const uint32_t* ucid,
                           const uint32_t* xomWords, bool secure, uint32_t ramSize, uint32_t keyStoreWord,
                           uint32_t sotpWord, uint32_t dpmSecure, uint32_t dpmNonSecure, uint32_t plmStage,
                           uint32_t spimWord, uint32_t spiWord, bool detailed);
// Name of a life-cycle stage: 0 Vendor, 1 OEM, 3 Deployed, 7 RMA, else ERROR.
const char* PlmStageName(uint32_t stage);

// Cortex-M4 group (via DecodeChipInfo_Pravex); "Invalid device ID" for an unknown part.
std::string FormatChipInfoText_Fyndor(uint32_t productId, uint32_t deviceId, const uint32_t* uid, const uint32_t* ucid,
                                      uint32_t config0, uint32_t config1, bool withIds);
// The same text with the SPROM item where the caller's family rule asks for it.
std::string FormatPravexChipInfoText(uint32_t productId, uint32_t deviceId, const uint32_t* uid, const uint32_t* ucid,
                                     uint32_t config0, uint32_t config1, bool withIds, bool sprom);
// Audio-chip lineage (via DecodeChipInfo_Hexlan); form 1 is the tool tip.
void FormatChipInfoText_Cazmir(CString& out, uint32_t productId, uint32_t deviceId, const uint32_t* uid,
                               const uint32_t* ucid, uint32_t config0, uint32_t config1, uint32_t externalFlashSize,
                               int form);
// Key-code parts; form 1 adds the UID and protection lines.
struct ChipInfoTextJaxtorOptions {
  const uint32_t* uid = nullptr;       // 4 words
  const uint32_t* protLow = nullptr;   // 6 words, or nullptr
  const uint32_t* protHigh = nullptr;  // 6 words, or nullptr
  uint32_t lifeCycle = 0xFFFFFFFFu;    // 0xFFFFFFFF = not shown
  int form = 0;
};
std::string FormatChipInfoText_Jaxtor(const ChipFlashInfo& info, const ChipInfoTextJaxtorOptions& options);
void FormatChipInfoText_Jaxtor(CString& out, const ChipFlashInfo& info, const uint32_t* uid, const uint32_t* protLow,
                               const uint32_t* protHigh, uint32_t reserved, int form);

inline constexpr const char* kInvalidDeviceIdText = "Invalid device ID";
