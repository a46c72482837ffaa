// The simulator daemon with a real simulated chip behind its adapter, met through the
// socket link the program uses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "link/cice.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "link/socket_transport.hpp"
#include "link/transport.hpp"
#include "sim/target/chip_profile.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDaemon = fs::path(QUILLON_BINARY_DIR) / "quillon-sim";

// Runs the daemon; returns its exit status (stderr text in err) or, once it says
// "ready", leaves it running in pid.
struct Daemon {
  pid_t pid = -1;
  int status = -1;
  std::string err;

  bool Start(const fs::path& folder, const std::string& adapter) {
    int out[2], errPipe[2];
    if (::pipe(out) != 0 || ::pipe(errPipe) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(errPipe[1], 2);
      ::execl(kDaemon.c_str(), "quillon-sim", "--folder", folder.c_str(), "--adapter", adapter.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(errPipe[1]);
    char buf[16] = {};
    const bool ready = ::read(out[0], buf, sizeof buf - 1) > 0 && std::string(buf).rfind("ready", 0) == 0;
    ::close(out[0]);
    if (!ready) {
      char e[512];
      ssize_t n;
      while ((n = ::read(errPipe[0], e, sizeof e)) > 0) err.append(e, static_cast<size_t>(n));
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
    ::close(errPipe[0]);
    return ready;
  }
  ~Daemon() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

class DaemonChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDaemon)) GTEST_SKIP() << "quillon-sim not built";
    // Short folder names: socket paths have a small length limit.
    dir_ = fs::temp_directory_path() / ("qg" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir_)});
    link::SetTimeoutPercentForTesting(20);
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::SetTimeoutPercentForTesting(100);
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_F(DaemonChipTest, LinkReadsTheChosenChipsIdentity) {
  // By core and by family: the adapter answers with the chip's CPUID and part id.
  for (const char* name : {"m0", "Krivax", "Sylvex", "Zelvix"}) {
    SCOPED_TRACE(name);
    const auto profile = sim::FindProfile(name);
    ASSERT_TRUE(profile);
    Daemon d;
    ASSERT_TRUE(d.Start(dir_, std::string("a,chip=") + name)) << d.err;
    {
      CICE_M4 ice;
      ice.Open(0);
      ASSERT_TRUE(ice.IsOpen());
      ASSERT_TRUE(ice.IsTargetConnected());
      EXPECT_EQ(ice.ReadCpuId(), profile->cpuid);
      EXPECT_EQ(ice.ReadMemWord(profile->peripheralBase), profile->pdid);
      // The core really runs: it can be halted and its registers read.
      ice.MCU_RESET(1, 0, 0, 0);
      EXPECT_TRUE(ice.IsCoreHalted());
      ice.Close();
    }
    link::PortRegistry::Instance().CloseAll();
  }
}

TEST_F(DaemonChipTest, MakesAMissingFolderAndTakesChipNamesInAnyCase) {
  const fs::path nested = dir_ / "n" / "m";
  Daemon d;
  ASSERT_TRUE(d.Start(nested, "a,chip=zELVIX")) << d.err;
  EXPECT_TRUE(fs::exists(nested / "a.sock"));
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(nested)});
  CICE_M4 ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.ReadCpuId(), sim::FindProfile("Zelvix")->cpuid);
  ice.Close();
}

TEST_F(DaemonChipTest, UnknownChipIsRefusedNamingTheChipsThatExist) {
  Daemon d;
  EXPECT_FALSE(d.Start(dir_, "a,chip=nochip"));
  ASSERT_TRUE(WIFEXITED(d.status));
  EXPECT_EQ(WEXITSTATUS(d.status), 2);
  EXPECT_NE(d.err.find("no simulated chip is called \"nochip\""), std::string::npos) << d.err;
  for (const char* name : {"m0", "m85", "Sylvex", "Zelvix", "8051"})
    EXPECT_NE(d.err.find(std::string(" ") + name), std::string::npos) << name << "\n" << d.err;
}

TEST_F(DaemonChipTest, ConflictingChipIsRefusedWithTheUsage) {
  for (const char* bad : {"a,chip=", "a,chip=m0,chip=m4", "a,flash=64,chip=m0", "a,chip=m0,flash=64",
                          "a,chip=8051,chip=m0"}) {
    SCOPED_TRACE(bad);
    Daemon d;
    EXPECT_FALSE(d.Start(dir_, bad));
    ASSERT_TRUE(WIFEXITED(d.status));
    EXPECT_EQ(WEXITSTATUS(d.status), 2);
    EXPECT_NE(d.err.find("usage: quillon-sim"), std::string::npos) << d.err;
  }
}

}  // namespace
}  // namespace quillon::test
