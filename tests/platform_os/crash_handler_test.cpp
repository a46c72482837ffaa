#include "platform/os/crash_handler.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/platform_os/test_support.hpp"

namespace quillon::os {
namespace {

namespace fs = std::filesystem;
using test::RunInChild;
using test::TempFolder;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A real memory fault (not a null store, which the sanitizers would report
// on their own): a write into a page without access.
int FaultingWrite() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 2;
  *static_cast<volatile int*>(page) = 1;
  return 0;
}

struct CrashCase {
  const char* name;
  int signal;
  std::function<int()> crash;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashHandlerTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  TempFolder dir;
  fs::path folder = dir.path() / "state" / "quillon";
};

TEST_P(CrashHandlerTest, ChildThatCrashesLeavesAReportAndDiesOfItsSignal) {
  const auto& c = GetParam();
  const int rc = RunInChild([&] {
    if (!InstallCrashHandler(folder)) return 1;
    return c.crash();
  });
  EXPECT_EQ(rc, 128 + c.signal) << "the signal still ends the process";

  const fs::path report = folder / kCrashReportName;
  ASSERT_TRUE(fs::exists(report));
  const std::string text = ReadFile(report);
  EXPECT_NE(text.find("signal: " + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos) << text;
  EXPECT_NE(text.find("address: 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nend\n"), std::string::npos) << "report written to its end";
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next start announces it once.
  auto message = TakeCrashMessage(folder);
  ASSERT_TRUE(message);
  char code[16];
  std::snprintf(code, sizeof code, "%x", c.signal);
  EXPECT_NE(message->find(std::string("error code ") + code + "."), std::string::npos) << *message;
  EXPECT_NE(message->find("  " + report.string() + "\n"), std::string::npos) << *message;
  EXPECT_FALSE(TakeCrashMessage(folder));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{kCrashReportName});
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashHandlerTest,
                         ::testing::Values(CrashCase{"SIGSEGV", SIGSEGV, FaultingWrite},
                                           CrashCase{"SIGABRT", SIGABRT,
                                                     [] {
                                                       std::abort();
                                                       return 0;
                                                     }},
                                           CrashCase{"SIGFPE", SIGFPE,
                                                     [] {
                                                       ::raise(SIGFPE);
                                                       return 0;
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashHandler, CrashInAWorkerThreadIsReported) {
  TempFolder dir;
  const int rc = RunInChild([&] {
    if (!InstallCrashHandler(dir.path())) return 1;
    std::thread(FaultingWrite).join();
    return 0;
  });
  EXPECT_EQ(rc, 128 + SIGSEGV);
  EXPECT_NE(ReadFile(dir.path() / kCrashReportName).find("(SIGSEGV)"), std::string::npos);
  EXPECT_TRUE(TakeCrashMessage(dir.path()));
}

TEST(CrashHandler, ANewCrashReplacesTheOldReport) {
  TempFolder dir;
  for (int round = 0; round < 2; ++round) {
    RunInChild([&] {
      InstallCrashHandler(dir.path());
      ::raise(round == 0 ? SIGILL : SIGBUS);
      return 0;
    });
  }
  const std::string text = ReadFile(dir.path() / kCrashReportName);
  EXPECT_NE(text.find("(SIGBUS)"), std::string::npos);
  EXPECT_EQ(text.find("(SIGILL)"), std::string::npos);
}

TEST(CrashHandler, NoCrashLeavesNothingBehind) {
  TempFolder dir;
  EXPECT_EQ(RunInChild([&] {
              if (!InstallCrashHandler(dir.path())) return 1;
              UninstallCrashHandler();
              return 0;
            }),
            0);
  EXPECT_TRUE(FolderNames(dir.path()).empty());
  EXPECT_FALSE(TakeCrashMessage(dir.path()));
}

TEST(CrashHandler, RefusesAFolderItCannotMakePrivate) {
  TempFolder dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_FALSE(InstallCrashHandler(dir.path() / "link"));
  EXPECT_FALSE(InstallCrashHandler("/proc/no-such/quillon"));
}

TEST(CrashHandler, MessageHasTheUsersText) {
  EXPECT_EQ(FormatCrashMessage(0xb, "/home/u/.local/state/quillon/Quillon.dmp"),
            "Exception happened with error code b.\n\nTo help improve the software's quality,\n"
            "please check this file and send it to developpers.\n\n  /home/u/.local/state/quillon/Quillon.dmp\n");
}

TEST(CrashHandler, FolderFollowsTheStateHome) {
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(CrashReportFolder(), fs::path("/srv/state/quillon"));
  if (old)
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace quillon::os
