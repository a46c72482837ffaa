#include "dialogs/settings/security/secret_field.hpp"

#include <cstdio>

#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

std::string SecretText(std::uint32_t word, bool shown, const SecretRule& rule) {
  char buf[16];
  std::snprintf(buf, sizeof buf, (!shown && rule.padMasked) ? "%08X" : "%X", word);
  return buf;
}

std::uint32_t ReadSecret(std::string_view text, const SecretRule& rule) {
  return text.empty() ? rule.emptyValue : ParseHex(text);
}

std::string SecretDisplay(std::string_view text, bool shown) {
  if (shown) return std::string(text);
  std::string out;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) out += "\xE2\x97\x8F";  // one circle per character, not per byte
  return out;
}

void SecretTexts(std::span<const std::uint32_t> words, bool shown, const SecretRule& rule,
                 std::span<std::string> texts) {
  for (std::size_t i = 0; i < words.size() && i < texts.size(); ++i) texts[i] = SecretText(words[i], shown, rule);
}

void ReadSecrets(std::span<const std::string> texts, const SecretRule& rule, std::span<std::uint32_t> words) {
  for (std::size_t i = 0; i < words.size() && i < texts.size(); ++i) words[i] = ReadSecret(texts[i], rule);
}

}  // namespace quillon::settings
