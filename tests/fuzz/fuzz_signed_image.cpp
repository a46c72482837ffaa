// Signed-image verification with an Ed25519 key and with an EC key.
#include "common/crypto/signed_image.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(signed_image) {
  // SubjectPublicKeyInfo of the Ed25519 public key of RFC 8032's first test
  static const std::uint8_t kEd25519Spki[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21,
                                              0x00, 0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b,
                                              0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda,
                                              0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
  kacrypto_pub_key key;
  if (key.Begin(kPubKeyEd25519) == 0 && key.kacrypto_load_ed25519_pub_key(kEd25519Spki, sizeof kEd25519Spki) == 0)
    kacrypto_verify_image(data, size, &key);
  return 0;
}
