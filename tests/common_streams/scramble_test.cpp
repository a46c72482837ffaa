#include <gtest/gtest.h>

#include "common/scramble.hpp"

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
