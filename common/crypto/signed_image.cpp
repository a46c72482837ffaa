#include "common/crypto/signed_image.hpp"

#include <cstdio>
#include <cstring>

#include <mbedtls/ecp.h>
#include <mbedtls/rsa.h>
#include <sodium.h>

#include "common/crypto/kacrypto.hpp"
#include "common/crypto/kacrypto_internal.hpp"

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int n = 0; n < 4; ++n) p[n] = static_cast<uint8_t>(v >> (8 * n));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// One entry: type, a zero byte, u16 length, value. Returns the bytes written.
uint32_t PutTlv(uint8_t* p, uint8_t type, const uint8_t* value, uint32_t length) {
  p[0] = type;
  p[1] = 0;
  Put16(p + 2, static_cast<uint16_t>(length));
  std::memcpy(p + 4, value, length);
  return 4 + length;
}

}  // namespace

int build_image_header(const image_header_info* info, uint8_t* out, uint32_t* outLen) {
  if (info == nullptr || out == nullptr || outLen == nullptr) return -1;
  std::memset(out, 0, 32);
  Put32(out + 0, kImageMagic);
  Put32(out + 4, 0);
  Put16(out + 8, static_cast<uint16_t>(kImageHeaderSize));
  Put16(out + 10, info->prot_tlv_size);
  Put32(out + 12, info->image_size);
  Put32(out + 16, 0);
  out[20] = info->major;
  out[21] = info->minor;
  Put16(out + 22, info->revision);
  Put32(out + 24, info->build);
  Put32(out + 28, 0);
  std::memset(out + 32, 0xFF, kImageHeaderSize - 32);
  *outLen = kImageHeaderSize;
  return 0;
}

int build_image_prot_tlv(uint16_t total, uint32_t counter, uint8_t* out, uint32_t* outLen) {
  if (out == nullptr || outLen == nullptr) return -1;
  Put16(out, kImageProtTlvMagic);
  Put16(out + 2, total);
  uint8_t value[4];
  Put32(value, counter);
  PutTlv(out + 4, kTlvSecurityCounter, value, 4);
  *outLen = kImageProtTlvSize;
  return 0;
}

int build_image_tlv_ec(uint8_t kind, const uint8_t* keyHash, const uint8_t* digest, const uint8_t* sig,
                       uint32_t sigLength, uint8_t* out, uint32_t* outLen) {
  if (keyHash == nullptr || digest == nullptr || sig == nullptr || out == nullptr || outLen == nullptr) return -1;
  uint32_t at = 4;
  at += PutTlv(out + at, kTlvSha256, digest, 32);
  at += PutTlv(out + at, kTlvKeyHash, keyHash, 32);
  at += PutTlv(out + at, kind == 0 ? kTlvEcdsaSig : kTlvEd25519, sig, sigLength);
  Put16(out, kImageTlvMagic);
  Put16(out + 2, static_cast<uint16_t>(at));
  *outLen = at;
  return 0;
}

int build_image_tlv_rsa(const uint8_t* digest, const uint8_t* pubKey, uint32_t pubKeyLength, uint32_t bits,
                        const uint8_t* sig, uint32_t sigLength, uint8_t* out, uint32_t* outLen) {
  if (digest == nullptr || pubKey == nullptr || sig == nullptr || out == nullptr || outLen == nullptr) return -1;
  uint32_t at = 4;
  at += PutTlv(out + at, kTlvSha256, digest, 32);
  at += PutTlv(out + at, kTlvPublicKey, pubKey, pubKeyLength);
  at += PutTlv(out + at, bits == 2048 ? kTlvRsa2048Pss : kTlvRsa3072Pss, sig, sigLength);
  Put16(out, kImageTlvMagic);
  Put16(out + 2, static_cast<uint16_t>(at));
  *outLen = at;
  return 0;
}

kacrypto_pub_key::kacrypto_pub_key() { mbedtls_pk_init(&pk); }

kacrypto_pub_key::~kacrypto_pub_key() { End(); }

int kacrypto_pub_key::Begin(uint8_t newKind) {
  if (in_use || (newKind != kPubKeyEd25519 && newKind != kPubKeyMbedtls)) return -1;
  if (newKind == kPubKeyMbedtls) mbedtls_pk_init(&pk);
  kind = newKind;
  in_use = 1;
  return 0;
}

void kacrypto_pub_key::End() {
  if (in_use) {
    if (kind == kPubKeyMbedtls) mbedtls_pk_free(&pk);
    if (kind == kPubKeyEd25519) sodium_memzero(ed25519, sizeof ed25519);
  }
  in_use = 0;
  loaded = 0;
  kind = kPubKeyNone;
}

int kacrypto_pub_key::kacrypto_load_pub_key(const uint8_t* buffer, size_t length) {
  if (!in_use || kind != kPubKeyMbedtls || loaded || buffer == nullptr) return -1;
  kacrypto_detail::Drbg rng;
  int ret = rng.Seed("kacrypto_load_pub_key");
  if (ret != 0) {
    std::printf(" failed\n  !  mbedtls_ctr_drbg_seed returned -0x%04x\n", static_cast<unsigned>(-ret));
    return -1;
  }
  ret = mbedtls_pk_parse_public_key(&pk, buffer, length);
  if (ret != 0) {
    std::printf(" failed\n  !  mbedtls_pk_parse_public_key returned -0x%04x\n", static_cast<unsigned>(-ret));
    mbedtls_pk_free(&pk);
    mbedtls_pk_init(&pk);
    return -1;
  }
  loaded = 1;
  return 0;
}

int kacrypto_pub_key::kacrypto_load_ed25519_pub_key(const uint8_t* buffer, size_t length) {
  if (!in_use || kind != kPubKeyEd25519) return -1;
  uint8_t key[32];
  if (kacrypto_detail::parse_ed25519_public_key(key, buffer, length) != 0) return -1;
  std::memcpy(ed25519, key, sizeof key);
  loaded = 1;
  return 0;
}

bool kacrypto_pub_key::is_valid() const {
  if (kind != kPubKeyMbedtls) return true;
  switch (mbedtls_pk_get_type(&pk)) {
    case MBEDTLS_PK_ECKEY:
    case MBEDTLS_PK_ECDSA:
      return mbedtls_pk_ec(pk)->grp.id == MBEDTLS_ECP_DP_SECP256R1;
    case MBEDTLS_PK_RSA: {
      const size_t bits = mbedtls_pk_get_bitlen(&pk);
      return bits == 2048 || bits == 3072;
    }
    default:
      // No key, or a type no image is ever signed with.
      return false;
  }
}

int kacrypto_pub_key::verify(const uint8_t* digest, const uint8_t* sig, size_t sigLength) {
  if (!loaded || digest == nullptr || sig == nullptr) return -1;
  int ret = -1;
  if (kind == kPubKeyMbedtls) {
    const mbedtls_pk_type_t type = mbedtls_pk_get_type(&pk);
    if (type == MBEDTLS_PK_ECKEY || type == MBEDTLS_PK_ECDSA) {
      ret = mbedtls_pk_verify(&pk, MBEDTLS_MD_SHA256, digest, 0, sig, sigLength);
    } else if (type == MBEDTLS_PK_RSA) {
      mbedtls_rsa_set_padding(mbedtls_pk_rsa(pk), MBEDTLS_RSA_PKCS_V21, MBEDTLS_MD_SHA256);
      ret = mbedtls_pk_verify_ext(MBEDTLS_PK_RSA, nullptr, &pk, MBEDTLS_MD_SHA256, digest, 0, sig, sigLength);
    }
  } else if (kind == kPubKeyEd25519) {
    ret = sigLength == crypto_sign_ed25519_BYTES ? crypto_sign_ed25519_verify_detached(sig, digest, 32, ed25519) : -1;
  }
  if (ret != 0) {
    std::fprintf(stderr, "Failed to verify signature or the signature is invalid\n");
    return -1;
  }
  return 0;
}

namespace {

// The signature entry type a key of this object signs with; 0 when none.
uint8_t ExpectedSignatureType(const kacrypto_pub_key& key) {
  if (key.kind == kPubKeyEd25519) return kTlvEd25519;
  if (key.kind != kPubKeyMbedtls) return 0;
  switch (mbedtls_pk_get_type(&key.pk)) {
    case MBEDTLS_PK_ECKEY:
    case MBEDTLS_PK_ECDSA:
      return kTlvEcdsaSig;
    case MBEDTLS_PK_RSA:
      return mbedtls_pk_get_bitlen(&key.pk) == 2048 ? kTlvRsa2048Pss : kTlvRsa3072Pss;
    default:
      return 0;
  }
}

bool IsSignatureType(uint8_t type) {
  return type == kTlvRsa2048Pss || type == kTlvEcdsaSig || type == kTlvRsa3072Pss || type == kTlvEd25519;
}

}  // namespace

int kacrypto_verify_image(const uint8_t* image, size_t length, kacrypto_pub_key* key) {
  if (image == nullptr || key == nullptr || !key->loaded || !key->is_valid()) return -1;
  if (length < 32 || Get32(image) != kImageMagic) return -1;
  // Every offset below is checked against the data we were given before it is read.
  uint64_t offset = static_cast<uint64_t>(Get16(image + 8)) + Get32(image + 12);
  if (offset + 4 > length) return -1;
  if (Get16(image + offset) == kImageProtTlvMagic) {
    offset += Get16(image + offset + 2);
    if (offset + 4 > length) return -1;
  }
  if (Get16(image + offset) != kImageTlvMagic) return -1;
  const uint64_t hashed = offset;
  const uint64_t end = offset + Get16(image + offset + 2);
  if (end > length) return -1;

  uint8_t digest[32];
  if (kacrypto_sha256(image, static_cast<size_t>(hashed), digest) != 0) {
    std::fprintf(stderr, "Failed to run kacrypto_sha256\n");
    return -1;
  }
  const uint8_t expected = ExpectedSignatureType(*key);
  bool haveDigest = false;
  bool haveSignature = false;
  uint64_t at = offset + 4;
  while (at < end) {
    if (at + 4 > end) return -1;
    const uint8_t type = image[at];
    const uint16_t valueLength = Get16(image + at + 2);
    const uint8_t* value = image + at + 4;
    if (at + 4 + valueLength > end) return -1;
    if (type == kTlvSha256) {
      if (valueLength != 32 || std::memcmp(value, digest, 32) != 0) return -1;
      haveDigest = true;
    } else if (IsSignatureType(type)) {
      if (valueLength > kImageMaxSignature) return -1;
      uint8_t sig[kImageMaxSignature];
      std::memcpy(sig, value, valueLength);
      if (key->verify(digest, sig, valueLength) != 0) return -1;
      haveSignature = haveSignature || type == expected;
    }
    at += 4 + static_cast<uint64_t>(valueLength);
  }
  // An image without its digest or without a signature by this key never verifies.
  return haveDigest && haveSignature ? 0 : -1;
}
