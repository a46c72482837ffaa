#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "common/scramble.hpp"

namespace {

TEST(XorStream, FirstBytesFollowTheKeyStreamAndRoundTrip) {
  const uint8_t key = 0x5A;
  uint8_t buf[2] = {0, 0};
  XorStreamEncode(0, buf, 2, &key, 1);
  EXPECT_EQ(buf[0], static_cast<uint8_t>(kXorStreamAdd + key));
  EXPECT_EQ(buf[1], static_cast<uint8_t>(kXorStreamMul + kXorStreamAdd + key));
  XorStreamDecode(0, buf, 2, &key, 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
}

TEST(XorStream, PositionCarriesAcrossCalls) {
  const uint8_t key[5] = {1, 2, 3, 4, 250};
  for (uint32_t start : {0u, 7u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(start);
    std::vector<uint8_t> whole(100), split(100);
    std::iota(whole.begin(), whole.end(), uint8_t{0});
    split = whole;
    const std::vector<uint8_t> plain = whole;
    XorStreamEncode(start, whole.data(), 100, key, 5);
    XorStreamEncode(start, split.data(), 33, key, 5);
    XorStreamEncode(start + 33, split.data() + 33, 67, key, 5);
    EXPECT_EQ(whole, split);
    EXPECT_NE(whole, plain);
    for (uint32_t i = 0; i < 100; ++i) {
      const uint32_t p = start + i;
      EXPECT_EQ(whole[i] ^ plain[i], static_cast<uint8_t>(kXorStreamMul * p + kXorStreamAdd + key[p % 5]));
    }
    XorStreamDecode(start, whole.data(), 100, key, 5);
    EXPECT_EQ(whole, plain);
  }
}

TEST(XorStream, NoKeyLeavesTheBufferAlone) {
  uint8_t buf[3] = {1, 2, 3};
  const uint8_t key = 9;
  XorStreamEncode(0, buf, 3, &key, 0);
  XorStreamEncode(0, buf, 3, nullptr, 1);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[2], 3);
}

}  // namespace
