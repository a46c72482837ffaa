/*
 * Tests the start of outside programs by letting this test binary play the started program. The
 * fixture names this executable as the opener and puts a record path in the environment, which the
 * started copy inherits. The copy leaves its record there, and Await polls for it and parses it,
 * so a test can compare what was asked with what arrived.
 */
#include "platform/os/shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/os.hpp"
#include "tests/platform_os/test_support.hpp"

namespace quillon::os {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr const char* kRecordVar = "QUILLON_OS_TEST_RECORD";

// Started as a stand-in program (opener or outside tool), this test binary
// writes its working folder, its standard input and its arguments to the file
// named by kRecordVar and ends before any test runs.
const bool g_recordedAndExited = [] {
  // SetUp sets the variable only after this initialiser has run in the test process, so only
  // started copies go on to record and exit.
  const char* out = std::getenv(kRecordVar);
  if (!out) return false;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::stringstream args;
  // The kernel ends each argument with a zero byte, so empty arguments and those with spaces or
  // line breaks stay distinct.
  args << cmdline.rdbuf();
  std::error_code ec;
  const std::string tmp = std::string(out) + ".part";
  {
    std::ofstream rec(tmp, std::ios::binary);
    rec << fs::current_path(ec).string() << '\n'
        << fs::read_symlink("/proc/self/fd/0", ec).string() << '\n'
        << args.str();
  }
  // The record appears under its final name only when complete, because Await takes mere existence
  // as the sign to read.
  fs::rename(tmp, out, ec);
  std::_Exit(0);
  return true;
}();

struct Record {
  std::string folder, input;
  std::vector<std::string> argv;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record = dir.path() / "record.txt";
    ::setenv(kRecordVar, record.c_str(), 1);
    SetShellOpener(ExecutablePath());
  }
  void TearDown() override {
    ::unsetenv(kRecordVar);
    SetShellOpener({});
  }
  // The record of the started program, once it has written it.
  std::optional<Record> Await() {
    // Waits at most 500 * 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record, std::ios::binary);
    if (!in) return std::nullopt;
    Record r;
    std::getline(in, r.folder);
    std::getline(in, r.input);
    std::string arg;
    while (std::getline(in, arg, '\0')) r.argv.push_back(arg);
    // Without this, the next Await in the same test would return the old record.
    fs::remove(record);
    return r;
  }
  TempFolder dir;
  fs::path record;
};

TEST_F(ShellTest, OpensWebAddressesAsOneArgument) {
  for (const std::string url : {"https://example.com/download?a=1&b=$(id);x", "HTTP://example.com/'q'", "http://x"}) {
    // A result above 32 means the program was started; failures are reported through the kShell
    // codes.
    ASSERT_GT(ShellOpenUrl(url), 32) << url;
    auto r = Await();
    ASSERT_TRUE(r) << url;
    // The program's own name and the address: the shell characters neither split it nor ran
    // anything.
    ASSERT_EQ(r->argv.size(), 2u) << url;
    EXPECT_EQ(r->argv[1], url);
    EXPECT_EQ(r->input, "/dev/null");
  }
}

TEST_F(ShellTest, RefusesEveryOtherAddress) {
  for (const std::string url :
       {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "http://", "https:", "-http://x",
        " http://x", "http://a b", "http://x\n--help", "mailto:a@b.c", "httpx://a", "ms-settings:", "/usr/bin/xterm"}) {
    EXPECT_EQ(ShellOpenUrl(url), kShellNoAssociation) << url;
  }
  // Gives a wrongly started copy time to leave its record before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(record)) << "nothing may have been started";
}

TEST_F(ShellTest, OpensDocumentsByAbsolutePath) {
  EXPECT_EQ(ShellOpenDocument(dir.path() / "missing.pdf"), kShellFileNotFound);
  EXPECT_EQ(ShellOpenDocument({}), kShellFileNotFound);

  // A relative name that looks like an option reaches the opener as a path.
  std::ofstream(dir.path() / "-guide.pdf") << "pdf";
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const int rc = ShellOpenDocument("-guide.pdf");
  // Restored before the first assertion, which could return early and leave later tests in a
  // deleted folder.
  fs::current_path(before);
  ASSERT_GT(rc, 32);
  auto r = Await();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->argv.size(), 2u);
  // The absolute path begins with a slash, so the opener cannot take the leading dash for an
  // option.
  EXPECT_EQ(fs::path(r->argv[1]), dir.path() / "-guide.pdf");
}

TEST_F(ShellTest, StartsProgramsWithArgumentsVerbatimInTheirFolder) {
  const std::vector<std::string> args = {"/Caller", "Quillon", "/LocalVersion 8062", "; rm -rf ~", "$(id)", "`x`", ""};
  ASSERT_GT(ShellStartProgram(ExecutablePath(), args, dir.path()), 32);
  auto r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(fs::path(r->folder), dir.path());
  // Seven arguments and the program name make eight entries, the empty last one included.
  ASSERT_EQ(r->argv.size(), args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(r->argv[i + 1], args[i]);
}

TEST_F(ShellTest, ReportsWhyAProgramDidNotStart) {
  EXPECT_EQ(ShellStartProgram(dir.path() / "Tevlor", {}), kShellFileNotFound);
  EXPECT_EQ(ShellStartProgram({}, {}), kShellFileNotFound);
  // The program exists here, so the missing working folder gets a code of its own.
  EXPECT_EQ(ShellStartProgram(ExecutablePath(), {}, dir.path() / "no-folder"), kShellPathNotFound);
  const fs::path plain = dir.path() / "KaMergeFile";
  std::ofstream(plain) << "not a program";
  ::chmod(plain.c_str(), 0644);
  // The file exists but has no execute bit, which is told apart from a missing one.
  EXPECT_EQ(ShellStartProgram(plain, {}), kShellAccessDenied);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace quillon::os
