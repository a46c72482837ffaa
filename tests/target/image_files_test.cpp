// Every image the program loads by its default names is built, reads back with
// the runner's reader and carries the entries its callers look up.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "drivers/axf_image.hpp"
#include "tests/target/image_bench.hpp"

using quillon::drivers::AxfImage;
using quillon::target_test::ImagePath;

namespace {

const std::vector<std::string> kFlashEntries = {"Init",          "UnInit",      "EraseChip",
                                                "EraseRange",    "EraseSector", "EraseSectorEx",
                                                "ProgramPageEx", "ReadPageEx",  "Verify"};
const std::vector<std::string> kRandEntries = {"StartRand", "BusyLoop", "StoreRand", "PowMod"};

struct ImageCase {
  const char* file;
  std::vector<std::string> extra;  // entries beyond the common set
  uint32_t szPage;                 // 0: any
};

std::vector<ImageCase> Cases() {
  std::vector<ImageCase> v = {
      {"FlashAlgorithm_Zelvix.a", {}, 8192},
      {"FlashAlgorithm_Ozlenar_NS.a", {}, 8192},
      {"FlashAlgorithm_Lyxen.a", {}, 512},
      {"RandAlgorithm_CoreM85.a", {}, 0},
      {"FlashAlgorithm_Wozrik.a", {"KeyCompare"}, 0},
      {"FlashAlgorithm_Yoxmer_SPIM.a", {"SPIM_ReadID", "SPIM_SetCommand", "GetFlashSize"}, 256},
      {"FlashAlgorithm_Fyndor_SPI.a", {"GetFlashSize", "GetErasePageSize", "ProgramPage", "ReadPage"}, 256},
      {"FlashAlgorithm_Klozar_ROM.a", {"GetFlashSize", "GetErasePageSize", "ProgramPage", "ReadPage"}, 0},
  };
  for (const char* f :
       {"FlashAlgorithm_Sylvex.a", "FlashAlgorithm_Azkelor.a", "FlashAlgorithm_Jozrek.a", "FlashAlgorithm_Krivax.a",
        "FlashAlgorithm_Krivax_NS.a", "FlashAlgorithm_Drazmir.a", "FlashAlgorithm_TavrelM0.a",
        "FlashAlgorithm_Hozmar.a", "FlashAlgorithm_Ixtral.a", "FlashAlgorithm_Novrix.a", "FlashAlgorithm_Pravex.a",
        "FlashAlgorithm_Rozvek.a", "FlashAlgorithm_TavrelM4.a", "FlashAlgorithm_Yoxmer.a",
        "FlashAlgorithm_Yoxmer_SPIx.a", "FlashAlgorithm_Oxvira_SPI.a", "FlashAlgorithm_TavrelM23.a"})
    v.push_back({f, {}, 0});
  for (const char* f :
       {"RandAlgorithm_M4.a", "RandAlgorithm_TavrelM23.a", "RandAlgorithm_TavrelM23_NS.a", "RandAlgorithm_TavrelM33.a",
        "RandAlgorithm_TavrelM4.a", "RandAlgorithm_TavrelM55.a", "RandAlgorithm_Wozrik.a", "RandAlgorithm_CoreM23.a"})
    v.push_back({f, {}, 0});
  return v;
}

class ImageFiles : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageFiles, LoadsWithItsEntriesAndRecord) {
  const ImageCase& c = GetParam();
  auto path = ImagePath(c.file);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "target images not built (no ARM cross compiler)";
  AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(path, false, &error)) << error;
  bool rand = std::string(c.file).rfind("RandAlgorithm", 0) == 0;
  for (const auto& e : rand ? kRandEntries : kFlashEntries) EXPECT_TRUE(image.FindKnownSymbol(e.c_str())) << e;
  for (const auto& e : c.extra) EXPECT_TRUE(image.FindKnownSymbol(e.c_str())) << e;
  for (const auto& e : rand ? kFlashEntries : kRandEntries) EXPECT_FALSE(image.FindKnownSymbol(e.c_str())) << e;

  const auto& fd = image.GetFlashDevice();
  EXPECT_NE(fd.szPage, 0u);
  EXPECT_EQ(fd.szPage % 4, 0u);
  if (c.szPage) {
    EXPECT_EQ(fd.szPage, c.szPage);
  }
  if (!rand) {
    EXPECT_GT(fd.toProg, 0u);
    EXPECT_GT(fd.toErase, 0u);
    ASSERT_FALSE(fd.sectors.empty());
    EXPECT_NE(fd.sectors[0].szSector, 0u);
  }
  // Entries are halfword-aligned offsets inside the code.
  for (const auto& e : AxfImage::KnownEntryNames()) {
    uint32_t off = image.GetSymbolOffset(e.c_str());
    if (off == AxfImage::kNoSymbol) continue;
    EXPECT_EQ(off % 2, 0u) << e;
    EXPECT_LT(off, image.Code().size()) << e;
  }
  // The image keeps its state in PrgData, reached through the static base.
  EXPECT_FALSE(image.Data().empty());

  uint32_t dscr = 0, code = 0, dataBss = 0;
  image.GetSectionSizes(&dscr, &code, &dataBss);
  EXPECT_GT(dscr, 0u);
  EXPECT_EQ(code, image.Code().size());
  EXPECT_EQ(dataBss, image.Data().size() + image.BssSize());
}

INSTANTIATE_TEST_SUITE_P(All, ImageFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ImageCase>& i) {
                           std::string n = i.param.file;
                           n = n.substr(0, n.size() - 2);
                           return n;
                         });

// The build check passes every built image (it already ran at build time; this
// keeps it honest about the files that actually landed).
TEST(ImageFilesCheck, EveryBuiltImagePassesTheImageCheck) {
  auto checker = std::filesystem::path(QUILLON_BINARY_DIR) / "axf_check";
  if (!std::filesystem::exists(checker) || !std::filesystem::exists(ImagePath("FlashAlgorithm_Zelvix.a")))
    GTEST_SKIP() << "target images not built";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUILLON_BINARY_DIR)) {
    auto name = entry.path().filename().string();
    if (entry.path().extension() != ".a" ||
        (name.rfind("FlashAlgorithm_", 0) != 0 && name.rfind("RandAlgorithm_", 0) != 0))
      continue;
    std::string cmd = checker.string() + " '" + entry.path().string() + "'";
    bool v8 = name.find("M55") != std::string::npos || name.find("M85") != std::string::npos ||
              name.find("Zelvix") != std::string::npos || name.find("Yoxmer") != std::string::npos;
    if (v8) cmd += " --v8m-main";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    ++count;
  }
  EXPECT_GT(count, 0);
}

// The check refuses an image built for an architecture that a core of the chips
// it is meant for does not run, and takes one that every such core runs.
TEST(ImageFilesCheck, ImageForACoreItsChipsDoNotHaveIsRefused) {
  auto checker = std::filesystem::path(QUILLON_BINARY_DIR) / "axf_check";
  if (!std::filesystem::exists(checker) || !std::filesystem::exists(ImagePath("FlashAlgorithm_Zelvix.a")))
    GTEST_SKIP() << "target images not built";
  struct Row {
    const char* image;
    const char* cores;
    bool accepted;
  };
  const Row rows[] = {
      {"FlashAlgorithm_TavrelM4.a", "m4", true},    {"FlashAlgorithm_TavrelM4.a", "m7", true},
      {"FlashAlgorithm_TavrelM4.a", "m0", false},   {"FlashAlgorithm_TavrelM4.a", "m23", false},
      {"FlashAlgorithm_Fexmar.a", "m0", true},      {"FlashAlgorithm_Fexmar.a", "m0plus,m23,m4,m33", true},
      {"FlashAlgorithm_Jozrek.a", "m23,m33", true}, {"FlashAlgorithm_Jozrek.a", "m4", false},
      {"FlashAlgorithm_Jozrek.a", "m0", false},     {"FlashAlgorithm_Novrix.a", "m33", true},
      {"FlashAlgorithm_Novrix.a", "m23", false},    {"FlashAlgorithm_Zelvix.a", "m85,m55", true},
      {"FlashAlgorithm_Zelvix.a", "m4", false},     {"FlashAlgorithm_Quzane.a", "m0plus", false},
  };
  for (const Row& r : rows) {
    std::string cmd = checker.string() + " --cores " + r.cores + " '" + ImagePath(r.image).string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()) == 0, r.accepted) << r.image << " for " << r.cores;
  }
}

}  // namespace

namespace {

// Every image the default configuration names is built and loads.
TEST(ImageFilesCheck, EveryImageTheDefaultConfigurationNamesIsBuilt) {
  if (!std::filesystem::exists(ImagePath("FlashAlgorithm_Zelvix.a"))) GTEST_SKIP() << "target images not built";
  std::ifstream in(std::filesystem::path(QUILLON_SOURCE_DIR) / "config" / "ostrelICP-8017.lua");
  if (!in) GTEST_SKIP() << "no default configuration file";
  std::regex line(R"(^\s*\w+_algorithm\w*\s*=\s*\[==\[([^\]]+)\]==\])");
  std::set<std::string> names;
  for (std::string s; std::getline(in, s);) {
    std::smatch m;
    if (std::regex_search(s, m, line)) names.insert(m[1]);
  }
  EXPECT_GT(names.size(), 50u);
  for (const auto& n : names) {
    AxfImage image;
    std::string error;
    EXPECT_TRUE(image.Load(ImagePath(n), false, &error)) << n << ": " << error;
  }
}

}  // namespace

namespace {

// Every stand-in of the build's image table, as the table lists it (file, the core
// it is built for, the cores of its family's chips): the build already ran the
// check with those cores; the check refuses the image for a core that does not run
// what it was built for, so a family whose chips have such a core cannot get it.
TEST(ImageFilesCheck, EachStandInIsCheckedAgainstItsFamilysCores) {
  auto checker = std::filesystem::path(QUILLON_BINARY_DIR) / "axf_check";
  if (!std::filesystem::exists(checker) || !std::filesystem::exists(ImagePath("FlashAlgorithm_Zelvix.a")))
    GTEST_SKIP() << "target images not built";
  std::ifstream in(std::filesystem::path(QUILLON_SOURCE_DIR) / "target" / "CMakeLists.txt");
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex entry(R"x("((?:Flash|Rand)Algorithm_\w+\.a);(m0|m4|m23|m33|v8m-main);[a-z0-9,]+(?:;\w+)?")x");
  // A core that does not run code built for each architecture.
  const std::map<std::string, std::string> foreign = {{"m4", "m0"}, {"m23", "m4"}, {"m33", "m23"}, {"v8m-main", "m4"}};
  int checked = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::string file = (*it)[1], built = (*it)[2];
    SCOPED_TRACE(file);
    const std::string image = " '" + ImagePath(file).string() + "' 2>/dev/null";
    if (auto f = foreign.find(built); f != foreign.end()) {
      EXPECT_NE(std::system((checker.string() + " --cores " + f->second + image).c_str()), 0) << f->second;
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
