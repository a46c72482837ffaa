#pragma once
// The Frazzik and Qovaltri series: Cortex-M23 chips of the Jozrek group without
// the secure/non-secure split, with an APROM, an LDROM, an OTP area, four CONFIG
// words, a KPROM key that guards the flash and four execute-only regions. They
// share the jozrek_ settings block with the Jozrek window.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/jozrek_start.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesFrazzik = 2199, kSeriesQovaltri = 2217;
// The catalogue parts a window works for until a chip is identified.
inline constexpr uint32_t kFrazzikDefaultProductId = 0x00260000u, kFrazzikDefaultPartCode = 0x3941u;
inline constexpr uint32_t kQovaltriDefaultProductId = 0x00261000u, kQovaltriDefaultPartCode = 0x3942u;

const JozrekGroup& FrazzikFamilyGroup();

// The execute-only regions count in 2 KB pages.
inline constexpr uint32_t kFrazzikXomPage = 2048;
// The APROM offset typed in the window: in those pages inside APROM, else 0.
inline constexpr OffsetRule kFrazzikApromOffset{kFrazzikXomPage, OffsetPastEnd::kZero};
// The chip's execute-only region words (start address << 8 | 2 KB pages; 0 and
// 1: no region) as spans of the chip layout.
std::vector<XomSpan> FrazzikXomSpans(const std::array<uint32_t, 4>& words);
// Bit i set for each region word that is not 0 (a word of 1 counts, though it
// names no region).
uint32_t FrazzikXomMask(const std::array<uint32_t, 4>& words);
// The KPROM counters as the window shows them, "KE: (errors/maximum)\nKP:
// (power-ons/maximum)", when the key status says the keys are set; else "".
std::string FrazzikKpromText(uint32_t keyStatus, uint32_t counters);

// The OTP image of a program request as the write it is: after the regions,
// never erased and not read back. Refuses a file longer than the chip's 4096
// bytes before anything is touched.
void TakeFrazzikOtpAsArea(ProgramRequest& request);

// The KaBL2 record, with the Jozrek chips' newer boot ROM.
using FrazzikKabl2 = Kabl2Record;

// The APROM image with the KaBL2 record laid over it at APROM base + offset,
// the record's bytes winning where the two meet; the image's segments become
// absolute addresses (a binary image was at apromBase + apromOffset, or at its
// own start). Nothing changes when the record is not in use.
void PlaceFrazzikKabl2(RegionImage& aprom, const FrazzikKabl2& kabl2, uint32_t apromBase, uint32_t apromOffset);
// The images a program operation or an offline image writes, with the record
// in use placed: over the APROM image, or, with no APROM file selected, as an
// APROM image of its own (a record selected alone is written, not skipped).
void TakeFrazzikKabl2(std::vector<RegionImage>& images, const FrazzikKabl2& kabl2, uint32_t apromBase,
                      uint32_t apromOffset);

// What a Frazzik job writes beside its regions (job.family): the chip
// settings' records and the KaBL2 record with the APROM offset it goes by.
struct FrazzikJobChoice {
  JozrekSecurity security;
  FrazzikKabl2 kabl2;
  uint32_t apromOffset = 0;
};
// The chip settings' records of a Frazzik job from the shared jozrek_ settings:
// execute-only regions, the KPROM record and the lock of all regions. The chips
// have no non-secure boundary and no lock of their secure regions alone, and
// they take the KPROM record whenever KPROM is chosen, whatever its enable word
// (its key status then checks it).
JozrekSecurity FrazzikSecurityFromSettings(const CAppConfig_All& c);
// A Frazzik job's program run: the KaBL2 record placed, the OTP image written
// as an area, the chip settings' records after the regions.
void ShapeFrazzikProgram(const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request);

// What a Start of a Frazzik window checks: the Jozrek chips' checks of the
// KaBL2 record, the execute-only regions and the serial number (the chips have
// the newer boot ROM, secure access and no non-secure region).
using FrazzikStartInput = JozrekStartInput;
std::string FrazzikStartRefusal(const FrazzikStartInput& in);

std::span<const RegionRow> FrazzikRegions();
FamilyDescription FrazzikSeriesDescription(uint32_t seriesId);
FamilyHooks FrazzikHooks(uint32_t seriesId);
const FamilyKeys& FrazzikKeys(uint32_t seriesId);
const OfflineFamilyTable& FrazzikOfflineTable();

}  // namespace quillon::flows
