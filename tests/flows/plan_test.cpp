// The program planner: sparse images, a chip layout and the options in, the
// steps out, for the Sylvex, Tazren/Fozrel, Azkelor and voice-chip rules; ranges refused
// with the region's texts before anything runs; a HEX file's segments kept
// apart from load on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/hex_bin_file.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/families/voice.hpp"
#include "flows/plan.hpp"
#include "link/cice_exception.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using flows::ImageSegment;
using flows::RegionImage;

// Picks the family description in Describe; the layout is chosen separately by each case, so the
// two have to be paired by hand.
enum class Family { Sylvex, Tazren, Azkelor };

// Image bytes that are never the erased value.
std::vector<uint8_t> Data(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> v(n);
  // The remainder keeps each byte within 0 to 250, so 0xFF cannot turn up and be taken for erased
  // flash. The period of 251 does not divide a page of 0x200 or 0x800, so neighbouring pages
  // differ; at offset 0x200, for example, the pattern has moved on by 10.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((seed + i) % 251);
  return v;
}

// A binary image is one segment at offset 0, with its place given apart in start. Empty bytes
// leave no segment at all, which stands for a region that is chosen but has no file loaded: fine
// for an erase-only run, refused by the group when it is to be programmed.
RegionImage Binary(int kind, const char* name, std::vector<uint8_t> bytes, uint32_t start = 0, bool pageMap = false) {
  RegionImage r;
  r.kind = kind;
  r.name = name;
  r.start = start;
  r.pageMap = pageMap;
  if (!bytes.empty()) r.segments.push_back({0, std::move(bytes)});
  return r;
}

// A HEX image's segments carry absolute chip addresses, so start is left at its default. Setting
// hex is what makes the planner read the addresses that way and choose the HEX wording in its
// refusals.
RegionImage Hex(int kind, const char* name, std::vector<ImageSegment> segments, bool pageMap = false) {
  RegionImage r;
  r.kind = kind;
  r.name = name;
  r.hex = true;
  r.pageMap = pageMap;
  r.segments = std::move(segments);
  return r;
}

flows::ChipLayout SylvexLayout() {
  flows::ChipLayout l;
  // The columns are kind, base, size and page. APROM1 begins where APROM ends, CONFIG is 0x10
  // bytes for four words, and the separate Data Flash has a smaller page than the rest, which the
  // erase steps in the cases below depend on.
  l.regions = {{flows::kRegionAprom, 0x0, 0x40000, 0x800},     {flows::kRegionAprom1, 0x40000, 0x40000, 0x800},
               {flows::kRegionLdrom, 0x100000, 0x1000, 0x800}, {flows::kRegionSprom, 0x200000, 0x800, 0x800},
               {flows::kRegionConfig, 0x300000, 0x10, 0x800},  {flows::kRegionDataFlash, 0x400000, 0x1000, 0x200}};
  return l;
}

// The group's chips place regions by a page (0x800) other than the algorithm's
// (0x200): the group's transfers step by the algorithm's.
flows::ChipLayout GroupLayout(bool sprom) {
  flows::ChipLayout l;
  // APROM stops at 0x7000, where the Data Flash begins, so an APROM erase must not go beyond that.
  // CONFIG is 8 bytes, two words. APROM has to stay the first entry, because
  // HexFileSegmentsStayApart enlarges regions[0].
  l.regions = {{flows::kRegionAprom, 0x0, 0x7000, 0x800},
               {flows::kRegionDataFlashInAprom, 0x7000, 0x1000, 0x800},
               {flows::kRegionLdrom, 0x100000, 0x1000, 0x800},
               {flows::kRegionConfig, 0x300000, 0x8, 0x800}};
  if (sprom) l.regions.push_back({flows::kRegionSprom, 0x200000, 0x200, 0x800});
  return l;
}

// Sylvex keeps its description unchanged. The other two families lose the layout decoder, so the
// planner works with the layout handed in; the test that needs a decoder to fail takes
// TazrenGroupDescription directly instead.
flows::FamilyDescription Describe(Family f) {
  if (f == Family::Sylvex) return flows::SylvexDescription(flows::kSeriesSylvex);
  flows::FamilyDescription d =
      flows::TazrenGroupDescription(f == Family::Azkelor ? flows::AzkelorGroup() : flows::TazrenFozrelGroup());
  // These layouts are made up: no catalogue part decodes them.
  d.program.layoutFor = nullptr;
  return d;
}

// One row of the table: what goes into the planner and the text of each step expected out. Layout
// and images are functions, so they are built when the test runs. Erase, program and verify are on
// by default, so a row sets just what it changes. The options function is called without a check
// and must not be empty.
struct PlanCase {
  const char* name;
  Family family;
  std::function<flows::ChipLayout()> layout;
  std::function<std::vector<RegionImage>()> images;
  std::function<void(flows::ProgramOptions&)> options;
  std::vector<std::string> steps;
};

// Only the first word differs between cases. A chip with an 8-byte CONFIG takes the first two
// words and ignores the others.
constexpr std::array<uint32_t, 4> Words(uint32_t c0) { return {c0, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}; }

// Numbers in the steps are hexadecimal. A span is written address+size, an erase range start-end
// with the end exclusive, "by" gives the page and "at" the progress reached out of the total. So
// "program APROM 1800+808 by 800 at 1000/1806" writes 0x808 bytes from 0x1800 after 0x1000 of
// 0x1806 bytes have been passed.
const PlanCase kCases[] = {
    {"SylvexWholeEraseSkipsBlankPagesAndResets",
     Family::Sylvex,
     SylvexLayout,
     [] {
       auto bytes = Data(0x1806);
       // The image starts at 0x800, so this blanks addresses 0x1000 to 0x1800, exactly one page.
       // The program splits in two around it, and the last piece grows from 0x806 to 0x808 bytes
       // to end on a whole word, while the compare keeps 0x806.
       std::fill(bytes.begin() + 0x800, bytes.begin() + 0x1000, 0xFF);
       return std::vector{Binary(flows::kRegionAprom, "APROM", bytes, 0x800, true)};
     },
     [](flows::ProgramOptions& o) { o.resetAfter = true; },
     {"prepare", "show progress", "chip erase", "show progress", "show progress",
      "program APROM 800+800 by 800 at 0/1806", "program APROM 1800+808 by 800 at 1000/1806",
      "verify APROM 800+1806 by 800 at 0/1806 compare 800+800,1800+806", "chip reset", "uninit 1 at exit"}},
    {"SylvexPartialEraseTakesTheHexSegmentsPagesAndConfig",
     Family::Sylvex,
     SylvexLayout,
     [] {
       // The gap between the segments is not written but does count as progress: 0x1000 to 0x5020
       // is 0x4020 bytes, and the 0x10 of CONFIG makes the total 0x4030. The erase counts whole
       // pages instead, three of 0x800, which is 0x1800.
       return std::vector{Hex(flows::kRegionAprom, "APROM", {{0x1000, Data(0x100)}, {0x5000, Data(0x20, 7)}}, true)};
     },
     [](flows::ProgramOptions& o) {
       o.partialErase = true;
       // CONFIG is programmed before APROM but verified after it, and its 0x10 bytes cost a whole
       // page in the erase list.
       o.config = Words(0xFFFFFFFEu);
     },
     {"prepare", "load algorithm", "erase flash 1000-1800,5000-5800,300000-300800 by 800 at 0/1800", "show progress",
      "program CONFIG 300000+10 by 800 at 0/4030", "program APROM 1000+100 by 800 at 10/4030",
      "program APROM 5000+20 by 800 at 4010/4030", "verify APROM 1000+4020 by 800 at 0/4030 compare 1000+100,5000+20",
      "verify CONFIG 300000+10 by 800 at 4020/4030 compare 300000+10", "uninit 1 at exit"}},
    {"SylvexEraseOnlyChecksEveryRegionWhole",
     Family::Sylvex,
     SylvexLayout,
     [] {
       // With no data to give a span, the blank check covers the whole of both regions, so the
       // total is 0x40000 + 0x1000 = 0x41000.
       return std::vector{Binary(flows::kRegionAprom, "APROM", {}), Binary(flows::kRegionLdrom, "LDROM", {})};
     },
     [](flows::ProgramOptions& o) { o.program = false; },
     {"prepare", "show progress", "chip erase", "show progress", "blank APROM 0+40000 from 0 by 800 at 0/41000",
      "blank LDROM 100000+1000 from 100000 by 800 at 40000/41000", "uninit 1 at exit"}},
    {"SylvexSpromWithItsLastByteIsSecuredAndTheSerialNumberFollows",
     Family::Sylvex,
     SylvexLayout,
     [] { return std::vector{Binary(flows::kRegionSprom, "SPROM", Data(0x10))}; },
     [](flows::ProgramOptions& o) {
       // Setting the last byte makes the whole SPROM the thing to write: 0x10 image bytes become
       // one program and one compare of 0x800. The register write that follows must come after the
       // verify, which still has to read the region.
       o.spromLastByte = 0x5A;
       o.serialNumber = true;
       o.serialAddress = 0x400;
       o.serialValue = 0x12345678u;
       o.resetAfter = true;
     },
     {"prepare", "show progress", "chip erase", "show progress", "erase SPROM 200000-200800 by 800 at 0/800",
      "show progress", "program SPROM 200000+800 by 800 at 0/800",
      "verify SPROM 200000+800 by 800 at 0/800 compare 200000+800", "write 4000c040=80000000",
      "serial 400=12345678 by 800 page check", "chip reset", "uninit 1 at exit"}},
    {"SylvexBankOneAndTheSeparateDataFlashErasedInTwoLists",
     Family::Sylvex,
     SylvexLayout,
     [] {
       // The APROM start is an absolute address, while the Data Flash image keeps start 0 and is
       // placed at its region's base, 0x400000. The two pages differ, so each gets its own erase
       // step: 0x100 bytes take one page of 0x800 and 0x300 bytes take two of 0x200, in all 0xC00.
       return std::vector{Binary(flows::kRegionAprom1, "APROM Bank1", Data(0x100), 0x40100, true),
                          Binary(flows::kRegionDataFlash, "Data Flash", Data(0x300))};
     },
     [](flows::ProgramOptions& o) {
       o.partialErase = true;
       // Without a verify the plan goes straight from the last program step to the uninit.
       o.verify = false;
     },
     {"prepare", "load algorithm", "erase flash 40000-40800 by 800 at 0/c00",
      "erase Data Flash 400000-400400 by 200 at 800/c00", "show progress",
      "program APROM Bank1 40100+100 by 800 at 0/400", "program Data Flash 400000+300 by 200 at 100/400",
      "uninit 1 at exit"}},
    // A region's set-up words go just before its data, once; a region the run
    // does not program gets none.
    {"RegionSetUpWordsGoJustBeforeTheirRegionsData",
     Family::Sylvex,
     SylvexLayout,
     [] {
       return std::vector{Binary(flows::kRegionAprom1, "APROM Bank1", Data(0x100), 0x40100, true),
                          Binary(flows::kRegionDataFlash, "Data Flash", Data(0x300))};
     },
     [](flows::ProgramOptions& o) {
       o.partialErase = true;
       o.verify = false;
       // The two Data Flash words keep the order they have here and are not sorted by address:
       // 4000c10c goes out before 4000c100. The LDROM word between them is dropped, since this run
       // has no LDROM image.
       o.regionSetUp = {{flows::kRegionDataFlash, 0x4000C10Cu, 0xA5C3E1F7u},
                        {flows::kRegionLdrom, 0x4000C200u, 7},
                        {flows::kRegionDataFlash, 0x4000C100u, 1}};
     },
     {"prepare", "load algorithm", "erase flash 40000-40800 by 800 at 0/c00",
      "erase Data Flash 400000-400400 by 200 at 800/c00", "show progress",
      "program APROM Bank1 40100+100 by 800 at 0/400", "write 4000c10c=a5c3e1f7", "write 4000c100=1",
      "program Data Flash 400000+300 by 200 at 100/400", "uninit 1 at exit"}},
    {"SylvexWithoutEraseStillLoadsTheAlgorithmAndProgramsWholeWords",
     Family::Sylvex,
     SylvexLayout,
     [] { return std::vector{Binary(flows::kRegionLdrom, "LDROM", Data(7))}; },
     [](flows::ProgramOptions& o) { o.erase = false; },
     {"prepare", "load algorithm", "show progress", "program LDROM 100000+8 by 800 at 0/7",
      "verify LDROM 100000+7 by 800 at 0/7 compare 100000+7", "uninit 1 at exit"}},
    {"TazrenWholeEraseProgramsInTheGroupsOrderAndLetsTheChipGo",
     Family::Tazren,
     [] { return GroupLayout(false); },
     [] {
       // The images are listed with APROM first, but the group programs CONFIG, then LDROM, then
       // APROM, and verifies each of these two regions right after writing it. CONFIG is read back
       // last. The total is 8 + 0x80 + 0x300 = 0x388.
       return std::vector{Binary(flows::kRegionAprom, "APROM", Data(0x300)),
                          Hex(flows::kRegionLdrom, "LDROM", {{0x100200, Data(0x80)}})};
     },
     [](flows::ProgramOptions& o) {
       o.config = Words(0xFFFFFF7Fu);
       // The offset moves the binary from 0 to 0x400. Its compare then starts inside the region,
       // which is why the step also names the buffer's own start, 0.
       o.offsets[flows::kRegionAprom] = 0x400;
       // This is the only row that sets batch, and the only one whose release step has a 1 as the
       // third reset number.
       o.batch = true;
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "show progress", "chip erase keep ffffffff",
      "show progress", "show progress", "program CONFIG 300000+8 by 200 at 0/388",
      "program LDROM 100200+80 by 200 at 8/388",
      "verify LDROM 100200+80 by 200 at 8/388 compare 100200+80 buffer from 100000",
      "program APROM 400+300 by 200 at 88/388", "verify APROM 400+300 by 200 at 88/388 compare 400+300 buffer from 0",
      "verify CONFIG 300000+8 by 200 at 380/388 compare 300000+8", "release uninit 1, clear 5000c01c, reset 5 4 1 0"}},
    {"TazrenPartialEraseRestoresConfig0AndReloadsWhenBit2Changes",
     Family::Tazren,
     [] {
       flows::ChipLayout l = GroupLayout(false);
       // Asks for a second load of the algorithm when bit 2 of CONFIG0 changes. The word chosen
       // below, 0xFFFFFFFB, has that bit clear, so the register write and the reload come right
       // after CONFIG0 is restored and before any other region is erased.
       l.record.reloadOnConfigBit2 = true;
       return l;
     },
     [] {
       return std::vector{Binary(flows::kRegionAprom, "APROM", Data(0x100)),
                          Binary(flows::kRegionLdrom, "LDROM", Data(0x100))};
     },
     [](flows::ProgramOptions& o) {
       // CONFIG is erased by a full page of 0x200 but counts as its 8 bytes, so the erase total is
       // 8 + 0x1000 + 0x6C00 = 0x7C08. The step text shows the restored word in memory order:
       // 0xFFFFFFFB appears as fbffffff.
       o.partialErase = true;
       o.config = Words(0xFFFFFFFBu);
       // APROM is erased from the offset on, 0x400 to 0x7000, so what lies below the offset is
       // left alone and the Data Flash above is not reached.
       o.offsets[flows::kRegionAprom] = 0x400;
       o.serialNumber = true;
       // The address right after the image, which fills 0x400 to 0x500. The serial number is
       // written once APROM has been compared, and before the final compare of CONFIG.
       o.serialAddress = 0x500;
       o.serialValue = 0xA1B2C3D4u;
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "load algorithm",
      "erase CONFIG 300000-300200 by 200 at 0/7c08", "words CONFIG 300000 fbffffff", "write 5000c01c=0 may fail",
      "load algorithm", "erase LDROM 100000-101000 by 200 at 8/7c08", "erase APROM 400-7000 by 200 at 1008/7c08",
      "show progress", "program CONFIG 300000+8 by 200 at 0/208", "program LDROM 100000+100 by 200 at 8/208",
      "verify LDROM 100000+100 by 200 at 8/208 compare 100000+100", "program APROM 400+100 by 200 at 108/208",
      "verify APROM 400+100 by 200 at 108/208 compare 400+100 buffer from 0", "serial 500=a1b2c3d4 by 200 word check",
      "verify CONFIG 300000+8 by 200 at 200/208 compare 300000+8", "release uninit 1, clear 5000c01c, reset 5 4 0 0"}},
    {"TazrenEraseOnlyStartsAtTheApromOffset",
     Family::Tazren,
     [] { return GroupLayout(false); },
     [] { return std::vector{Binary(flows::kRegionAprom, "APROM", {})}; },
     [](flows::ProgramOptions& o) {
       o.program = false;
       o.partialErase = true;
       // The erase covers 0x400 to 0x7000, a total of 0x6C00. The blank check still describes the
       // whole region of 0x7000 and only starts reading at 0x400, so the two totals differ on
       // purpose.
       o.offsets[flows::kRegionAprom] = 0x400;
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "load algorithm",
      "erase APROM 400-7000 by 200 at 0/6c00", "blank APROM 0+7000 from 400 by 200 at 0/7000",
      "release uninit 1, clear 5000c01c, reset 5 4 0 0"}},
    {"TazrenWithNothingChosenStillLetsTheChipGo",
     Family::Tazren,
     [] { return GroupLayout(false); },
     [] { return std::vector<RegionImage>{}; },
     [](flows::ProgramOptions& o) { o.erase = o.program = o.verify = false; },
     {"prepare", "family quiet watchdog", "family identify again", "load algorithm",
      "release uninit 1, clear 5000c01c, reset 5 4 0 0"}},
    {"AzkelorPartialEraseTracesEachRegionAndReloadsAfterTheSprom",
     Family::Azkelor,
     [] { return GroupLayout(true); },
     [] {
       // SPROM is listed first here yet planned after APROM, for both the erase and the program.
       // The erase total is 0x7000 + 0x200 + 8 = 0x7208. CONFIG goes last in this family's erase
       // order, where the Tazren row has it first.
       return std::vector{Binary(flows::kRegionSprom, "SPROM", Data(0x20)),
                          Binary(flows::kRegionAprom, "APROM", Data(0x100))};
     },
     [](flows::ProgramOptions& o) {
       o.partialErase = true;
       o.verify = false;
       // The word written straight after the CONFIG erase is not quite this one: bit 7 is set
       // again, so 0xFFFFFB7F is restored as 0xFFFFFBFF, shown as fffbffff. The CONFIG program
       // step then writes the chosen words.
       o.config = Words(0xFFFFFB7Fu);
       // A last byte of zero still counts as given, so the 0x20 bytes of SPROM data become a
       // program of the full 0x200. The algorithm has to be loaded again after that step, before
       // the serial number can be written.
       o.spromLastByte = 0x00;
       o.serialNumber = true;
       o.serialAddress = 0x10;
       o.serialValue = 1;
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "load algorithm",
      "erase APROM 0-7000 by 200 at 0/7208 traced", "erase SPROM 200000-200200 by 200 at 7000/7208 traced",
      "erase CONFIG 300000-300200 by 200 at 7200/7208 traced", "words CONFIG 300000 fffbffff", "show progress",
      "program CONFIG 300000+8 by 200 at 0/308", "program APROM 0+100 by 200 at 8/308",
      "program SPROM 200000+200 by 200 at 108/308", "load algorithm", "serial 10=1 by 200",
      "release uninit 4, clear 5000c01c, reset 5 4 0 0"}},
    {"AzkelorWholeEraseOnlyChecksConfigErasedToo",
     Family::Azkelor,
     [] { return GroupLayout(true); },
     [] {
       return std::vector{Binary(flows::kRegionAprom, "APROM", {}), Binary(flows::kRegionSprom, "SPROM", {})};
     },
     [](flows::ProgramOptions& o) {
       o.program = false;
       // With programming off the words themselves are not written. Choosing them adds a check
       // that the two CONFIG words are erased, which stands outside the progress total of 0x7000 +
       // 0x200 = 0x7200.
       o.config = Words(0xFFFFFB7Fu);
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "show progress", "chip erase keep ffffffff",
      "show progress", "erase SPROM 200000-200200 by 200 at 0/200 traced", "blank APROM 0+7000 from 0 by 200 at 0/7200",
      "blank SPROM 200000+200 from 200000 by 200 at 7000/7200", "blank CONFIG 300000 x2 by 200",
      "release uninit 4, clear 5000c01c, reset 5 4 0 0"}},
    // Without CONFIG chosen the whole-chip erase has the adapter write the
    // chip's own CONFIG0 back with the bits the group keeps clear.
    {"TazrenWholeEraseWithoutConfigWritesTheChipsConfig0Back",
     Family::Tazren,
     [] {
       flows::ChipLayout l = GroupLayout(false);
       // Bits 2, 8 and 10 are clear in this word. Tazren keeps bits 2 and 10 clear and sets bit 8
       // again, so the erase step must carry 0xFFFFFBFB.
       l.config[0] = 0xFFFFFAFBu;
       return l;
     },
     [] { return std::vector{Binary(flows::kRegionAprom, "APROM", Data(0x100))}; },
     [](flows::ProgramOptions& o) {
       o.verify = false;
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "show progress", "chip erase keep fffffbfb",
      "show progress", "show progress", "program APROM 0+100 by 200 at 0/100",
      "release uninit 1, clear 5000c01c, reset 5 4 0 0"}},
    {"AzkelorWholeEraseWithoutConfigWritesTheChipsConfig0Back",
     Family::Azkelor,
     [] {
       flows::ChipLayout l = GroupLayout(true);
       // The same word as in the Tazren case, but here only bit 10 stays clear; bits 2 and 8 are
       // set, which gives 0xFFFFFBFF.
       l.config[0] = 0xFFFFFAFBu;
       return l;
     },
     [] { return std::vector{Binary(flows::kRegionAprom, "APROM", Data(0x100))}; },
     [](flows::ProgramOptions& o) {
       o.verify = false;
       o.algorithmPage = 0x200;
     },
     {"prepare", "family quiet watchdog", "family identify again", "show progress", "chip erase keep fffffbff",
      "show progress", "show progress", "program APROM 0+100 by 200 at 0/100",
      "release uninit 4, clear 5000c01c, reset 5 4 0 0"}},
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, MakeTheSteps) {
  const PlanCase& c = GetParam();
  flows::ProgramOptions o;
  c.options(o);
  const flows::ProgramPlan plan = flows::PlanProgram(Describe(c.family), c.layout(), c.images(), o);
  // The whole list is compared, so an extra, missing or moved step fails the case as much as a
  // wrong number does.
  EXPECT_EQ(flows::DescribePlan(plan), c.steps);
}

// The names become part of the test names, so each has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Families, Plans, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The bytes the plan programs and compares are the image's, erased bytes only
// where a word is filled up; CONFIG gets the family's number of words, and they
// are read back.
TEST(Plan, PiecesCarryTheImagesBytes) {
  flows::ProgramOptions o;
  o.erase = false;
  // Four words are given but the layout's CONFIG is 8 bytes, so only the first two may reach the
  // chip. Their bytes are all different, which makes the little-endian order visible.
  o.config = std::array<uint32_t, 4>{0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  const auto data = Data(6, 3);
  // The six bytes start two bytes into a word, at 0x100102. The program has to begin at 0x100100
  // with two erased bytes in front, which makes eight bytes; the compare keeps the odd start and
  // the six real bytes.
  const flows::ProgramPlan plan = flows::PlanProgram(Describe(Family::Tazren), GroupLayout(false),
                                                     {Hex(flows::kRegionLdrom, "LDROM", {{0x100102, data}})}, o);
  std::vector<flows::step::Program> programs;
  // These point into plan.steps, so the plan has to outlive them and must not be changed
  // meanwhile.
  std::vector<const flows::step::Verify*> verifies;
  for (const flows::Step& s : plan.steps) {
    if (const auto* p = std::get_if<flows::step::Program>(&s)) programs.push_back(*p);
    if (const auto* v = std::get_if<flows::step::Verify>(&s)) verifies.push_back(v);
  }
  // An assertion and not an expectation, since the lines below index both entries.
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].bytes, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
  EXPECT_EQ(programs[1].address, 0x100100u);
  std::vector<uint8_t> word = {0xFF, 0xFF};
  word.insert(word.end(), data.begin(), data.end());
  EXPECT_EQ(programs[1].bytes, word);
  // The LDROM compare, then the CONFIG words read back as they were written.
  ASSERT_EQ(verifies.size(), 2u);
  EXPECT_EQ(verifies[0]->expected, (std::vector<ImageSegment>{{0x100102, data}}));
  EXPECT_EQ(verifies[1]->expected, (std::vector<ImageSegment>{{0x300000, programs[0].bytes}}));
}

// With a page map the compare holds the image's bytes of the pages with data,
// whether every page has some or erased pages are left out between them; the
// program pieces hold the same bytes.
TEST(Plan, PageMapComparesTheBytesOfPagesWithData) {
  // Placed at 0x800, the blank stretch covers the page from 0x1000 to 0x1800, and the remaining
  // 0x806 bytes start at 0x1800.
  auto withGap = Data(0x1806);
  std::fill(withGap.begin() + 0x800, withGap.begin() + 0x1000, 0xFF);
  auto tail = std::vector<uint8_t>(withGap.begin() + 0x1000, withGap.end());
  // Each row gives an image and the address and bytes the compare must hold. The program pieces
  // are derived from the same list further down, so a row needs no second expectation.
  const struct {
    const char* name;
    RegionImage image;
    std::vector<ImageSegment> compared;
  } cases[] = {
      {"every page", Binary(flows::kRegionAprom, "APROM", Data(0x1806), 0x800, true), {{0x800, Data(0x1806)}}},
      {"two segments",
       Hex(flows::kRegionAprom, "APROM", {{0x1000, Data(0x100)}, {0x5000, Data(0x20, 7)}}, true),
       {{0x1000, Data(0x100)}, {0x5000, Data(0x20, 7)}}},
      {"erased page between",
       Binary(flows::kRegionAprom, "APROM", withGap, 0x800, true),
       {{0x800, std::vector<uint8_t>(withGap.begin(), withGap.begin() + 0x800)}, {0x1800, tail}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flows::ProgramOptions o;
    o.erase = false;
    const flows::ProgramPlan plan = flows::PlanProgram(Describe(Family::Sylvex), SylvexLayout(), {c.image}, o);
    std::vector<ImageSegment> programmed;
    // Stays null if the plan has no verify step, which the assertion after the loop catches before
    // the pointer is used. With several such steps the last one would win; these plans program a
    // single region.
    const flows::step::Verify* verify = nullptr;
    for (const flows::Step& s : plan.steps) {
      if (const auto* p = std::get_if<flows::step::Program>(&s)) programmed.push_back({p->address, p->bytes});
      if (const auto* v = std::get_if<flows::step::Verify>(&s)) verify = v;
    }
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->expected, c.compared);
    // Whole words: the pieces end on the image's last word, filled up with erased bytes.
    ASSERT_EQ(programmed.size(), c.compared.size());
    for (size_t i = 0; i < programmed.size(); ++i) {
      std::vector<uint8_t> bytes = c.compared[i].bytes;
      // Rounds the length up to a multiple of four: 0x1806 becomes 0x1808 and 0x806 becomes 0x808,
      // while 0x100 and 0x20 stay as they are.
      bytes.resize((bytes.size() + 3) & ~size_t(3), 0xFF);
      EXPECT_EQ(programmed[i], (ImageSegment{c.compared[i].address, bytes}));
    }
  }
}

// One input the planner must turn down, with the full text of the exception. Unlike in PlanCase,
// options may be empty here, and the test checks for that before calling it.
struct Refusal {
  const char* name;
  Family family;
  std::function<flows::ChipLayout()> layout;
  std::function<RegionImage()> image;
  std::function<void(flows::ProgramOptions&)> options;
  const char* text;
};

// Sizes are set one byte past the limit where an end is tested: 0x3F800 + 0x801 is 0x40001 against
// an APROM end of 0x40000, and in the group 0x400 + 0x6C01 is 0x7001 against 0x7000. The
// punctuation of the texts differs between regions and families and is part of what is checked.
const Refusal kRefusals[] = {
    {"HexStartOutsideApromNamesIt", Family::Sylvex, SylvexLayout,
     [] {
       // The first address after APROM. It belongs to APROM1 in this layout, but the image is for
       // APROM, so it is still out of range.
       return Hex(flows::kRegionAprom, "APROM", {{0x40000, Data(4)}});
     },
     nullptr, "The start address 0x00040000 of Hex file for APROM programming is out of range."},
    {"HexStartNamesTheBitsClearedToPlaceIt", Family::Sylvex, SylvexLayout,
     [] {
       RegionImage r = Hex(flows::kRegionAprom, "APROM", {{0x40000, Data(4)}});
       // The message puts these bits back, so that it names the address as the file had it:
       // 0x00040000 with 0x10000000 gives 0x10040000.
       r.clearedStartBits = 0x10000000u;
       return r;
     },
     nullptr, "The start address 0x10040000 of Hex file for APROM programming is out of range."},
    {"BinaryRunningPastApromExceeds", Family::Sylvex, SylvexLayout,
     [] { return Binary(flows::kRegionAprom, "APROM", Data(0x801), 0x3F800); }, nullptr,
     "The write address or size exceeds the range of APROM."},
    {"HexRunningPastApromExceeds", Family::Sylvex, SylvexLayout,
     [] {
       // Both segments start inside APROM, so the start address is not what is refused. The second
       // one ends at 0x40001, one byte too far, and gets the text about the range.
       return Hex(flows::kRegionAprom, "APROM", {{0x3F000, Data(0x10)}, {0x3FFF0, Data(0x11)}});
     },
     nullptr, "The write address or size exceeds the range of APROM."},
    {"DataFlashOutsideItExceeds", Family::Sylvex, SylvexLayout,
     [] {
       // For Sylvex a Data Flash start outside the region gets the general text without the
       // address; the group's case further down names the address.
       return Hex(flows::kRegionDataFlash, "Data Flash", {{0x500000, Data(4)}});
     },
     nullptr, "The write address or size exceeds the range of Data Flash!"},
    {"ConfigWordsNeedACONFIG", Family::Sylvex,
     [] {
       flows::ChipLayout l = SylvexLayout();
       // Takes CONFIG out of the layout, so the words chosen in the options have no region to go
       // to.
       std::erase_if(l.regions, [](const flows::RegionLayout& r) { return r.kind == flows::kRegionConfig; });
       return l;
     },
     [] { return Binary(flows::kRegionAprom, "APROM", Data(4)); },
     [](flows::ProgramOptions& o) { o.config = Words(0xFFFFFFFFu); }, "USB disconnected"},
    {"SpromTooLargeForItsLastByte", Family::Sylvex, SylvexLayout,
     [] { return Binary(flows::kRegionSprom, "SPROM", Data(0x801)); },
     [](flows::ProgramOptions& o) { o.spromLastByte = 0x12; }, "The write address or size exceeds the range of SPROM."},
    {"GroupImageNotLoaded", Family::Tazren, [] { return GroupLayout(false); },
     [] { return Binary(flows::kRegionAprom, "APROM", {}); }, nullptr, "Can not load APROM file!"},
    {"GroupDataFlashHexOutsideItNamesIt", Family::Tazren, [] { return GroupLayout(false); },
     [] {
       // The Data Flash covers 0x7000 to 0x8000, so this is the first address past its end.
       return Hex(flows::kRegionDataFlashInAprom, "Data Flash", {{0x8000, Data(4)}});
     },
     nullptr, "The start address 0x00008000 of Hex file for Data Flash programming is out of range!"},
    {"GroupApromPastTheOffsetExceeds", Family::Tazren, [] { return GroupLayout(false); },
     [] { return Binary(flows::kRegionAprom, "APROM", Data(0x6C01)); },
     [](flows::ProgramOptions& o) { o.offsets[flows::kRegionAprom] = 0x400; },
     "The write address or size exceeds the range of APROM."},
    {"GroupRegionTheChipLacks", Family::Tazren, [] { return GroupLayout(false); },
     [] { return Binary(flows::kRegionSprom, "SPROM", Data(4)); }, nullptr,
     "The write address or size exceeds the range of SPROM."},
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, ComeFromThePlanner) {
  const Refusal& c = GetParam();
  flows::ProgramOptions o;
  if (c.options) c.options(o);
  // Stays empty when nothing is thrown, so a plan that is wrongly accepted fails the comparison
  // below. An exception of another type is not caught here and fails the test by itself.
  std::string text;
  try {
    flows::PlanProgram(Describe(c.family), c.layout(), {c.image()}, o);
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Families, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

// The group places regions by the CONFIG words the operation leaves: a part
// its decoder does not know is refused before the chip is touched.
TEST(Plan, GroupPartThatDoesNotDecodeIsRefused) {
  flows::ChipLayout l = GroupLayout(false);
  l.productId = 0;
  l.partCode = 0;
  std::string text;
  try {
    // The description is used as the family gives it, not through Describe, which would take the
    // layout decoder away. No images are passed, so the refusal can only come from the part
    // itself.
    flows::PlanProgram(flows::TazrenGroupDescription(flows::TazrenFozrelGroup()), l, {}, flows::ProgramOptions{});
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_EQ(text, "Target flash is unknown.");
}

// Segments that touch or overlap become one; a later segment's bytes win.
TEST(Plan, SegmentsAreNormalised) {
  const auto n =
      flows::NormalizeSegments({{0x20, {1, 2}}, {0x10, {3, 4, 5, 6}}, {0x14, {7}}, {0x30, {}}, {0x21, {8, 9}}});
  // The segment at 0x10 ends at 0x14, where {7} begins, so the two join. At 0x21 the later {8, 9}
  // replaces the 2 and extends the run to 0x23. The empty segment at 0x30 disappears, and the
  // result is in address order.
  EXPECT_EQ(n, (std::vector<ImageSegment>{{0x10, {3, 4, 5, 6, 7}}, {0x20, {1, 8, 9}}}));
}

// An image written as given (an OTP area) leaves the images as its bytes: a
// HEX image's from its first address with erased bytes in its gaps, a binary's
// from its first byte; the other images stay, and a kind not there gives none.
TEST(Plan, ImageWrittenAsGivenLeavesTheImagesAsItsBytes) {
  struct Case {
    bool hex;
    std::vector<ImageSegment> segments;
    std::vector<uint8_t> bytes;
  };
  // In the first row the data ends at 0x310002 and goes on at 0x310004, so two erased bytes fill
  // the gap and the result is five bytes. The last row has an image without data: the result is an
  // empty vector, which is not the same as no value.
  const Case cases[] = {
      {true, {{0x310000, {1, 2}}, {0x310004, {3}}}, {1, 2, 0xFF, 0xFF, 3}},
      {false, {{0, {4, 5, 6}}}, {4, 5, 6}},
      {false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    RegionImage aprom, otp;
    aprom.kind = flows::kRegionAprom;
    aprom.segments = {{0, {9}}};
    otp.kind = flows::kRegionOtp;
    otp.hex = c.hex;
    otp.segments = c.segments;
    std::vector<RegionImage> images{aprom, otp};
    // Asking for a kind that is not in the list must leave the list alone; the size check after
    // the second call would show an image lost here.
    EXPECT_FALSE(flows::TakeImageBytes(images, flows::kRegionLdrom).has_value());
    EXPECT_EQ(flows::TakeImageBytes(images, flows::kRegionOtp), c.bytes);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].kind, flows::kRegionAprom);
  }
}

// One record of an Intel HEX file, as a line.
std::string HexRecord(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
  // The order of an Intel HEX record: data length, address high byte, address low byte, type. The
  // length is one byte, so the data must not exceed 255 bytes.
  std::vector<uint8_t> b{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address), type};
  b.insert(b.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
  // The checksum makes all bytes of the record add up to zero modulo 256. An end record holds 00
  // 00 00 01, so its checksum is FF and the line is :00000001FF.
  b.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  char h[4];
  for (uint8_t v : b) std::snprintf(h, sizeof h, "%02X", v), line += h;
  return line + "\n";
}

// A HEX file's data keeps its segments from the load to the plan: the gap
// between them is neither programmed nor compared.
TEST(Plan, HexFileSegmentsStayApart) {
  const ScopedTempDir folder("quillon-plan");
  const auto file = folder / "segments.hex";
  {
    // The inner block closes the stream, so the file is complete on disk before it is loaded.
    std::ofstream out(file);
    // Type 4 records give the upper 16 bits of the addresses that follow, so the second one moves
    // to 0x10000 and the third back to 0. The data for 0x100 thus comes last in the file, and the
    // segments still have to come out in address order.
    out << HexRecord(4, 0, {0x00, 0x00}) << HexRecord(0, 0x0000, {1, 2, 3, 4}) << HexRecord(4, 0, {0x00, 0x01})
        << HexRecord(0, 0x0000, {5, 6, 7, 8}) << HexRecord(4, 0, {0x00, 0x00}) << HexRecord(0, 0x0100, {9, 10})
        << HexRecord(1, 0, {});
  }
  CHexBinFile image;
  CString err;
  ASSERT_TRUE(image.Load(file.c_str(), &err)) << err.str();
  // The file can go at this point because the segments are taken from the loaded image.
  std::filesystem::remove(file);
  const auto segments = flows::SegmentsOf(image);
  EXPECT_EQ(segments, (std::vector<ImageSegment>{{0x0, {1, 2, 3, 4}}, {0x100, {9, 10}}, {0x10000, {5, 6, 7, 8}}}));

  flows::ProgramOptions o;
  o.erase = false;
  o.algorithmPage = 0x200;
  RegionImage r = Hex(flows::kRegionAprom, "APROM", segments);
  flows::ChipLayout l = GroupLayout(false);
  // The layout's APROM of 0x7000 could not hold the segment at 0x10000.
  l.regions[0].size = 0x20000;
  const auto steps = flows::DescribePlan(flows::PlanProgram(Describe(Family::Tazren), l, {r}, o));
  // The two bytes at 0x100 are programmed as a whole word, 100+4, but compared as 100+2. The
  // progress total of 0x10004 covers the gaps, though no step writes them.
  const std::vector<std::string> expected{"program APROM 0+4 by 200 at 0/10004",
                                          "program APROM 100+4 by 200 at 100/10004",
                                          "program APROM 10000+4 by 200 at 10000/10004",
                                          "verify APROM 0+10004 by 200 at 0/10004 compare 0+4,100+2,10000+4"};
  for (const std::string& line : expected) EXPECT_NE(std::find(steps.begin(), steps.end(), line), steps.end()) << line;
}

// Taking a loaded file's segments gives the same segments as copying them; the
// file keeps its bytes where they are not one run.
TEST(Plan, TakenSegmentsAreTheCopiedOnes) {
  const ScopedTempDir folder("quillon-plan");
  // The last field says whether the bytes are expected to leave the loaded file: true for one
  // unbroken run, false when there are two.
  const struct {
    const char* name;
    std::string text;
    bool taken;
  } files[] = {
      {"image.bin", std::string("\x01\x02\x03\x04\x05\xFF\x07", 7), true},
      {"one.hex", HexRecord(4, 0, {0x00, 0x02}) + HexRecord(0, 0x0010, {1, 2, 3, 4, 5}) + HexRecord(1, 0, {}), true},
      {"two.hex",
       HexRecord(4, 0, {0x00, 0x00}) + HexRecord(0, 0x0000, {1, 2, 3, 4}) + HexRecord(4, 0, {0x00, 0x01}) +
           HexRecord(0, 0x0000, {5, 6, 7, 8}) + HexRecord(1, 0, {}),
       false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const auto file = folder / f.name;
    // The temporary stream is closed at the end of this statement, before the file is loaded.
    // Binary mode keeps the bytes from being translated.
    std::ofstream(file, std::ios::binary) << f.text;
    // Two separate loads of one file, because taking the segments may empty the object and the
    // copied one is needed to compare with.
    CHexBinFile copied, taken;
    CString err;
    ASSERT_TRUE(copied.Load(file.c_str(), &err)) << err.str();
    ASSERT_TRUE(taken.Load(file.c_str(), &err)) << err.str();
    const auto segments = flows::SegmentsOf(copied);
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(flows::TakeSegments(taken), segments);
    EXPECT_EQ(taken.m_data.empty(), f.taken);
    // The checksum and length have to survive the taking, even when the data itself has been moved
    // out.
    EXPECT_EQ(taken.m_crc32, copied.m_crc32);
    EXPECT_EQ(taken.m_length, copied.m_length);
  }
}

// After the adapter's whole-chip erase a region it leaves, or one no one knows
// what it leaves of, goes page by page before it is written; one it wipes does
// not.
TEST(Plan, AWholeChipEraseIsFollowedByThePagesOfTheRegionsItMayLeave) {
  struct Case {
    const char* name;
    // Region kinds that the whole-chip erase is known to leave, and those for which the outcome is
    // not known. Both replace the family's own lists below, so the result does not depend on what
    // Sylvex has there.
    std::vector<int> leaves, unknown;
    bool spromErased;
  };
  for (const Case& c : {Case{"left", {flows::kRegionSprom}, {}, true}, Case{"unknown", {}, {flows::kRegionSprom}, true},
                        Case{"wiped", {}, {}, false}}) {
    SCOPED_TRACE(c.name);
    flows::FamilyDescription d = Describe(Family::Sylvex);
    d.program.chipEraseLeaves = c.leaves;
    d.program.chipEraseUnknown = c.unknown;
    flows::ProgramOptions o;
    o.erase = o.program = true;
    o.partialErase = false;
    RegionImage sprom = Hex(flows::kRegionSprom, "SPROM", {{0x200000, std::vector<uint8_t>(0x10, 0x5A)}});
    const flows::ProgramPlan plan = flows::PlanProgram(d, SylvexLayout(), {sprom}, o);
    bool chipErased = false, spromErased = false;
    for (const flows::Step& s : plan.steps) {
      // Steps are walked in plan order, so this flag is set by the time a correctly placed SPROM
      // erase is reached. That is what lets the check below prove the order and not just the
      // presence of both steps.
      chipErased |= std::holds_alternative<flows::step::ChipErase>(s);
      if (const auto* e = std::get_if<flows::step::Erase>(&s); e && e->kind == flows::kRegionSprom) {
        EXPECT_TRUE(chipErased) << "the SPROM pages go before the whole-chip erase";
        // The erase step lists page start addresses. The SPROM is one page of 0x800 in this
        // layout, so there is a single entry, although the image has only 0x10 bytes.
        EXPECT_EQ(e->pages, std::vector<uint32_t>{0x200000u});
        spromErased = true;
      }
    }
    EXPECT_TRUE(chipErased);
    EXPECT_EQ(spromErased, c.spromErased);
  }
}

// A compare alone: the images placed as a program places them, read back and
// compared; nothing erased or written, whatever the other flags say, and the
// chip not reset to run.
TEST(Plan, CompareOnlyReadsBackAndWritesNothing) {
  flows::ProgramOptions o;
  o.compareOnly = true;
  o.resetAfter = true;
  // Chosen CONFIG words and a reset conflict with a pure compare, as do erase and program, which
  // are on by default. Compare-only has to win over them all.
  o.config = std::array<uint32_t, 4>{0, 0, 0, 0};
  o.algorithmPage = 0x200;
  RegionImage r = Hex(flows::kRegionAprom, "APROM", {{0x0, {1, 2, 3, 4}}, {0x100, {9, 10}}});
  const flows::ProgramPlan plan = flows::PlanProgram(Describe(Family::Tazren), GroupLayout(false), {r}, o);
  const auto steps = flows::DescribePlan(plan);
  // The total is 0x102, the span from 0 to the end of the second segment, with nothing added for
  // CONFIG. The two-byte segment is compared as it is, not filled up to a word.
  EXPECT_NE(std::find(steps.begin(), steps.end(), "verify APROM 0+102 by 200 at 0/102 compare 0+4,100+2"), steps.end())
      << ::testing::PrintToString(steps);
  for (const flows::Step& s : plan.steps) {
    EXPECT_FALSE(std::holds_alternative<flows::step::Erase>(s));
    EXPECT_FALSE(std::holds_alternative<flows::step::ChipErase>(s));
    EXPECT_FALSE(std::holds_alternative<flows::step::Program>(s));
    EXPECT_FALSE(std::holds_alternative<flows::step::ChipReset>(s));
  }
}

// The voice chips program their window's queue one region at a time, in whole
// erase units (0x800 here, the algorithm's page 0x200): the bytes around a
// region inside them are kept and programmed back, the algorithm is started
// for each transfer, and a verify without programming checks the span erased.
struct VoiceCase {
  // A voice case holds one region job and its expected steps; the chip's erase unit, algorithm
  // page and RAM size are the same for all rows and are passed in by the test.
  const char* name;
  flows::VoiceRegionJob job;
  std::vector<std::string> steps;
};

flows::VoiceRegionJob Job(const char* name, bool erase, bool program, bool verify, uint32_t base, uint32_t size,
                          uint32_t areaSize = 0) {
  // The data is made exactly as long as the region. An area size of 0 means that the erase follows
  // the job's own span; the APROM rows give one.
  return {name, erase, program, verify, base, size, Data(size), areaSize};
}

// The kept spans follow from the erase unit. The Voice region at 0x8234 with 0x123 bytes ends at
// 0x8357, so 0x234 bytes before it and 0x8800 - 0x8357 = 0x4A9 after it are saved first. With an
// area size the erase starts at 0 and reaches the larger of area and region end: 0x1000 + 0x1000
// gives 0x2000, more than 0x1800.
const VoiceCase kVoiceCases[] = {
    {"AlignedApromErasesTheWholeArea",
     Job("APROM", true, true, true, 0, 0x1800, 0x8000),
     {"load algorithm", "erase APROM 0-8000 by 800 at 0/8000", "program APROM 0+1800 by 200 at 0/1800 with kept",
      "verify APROM 0+1800 by 200 at 0/1800 compare 0+1800 with kept"}},
    {"ApromAreaReachesAtLeastToTheRegionsEnd",
     Job("APROM", true, true, false, 0x1000, 0x1000, 0x1800),
     {"load algorithm", "erase APROM 0-2000 by 800 at 0/2000", "program APROM 1000+1000 by 200 at 0/1000 with kept"}},
    {"ExternalRangeKeepsTheBytesAroundIt",
     Job("Voice", true, true, true, 0x8234, 0x123),
     {"load algorithm", "keep Voice 8000+234 by 200", "keep Voice 8357+4a9 by 200",
      "erase Voice 8000-8800 by 800 at 0/800", "program Voice 8000+800 by 200 at 0/800 with kept",
      "verify Voice 8000+800 by 200 at 0/800 compare 8000+800 with kept"}},
    {"ConfigErasesItsWords",
     Job("Config", true, true, true, 0x300000, 20),
     {"load algorithm", "keep Config 300014+7ec by 200", "erase Config 300000-300800 by 800 at 0/14",
      "program Config 300000+800 by 200 at 0/800 with kept",
      "verify Config 300000+800 by 200 at 0/800 compare 300000+800 with kept"}},
    {"SerialNumberWithoutEraseKeepsItsUnit",
     Job("SerialNumber", false, true, false, 0xF000, 4),
     {"load algorithm", "keep SerialNumber f004+7fc by 200",
      "program SerialNumber f000+800 by 200 at 0/800 with kept"}},
    {"VerifyAloneChecksTheSpanErased",
     Job("Voice", false, false, true, 0x2010, 0x10),
     {"load algorithm", "blank Voice 2000+800 from 2000 by 200 at 0/800"}},
    {"EraseAndVerifyWithoutProgramming",
     Job("APROM", true, false, true, 0x800, 0x800, 0x2000),
     {"load algorithm", "erase APROM 0-2000 by 800 at 0/2000", "blank APROM 800+800 from 800 by 200 at 0/800"}},
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

class VoicePlans : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(VoicePlans, MakeTheSteps) {
  const VoiceCase& c = GetParam();
  // The last three arguments are the erase unit, the algorithm's page and the RAM size; the RAM
  // size has to come back in the plan's layout.
  const flows::ProgramPlan plan = flows::PlanVoiceRegion(flows::VoiceDescription(), c.job, 0x800, 0x200, 0x1000);
  EXPECT_EQ(flows::DescribePlan(plan), c.steps);
  EXPECT_EQ(plan.layout.ramSize, 0x1000u);
}

INSTANTIATE_TEST_SUITE_P(Voice, VoicePlans, ::testing::ValuesIn(kVoiceCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The program step carries the region's bytes between erased ones where the
// span is not the region's; what the chip held there is put back at run time.
TEST(Plan, VoiceRegionBytesStandBetweenErasedOnes) {
  // The region starts 0x10 bytes into the erase unit at 0x8000 and is 0x20 bytes long, so erased
  // bytes are needed on both sides of it.
  flows::VoiceRegionJob job = Job("Voice", true, true, true, 0x8010, 0x20);
  job.bytes.resize(0x40, 0x11);  // bytes past the region's size are not its
  const flows::ProgramPlan plan = flows::PlanVoiceRegion(flows::VoiceDescription(), job, 0x800, 0x200, 0x1000);
  const flows::step::Program* program = nullptr;
  for (const flows::Step& s : plan.steps)
    if (const auto* p = std::get_if<flows::step::Program>(&s)) program = p;
  ASSERT_NE(program, nullptr);
  std::vector<uint8_t> expected(0x800, 0xFF);
  // Only the first 0x20 bytes are copied. If the planner used all 0x40 of them, the extra 0x11
  // bytes would overwrite erased ones and the comparison would fail.
  std::copy(job.bytes.begin(), job.bytes.begin() + 0x20, expected.begin() + 0x10);
  EXPECT_EQ(program->bytes, expected);
  // The flag marks the step whose surrounding bytes are to be replaced by the kept ones; without
  // it the erased filling would be what the chip is left with.
  EXPECT_TRUE(program->keep);
}

}  // namespace
}  // namespace quillon::test
