#include "platform/os/one_instance.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/platform_os/test_support.hpp"

namespace {

using quillon::os::kInfinite;
using quillon::os::test::RunInChild;
using quillon::os::test::UniqueName;

TEST(OneInstance, NameCarriesTheSuffixAndIsCutTo127Characters) {
  COneInstance2 m;
  m.SetName("ICEGlobalMutex");
  EXPECT_EQ(m.GetName(), "ICEGlobalMutex-5004780a-b256-43f3-88f5-1c1a798e40b3");

  m.SetName(std::string(200, 'a'));
  EXPECT_EQ(m.GetName(), std::string(127, 'a'));

  // Characters, not bytes: a two-byte character is kept whole or dropped whole.
  std::string base;
  for (int i = 0; i < 100; ++i) base += "\xc3\xa9";  // 100 x U+00E9
  m.SetName(base);
  std::string expected = base + "-5004780a-b256-43f3-88f5-1c1a798e40b3";
  expected.resize(200 + 27);
  EXPECT_EQ(m.GetName(), expected);
}

TEST(OneInstance, UnlockAtCountZeroDoesNothing) {
  COneInstance2 m(UniqueName("zero"));
  EXPECT_EQ(m.Unlock(), 0);
  m.Open();
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_TRUE(m.IsOpen());
  EXPECT_EQ(m.UnlockAndClose(), 0);
  EXPECT_FALSE(m.IsOpen());
}

TEST(OneInstance, CountsEveryAcquisition) {
  COneInstance2 m(UniqueName("count"));
  EXPECT_TRUE(m.Lock(0));
  EXPECT_TRUE(m.Lock(kInfinite));
  EXPECT_TRUE(m.Wait(10));
  EXPECT_EQ(m.GetLockCount(), 3u);
  EXPECT_TRUE(m.IsLocked());
  EXPECT_EQ(m.Unlock(), 1);
  EXPECT_EQ(m.Unlock(), 1);
  EXPECT_TRUE(m.IsLocked());
  EXPECT_EQ(m.UnlockAndClose(), 1);
  EXPECT_FALSE(m.IsLocked());
  EXPECT_FALSE(m.IsOpen());
}

TEST(OneInstance, OpenIsRefusedWhileCounted) {
  COneInstance2 m(UniqueName("open"));
  ASSERT_TRUE(m.Lock(0));
  m.Close();  // count stays 1, no handle
  m.Open();
  EXPECT_FALSE(m.IsOpen());
  // Unlock then has nothing to release with.
  try {
    m.Unlock();
    ADD_FAILURE() << "expected a runtime error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ReleaseMutex(m_hMutexOneInstance)");
  }
  EXPECT_EQ(m.GetLockCount(), 0u);
}

TEST(OneInstance, WaitWithoutHandleClearsTheCount) {
  COneInstance2 m(UniqueName("nohandle"));
  ASSERT_TRUE(m.Lock(0));
  m.Close();
  EXPECT_FALSE(m.Wait(0));
  EXPECT_EQ(m.GetLockCount(), 0u);
  EXPECT_FALSE(m.IsLocked());
}

TEST(OneInstance, FailedLockLeavesNoHandleOpen) {
  const auto base = UniqueName("busy");
  COneInstance2 holder(base);
  ASSERT_TRUE(holder.Lock(0));
  std::thread([&] {
    COneInstance2 m(base);
    EXPECT_FALSE(m.Lock(0));
    EXPECT_FALSE(m.IsOpen());
    EXPECT_FALSE(m.Lock(40));
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.GetLockCount(), 0u);
  }).join();
  // Across processes as well.
  EXPECT_EQ(RunInChild([&] {
              COneInstance2 m(base);
              return !m.Lock(0) && !m.IsOpen() ? 0 : 1;
            }),
            0);
}

TEST(OneInstance, DestructorReleasesTheLock) {
  const auto base = UniqueName("dtor");
  {
    COneInstance2 m(base);
    ASSERT_TRUE(m.Lock(0));
    ASSERT_TRUE(m.Lock(0));
  }
  EXPECT_EQ(RunInChild([&] {
              COneInstance2 m(base);
              return m.Lock(0) ? 0 : 1;
            }),
            0);
}

TEST(OneInstance, DestructorSurvivesARefusedRelease) {
  // Counted but without a handle: the release inside the destructor fails,
  // which must not end the program.
  auto* m = new COneInstance2(UniqueName("dtorthrow"));
  ASSERT_TRUE(m->Lock(0));
  m->Close();
  delete m;
  SUCCEED();
}

TEST(OneInstance, SameNameFromTwoProcessesIsOneLock) {
  const auto base = UniqueName("shared");
  COneInstance2 m(base);
  ASSERT_TRUE(m.Lock(0));
  EXPECT_EQ(RunInChild([&] {
              COneInstance2 c(base);
              return c.Lock(20) ? 1 : 0;
            }),
            0);
  m.UnlockAndClose();
  EXPECT_EQ(RunInChild([&] {
              COneInstance2 c(base);
              return c.Lock(0) ? 0 : 1;
            }),
            0);
}

}  // namespace
