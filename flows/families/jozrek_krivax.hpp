#pragma once
// The Jozrek and Krivax families: TrustZone Cortex-M23 chips with a secure APROM,
// a non-secure APROM above the chip's boundary word, an LDROM and four CONFIG
// words. What the two share (identification through the flash controller, the
// layout from the part record, the program rules, the offline-block check and
// the small range helpers) is written once here; a group row holds what tells
// them apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/region_offset.hpp"

namespace quillon::flows {

// The lengths a KaBL2 information record may have.
inline constexpr size_t kKabl2InfoLeast = 180, kKabl2InfoMost = 676;

struct JozrekGroup {
  const char* family;       // "Jozrek": the driver-traits row and the series name its parts decode to
  const char* dialogClass;  // "CDialog_Jozrek"
  uint32_t formatCode;      // the family code of its offline images (801, 802)
  // The information-flash word that holds the non-secure boundary.
  uint32_t boundaryWord;
  // The secure set-up after a reset: watchdog and its reload word, in the
  // family's order (offsets from the system registers).
  std::vector<RegisterWrite> setUp;
  ResetRequest probeReset, connectReset;
  // Part-id blocks of the family's chips as its offline blocks carry them, and
  // the bits of a part id below a block.
  std::vector<uint32_t> partIdBlocks;
  uint32_t partIdBlockMask;
  // The highest information-block length word (90) the family's blocks may carry
  // (none: no limit).
  bool limitInfoLength;
};

const JozrekGroup& JozrekFamilyGroup();
const JozrekGroup& KrivaxFamilyGroup();

// CONFIG3 of the Jozrek and Frazzik chips keeps only its bits 0-2: the rest is
// written set, as the chip reads it back.
inline constexpr std::array<uint32_t, 4> kJozrekConfigSetBits{0, 0, 0, 0xFFFFFFF8u};

// The CONFIG words (bit i: word i) that make two rows of the windows'
// configuration history the same: CONFIG0 and CONFIG3 (Jozrek, Krivax, Frazzik).
inline constexpr uint32_t kJozrekHistoryCompared = (1u << 0) | (1u << 3);

// The families' parts of the registry.
std::span<const RegionRow> JozrekRegions();
std::span<const RegionRow> KrivaxRegions();
FamilyDescription JozrekSeriesDescription(uint32_t seriesId);
FamilyDescription KrivaxSeriesDescription(uint32_t seriesId);
// What a job of the group's window chose beyond its regions (the family's part
// of FamilyJob). A Jozrek job: the security records and the boot ROM's, with
// the secure key (the job's SecureKey file) when programKey. A Krivax job: the
// non-secure boundary, the security records, the key store (its root key the
// job's RootKey file) and the Data Flash scrambling.
struct JozrekJob {
  std::optional<JozrekSecurity> security;
  std::optional<JozrekBootRecords> boot;
  bool programKey = false;
  std::optional<KrivaxBoundarySettings> boundary;
  std::optional<KrivaxSecurity> krivaxSecurity;
  bool keyStore = false;
  KrivaxKeyStoreWrite keys;
  bool scrambling = false;
  uint32_t scramblingKey = 0;
};

FamilyHooks JozrekHooks(uint32_t seriesId);
FamilyHooks KrivaxHooks(uint32_t seriesId);
const FamilyKeys& JozrekKeys(uint32_t seriesId);
const FamilyKeys& KrivaxKeys(uint32_t seriesId);
// A Jozrek or Krivax chip without secure debug access runs the non-secure images.
std::span<const VariantAlgorithms> JozrekVariants(uint32_t seriesId);
std::span<const VariantAlgorithms> KrivaxVariants(uint32_t seriesId);
const OfflineFamilyTable& JozrekOfflineTable();
const OfflineFamilyTable& KrivaxOfflineTable();

// The security records (execute-only settings, KPROM keys, locks) after the
// regions, the execute-only regions they replace erased whole first and the
// KPROM keys checked by the key status they set: the chips of the Jozrek and
// Frazzik families.
void UseJozrekSecurityRecords(ProgramRules& rules);

// The description both families' windows hand to the flows.
FamilyDescription JozrekGroupDescription(const JozrekGroup& group);

// A load offset typed in the windows: in 2 KB pages inside the region, else 0.
inline constexpr OffsetRule kJozrekRegionOffset{2048, OffsetPastEnd::kZero};

// Whether the serial-number word at snAddress lies where the chip can take it:
// with secure access inside the flash or the LDROM, without it inside the
// non-secure flash by its non-secure addresses. "" when it does (or no part is
// identified yet), else "The SN address exceeds the limitation of APROM or LDROM
// size.".
std::string JozrekSerialNumberRefusal(uint32_t snAddress, const ChipLayout& chip);

// The serial-number address the Options dialog offers by default, and where a
// stored one the chip cannot take is moved: the LDROM's word at 0x100010.
inline constexpr uint32_t kJozrekSnAddressShown = 0x00100010u;
// The program options the Options dialog opens with on an identified chip of
// the Jozrek group: with secure access a serial-number address outside the
// flash and the LDROM's first 4 KB becomes kJozrekSnAddressShown; without it
// one outside the non-secure flash becomes its last word, and the chip is
// reset after programming and erased page by page.
void ShapeJozrekOptions(const ChipLayout& chip, OptionsShown& options);

// The debug access the chip grants: DHCSR bit 20 set is secure access.
bool SecureDebugAccess(CICE& ice);

// Identifies the connected chip through its flash controller (secure or
// non-secure view as the debug access allows): part id, part code, unique ids,
// the boundary word and the CONFIG words, decoded with the catalogue. A part of
// the other family is OtherSeries with its series name.
IdentifyResult IdentifyJozrekGroupChip(CICE& ice, const JozrekGroup& group, ChipLayout& out);

// The memory map of a decoded part: secure APROM, its second bank, the
// non-secure APROM and its bank, LDROM, data flash and CONFIG.
void JozrekLayoutFromRecord(const ChipFlashInfo& record, ChipLayout& layout);

// The layout a Jozrek chip takes once its whole flash is erased: the part's
// regions for the boundary the run writes (all ones: none, the whole flash
// secure). Throws "Target flash is unknown." for a part the catalogue lacks.
ChipLayout JozrekLayoutAtBoundary(const ChipLayout& chip, uint32_t boundary, bool secureAccess);

// The one rule by which a Krivax operation (a run on the chip or an offline
// image) lays out a chip seen with secure access: the part's regions for the
// non-secure boundary word (all ones: none; bit 31: the boundary mirrored into
// bank 1) and, where no boundary takes the flash, APROM split into two banks
// when bank 1 is programmed. False (out unchanged) when the catalogue does not
// know the part.
bool KrivaxLayout(const ChipLayout& chip, uint32_t boundaryWord, bool bank1, ChipLayout& out);

// Bit 31 of a Krivax boundary word: the boundary is mirrored into bank 1.
inline constexpr uint32_t kKrivaxMirrorBoundary = 0x80000000u;

// The boundary word a Krivax layout stands for: its non-secure APROM's base,
// with bit 31 when bank 1 has a non-secure part; all ones without a boundary.
uint32_t KrivaxBoundaryWord(const ChipLayout& layout);

// The layout of a Krivax chip (seen with secure access) whose run programs its
// APROM as two banks: APROM's first half, bank 1 its second half, as the part
// splits its flash when no non-secure boundary takes it. False (out unchanged)
// when the chip's layout already has bank 1 or the part cannot split so.
bool KrivaxBankLayout(const ChipLayout& chip, ChipLayout& out);

// Whether a 576-byte offline information block read from an adapter is one of
// the family's: sum, format code, part-id block, stamp and (Jozrek) the
// information-block length word.
bool CheckJozrekOfflineInfoBlock(const JozrekGroup& group, const uint8_t* block);

// Bit i set for the first entry i of the list whose range [base, base + pages *
// 2048) overlaps [address, address + length); 0 when none does.
struct XomEntry {
  uint32_t index = 0;
  uint32_t base = 0;
  uint32_t pages = 0;
};
uint32_t FindOverlappingRange(std::span<const XomEntry> list, uint32_t address, uint32_t length);

// Whether [address with bit 28 cleared, + length) overlaps one of the chip's
// execute-only regions (words of 0 or 1: no region; base in bits 8-31, 2 KB
// pages in bits 0-7).
// The execute-only spans of the chip's region words (start << 8 | 2 KB pages;
// 0 and 1: none shown).
std::vector<XomSpan> JozrekXomSpans(const std::array<uint32_t, 4>& words);

// The flash algorithm's 20-word chip-information block (Init with function 4),
// its part ids and unique ids put into out. The customer id (word 19) that is
// no plain part id says the link is not to be trusted.
std::vector<uint32_t> ReadJozrekChipInfo(CICE& ice, Algorithms& a, ChipLayout& out);
// Where the algorithm fills the chip-information block (and answers a key):
// its buffer, or without secure access the front of the non-secure RAM, below
// the algorithm.
uint32_t JozrekChipInfoBlock(const ChipLayout& chip, Algorithms& a);

// Where a Jozrek chip's algorithms run: with secure debug access where the
// settings place them; without it in the non-secure RAM found from 0x30000000,
// above the chip-information block's 96 bytes, as the non-secure images
// (refused: "No Non-Secure RAM!").
AlgorithmPlace PlaceJozrekAlgorithms(CICE& ice);
// The same for a Krivax chip, whose mask word gives its non-secure RAM in 16 KB
// blocks from 0x30000000: the first run of them, whole.
AlgorithmPlace PlaceKrivaxAlgorithms(CICE& ice);

// The identification of a Jozrek chip through the flash algorithm's
// chip-information block (part ids, unique ids, boundary, key status,
// execute-only regions, CONFIG0/3); without secure access only its non-secure
// APROM, by its non-secure addresses.
IdentifyRecipe JozrekAlgorithmRecipe(const JozrekGroup& group);

bool OverlapsChipXom(const std::array<uint32_t, 4>& chipXom, uint32_t address, uint32_t length);

// The non-secure boundary a Krivax program operation lays the chip out with, and
// whether it erases the whole chip first. A boundary word (NSCBA) can be written
// only to a chip that has none; a chip with another one must be erased whole
// first, which a chip past its development stages refuses ("NSCBA has been
// Written"), and which an operation without Erase cannot do: it is refused
// before the chip is touched rather than programmed in a layout the chip does
// not have.
struct KrivaxBoundaryInput {
  bool secureAccess = true;
  bool partialErase = false;
  bool erase = true;
  bool write = true;
  bool programChipSetting = false;
  bool nsBaseWrite = false;
  bool mirrorBoundary = false;
  uint32_t nsBaseAddress = 0;
  uint32_t chipBoundary = 0xFFFFFFFFu;  // the chip's NSCBA word; all ones: none
  uint32_t plmStage = 0;
  uint32_t currentNsBase = 0;
  bool currentMirror = false;
  uint32_t flashSize = 0;
};
struct KrivaxBoundaryPlan {
  uint32_t boundary = 0;
  bool mirror = false;
  bool wholeChipErase = false;
  // The NSCBA word the operation writes after its erase (none: nothing to write).
  std::optional<uint32_t> nscba;
};
KrivaxBoundaryPlan DecideKrivaxBoundary(const KrivaxBoundaryInput& in);

}  // namespace quillon::flows
