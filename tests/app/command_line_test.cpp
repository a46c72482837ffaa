/*
 * Checks how a command line becomes a CMyCommandLineInfo and how a chip name becomes a series
 * index. The command line tests go through Parse, which builds an argument vector and hands it to
 * ParseCommandLine, then compare the fields left in the result, m_error included. The ChipNames
 * tests call ResolveChipText directly and take -1 as "no such series". The usage tests tie the two
 * together: names cut out of UsageText must resolve to series that have a window.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chip_names.hpp"
#include "catalogue/chooser_models.hpp"
#include "catalogue/series.hpp"
#include "catalogue/series_names.hpp"

namespace {

// The result outlives args, whose strings are gone once this returns, so nothing in it may point
// into argv.
CMyCommandLineInfo Parse(std::vector<std::string> args) {
  // Inserting has to come before the pointers are collected: it moves the strings, and data() of a
  // moved short string would no longer be valid.
  args.insert(args.begin(), "quillon");
  std::vector<char*> argv;
  // No null pointer closes the array, so the parser must stop at argc.
  for (std::string& a : args) argv.push_back(a.data());
  CMyCommandLineInfo info;
  ParseCommandLine(info, static_cast<int>(argv.size()), argv.data());
  return info;
}

struct PageCase {
  const char* arg;
  int pageSize;  // 0: refused
};

// A missing, zero or non-numeric size falls back to 512, and other sizes round up: 513 and 1000
// both give 1024. Extra equals signs before the digits are skipped and reading ends at the first
// non-digit, so "==2048=7" gives 2048. 16777216 is the largest size accepted; one more is refused,
// as is a negative number or one too long for an integer.
TEST(CommandLine, ChecksumPageSizes) {
  const PageCase cases[] = {
      {"-checksum", 512},
      {"-checksum=4096", 4096},
      {"-checksum=1000", 1024},
      {"-checksum=0", 512},
      {"-checksum4096", 4096},
      {"-checksum==2048=7", 2048},
      {"-checksum=abc", 512},
      {"-checksum=513", 1024},
      {"-checksum_p4096", 4096},
      {"-checksum_p512", 512},
      {"-checksum=16777216", 16777216},
      {"-checksum=-5", 0},
      {"-checksum=16777217", 0},
      {"-checksum=99999999999999999999", 0},
      {"/checksum=2048", 2048},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.arg);
    const CMyCommandLineInfo info = Parse({c.arg, "in.hex", "out.bin"});
    EXPECT_TRUE(info.m_checksum);
    EXPECT_FALSE(info.m_runInterface);
    EXPECT_EQ(info.m_checksumPageSize, c.pageSize);
    // A refused size still leaves m_checksum set, both files recorded and the interface off; only
    // the zero size and the error text tell it apart.
    EXPECT_EQ(info.m_error.empty(), c.pageSize != 0) << info.m_error;
    EXPECT_EQ(info.m_inputFile, "in.hex");
    EXPECT_EQ(info.m_outputFile, "out.bin");
  }
}

// Each name after the switch replaces the one before, so proj.icp ends up as the chip text and no
// project is opened. The order of arguments matters: the next test puts the project first.
TEST(CommandLine, ChipSwitchTakesEveryFollowingName) {
  const CMyCommandLineInfo info = Parse({"-chip", "Vizmar", "proj.icp"});
  EXPECT_TRUE(info.m_chipGiven);
  EXPECT_EQ(info.m_chipText, "proj.icp");
  EXPECT_FALSE(info.m_projectGiven);
  EXPECT_FALSE(info.m_skip);
  EXPECT_TRUE(info.m_runInterface);
}

TEST(CommandLine, ProjectThenChip) {
  const CMyCommandLineInfo info = Parse({"proj.icp", "-chip", "Vizmar"});
  EXPECT_TRUE(info.m_projectGiven);
  EXPECT_EQ(info.m_projectPath, "proj.icp");
  // No skip switch was given; the project followed by a chip sets this.
  EXPECT_TRUE(info.m_skip);
  EXPECT_EQ(info.m_chipText, "Vizmar");
  EXPECT_EQ(ResolveChipText(info.m_chipText), 7);
}

// A dash always marks a switch, even an unknown one, which is then not taken as a path. A slash
// marks a switch only when a known name follows in the right case: "/help" is one, while "/HELP"
// and "/checksums/a.icp" become project paths. Adding -skip to -help turns the interface back on.
TEST(CommandLine, SwitchesAndPaths) {
  struct Case {
    std::vector<std::string> args;
    bool help, runInterface, projectGiven;
    std::string project;
  } cases[] = {
      {{"-help", "-skip"}, true, true, false, ""},
      {{"-help"}, true, false, false, ""},
      {{"/help"}, true, false, false, ""},
      {{"-HELP"}, false, true, false, ""},
      {{"/home/user/a.icp"}, false, true, true, "/home/user/a.icp"},
      {{"/HELP"}, false, true, true, "/HELP"},
      {{"/checksums/a.icp"}, false, true, true, "/checksums/a.icp"},
      {{"-frobnicate", "x.icp"}, false, true, true, "x.icp"},
      {{"-update_icon"}, false, false, false, ""},
      {{"-version", "-lang", "en"}, false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const CMyCommandLineInfo info = Parse(c.args);
    EXPECT_EQ(info.m_help, c.help);
    EXPECT_EQ(info.m_runInterface, c.runInterface);
    EXPECT_EQ(info.m_projectGiven, c.projectGiven);
    EXPECT_EQ(info.m_projectPath, c.project);
  }
}

TEST(CommandLine, UnknownSwitchesAreRefusedByName) {
  for (const char* arg : {"--foo", "-frobnicate", "-HELP", "/foo", "/HELP"}) {
    SCOPED_TRACE(arg);
    // The message repeats the argument with its prefix as typed, one dash, two or a slash.
    EXPECT_EQ(Parse({arg}).m_error, std::string("unknown switch ") + arg + "; see --help");
  }
  // Switches the program knows, their values, and paths are no error.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/skip", "/chip", "Sylvex"},
                                             {"-lang", "en"},
                                             {"/tmp"},
                                             {"/home/user/a.icp"},
                                             {"/checksum_p512", "/in.bin", "/out.bin"},
                                             {"--version"}}) {
    SCOPED_TRACE(args.front());
    EXPECT_TRUE(Parse(args).m_error.empty()) << Parse(args).m_error;
  }
}

TEST(CommandLine, TheUsageExplainsEverySwitch) {
  const std::string usage = UsageText("quillon");
  // The newline and two spaces put in front make a name count only where it starts a usage line,
  // not where other text mentions it.
  for (const char* name :
       {"/help", "/version", "/chip <series>", "/skip", "/lang <language>", "/checksum_pN", "/128krom", "/update_icon"})
    EXPECT_NE(usage.find(std::string("\n  ") + name), std::string::npos) << name << "\n" << usage;
}

// After an image switch, plain paths are input and output files, not a project. The third raises
// the count to 3 but displaces neither stored name.
TEST(CommandLine, FileParametersCountButOnlyTwoAreKept) {
  const CMyCommandLineInfo info = Parse({"-128krom", "/abs/in.bin", "out.bin", "third"});
  EXPECT_TRUE(info.m_image128k);
  EXPECT_EQ(info.m_inputFile, "/abs/in.bin");
  EXPECT_EQ(info.m_outputFile, "out.bin");
  EXPECT_EQ(info.m_fileCount, 3);
  EXPECT_FALSE(info.m_projectGiven);
}

TEST(CommandLine, LanguageKeepsTheLastName) {
  const CMyCommandLineInfo info = Parse({"-lang", "zh", "en"});
  EXPECT_TRUE(info.m_langGiven);
  EXPECT_EQ(info.m_langText, "en");
}

// The text must begin with a whole series name and may run on after it: "VIZMAR123" gives 7, but
// "Viz" is too short and gives -1.
TEST(ChipNames, PrefixesIgnoringCase) {
  const std::pair<const char*, int> cases[] = {
      {"vizmar", 7},    {"VIZMAR123", 7}, {"Vizolrat_x", 5}, {"Pyzrel", 23}, {"xezvol", 23},  {"Ryxvol", 0},
      {"Kolzeran", 69}, {"Oxvira", 88},   {"Viz", -1},       {"", -1},       {"Unknown", -1}, {"Wyxlan2", 2},
  };
  for (const auto& [text, series] : cases) EXPECT_EQ(ResolveChipText(text), series) << text;
}

TEST(ChipNames, SeriesAsTheChooserListsThemAndFamilies) {
  const std::pair<const char*, int> cases[] = {
      {"Tazren", 2},   {"ZELVIX", 89},        {"zelvix", 89},       {"Exzolt", 22}, {"Lozrin", 29},
      {"Nezvar", 61},  {"Crozen", 67},        {"wiltrax", 76},      {"Orzmel", 92}, {"Sezmir", 1},
      {"Belvorn", 48}, {"Sylvex Series", 36}, {"Tazren_Fozrel", 2}, {"Quavex", 77}, {"Cazmir", 6},
  };
  for (const auto& [text, series] : cases) EXPECT_EQ(ResolveChipText(text), series) << text;
  // Every line of the chooser, as it lists it without " Series".
  for (const auto& e : quillon::catalogue::BuildSeriesChooserList(nullptr))
    EXPECT_EQ(ResolveChipText(quillon::catalogue::SeriesShortName(e.seriesIndex)), e.seriesIndex) << e.name;
}

// A catalogue part number names its part's series, whatever its letter case.
TEST(ChipNames, APartNumberNamesItsSeries) {
  // The last row drops the final letter of a valid part number and must not resolve.
  const std::pair<const char*, int> cases[] = {
      {"ERZ295FD2AE", 10}, {"erz295fd2ae", 10}, {"TXM3460AE", 18}, {"URZ2852AE", 3}, {"ERZ295FD2A", -1},
  };
  for (const auto& [text, series] : cases) EXPECT_EQ(ResolveChipText(text), series) << text;
}

TEST(CommandLine, UnknownChipIsRefusedWithTheNames) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/chip", "Nosuch"}, {"/skip", "/chip", "Sylvx"}, {"-chip", "Vizmar", "proj.icp"}, {"/chip"}}) {
    SCOPED_TRACE(args.back());
    const CMyCommandLineInfo info = Parse(args);
    ASSERT_FALSE(info.m_error.empty());
    // A bare switch has no name to quote, yet its error must still list the known series.
    if (args.back() != "/chip") {
      EXPECT_NE(info.m_error.find("no chip series is called \"" + args.back() + "\""), std::string::npos)
          << info.m_error;
    }
    for (const char* name : {"Sylvex", "Tazren", "Azkelor", "Zelvix", "Lorzevin/Mavrizol"})
      EXPECT_NE(info.m_error.find(name), std::string::npos) << name << "\n" << info.m_error;
  }
  // Known names, and a chip switch the tools make irrelevant, are no error.
  EXPECT_TRUE(Parse({"/chip", "tazren"}).m_error.empty());
  EXPECT_TRUE(Parse({"/chip", "Nosuch", "-help"}).m_error.empty());
}

TEST(CommandLine, ShortHelpFormsShowTheUsageAndOpenNoWindow) {
  for (const char* arg : {"-v", "/?", "-?", "-h", "--help"}) {
    SCOPED_TRACE(arg);
    const CMyCommandLineInfo info = Parse({arg});
    EXPECT_TRUE(info.m_help);
    EXPECT_FALSE(info.m_runInterface);
    EXPECT_FALSE(info.m_projectGiven);
  }
}

// The usage offers series names; each opens the family window of the series
// it names.
TEST(CommandLine, UsageNamesOpenTheWindowsTheyName) {
  const std::string usage = UsageText("quillon");
  // If the opening text is absent, open is npos and the second search also yields npos, so both
  // can be computed before the assertions.
  const size_t open = usage.find("[/chip] <"), close = usage.find('>', open);
  ASSERT_NE(open, std::string::npos) << usage;
  ASSERT_NE(close, std::string::npos) << usage;
  // 9 is the length of "[/chip] <". The added bar ends the last name too, so the loop below
  // handles each name alike and stops when the list is empty.
  std::string list = usage.substr(open + 9, close - open - 9) + "|";
  int offered = 0;
  for (size_t bar = list.find('|'); bar != std::string::npos; bar = list.find('|')) {
    const std::string name = list.substr(0, bar);
    list.erase(0, bar + 1);
    SCOPED_TRACE(name);
    const int index = ResolveChipText(name);
    // Must stop the test here, since a -1 would go on to be used as a series index below.
    ASSERT_GE(index, 0);
    EXPECT_TRUE(HasFamilyWindow(index));
    // Resolving is not enough: the name must also occur in the name of the series it leads to.
    EXPECT_NE(std::string(quillon::catalogue::GetSeries(index)->name).find(name), std::string::npos);
    ++offered;
  }
  for (const char* name : {"|Sylvex|", "|Tazren|", "|Azkelor|"})
    EXPECT_NE(usage.find(name), std::string::npos) << usage;
  EXPECT_GE(offered, 3);
}

}  // namespace
