#pragma once
// The Hozmar series: Cortex-M4 (and M23, M0) chips on the Tavrel flash
// controller with two APROM banks, Data RRAM, LDROM, OTP, a root-of-trust public
// key with its key store, execute-only regions and eleven CONFIG words.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

inline constexpr int kSeriesHozmar = 2480;
inline constexpr uint32_t kHozmarDefaultPartCode = 0x6C90, kHozmarDefaultProductId = 0x01F31000u;

// After programming the chip stays open only with CONFIG0 bits 1 and 11 set and
// the CONFIG2 lock half-word open.
bool HozmarLockedAfterProgram(const std::array<uint32_t, 4>& config);

std::span<const RegionRow> HozmarRegions();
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

}  // namespace quillon::flows
