// kacrypto_sign keeps the key it parsed for the calls that follow with the same key
// file, and reads a key file again once its content changes.
#include <gtest/gtest.h>

#include <string>

#include "common/crypto/kacrypto.hpp"
#include "common/crypto/kacrypto_internal.hpp"
#include "test_keys.hpp"
#include "test_util.hpp"

using namespace crypto_test;

namespace {

const char kPss[] = " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256";

// Whether openssl takes sig as the signature of digest by the key in keyFile.
bool Verifies(const std::string& keyFile, const char* options, const Bytes& digest, const Bytes& sig) {
  TempDir dir;
  WriteFile(dir.File("digest"), digest);
  WriteFile(dir.File("sig"), sig);
  return RunTool(std::string("/usr/bin/openssl pkeyutl -verify -inkey ") + Quote(keyFile) + " -in " +
                 Quote(dir.File("digest")) + " -sigfile " + Quote(dir.File("sig")) + options + " >/dev/null 2>&1") == 0;
}

Bytes Sign(const std::string& keyFile, const Bytes& digest) {
  uint8_t sig[kKacryptoMaxOutput];
  uint32_t sigLen = 0;
  if (kacrypto_sign(keyFile.c_str(), digest.data(), sig, &sigLen) != 0) return {};
  return Bytes(sig, sig + sigLen);
}

class SigningKeySession : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Keys().ok); }
};

TEST_F(SigningKeySession, OneParsePerKeyAndEverySignatureVerifies) {
  struct Case {
    const std::string& path;
    const char* options;
  } cases[] = {{Keys().ec, ""}, {Keys().rsa2048, kPss}, {Keys().rsa3072, kPss}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    const std::string key = dir.File("key.pem");
    WriteFile(key, ReadFile(c.path));
    const uint64_t before = kacrypto_detail::signing_key_loads();
    for (uint32_t i = 0; i < 3; ++i) {
      const Bytes digest = Pattern(32, 40 + i);
      const Bytes sig = Sign(key, digest);
      ASSERT_FALSE(sig.empty());
      EXPECT_TRUE(Verifies(c.path, c.options, digest, sig));
      Bytes other = digest;
      other[31] ^= 0x80;
      EXPECT_FALSE(Verifies(c.path, c.options, other, sig));
    }
    EXPECT_EQ(kacrypto_detail::signing_key_loads(), before + 1);
  }
}

// The file is rewritten in place, within the same clock tick and at the same size
// where it can be: the signature is always the new key's.
TEST_F(SigningKeySession, AKeyFileWrittenAnewSignsWithItsNewKey) {
  TempDir dir;
  const std::string other = dir.File("other-ec.pem");
  ASSERT_EQ(kacrypto_gen_ecp_key(other.c_str()), 0);
  const std::string key = dir.File("key.pem");
  const Bytes digest = Pattern(32, 7);
  struct Step {
    const std::string& content;
    const char* options;
  } steps[] = {{Keys().ec, ""}, {other, ""}, {Keys().rsa2048, kPss}, {Keys().ec, ""}};
  const uint64_t before = kacrypto_detail::signing_key_loads();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.content);
    WriteFile(key, ReadFile(s.content));
    const Bytes sig = Sign(key, digest);
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(Verifies(s.content, s.options, digest, sig));
  }
  EXPECT_EQ(kacrypto_detail::signing_key_loads(), before + std::size(steps));
  // A key file that is gone signs nothing, though its key was loaded a moment ago.
  std::filesystem::remove(key);
  EXPECT_TRUE(Sign(key, digest).empty());
  // Another path with the same key is a key of its own.
  const std::string copy = dir.File("copy.pem");
  WriteFile(copy, ReadFile(Keys().ec));
  EXPECT_TRUE(Verifies(Keys().ec, "", digest, Sign(copy, digest)));
}

}  // namespace
