#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "link/ice_global_mutex.hpp"

namespace quillon::test {
namespace {

// A child process that claims an adapter and holds it until told to go.
class Holder {
 public:
  explicit Holder(uint32_t id) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      char ok = 0;
      {
        CICEGlobalMutex m;
        m.SetAdapterId(id);
        ok = m.Claim() ? 1 : 0;
        (void)!::write(up[1], &ok, 1);
        char go;
        (void)!::read(down[0], &go, 1);
        if (go == 'k') ::_exit(0);  // dies holding the claim
      }
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    toChild_ = down[1];
    char ok = 0;
    EXPECT_EQ(::read(up[0], &ok, 1), 1);
    ::close(up[0]);
    claimed_ = ok == 1;
  }
  bool Claimed() const { return claimed_; }
  // 'r' releases normally, 'k' exits without releasing.
  void End(char how) {
    (void)!::write(toChild_, &how, 1);
    ::close(toChild_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  bool claimed_ = false;
};

uint32_t TestId(uint32_t n) { return (static_cast<uint32_t>(::getpid()) << 8) ^ n; }

bool Listed(uint32_t id) {
  auto ids = CICEGlobalMutex::IdsInUse();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(OwnershipTest, ClaimIsRefusedWhileAnotherProcessHoldsIt) {
  const uint32_t id = TestId(1);
  Holder child(id);
  ASSERT_TRUE(child.Claimed());
  EXPECT_TRUE(CICEGlobalMutex::IsIdInUse(id));
  EXPECT_TRUE(Listed(id));
  CICEGlobalMutex mine;
  mine.SetAdapterId(id);
  EXPECT_FALSE(mine.Claim());
  EXPECT_FALSE(mine.IsClaimed());
  child.End('r');
  EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(id));
  EXPECT_FALSE(Listed(id));
  EXPECT_TRUE(mine.Claim());
  EXPECT_TRUE(mine.IsClaimed());
  EXPECT_TRUE(Listed(id));
  mine.Release();
  EXPECT_FALSE(mine.IsClaimed());
  EXPECT_FALSE(Listed(id));
}

TEST(OwnershipTest, AHolderThatDiesLeavesAStaleEntryThatIsDropped) {
  const uint32_t id = TestId(2);
  Holder child(id);
  ASSERT_TRUE(child.Claimed());
  child.End('k');
  EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(id));
  EXPECT_FALSE(Listed(id));
  CICEGlobalMutex mine;
  mine.SetAdapterId(id);
  EXPECT_TRUE(mine.Claim());
  auto ids = CICEGlobalMutex::IdsInUse();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1);  // one entry, not the dead one beside ours
}

// The window thread claims, the worker thread closes the adapter and releases: the
// claim must really be given up for the other processes.
TEST(OwnershipTest, ReleaseFromAnotherThreadGivesTheClaimUp) {
  const uint32_t id = TestId(5);
  CICEGlobalMutex m;
  m.SetAdapterId(id);
  std::thread([&] { ASSERT_TRUE(m.Claim()); }).join();
  std::thread([&] { m.Release(); }).join();
  EXPECT_FALSE(m.IsClaimed());
  EXPECT_FALSE(Listed(id));
  Holder child(id);
  EXPECT_TRUE(child.Claimed());
  child.End('r');
}

TEST(OwnershipTest, HolderBasics) {
  CICEGlobalMutex m;
  uint32_t out = 0x1234;
  EXPECT_FALSE(m.GetAdapterIdHeld(&out));
  EXPECT_EQ(out, 0x1234u);  // untouched without an id
  EXPECT_FALSE(m.Claim());  // nothing to claim
  m.Release();              // harmless without a claim
  const uint32_t id = TestId(3);
  m.SetAdapterId(id);
  EXPECT_TRUE(m.GetAdapterIdHeld(&out));
  EXPECT_EQ(out, id);
  {
    CICEGlobalMutex scoped;
    scoped.SetAdapterId(TestId(4));
    EXPECT_TRUE(scoped.Claim());
    EXPECT_TRUE(Listed(TestId(4)));
  }
  EXPECT_FALSE(Listed(TestId(4)));  // the destructor released it
  m.ClearAdapterId();
  EXPECT_FALSE(m.GetAdapterIdHeld(&out));
}

}  // namespace
}  // namespace quillon::test
