#pragma once
// The Frazzik and Qovaltri series: Cortex-M23 chips of the Jozrek group without
// the secure/non-secure split, with an APROM, an LDROM, an OTP area, four CONFIG
// words, a KPROM key that guards the flash and four execute-only regions. They
// share the jozrek_ settings block with the Jozrek window.
#include <cstdint>
#include <span>

#include "flows/families/family_keys.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesFrazzik = 2199, kSeriesQovaltri = 2217;
// The catalogue parts a window works for until a chip is identified.
inline constexpr uint32_t kFrazzikDefaultProductId = 0x00260000u, kFrazzikDefaultPartCode = 0x3941u;
inline constexpr uint32_t kQovaltriDefaultProductId = 0x00261000u, kQovaltriDefaultPartCode = 0x3942u;

const JozrekGroup& FrazzikFamilyGroup();

std::span<const RegionRow> FrazzikRegions();
FamilyDescription FrazzikSeriesDescription(uint32_t seriesId);
FamilyHooks FrazzikHooks(uint32_t seriesId);
const FamilyKeys& FrazzikKeys(uint32_t seriesId);
const OfflineFamilyTable& FrazzikOfflineTable();

}  // namespace quillon::flows
