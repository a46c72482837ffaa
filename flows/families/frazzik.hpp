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
#include "flows/families/family_record.hpp"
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

// The trusted-boot-code (KaBL2) information record a window keeps with its
// project: written into APROM at its offset from the APROM's base, together
// with the APROM file, when it is selected and 180 to 676 bytes long.
struct FrazzikKabl2 {
  bool program = false;
  uint32_t offset = 0;  // from the APROM's base
  std::vector<uint8_t> info;
  static bool ValidLength(size_t n) { return n >= kKabl2InfoLeast && n <= kKabl2InfoMost; }
  bool InUse() const { return program && ValidLength(info.size()); }
};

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

// What a Start of a Frazzik window checks before anything is touched, beyond
// the shared checks: where the KaBL2 record lies (inside the APROM, over no
// data of the APROM file unless the file names the record by its marker, clear
// of the execute-only regions the chip settings write and of the trusted boot
// code the record names) and where the serial number goes (clear of the
// record, inside APROM or LDROM, outside every execute-only region the chip
// keeps or gets).
struct FrazzikStartInput {
  ChipLayout chip;  // productId 0: no part identified
  FrazzikKabl2 kabl2;
  bool programAprom = false;
  std::optional<RegionImage> aprom;  // the APROM file, when selected and loaded
  uint32_t apromOffset = 0;          // where a binary APROM file goes, from the APROM's base
  // An offline image: the adapter's page erase may start at the APROM's base.
  bool offline = false;
  bool chipSetting = false;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool serialNumber = false;
  uint32_t snAddress = 0;
};
// "" when the Start may go on, else the text of the first check that fails.
std::string FrazzikStartRefusal(const FrazzikStartInput& in);

std::span<const RegionRow> FrazzikRegions();
FamilyDescription FrazzikSeriesDescription(uint32_t seriesId);
FamilyHooks FrazzikHooks(uint32_t seriesId);
const FamilyKeys& FrazzikKeys(uint32_t seriesId);
const OfflineFamilyTable& FrazzikOfflineTable();

}  // namespace quillon::flows
