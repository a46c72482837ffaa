#pragma once
// The Novrix family (Novrix and Abzirel series): TrustZone Cortex-M33 chips with
// a secure and a non-secure application flash, each with two banks, LDROM, data
// flash, eleven CONFIG words with the non-secure boundary word and protection
// words beside them, and a secure OTP area with three root-of-trust key slots.
// A debugger without secure access reaches only the non-secure side: its
// algorithms run in the non-secure RAM the chip's mask word names.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/region_offset.hpp"

namespace quillon::flows {

enum NovrixSeries : uint32_t { kSeriesNovrix = 2544, kSeriesAbzirel = 2553 };

// The chip facts of the family's parts.
inline constexpr uint32_t kNovrixPageUnit = 1024;
// The APROM bank offsets typed in the window: in pages inside the bank, else 0.
inline constexpr OffsetRule kNovrixApromOffset{kNovrixPageUnit, OffsetPastEnd::kZero};
inline constexpr uint32_t kNovrixNsAlias = 0x10000000u;
// The CONFIG area: eleven words, the boundary word at +0x30, the protection
// words at +0x80.
inline constexpr uint32_t kNovrixConfigWords = 11;
inline constexpr uint32_t kNovrixNscbaOffset = 0x30;
inline constexpr uint32_t kNovrixProtectionOffset = 0x80;
// Where the chip's CONFIG area words sit in ChipLayout::configArea: slots 0-12
// at offset 4 x slot (slot 12 the boundary word), slots 16-18 the protection words.
inline constexpr size_t kNovrixConfigSlots = 19;
inline constexpr size_t kNovrixNscbaSlot = 12;
inline constexpr size_t kNovrixProtectionSlot = 16;
// The secure OTP status the connect read (bit 0 locked, bit 1 revoked, bits
// 8-10 key slots still free), kept in an unused slot.
inline constexpr size_t kNovrixSotpSlot = 13;
// Where a chip that keeps its execute-only regions' control words has them
// read: region i's after the CONFIG area's slots.
inline constexpr size_t kNovrixXomControlSlot = kNovrixConfigSlots;
// Where a chip whose fourth execute-only record carries the data-region
// boundary has that word read (after the four control words).
inline constexpr size_t kNovrixXomBoundarySlot = kNovrixXomControlSlot + 4;
inline constexpr uint32_t kNovrixXomBoundaryOffset = 0x7C;  // from the CONFIG base
// The secure OTP area: three 64-byte key slots, the key-valid word.
inline constexpr uint32_t kNovrixRotpkBase = 0x0F320000u;
inline constexpr uint32_t kNovrixRotpkSize = 64;
inline constexpr uint32_t kNovrixRotpkValid = 0x0F3200E0u;
// The flash status word's bit that mirrors the boundary into the second bank.
inline constexpr uint32_t kNovrixMirrorBit = 1u << 29;
// The execute-only records beside the CONFIG words: four of 16 bytes {start,
// page count, control, all ones}; a control of 0x5A leaves the region unset.
inline constexpr uint32_t kNovrixXomRecords = 0x0F300040u;
inline constexpr uint32_t kNovrixXomOffset = 0x40;  // from the CONFIG base
inline constexpr uint32_t kNovrixXomUnset = 0x5Au;
// The device secret (32 bytes) and the control words of the secure OTP area:
// "Mass Erase Unlock Revoke Enable", "SOTP Lock" and "SOTP Revoke", each set by
// its value.
inline constexpr uint32_t kNovrixUds = 0x0F3200C0u;
inline constexpr uint32_t kNovrixUdsSize = 32;
inline constexpr uint32_t kNovrixSotpControl = 0x0F3203F4u;
inline constexpr uint32_t kNovrixSotpControlSet = 0x5A5A5A5Au;
// The debug-port lock register (behind the alias for a debugger without secure
// access) and its lock values per side.
inline constexpr uint32_t kNovrixDebugLock = 0x4002F600u;
inline constexpr uint32_t kNovrixLockNonSecureDebug = 0x00020000u;
inline constexpr uint32_t kNovrixLockSecureDebug = 0x00000002u;

// The series row of a series id (the catalogue series index its parts carry).
int NovrixSeriesIndex(uint32_t seriesId);

// The family's part of the registry.
std::span<const RegionRow> NovrixRegions();
FamilyDescription NovrixSeriesDescription(uint32_t seriesId);
FamilyHooks NovrixHooks(uint32_t seriesId);
const FamilyKeys& NovrixKeys(uint32_t seriesId);
std::span<const VariantAlgorithms> NovrixVariants(uint32_t seriesId);

// The non-secure SRAM a mask word names (blocks of 8 KiB in bits 0-15, then of
// 16 KiB in bits 16-27, counted from 0x30000000): the first run of set bits.
// Size 0 when no bit is set.
struct NsRam {
  uint32_t base = 0x30000000u;
  uint32_t size = 0;
};
NsRam NonSecureRam(uint32_t maskWord);
// The same for a mask word of other blocks: bits firstBit-lastBit each stand
// for a block of size bytes, the runs in the order given.
struct NsRamBlocks {
  uint32_t firstBit, lastBit, size;
};
NsRam NonSecureRam(uint32_t maskWord, const std::vector<NsRamBlocks>& layout);

// How a chip of the Novrix design is identified: the same secure-access test,
// registers, UID and CONFIG area reads for every family built on it; the part
// lookup, the further CONFIG words and the memory map are the family's own.
struct TzM33Lookup {
  uint32_t productId = 0, partCode = 0;
  uint32_t boundary = 0xFFFFFFFFu;  // the non-secure boundary register
  bool mirror = false;              // the controller status' mirror bit
  bool secure = false;
  uint32_t alias = 0;  // where the system registers are reached
  bool bank1 = false;  // the window's bank-1 choice
};
struct TzM33Part {
  // The part record of the chip; non-zero when the part is not known.
  std::function<int(CICE& ice, const TzM33Lookup& chip, ChipFlashInfo& record)> lookup;
  // CONFIG words the part has beyond the Novrix ones (slot k: offset 4 x k).
  std::function<std::vector<size_t>(const ChipFlashInfo& record)> extraConfigSlots = [](const ChipFlashInfo&) {
    return std::vector<size_t>{};
  };
  void (*layout)(const ChipFlashInfo& record, bool secure, ChipLayout& out) = nullptr;
  // The blocks the non-secure SRAM mask word counts.
  std::vector<NsRamBlocks> nsRamBlocks{{0, 15, 8 * 1024}, {16, 27, 16 * 1024}};
  // The page the execute-only regions count in.
  uint32_t xomPage = kNovrixPageUnit;
  // The chip's registers where its design keeps them elsewhere: the flash
  // controller (its status word at +0x40, the execute-only region words at
  // +0xD0/+0xE0), the non-secure boundary register and the writes the secure
  // side makes before the controller is driven.
  uint32_t controllerBase = 0x4000C000u;
  uint32_t boundaryRegister = 0x4002F02Cu;
  std::vector<RegisterWrite> secureWrites{{0x40040008u, 0x5AA5u}, {0x40040000u, 0x800u}};
  // The non-secure SRAM of a chip that tells it in words of its own (alias:
  // where a non-secure debugger reaches the system registers); null: the mask
  // word at 0x4002F020 counted in nsRamBlocks.
  std::function<NsRam(CICE& ice, uint32_t alias)> nonSecureRam;
  // The chip has the secure OTP area whose status the connect reads.
  bool secureOtp = true;
  // The most RAM the secure algorithms are given (0: the part record's SRAM).
  uint32_t secureRamSize = 0;
  // The secure side runs the algorithms in the description's RAM window (the
  // settings'), not in the part's whole SRAM.
  bool secureRamFromSettings = false;
  // The secure side reads the control word of each active execute-only region
  // (beside the region's record in the CONFIG area) into the area's slots.
  bool xomControlWords = false;
  // A chip without non-secure RAM for the algorithms fails the connect like
  // any other failure (the family's question after a failed connect follows)
  // instead of being refused outright.
  bool noNsRamFails = false;
  // With the control words, region 3's data-region boundary (its record's
  // fourth word) too, while that region is active.
  bool xomBoundaryWord = false;
};
IdentifyRecipe TzM33Recipe(int seriesIndex, TzM33Part part);
IdentifyResult IdentifyTzM33Chip(CICE& ice, int seriesIndex, const TzM33Part& part, ChipLayout& out);

// The memory map a part record gives, by region kind (a chip without secure
// access keeps only its non-secure regions).
void NovrixLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout);

// The memory map of the identified chip with a boundary word (0xFFFFFFFF: none;
// bit 31: mirrored into the second bank) and the bank-1 choice (a chip without
// a boundary then splits its APROM in two banks); false when the part does not
// decode.
bool NovrixLayoutWithBoundary(const ChipLayout& chip, uint32_t nscba, bool bank1, ChipLayout& out);
// The boundary word the identified chip runs with (0xFFFFFFFF: none).
uint32_t NovrixChipBoundary(const ChipLayout& chip);

// The Novrix changes to a program plan: the CONFIG words the run writes erased
// word by word (the execute-only records share their page), and the
// execute-only regions in the way erased whole; and the step that erases them.
// extraWords: further words of the CONFIG area (offsets) the family writes with
// CONFIG, erased with the CONFIG words.
void PlanNovrixErase(ProgramPlan& plan, const ProgramOptions& options, std::span<const uint32_t> extraWords = {});
void RunNovrixStep(int id, StepContext& context);

// What a program operation does to the boundary word.
struct NovrixBoundaryChoice {
  bool erase = false, eraseWholeChip = false, program = false;
  bool chipSetting = false, writeBoundary = false;
  uint32_t boundary = 0;  // the word written (bit 31: mirrored)
};
// The boundary word the chip has after the operation: the one it writes, none
// after a whole-chip erase, else the chip's own (a whole-chip erase that is
// chosen but not run leaves it as it is).
uint32_t NovrixBoundaryAfter(const ChipLayout& chip, const NovrixBoundaryChoice& choice);
// The boundary word a Novrix or Ozlenar run plans its regions on: with secure
// access and the chip setting's boundary chosen, the word it writes, or none
// (no non-secure part) when it only erases the word; else the chip's own, a
// whole-chip erase included (its regions are those the chip has while it runs).
uint32_t NovrixRunBoundary(const ChipLayout& chip, const NovrixBoundaryChoice& choice);

// Whether the connect found secure debug access (the layout holds the secure regions).
inline bool NovrixSecure(const ChipLayout& layout) { return layout.record.variant != 'N'; }

// The image of a non-secure region takes its addresses without the alias bit
// (a HEX file linked for the non-secure view); other regions stay as they are.
void NovrixUnaliasImage(RegionImage& image);
// The same for an image of any region: its addresses without the alias bit.
void NovrixUnaliasAnyImage(RegionImage& image);

// A root-of-trust key file: ".bin" of exactly 64 bytes; ".c" with the bytes as
// 0x.. forms between braces (64 of them, or the 91 of an encoded P-256 public
// key, whose last 64 are the key); ".txt" of two lines of 64 hexadecimal digits.
// The type is the text after the last "." as it is written. nullopt for a file
// that cannot be read or does not hold a key in its type's form.
std::optional<std::array<uint8_t, kNovrixRotpkSize>> ReadRotpkFile(const std::filesystem::path& path);

// What a program operation writes besides the region images: the CONFIG words,
// the boundary word, the protection words and the root-of-trust keys.
struct NovrixSpecialAreas {
  bool chipSetting = false;
  std::array<uint32_t, kNovrixConfigWords> config{};
  std::array<uint32_t, 3> protection{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::optional<uint32_t> nscba;  // the boundary word written
  // Root-of-trust key slots chosen, and their keys (a chosen slot without one
  // is refused).
  std::array<bool, 3> rotpkChosen{};
  std::array<std::optional<std::array<uint8_t, kNovrixRotpkSize>>, 3> rotpk;
  // Execute-only regions written with the chip setting: bit j of the flag sets
  // region j to its start, page count and control (a count of 0 or a control
  // of 0x5A unsets it).
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomAddress{}, xomCount{}, xomControl{};
  // The debug-port lock of either side, written with the chip setting (the
  // secure side's only by a debugger with secure access).
  bool lockSecureDebug = false, lockNonSecureDebug = false;
  // The device secret generated into the secure OTP area, and its control words
  // (bit k: the word at kNovrixSotpControl + 4 k).
  bool uds = false;
  uint32_t sotpControl = 0;
};
// The fields of the settings beside the CONFIG words and keys: the execute-only
// regions and the debug-port locks when the chip setting is chosen, the device
// secret and the control words when the secure OTP is.
void AddNovrixSettings(const CAppConfig_All& settings, bool secure, NovrixSpecialAreas& areas);
// Whether the run leaves the chip's debug port locked: the window disconnects.
bool NovrixLocksDebugPort(const NovrixSpecialAreas& areas);
// Fills the options' CONFIG words and areas; throws the text of a key selection
// the chip cannot take (slots are used from 0 up), of a selected slot without a
// key, of a locked secure OTP area, or of random bytes the system cannot give.
void AddNovrixAreas(const NovrixSpecialAreas& areas, const ChipLayout& chip, uint32_t sotpStatus,
                    ProgramOptions& options);

// What a job of a window of the Novrix design chose beyond its regions (the
// family's part of FamilyJob): the boundary the run writes and the bank-1
// choice, which place the regions; the data-flash controller word it writes
// (the Ozlenar chips); the records written with the CONFIG words.
struct NovrixJob {
  NovrixBoundaryChoice boundary;
  bool bank1 = false;
  uint32_t dfmc = 0xFFFFFFFFu;
  NovrixSpecialAreas areas;
  // The secure OTP chosen (TavrelM33_program_sotp), whatever the access.
  bool sotp = false;
};
// The job's part from the settings: the chip setting's words (config, as the
// window shows them) and the key slots' keys go with a program operation only,
// the secure ones only to a chip whose secure side the debugger reaches.
// The family's steps around the plan: a run that locks a debug port leaves the
// chip to be connected afresh.
class NovrixRun : public FamilyRun {
 public:
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override;
};
// Whether the run was one that erased the chip setting's words without
// writing any, and ended: the chip then holds them erased.
bool NovrixSettingErasedBy(const FamilyRunContext& run, const ProgramOutcome& out);
NovrixJob NovrixJobOf(const CAppConfig_All& settings, const ChipLayout& chip,
                      const std::array<uint32_t, kNovrixConfigWords>& config,
                      const std::array<std::optional<std::array<uint8_t, kNovrixRotpkSize>>, 3>& rotpk);

}  // namespace quillon::flows
