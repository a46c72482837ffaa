#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crypto/rc4.hpp"
#include "platform/os/os.hpp"
#include "test_util.hpp"

using namespace crypto_test;

namespace {

// Collects the warnings the encryption step shows for the duration of a test.
class WarningRecorder {
 public:
  WarningRecorder() {
    quillon::os::SetWarningSink([this](const std::string& text) { warnings.push_back(text); });
  }
  ~WarningRecorder() { quillon::os::SetWarningSink(nullptr); }
  std::vector<std::string> warnings;
};

Bytes PythonRc4(const Bytes& image, const Bytes& shortKey, uint32_t skip) {
  // The key schedule reads key[n mod length], so a key repeated whole is the
  // same key: stretch it to a length the outside library accepts.
  size_t length = 0;
  for (size_t valid : {5, 7, 8, 10, 16, 20, 24, 32}) {
    if (valid % shortKey.size() == 0) {
      length = valid;
      break;
    }
  }
  EXPECT_NE(length, 0u) << "no key length to compare with";
  Bytes key(length);
  for (size_t n = 0; n < key.size(); ++n) key[n] = shortKey[n % shortKey.size()];
  TempDir dir;
  WriteFile(dir.File("image.bin"), image);
  std::string out;
  const int rc = RunTool("/usr/bin/python3 " + Quote(std::string(QUILLON_TEST_DATA) + "/rc4_image.py") + " " +
                             Quote(dir.File("image.bin")) + " " + ToHex(key) + " " + std::to_string(skip),
                         &out);
  EXPECT_EQ(rc, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return FromHex(out);
}

}  // namespace

TEST(Rc4, KeystreamMatchesPublishedVector) {
  // First 16 keystream bytes for the 40-bit key 01 02 03 04 05.
  const uint8_t key[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(Rc4Init(key, sizeof key));
  Bytes data(16, 0);
  Rc4Crypt(data.data(), data.data(), 8);  // two calls continue one keystream
  Rc4Crypt(data.data() + 8, data.data() + 8, 8);
  EXPECT_EQ(ToHex(data), "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(Rc4, EmptyKeyIsRefusedAndStateKept) {
  const uint8_t key[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(Rc4Init(key, sizeof key));
  EXPECT_FALSE(Rc4Init(key, 0));
  EXPECT_FALSE(Rc4Init(nullptr, 5));
  Bytes data(4, 0);
  Rc4Crypt(data.data(), data.data(), 4);
  EXPECT_EQ(ToHex(data), "b2396305");
}

struct ImageCase {
  const char* name;
  size_t length;
  uint32_t skip;
  size_t keyLength;
};

class Rc4ImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(Rc4ImageTest, MatchesIndependentRc4) {
  const ImageCase& c = GetParam();
  const Bytes image = Pattern(c.length, static_cast<uint32_t>(c.length + c.skip));
  const Bytes key = Pattern(c.keyLength, 99);
  WarningRecorder recorder;
  std::vector<uint8_t> encrypted = {1, 2, 3};
  ASSERT_EQ(Rc4EncryptImage(image.data(), static_cast<uint32_t>(image.size()), c.skip, key.data(),
                            static_cast<uint32_t>(key.size()), encrypted),
            Rc4ImageResult::kEncrypted);
  EXPECT_TRUE(recorder.warnings.empty());
  EXPECT_EQ(ToHex(encrypted), ToHex(PythonRc4(image, key, c.skip)));
  // Each call starts from a fresh key schedule.
  std::vector<uint8_t> again;
  Rc4EncryptImage(image.data(), static_cast<uint32_t>(image.size()), c.skip, key.data(),
                  static_cast<uint32_t>(key.size()), again);
  EXPECT_EQ(again, encrypted);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rc4ImageTest,
                         testing::Values(ImageCase{"skip0", 64, 0, 16}, ImageCase{"odd_tail", 103, 0, 5},
                                         ImageCase{"skip_odd", 101, 7, 32}, ImageCase{"skip_all", 40, 40, 8},
                                         ImageCase{"one_byte_key", 9, 2, 1}),
                         [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

TEST(Rc4Image, KeyBytesPast256TakeNoPart) {
  const Bytes image = Pattern(50, 3);
  Bytes key = Pattern(300, 4);
  std::vector<uint8_t> longKey;
  std::vector<uint8_t> cutKey;
  Rc4EncryptImage(image.data(), 50, 0, key.data(), 300, longKey);
  Rc4EncryptImage(image.data(), 50, 0, key.data(), 256, cutKey);
  EXPECT_EQ(longKey, cutKey);
  key[255] ^= 1;
  Rc4EncryptImage(image.data(), 50, 0, key.data(), 300, longKey);
  EXPECT_NE(longKey, cutKey);
}

TEST(Rc4Image, SkipEqualToLengthGivesClearCopyWithoutWarning) {
  const Bytes image = Pattern(32, 1);
  const uint8_t key[] = {7};
  WarningRecorder recorder;
  std::vector<uint8_t> encrypted;
  EXPECT_EQ(Rc4EncryptImage(image.data(), 32, 32, key, 1, encrypted), Rc4ImageResult::kEncrypted);
  EXPECT_EQ(encrypted, image);
  EXPECT_TRUE(recorder.warnings.empty());
}

TEST(Rc4Image, SkipBeyondImageWarnsAndLeavesNoCopy) {
  const Bytes image = Pattern(32, 1);
  const uint8_t key[] = {7};
  WarningRecorder recorder;
  std::vector<uint8_t> encrypted = {9, 9};
  EXPECT_EQ(Rc4EncryptImage(image.data(), 32, 33, key, 1, encrypted), Rc4ImageResult::kSkipBeyondImage);
  EXPECT_TRUE(encrypted.empty());
  ASSERT_EQ(recorder.warnings.size(), 1u);
  EXPECT_EQ(recorder.warnings[0], "Input File is too short to be a valid Ilzmor bin file");
}

TEST(Rc4Image, EmptyKeyLeavesNoCopy) {
  const Bytes image = Pattern(32, 1);
  std::vector<uint8_t> encrypted = {9, 9};
  EXPECT_EQ(Rc4EncryptImage(image.data(), 32, 0, nullptr, 0, encrypted), Rc4ImageResult::kEmptyKey);
  EXPECT_TRUE(encrypted.empty());
}

struct KeyTextCase {
  const char* text;
  const char* keyHex;   // key byte 0 first
  const char* textOut;  // GetKeyText afterwards
};

TEST(CRC4InfoMgr, KeyTextTable) {
  const KeyTextCase cases[] = {
      {"0x0102A0", "a00201", "0x0102A0"},
      {"0102a0", "a00201", "0x0102A0"},
      {"abc", "cfab", "0xABCF"},  // odd count: an F goes at the end, not a 0 at the front
      {"0x", "", "0x"},
      {"", "", "0x"},
      {"  0XfF  ", "ff", "0xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CRC4InfoMgr info;
    ASSERT_TRUE(info.SetKeyText(c.text));
    std::vector<uint8_t> key = {0x55};
    EXPECT_EQ(info.GetKey(key), info.GetKeyLength());
    EXPECT_EQ(ToHex(key), c.keyHex);
    EXPECT_EQ(info.GetKeyText(), CString(c.textOut));
  }
}

TEST(CRC4InfoMgr, BadKeyTextIsRefusedAndKeyKept) {
  for (const char* bad : {"0x12G4", "12 34", "0x0x12", "zz", "12-"}) {
    SCOPED_TRACE(bad);
    CRC4InfoMgr info;
    ASSERT_TRUE(info.SetKeyText("0x1122"));
    EXPECT_FALSE(info.SetKeyText(bad));
    EXPECT_EQ(info.GetKeyText(), CString("0x1122"));
    EXPECT_EQ(info.GetKeyLength(), 2u);
  }
}

TEST(CRC4InfoMgr, CopyTakesEverything) {
  CRC4InfoMgr a;
  a.SetSkipLength(0x40);
  a.SetKey({1, 2, 3});
  CRC4InfoMgr b;
  b = a;
  EXPECT_EQ(b.GetSkipLength(), 0x40u);
  std::vector<uint8_t> key;
  EXPECT_EQ(b.GetKey(key), 3u);
  EXPECT_EQ(key, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(b.GetKeyText(), CString("0x030201"));
}
