/*
 * Holds the part catalogue as constant arrays and hands each array out as a read-only span. The
 * arrays differ in their key: part records go by device id, most of the others by product or part
 * id, because one device id may belong to parts of several series. Lookups walk the rows from the
 * top and take the first hit, so where ids repeat the order of the rows decides the answer.
 * FindPart8051 is the exception, ranking its candidates before it falls back to order. Static
 * assertions check two row counts and the uniqueness of the part-record key while the program is
 * built, so there is no setup to run first.
 */
#include "catalogue/part_tables.hpp"

#include "catalogue/reference_parts.hpp"

#include <array>

namespace quillon::catalogue {
namespace {

// Unsigned, so the size products are computed in 32 bits without a sign: the largest one here,
// 4096 * K, is 4194304 and fits easily.
constexpr uint32_t K = 1024;
// Codes for the last column of a part record, not byte counts: L512 is 0, so the value can't be
// used as a size as it stands. In the table below Rozvek rows take L4K, the Sylvex, Pravex,
// Trezmo, Gluvex and Hozmar rows L2K, and the remaining rows L512. A new row takes the code of its
// group.
constexpr uint32_t L512 = 0x000, L2K = 0x200, L4K = 0x300;

// Device-id keyed part records. The part group (device id & 0xFFFFFF00) gives
// the series and the group's own values (see LookupPartInfo).
constexpr PartRecord kPartRecords[] = {
    // Sylvex group
    {512 * K, 8 * K, 96 * K, 0x4F93, L2K},
    {512 * K, 8 * K, 96 * K, 0x4F80, L2K},
    {256 * K, 8 * K, 64 * K, 0x4E71, L2K},
    {512 * K, 8 * K, 96 * K, 0x4653, L2K},
    {256 * K, 8 * K, 64 * K, 0x4542, L2K},
    {256 * K, 8 * K, 64 * K, 0x5542, L2K},
    {128 * K, 8 * K, 32 * K, 0x4532, L2K},
    {128 * K, 8 * K, 32 * K, 0x5532, L2K},
    {64 * K, 4 * K, 32 * K, 0x4431, L2K},
    {64 * K, 4 * K, 32 * K, 0x5631, L2K},
    {32 * K, 4 * K, 16 * K, 0x4420, L2K},
    {32 * K, 4 * K, 16 * K, 0x4320, L2K},
    // Brixol
    {32 * K, 4 * K, 4 * K, 0x5833, L512},
    {16 * K, 4 * K, 4 * K, 0x5823, L512},
    {8 * K, 2 * K, 2 * K, 0x5813, L512},
    // Rizvol / Quorvane (0x60xx by product id)
    {32 * K, 4 * K, 4 * K, 0x5930, L512},
    {64 * K, 4 * K, 4 * K, 0x5941, L512},
    {16 * K, 4 * K, 2 * K, 0x5920, L512},
    {64 * K, 4 * K, 8 * K, 0x6042, L512},
    {32 * K, 4 * K, 8 * K, 0x6031, L512},
    {32 * K, 4 * K, 8 * K, 0x6032, L512},
    // Crozen / Wiltrax (by product id)
    {256 * K, 4 * K, 4 * K, 0x7BBF, L512},
    {256 * K, 4 * K, 4 * K, 0x7B9F, L512},
    {128 * K, 4 * K, 4 * K, 0x7B8F, L512},
    {256 * K, 4 * K, 4 * K, 0x7970, L512},
    {128 * K, 4 * K, 4 * K, 0x7A50, L512},
    {64 * K, 4 * K, 4 * K, 0x7A40, L512},
    {32 * K, 4 * K, 4 * K, 0x7A30, L512},
    {64 * K, 4 * K, 4 * K, 0x6E30, L512},
    {128 * K, 4 * K, 8 * K, 0x7C4A, L512},  // Lyxen part
    // Orzmel
    {64 * K, 4 * K, 8 * K, 0x7F42, L512},
    {32 * K, 4 * K, 8 * K, 0x7F32, L512},
    {16 * K, 4 * K, 4 * K, 0x7F22, L512},
    // Pravex (0x3Cxx may be Trezmo by product id)
    {512 * K, 4 * K, 160 * K, 0x2990, L2K},
    {512 * K, 4 * K, 128 * K, 0x2980, L2K},
    {256 * K, 4 * K, 64 * K, 0x2940, L2K},
    {128 * K, 4 * K, 32 * K, 0x2920, L2K},
    {512 * K, 4 * K, 160 * K, 0x2B71, L2K},
    {384 * K, 4 * K, 96 * K, 0x2B61, L2K},
    {256 * K, 4 * K, 64 * K, 0x2B40, L2K},
    {128 * K, 4 * K, 32 * K, 0x2B20, L2K},
    {512 * K, 4 * K, 128 * K, 0x3C80, L2K},
    {512 * K, 4 * K, 128 * K, 0x3C70, L2K},
    {256 * K, 4 * K, 64 * K, 0x3C40, L2K},
    {128 * K, 4 * K, 32 * K, 0x3C20, L2K},
    // Trezmo
    {512 * K, 4 * K, 160 * K, 0x5C90, L2K},
    {512 * K, 4 * K, 128 * K, 0x5C71, L2K},
    {256 * K, 4 * K, 64 * K, 0x5C40, L2K},
    {128 * K, 4 * K, 32 * K, 0x5C20, L2K},
    // Rozvek
    {2048 * K, 8 * K, 512 * K, 0x61B0, L4K},
    {1024 * K, 8 * K, 512 * K, 0x6190, L4K},
    {512 * K, 8 * K, 256 * K, 0x6110, L4K},
    {512 * K, 8 * K, 160 * K, 0x6670, L4K},
    {256 * K, 8 * K, 128 * K, 0x6650, L4K},
    {128 * K, 8 * K, 64 * K, 0x6630, L4K},
    // Gluvex
    {512 * K, 4 * K, 96 * K, 0x7170, L2K},
    {256 * K, 4 * K, 64 * K, 0x7150, L2K},
    {128 * K, 4 * K, 32 * K, 0x7140, L2K},
    {64 * K, 4 * K, 16 * K, 0x7130, L2K},
    // Hozmar
    {1024 * K, 8 * K, 40960, 0x6C90, L2K},
    {512 * K, 8 * K, 40960, 0x6C70, L2K},
    {512 * K, 8 * K, 40960, 0x6D70, L2K},
    {256 * K, 8 * K, 40960, 0x6D50, L2K},
    {128 * K, 8 * K, 40960, 0x6D40, L2K},
    {1024 * K, 8 * K, 40960, 0x8160, L2K},
    {512 * K, 8 * K, 40960, 0x8150, L2K},
    {256 * K, 8 * K, 40960, 0x8140, L2K},
    // Ixtral and Zamvorn (by product id)
    {256 * K, 4 * K, 32 * K, 0x7470, L512},
    {128 * K, 4 * K, 16 * K, 0x7450, L512},
    {64 * K, 4 * K, 16 * K, 0x7440, L512},
    {32 * K, 4 * K, 8 * K, 0x7420, L512},
    {32 * K, 4 * K, 8 * K, 0x7530, L512},
    {32 * K, 4 * K, 8 * K, 0x7520, L512},
};
// The size comes from the initialiser list, while kPartRecordCount is declared apart from it. A
// row added or removed without changing that constant stops the build here, before any code sized
// by the constant can disagree with the table.
static_assert(std::size(kPartRecords) == kPartRecordCount);

// Compares each record with the ones after it, so a pair is looked at once and a row is not held
// against itself. The work grows with the square of the row count, but the only use is in the
// assertion below, which the compiler evaluates, so it costs nothing at run time.
constexpr bool UniqueDeviceIds() {
  for (std::size_t i = 0; i < std::size(kPartRecords); ++i)
    for (std::size_t j = i + 1; j < std::size(kPartRecords); ++j)
      if (kPartRecords[i].deviceId == kPartRecords[j].deviceId) return false;
  return true;
}
// A second record with the same device id would be hidden behind the first in a search by that id.
// Sharing belongs in kNamedParts instead, where several product ids may point at one record:
// CRZ020SE3AE and WTX020SE3AE both use 0x7970 and so its single 256 KB row. The other tables make
// no such demand; kProductParts holds 0x3800 twice.
static_assert(UniqueDeviceIds(), "the part-record table is keyed by device id");

// Product ids as the chips report them, one or more per part record; each lies in
// the set its series' offline images accept.
constexpr NamedPart kNamedParts[] = {
    {0x01131B00, 0x4F93, "SYX132SD4AE", 36, 0},   {0x01131C00, 0x4F80, "SYX132SD4AN", 36, 0},
    {0x01130D00, 0x4E71, "SYX131SE3AE", 36, 0},   {0x01131D00, 0x4653, "SYX130LD4AE", 36, 0},
    {0x01131E00, 0x4542, "SYX130LE3AE", 36, 0},   {0x01132E00, 0x5542, "SYX130KE3AE", 36, 0},
    {0x01131610, 0x4532, "SYX130LC2AE", 36, 0},   {0x01132600, 0x5532, "SYX130KC2AE", 36, 0},
    {0x01131100, 0x4431, "SYX130ZC2AE", 36, 0},   {0x01132100, 0x5631, "SYX130VC2AE", 36, 0},
    {0x01132C00, 0x4420, "SYX130ZB1AE", 36, 0},   {0x01132D00, 0x4320, "SYX130YB1AE", 36, 0},
    {0x015A2100, 0x5833, "BXL031FD2AE", 48, 0},   {0x015A2101, 0x5823, "BXL031FC1AE", 48, 0},
    {0x015A2300, 0x5813, "BXL031FB0AE", 48, 0},   {0x01129600, 0x5930, "RZV029FC1AE", 49, 0},
    {0x01130600, 0x5941, "RZV030FE2AE", 49, 0},   {0x01130601, 0x5930, "RZV030FC1AE", 49, 0},
    {0x01130602, 0x5920, "RZV030FB1AE", 49, 0},   {0x01131600, 0x6042, "RZV031FE2AE", 49, 0},
    {0x01131601, 0x6031, "RZV031FD1AE", 49, 0},   {0x01191600, 0x6042, "QRV091FE2AE", 65, 0},
    {0x01191601, 0x6032, "QRV091FD2AE", 65, 0},   {0x03205031, 0x7BBF, "CRZ050ZE3AE", 67, 0},
    {0x03205032, 0x7B9F, "CRZ050ZE3AN", 67, 0},   {0x03205001, 0x7B8F, "CRZ050ZD3AE", 67, 0},
    {0x03202000, 0x7970, "CRZ020SE3AE", 67, 0},   {0x03203000, 0x7A50, "CRZ030SD3AE", 67, 0},
    {0x03203001, 0x7A40, "CRZ030SC3AE", 67, 0},   {0x01F03C0F, 0x7A30, "CRZ030SB3AE", 67, 0},
    {0x01F03C00, 0x6E30, "CRZ03CFC2AE", 67, 0},   {0x01F03CFF, 0x6E30, "CRZ03CFC2AN", 67, 0},
    {0x03204A00, 0x7C4A, "LYX040JD3AE", 67, 'J'}, {0x06202000, 0x7970, "WTX020SE3AE", 76, 0},
    {0x06203000, 0x7A50, "WTX030SD3AE", 76, 0},   {0x06203001, 0x7A40, "WTX030SC3AE", 76, 0},
    {0x01F03C01, 0x6E30, "WTX03CFC2AE", 76, 0},   {0x03200000, 0x7F42, "OZM200SE2AE", 92, 0},
    {0x03200001, 0x7F32, "OZM200SD2AE", 92, 0},   {0x03200002, 0x7F22, "OZM200SC1AE", 92, 0},
    {0x00845000, 0x2990, "PVX460KJ6AE", 8, 0},    {0x00845100, 0x2980, "PVX460KI6AE", 8, 0},
    {0x00845200, 0x2940, "PVX460KG6AE", 8, 0},    {0x00845300, 0x2920, "PVX460KE6AE", 8, 0},
    {0x00945000, 0x2B71, "PVX461KJ6AE", 8, 0},    {0x00945100, 0x2B61, "PVX461KH6AE", 8, 0},
    {0x00945200, 0x2B40, "PVX461KG6AE", 8, 0},    {0x00945300, 0x2B20, "PVX461KE6AE", 8, 0},
    {0x00845400, 0x3C80, "PVX470KI6AE", 8, 0},    {0x00845700, 0x3C40, "PVX470KG6AE", 8, 0},
    {0x00E45200, 0x3C20, "PVX470KE6AE", 8, 0},    {0x01647100, 0x3C80, "TZM471KI6AE", 51, 0},
    {0x01647101, 0x3C70, "TZM471KH6AE", 51, 0},   {0x01647102, 0x5C90, "TZM480KJ6AE", 51, 0},
    {0x01647103, 0x5C71, "TZM480KI6AE", 51, 0},   {0x01647104, 0x5C40, "TZM480KG6AE", 51, 0},
    {0x01647105, 0x5C20, "TZM480KE6AE", 51, 0},   {0x01B46300, 0x61B0, "RZK61BKK8AE", 60, 0},
    {0x01B46B00, 0x61B0, "RZK61BKK8AE", 60, 0},   {0x01B46400, 0x6190, "RZK619KJ8AE", 60, 0},
    {0x01B46F00, 0x6190, "RZK619KJ8AE", 60, 0},   {0x01B46700, 0x6110, "RZK611KI8AE", 60, 0},
    {0x01C46000, 0x6670, "RZK667KI6AE", 60, 0},   {0x01C46A00, 0x6670, "RZK667KI6AE", 60, 0},
    {0x01C46300, 0x6650, "RZK665KH6AE", 60, 0},   {0x01C46400, 0x6630, "RZK663KG6AE", 60, 0},
    {0x02100000, 0x7170, "GLV170KI5AE", 74, 0},   {0x02100001, 0x7150, "GLV150KG5AE", 74, 0},
    {0x02100002, 0x7140, "GLV140KE5AE", 74, 0},   {0x02100003, 0x7130, "GLV130KD5AE", 74, 0},
    {0x01F31000, 0x6C90, "HZM690KJ8AE", 66, 0},   {0x01F31001, 0x6C70, "HZM670KI8AE", 66, 0},
    {0x01F31002, 0x6D70, "HZM770KI8AE", 66, 0},   {0x01F31003, 0x6D50, "HZM750KH8AE", 66, 0},
    {0x01F31004, 0x6D40, "HZM740KG8AE", 66, 0},   {0x01F31005, 0x8160, "HZM860KJ8AE", 66, 0},
    {0x01F31006, 0x8150, "HZM850KI8AE", 66, 0},   {0x01F31007, 0x8140, "HZM840KH8AE", 66, 0},
    {0x03200100, 0x7470, "IXT470KG3AE", 80, 0},   {0x03200101, 0x7450, "IXT450KE3AE", 80, 0},
    {0x03201000, 0x7440, "IXT440KD3AE", 80, 0},   {0x03201001, 0x7420, "IXT420KC3AE", 80, 0},
    {0x03201002, 0x7530, "IXT530KC3AE", 80, 0},   {0x03201003, 0x7520, "IXT520KC3AN", 80, 0},
    {0x06200100, 0x7470, "ZMV470KG3AE", 82, 0},   {0x06200101, 0x7450, "ZMV450KE3AE", 82, 0},
    {0x06200000, 0x7440, "ZMV440KD3AE", 82, 0},
};

// The families' first parts, which the simulated chips are as well.
constexpr const ReferencePart& kKrivax = ReferencePartOf("Krivax");
// These are references bound at compile time, so the part code and product id used in the rows
// below are read from the reference parts and cannot drift from the simulated chips. The name, the
// sizes and the last column are still written in the row itself and have to be changed there.
constexpr const ReferencePart& kNovrix = ReferencePartOf("Novrix");
constexpr const ReferencePart& kOzlenar = ReferencePartOf("Ozlenar");

// Each row gives part code, product id, name, family, flash, LDROM and RAM size, then a
// power-of-two exponent for the page: 10 on the Novrix row is 1 << 10 = 1024, its 1 KiB page, and
// 13 would be 8192. The order within a family matters, since FirstTzPart returns the topmost row:
// for Zelvix that is ZVX420KK8AE with 2048 KB of flash, not ZVX410KJ8AE with 1024 KB. A further
// part of a family goes below its first one.
constexpr TzPart kTzParts[] = {
    {kKrivax.partCode, kKrivax.productId, "KVX256KG4AE", TzFamily::Krivax, 256 * K, 8 * K, 96 * K, 11},
    {0x5120, 0xA0512000, "KVX256KE4AE", TzFamily::Krivax, 128 * K, 8 * K, 64 * K, 11},
    {0x5180, 0xB0518000, "KVX512KI4AE", TzFamily::Krivax, 512 * K, 8 * K, 160 * K, 11},
    // The Novrix controller erases 1 KiB pages.
    {kNovrix.partCode, kNovrix.productId, "NVX640KG5AE", TzFamily::Novrix, 256 * K, 4 * K, 64 * K, 10},
    {0x7780, 0x03300100, "NVX780KI5AE", TzFamily::Novrix, 512 * K, 4 * K, 128 * K, 10},
    {0x7820, 0x03300200, "NVX820KI5AE", TzFamily::Novrix, 512 * K, 4 * K, 128 * K, 10},
    {0x7E80, 0x06300000, "ABZ780KI5AE", TzFamily::Abzirel, 512 * K, 4 * K, 128 * K, 10},
    {kOzlenar.partCode, kOzlenar.productId, "OZL510KJ8AE", TzFamily::Ozlenar, 1024 * K, 8 * K, 512 * K, 13},
    {0xD220, 0xA2000100, "YXM220KK8AE", TzFamily::Yoxmer, 2048 * K, 8 * K, 1024 * K, 13},
    {0xD320, 0xA2000000, "NVZ320KK8AE", TzFamily::Nivzoran, 2048 * K, 8 * K, 1024 * K, 13},
    {0xE420, 0x0E422000, "ZVX420KK8AE", TzFamily::Zelvix, 2048 * K, 8 * K, 1024 * K, 13},
    {0xE410, 0x0E421000, "ZVX410KJ8AE", TzFamily::Zelvix, 1024 * K, 8 * K, 512 * K, 13},
};

// Builds a row with the seldom used values last, where they default to zero, so that most rows can
// end at movableDf. Because the arguments are positional, a row that needs a late one must spell
// out those before it: the Falvrix row ends in true, 0, 0, 1 to set flagByte to 1 with no kprom
// and no ext, and the Gorzak row ends in false, 0, 4096 * K to set ext alone.
constexpr ProductPart P(uint32_t pid, uint32_t did, DecoderGroup g, const char* family, const char* part, int series,
                        uint32_t flash, uint32_t ldrom, uint32_t ram, uint32_t sprom, uint32_t config, bool movableDf,
                        uint32_t kprom = 0, uint32_t ext = 0, uint8_t flagByte = 0) {
  // The fields are filled by position and in another order than the parameters: kprom stands
  // between sprom and config here, and ext before movableDf. Many neighbours share the type
  // uint32_t, so swapping two of them in ProductPart or in this list would still compile and put
  // the values in the wrong fields. For Wozrik the arguments 4 * K, 16, true, 8192 become sprom
  // 4096, kprom 8192, config 16, ext 0 and movableDf true.
  return ProductPart{pid, did,   g,     family, part, series,    flash,   ldrom,
                     ram, sprom, kprom, config, ext,  movableDf, flagByte};
}
using G = DecoderGroup;

// The product id is the key. A device id can be ambiguous: 0x3800 stands for SRV140FE2AE with 8 KB
// of RAM and for IVX121FE2AE with 16 KB, and 0x2A00 for both Xorvim and Pelzovar. Product ids also
// have to keep the upper bits that part_prefixes.hpp tests: the Bexlorn ids 0x10295000 and
// 0x20295000 differ in their top four bits, but both give 0x00295000 under the mask 0x0FFFF000. An
// id outside its prefix would no longer be recognised as that series.
constexpr ProductPart kProductParts[] = {
    // Tazren/Fozrel group
    P(0x10012000, 0x1B40, G::Tazren, "Tazren", "TZR120ZE2AE", 2, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10012001, 0x1B30, G::Tazren, "Tazren", "TZR120ZD2AE", 2, 32 * K, 4 * K, 4 * K, 0, 8, true),
    P(0x10013000, 0x1C40, G::Tazren, "Falvrix", "FVX130ZE2AE", 2, 64 * K, 4 * K, 8 * K, 512, 8, true, 0, 0, 1),
    P(0x30005810, 0x2540, G::Tazren, "Exzolt", "EXZ581ZE2AE", 22, 64 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x30005A10, 0x2530, G::Tazren, "Exzolt", "EXZ5A1ZD2AE", 22, 32 * K, 4 * K, 4 * K, 512, 8, true),
    P(0x10295000, 0x3D00, G::Tazren, "Bexlorn", "BXN295ZE2AE", 10, 64 * K, 4 * K, 8 * K, 0, 8, true, 0, 0, 1),
    // Azkelor group
    P(0x00C56412, 0x3390, G::Azkelor, "Azkelor", "AZK564SE3AE", 24, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00C56411, 0x3380, G::Azkelor, "Azkelor", "AZK564SD3AE", 24, 64 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x00C05200, 0x4D90, G::Azkelor, "Lozrin", "LZR052SE3AE", 29, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x01205200, 0x4D80, G::Azkelor, "Lozrin", "LZR120SD3AE", 29, 64 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x01812600, 0x5E5D, G::Azkelor, "Lozrin", "LZR812SC3AE", 29, 32 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x01D12000, 0x6B40, G::Azkelor, "Nezvar", "NZV120SG3AE", 61, 256 * K, 4 * K, 32 * K, 2048, 8, true),
    // Axmoor group (some device words are shared; the product id names the family)
    P(0x00012000, 0x1700, G::Axmoor, "Axmoor", "AXM120AN2AE", 4, 32 * K, 4 * K, 4 * K, 0, 8, true),
    P(0x00012010, 0x2600, G::Axmoor, "Axmoor", "AXM120DE2AE", 4, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00013000, 0x3000, G::Axmoor, "Axmoor", "CLV130DE2AE", 4, 32 * K, 4 * K, 4 * K, 512, 8, true),
    P(0x00014000, 0x3800, G::Axmoor, "Axmoor", "SRV140FE2AE", 4, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00012100, 0x3800, G::Axmoor, "Ivrex", "IVX121FE2AE", 25, 64 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00605000, 0x2A00, G::Axmoor, "Xorvim", "XRV605FE2AE", 11, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00682000, 0x2A00, G::Axmoor, "Pelzovar", "PZV682FE2AE", 21, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x20295000, 0x3300, G::Axmoor, "Bexlorn", "BXN295FE2AE", 10, 64 * K, 4 * K, 8 * K, 0, 8, true, 0, 0, 1),
    P(0x30295100, 0x2500, G::Axmoor, "Erzvin", "ERZ295FD2AE", 10, 32 * K, 4 * K, 4 * K, 2 * K, 8, true, 0, 0, 1),
    // Ryxvol group (no SPROM)
    P(0x10050000, 0x1040, G::Ryxvol, "Fozrel", "FZR050ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10050100, 0x1140, G::Ryxvol, "Pozvix", "PZX051ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10050200, 0x1240, G::Ryxvol, "Kyzmoran", "KZM052ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10050300, 0x1340, G::Ryxvol, "Helvoran", "HLV053ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10060000, 0x1640, G::Ryxvol, "Sezmir", "SZM060ZE2AE", 1, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10051800, 0x1540, G::Ryxvol, "Uxmira", "UXM518ZE2AE", 12, 64 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00032000, 0x2C00, G::Ryxvol, "Lorzevin", "LZV032ZE2AE", 16, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x11413100, 0x1740, G::Ryxvol, "Qezmor", "QZM413ZE2AE", 45, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x100A8600, 0x1840, G::Ryxvol, "Kolzeran", "KZR0A8ZE2AE", 69, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00051900, 0x1940, G::Ryxvol, "Urvazol", "URV519ZE2AE", 15, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00052700, 0x2740, G::Ryxvol, "Vizolrat", "VZR527ZE2AE", 5, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x1000B000, 0x1A40, G::Ryxvol, "Jurvexa", "JVX0B0ZE2AE", 54, 64 * K, 4 * K, 8 * K, 0, 8, true, 0, 0, 1),
    // Cortex-M4 group
    P(0x00D51000, 0x1F00, G::Pravex, "Uxlor", "UXL510KG6AE", 7, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D52000, 0xD520, G::Pravex, "Drazmir", "DRZ520KG6AE", 34, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D52100, 0xD521, G::Pravex, "Drazmir", "JOVREZIV521KG", 39, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x06204000, 0xD530, G::Pravex, "Xantrel", "XTL204KG6AE", 87, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D54000, 0xD540, G::Pravex, "Wozrik", "WZK540KG6AE", 26, 256 * K, 4 * K, 64 * K, 4 * K, 16, true, 8192),
    P(0x00D55000, 0xD550, G::Pravex, "Vexlin", "VXL550KG6AE", 26, 256 * K, 4 * K, 64 * K, 0, 16, true, 8192),
    P(0x01347900, 0xD560, G::Pravex, "Mervozal", "MVZ479KI6AE", 46, 512 * K, 4 * K, 128 * K, 4 * K, 16, true, 8192),
    P(0x11343300, 0xD570, G::Pravex, "Lavrixen", "LVX433KI6AE", 73, 512 * K, 4 * K, 128 * K, 4 * K, 16, true, 8192),
    // Jozrek group (part code byte 1 is '9')
    P(0x00235000, 0x3940, G::Jozrek, "Jozrek", "JZK350KG4AE", 35, 256 * K, 8 * K, 96 * K, 0, 16, false),
    P(0x00235100, 0x3920, G::Jozrek, "Jozrek", "JZK351KE4AE", 35, 128 * K, 8 * K, 64 * K, 0, 16, false),
    P(0x00260000, 0x3941, G::Jozrek, "Frazzik", "FRZ600KG4AE", 42, 256 * K, 8 * K, 96 * K, 0, 16, false),
    P(0x00261000, 0x3942, G::Jozrek, "Frazzik", "QOVALTRI610KG", 44, 256 * K, 8 * K, 96 * K, 0, 16, false),
    // Wexlor group (device id bits 15..8 are 0x31, 0x4A or 0x5A)
    P(0x00B01000, 0x3140, G::Wexlor, "Wexlor", "WXL010SE3AE", 17, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00B81000, 0x4A40, G::Wexlor, "Ovrazel", "OVZ810SE3AE", 28, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00B05000, 0x5A40, G::Wexlor, "Dyzmar", "DYZ050SE3AE", 33, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00B05100, 0x5A41, G::Wexlor, "Dyzmar", "JOVREZIV051SE", 39, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x0C012300, 0x3141, G::Wexlor, "Yazrel", "YZR123SE3AE", 38, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x0C112400, 0x3142, G::Wexlor, "Kelvozar", "KVZ124SE3AE", 52, 256 * K, 4 * K, 32 * K, 512, 8, true),
    P(0x0C051000, 0x4A41, G::Wexlor, "Tolvazer", "TVZ051SE3AE", 43, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x0C01230B, 0x4A43, G::Wexlor, "Tolvazer", "TVZ123SE3AE", 43, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x0C0A1000, 0x4A42, G::Wexlor, "Tezvalor", "TZV0A1SE3AE", 59, 128 * K, 4 * K, 16 * K, 512, 8, true),
    // Audio-chip lineage (device ids 0x0B00xx00 carry unique ids)
    P(0x00700002, 0x0B000700, G::Hexlan, "Azurex", "AZX702KE2AE", 6, 128 * K, 4 * K, 16 * K, 0, 8, true, 0, 2048 * K),
    P(0x00700003, 0x0B000701, G::Hexlan, "Halvoren", "HVR703KE2AE", 6, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00600001, 0x0B000A00, G::Hexlan, "Bextoral", "BXT601KE2AE", 19, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00100001, 0x0B000B00, G::Hexlan, "Zervolax", "ZVX101KE2AE", 20, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00100005, 0x0B000D00, G::Hexlan, "Hexlan9000", "HXL105KE2AE", 27, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00100002, 0x0B000E00, G::Hexlan, "Dovrex", "DVX102KE2AE", 30, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00400001, 0x0B000F00, G::Hexlan, "Zolvarin", "ZLV401KE2AE", 31, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00800001, 0x0B001000, G::Hexlan, "Inzvoral", "INZ801KE2AE", 37, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00600002, 0x0B001100, G::Hexlan, "Naxvol", "NXV602KE2AE", 57, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00100008, 0x0B001200, G::Hexlan, "Elzara", "ELZ108KE2AE", 58, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00600004, 0x0B001300, G::Hexlan, "Rozvelin", "RZL604KE2AE", 68, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00900001, 0x0B001400, G::Hexlan, "Zymvex", "ZYV901KE2AE", 78, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00A00001, 0x0B001500, G::Hexlan, "Gorzak", "GZK001KE2AE", 50, 0, 0, 64 * K, 0, 8, false, 0, 4096 * K),
};

// Rexmol table: flash size, 4 KB LDROM (fixed), RAM size; series by device id.
// In a device id the low digit gives the RAM (0: 16 KB, 1: 8 KB, 2: 4 KB, 3: 2 KB)
// and the digit above it the flash; 0x28xx are Urzvol, 0x34xx Tixmar parts.
constexpr RexmolPart kRexmolParts[] = {
    {0x1440, 0x00110140, "RXM1440AE", 8 * K, 16 * K},   {0x1441, 0x00110141, "RXM1441AE", 8 * K, 8 * K},
    {0x1442, 0x00110142, "RXM1442AE", 8 * K, 4 * K},    {0x1443, 0x00110143, "RXM1443AE", 8 * K, 2 * K},
    {0x1450, 0x00110150, "RXM1450AE", 16 * K, 16 * K},  {0x1451, 0x00110151, "RXM1451AE", 16 * K, 8 * K},
    {0x1452, 0x00110152, "RXM1452AE", 16 * K, 4 * K},   {0x1453, 0x00110153, "RXM1453AE", 16 * K, 2 * K},
    {0x1460, 0x00110160, "RXM1460AE", 32 * K, 16 * K},  {0x1461, 0x00110161, "RXM1461AE", 32 * K, 8 * K},
    {0x1462, 0x00110162, "RXM1462AE", 32 * K, 4 * K},   {0x1463, 0x00110163, "RXM1463AE", 32 * K, 2 * K},
    {0x1470, 0x00110170, "RXM1470AE", 64 * K, 16 * K},  {0x1471, 0x00110171, "RXM1471AE", 64 * K, 8 * K},
    {0x1472, 0x00110172, "RXM1472AE", 64 * K, 4 * K},   {0x1473, 0x00110173, "RXM1473AE", 64 * K, 2 * K},
    {0x1C60, 0x00110160, "RXM1C60AE", 32 * K, 16 * K},  {0x1C61, 0x00110161, "RXM1C61AE", 32 * K, 8 * K},
    {0x1C62, 0x00110162, "RXM1C62AE", 32 * K, 4 * K},   {0x1C63, 0x00110163, "RXM1C63AE", 32 * K, 2 * K},
    {0x1C70, 0x00110170, "RXM1C70AE", 64 * K, 16 * K},  {0x1C71, 0x00110171, "RXM1C71AE", 64 * K, 8 * K},
    {0x1C72, 0x00110172, "RXM1C72AE", 64 * K, 4 * K},   {0x1C73, 0x00110173, "RXM1C73AE", 64 * K, 2 * K},
    {0x1C80, 0x00110180, "RXM1C80AE", 0x1EC00, 16 * K}, {0x1C81, 0x00110181, "RXM1C81AE", 0x1EC00, 8 * K},
    {0x1C82, 0x00110182, "RXM1C82AE", 0x1EC00, 4 * K},  {0x1C83, 0x00110183, "RXM1C83AE", 0x1EC00, 2 * K},
    {0x2852, 0x00110252, "URZ2852AE", 16 * K, 4 * K},   {0x2853, 0x00110253, "URZ2853AE", 16 * K, 2 * K},
    {0x2861, 0x00110261, "URZ2861AE", 32 * K, 8 * K},   {0x2862, 0x00110262, "URZ2862AE", 32 * K, 4 * K},
    {0x3460, 0x00110360, "TXM3460AE", 32 * K, 16 * K},  {0x3461, 0x00110361, "TXM3461AE", 32 * K, 8 * K},
    {0x3462, 0x00110362, "TXM3462AE", 32 * K, 4 * K},   {0x3470, 0x00110370, "TXM3470AE", 64 * K, 16 * K},
    {0x3471, 0x00110371, "TXM3471AE", 64 * K, 8 * K},   {0x3472, 0x00110372, "TXM3472AE", 64 * K, 4 * K},
};
// Ties the table to kRexmolPartCount, as for the part records, but checks no ids. Device ids are
// distinct in the rows above, while product ids are not: the 0x14 and 0x1C rows with the same low
// byte share one, as 0x1462 and 0x1C62 share 0x00110162. The device id is therefore the one that
// picks a single part. The 0x1C8x rows hold 0x1EC00 bytes, which is 123 KB, not a power of two.
static_assert(std::size(kRexmolParts) == kRexmolPartCount);

// Matched on the whole 32-bit part id, so a revision or variant with other low bits needs a row of
// its own. The upper bits carry meaning for the offline images: QuzaneImage::IsQuzane masks a
// product id with 0x0FF00000 and expects 0x08700000, which holds for the QZN rows, 0x08701100
// among them, and not for the JXT rows, which give 0x08000000.
constexpr IdNamedPart kKeyCodeParts[] = {
    {0x08000000, "JXT000KE4AE", 70}, {0x08001000, "JXT001KE4AE", 70}, {0x08002000, "JXT002KE4AE", 70},
    {0x08003000, "KZL003KD4AE", 72}, {0x08004000, "KZL004KD4AE", 72}, {0x08006000, "KZL006KD4AE", 72},
    {0x08400200, "GVZ400KE4AE", 63}, {0x08403000, "GVZ403KF4AE", 63}, {0x004B222C, "HZV22CKE4AE", 56},
    {0x08700000, "QZN700KE5AE", 64}, {0x08701100, "QZN711KF5AE", 64}, {0x08705000, "QZN705KE5AE", 64},
    {0x08301000, "NYX301KJ8AE", 84}, {0x08302000, "NYX302KJ8AE", 84},
};

// flags: bits 0-1 data-flash kind, 2-3 page 256, 4 PID, 5 UID, 6 UCID, 8-11 option, 24 SPROM, 25 CRC-8.
// A part id is the product id (upper half, 0 where the part has none) over the
// 16-bit device id: one device id may name parts of two series.
constexpr Part8051 kParts8051[] = {
    {0x2F10, "UVD010AT20", 23, 16 * K, 4 * K, 0, 0, 0, 0x00000004u, 0x0000},
    {0x5211, "UVD211AT20", 23, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x0000},
    {0x2F20, "UVD020AT20", 23, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x0000},
    {0x2F30, "UVD030AT28", 23, 32 * K, 4 * K, 0, 128, 2 * K, 0x02000075u, 0x0000},
    {0x2F50, "UVD050AT32", 23, 64 * K, 4 * K, 4 * K, 0, 4 * K, 0x00000076u, 0x0000},
    {0x2150, "UVD150AT20", 23, 16 * K, 4 * K, 0, 0, 1 * K, 0x00000074u, 0x0000},
    {0x3650, "UVD650AT20", 23, 0x4800, 4 * K, 0, 0, 1 * K, 0x00000074u, 0x0000},
    {0x6750, "UVD750AT28", 23, 32 * K, 4 * K, 0, 0, 2 * K, 0x00000075u, 0x0000},
    {0x4B21, "UVDB21AT20", 23, 16 * K, 4 * K, 0, 0, 1 * K, 0x00000074u, 0x0000},
    {0x5322, "UVD322AT20", 23, 16 * K, 4 * K, 0, 0, 1 * K, 0x00000074u, 0x0000},
    {0x5332, "UVD332AT28", 23, 32 * K, 4 * K, 0, 0, 2 * K, 0x00000075u, 0x0000},
    {0x4721, "UVD721AT20", 23, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x0010},
    {0x4821, "UVD821AT20", 23, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x0010},
    {0x4832, "UVD832AT28", 23, 32 * K, 4 * K, 0, 128, 2 * K, 0x01000075u, 0x0010},
    {0x5744, "UVD744AT28", 23, 32 * K, 4 * K, 0, 128, 2 * K, 0x01000075u, 0x0010},
    {0x5744, "UVD744BT28", 23, 32 * K, 4 * K, 0, 128, 2 * K, 0x01000075u, 0x0011},
    {0x5744, "UVD744CT28", 23, 32 * K, 4 * K, 0, 128, 2 * K, 0x01000075u, 0x0012},
    {0x6321, "UVD321AT20", 23, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x0010},
    {0x6721, "UVD721BT20", 23, 16 * K, 4 * K, 0, 0, 1 * K, 0x00000074u, 0x0000},
    {0x6731, "UVD731AT28", 23, 32 * K, 4 * K, 0, 0, 2 * K, 0x00000075u, 0x0000},
    {0x7234, "UVD234AT28", 23, 32 * K, 4 * K, 0, 0, 2 * K, 0x00000075u, 0x0000},
    {0x7244, "UVD244AT32", 23, 64 * K, 4 * K, 0, 0, 4 * K, 0x00000076u, 0x0000},
    {0x4B21, "NZVB21AT20", 62, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x1D00},
    {0x6721, "VSK721AT20", 75, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u, 0x2000},
    {0x6731, "VSK731AT28", 75, 32 * K, 4 * K, 0, 128, 2 * K, 0x01000075u, 0x2000},
    {0x7234, "VSK234AT28", 75, 32 * K, 4 * K, 0, 128, 2 * K, 0x01000075u, 0x2000},
    {0x7244, "VSK244AT32", 75, 64 * K, 4 * K, 0, 128, 4 * K, 0x01000076u, 0x2000},
    // The Quavex parts: a data flash carved from the flash by CONFIG1, or 4 KB fixed
    // at 0x3000 (flags bits 0-1 non-zero).
    {0x1252, "QVX252AS16", 77, 16 * K, 2 * K, 0, 0, 256, 0x00000E00u, 0x0000, Layout8051::DataFlashByConfig1},
    {0x1242, "QVX242AS16", 77, 8 * K, 2 * K, 4 * K, 0, 256, 0x00000E01u, 0x0000, Layout8051::DataFlashByConfig1,
     0x3000},
};

// These two rows repeat values of the QVX rows that close kParts8051: flash, LDROM, the 256 bytes,
// the device id and the flags 0xE00 and 0xE01. The column order differs, with the device id fourth
// here and first there. A change to either part has to be made in both tables to keep them in
// agreement.
constexpr QuavexPart kQuavexParts[] = {
    {16 * K, 2 * K, 256, 0x1252, 0xE00},
    {8 * K, 2 * K, 256, 0x1242, 0xE01},
};

// A list of its own beside the other tables. DRZ520KG6AE also has a row in kProductParts with the
// same product id and sizes, so the two need to change together. CPartNum does not search this
// list, so a name entered only here is not found through GetPartName.
constexpr AdapterChipRecord kAdapterChips[] = {
    {0x00D52000, "DRZ520KG6AE", 256 * K, 64 * K},
    {0x00D56000, "MVZ560KI6AE", 512 * K, 128 * K},
    {0x0D610001, "RZK610KI8AE", 1024 * K, 512 * K},
};

// The product id in the first column tells the rows apart; the second column does not, since
// Jivrax and Ilzmor both have 0x300001 there. Nor can it be worked out from the product id by one
// rule: 0x1D100006 goes with 0x100006, its low 24 bits, but 0x0B720001 goes with 0x200002. Both
// have to be entered for a new row.
constexpr ChipInformationRow kChipInformation[] = {
    // Klozar voice chips
    // Voice chips carry their kind in the product id's upper half: 0x0B72 and 0x0B20
    // Klozar parts, 0x0B32 Haxvel parts. The 0x0B72 parts are the Mizrok parts, 72 KiB
    // of flash (64 KiB of it one-time programmable on their OTP variants).
    {0x0B200001, 0x200001, 64 * K, 0, 4 * K, 2048 * K, "Lexvorn", 9},
    {0x0B720001, 0x200002, 72 * K, 0, 8 * K, 4096 * K, "Mizrok", 9},
    // Haxvel voice chips
    {0x0B320001, 0x300001, 64 * K, 4 * K, 8 * K, 0, "Jivrax", 14},
    {0x0B320002, 0x300001, 64 * K, 4 * K, 8 * K, 0, "Ilzmor", 14},
    // Cortex-M4 parts answered by chip information (product ids 0x1Dxxxxxx)
    {0x1D100001, 0x100001, 256 * K, 16 * K, 64 * K, 0, "GZL100KG6AE", 32},
    {0x1D100006, 0x100006, 512 * K, 16 * K, 128 * K, 0, "QVL106KI6AE", 41},
    {0x1D700002, 0x700002, 512 * K, 32 * K, 160 * K, 0, "OXV702KI6AE", 88},
};

// One row, yet kept as an array like the others, so code that loops over WazrelParts picks up a
// further row without being changed.
constexpr WazrelPart kWazrelParts[] = {
    {0x0505, "WZR001VA1", 0x0505A001},
};

}  // namespace

// The spans returned from here on own nothing and copy nothing. They point into arrays with static
// storage, so a span, or a pointer to one of its rows, stays valid for as long as the program runs
// and must not be freed. The arrays are local to this file, which leaves these functions as the
// way to reach them.
std::span<const PartRecord> PartRecords() { return kPartRecords; }
// Several rows may lead to one part record and even bear one name: 0x01B46400 and 0x01B46F00 are
// both RZK619KJ8AE with device id 0x6190. Going from a name or device id back to a product id
// therefore has no single answer.
std::span<const NamedPart> NamedParts() { return kNamedParts; }
std::span<const TzPart> TzParts() { return kTzParts; }
// Returns the topmost row of the family, which for Krivax, Novrix and Ozlenar is the one built
// from the reference part. The result is null when the family has no row, so a family added to the
// enumeration needs a row in kTzParts before callers can rely on getting a part.
const TzPart* FirstTzPart(TzFamily family) {
  for (const TzPart& p : kTzParts)
    if (p.family == family) return &p;
  return nullptr;
}
// Lists the ids as a set, apart from the part table: of the three, kTzParts has an Abzirel row for
// 0x06300000 alone, so membership here does not mean that a name or sizes can be looked up.
std::span<const uint32_t> AbzirelProductIds() {
  // Static, because the returned span only points at the array; with an ordinary local array it
  // would dangle as soon as the function returned.
  static constexpr uint32_t kIds[] = {0x06300000u, 0x06300100u, 0x06300200u};
  return kIds;
}
std::span<const ProductPart> ProductParts() { return kProductParts; }
// A search by product id has to expect two hits, and a search by device id one; see the table's
// assertion.
std::span<const RexmolPart> RexmolParts() { return kRexmolParts; }
std::span<const IdNamedPart> KeyCodeParts() { return kKeyCodeParts; }
// Device ids repeat in this table, so a plain loop on deviceId would settle for whichever series
// comes first. FindPart8051 is the lookup that takes the product id into account.
std::span<const Part8051> Parts8051() { return kParts8051; }

// Finds the best row for an id made of product id over device id, in three steps: the exact part,
// then a row of the same device id without a product id, then the first row of that device id.
// Thus 0x00115744 is UVD744BT28 exactly, while a bare 0x5744 has neither an exact nor a plain row
// and yields UVD744AT28. 0x1D004B21 is NZVB21AT20, and 0x4B21 under an unlisted product id falls
// back to UVDB21AT20. Null means the device id itself is not in the table, which Find8051Name
// turns into a missing name.
const Part8051* FindPart8051(uint32_t partId) {
  const uint16_t did = static_cast<uint16_t>(partId & 0xFFFFu);
  const Part8051* plain = nullptr;
  const Part8051* first = nullptr;
  for (const Part8051& p : kParts8051) {
    if (p.deviceId != did) continue;
    // An exact hit ends the search at once. It may stand below the fallbacks, as VSK721AT20 stands
    // below UVD721BT20 for device id 0x6721, so the loop must not stop at the first matching
    // device id.
    if (p.PartId() == partId) return &p;
    // Both fallbacks are set once and then left alone, so the topmost candidate of each kind is
    // kept.
    if (!plain && p.productId == 0) plain = &p;
    if (!first) first = &p;
  }
  // The caller gets a part even if the product id did not match, and nothing in the result marks
  // it as a fallback. Code that needs the exact part has to compare PartId() with the id it asked
  // for.
  return plain ? plain : first;
}
std::span<const QuavexPart> QuavexParts() { return kQuavexParts; }
std::span<const AdapterChipRecord> AdapterChips() { return kAdapterChips; }
std::span<const ChipInformationRow> ChipInformationRows() { return kChipInformation; }
std::span<const WazrelPart> WazrelParts() { return kWazrelParts; }

// Rows of kTzParts carry a family where rows of kProductParts carry a series number, and this
// switch supplies the number for the former. Without a default label a compiler can warn when an
// enumerator is left out, so a new family should get its own case rather than fall through to the
// end.
int SeriesIndexOf(TzFamily family) {
  switch (family) {
    case TzFamily::Krivax:
      return 47;
    case TzFamily::Novrix:
      return 79;
    case TzFamily::Abzirel:
      return 83;
    case TzFamily::Ozlenar:
      return 86;
    case TzFamily::Yoxmer:
      return 71;
    case TzFamily::Nivzoran:
      return 81;
    case TzFamily::Zelvix:
      return 89;
  }
  // Reached for a value without a case. Zero could not serve as the mark for that, because it is a
  // real series number in kProductParts, used by Fozrel, Pozvix, Kyzmoran and Helvoran; check for
  // a negative result before using it as an index.
  return -1;
}

}  // namespace quillon::catalogue
