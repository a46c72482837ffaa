#include "test_keys.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "common/crypto/kacrypto.hpp"

namespace crypto_test {

namespace {
// Tests run side by side: each makes its key under its own name and links it
// into place only when no other test got there first, so a key never changes
// under a test that already uses it.
bool Ensure(const std::string& path, const std::function<int(const char*)>& generate) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return true;
  const std::string mine = path + "." + std::to_string(getpid());
  if (generate(mine.c_str()) != 0) return false;
  const bool linked = link(mine.c_str(), path.c_str()) == 0 || errno == EEXIST;
  unlink(mine.c_str());
  return linked;
}
}  // namespace

const TestKeys& Keys() {
  static TestKeys* keys = [] {
    auto* k = new TestKeys;
    const std::filesystem::path dir = std::filesystem::path(QUILLON_BINARY_DIR) / "test-keys" / "crypto";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    k->ec = (dir / "ec.pem").string();
    k->rsa2048 = (dir / "rsa2048.pem").string();
    k->rsa3072 = (dir / "rsa3072.pem").string();
    k->ed25519 = (dir / "ed25519.pem").string();
    k->ok = Ensure(k->ec, [](const char* p) { return kacrypto_gen_ecp_key(p); }) &&
            Ensure(k->rsa2048, [](const char* p) { return kacrypto_gen_rsa_key(2048, p); }) &&
            Ensure(k->rsa3072, [](const char* p) { return kacrypto_gen_rsa_key(3072, p); }) &&
            Ensure(k->ed25519, [](const char* p) { return kacrypto_gen_ed25519_key(p); });
    return k;
  }();
  return *keys;
}

}  // namespace crypto_test
