#include <gtest/gtest.h>

#include "catalogue/part_names.hpp"

struct SizeCase {
  uint32_t bytes;
  const char* byteSize;
  const char* memorySize;
};

class SizeTexts : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeTexts, Format) {
  EXPECT_EQ(FormatByteSize(GetParam().bytes), GetParam().byteSize) << GetParam().bytes;
  EXPECT_EQ(FormatMemorySize(GetParam().bytes), GetParam().memorySize) << GetParam().bytes;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SizeTexts,
                         testing::Values(SizeCase{0, "0K", "0K"}, SizeCase{1, "1 byte", "1"},
                                         SizeCase{2, "2 bytes", "2"}, SizeCase{1023, "1023 bytes", "1023"},
                                         SizeCase{1024, "1K", "1K"}, SizeCase{1536, "1.50K", "1.50K"},
                                         // 1029 bytes = 1.0048K: +0.005 lifts it to 1.00 -> whole
                                         SizeCase{1029, "1K", "1K"}, SizeCase{1030, "1.01K", "1.01K"},
                                         SizeCase{1048575, "1M", "1M"},
                                         SizeCase{1048576 - 5000, "1019.12K", "1019.12K"},
                                         SizeCase{1048576, "1M", "1M"}, SizeCase{1572864, "1536K", "1.50M"},
                                         SizeCase{2097152, "2M", "2M"}, SizeCase{0x2000000, "32M", "32M"},
                                         SizeCase{1059062, "1034K", "1.01M"}, SizeCase{0xFFFFFFFFu, "4096M", "4096M"}));

TEST(IsPlainPartId, Table) {
  const struct {
    uint32_t word;
    bool plain;
  } cases[] = {
      {0x90000000, true},  {0x9000FFFF, true}, {0x90000001, false}, {0x9FFFFFFE, false},
      {0x9ABC1234, false}, {0x8FFF1234, true}, {0xA0001234, true},  {0x00001234, true},
      {0xFFFFFFFF, true},  {0x9123FFFF, true}, {0x91230000, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainPartId(c.word), c.plain) << std::hex << c.word;
}

TEST(CPartNum, KnownAndUnknownIds) {
  CPartNum parts;
  int type = -1;
  EXPECT_EQ(parts.GetPartName(0x01131B00, false, &type), "SYX132SD4AE");
  EXPECT_EQ(type, 1);
  EXPECT_EQ(parts.GetPartName(0x0ABCDEF1, false, &type), "[0abcdef1]");
  EXPECT_EQ(type, 0);
  EXPECT_EQ(parts.GetPartName(0x2F30, true, &type), "UVD030AT28");
  EXPECT_EQ(type, 2);
  // One device id names parts of two series; the product id above it picks one.
  EXPECT_EQ(parts.GetPartName(0x1D004B21, true, &type), "NZVB21AT20");
  EXPECT_EQ(parts.GetPartName(0x00004B21, true, &type), "UVDB21AT20");
  EXPECT_EQ(parts.GetPartName(0x20006721, true, &type), "VSK721AT20");
  EXPECT_EQ(parts.GetPartName(0x00116721, true, &type), "UVD721BT20");  // unknown product id: the plain part
  EXPECT_EQ(parts.GetPartName(0x00115744, true, &type), "UVD744BT28");
  // The 8051 table is only searched when asked for.
  EXPECT_EQ(parts.GetPartName(0x2F30, false, nullptr), "[00002f30]");
}

TEST(CPartNum, FormatUid) {
  CPartNum parts;
  // Name bytes in words 2, 1, 0, most significant first; 0xFF padding dropped.
  const uint32_t named[4] = {0x2D413031, 0x4D595041, 0xFFFFFF43, 0x10000000};
  EXPECT_EQ(parts.FormatUid(named, 0x1234), "CMYPA-A01");
  const uint32_t noName[4] = {0x41424344, 0x41424344, 0x41424344, 0x00000000};
  EXPECT_EQ(parts.FormatUid(noName, 0xABCD), "[0000ABCD]");
  const uint32_t allFF[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000};
  EXPECT_EQ(parts.FormatUid(allFF, 1), "");
  EXPECT_EQ(parts.FormatUid(nullptr, 0x1), "[00000001]");
}

TEST(GetPartNameByDeviceId, KeyCodeRexmolAndUnknown) {
  EXPECT_EQ(GetPartNameByDeviceId(0x08001000, 0), "JXT001KE4AE");
  EXPECT_EQ(GetPartNameByDeviceId(0x2852, 0), "URZ2852AE");
  EXPECT_EQ(GetPartNameByDeviceId(0x0EEEEEEE, 0), "[0eeeeeee]");
}
