// The image reader and the build check refuse images that break the rules, each
// with its reason; a sound image reads back exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "drivers/axf_image.hpp"
#include "tests/drivers_axf/elf_writer.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using drivers::AxfImage;

// PrgCode (1), PrgData (2), bss (3), DevDscr (4); entries Init and ProgramPageEx.
ElfSpec GoodImage() {
  ElfSpec s;
  std::vector<uint8_t> code(64);
  for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i);
  s.sections = {{"PrgCode", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, code},
                {"PrgData", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 64, {1, 2, 3, 4, 5, 6, 7, 8}},
                {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 72, {}, 12},
                {"DevDscr", SHT_PROGBITS, SHF_ALLOC, 84, DeviceRecord(256)}};
  s.symbols = {{"Init", 1, 0x11}, {"ProgramPageEx", 1, 0x21}, {"Helper", 1, 0x31}, {"FlashDevice", 4, 84, STT_OBJECT}};
  return s;
}

// Test cases run as parallel processes: each writes files into a folder of its
// own, which goes when the process ends.
std::string Scratch(const std::string& name) {
  static const ScopedTempDir folder("quillon-axf");
  return (folder / (name + ".axf")).string();
}

std::string Write(const ElfSpec& spec, const std::string& name) {
  std::string path = Scratch(name);
  EXPECT_TRUE(WriteElf(path, spec));
  return path;
}

TEST(ImageReader, ReadsASoundImage) {
  AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(Write(GoodImage(), "good"), false, &error)) << error;
  EXPECT_EQ(image.GetSymbolOffset("Init"), 0x10u);  // the Thumb bit is not part of the offset
  EXPECT_EQ(image.GetSymbolOffset("ProgramPageEx"), 0x20u);
  EXPECT_EQ(image.GetSymbolOffset("Helper"), AxfImage::kNoSymbol);  // not a known entry
  EXPECT_EQ(image.GetSymbolOffset("ReadPageEx"), AxfImage::kNoSymbol);
  const auto& fd = image.GetFlashDevice();
  EXPECT_EQ(fd.devName, "Test device");
  EXPECT_EQ(fd.devAdr, 0x1000u);
  EXPECT_EQ(fd.szDev, 0x20000u);
  EXPECT_EQ(fd.szPage, 256u);
  EXPECT_EQ(fd.valEmpty, 0xFF);
  EXPECT_EQ(fd.toProg, 100u);
  EXPECT_EQ(fd.toErase, 200u);
  ASSERT_EQ(fd.sectors.size(), 1u);
  EXPECT_EQ(fd.sectors[0].szSector, 0x800u);
  uint32_t dscr = 0, code = 0, dataBss = 0;
  image.GetSectionSizes(&dscr, &code, &dataBss);
  EXPECT_EQ(dscr, 176u);
  EXPECT_EQ(code, 64u);
  EXPECT_EQ(dataBss, 20u);
  image.GetSectionSizes(nullptr, nullptr, nullptr);

  // The offline part: code, data, then bss as zeros, from offset 0; a longer
  // vector keeps its tail.
  std::vector<uint8_t> out(100, 0xEE);
  ASSERT_TRUE(image.BuildImage(&out));
  ASSERT_EQ(out.size(), 100u);
  EXPECT_EQ(out[63], 63);
  EXPECT_EQ(out[64], 1);
  EXPECT_EQ(out[71], 8);
  for (int i = 72; i < 84; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[84], 0xEE);
  std::vector<uint8_t> empty;
  ASSERT_TRUE(image.BuildImage(&empty));
  EXPECT_EQ(empty.size(), 84u);

  AxfImage all;
  ASSERT_TRUE(all.Load(Write(GoodImage(), "good_all"), true));
  EXPECT_EQ(all.GetSymbolOffset("Helper"), 0x30u);
}

struct BadCase {
  const char* name;
  void (*spoil)(ElfSpec&);
  const char* reason;
};

class BadImages : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadImages, AreRefusedWithTheirReason) {
  ElfSpec spec = GoodImage();
  GetParam().spoil(spec);
  AxfImage image;
  std::string error;
  EXPECT_FALSE(image.Load(Write(spec, GetParam().name), false, &error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetSymbolOffset("Init"), AxfImage::kNoSymbol);
  std::vector<uint8_t> out;
  EXPECT_FALSE(image.BuildImage(&out));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BadImages,
    ::testing::Values(
        BadCase{"NoCode", [](ElfSpec& s) { s.sections[0].name = "Code"; }, "no PrgCode"},
        BadCase{"NoDescription", [](ElfSpec& s) { s.sections[3].name = "Other"; }, "no DevDscr"},
        BadCase{"NoRecordSymbol", [](ElfSpec& s) { s.symbols.pop_back(); }, "without the FlashDevice symbol"},
        BadCase{"PageSizeZero", [](ElfSpec& s) { s.sections[3].data = DeviceRecord(0); }, "page size"},
        BadCase{"PageSizeOdd", [](ElfSpec& s) { s.sections[3].data = DeviceRecord(6); }, "page size"},
        BadCase{"RecordCutShort", [](ElfSpec& s) { s.sections[3].data = DeviceRecord(256, 100); }, "cut short"},
        BadCase{"RunTimeRelocations",
                [](ElfSpec& s) {
                  s.sections.push_back({".rel.dyn", SHT_REL, SHF_ALLOC, 0, std::vector<uint8_t>(8, 0), 0, 1});
                },
                "relocating"},
        BadCase{"DynamicLinking",
                [](ElfSpec& s) {
                  s.sections.push_back({".dynamic", SHT_DYNAMIC, SHF_ALLOC, 0, std::vector<uint8_t>(8, 0)});
                },
                "dynamic"},
        BadCase{"BigEndian", [](ElfSpec& s) { s.bigEndian = true; }, "little-endian"},
        BadCase{"OtherMachine", [](ElfSpec& s) { s.machine = EM_X86_64; }, "ARM"},
        BadCase{"EntryOutsideCode", [](ElfSpec& s) { s.symbols[0].value = 0x401; }, "outside PrgCode"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageReader, RefusesFilesThatAreNoImages) {
  AxfImage image;
  std::string error;
  EXPECT_FALSE(image.Load(testing::TempDir() + "/does-not-exist.axf", false, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  std::string text = Scratch("text");
  FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not an image\n", f);
  std::fclose(f);
  EXPECT_FALSE(image.Load(text, false, &error));
  EXPECT_NE(error.find("not an ELF"), std::string::npos);
  // A failed load empties an image that was loaded before.
  ASSERT_TRUE(image.Load(Write(GoodImage(), "good_again"), false));
  EXPECT_FALSE(image.Load(text, false));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetFlashDevice().szPage, 0u);
}

// The build-time check refuses what the runner could not place as it is.
struct CheckCase {
  const char* name;
  void (*spoil)(ElfSpec&);
  const char* flags;
};

class BuildCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(BuildCheck, RefusesTheImage) {
  auto checker = std::filesystem::path(QUILLON_BINARY_DIR) / "axf_check";
  if (!std::filesystem::exists(checker)) GTEST_SKIP() << "axf_check not built";
  ElfSpec good = GoodImage();
  std::string goodPath = Write(good, "check_good");
  ASSERT_EQ(std::system((checker.string() + " " + GetParam().flags + " " + goodPath + " 2>/dev/null").c_str()), 0);
  ElfSpec bad = GoodImage();
  GetParam().spoil(bad);
  std::string path = Write(bad, std::string("check_") + GetParam().name);
  EXPECT_NE(std::system((checker.string() + " " + GetParam().flags + " " + path + " 2>/dev/null").c_str()), 0);
}

// A relocation entry {offset, info} against symbol 1 (Init).
std::vector<uint8_t> Rel(uint32_t offset, uint32_t type) {
  std::vector<uint8_t> r(8);
  uint32_t info = (1u << 8) | type;
  for (int i = 0; i < 4; ++i) r[i] = uint8_t(offset >> (8 * i)), r[4 + i] = uint8_t(info >> (8 * i));
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BuildCheck,
    ::testing::Values(CheckCase{"KeptRelocations",
                                [](ElfSpec& s) {
                                  s.sections.push_back({".rel.PrgCode", SHT_REL, 0, 0, Rel(0x20, 2), 0, 1});
                                },
                                ""},
                      CheckCase{"AbsoluteReference",
                                [](ElfSpec& s) {
                                  s.sections.push_back({".rel.PrgCode", SHT_REL, 0, 0, Rel(0x20, 2), 0, 1});
                                },
                                "--linked"},
                      CheckCase{"GlobalOffsetTable",
                                [](ElfSpec& s) {
                                  s.sections.push_back({".got", SHT_PROGBITS, SHF_ALLOC, 0x200, {0, 0, 0, 1}});
                                },
                                ""},
                      CheckCase{"StrayLoadedSection",
                                [](ElfSpec& s) {
                                  s.sections.push_back({".rodata", SHT_PROGBITS, SHF_ALLOC, 0x300, {1, 2}});
                                },
                                ""},
                      CheckCase{"PageSizeZero", [](ElfSpec& s) { s.sections[3].data = DeviceRecord(0); }, ""},
                      CheckCase{"NoDescription", [](ElfSpec& s) { s.sections[3].name = "Other"; }, ""},
                      CheckCase{"LoopInstruction",
                                [](ElfSpec& s) {
                                  // DLS lr, r0 at 0x10, inside code marked by a $t mapping symbol.
                                  s.sections[0].data[0x10] = 0x40;
                                  s.sections[0].data[0x11] = 0xF0;
                                  s.sections[0].data[0x12] = 0x01;
                                  s.sections[0].data[0x13] = 0xE0;
                                  s.symbols.push_back({"$t", 1, 0x10, STT_NOTYPE, STB_LOCAL});
                                },
                                "--v8m-main"},
                      CheckCase{"FloatingPointInstruction",
                                [](ElfSpec& s) {
                                  // VADD.F32 s0, s0, s0 (coprocessor space).
                                  s.sections[0].data[0x10] = 0x30;
                                  s.sections[0].data[0x11] = 0xEE;
                                  s.sections[0].data[0x12] = 0x00;
                                  s.sections[0].data[0x13] = 0x0A;
                                  s.symbols.push_back({"$t", 1, 0x10, STT_NOTYPE, STB_LOCAL});
                                },
                                "--v8m-main"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
