#include "dialogs/settings/keys/secure_key_model.hpp"

#include <cstring>

#include "common/crypto/crypto_helpers.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/keys/secret_word_models.hpp"

namespace quillon::settings {

namespace {

void PadLeft(std::string& text, std::size_t digits) {
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
}

}  // namespace

std::string SecureKeyText(const std::uint8_t* bytes, std::size_t length) {
  std::string text = BytesToHex(bytes, length, length, true);
  PadLeft(text, 2 * length);
  return text;
}

bool SecureKeyBytes(const std::string& text, std::uint8_t* out, std::size_t length) {
  if (text.size() > 2 * length) {
    std::memset(out, 0, length);
    return false;
  }
  std::string padded = text;
  PadLeft(padded, 2 * length);
  const bool ok = HexToBytes(padded, out, length, true);
  WipeString(padded);
  return ok;
}

void EccKeyTexts(const std::uint8_t* bytes, std::string* key0, std::string* key1) {
  std::string both = SecureKeyText(bytes, kEccKeyFileSize);
  *key1 = both.substr(0, kEccKeyDigits);
  *key0 = both.substr(kEccKeyDigits);
  WipeString(both);
}

bool EccKeyBytes(const std::string& key0, const std::string& key1, std::uint8_t* out) {
  if (key0.size() > kEccKeyDigits || key1.size() > kEccKeyDigits) {
    std::memset(out, 0, kEccKeyFileSize);
    return false;
  }
  std::string high = key1;
  std::string low = key0;
  PadLeft(high, kEccKeyDigits);
  PadLeft(low, kEccKeyDigits);
  std::string both = high + low;
  const bool ok = SecureKeyBytes(both, out, kEccKeyFileSize);
  WipeString(high);
  WipeString(low);
  WipeString(both);
  return ok;
}

}  // namespace quillon::settings
