#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <map>

#include "common/crypto/signed_image.hpp"
#include "dialogs/settings/keys/imgtool_model.hpp"
#include "platform/text/string_ids.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace {

// Runs a program with its arguments (no shell); its exit status, -1 when it
// could not be run. Output goes nowhere: the exit status is the answer.
int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::uint32_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

// An image the signing check accepts at base 0: its second word is 0x400.
std::vector<std::uint8_t> TestImage(std::size_t length) {
  std::vector<std::uint8_t> image(std::max<std::size_t>(length, 8));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  image[4] = 0x00;
  image[5] = 0x04;
  image[6] = image[7] = 0;
  image.resize(length);
  return image;
}

struct Trailer {
  std::size_t start = 0;                                    // where the signed part ends
  std::map<std::uint8_t, std::vector<std::uint8_t>> items;  // by entry type
};

Trailer ReadTrailer(const std::vector<std::uint8_t>& s, std::size_t start) {
  Trailer t;
  t.start = start;
  EXPECT_EQ(Get16(s, start), kImageTlvMagic);
  const std::size_t end = start + Get16(s, start + 2);
  EXPECT_EQ(end, s.size()) << "nothing follows the trailer";
  for (std::size_t at = start + 4; at + 4 <= end;) {
    const std::size_t len = Get16(s, at + 2);
    t.items[s[at]] = std::vector<std::uint8_t>(s.begin() + at + 4, s.begin() + at + 4 + len);
    at += 4 + len;
  }
  return t;
}

struct KeyCase {
  ImgKeyType type;
  const char* name;
  std::uint8_t signatureItem;
  std::vector<std::string> pkeyutlOptions;  // how OpenSSL checks this kind of signature
};

class SignVerifyTest : public TempDirTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SignVerifyTest, SignedImageVerifiesHereAndWithOpenSsl) {
  const KeyCase& c = GetParam();
  const std::string key = PathOf("key.pem");
  ASSERT_EQ(GenerateKeyPair(c.type, key.c_str(), true, false).messageId, IDS_GENERATE_KEYPAIR_OK);
  std::filesystem::create_directories(dir / "out");

  const std::vector<std::uint8_t> image = TestImage(301);
  std::vector<std::uint8_t> loaded;
  ASSERT_EQ(LoadImageToSign(Write("image.bin", image).c_str(), 0, &loaded), 0u);
  ASSERT_EQ(loaded, image);

  SignOptions options;
  options.version = {1, 2, 3, 70000};
  options.useCounter = true;
  options.counter = 7;
  options.exportPublic = true;
  const std::string out = PathOf("out/signed.bin");
  const SignResult r = SignImage(loaded, key.c_str(), out.c_str(), options);
  ASSERT_TRUE(r.written);
  EXPECT_TRUE(r.textWritten);
  EXPECT_EQ(r.messageId, IDS_SIGN_IMAGE_OK);

  const std::vector<std::uint8_t> s = ReadAll(out);
  ASSERT_GT(s.size(), 1024 + image.size() + 12);
  EXPECT_EQ(Get32(s, 0), kImageMagic);
  EXPECT_EQ(Get16(s, 8), 1024u);
  EXPECT_EQ(Get16(s, 10), 12u);
  EXPECT_EQ(Get32(s, 12), image.size());
  EXPECT_EQ(s[20], 1);
  EXPECT_EQ(s[21], 2);
  EXPECT_EQ(Get16(s, 22), 3u);
  EXPECT_EQ(Get32(s, 24), 70000u);
  EXPECT_EQ(s[1023], 0xFF);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), s.begin() + 1024));
  const std::size_t prot = 1024 + image.size();
  EXPECT_EQ(Get16(s, prot), kImageProtTlvMagic);
  EXPECT_EQ(s[prot + 4], kTlvSecurityCounter);
  EXPECT_EQ(Get32(s, prot + 8), 7u);
  const Trailer t = ReadTrailer(s, prot + 12);
  ASSERT_EQ(t.items.count(kTlvSha256), 1u);
  ASSERT_EQ(t.items.count(c.signatureItem), 1u);

  // Our own verifier, from the text written beside the signed image and from
  // the one the key generation wrote.
  EXPECT_TRUE(VerifySignedImage(out.c_str(), PathOf("out/key.c").c_str()).valid);
  EXPECT_TRUE(VerifySignedImage(out.c_str(), PathOf("key.c").c_str()).valid);

  // OpenSSL: the digest of the signed part, the key identification and the signature.
  const std::string part = Write("part.bin", std::vector<std::uint8_t>(s.begin(), s.begin() + t.start));
  ASSERT_EQ(RunTool({"openssl", "dgst", "-sha256", "-binary", "-out", PathOf("digest.bin"), part}), 0);
  EXPECT_EQ(ReadAll(PathOf("digest.bin")), t.items.at(kTlvSha256));
  ASSERT_EQ(RunTool({"openssl", "pkey", "-in", key, "-pubout", "-out", PathOf("pub.pem")}), 0);
  if (c.type == ImgKeyType::kRsa2048 || c.type == ImgKeyType::kRsa3072) {
    ASSERT_EQ(
        RunTool({"openssl", "rsa", "-in", key, "-RSAPublicKey_out", "-outform", "DER", "-out", PathOf("pub.der")}), 0);
    EXPECT_EQ(ReadAll(PathOf("pub.der")), t.items.at(kTlvPublicKey));
  } else {
    ASSERT_EQ(RunTool({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", PathOf("pub.der")}), 0);
    ASSERT_EQ(RunTool({"openssl", "dgst", "-sha256", "-binary", "-out", PathOf("keyhash.bin"), PathOf("pub.der")}), 0);
    EXPECT_EQ(ReadAll(PathOf("keyhash.bin")), t.items.at(kTlvKeyHash));
  }
  const std::string sig = Write("sig.bin", t.items.at(c.signatureItem));
  auto pkeyutl = [&](const std::string& input) {
    std::vector<std::string> args{"openssl",         "pkeyutl", "-verify", "-pubin",   "-inkey",
                                  PathOf("pub.pem"), "-in",     input,     "-sigfile", sig};
    args.insert(args.end(), c.pkeyutlOptions.begin(), c.pkeyutlOptions.end());
    return RunTool(args);
  };
  EXPECT_EQ(pkeyutl(PathOf("digest.bin")), 0);
  std::vector<std::uint8_t> otherDigest = ReadAll(PathOf("digest.bin"));
  otherDigest[0] ^= 1;
  EXPECT_NE(pkeyutl(Write("other.bin", otherDigest)), 0) << "OpenSSL must refuse another digest";

  // A changed byte anywhere in the image, the counter or the signature is refused.
  for (const std::size_t at : {std::size_t{1030}, prot + 8, s.size() - 3}) {
    std::vector<std::uint8_t> tampered = s;
    tampered[at] ^= 0x10;
    EXPECT_FALSE(VerifySignedImage(Write("tampered.bin", tampered).c_str(), PathOf("key.c").c_str()).valid)
        << "byte " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, SignVerifyTest,
                         ::testing::Values(KeyCase{ImgKeyType::kEcdsaP256, "Ecdsa", kTlvEcdsaSig, {}},
                                           KeyCase{ImgKeyType::kRsa2048,
                                                   "Rsa2048",
                                                   kTlvRsa2048Pss,
                                                   {"-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_padding_mode:pss",
                                                    "-pkeyopt", "rsa_pss_saltlen:auto"}},
                                           KeyCase{ImgKeyType::kRsa3072,
                                                   "Rsa3072",
                                                   kTlvRsa3072Pss,
                                                   {"-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_padding_mode:pss",
                                                    "-pkeyopt", "rsa_pss_saltlen:auto"}},
                                           KeyCase{ImgKeyType::kEd25519, "Ed25519", kTlvEd25519, {"-rawin"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class SignFilesTest : public TempDirTest {
 protected:
  std::string EdKey(bool withText = false) {
    const std::string key = PathOf("key.pem");
    EXPECT_EQ(GenerateKeyPair(ImgKeyType::kEd25519, key.c_str(), withText, false).messageId, IDS_GENERATE_KEYPAIR_OK);
    return key;
  }
};

TEST_F(SignFilesTest, WithoutCounterTheTrailerFollowsTheImage) {
  const std::string key = EdKey();
  const std::vector<std::uint8_t> image = TestImage(8);
  const std::string out = PathOf("signed.bin");
  ASSERT_TRUE(SignImage(image, key.c_str(), out.c_str(), SignOptions{}).written);
  const std::vector<std::uint8_t> s = ReadAll(out);
  EXPECT_EQ(Get16(s, 10), 0u);
  const Trailer t = ReadTrailer(s, 1024 + 8);
  EXPECT_EQ(s.size(), 1024 + 8 + 80 + 64u);
  EXPECT_EQ(t.items.count(kTlvEd25519), 1u);
  EXPECT_FALSE(std::filesystem::exists(PathOf("key.c")));
}

TEST_F(SignFilesTest, ImagesRefusedBeforeSigning) {
  std::vector<std::uint8_t> loaded;
  EXPECT_EQ(LoadImageToSign(PathOf("missing.bin").c_str(), 0, &loaded), IDS_FILE_NOT_LOAD);
  EXPECT_EQ(LoadImageToSign("", 0, &loaded), IDS_FILE_NOT_LOAD);
  EXPECT_EQ(LoadImageToSign(Write("big.bin", TestImage(kSignImageCapacity + 1)).c_str(), 0, &loaded),
            IDS_TOO_LARGE_FILE);
  EXPECT_EQ(LoadImageToSign(Write("full.bin", TestImage(kSignImageCapacity)).c_str(), 0, &loaded), 0u);
  EXPECT_EQ(loaded.size(), kSignImageCapacity);
  // Too short for its second word, and a word below the base.
  EXPECT_EQ(LoadImageToSign(Write("short.bin", TestImage(7)).c_str(), 0, &loaded), IDS_ERROR_INCORRECT_IMAGE);
  EXPECT_EQ(LoadImageToSign(Write("low.bin", TestImage(16)).c_str(), 0x00100000, &loaded), IDS_ERROR_INCORRECT_IMAGE);
  EXPECT_TRUE(loaded.empty());
}

TEST_F(SignFilesTest, AFailedSignatureWritesNothing) {
  const std::vector<std::uint8_t> image = TestImage(64);
  const std::string out = Write("signed.bin", std::string("earlier"));
  // No key file, a key file that is no key, and an RSA key of a size no image is signed with.
  const std::string notKey = Write("text.pem", std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n"));
  ASSERT_EQ(RunTool({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                     PathOf("rsa1024.pem")}),
            0);
  for (const std::string& key : {PathOf("none.pem"), notKey, PathOf("rsa1024.pem")}) {
    const SignResult r = SignImage(image, key.c_str(), out.c_str(), SignOptions{});
    EXPECT_FALSE(r.written) << key;
    EXPECT_EQ(r.messageId, IDS_SIGN_IMAGE_FAILED) << key;
    EXPECT_EQ(ReadAll(out), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  }
  // An output folder that does not exist.
  const SignResult r = SignImage(image, EdKey().c_str(), PathOf("none/signed.bin").c_str(), SignOptions{});
  EXPECT_EQ(r.messageId, IDS_SIGN_IMAGE_FAILED);
}

TEST_F(SignFilesTest, PublicTextNeverReplacesTheSignedImage) {
  // The signed image carries the key text's name: the image stays, no message follows.
  const std::string key = EdKey();
  SignOptions options;
  options.exportPublic = true;
  const SignResult r = SignImage(TestImage(16), key.c_str(), PathOf("key.c").c_str(), options);
  EXPECT_TRUE(r.written);
  EXPECT_FALSE(r.textWritten);
  EXPECT_EQ(r.messageId, 0u);
  EXPECT_EQ(Get32(ReadAll(PathOf("key.c")), 0), kImageMagic);
}

// The signed image never goes over the private key file or the image it is
// made from, however the path is spelled; other names are fine.
TEST_F(SignFilesTest, OutputNeverReplacesTheKeyOrTheImage) {
  const std::string key = EdKey();
  const std::string image = Write("image.bin", TestImage(64));
  std::filesystem::create_symlink(key, PathOf("key-link.bin"));
  std::filesystem::create_directories(PathOf("sub"));
  struct Case {
    std::string output;
    UINT refusal;
  };
  for (const Case& c : {Case{key, IDS_SIGN_OUTPUT_IS_KEY}, Case{PathOf("sub/../key.pem"), IDS_SIGN_OUTPUT_IS_KEY},
                        Case{(dir / "." / "key.pem").string(), IDS_SIGN_OUTPUT_IS_KEY},
                        Case{PathOf("key-link.bin"), IDS_SIGN_OUTPUT_IS_KEY}, Case{image, IDS_SIGN_OUTPUT_IS_IMAGE},
                        Case{PathOf("sub/../image.bin"), IDS_SIGN_OUTPUT_IS_IMAGE}, Case{PathOf("signed.bin"), 0u},
                        Case{PathOf("sub/key.pem"), 0u}}) {
    EXPECT_EQ(SignedImageOutputRefusal(c.output.c_str(), key.c_str(), image.c_str()), c.refusal) << c.output;
  }
  // Relative to the working folder, as a typed name may be.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  EXPECT_EQ(SignedImageOutputRefusal("./key.pem", key.c_str(), image.c_str()), IDS_SIGN_OUTPUT_IS_KEY);
  EXPECT_EQ(SignedImageOutputRefusal("image.bin", "key.pem", "./image.bin"), IDS_SIGN_OUTPUT_IS_IMAGE);
  std::filesystem::current_path(cwd);

  // Signing itself refuses the key file as output and leaves it as it was.
  const std::vector<std::uint8_t> keyBefore = ReadAll(key);
  for (const std::string& out : {PathOf("sub/../key.pem"), PathOf("key-link.bin")}) {
    const SignResult r = SignImage(TestImage(64), key.c_str(), out.c_str(), SignOptions{});
    EXPECT_FALSE(r.written) << out;
    EXPECT_EQ(r.messageId, IDS_SIGN_OUTPUT_IS_KEY) << out;
  }
  EXPECT_EQ(ReadAll(key), keyBefore);
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("key-link.bin")));
  EXPECT_EQ(ReadAll(image), TestImage(64));
}

TEST_F(SignFilesTest, VerifyRefusesOtherKeysAndBadTexts) {
  const std::string key = EdKey(true);
  ASSERT_TRUE(SignImage(TestImage(32), key.c_str(), PathOf("signed.bin").c_str(), SignOptions{}).written);
  EXPECT_TRUE(VerifySignedImage(PathOf("signed.bin").c_str(), PathOf("key.c").c_str()).valid);
  ASSERT_TRUE(GenerateKeyPair(ImgKeyType::kEd25519, PathOf("other.pem").c_str(), true, false).textsWritten);
  ASSERT_TRUE(GenerateKeyPair(ImgKeyType::kEcdsaP256, PathOf("ec.pem").c_str(), true, false).textsWritten);
  struct Case {
    std::string text;
    bool parsed;
  };
  for (const Case& c : {Case{PathOf("other.c"), true}, Case{PathOf("ec.c"), true}, Case{PathOf("none.c"), false},
                        Case{"", false}, Case{Write("empty.c", std::string("int x[] = {\n};\n")), false},
                        Case{Write("junk.c", std::string("x[] = {\n 0x01, 0x02,\n};\n")), false}}) {
    const VerifyResult v = VerifySignedImage(PathOf("signed.bin").c_str(), c.text.c_str());
    EXPECT_EQ(v.keyParsed, c.parsed) << c.text;
    EXPECT_FALSE(v.valid) << c.text;
  }
  // The right key, but no signed image or an empty one.
  EXPECT_FALSE(VerifySignedImage(PathOf("none.bin").c_str(), PathOf("key.c").c_str()).valid);
  EXPECT_FALSE(VerifySignedImage(Write("empty.bin", std::string()).c_str(), PathOf("key.c").c_str()).valid);
}

TEST(DecimalField, ValueAndCap) {
  struct Case {
    const char* text;
    std::uint32_t cap;
    const char* shown;
  };
  for (const Case& c :
       {Case{"300", 255, "255"}, Case{"70000", 65535, "65535"}, Case{"", 255, "0"}, Case{"007", 255, "7"},
        Case{"12ab", 0xFFFFFFFF, "12"}, Case{"x5", 255, "0"}, Case{"4294967296", 0xFFFFFFFF, "4294967295"},
        Case{"99999999999999999999999", 0xFFFFFFFF, "4294967295"}}) {
    EXPECT_EQ(DecimalFieldText(c.text, c.cap), c.shown) << c.text;
  }
}

}  // namespace
