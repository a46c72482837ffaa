#pragma once
// Pieces shared by the key-file and the signed-image code; not for other folders.
#include <cstddef>
#include <cstdint>

#include <mbedtls/bignum.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>

#include "common/crypto/kacrypto.hpp"

namespace kacrypto_detail {

constexpr long kMaxKeyFileSize = 1 << 20;

// Entropy collector and CTR_DRBG of one operation, freed with it.
struct Drbg {
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  Drbg() {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
  }
  ~Drbg() {
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
  }
  Drbg(const Drbg&) = delete;
  Drbg& operator=(const Drbg&) = delete;
  int Seed(const char* personalization);
};

struct PkContext {
  mbedtls_pk_context ctx;
  PkContext() { mbedtls_pk_init(&ctx); }
  ~PkContext() { mbedtls_pk_free(&ctx); }
  PkContext(const PkContext&) = delete;
  PkContext& operator=(const PkContext&) = delete;
};

struct Mpi {
  mbedtls_mpi v;
  Mpi() { mbedtls_mpi_init(&v); }
  ~Mpi() { mbedtls_mpi_free(&v); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};

// " failed\n  !  <step> returned -0x%04x" on standard output.
void PrintFailure(const char* step, int code);

// Whole file plus a terminating zero; length counts that zero when the text
// holds a PEM begin line. Release with free_key_file(buffer, allocated).
int read_key_file(const char* path, uint8_t** buffer, size_t* length, size_t* allocated);
void free_key_file(uint8_t* buffer, size_t length);
int parse_ed25519_private_key(ed25519_private_key* key, const uint8_t* data, size_t length);
// Ed25519 SubjectPublicKeyInfo -> 32 key bytes; the key must be exactly 32 bytes.
int parse_ed25519_public_key(uint8_t* publicKey, const uint8_t* data, size_t length);
// How often kacrypto_sign has parsed a key file since the program started: once per
// key, and again whenever the file changes.
uint64_t signing_key_loads();

}  // namespace kacrypto_detail
