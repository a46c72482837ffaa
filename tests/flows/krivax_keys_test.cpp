// The Krivax key store set up by the window: the root key read from its three
// file forms into the record form, the operation word a choice gives, and the
// start check of that word against the OTP key slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "flows/families/krivax_keys.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

class RotpkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rotpk" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string Raw(size_t n, int first = 1) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i));
    return s;
  }
  static std::string HexOf(const std::string& raw) {
    std::string out;
    char b[4];
    for (unsigned char c : raw) {
      std::snprintf(b, sizeof b, "%02X", c);
      out += b;
    }
    return out;
  }
  // Loads into a key that holds a marker, so an untouched key is told apart.
  std::vector<uint8_t> Load(const fs::path& p, bool* ok = nullptr) {
    std::vector<uint8_t> key{0xEE};
    bool loaded = false;
    flows::LoadRotpkFile(p, key, loaded);
    if (ok) *ok = loaded;
    return key;
  }
  fs::path dir_;
};

std::vector<uint8_t> P256Record(const std::string& raw) {
  std::vector<uint8_t> out;
  for (int i = 31; i >= 0; --i) out.push_back(static_cast<uint8_t>(raw[i]));
  for (int i = 63; i >= 32; --i) out.push_back(static_cast<uint8_t>(raw[i]));
  return out;
}

TEST_F(RotpkFile, EachFormGivesTheRecordWithItsCoordinatesReversed) {
  const std::string raw = Raw(64);
  bool ok = false;
  EXPECT_EQ(Load(Write("k.bin", raw), &ok), P256Record(raw));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Load(Write("k.txt", HexOf(raw.substr(0, 32)) + "\r\n" + HexOf(raw.substr(32)) + "\n")), P256Record(raw));

  // A C array of the key with its 27-byte encoding header keeps the last 64.
  std::string c = "const unsigned char key[] = {\n";
  const std::string encoded = Raw(27, 0xA0) + raw;
  for (unsigned char b : encoded) {
    char item[8];
    std::snprintf(item, sizeof item, "0x%02x, ", b);
    c += item;
  }
  c += "};\n";
  EXPECT_EQ(Load(Write("k.c", c)), P256Record(raw));

  // A P-521 key: 66-byte coordinates, the record's fixed tail.
  const std::string big = Raw(132, 3);
  const std::vector<uint8_t> rec = Load(Write("p521.bin", big), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rec.size(), 160u);
  EXPECT_EQ(rec[0], static_cast<uint8_t>(big[65]));
  EXPECT_EQ(rec[65], static_cast<uint8_t>(big[0]));
  EXPECT_EQ(rec[66], 0);
  EXPECT_EQ(rec[67], 0);
  EXPECT_EQ(rec[68], static_cast<uint8_t>(big[131]));
  EXPECT_EQ(rec[133], static_cast<uint8_t>(big[66]));
  for (int i = 134; i < 156; ++i) EXPECT_EQ(rec[i], 0) << i;
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 156, rec.end()), (std::vector<uint8_t>{0x21, 0xC5, 0xEC, 0x00}));
}

TEST_F(RotpkFile, AFileOfAnotherShapeLeavesTheKeyAlone) {
  const std::string raw = Raw(64);
  const std::vector<uint8_t> untouched{0xEE};
  bool ok = true;
  EXPECT_EQ(Load(Write("short.bin", Raw(65)), &ok), untouched);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Load(Write("upper.TXT", HexOf(raw.substr(0, 32)) + "\n" + HexOf(raw.substr(32)) + "\n")), untouched);
  EXPECT_EQ(Load(Write("one.txt", HexOf(raw) + "\n")), untouched);  // 128 digits on one line
  const std::string line = HexOf(raw.substr(0, 32)) + "\n";
  EXPECT_EQ(Load(Write("three.txt", line + line + line)), untouched);
  EXPECT_EQ(Load(Write("bad.txt", "G" + HexOf(raw.substr(0, 32)).substr(1) + "\n" + HexOf(raw.substr(32)))), untouched);
  EXPECT_EQ(Load(Write("k.pem", raw)), untouched);
  EXPECT_EQ(Load(dir_ / "missing.bin"), untouched);

  // Kept: a key already there is not read again.
  std::vector<uint8_t> key(64, 0x11);
  bool loaded = false;
  flows::LoadRotpkFile(Write("other.bin", Raw(64, 9)), key, loaded, true, true);
  EXPECT_EQ(key, std::vector<uint8_t>(64, 0x11));
  EXPECT_FALSE(loaded);
  flows::LoadRotpkFile(Write("other.bin", Raw(64, 9)), key, loaded, false, false);
  EXPECT_FALSE(loaded);
}

TEST(KrivaxKeyStore, TheChoiceSetsTheOperationWord) {
  // Bit 18 (the key's flag byte) is the option dialog's and stays.
  const uint32_t keep = flows::kKsRotpkFlag;
  EXPECT_EQ(flows::KeyStoreWriteFlag(keep | 0xFF, 0, 160, 0x60), keep | 0x30000u | 0x1F);
  EXPECT_EQ(flows::KeyStoreWriteFlag(0x00130000u, 0, 64, 0x60), 0x10000u | 0x03);
  EXPECT_EQ(flows::KeyStoreWriteFlag(0x30000u | 0x1F, 1, 160, 0x60), 0x100000u | 0x60);
  EXPECT_EQ(flows::KeyStoreWriteFlag(0, 2, 160, 0x60), 0x130000u | 0x7F);
  EXPECT_EQ(flows::KeyStoreWriteFlag(0x20000u, 2, 64, 0x60), 0x110000u | 0x63);
}

TEST(KrivaxKeyStore, StartRefusesAWordTheSlotsContradict) {
  struct Case {
    uint32_t word, slots;
    const char* refusal;
  };
  const Case cases[] = {
      {0x10000u | 0x03, 0, ""},
      {0x10000u | 0x01, 0, "Incorrect Operation for ROTPK!"},
      {0x30000u | 0x1F, 0, ""},
      {0x30000u | 0x03, 0, "Incorrect Operation for ROTPK!"},
      {0x100000u | 0x60, 0, "No Operation Selected for OTP Key!"},
      {0x100000u | 0x60, 0x60, ""},
      {0x110000u | 0x63, 0x62, "The OTP Key overlaps ROTPK!"},
      {0x130000u | 0x7F, 0x60, ""},
      {0x130000u | 0x7F, 0x10, "The OTP Key overlaps ROTPK!"},
      {0x110000u, 0, "No Operation Selected for OTP Key!"},
      {0x0000001Fu, 0x60, "Incorrect Operation for ROTPK and OTP Key!"},
  };
  for (const Case& c : cases) EXPECT_EQ(flows::KeyStoreRefusal(c.word, c.slots), c.refusal) << std::hex << c.word;
}

}  // namespace
}  // namespace quillon::test
