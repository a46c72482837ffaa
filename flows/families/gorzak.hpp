#pragma once
// The Gorzak family: Cortex-M0 parts without a flash of their own for code
// (they run from the SPI flash on the board) that carry a signature word below
// their system registers, keep their CONFIG words in the next free one of
// eight 16-byte slots, and take a 288-byte secure key into their own flash.
// A member of the Tazren group's kind; its transfers are scrambled with the
// key the random algorithm's exchange gives. The board's flash is reached
// through an external-flash algorithm on the SPI channel the window chooses.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesGorzak = 2182;

// The word below the system registers that tells a Gorzak chip.
inline constexpr uint32_t kGorzakSignatureAddress = 0x40003FFCu, kGorzakSignature = 0x20171011u;

// The CONFIG area: eight slots of {marker, CONFIG0, CONFIG1, CONFIG2}.
inline constexpr uint32_t kGorzakSlotBase = 0x300000u, kGorzakSlotSize = 16, kGorzakSlots = 8;
// The secure key in the chip's flash, and the files it comes from.
inline constexpr uint32_t kGorzakKeyAddress = 0x300100u, kGorzakKeySize = 288;
inline constexpr uint32_t kGorzakKeyFileCapacity = 352, kGorzakEncryptedKeySize = 304;

// Where the chip's CONFIG words stand and where the next set goes.
struct GorzakSlots {
  uint32_t current = kGorzakSlotBase;  // the slot the chip's words are read from
  // The next free slot; none when every slot is used (no further set is taken).
  std::optional<uint32_t> next;
  std::array<uint32_t, 3> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};
// The slots as read, four words each: the first erased slot is both the
// current and the next one, and the slot before it holds the chip's words
// (none before it: they read erased); without one, the last slot holds the
// chip's words and none is free.
GorzakSlots ScanGorzakSlots(std::span<const std::array<uint32_t, 4>> slots);
// The writes of a new CONFIG set: its record {0xFFFFFFFF, CONFIG0..2} in the
// next free slot, then, above the first slot, the slot below retired (its
// marker 0). No free slot: IDS_EXCEED_CONFIG_COUNT, before anything is written.
std::vector<AreaWrite> GorzakConfigWrites(const GorzakSlots& slots, const std::array<uint32_t, 3>& words);

// The key a file holds, by its shown name: a name ending in "key" (that case)
// is an encrypted file of 304 bytes that decrypts to the 288-byte key; any
// other is the plain key of 288 bytes. Anything else: IDS_INVALID_SECURE_KEY_FILE.
std::vector<uint8_t> GorzakSecureKey(std::span<const uint8_t> file, const std::string& shownName);

// The board flash's algorithm is opened for this channel (0 the chip's
// internal SPI, 1 its external SPI).
struct GorzakJobChoice {
  int spiChannel = 0;
};

struct FamilyJob;
// The channel the job's board flash hangs on (0 unless the job chose 1).
int GorzakSpiChannel(const FamilyJob& job);
// The key the chip takes from the job's key file (its name says whether it is encrypted).
std::vector<uint8_t> GorzakKeyOfJob(const FamilyJob& job, const RegionImage& image);

// The board flash's size from the part record's (record) and the one its
// algorithm measured (measured): the record's when both are known, else the
// measure when it is whole 4 KiB sectors, else none (0).
uint32_t GorzakExtFlashSize(uint32_t record, uint32_t measured);
// The board flash's size the last connect of a Gorzak session found (0: none,
// or the steps are another family's).
uint32_t GorzakBoardFlashAtConnect(const FamilyRun& steps);

const TazrenGroup& GorzakGroup();
const OfflineFamilyTable& GorzakOfflineTable();
// Whether an offline block read from an adapter is a Gorzak image.
bool CheckGorzakOfflineInfoBlock(const uint8_t* block, int seriesId);
struct OfflineBuild;
// The image of a job: the secure key, the CONFIG slot record (counted only
// when CONFIG is programmed) and, where the adapter keeps at least 8 MiB
// offline, the board flash's algorithm and image with the SPI channel.
OfflinePlan PlanGorzakOffline(const OfflineBuild& b);
std::span<const RegionRow> GorzakRegions();
std::span<const RegionRow> GorzakPortRegions();
FamilyDescription GorzakSeriesDescription(uint32_t seriesId);
FamilyHooks GorzakHooks(uint32_t seriesId);
const FamilyKeys& GorzakKeys(uint32_t seriesId);
std::span<const SeriesPartGroups> GorzakPartGroups();

IdentifyRecipe GorzakRecipe();

// The eight slots as the chip's flash controller reads them.
std::vector<std::array<uint32_t, 4>> ReadGorzakSlots(CICE& ice);

}  // namespace quillon::flows
