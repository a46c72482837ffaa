#pragma once
// Part decoders: each turns the identity words of a chip of one part group
// (and its CONFIG words, 0xFFFFFFFF when not known) into a ChipFlashInfo.
// The pointer-returning ones give `out` when the ids belong to the group and
// nullptr otherwise; `out` is only written on success.
#include <cstdint>
#include <string>

#include "catalogue/chip_flash_info.hpp"

ChipFlashInfo* DecodeChipInfo_Tazren(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out);
ChipFlashInfo* DecodeChipInfoNoQuery_Tazren(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                            ChipFlashInfo* out);
ChipFlashInfo* DecodeChipInfo_Azkelor(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                      ChipFlashInfo* out);
ChipFlashInfo* DecodeChipInfo_Axmoor(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out);
ChipFlashInfo* DecodeChipInfo_Ryxvol(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out);
ChipFlashInfo* DecodeChipInfoNoQuery_Ryxvol(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                            ChipFlashInfo* out);
// Cortex-M4 group. Product ids 0x1D000000-0x1DFFFFFF are answered through the
// chip information (kinds 0x100001 Fyndor, 0x100006 Quivoral, 0x700002 Oxvira).
ChipFlashInfo* DecodeChipInfo_Pravex(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out, const uint32_t* extra = nullptr);
ChipFlashInfo* DecodeChipInfo_Wexlor(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out);
// Rexmol table by device id; nullptr means "Target flash is unknown.".
ChipFlashInfo* DecodeChipInfo_Rexmol(uint32_t deviceId, uint32_t config0, uint32_t config1, ChipFlashInfo* out);
bool DecodeChipInfo_Wazrel(uint32_t partId, uint32_t idWord, ChipFlashInfo* out);
bool DecodeChipInfo_Hexlan(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                           ChipFlashInfo* out, const uint32_t* ucid = nullptr);
// Part code byte 1 '9': Jozrek (part ids 0x235000-0x235FFF) or Frazzik
// (0x260000-0x26FFFF); 'Q': Krivax.
ChipFlashInfo* DecodeChipInfo_Jozrek(uint32_t productId, uint32_t partCode, uint32_t nsBoundary, uint32_t secure,
                                     int reserved1, int reserved2, ChipFlashInfo* out);
// Key-code series: 0 when known, -1 otherwise (record not filled).
int DecodeChipInfo_Izmora(uint32_t wordA, uint32_t wordB, ChipFlashInfo* out);
// Voice chips; nullptr for the ids the chip information does not class as one.
ChipFlashInfo* GetPartInfo_Klozar(uint32_t productId, uint32_t otpInfoWord, uint32_t config0, ChipFlashInfo* out);
// 8051-core parts.
bool GetPartInfo_Xezvol(uint32_t deviceId, uint32_t productId, uint32_t config0, ChipFlashInfo* out);

// True when the catalogue knows the part; *familyName is then a static text.
bool DecodeAnyChipInfo(uint32_t productId, uint32_t deviceId, uint32_t flags, const char** familyName);

// Chip information about a part (built in: answered from the catalogue's own
// table). A failed query leaves classWord 0.
struct ChipInformation {
  uint32_t classWord = 0;
  uint32_t flashSize1 = 0;
  uint32_t flashSize2 = 0;
  uint32_t ramSize = 0;
  uint32_t spiFlashSize = 0;
  std::string partNumber;  // at most 100 bytes
};
void QueryChipInformation(uint32_t productId, ChipInformation* result, uint32_t extra, uint32_t kind,
                          const uint32_t* uidWords, uint32_t flags);
