#pragma once
// The Hozmar series: Cortex-M4 (and M23, M0) chips on the Tavrel flash
// controller with two APROM banks, Data RRAM, LDROM, OTP, a root-of-trust public
// key with its key store, execute-only regions and eleven CONFIG words.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "flows/families/eleven_config.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

inline constexpr int kSeriesHozmar = 2480;
inline constexpr uint32_t kHozmarDefaultPartCode = 0x6C90, kHozmarDefaultProductId = 0x01F31000u;

// The window sets all eleven CONFIG words; an erased CONFIG2 has both lock
// bytes open.
inline constexpr ElevenConfigFacts kHozmarConfigFacts{
    0x7FFu,
    {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};

// After programming the chip stays open only with CONFIG0 bits 1 and 11 set and
// the CONFIG2 lock half-word open.
bool HozmarLockedAfterProgram(const std::array<uint32_t, 4>& config);

// The key-store enable word of the ROTPK and Lock choices: 0 without ROTPK,
// both halves (3), locked (0x30003). Taken from the two choices, never from
// the shared word another family's window may have left.
uint32_t HozmarKeyEnable(const CAppConfig_All& c);

std::span<const RegionRow> HozmarRegions();
// The part groups of the family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> HozmarPartGroups();
FamilyDescription HozmarSeriesDescription(uint32_t seriesId);
FamilyHooks HozmarHooks(uint32_t seriesId);
const FamilyKeys& HozmarKeys(uint32_t seriesId);
const OfflineFamilyTable& HozmarOfflineTable();
// An adapter's offline image is the series' own: family code 1178 and a Hozmar
// product id.
bool CheckHozmarOfflineInfoBlock(const uint8_t* block, int seriesId);

// The 64-byte root-of-trust public key (X then Y) a key file holds, by the
// file's extension: "bin" the 64 bytes; "c" the 0xNN items between braces, 64 of
// them or a 91-byte DER public key of a P-256 key; "txt" exactly two lines of 64
// hexadecimal digits. Each 32-byte half comes back least significant byte first.
// None for anything else.
std::optional<std::vector<uint8_t>> ParseRotpkFile(std::string_view extension, std::span<const uint8_t> contents);
// The key of a key file on disk, by its extension as above. None for a path that
// is no regular file (an empty setting names its folder), one that cannot be
// read, or one far larger than any key file.
std::optional<std::vector<uint8_t>> ReadRootKeyFile(const std::filesystem::path& file);

// The series' own words of an offline image's information block (after the
// Sylvex group's): the adapter generation's word 42, the CONFIG and execute-only
// bits of word 101, the execute-only settings and the key-enable word.
struct HozmarOfflineWords {
  int generation = 1;
  bool partialErase = false;
  bool chipSetting = false;
  uint32_t xomCount = 0;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  uint32_t keyEnable = 0;
};
void PutHozmarOfflineWords(uint8_t* info, const HozmarOfflineWords& w);

// The Hozmar window's choices an offline image takes besides the shared ones.
struct HozmarOfflineChoices {
  ConfigWords11 config{};  // CONFIG0 to CONFIG10 as the image writes them
  bool chipSetting = false;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  // Bit i: key half i goes into the key store (bits 16-17: locked after it).
  uint32_t keyEnable = 0;
  bool rotpk = false;                            // ROTPK chosen
  std::optional<std::vector<uint8_t>> rotpkKey;  // the loaded key
};
// The series' facts for the Sylvex group's image builder: family 1178, its
// words of the information block, and its key data. A download carries, with a
// key-enable word, the key block (the ROTPK's 64 bytes when it is chosen, the
// rest erased) beside the settings block, and with ROTPK chosen one key-store
// entry word a key half in the settings block. ROTPK chosen with a key other
// than 64 bytes refuses the image ("Invalid Secure Boot Key file!").
OfflineFamilyFacts HozmarOfflineFacts(const HozmarOfflineChoices& choices, const ProgramRules& rules);

// What a Hozmar program operation writes besides its region images: the OTP
// file, the root-of-trust key halves into the key store, and with Chip Setting
// the execute-only region records.
struct HozmarSpecialAreas {
  std::optional<std::vector<uint8_t>> otp;    // OTP chosen: the file's bytes
  std::optional<std::vector<uint8_t>> rotpk;  // ROTPK chosen: the key (64 bytes)
  uint32_t keyEnable = 3;                     // bit i: key half i is written (bits 16-17: locked)
  // The key store's metadata word of each half (none: the part's default).
  std::optional<std::array<uint32_t, 2>> keyMetadata;
  bool chipSetting = false;
  // Bits 0-3: region i is written; bit 24 + i: region i takes mode 0x50.
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};  // start << 8 | pages
};

inline constexpr uint32_t kHozmarXomRecords = 0x0F200000u, kHozmarKeyStore = 0x40035000u;

// The 64 bytes of the four execute-only records, or none when no region is
// written: a written region {start, pages, 0x12 or 0x50, all ones}, the others
// {all ones, 0, 0x5A, all ones}.
std::optional<std::vector<uint8_t>> HozmarXomRecords(const ChipFlashInfo& part, uint32_t writeFlag,
                                                     const std::array<uint32_t, 4>& settings);
// The key store's 40-byte request for key half i: the enable word, the half's
// slot and metadata, its 32 key bytes.
std::vector<uint8_t> HozmarKeyStoreBlock(uint32_t keyEnable, uint32_t half, uint32_t metadata,
                                         std::span<const uint8_t> key);

// Adds the areas to the options, with the execute-only regions the run sets
// anew (erased whole first) and, with Chip Setting, the closing reset the chip
// needs to take new regions or leave a lock it had; throws "Invalid OTP file!" for an OTP file the
// part cannot hold and "Invalid Secure Boot Key file!" for a key that is not 64
// bytes.
void AddHozmarAreas(const HozmarSpecialAreas& areas, const ChipLayout& chip, ProgramOptions& options);

// A Hozmar job's program request: the OTP file taken out of the regions and,
// with the job's keys and execute-only records (job.family, a
// HozmarSpecialAreas), written as areas of their own.
void ShapeHozmarRequest(const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request);

}  // namespace quillon::flows
