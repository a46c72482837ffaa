#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "link/image_file_target.hpp"
#include "link/scoped_flash_mode.hpp"
#include "sim_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using link::proto::kFlashModeImageFile;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Decrypts one page with OpenSSL directly, from the rule as written: AES-256-CBC,
// no padding, IV words (b_i + 1) * t_i, every 32-bit word of key, IV, input and
// output byte-reversed around the cipher.
std::vector<uint8_t> OracleDecrypt(const ImageFileKey& k, uint32_t page, const uint8_t* in) {
  auto swap = [](const uint8_t* src, std::size_t n) {
    std::vector<uint8_t> out(n);
    for (std::size_t i = 0; i < n; i += 4)
      for (int j = 0; j < 4; ++j) out[i + j] = src[i + 3 - j];
    return out;
  };
  uint8_t ivLe[16];
  for (int i = 0; i < 4; ++i) {
    uint32_t t = k.tweak[4 * i] | (k.tweak[4 * i + 1] << 8) | (k.tweak[4 * i + 2] << 16) |
                 (static_cast<uint32_t>(k.tweak[4 * i + 3]) << 24);
    uint32_t w = (((page >> (8 * i)) & 0xFF) + 1) * t;
    for (int j = 0; j < 4; ++j) ivLe[4 * i + j] = static_cast<uint8_t>(w >> (8 * j));
  }
  auto key = swap(k.key.data(), 32);
  auto iv = swap(ivLe, 16);
  auto data = swap(in, 256);
  std::vector<uint8_t> out(256 + 16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &n1, data.data(), 256);
  EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  return swap(out.data(), 256);
}

class ImageFileTest : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    scratch_.emplace(ScopedTempDir::TestTag("quillon-image"));
    dir_ = scratch_->path();
    AddAdapter("a");
    ice_.Open(0);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    HubFixture::TearDown();
  }
  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  CICE ice_;
};

TEST_F(ImageFileTest, KeyedPagesDecryptIndependentlyToTheImage) {
  const fs::path file = dir_ / "Varrow3.us";
  ImageFileKey key;
  for (int i = 0; i < 32; ++i) key.key[i] = static_cast<uint8_t>(0x10 + i * 3);
  for (int i = 0; i < 16; ++i) key.tweak[i] = static_cast<uint8_t>(0xA0 ^ (i * 11));
  std::vector<uint8_t> header(256);
  for (int i = 0; i < 256; ++i) header[i] = static_cast<uint8_t>(255 - i);
  {
    // The key header goes in first through an unkeyed open, as the offline builder does.
    ScopedFlashMode plain(&ice_, kFlashModeImageFile, file.c_str());
    ASSERT_FALSE(plain.failed);
    ice_.WriteFlashBuffer(0, header.data(), 256);
  }
  std::vector<uint8_t> image(256 * 5 + 100);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  {
    ScopedFlashMode keyed(&ice_, kFlashModeImageFile, file.c_str(), &key);
    ASSERT_FALSE(keyed.failed);
    // Written out of order and in odd pieces: the page cache must still get it right.
    ice_.WriteFlashBuffer(700, image.data() + 700, static_cast<uint32_t>(image.size() - 700));
    ice_.WriteFlashBuffer(0, image.data(), 700);
    std::vector<uint8_t> back(image.size() + 300);
    ice_.ReadFlashBuffer(0, back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
    EXPECT_EQ(back.back(), 0xFF);  // beyond the end reads as erased
    EXPECT_FALSE(fs::exists(file.string() + ".nothing"));
    EXPECT_EQ(ThrownText([&] { ice_.Erase_Flash(0, 256); }), "ICE: protocol error - Erase_Flash!");
  }
  auto bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 256u + 6 * 256);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));  // header untouched
  std::vector<uint8_t> expect = image;
  expect.resize(6 * 256, 0xFF);
  for (uint32_t page = 0; page < 6; ++page) {
    SCOPED_TRACE(page);
    auto plain = OracleDecrypt(key, page * 256, bytes.data() + 256 + page * 256);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), expect.begin() + page * 256));
  }
  EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

// Pages skipped over read as erased flash, while the file is open, after it is
// reopened and for a reader that decrypts the file itself.
TEST_F(ImageFileTest, KeyedPagesNeverWrittenReadAsErased) {
  const fs::path file = dir_ / "gaps.us";
  ImageFileKey key;
  for (int i = 0; i < 32; ++i) key.key[i] = static_cast<uint8_t>(0x51 * i + 3);
  for (int i = 0; i < 16; ++i) key.tweak[i] = static_cast<uint8_t>(0x3C + 7 * i);
  { std::ofstream(file, std::ios::binary) << std::string(256, 'H'); }  // the key header
  const std::vector<uint8_t> low(256, 0x11), high(100, 0x77);
  const std::vector<uint8_t> erased(3 * 256, 0xFF);
  {
    ScopedFlashMode keyed(&ice_, kFlashModeImageFile, file.c_str(), &key);
    ASSERT_FALSE(keyed.failed);
    ice_.WriteFlashBuffer(0, low.data(), 256);
    ice_.WriteFlashBuffer(5 * 256 + 20, high.data(), 100);
    std::vector<uint8_t> gap(3 * 256);
    ice_.ReadFlashBuffer(2 * 256, gap.data(), 3 * 256);
    EXPECT_EQ(gap, erased);
  }
  auto bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 256u + 6 * 256);
  for (uint32_t page = 1; page < 5; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(OracleDecrypt(key, page * 256, bytes.data() + 256 + page * 256), std::vector<uint8_t>(256, 0xFF));
  }
  {
    ScopedFlashMode keyed(&ice_, kFlashModeImageFile, file.c_str(), &key);
    ASSERT_FALSE(keyed.failed);
    std::vector<uint8_t> back(6 * 256);
    ice_.ReadFlashBuffer(0, back.data(), 6 * 256);
    EXPECT_TRUE(std::equal(low.begin(), low.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 256, back.begin() + 5 * 256 + 20, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(high.begin(), high.end(), back.begin() + 5 * 256 + 20));
  }
}

TEST_F(ImageFileTest, UnkeyedFileIsPlainAndEraseEmptiesIt) {
  const fs::path file = dir_ / "plain.bin";
  std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  {
    ScopedFlashMode m(&ice_, kFlashModeImageFile, file.c_str());
    ice_.WriteFlashBuffer(3, data.data(), 5);
  }
  EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5}));
  {
    ScopedFlashMode m(&ice_, kFlashModeImageFile, file.c_str());
    ice_.Erase_FlashChip();
  }
  EXPECT_TRUE(ReadFile(file).empty());
}

TEST_F(ImageFileTest, AnUnwritableFolderIsRefusedAndNothingIsLeft) {
  const fs::path file = dir_ / "missing" / "x.us";
  ScopedFlashMode m(&ice_, kFlashModeImageFile, file.c_str());
  EXPECT_TRUE(m.failed);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ImageFileTest, AnImageAbandonedByAnErrorLeavesTheOldFile) {
  const fs::path file = dir_ / "Varrow2.us";
  { std::ofstream(file, std::ios::binary) << "previous image"; }
  try {
    ScopedFlashMode m(&ice_, kFlashModeImageFile, file.c_str());
    std::vector<uint8_t> part(600, 0x11);
    ice_.WriteFlashBuffer(0, part.data(), 600);
    throw CICEException("adapter lost");
  } catch (const CICEException&) {
  }
  std::string expect = "previous image";
  EXPECT_EQ(ReadFile(file), std::vector<uint8_t>(expect.begin(), expect.end()));
  EXPECT_FALSE(fs::exists(file.string() + ".part"));
  EXPECT_EQ(ice_.GetFlashMode(), 0);
}

// The adapter vanishes while an image file is being written: the file is not put in
// place half-written by the link's clean-up either.
TEST_F(ImageFileTest, LinkFailureDuringAnImageLeavesTheOldFile) {
  const fs::path file = dir_ / "Varrow3.us";
  { std::ofstream(file, std::ios::binary) << "old"; }
  try {
    ScopedFlashMode m(&ice_, kFlashModeImageFile, file.c_str());
    std::vector<uint8_t> part(600, 0x22);
    ice_.WriteFlashBuffer(0, part.data(), 600);
    link::InProcessHub::Instance().DetachAll();
    ice_.Get_Config(nullptr, nullptr, nullptr);  // the link fails here
  } catch (const CICEException&) {
  }
  EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(ImageFileTest, ExistingFileStaysUntilClose) {
  const fs::path file = dir_ / "keep.bin";
  { std::ofstream(file, std::ios::binary) << "old"; }
  ice_.SetFlashMode(kFlashModeImageFile, file.c_str());
  uint8_t x = 'N';
  ice_.WriteFlashBuffer(0, &x, 1);
  ice_.SetFlashMode(link::proto::kFlashModeFlush);
  EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{'o', 'l', 'd'}));  // the real name is changed only at close
  ice_.SetFlashMode(link::proto::kFlashModeClose);
  EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{'N', 'l', 'd'}));
}

}  // namespace
}  // namespace quillon::test
