#pragma once
// The Nyxar family: TrustZone Cortex-M33 chips with 1 MiB of flash in 8 KiB
// pages that CONFIG4 (the non-secure boundary) splits into a secure and a
// non-secure APROM, 32 KiB of data flash in four banks that CONFIG5 makes
// secure or non-secure one by one, a one-time area of 512 entries, CONFIG0/4/5
// in the CONFIG page at 0x208000 and four execute-only regions. A debugger
// without secure access reaches only the non-secure side, through the alias,
// with the non-secure algorithms in the non-secure SRAM the chip's mask names.
#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/dpm_request.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"
#include "flows/region_offset.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesNyxar = 2513;
inline constexpr uint32_t kNyxarPage = 8192;
inline constexpr uint32_t kNyxarFlashSize = 0x100000u;
inline constexpr uint32_t kNyxarNsAlias = 0x10000000u;
// The APROM offsets typed in the window: whole pages inside the region, else 0.
inline constexpr OffsetRule kNyxarApromOffset{kNyxarPage, OffsetPastEnd::kZero};
// The CONFIG page: CONFIG0, CONFIG4 (boundary) and CONFIG5 (data-flash bank
// mask) are the words the family reads and writes, in a 12-word block.
inline constexpr uint32_t kNyxarConfigBase = 0x208000u;
inline constexpr size_t kNyxarConfigWords = 11;
inline constexpr size_t kNyxarConfig4Slot = 8, kNyxarConfig5Slot = 10;
// The one-time area: 512 entries of 16 bytes.
inline constexpr uint32_t kNyxarOtpBase = 0x602000u;
inline constexpr uint32_t kNyxarOtpSize = 0x2000u;
inline constexpr uint32_t kNyxarOtpEntries = 512;
// The execute-only settings block and the registers the connect reads.
inline constexpr uint32_t kNyxarXomBlock = 0x20A000u;
// The information word the chip keeps for execute-only region i, read through
// the controller (secure access only): at kNyxarXomInfo + kNyxarXomInfoStride * i.
inline constexpr uint32_t kNyxarXomInfo = 0x20A010u;
inline constexpr uint32_t kNyxarXomInfoStride = 0x20u;
inline constexpr uint32_t kNyxarBoundaryRegister = 0x4002F028u;
inline constexpr uint32_t kNyxarDataFlashMaskRegister = 0x4002F0E0u;
inline constexpr uint32_t kNyxarNsSramMask = 0x4002F024u;
// The ids and the protection the connect reads: UID and UCID (four words
// each), each side's debug-protection state and the life-cycle stage (the
// secure ones with secure access only).
inline constexpr uint32_t kNyxarUidRegisters = 0x4000C0A0u;
inline constexpr uint32_t kNyxarUcidRegisters = 0x4000C0B0u;
inline constexpr uint32_t kNyxarDpmSecureState = 0x4002F604u;
inline constexpr uint32_t kNyxarDpmNsState = 0x4002F654u;
inline constexpr uint32_t kNyxarPlmStage = 0x4002F704u;
// Where a program run's chip settings ask the chip for a debug-protection
// change (the non-secure side's through the alias) and a life-cycle step.
inline constexpr uint32_t kNyxarDpmRequest = 0x4002F600u;
inline constexpr uint32_t kNyxarPlmRequest = 0x4002F700u;
// The SWD clocks the connect's search steps down through, and the clocks the
// window offers to start at.
inline constexpr uint32_t kNyxarClocksKHz[] = {1000, 2000, 4000, 6000, 8000, 12000};
inline constexpr uint32_t kNyxarStartClocksKHz[] = {4000, 6000, 8000, 12000};
// The clock the search starts at for the setting's value (one of the start
// clocks, else the first).
uint32_t NyxarSearchStart(int settingKHz);
// The name of a life-cycle stage ("Vendor", "OEM", "Deployed", "RMA", else "ERROR").
const char* NyxarPlmStageName(uint32_t stage);
// The codes the connect's reset presents to each side's debug protection, as
// the settings hold them (none for a side whose codes are off).
struct NyxarUnlockCodes {
  std::optional<std::array<uint32_t, 4>> secure, nonSecure;
};
NyxarUnlockCodes NyxarUnlockCodesOf(const CAppConfig_All& settings);
// The debug-protection changes the settings ask of each side.
DpmChoices NyxarDpmChoicesOf(const CAppConfig_All& settings);
// The controller's data-flash scrambler: control word (bit 0 on) and key.
inline constexpr uint32_t kNyxarScramblerControl = 0x4000C100u;
inline constexpr uint32_t kNyxarScramblerKey = 0x4000C10Cu;

// The family's part of the registry.
std::span<const RegionRow> NyxarRegions();
FamilyDescription NyxarSeriesDescription(uint32_t seriesId);
FamilyHooks NyxarHooks(uint32_t seriesId);
const FamilyKeys& NyxarKeys(uint32_t seriesId);
std::span<const VariantAlgorithms> NyxarVariants(uint32_t seriesId);

// The memory map a part record gives (a chip without secure access keeps only
// its non-secure regions).
void NyxarLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout);
// The memory map with the CONFIG4/CONFIG5 words an operation leaves in the chip
// (0xFFFFFFFF: erased); false when the part does not decode.
bool NyxarLayoutWith(const ChipLayout& chip, uint32_t config4, uint32_t config5, ChipLayout& out);
// Whether the connect found secure debug access.
inline bool NyxarSecure(const ChipLayout& layout) { return layout.record.variant != 'N'; }
// Whether the chip may take the adapter's whole-chip erase: only a debugger with
// secure access to a chip still in its Vendor or OEM stage. Any other chip is
// erased page by page, so that a debugger that sees only the non-secure side
// never wipes the secure side, and a deployed chip keeps what is not programmed.
bool NyxarChipEraseAllowed(const ChipLayout& chip);
struct FamilyJob;
// Whether a job on the chip runs that whole-chip erase (erase chosen, partial
// erase not, and the chip allows it).
bool NyxarWholeChipErase(const ChipLayout& chip, const FamilyJob& job);
// Whether a window's erase alone with Chip Setting (secure access) erases the
// CONFIG page: the chip then runs with every CONFIG word erased.
bool NyxarClearsConfig(const ChipLayout& chip, const FamilyJob& job);

// The non-secure SRAM a mask word names: blocks of 16 KiB from 0x30000000,
// clear bits before the first set one move the base, the first clear bit after
// a set one ends it. Size 0: none.
struct NyxarNsRam {
  uint32_t base = 0x30000000u;
  uint32_t size = 0;
};
NyxarNsRam NyxarNonSecureRam(uint32_t mask);

// A data-flash file of one side split over the side's two ranges (range 1 with
// size 0: none). Bytes outside both ranges are refused with the side's text;
// the images come out absolute (HEX), one per range that receives bytes.
// A binary file starts at range 0's base.
std::vector<RegionImage> SplitNyxarDataFlash(const RegionImage& file, const RegionLayout* range0,
                                             const RegionLayout* range1, int kind0, int kind1);

// A project's "<DFLASH_RANGE>" record: for each side (secure, then non-secure)
// the parts a binary data-flash image of that side is laid in: start 0,
// length 0, start 1, length 1 (a start of 0xFFFFFFFF or a length of 0: no
// such part). It lets a HEX file over both of a side's ranges travel in a
// project as one binary image.
inline constexpr const char* kNyxarDataFlashRangeTag = "<DFLASH_RANGE>";
inline constexpr size_t kNyxarDataFlashRangeBytes = 32;
using NyxarDataFlashParts = std::array<uint32_t, 4>;
inline constexpr NyxarDataFlashParts kNyxarNoDataFlashParts{0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
inline bool NyxarHasDataFlashParts(const NyxarDataFlashParts& p) { return p[0] != 0xFFFFFFFFu && p[1] != 0; }
// The parts of an image as loaded (hex: its lowest address is start): a
// binary image from range 0; a HEX image that starts in range 0 and ends past
// it, cut at range 0's end and continued at range 1; any other as one part.
NyxarDataFlashParts NyxarDataFlashPartsOf(bool hex, uint32_t start, uint32_t length, const RegionLayout* range0,
                                          const RegionLayout* range1);
// The record's 32 bytes, and back (exactly 32 bytes, else nothing).
std::vector<uint8_t> NyxarDataFlashRangeBytes(const std::array<NyxarDataFlashParts, 2>& sides);
std::optional<std::array<NyxarDataFlashParts, 2>> ParseNyxarDataFlashRange(std::span<const uint8_t> bytes);
// A binary image laid into its recorded parts (part k takes the image's bytes
// from start k - start 0 and goes to start k); a part past the image's end is
// refused with the side's range text.
RegionImage PlaceNyxarDataFlashParts(const RegionImage& file, const NyxarDataFlashParts& parts);

// The text for a one-time entry already written: the index the algorithm
// returns in its result's upper half.
std::string NyxarOtpRefusal(uint32_t result);

// The chip's sizes ("APROM:..., APROM_NS:..., DATA:..., DATA_NS:..., RAM:...";
// without secure access the non-secure ones and RAM), with its ids the UID and
// UCID words and (secure) each execute-only region's range or "Inactive".
std::string NyxarChipInfoText(const ChipLayout& chip, bool withIds);

// The execute-only regions the chip settings set: bit i of the write flag
// names region i, its base, page count and control word.
struct NyxarXomChoices {
  uint32_t writeFlag = 0;
  std::array<uint32_t, 4> address{}, count{}, control{};
  // The configured list: one span per region the flag names (length 0 for a
  // record the block leaves unused).
  std::vector<XomSpan> Spans() const;
  // Whether record i sets its region: named, with pages and a control word.
  bool Sets(uint32_t i) const;
};
inline constexpr uint32_t kNyxarXomUnset = 0xFFu;
NyxarXomChoices NyxarXomChoicesOf(const CAppConfig_All& settings);
// The 64-byte settings block (four records {base, pages, control, all ones},
// an unused one {all ones, 0, 0xFF, all ones}); none when no record sets a region.
std::optional<std::vector<uint8_t>> NyxarXomBlock(const NyxarXomChoices& xom);
// A Start's refusal of the regions chosen ("" for none): with secure access
// they may not hold the non-secure boundary (the first word of the non-secure
// flash the CONFIG4 text names), and the serial number may not lie in one.
std::string NyxarXomStartRefusal(const NyxarXomChoices& xom, bool secure, uint32_t config4,
                                 std::optional<uint32_t> serialAddress);

// A Start's refusal of the serial number's address ("" for none): its word,
// taken without the alias bit, must lie in the flash or a data-flash range the
// debugger reaches (with secure access the whole flash and both sides' data
// flash; without it the non-secure flash and data flash).
std::string NyxarSerialRangeRefusal(const ChipLayout& chip, uint32_t address);

// What a job of the Nyxar window chose beyond its regions.
struct NyxarJob {
  // Chip settings chosen, and whether the run writes them (program, secure access).
  bool chipSettingChosen = false;
  bool chipSetting = false;
  uint32_t config0 = 0xFFFFFFFFu, config4 = 0xFFFFFFFFu, config5 = 0xFFFFFFFFu;
  // The secure data flash goes through the controller's scrambler with this
  // key (a debugger with secure access only).
  bool scramble = false;
  uint32_t scrambleKey = 0;
  // Where a binary data-flash image of each side goes, as its project
  // recorded it (none: from the side's first range).
  std::array<NyxarDataFlashParts, 2> dataFlashParts{kNyxarNoDataFlashParts, kNyxarNoDataFlashParts};
  // APROM and APROM NS programming a list of files: the 16-bit sum of the
  // list's first file, which an offline image records for the region.
  std::map<int, uint16_t> listSums;
};
// The register writes around the data flash of a run: the scrambler's key and
// switch before the secure data-flash parts, the switch off before the
// non-secure ones (which share the scrambled flash's controller).
void AddNyxarDataScrambling(const NyxarJob& job, ProgramOptions& options);
// The job's part from the settings and the window's CONFIG texts: the CONFIG
// words go with a program operation to a chip whose secure side the debugger
// reaches.
NyxarJob NyxarJobOf(const CAppConfig_All& settings, const ChipLayout& chip, uint32_t config0, uint32_t config4,
                    uint32_t config5);

}  // namespace quillon::flows
