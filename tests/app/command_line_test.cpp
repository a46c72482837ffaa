#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chip_names.hpp"

namespace {

CMyCommandLineInfo Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quillon");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CMyCommandLineInfo info;
    ParseCommandLine(info, static_cast<int>(argv.size()), argv.data());
    return info;
}

struct PageCase {
    const char* arg;
    int pageSize;  // 0: refused
};

TEST(CommandLine, ChecksumPageSizes) {
    const PageCase cases[] = {
        {"-checksum", 512},           {"-checksum=4096", 4096},    {"-checksum=1000", 1024},
        {"-checksum=0", 512},         {"-checksum4096", 4096},     {"-checksum==2048=7", 2048},
        {"-checksum=abc", 512},       {"-checksum=513", 1024},     {"-checksum_p4096", 4096},
        {"-checksum_p512", 512},      {"-checksum=16777216", 16777216},
        {"-checksum=-5", 0},          {"-checksum=16777217", 0},   {"-checksum=99999999999999999999", 0},
        {"/checksum=2048", 2048},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.arg);
        const CMyCommandLineInfo info = Parse({c.arg, "in.hex", "out.bin"});
        EXPECT_TRUE(info.m_checksum);
        EXPECT_FALSE(info.m_runInterface);
        EXPECT_EQ(info.m_checksumPageSize, c.pageSize);
        EXPECT_EQ(info.m_error.empty(), c.pageSize != 0) << info.m_error;
        EXPECT_EQ(info.m_inputFile, "in.hex");
        EXPECT_EQ(info.m_outputFile, "out.bin");
    }
}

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
    EXPECT_TRUE(info.m_skip);
    EXPECT_EQ(info.m_chipText, "Vizmar");
    EXPECT_EQ(ResolveChipText(info.m_chipText), 7);
}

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

TEST(ChipNames, PrefixesIgnoringCase) {
    const std::pair<const char*, int> cases[] = {
        {"vizmar", 7},     {"VIZMAR123", 7}, {"Vizolrat_x", 5}, {"Pyzrel", 23}, {"xezvol", 23},
        {"Ryxvol", 0},     {"Kolzeran", 69}, {"Oxvira", 88},    {"Viz", -1},    {"", -1},
        {"Unknown", -1},   {"Wyxlan2", 2},
    };
    for (const auto& [text, series] : cases) EXPECT_EQ(ResolveChipText(text), series) << text;
}

}  // namespace
