// The CRC-32 of a region written in whole pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex_sums.hpp"

namespace quillon {
namespace {

TEST(PaddedCrc32, PadsWithErasedBytesUpToTheNextMultiple) {
  const std::string digits = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(PaddedCrc32(p, digits.size(), 1), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(PaddedCrc32(p, digits.size(), 0), 0xCBF43926u);
  std::vector<uint8_t> padded(p, p + digits.size());
  padded.resize(16, 0xFF);
  EXPECT_EQ(PaddedCrc32(p, digits.size(), 16), Crc32(0, padded.data(), padded.size()));
  EXPECT_EQ(PaddedCrc32(padded.data(), 16, 16), Crc32(0, padded.data(), 16));  // already whole
  EXPECT_EQ(PaddedCrc32(nullptr, 0, 512), 0u);
}

}  // namespace
}  // namespace quillon
