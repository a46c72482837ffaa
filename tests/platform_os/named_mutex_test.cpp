#include "platform/os/named_mutex.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/shared_memory.hpp"
#include "tests/platform_os/test_support.hpp"

namespace quillon::os {
namespace {

using test::Pipe;
using test::RunInChild;
using test::StartChild;
using test::UniqueName;
using test::WaitChild;

TEST(NamedMutex, LockFolderIsPrivate) {
  const auto folder = LockFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(NamedMutex, LockFolderFollowsTheRuntimeFolderWhenItIsOurs) {
  test::TempFolder runtime;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(LockFolder(), runtime.path() / "quillon");
  // Someone else's folder, or a relative one, is passed over.
  if (::geteuid() == 0 && ::chown(runtime.path().c_str(), 65534, 65534) == 0) {
    EXPECT_NE(LockFolder(), runtime.path() / "quillon");
  }
  ::setenv("XDG_RUNTIME_DIR", "run/user", 1);
  EXPECT_FALSE(LockFolder().empty());
  EXPECT_TRUE(LockFolder().is_absolute());
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedMutex, LockFileNameKeepsNamesInsideTheFolder) {
  EXPECT_EQ(LockFileName("ICEGlobalMutex-5004780a"), "ICEGlobalMutex-5004780a.lock");
  EXPECT_EQ(LockFileName("../a/b c"), "_.._a_b_c.lock");
  EXPECT_EQ(LockFileName(".hidden"), "_.hidden.lock");
}

TEST(NamedMutex, OwnerThreadReentersThroughAnyHandle) {
  const auto name = UniqueName("reenter");
  NamedMutex a, b;
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  EXPECT_EQ(a.Wait(0), WaitResult::Acquired);
  EXPECT_EQ(b.Wait(0), WaitResult::Acquired);
  EXPECT_EQ(a.Wait(kInfinite), WaitResult::Acquired);
  EXPECT_TRUE(a.Release());
  EXPECT_TRUE(b.Release());
  EXPECT_TRUE(a.IsOwnedByCaller());
  EXPECT_TRUE(a.Release());
  EXPECT_FALSE(a.IsOwnedByCaller());
  EXPECT_FALSE(a.Release()) << "a release too many";
}

TEST(NamedMutex, OtherThreadWaitsItsTimeOrUntilReleased) {
  const auto name = UniqueName("threads");
  NamedMutex held;
  ASSERT_TRUE(held.Open(name));
  ASSERT_EQ(held.Wait(0), WaitResult::Acquired);

  WaitResult zero{}, brief{}, unlimited{};
  bool releasedByStranger = true;
  std::thread other([&] {
    NamedMutex m;
    m.Open(name);
    releasedByStranger = m.Release();
    zero = m.Wait(0);
    const auto t0 = std::chrono::steady_clock::now();
    brief = m.Wait(60);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(55));
    unlimited = m.Wait(kInfinite);  // returns once the main thread lets go
    m.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(held.Release());
  other.join();
  EXPECT_FALSE(releasedByStranger);
  EXPECT_EQ(zero, WaitResult::TimedOut);
  EXPECT_EQ(brief, WaitResult::TimedOut);
  EXPECT_EQ(unlimited, WaitResult::Acquired);
}

TEST(NamedMutex, ClosingGivesBackWhatTheHandleHeld) {
  const auto name = UniqueName("close");
  NamedMutex a;
  ASSERT_TRUE(a.Open(name));
  ASSERT_EQ(a.Wait(0), WaitResult::Acquired);
  ASSERT_EQ(a.Wait(0), WaitResult::Acquired);
  a.Close();
  EXPECT_EQ(a.Wait(0), WaitResult::Failed);
  EXPECT_EQ(RunInChild([&] {
              NamedMutex m;
              return m.Open(name) && m.Wait(0) == WaitResult::Acquired ? 0 : 1;
            }),
            0);
}

TEST(NamedMutex, ZeroWaitFailsWhileAnotherProcessHoldsIt) {
  const auto name = UniqueName("xproc");
  Pipe held, done;
  const pid_t child = StartChild([&] {
    NamedMutex m;
    if (!m.Open(name) || m.Wait(0) != WaitResult::Acquired) return 1;
    held.Send();
    done.Receive();
    return m.Release() ? 0 : 2;
  });
  ASSERT_TRUE(held.Receive());
  NamedMutex m;
  ASSERT_TRUE(m.Open(name));
  EXPECT_EQ(m.Wait(0), WaitResult::TimedOut);
  EXPECT_EQ(m.Wait(30), WaitResult::TimedOut);
  done.Send();
  EXPECT_EQ(m.Wait(5000), WaitResult::Acquired);
  EXPECT_EQ(WaitChild(child), 0);
}

TEST(NamedMutex, KillingTheHolderFreesIt) {
  const auto name = UniqueName("kill");
  Pipe held;
  const pid_t child = StartChild([&] {
    NamedMutex m;
    if (!m.Open(name) || m.Wait(0) != WaitResult::Acquired) return 1;
    held.Send();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(held.Receive());
  NamedMutex m;
  ASSERT_TRUE(m.Open(name));
  EXPECT_EQ(m.Wait(0), WaitResult::TimedOut);
  ::kill(child, SIGKILL);
  EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
  EXPECT_EQ(m.Wait(0), WaitResult::Acquired);
}

TEST(NamedMutex, ForkedChildDoesNotShareTheParentsLock) {
  const auto name = UniqueName("fork");
  NamedMutex m;
  ASSERT_TRUE(m.Open(name));
  ASSERT_EQ(m.Wait(0), WaitResult::Acquired);
  EXPECT_EQ(RunInChild([&] {
              NamedMutex c;
              if (!c.Open(name)) return 1;
              return c.Wait(0) == WaitResult::TimedOut ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(m.Release());
}

TEST(NamedMutex, ReleasedLocksLeaveNoFileBehind) {
  for (const LockScope scope : {LockScope::User, LockScope::Machine}) {
    SCOPED_TRACE(scope == LockScope::User ? "user lock" : "machine lock");
    const auto name = UniqueName("gone");
    const auto file = (scope == LockScope::User ? LockFolder() : DeviceLockFolder()) / LockFileName(name);
    NamedMutex m;
    ASSERT_TRUE(m.Open(name, scope));
    ASSERT_EQ(m.Wait(0), WaitResult::Acquired);
    ASSERT_EQ(m.Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(std::filesystem::exists(file)) << "still held once";
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(std::filesystem::exists(file));
    // Taken again through the same handle: the file is back and excludes others.
    ASSERT_EQ(m.Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(RunInChild([&] {
                NamedMutex c;
                return c.Open(name, scope) && c.Wait(0) == WaitResult::TimedOut ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(std::filesystem::exists(file));
    // A handle that never took the lock takes its file along when it closes.
    m.Close();
    NamedMutex n;
    ASSERT_TRUE(n.Open(name, scope));
    EXPECT_TRUE(std::filesystem::exists(file));
    n.Close();
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// m takes the lock, which then excludes another process, and the lock's file
// goes once m lets go and closes.
void ExpectTakenHereAndGoneAfter(NamedMutex& m, const std::string& name, LockScope scope,
                                 const std::filesystem::path& file) {
  ASSERT_EQ(m.Wait(0), WaitResult::Acquired);
  EXPECT_EQ(RunInChild([&] {
              NamedMutex c;
              return c.Open(name, scope) && c.Wait(0) == WaitResult::TimedOut ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(m.Release());
  m.Close();
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A lock taken for every request keeps its file between holds (no file made and
// removed each time), still excludes another process while held, and takes the
// file along with the process's last handle.
TEST(NamedMutex, AKeptFileStaysBetweenHoldsAndGoesWithTheLastHandle) {
  for (const LockScope scope : {LockScope::User, LockScope::Machine}) {
    SCOPED_TRACE(scope == LockScope::User ? "user lock" : "machine lock");
    const auto name = UniqueName("kept");
    const auto file = (scope == LockScope::User ? LockFolder() : DeviceLockFolder()) / LockFileName(name);
    NamedMutex m;
    ASSERT_TRUE(m.Open(name, scope, true));
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(m.Wait(0), WaitResult::Acquired) << round;
      EXPECT_EQ(RunInChild([&] {
                  NamedMutex c;
                  return c.Open(name, scope) && c.Wait(0) == WaitResult::TimedOut ? 0 : 1;
                }),
                0)
          << round;
      EXPECT_TRUE(m.Release());
      EXPECT_TRUE(std::filesystem::exists(file)) << round;
    }
    // Free between holds: another process takes it (and, keeping nothing, removes
    // the file as it lets go); this handle then locks the file there now.
    EXPECT_EQ(RunInChild([&] {
                NamedMutex c;
                return c.Open(name, scope) && c.Wait(0) == WaitResult::Acquired && c.Release() ? 0 : 1;
              }),
              0);
    ExpectTakenHereAndGoneAfter(m, name, scope, file);
  }
}

TEST(NamedMutex, AWaiterWhoseFileWasRemovedStillExcludesTheNextOne) {
  const auto name = UniqueName("handover");
  Pipe held, waiting;
  const pid_t holder = StartChild([&] {
    NamedMutex m;
    if (!m.Open(name, LockScope::Machine) || m.Wait(0) != WaitResult::Acquired) return 1;
    held.Send();
    waiting.Receive();
    return m.Release() ? 0 : 2;
  });
  ASSERT_TRUE(held.Receive());
  NamedMutex m;
  ASSERT_TRUE(m.Open(name, LockScope::Machine));  // opened on the holder's file
  waiting.Send();
  ASSERT_EQ(m.Wait(5000), WaitResult::Acquired);  // after the holder removed it
  EXPECT_EQ(WaitChild(holder), 0);
  EXPECT_EQ(RunInChild([&] {
              NamedMutex c;
              return c.Open(name, LockScope::Machine) && c.Wait(0) == WaitResult::TimedOut ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(m.Release());
}

// A kept lock file whose name comes to lead to another file between holds: the
// next hold locks the file there now, so it still excludes another process.
TEST(NamedMutex, AKeptLockIsTakenOnTheFileItsNameLeadsToNow) {
  const struct {
    const char* how;
    void (*replace)(const std::filesystem::path& file);
  } ways[] = {
      {"removed and made anew",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::ofstream(file).put('x');
       }},
      {"another file renamed over it",
       [](const std::filesystem::path& file) {
         const auto other = file.string() + ".new";
         std::ofstream(other).put('x');
         std::filesystem::rename(other, file);
       }},
  };
  for (const LockScope scope : {LockScope::User, LockScope::Machine})
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(scope == LockScope::User ? "user lock, " : "machine lock, ") + way.how);
      const auto name = UniqueName("renamed");
      const auto file = (scope == LockScope::User ? LockFolder() : DeviceLockFolder()) / LockFileName(name);
      NamedMutex m;
      ASSERT_TRUE(m.Open(name, scope, true));
      ASSERT_EQ(m.Wait(0), WaitResult::Acquired);
      EXPECT_TRUE(m.Release());
      way.replace(file);
      ExpectTakenHereAndGoneAfter(m, name, scope, file);
    }
}

TEST(NamedMutex, TwoProcessesContendWithoutLosingUpdates) {
  for (const LockScope scope : {LockScope::User, LockScope::Machine}) {
    SCOPED_TRACE(scope == LockScope::User ? "user lock" : "machine lock");
    const auto name = UniqueName("contend");
    SharedMemory area;
    ASSERT_TRUE(area.Open(name, 16));
    constexpr int kRounds = 200;
    // One process keeps the lock file between holds, the others remove it each time.
    auto work = [&](bool keepFile) {
      NamedMutex m;
      if (!m.Open(name, scope, keepFile)) return 1;
      for (int i = 0; i < kRounds; ++i) {
        if (m.Wait(10000) != WaitResult::Acquired) return 2;
        const auto v = area.LoadU32(0);
        std::this_thread::yield();  // widen the window a lost update needs
        area.StoreU32(0, v + 1);
        m.Release();
      }
      return 0;
    };
    const pid_t a = StartChild([&] { return work(false); });
    const pid_t b = StartChild([&] { return work(true); });
    EXPECT_EQ(work(false), 0);
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    EXPECT_EQ(area.LoadU32(0), 3u * kRounds);
    SharedMemory::Remove(name);
  }
}

}  // namespace
}  // namespace quillon::os
