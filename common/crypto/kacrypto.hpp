#pragma once
// Signing keys for the image-signing tool: generation into PEM key files,
// public keys out of them (DER, or C source text), SHA-256 and signatures of a
// digest. ECDSA P-256 and RSA through mbedTLS, Ed25519 (RFC 8032) through
// libsodium. Every operation returns 0 on success and a negative value on
// failure, and prints one diagnostic line for a failed library step.
// Paths are narrow (UTF-8) strings.
#include <cstddef>
#include <cstdint>

#include <mbedtls/bignum.h>

// Largest public key encoding or signature an operation here hands out; the
// out buffers of the get-public-key operations and kacrypto_sign must hold it.
constexpr int kKacryptoMaxOutput = 1024;

// Ed25519 key material in memory. Callers create it zeroed and wipe seed and
// secret_key after use (kacrypto_wipe_private_key).
struct ed25519_private_key {
  uint8_t has_seed;
  uint8_t has_public;
  uint8_t seed[32];
  uint8_t secret_key[64];
  uint8_t public_key[32];
  uint8_t locked;  // when set a stored seed is never replaced
};
void kacrypto_wipe_private_key(ed25519_private_key* key);

// Key files are written to a temporary file of mode 0600 beside path and
// renamed over it only once complete, so an existing key is never truncated
// by a failed run. Lines end in CR LF.
int kacrypto_gen_ecp_key(const char* path);
// Returns 0, -1 or the mbedTLS code.
int kacrypto_gen_rsa_key(unsigned int bits, const char* path);
int kacrypto_gen_ed25519_key(const char* path);

// SubjectPublicKeyInfo DER of any key file mbedTLS reads (EC: uncompressed point).
int kacrypto_ecp_get_pub(const char* path, uint8_t* out, int* outLen);
// RSAPublicKey (PKCS#1) DER of an RSA key file; with hashOut and hashLen also
// its SHA-256 (32 bytes).
int kacrypto_rsa_get_pub(const char* path, uint8_t* out, int* outLen, uint8_t* hashOut, int* hashLen);
// 44-byte SubjectPublicKeyInfo of a PKCS#8 Ed25519 key file.
int kacrypto_ed25519_get_pub(const char* path, uint8_t* out, int* outLen);
// Reads a PKCS#8 Ed25519 key file into key (seed, has_seed); returns the parse code.
int kacrypto_load_key_file(ed25519_private_key* key, const char* path);

// Signature of a SHA-256 digest with an EC (ECDSA, DER) or RSA (RSASSA-PSS,
// SHA-256) key file. The parsed key and its seeded generator stay for the next
// call with the same path while the file's content stays the same.
int kacrypto_sign(const char* path, const uint8_t* digest, uint8_t* sigOut, uint32_t* sigLen);
// Ed25519 signature (64 bytes) of message with a PKCS#8 key file.
int kacrypto_ed25519_sign(const char* path, const uint8_t* message, size_t messageLength, uint8_t* sigOut, int* sigLen);

// 0, or -1 when data or out is null or the digest fails.
int kacrypto_sha256(const uint8_t* data, size_t length, uint8_t* out);

enum : uint8_t { kKacryptoKindEcdsa = 0, kKacryptoKindRsa = 1, kKacryptoKindEd25519 = 2 };
// Writes data as C source text (an array and its length) to path; hash selects
// the rsa_pub_key_hash names for kind 1. -1 for another kind or a failed write.
int kacrypto_export_pub_key_c(uint8_t kind, bool hash, const char* path, const uint8_t* data, int length);

// P-256 SubjectPublicKeyInfo DER of the point (x, y: 32 bytes each, least
// significant byte first); out must hold 128 bytes.
int kacrypto_ecp_pub_from_raw(const uint8_t* x, const uint8_t* y, uint8_t* out, int* outLen);
// DER ECDSA signature from r and s (32 bytes each, least significant byte first).
int kacrypto_ecdsa_sig_from_raw(const uint8_t* r, const uint8_t* s, uint8_t* out, size_t outSize, size_t* outLen);
// DER SEQUENCE { INTEGER r, INTEGER s }; -0x4F00 when outSize is too small.
int ecdsa_signature_to_asn1(const mbedtls_mpi* r, const mbedtls_mpi* s, uint8_t* out, size_t outSize, size_t* outLen);
// out[7 - i] = big-endian word i of the digest.
int digest_to_words(const uint8_t* digest, uint32_t* out);

namespace quillon::crypto {
// Writes data to path through a temporary file in the same folder (created with
// mode, then renamed), translating "\n" to "\r\n" when crlf is set. False, with
// path untouched, when any step fails.
bool WriteFileReplacing(const char* path, const uint8_t* data, size_t length, unsigned mode, bool crlf);
}  // namespace quillon::crypto
