#pragma once
// The Zelvix family: Cortex-M85 chips of the Yoxmer design (flows/families/
// yoxmer.hpp) with a 16 KiB data flash beside LDROM, the three protection
// words after the CONFIG words, their system registers elsewhere and no
// connection without secure debug.
#include <cstdint>
#include <span>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

enum ZelvixSeries : uint32_t { kSeriesZelvix = 2573 };

inline constexpr uint32_t kZelvixDpmRequest = 0x4022A600u;
inline constexpr uint32_t kZelvixPlmRequest = 0x4022A700u;
inline constexpr uint32_t kZelvixBoundaryRegister = 0x4022A060u;
// The protection words after the CONFIG words: LDROM protection, its
// write-protect size and the data flash's protection.
inline constexpr uint32_t kZelvixProtectionWords = 0x0F300080u;

const TzM55Design& ZelvixDesign();

// The catalogue part a window of the series works for before a chip is identified.
YoxmerDefaultPart ZelvixDefaultPart();

// Whether an offline information block is one of the family's images: the
// stamp, family 2730, a Zelvix part's product id (its low byte ignored) and the
// block's sum. The family code alone does not tell its images from the
// Yoxmer ones.
bool CheckZelvixOfflineInfoBlock(const uint8_t* block, int seriesId);
const OfflineFamilyTable& ZelvixOfflineTable();

// The family's part of the registry.
std::span<const RegionRow> ZelvixRegions();
FamilyDescription ZelvixSeriesDescription(uint32_t seriesId);
FamilyHooks ZelvixHooks(uint32_t seriesId);
const FamilyKeys& ZelvixKeys(uint32_t seriesId);
std::span<const VariantAlgorithms> ZelvixVariants(uint32_t seriesId);

}  // namespace quillon::flows
