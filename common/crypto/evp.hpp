#pragma once
// CEVP: whole-buffer AES-256-CBC with PKCS#7 padding through OpenSSL's EVP
// interface, with the program's own key and IV (CryptoSettings) or the caller's.
#include <cstdint>

class CEVP {
 public:
  CEVP() = default;
  virtual ~CEVP() = default;

  // Each operation allocates *out with new[] (length + 16 bytes; the caller
  // releases it with delete[]) and returns the number of bytes written to it.
  // On any failure (bad arguments, wrong length or padding when decrypting)
  // OpenSSL's error queue goes to stderr, the buffer is wiped and freed,
  // *out is null and the result is -1, so no failure passes for a length.
  int Decrypt(const uint8_t* in, int length, const uint8_t* key, const uint8_t* iv, uint8_t** out);
  int DecryptDefault(const uint8_t* in, int length, uint8_t** out);
  int Encrypt(const uint8_t* in, int length, const uint8_t* key, const uint8_t* iv, uint8_t** out);
  int EncryptDefault(const uint8_t* in, int length, uint8_t** out);
};
