#include "common/crypto/crypto_settings.hpp"

#include <mutex>

namespace quillon::crypto {
namespace {
std::mutex g_mutex;
CryptoSettings& Current() {
  static CryptoSettings settings;
  return settings;
}
}  // namespace

CryptoSettings GetCryptoSettings() {
  std::lock_guard lock(g_mutex);
  return Current();
}

bool SetCryptoSettings(const CryptoSettings& settings) {
  if (settings.evpKeyText.size() < 32 || settings.evpIvText.size() < 16) return false;
  std::lock_guard lock(g_mutex);
  Current() = settings;
  return true;
}

}  // namespace quillon::crypto
