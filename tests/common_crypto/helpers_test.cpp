#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/crypto/crypto_helpers.hpp"
#include "test_util.hpp"

using namespace crypto_test;

namespace {

const Bytes kHelperKey = Pattern(32, 21);
const Bytes kHelperIv = Pattern(16, 22);

Bytes OpensslAes(const char* mode, const Bytes& data, const Bytes& key, const Bytes* iv, bool decrypt) {
  TempDir dir;
  WriteFile(dir.File("in"), data);
  std::string cmd = std::string("/usr/bin/openssl enc -aes-256-") + mode + " -nopad " + (decrypt ? "-d " : "") + "-K " +
                    ToHex(key) + (iv ? " -iv " + ToHex(*iv) : std::string()) + " -in " + Quote(dir.File("in")) +
                    " -out " + Quote(dir.File("out"));
  EXPECT_EQ(RunTool(cmd), 0);
  return ReadFile(dir.File("out"));
}

Bytes SwapWords(Bytes b) {
  for (size_t n = 0; n + 4 <= b.size(); n += 4) std::reverse(b.begin() + n, b.begin() + n + 4);
  return b;
}

std::string Python(const std::string& script, const std::string& args, int* status = nullptr) {
  std::string out;
  const int rc = RunTool("/usr/bin/python3 " + Quote(std::string(QUILLON_TEST_DATA) + "/" + script) + " " + args, &out);
  if (status != nullptr) *status = rc;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

TEST(Crc32Msb, KnownValues) {
  EXPECT_EQ(Crc32Msb(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x0376E6E7u);
  EXPECT_EQ(Crc32Msb(nullptr, 0), 0xFFFFFFFFu);
}

TEST(Sha256Helpers, MatchesSha256sum) {
  TempDir dir;
  const Bytes data = Pattern(1000, 3);
  WriteFile(dir.File("d"), data);
  std::string out;
  ASSERT_EQ(RunTool("/usr/bin/sha256sum " + Quote(dir.File("d")), &out), 0);
  uint8_t digest[32];
  Sha256(data.data(), data.size(), digest);
  EXPECT_EQ(ToHex(digest, 32), out.substr(0, 64));

  // The chunked form hashes the concatenation and skips empty chunks.
  uint8_t chunked[32];
  Sha256OfChunks({{400, data.data()}, {0, nullptr}, {600, data.data() + 400}}, chunked);
  EXPECT_EQ(ToHex(chunked, 32), ToHex(digest, 32));
  uint8_t untouched[32];
  std::memset(untouched, 0xAB, 32);
  Sha256OfChunks({{0, data.data()}}, untouched);
  EXPECT_EQ(untouched[0], 0xAB);
}

struct AesCase {
  const char* name;
  bool cbc;
  bool swap;
};

class AesTest : public testing::TestWithParam<AesCase> {};

TEST_P(AesTest, MatchesOpensslBothWaysAndInPlace) {
  const AesCase& c = GetParam();
  const Bytes clear = Pattern(64, c.cbc ? 5 : 6);
  // With swapWords the cipher sees key, IV and data with every 4-byte group reversed.
  const Bytes key = c.swap ? SwapWords(kHelperKey) : kHelperKey;
  const Bytes iv = c.swap ? SwapWords(kHelperIv) : kHelperIv;
  Bytes expected =
      OpensslAes(c.cbc ? "cbc" : "ecb", c.swap ? SwapWords(clear) : clear, key, c.cbc ? &iv : nullptr, false);
  if (c.swap) expected = SwapWords(expected);

  Bytes out(64);
  ASSERT_TRUE(c.cbc ? AesCbcEncrypt(kHelperIv.data(), kHelperKey.data(), clear.data(), 64, out.data(), c.swap)
                    : AesEcbEncrypt(kHelperKey.data(), clear.data(), 64, out.data(), c.swap));
  EXPECT_EQ(ToHex(out), ToHex(expected));

  Bytes inPlace = out;
  ASSERT_TRUE(c.cbc ? AesCbcDecrypt(kHelperIv.data(), kHelperKey.data(), inPlace.data(), 64, inPlace.data(), c.swap)
                    : AesEcbDecrypt(kHelperKey.data(), inPlace.data(), 64, inPlace.data(), c.swap));
  EXPECT_EQ(inPlace, clear);
}

INSTANTIATE_TEST_SUITE_P(Modes, AesTest,
                         testing::Values(AesCase{"ecb", false, false}, AesCase{"cbc", true, false},
                                         AesCase{"ecb_swapped", false, true}, AesCase{"cbc_swapped", true, true}),
                         [](const testing::TestParamInfo<AesCase>& info) { return info.param.name; });

TEST(AesHelpers, PartialBlockIsRefusedAndOutputCleared) {
  const Bytes clear = Pattern(20, 1);
  Bytes out(20, 0xEE);
  EXPECT_FALSE(AesEcbEncrypt(kHelperKey.data(), clear.data(), 20, out.data(), false));
  EXPECT_EQ(out, Bytes(20, 0));
  out.assign(20, 0xEE);
  EXPECT_FALSE(AesCbcDecrypt(kHelperIv.data(), kHelperKey.data(), clear.data(), 20, out.data(), false));
  EXPECT_EQ(out, Bytes(20, 0));
  out.assign(16, 0xEE);
  EXPECT_FALSE(AesEcbEncrypt(nullptr, clear.data(), 16, out.data(), false));
  EXPECT_EQ(out, Bytes(16, 0));
}

TEST(RandomBytes, FillsAndDiffers) {
  Bytes a(64, 0);
  Bytes b(64, 0);
  RandomBytes(a.size(), a.data());
  RandomBytes(b.size(), b.data());
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(64, 0));
}

TEST(Ecdh, AgreesWithIndependentLibraryAndBothWays) {
  uint8_t privA[32], xA[32], yA[32], privB[32], xB[32], yB[32];
  EcGenerateKeyPair(privA, xA, yA);
  EcGenerateKeyPair(privB, xB, yB);
  uint8_t ab[32], ba[32];
  ASSERT_TRUE(EcdhAgree(privA, xB, yB, ab));
  ASSERT_TRUE(EcdhAgree(privB, xA, yA, ba));
  EXPECT_EQ(ToHex(ab, 32), ToHex(ba, 32));
  EXPECT_EQ(ToHex(ab, 32), Python("ecdh.py", ToHex(privA, 32) + " " + ToHex(xB, 32) + " " + ToHex(yB, 32)));
}

TEST(Ecdh, PointOffTheCurveFails) {
  uint8_t priv[32], x[32], y[32];
  EcGenerateKeyPair(priv, x, y);
  y[31] ^= 1;
  uint8_t out[32];
  std::memset(out, 0x5A, 32);
  EXPECT_FALSE(EcdhAgree(priv, x, y, out));
  EXPECT_EQ(ToHex(out, 32), std::string(64, '0'));
}

TEST(HexText, BytesToHexTable) {
  const uint8_t small[] = {0x00, 0x0A};
  EXPECT_EQ(BytesToHex(small, 2, 2, false), "A");
  EXPECT_EQ(BytesToHex(small, 2, 2, true), "A00");
  const Bytes ff(32, 0xFF);
  EXPECT_EQ(BytesToHex(ff.data(), 32, 32, false), std::string(64, 'F'));
  const Bytes zero(32, 0);
  EXPECT_EQ(BytesToHex(zero.data(), 32, 32, false), "0");
  // An encode length past the copied bytes is cut to them (never read beyond).
  EXPECT_EQ(BytesToHex(small, 100, 2, false), "A");
}

TEST(HexText, HexToBytesTable) {
  Bytes out(32, 0x77);
  ASSERT_TRUE(HexToBytes("A", out.data(), 32, false));
  EXPECT_EQ(ToHex(out), std::string(62, '0') + "0a");
  ASSERT_TRUE(HexToBytes("A", out.data(), 32, true));
  EXPECT_EQ(ToHex(out), "0a" + std::string(62, '0'));
  // Non-hex characters are skipped.
  ASSERT_TRUE(HexToBytes(std::string(62, '0') + "x1-f", out.data(), 32, false));
  EXPECT_EQ(out[31], 0x1F);
  // 128 digits into 64 bytes, reversed, as the ECC key dialog uses it.
  Bytes wide(64);
  const Bytes value = Pattern(64, 9);
  ASSERT_TRUE(HexToBytes(ToHex(value), wide.data(), 64, true));
  Bytes reversed(value.rbegin(), value.rend());
  EXPECT_EQ(wide, reversed);
}

TEST(HexText, TextTooLongForTheBufferIsRefused) {
  // Guard bytes after the buffer must survive.
  Bytes buf(40, 0x77);
  EXPECT_FALSE(HexToBytes(std::string(66, 'A'), buf.data(), 32, false));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(buf.begin() + 32, buf.end()), Bytes(8, 0x77));
  // A short buffer cannot take the 64-digit padding either.
  buf.assign(40, 0x77);
  EXPECT_FALSE(HexToBytes("12", buf.data(), 16, false));
  EXPECT_EQ(buf[16], 0x77);
}

TEST(HexText, NonZeroValuesRoundTrip) {
  for (uint32_t seed = 1; seed < 40; ++seed) {
    Bytes value = Pattern(32, seed);
    value[0] = seed < 20 ? 0 : value[0];  // leading zeros are dropped and restored
    if (seed == 5) value = Bytes(31, 0), value.push_back(1);
    for (bool reverse : {false, true}) {
      Bytes back(32);
      ASSERT_TRUE(HexToBytes(BytesToHex(value.data(), 32, 32, reverse), back.data(), 32, reverse));
      EXPECT_EQ(back, value);
    }
  }
}

struct InfoCase {
  const char* name;
  std::vector<uint32_t> starts;
  std::vector<size_t> lengths;
};

class InfoBlockTest : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoBlockTest, MatchesIndependentBuild) {
  const InfoCase& c = GetParam();
  TempDir dir;
  std::vector<Bytes> data;
  std::vector<InfoRegion> regions;
  std::vector<const uint8_t*> pointers;
  std::string args = ToHex(kHelperKey) + " 11223344 55667788 FFFFFFFF 0 A5A5A5A5 5A5A5A5A 255";
  for (size_t i = 0; i < c.starts.size(); ++i) {
    data.push_back(Pattern(c.lengths[i], static_cast<uint32_t>(i + 1)));
    regions.push_back({c.starts[i], static_cast<uint32_t>(c.lengths[i])});
    const std::string file = dir.File("r" + std::to_string(i));
    WriteFile(file, data.back());
    char start[16];
    std::snprintf(start, sizeof start, "%X", c.starts[i]);
    args += std::string(" ") + start + ":" + Quote(file);
  }
  for (const auto& d : data) pointers.push_back(d.data());
  InfoBlock block;
  testing::internal::CaptureStdout();
  ASSERT_EQ(BuildInfoBlock(block.data(), static_cast<uint32_t>(regions.size()), regions.data(), pointers.data(),
                           kHelperKey.data(), 0x11223344, 0x55667788, 0xFFFFFFFF, 0, 0xA5A5A5A5, 0x5A5A5A5A, 0xFF),
            block.data());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ToHex(block.data(), block.size()), Python("info_block.py", args));

  bool onChip = false;
  bool spi = false;
  for (size_t i = 0; i < std::min<size_t>(6, c.starts.size()); ++i) {
    (c.starts[i] < kInfoBlockSpiBase ? onChip : spi) |= c.lengths[i] != 0;
  }
  EXPECT_EQ(printed.find("SHA signature0:") != std::string::npos, onChip);
  EXPECT_EQ(printed.find("AES spi signature7:") != std::string::npos, spi);
}

INSTANTIATE_TEST_SUITE_P(Layouts, InfoBlockTest,
                         testing::Values(InfoCase{"empty", {}, {}},
                                         InfoCase{"boundary", {0x07FFFFFF, 0x08000000}, {33, 17}},
                                         InfoCase{"spi_only", {0x08000000, 0x09000000}, {100, 1}},
                                         InfoCase{"swapped", {0x100, 0x0}, {64, 80}},
                                         InfoCase{"eight_regions",
                                                  {0x0, 0x100, 0x08000000, 0x200, 0x300, 0x08001000, 0x400, 0x08002000},
                                                  {10, 20, 30, 40, 50, 60, 70, 80}}),
                         [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

TEST(InfoBlock, CountZeroLayout) {
  InfoBlock block;
  ASSERT_NE(BuildInfoBlock(block.data(), 0, nullptr, nullptr, nullptr, 1, 2, 3, 4, 5, 6, 0xFF), nullptr);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 112), Bytes(112, 0xFF));
  EXPECT_EQ(block[112], 1);
  EXPECT_EQ(block[136], 0xAA);
  EXPECT_EQ(block[139], 0x57);
  const uint32_t crc = Crc32Msb(block.data(), 140);
  EXPECT_EQ(block[140], crc & 0xFF);
  EXPECT_EQ(block[143], crc >> 24);
}

TEST(InfoBlock, DataWithoutKeyIsRefused) {
  const Bytes data = Pattern(16, 1);
  const uint8_t* pointers[] = {data.data()};
  const InfoRegion regions[] = {{0, 16}};
  InfoBlock block;
  testing::internal::CaptureStdout();
  EXPECT_EQ(BuildInfoBlock(block.data(), 1, regions, pointers, nullptr, 0, 0, 0, 0, 0, 0, 0xFF), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Bytes(block.begin(), block.end()), Bytes(144, 0xFF));
}

TEST(InfoBlock, DumpHidesKeyWords) {
  InfoBlock block;
  BuildInfoBlock(block.data(), 0, nullptr, nullptr, nullptr, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0xDEADBEEF,
                 0xCAFEF00D, 0xFF);
  testing::internal::CaptureStdout();
  DumpInfoBlock(block);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text.rfind("info block:\n", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_NE(text.find(" 11111111 22222222 33333333 44444444\n"), std::string::npos);
  EXPECT_NE(text.find(" ******** ******** 574255AA"), std::string::npos);
  EXPECT_EQ(text.find("DEADBEEF"), std::string::npos);
  EXPECT_EQ(text.find("CAFEF00D"), std::string::npos);
}
