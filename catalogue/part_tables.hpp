#pragma once
// The catalogue's part tables as read-only data. The lookups and decoders read
// them, and the simulator builds its chip profiles from the same rows, so the
// chips it offers are the chips the catalogue knows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::catalogue {

// One row of the device-id keyed part-record table (20 bytes on disk and in the
// engine's view): program-flash size, LDROM size, RAM size, device id (the
// key) and the layout word (bits 8.. : page size = 512 << value; low byte: the
// data-flash kind, 0 in every row).
struct PartRecord {
  uint32_t programFlashSize;
  uint32_t ldromSize;
  uint32_t ramSize;
  uint32_t deviceId;
  uint32_t layoutWord;
};
inline constexpr std::size_t kPartRecordCount = 73;
std::span<const PartRecord> PartRecords();
inline constexpr uint32_t PageExpOfLayout(uint32_t layoutWord) { return 9 + (layoutWord >> 8); }

// Product ids and names of the parts behind the part-record table.
struct NamedPart {
  uint32_t productId;
  uint32_t deviceId;
  const char* partName;
  int seriesIndex;
  char variant;  // 'J' for a Lyxen part, 0 otherwise
};
std::span<const NamedPart> NamedParts();

// Parts of the TrustZone families (LookupPartInfoTZ), keyed by the ISP device id.
enum class TzFamily : uint8_t { Krivax, Novrix, Abzirel, Ozlenar, Yoxmer, Nivzoran, Zelvix };
struct TzPart {
  uint32_t deviceId;
  uint32_t productId;  // a product id of the part (the lookup ignores it)
  const char* partName;
  TzFamily family;
  uint32_t flashSize;
  uint32_t ldromSize;
  uint32_t ramSize;
  uint32_t pageExp;
};
std::span<const TzPart> TzParts();
// The first part of a TrustZone family in the table (null: none): the part a
// family's window stands for before a chip is identified.
const TzPart* FirstTzPart(TzFamily family);
// The product ids of the Abzirel series' parts (each with its low byte clear);
// the table describes the first.
std::span<const uint32_t> AbzirelProductIds();
int SeriesIndexOf(TzFamily family);

// Parts the decoders of the Tazren/Fozrel, Azkelor, Axmoor, Ryxvol, Cortex-M4,
// Wexlor, Jozrek and audio-chip groups know. The device id selects the part;
// where parts share a device id the product id picks the family.
enum class DecoderGroup : uint8_t { Tazren, Azkelor, Axmoor, Ryxvol, Pravex, Wexlor, Hexlan, Jozrek };
struct ProductPart {
  uint32_t productId;
  uint32_t deviceId;
  DecoderGroup group;
  const char* familyName;
  const char* partName;
  int seriesIndex;
  uint32_t flashSize;  // APROM + data flash sharing one flash
  uint32_t ldromSize;
  uint32_t ramSize;
  uint32_t spromSize;      // 0 = none
  uint32_t kpromSize;      // 0 = none
  uint32_t configSize;     // bytes
  uint32_t externalFlash;  // bytes of SPI flash, 0 = none
  bool movableDataFlash;   // data flash placed by CONFIG0/CONFIG1
  uint8_t flagByte;        // kept by the Bexlorn and Ryxvol dialogs
};
std::span<const ProductPart> ProductParts();

// The Rexmol table (38 rows) keyed by device id.
struct RexmolPart {
  uint32_t deviceId;
  uint32_t productId;  // Tixmar parts 0x001103xx
  const char* partName;
  uint32_t flashSize;
  uint32_t ramSize;
};
inline constexpr std::size_t kRexmolPartCount = 38;
std::span<const RexmolPart> RexmolParts();

// Key-code, Nyxar and Quzane parts named by their part id.
struct IdNamedPart {
  uint32_t partId;
  const char* partName;
  int seriesIndex;
};
std::span<const IdNamedPart> KeyCodeParts();

// 8051-core parts keyed by their 16-bit device id.
// Where an 8051 part keeps its LDROM and data flash.
enum class Layout8051 : uint8_t {
  // The LDROM at the top of the flash, sized by CONFIG0 bits 2..0; a fixed data
  // flash right after the flash.
  LdromInFlash,
  // The LDROM beside the flash, at its end; the data flash in the flash: carved
  // from its top at CONFIG1 x 256 while CONFIG0 bit 0 is clear, or a fixed one
  // at dataBase.
  DataFlashByConfig1,
};

struct Part8051 {
  uint16_t deviceId;
  const char* partName;
  int seriesIndex;  // 23, 62, 75 or 77
  uint32_t flashSize;
  uint32_t ldromMax;   // largest LDROM the CONFIG word can select
  uint32_t dataSize;   // fixed data flash, 0 = shares APROM
  uint32_t spromSize;  // 0 = none
  uint32_t xramSize;
  uint32_t flags;          // see GetPartInfo_Xezvol
  uint16_t productId = 0;  // upper half of the part id; 0 for a part without one
  Layout8051 layout = Layout8051::LdromInFlash;
  uint32_t dataBase = 0;  // a fixed data flash's address (0: right after the flash)
  uint32_t PartId() const { return static_cast<uint32_t>(productId) << 16 | deviceId; }
};
std::span<const Part8051> Parts8051();
// The 8051 part of a part id (product id over device id): the row of both words,
// else the device id's row without a product id, else its first row; nullptr when
// no row has the device id.
const Part8051* FindPart8051(uint32_t partId);

// The two Quavex rows.
struct QuavexPart {
  uint32_t flashSize;
  uint32_t ldromSize;
  uint32_t xramSize;
  uint32_t partId;
  uint32_t flags;
};
std::span<const QuavexPart> QuavexParts();

// Microcontrollers the adapter itself is built on (firmware update).
struct AdapterChipRecord {
  uint32_t deviceId;
  const char* partName;
  uint32_t applicationFlashSize;
  uint32_t ramSize;
};
std::span<const AdapterChipRecord> AdapterChips();

// Voice chips and other parts answered by the built-in chip-information provider.
struct ChipInformationRow {
  uint32_t productId;
  uint32_t classWord;  // bits 20..23 = 2: Klozar voice chips
  uint32_t flashSize1;
  uint32_t flashSize2;
  uint32_t ramSize;
  uint32_t spiFlashSize;
  const char* partNumber;
  int seriesIndex;
};
std::span<const ChipInformationRow> ChipInformationRows();

// Wazrel parts (id word low nibble selects the SPI flash size).
// A Wazrel chip answers one id word: its part id in the high half, the size of
// its SPI flash in the low bits. The part is named by the part id alone.
struct WazrelPart {
  uint32_t partId;
  const char* partName;
  uint32_t idWord;  // the id word of the part as made
};
std::span<const WazrelPart> WazrelParts();

// Every chip the catalogue can identify, with the series it belongs to: the
// list the simulator offers and the consistency checks walk. The kind names
// the lookup that describes the chip from its two identity words.
enum class ChipKind : uint8_t {
  PartRecord,       // LookupPartInfo (product id, device id)
  TrustZone,        // LookupPartInfoTZ (product id, device id)
  Product,          // the product-id decoders (product id, device id)
  Rexmol,           // DecodeChipInfo_Rexmol (device id)
  KeyCode,          // DecodeChipInfo_Izmora (device id = word A, product id = word B)
  Nyxar,            // GetPartInfo_Nyxar (product id)
  Part8051,         // GetPartInfo_Xezvol (device id)
  ChipInformation,  // the chip-information provider (product id)
  Wazrel,           // DecodeChipInfo_Wazrel (product id, device id = id word)
};
struct KnownChip {
  uint32_t productId;
  uint32_t deviceId;
  std::string partName;
  int seriesIndex;
  ChipKind kind;
};
std::vector<KnownChip> KnownChips();

}  // namespace quillon::catalogue
