#include "engine/tavrelm_hooks.hpp"

#include <type_traits>

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "target/include/isp_regs.h"

namespace quillon::engine {

using drivers::CFlash_Azkelor;
using drivers::CFlash_Jozrek;
using drivers::CFlash_Novrix;
using drivers::CFlash_Tavrel;
using drivers::CFlash_Vizmar;

namespace {

// The ranges a hook copies from a part record; a region the part lacks has
// size 0.
// The part's own erase page (the catalogue's, which the flash algorithm and
// the chip share); the kind's usual page only for a part that gives none. A
// larger step than the chip erases would leave the rest of each step unerased.
uint32_t PartPage(const ChipFlashInfo& record, uint32_t usual) {
  if (record.pageSize) return record.pageSize;
  return record.pageExp ? 1u << record.pageExp : usual;
}

void CopyRange(const MemRegion& r, uint32_t& base, uint32_t& size) {
  base = r.base;
  size = r.size;
}

template <class Driver>
uint32_t ReadWordOr(Driver& flash, uint32_t address) {
  uint32_t word = 0xFFFFFFFFu;
  flash.IspCommand(ISP_CMD_READ, address, nullptr, &word);
  return word;
}

// The one data region of the engine's map: the DATAROM where the part has
// one (it is the data row the family's window writes, whatever the CONFIG
// words carve out of the APROM), else the data flash.
MemRegion DataRegionOf(const ChipFlashInfo& record) {
  return record.dataRom.size != 0 && record.dataRom.base != kNoAddress ? record.dataRom : record.dataFlash;
}

}  // namespace

bool NonSecureRamRun(uint32_t mask, uint32_t& base, uint32_t& size, uint32_t block) {
  base = kNonSecureRamStart;
  size = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (mask & (1u << bit))
      size += block;
    else if (size)
      break;
    else
      base += block;
  }
  return size != 0;
}

bool IsSecureDebugEnabled(CICE* ice) { return (ice->ReadMemWord(kDhcsr, false) & kSecureDebugBit) != 0; }

template <class ICE>
bool ReadGeometryTavrel(CICE* ice, const TavrelSystem& s, TavrelMGeometry& g) {
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  g.pid = ice->ReadMemWord(s.base, false);
  CFlash_Tavrel<ICE> flash(target, s.base, s.controllerOffset, s.statusOffset);
  g.did = flash.IspCommand(ISP_CMD_READ_DID, 0);
  ChipFlashInfo record{};
  if (LookupPartInfo(g.pid, g.did, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, s.checkPid) != 0) return false;
  uint32_t config[4];
  for (uint32_t i = 0; i < 4; ++i) config[i] = ReadWordOr(flash, record.config.base + 4 * i);
  if (LookupPartInfo(g.pid, g.did, config[0], config[1], 0, &record, s.checkPid) != 0) return false;
  g.initClock = record.algoInitArg;
  CopyRange(record.aprom, g.apromBase, g.apromSize);
  CopyRange(record.ldrom, g.ldromBase, g.ldromSize);
  CopyRange(DataRegionOf(record), g.dataFlashBase, g.dataFlashSize);
  CopyRange(record.sprom[0], g.spromBase, g.spromSize);
  CopyRange(record.config, g.configBase, g.configSize);
  g.pageSize = 1u << record.pageExp;
  g.ramSize = record.ramSize;
  return true;
}

bool GeometryFromRecord(uint32_t pid, uint32_t did, const ChipFlashInfo& record, TavrelMGeometry& g) {
  if (!record.aprom.size || record.aprom.base == kNoAddress) return false;
  g.pid = pid;
  g.did = did;
  g.initClock = record.algoInitArg;
  CopyRange(record.aprom, g.apromBase, g.apromSize);
  CopyRange(record.ldrom, g.ldromBase, g.ldromSize);
  CopyRange(DataRegionOf(record), g.dataFlashBase, g.dataFlashSize);
  CopyRange(record.sprom[0], g.spromBase, g.spromSize);
  CopyRange(record.config, g.configBase, g.configSize);
  g.pageSize = PartPage(record, 512);
  g.ramSize = record.ramSize;
  return true;
}

template <class ICE>
bool ReadGeometryTrustZone(CICE* ice, const TrustZoneUnit& u, uint32_t ramLimit, TavrelMGeometry& g) {
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  const bool secure = IsSecureDebugEnabled(ice);
  g.secure = secure;
  const uint32_t alias = secure ? 0u : kNonSecureAlias;
  if (((ice->ReadMemWord(kCpuid, false) >> 4) & 0xFFFu) != u.corePartNo) return false;
  g.pid = ice->ReadMemWord(u.systemBase + alias, false);
  const uint32_t unit = u.systemBase + alias + u.unitOffset;
  const uint32_t boundary = ice->ReadMemWord(unit + u.boundaryOffset, false);
  const uint32_t status = ice->ReadMemWord(u.systemBase + alias + 0xC040u, false);
  const bool bankFlag = (status >> 29) & 1u;
  // The Krivax chips' controller is the Jozrek design's, the others' the Novrix one.
  using Driver =
      std::conditional_t<std::is_same_v<ICE, CICE_Krivax<CICE_M4_Cache>>, CFlash_Jozrek<ICE>, CFlash_Novrix<ICE>>;
  Driver flash(target, secure);
  g.did = flash.IspCommand(ISP_CMD_READ_DID, 0);
  ChipFlashInfo record{};
  if (LookupPartInfoTZ(g.pid, g.did, boundary, 0xFFFFFFFFu, secure, bankFlag, false, false, &record) != 0) return false;
  g.initClock = record.algoInitArg;
  CopyRange(record.aprom, g.apromBase, g.apromSize);
  CopyRange(record.ldrom, g.ldromBase, g.ldromSize);
  CopyRange(record.dataFlash, g.dataFlashBase, g.dataFlashSize);
  CopyRange(record.config, g.configBase, g.configSize);
  g.spromBase = g.spromSize = 0;
  g.pageSize = record.pageExp ? 1u << record.pageExp : 2048u;
  if (secure) {
    g.ramSize = record.ramSize ? record.ramSize : 0x18000u;
    if (ramLimit != 0 && ramLimit <= g.ramSize) g.ramSize = ramLimit;
    return true;
  }
  uint32_t base = 0, size = 0;
  const uint32_t mask = ice->ReadMemWord(unit + u.nsRamMaskOffset, false);
  if (mask == 0 || !(u.nsRam ? u.nsRam(mask, base, size) : NonSecureRamRun(mask, base, size)) || size == 0)
    return false;
  g.ramBaseOverride = base;
  g.ramSize = size;
  return true;
}

bool ReadGeometryJozrek(CICE* ice, uint32_t ramSize, TavrelMGeometry& g) {
  using ICE = CICE_Jozrek<CICE_M4_Cache>;
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  if (!IsSecureDebugEnabled(ice)) return false;
  g.pid = ice->ReadMemWord(0x40000000u, false);
  CFlash_Jozrek<ICE> flash(target, true);
  g.did = flash.IspCommand(ISP_CMD_READ_DID, 0);
  ChipFlashInfo record{};
  if (!DecodeChipInfo_Jozrek(g.pid, g.did, 0xFFFFFFFFu, 1, 0, 0, &record)) return false;
  CopyRange(record.aprom, g.apromBase, g.apromSize);
  CopyRange(record.ldrom, g.ldromBase, g.ldromSize);
  CopyRange(record.config, g.configBase, g.configSize);
  g.dataFlashBase = g.dataFlashSize = g.spromBase = g.spromSize = 0;
  g.initClock = 0;
  g.pageSize = record.pageSize ? record.pageSize : 2048u;
  g.ramSize = ramSize ? ramSize : 0x18000u;
  return true;
}

bool ReadGeometryAzkelor(CICE* ice, TavrelMGeometry& g) {
  using ICE = CICE_Azkelor<CICE_M0_Cache>;
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  g.pid = ice->ReadMemWord(0x50000000u, false);
  CFlash_Azkelor<ICE> flash(target);
  g.did = flash.IspCommand(ISP_CMD_READ_DID, 0);
  const uint32_t config0 = ReadWordOr(flash, 0x300000u);
  const uint32_t config1 = ReadWordOr(flash, 0x300004u);
  ChipFlashInfo record{};
  if (!DecodeChipInfo_Azkelor(g.pid, g.did, config0, config1, &record)) return false;
  CopyRange(record.aprom, g.apromBase, g.apromSize);
  CopyRange(record.ldrom, g.ldromBase, g.ldromSize);
  CopyRange(record.dataFlash, g.dataFlashBase, g.dataFlashSize);
  CopyRange(record.sprom[0], g.spromBase, g.spromSize);
  CopyRange(record.config, g.configBase, g.configSize);
  g.initClock = 0;
  g.pageSize = PartPage(record, 2048);
  g.ramSize = record.ramSize;
  return true;
}

template <class ICE>
bool ReadGeometryDrazmir(CICE* ice, TavrelMGeometry& g) {
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  g.pid = ice->ReadMemWord(0x40000000u, false);
  CFlash_Vizmar<ICE> flash(target);
  g.did = flash.IspCommand(ISP_CMD_READ_DID, 0);
  ChipFlashInfo record{};
  if (!DecodeChipInfo_Pravex(g.pid, g.did, 0xFFFFFFFFu, 0xFFFFFFFFu, &record, nullptr)) return false;
  const uint32_t config0 = ReadWordOr(flash, record.config.base);
  const uint32_t config1 = ReadWordOr(flash, record.config.base + 4);
  record = ChipFlashInfo{};
  if (!DecodeChipInfo_Pravex(g.pid, g.did, config0, config1, &record, nullptr)) return false;
  CopyRange(record.aprom, g.apromBase, g.apromSize);
  CopyRange(record.ldrom, g.ldromBase, g.ldromSize);
  CopyRange(record.dataFlash, g.dataFlashBase, g.dataFlashSize);
  CopyRange(record.sprom[0], g.spromBase, g.spromSize);
  CopyRange(record.config, g.configBase, g.configSize);
  g.initClock = 0;
  g.pageSize = PartPage(record, 4096);
  g.ramSize = record.ramSize > 0x20000u ? 0x20000u : record.ramSize;
  return true;
}

bool ReadKrivaxIdentity(CICE* ice, ChipIdentity& id) {
  using ICE = CICE_Krivax<CICE_M4_Cache>;
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  CFlash_Jozrek<ICE> flash(target, IsSecureDebugEnabled(ice));
  id.DID = flash.IspCommand(ISP_CMD_READ_DID, 0);
  id.CID = flash.IspCommand(ISP_CMD_READ_CID, 0);
  std::vector<uint32_t> uid, ucid;
  for (uint32_t a : {0x00u, 0x04u, 0x08u}) uid.push_back(flash.IspCommand(ISP_CMD_READ_UID, a));
  for (uint32_t a : {0x10u, 0x14u, 0x18u, 0x1Cu}) ucid.push_back(flash.IspCommand(ISP_CMD_READ_UID, a));
  id.UID = std::move(uid);
  id.UCID = std::move(ucid);
  return true;
}

bool ReadKrivaxChecksum(CICE* ice, uint32_t start, uint32_t length, uint32_t& sum) {
  using ICE = CICE_Krivax<CICE_M4_Cache>;
  auto* target = dynamic_cast<ICE*>(ice);
  if (!target) return false;
  CFlash_Jozrek<ICE> flash(target, IsSecureDebugEnabled(ice));
  flash.IspCommand(ISP_CMD_RUN_CKS, start, &length);
  sum = flash.IspCommand(ISP_CMD_READ_CKS, 0);
  return true;
}

#define QUILLON_TAVREL_HOOK(FAMILY, CORE) \
  template bool ReadGeometryTavrel<FAMILY<CORE>>(CICE*, const TavrelSystem&, TavrelMGeometry&);
QUILLON_TAVREL_HOOK(CICE_Sylvex, CICE_M0_Cache)
QUILLON_TAVREL_HOOK(CICE_Gluvex, CICE_M0_Cache)
QUILLON_TAVREL_HOOK(CICE_Hozmar, CICE_M4_Cache)
QUILLON_TAVREL_HOOK(CICE_Ixtral, CICE_M4_Cache)
QUILLON_TAVREL_HOOK(CICE_Pravex, CICE_M4_Cache)
QUILLON_TAVREL_HOOK(CICE_Rozvek, CICE_M4_Cache)
QUILLON_TAVREL_HOOK(CICE_Trezmo, CICE_M4_Cache)
#undef QUILLON_TAVREL_HOOK
template bool ReadGeometryTavrel<drivers::FamilyTarget<CICE_M0_Cache>>(CICE*, const TavrelSystem&, TavrelMGeometry&);
template bool ReadGeometryTrustZone<CICE_Krivax<CICE_M4_Cache>>(CICE*, const TrustZoneUnit&, uint32_t,
                                                                TavrelMGeometry&);
template bool ReadGeometryTrustZone<CICE_Novrix<CICE_M4_Cache>>(CICE*, const TrustZoneUnit&, uint32_t,
                                                                TavrelMGeometry&);
template bool ReadGeometryTrustZone<CICE_Ozlenar<CICE_M4_Cache>>(CICE*, const TrustZoneUnit&, uint32_t,
                                                                 TavrelMGeometry&);
template bool ReadGeometryDrazmir<CICE_Drazmir<CICE_M4_Cache>>(CICE*, TavrelMGeometry&);
template bool ReadGeometryDrazmir<CICE_Wozrik<CICE_M4_Cache>>(CICE*, TavrelMGeometry&);

}  // namespace quillon::engine
