#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "link/device_sequence.hpp"
#include "link/ice_global_mutex.hpp"
#include "link/scoped_flash_mode.hpp"
#include "link/socket_transport.hpp"
#include "sim/socket_server.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short folder names: socket paths have a small length limit.
    dir_ = fs::temp_directory_path() / ("qs" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir_)});
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::SetTimeoutPercentForTesting(100);
    if (server_) server_->Stop();
    fs::remove_all(dir_);
  }
  std::shared_ptr<sim::SimAdapter> Serve(const std::string& name, sim::SimAdapterConfig cfg = {}) {
    if (!server_) server_ = std::make_unique<sim::SocketServer>(dir_);
    auto a = std::make_shared<sim::SimAdapter>(cfg);
    EXPECT_TRUE(server_->Add(name, a)) << server_->LastError();
    return a;
  }
  fs::path dir_;
  std::unique_ptr<sim::SocketServer> server_;
  static inline int counter_ = 0;
};

TEST_F(SocketTest, AdaptersAppearInNameOrderAndAnswer) {
  sim::SimAdapterConfig g2;
  g2.generation = 2;
  g2.adapterId = 0x22;
  sim::SimAdapterConfig g0;
  g0.generation = 0;
  g0.adapterId = 0x11;
  auto b = Serve("b", g2);
  auto a = Serve("a", g0);
  server_->Start();
  CICE ice;
  ice.Open(0);
  ASSERT_EQ(ice.GetDeviceCount(), 2u);
  EXPECT_EQ(ice.Get_PortState(), 0);
  EXPECT_EQ(ice.GetAdapterId(), 0x11u);
  ice.SelectDevice(1);
  EXPECT_EQ(ice.Get_PortState(), 2);
  EXPECT_EQ(ice.GetAdapterId(), 0x22u);
  std::vector<uint8_t> data(3000, 0x3C);
  ice.WriteFlashBuffer(0, data.data(), 3000);
  EXPECT_EQ(dynamic_cast<sim::PlainTargetMemory&>(b->Target()).Peek(0, 3000), data);
  EXPECT_EQ(ice.ReleaseOtherDevices(), 1);
  EXPECT_EQ(ice.GetDeviceCount(), 1u);
  EXPECT_EQ(ice.GetAdapterId(), 0x22u);
}

TEST_F(SocketTest, RebootedAdapterComesBackAsItsLoader) {
  auto a = Serve("a");
  server_->Start();
  CICE ice;
  ice.Open(0);
  ice.RebootAdapter(1, 1);
  link::SocketTransport t(dir_);
  EXPECT_TRUE(t.Enumerate(false).empty());
  ASSERT_EQ(t.Enumerate(true).size(), 1u);
}

// A chip erase of the offline flash may take the adapter far longer than a normal
// request; the engine waits for it, and only for it.
TEST_F(SocketTest, LongEraseGetsItsLongerTimeOut) {
  auto a = Serve("a");
  server_->Start();
  CICE ice;
  ice.Open(0);
  ice.SetFlashMode(link::proto::kFlashModeOffline, "pw");
  link::SetTimeoutPercentForTesting(4);  // 200 ms normally, 1000 ms for the long erase
  a->SetReplyDelayMs(400);
  EXPECT_NO_THROW(ice.Erase_FlashChip());
  EXPECT_EQ(ThrownText([&] { ice.GetAdapterInputs(); }), "ICE read error or time-out.");
}

// Two processes drive one adapter at once: every request gets its own number from
// the shared counter and no two requests are ever in flight together.
TEST_F(SocketTest, TwoProcessesShareOneAdapterWithoutMixingPackets) {
  sim::SimAdapterConfig cfg;
  cfg.replyDelayMs = 1;
  auto a = Serve("a", cfg);
  server_->Start();
  constexpr int kRequests = 60;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  if (child == 0) {
    char c;
    (void)!::read(go[0], &c, 1);
    int failures = 0;
    try {
      CICE ice;
      ice.Open(0);
      for (int i = 0; i < kRequests; ++i)
        if (ice.GetAdapterInputs() != 0) ++failures;  // generation 1 reports no inputs
    } catch (...) {
      failures = 100;
    }
    ::_exit(failures);
  }
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  (void)!::write(go[1], "g", 1);
  for (int i = 0; i < kRequests; ++i) ice.WriteFlashBuffer(0x100, reinterpret_cast<const uint8_t*>("abcd"), 4);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto seqs = a->SeenSequenceNumbers();
  EXPECT_EQ(seqs.size(), 2u * kRequests);
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end());
  EXPECT_EQ(a->MaxConcurrentRequests(), 1);
  ::close(go[0]);
  ::close(go[1]);
}

// A process that only waits for the adapter gets its turn right after the request
// the holder is running, even when the holder asks again the moment it is done.
TEST_F(SocketTest, AWaitingProcessGetsTheAdapterAfterTheHoldersCurrentRequest) {
  sim::SimAdapterConfig cfg;
  cfg.replyDelayMs = 5;  // long next to the pauses a loaded machine puts between two requests
  auto a = Serve("a", cfg);
  struct Shared {
    std::atomic<bool> go{false};    // the server is listening
    std::atomic<uint32_t> done{0};  // requests the holder has finished
    std::atomic<bool> stop{false};
  };
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* shared = new (mem) Shared;
  // The holder is forked before the server's threads start, so it never inherits a
  // lock one of them held at the fork.
  pid_t child = ::fork();
  if (child == 0) {
    const auto start = std::chrono::steady_clock::now();
    while (!shared->go.load())
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) ::_exit(101);
    int failures = 0;
    try {
      CICE ice;
      ice.Open(0);
      while (!shared->stop.load()) {
        if (ice.GetAdapterInputs() != 0) ++failures;
        shared->done.fetch_add(1);
      }
    } catch (...) {
      failures = 100;
    }
    ::_exit(failures);
  }
  // Whatever the outcome, the holder is stopped and reaped before the test ends.
  int status = -1;
  // A holder that does not end within a few seconds is killed, so a fault shows as a
  // failure rather than a hung test.
  auto endHolder = [&] {
    shared->stop = true;
    if (status != -1) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
  } atExit{[&] {
    endHolder();
    ::munmap(mem, sizeof(Shared));
  }};
  server_->Start();
  shared->go = true;
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (shared->done.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_GE(shared->done.load(), 5u) << "the holder did not get going";
  link::SetTimeoutPercentForTesting(20);  // a starved waiter gives up after 1 s instead of 5
  constexpr uint32_t kRequests = 10;
  const uint32_t before = shared->done.load();
  std::string error;
  try {
    for (uint32_t i = 0; i < kRequests; ++i) ice.WriteFlashBuffer(0x100, reinterpret_cast<const uint8_t*>("abcd"), 4);
  } catch (const CICEException& e) {
    error = e.GetText();
  }
  const uint32_t holderRequests = shared->done.load() - before;
  endHolder();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Taking turns, the holder runs about one request per request of the waiter (its
  // current one, at times one more that was past the hand-over already); without a
  // hand-over the waiter starves until it times out.
  EXPECT_EQ(error, "");
  EXPECT_LE(holderRequests, 3 * kRequests);
  EXPECT_EQ(dynamic_cast<sim::PlainTargetMemory&>(a->Target()).Peek(0x100, 4),
            (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

// Two programs on one adapter: the one that claimed it programs, and the claim of the
// other is refused for as long as it does; the chip ends up with the first one's data.
TEST_F(SocketTest, ASecondProgramsClaimIsRefusedWhileTheFirstPrograms) {
  sim::SimAdapterConfig cfg;
  cfg.adapterId = (static_cast<uint32_t>(::getpid()) << 8) ^ 0x5Cu;  // not met by another test run
  auto a = Serve("a", cfg);
  server_->Start();
  std::vector<uint8_t> image(8192);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  pid_t first = ::fork();
  if (first == 0) {
    char step = 'x';
    try {
      CICE ice;
      ice.Open(0);
      CICEGlobalMutex claim;
      claim.SetAdapterId(ice.GetAdapterId());
      if (claim.Claim()) {
        ice.WriteFlashBuffer(0, image.data(), 4096);
        step = 'm';  // halfway
        (void)!::write(up[1], &step, 1);
        (void)!::read(down[0], &step, 1);
        ice.WriteFlashBuffer(4096, image.data() + 4096, 4096);
        step = 'd';
      }
    } catch (...) {
    }
    (void)!::write(up[1], &step, 1);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  char step = 0;
  ASSERT_EQ(::read(up[0], &step, 1), 1);
  ASSERT_EQ(step, 'm') << "the first program did not claim and start";
  CICE ice;
  ice.Open(0);
  CICEGlobalMutex claim;
  ASSERT_EQ(ice.GetAdapterId(), cfg.adapterId);
  claim.SetAdapterId(cfg.adapterId);
  EXPECT_FALSE(claim.Claim());
  EXPECT_TRUE(CICEGlobalMutex::IsIdInUse(cfg.adapterId));
  (void)!::write(down[1], "g", 1);
  EXPECT_EQ(::read(up[0], &step, 1), 1);
  EXPECT_EQ(step, 'd');
  ::waitpid(first, nullptr, 0);
  ::close(up[0]);
  ::close(down[1]);
  EXPECT_EQ(dynamic_cast<sim::PlainTargetMemory&>(a->Target()).Peek(0, 8192), image);
  EXPECT_TRUE(claim.Claim());  // once the first program is done, the adapter is free
  claim.Release();
}

// Points XDG_RUNTIME_DIR at a folder of its own for one scope, as for a program run
// by another session or user.
class OwnRuntimeDir {
 public:
  explicit OwnRuntimeDir(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~OwnRuntimeDir() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  fs::path dir_;
  std::optional<std::string> old_;
};

// The adapter's claim and its request lock belong to the adapter: two programs with
// different runtime folders meet them all the same. The second program's claim is
// refused while the first holds it, and the second cannot take the adapter's request
// lock from under the first.
TEST_F(SocketTest, ProgramsWithDifferentRuntimeFoldersMeetTheSameAdapterLocks) {
  sim::SimAdapterConfig cfg;
  cfg.adapterId = (static_cast<uint32_t>(::getpid()) << 8) ^ 0x5Du;
  auto a = Serve("a", cfg);
  server_->Start();
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  pid_t first = ::fork();
  if (first == 0) {
    char step = 'x';
    try {
      OwnRuntimeDir runtime(dir_ / "run1");
      CICE ice;
      ice.Open(0);
      CICEGlobalMutex claim;
      claim.SetAdapterId(ice.GetAdapterId());
      auto sequence = link::MakeDeviceSequence(link::PortRegistry::Instance().DeviceAt(0)->info.path);
      if (claim.Claim()) step = 'c';
      (void)!::write(up[1], &step, 1);
      (void)!::read(down[0], &step, 1);  // the other program has tried to claim
      step = sequence->Lock(std::chrono::milliseconds(5000)) ? 'l' : 'x';
      (void)!::write(up[1], &step, 1);
      (void)!::read(down[0], &step, 1);
      sequence->Unlock();
      claim.Release();
      step = 'd';
    } catch (...) {
    }
    (void)!::write(up[1], &step, 1);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  char step = 0;
  ASSERT_EQ(::read(up[0], &step, 1), 1);
  ASSERT_EQ(step, 'c') << "the first program did not claim the adapter";
  {
    OwnRuntimeDir runtime(dir_ / "run2");
    CICE ice;
    ice.Open(0);
    ASSERT_EQ(ice.GetAdapterId(), cfg.adapterId);
    CICEGlobalMutex claim;
    claim.SetAdapterId(cfg.adapterId);
    EXPECT_FALSE(claim.Claim());
    EXPECT_TRUE(CICEGlobalMutex::IsIdInUse(cfg.adapterId));
    auto sequence = link::MakeDeviceSequence(link::PortRegistry::Instance().DeviceAt(0)->info.path);
    (void)!::write(down[1], "s", 1);
    ASSERT_EQ(::read(up[0], &step, 1), 1);
    ASSERT_EQ(step, 'l');
    EXPECT_FALSE(sequence->Lock(std::chrono::milliseconds(200)));
    (void)!::write(down[1], "g", 1);
    EXPECT_EQ(::read(up[0], &step, 1), 1);
    EXPECT_EQ(step, 'd');
    ::waitpid(first, nullptr, 0);
    EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(cfg.adapterId));
    EXPECT_TRUE(claim.Claim());  // free once the first program let it go
    EXPECT_TRUE(sequence->Lock(std::chrono::milliseconds(5000)));
    sequence->Unlock();
    claim.Release();
  }
  ::close(up[0]);
  ::close(down[1]);
}

// A program that holds the adapter between a request and its reply (stopped
// there, or in a long erase) is waited for: the waiter is told at once, waits
// no longer than its bound, then leaves the adapter alone (its requests would
// mix with the holder's and break the holder's command) and does not wait
// again for the same holder; once the adapter is free it is shared again
// without a word.
TEST_F(SocketTest, AnAdapterHeldByAnotherProgramIsWaitedForOnceAndToldAtOnce) {
  sim::SimAdapterConfig cfg;
  cfg.adapterId = (static_cast<uint32_t>(::getpid()) << 8) ^ 0x6Eu;
  Serve("a", cfg);
  server_->Start();
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    char step = 'x';
    try {
      CICE ice;
      ice.Open(0);
      auto sequence = link::MakeDeviceSequence(link::PortRegistry::Instance().DeviceAt(0)->info.path);
      if (sequence->Lock(std::chrono::milliseconds(5000))) step = 'l';
      (void)!::write(up[1], &step, 1);
      (void)!::read(down[0], &step, 1);  // as long as the other program tries
      sequence->Unlock();
      step = 'd';
    } catch (...) {
    }
    (void)!::write(up[1], &step, 1);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  char step = 0;
  ASSERT_EQ(::read(up[0], &step, 1), 1);
  ASSERT_EQ(step, 'l') << "the holder did not take the adapter";
  int notices = 0;
  link::SetBusyDeviceNotice([&] { ++notices; });
  link::SetBusyDeviceWait(std::chrono::milliseconds(20));
  struct Restore {
    ~Restore() {
      link::SetBusyDeviceNotice(nullptr);
      link::SetBusyDeviceWait(std::chrono::milliseconds(5000));
    }
  } restore;
  std::string path;
  {
    CICE ice;
    try {
      ice.Open(0);
    } catch (const CICEException&) {
    }
    EXPECT_FALSE(ice.IsOpen());
    EXPECT_EQ(link::PortRegistry::Instance().DeviceAt(0), nullptr);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(link::AnyDeviceHeldElsewhere());
    // Opened again while the same holder keeps it: no second wait, no second word.
    for (const auto& transport : link::PortRegistry::Instance().Transports())
      for (const auto& info : transport->Enumerate(false))
        if (path.empty()) path = info.path;
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(link::MakeDeviceSequence(path), nullptr);
    EXPECT_EQ(notices, 1);
  }
  link::PortRegistry::Instance().CloseAll();
  (void)!::write(down[1], "g", 1);
  ASSERT_EQ(::read(up[0], &step, 1), 1);
  EXPECT_EQ(step, 'd');
  ::waitpid(holder, nullptr, 0);
  auto shared = link::MakeDeviceSequence(path);
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->Lock(std::chrono::milliseconds(1000)));
  shared->Unlock();
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(link::AnyDeviceHeldElsewhere());
  ::close(up[0]);
  ::close(down[1]);
}

// The daemon as the program would meet it: found through QUILLON_SIM; when it stops
// answering, the request times out with the text the recovery looks for.
TEST_F(SocketTest, DaemonServesAndADeadPeerTimesOut) {
  const fs::path daemon = fs::path(QUILLON_BINARY_DIR) / "quillon-sim";
  if (!fs::exists(daemon)) GTEST_SKIP() << "quillon-sim not built";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(daemon.c_str(), "quillon-sim", "--folder", dir_.c_str(), "--adapter", "x,gen=2,id=0x7788abcd", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[16] = {};
  ASSERT_GT(::read(out[0], buf, sizeof buf - 1), 0);
  EXPECT_EQ(std::string(buf).substr(0, 5), "ready");
  // A setting naming another folder wins over the environment.
  ::setenv("QUILLON_SIM", "/nonexistent", 1);
  link::SetSimulatorFolder(dir_);
  link::PortRegistry::Instance().SetTransports(link::DefaultTransports());
  link::SetSimulatorFolder({});
  EXPECT_EQ(link::SimulatorFolder(), fs::path("/nonexistent"));
  ::unsetenv("QUILLON_SIM");
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.Get_PortState(), 2);
  EXPECT_EQ(ice.GetAdapterId(), 0x7788ABCDu);
  link::SetTimeoutPercentForTesting(2);
  ::kill(pid, SIGSTOP);
  int stopped = 0;
  ASSERT_EQ(::waitpid(pid, &stopped, WUNTRACED), pid);  // really stopped before we ask
  ASSERT_TRUE(WIFSTOPPED(stopped));
  EXPECT_EQ(ThrownText([&] { ice.GetAdapterInputs(); }), "ICE read error or time-out.");
  EXPECT_FALSE(ice.IsOpen());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
}

// An adapter served with openany=1 runs firmware that opens its offline flash
// to any password; one served without refuses every password but the one its
// stored data was erased under.
TEST_F(SocketTest, DaemonAdapterMayOpenItsOfflineFlashToAnyPassword) {
  const fs::path daemon = fs::path(QUILLON_BINARY_DIR) / "quillon-sim";
  if (!fs::exists(daemon)) GTEST_SKIP() << "quillon-sim not built";
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", sim::ProcessAdapterId(7));
  for (const bool any : {false, true}) {
    SCOPED_TRACE(any ? "openany=1" : "guarded");
    const fs::path folder = dir_ / (any ? "any" : "guarded");
    const std::string adapter = std::string("x,gen=2,id=") + id + (any ? ",openany=1" : "");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::execl(daemon.c_str(), "quillon-sim", "--folder", folder.c_str(), "--adapter", adapter.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buf[16] = {};
    ASSERT_GT(::read(out[0], buf, sizeof buf - 1), 0);
    EXPECT_EQ(std::string(buf).substr(0, 5), "ready");
    link::SetSimulatorFolder(folder);
    link::PortRegistry::Instance().SetTransports(link::DefaultTransports());
    {
      CICE ice;
      ice.Open(0);
      ASSERT_TRUE(ice.IsOpen());
      {
        ScopedFlashMode mode(&ice, link::proto::kFlashModeOffline, "stored");
        ASSERT_FALSE(mode.failed);
        ice.Erase_FlashChip();
      }
      ScopedFlashMode other(&ice, link::proto::kFlashModeOffline, "other");
      EXPECT_EQ(other.failed, !any);
    }
    link::SetSimulatorFolder({});
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
  }
}

}  // namespace
}  // namespace quillon::test
