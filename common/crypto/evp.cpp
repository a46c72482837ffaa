#include "common/crypto/evp.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/crypto/crypto_settings.hpp"

namespace {

constexpr int kBlockSize = 16;

int Run(bool encrypt, const uint8_t* in, int length, const uint8_t* key, const uint8_t* iv, uint8_t** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (length < 0 || length > INT_MAX - kBlockSize || key == nullptr || iv == nullptr || (in == nullptr && length > 0)) {
    return -1;
  }
  static const uint8_t kEmpty[1] = {0};
  if (in == nullptr) in = kEmpty;

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  uint8_t* buffer = nullptr;
  int updateCount = 0;
  int finalCount = 0;
  bool ok = ctx != nullptr;
  if (ok) {
    ok = (encrypt ? EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv)
                  : EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv)) == 1;
  }
  if (ok) {
    const size_t size = static_cast<size_t>(length) + static_cast<size_t>(EVP_CIPHER_CTX_block_size(ctx));
    buffer = new uint8_t[size];
    *out = buffer;
    ok = (encrypt ? EVP_EncryptUpdate(ctx, buffer, &updateCount, in, length)
                  : EVP_DecryptUpdate(ctx, buffer, &updateCount, in, length)) == 1;
    if (ok) {
      ok = (encrypt ? EVP_EncryptFinal_ex(ctx, buffer + updateCount, &finalCount)
                    : EVP_DecryptFinal_ex(ctx, buffer + updateCount, &finalCount)) == 1;
    }
    if (!ok) {
      // A half-decrypted buffer may hold key data: never hand it out.
      OPENSSL_cleanse(buffer, size);
      delete[] buffer;
      *out = nullptr;
    }
  }
  if (!ok) ERR_print_errors_fp(stderr);
  EVP_CIPHER_CTX_free(ctx);
  return ok ? updateCount + finalCount : -1;
}

// The built-in texts are used as raw characters; copies are wiped after use.
struct DefaultKey {
  uint8_t key[32];
  uint8_t iv[16];
  DefaultKey() {
    quillon::crypto::CryptoSettings settings = quillon::crypto::GetCryptoSettings();
    std::memcpy(key, settings.evpKeyText.data(), sizeof key);
    std::memcpy(iv, settings.evpIvText.data(), sizeof iv);
    OPENSSL_cleanse(settings.evpKeyText.data(), settings.evpKeyText.size());
    OPENSSL_cleanse(settings.evpIvText.data(), settings.evpIvText.size());
  }
  ~DefaultKey() {
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
  }
};

}  // namespace

int CEVP::Decrypt(const uint8_t* in, int length, const uint8_t* key, const uint8_t* iv, uint8_t** out) {
  return Run(false, in, length, key, iv, out);
}

int CEVP::DecryptDefault(const uint8_t* in, int length, uint8_t** out) {
  DefaultKey k;
  return Run(false, in, length, k.key, k.iv, out);
}

int CEVP::Encrypt(const uint8_t* in, int length, const uint8_t* key, const uint8_t* iv, uint8_t** out) {
  return Run(true, in, length, key, iv, out);
}

int CEVP::EncryptDefault(const uint8_t* in, int length, uint8_t** out) {
  DefaultKey k;
  return Run(true, in, length, k.key, k.iv, out);
}
