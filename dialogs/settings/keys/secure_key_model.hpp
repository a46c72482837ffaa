#pragma once
// Secure boot key files and their texts. A key is shown as hex digits read as
// one big-endian number; its file holds it least significant byte first. The
// ECC file holds KEY0 (bytes 0-31) and KEY1 (bytes 32-63), each so.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::settings {

constexpr std::size_t kSecureKeyFileSize = 32;
constexpr std::size_t kEccKeyFileSize = 64;
constexpr std::size_t kEccKeyDigits = 64;

// The hex digits of a key file's bytes, last byte first, 2 * length digits.
std::string SecureKeyText(const std::uint8_t* bytes, std::size_t length);
// The key file bytes of a text of at most 2 * length hex digits (fewer count
// as if led by zeros). False, with out zeroed, for a longer text.
bool SecureKeyBytes(const std::string& text, std::uint8_t* out, std::size_t length);

// The two texts of an ECC key file's 64 bytes.
void EccKeyTexts(const std::uint8_t* bytes, std::string* key0, std::string* key1);
// The 64 file bytes of the two texts, each read as if led by zeros to 64 digits.
bool EccKeyBytes(const std::string& key0, const std::string& key1, std::uint8_t* out);

}  // namespace quillon::settings
