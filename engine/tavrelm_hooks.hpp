#pragma once
// The hooks through which the Tavrel M engine learns an attached chip: one
// geometry reader per kind of chip (the classic controller with a part record,
// the TrustZone chips, the Jozrek, Azkelor and Drazmir chips), and the Krivax
// chips' identity and checksum. Each reaches the chip through the adapter
// object it is given and a flash-controller driver that lives for the call;
// adapter and driver exceptions pass to the caller. An adapter object that is
// not of the family's class (or none) gives false before any access.
#include <cstdint>
#include <functional>

#include "catalogue/chip_flash_info.hpp"
#include "engine/tavrelm_profile.hpp"

namespace quillon::engine {

// Where the classic controller of a family sits (from the family's facts).
struct TavrelSystem {
  uint32_t base = 0x40000000u;
  uint32_t controllerOffset = 0xC000u;
  uint32_t statusOffset = 0xC0u;
  int checkPid = 0;  // how the part table checks the chip's product id
};

// The TrustZone unit of a family: its offset from the system base, the offset
// of the non-secure flash boundary in it, the core part number the chips
// carry, and the words of the non-secure SRAM mask.
struct TrustZoneUnit {
  uint32_t systemBase = 0x40000000u;
  uint32_t unitOffset = 0x2F000u;
  uint32_t boundaryOffset = 0x28u;
  uint32_t corePartNo = 0xD20u;
  uint32_t nsRamMaskOffset = 0x24u;
  // The non-secure RAM a mask word gives, for chips whose mask counts blocks
  // of other sizes (null: the first run of 16 KB blocks).
  std::function<bool(uint32_t mask, uint32_t& base, uint32_t& size)> nsRam;
};

inline constexpr uint32_t kDhcsr = 0xE000EDF0u;
inline constexpr uint32_t kCpuid = 0xE000ED00u;
inline constexpr uint32_t kSecureDebugBit = 1u << 20;
inline constexpr uint32_t kNonSecureAlias = 0x10000000u;
inline constexpr uint32_t kNonSecureRamStart = 0x30000000u;

// The first run of set bits of a non-secure SRAM mask (one bit per block from
// 0x30000000, bit 0 first): its base and size; false when no bit is set.
bool NonSecureRamRun(uint32_t mask, uint32_t& base, uint32_t& size, uint32_t block = 0x4000u);

bool IsSecureDebugEnabled(CICE* ice);

// The geometry readers, one per kind; ICE is the family's adapter class.
template <class ICE>
bool ReadGeometryTavrel(CICE* ice, const TavrelSystem& system, TavrelMGeometry& g);
template <class ICE>
bool ReadGeometryTrustZone(CICE* ice, const TrustZoneUnit& unit, uint32_t ramLimit, TavrelMGeometry& g);
bool ReadGeometryJozrek(CICE* ice, uint32_t ramSize, TavrelMGeometry& g);
// The geometry of a part record the family's own connect found (false: the
// record places no main flash).
bool GeometryFromRecord(uint32_t pid, uint32_t did, const ChipFlashInfo& record, TavrelMGeometry& g);
bool ReadGeometryAzkelor(CICE* ice, TavrelMGeometry& g);
template <class ICE>
bool ReadGeometryDrazmir(CICE* ice, TavrelMGeometry& g);

// The Krivax chips' identifiers (DID, CID, three UID and four UCID words) and
// the controller's checksum of a flash range.
bool ReadKrivaxIdentity(CICE* ice, ChipIdentity& id);
bool ReadKrivaxChecksum(CICE* ice, uint32_t start, uint32_t length, uint32_t& sum);

}  // namespace quillon::engine
