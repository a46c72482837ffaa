#pragma once
// What the order-form dialogs of the voice windows compute: the SPI mask-ROM
// parts an SPI image fits, the form parts of each form family and the words
// their choices make, the P-Key, and the alternative part names a
// "CHIPINFO.ini" beside the program may offer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::families {

struct SpiMaskRomPart {
  const char* name;
  uint32_t capacity;
  bool checksum;  // the part's last two bytes hold a 16-bit sum
};
std::span<const SpiMaskRomPart> SpiMaskRomParts();
const SpiMaskRomPart* FindSpiMaskRomPart(const std::string& name);
// The parts that hold an SPI image of the length, in table order.
std::vector<SpiMaskRomPart> SpiPartsFor(uint32_t spiLength);
// The 0xFF bytes after the SPI image in the part; none when the image (with
// the part's sum) does not fit it.
std::optional<uint32_t> SpiPaddingCount(const SpiMaskRomPart& part, uint32_t spiLength);
// The sum the SPI form carries: the image's byte sum and the padding's.
uint16_t SpiFormChecksum(const SpiMaskRomPart& part, uint32_t spiLength, uint32_t spiSum);
// "Length: 0x%x Bytes\tCheckSum: 0x%04X", or "none" for an empty image.
std::string SpiInfoText(const SpiMaskRomPart* part, uint32_t spiLength, uint32_t spiSum);

enum class FrmFamily { Jivrax, Lexvorn, Mizrok };

struct FrmPartRow {
  const char* partNumber;
  bool partFlag;
  uint32_t map2Base;
};
std::span<const FrmPartRow> FrmPartRows(FrmFamily family);
// The names a form family offers after its rows when "Drovask" is a supported
// series (none for Lexvorn).
std::vector<std::string> FrmAlternativeNames(FrmFamily family);
// The part number and part flag of a part index (empty for none).
std::string FrmPartNumber(FrmFamily family, int index, bool alternatives, bool* partFlag);

// The P-Key text's value: without a leading "0x", hexadecimal; 0 when it does
// not parse.
uint32_t PKeyValue(const std::string& text);
// The MAP 2 word with the P-Key in its low half (an empty text leaves it).
uint32_t Map2WithPKey(uint32_t map2, const std::string& pKeyText);
// The Security Lock box: checked clears CONFIG0 bit 1.
uint32_t Config0WithLock(uint32_t config0, bool locked);
// The Lexvorn MAP 0 word for a part flag.
uint32_t LexvornMap0(bool partFlag);
// A Mizrok part index's MAP 0 word and its form image length.
struct MizrokChoice {
  uint32_t map0;
  uint32_t imageLength;
};
MizrokChoice MizrokPartChoice(int index, uint32_t map0);
// The byte sum of the first `length` bytes (bytes missing count as 0xFF).
uint32_t ImageSum(std::span<const uint8_t> image, uint32_t length);
// The Jivrax form's image sum: the last 16 bytes of an image of at least 16
// count as 0xFF.
uint32_t JivraxImageSum(std::span<const uint8_t> image);
// Whether the image holds something other than 0xFF from `from` up to
// 0x11FFF (a Mizrok form shorter than the part would drop it).
bool MizrokImageBeyond(std::span<const uint8_t> image, uint32_t from);
// "72K" for 0x12000, "48K" for 0xC000.
std::string FrmSizeText(uint32_t length);

// The series a "CHIPINFO.ini" lists in its "SUPPORT_CHIPSERIES" section
// (CHIPSERIES1, CHIPSERIES2, ... up to the first empty one); none without the file.
std::vector<std::string> ReadSupportedSeries(const std::filesystem::path& iniFile);

}  // namespace quillon::families
