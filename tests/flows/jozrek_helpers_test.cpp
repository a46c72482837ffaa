// The Jozrek and Krivax helpers without a chip: the 2 KB page map and its two
// builders, the information-block regions, the CRCs, the offline-block check and
// the range overlap tests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/jozrek_records.hpp"
#include "catalogue/family_facts.hpp"
#include "flows/offline_area.hpp"
#include "link/cice.hpp"

namespace quillon::test {
namespace {

// Random bytes that are neither even nor odd by chance: 0x55, 0x56, ...
flows::RandomWord Counter() {
  auto n = std::make_shared<uint32_t>(0x55);
  return [n] { return (*n)++; };
}

TEST(JozrekCrc, PaddedCrcCoversTheErasedTailOfThePage) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(flows::Crc32Padded(abc, 3, 2048), 0xE9461586u);
  EXPECT_EQ(flows::Crc32Padded(abc, 3, 0), flows::Crc32Bytes(abc, 3));
  const char* digits = "123456789";
  EXPECT_EQ(flows::Crc32Bytes(reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
  // A whole block is not padded further.
  std::vector<uint8_t> block(2048, 0x12);
  EXPECT_EQ(flows::Crc32Padded(block.data(), block.size(), 2048), flows::Crc32Bytes(block.data(), block.size()));
}

TEST(JozrekPageMap, MarkedRangesTakeWholePagesWithEvenBytes) {
  flows::PageMap map;
  map.pages[3] = 0x42;  // marked before: kept
  std::vector<uint32_t> starts{0x1234};
  flows::MarkSegmentPages(starts, {0x1900}, 2, map, Counter());
  EXPECT_EQ(starts[0], 0x1000u);
  EXPECT_NE(map.pages[2], 0xFF);
  EXPECT_EQ(map.pages[2] & 1, 0);
  EXPECT_EQ(map.pages[3], 0x42);
  EXPECT_EQ(map.pages[1], 0xFF);
  EXPECT_EQ(map.pages[4], 0xFF);
  EXPECT_EQ(map.regionBits, 2u);

  // The non-secure alias marks the same bytes; empty lists change nothing.
  flows::PageMap plain, alias;
  std::vector<uint32_t> a{0x1000}, b{0x10001000u}, none;
  flows::MarkSegmentPages(a, {0x2000}, 1, plain, Counter());
  flows::MarkSegmentPages(b, {0x10002000u}, 1, alias, Counter());
  EXPECT_EQ(plain.pages, alias.pages);
  EXPECT_NE(plain.pages[2], 0xFF);
  EXPECT_NE(plain.pages[3], 0xFF);
  flows::MarkSegmentPages(none, {}, 8, plain, Counter());
  EXPECT_EQ(plain.regionBits, 1u);
}

TEST(JozrekPageMap, BlankPagesBeforeTheFirstDataPageStayUnused) {
  std::vector<uint8_t> image(8 * 2048, 0xFF);
  image[2 * 2048 + 7] = 0;
  image[5 * 2048] = 0x11;
  flows::PageMap map;
  flows::ComputeKrivaxPageMap(image, map, Counter());
  EXPECT_EQ(map.pages[0], 0xFF);
  EXPECT_EQ(map.pages[1], 0xFF);
  EXPECT_EQ(map.pages[2] & 0x80, 0);
  EXPECT_NE(map.pages[3] & 0x80, 0);
  EXPECT_NE(map.pages[3], 0xFF);
  EXPECT_EQ(map.pages[5] & 0x80, 0);
  EXPECT_NE(map.pages[7], 0xFF);
  EXPECT_EQ(map.dataPages, 2u);
  // First marked by the page rule: odd.
  EXPECT_EQ(map.pages[2] & 1, 1);

  // A page marked from a range stays in use though blank and first.
  flows::PageMap marked;
  std::vector<uint32_t> starts{0};
  flows::MarkSegmentPages(starts, {0x800}, 1, marked, Counter());
  std::vector<uint8_t> blank(4 * 2048, 0xFF);
  flows::ComputeKrivaxPageMap(blank, marked, Counter());
  EXPECT_NE(marked.pages[0] & 0x80, 0);
  EXPECT_NE(marked.pages[0], 0xFF);
  EXPECT_NE(marked.pages[1], 0xFF);  // after a used page
  EXPECT_EQ(marked.dataPages, 0u);
}

TEST(JozrekPageMap, EachSideOfTheBoundaryIsAPassOfItsOwn) {
  const std::vector<uint8_t> secure(0x900, 0x01), ns(0x100, 0x02);
  flows::JozrekPageMapInput in;
  in.flashSize = 0x10000;
  in.boundary = 0x8000;
  in.nsOffset = 0x1000;
  in.aprom = &secure;
  in.apromNs = &ns;
  flows::PageMap map;
  flows::ComputeJozrekPageMap(in, map, Counter());
  EXPECT_EQ(map.dataPages, 3u);  // two secure pages, one non-secure
  EXPECT_EQ(map.pages[0] & 0x80, 0);
  EXPECT_EQ(map.pages[1] & 0x80, 0);
  EXPECT_NE(map.pages[2] & 0x80, 0);
  // The non-secure pass starts unseen again: its pages before its data stay unused.
  EXPECT_EQ(map.pages[16], 0xFF);
  EXPECT_EQ(map.pages[18] & 0x80, 0);
  EXPECT_NE(map.pages[19], 0xFF);

  // Without secure access the secure pages keep what the map held.
  flows::PageMap nsOnly;
  nsOnly.pages[0] = 0x24;
  in.secureAccess = false;
  flows::ComputeJozrekPageMap(in, nsOnly, Counter());
  EXPECT_EQ(nsOnly.pages[0], 0x24);
  EXPECT_EQ(nsOnly.pages[1], 0xFF);
  EXPECT_EQ(nsOnly.dataPages, 1u);
}

uint32_t Setting(uint32_t start, uint32_t length) { return (start / 2048) << 20 | (length & 0xFFFFCu); }

std::string FailureOf(const flows::InfoBlockInput& in) {
  try {
    flows::CollectInfoBlockRegions(in);
  } catch (const CICEException& e) {
    return e.GetText();
  }
  return {};
}

TEST(JozrekInfoBlock, RegionsComeFromTheirImagesAndStayInside) {
  std::vector<uint8_t> aprom(0x1001), ldrom(0x100);
  for (size_t i = 0; i < aprom.size(); ++i) aprom[i] = uint8_t(i * 7);
  for (size_t i = 0; i < ldrom.size(); ++i) ldrom[i] = uint8_t(i + 1);
  flows::InfoBlockInput in;
  in.apromSize = 0x20000;
  in.ldromSize = 0x2000;
  in.aprom = &aprom;
  in.ldrom = &ldrom;

  // No flag and no APROM to program: nothing to cover.
  EXPECT_TRUE(flows::CollectInfoBlockRegions(in).regions.empty());
  in.programAprom = true;
  in.programConfig = true;
  in.xomFlag = 1;
  in.xomSettings[0] = 0x00400002u;  // base 0x4000 shifted left by 8, two pages
  flows::InfoBlockRegions whole = flows::CollectInfoBlockRegions(in);
  ASSERT_EQ(whole.regions.size(), 1u);
  EXPECT_EQ(whole.regions[0].data.size(), 0x1004u);  // padded to a word
  EXPECT_EQ(whole.regions[0].data[0x1003], 0xFF);
  ASSERT_EQ(whole.xom.size(), 1u);
  EXPECT_EQ(whole.xom[0], std::make_pair(0x4000u, 0x5000u));

  // Region 0 in the LDROM, region 1 in the APROM.
  in.writeFlag = 0x00010003u;
  in.settings[0] = Setting(0x100000, 0x40);
  in.settings[1] = Setting(0x800, 0x20);
  const flows::InfoBlockRegions two = flows::CollectInfoBlockRegions(in);
  ASSERT_EQ(two.regions.size(), 2u);
  EXPECT_EQ(two.regions[0].start, 0x100000u);
  EXPECT_EQ(two.regions[0].data, std::vector<uint8_t>(ldrom.begin(), ldrom.begin() + 0x40));
  EXPECT_EQ(two.regions[1].start, 0x800u);
  EXPECT_EQ(two.regions[1].data, std::vector<uint8_t>(aprom.begin() + 0x800, aprom.begin() + 0x820));

  // A region past the padded image is refused instead of read past its end.
  const std::string exceeds = "The Information Block exceeds the limitation of APROM size.";
  flows::InfoBlockInput far = in;
  far.settings[1] = Setting(0x20000, 0x20);
  EXPECT_EQ(FailureOf(far), exceeds);
  flows::InfoBlockInput lowLdrom = in;
  lowLdrom.settings[0] = Setting(0xFF800, 0x40);  // below the LDROM
  EXPECT_EQ(FailureOf(lowLdrom), exceeds);
  flows::InfoBlockInput noImage = in;
  noImage.ldrom = nullptr;
  EXPECT_EQ(FailureOf(noImage), exceeds);
}

// The KaBL2 tag in the write flag chooses no regions (its bits would read as
// an LDROM region and two APROM ones): the block covers the APROM image as
// with no choice, whatever the setting words hold (they place the KaBL2
// information then).
TEST(JozrekInfoBlock, TheKabl2TagChoosesNoRegions) {
  std::vector<uint8_t> aprom(0x1C05), ldrom(0x100);
  for (size_t i = 0; i < aprom.size(); ++i) aprom[i] = uint8_t(i * 5 + 1);
  flows::InfoBlockInput in;
  in.apromSize = 0x20000;
  in.ldromSize = 0x2000;
  in.aprom = &aprom;
  in.ldrom = &ldrom;
  in.programAprom = true;
  in.settings = {0x4000, Setting(0x100000, 0x40), Setting(0x800, 0x20), Setting(0x1000, 0x20), 0, 0};
  const flows::InfoBlockRegions none = flows::CollectInfoBlockRegions(in);
  in.writeFlag = flows::kJozrekKabl2Tag;
  const flows::InfoBlockRegions tagged = flows::CollectInfoBlockRegions(in);
  ASSERT_EQ(tagged.regions.size(), 1u);
  EXPECT_EQ(tagged.regions[0].start, none.regions[0].start);
  EXPECT_EQ(tagged.regions[0].data, none.regions[0].data);
  // The signed block over the images is the same one.
  flows::JozrekInfoBlockImages images;
  images.apromSize = 0x20000;
  images.ldromSize = 0x2000;
  images.apromStart = 0;
  images.aprom = aprom;
  images.ldrom = ldrom;
  images.settings = in.settings;
  const std::vector<uint8_t> key(32, 0x3C);
  const std::vector<uint8_t> plain = flows::JozrekInfoBlockOverImages(images, key);
  images.writeFlag = flows::kJozrekKabl2Tag;
  EXPECT_EQ(flows::JozrekInfoBlockOverImages(images, key), plain);
}

std::array<uint8_t, 576> Block(uint32_t format, uint32_t partId, uint32_t word90) {
  std::array<uint8_t, 576> b{};
  auto put = [&](uint32_t index, uint32_t v) { std::memcpy(b.data() + 4 * index, &v, 4); };
  put(2, format);
  put(3, partId);
  put(8, flows::kOfflineStamp);
  put(90, word90);
  uint32_t sum = 0;
  for (uint32_t i = 1; i < 144; ++i) {
    uint32_t w;
    std::memcpy(&w, b.data() + 4 * i, 4);
    sum += w;
  }
  put(0, sum);
  return b;
}

TEST(JozrekOfflineBlock, EachFamilyKnowsItsOwnBlocks) {
  const flows::JozrekGroup& j = flows::JozrekFamilyGroup();
  const flows::JozrekGroup& k = flows::KrivaxFamilyGroup();
  EXPECT_TRUE(flows::CheckJozrekOfflineInfoBlock(j, Block(801, 0x00235ABCu, 16).data()));
  EXPECT_FALSE(flows::CheckJozrekOfflineInfoBlock(j, Block(801, 0x00235ABCu, 17).data()));
  EXPECT_TRUE(flows::CheckJozrekOfflineInfoBlock(k, Block(802, 0xA0514012u, 17).data()));
  EXPECT_TRUE(flows::CheckJozrekOfflineInfoBlock(k, Block(802, 0xB0518000u, 0).data()));
  // The other family's format, a foreign part id, a sum off by one.
  EXPECT_FALSE(flows::CheckJozrekOfflineInfoBlock(j, Block(802, 0x00235ABCu, 0).data()));
  EXPECT_FALSE(flows::CheckJozrekOfflineInfoBlock(k, Block(801, 0xA0514000u, 0).data()));
  EXPECT_FALSE(flows::CheckJozrekOfflineInfoBlock(j, Block(801, 0x00260000u, 0).data()));
  EXPECT_FALSE(flows::CheckJozrekOfflineInfoBlock(k, Block(802, 0xA0515000u, 0).data()));
  std::array<uint8_t, 576> off = Block(801, 0x00235000u, 0);
  off[0] ^= 1;
  EXPECT_FALSE(flows::CheckJozrekOfflineInfoBlock(j, off.data()));
  // The registry's offline tables use the same check.
  EXPECT_TRUE(flows::JozrekOfflineTable().acceptsBlock(Block(801, 0x00235000u, 3).data(), 2214));
  EXPECT_FALSE(flows::KrivaxOfflineTable().acceptsBlock(Block(801, 0x00235000u, 3).data(), 2215));
}

TEST(JozrekRanges, OverlapsAreHalfOpen) {
  const std::vector<flows::XomEntry> none;
  EXPECT_EQ(flows::FindOverlappingRange(none, 0, 0x1000), 0u);
  const std::vector<flows::XomEntry> list{{0, 0x4000, 2}, {1, 0x8000, 1}};
  EXPECT_EQ(flows::FindOverlappingRange(list, 0x3000, 0x1000), 0u);  // ends where the first starts
  EXPECT_EQ(flows::FindOverlappingRange(list, 0x5000, 0x3000), 0u);  // between them
  EXPECT_EQ(flows::FindOverlappingRange(list, 0x4FFF, 2), 1u);
  EXPECT_EQ(flows::FindOverlappingRange(list, 0x7000, 0x2000), 2u);
  EXPECT_EQ(flows::FindOverlappingRange(list, 0x3000, 0x8000), 1u);  // the first one only

  // 0x1000 shifted left by 8 with two 2 KiB pages: [0x1000, 0x2000).
  const std::array<uint32_t, 4> xom{0, 1, 0x00100002u, 0};
  EXPECT_TRUE(flows::OverlapsChipXom(xom, 0x1000, 4));
  EXPECT_TRUE(flows::OverlapsChipXom(xom, 0x10001000u, 4));
  EXPECT_TRUE(flows::OverlapsChipXom(xom, 0x1FFC, 8));
  EXPECT_FALSE(flows::OverlapsChipXom(xom, 0x2000, 0x1000));
  EXPECT_FALSE(flows::OverlapsChipXom(xom, 0x0, 0x1000));
  EXPECT_FALSE(flows::OverlapsChipXom({0, 1, 1, 0}, 0, 0x100000));
  // A region high in flash: its start is the word's upper 24 bits, not the word masked.
  EXPECT_TRUE(flows::OverlapsChipXom({0x04000001u, 0, 0, 0}, 0x40000, 4));
  EXPECT_FALSE(flows::OverlapsChipXom({0x04000001u, 0, 0, 0}, 0x04000000u, 4));
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

std::string BoundaryFailure(const flows::KrivaxBoundaryInput& in) {
  try {
    flows::DecideKrivaxBoundary(in);
  } catch (const CICEException& e) {
    return e.GetText();
  }
  return {};
}

TEST(KrivaxBoundary, ANewBoundaryIsWrittenOnlyWhereTheChipCanTakeIt) {
  flows::KrivaxBoundaryInput in;
  in.partialErase = true;
  in.programChipSetting = in.nsBaseWrite = true;
  in.nsBaseAddress = 0x20000;
  in.currentNsBase = 0x40000;
  in.flashSize = 0x40000;

  // A chip without a boundary word takes the new one; nothing to erase whole.
  flows::KrivaxBoundaryPlan p = flows::DecideKrivaxBoundary(in);
  EXPECT_EQ(p.boundary, 0x20000u);
  EXPECT_FALSE(p.wholeChipErase);
  EXPECT_EQ(p.nscba, 0x20000u);

  // The same word on the chip: left as it is.
  in.chipBoundary = 0x20000;
  p = flows::DecideKrivaxBoundary(in);
  EXPECT_EQ(p.boundary, 0x40000u);
  EXPECT_FALSE(p.wholeChipErase);
  EXPECT_FALSE(p.nscba.has_value());

  // Another word on the chip: erased whole first, then written; the mirror bit
  // is part of the word.
  in.mirrorBoundary = true;
  p = flows::DecideKrivaxBoundary(in);
  EXPECT_TRUE(p.wholeChipErase);
  EXPECT_EQ(p.boundary, 0x20000u);
  EXPECT_TRUE(p.mirror);
  EXPECT_EQ(p.nscba, 0x80020000u);

  // Past the development stages the chip keeps its word.
  in.plmStage = 2;
  EXPECT_EQ(BoundaryFailure(in), "NSCBA has been Written");

  // Without Erase the operation would program a layout the chip does not have
  // and report success: it is refused before the chip is touched.
  in.plmStage = 1;
  in.erase = false;
  EXPECT_EQ(BoundaryFailure(in),
            "Changing the start address of the Non-Secure Region needs a whole-chip erase.\nPlease select \"Erase\".");
  // The same without partial erase (the whole-chip erase decided at once).
  in.partialErase = false;
  EXPECT_FALSE(BoundaryFailure(in).empty());

  // Without Erase on a chip with no word, or with the same one, nothing stops it.
  in.chipBoundary = 0xFFFFFFFFu;
  p = flows::DecideKrivaxBoundary(in);
  EXPECT_EQ(p.nscba, 0x80020000u);
  in.chipBoundary = 0x80020000u;
  p = flows::DecideKrivaxBoundary(in);
  EXPECT_FALSE(p.nscba.has_value());
  EXPECT_EQ(p.boundary, 0x20000u);

  // Without writing, a chip erased whole has no boundary left.
  in.erase = true;
  in.write = false;
  in.chipBoundary = 0x10000;
  p = flows::DecideKrivaxBoundary(in);
  EXPECT_TRUE(p.wholeChipErase);
  EXPECT_EQ(p.boundary, 0x40000u);
  EXPECT_FALSE(p.nscba.has_value());
}

// A Jozrek run with secure access that erases the chip whole writes the
// chip's boundary word back (its images go where that boundary put them),
// unless it writes a word of its own; erased page by page it keeps the word.
TEST(JozrekBoundary, AWholeChipEraseKeepsTheChipsBoundary) {
  const uint32_t word = catalogue::FamilyFactsOf("Jozrek").boundaryWord;
  flows::ChipLayout chip;
  chip.record.flashSize = 0x40000;
  chip.regions = {{flows::kRegionAprom, 0, 0x20000, 0x800}, {flows::kRegionApromNs, 0x20000, 0x20000, 0x800}};
  flows::ProgramOptions o;
  o.program = o.erase = true;
  o.partialErase = false;
  flows::KeepJozrekBoundary(chip, o);
  ASSERT_EQ(o.areas.size(), 1u);
  EXPECT_EQ(o.areas[0].address, word);
  EXPECT_EQ(o.areas[0].bytes, (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));
  // Its own word already asked for: nothing more.
  flows::KeepJozrekBoundary(chip, o);
  EXPECT_EQ(o.areas.size(), 1u);
  // Erased page by page, not erased, not written, or a chip without a boundary.
  o.areas.clear();
  o.partialErase = true;
  flows::KeepJozrekBoundary(chip, o);
  o.partialErase = false;
  o.erase = false;
  flows::KeepJozrekBoundary(chip, o);
  o.erase = true;
  o.program = false;
  flows::KeepJozrekBoundary(chip, o);
  o.program = true;
  chip.regions[1] = {flows::kRegionApromNs, 0x40000, 0, 0x800};
  flows::KeepJozrekBoundary(chip, o);
  EXPECT_TRUE(o.areas.empty());
}

// Without a new boundary asked for, a run that erases the chip whole (the
// erase clears the boundary word) and writes its images where the chip's
// boundary puts them writes that word back as it was, mirror bit and all, so
// that the chip takes its non-secure images as non-secure ones.
TEST(KrivaxBoundary, AWholeChipEraseKeepsTheChipsBoundary) {
  flows::KrivaxBoundaryInput in;
  in.chipBoundary = 0x80010000u;
  in.currentNsBase = 0x10000;
  in.currentMirror = true;
  in.flashSize = 0x40000;
  flows::KrivaxBoundaryPlan p = flows::DecideKrivaxBoundary(in);
  EXPECT_TRUE(p.wholeChipErase);
  EXPECT_EQ(p.boundary, 0x10000u);
  EXPECT_TRUE(p.mirror);
  EXPECT_EQ(p.nscba, 0x80010000u);

  // Erased page by page, or not erased, or erased only: the word stays or
  // goes as the erase leaves it.
  for (const auto& [partialErase, erase, write] :
       {std::tuple{true, true, true}, std::tuple{false, false, true}, std::tuple{false, true, false}}) {
    in.partialErase = partialErase;
    in.erase = erase;
    in.write = write;
    EXPECT_FALSE(flows::DecideKrivaxBoundary(in).nscba.has_value()) << partialErase << erase << write;
  }

  // A chip without a boundary word gets none.
  in.partialErase = false;
  in.erase = in.write = true;
  in.chipBoundary = 0xFFFFFFFFu;
  EXPECT_FALSE(flows::DecideKrivaxBoundary(in).nscba.has_value());
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

TEST(JozrekOffsets, TypedOffsetsLandOnAPageInsideTheRegion) {
  struct Case {
    const char* typed;
    uint32_t size;
    const char* shown;
  };
  const Case cases[] = {
      {"12345", 0x40000, "12000"}, {"7ff", 0x40000, "0"},   {"800", 0x40000, "800"},
      {"3FFFF", 0x40000, "3F800"}, {"40000", 0x40000, "0"}, {"123456789", 0x40000, "0"},
      {"1g00", 0x40000, "0"},      {"", 0x40000, "0"},      {"1000", 0, "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(flows::RegionOffsetText(c.typed, c.size, flows::kJozrekRegionOffset), c.shown) << c.typed;
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

TEST(JozrekSerialNumber, TheWordMustFitTheFlashOrTheLdrom) {
  flows::ChipLayout chip;
  chip.productId = 0x00235000u;
  chip.record.flashSize = 0x40000;
  chip.regions = {{flows::kRegionAprom, 0, 0x20000, 2048},
                  {flows::kRegionApromNs, 0x20000, 0x20000, 2048},
                  {flows::kRegionLdrom, 0x100000, 0x2000, 2048}};
  const std::string refused = "The SN address exceeds the limitation of APROM or LDROM size.";
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x40000 - 4, chip), "");
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x40000 - 3, chip), refused);
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x100000, chip), "");
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x101FFC, chip), "");
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x101FFD, chip), refused);
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x0FFFFC, chip), refused);

  // Without secure access only the non-secure flash, by its non-secure addresses.
  flows::ChipLayout ns = chip;
  ns.regions = {{flows::kRegionApromNs, 0x10020000u, 0x20000, 2048}};
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x10020000u, ns), "");
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x1003FFFCu, ns), "");
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x1003FFFDu, ns), refused);
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x1001FFFCu, ns), refused);
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x00030000u, ns), refused);

  // Before any chip was read the number lies in no window of the part; once
  // the chip has gone, its windows stand.
  flows::ChipLayout none;
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0xFFFFFFF0u, none), refused);
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0, none), refused);
  flows::ChipLayout gone = chip;
  gone.productId = 0;
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x1000, gone), "");
  EXPECT_EQ(flows::JozrekSerialNumberRefusal(0x40000 - 3, gone), refused);
}

}  // namespace
}  // namespace quillon::test
