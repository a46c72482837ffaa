#pragma once
// Part lookups: from the identity words a chip reports (and its CONFIG words)
// to the memory map in a ChipFlashInfo.
#include <cstdint>

#include "catalogue/chip_flash_info.hpp"
#include "catalogue/part_tables.hpp"

// Parts sharing one flash between APROM and a data flash placed by CONFIG0/1,
// keyed by the part-number code (device id). Returns 0 when the code's part
// group is known and the record was filled (series index in the record), -1
// otherwise: the record is left untouched when the code is not in the part
// table; defaults without a series name are written for a code of a group the
// catalogue does not know. Of CONFIG0 only bit 0 counts (0xFF == 0xFFFFFFFF).
int LookupPartInfo(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1, int bank1Flag,
                   ChipFlashInfo* out, int checkPid);

// TrustZone parts, keyed by the device id (the product id is not used for the
// lookup). 0 when known (record filled), -1 otherwise (record not touched).
int LookupPartInfoTZ(uint32_t productId, uint32_t deviceId, uint32_t nsBoundary, uint32_t dataFlashCode, bool secure,
                     bool mirror, bool bank1, bool eeprom, ChipFlashInfo* out);

// Nyxar parts: 0, or -1 (record untouched) unless bits 27..20 of the id are
// 0x83 and bits 15..12 are 1 or 2.
int GetPartInfo_Nyxar(uint32_t partId, uint32_t nsBoundary, uint32_t dataFlashBankMask, bool secure,
                      ChipFlashInfo* out);

// Where the data flash lies inside a flash shared with APROM.
struct DataFlashLayout {
  uint32_t address;    // data-flash base
  uint32_t apromSize;  // the part below it
  uint32_t dataSize;   // the part above it
};
// CONFIG form: with mode 0, when CONFIG0 bit 0 is clear and B = CONFIG1 &
// 0x00FFFE00 lies in (0, flashSize], the data flash is [B, flashSize) and
// APROM is B long; otherwise APROM is the whole flash and there is no data flash.
DataFlashLayout ComputeDataFlashLayout(uint32_t config0, uint32_t config1, uint32_t flashSize, uint32_t mode,
                                       uint32_t apromBase);
// Part-record form: the split is the low 24 bits of dataFlashBase aligned down
// to 512 << (layoutWord >> 8); layout low byte 2 adds 4096 to the flash size
// first, any other non-zero low byte gives the fixed 4 KB area at 0x1F000.
void ComputeDataFlashLayout(uint32_t flags, uint32_t dataFlashBase, uint32_t flashSize, uint32_t layoutWord,
                            uint32_t base, uint32_t& address, uint32_t& lowerSize, uint32_t& upperSize);

// Linear search of the part-record table by device id; a TrustZone part's record
// is made from the TrustZone table.
const quillon::catalogue::PartRecord* FindPartRecord(uint32_t deviceId, quillon::catalogue::PartRecord& out);
// The 8051 part table by 16-bit device id.
const quillon::catalogue::Part8051* FindPartRecord8051(uint16_t deviceId, quillon::catalogue::Part8051* out);
// The two Quavex rows by part id.
bool FindPartRecord_Quavex(uint32_t id, quillon::catalogue::QuavexPart* out);
// The adapter microcontroller's row; its size field is the application flash.
const quillon::catalogue::AdapterChipRecord* FindAdapterChipRecord(uint32_t deviceId,
                                                                   quillon::catalogue::AdapterChipRecord* out);
