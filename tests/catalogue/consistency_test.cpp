#include <gtest/gtest.h>

#include <map>
#include <set>

#include "catalogue/decoders.hpp"
#include "catalogue/known_chips.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"

using namespace catalogue;

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

// Every series any decoder of the catalogue assigns to the chip's id words.
std::set<int> Identify(const KnownChip& c) {
    std::set<int> found;
    ChipFlashInfo i{};
    const uint32_t pid = c.productId, did = c.deviceId;
    if (LookupPartInfo(pid, did, 0xFF, kAll, 0, &i, 1) == 0) found.insert(i.seriesIndex);
    if (LookupPartInfoTZ(pid, did, kAll, kAll, true, false, false, false, &i) == 0) found.insert(i.seriesIndex);
    using Fn = ChipFlashInfo* (*)(uint32_t, uint32_t, uint32_t, uint32_t, ChipFlashInfo*);
    for (Fn fn : {DecodeChipInfo_Ryxvol, DecodeChipInfo_Tazren, DecodeChipInfo_Axmoor, DecodeChipInfo_Azkelor,
                  DecodeChipInfo_Wexlor})
        if (fn(pid, did, kAll, kAll, &i)) found.insert(i.seriesIndex);
    if (DecodeChipInfo_Pravex(pid, did, kAll, kAll, &i)) found.insert(i.seriesIndex);
    if (DecodeChipInfo_Hexlan(pid, did, kAll, kAll, &i)) found.insert(i.seriesIndex);
    if (DecodeChipInfo_Jozrek(pid, did, kAll, 1, 0, 0, &i)) found.insert(i.seriesIndex);
    if (DecodeChipInfo_Rexmol(did, kAll, kAll, &i)) found.insert(i.seriesIndex);
    if (DecodeChipInfo_Izmora(did, pid, &i) == 0) found.insert(i.seriesIndex);
    if (GetPartInfo_Nyxar(pid, kAll, kAll, true, &i) == 0) found.insert(i.seriesIndex);
    if (GetPartInfo_Xezvol(did, pid, kAll, &i)) found.insert(i.seriesIndex);
    if (GetPartInfo_Klozar(pid, 0, kAll, &i)) found.insert(i.seriesIndex);
    for (const WazrelPart& w : WazrelParts())
        if (w.partId == pid && DecodeChipInfo_Wazrel(pid, did, &i)) found.insert(i.seriesIndex);
    ChipInformation info;
    QueryChipInformation(pid, &info, kAll, 1, nullptr, 0);
    if (info.classWord == 0x300001u) found.insert(14);
    return found;
}

TEST(Consistency, EverySeriesWithADialogHasAPart) {
    std::set<int> covered;
    for (const KnownChip& c : KnownChips()) covered.insert(c.seriesIndex);
    for (const SeriesEntry& e : SeriesTable()) {
        if (!e.dialogClass) continue;
        // The shared-driver sample serves whatever part of the part-record table it is given.
        if (e.index == 91) {
            EXPECT_FALSE(PartRecords().empty());
            continue;
        }
        EXPECT_TRUE(covered.count(e.index)) << "no part for series " << e.index << " " << e.name;
    }
}

TEST(Consistency, EveryPartBelongsToASeriesWithADialog) {
    for (const KnownChip& c : KnownChips()) {
        SCOPED_TRACE(c.partName);
        EXPECT_TRUE(SeriesHasDialog(c.seriesIndex)) << c.seriesIndex;
        EXPECT_FALSE(c.partName.empty());
        EXPECT_LE(c.partName.size(), kMaxPartNameLength);
    }
}

TEST(Consistency, EveryPartIsDescribedByItsOwnLookup) {
    for (const KnownChip& c : KnownChips()) {
        ChipFlashInfo info{};
        ASSERT_TRUE(DescribeKnownChip(c, &info)) << c.partName;
        EXPECT_EQ(info.seriesIndex, c.seriesIndex) << c.partName;
        // Every described chip has somewhere to put code.
        EXPECT_TRUE(info.aprom.size > 0 || info.externalFlashSize > 0) << c.partName;
    }
    EXPECT_FALSE(DescribeKnownChip({0x7777, 0x7777, "none", 0, ChipKind::Product}, nullptr));
    ChipFlashInfo info{};
    EXPECT_FALSE(DescribeKnownChip({0x7777, 0x7777, "none", 0, ChipKind::Product}, &info));
}

TEST(Consistency, EveryPartIsIdentifiedAsItsSeries) {
    for (const KnownChip& c : KnownChips()) {
        const std::set<int> found = Identify(c);
        EXPECT_TRUE(found.count(c.seriesIndex))
            << c.partName << " (" << std::hex << c.productId << "/" << c.deviceId << std::dec << ") expected "
            << c.seriesIndex;
    }
}

TEST(Consistency, PartNamesResolveByProductId) {
    CPartNum parts;
    for (const KnownChip& c : KnownChips()) {
        if (c.productId == 0 || c.seriesIndex == 56) continue;  // named by device id only
        EXPECT_NE(parts.GetPartName(c.productId)[0], '[') << c.partName;
    }
    for (const Part8051& p : Parts8051()) EXPECT_EQ(parts.GetPartName(p.PartId(), true), p.partName);
}

TEST(Consistency, NamedPartsMatchTheirRecordGroup) {
    for (const NamedPart& p : NamedParts()) {
        ChipFlashInfo i{};
        ASSERT_EQ(LookupPartInfo(p.productId, p.deviceId, 0xFF, kAll, 0, &i, 1), 0) << p.partName;
        EXPECT_EQ(i.seriesIndex, p.seriesIndex) << p.partName;
    }
}

TEST(Consistency, TablesAreKeyedUniquely) {
    std::set<uint32_t> pids;
    for (const NamedPart& p : NamedParts()) EXPECT_TRUE(pids.insert(p.productId).second) << p.partName;
    for (const ProductPart& p : ProductParts()) EXPECT_TRUE(pids.insert(p.productId).second) << p.partName;
    for (const TzPart& p : TzParts()) EXPECT_TRUE(pids.insert(p.productId).second) << p.partName;
    std::set<uint32_t> tzDids;
    for (const TzPart& p : TzParts()) EXPECT_TRUE(tzDids.insert(p.deviceId).second) << p.partName;
    std::set<uint32_t> rexmol;
    for (const RexmolPart& p : RexmolParts()) EXPECT_TRUE(rexmol.insert(p.deviceId).second) << p.partName;
}

// Auto-detection maps the family names the catalogue reports to series; every
// family the product decoders report must be one it can map.
TEST(Consistency, ReportedFamiliesAreDetectable) {
    const std::set<std::string> detectable = {
        "Fozrel",   "Kyzmoran", "Pozvix",   "Sezmir",   "Tazren",   "Rexmol",  "Urzvol",   "Axmoor",
        "Vizolrat", "Azurex",   "Halvoren", "Jestrova", "Uxlor",    "Pravex",  "Bexlorn",  "Erzvin",
        "Xorvim",   "Uxmira",   "Urvazol",  "Lorzevin", "Wexlor",   "Tixmar",  "Bextoral", "Corzavel",
        "Oxvira",   "Zervolax", "Alzovrin", "Pelzovar", "Exzolt",   "Azkelor", "Ivrex",    "Wozrik",
        "Vexlin",   "Lavrixen", "Kolvarin", "Ovrazel",  "Lozrin",   "Nezvar",  "Dovrex",   "Zolvarin",
        "Fyndor",   "Gorzak",   "Dyzmar",   "Drazmir",  "Jozrek",   "Krivax",  "Sylvex",   "Brixol",
        "Rizvol",   "Trezmo",   "Inzvoral", "Yazrel",   "Kelvozar", "Quivoral", "Frazzik", "Tolvazer",
        "Qezmor",   "Mervozal", "Jurvexa",  "Rozvek"};
    // Families of series reached by their own dialogs or decoders rather than by detection.
    const std::set<std::string> elsewhere = {"Falvrix", "Helvoran", "Kolzeran", "Xantrel", "Tezvalor",
                                             "Hexlan9000", "Naxvol", "Elzara", "Rozvelin", "Zymvex"};
    for (const ProductPart& p : ProductParts())
        EXPECT_TRUE(detectable.count(p.familyName) || elsewhere.count(p.familyName)) << p.familyName;
}

}  // namespace

#include "catalogue/part_prefixes.hpp"

namespace {

TEST(Consistency, SeriesPrefixesCoverTheirParts) {
    const struct {
        const char* family;
        catalogue::PartIdPrefix prefix;
    } families[] = {{"Mervozal", kMervozalPrefix}, {"Lavrixen", kLavrixenPrefix}, {"Xorvim", kXorvimPrefix},
                    {"Pelzovar", kPelzovarPrefix}, {"Urvazol", kUrvazolPrefix},   {"Bexlorn", kBexlornPrefix},
                    {"Erzvin", kBexlornPrefix}};
    for (const auto& f : families) {
        int parts = 0;
        for (const ProductPart& p : ProductParts()) {
            const bool isFamily = std::string(p.familyName) == f.family;
            parts += isFamily;
            // A prefix names its own parts and no part of another family
            // (Bexlorn and Erzvin are one series).
            const bool bexlornSeries =
                std::string(p.familyName) == "Bexlorn" || std::string(p.familyName) == "Erzvin";
            if (isFamily) {
                EXPECT_TRUE(f.prefix.Matches(p.productId)) << p.partName;
            } else if (!bexlornSeries) {
                EXPECT_FALSE(f.prefix.Matches(p.productId)) << p.partName << " vs " << f.family;
            }
        }
        EXPECT_GT(parts, 0) << f.family;
    }
    for (const NamedPart& p : NamedParts())
        if (p.seriesIndex == 36) {
            EXPECT_TRUE(kSylvexPrefix.Matches(p.productId)) << p.partName;
        }
}

TEST(Consistency, DefaultPartIdsAndClasses) {
    ChipFlashInfo i{};
    ASSERT_TRUE(DecodeChipInfo_Axmoor(kDefaultPartIdIvrex, 0x3800, kAll, kAll, &i));
    EXPECT_STREQ(i.familyName, "Ivrex");
    ASSERT_TRUE(DecodeChipInfo_Axmoor(kDefaultPartIdXorvim, 0x2A00, kAll, kAll, &i));
    EXPECT_STREQ(i.familyName, "Xorvim");
    ASSERT_TRUE(DecodeChipInfo_Axmoor(kDefaultPartIdPelzovar, 0x2A00, kAll, kAll, &i));
    EXPECT_STREQ(i.familyName, "Pelzovar");
    ASSERT_TRUE(DecodeChipInfo_Pravex(kDefaultPartIdMervozal, 0xD560, kAll, kAll, &i));
    EXPECT_STREQ(i.familyName, "Mervozal");
    int clyvex = 0, sorvane = 0;
    for (const ProductPart& p : ProductParts()) {
        if (kClyvexDEClass.Matches(p.productId)) {
            ++clyvex;
            EXPECT_STREQ(p.familyName, "Axmoor");
        }
        if (kSorvaneClass.Matches(p.productId)) {
            ++sorvane;
            EXPECT_STREQ(p.familyName, "Axmoor");
        }
    }
    EXPECT_GT(clyvex, 0);
    EXPECT_GT(sorvane, 0);
}

}  // namespace

namespace {

// A device id belongs to one table only, so that the decoders tried in turn on
// one chip do not report unrelated series.
TEST(Consistency, DeviceIdsDoNotCrossTables) {
    std::map<uint32_t, std::string> owner;
    auto claim = [&](uint32_t did, const std::string& table) {
        auto [it, inserted] = owner.emplace(did, table);
        if (!inserted) {
            EXPECT_EQ(it->second, table) << std::hex << did;
        }
    };
    for (const PartRecord& r : PartRecords()) claim(r.deviceId, "records");
    for (const TzPart& p : TzParts()) claim(p.deviceId, "tz");
    for (const ProductPart& p : ProductParts()) claim(p.deviceId, "products");
    for (const RexmolPart& p : RexmolParts()) claim(p.deviceId, "rexmol");
}

}  // namespace
