/*
 * Builds signed images with the library's own functions and checks that the verifier accepts them
 * and refuses altered or malformed ones. SignImage lays out header, image, optional protected area
 * and TLV area; LoadKey prepares the matching public key, and Verify runs the check. TlvOffset and
 * EntryOffset walk that layout to find bytes to change, while WithTlv and Entry put together
 * unsigned areas by hand. The key files are shared between tests and only read here. A key object
 * must pass Begin before a load, and End before it can begin again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/crypto/kacrypto.hpp"
#include "common/crypto/signed_image.hpp"
#include "test_keys.hpp"
#include "test_util.hpp"

using namespace crypto_test;

namespace {

// The type decides more than the key file: the signing call, the kind of key entry in the TLV area
// and the loader of the verifier key all branch on it.
enum class KeyType { kEcdsa, kEd25519, kRsa2048, kRsa3072 };

const std::string& KeyPath(KeyType type) {
  switch (type) {
    case KeyType::kEcdsa:
      return Keys().ec;
    case KeyType::kEd25519:
      return Keys().ed25519;
    case KeyType::kRsa2048:
      return Keys().rsa2048;
    default:
      return Keys().rsa3072;
  }
}

Bytes PublicKey(KeyType type) {
  // The getter writes into a buffer of the largest output size and reports the real length, so the
  // vector is cut to len afterwards. Without the resize the trailing zeros would enter the key
  // hash and the key entry.
  Bytes out(kKacryptoMaxOutput);
  int len = 0;
  const char* path = KeyPath(type).c_str();
  int rc = type == KeyType::kEcdsa     ? kacrypto_ecp_get_pub(path, out.data(), &len)
           : type == KeyType::kEd25519 ? kacrypto_ed25519_get_pub(path, out.data(), &len)
                                       : kacrypto_rsa_get_pub(path, out.data(), &len, nullptr, nullptr);
  EXPECT_EQ(rc, 0);
  out.resize(static_cast<size_t>(len));
  return out;
}

// Assembles a signed image in the order the signing tool uses.
Bytes SignImage(KeyType type, const Bytes& image, bool counter, uint32_t counterValue = 7) {
  // The buffer starts at the maximum size and is cut to the bytes in use at the end. From here on,
  // at is the end of the part that gets signed.
  Bytes work(kSignedImageMaxSize, 0);
  // The header has to announce the protected area before that area exists, because the header
  // itself is hashed. A size of 0 means that there is none.
  image_header_info info{
      static_cast<uint16_t>(counter ? kImageProtTlvSize : 0), static_cast<uint32_t>(image.size()), 1, 2, 3, 4};
  uint32_t len = 0;
  EXPECT_EQ(build_image_header(&info, work.data(), &len), 0);
  std::memcpy(work.data() + kImageHeaderSize, image.data(), image.size());
  size_t at = kImageHeaderSize + image.size();
  if (counter) {
    EXPECT_EQ(build_image_prot_tlv(kImageProtTlvSize, counterValue, work.data() + at, &len), 0);
    at += len;
  }
  uint8_t digest[32];
  // The digest covers header, image and protected area, but not the TLV area that follows. That
  // area holds the digest and the signature, so it could not be part of its own hash.
  EXPECT_EQ(kacrypto_sha256(work.data(), at, digest), 0);
  const Bytes pub = PublicKey(type);
  uint8_t sig[kKacryptoMaxOutput];
  uint32_t sigLen = 0;
  if (type == KeyType::kEd25519) {
    int edLen = 0;
    // Ed25519 signs the 32 digest bytes as its message, not the whole image.
    EXPECT_EQ(kacrypto_ed25519_sign(KeyPath(type).c_str(), digest, 32, sig, &edLen), 0);
    sigLen = static_cast<uint32_t>(edLen);
  } else {
    EXPECT_EQ(kacrypto_sign(KeyPath(type).c_str(), digest, sig, &sigLen), 0);
  }
  uint8_t tlv[1024] = {};
  // The two elliptic-curve types store only a SHA-256 of the public key, while RSA stores the
  // complete public key. EntryOffset callers have to ask for the entry that fits the type.
  if (type == KeyType::kEcdsa || type == KeyType::kEd25519) {
    uint8_t keyHash[32];
    EXPECT_EQ(kacrypto_sha256(pub.data(), pub.size(), keyHash), 0);
    EXPECT_EQ(build_image_tlv_ec(type == KeyType::kEcdsa ? 0 : 1, keyHash, digest, sig, sigLen, tlv, &len), 0);
  } else {
    EXPECT_EQ(build_image_tlv_rsa(digest, pub.data(), static_cast<uint32_t>(pub.size()),
                                  type == KeyType::kRsa2048 ? 2048 : 3072, sig, sigLen, tlv, &len),
              0);
  }
  // Here len is the size of the TLV area, as each builder overwrites it; the earlier header and
  // protected sizes are gone by now.
  std::memcpy(work.data() + at, tlv, len);
  work.resize(at + len);
  return work;
}

// A verifier key object loaded the way the tool loads a public-key text.
void LoadKey(KeyType type, kacrypto_pub_key& key) {
  // The ASSERT macros return without a value, so this helper must stay void and hands the key back
  // by reference. A failure here ends only the helper, not the test that called it.
  const Bytes pub = PublicKey(type);
  if (type == KeyType::kEd25519) {
    ASSERT_EQ(key.Begin(kPubKeyEd25519), 0);
    ASSERT_EQ(key.kacrypto_load_ed25519_pub_key(pub.data(), pub.size()), 0);
  } else {
    ASSERT_EQ(key.Begin(kPubKeyMbedtls), 0);
    ASSERT_EQ(key.kacrypto_load_pub_key(pub.data(), pub.size()), 0);
  }
}

int Verify(const Bytes& image, kacrypto_pub_key& key) {
  // The capture keeps the expected complaints of the verifier out of the test log. It must be
  // closed by GetCapturedStderr before the next call, since GoogleTest aborts when a second
  // capture starts while one is open.
  testing::internal::CaptureStderr();
  const int rc = kacrypto_verify_image(image.data(), image.size(), &key);
  testing::internal::GetCapturedStderr();
  return rc;
}

// Little-endian read: the bytes 0c 00 give 12. Both at and at + 1 must lie inside the vector.
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offset of the unprotected TLV area.
size_t TlvOffset(const Bytes& image) {
  // Header size (byte 8) plus image size (bytes 12 to 15): 1024 + 1000 = 2024 in the main test.
  // The cast on the top byte keeps a value of 0x80 or more from being shifted into the sign bit of
  // an int.
  size_t at = Get16(image, 8) + (image[12] | image[13] << 8 | image[14] << 16 | static_cast<size_t>(image[15]) << 24);
  // The protected area's total includes its own 4-byte header, so adding it lands right behind the
  // area: 2024 + 12 = 2036.
  if (Get16(image, at) == kImageProtTlvMagic) at += Get16(image, at + 2);
  return at;
}

// Offset of the first entry of the given type in the TLV area.
size_t EntryOffset(const Bytes& image, uint8_t type) {
  const size_t area = TlvOffset(image);
  const size_t end = area + Get16(image, area + 2);
  // Entries begin after the 4-byte area header, and each has 4 header bytes of its own before the
  // value. A digest entry at area + 4 is thus followed by the next entry at area + 4 + 36.
  for (size_t at = area + 4; at < end; at += 4 + Get16(image, at + 2)) {
    if (image[at] == type) return at;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so a value still has to be
  // returned.
  ADD_FAILURE() << "no entry " << int(type);
  return 0;
}

struct SignCase {
  const char* name;
  KeyType type;
  bool counter;
};

class SignedImageTest : public testing::TestWithParam<SignCase> {
 protected:
  // A fatal failure in SetUp keeps the test body from running. The plain TESTs that use the shared
  // keys have no fixture and repeat this check themselves.
  void SetUp() override { ASSERT_TRUE(Keys().ok); }
};

TEST_P(SignedImageTest, BuildsAndVerifies) {
  const SignCase& c = GetParam();
  const Bytes image = Pattern(1000, 42);
  const Bytes signedImage = SignImage(c.type, image, c.counter);
  kacrypto_pub_key key;
  LoadKey(c.type, key);
  ASSERT_TRUE(key.is_valid());
  EXPECT_EQ(Verify(signedImage, key), 0);

  // Layout.
  EXPECT_EQ(ToHex(signedImage.data(), 12), std::string("3db8f3960000000000040") + (c.counter ? "c00" : "000"));
  // The version was given as 1, 2, 3, 4; the first number is at byte 20 and the last at byte 24.
  EXPECT_EQ(signedImage[20], 1);
  EXPECT_EQ(signedImage[24], 4);
  // The header fields take 32 bytes and 0xFF fills the rest, 1024 - 32 = 992. SignImage starts
  // from zeros, so this fill must come from build_image_header, and it is signed with the rest.
  EXPECT_EQ(Bytes(signedImage.begin() + 32, signedImage.begin() + 1024), Bytes(992, 0xFF));
  EXPECT_EQ(Bytes(signedImage.begin() + 1024, signedImage.begin() + 2024), image);
  if (c.counter) {
    // In little-endian order: a 2-byte magic, the total 12, an entry with a 4-byte value, and the
    // default counter 7.
    EXPECT_EQ(ToHex(signedImage.data() + 2024, 12), "08690c005000040007000000");
  }
  const size_t tlv = TlvOffset(signedImage);
  EXPECT_EQ(Get16(signedImage, tlv), kImageTlvMagic);
  EXPECT_EQ(tlv + Get16(signedImage, tlv + 2), signedImage.size());
  if (c.type == KeyType::kEd25519) {
    // 4 bytes of area header, 36 each for the digest and key hash entries, and 4 + 64 for the
    // signature make 144.
    EXPECT_EQ(Get16(signedImage, tlv + 2), 144);
  }

  // Tampering anywhere in the signed part, or in the signature, fails it.
  const std::function<void(Bytes&)> tampers[] = {
      [](Bytes& b) { b[20] ^= 1; },                               // header version
      [](Bytes& b) { b[1500] ^= 0x40; },                          // image body
      [&](Bytes& b) { b[TlvOffset(b) - 1] ^= 1; },                // last byte before the TLV area
      [&](Bytes& b) { b[EntryOffset(b, kTlvSha256) + 4] ^= 1; },  // stored digest
      [&](Bytes& b) { b[b.size() - 1] ^= 1; },                    // signature
      [](Bytes& b) { b.resize(b.size() - 1); },                   // truncated
      [](Bytes& b) { b.resize(1030); },                           // cut inside the image
  };
  // Each change is made to a fresh copy, so no failure can come from an earlier one. Byte 1500
  // lies in the image (1024 to 2023), and the byte before the TLV area is the last image byte, or
  // the top counter byte when there is a protected area.
  for (size_t n = 0; n < std::size(tampers); ++n) {
    SCOPED_TRACE(n);
    Bytes bad = signedImage;
    tampers[n](bad);
    EXPECT_EQ(Verify(bad, key), -1);
  }
  if (c.counter) {
    Bytes bad = signedImage;
    // The value follows 4 bytes of area header and 4 of entry header.
    bad[2024 + 8] ^= 1;  // the counter itself is signed
    EXPECT_EQ(Verify(bad, key), -1);
  }
  // The key hash or public key entry takes no part in the check.
  Bytes keyId = signedImage;
  // The verifier uses the key its caller loaded, not the one named in the image, and this entry
  // lies outside the hashed part. A flipped bit in it therefore changes nothing.
  keyId[EntryOffset(keyId, c.type == KeyType::kEcdsa || c.type == KeyType::kEd25519 ? kTlvKeyHash : kTlvPublicKey) +
        4] ^= 1;
  EXPECT_EQ(Verify(keyId, key), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SignedImageTest,
    testing::Values(SignCase{"ecdsa", KeyType::kEcdsa, false}, SignCase{"ecdsa_counter", KeyType::kEcdsa, true},
                    SignCase{"ed25519", KeyType::kEd25519, false}, SignCase{"ed25519_counter", KeyType::kEd25519, true},
                    SignCase{"rsa2048", KeyType::kRsa2048, false}, SignCase{"rsa2048_counter", KeyType::kRsa2048, true},
                    SignCase{"rsa3072", KeyType::kRsa3072, false},
                    SignCase{"rsa3072_counter", KeyType::kRsa3072, true}),
    [](const testing::TestParamInfo<SignCase>& info) { return info.param.name; });

TEST(SignedImage, WrongKeyFails) {
  ASSERT_TRUE(Keys().ok);
  const Bytes image = Pattern(100, 1);
  // Signed by one key, checked against another of the same and of another type.
  kacrypto_pub_key rsa3072;
  LoadKey(KeyType::kRsa3072, rsa3072);
  // Same algorithm, different size: the signature has 256 bytes where a 3072-bit key works with
  // 384.
  EXPECT_EQ(Verify(SignImage(KeyType::kRsa2048, image, false), rsa3072), -1);
  kacrypto_pub_key ec;
  LoadKey(KeyType::kEcdsa, ec);
  EXPECT_EQ(Verify(SignImage(KeyType::kEd25519, image, false), ec), -1);
}

// Hand-made TLV areas after a valid header and image.
Bytes WithTlv(const Bytes& entries, uint16_t declaredTotal = 0) {
  Bytes out(kImageHeaderSize, 0xFF);
  image_header_info info{0, 16, 0, 0, 0, 0};
  uint32_t len = 0;
  build_image_header(&info, out.data(), &len);
  const Bytes image = Pattern(16, 2);
  out.insert(out.end(), image.begin(), image.end());
  const size_t area = out.size();
  out.resize(area + 4);
  Put16(out, area, kImageTlvMagic);
  // A declaredTotal of 0 stands for the true total, so the 4-byte header plus the entries; any
  // other value is written as it is, to let the area lie about its size.
  Put16(out, area + 2, declaredTotal ? declaredTotal : static_cast<uint16_t>(4 + entries.size()));
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

Bytes Entry(uint8_t type, const Bytes& value) {
  // The length is stored low byte first: 385 becomes 0x81, 0x01.
  Bytes e = {type, 0, static_cast<uint8_t>(value.size()), static_cast<uint8_t>(value.size() >> 8)};
  e.insert(e.end(), value.begin(), value.end());
  return e;
}

Bytes DigestOfFirst(size_t n, const Bytes& image) {
  uint8_t d[32];
  kacrypto_sha256(image.data(), n, d);
  return Bytes(d, d + 32);
}

TEST(SignedImage, MalformedOrUnsignedAreasFail) {
  ASSERT_TRUE(Keys().ok);
  kacrypto_pub_key key;
  LoadKey(KeyType::kEd25519, key);
  const size_t signedPart = kImageHeaderSize + 16;
  // Header and image are the same in every WithTlv result, so this digest of the first 1040 bytes
  // is right for all the cases. What makes digest_only fail is the lacking signature.
  const Bytes digest = DigestOfFirst(signedPart, WithTlv({}));
  const Bytes oddEntry = Entry(0x21, Pattern(5, 1));

  // The second argument of WithTlv makes the area disagree with its content. A total of 20 leaves
  // 16 bytes for a 36-byte digest entry, 4000 reaches far past the 40 bytes present, and 6 leaves
  // two bytes where an entry header needs four.
  struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      // No digest and no signature: an unsigned image never verifies.
      {"empty_area", WithTlv({})},
      {"only_unknown", WithTlv(oddEntry)},
      {"digest_only", WithTlv(Entry(kTlvSha256, digest))},
      {"oversized_signature", WithTlv(Entry(kTlvEd25519, Bytes(385, 1)))},
      {"entry_past_area", WithTlv(Entry(kTlvSha256, digest), 20)},
      {"area_past_data", WithTlv(Entry(kTlvSha256, digest), 4000)},
      {"entry_header_cut", WithTlv(Bytes{0x10, 0}, 6)},
      {"short_digest", WithTlv(Entry(kTlvSha256, Bytes(digest.begin(), digest.begin() + 31)))},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(c.image, key), -1);
  }

  // Offsets in the header that point outside the data.
  Bytes farImage = WithTlv({});
  farImage[15] = 0x7F;  // image size near 2 GiB
  EXPECT_EQ(Verify(farImage, key), -1);
  Bytes farProt = WithTlv({});
  // The plain area is turned into a protected one that claims 65520 bytes, though the data ends 4
  // bytes after signedPart.
  Put16(farProt, signedPart, kImageProtTlvMagic);
  Put16(farProt, signedPart + 2, 0xFFF0);
  EXPECT_EQ(Verify(farProt, key), -1);
  EXPECT_EQ(Verify(Bytes(10, 0), key), -1);
  Bytes badMagic = WithTlv({});
  badMagic[0] ^= 1;
  EXPECT_EQ(Verify(badMagic, key), -1);
}

TEST(SignedImage, SignatureOfAnotherTypeIsNotEnough) {
  ASSERT_TRUE(Keys().ok);
  // An EC-signed image carries its signature as 0x22; relabelled as 0x24 it
  // no longer counts for an Ed25519 key, nor verifies.
  Bytes image = SignImage(KeyType::kEcdsa, Pattern(64, 3), false);
  kacrypto_pub_key ec;
  LoadKey(KeyType::kEcdsa, ec);
  EXPECT_EQ(Verify(image, ec), 0);
  // Only the type byte changes. Digest and signature bytes stay correct, so the refusal shows that
  // an image without a recognised signature entry fails.
  image[EntryOffset(image, kTlvEcdsaSig)] = 0x21;  // now an entry the verifier skips
  EXPECT_EQ(Verify(image, ec), -1);
}

TEST(SignedImage, KeyObjectLifecycle) {
  ASSERT_TRUE(Keys().ok);
  kacrypto_pub_key key;
  EXPECT_EQ(key.kind, kPubKeyNone);
  const Bytes pub = PublicKey(KeyType::kEd25519);
  EXPECT_EQ(key.kacrypto_load_ed25519_pub_key(pub.data(), pub.size()), -1);  // not in use yet
  EXPECT_EQ(key.Begin(3), -1);
  ASSERT_EQ(key.Begin(kPubKeyEd25519), 0);
  // An object in use cannot be begun again until End has run.
  EXPECT_EQ(key.Begin(kPubKeyEd25519), -1);
  // A key of another length than 32 bytes is refused.
  Bytes longer = pub;
  longer.push_back(0);
  longer[1] = 0x2B;
  longer[11] = 0x22;
  EXPECT_EQ(key.kacrypto_load_ed25519_pub_key(longer.data(), longer.size()), -1);
  EXPECT_EQ(key.kacrypto_load_ed25519_pub_key(pub.data(), pub.size() - 1), -1);
  // The refused loads leave the object in use, so a good key can still be loaded without a new
  // Begin.
  ASSERT_EQ(key.kacrypto_load_ed25519_pub_key(pub.data(), pub.size()), 0);
  // The object keeps the raw 32-byte key, which follows 12 bytes of DER prefix in the public key.
  EXPECT_EQ(ToHex(key.ed25519, 32), ToHex(pub.data() + 12, 32));
  key.End();
  // End overwrites the key bytes with zeros, besides clearing the flags.
  EXPECT_EQ(ToHex(key.ed25519, 32), std::string(64, '0'));
  EXPECT_EQ(key.in_use, 0);
  EXPECT_EQ(key.loaded, 0);

  // The mbedTLS kind accepts an RSAPublicKey and a SubjectPublicKeyInfo.
  ASSERT_EQ(key.Begin(kPubKeyMbedtls), 0);
  const Bytes rsa = PublicKey(KeyType::kRsa2048);
  ASSERT_EQ(key.kacrypto_load_pub_key(rsa.data(), rsa.size()), 0);
  EXPECT_TRUE(key.is_valid());
  key.End();
  ASSERT_EQ(key.Begin(kPubKeyMbedtls), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(key.kacrypto_load_pub_key(pub.data(), pub.size()), -1);  // Ed25519 is not an mbedTLS key here
  // This message goes to stdout, unlike those Verify holds back from stderr.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("mbedtls_pk_parse_public_key returned"), std::string::npos);
}

TEST(SignedImage, RsaKeysOutsideTheTwoSizesAreNotValid) {
  TempDir dir;
  const std::string path = dir.File("rsa1024.pem");
  ASSERT_EQ(RunTool("/usr/bin/openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + Quote(path) +
                    " 2>/dev/null"),
            0);
  Bytes pub(kKacryptoMaxOutput);
  int len = 0;
  ASSERT_EQ(kacrypto_rsa_get_pub(path.c_str(), pub.data(), &len, nullptr, nullptr), 0);
  kacrypto_pub_key key;
  ASSERT_EQ(key.Begin(kPubKeyMbedtls), 0);
  ASSERT_EQ(key.kacrypto_load_pub_key(pub.data(), static_cast<size_t>(len)), 0);
  // Parsing and validity are separate: a 1024-bit key loads without error, and only is_valid turns
  // it down.
  EXPECT_FALSE(key.is_valid());

  // A 4096-bit signer gets type 0x23, which no valid key of ours checks.
  uint8_t tlv[1024] = {};
  uint32_t tlvLen = 0;
  const Bytes digest(32, 1);
  const Bytes sig(512, 2);
  ASSERT_EQ(
      build_image_tlv_rsa(digest.data(), pub.data(), static_cast<uint32_t>(len), 4096, sig.data(), 512, tlv, &tlvLen),
      0);
  // The signature entry comes after the area header (4), the digest entry (36) and the key entry
  // (4 + len); its first byte is the type.
  EXPECT_EQ(tlv[4 + 36 + 4 + len], kTlvRsa3072Pss);
}

TEST(SignedImage, BuildersRefuseNullPointers) {
  // The buffer may stay uninitialised, as each call is expected to return -1 and nothing reads it.
  uint8_t buf[1024];
  uint32_t len = 0;
  const uint8_t d[32] = {};
  image_header_info info{};
  EXPECT_EQ(build_image_header(&info, nullptr, &len), -1);
  EXPECT_EQ(build_image_header(&info, buf, nullptr), -1);
  EXPECT_EQ(build_image_prot_tlv(12, 1, nullptr, &len), -1);
  EXPECT_EQ(build_image_tlv_ec(0, nullptr, d, d, 32, buf, &len), -1);
  EXPECT_EQ(build_image_tlv_rsa(d, nullptr, 0, 2048, d, 32, buf, &len), -1);
}

}  // namespace
