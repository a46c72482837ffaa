#pragma once
// Secret words (debug-protection passwords, key codes, KPROM keys) in hex
// edits. They are the user's own secrets: a page shows them masked unless the
// user asked to see them, the edit masks with a real password echo (the text
// is never copied out of the control while masked), and nothing here logs.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillon::settings {

// The character a masked edit shows for each typed one (a filled circle).
inline constexpr char32_t kSecretMaskChar = 0x25CF;

// How a page shows and reads its secret words.
struct SecretRule {
  std::uint32_t emptyValue = 0;  // what an empty edit stores
  bool padMasked = true;         // masked text as "%08X" (else "%X" like the shown text)
};
inline constexpr SecretRule kPasswordWordRule{0, true};        // passwords, key codes
inline constexpr SecretRule kKeyWordRule{0xFFFFFFFFu, false};  // KPROM keys

// The edit's text of a word: "%X" when shown, per the rule when masked.
std::string SecretText(std::uint32_t word, bool shown, const SecretRule& rule);
// The stored word of an edit's text: empty gives the rule's value, otherwise
// hexadecimal up to the first non-digit (no digit 0, beyond 32 bits all ones).
std::uint32_t ReadSecret(std::string_view text, const SecretRule& rule);
// What the user sees in the edit: the text when shown, one mask character
// (UTF-8) per character otherwise.
std::string SecretDisplay(std::string_view text, bool shown);

// Texts for a group of words into `texts` (same length).
void SecretTexts(std::span<const std::uint32_t> words, bool shown, const SecretRule& rule,
                 std::span<std::string> texts);
void ReadSecrets(std::span<const std::string> texts, const SecretRule& rule, std::span<std::uint32_t> words);

}  // namespace quillon::settings
