#pragma once
// The Yoxmer family (Yoxmer and Nivzoran series): TrustZone Cortex-M55 chips
// with a 2 MiB flash in 8 KiB pages from 0x100000, split by the non-secure
// boundary into APROM and APROM_NS with a second bank each, LDROM, eleven
// CONFIG words with the boundary word and the execute-only records beside
// them, debug protection and life-cycle stages. The flash controller sits at
// 0x40044000; a debugger without secure access reaches the registers through
// their non-secure alias and runs its algorithms in the non-secure SRAM that
// three mask words of 32 KiB blocks name. The Zelvix chips are of the same
// design (TzM55Design below says where they differ).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/novrix.hpp"
#include "flows/operation_start.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"
#include "flows/region_offset.hpp"
#include "flows/spi_flash.hpp"

namespace quillon::flows {

enum YoxmerSeries : uint32_t { kSeriesYoxmer = 2216, kSeriesNivzoran = 2545 };

// Where the members of the design differ: the core, the registers their
// system keeps elsewhere, and what their parts carry beside the shared map.
struct TzM55Design {
  const char* family;  // the description's family, whose adapter class reaches the chips
  uint32_t cpuPart;    // CPUID bits 4-15, shifted as the description keeps them
  unsigned foreignCoreText;
  const char* foreignCoreName;
  // The writes the secure side makes before the flash controller is driven.
  std::vector<RegisterWrite> secureWrites;
  uint32_t boundaryRegister;
  // The debug-protection request block (the system-side state words at +4
  // and +0x54) and the life-cycle request block (its stage word at +4).
  uint32_t dpmRequest;
  uint32_t plmRequest;
  // A debugger without secure access may run the algorithms from the
  // non-secure SRAM (else the connect refuses such a chip).
  bool nonSecureConnect;
  // An execute-only record with control 10 carries the data-region boundary
  // (else its fourth word stays all ones).
  bool xomDataBoundary;
  // The chip setting writes the three protection words after the CONFIG
  // words (LDROM protection, its write-protect size, data-flash protection).
  bool protectionWords;
  std::span<const VariantAlgorithms> variants;
  // The algorithm of the SPI-memory device behind the SPIM window (null: the
  // design's chips offer none).
  std::string CAppConfig_All::*spimAlgorithm = nullptr;
  // The series whose CONFIG page the chip-setting dialog shows.
  uint32_t chipSettingSeries = kSeriesYoxmer;
  // Words of the chip's CONFIG area that the connect does not read, with the
  // value the chip's record keeps for them (the others not read: all ones).
  std::vector<std::pair<size_t, uint32_t>> unreadConfigWords = {};
  // CONFIG words the connect reads beyond the Novrix design's (slot k: offset 4 x k).
  std::vector<size_t> extraConfigSlots = {};
  // The step of a file's offset in a bank's list of files.
  uint32_t listAlignment = 4;
  // Where the window shows a binary SPIM image going: 0, the start the SPIM
  // settings keep; else this before a part is identified and the part's
  // SPIM window (none: all ones) after.
  uint32_t spimShownStart = 0;
};
const TzM55Design& YoxmerDesign();

// The chip facts of the family's parts.
inline constexpr uint32_t kYoxmerFamilyCode = 2730;
inline constexpr uint32_t kYoxmerPageUnit = 8192;
// A bank's offset (where a binary image of the bank goes): whole pages below
// the bank's size; one at or past its end starts the image at the base.
inline constexpr OffsetRule kTzM55BankOffsetRule{kYoxmerPageUnit, OffsetPastEnd::kZero};
inline constexpr uint32_t kYoxmerControllerBase = 0x40044000u;
inline constexpr uint32_t kYoxmerBoundaryRegister = 0x40402060u;
inline constexpr uint32_t kYoxmerNsSramMasks = 0x40402410u;
// The secure algorithms run in the chip's tightly coupled data RAM.
inline constexpr uint32_t kYoxmerSecureRam = 0x20000000u;
inline constexpr uint32_t kYoxmerSecureRamSize = 0x20000u;

// The non-secure SRAM three mask words name: bits 0-15, 0-15 and 0-9 each
// stand for a block of 32 KiB, counted on from 0x30100000 across the words;
// the first run of set bits. Size 0 when no bit is set.
struct YoxmerNsRam {
  uint32_t base = 0x30100000u;
  uint32_t size = 0;
};
YoxmerNsRam YoxmerNonSecureRam(const std::array<uint32_t, 3>& masks);

// The memory map a part record gives, by region kind (a chip without secure
// access keeps only its non-secure regions).
void YoxmerLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout);

// The catalogue part a window of the series works for before a chip is identified.
struct YoxmerDefaultPart {
  uint32_t partCode, productId;
};
YoxmerDefaultPart YoxmerDefaultPartOf(uint32_t seriesId);

// Whether an offline information block is one of the series' images: the
// stamp, family 2730, a product id of the series (its low byte ignored) and the
// block's sum.
bool CheckYoxmerOfflineInfoBlock(const uint8_t* block, int seriesId);
const OfflineFamilyTable& YoxmerOfflineTable();
// The OTP part's length word; the part goes to the part's OTP area.
inline constexpr uint32_t kYoxmerOtpLengthAt = 0x1B0;
inline constexpr uint32_t kYoxmerOtpBase = 0x0F310000u;

// The one-time area of the parts: 4 KiB, written once and never erased.
inline constexpr uint32_t kTzM55Otp = 0x0F310000u, kTzM55OtpSize = 0x1000u;

// The request blocks the flash algorithm takes at fixed addresses.
inline constexpr uint32_t kYoxmerNscba = 0x0F300030u;
inline constexpr uint32_t kYoxmerXomRecords = 0x0F300040u;
inline constexpr uint32_t kYoxmerDpmRequest = 0x40402600u;
inline constexpr uint32_t kYoxmerPlmRequest = 0x40402700u;
inline constexpr uint32_t kYoxmerKeyStore = 0x40220000u;
// The metadata of the two root-of-trust key slots.
inline constexpr uint32_t kYoxmerRotpkMetadata = 0x80040610u;

// A root-of-trust key file as the key store takes it: the file's 64 bytes
// (ReadRotpkFile's forms) with each 32-byte half in reverse order; nullopt for
// a file that holds no key.
std::optional<std::array<uint8_t, 64>> ReadYoxmerRotpkFile(const std::filesystem::path& path);
// The same for the key setting's file, or the key a project keeps under its
// sub-file name (kept as loaded: its halves already reversed).
std::optional<std::array<uint8_t, 64>> ReadYoxmerRotpk(const std::string& file, const std::string& subFile);

// The key-store OTP keys the key-store dialog prepared, or a project keeps:
// each slot's metadata word and its 32 key bytes (0xFF where it has none).
// Which slots a run writes is the settings' write flag (bits 0-15, locks in
// 16-31); bits 0 and 1 share their place with the root-of-trust key.
struct TzM55OtpKeys {
  std::array<uint32_t, 16> meta = DefaultMeta();
  std::array<uint8_t, 512> keys = ErasedKeys();

  static std::array<uint32_t, 16> DefaultMeta() {
    std::array<uint32_t, 16> m;
    m.fill(0x80000000u);
    m[0] = m[1] = kYoxmerRotpkMetadata;
    return m;
  }
  static std::array<uint8_t, 512> ErasedKeys() {
    std::array<uint8_t, 512> k;
    k.fill(0xFF);
    return k;
  }
  bool operator==(const TzM55OtpKeys&) const = default;
};
// A project's records of the key set: the sixteen metadata words
// (little-endian) and the sixteen 32-byte keys.
inline constexpr const char* kTzM55KsMetadataTag = "<KS_METADATA>";
inline constexpr const char* kTzM55KsOtpKeyTag = "<KS_OTPKEY>";
inline constexpr size_t kTzM55KsMetadataSize = 64, kTzM55KsOtpKeySize = 512;
// The key set of the two records' bytes; nullopt unless both have their exact size.
std::optional<TzM55OtpKeys> TzM55OtpKeysOfRecords(const std::vector<uint8_t>& metadata,
                                                  const std::vector<uint8_t>& keys);
std::vector<uint8_t> TzM55KsMetadataRecord(const TzM55OtpKeys& keys);
// The key set a project container keeps; nullopt when either record is
// missing or of another size.
std::optional<TzM55OtpKeys> ReadTzM55ProjectOtpKeys(const std::string& container);
// The key set a run writes: the job's (the window's dialog state), else the
// one the project the key-store setting names keeps; nullopt for neither.
struct FamilyJob;
std::optional<TzM55OtpKeys> TzM55OtpKeysOf(const FamilyJob& job, const CAppConfig_All& settings);

// The key store's slots as a run writes them: the metadata word and the key
// bytes of each slot, with the root-of-trust key in slots 0 and 1 (operation
// bit 0) and each slot of the OTP-key set the write flag names (bit 16).
// Throws, before anything is written: no operation chosen, a key file that
// holds no key, OTP keys chosen but none entered ("No Key Store OTP Key
// entered!"), a written OTP key whose metadata the part does not take
// ("Incorrect Key Store OTP Key MetaData!"). Without secure debug the store
// is out of reach: nothing.
struct TzM55KeyStage {
  std::array<uint32_t, 16> meta{};
  std::array<uint8_t, 512> keys = TzM55OtpKeys::ErasedKeys();
};
TzM55KeyStage StageTzM55KeyStore(const CAppConfig_All& settings, const std::optional<std::array<uint8_t, 64>>& rotpk,
                                 const std::optional<TzM55OtpKeys>& otpKeys);
// The key store's requests of a program run (one for each slot the write
// flag names), from StageTzM55KeyStore.
void AddTzM55KeyStoreWrites(const CAppConfig_All& settings, const ChipLayout& chip,
                            const std::optional<TzM55OtpKeys>& otpKeys, ProgramOptions& options);

// The debug-protection request block a program run's chip setting makes
// ({flags, secure password, non-secure password}), none when it asks nothing
// the chip can still take; and whether it moves the life-cycle stage on.
std::optional<std::array<uint32_t, 9>> TzM55DpmRequest(const CAppConfig_All& settings, const ChipLayout& chip,
                                                       bool secure);
bool TzM55PlmRequested(const CAppConfig_All& settings, const ChipLayout& chip);
// Whether a secure program run's chip setting writes the execute-only records
// (a region chosen with pages and a control that keeps it on).
bool TzM55XomRequested(const CAppConfig_All& settings);

// What a program operation writes from the TavrelM55_ settings beside the
// region images and the CONFIG words: with the chip setting the boundary word
// and the execute-only records (secure debug only), the debug-protection
// request and the life-cycle stage; with the key store its slots' requests
// and the store's start after them (a choice of OTP keys is the run's: their
// keys come with the job, AddTzM55KeyStoreWrites). Throws the text of a
// key-store choice that cannot be written. The chip setting's writes are
// made only for a job that chose it (chipSetting: a window's Start with Chip
// Setting ticked, never a command-line job); the Yoxmer form takes the
// settings' own choice.
void AddYoxmerSettingsWrites(const CAppConfig_All& settings, const ChipLayout& chip, ProgramOptions& options);
void AddTzM55SettingsWrites(const TzM55Design& design, const CAppConfig_All& settings, const ChipLayout& chip,
                            bool chipSetting, ProgramOptions& options);

// The SPI-memory (SPIM) device on the board, seen by the secure side through
// a window of the chip's address space. The algorithm asked for it answers
// with log2 of its size (0: none found); a device of the large-block kind
// (option at or above 0x10000000) erases 256 KiB blocks and takes 512-byte
// pages, the others 4 KiB sectors and 256-byte pages.
inline constexpr uint32_t kTzM55SpimWindow = 0x82000000u, kTzM55SpimWindowSize = 0x2000000u;
inline constexpr uint32_t kTzM55SpimLargeKind = 0x10000000u;
struct TzM55SpimUnits {
  uint32_t erase, page;
};
TzM55SpimUnits TzM55SpimUnitsOf(uint32_t option);
// The SPIM start the settings keep: one outside the window is the window's start.
uint32_t TzM55SpimStart(uint32_t typed);
// The SPIM controller's on-the-fly cipher (OTFC) as the settings keep it: the
// control word (byte i for protection region i: bit 0 on, bit 2 its scramble
// key too) and per region {start offset in the device, size, key words 0-3,
// scramble key, nonce words 0-2}. A device region the cipher covers holds the
// bytes ciphered; the chip reads them plain through the window.
struct TzM55Otfc {
  uint32_t control = 0;
  std::array<std::array<uint32_t, 10>, 4> regions{};
  bool On() const { return control != 0; }
};
TzM55Otfc TzM55OtfcOf(const CAppConfig_All& settings);
// The cipher's registers: its control word, busy flags and region blocks, the
// SPIM controller word whose bit 0 bypasses the cipher, and the clock words set
// before it.
inline constexpr uint32_t kTzM55OtfcControl = 0x40040000u, kTzM55OtfcStatus = 0x40040004u;
inline constexpr uint32_t kTzM55SpimControl = 0x40042000u;
inline constexpr std::array<uint32_t, 3> kTzM55OtfcClocks = {0x40001218u, 0x400012D8u, 0x40001294u};
// Sets the cipher up for the regions the control word turns on (nothing for
// a control word of 0): each region's registers, then its byte of the
// control word; the cipher engaged after them. A region that stays busy ends
// the run ("SPIM cipher (OTFC) busy time-out!").
void SetUpTzM55Otfc(CICE& ice, const TzM55Otfc& otfc);

// The SPIM device's algorithm: the one the settings name, else the program's
// own beside it (an empty setting names none).
inline constexpr const char* kYoxmerSpimAlgorithm = "FlashAlgorithm_Yoxmer_SPIM.a";
inline std::string SpimAlgorithmName(const std::string& setting) {
  return setting.empty() ? std::string(kYoxmerSpimAlgorithm) : setting;
}

// The SPI flash on the Yoxmer boards' general SPI port: 16 MiB at most, its
// algorithm found beside the program (not a setting), the pin set it hangs
// on chosen in the window (1 until chosen).
inline constexpr uint32_t kYoxmerSpiFlashCapacity = 0x1000000u;
inline constexpr const char* kYoxmerSpiAlgorithm = "FlashAlgorithm_Yoxmer_SPIx.a";
inline constexpr uint32_t kYoxmerSpiPinSet = 1;
// How a run reaches it: the algorithm asked under the pin set ("No SPI Flash
// Found!" when nothing answers, before anything is erased), the data plain.
SpiFlashAccess YoxmerSpiAccess(const std::filesystem::path& algorithm, const ChipLayout& chip, uint32_t pinSet);

// What the board beside the chip answered at a connect with secure debug:
// the SPIM device's and the SPI flash's answers to their algorithms (0: none
// answered; the low five bits are log2 of the size, the SPI flash's bits
// 16-23 its maker) and, when the chip was read whole, the ranges the window
// names read from them. The window shows the answers; a run on the same
// chip holds the SPI flash to the one found here.
struct TzM55BoardFindings {
  bool probed = false;  // false: the connect did not look (no secure debug, no window)
  uint32_t spimId = 0, spiId = 0;
  // The SPIM option the SPIM device was asked under.
  uint32_t spimOption = 0;
  std::optional<std::vector<uint8_t>> spimRead, spiRead;
  uint32_t SpimSize() const { return spimId ? 1u << (spimId & 31u) : 0u; }
  uint32_t SpiSize() const { return spiId ? 1u << (spiId & 31u) : 0u; }
};
// The ranges of the board's memories a connect that reads the chip whole
// reads (offsets from each device's first byte; length 0: none), as a connect
// job's family choice.
struct TzM55ConnectRanges {
  uint32_t spimStart = 0, spimLength = 0, spiStart = 0, spiLength = 0;
};
// What the SPI flash's algorithm answers under the pin set, as a run takes
// it: the flash's size; "No SPI Flash Found!" for no answer or a size code no
// flash has, "SPI Flash Mismatched!" for another flash than the connect found
// (connectId, when it looked).
uint32_t OpenYoxmerSpiFlash(CAxf_M0& runner, uint32_t pinSet, std::optional<uint32_t> connectId = std::nullopt);

// A binary image of an APROM or APROM_NS bank that the job places nowhere
// (no recorded start, no file list) goes to the bank's base plus the offset
// the settings keep for the bank: whole pages below the bank's size, else 0,
// as the window shows it. A run and an offline image place it alike. A bank
// the job gives an offset of its own (FILE@OFFSET) is placed by that offset.
void PlaceTzM55BankImages(const CAppConfig_All& settings, const ChipLayout& layout, std::vector<RegionImage>& images,
                          const std::map<int, uint32_t>& jobOffsets = {});
// The banks a window's offsets are made sound for: the chip's, or, when the
// settings' chip setting writes a boundary word (secure debug only), where
// that word and the settings' bank-1 choice put them on the part.
ChipLayout TzM55OffsetLayout(const CAppConfig_All& settings, const ChipLayout& chip);
// Whether a run may send the adapter's whole-chip erase to the chip: with
// secure debug, in the first two life-cycle stages; any other chip has its
// pages erased.
bool TzM55ChipEraseAllowed(const ChipLayout& chip);
// What a program run does to the chip's boundary word, in the Novrix design's
// terms: the chip setting's word (settings), and the whole-chip erase
// (wholeChip: the job's), which takes the word only where secure debug and a
// life-cycle stage before Deployed let it reach the CONFIG area.
NovrixBoundaryChoice TzM55BoundaryChoice(const CAppConfig_All& settings, const ChipLayout& chip, bool erase,
                                         bool wholeChip, bool program);
// The banks the chip has after such a run: where the boundary word it then
// holds puts them (none: the whole flash the secure side's); the chip's own
// while the word stays as it is. A run that erases without writing the chip
// setting's boundary word takes that word too.
ChipLayout TzM55LayoutAfter(const CAppConfig_All& settings, const ChipLayout& chip, const NovrixBoundaryChoice& choice);
// The part's map an offline image is made on: the banks where the boundary
// the chips will have puts them (none after a whole-chip erase the chip's
// stage allows, the settings' boundary when the chip setting writes one).
ChipLayout TzM55OfflineMap(const CAppConfig_All& settings, const ChipLayout& chip);

// The design's own steps around a run's plan: the SPIM image placed at the
// settings' start, the key store's OTP keys; at a connect, the board's SPIM
// device and SPI flash asked for (and read, with the chip read whole).
class TzM55Run : public FamilyRun {
 public:
  void Connected(FamilyConnectContext& connect) override;
  void Prepare(FamilyRunContext& run) override;
  void ShapeSpiFlash(FamilyRunContext& run, SpiFlashAccess& access) override;
  // A chip setting that locks, disables or changes a side's debug protection
  // (the secure side's and the life cycle only with secure debug) leaves a
  // chip to be connected afresh, also after a run that only erased or checked.
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override;
  const TzM55BoardFindings& AtConnect() const { return atConnect_; }
  // The SPIM device as last asked for, by the connect or by a run since: the
  // option it was asked under and its answer (log2 of its size; 0: none).
  // A run that asks and gets no answer leaves none found, whatever the
  // connect found.
  struct SpimAnswer {
    uint32_t option = 0, id = 0;
    uint32_t Size() const { return id ? 1u << (id & 31u) : 0u; }
  };
  SpimAnswer LastSpim() const;

 private:
  void SetLastSpim(SpimAnswer answer);
  TzM55BoardFindings atConnect_;
  mutable std::mutex spimMutex_;
  SpimAnswer lastSpim_;
};

// How a run reaches the SPIM device: the algorithm in the chip's RAM, asked
// for the device under the option ("No SPIM Device Found!" when nothing
// answers, before anything is erased), the cipher set up after it; addresses
// count from the window's start.
SpiFlashAccess TzM55SpimAccess(const std::filesystem::path& algorithm, const ChipLayout& chip, uint32_t option,
                               const TzM55Otfc& otfc = {});

// The Start checks of the design's windows beyond the shared ones, in their
// order (a run that writes nothing is not checked): execute-only regions the
// chip setting writes over the boundary word (or its mirror) or over the
// serial-number word, the serial-number word outside the flash the connected
// side reaches (once a chip is known), and the key-store operation chosen.
// "" when the Start may go on. `otpKeysChosen` are the key-store slots the
// window's OTP key dialog ticked: the settings drop the key's two slots from
// them when the key is written too, so only the window can tell the user.
std::string TzM55StartRefusal(const CAppConfig_All& settings, const ChipLayout& chip, bool chipSetting,
                              const StartSelection& selection, uint32_t otpKeysChosen = 0);
// The confirmation items of such a Start: the secure-boot warning of a
// root-of-trust key written.
void AddTzM55StartWarnings(const CAppConfig_All& settings, const StartSelection& selection, StartSelection& warnings);

// The description and hooks of a series of the design.
FamilyDescription TzM55SeriesDescription(const TzM55Design& design, uint32_t seriesId);
FamilyHooks TzM55Hooks(const TzM55Design& design);
// The TavrelM55_ block with the design's algorithm files.
FamilyKeys TzM55Keys(std::string CAppConfig_All::*algorithm, std::string CAppConfig_All::*algorithmRandom);

// The family's part of the registry.
std::span<const RegionRow> YoxmerRegions();
// The regions on ports of their own: the SPIM device and the board's SPI
// flash (both windows have the row; a Zelvix part reaches neither).
std::span<const RegionRow> YoxmerPortRegions();
FamilyDescription YoxmerSeriesDescription(uint32_t seriesId);
FamilyHooks YoxmerHooks(uint32_t seriesId);
const FamilyKeys& YoxmerKeys(uint32_t seriesId);
std::span<const VariantAlgorithms> YoxmerVariants(uint32_t seriesId);

}  // namespace quillon::flows
