#include "platform/os/crt_random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace quillon::os {
namespace {

std::vector<int> Draw(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(Rand());
  return v;
}

TEST(CrtRandom, ClassicSequenceForSeedOne) {
  Srand(1);
  EXPECT_EQ(Draw(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(CrtRandom, ValuesStayInRange) {
  Srand(0xDEADBEEF);
  for (int v : Draw(10000)) {
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kRandMax);
  }
}

TEST(CrtRandom, EachThreadHasItsOwnState) {
  Srand(1234);
  const auto expected = Draw(3);
  Srand(1234);
  const int first = Rand();
  std::vector<int> inThread;
  std::thread([&] {
    inThread = Draw(2);  // unseeded: starts as seed 1
    Srand(99);           // must not disturb the main thread
    Rand();
  }).join();
  EXPECT_EQ(inThread, (std::vector<int>{41, 18467}));
  EXPECT_EQ(first, expected[0]);
  EXPECT_EQ(Rand(), expected[1]);
  EXPECT_EQ(Rand(), expected[2]);
}

TEST(CrtRandom, BytesAreLowBytesOfTheSequence) {
  Srand(7);
  const auto values = Draw(4);
  Srand(7);
  std::array<unsigned char, 4> bytes{};
  RandBytes(bytes.data(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], values[i] & 0xFF);
}

TEST(CrtRandom, TimeSeedDiffersFromDefault) {
  SeedRandFromTime();
  const auto timed = Draw(4);
  Srand(1);
  EXPECT_NE(timed, Draw(4));
}

}  // namespace
}  // namespace quillon::os
