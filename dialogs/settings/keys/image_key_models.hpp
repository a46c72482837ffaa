#pragma once
// Window-free rules of the trusted boot code info: which info files are
// accepted and where in flash the info may be placed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::settings {

inline constexpr std::uint32_t kTrustBootDefaultOffset = 0x3000;

// An info file of length bytes: 180 to 676 bytes in whole words, a first part
// A (word at 68) of 8 to 252 bytes and a second part B (word at 72 + A) of at
// most 252 bytes, both in whole words, with length = A + B + 172.
bool TrustBootSizeAccepted(std::size_t length);
bool TrustBootInfoAccepted(const std::uint8_t* data, std::size_t length);

// The offset kept for info of size bytes in a flash of limit bytes: one that
// would run past the end goes back to the default.
std::uint32_t TrustBootFittedOffset(std::uint32_t offset, std::uint32_t limit, std::size_t size);
// The offset field left with text: with info loaded the typed value on a word
// boundary, fitted; without, the current offset stays.
std::uint32_t TrustBootOffsetAfterEdit(std::string_view text, std::uint32_t current, std::uint32_t limit,
                                       std::size_t size);
std::string TrustBootOffsetText(std::uint32_t offset);  // "%05X"

}  // namespace quillon::settings
