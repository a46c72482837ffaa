// The Gluvex and Hozmar records' own rules: when a chip is locked at connect and
// after programming, and which offline images in the adapter's data are theirs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_image.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using Words = std::array<uint32_t, 4>;

TEST(GluvexLock, ConnectAndAfterProgramRulesDiffer) {
  struct Case {
    Words config;
    bool atConnect, afterProgram;
  } cases[] = {
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, false, false},
      // CONFIG0 bit 1 clear: the security lock.
      {{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, true},
      // The CONFIG2 lock byte not open.
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFA5u, 0xFFFFFFFFu}, true, true},
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF58u, 0xFFFFFFFFu}, true, true},
      // CONFIG0 bit 12 clear: the chip answers now but not once it is reset.
      {{0xFFFFEFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.config[0] << " " << c.config[2]);
    EXPECT_EQ(flows::GluvexLocked(c.config), c.atConnect);
    EXPECT_EQ(flows::GluvexLockedAfterProgram(c.config), c.afterProgram);
  }
}

// A Gluvex run that writes CONFIG over locking words the chip holds from
// before ends with the chip's reset, whatever the reset-after choice says; the
// other runs keep the choice.
TEST(GluvexLock, ARunOverLockingWordsEndsWithTheReset) {
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Gluvex");
  ASSERT_TRUE(series.has_value());
  struct Case {
    const char* what;
    Words chipWords;
    bool program, config, reset;
  } cases[] = {
      {"open chip", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, true, false},
      {"security lock", {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, true, true},
      {"lock byte", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFA5u, 0xFFFFFFFFu}, true, true, true},
      {"no CONFIG", {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, false, false},
      {"no write", {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flows::ChipLayout chip;
    chip.config = c.chipWords;
    flows::FamilyJob job;
    job.program = c.program;
    job.resetAfter = false;
    if (c.config) job.config = Words{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
    const flows::PlannedJob p = flows::PlanJob(*series, series->description, job, chip);
    EXPECT_EQ(p.request.options.resetAfter, c.reset);
  }
}

TEST(HozmarLock, AfterProgramNeedsBitsOneAndElevenAndTheConfig2HalfWord) {
  EXPECT_FALSE(flows::HozmarLockedAfterProgram({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}));
  EXPECT_TRUE(flows::HozmarLockedAfterProgram({0xFFFFF7FFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}));
  EXPECT_TRUE(flows::HozmarLockedAfterProgram({0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}));
  // The low lock byte alone is not enough.
  EXPECT_TRUE(flows::HozmarLockedAfterProgram({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF005Au, 0xFFFFFFFFu}));
}

// An information block with the stamp, family, product id and options given and
// a checksum that holds.
std::vector<uint8_t> HozmarRuleBlock(uint32_t family, uint32_t productId, bool noChipId) {
  std::vector<uint8_t> b(flows::kOfflineInfoSize, 0);
  auto put = [&](uint32_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  put(flows::offinfo::kFamily, family);
  put(flows::offinfo::kProductId, productId);
  const uint16_t options = noChipId ? flows::kOfflineOptNoChipId : 0;
  std::memcpy(b.data() + flows::offinfo::kOptions, &options, 2);
  put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
  return b;
}

TEST(OfflineInfoBlockCheck, GluvexAndHozmarImages) {
  struct Case {
    bool (*check)(const uint8_t*, int);
    uint32_t family, productId;
    bool noChipId, accepted;
  } cases[] = {
      {flows::CheckGluvexOfflineInfoBlock, 545, 0x02100003u, false, true},
      {flows::CheckGluvexOfflineInfoBlock, 545, 0x02100100u, false, false},
      // Built without a chip: no product id at all.
      {flows::CheckGluvexOfflineInfoBlock, 545, 0, true, true},
      {flows::CheckGluvexOfflineInfoBlock, 545, 0x02100000u, true, false},
      {flows::CheckGluvexOfflineInfoBlock, 546, 0x02100000u, false, false},
      {flows::CheckHozmarOfflineInfoBlock, 1178, 0x01F31007u, false, true},
      // Without a chip the image names the series' default part, option bit 8 or not.
      {flows::CheckHozmarOfflineInfoBlock, 1178, 0x01F31000u, true, true},
      {flows::CheckHozmarOfflineInfoBlock, 1178, 0x01F32000u, false, false},
      {flows::CheckHozmarOfflineInfoBlock, 545, 0x01F31000u, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.family << " " << std::hex << c.productId << " " << c.noChipId);
    std::vector<uint8_t> b = HozmarRuleBlock(c.family, c.productId, c.noChipId);
    EXPECT_EQ(c.check(b.data(), 0), c.accepted);
    // A block whose checksum does not hold is never taken.
    b[0x100] ^= 1;
    EXPECT_FALSE(c.check(b.data(), 0));
  }
}

std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A C array of the bytes, as a key tool writes it.
std::string CArray(const std::vector<uint8_t>& bytes) {
  std::string s = "const unsigned char key[] = {\n";
  char item[8];
  for (uint8_t b : bytes) {
    std::snprintf(item, sizeof item, "0x%02X, ", b);
    s += item;
  }
  return s + "\n};\n";
}

std::vector<uint8_t> Counting(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
  return v;
}

// X and Y each least significant byte first.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& xy) {
  std::vector<uint8_t> out(xy.rbegin() + 32, xy.rend());
  out.insert(out.end(), xy.rbegin(), xy.rbegin() + 32);
  return out;
}

const std::vector<uint8_t> kP256Header = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                          0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                          0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

TEST(HozmarRotpkFile, DerPublicKeyGivesItsCoordinatesOnlyForAP256Key) {
  const std::vector<uint8_t> xy = Counting(64, 1);
  std::vector<uint8_t> der = kP256Header;
  der.insert(der.end(), xy.begin(), xy.end());
  ASSERT_EQ(der.size(), 91u);
  const auto key = flows::ParseRotpkFile("c", TextBytes(CArray(der)));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, Stored(xy));
  // 91 bytes of another curve's key (secp256k1's object id) are not a P-256
  // key, whatever their last 64 bytes are.
  std::vector<uint8_t> other = der;
  const uint8_t k1[] = {0x2B, 0x81, 0x04, 0x00, 0x0A};
  std::copy(std::begin(k1), std::end(k1), other.begin() + 15);
  other[14] = 0x05;
  EXPECT_FALSE(flows::ParseRotpkFile("c", TextBytes(CArray(other))).has_value());
  // A compressed or hybrid point marker is refused as well.
  std::vector<uint8_t> hybrid = der;
  hybrid[26] = 0x06;
  EXPECT_FALSE(flows::ParseRotpkFile("c", TextBytes(CArray(hybrid))).has_value());
}

// A key setting left empty names its project's folder: the window reads no key
// from it and does not fail.
TEST(HozmarRotpkFile, OnlyARegularFileIsRead) {
  const ScopedTempDir folder("quillon-rotpk-file");
  const std::filesystem::path& dir = folder.path();
  const std::vector<uint8_t> xy = Counting(64, 0x40);
  std::ofstream(dir / "key.bin", std::ios::binary).write(reinterpret_cast<const char*>(xy.data()), 64);
  EXPECT_EQ(flows::ReadRootKeyFile(dir / "key.bin"), std::optional<std::vector<uint8_t>>(Stored(xy)));
  EXPECT_FALSE(flows::ReadRootKeyFile(dir).has_value());
  EXPECT_FALSE(flows::ReadRootKeyFile(dir / "missing.bin").has_value());
}

// In a C array a "0" that starts no 0xNN item (a decimal 0, a "0x" with one
// digit) ends the collection until the next "{": what follows it there is no
// key byte, what the next block holds is.
TEST(HozmarRotpkFile, ACArraysBadItemEndsItsBlock) {
  const std::vector<uint8_t> xy = Counting(64, 0x10);
  const std::vector<uint8_t> x(xy.begin(), xy.begin() + 32), y(xy.begin() + 32, xy.end());
  auto block = [](const std::vector<uint8_t>& bytes, const std::string& tail) {
    std::string s = CArray(bytes);
    return s.substr(0, s.rfind('}')) + tail + "};\n";
  };
  struct Case {
    std::string text;
    bool taken;
  } const cases[] = {
      {block(xy, "0x1, 0x05, "), true},
      {block(x, "0, 0x05, 0x06, ") + block(y, ""), true},
      {block(x, "0x05, ") + block(y, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = flows::ParseRotpkFile("c", TextBytes(c.text));
    ASSERT_EQ(key.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(*key, Stored(xy));
    }
  }
}

TEST(HozmarRotpkFile, FormatsByExtension) {
  const std::vector<uint8_t> xy = Counting(64, 0x40);
  std::string hex;
  char two[3];
  for (uint8_t b : xy) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  const std::string x = hex.substr(0, 64), y = hex.substr(64);
  struct Case {
    const char* ext;
    std::string text;
    bool taken;
  } cases[] = {
      {"bin", std::string(xy.begin(), xy.end()), true},
      {"bin", std::string(xy.begin(), xy.end()) + "!", false},
      {"c", CArray(xy), true},
      {"c", CArray(Counting(63, 0)), false},
      // Items outside the braces do not count.
      {"c", "0x01, " + CArray(xy), true},
      {"txt", x + "\n" + y + "\n", true},
      {"txt", x + "\r\n" + y, true},
      {"txt", x + "\n", false},
      {"txt", x + "\n" + y + "\n\n", false},
      {"txt", x + "\n" + y.substr(0, 63) + "g\n", false},
      {"pem", CArray(xy), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ext << " " << c.text.size());
    const auto key = flows::ParseRotpkFile(c.ext, TextBytes(c.text));
    ASSERT_EQ(key.has_value(), c.taken);
    if (key) {
      EXPECT_EQ(*key, Stored(xy));
    }
  }
}

}  // namespace
}  // namespace quillon::test
