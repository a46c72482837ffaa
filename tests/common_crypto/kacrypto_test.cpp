#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <mbedtls/pk.h>

#include "common/crypto/kacrypto.hpp"
#include "test_keys.hpp"
#include "test_util.hpp"

using namespace crypto_test;

namespace {

const char kOpenssl[] = "/usr/bin/openssl";

Bytes OpensslOut(const std::string& args) {
  TempDir dir;
  EXPECT_EQ(RunTool(std::string(kOpenssl) + " " + args + " -out " + Quote(dir.File("out")) + " 2>/dev/null"), 0)
      << args;
  return ReadFile(dir.File("out"));
}

Bytes EcPub(const std::string& path) {
  Bytes out(kKacryptoMaxOutput);
  int len = 0;
  EXPECT_EQ(kacrypto_ecp_get_pub(path.c_str(), out.data(), &len), 0);
  out.resize(static_cast<size_t>(len));
  return out;
}

Bytes Ed25519Pub(const std::string& path) {
  Bytes out(kKacryptoMaxOutput);
  int len = 0;
  EXPECT_EQ(kacrypto_ed25519_get_pub(path.c_str(), out.data(), &len), 0);
  out.resize(static_cast<size_t>(len));
  return out;
}

// A PEM PKCS#8 block around der, as openssl writes it.
std::string Pkcs8Pem(const Bytes& der) {
  TempDir dir;
  WriteFile(dir.File("der"), der);
  std::string out;
  RunTool("/usr/bin/base64 -w 64 " + Quote(dir.File("der")), &out);
  return "-----BEGIN PRIVATE KEY-----\n" + out + "-----END PRIVATE KEY-----\n";
}

Bytes Ed25519Der(const Bytes& seed) {
  Bytes der = FromHex("302e020100300506032b657004220420");
  der.insert(der.end(), seed.begin(), seed.end());
  return der;
}

}  // namespace

class KacryptoKeys : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Keys().ok); }
};

TEST(Kacrypto, GeneratedKeysLoadInOpensslAndArePrivate) {
  TempDir dir;
  const std::string ecPath = dir.File("ec.pem");
  const std::string rsa2048 = dir.File("rsa2048.pem");
  const std::string rsa3072 = dir.File("rsa3072.pem");
  const std::string ed25519 = dir.File("ed25519.pem");
  ASSERT_EQ(kacrypto_gen_ecp_key(ecPath.c_str()), 0);
  ASSERT_EQ(kacrypto_gen_rsa_key(2048, rsa2048.c_str()), 0);
  ASSERT_EQ(kacrypto_gen_rsa_key(3072, rsa3072.c_str()), 0);
  ASSERT_EQ(kacrypto_gen_ed25519_key(ed25519.c_str()), 0);
  struct Case {
    const std::string& path;
    const char* begin;
    const char* check;
  } cases[] = {
      {ecPath, "-----BEGIN EC PRIVATE KEY-----\r\n", "ASN1 OID: prime256v1"},
      {rsa2048, "-----BEGIN RSA PRIVATE KEY-----\r\n", "Private-Key: (2048 bit, 2 primes)"},
      {rsa3072, "-----BEGIN RSA PRIVATE KEY-----\r\n", "Private-Key: (3072 bit, 2 primes)"},
      {ed25519, "-----BEGIN PRIVATE KEY-----\r\n", "ED25519 Private-Key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string text = ReadText(c.path);
    EXPECT_EQ(text.rfind(c.begin, 0), 0u);
    // Every line ends in CR LF, as in the key files the tool has always written.
    size_t lf = 0;
    for (size_t n = 0; n < text.size(); ++n) {
      if (text[n] == '\n') {
        ++lf;
        EXPECT_TRUE(n > 0 && text[n - 1] == '\r');
      }
    }
    EXPECT_GT(lf, 2u);
    std::string out;
    ASSERT_EQ(RunTool(std::string(kOpenssl) + " pkey -noout -text -in " + Quote(c.path) + " 2>&1", &out), 0);
    EXPECT_NE(out.find(c.check), std::string::npos) << out;
    struct stat st;
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The Ed25519 file holds exactly the 48-byte PKCS#8 form.
  const Bytes der = OpensslOut("pkey -outform DER -in " + Quote(ed25519));
  ASSERT_EQ(der.size(), 48u);
  EXPECT_EQ(ToHex(der).substr(0, 32), "302e020100300506032b657004220420");
}

TEST_F(KacryptoKeys, PublicKeysEqualOpenssl) {
  const Bytes ec = EcPub(Keys().ec);
  EXPECT_EQ(ToHex(ec), ToHex(OpensslOut("pkey -pubout -outform DER -in " + Quote(Keys().ec))));
  EXPECT_EQ(ec.size(), 91u);

  const Bytes ed = Ed25519Pub(Keys().ed25519);
  ASSERT_EQ(ed.size(), 44u);
  EXPECT_EQ(ToHex(ed).substr(0, 24), "302a300506032b6570032100");
  EXPECT_EQ(ToHex(ed), ToHex(OpensslOut("pkey -pubout -outform DER -in " + Quote(Keys().ed25519))));

  struct RsaCase {
    const std::string& path;
    size_t length;
  } rsa[] = {{Keys().rsa2048, 270}, {Keys().rsa3072, 398}};
  for (const auto& c : rsa) {
    Bytes out(kKacryptoMaxOutput);
    uint8_t hash[32];
    int len = 0;
    int hashLen = 0;
    ASSERT_EQ(kacrypto_rsa_get_pub(c.path.c_str(), out.data(), &len, hash, &hashLen), 0);
    out.resize(static_cast<size_t>(len));
    EXPECT_EQ(out.size(), c.length);
    EXPECT_EQ(hashLen, 32);
    EXPECT_EQ(ToHex(out), ToHex(OpensslOut("rsa -RSAPublicKey_out -outform DER -in " + Quote(c.path))));
    uint8_t expected[32];
    ASSERT_EQ(kacrypto_sha256(out.data(), out.size(), expected), 0);
    EXPECT_EQ(ToHex(hash, 32), ToHex(expected, 32));
  }
}

TEST_F(KacryptoKeys, Ed25519SignatureEqualsOpenssl) {
  TempDir dir;
  const Bytes digest = Pattern(32, 77);
  WriteFile(dir.File("msg"), digest);
  uint8_t sig[64];
  int sigLen = 0;
  ASSERT_EQ(kacrypto_ed25519_sign(Keys().ed25519.c_str(), digest.data(), digest.size(), sig, &sigLen), 0);
  EXPECT_EQ(sigLen, 64);
  EXPECT_EQ(ToHex(sig, 64), ToHex(OpensslOut("pkeyutl -sign -rawin -inkey " + Quote(Keys().ed25519) + " -in " +
                                             Quote(dir.File("msg")))));
}

TEST_F(KacryptoKeys, SignaturesVerifyWithOpenssl) {
  struct Case {
    const std::string& path;
    const char* options;
  } cases[] = {
      {Keys().ec, ""},
      {Keys().rsa2048, " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256"},
      {Keys().rsa3072, " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    Bytes digest = Pattern(32, 5);
    uint8_t sig[kKacryptoMaxOutput];
    uint32_t sigLen = 0;
    ASSERT_EQ(kacrypto_sign(c.path.c_str(), digest.data(), sig, &sigLen), 0);
    WriteFile(dir.File("digest"), digest);
    WriteFile(dir.File("sig"), Bytes(sig, sig + sigLen));
    const std::string verify = std::string(kOpenssl) + " pkeyutl -verify -inkey " + Quote(c.path) + " -in " +
                               Quote(dir.File("digest")) + " -sigfile " + Quote(dir.File("sig")) + c.options +
                               " >/dev/null 2>&1";
    EXPECT_EQ(RunTool(verify), 0);
    digest[0] ^= 1;
    WriteFile(dir.File("digest"), digest);
    EXPECT_NE(RunTool(verify), 0);
  }
}

TEST(Kacrypto, OpensslKeysLoadInOurs) {
  TempDir dir;
  const std::string ec = dir.File("ec.pem");
  const std::string ed = dir.File("ed.pem");
  const std::string rsa = dir.File("rsa.pem");
  ASSERT_EQ(RunTool(std::string(kOpenssl) + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                    Quote(ec) + " 2>/dev/null"),
            0);
  ASSERT_EQ(RunTool(std::string(kOpenssl) + " genpkey -algorithm ED25519 -out " + Quote(ed) + " 2>/dev/null"), 0);
  ASSERT_EQ(RunTool(std::string(kOpenssl) + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Quote(rsa) +
                    " 2>/dev/null"),
            0);
  EXPECT_EQ(ToHex(EcPub(ec)), ToHex(OpensslOut("pkey -pubout -outform DER -in " + Quote(ec))));
  EXPECT_EQ(ToHex(Ed25519Pub(ed)), ToHex(OpensslOut("pkey -pubout -outform DER -in " + Quote(ed))));
  Bytes out(kKacryptoMaxOutput);
  int len = 0;
  ASSERT_EQ(kacrypto_rsa_get_pub(rsa.c_str(), out.data(), &len, nullptr, nullptr), 0);
  out.resize(static_cast<size_t>(len));
  EXPECT_EQ(ToHex(out), ToHex(OpensslOut("rsa -RSAPublicKey_out -outform DER -in " + Quote(rsa))));
  uint8_t digest[32] = {1};
  uint8_t sig[kKacryptoMaxOutput];
  uint32_t sigLen = 0;
  EXPECT_EQ(kacrypto_sign(ec.c_str(), digest, sig, &sigLen), 0);
}

TEST(Kacrypto, Ed25519KeyFilesThatAreRefused) {
  TempDir dir;
  const Bytes seed = Pattern(32, 3);
  Bytes version1 = Ed25519Der(seed);
  version1[4] = 1;
  Bytes withParams = FromHex(
      "3030020100300706032b65700500"
      "04220420");  // NULL parameters are fine
  withParams.insert(withParams.end(), seed.begin(), seed.end());
  Bytes otherParams = FromHex(
      "3030020100300706032b65700400"
      "04220420");  // empty OCTET STRING is not
  otherParams.insert(otherParams.end(), seed.begin(), seed.end());
  Bytes short31 = FromHex("302d020100300506032b65700421041f");
  short31.insert(short31.end(), seed.begin(), seed.begin() + 31);
  Bytes long33 = FromHex("302f020100300506032b65700423042100");
  long33.insert(long33.end(), seed.begin(), seed.end());
  const Bytes rawDer = Ed25519Der(seed);
  Bytes otherOid = Ed25519Der(seed);
  otherOid[11] = 0x71;  // X448's neighbour, not Ed25519

  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"good", Pkcs8Pem(Ed25519Der(seed)), true}, {"null_params", Pkcs8Pem(withParams), true},
      {"version1", Pkcs8Pem(version1), false},    {"other_params", Pkcs8Pem(otherParams), false},
      {"seed31", Pkcs8Pem(short31), false},       {"seed33", Pkcs8Pem(long33), false},
      {"other_oid", Pkcs8Pem(otherOid), false},   {"raw_der", std::string(rawDer.begin(), rawDer.end()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".pem");
    WriteText(path, c.text);
    ed25519_private_key key{};
    const int rc = kacrypto_load_key_file(&key, path.c_str());
    EXPECT_EQ(rc == 0, c.accepted) << rc;
    if (c.accepted) {
      EXPECT_EQ(ToHex(key.seed, 32), ToHex(seed));
    }
    if (std::string(c.name) == "other_params") {
      EXPECT_EQ(rc, -0x3A80);
    }
    kacrypto_wipe_private_key(&key);
    EXPECT_EQ(ToHex(key.seed, 32), std::string(64, '0'));
  }
  // Raw DER has no PEM begin line: the PEM reader's "no header" code.
  ed25519_private_key key{};
  EXPECT_EQ(kacrypto_load_key_file(&key, dir.File("raw_der.pem").c_str()), -0x1080);
  EXPECT_NE(kacrypto_load_key_file(&key, dir.File("missing.pem").c_str()), 0);
}

TEST(Kacrypto, FailedKeyWriteKeepsTheOldFile) {
  TempDir dir;
  // The target is a folder: the rename fails, nothing is left behind.
  const std::string target = dir.File("taken");
  std::filesystem::create_directory(target);
  WriteText(target + "/inside", "x");
  testing::internal::CaptureStdout();
  EXPECT_EQ(kacrypto_gen_ed25519_key(target.c_str()), -1);
  EXPECT_EQ(kacrypto_gen_ecp_key(target.c_str()), -1);
  EXPECT_EQ(kacrypto_gen_ed25519_key(dir.File("no/such/folder/key.pem").c_str()), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" failed\n  !  fopen returned NULL"), std::string::npos);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(ReadText(target + "/inside"), "x");

  // A new key replaces an old one whole.
  const std::string key = dir.File("key.pem");
  WriteText(key, "old");
  ASSERT_EQ(kacrypto_gen_ed25519_key(key.c_str()), 0);
  EXPECT_EQ(ReadText(key).rfind("-----BEGIN PRIVATE KEY-----\r\n", 0), 0u);
}

TEST(Kacrypto, PublicKeyCText) {
  TempDir dir;
  const Bytes data = FromHex("000102030405060708");
  struct Case {
    uint8_t kind;
    bool hash;
    int length;
    const char* text;
  } cases[] = {
      {0, false, 8,
       "const unsigned char ecdsa_pub_key[] = {\r\n"
       "    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\r\n"
       "};\r\nconst unsigned int ecdsa_pub_key_len = 8;\r\n"},
      {1, false, 9,
       "const unsigned char rsa_pub_key[] = {\r\n"
       "    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\r\n"
       "    0x08,\r\n"
       "};\r\nconst unsigned int rsa_pub_key_len = 9;\r\n"},
      {1, true, 1,
       "const unsigned char rsa_pub_key_hash[] = {\r\n    0x00,\r\n};\r\n"
       "const unsigned int rsa_pub_key_hash_len = 1;\r\n"},
      {2, false, 0,
       "const unsigned char ed25519_pub_key[] = {\r\n   };\r\nconst unsigned int ed25519_pub_key_len = 0;\r\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("k.c");
    ASSERT_EQ(kacrypto_export_pub_key_c(c.kind, c.hash, path.c_str(), data.data(), c.length), 0);
    EXPECT_EQ(ReadText(path), c.text);
  }
  EXPECT_EQ(kacrypto_export_pub_key_c(3, false, dir.File("none.c").c_str(), data.data(), 8), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.c")));
}

TEST_F(KacryptoKeys, RawPointAndSignatureConversions) {
  // The EC key's point, least significant byte first, gives its SPKI back.
  const Bytes spki = EcPub(Keys().ec);
  ASSERT_EQ(spki.size(), 91u);
  Bytes x(spki.begin() + 27, spki.begin() + 59);
  Bytes y(spki.begin() + 59, spki.end());
  std::reverse(x.begin(), x.end());
  std::reverse(y.begin(), y.end());
  uint8_t out[128];
  int len = 0;
  ASSERT_EQ(kacrypto_ecp_pub_from_raw(x.data(), y.data(), out, &len), 0);
  EXPECT_EQ(ToHex(out, static_cast<size_t>(len)), ToHex(spki));
  y[0] ^= 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kacrypto_ecp_pub_from_raw(x.data(), y.data(), out, &len), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("mbedtls_ecp_check_pubkey returned"), std::string::npos);

  // r with its top bit set needs a leading zero; s with leading zero bytes shrinks.
  Bytes r(32, 0);
  Bytes s(32, 0);
  r[31] = 0x80;  // most significant byte
  r[0] = 0x01;
  s[0] = 0x05;
  uint8_t der[72];
  size_t derLen = 0;
  ASSERT_EQ(kacrypto_ecdsa_sig_from_raw(r.data(), s.data(), der, sizeof der, &derLen), 0);
  EXPECT_EQ(ToHex(der, derLen), "302602210080" + std::string(60, '0') + "01" + "020105");
  testing::internal::CaptureStdout();
  EXPECT_EQ(kacrypto_ecdsa_sig_from_raw(r.data(), s.data(), der, 10, &derLen), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ecdsa_signature_to_asn1 returned -0x4f00"), std::string::npos);
}

TEST(Kacrypto, DigestToWordsAndSha) {
  uint8_t digest[32];
  for (int n = 0; n < 32; ++n) digest[n] = static_cast<uint8_t>(n);
  uint32_t words[8];
  ASSERT_EQ(digest_to_words(digest, words), 0);
  EXPECT_EQ(words[7], 0x00010203u);
  EXPECT_EQ(words[0], 0x1C1D1E1Fu);
  EXPECT_EQ(digest_to_words(nullptr, words), -1);
  uint8_t out[32];
  EXPECT_EQ(kacrypto_sha256(nullptr, 0, out), -1);
  ASSERT_EQ(kacrypto_sha256(reinterpret_cast<const uint8_t*>("abc"), 3, out), 0);
  EXPECT_EQ(ToHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Kacrypto, MissingKeyFilesFail) {
  TempDir dir;
  const std::string missing = dir.File("missing.pem");
  Bytes out(kKacryptoMaxOutput);
  int len = 0;
  uint8_t digest[32] = {};
  uint32_t sigLen = 0;
  int edLen = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kacrypto_ecp_get_pub(missing.c_str(), out.data(), &len), -1);
  EXPECT_EQ(kacrypto_rsa_get_pub(missing.c_str(), out.data(), &len, nullptr, nullptr), -1);
  EXPECT_EQ(kacrypto_sign(missing.c_str(), digest, out.data(), &sigLen), -1);
  EXPECT_NE(kacrypto_ed25519_get_pub(missing.c_str(), out.data(), &len), 0);
  EXPECT_NE(kacrypto_ed25519_sign(missing.c_str(), digest, 32, out.data(), &edLen), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find(" failed\n  !  mbedtls_pk_parse_keyfile returned -0x"), std::string::npos);
  EXPECT_NE(errors.find("Failed to load key file, rc=-1\n"), std::string::npos);
  EXPECT_EQ(edLen, 0);
}

TEST_F(KacryptoKeys, KeyTypesAsTheSigningToolTellsThemApart) {
  // The tool takes "unknown key algorithm" from the general parser to mean Ed25519.
  struct Case {
    const std::string& path;
    int parse;
    mbedtls_pk_type_t type;
  } cases[] = {
      {Keys().ed25519, MBEDTLS_ERR_PK_UNKNOWN_PK_ALG, MBEDTLS_PK_NONE},
      {Keys().ec, 0, MBEDTLS_PK_ECKEY},
      {Keys().rsa2048, 0, MBEDTLS_PK_RSA},
  };
  for (const auto& c : cases) {
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    EXPECT_EQ(mbedtls_pk_parse_keyfile(&pk, c.path.c_str(), nullptr), c.parse);
    EXPECT_EQ(mbedtls_pk_get_type(&pk), c.type);
    mbedtls_pk_free(&pk);
  }
}

TEST_F(KacryptoKeys, RsaPubOfAnEcKeyIsRefused) {
  Bytes out(kKacryptoMaxOutput);
  int len = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kacrypto_rsa_get_pub(Keys().ec.c_str(), out.data(), &len, nullptr, nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("This is not an RSA key"), std::string::npos);
}
