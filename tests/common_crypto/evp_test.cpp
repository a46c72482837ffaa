#include <gtest/gtest.h>

#include <string>

#include "common/crypto/crypto_settings.hpp"
#include "common/crypto/evp.hpp"
#include "test_util.hpp"

using namespace crypto_test;

namespace {

const Bytes kKey = Pattern(32, 11);
const Bytes kIv = Pattern(16, 12);

// AES-256-CBC with PKCS#7 padding by the openssl command-line tool.
Bytes OpensslCbc(const Bytes& data, const Bytes& key, const Bytes& iv, bool decrypt, int* status = nullptr) {
  TempDir dir;
  WriteFile(dir.File("in"), data);
  const int rc = RunTool(std::string("/usr/bin/openssl enc -aes-256-cbc ") + (decrypt ? "-d " : "") + "-K " +
                         ToHex(key) + " -iv " + ToHex(iv) + " -in " + Quote(dir.File("in")) + " -out " +
                         Quote(dir.File("out")) + " 2>/dev/null");
  if (status != nullptr) *status = rc;
  return ReadFile(dir.File("out"));
}

struct Owned {
  uint8_t* p = nullptr;
  ~Owned() { delete[] p; }
};

}  // namespace

TEST(CEVP, EncryptMatchesOpensslAndRoundTrips) {
  for (size_t length : {0u, 1u, 15u, 16u, 288u}) {
    SCOPED_TRACE(length);
    const Bytes clear = Pattern(length, static_cast<uint32_t>(length));
    CEVP evp;
    Owned enc;
    const int n = evp.Encrypt(clear.data(), static_cast<int>(length), kKey.data(), kIv.data(), &enc.p);
    ASSERT_EQ(n, static_cast<int>((length / 16 + 1) * 16));  // 288 -> 304, 0 -> 16
    EXPECT_EQ(ToHex(enc.p, n), ToHex(OpensslCbc(clear, kKey, kIv, false)));
    Owned dec;
    const int m = evp.Decrypt(enc.p, n, kKey.data(), kIv.data(), &dec.p);
    ASSERT_EQ(m, static_cast<int>(length));
    EXPECT_EQ(Bytes(dec.p, dec.p + m), clear);
  }
}

TEST(CEVP, DecryptsWhatOpensslEncrypted) {
  const Bytes clear = Pattern(288, 5);
  const Bytes cipher = OpensslCbc(clear, kKey, kIv, false);
  ASSERT_EQ(cipher.size(), 304u);
  CEVP evp;
  Owned dec;
  ASSERT_EQ(evp.Decrypt(cipher.data(), 304, kKey.data(), kIv.data(), &dec.p), 288);
  EXPECT_EQ(Bytes(dec.p, dec.p + 288), clear);
}

TEST(CEVP, DamagedInputFailsWithoutOutput) {
  const Bytes clear = Pattern(288, 5);
  CEVP evp;
  Owned enc;
  const int n = evp.Encrypt(clear.data(), 288, kKey.data(), kIv.data(), &enc.p);
  ASSERT_EQ(n, 304);
  Bytes wrongKey = kKey;
  wrongKey[0] ^= 0x80;
  struct Case {
    const char* name;
    int length;
    const uint8_t* key;
  } cases[] = {
      {"not a block multiple", 303, kKey.data()},
      {"wrong key", 304, wrongKey.data()},
      {"negative length", -16, kKey.data()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* out = reinterpret_cast<uint8_t*>(&evp);  // must be replaced
    EXPECT_EQ(evp.Decrypt(enc.p, c.length, c.key, kIv.data(), &out), -1);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(CEVP, DefaultKeyIsTheSettingsTextAsRawBytes) {
  const quillon::crypto::CryptoSettings defaults = quillon::crypto::GetCryptoSettings();
  ASSERT_EQ(defaults.evpKeyText.size(), 48u);
  ASSERT_EQ(defaults.evpIvText.size(), 48u);
  const Bytes key(defaults.evpKeyText.begin(), defaults.evpKeyText.begin() + 32);
  const Bytes iv(defaults.evpIvText.begin(), defaults.evpIvText.begin() + 16);
  const Bytes clear = Pattern(288, 8);
  CEVP evp;
  Owned enc;
  ASSERT_EQ(evp.EncryptDefault(clear.data(), 288, &enc.p), 304);
  EXPECT_EQ(ToHex(enc.p, 304), ToHex(OpensslCbc(clear, key, iv, false)));
  Owned dec;
  ASSERT_EQ(evp.DecryptDefault(enc.p, 304, &dec.p), 288);
  EXPECT_EQ(Bytes(dec.p, dec.p + 288), clear);

  // A deployment's own values replace the defaults; too-short texts are refused.
  quillon::crypto::CryptoSettings own;
  own.evpKeyText = std::string(32, 'K');
  own.evpIvText = std::string(16, 'V');
  EXPECT_FALSE(quillon::crypto::SetCryptoSettings({std::string(31, 'K'), std::string(16, 'V')}));
  ASSERT_TRUE(quillon::crypto::SetCryptoSettings(own));
  Owned enc2;
  ASSERT_EQ(evp.EncryptDefault(clear.data(), 288, &enc2.p), 304);
  EXPECT_EQ(ToHex(enc2.p, 304), ToHex(OpensslCbc(clear, Bytes(32, 'K'), Bytes(16, 'V'), false)));
  ASSERT_TRUE(quillon::crypto::SetCryptoSettings(defaults));
}
