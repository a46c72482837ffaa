#include "catalogue/part_tables.hpp"

namespace catalogue {

std::vector<KnownChip> KnownChips() {
    std::vector<KnownChip> chips;
    for (const NamedPart& p : NamedParts()) chips.push_back({p.productId, p.deviceId, p.partName, p.seriesIndex});
    for (const TzPart& p : TzParts()) chips.push_back({p.productId, p.deviceId, p.partName, SeriesIndexOf(p.family)});
    for (const ProductPart& p : ProductParts())
        chips.push_back({p.productId, p.deviceId, p.partName, p.seriesIndex});
    for (const RexmolPart& p : RexmolParts())
        chips.push_back({p.productId, p.deviceId, p.partName, (p.deviceId & 0xFF00u) == 0x3400u ? 18 : 3});
    for (const IdNamedPart& p : KeyCodeParts()) {
        // The Hyzvol/B part is named by its first identity word; its part id
        // word gives the I-Flash size in 4 KB pages (bits 23..16).
        if (p.seriesIndex == 56)
            chips.push_back({0x00200000, p.partId, p.partName, p.seriesIndex});
        else
            chips.push_back({p.partId, 0, p.partName, p.seriesIndex});
    }
    for (const Part8051& p : Parts8051()) chips.push_back({0, p.deviceId, p.partName, p.seriesIndex});
    for (const ChipInformationRow& r : ChipInformationRows())
        chips.push_back({r.productId, 0, r.partNumber, r.seriesIndex});
    for (const WazrelPart& w : WazrelParts()) chips.push_back({w.partId, 0x0003, w.partName, 13});
    return chips;
}

}  // namespace catalogue
