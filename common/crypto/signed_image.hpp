#pragma once
// Signed firmware images: a 1024-byte header, the image, an optional protected
// TLV area with a security counter, and a TLV area with the SHA-256 digest, the
// key identification and the signature. Builders of the pieces, the verifier
// key object and the verification.
#include <cstddef>
#include <cstdint>

#include <mbedtls/pk.h>

constexpr uint32_t kImageMagic = 0x96F3B83D;
constexpr uint32_t kImageHeaderSize = 1024;
constexpr uint16_t kImageProtTlvMagic = 0x6908;
constexpr uint16_t kImageTlvMagic = 0x6907;
constexpr uint16_t kImageProtTlvSize = 12;
constexpr uint8_t kTlvKeyHash = 0x01;
constexpr uint8_t kTlvPublicKey = 0x02;
constexpr uint8_t kTlvSha256 = 0x10;
constexpr uint8_t kTlvRsa2048Pss = 0x20;
constexpr uint8_t kTlvEcdsaSig = 0x22;
constexpr uint8_t kTlvRsa3072Pss = 0x23;
constexpr uint8_t kTlvEd25519 = 0x24;
constexpr uint8_t kTlvSecurityCounter = 0x50;
// A whole signed image must fit in this many bytes (2 MiB image plus 2 KiB).
constexpr uint32_t kSignedImageMaxSize = 2099200;
constexpr size_t kImageMaxSignature = 384;

struct image_header_info {
  uint16_t prot_tlv_size;
  uint32_t image_size;
  uint8_t major;
  uint8_t minor;
  uint16_t revision;
  uint32_t build;
};

// The builders write into caller buffers of at least 1024 bytes (header),
// 12 bytes (protected area) and the TLV area's total length; -1 on a null pointer.
int build_image_header(const image_header_info* info, uint8_t* out, uint32_t* outLen);
int build_image_prot_tlv(uint16_t total, uint32_t counter, uint8_t* out, uint32_t* outLen);
// kind 0: ECDSA signature (0x22), 1: Ed25519 signature (0x24).
int build_image_tlv_ec(uint8_t kind, const uint8_t* keyHash, const uint8_t* digest, const uint8_t* sig,
                       uint32_t sigLength, uint8_t* out, uint32_t* outLen);
// Signature type 0x20 for 2048 bits, else 0x23.
int build_image_tlv_rsa(const uint8_t* digest, const uint8_t* pubKey, uint32_t pubKeyLength, uint32_t bits,
                        const uint8_t* sig, uint32_t sigLength, uint8_t* out, uint32_t* outLen);

enum : uint8_t { kPubKeyEd25519 = 0, kPubKeyMbedtls = 1, kPubKeyNone = 2 };

// The public key an image is verified against.
struct kacrypto_pub_key {
  uint8_t in_use = 0;
  uint8_t loaded = 0;
  uint8_t kind = kPubKeyNone;
  mbedtls_pk_context pk;
  uint8_t ed25519[32] = {};

  kacrypto_pub_key();
  ~kacrypto_pub_key();
  kacrypto_pub_key(const kacrypto_pub_key&) = delete;
  kacrypto_pub_key& operator=(const kacrypto_pub_key&) = delete;

  // Takes the object into use for one kind (kPubKeyEd25519 or kPubKeyMbedtls);
  // -1 when it is in use already or the kind is another.
  int Begin(uint8_t newKind);
  // Frees the key context or wipes the Ed25519 key; the object is unused again.
  void End();

  // A DER SubjectPublicKeyInfo or RSAPublicKey (kind kPubKeyMbedtls).
  int kacrypto_load_pub_key(const uint8_t* buffer, size_t length);
  // An Ed25519 SubjectPublicKeyInfo holding a 32-byte key (kind kPubKeyEd25519).
  int kacrypto_load_ed25519_pub_key(const uint8_t* buffer, size_t length);
  // An EC key must be on secp256r1, an RSA key 2048 or 3072 bits.
  bool is_valid() const;
  // 0 when sig is a valid signature of the 32-byte digest, else -1.
  int verify(const uint8_t* digest, const uint8_t* sig, size_t sigLength);
};
using VerifyKey = kacrypto_pub_key;

// 0 when image[0, length) is a signed image that carries the SHA-256 digest of
// its signed part and a valid signature by key of the key's own type; -1 when
// anything is missing, out of bounds, oversized or wrong.
int kacrypto_verify_image(const uint8_t* image, size_t length, kacrypto_pub_key* key);
