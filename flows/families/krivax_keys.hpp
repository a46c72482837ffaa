#pragma once
// The Krivax key store as the window sets it up: the root-of-trust public key
// read from its file into the key-store record form, the operation word that
// says what a Start writes, and the check of that word against the OTP key slots.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::flows {

// The key-store operation word (krivax_ks_otpkey_write_flag).
inline constexpr uint32_t kKsRotpk = 1u << 16;
inline constexpr uint32_t kKsRotpkP521 = 1u << 17;
inline constexpr uint32_t kKsRotpkFlag = 1u << 18;
inline constexpr uint32_t kKsOtpKeys = 1u << 20;

// Reads a root key file (".bin": 64 or 132 raw bytes; ".c": hexadecimal literals
// inside braces, 64, 132 or 91 of them, of which 91 keep the last 64; ".txt": one
// or two lines of 64 or 132 hexadecimal digits) into the record form: 64 bytes
// with X and Y each reversed, or 160 bytes for a P-521 key (X reversed, two zero
// bytes, Y reversed, zeros, then 21 C5 EC 00). Any failure leaves key and loaded
// as they were; keepExisting leaves a key of 64 or 160 bytes unread.
void LoadRotpkFile(const std::filesystem::path& path, std::vector<uint8_t>& key, bool& loaded, bool load = true,
                   bool keepExisting = false);

// The operation word after the window's choice (0 ROTPK, 1 OTP keys, other: both)
// for a key of keyLength bytes and OTP key slots S.
uint32_t KeyStoreWriteFlag(uint32_t word, int operation, size_t keyLength, uint32_t slots);

// The start check of the word against the OTP key slots K: "" when a Start may
// write it, else the refusal.
std::string KeyStoreRefusal(uint32_t word, uint32_t slots);

}  // namespace quillon::flows
