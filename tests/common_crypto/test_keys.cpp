#include "test_keys.hpp"

#include "common/crypto/kacrypto.hpp"

namespace crypto_test {

const TestKeys& Keys() {
    static TestKeys* keys = [] {
        auto* k = new TestKeys;
        k->ec = k->dir.File("ec.pem");
        k->rsa2048 = k->dir.File("rsa2048.pem");
        k->rsa3072 = k->dir.File("rsa3072.pem");
        k->ed25519 = k->dir.File("ed25519.pem");
        k->ok = kacrypto_gen_ecp_key(k->ec.c_str()) == 0 && kacrypto_gen_rsa_key(2048, k->rsa2048.c_str()) == 0 &&
                kacrypto_gen_rsa_key(3072, k->rsa3072.c_str()) == 0 &&
                kacrypto_gen_ed25519_key(k->ed25519.c_str()) == 0;
        return k;
    }();
    return *keys;
}

}  // namespace crypto_test
