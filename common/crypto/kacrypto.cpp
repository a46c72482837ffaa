#include "common/crypto/kacrypto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <mbedtls/asn1.h>
#include <mbedtls/asn1write.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "common/crypto/kacrypto_internal.hpp"
#include "platform/os/os.hpp"

namespace quillon::crypto {

bool WriteFileReplacing(const char* path, const uint8_t* data, size_t length, unsigned mode, bool crlf) {
  if (path == nullptr || *path == '\0' || (data == nullptr && length > 0)) return false;
  std::string text;
  if (crlf) {
    text.reserve(length + length / 32 + 2);
    for (size_t n = 0; n < length; ++n) {
      if (data[n] == '\n') text.push_back('\r');
      text.push_back(static_cast<char>(data[n]));
    }
    data = reinterpret_cast<const uint8_t*>(text.data());
    length = text.size();
  }
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(temp.data());  // created 0600
  bool ok = fd >= 0;
  if (ok && (mode & 0777) != 0600) ok = fchmod(fd, mode & 0777 & ~0022u) == 0;
  size_t done = 0;
  while (ok && done < length) {
    const ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (ok) ok = fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), path) == 0;
  if (!ok && fd >= 0) unlink(temp.c_str());
  if (crlf) mbedtls_platform_zeroize(text.data(), text.size());
  return ok;
}

}  // namespace quillon::crypto

namespace kacrypto_detail {

int Drbg::Seed(const char* personalization) {
  return mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                               reinterpret_cast<const unsigned char*>(personalization), std::strlen(personalization));
}

void PrintFailure(const char* step, int code) {
  std::printf(" failed\n  !  %s returned -0x%04x", step, static_cast<unsigned>(-code));
}

int read_key_file(const char* path, uint8_t** buffer, size_t* length, size_t* allocated) {
  *buffer = nullptr;
  *length = 0;
  *allocated = 0;
  if (path == nullptr) return -1;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  std::setvbuf(f, nullptr, _IONBF, 0);
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // A key file is a few kilobytes; anything far larger is not one.
  if (size < 0 || size > kMaxKeyFileSize || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return -1;
  }
  auto* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (data == nullptr) {
    std::fclose(f);
    return -1;
  }
  const size_t got = std::fread(data, 1, static_cast<size_t>(size), f);
  std::fclose(f);
  if (got != static_cast<size_t>(size)) {
    mbedtls_platform_zeroize(data, static_cast<size_t>(size) + 1);
    std::free(data);
    return -1;
  }
  data[size] = 0;
  *buffer = data;
  *length = static_cast<size_t>(size);
  *allocated = static_cast<size_t>(size) + 1;
  // The PEM reader wants the terminating zero counted.
  if (std::strstr(reinterpret_cast<const char*>(data), "-----BEGIN") != nullptr) *length += 1;
  return 0;
}

void free_key_file(uint8_t* buffer, size_t length) {
  if (buffer == nullptr) return;
  mbedtls_platform_zeroize(buffer, length);
  std::free(buffer);
}

namespace {
const unsigned char kEd25519Oid[] = {0x2B, 0x65, 0x70};

bool IsEd25519Oid(const mbedtls_asn1_buf& oid) {
  return oid.len == sizeof kEd25519Oid && std::memcmp(oid.p, kEd25519Oid, sizeof kEd25519Oid) == 0;
}

// Parameters of the Ed25519 algorithm identifier: absent, or NULL of length 0.
bool ParamsAbsentOrNull(const mbedtls_asn1_buf& params) {
  return (params.tag == 0 && params.len == 0) || (params.tag == MBEDTLS_ASN1_NULL && params.len == 0);
}
}  // namespace

int parse_ed25519_private_key(ed25519_private_key* key, const uint8_t* data, size_t length) {
  if (length == 0) return -1;
  if (data[length - 1] != 0) return MBEDTLS_ERR_PEM_NO_HEADER_FOOTER_PRESENT;
  mbedtls_pem_context pem;
  mbedtls_pem_init(&pem);
  size_t used = 0;
  int ret = mbedtls_pem_read_buffer(&pem, "-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----", data, nullptr, 0,
                                    &used);
  if (ret != 0) {
    mbedtls_pem_free(&pem);
    return ret;
  }
  unsigned char* p = pem.buf;
  const unsigned char* end = pem.buf + pem.buflen;
  size_t len = 0;
  int version = -1;
  mbedtls_asn1_buf oid{};
  mbedtls_asn1_buf params{};
  ret = -1;
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0 || p + len != end) {
    ret = -1;
  } else if (mbedtls_asn1_get_int(&p, end, &version) != 0 || version != 0) {
    ret = -1;
  } else if (mbedtls_asn1_get_alg(&p, end, &oid, &params) != 0 || !IsEd25519Oid(oid)) {
    ret = -1;
  } else if (!ParamsAbsentOrNull(params)) {
    ret = MBEDTLS_ERR_PK_INVALID_ALG;
  } else if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_OCTET_STRING) != 0 || p + len != end) {
    ret = -1;
  } else if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_OCTET_STRING) != 0 || p + len != end || len != 32) {
    ret = -1;
  } else {
    if (!key->locked || !key->has_seed) {
      std::memcpy(key->seed, p, 32);
      key->has_seed = 1;
    }
    ret = 0;
  }
  mbedtls_pem_free(&pem);  // wipes the decoded DER
  return ret;
}

int parse_ed25519_public_key(uint8_t* publicKey, const uint8_t* data, size_t length) {
  if (data == nullptr) return -1;
  unsigned char* p = const_cast<unsigned char*>(data);
  const unsigned char* end = data + length;
  size_t len = 0;
  mbedtls_asn1_buf oid{};
  mbedtls_asn1_buf params{};
  mbedtls_asn1_bitstring bits{};
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0 || p + len != end)
    return -1;
  if (mbedtls_asn1_get_alg(&p, end, &oid, &params) != 0 || !IsEd25519Oid(oid)) return -1;
  if (!ParamsAbsentOrNull(params)) return MBEDTLS_ERR_PK_INVALID_ALG;
  if (mbedtls_asn1_get_bitstring(&p, end, &bits) != 0 || p != end || bits.unused_bits != 0) return -1;
  if (bits.len != 32) return -1;
  std::memcpy(publicKey, bits.p, 32);
  return 0;
}

}  // namespace kacrypto_detail

using namespace kacrypto_detail;

namespace {

constexpr char kPemBegin[] = "-----BEGIN PRIVATE KEY-----\n";
constexpr char kPemEnd[] = "-----END PRIVATE KEY-----\n";

int ed25519_random_seed(uint8_t* seed) { return quillon::os::OsRandomBytes(seed, 32) ? 0 : -1; }

// PKCS#8 (RFC 8410) of the seed, built back to front; returns the DER length
// (48), placed at the end of buf, or a negative code.
int write_ed25519_private_key(const uint8_t* seed, unsigned char* buf, size_t size) {
  unsigned char* c = buf + size;
  size_t len = 0;
  int ret = 0;
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_octet_string(&c, buf, seed, 32));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_len(&c, buf, len));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_tag(&c, buf, MBEDTLS_ASN1_OCTET_STRING));
  size_t algLen = 0;
  MBEDTLS_ASN1_CHK_ADD(algLen,
                       mbedtls_asn1_write_oid(&c, buf, reinterpret_cast<const char*>(kEd25519Oid), sizeof kEd25519Oid));
  MBEDTLS_ASN1_CHK_ADD(algLen, mbedtls_asn1_write_len(&c, buf, algLen));
  MBEDTLS_ASN1_CHK_ADD(algLen, mbedtls_asn1_write_tag(&c, buf, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
  len += algLen;
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_int(&c, buf, 0));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_len(&c, buf, len));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_tag(&c, buf, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
  return static_cast<int>(len);
}

// 44-byte SubjectPublicKeyInfo, at the end of buf; returns its length.
int write_ed25519_public_key(const uint8_t* publicKey, unsigned char* buf, size_t size) {
  unsigned char* c = buf + size;
  size_t len = 0;
  int ret = 0;
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_bitstring(&c, buf, publicKey, 256));
  size_t algLen = 0;
  MBEDTLS_ASN1_CHK_ADD(algLen,
                       mbedtls_asn1_write_oid(&c, buf, reinterpret_cast<const char*>(kEd25519Oid), sizeof kEd25519Oid));
  MBEDTLS_ASN1_CHK_ADD(algLen, mbedtls_asn1_write_len(&c, buf, algLen));
  MBEDTLS_ASN1_CHK_ADD(algLen, mbedtls_asn1_write_tag(&c, buf, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
  len += algLen;
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_len(&c, buf, len));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_tag(&c, buf, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
  return static_cast<int>(len);
}

int LoadEd25519(ed25519_private_key* key, const char* path) {
  uint8_t* text = nullptr;
  size_t length = 0;
  size_t allocated = 0;
  const int rc = read_key_file(path, &text, &length, &allocated);
  if (rc != 0) std::fprintf(stderr, "Failed to load key file, rc=%d\n", rc);
  const int parsed = rc == 0 ? parse_ed25519_private_key(key, text, length) : -1;
  if (parsed != 0) std::fprintf(stderr, "Failed to parse key buffer, rc=%d\n", parsed);
  free_key_file(text, allocated);
  return parsed;
}

// Seed -> secret key and public key, as the signing library forms them.
void CompleteKeyPair(ed25519_private_key* key) {
  crypto_sign_ed25519_seed_keypair(key->public_key, key->secret_key, key->seed);
  key->has_public = 1;
}

bool WriteKeyText(const char* path, const unsigned char* text, size_t length) {
  return quillon::crypto::WriteFileReplacing(path, text, length, 0600, true);
}

}  // namespace

void kacrypto_wipe_private_key(ed25519_private_key* key) {
  if (key == nullptr) return;
  sodium_memzero(key->seed, sizeof key->seed);
  sodium_memzero(key->secret_key, sizeof key->secret_key);
  key->has_seed = 0;
}

int kacrypto_gen_ecp_key(const char* path) {
  Drbg rng;
  PkContext pk;
  int ret = rng.Seed("kacrypto_gen_ecp_key");
  if (ret != 0) {
    PrintFailure("mbedtls_ctr_drbg_seed", ret);
    return -1;
  }
  ret = mbedtls_pk_setup(&pk.ctx, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
  if (ret != 0) {
    PrintFailure("mbedtls_pk_setup", ret);
    return -1;
  }
  ret = mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(pk.ctx), mbedtls_ctr_drbg_random, &rng.drbg);
  if (ret != 0) {
    PrintFailure("mbedtls_ecp_gen_key", ret);
    return -1;
  }
  std::vector<unsigned char> pem(16000, 0);
  ret = mbedtls_pk_write_key_pem(&pk.ctx, pem.data(), pem.size());
  int result = 0;
  if (ret != 0) {
    PrintFailure("mbedtls_pk_write_key_pem", ret);
    result = -1;
  } else if (!WriteKeyText(path, pem.data(), std::strlen(reinterpret_cast<char*>(pem.data())))) {
    std::printf(" failed\n  !  fopen returned NULL");
    result = -1;
  }
  mbedtls_platform_zeroize(pem.data(), pem.size());
  return result;
}

int kacrypto_gen_rsa_key(unsigned int bits, const char* path) {
  Drbg rng;
  PkContext pk;
  int ret = rng.Seed("kacrypto_gen_rsa_key");
  if (ret != 0) {
    PrintFailure("mbedtls_ctr_drbg_seed", ret);
    return ret;
  }
  ret = mbedtls_pk_setup(&pk.ctx, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
  if (ret != 0) {
    PrintFailure("mbedtls_pk_setup", ret);
    return ret;
  }
  ret = mbedtls_rsa_gen_key(mbedtls_pk_rsa(pk.ctx), mbedtls_ctr_drbg_random, &rng.drbg, bits, 65537);
  if (ret != 0) {
    PrintFailure("mbedtls_rsa_gen_key", ret);
    return ret;
  }
  std::vector<unsigned char> pem(4096, 0);
  ret = mbedtls_pk_write_key_pem(&pk.ctx, pem.data(), pem.size());
  int result = 0;
  if (ret != 0) {
    PrintFailure("mbedtls_pk_write_key_pem", ret);
    result = ret;
  } else if (!WriteKeyText(path, pem.data(), std::strlen(reinterpret_cast<char*>(pem.data())))) {
    // A key file cut short is no key file: a short write fails too.
    std::printf(" failed\n  !  fopen returned NULL");
    result = -1;
  }
  mbedtls_platform_zeroize(pem.data(), pem.size());
  return result;
}

int kacrypto_gen_ed25519_key(const char* path) {
  uint8_t seed[32];
  if (ed25519_random_seed(seed) != 0) return -1;
  unsigned char der[128];
  unsigned char pem[4096];
  const int derLen = write_ed25519_private_key(seed, der, sizeof der);
  sodium_memzero(seed, sizeof seed);
  int result = -1;
  size_t pemLen = 0;
  if (derLen > 0 && mbedtls_pem_write_buffer(kPemBegin, kPemEnd, der + sizeof der - derLen, static_cast<size_t>(derLen),
                                             pem, sizeof pem, &pemLen) == 0) {
    // pemLen counts the terminating zero, which the file does not get.
    if (WriteKeyText(path, pem, pemLen - 1)) {
      result = 0;
    } else {
      std::printf(" failed\n  !  fopen returned NULL");
    }
  }
  sodium_memzero(der, sizeof der);
  sodium_memzero(pem, sizeof pem);
  return result;
}

// The key operations start alike: a seeded generator, then the key file.
// Each failure is printed with the step that failed.
static bool SeedAndLoadKey(Drbg& rng, PkContext& pk, const char* personalisation, const char* path) {
  int ret = rng.Seed(personalisation);
  if (ret != 0) {
    PrintFailure("mbedtls_ctr_drbg_seed", ret);
    return false;
  }
  ret = mbedtls_pk_parse_keyfile(&pk.ctx, path, nullptr);
  if (ret != 0) {
    PrintFailure("mbedtls_pk_parse_keyfile", ret);
    return false;
  }
  return true;
}

int kacrypto_ecp_get_pub(const char* path, uint8_t* out, int* outLen) {
  if (path == nullptr || out == nullptr || outLen == nullptr) return -1;
  Drbg rng;
  PkContext pk;
  if (!SeedAndLoadKey(rng, pk, "kacrypto_ecp_get_pub", path)) return -1;
  unsigned char buf[kKacryptoMaxOutput];
  const int ret = mbedtls_pk_write_pubkey_der(&pk.ctx, buf, sizeof buf);
  if (ret < 0) {
    PrintFailure("mbedtls_pk_write_pubkey_der", ret);
    return -1;
  }
  std::memcpy(out, buf + sizeof buf - ret, static_cast<size_t>(ret));
  *outLen = ret;
  return 0;
}

int kacrypto_rsa_get_pub(const char* path, uint8_t* out, int* outLen, uint8_t* hashOut, int* hashLen) {
  if (path == nullptr || out == nullptr || outLen == nullptr) return -1;
  PkContext pk;
  int ret = mbedtls_pk_parse_keyfile(&pk.ctx, path, nullptr);
  if (ret != 0) {
    PrintFailure("mbedtls_pk_parse_keyfile", ret);
    return -1;
  }
  if (!mbedtls_pk_can_do(&pk.ctx, MBEDTLS_PK_RSA)) {
    std::printf(" failed\n  !  This is not an RSA key");
    return -1;
  }
  unsigned char buf[kKacryptoMaxOutput];
  ret = mbedtls_pk_write_pubkey_der(&pk.ctx, buf, sizeof buf);
  if (ret < 0) {
    PrintFailure("mbedtls_pk_write_pubkey_der", ret);
    return -1;
  }
  // The RSAPublicKey is the content of the SubjectPublicKeyInfo's BIT STRING.
  unsigned char* p = buf + sizeof buf - ret;
  const unsigned char* end = buf + sizeof buf;
  size_t len = 0;
  mbedtls_asn1_buf oid{};
  mbedtls_asn1_buf params{};
  mbedtls_pk_type_t type = MBEDTLS_PK_NONE;
  ret = mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
  if (ret == 0 && p + len != end) ret = MBEDTLS_ERR_ASN1_LENGTH_MISMATCH;
  if (ret == 0) ret = mbedtls_asn1_get_alg(&p, end, &oid, &params);
  if (ret == 0) ret = mbedtls_oid_get_pk_alg(&oid, &type);
  if (ret == 0) ret = mbedtls_asn1_get_bitstring_null(&p, end, &len);
  if (ret == 0 && p + len != end) ret = MBEDTLS_ERR_ASN1_LENGTH_MISMATCH;
  if (ret != 0) {
    PrintFailure("mbedtls_pk_parse_subpubkey1", ret);
    return -1;
  }
  std::memcpy(out, p, len);
  *outLen = static_cast<int>(len);
  if (hashOut != nullptr && hashLen != nullptr) {
    if (kacrypto_sha256(p, len, hashOut) != 0) return -1;
    *hashLen = 32;
  }
  return 0;
}

int kacrypto_load_key_file(ed25519_private_key* key, const char* path) {
  if (key == nullptr) return -1;
  return LoadEd25519(key, path);
}

int kacrypto_ed25519_get_pub(const char* path, uint8_t* out, int* outLen) {
  if (out == nullptr || outLen == nullptr) return -1;
  ed25519_private_key key{};
  const int parsed = LoadEd25519(&key, path);
  if (parsed != 0 || !key.has_seed) {
    kacrypto_wipe_private_key(&key);
    return parsed != 0 ? parsed : -1;
  }
  CompleteKeyPair(&key);
  kacrypto_wipe_private_key(&key);
  unsigned char buf[1024];
  const int len = write_ed25519_public_key(key.public_key, buf, sizeof buf);
  if (len < 0) {
    std::fprintf(stderr, "Failed to encode public key buffer, rc=%d\n", len);
    return len;
  }
  std::memcpy(out, buf + sizeof buf - len, static_cast<size_t>(len));
  *outLen = len;
  return 0;
}

int kacrypto_ed25519_sign(const char* path, const uint8_t* message, size_t messageLength, uint8_t* sigOut,
                          int* sigLen) {
  if (sigOut == nullptr || sigLen == nullptr || (message == nullptr && messageLength > 0)) return -1;
  ed25519_private_key key{};
  const int parsed = LoadEd25519(&key, path);
  if (parsed != 0 || !key.has_seed) {
    kacrypto_wipe_private_key(&key);
    return parsed != 0 ? parsed : -1;
  }
  CompleteKeyPair(&key);
  static const uint8_t kNoMessage[1] = {0};
  crypto_sign_ed25519_detached(sigOut, nullptr, message != nullptr ? message : kNoMessage, messageLength,
                               key.secret_key);
  *sigLen = 64;
  kacrypto_wipe_private_key(&key);
  return 0;
}

namespace {

// A key file's bytes, wiped when they go.
struct KeyFileBytes {
  uint8_t* data = nullptr;
  size_t length = 0, allocated = 0;
  KeyFileBytes() = default;
  KeyFileBytes(const KeyFileBytes&) = delete;
  KeyFileBytes& operator=(const KeyFileBytes&) = delete;
  ~KeyFileBytes() { free_key_file(data, allocated); }
  bool Read(const char* path) { return read_key_file(path, &data, &length, &allocated) == 0; }
  void Take(KeyFileBytes& o) {
    std::swap(data, o.data);
    std::swap(length, o.length);
    std::swap(allocated, o.allocated);
  }
  bool operator==(const KeyFileBytes& o) const {
    return length == o.length && allocated == o.allocated && std::memcmp(data, o.data, allocated) == 0;
  }
};

// The signing key of the session with its seeded generator: a batch of images signs
// with one key, and parsing the key file and seeding cost far more than a signature.
// The file is read on every call all the same (a few kilobytes), so a key file
// written anew is never signed with the old key.
struct SigningKey {
  std::string path;
  KeyFileBytes file;
  Drbg rng;
  PkContext pk;
};
std::mutex gSigningMutex;
std::unique_ptr<SigningKey> gSigningKey;
uint64_t gSigningKeyLoads = 0;

int SignWith(SigningKey& key, const uint8_t* digest, uint8_t* sigOut, uint32_t* sigLen) {
  PkContext& pk = key.pk;
  Drbg& rng = key.rng;
  unsigned char
      sig[kKacryptoMaxOutput > MBEDTLS_PK_SIGNATURE_MAX_SIZE ? kKacryptoMaxOutput : MBEDTLS_PK_SIGNATURE_MAX_SIZE];
  size_t len = 0;
  const int ret = mbedtls_pk_sign(&pk.ctx, MBEDTLS_MD_SHA256, digest, 0, sig, &len, mbedtls_ctr_drbg_random, &rng.drbg);
  if (ret != 0 || len > kKacryptoMaxOutput) {
    PrintFailure("mbedtls_pk_sign", ret != 0 ? ret : MBEDTLS_ERR_PK_BAD_INPUT_DATA);
    return -1;
  }
  std::memcpy(sigOut, sig, len);
  *sigLen = static_cast<uint32_t>(len);
  return 0;
}

}  // namespace

namespace kacrypto_detail {
uint64_t signing_key_loads() {
  std::lock_guard lock(gSigningMutex);
  return gSigningKeyLoads;
}
}  // namespace kacrypto_detail

int kacrypto_sign(const char* path, const uint8_t* digest, uint8_t* sigOut, uint32_t* sigLen) {
  if (path == nullptr || digest == nullptr || sigOut == nullptr || sigLen == nullptr) return -1;
  std::lock_guard lock(gSigningMutex);
  KeyFileBytes bytes;
  const bool read = bytes.Read(path);
  if (read && gSigningKey && gSigningKey->path == path && gSigningKey->file == bytes)
    return SignWith(*gSigningKey, digest, sigOut, sigLen);
  // Another key, or the same file changed or gone.
  gSigningKey.reset();
  ++gSigningKeyLoads;
  auto key = std::make_unique<SigningKey>();
  int ret = key->rng.Seed("kacrypto_sign");
  if (ret != 0) {
    PrintFailure("mbedtls_ctr_drbg_seed", ret);
    return -1;
  }
  ret = read ? mbedtls_pk_parse_key(&key->pk.ctx, bytes.data, bytes.length, nullptr, 0) : MBEDTLS_ERR_PK_FILE_IO_ERROR;
  if (ret != 0) {
    PrintFailure("mbedtls_pk_parse_keyfile", ret);
    return -1;
  }
  if (mbedtls_pk_get_type(&key->pk.ctx) == MBEDTLS_PK_RSA) {
    mbedtls_rsa_set_padding(mbedtls_pk_rsa(key->pk.ctx), MBEDTLS_RSA_PKCS_V21, MBEDTLS_MD_SHA256);
  }
  key->path = path;
  key->file.Take(bytes);
  gSigningKey = std::move(key);
  return SignWith(*gSigningKey, digest, sigOut, sigLen);
}

int kacrypto_sha256(const uint8_t* data, size_t length, uint8_t* out) {
  if (data == nullptr || out == nullptr) return -1;
  // OpenSSL's SHA-256 runs on the processor's SHA instructions where it has them:
  // several times faster than mbedTLS's portable code on a signed image's megabytes.
  unsigned int written = 0;
  return EVP_Digest(data, length, out, &written, EVP_sha256(), nullptr) == 1 && written == 32 ? 0 : -1;
}

int kacrypto_export_pub_key_c(uint8_t kind, bool hash, const char* path, const uint8_t* data, int length) {
  const char* name = nullptr;
  switch (kind) {
    case kKacryptoKindEcdsa:
      name = "ecdsa_pub_key";
      break;
    case kKacryptoKindRsa:
      name = hash ? "rsa_pub_key_hash" : "rsa_pub_key";
      break;
    case kKacryptoKindEd25519:
      name = "ed25519_pub_key";
      break;
    default:
      return -1;
  }
  if (path == nullptr || length < 0 || (data == nullptr && length > 0)) return -1;
  std::string text = std::string("const unsigned char ") + name + "[] = {\n";
  for (int n = 0; n < length; ++n) {
    if (n % 8 == 0) text += "   ";
    char item[8];
    std::snprintf(item, sizeof item, " 0x%02x,", data[n]);
    text += item;
    if (n % 8 == 7 || n == length - 1) text += "\n";
  }
  if (length == 0) text += "   ";
  text += "};\n";
  text += std::string("const unsigned int ") + name + "_len = " + std::to_string(length) + ";\n";
  const bool ok =
      quillon::crypto::WriteFileReplacing(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0644, true);
  return ok ? 0 : -1;
}

int ecdsa_signature_to_asn1(const mbedtls_mpi* r, const mbedtls_mpi* s, uint8_t* out, size_t outSize, size_t* outLen) {
  if (r == nullptr || s == nullptr || out == nullptr || outLen == nullptr) return -1;
  unsigned char buf[72];
  unsigned char* c = buf + sizeof buf;
  size_t len = 0;
  int ret = 0;
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_mpi(&c, buf, s));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_mpi(&c, buf, r));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_len(&c, buf, len));
  MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_tag(&c, buf, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
  if (len > outSize) return MBEDTLS_ERR_ECP_BUFFER_TOO_SMALL;
  std::memcpy(out, c, len);
  *outLen = len;
  return 0;
}

int kacrypto_ecdsa_sig_from_raw(const uint8_t* r, const uint8_t* s, uint8_t* out, size_t outSize, size_t* outLen) {
  if (r == nullptr || s == nullptr || out == nullptr || outLen == nullptr) return -1;
  uint8_t be[32];
  Mpi mr;
  Mpi ms;
  for (int n = 0; n < 32; ++n) be[n] = r[31 - n];
  int ret = mbedtls_mpi_read_binary(&mr.v, be, 32);
  if (ret == 0) {
    for (int n = 0; n < 32; ++n) be[n] = s[31 - n];
    ret = mbedtls_mpi_read_binary(&ms.v, be, 32);
  }
  if (ret != 0) {
    PrintFailure("mbedtls_mpi_read_binary", ret);
    std::printf("\n");
    return -1;
  }
  ret = ecdsa_signature_to_asn1(&mr.v, &ms.v, out, outSize, outLen);
  if (ret != 0) {
    PrintFailure("ecdsa_signature_to_asn1", ret);
    std::printf("\n");
    return -1;
  }
  return 0;
}

int kacrypto_ecp_pub_from_raw(const uint8_t* x, const uint8_t* y, uint8_t* out, int* outLen) {
  if (x == nullptr || y == nullptr || out == nullptr || outLen == nullptr) return -1;
  uint8_t point[65];
  point[0] = 0x04;
  for (int n = 0; n < 32; ++n) {
    point[1 + n] = x[31 - n];
    point[33 + n] = y[31 - n];
  }
  mbedtls_ecp_group grp;
  mbedtls_ecp_point pt;
  mbedtls_ecp_group_init(&grp);
  mbedtls_ecp_point_init(&pt);
  PkContext pk;
  const char* step = nullptr;
  int ret = mbedtls_ecp_group_load(&grp, MBEDTLS_ECP_DP_SECP256R1);
  if (ret != 0) step = "mbedtls_ecp_group_load";
  if (step == nullptr && (ret = mbedtls_ecp_point_read_binary(&grp, &pt, point, sizeof point)) != 0)
    step = "mbedtls_ecp_point_read_binary";
  if (step == nullptr && (ret = mbedtls_ecp_check_pubkey(&grp, &pt)) != 0) step = "mbedtls_ecp_check_pubkey";
  if (step == nullptr && (ret = mbedtls_pk_setup(&pk.ctx, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY))) != 0)
    step = "mbedtls_pk_setup";
  if (step == nullptr) {
    // The key context takes the group and the point (what a later library
    // version does in one call).
    mbedtls_ecp_keypair* ec = mbedtls_pk_ec(pk.ctx);
    ret = mbedtls_ecp_group_copy(&ec->grp, &grp);
    if (ret == 0) ret = mbedtls_ecp_copy(&ec->Q, &pt);
    if (ret != 0) step = "mbedtls_ecp_set_public_key";
  }
  int len = 0;
  if (step == nullptr) {
    unsigned char buf[128];
    len = mbedtls_pk_write_pubkey_der(&pk.ctx, buf, sizeof buf);
    if (len < 0) {
      ret = len;
      step = "write_public_key";
    } else {
      std::memcpy(out, buf + sizeof buf - len, static_cast<size_t>(len));
      *outLen = len;
    }
  }
  mbedtls_ecp_point_free(&pt);
  mbedtls_ecp_group_free(&grp);
  if (step != nullptr) {
    PrintFailure(step, ret);
    std::printf("\n");
    return -1;
  }
  return 0;
}

int digest_to_words(const uint8_t* digest, uint32_t* out) {
  if (digest == nullptr || out == nullptr) return -1;
  for (int i = 0; i < 8; ++i) {
    const uint8_t* p = digest + 4 * i;
    out[7 - i] =
        static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
  return 0;
}
