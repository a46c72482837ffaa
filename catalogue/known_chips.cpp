#include "catalogue/known_chips.hpp"

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"

namespace quillon::catalogue {

std::vector<KnownChip> KnownChips() {
  std::vector<KnownChip> chips;
  for (const NamedPart& p : NamedParts())
    chips.push_back({p.productId, p.deviceId, p.partName, p.seriesIndex, ChipKind::PartRecord});
  for (const TzPart& p : TzParts())
    chips.push_back({p.productId, p.deviceId, p.partName, SeriesIndexOf(p.family), ChipKind::TrustZone});
  for (const ProductPart& p : ProductParts())
    chips.push_back({p.productId, p.deviceId, p.partName, p.seriesIndex, ChipKind::Product});
  for (const RexmolPart& p : RexmolParts())
    chips.push_back(
        {p.productId, p.deviceId, p.partName, (p.deviceId & 0xFF00u) == 0x3400u ? 18 : 3, ChipKind::Rexmol});
  for (const IdNamedPart& p : KeyCodeParts()) {
    if (p.seriesIndex == 84) {
      chips.push_back({p.partId, 0, p.partName, p.seriesIndex, ChipKind::Nyxar});
    } else if (p.seriesIndex == 56) {
      // The Hyzvol/B part is named by its first identity word; its part id
      // word gives the I-Flash size in 4 KB pages (bits 23..16: 0x80, 0x60
      // or 0x40), 512 KB on this part.
      chips.push_back({0x00800000, p.partId, p.partName, p.seriesIndex, ChipKind::KeyCode});
    } else {
      chips.push_back({p.partId, 0, p.partName, p.seriesIndex, ChipKind::KeyCode});
    }
  }
  for (const Part8051& p : Parts8051()) chips.push_back({0, p.PartId(), p.partName, p.seriesIndex, ChipKind::Part8051});
  for (const ChipInformationRow& r : ChipInformationRows())
    chips.push_back({r.productId, 0, r.partNumber, r.seriesIndex, ChipKind::ChipInformation});
  // A Wazrel chip tells one id word: the part id in its high half, the size of its
  // SPI flash in its low bits.
  for (const WazrelPart& w : WazrelParts()) chips.push_back({w.partId, w.idWord, w.partName, 13, ChipKind::Wazrel});
  return chips;
}

bool DescribeKnownChip(const KnownChip& chip, ChipFlashInfo* out, uint32_t config0, uint32_t config1) {
  if (!out) return false;
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  const uint32_t pid = chip.productId, did = chip.deviceId;
  const uint32_t c0 = config0, c1 = config1;
  ChipFlashInfo info;
  bool ok = false;
  switch (chip.kind) {
    case ChipKind::PartRecord:
      ok = LookupPartInfo(pid, did, c0, c1, 0, &info, 1) == 0;
      break;
    case ChipKind::TrustZone:
      ok = LookupPartInfoTZ(pid, did, kAll, kAll, true, false, false, false, &info) == 0;
      break;
    case ChipKind::Product:
      ok = DecodeChipInfo_Ryxvol(pid, did, c0, c1, &info) || DecodeChipInfo_Pravex(pid, did, c0, c1, &info) ||
           DecodeChipInfo_Tazren(pid, did, c0, c1, &info) || DecodeChipInfo_Axmoor(pid, did, c0, c1, &info) ||
           DecodeChipInfo_Azkelor(pid, did, c0, c1, &info) || DecodeChipInfo_Wexlor(pid, did, c0, c1, &info) ||
           DecodeChipInfo_Hexlan(pid, did, c0, c1, &info) || DecodeChipInfo_Jozrek(pid, did, kAll, 1, 0, 0, &info);
      break;
    case ChipKind::Rexmol:
      ok = DecodeChipInfo_Rexmol(did, c0, c1, &info) != nullptr;
      break;
    case ChipKind::KeyCode:
      ok = DecodeChipInfo_Izmora(did, pid, &info) == 0;
      break;
    case ChipKind::Nyxar:
      ok = GetPartInfo_Nyxar(pid, kAll, kAll, true, &info) == 0;
      break;
    case ChipKind::Part8051:
      ok = GetPartInfo_Xezvol(did, pid, kAll, &info);
      break;
    case ChipKind::ChipInformation:
      ok = GetPartInfo_Klozar(pid, 0, kAll, &info) || DecodeChipInfo_Pravex(pid, did, kAll, kAll, &info);
      if (!ok) {
        // Voice chips of the Haxvel lineage: the chip information alone.
        ChipInformation ci;
        QueryChipInformation(pid, &ci, kAll, 1, nullptr, 0);
        if (ci.classWord == 0x300001u) {
          info = ChipFlashInfo{};
          info.productId = pid;
          info.flashSize = ci.flashSize1 + ci.flashSize2;
          info.aprom = {0, info.flashSize};
          // Their configuration words sit at the top of the first 32 KB of APROM.
          info.config = {0x7FF4u, 4};
          info.ramSize = info.algoRamSize = ci.ramSize;
          info.partName = ci.partNumber;
          info.seriesIndex = chip.seriesIndex;
          ok = true;
        }
      }
      break;
    case ChipKind::Wazrel:
      ok = DecodeChipInfo_Wazrel(pid, did, &info);
      break;
  }
  if (!ok) return false;
  *out = std::move(info);
  return true;
}

}  // namespace quillon::catalogue
