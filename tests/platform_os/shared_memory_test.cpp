#include "platform/os/shared_memory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <stdexcept>

#include "platform/os/named_mutex.hpp"
#include "tests/platform_os/test_support.hpp"

namespace quillon::os {
namespace {

using test::Pipe;
using test::RunInChild;
using test::StartChild;
using test::UniqueName;
using test::WaitChild;

class SharedMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { SharedMemory::Remove(name); }
  std::string name = UniqueName("shm");
};

TEST_F(SharedMemoryTest, NewAreaIsZeroAndSharedWithOtherProcesses) {
  SharedMemory area;
  ASSERT_TRUE(area.Open(name, 64));
  for (std::size_t i = 0; i < area.Size(); ++i) ASSERT_EQ(area.Data()[i], 0) << i;

  EXPECT_EQ(RunInChild([&] {
              SharedMemory mine;  // a mapping of its own, not the inherited one
              if (!mine.Open(name, 64)) return 1;
              SharedMemoryLock lock(mine, 1000);
              if (!lock.IsLocked()) return 2;
              mine.StoreU32(8, 0x11223344);
              return 0;
            }),
            0);
  EXPECT_EQ(area.LoadU32(8), 0x11223344u);
  EXPECT_EQ(area.Data()[8], 0x44) << "little-endian";
  EXPECT_EQ(area.Data()[11], 0x11);
}

TEST_F(SharedMemoryTest, WordAccessOutsideTheAreaThrows) {
  SharedMemory area;
  ASSERT_TRUE(area.Open(name, 10));
  EXPECT_NO_THROW(area.StoreU32(6, 1));
  EXPECT_THROW(area.StoreU32(7, 1), std::out_of_range);
  EXPECT_THROW(area.LoadU32(10), std::out_of_range);
  EXPECT_THROW(area.LoadU32(static_cast<std::size_t>(-2)), std::out_of_range);
  SharedMemory closed;
  EXPECT_THROW(closed.LoadU32(0), std::out_of_range);
}

TEST_F(SharedMemoryTest, LaterOpenWithLargerSizeGrowsAndKeepsContent) {
  SharedMemory small;
  ASSERT_TRUE(small.Open(name, 8));
  small.StoreU32(4, 7);
  SharedMemory big;
  ASSERT_TRUE(big.Open(name, 4096));
  EXPECT_EQ(big.LoadU32(4), 7u);
  EXPECT_EQ(big.LoadU32(4092), 0u);
}

TEST_F(SharedMemoryTest, RefusesAnAreaOthersCouldReach) {
  // Someone made the object readable by everybody: it is not ours to trust.
  const int fd = ::open(SharedMemory::AreaFile(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::fchmod(fd, 0644);
  ::close(fd);
  SharedMemory area;
  EXPECT_FALSE(area.Open(name, 16));
  EXPECT_FALSE(area.IsOpen());
}

TEST_F(SharedMemoryTest, TheAreaLiesBesideItsLockWithNoSlashInItsName) {
  EXPECT_EQ(SharedMemory::AreaFile("a/b"), LockFolder() / "a_b.area");
  EXPECT_EQ(SharedMemory::AreaFile("a/b", LockScope::Machine), DeviceLockFolder() / "a_b.area");
}

// A process given a runtime folder of its own (as a test or a program started
// for one job is) meets neither the locks nor the areas of the user's other
// processes; before, it shared their areas under locks of its own, and their
// updates raced.
TEST_F(SharedMemoryTest, AnotherRuntimeFolderIsAnotherArea) {
  SharedMemory area;
  ASSERT_TRUE(area.Open(name, 16));
  area.StoreU32(0, 0x5A5A5A5Au);
  const pid_t child = StartChild([&] {
    test::TempFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    SharedMemory apart;
    if (!apart.Open(name, 16)) return 1;
    const bool fresh = apart.LoadU32(0) == 0;
    apart.Close();
    SharedMemory::Remove(name);
    return fresh ? 0 : 2;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(area.LoadU32(0), 0x5A5A5A5Au);
}

TEST_F(SharedMemoryTest, LockIsReentrantAndExcludesOtherProcesses) {
  SharedMemory area;
  ASSERT_TRUE(area.Open(name, 16));
  Pipe opened, locked, released, result;
  const pid_t child = StartChild([&] {
    SharedMemory mine;
    if (!mine.Open(name, 16)) return 1;
    opened.Send();
    locked.Receive();
    const bool busy = mine.Lock(0) == WaitResult::TimedOut;
    result.Send(busy ? 'b' : 'f');
    released.Receive();
    return mine.Lock(0) == WaitResult::Acquired ? 0 : 2;
  });
  ASSERT_TRUE(opened.Receive());
  ASSERT_EQ(area.Lock(0), WaitResult::Acquired);
  ASSERT_EQ(area.Lock(0), WaitResult::Acquired);
  locked.Send();
  char seen = 0;
  ASSERT_TRUE(result.Receive(&seen));
  EXPECT_EQ(seen, 'b') << "the other process must not get the lock";
  EXPECT_TRUE(area.Unlock());
  EXPECT_TRUE(area.Unlock());
  EXPECT_FALSE(area.Unlock());
  released.Send();
  EXPECT_EQ(WaitChild(child), 0);
}

// An ownership table in the style the adapter link keeps: entries {id, pid} and
// a per-id lock held by the owner. An entry whose lock can be taken belongs to
// a process that is gone.
TEST_F(SharedMemoryTest, TableEntryOfAKilledOwnerIsRecognisedAsStale) {
  const std::string lockName = name + "-id-0000abcd";
  SharedMemory table;
  ASSERT_TRUE(table.Open(name, 16 * 8));
  Pipe ready;
  const pid_t owner = StartChild([&] {
    NamedMutex id;
    if (!id.Open(lockName) || id.Wait(0) != WaitResult::Acquired) return 1;
    SharedMemory mine;
    if (!mine.Open(name, 16 * 8)) return 2;
    {
      SharedMemoryLock lock(mine);
      mine.StoreU32(0, 0xabcd);
      mine.StoreU32(4, static_cast<std::uint32_t>(::getpid()));
    }
    ready.Send();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(ready.Receive());
  NamedMutex probe;
  ASSERT_TRUE(probe.Open(lockName));
  {
    SharedMemoryLock lock(table, 1000);
    ASSERT_TRUE(lock.IsLocked());
    EXPECT_EQ(table.LoadU32(0), 0xabcdu);
    EXPECT_EQ(probe.Wait(0), WaitResult::TimedOut) << "owner alive: entry in use";
  }
  ::kill(owner, SIGKILL);
  WaitChild(owner);
  EXPECT_EQ(probe.Wait(0), WaitResult::Acquired) << "owner gone: entry stale";
  probe.Release();
}

TEST_F(SharedMemoryTest, ATransientAreaGoesWithItsLastUser) {
  const std::filesystem::path file = SharedMemory::AreaFile(name);
  SharedMemory first;
  ASSERT_TRUE(first.Open(name, 8, LockScope::User, true, true));
  first.StoreU32(0, 7);
  Pipe opened, done;
  const pid_t other = StartChild([&] {
    SharedMemory mine;
    if (!mine.Open(name, 8, LockScope::User, true, true) || mine.LoadU32(0) != 7) return 1;
    opened.Send();
    if (!done.Receive()) return 2;
    return 0;  // closes last: the file goes with it
  });
  ASSERT_TRUE(opened.Receive());
  first.Close();
  EXPECT_TRUE(std::filesystem::exists(file)) << "another process still uses the area";
  done.Send();
  EXPECT_EQ(WaitChild(other), 0);
  EXPECT_FALSE(std::filesystem::exists(file));

  // Met anew, it starts from zero like any new area; one that is not
  // transient stays when its user closes.
  SharedMemory again;
  ASSERT_TRUE(again.Open(name, 8, LockScope::User, true, true));
  EXPECT_EQ(again.LoadU32(0), 0u);
  again.Close();
  SharedMemory kept;
  ASSERT_TRUE(kept.Open(name, 8));
  kept.Close();
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace quillon::os
