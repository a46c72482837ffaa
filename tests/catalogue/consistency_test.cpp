#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "catalogue/decoders.hpp"
#include "catalogue/known_chips.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"

using namespace quillon::catalogue;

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
    EXPECT_TRUE(found.count(c.seriesIndex)) << c.partName << " (" << std::hex << c.productId << "/" << c.deviceId
                                            << std::dec << ") expected " << c.seriesIndex;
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
      "Fozrel",   "Kyzmoran", "Pozvix",   "Sezmir",   "Tazren",   "Rexmol",   "Urzvol",   "Axmoor",   "Vizolrat",
      "Azurex",   "Halvoren", "Jestrova", "Uxlor",    "Pravex",   "Bexlorn",  "Erzvin",   "Xorvim",   "Uxmira",
      "Urvazol",  "Lorzevin", "Wexlor",   "Tixmar",   "Bextoral", "Corzavel", "Oxvira",   "Zervolax", "Alzovrin",
      "Pelzovar", "Exzolt",   "Azkelor",  "Ivrex",    "Wozrik",   "Vexlin",   "Lavrixen", "Kolvarin", "Ovrazel",
      "Lozrin",   "Nezvar",   "Dovrex",   "Zolvarin", "Fyndor",   "Gorzak",   "Dyzmar",   "Drazmir",  "Jozrek",
      "Krivax",   "Sylvex",   "Brixol",   "Rizvol",   "Trezmo",   "Inzvoral", "Yazrel",   "Kelvozar", "Quivoral",
      "Frazzik",  "Tolvazer", "Qezmor",   "Mervozal", "Jurvexa",  "Rozvek"};
  // Families of series reached by their own dialogs or decoders rather than by detection.
  const std::set<std::string> elsewhere = {"Falvrix",    "Helvoran", "Kolzeran", "Xantrel",  "Tezvalor",
                                           "Hexlan9000", "Naxvol",   "Elzara",   "Rozvelin", "Zymvex"};
  for (const ProductPart& p : ProductParts())
    EXPECT_TRUE(detectable.count(p.familyName) || elsewhere.count(p.familyName)) << p.familyName;
}

}  // namespace

#include "catalogue/part_prefixes.hpp"

namespace {

TEST(Consistency, SeriesPrefixesCoverTheirParts) {
  const struct {
    const char* family;
    quillon::catalogue::PartIdPrefix prefix;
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
      const bool bexlornSeries = std::string(p.familyName) == "Bexlorn" || std::string(p.familyName) == "Erzvin";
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

namespace {

// Ids the program names outside the catalogue: the product ids a series' offline
// images accept (under a mask), part-menu and default part ids, and the device ids
// a family table lists. One table; the catalogue must agree with every row.
struct QuotedIds {
  const char* what;
  int series;     // -1: any series
  uint32_t mask;  // applied to the product id (device-id rows: to the device id)
  std::vector<uint32_t> values;
  bool byDevice = false;
  // Every value names a catalogue part (false: the list also names dies the
  // catalogue does not carry).
  bool allNamed = true;
  // Every catalogue part of the series is listed: an acceptance list (false: a
  // part menu or a default, whose values need only name parts of the series).
  bool everyPart = true;
};

const std::vector<QuotedIds>& Quoted() {
  static const std::vector<QuotedIds> rows = {
      {"Sylvex images",
       36,
       0xFFFFFF00u,
       {0x01131B00, 0x01131C00, 0x01130D00, 0x01131D00, 0x01131E00, 0x01132E00, 0x01131600, 0x01132600, 0x01131100,
        0x01132100, 0x01132C00, 0x01132D00}},
      {"Brixol images", 48, 0xFFFFFF00u, {0x015A2100, 0x015A2300}},
      {"Rizvol images", 49, 0xFFFFFF00u, {0x01129600, 0x01130600, 0x01131600}},
      {"Quorvane images", 65, 0xFFFFFF00u, {0x01191600}},
      {"Crozen images",
       67,
       0xFFFFFF0Fu,
       {0x01F03C00, 0x01F03C0F, 0x03202000, 0x03203000, 0x03203001, 0x03205001, 0x03205002,
        0x03204A00 /* the Lyxen part, served by its own dialog */}},
      {"Wiltrax images", 76, 0xFFFFFF0Fu, {0x01F03C01, 0x06202000, 0x06203000, 0x06203001}},
      {"Orzmel images", 92, 0xFFFFFF00u, {0x03200000}},
      {"Ixtral images", 80, 0xFFFFFF00u, {0x03200100, 0x03200000, 0x03201000}},
      {"Zamvorn images", 82, 0xFFFFFF00u, {0x06200100, 0x06200000}},
      {"Novrix product ids", 79, 0xFFFFFF00u, {0x03300000, 0x03300100, 0x03300200}},
      {"Abzirel images", 83, 0xFFFFFF00u, {0x06300000, 0x06300100, 0x06300200}},
      {"Lozrin images", 29, 0xFFFFFF00u, {0x00C05200, 0x01205200, 0x01812600}},
      {"Azkelor images", 24, 0xFFFFFF00u, {0x00C56400, 0x01256400}},
      {"Ozlenar product ids", 86, 0xFFFFFF00u, {0x03302100, 0x03303100}},
      {"Yoxmer images", 71, 0xFFFFFF00u, {0xA2000100, 0xA2000200, 0xA2000300, 0x00551000}},
      {"Nivzoran images", 81, 0xFFFFFF00u, {0xA2000000}},
      {"Krivax product ids", 47, 0xFFFFFF00u, {0xA0514000, 0xA0512000, 0xB0518000}},
      {"Klozar voice chips", 9, 0xFFFF0000u, {0x0B720000, 0x0B200000}},
      {"Haxvel voice chips", 14, 0xFFFF0000u, {0x0B320000}},
      {"Pravex images",
       8,
       0xFFFFFF00u,
       {0x00845000, 0x00845100, 0x00845200, 0x00845300, 0x00845400, 0x00845700, 0x00945000, 0x00945100, 0x00945200,
        0x00945300, 0x00E45200}},
      {"Rozvek images",
       60,
       0xFFFFFF00u,
       {0x01B46300, 0x01B46400, 0x01B46700, 0x01B46B00, 0x01B46F00, 0x01C46000, 0x01C46300, 0x01C46400, 0x01C46A00}},
      {"Trezmo images", 51, 0xFFFFFF00u, {0x01647100}},
      {"Gluvex images", 74, 0xFFFFFF00u, {0x02100000}},
      {"Hozmar images", 66, 0xFFFFFF00u, {0x01F31000}},
      {"Frazzik images", 42, 0xFFFF0000u, {0x00260000}},
      {"Qovaltri images", 44, 0xFFFF0000u, {0x00260000}},
      // Bits 27..20 give the series, bits 15..12 the part.
      {"Nyxar images", 84, 0x0FF0F000u, {0x08301000, 0x08302000}},
      {"Mervozal images", 46, 0xFFFFFF00u, {0x01347900}},
      {"Lavrixen images", 73, 0x0FFFFF00u, {0x01343300}},
      {"Quavex images", 77, 0xFFFFFFFFu, {0x1252, 0x1242}, true},
      {"Jaxtor images", 70, 0xFFFFFF00u, {0x08000000, 0x08001000, 0x08002000}},
      {"Kezrel images", 72, 0xFFFFFF00u, {0x08003000, 0x08004000, 0x08005000, 0x08006000}, false, false},
      {"Gavzorn images",
       63,
       0xFFFFFF00u,
       {0x08400200, 0x08400300, 0x08401200, 0x08401300, 0x08402200, 0x08403000, 0x08403100},
       false,
       false},
      // Bits 23..16 of the part id word: the I-Flash in 4 KB pages.
      {"Hyzvol/B images", 56, 0x00FF0000u, {0x00800000, 0x00600000, 0x00400000}, false, false},
      // The id word's high half is the part id; its low bits give the SPI flash size.
      {"Wazrel part ids", 13, 0xFFFFFFFFu, {0x0505}},
      {"Wazrel id words", 13, 0xFFFF0000u, {0x05050000}, true},
      {"Rexmol table",
       -1,
       0xFFFFFFFFu,
       {0x1440, 0x1441, 0x1442, 0x1443, 0x1450, 0x1451, 0x1452, 0x1453, 0x1460, 0x1461, 0x1462, 0x1463, 0x1470,
        0x1471, 0x1472, 0x1473, 0x1C60, 0x1C61, 0x1C62, 0x1C63, 0x1C70, 0x1C71, 0x1C72, 0x1C73, 0x1C80, 0x1C81,
        0x1C82, 0x1C83, 0x2852, 0x2853, 0x2861, 0x2862, 0x3460, 0x3461, 0x3462, 0x3470, 0x3471, 0x3472},
       true},
      // The 8051 part menus and series defaults, by product id over device id.
      {"Uvendar part menu",
       23,
       0xFFFFFFFFu,
       {0x00002150, 0x00002F50, 0x00003650, 0x00006750, 0x00005211, 0x00004B21, 0x00005322, 0x00005332, 0x00104721,
        0x00104821, 0x00104832, 0x00105744, 0x00115744, 0x00125744, 0x00106321, 0x00006721, 0x00006731, 0x00007234,
        0x00007244},
       true,
       true,
       false},
      {"Nozvaril part menu", 62, 0xFFFFFFFFu, {0x1D004B21}, true, true, false},
      {"Vaskorn part menu", 75, 0xFFFFFFFFu, {0x20006721, 0x20006731, 0x20007234, 0x20007244}, true, true, false},
  };
  return rows;
}

bool Listed(const QuotedIds& q, uint32_t id) {
  for (uint32_t v : q.values)
    if ((id & q.mask) == v) return true;
  return false;
}

}  // namespace

// Every part of a series with an acceptance list lies in it (a dialog would refuse
// images of its own chips otherwise), and every listed value names a part.
TEST(Consistency, QuotedIdsAndTheCatalogueAgree) {
  const std::vector<KnownChip> chips = KnownChips();
  for (const QuotedIds& q : Quoted()) {
    SCOPED_TRACE(q.what);
    for (const KnownChip& c : chips) {
      if (!q.everyPart || q.series < 0 || c.seriesIndex != q.series) continue;
      const uint32_t id = q.byDevice ? c.deviceId : c.productId;
      EXPECT_TRUE(Listed(q, id)) << c.partName << " " << std::hex << id;
    }
    for (uint32_t v : q.values) {
      bool named = false;
      // The part is one of the series by the catalogue's own identification too.
      for (const KnownChip& c : chips)
        named = named || ((q.series < 0 || (c.seriesIndex == q.series && Identify(c).count(q.series))) &&
                          ((q.byDevice ? c.deviceId : c.productId) & q.mask) == v);
      // Some listed product ids name no catalogue part (yet): the Ixtral value
      // is an Orzmel part's; the others are dies the catalogue does not list.
      if (v == 0x03200000u && q.series == 80) continue;
      if (!q.allNamed) continue;
      if (v == 0x03303100u || v == 0x06300100u || v == 0x06300200u || v == 0x01256400u ||
          (q.series == 71 && v != 0xA2000100u))
        continue;
      EXPECT_TRUE(named) << std::hex << v;
    }
  }
}

// The voice dialogs decide by the product id's upper half: 0x0B32 a Haxvel part
// whose program range is its first 32 KiB, 0x0B72 a Mizrok part (the form family
// with OTP variants, its whole 72 KiB programmed at once), 0x0B20 a Lexvorn part.
TEST(Consistency, VoicePartsFollowTheirProductIdRules) {
  const struct {
    uint32_t kind;
    int series;
    const char* family;  // the Klozar part name the record gives ("" for Haxvel)
    uint32_t minFlash, flash;
  } rules[] = {
      {0x0B32, 14, "", 0x8000, 0},
      {0x0B72, 9, "Mizrok", 0, 0x12000},
      {0x0B20, 9, "Lexvorn", 0, 0},
  };
  std::set<uint32_t> seen;
  for (const ChipInformationRow& r : ChipInformationRows()) {
    if (r.seriesIndex != 9 && r.seriesIndex != 14) continue;
    SCOPED_TRACE(r.partNumber);
    const uint32_t kind = r.productId >> 16;
    const auto* rule = std::find_if(std::begin(rules), std::end(rules), [&](const auto& x) { return x.kind == kind; });
    ASSERT_NE(rule, std::end(rules)) << std::hex << r.productId;
    seen.insert(kind);
    EXPECT_EQ(r.seriesIndex, rule->series);
    const uint32_t flash = r.flashSize1 + r.flashSize2;
    EXPECT_GE(flash, rule->minFlash);
    if (rule->flash) {
      EXPECT_EQ(flash, rule->flash);
    }
    ChipFlashInfo info{};
    const bool klozar = GetPartInfo_Klozar(r.productId, 0, 0xFFFFFFFFu, &info) != nullptr;
    EXPECT_EQ(klozar, rule->series == 9);
    if (klozar) {
      EXPECT_STREQ(info.familyName, rule->family);
    }
  }
  EXPECT_EQ(seen, (std::set<uint32_t>{0x0B32, 0x0B72, 0x0B20}));
}
