#pragma once
// The Uzvarn family: the Uzvarn, Mervozal and Lavrixen series of Cortex-M4
// parts, one window design over the Pravex group's kit. What is its own: the
// decoder's family names decide the series (the Uzvarn series takes the Wozrik
// and the Vexlin parts), the Vexlin kind (a non-zero word at 0x400001F4) moves
// its data scrambled through the transfer key and keeps execute-only regions,
// CONFIG2's boot-lock byte, and a watchdog quietened by masked writes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/pravex.hpp"
#include "flows/kprom_start.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/region_offset.hpp"
#include "flows/spi_flash.hpp"

class CHexBinFile;

namespace quillon::flows {

inline constexpr uint32_t kSeriesUzvarn = 2212, kSeriesMervozal = 2463, kSeriesLavrixen = 2574;

// The word a chip of the Vexlin kind holds non-zero.
inline constexpr uint32_t kUzvarnKindWord = 0x400001F4u;
// ChipLayout::record.variant of a chip of the Vexlin kind.
inline constexpr char kVexlinKind = 'V';
// The execute-only regions: the active mask (4 bits), then one word per region
// (start << 8 | pages of 4 KiB).
inline constexpr uint32_t kUzvarnXomStatus = 0x4000C0E0u;
inline constexpr uint32_t kUzvarnXomRegion0 = 0x4000C0D0u;
inline constexpr uint32_t kUzvarnXomPage = 4096;
// The offset typed for a binary APROM image: at most APROM's size, and on a
// 4 KiB page, the unit a partial erase takes.
inline constexpr OffsetRule kUzvarnApromOffset{4096, OffsetPastEnd::kSize};

// The key-protection status word and its bits: the key is needed (1); it
// guards APROM, LDROM and KPROM (4), CONFIG (5), SPROM (6).
inline constexpr uint32_t kUzvarnKeyStatus = 0x4000C060u;
// What a plan's steps change, as the key sees it.
KeyGuardedChoice PlanKeyChoice(const ProgramPlan& plan);
// Whether the chip asks for the key now (status bit 1) and guards what the
// plan's steps change.
bool UzvarnPlanNeedsKey(uint32_t status, const ProgramPlan& plan);

struct StepContext;
// Opens the key-protected chip before anything guarded changes, once the
// algorithm's download reset it: the plan's key (the one the Start took, or a
// batch's) is given again, and one the chip refuses ends the run
// (IDS_KEY_NOT_MATCH); a batch without it ends with IDS_UNLOCK_KEY_NOT_FOUND.
// A caller without a Start that asks (no key in the plan) is asked here as a
// Start asks, a Cancel and a declined erase ending the run with the chip
// untouched and nothing more said (RunWithdrawn), the erase taken ending it
// for the chip to be connected afresh.
void CheckKpromKey(StepContext& c, bool batch);
// The same for a chip whose key-status word is at statusAddress, its key-entry
// and power-on counters in the two words after it; tellReset: whether the
// power cycle the erased chip wants is told; ldromGuarded as KeyGuardsChoice;
// chipEraseGuarded: whether a whole-chip erase in the plan needs the key (the
// Uzvarn chips' erase is their own way out of the key protection: it needs
// none, and the regions the run writes afterwards are named on their own).
void CheckKpromKey(StepContext& c, bool batch, uint32_t statusAddress, bool tellReset, bool ldromGuarded,
                   bool chipEraseGuarded = true);
struct ProgramOptions;
// A new key record goes into an erased KPROM: under a partial erase the KPROM
// area's pages are erased after the other erases.
void AddKpromErase(ProgramPlan& plan, const ProgramOptions& o);
// The key check (the family step keyStep, batchKeyStep in a batch) goes
// before the first step that changes the flash, a whole-chip erase included.
void InsertKpromKeyStep(ProgramPlan& plan, const ProgramOptions& o, int keyStep, int batchKeyStep);

// The command block the SPI-flash algorithm takes for the external flash a
// JEDEC id names, and that flash's size.
struct SpiFlashCommands {
  std::array<uint32_t, 19> words{};
  uint32_t size = 0;       // bytes; 0 when the id's capacity code names none
  bool supported = false;  // a manufacturer whose commands are known
};
// The size comes from the capacity code's low nibble (1..12: 128 KiB .. 256
// MiB) and is given for an unknown manufacturer too; a nibble outside that
// names no size and no supported flash.
SpiFlashCommands SelectSpiFlashCommands(uint32_t jedecId, uint32_t key0, uint32_t key1, bool cipher);

// How a run reaches the board's SPI flash: the algorithm started, the flash's
// commands chosen by its JEDEC id and sent (the cipher keys with them), its size
// told; the commands chosen go to chosen where given. cipher: the options leave
// the cipher on (not disabled); data it enciphers (both key words non-zero) is
// not compared.
SpiFlashAccess UzvarnSpiFlashAccess(const std::filesystem::path& algorithm, uint32_t key0, uint32_t key1, bool cipher,
                                    SpiFlashCommands* chosen = nullptr);

// What a connect learns of the board's SPI flash: the JEDEC id it answers with
// and, for a maker whose commands are known, those commands and its size.
struct UzvarnSpiProbe {
  uint32_t jedecId = 0;
  std::optional<SpiFlashCommands> commands;
};
// The SPI-flash algorithm put in target RAM (ramSize bytes), started to read
// and asked for the flash's id.
UzvarnSpiProbe ProbeUzvarnSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spi,
                                   uint32_t ramSize);
struct UzvarnSpiRead {
  bool completed = true;       // false: stopped by the caller
  std::vector<uint8_t> bytes;  // what the flash holds from the base on
};
// The connect's read of the board's SPI flash with the SPI-flash algorithm the
// probe left in target RAM: started again, the flash's commands sent,
// [base, base + min(readSize, flash size - base)) read. Without readAll one
// piece is read, as a test that the algorithm reads, and nothing is kept.
UzvarnSpiRead ReadUzvarnSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spi, uint32_t base,
                                 uint32_t readSize, bool readAll, uint32_t key0, uint32_t key1, bool cipher,
                                 FlowEvents& events);
// The SPI base field as the window takes it: a multiple of 256, and below the
// flash's size (a start at or past its end moves to its last 4 KiB sector).
uint32_t UzvarnSpiBase(uint32_t typed, uint32_t flashSize);

// The board's SPI flash readied for the SPI-flash algorithm that has just
// started: its JEDEC id read, its command block chosen and sent (the cipher key
// words, and whether the cipher is used). Returns the flash's size; a flash of
// an unknown maker, or one whose id names no size, is refused
// (IDS_NOT_SUPPORTED_SPIFLASH).
uint32_t PrepareUzvarnSpiFlash(CAxf_M0& spi, uint32_t key0, uint32_t key1, bool cipher,
                               SpiFlashCommands* chosen = nullptr);

// The information block the secure-boot key guards the boot code with: the
// regions a run writes (address and bytes; an SPI-flash image at 0x08000000 +
// its base), the first six recorded; the SPI flash's command bytes (all 0xFF
// without SPI-flash data) and its cipher key words.
struct UzvarnInfoBlockInput {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> regions;
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 16> spiInfo{};
  uint32_t spiKey0 = 0, spiKey1 = 0;
};
inline constexpr uint32_t kUzvarnInfoBlockSize = 144;
inline constexpr uint32_t kUzvarnSpiInfoBase = 0x08000000u;
inline constexpr const char* kUzvarnInfoBlockName = "Information Block";
// The SPI flash's command bytes the block carries (commands null: no SPI-flash
// data, all 0xFF).
std::array<uint8_t, 16> UzvarnSpiInfoWords(const SpiFlashCommands* commands);
std::vector<uint8_t> UzvarnInfoBlock(const UzvarnInfoBlockInput& in);
// The block's place: the last 144 bytes of the region the chip boots from
// (CONFIG0 bit 7 set: APROM, clear: LDROM); nullopt when the chip lacks it.
std::optional<uint32_t> UzvarnInfoBlockAddress(const ChipLayout& chip, uint32_t config0);
// Whether a serial number's four bytes at address meet the block's place.
bool UzvarnSerialNumberMeetsInfoBlock(const ChipLayout& chip, uint32_t config0, uint32_t address);
// The area that writes the block at its place. A run that carries it writes it
// after the images: the 4 KiB below the block's end are read, erased and
// written again with the block, and verified; a failure after the erase names
// the page whose earlier bytes are lost.
AreaWrite UzvarnInfoBlockArea(uint32_t address, std::vector<uint8_t> block, bool bootFromAprom);

// The most regions the information block records; a run that would need more
// is refused (IDS_EXCEED_IB_COUNT) before anything is written.
inline constexpr size_t kUzvarnInfoBlockRegions = 6;

// The "<IAP>" entry of a project: the APROM HEX image's address segments, as
// their count and then each one's start and length (little-endian words). The
// project keeps APROM as plain bytes from the first segment on; the table puts
// them back at their addresses. Empty for an image without segments.
inline constexpr const char* kUzvarnSegmentTableName = "<IAP>";
std::vector<uint8_t> UzvarnSegmentTable(const CHexBinFile& image);
// Gives the plain image loaded from a project the segments of its table. False,
// with the image unchanged, for a table whose count or length is not its own or
// whose segments do not lie in the image's bytes.
bool ApplyUzvarnSegmentTable(std::span<const uint8_t> table, CHexBinFile& image);

// Where the chip keeps its protection records.
inline constexpr uint32_t kUzvarnOtpBase = 0x00310000u, kUzvarnOtpSize = 4096;
inline constexpr uint32_t kUzvarnSecureKeyBase = 0x0060C100u;
inline constexpr uint32_t kUzvarnXomRecordBase = 0x00200000u;

// The secure-boot key record: the Vexlin kind's 64-byte key as the file holds
// it, another part's 32-byte key with each 4-byte group reversed; then the word
// 1. A key of another length is refused (IDS_INVALID_SECURE_KEY_FILE).
std::vector<uint8_t> SecureKeyRecord(std::span<const uint8_t> key, bool vexlin);
// The KPROM page: the key, the two error limits and the protection byte, the
// rest erased.
std::vector<uint8_t> KpromKeyRecord(const std::array<uint32_t, 3>& key, uint32_t keyErrorLimit, uint32_t powerOnLimit,
                                    uint8_t protection);
// The execute-only settings record: per region k the write flag selects (bit
// k), in ascending k, {k, start, pages of 4 KiB, the flag's bit 24 + k}; empty
// when none is selected.
std::vector<uint8_t> XomSettingsRecord(uint32_t writeFlag, const std::array<uint32_t, 4>& settings);

// What a program operation writes beside the images, each only when given.
struct UzvarnSecurity {
  std::optional<std::vector<uint8_t>> otp;        // the OTP file's bytes
  std::optional<std::vector<uint8_t>> secureKey;  // the key file's bytes
  std::optional<std::array<uint32_t, 3>> kpromKey;
  uint32_t kpromKeyErrorLimit = 2, kpromPowerOnLimit = 3;
  uint8_t kpromProtection = 0xFF;
  uint32_t xomWriteFlag = 0;  // regions to set (bits 0-3) and their flags (24-27)
  std::array<uint32_t, 4> xomSettings{};
};
// The areas of those writes for the chip, in the chip's order: OTP, secure key,
// KPROM, execute-only settings (only on a chip that keeps them). Throws the
// refusal of a bad key or an OTP file larger than the area before anything is
// written.
std::vector<AreaWrite> UzvarnSecurityAreas(const UzvarnSecurity& s, const ChipLayout& chip, uint32_t seriesId);

// A selected file of the multi-binary list: its bytes at an offset in APROM.
struct UzvarnMultiBinaryEntry {
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};

// What the Uzvarn window chooses beside the files a job names (job.family): the
// KPROM record and the execute-only settings a run writes (the secure key, OTP
// and SPI-flash images are the job's files), the multi-binary list APROM is
// made of when in that mode (the information block records its files one by
// one), and the SPI cipher's key words the block records.
struct UzvarnJobChoice {
  UzvarnSecurity security;
  std::optional<std::vector<UzvarnMultiBinaryEntry>> multiBinary;
  uint32_t spiKey0 = 0, spiKey1 = 0;
  // How much of the SPI flash a connect reads from the SPI base (the job's
  // kRegionExternalFlash offset).
  uint32_t spiReadSize = 0;
};

// What a connect found of the board's SPI flash: the id and commands it
// answered (the standard kind only) and, with the chip read whole, its bytes
// from the SPI base on.
struct UzvarnConnectFindings {
  std::optional<UzvarnSpiProbe> spiProbe;
  std::optional<std::vector<uint8_t>> spiRead;  // none: the read stopped or did not run
};

// The Uzvarn chips' own steps around the plan of a program run: the secure
// key, OTP and SPI-flash files the job names read before anything is planned;
// the protection records (OTP, secure key, KPROM, execute-only settings) and,
// for the standard kind's secure key with the CONFIG words, the information
// block over what the run writes added to the request. The board's SPI flash
// goes first; a block that records it is written with the commands of the
// flash the run found.
class UzvarnRun : public FamilyRun {
 public:
  // The key counters and the standard kind's SPI flash, asked afresh for each chip.
  void Connected(FamilyConnectContext& connect) override;
  const UzvarnConnectFindings& AtConnect() const { return atConnect_; }
  // The key-protection counters as the last connect or run read them (none:
  // the chip did not answer the read).
  std::optional<std::array<uint32_t, 2>> KeyCounters() const { return keyCounters_; }
  void Prepare(FamilyRunContext& run) override;
  void ShapeSpiFlash(FamilyRunContext& run, SpiFlashAccess& access) override;
  RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) override;
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override;
  // What the last run found of the board's SPI flash: the commands of a flash
  // whose maker is known (none: no flash run, or an unknown one).
  std::optional<SpiFlashCommands> FoundSpiCommands() const;
  // Whether the last run wrote the board's SPI flash.
  bool WroteSpiFlash() const { return writeSpi_; }

 private:
  bool writeSpi_ = false;
  // Reads length bytes of the board's flash from address through its port;
  // false on a stop.
  static bool ReadBoardFlash(FamilyRunContext& run, uint32_t address, std::vector<uint8_t>& out, uint32_t length);
  SpiFlashCommands commands_;
  UzvarnInfoBlockInput block_;
  std::optional<uint32_t> blockAt_;
  bool bootFromAprom_ = false;
  std::map<int, std::vector<uint8_t>> spiReadBack_;
  UzvarnConnectFindings atConnect_;
  std::optional<std::array<uint32_t, 2>> keyCounters_;
  // The counters read afresh; a chip that stops answering here is found by
  // the connected state's poll.
  void ReadKeyCounters(Session& session);
};

// The key-protection counters of the chip: the key-entry word and the
// power-on word (each count in its low bits, its maximum at bit 8).
std::array<uint32_t, 2> ReadUzvarnKeyCounters(CICE& ice);

const PravexFamilyRow* FindUzvarnRow(uint32_t seriesId);
// Whether the decoder's family name belongs to the window of the series.
bool UzvarnSeriesTakes(uint32_t seriesId, const char* familyName);
bool IsVexlinKind(const ChipLayout& chip);
// Whether the connect reads a region of the chip through the transfer key: each
// region of the Vexlin kind but the APROM of a series without execute-only
// regions (Lavrixen), which is read plain; nothing of the standard kind.
bool UzvarnConnectReadsKeyed(const ChipLayout& chip, uint32_t seriesId, int kind);
// The Options dialog's serial-number address on the chip: one at or past the
// flash's last word, and not in LDROM's first page, becomes 0x100010.
void ShapeUzvarnOptions(const ChipLayout& chip, OptionsShown& options);

// The security refusals of the connect, in their order: CONFIG2's boot-lock
// byte not 0x5A (IDS_FLASH_BOOTLOCK_PROTECTED), then CONFIG0 bit 1 clear
// (IDS_FLASH_LOCK_PROTECTED); 0 when neither holds.
unsigned UzvarnLockText(const std::array<uint32_t, 4>& config);

// True when [address, address + length) meets one of the region words (a word
// of 0 is no region).
bool OverlapsXom(const std::array<uint32_t, 4>& regionWords, uint32_t address, uint32_t length);

// What a Start that writes asks of the Vexlin kind's execute-only regions.
struct UzvarnXomStart {
  // The CONFIG words, and with them the execute-only settings, are written:
  // CONFIG0 and CONFIG1 as the Start writes them.
  bool config = false;
  std::array<uint32_t, 2> plannedConfig{0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t xomWriteFlag = 0;  // bit i: region i takes xomSettings[i]
  std::array<uint32_t, 4> xomSettings{};
  bool serialNumber = false;
  uint32_t serialAddress = 0;
  // APROM is written from this offset; the chip's regions from there to
  // APROM's end are erased whole with it.
  bool aprom = false;
  uint32_t apromOffset = 0, apromSize = 0;
};
// The Start's refusal on the Vexlin kind, "" when it may go on: the serial
// number's four bytes in a chip region the run leaves, or in a region the run
// sets (IDS_SN_OVERLAP_XOM); then, when the CONFIG words enable the data flash
// (CONFIG0 bit 0 clear), a chip region that does not lie wholly below its base
// CONFIG1 (IDS_XOM_OVERLAP_DATA_FLASH). A chip region the run replaces (the
// same index, or a range the new one meets) goes before the serial number is
// written. The settings count only with the CONFIG words, which carry them.
std::string UzvarnXomStartRefusal(const std::vector<XomSpan>& chipXom, const UzvarnXomStart& start);
// Its two halves, as a Start meets them: the serial number's (from the
// settings alone) and the data flash's (once the chip's map is known).
std::string UzvarnXomSerialNumberRefusal(const std::vector<XomSpan>& chipXom, const UzvarnXomStart& start);
std::string UzvarnXomOverDataFlashRefusal(const std::vector<XomSpan>& chipXom, const UzvarnXomStart& start);

// The recipe that identifies the connected chip for the window of the series: watchdog quiet,
// part id, device id, four CONFIG words, unique ids, the decoder's family name
// against the series, the kind, the lock refusals (code 2) and, on the Vexlin
// kind outside the Lavrixen series, the active execute-only regions.
IdentifyRecipe UzvarnRecipe(uint32_t seriesId);

// The chip-information text of the window: sizes, then the ids (withIds) or
// "UID/UCID: ...".
std::string UzvarnChipInfoText(const ChipLayout& chip, bool withIds);

std::span<const RegionRow> UzvarnRegions();
// The board's SPI flash, on its port.
std::span<const RegionRow> UzvarnPortRegions();
FamilyDescription UzvarnSeriesDescription(uint32_t seriesId);
FamilyHooks UzvarnHooks(uint32_t seriesId);
const FamilyKeys& UzvarnKeys(uint32_t seriesId);

// The layout of its offline images (flows/families/uzvarn_offline.hpp).
const OfflineFamilyTable& UzvarnOfflineTable();

}  // namespace quillon::flows
