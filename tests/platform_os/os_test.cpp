/*
 * Checks the executable's path, the random byte source and the replaceable warning sink through
 * their public calls alone.
 */
#include "platform/os/os.hpp"

#include <gtest/gtest.h>

#include <array>

namespace os = quillon::os;

TEST(Os, ExecutableFolderHoldsThisTest) {
  EXPECT_TRUE(std::filesystem::exists(os::ExecutablePath()));
  EXPECT_EQ(os::ExecutablePath().parent_path(), os::ExecutableFolder());
}

TEST(Os, RandomBytesAreFilledAndDiffer) {
  std::array<unsigned char, 32> a{}, b{};
  ASSERT_TRUE(os::OsRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(os::OsRandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
}

TEST(Os, WarningsReachTheInstalledSink) {
  std::string seen;
  os::SetWarningSink([&](const std::string& t) { seen = t; });
  os::ShowWarning("bad key file");
  // The sink refers to the local string, so it is removed before that string goes out of scope.
  os::SetWarningSink(nullptr);
  EXPECT_EQ(seen, "bad key file");
}
