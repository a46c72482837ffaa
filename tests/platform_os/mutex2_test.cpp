#include "platform/os/mutex2.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Mutex2, OwnerRelocksAndCounts) {
  CMutex2 m;
  EXPECT_TRUE(m.Lock());
  EXPECT_TRUE(m.Lock(0));
  EXPECT_TRUE(m.Lock());
  EXPECT_EQ(m.GetLockCount(), 3u);
  EXPECT_TRUE(m.IsOwnedByCaller());
  EXPECT_TRUE(m.Unlock());
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(m.GetLockCount(), 1u);
  EXPECT_TRUE(m.Unlock());
  EXPECT_FALSE(m.IsOwnedByCaller());
  EXPECT_FALSE(m.Unlock()) << "unlock without a lock";
}

TEST(Mutex2, OtherThreadsWaitUntilTheCountReachesZero) {
  CMutex2 m;
  ASSERT_TRUE(m.Lock());
  ASSERT_TRUE(m.Lock());
  bool tryLock = true, strangerUnlock = true, later = false;
  std::thread t([&] {
    strangerUnlock = m.Unlock();
    tryLock = m.Lock(20);
    later = m.Lock();  // blocks until both unlocks below
    m.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  m.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(m.GetLockCount(), 1u) << "still ours after one unlock";
  m.Unlock();
  t.join();
  EXPECT_FALSE(strangerUnlock);
  EXPECT_FALSE(tryLock);
  EXPECT_TRUE(later);
}

TEST(Mutex2, ScopedMutexNestsAndUnlocks) {
  CMutex2 m;
  {
    ScopedMutex outer(m);
    EXPECT_TRUE(outer.IsLocked());
    {
      ScopedMutex inner(&m, 0);
      EXPECT_TRUE(inner.IsLocked());
      EXPECT_EQ(m.GetLockCount(), 2u);
    }
    EXPECT_EQ(m.GetLockCount(), 1u);
  }
  EXPECT_EQ(m.GetLockCount(), 0u);
  ScopedMutex none(nullptr);
  EXPECT_FALSE(none.IsLocked());
}

TEST(Mutex2, ScopedMutexWithFlagZeroWaitsForTheOwner) {
  CMutex2 m;
  ASSERT_TRUE(m.Lock());
  bool locked = false;
  std::thread t([&] {
    ScopedMutex s(&m, 0);
    locked = s.IsLocked();
    s.Unlock();
    EXPECT_FALSE(s.IsLocked());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  m.Unlock();
  t.join();
  EXPECT_TRUE(locked) << "flag 0 is not a zero-time try";
  EXPECT_EQ(m.GetLockCount(), 0u);
}

TEST(Mutex2, GuardsAnUnprotectedCounter) {
  CMutex2 m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ScopedMutex outer(m);
        ScopedMutex inner(m);  // the re-entrant path under contention
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
