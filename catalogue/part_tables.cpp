#include "catalogue/part_tables.hpp"

#include <array>

namespace catalogue {
namespace {

constexpr uint32_t K = 1024;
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
    {256 * K, 4 * K, 64 * K, 0x2940, L2K},
    {128 * K, 4 * K, 32 * K, 0x2920, L2K},
    {384 * K, 4 * K, 64 * K, 0x2960, L2K},
    {512 * K, 4 * K, 128 * K, 0x2980, L2K},
    {256 * K, 4 * K, 64 * K, 0x2B40, L2K},
    {384 * K, 4 * K, 96 * K, 0x2B60, L2K},
    {512 * K, 4 * K, 128 * K, 0x2B80, L2K},
    {128 * K, 4 * K, 32 * K, 0x2B20, L2K},
    {256 * K, 4 * K, 64 * K, 0x3C40, L2K},
    {512 * K, 4 * K, 128 * K, 0x3C80, L2K},
    {128 * K, 4 * K, 32 * K, 0x3C20, L2K},
    // Trezmo
    {256 * K, 4 * K, 64 * K, 0x5C40, L2K},
    {512 * K, 4 * K, 128 * K, 0x5C80, L2K},
    {128 * K, 4 * K, 32 * K, 0x5C20, L2K},
    // Rozvek
    {2048 * K, 8 * K, 512 * K, 0x6110, L4K},
    {1024 * K, 8 * K, 512 * K, 0x6108, L4K},
    {512 * K, 8 * K, 256 * K, 0x6104, L4K},
    {2048 * K, 8 * K, 512 * K, 0x6120, L4K},
    {512 * K, 8 * K, 160 * K, 0x6610, L4K},
    {256 * K, 8 * K, 128 * K, 0x6608, L4K},
    {128 * K, 8 * K, 64 * K, 0x6604, L4K},
    // Gluvex
    {512 * K, 4 * K, 96 * K, 0x7170, L2K},
    {256 * K, 4 * K, 64 * K, 0x7150, L2K},
    {128 * K, 4 * K, 32 * K, 0x7140, L2K},
    {64 * K, 4 * K, 16 * K, 0x7130, L2K},
    // Hozmar
    {1024 * K, 8 * K, 40960, 0x6C90, L2K},
    {512 * K, 8 * K, 40960, 0x6C80, L2K},
    {1024 * K, 8 * K, 40960, 0x6D90, L2K},
    {512 * K, 8 * K, 40960, 0x6D80, L2K},
    {1024 * K, 8 * K, 40960, 0x8190, L2K},
    {512 * K, 8 * K, 40960, 0x8180, L2K},
    {256 * K, 8 * K, 40960, 0x8170, L2K},
    // Ixtral
    {256 * K, 4 * K, 32 * K, 0x8A40, L512},
    {128 * K, 4 * K, 16 * K, 0x8A20, L512},
    {64 * K, 4 * K, 16 * K, 0x8A10, L512},
    {32 * K, 4 * K, 8 * K, 0x8A08, L512},
    // Zamvorn
    {256 * K, 4 * K, 32 * K, 0x8B40, L512},
    {128 * K, 4 * K, 16 * K, 0x8B20, L512},
    {64 * K, 4 * K, 16 * K, 0x8B10, L512},
    {32 * K, 4 * K, 8 * K, 0x8B08, L512},
};
static_assert(std::size(kPartRecords) == kPartRecordCount);

constexpr bool UniqueDeviceIds() {
    for (std::size_t i = 0; i < std::size(kPartRecords); ++i)
        for (std::size_t j = i + 1; j < std::size(kPartRecords); ++j)
            if (kPartRecords[i].deviceId == kPartRecords[j].deviceId) return false;
    return true;
}
static_assert(UniqueDeviceIds(), "the part-record table is keyed by device id");

// Product ids as the chips report them, one or more per part record.
constexpr NamedPart kNamedParts[] = {
    {0x01130000, 0x4F93, "SYX132SD4AE", 36, 0},
    {0x01130001, 0x4F80, "SYX132SD4AN", 36, 0},
    {0x01130002, 0x4E71, "SYX131SE3AE", 36, 0},
    {0x01130003, 0x4653, "SYX130LD4AE", 36, 0},
    {0x01130004, 0x4542, "SYX130LE3AE", 36, 0},
    {0x01130005, 0x5542, "SYX130KE3AE", 36, 0},
    {0x01130006, 0x4532, "SYX130LC2AE", 36, 0},
    {0x01130007, 0x5532, "SYX130KC2AE", 36, 0},
    {0x01130008, 0x4431, "SYX130ZC2AE", 36, 0},
    {0x01130009, 0x5631, "SYX130VC2AE", 36, 0},
    {0x0113000A, 0x4420, "SYX130ZB1AE", 36, 0},
    {0x0113000B, 0x4320, "SYX130YB1AE", 36, 0},
    {0x015A2000, 0x5833, "BXL031FD2AE", 48, 0},
    {0x015A2001, 0x5823, "BXL031FC1AE", 48, 0},
    {0x015A2002, 0x5813, "BXL031FB0AE", 48, 0},
    {0x01129600, 0x5930, "RZV029FC1AE", 49, 0},
    {0x01130600, 0x5941, "RZV030FE2AE", 49, 0},
    {0x01130601, 0x5930, "RZV030FC1AE", 49, 0},
    {0x01130602, 0x5920, "RZV030FB1AE", 49, 0},
    {0x01131600, 0x6042, "RZV031FE2AE", 49, 0},
    {0x01131601, 0x6031, "RZV031FD1AE", 49, 0},
    {0x01191600, 0x6042, "QRV091FE2AE", 65, 0},
    {0x01191601, 0x6032, "QRV091FD2AE", 65, 0},
    {0x03205031, 0x7BBF, "CRZ050ZE3AE", 67, 0},
    {0x03205032, 0x7B9F, "CRZ050ZE3AN", 67, 0},
    {0x03205033, 0x7B8F, "CRZ050ZD3AE", 67, 0},
    {0x03202000, 0x7970, "CRZ020SE3AE", 67, 0},
    {0x03203000, 0x7A50, "CRZ030SD3AE", 67, 0},
    {0x03203001, 0x7A40, "CRZ030SC3AE", 67, 0},
    {0x03203002, 0x7A30, "CRZ030SB3AE", 67, 0},
    {0x01F03C00, 0x6E30, "CRZ03CFC2AE", 67, 0},
    {0x01F03CFF, 0x6E30, "CRZ03CFC2AN", 67, 0},
    {0x03204A00, 0x7C4A, "LYX040JD3AE", 67, 'J'},
    {0x06202000, 0x7970, "WTX020SE3AE", 76, 0},
    {0x06203000, 0x7A50, "WTX030SD3AE", 76, 0},
    {0x06203001, 0x7A40, "WTX030SC3AE", 76, 0},
    {0x01F03C01, 0x6E30, "WTX03CFC2AE", 76, 0},
    {0x03200000, 0x7F42, "OZM200SE2AE", 92, 0},
    {0x03200001, 0x7F32, "OZM200SD2AE", 92, 0},
    {0x03200002, 0x7F22, "OZM200SC1AE", 92, 0},
    {0x01640000, 0x2940, "PVX460KG6AE", 8, 0},
    {0x01640001, 0x2920, "PVX460KE6AE", 8, 0},
    {0x01640002, 0x2960, "PVX460KH6AE", 8, 0},
    {0x01640003, 0x2980, "PVX460KI6AE", 8, 0},
    {0x01640100, 0x2B40, "PVX461KG6AE", 8, 0},
    {0x01640101, 0x2B60, "PVX461KH6AE", 8, 0},
    {0x01640102, 0x2B80, "PVX461KI6AE", 8, 0},
    {0x01640103, 0x2B20, "PVX461KE6AE", 8, 0},
    {0x01647000, 0x3C40, "PVX470KG6AE", 8, 0},
    {0x01647001, 0x3C80, "PVX470KI6AE", 8, 0},
    {0x01647002, 0x3C20, "PVX470KE6AE", 8, 0},
    {0x01647100, 0x3C40, "TZM471KG6AE", 51, 0},
    {0x01647101, 0x3C80, "TZM471KI6AE", 51, 0},
    {0x01680000, 0x5C40, "TZM480KG6AE", 51, 0},
    {0x01680001, 0x5C80, "TZM480KI6AE", 51, 0},
    {0x01680002, 0x5C20, "TZM480KE6AE", 51, 0},
    {0x0D610000, 0x6110, "RZK610KJ8AE", 60, 0},
    {0x0D610001, 0x6108, "RZK610KI8AE", 60, 0},
    {0x0D610002, 0x6104, "RZK610KH8AE", 60, 0},
    {0x0D610003, 0x6120, "RZK612KJ8AE", 60, 0},
    {0x0D660000, 0x6610, "RZK660KH6AE", 60, 0},
    {0x0D660001, 0x6608, "RZK660KG6AE", 60, 0},
    {0x0D660002, 0x6604, "RZK660KE6AE", 60, 0},
    {0x01717000, 0x7170, "GLV170KI5AE", 74, 0},
    {0x01715000, 0x7150, "GLV150KG5AE", 74, 0},
    {0x01714000, 0x7140, "GLV140KE5AE", 74, 0},
    {0x01713000, 0x7130, "GLV130KD5AE", 74, 0},
    {0x0E6C9000, 0x6C90, "HZM690KJ8AE", 66, 0},
    {0x0E6C8000, 0x6C80, "HZM680KI8AE", 66, 0},
    {0x0E6D9000, 0x6D90, "HZM790KJ8AE", 66, 0},
    {0x0E6D8000, 0x6D80, "HZM780KI8AE", 66, 0},
    {0x0E819000, 0x8190, "HZM890KJ8AE", 66, 0},
    {0x0E818000, 0x8180, "HZM880KI8AE", 66, 0},
    {0x0E817000, 0x8170, "HZM870KG8AE", 66, 0},
    {0x018A4000, 0x8A40, "IXT240KG3AE", 80, 0},
    {0x018A2000, 0x8A20, "IXT220KE3AE", 80, 0},
    {0x018A1000, 0x8A10, "IXT210KD3AE", 80, 0},
    {0x018A0800, 0x8A08, "IXT208KC3AE", 80, 0},
    {0x018B4000, 0x8B40, "ZMV240KG3AE", 82, 0},
    {0x018B2000, 0x8B20, "ZMV220KE3AE", 82, 0},
    {0x018B1000, 0x8B10, "ZMV210KD3AE", 82, 0},
    {0x018B0800, 0x8B08, "ZMV208KC3AE", 82, 0},
};

constexpr TzPart kTzParts[] = {
    {0x5140, 0xA0514000, "KVX256KG4AE", TzFamily::Krivax, 256 * K, 8 * K, 96 * K, 11},
    {0x5120, 0xA0512000, "KVX256KE4AE", TzFamily::Krivax, 128 * K, 8 * K, 64 * K, 11},
    {0x5180, 0xB0518000, "KVX512KI4AE", TzFamily::Krivax, 512 * K, 8 * K, 160 * K, 11},
    {0x7640, 0x01764000, "NVX640KG5AE", TzFamily::Novrix, 256 * K, 4 * K, 64 * K, 11},
    {0x7780, 0x01778000, "NVX780KI5AE", TzFamily::Novrix, 512 * K, 4 * K, 128 * K, 11},
    {0x7580, 0x01758000, "NVX580KI5AE", TzFamily::Novrix, 512 * K, 4 * K, 128 * K, 11},
    {0x7E80, 0x017E8000, "ABZ780KI5AE", TzFamily::Abzirel, 512 * K, 4 * K, 128 * K, 11},
    {0x9510, 0x01951000, "OZL510KJ8AE", TzFamily::Ozlenar, 1024 * K, 8 * K, 512 * K, 13},
    {0xD220, 0x0D222000, "YXM220KK8AE", TzFamily::Yoxmer, 2048 * K, 8 * K, 1024 * K, 13},
    {0xD320, 0x0D322000, "NVZ320KK8AE", TzFamily::Nivzoran, 2048 * K, 8 * K, 1024 * K, 13},
    {0xE420, 0x0E422000, "ZVX420KK8AE", TzFamily::Zelvix, 2048 * K, 8 * K, 1024 * K, 13},
    {0xE410, 0x0E421000, "ZVX410KJ8AE", TzFamily::Zelvix, 1024 * K, 8 * K, 512 * K, 13},
};

constexpr ProductPart P(uint32_t pid, uint32_t did, DecoderGroup g, const char* family, const char* part, int series,
                        uint32_t flash, uint32_t ldrom, uint32_t ram, uint32_t sprom, uint32_t config,
                        bool movableDf, uint32_t kprom = 0, uint32_t ext = 0, uint8_t flagByte = 0) {
    return ProductPart{pid, did, g, family, part, series, flash, ldrom, ram, sprom, kprom, config, ext, movableDf, flagByte};
}
using G = DecoderGroup;

constexpr ProductPart kProductParts[] = {
    // Tazren/Fozrel group
    P(0x10012000, 0x2140, G::Tazren, "Tazren", "TZR120ZE2AE", 2, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x10012001, 0x2130, G::Tazren, "Tazren", "TZR120ZD2AE", 2, 32 * K, 4 * K, 4 * K, 0, 8, true),
    P(0x10013000, 0x2240, G::Tazren, "Falvrix", "FVX130ZE2AE", 2, 64 * K, 4 * K, 8 * K, 512, 8, true, 0, 0, 1),
    P(0x10015000, 0x2540, G::Tazren, "Exzolt", "EXZ150ZE2AE", 22, 64 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x10016000, 0x2640, G::Tazren, "Bexlorn", "BXN160ZE2AE", 10, 64 * K, 4 * K, 8 * K, 0, 8, true, 0, 0, 1),
    // Azkelor group
    P(0x00A41000, 0x4140, G::Azkelor, "Azkelor", "AZK410SE3AE", 24, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00A42000, 0x4240, G::Azkelor, "Lozrin", "LZR420SE3AE", 29, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00A43000, 0x4340, G::Azkelor, "Nezvar", "NZV430SE3AE", 61, 256 * K, 4 * K, 32 * K, 2048, 8, true),
    // Axmoor group
    P(0x00012000, 0x0B20, G::Axmoor, "Axmoor", "AXM120FD2AE", 4, 32 * K, 4 * K, 4 * K, 0, 8, true),
    P(0x00012010, 0x0B30, G::Axmoor, "Axmoor", "AXM120FE2AE", 4, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00031000, 0x0C30, G::Axmoor, "Xorvim", "XRV031FE2AE", 11, 64 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x00032000, 0x0D30, G::Axmoor, "Pelzovar", "PZV032FE2AE", 21, 64 * K, 4 * K, 8 * K, 512, 8, true),
    P(0x00035000, 0x0E30, G::Axmoor, "Ivrex", "IVX035FE2AE", 25, 64 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00013000, 0x0A30, G::Axmoor, "Axmoor", "CLV013DE2AE", 4, 32 * K, 4 * K, 4 * K, 0, 8, true),
    P(0x00014000, 0x0A40, G::Axmoor, "Axmoor", "SRV014FE2AE", 4, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x20016000, 0x0F30, G::Axmoor, "Bexlorn", "BXN216FE2AE", 10, 64 * K, 4 * K, 8 * K, 0, 8, true, 0, 0, 1),
    P(0x30016000, 0x0F20, G::Axmoor, "Erzvin", "ERZ316FD2AE", 10, 32 * K, 4 * K, 4 * K, 0, 8, true, 0, 0, 1),
    // Ryxvol group (no SPROM)
    P(0x00005000, 0x1040, G::Ryxvol, "Fozrel", "FZR050ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00005100, 0x1140, G::Ryxvol, "Pozvix", "PZX051ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00005200, 0x1240, G::Ryxvol, "Kyzmoran", "KZM052ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00005300, 0x1340, G::Ryxvol, "Helvoran", "HLV053ZE2AE", 0, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00006000, 0x1440, G::Ryxvol, "Sezmir", "SZM060ZE2AE", 1, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00007000, 0x1540, G::Ryxvol, "Uxmira", "UXM070ZE2AE", 12, 64 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00008000, 0x1640, G::Ryxvol, "Lorzevin", "LZV080ZE2AE", 16, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00009000, 0x1740, G::Ryxvol, "Qezmor", "QZM090ZE2AE", 45, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x0000A000, 0x1840, G::Ryxvol, "Kolzeran", "KZR0A0ZE2AE", 69, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00051900, 0x1940, G::Ryxvol, "Urvazol", "URV519ZE2AE", 15, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00052700, 0x2740, G::Ryxvol, "Vizolrat", "VZR527ZE2AE", 5, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x0000B000, 0x1A40, G::Ryxvol, "Jurvexa", "JVX0B0ZE2AE", 54, 64 * K, 4 * K, 8 * K, 0, 8, true, 0, 0, 1),
    // Cortex-M4 group
    P(0x00D51000, 0xD510, G::Pravex, "Uxlor", "UXL510KG6AE", 7, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D52000, 0xD520, G::Pravex, "Drazmir", "DRZ520KG6AE", 34, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D52100, 0xD521, G::Pravex, "Drazmir", "JOVREZIV521KG", 39, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D53000, 0xD530, G::Pravex, "Xantrel", "XTL530KG6AE", 87, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D54000, 0xD540, G::Pravex, "Wozrik", "WZK540KG6AE", 26, 256 * K, 4 * K, 64 * K, 4 * K, 16, true),
    P(0x00D55000, 0xD550, G::Pravex, "Vexlin", "VXL550KG6AE", 26, 256 * K, 4 * K, 64 * K, 0, 16, true),
    P(0x00D56000, 0xD560, G::Pravex, "Mervozal", "MVZ560KI6AE", 46, 512 * K, 4 * K, 128 * K, 4 * K, 16, true),
    P(0x10D57000, 0xD570, G::Pravex, "Lavrixen", "LVX570KI6AE", 73, 512 * K, 4 * K, 128 * K, 4 * K, 16, true, 8192),
    // Wexlor group (device id bits 15..8 are 0x31, 0x4A or 0x5A)
    P(0x00E31000, 0x3140, G::Wexlor, "Wexlor", "WXL310SE3AE", 17, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00E4A000, 0x4A40, G::Wexlor, "Ovrazel", "OVZ4A0SE3AE", 28, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00E5A000, 0x5A40, G::Wexlor, "Dyzmar", "DYZ5A0SE3AE", 33, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00E5A100, 0x5A41, G::Wexlor, "Dyzmar", "JOVREZIV5A1SE", 39, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00E31100, 0x3141, G::Wexlor, "Yazrel", "YZR311SE3AE", 38, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00E31200, 0x3142, G::Wexlor, "Kelvozar", "KVZ312SE3AE", 52, 256 * K, 4 * K, 32 * K, 512, 8, true),
    P(0x00E4A100, 0x4A41, G::Wexlor, "Tolvazer", "TVZ4A1SE3AE", 43, 128 * K, 4 * K, 16 * K, 512, 8, true),
    P(0x00E4A200, 0x4A42, G::Wexlor, "Tezvalor", "TZV4A2SE3AE", 59, 128 * K, 4 * K, 16 * K, 512, 8, true),
    // Jozrek group (part code byte 1 is '9')
    P(0x00235000, 0x3940, G::Jozrek, "Jozrek", "JZK350KG4AE", 35, 256 * K, 8 * K, 96 * K, 0, 16, false),
    P(0x00235100, 0x3920, G::Jozrek, "Jozrek", "JZK351KE4AE", 35, 128 * K, 8 * K, 64 * K, 0, 16, false),
    P(0x00260000, 0x3941, G::Jozrek, "Frazzik", "FRZ600KG4AE", 42, 256 * K, 8 * K, 96 * K, 0, 16, false),
    P(0x00261000, 0x3942, G::Jozrek, "Frazzik", "QOVALTRI610KG", 44, 256 * K, 8 * K, 96 * K, 0, 16, false),
    // Audio-chip lineage (device ids 0x0B00xx00 carry unique ids)
    P(0x00B00700, 0x0B000700, G::Hexlan, "Azurex", "AZX070KE2AE", 6, 128 * K, 4 * K, 16 * K, 0, 8, true, 0, 2048 * K),
    P(0x00B00701, 0x0B000701, G::Hexlan, "Halvoren", "HVR070KE2AE", 6, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00B00A00, 0x0B000A00, G::Hexlan, "Bextoral", "BXT0A0KE2AE", 19, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B00B00, 0x0B000B00, G::Hexlan, "Zervolax", "ZVX0B0KE2AE", 20, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B00D00, 0x0B000D00, G::Hexlan, "Hexlan9000", "HXL900KE2AE", 27, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B00E00, 0x0B000E00, G::Hexlan, "Dovrex", "DVX0E0KE2AE", 30, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00B00F00, 0x0B000F00, G::Hexlan, "Zolvarin", "ZLV0F0KE2AE", 31, 64 * K, 4 * K, 8 * K, 0, 8, true),
    P(0x00B01000, 0x0B001000, G::Hexlan, "Inzvoral", "INZ100KE2AE", 37, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B01100, 0x0B001100, G::Hexlan, "Naxvol", "NXV110KE2AE", 57, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B01200, 0x0B001200, G::Hexlan, "Elzara", "ELZ120KE2AE", 58, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B01300, 0x0B001300, G::Hexlan, "Rozvelin", "RZL130KE2AE", 68, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B01400, 0x0B001400, G::Hexlan, "Zymvex", "ZYV140KE2AE", 78, 128 * K, 4 * K, 16 * K, 0, 8, true),
    P(0x00B01500, 0x0B001500, G::Hexlan, "Gorzak", "GZK150KE2AE", 50, 0, 0, 64 * K, 0, 8, false, 0, 4096 * K),
};

// Rexmol table: flash size, 4 KB LDROM (fixed), RAM size; series by device id.
constexpr RexmolPart kRexmolParts[] = {
    {0x2010, "RXM010SB1AE", 16 * K, 2 * K},   {0x2011, "RXM011SB1AE", 16 * K, 2 * K},
    {0x2020, "RXM020SC1AE", 32 * K, 4 * K},   {0x2021, "RXM021SC1AE", 32 * K, 4 * K},
    {0x2030, "RXM030SD2AE", 64 * K, 8 * K},   {0x2031, "RXM031SD2AE", 64 * K, 8 * K},
    {0x2040, "RXM040SE2AE", 128 * K, 16 * K}, {0x2041, "RXM041SE2AE", 128 * K, 16 * K},
    {0x2110, "RXM110SB1AN", 16 * K, 2 * K},   {0x2120, "RXM120SC1AN", 32 * K, 4 * K},
    {0x2130, "RXM130SD2AN", 64 * K, 8 * K},   {0x2140, "RXM140SE2AN", 128 * K, 16 * K},
    {0x2210, "RXM210LB1AE", 16 * K, 2 * K},   {0x2220, "RXM220LC1AE", 32 * K, 4 * K},
    {0x2230, "RXM230LD2AE", 64 * K, 8 * K},   {0x2240, "RXM240LE2AE", 128 * K, 16 * K},
    {0x2810, "URZ810SB1AE", 16 * K, 2 * K},   {0x2820, "URZ820SC1AE", 32 * K, 4 * K},
    {0x2830, "URZ830SD2AE", 64 * K, 8 * K},   {0x2840, "URZ840SE2AE", 128 * K, 16 * K},
    {0x2841, "URZ841SE2AE", 128 * K, 16 * K}, {0x2850, "URZ850SF2AE", 256 * K, 32 * K},
    {0x2860, "URZ860SF3AE", 256 * K, 32 * K}, {0x2870, "URZ870SG3AE", 512 * K, 64 * K},
    {0x3410, "TXM410SB1AE", 16 * K, 2 * K},   {0x3420, "TXM420SC1AE", 32 * K, 4 * K},
    {0x3430, "TXM430SD2AE", 64 * K, 8 * K},   {0x3440, "TXM440SE2AE", 128 * K, 16 * K},
    {0x3441, "TXM441SE2AE", 128 * K, 16 * K}, {0x3450, "TXM450SF2AE", 256 * K, 32 * K},
    {0x3460, "TXM460SF3AE", 256 * K, 32 * K}, {0x3470, "TXM470SG3AE", 512 * K, 64 * K},
    {0x2250, "RXM250LF2AE", 256 * K, 32 * K}, {0x2260, "RXM260LF3AE", 256 * K, 32 * K},
    {0x2270, "RXM270LG3AE", 512 * K, 64 * K}, {0x2050, "RXM050SF2AE", 256 * K, 32 * K},
    {0x2060, "RXM060SF3AE", 256 * K, 32 * K}, {0x2070, "RXM070SG3AE", 512 * K, 64 * K},
};
static_assert(std::size(kRexmolParts) == kRexmolPartCount);

constexpr IdNamedPart kKeyCodeParts[] = {
    {0x08000000, "JXT000KE4AE", 70}, {0x08001000, "JXT001KE4AE", 70}, {0x08002000, "JXT002KE4AE", 70},
    {0x08003000, "KZL003KD4AE", 72}, {0x08004000, "KZL004KD4AE", 72}, {0x08006000, "KZL006KD4AE", 72},
    {0x08400000, "GVZ400KE4AE", 63}, {0x08403000, "GVZ403KF4AE", 63},
    {0x004B222C, "HZV22CKE4AE", 56},
    {0x08700000, "QZN700KE5AE", 64}, {0x08701100, "QZN711KF5AE", 64}, {0x08705000, "QZN705KE5AE", 64},
    {0x08301000, "NYX301KJ8AE", 84}, {0x08302000, "NYX302KJ8AE", 84},
};

// flags: bits 0-1 data-flash kind, 2-3 page 256, 4 PID, 5 UID, 6 UCID, 8-11 option, 24 SPROM, 25 CRC-8
constexpr Part8051 kParts8051[] = {
    {0x2F10, "UVD010AT20", 23, 16 * K, 4 * K, 0, 0, 0, 0x00000004u},
    {0x2F20, "UVD020AT20", 23, 16 * K, 4 * K, 0, 128, 1 * K, 0x01000074u},
    {0x2F30, "UVD030AT28", 23, 32 * K, 4 * K, 0, 128, 2 * K, 0x02000075u},
    {0x2F40, "NZV040AT28", 62, 32 * K, 4 * K, 0, 128, 2 * K, 0x03000075u},
    {0x2F50, "VSK050AT32", 75, 64 * K, 4 * K, 4 * K, 0, 4 * K, 0x00000076u},
    {0x1252, "QVX252AS16", 77, 16 * K, 4 * K, 0, 0, 512, 0x00000E00u},
    {0x1242, "QVX242AS16", 77, 8 * K, 4 * K, 0, 0, 256, 0x00000E01u},
};

constexpr QuavexPart kQuavexParts[] = {
    {16 * K, 4 * K, 512, 0x1252, 0xE00},
    {8 * K, 4 * K, 256, 0x1242, 0xE01},
};

constexpr AdapterChipRecord kAdapterChips[] = {
    {0x00D52000, "DRZ520KG6AE", 256 * K, 64 * K},
    {0x00D56000, "MVZ560KI6AE", 512 * K, 128 * K},
    {0x0D610001, "RZK610KI8AE", 1024 * K, 512 * K},
};

constexpr ChipInformationRow kChipInformation[] = {
    // Klozar voice chips
    {0x20010001, 0x200001, 64 * K, 0, 4 * K, 2048 * K, "LXV001VE2", 9},
    {0x20010002, 0x200002, 128 * K, 0, 8 * K, 4096 * K, "MZK002VE2", 9},
    // Haxvel voice chips
    {0x30010001, 0x300001, 64 * K, 4 * K, 8 * K, 0, "HXV001VE3", 14},
    // Cortex-M4 parts answered by chip information (product ids 0x1Dxxxxxx)
    {0x1D100001, 0x100001, 256 * K, 16 * K, 64 * K, 0, "GZL100KG6AE", 32},
    {0x1D100006, 0x100006, 512 * K, 16 * K, 128 * K, 0, "QVL106KI6AE", 41},
    {0x1D700002, 0x700002, 512 * K, 32 * K, 160 * K, 0, "OXV702KI6AE", 88},
};

constexpr WazrelPart kWazrelParts[] = {
    {0x0505A001, "WZR001VA1"},
    {0x0505A002, "WZR002VA1"},
};

}  // namespace

std::span<const PartRecord> PartRecords() { return kPartRecords; }
std::span<const NamedPart> NamedParts() { return kNamedParts; }
std::span<const TzPart> TzParts() { return kTzParts; }
std::span<const ProductPart> ProductParts() { return kProductParts; }
std::span<const RexmolPart> RexmolParts() { return kRexmolParts; }
std::span<const IdNamedPart> KeyCodeParts() { return kKeyCodeParts; }
std::span<const Part8051> Parts8051() { return kParts8051; }
std::span<const QuavexPart> QuavexParts() { return kQuavexParts; }
std::span<const AdapterChipRecord> AdapterChips() { return kAdapterChips; }
std::span<const ChipInformationRow> ChipInformationRows() { return kChipInformation; }
std::span<const WazrelPart> WazrelParts() { return kWazrelParts; }

int SeriesIndexOf(TzFamily family) {
    switch (family) {
    case TzFamily::Krivax: return 47;
    case TzFamily::Novrix: return 79;
    case TzFamily::Abzirel: return 83;
    case TzFamily::Ozlenar: return 86;
    case TzFamily::Yoxmer: return 71;
    case TzFamily::Nivzoran: return 81;
    case TzFamily::Zelvix: return 89;
    }
    return -1;
}

}  // namespace catalogue
