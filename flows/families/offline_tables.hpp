#pragma once
// How each family lays out its offline image and recognises its own images
// when it reads an adapter's offline data back.
#include <cstdint>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

// The Sylvex group: APROM, bank 1, data flash in the APROM flash, LDROM,
// SPROM, separate data flash; APROM and bank 1 scrambled page by page with a
// page map; CONFIG words at 0x198 when the packed region word asks for them.
// Bounds each slot of the table by the capacity of the family's region row of
// its kind (rounded up to whole words), so that a stored length no region
// takes is refused before anything is read.
void BoundSlotsByRegions(OfflineFamilyTable& table, std::span<const RegionRow> regions);

const OfflineFamilyTable& SylvexOfflineTable();
// The Tazren/Fozrel group: LDROM, APROM, data flash; CONFIG0/1 at 0x18C.
const OfflineFamilyTable& TazrenOfflineTable();
// The Azkelor group: as Tazren/Fozrel with SPROM last.
const OfflineFamilyTable& AzkelorOfflineTable();
// The Axmoor family: as the Azkelor group.
const OfflineFamilyTable& AxmoorOfflineTable();
// The Bexlorn family: as the Azkelor group; each of its two series reads its
// own parts' images back (the Jurvexa series the part id its images name).
const OfflineFamilyTable& BexlornOfflineTable();
// The Tazren/Fozrel layout (with the SPROM slot: the Azkelor group's), for a
// member family that adds slots of its own. With externalFlash the regions are
// followed by a board flash's algorithm (its sizes in the second algorithm's
// size words) and the board flash's data.
inline constexpr int kTazrenPartExternalAlgorithm = 130;
OfflineFamilyTable TazrenGroupOfflineTable(bool sprom, bool externalFlash = false);
bool CheckBexlornOfflineInfoBlock(const uint8_t* block, int seriesId);
// The Fexmar family: as the Tazren/Fozrel group, with the family's own word.
const OfflineFamilyTable& FexmarOfflineTable();
// The Ryxvol family: as the Tazren/Fozrel group (family word 1); each series
// reads back its own parts' images, the Fozrel and Sezmir series those of no
// other series.
const OfflineFamilyTable& RyxvolOfflineTable();
bool CheckRyxvolOfflineInfoBlock(const uint8_t* block, int seriesId);
// The Vizmar family: as the Tazren/Fozrel group with four CONFIG words (family
// word 1025).
const OfflineFamilyTable& VizmarOfflineTable();
bool CheckVizmarOfflineInfoBlock(const uint8_t* block, int seriesId);

// The Novrix family: its information block names family 922 and, for its two
// series, one of their product ids.
const OfflineFamilyTable& NovrixOfflineTable();
bool CheckNovrixOfflineInfoBlock(const uint8_t* block, int seriesId);
// The Ozlenar family: family 922 and, for its series, one of its product ids.
const OfflineFamilyTable& OzlenarOfflineTable();
bool CheckOzlenarOfflineInfoBlock(const uint8_t* block, int seriesId);

// The layout of the Sylvex group and the families on its image form: APROM and
// bank 1 page-wise with a page map, data flash in the APROM flash, LDROM, then
// the SPROM and a separate data flash where the family has them; CONFIG words
// at the offsets given when bits 4 to 15 of the packed region word ask for them.
OfflineFamilyTable BankedOfflineTable(bool (*acceptsBlock)(const uint8_t*, int), bool sprom, bool separateDataFlash,
                                      std::vector<uint32_t> configOffsets);

// The series checks of the three groups' information blocks.
bool CheckSylvexOfflineInfoBlock(const uint8_t* block, int seriesId);
bool CheckTazrenOfflineInfoBlock(const uint8_t* block, int seriesId);
bool CheckAzkelorOfflineInfoBlock(const uint8_t* block, int seriesId);
bool CheckAxmoorOfflineInfoBlock(const uint8_t* block, int seriesId);
bool CheckFexmarOfflineInfoBlock(const uint8_t* block, int seriesId);

}  // namespace quillon::flows
