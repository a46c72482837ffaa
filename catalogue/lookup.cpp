#include "catalogue/lookup.hpp"

#include <algorithm>

#include "catalogue/series.hpp"

using namespace quillon::catalogue;

namespace {

constexpr uint32_t K = 1024;

const PartRecord* FindRecord(uint32_t deviceId) {
  for (const PartRecord& r : PartRecords())
    if (r.deviceId == deviceId) return &r;
  return nullptr;
}

void SetSeries(ChipFlashInfo& info, int index, uint8_t code, const char* name, const char* family = nullptr) {
  info.seriesIndex = index;
  info.seriesCode = code;
  info.seriesName = name;
  info.familyName = family ? family : name;
}

void DataFlashFromConfig(ChipFlashInfo& info) {
  info.dataFlashFromConfig = true;
  info.hasDataFlash = true;
}

void Sprom(ChipFlashInfo& info, uint32_t size) { info.sprom[0] = {0x200000, size}; }

void XomGeometry(ChipFlashInfo& info, uint32_t regions) {
  info.xomCount = regions;
  info.xomStart = 0;
  info.xomEnd = info.aprom.base + info.flashSize;
  info.xomMaxPages = std::min<uint32_t>(255, info.flashSize >> info.pageExp);
}

// APROM write protection: one CONFIG bit a region, at most 64 regions from 0.
void ProtectionRegions(ChipFlashInfo& info, uint32_t regionSize) {
  info.protBase = info.aprom.base;
  info.protRegionSize = regionSize;
  info.protRegionCount = std::min<uint32_t>(64, info.flashSize / regionSize);
}

// --- part groups (device id & 0xFFFFFF00) ------------------------------------
void Sylvex(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 36, 0x24, "Sylvex");
  DataFlashFromConfig(i);
  Sprom(i, 0x800);
  i.dualBank = i.hasBank1 = i.banksEraseApart = true;
}
void Brixol(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 48, 0x30, "Brixol");
  DataFlashFromConfig(i);
}
void RizvolOrQuorvane(ChipFlashInfo& i, uint32_t pid, int) {
  if ((pid & 0xFFFF0000u) == 0x01190000u)
    SetSeries(i, 65, 0x41, "Quorvane");
  else
    SetSeries(i, 49, 0x31, "Rizvol");
  DataFlashFromConfig(i);
  Sprom(i, 0x200);
}
void CrozenOrWiltrax(ChipFlashInfo& i, uint32_t pid, int checkPid) {
  if ((pid & 0xFF000000u) == 0x06000000u || pid == 0x01F03C01u)
    SetSeries(i, 76, 0x4C, "Wiltrax");
  else
    SetSeries(i, 67, 0x43, "Crozen");
  Sprom(i, 0x400);
  // This product id names a part whose SPROM is not bonded out.
  if (checkPid == 0 && pid == 0x01F03CFFu) i.sprom[0] = kNoRegion;
  for (const NamedPart& p : NamedParts())
    if (p.deviceId == i.deviceId && p.variant) i.variant = p.variant;
  // A Lyxen part runs in the Crozen series but is not named "Crozen".
  if (i.variant == 'J') i.seriesName = i.familyName = "Lyxen";
}
void Orzmel(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 92, 0x5C, "Orzmel");
  DataFlashFromConfig(i);
  Sprom(i, 0x800);
  i.config.size = 8;
}
void Pravex(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 8, 0, "Pravex");
  i.config.size = 8;
  i.config0Mask = 0xFFFEFFFFu;
  DataFlashFromConfig(i);
}
void PravexOrTrezmo(ChipFlashInfo& i, uint32_t pid, int c) {
  Pravex(i, pid, c);
  // These parts are served by the Trezmo dialog but are named as Pravex parts.
  if ((pid & 0xFFFFFF00u) == 0x01647100u) SetSeries(i, 51, 0, "Pravex");
  i.config2Lock = true;
}
void Trezmo(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 51, 0, "Trezmo");
  DataFlashFromConfig(i);
  i.dataRom = {0x400000, 0x8000};
  i.dataRomPageExp = 8;
  XomGeometry(i, 4);
  i.bankSplit = true;
  i.config2Lock = true;
}
void RozvekCommon(ChipFlashInfo& i) {
  SetSeries(i, 60, 0, "Rozvek");
  i.ldrom.base = 0xF100000;
  i.config = {0xF300000, 16};
  i.otp = {0xF310000, 256};
  XomGeometry(i, 4);
  i.keyStore = 2;
  DataFlashFromConfig(i);
}
void Rozvek61(ChipFlashInfo& i, uint32_t, int) {
  RozvekCommon(i);
  i.algoRamSize = 0x20000;
  i.keyMetaDefault = 0x80040610u;
  i.spiWindow = {i.flashSize, 0x2000000};
  i.bankSplit = true;
}
void Rozvek66(ChipFlashInfo& i, uint32_t, int) {
  RozvekCommon(i);
  i.algoRamSize = 0x8000;
  i.keyMetaDefault = 0x80050614u;
}
void Gluvex(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 74, 0, "Gluvex");
  i.sprom[0] = {0x200000, 2048};
  i.config = {0x300000, 44};
  DataFlashFromConfig(i);
  i.dualBank = i.hasBank1 = true;
}
void Hozmar(ChipFlashInfo& i, uint32_t, int) {
  SetSeries(i, 66, 0, "Hozmar");
  i.ldrom.base = 0x0F100000;
  i.config = {0x0F300000, 44};
  i.otp = {0x0F310000, 256};
  i.ramSize = i.algoRamSize = 40960;
  XomGeometry(i, 4);
  i.apwprotRegionSize = 8192;
  ProtectionRegions(i, 8192);
  i.keyMetaDefault = 0x80040610u;
  i.rotpk = 2;
  i.rotpkEntries = 2;
  i.dualBank = i.hasBank1 = true;
  // The Data RRAM is the top of APROM that CONFIG0 and CONFIG1 set aside.
  DataFlashFromConfig(i);
}
void IxtralCommon(ChipFlashInfo& i) {
  i.ldrom.size = 4 * K;
  // CONFIG0 to CONFIG10.
  i.config.size = 44;
  ProtectionRegions(i, std::max<uint32_t>(i.pageSize, i.flashSize / 64));
  i.protUnit = i.protRegionSize;
  XomGeometry(i, 2);
  i.dualBank = i.hasBank1 = true;
  i.bankCrossing = false;
  i.catalogueWord = 0;
  i.catalogueByte = 80;
  DataFlashFromConfig(i);
}
// Ixtral and Zamvorn parts share their part codes; the product id tells them apart.
void IxtralOrZamvorn(ChipFlashInfo& i, uint32_t pid, int) {
  if ((pid & 0x0F000000u) == 0x06000000u)
    SetSeries(i, 82, 0, "Zamvorn");
  else
    SetSeries(i, 80, 0, "Ixtral");
  IxtralCommon(i);
}

struct GroupRule {
  uint32_t group;
  void (*apply)(ChipFlashInfo&, uint32_t productId, int checkPid);
};

constexpr GroupRule kGroups[] = {
    {0x4F00, Sylvex},          {0x4E00, Sylvex},           {0x4600, Sylvex},           {0x4500, Sylvex},
    {0x5500, Sylvex},          {0x4400, Sylvex},           {0x5600, Sylvex},           {0x4300, Sylvex},
    {0x5800, Brixol},          {0x5900, RizvolOrQuorvane}, {0x6000, RizvolOrQuorvane}, {0x7B00, CrozenOrWiltrax},
    {0x7900, CrozenOrWiltrax}, {0x7A00, CrozenOrWiltrax},  {0x6E00, CrozenOrWiltrax},  {0x7C00, CrozenOrWiltrax},
    {0x7F00, Orzmel},          {0x2900, Pravex},           {0x2B00, Pravex},           {0x3C00, PravexOrTrezmo},
    {0x5C00, Trezmo},          {0x6100, Rozvek61},         {0x6600, Rozvek66},         {0x7100, Gluvex},
    {0x6C00, Hozmar},          {0x6D00, Hozmar},           {0x8100, Hozmar},           {0x7400, IxtralOrZamvorn},
    {0x7500, IxtralOrZamvorn},
};

const GroupRule* FindGroup(uint32_t deviceId) {
  for (const GroupRule& g : kGroups)
    if (g.group == (deviceId & 0xFFFFFF00u)) return &g;
  return nullptr;
}

void WriteDefaults(ChipFlashInfo& i, const PartRecord& r) {
  i = ChipFlashInfo{};
  i.deviceId = r.deviceId;
  i.flashSize = r.programFlashSize;
  i.ramSize = r.ramSize;
  i.algoRamSize = r.ramSize;
  i.pageExp = PageExpOfLayout(r.layoutWord);
  i.pageSize = 1u << i.pageExp;
  i.aprom = {0, r.programFlashSize};
  i.apromBank1 = {r.programFlashSize / 2, 0};
  i.apromNs = i.apromNsBank1 = kNoRegion;
  i.dataFlash = {r.programFlashSize, 0};
  i.dataFlash2 = kNoRegion;
  i.dataFlash2PageExp = i.pageExp;
  i.ldrom = {0x100000, r.ldromSize};
  for (MemRegion& s : i.sprom) s = kNoRegion;
  i.config = {0x300000, 12};
  i.otp = kNoRegion;
  i.dataRom = kNoRegion;
  i.dataRomPageExp = i.pageExp;
  i.spiWindow = i.spim = i.kprom = kNoRegion;
  i.dflash0 = i.dflash1 = i.dflash1Ns = i.eeprom = i.eepromNs = kNoRegion;
  i.option = i.sOption = i.dOption = i.dflashBank1 = i.otpOption = i.otpKey = kNoRegion;
  for (MemRegion& d : i.dfSecure) d = kNoRegion;
  for (MemRegion& d : i.dfNonSecure) d = kNoRegion;
  i.config0Mask = 0xFFFFFFFFu;
  i.keyMetaDefault = 0xFFFFFFFFu;
  i.offlineParam8 = 170;
  i.seriesIndex = -1;
}

// Splits APROM at the non-secure boundary. A boundary in the second half of a
// mirrored part cannot be repeated in bank 1, so it splits the flash as a whole.
void SplitAtBoundary(ChipFlashInfo& i, uint32_t boundary, bool secure, bool mirror, bool bank1) {
  const uint32_t base = i.aprom.base;
  const uint32_t flash = i.flashSize;
  const uint32_t half = flash / 2;
  const uint32_t page = i.pageSize;
  i.apromBank1 = {base + half, 0};
  i.apromNsBank1 = {base + flash, 0};
  uint32_t b = boundary;
  if (b != 0xFFFFFFFFu) b &= ~(page - 1);
  if (boundary != 0xFFFFFFFFu && b > base && b < base + flash) {
    const uint32_t secureSize = b - base;
    i.hasNsAprom = true;
    if (mirror && secureSize <= half) {
      i.aprom = {base, secureSize};
      i.apromBank1 = {base + half, secureSize};
      i.apromNs = {b, half - secureSize};
      i.apromNsBank1 = {b + half, half - secureSize};
    } else {
      i.aprom = {base, secureSize};
      i.apromNs = {b, flash - secureSize};
    }
    return;
  }
  i.aprom = {base, flash};
  i.apromNs = {base + flash, 0};
  if (secure && bank1) {
    i.aprom.size = half;
    i.apromBank1 = {base + half, half};
  }
}

const TzPart* FindTzPart(uint32_t deviceId) {
  for (const TzPart& p : TzParts())
    if (p.deviceId == deviceId) return &p;
  return nullptr;
}

const char* TzName(TzFamily f) {
  switch (f) {
    case TzFamily::Krivax:
      return "Krivax";
    case TzFamily::Novrix:
      return "Novrix";
    case TzFamily::Abzirel:
      return "Abzirel";
    case TzFamily::Ozlenar:
      return "Ozlenar";
    case TzFamily::Yoxmer:
      return "Yoxmer";
    case TzFamily::Nivzoran:
      return "Nivzoran";
    case TzFamily::Zelvix:
      return "Zelvix";
  }
  return nullptr;
}

void KeyStoreOtp(ChipFlashInfo& i, bool secure) {
  i.ksOtpMetaSlots = 2;
  i.ksOtpMetaExpected = secure ? 0x80000610u : 0xFFFFFFFFu;
  i.ksSlots = secure ? 16 : 0;
  i.keyStore = i.ksSlots;
  i.otpKeySlots = 2;
  i.hasDpm = i.hasPlm = true;
}

}  // namespace

int LookupPartInfo(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1, int bank1Flag,
                   ChipFlashInfo* out, int checkPid) {
  if (!out) return -1;
  const PartRecord* row = FindRecord(deviceId);
  if (!row) return -1;
  ChipFlashInfo info;
  WriteDefaults(info, *row);
  info.productId = productId;
  const GroupRule* group = FindGroup(deviceId);
  if (!group) {
    *out = std::move(info);
    return -1;
  }
  group->apply(info, productId, checkPid);

  if (info.dataFlashFromConfig) {
    // Only bit 0 of CONFIG0 places the data flash; a CONFIG0 byte and a
    // whole word give the same map.
    const uint32_t page = info.pageSize;
    const uint32_t b = (config1 & 0x00FFFFFFu) & ~(page - 1);
    if ((config0 & 1u) == 0 && b > 0 && b < info.flashSize) {
      info.dataFlash = {b, info.flashSize - b};
      info.aprom.size = b;
    }
  }
  if (bank1Flag && (info.hasBank1 || info.bankSplit) && info.dataFlash.size == 0) {
    const uint32_t half = info.flashSize / 2;
    info.aprom.size = half;
    info.apromBank1 = {half, half};
  }
  *out = std::move(info);
  return 0;
}

int LookupPartInfoTZ(uint32_t productId, uint32_t deviceId, uint32_t nsBoundary, uint32_t dataFlashCode, bool secure,
                     bool mirror, bool bank1, bool eeprom, ChipFlashInfo* out) {
  if (!out) return -1;
  const TzPart* part = FindTzPart(deviceId);
  if (!part) return -1;

  ChipFlashInfo i;
  PartRecord pseudo{part->flashSize, part->ldromSize, part->ramSize, part->deviceId, (part->pageExp - 9) << 8};
  WriteDefaults(i, pseudo);
  i.productId = productId;
  i.deviceCode = deviceId;
  const int series = SeriesIndexOf(part->family);
  SetSeries(i, series, static_cast<uint8_t>(series), TzName(part->family));
  i.partName = part->partName;
  i.xomCount = 4;
  i.dualBank = i.hasBank1 = true;
  i.hasUid = true;

  switch (part->family) {
    case TzFamily::Krivax:
      i.aprom.base = 0;
      i.dataFlash = {0x110000, 8192};
      i.hasDataFlash = true;
      i.config = {0x300000, 16};
      i.keySlots = 2;
      i.keyMetaSlots = 2;
      i.keyMeta256 = secure ? 0x80040610u : 0xFFFFFFFFu;
      i.keyMeta521 = (secure && (productId & 0xF0000000u) == 0xB0000000u) ? 0x80050614u : 0xFFFFFFFFu;
      i.uidWordCount = 4;
      i.limitedFlashSize = part->flashSize;
      break;
    case TzFamily::Novrix:
    case TzFamily::Abzirel: {
      i.aprom.base = 0;
      i.ldrom.base = 0x0F100000;
      i.dataFlash = {0x0F200000, 16 * K};
      i.hasDataFlash = true;
      i.config = {0x0F300000, 44};
      const uint32_t group = deviceId & 0xFFFFFF00u;
      i.algoInitArg = (group == 0x7600 || group == 0x7700) ? 17442 : 0;
      // The second data-flash area that CONFIG14 configures.
      i.eepromFlag = true;
      i.dataFlash2 = {0x0F210000, 64 * K};
      i.dataFlash2PageExp = 12;
      i.protUnit = part->flashSize / 32;
      break;
    }
    case TzFamily::Ozlenar: {
      i.aprom.base = 0;
      i.ldrom.base = 0x0F100000;
      i.dflash0 = {0x0F200000, 16 * K};
      i.dataFlash = i.dflash0;
      i.hasDataFlash = true;
      i.config = {0x0F300000, 44};
      i.xomCount = 2;
      i.nsSramBlock = 8 * K;
      i.nsDataFlashSplit = true;
      i.eepromEmulation = true;
      const uint32_t total = 64 * K;
      const uint32_t avail = eeprom ? total - 8 * K : total;
      const uint32_t secureSize = std::min<uint32_t>(4096u * ((dataFlashCode & 0xFu) + 1), avail);
      i.dflash1 = {0x0F210000, secureSize};
      i.dflash1Ns = {0x0F210000 + secureSize, avail - secureSize};
      i.eeprom = {0x0F21E000, 0};
      i.eepromNs = {0x0F21E000, 0};
      if (eeprom) {
        if (dataFlashCode & 0x80000000u)
          i.eepromNs.size = 256;
        else
          i.eeprom.size = 256;
      }
      break;
    }
    case TzFamily::Yoxmer:
    case TzFamily::Nivzoran:
      // The SRAM whose 32 KB blocks the non-secure mask words count from its
      // non-secure alias 0x30100000 on.
      i.ramBase = 0x20100000u;
      i.aprom.base = 0x100000;
      i.ldrom.base = 0x0F100000;
      i.dataFlash = kNoRegion;
      i.config = {0x0F300000, 44};
      i.otp = {0x0F310000, 256};
      i.spim = secure ? MemRegion{0x82000000u, 0x2000000u} : kNoRegion;
      i.algoInitArg = 33835;
      i.npu = true;
      KeyStoreOtp(i, secure);
      break;
    case TzFamily::Zelvix:
      i.aprom.base = 0x100000;
      i.ldrom.base = 0x0F100000;
      i.dataFlash = {0x0F400000, 0x4000};
      i.hasDataFlash = true;
      i.config = {0x0F300000, 76};
      i.otp = {0x0F310000, 256};
      i.spim = kNoRegion;
      i.algoInitArg = 0;
      KeyStoreOtp(i, secure);
      break;
  }
  ProtectionRegions(i, std::max<uint32_t>(i.pageSize, part->flashSize / 32));
  i.ldromProtRegionSize = i.ldrom.size / 4;
  i.dataFlashProtRegionSize = i.hasDataFlash ? 2048 : 0;
  SplitAtBoundary(i, nsBoundary, secure, mirror, bank1);
  i.xomStart = i.aprom.base;
  i.xomEnd = i.aprom.base + i.flashSize;
  i.xomMaxPages = std::min<uint32_t>(255, i.flashSize >> i.pageExp);
  *out = std::move(i);
  return 0;
}

int GetPartInfo_Nyxar(uint32_t partId, uint32_t nsBoundary, uint32_t dataFlashBankMask, bool secure,
                      ChipFlashInfo* out) {
  (void)secure;
  if (!out) return -1;
  const uint32_t sub = (partId >> 12) & 0xF;
  if (((partId >> 20) & 0xFF) != 0x83 || (sub != 1 && sub != 2)) return -1;

  constexpr uint32_t kFlash = 0x100000, kPage = 8 * K;
  ChipFlashInfo i;
  PartRecord pseudo{kFlash, 0, 0x18000, partId, (13 - 9) << 8};
  WriteDefaults(i, pseudo);
  i.productId = partId;
  i.ldrom = kNoRegion;
  if (nsBoundary != 0xFFFFFFFFu && nsBoundary >= kPage && nsBoundary < kFlash) {
    const uint32_t b = nsBoundary & ~(kPage - 1);
    i.aprom = {0, b};
    i.apromNs = {b, kFlash - b};
    i.hasNsAprom = true;
  } else {
    i.aprom = {0, kFlash};
    i.apromNs = {kFlash, 0};
  }
  // Four 8 KB banks at 0x200000; a set mask bit makes its bank secure.
  constexpr uint32_t kDfBase = 0x200000;
  const uint32_t mask = dataFlashBankMask & 0xF;
  i.dataFlash = {kDfBase, 4 * kPage};
  i.hasDataFlash = true;
  int nSecure = 0, nNonSecure = 0;
  for (uint32_t bank = 0; bank < 4;) {
    const bool isSecure = (mask >> bank) & 1u;
    uint32_t end = bank;
    while (end < 4 && (((mask >> end) & 1u) != 0) == isSecure) ++end;
    const MemRegion run{kDfBase + bank * kPage, (end - bank) * kPage};
    if (isSecure)
      i.dfSecure[nSecure++] = run;
    else
      i.dfNonSecure[nNonSecure++] = run;
    bank = end;
  }
  i.config = {0x208000, 48};
  i.xomCount = 4;
  i.xomStart = 8192;
  i.xomEnd = kFlash;
  i.xomMaxPages = 127;
  i.algoInitArg = 0x8430;
  i.familyCode = 84;
  SetSeries(i, 84, 84, "Nyxar");
  for (const IdNamedPart& p : KeyCodeParts())
    if (p.partId == partId) i.partName = p.partName;
  *out = std::move(i);
  return 0;
}

DataFlashLayout ComputeDataFlashLayout(uint32_t config0, uint32_t config1, uint32_t flashSize, uint32_t mode,
                                       uint32_t apromBase) {
  (void)apromBase;
  const uint32_t b = config1 & 0x00FFFE00u;
  if (mode == 0 && (config0 & 1u) == 0 && b > 0 && b <= flashSize) return {b, b, flashSize - b};
  return {flashSize, flashSize, 0};
}

void ComputeDataFlashLayout(uint32_t flags, uint32_t dataFlashBase, uint32_t flashSize, uint32_t layoutWord,
                            uint32_t base, uint32_t& address, uint32_t& lowerSize, uint32_t& upperSize) {
  (void)flags;
  (void)base;
  const uint32_t kind = layoutWord & 0xFF;
  if (kind != 0 && kind != 2) {
    address = 0x1F000;
    lowerSize = 0x1F000;
    upperSize = 4 * K;
    return;
  }
  if (kind == 2) flashSize += 4 * K;
  const uint32_t shift = layoutWord >> 8;
  const uint32_t unit = shift < 23 ? (512u << shift) : 0x80000000u;
  const uint32_t split = (dataFlashBase & 0x00FFFFFFu) & ~(unit - 1);
  if (split > 0 && split <= flashSize) {
    address = split;
    lowerSize = split;
    upperSize = flashSize - split;
  } else {
    address = flashSize;
    lowerSize = flashSize;
    upperSize = 0;
  }
}

const PartRecord* FindPartRecord(uint32_t deviceId, PartRecord& out) {
  if (const PartRecord* r = FindRecord(deviceId)) {
    out = *r;
    return &out;
  }
  // The TrustZone parts keep their sizes in their own table; their record is
  // made from it, so a layout read by device id finds them too.
  const TzPart* tz = FindTzPart(deviceId);
  if (!tz) return nullptr;
  out = {tz->flashSize, tz->ldromSize, tz->ramSize, tz->deviceId, (tz->pageExp - 9) << 8};
  return &out;
}

const Part8051* FindPartRecord8051(uint16_t deviceId, Part8051* out) {
  for (const Part8051& p : Parts8051()) {
    if (p.deviceId != deviceId) continue;
    if (!out) return &p;
    *out = p;
    return out;
  }
  return nullptr;
}

bool FindPartRecord_Quavex(uint32_t id, QuavexPart* out) {
  for (const QuavexPart& p : QuavexParts()) {
    if (p.partId != id) continue;
    if (out) *out = p;
    return true;
  }
  return false;
}

const AdapterChipRecord* FindAdapterChipRecord(uint32_t deviceId, AdapterChipRecord* out) {
  for (const AdapterChipRecord& a : AdapterChips()) {
    if (a.deviceId != deviceId) continue;
    if (!out) return &a;
    *out = a;
    return out;
  }
  return nullptr;
}
