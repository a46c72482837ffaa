#pragma once
// The secure OTP option word: which ROTPK rows are programmed and four
// further secure-OTP options, and the checks OK makes of the chosen files.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillon::settings {

constexpr int kSotpRows = 3;

struct SotpFlags {
  int uds = 0;                    // bit 3
  int massEraseUnlockRevoke = 0;  // bit 29
  int sotpLock = 0;               // bit 30
  int sotpRevoke = 0;             // bit 31
};

SotpFlags SotpFlagsOf(std::uint32_t word);
bool SotpRowTicked(std::uint32_t word, int row);
// The word OK produces: the ticked rows and the four flags, every other bit 0.
std::uint32_t SotpOptionWord(const std::array<bool, kSotpRows>& ticked, const SotpFlags& flags);

// A plain file that opens for reading.
bool FileOpensForReading(const std::string& path);
// Why OK refuses a row, nothing when it passes: a ticked row needs a file
// that opens for reading.
std::optional<std::string> SotpRowRefusal(int row, bool ticked, const std::string& path);

}  // namespace quillon::settings
