#pragma once
// The Ozlenar family: the Novrix design with a 1 MiB flash in 8 KiB pages and
// more data memory: D-Flash 0, and D-Flash 1 in 4 KiB pages, which the
// data-flash controller word (CONFIG + 0x38) splits into a secure and a
// non-secure part and from which it may take a 256-byte EEPROM emulation area
// for either side. Two execute-only regions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "flows/families/family_keys.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesOzlenar = 2571;
inline constexpr uint32_t kOzlenarPageUnit = 8192;
inline constexpr uint32_t kOzlenarDataPage = 4096;
// The data-flash controller word's CONFIG slot (offset 0x38).
inline constexpr size_t kOzlenarDfmcSlot = 14;
inline constexpr uint32_t kOzlenarDfmcOffset = 0x38;

// The lookup arguments a data-flash controller word gives: the data-flash code
// (bits 0-3: secure D-Flash 1 in 4 KiB steps less one; bit 31: the EEPROM is
// the non-secure one) and whether the EEPROM emulation is on.
struct OzlenarDataFlashCode {
  uint32_t code = 0xF;
  bool eeprom = false;
};
OzlenarDataFlashCode OzlenarDataFlashCodeOf(uint32_t dfmc);

// The memory map a part record gives, by region kind (a chip without secure
// access keeps only its non-secure regions).
void OzlenarLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout);
// The memory map of the identified chip with a boundary word (0xFFFFFFFF:
// none; bit 31 mirrored), a data-flash controller word and the bank-1 choice;
// false when the part does not decode.
bool OzlenarLayoutWith(const ChipLayout& chip, uint32_t nscba, uint32_t dfmc, bool bank1, ChipLayout& out);
// The chip's data-flash controller word as the connect read it (0xFFFFFFFF: erased).
uint32_t OzlenarChipDfmc(const ChipLayout& chip);
// The word as the chip holds it now, read through its flash controller (a
// failed operation may have written it or not); nullopt when it cannot be
// read (no secure access, the link gone).
std::optional<uint32_t> ReadOzlenarChipDfmc(CICE& ice, const ChipLayout& chip);

// Why a Start refuses the serial-number word at address (its non-secure alias
// bit ignored): outside the flash the connected side reaches (2339), or in one
// of the execute-only regions the Start writes (2379, regions of 8 KiB pages);
// "" when it takes it.
std::string OzlenarSerialRefusal(const ChipLayout& chip, uint32_t address, std::span<const XomRegion> xom);

// The family's part of the registry.
std::span<const RegionRow> OzlenarRegions();
FamilyDescription OzlenarSeriesDescription(uint32_t seriesId);
FamilyHooks OzlenarHooks(uint32_t seriesId);
const FamilyKeys& OzlenarKeys(uint32_t seriesId);
std::span<const VariantAlgorithms> OzlenarVariants(uint32_t seriesId);

}  // namespace quillon::flows
