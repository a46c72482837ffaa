/*
 * Checks the functions behind the image tool without opening its window: naming the public key
 * texts, judging an image by its second word, writing keys and output files, and reading a public
 * key back from C text. The naming and image rules run from value tables, with one test for each
 * row. The file tests work in the temporary folder of their fixture, where GenerateKeyPair makes
 * real keys whose contents, access mode and reported message are then examined. ParsePublicKeyText
 * closes the circle by reading arrays in the style of the exported texts.
 */
#include "dialogs/settings/keys/imgtool_model.hpp"

#include "platform/text/string_ids.hpp"
#include "temp_dir.hpp"

namespace {

struct PathCase {
  const char* key;
  const char* suffix;
  const char* expected;  // "" when refused
};

class PublicKeyPathTest : public ::testing::TestWithParam<PathCase> {};

// Only one ".pem" is removed, in either case, and only from the file name: "a.pem.pem" becomes
// "a.pem.c". When ".pem" is the whole name there is nothing in front of it to keep, so the suffix
// is added instead and gives ".pem.c".
TEST_P(PublicKeyPathTest, ReplacesOnlyTheFinalSuffixOfTheName) {
  const PathCase& c = GetParam();
  EXPECT_EQ(PublicKeyTextPath(c.key, c.suffix), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PublicKeyPathTest,
    ::testing::Values(PathCase{"/k/key.pem", ".c", "/k/key.c"}, PathCase{"/k/key.pem", "_hash.c", "/k/key_hash.c"},
                      // Folder names are never touched.
                      PathCase{"/keys.pem/sub.pem/key.pem", ".c", "/keys.pem/sub.pem/key.c"},
                      PathCase{"/keys.pem/key", ".c", "/keys.pem/key.c"}, PathCase{"/k/a.pem.pem", ".c", "/k/a.pem.c"},
                      PathCase{"/k/KEY.PEM", ".c", "/k/KEY.c"}, PathCase{"/k/key.der", "_hash.c", "/k/key_hash.c"},
                      // A name without ".pem" no longer maps onto itself.
                      PathCase{"/k/key", ".c", "/k/key.c"}, PathCase{"/k/.pem", ".c", "/k/.pem.c"},
                      // The key file itself is never a target.
                      PathCase{"/k/key.c", ".c", ""}, PathCase{"/k/", ".c", ""}, PathCase{"", ".c", ""}));

// The folder comes from the signed image and the name from the key. In the third case the result
// would be "/k/key.c", the key itself, and in the fourth "/out/key.c", the signed image, so both
// give an empty path.
TEST(SignedImageKeyPath, BesideTheImageAndNeverOverAnInput) {
  EXPECT_EQ(SignedImagePublicKeyPath("/out/signed.bin", "/k/key.pem"), "/out/key.c");
  EXPECT_EQ(SignedImagePublicKeyPath("/out.pem/signed.bin", "/k.pem/key.pem"), "/out.pem/key.c");
  EXPECT_EQ(SignedImagePublicKeyPath("/k/signed.bin", "/k/key.c"), "");
  EXPECT_EQ(SignedImagePublicKeyPath("/out/key.c", "/k/key.pem"), "");
}

// The image bytes, the base address, and whether the second word is acceptable for that base.
struct ImageCase {
  std::vector<std::uint8_t> image;
  std::uint32_t base;
  bool ok;
};

class ImageCheckTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageCheckTest, SecondWordAgainstTheBase) {
  const ImageCase& c = GetParam();
  // Exact-size heap copy so that a read past the end is caught by the sanitizers.
  std::vector<std::uint8_t> copy(c.image);
  // An empty image is passed as a null pointer with size 0, so the size has to be checked before
  // anything is read.
  EXPECT_EQ(ImageCheckPasses(copy.empty() ? nullptr : copy.data(), copy.size(), c.base), c.ok);
}

// The second word, read low byte first, must be at least the base plus 0x400. With base 0, 0x3FF
// fails and 0x400 passes; with base 0x00100000 the same edge lies between 0x001003FF and
// 0x00100400. Bytes after the word make no difference.
INSTANTIATE_TEST_SUITE_P(Images, ImageCheckTest,
                         ::testing::Values(ImageCase{{0, 0, 0, 0, 0xFF, 0x03, 0, 0}, 0, false},
                                           ImageCase{{0, 0, 0, 0, 0x00, 0x04, 0, 0}, 0, true},
                                           ImageCase{{0, 0, 0, 0, 0xFF, 0x03, 0x10, 0}, 0x00100000, false},
                                           ImageCase{{0, 0, 0, 0, 0x00, 0x04, 0x10, 0}, 0x00100000, true},
                                           ImageCase{{0, 0, 0, 0, 0x00, 0x04, 0x10, 0, 9, 9}, 0x00100000, true},
                                           // Too short to hold the word: refused, not read beyond.
                                           ImageCase{{0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 0, false}, ImageCase{{}, 0, false},
                                           // A base at the top cannot wrap the limit round to a small value.
                                           ImageCase{{0, 0, 0, 0, 0x00, 0x02, 0, 0}, 0xFFFFFF00, false}));

class ImgtoolFilesTest : public TempDirTest {};

TEST_F(ImgtoolFilesTest, GenerateRsaWithBothTextsBesideTheKey) {
  const std::string key = PathOf("key.pem");
  // The last two arguments ask for the public key text and the hash text. Both go beside the key,
  // as key.c and key_hash.c.
  const GenerateResult r = GenerateKeyPair(ImgKeyType::kRsa2048, key.c_str(), true, true);
  EXPECT_TRUE(r.generated);
  EXPECT_TRUE(r.textsWritten);
  EXPECT_EQ(r.messageId, IDS_GENERATE_KEYPAIR_OK);
  // The private key may be read and written only by its owner.
  EXPECT_EQ(Mode(key), 0600u);
  const auto pubText = ReadAll(PathOf("key.c"));
  const auto hashText = ReadAll(PathOf("key_hash.c"));
  EXPECT_NE(std::string(pubText.begin(), pubText.end()).find("rsa_pub_key[]"), std::string::npos);
  EXPECT_NE(std::string(hashText.begin(), hashText.end()).find("rsa_pub_key_hash_len = 32;"), std::string::npos);
}

TEST_F(ImgtoolFilesTest, ExportNeverWritesOverTheKeyFile) {
  // A key named without ".pem" formerly had its public text written over itself.
  for (const char* name : {"mykey", "mykey.c"}) {
    const std::string key = PathOf(name);
    // The first pass leaves mykey.c behind as a public key text. The second pass generates a
    // private key under that same name, so an existing file does not stop the generation.
    const GenerateResult r = GenerateKeyPair(ImgKeyType::kEd25519, key.c_str(), true, false);
    ASSERT_TRUE(r.generated) << name;
    const auto content = ReadAll(key);
    // The PEM marker shows that the file still holds the private key and was not replaced by the
    // exported text.
    EXPECT_NE(std::string(content.begin(), content.end()).find("PRIVATE KEY"), std::string::npos) << name;
  }
  // "mykey" gets its text as "mykey.c" (which the second run then used as a key
  // name and so wrote no text for).
  EXPECT_FALSE(GenerateKeyPair(ImgKeyType::kEd25519, PathOf("mykey.c").c_str(), true, false).textsWritten);
  // The key is generated, but the text is refused because its path would be the key file. The
  // message id is then 0 instead of the success id.
  EXPECT_EQ(GenerateKeyPair(ImgKeyType::kEd25519, PathOf("mykey.c").c_str(), true, false).messageId, 0u);
}

TEST_F(ImgtoolFilesTest, HashTextOnlyForRsa) {
  const std::string key = PathOf("ec.pem");
  // Asking for a hash text with an ECDSA key is not an error: the request is ignored and success
  // is reported. The public text was not asked for, so neither file appears.
  EXPECT_EQ(GenerateKeyPair(ImgKeyType::kEcdsaP256, key.c_str(), false, true).messageId, IDS_GENERATE_KEYPAIR_OK);
  EXPECT_FALSE(std::filesystem::exists(PathOf("ec_hash.c")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("ec.c")));
}

TEST_F(ImgtoolFilesTest, GenerationIntoAMissingFolderFails) {
  // The missing folder is not created; the whole generation fails and no key is made.
  const GenerateResult r = GenerateKeyPair(ImgKeyType::kEcdsaP256, PathOf("none/key.pem").c_str(), true, false);
  EXPECT_FALSE(r.generated);
  EXPECT_EQ(r.messageId, IDS_GENERATE_KEYPAIR_FAILED);
}

TEST_F(ImgtoolFilesTest, OutputIsWrittenWholeOrNotAtAll) {
  const std::string path = Write("signed.bin", std::string("old content"));
  const std::vector<std::uint8_t> data(5000, 0x5A);
  CString err;
  ASSERT_TRUE(WriteFileWhole(path.c_str(), data.data(), data.size(), &err));
  EXPECT_EQ(ReadAll(path), data);
  // The folder holds just the target, so nothing used during the write is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left";
  // A failed write returns false and also fills in the error text, which the caller can show.
  EXPECT_FALSE(WriteFileWhole(PathOf("none/signed.bin").c_str(), data.data(), data.size(), &err));
  EXPECT_FALSE(err.IsEmpty());
}

}  // namespace

namespace {

// Builds a key text with the given number of data lines between head and tail. A data line holds
// two bytes and ends in CR LF, so 50 lines make 100 bytes.
std::string KeyText(const char* head, int dataLines, const char* tail) {
  std::string s = head;
  for (int i = 0; i < dataLines; ++i) s += "   0x01, 0x02,\r\n";
  return s + tail;
}

TEST(PublicKeyText, DataLineLimitAndMarkers) {
  std::vector<std::uint8_t> bytes;
  // Starts as true so that the false expected after the first parse must have been set by the
  // parser. The last parse then has to turn it back to true.
  bool ed = true;
  ASSERT_TRUE(ParsePublicKeyText(KeyText("const unsigned char ecdsa_pub_key[] = {\r\n", 50, "};\r\n"), &bytes, &ed));
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_FALSE(ed);
  // One data line over the limit of 50 makes the parser refuse the whole text; it does not cut it
  // short.
  EXPECT_FALSE(ParsePublicKeyText(KeyText("x[] = {\r\n", 51, "};\r\n"), &bytes, &ed));
  EXPECT_FALSE(ParsePublicKeyText(KeyText("no brace\r\n", 3, ""), &bytes, &ed));
  // Plain LF line ends, a missing closing brace and a value without "0x" are all accepted, and
  // 0x1ff is reduced to its low byte, 0xFF. The three bytes replace those of the earlier parses
  // and are not added to them.
  ASSERT_TRUE(ParsePublicKeyText("const unsigned char ed25519_pub_key[] = { \n 0x2a,0x1ff, 7\n", &bytes, &ed));
  EXPECT_TRUE(ed);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x2A, 0xFF, 0x07}));
}

}  // namespace
