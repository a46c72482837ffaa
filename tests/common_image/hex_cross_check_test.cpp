// Cross-check of the HEX reader and the sums against tools no one here wrote:
// python3-intelhex writes the files, srec_cat turns them into binary images,
// and Python computes the expected CRCs and sums from srec_cat's output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/hex_bin_file.hpp"
#include "test_support.hpp"

using namespace image_test;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSrecCat = "/usr/bin/srec_cat";

constexpr const char* kGenerate = R"(
import random, sys
from intelhex import IntelHex
out, seed, count, spec = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(seed)
ih = IntelHex()
for block in spec.split(','):
    a, n = (int(x, 0) for x in block.split(':'))
    for i in range(n):
        ih[a + i] = rng.randrange(256)
ih.write_hex_file(out, byte_count=count)
)";

// Prints: start length crc32 crc8 sum16 paddedSum paddedCrc32 segments [start length]...
// Segments are the 64 KiB windows the file's extended linear records open.
constexpr const char* kExpect = R"(
import sys, zlib
from intelhex import IntelHex
hexfile, binfile, page = sys.argv[1], sys.argv[2], int(sys.argv[3])
ih = IntelHex(hexfile)
data = open(binfile, 'rb').read()
start = ih.minaddr()
table = []
for i in range(256):
    c = i
    for _ in range(8):
        c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    table.append(c)
def crc8(b):
    c = 0
    for x in b:
        c = table[c ^ x]
    return c
padded = (len(data) + page - 1) // page * page
pre = start & (page - 1)
end = (pre + len(data) + page - 1) // page * page
post = end - pre - len(data)
addrs = ih.addresses()
if ih.maxaddr() > 0xFFFF:
    windows = {}
    for a in addrs:
        lo, hi = windows.get(a >> 16, (a, a))
        windows[a >> 16] = (min(lo, a), max(hi, a))
    segs = [windows[k] for k in sorted(windows)]
else:
    segs = [(addrs[0], addrs[-1])]
out = [start, len(data), zlib.crc32(data), crc8(data + b'\xff' * (padded - len(data))),
       sum(data) & 0xFFFF, (255 * pre + sum(data) + 255 * post) & 0xFFFFFFFF,
       zlib.crc32(b'\xff' * pre + data + b'\xff' * post), len(segs)]
for lo, hi in segs:
    out += [lo, hi - lo + 1]
print(' '.join(str(v) for v in out))
)";

struct CrossCase {
  const char* name;
  const char* blocks;  // address:length,...
  int recordBytes;
  uint32_t pageSize;
};

void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class HexCrossCheck : public ::testing::TestWithParam<CrossCase> {};

TEST_P(HexCrossCheck, AgreesWithIntelhexAndSrecCat) {
  const CrossCase& c = GetParam();
  TempDir dir;
  const std::string hex = dir.Path("image.hex");
  const std::string bin = dir.Path("image.bin");
  ASSERT_EQ(RunProgram({kPython, "-c", kGenerate, hex, "7", std::to_string(c.recordBytes), c.blocks}), 0)
      << "python3-intelhex is needed (scripts/deps.txt)";
  ASSERT_EQ(RunProgram({kSrecCat, "(",      hex, "-intel", "-fill",   "0xFF",   "-over",         "(",
                        hex,      "-intel", ")", ")",      "-offset", "-",      "-minimum-addr", "(",
                        hex,      "-intel", ")", "-o",     bin,       "-binary"}),
            0)
      << "srecord is needed (scripts/deps.txt)";
  std::string line;
  ASSERT_EQ(RunProgram({kPython, "-c", kExpect, hex, bin, std::to_string(c.pageSize)}, &line), 0);
  std::istringstream in(line);
  uint64_t start, length, crc32, crc8, sum16, paddedSum, paddedCrc32, segments;
  in >> start >> length >> crc32 >> crc8 >> sum16 >> paddedSum >> paddedCrc32 >> segments;
  ASSERT_TRUE(in) << line;

  CHexBinFile image(1u << 24);
  CString err;
  ASSERT_TRUE(image.Load(MFilePath(hex, ""), &err, 0xFF, c.pageSize)) << err.str();
  EXPECT_EQ(image.m_start, start);
  EXPECT_EQ(image.m_length, length);
  EXPECT_EQ(image.m_data, ReadBytes(bin));
  EXPECT_EQ(image.m_crc32, crc32);
  EXPECT_EQ(image.m_crc8, crc8);
  EXPECT_EQ(image.m_checksum, sum16);
  EXPECT_EQ(image.m_paddedChecksum, paddedSum);
  EXPECT_EQ(image.m_paddedCrc32, paddedCrc32);
  ASSERT_EQ(image.m_segmentCount, segments);
  for (uint32_t i = 0; i < segments; ++i) {
    uint64_t segStart, segLength;
    in >> segStart >> segLength;
    EXPECT_EQ(image.m_segmentStart[i], segStart) << "segment " << i;
    EXPECT_EQ(image.m_segmentLength[i], segLength) << "segment " << i;
  }
}

const CrossCase kCrossCases[] = {
    {"Contiguous", "0:3000", 16, 4},
    {"Gaps", "0x100:50,0x400:10,0x1003:33", 32, 512},
    {"SegmentsAcrossWindows", "0x0800FFF0:64,0x08010100:100,0x08030007:17", 16, 2048},
    {"UnalignedStartLongRecords", "0x1FFFF:3,0x20000:500,0x50000:1", 64, 4096},
};

INSTANTIATE_TEST_SUITE_P(Tools, HexCrossCheck, ::testing::ValuesIn(kCrossCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
