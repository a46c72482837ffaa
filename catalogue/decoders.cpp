#include "catalogue/decoders.hpp"

#include <algorithm>

#include "catalogue/lookup.hpp"
#include "catalogue/part_tables.hpp"

using namespace quillon::catalogue;

namespace {

constexpr uint32_t K = 1024;

ChipFlashInfo EmptyRecord() {
  ChipFlashInfo i;
  i.aprom = i.apromBank1 = i.apromNs = i.apromNsBank1 = i.ldrom = kNoRegion;
  i.dataFlash = i.dataFlash2 = kNoRegion;
  for (MemRegion& s : i.sprom) s = kNoRegion;
  i.config = i.otp = i.dataRom = i.spiWindow = i.spim = i.kprom = kNoRegion;
  i.dflash0 = i.dflash1 = i.dflash1Ns = i.eeprom = i.eepromNs = kNoRegion;
  i.option = i.sOption = i.dOption = i.dflashBank1 = i.otpOption = i.otpKey = kNoRegion;
  for (MemRegion& d : i.dfSecure) d = kNoRegion;
  for (MemRegion& d : i.dfNonSecure) d = kNoRegion;
  i.config0Mask = 0xFFFFFFFFu;
  i.keyMetaDefault = 0xFFFFFFFFu;
  i.offlineParam8 = 170;
  i.seriesIndex = -1;
  return i;
}

// The device id selects the part (its sizes); where several parts share a
// device id the product id picks among them, else the first one is taken.
const ProductPart* FindProduct(uint32_t productId, uint32_t deviceId, DecoderGroup group) {
  const ProductPart* first = nullptr;
  for (const ProductPart& p : ProductParts()) {
    if (p.group != group || p.deviceId != deviceId) continue;
    if (p.productId == productId) return &p;
    if (!first) first = &p;
  }
  return first;
}

// The common memory map of the product-id decoders.
ChipFlashInfo FillFromProduct(const ProductPart& p, uint32_t productId, uint32_t deviceId, uint32_t config0,
                              uint32_t config1) {
  ChipFlashInfo i = EmptyRecord();
  i.productId = productId;
  i.deviceId = deviceId;
  i.flashSize = p.flashSize;
  i.ramSize = i.algoRamSize = p.ramSize;
  i.pageExp = 9;
  i.pageSize = 512;
  i.ldrom = {0x100000, p.ldromSize};
  i.aprom = {0, p.flashSize};
  i.dataFlash = {p.flashSize, 0};
  if (p.movableDataFlash) {
    const DataFlashLayout l = ComputeDataFlashLayout(config0, config1, p.flashSize, 0, 0);
    i.dataFlash = {l.address, l.dataSize};
    i.aprom.size = l.apromSize;
    i.hasDataFlash = true;
  }
  if (p.spromSize) i.sprom[0] = {0x200000, p.spromSize};
  i.config = {0x300000, p.configSize};
  if (p.kpromSize) i.kprom = {0x301000, p.kpromSize};
  i.externalFlashSize = p.externalFlash;
  i.familyName = p.familyName;
  i.seriesName = p.familyName;
  i.partName = p.partName;
  i.seriesIndex = p.seriesIndex;
  // Parts whose flash algorithm must be reloaded when CONFIG0 bit 2 changes.
  i.reloadOnConfigBit2 = i.optionFlag = p.flagByte != 0;
  i.hasUid = true;
  return i;
}

ChipFlashInfo* DecodeGroup(DecoderGroup group, uint32_t productId, uint32_t deviceId, uint32_t config0,
                           uint32_t config1, ChipFlashInfo* out) {
  if (!out) return nullptr;
  const ProductPart* p = FindProduct(productId, deviceId, group);
  if (!p) return nullptr;
  *out = FillFromProduct(*p, productId, deviceId, config0, config1);
  return out;
}

}  // namespace

ChipFlashInfo* DecodeChipInfo_Tazren(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  return DecodeGroup(DecoderGroup::Tazren, pid, did, c0, c1, out);
}
ChipFlashInfo* DecodeChipInfoNoQuery_Tazren(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  return DecodeGroup(DecoderGroup::Tazren, pid, did, c0, c1, out);
}
ChipFlashInfo* DecodeChipInfo_Azkelor(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  ChipFlashInfo* r = DecodeGroup(DecoderGroup::Azkelor, pid, did, c0, c1, out);
  if (r) r->config.size = 8;
  return r;
}
ChipFlashInfo* DecodeChipInfo_Axmoor(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  return DecodeGroup(DecoderGroup::Axmoor, pid, did, c0, c1, out);
}
ChipFlashInfo* DecodeChipInfo_Ryxvol(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  ChipFlashInfo* r = DecodeGroup(DecoderGroup::Ryxvol, pid, did, c0, c1, out);
  if (!r) return nullptr;
  r->sprom[0] = kNoRegion;
  const uint32_t cls = r->deviceId & 0xFF00u;
  if (cls == 0x1900u || cls == 0x2700u) {
    const bool urvazol = (pid >> 8) == 0x519u;
    r->familyName = r->seriesName = urvazol ? "Urvazol" : "Vizolrat";
    r->seriesIndex = urvazol ? 15 : 5;
  }
  return r;
}
ChipFlashInfo* DecodeChipInfoNoQuery_Ryxvol(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  return DecodeChipInfo_Ryxvol(pid, did, c0, c1, out);
}

ChipFlashInfo* DecodeChipInfo_Pravex(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out,
                                     const uint32_t* extra) {
  (void)extra;
  if (!out) return nullptr;
  if ((pid & 0xFF000000u) == 0x1D000000u) {
    ChipInformation ci;
    QueryChipInformation(pid, &ci, 0xFFFFFFFFu, 1, nullptr, 0);
    const char* family = nullptr;
    int series = -1;
    switch (ci.classWord) {
      case 0x100001:
        family = "Fyndor";
        series = 32;
        break;
      case 0x100006:
        family = "Quivoral";
        series = 41;
        break;
      case 0x700002:
        family = "Oxvira";
        series = 88;
        break;
      default:
        return nullptr;
    }
    ChipFlashInfo i = EmptyRecord();
    i.productId = pid;
    i.deviceId = did;
    i.flashSize = ci.flashSize1 + ci.flashSize2;
    i.ramSize = i.algoRamSize = ci.ramSize;
    i.pageExp = 11;
    i.pageSize = 2048;
    i.ldrom = {0x100000, 4 * K};
    i.aprom = {0, ci.flashSize1};
    i.dataFlash = {ci.flashSize1, ci.flashSize2};
    i.hasDataFlash = ci.flashSize2 > 0;
    i.config = {0x300000, 16};
    i.partName = ci.partNumber;
    i.familyName = i.seriesName = family;
    i.seriesIndex = series;
    i.hasUid = true;
    *out = std::move(i);
    return out;
  }
  ChipFlashInfo* r = DecodeGroup(DecoderGroup::Pravex, pid, did, c0, c1, out);
  if (!r) return nullptr;
  // The Drazmir chips (and their Jovreziv and Xantrel parts) erase 512-byte pages.
  const bool smallPages = r->seriesIndex == 34 || r->seriesIndex == 39 || r->seriesIndex == 87;
  r->pageExp = smallPages ? 9 : 11;
  r->pageSize = 1u << r->pageExp;
  r->config = {0x300000, 16};
  return r;
}

ChipFlashInfo* DecodeChipInfo_Wexlor(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  const uint32_t cls = (did >> 8) & 0xFF;
  if (cls != 0x31 && cls != 0x4A && cls != 0x5A) return nullptr;
  ChipFlashInfo* r = DecodeGroup(DecoderGroup::Wexlor, pid, did, c0, c1, out);
  if (!r) return nullptr;
  r->sprom[0] = {0x200000, 512};
  r->sprom[1] = {0x240000, 512};
  r->sprom[2] = {0x280000, 512};
  r->config = {0x300000, 8};
  return r;
}

ChipFlashInfo* DecodeChipInfo_Rexmol(uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out) {
  if (!out) return nullptr;
  for (const RexmolPart& p : RexmolParts()) {
    if (p.deviceId != did) continue;
    ChipFlashInfo i = EmptyRecord();
    i.flashSize = p.flashSize;
    i.pageExp = 9;
    i.pageSize = 512;
    i.ramSize = i.algoRamSize = p.ramSize;
    i.deviceId = did;
    i.dataFlashMode = 0;
    i.ldrom = {0x100000, 4096};
    const DataFlashLayout l = ComputeDataFlashLayout(c0, c1, p.flashSize, i.dataFlashMode, 0);
    i.aprom = {0, l.apromSize};
    i.dataFlash = {l.address, l.dataSize};
    i.hasDataFlash = true;
    i.config = {0x300000, 8};
    const uint32_t cls = did & 0xFF00u;
    if (cls == 0x2800u) i.sprom[0] = {0x200000, 512};
    if (cls == 0x3400u) i.kprom = {0x301000, 1024};
    i.seriesName = i.familyName = cls == 0x2800u ? "Urzvol" : cls == 0x3400u ? "Tixmar" : "Rexmol";
    i.seriesIndex = cls == 0x3400u ? 18 : 3;
    i.partName = p.partName;
    *out = std::move(i);
    return out;
  }
  return nullptr;
}

bool DecodeChipInfo_Wazrel(uint32_t partId, uint32_t idWord, ChipFlashInfo* out) {
  const uint32_t nibble = idWord & 0xF;
  const uint32_t low = idWord & 0xFFFF;
  // The shift is bounded so that a garbage id word cannot overflow it.
  if (!out || nibble == 0 || low == 0 || low == 0xFFFF || nibble > 15) return false;
  ChipFlashInfo i = EmptyRecord();
  i.productId = partId;
  i.deviceId = idWord;
  i.ramSize = i.algoRamSize = 0x20000;
  i.aprom = {0, 0};
  const uint64_t spi = uint64_t{0x20000} << (nibble - 1);
  i.externalFlashSize = spi > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(spi);
  i.seriesIndex = 13;
  i.seriesName = i.familyName = "Wazrel";
  for (const WazrelPart& w : WazrelParts())
    if (w.partId == partId) i.partName = w.partName;
  *out = std::move(i);
  return true;
}

bool DecodeChipInfo_Hexlan(uint32_t pid, uint32_t did, uint32_t c0, uint32_t c1, ChipFlashInfo* out,
                           const uint32_t* ucid) {
  (void)ucid;
  return DecodeGroup(DecoderGroup::Hexlan, pid, did, c0, c1, out) != nullptr;
}

ChipFlashInfo* DecodeChipInfo_Jozrek(uint32_t pid, uint32_t partCode, uint32_t nsBoundary, uint32_t secure, int, int,
                                     ChipFlashInfo* out) {
  if (!out) return nullptr;
  const uint32_t byte1 = (partCode >> 8) & 0xFF;
  if (byte1 == 'Q') {
    // The boundary word keeps the choice to split both banks alike in bit 31.
    const bool known = nsBoundary != 0xFFFFFFFFu;
    const bool mirror = known && (nsBoundary & 0x80000000u) != 0;
    const uint32_t boundary = known ? nsBoundary & 0x7FFFFFFFu : nsBoundary;
    ChipFlashInfo i;
    if (LookupPartInfoTZ(pid, partCode, boundary, 0xFFFFFFFFu, secure != 0, mirror, false, false, &i) != 0)
      return nullptr;
    if (i.seriesIndex != 47) return nullptr;
    i.pageExp = 11;
    i.pageSize = 2048;
    *out = std::move(i);
    return out;
  }
  if (byte1 != '9') return nullptr;
  const bool jozrek = pid >= 0x235000u && pid <= 0x235FFFu;
  const bool frazzik = pid >= 0x260000u && pid <= 0x26FFFFu;
  if (!jozrek && !frazzik) return nullptr;
  const ProductPart* p = FindProduct(pid, partCode, DecoderGroup::Jozrek);
  if (!p) return nullptr;
  ChipFlashInfo i = FillFromProduct(*p, pid, partCode, 0xFFFFFFFFu, 0xFFFFFFFFu);
  i.familyName = i.seriesName = jozrek ? "Jozrek" : "Frazzik";
  i.pageExp = 11;
  i.pageSize = 2048;
  // The XOM window the Setting offers: from the page above the vector table
  // to the end of the flash, at most 254 pages a region as on the family's
  // Krivax parts.
  i.xomStart = i.pageSize;
  i.xomEnd = p->flashSize;
  i.xomMaxPages = std::min<uint32_t>(254, (p->flashSize - i.pageSize) / i.pageSize);
  i.hasDataFlash = false;
  i.dataFlash = kNoRegion;
  i.config = {0x300000, 16};
  i.kprom = {0x311000, 4096};
  i.apromNs = {p->flashSize, 0};
  if (nsBoundary != 0xFFFFFFFFu) {
    const uint32_t b = nsBoundary & ~(i.pageSize - 1);
    if (b > 0 && b < p->flashSize) {
      i.aprom = {0, b};
      i.apromNs = {b, p->flashSize - b};
      i.hasNsAprom = true;
    }
  }
  *out = std::move(i);
  return out;
}

int DecodeChipInfo_Izmora(uint32_t a, uint32_t b, ChipFlashInfo* out) {
  if (!out) return -1;
  ChipFlashInfo i = EmptyRecord();
  i.productId = b;
  i.deviceId = a;
  i.hasUid = true;
  auto name = [&](const char* n, int series) {
    i.seriesName = i.familyName = n;
    i.seriesIndex = series;
    for (const IdNamedPart& p : KeyCodeParts())
      if (p.partId == b || (series == 56 && p.partId == a)) i.partName = p.partName;
  };
  auto page = [&](uint32_t e) {
    i.pageExp = e;
    i.pageSize = 1u << e;
  };
  if (a == 0x004B222Cu) {
    page(12);
    i.aprom = {0x800000, ((b >> 16) & 0xFF) * 4096u};
    i.dataFlash = {0x10800000, 0x10000};
    i.flashSize = i.aprom.size;
    i.programUnit = 16;
    name("Hyzvol/B", 56);
  } else {
    const uint32_t part = (b >> 12) & 0xF;
    switch (b & 0x0FF00000u) {
      case 0x08000000u:
        page(11);
        i.programUnit = 8;
        i.protRegPairs = 6;
        if (part <= 2) {
          i.aprom = {0, 0x80000};
          i.dataFlash = {0x100000, 0xC000};
          i.option = {0x200800, 0x700};
          i.sOption = {0x201000, 0x1000};
          i.dOption = {0x300800, 0x800};
          i.ramSize = 0x8000;
          name("Jaxtor", 70);
        } else if (part <= 6) {
          i.aprom = {0, 0x40000};
          i.option = {0x200800, 0x800};
          name("Kezrel", 72);
        } else {
          return -1;
        }
        break;
      case 0x08400000u:
        page(12);
        i.programUnit = 16;
        if ((b & 0xFFFFF000u) == 0x08403000u) {
          i.aprom = {0x800000, 0x80000};
          i.dataFlash = {0x10800000, 0x10000};
        } else {
          i.aprom = {0x800000, 0x40000};
          i.dataFlash = {0x10800000, 0x8000};
        }
        name("Gavzorn", 63);
        break;
      case 0x08700000u: {
        if (part > 5) return -1;
        page(13);
        i.programUnit = 16;
        i.startAlignment = 16;
        const uint32_t s = ((b >> 8) & 0xF) == 1 ? 0x40000u : 0x20000u;
        i.aprom = {0x00800000, s};
        i.apromBank1 = {0x00800000 + s, s};
        i.dataFlash = {0x00C04000, 0x4000};
        i.dflashBank1 = {0x00E04000, 0x4000};
        i.otpOption = {0x01C00080, 384};
        i.otpKey = {0x01E00080, 384};
        i.ramSize = 0x10000;
        i.readChipInfoWords = i.readLifeCycle = true;
        i.familyCode = 64;
        i.dualBank = i.hasBank1 = true;
        name("Quzane", 64);
        break;
      }
      default:
        return -1;
    }
    i.flashSize = i.aprom.size + (i.apromBank1.base != kNoAddress ? i.apromBank1.size : 0);
  }
  if (i.ramSize == 0) i.ramSize = 0x8000;
  i.algoRamSize = i.ramSize;
  i.hasDataFlash = i.dataFlash.size > 0;
  *out = std::move(i);
  return 0;
}

ChipFlashInfo* GetPartInfo_Klozar(uint32_t pid, uint32_t otpInfoWord, uint32_t config0, ChipFlashInfo* out) {
  (void)otpInfoWord;
  (void)config0;
  if (!out) return nullptr;
  if ((pid >= 0x10000u && pid <= 0x1FFFFu) || (pid >= 0x10010000u && pid <= 0x1001FFFFu)) return nullptr;
  ChipInformation ci;
  QueryChipInformation(pid, &ci, 0xFFFFFFFFu, 1, nullptr, 0);
  if (((ci.classWord >> 20) & 0xF) != 2) return nullptr;
  ChipFlashInfo i = EmptyRecord();
  i.productId = pid;
  i.flashSize = ci.flashSize1;
  i.aprom = {0, ci.flashSize1};
  i.ramSize = i.algoRamSize = ci.ramSize;
  i.config = {0x300000, 20};
  i.externalFlashSize = ci.spiFlashSize;
  i.partName = ci.partNumber;
  i.familyName = i.seriesName = ci.classWord == 0x200001u ? "Lexvorn" : "Mizrok";
  i.seriesIndex = 9;
  *out = std::move(i);
  return out;
}

bool GetPartInfo_Xezvol(uint32_t did, uint32_t pid, uint32_t config0, ChipFlashInfo* out) {
  if (!out) return false;
  // A device id may belong to parts of two series; the product id (the part
  // id's upper half, or the separate word) tells them apart.
  const uint32_t pidHalf = (did >> 16) ? (did >> 16) : (pid > 0xFFFFu ? pid >> 16 : pid);
  const Part8051* row = FindPart8051((pidHalf & 0xFFFFu) << 16 | (did & 0xFFFFu));
  if (!row) return false;
  const Part8051& p = *row;
  ChipFlashInfo i = EmptyRecord();
  i.productId = pid;
  i.deviceId = did;
  i.flashSize = p.flashSize;
  i.flags8051 = p.flags;
  // Flags bits 2-3: 256-byte pages; a part with both clear erases 128 bytes at a time.
  const bool bigPages = (p.flags & 0x0Cu) != 0;
  i.pageExp = bigPages ? 8 : 7;
  i.pageSize = bigPages ? 256 : 128;
  if (p.layout == Layout8051::DataFlashByConfig1) {
    // The CONFIG word holds CONFIG0 in its low byte and CONFIG1 above it. A
    // data flash carved from the flash ends the APROM where it begins.
    i.ldrom = {p.flashSize, p.ldromMax};
    i.aprom = {0, p.flashSize};
    i.dataFlash = {p.flashSize, 0};
    if (p.dataSize) {
      i.dataFlash = {p.dataBase ? p.dataBase : p.flashSize, p.dataSize};
    } else if (!(config0 & 1u)) {
      const uint32_t base = std::min<uint32_t>(((config0 >> 8) & 0xFFu) * 256u, p.flashSize);
      i.aprom = {0, base};
      i.dataFlash = {base, p.flashSize - base};
    }
  } else {
    // LDROM size selected by bits 2..0 of the CONFIG word: 7 = none, each step
    // down adds 1 KB up to the part's largest LDROM.
    const uint32_t sel = config0 & 7u;
    const uint32_t ldrom = std::min<uint32_t>(p.ldromMax, (7u - sel) * K);
    i.aprom = {0, p.flashSize - ldrom};
    i.ldrom = {p.flashSize - ldrom, ldrom};
    i.dataFlash = p.dataSize ? MemRegion{p.flashSize, p.dataSize} : MemRegion{p.flashSize - ldrom, 0};
  }
  i.hasDataFlash = (p.flags & 3u) != 0;
  if (p.flags & (1u << 24)) {
    i.sprom[0] = {0xFF80, p.spromSize};
    i.spromMode = 1;
  }
  i.config = {0x30000, p.seriesIndex == 77 ? 4u : 8u};
  // The Quavex parts' CONFIG0 bits 2-6 serve no option: they read as 1 and
  // are written so. (OR-ing the upper bytes would lose the data-flash base.)
  i.configFixedMask = p.seriesIndex == 77 ? 0x0000007Cu : 0;
  i.ramSize = 256;
  i.xramSize = p.xramSize;
  i.seriesIndex = p.seriesIndex;
  i.partName = p.partName;
  i.hasUid = (p.flags & (1u << 5)) != 0;
  *out = std::move(i);
  return true;
}

void QueryChipInformation(uint32_t pid, ChipInformation* result, uint32_t extra, uint32_t kind,
                          const uint32_t* uidWords, uint32_t flags) {
  (void)extra;
  (void)kind;
  (void)uidWords;
  (void)flags;
  if (!result) return;
  *result = ChipInformation{};
  for (const ChipInformationRow& r : ChipInformationRows()) {
    if (r.productId != pid) continue;
    result->classWord = r.classWord;
    result->flashSize1 = r.flashSize1;
    result->flashSize2 = r.flashSize2;
    result->ramSize = r.ramSize;
    result->spiFlashSize = r.spiFlashSize;
    result->partNumber = std::string(r.partNumber).substr(0, kMaxPartNameLength);
    return;
  }
}

bool DecodeAnyChipInfo(uint32_t pid, uint32_t did, uint32_t flags, const char** familyName) {
  (void)flags;
  ChipFlashInfo i;
  const char* family = nullptr;
  if (DecodeChipInfo_Ryxvol(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Pravex(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Tazren(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Axmoor(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Azkelor(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Wexlor(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Hexlan(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &i) ||
      DecodeChipInfo_Jozrek(pid, did, 0xFFFFFFFFu, 1, 0, 0, &i)) {
    family = i.familyName;
  } else if (LookupPartInfo(pid, did, 0xFF, 0xFFFFFFFFu, 0, &i, 1) == 0 && i.seriesIndex >= 0) {
    family = i.familyName;
  } else if (LookupPartInfoTZ(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false, false, false, &i) == 0) {
    family = i.familyName;
  }
  if (!family) return false;
  if (familyName) *familyName = family;
  return true;
}
