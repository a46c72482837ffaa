// Key files: Ed25519 private and public keys and the DER public keys of the
// other kinds, as read from key files and key texts.
#include "common/crypto/kacrypto.hpp"
#include "common/crypto/kacrypto_internal.hpp"
#include "common/crypto/signed_image.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(key_files) {
  ed25519_private_key privateKey{};
  kacrypto_detail::parse_ed25519_private_key(&privateKey, data, size);
  kacrypto_wipe_private_key(&privateKey);
  std::uint8_t publicKey[32];
  kacrypto_detail::parse_ed25519_public_key(publicKey, data, size);
  kacrypto_pub_key der;
  if (der.Begin(kPubKeyMbedtls) == 0 && der.kacrypto_load_pub_key(data, size) == 0) der.is_valid();
  ed25519_private_key fromFile{};
  kacrypto_load_key_file(&fromFile, quillon::fuzz::InputFile("key.pem", data, size).c_str());
  kacrypto_wipe_private_key(&fromFile);
  return 0;
}
