#pragma once
// The Gluvex series: Cortex-M23 chips on the Tavrel flash controller with two
// APROM banks, data flash placed by CONFIG, LDROM, an SPROM closed by its last
// byte and eleven CONFIG words.
#include <array>
#include <cstdint>
#include <span>

#include "flows/families/eleven_config.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/families/sylvex_offline.hpp"

namespace quillon::flows {

inline constexpr int kSeriesGluvex = 2495;
// The part the window works for until a chip is identified.
inline constexpr uint32_t kGluvexDefaultPartCode = 0x7170, kGluvexDefaultProductId = 0x02100000u;

// At connect a chip refuses the debugger with CONFIG0 bit 1 clear or the CONFIG2
// lock byte not open; after programming it stays open only with CONFIG0 bits 1
// and 12 set as well.
// The window sets CONFIG0, 1, 2, 8 and 10; the others are written erased.
inline constexpr ElevenConfigFacts kGluvexConfigFacts{
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 8) | (1u << 10),
    {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};

bool GluvexLocked(const std::array<uint32_t, 4>& config);
bool GluvexLockedAfterProgram(const std::array<uint32_t, 4>& config);

std::span<const RegionRow> GluvexRegions();
// The part groups of the family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> GluvexPartGroups();
FamilyDescription GluvexSeriesDescription(uint32_t seriesId);
FamilyHooks GluvexHooks(uint32_t seriesId);
const FamilyKeys& GluvexKeys(uint32_t seriesId);
const OfflineFamilyTable& GluvexOfflineTable();
// An adapter's offline image is the series' own: family code 545 and a Gluvex
// product id, or no chip id at all when the image was built without a chip.
bool CheckGluvexOfflineInfoBlock(const uint8_t* block, int seriesId);
// The series' facts for the Sylvex group's image builder: family 545, no
// product id without a chip, and CONFIG0 to CONFIG10 as the image writes them.
OfflineFamilyFacts GluvexOfflineFacts(const ConfigWords11& config, const ProgramRules& rules);

}  // namespace quillon::flows
