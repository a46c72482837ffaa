#pragma once
// Arithmetic for regions inside a memory (data flash, concealed areas,
// boundaries). Every intermediate is 64-bit so that a stored word near
// 0xFFFFFFFF cannot wrap past a clamp, and a page size of 0 (an unknown part
// gives a zeroed chip record) means "no regions": nothing divides by it.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::settings {

// v rounded down to a multiple of page; page 0 leaves v unchanged.
constexpr std::uint64_t AlignDown(std::uint64_t v, std::uint64_t page) { return page == 0 ? v : v - v % page; }

// lo when v < lo, hi when v > hi, else v. When hi < lo the range is empty and
// lo wins, which callers use as "no room".
constexpr std::uint64_t Clamp(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) {
  if (v < lo) return lo;
  if (v > hi) return hi < lo ? lo : hi;
  return v;
}

// The number of whole pages of a region [start, start + count*page) that fit
// below end: count itself when it fits, otherwise (end - start) / page, 0 when
// start lies at or above end or page is 0.
constexpr std::uint64_t FitCount(std::uint64_t start, std::uint64_t count, std::uint64_t page, std::uint64_t end) {
  if (page == 0 || start >= end) return 0;
  if (start + count * page <= end) return count;
  return (end - start) / page;
}

// A value written into a field that holds the bits of `fieldMask` (one run
// of bits): a value the field can hold is kept as the field always kept it
// (v & fieldMask, bits below the field dropped); a larger one becomes the
// field's highest value instead of losing its high bits.
constexpr std::uint64_t SaturateToField(std::uint64_t v, std::uint64_t fieldMask) {
  const std::uint64_t below = fieldMask & (~fieldMask + 1);
  const std::uint64_t top = fieldMask | (below - 1);
  return v > top ? fieldMask : v & fieldMask;
}

// Hexadecimal text as the edits hold it: leading blanks and an optional "0x"
// are skipped, parsing stops at the first character that is no hex digit, no
// digits give 0 and a value beyond 32 bits gives 0xFFFFFFFF.
std::uint32_t ParseHex(std::string_view text);

std::string FormatHex(std::uint32_t v);            // "%X"
std::string FormatWord(std::uint32_t v);           // "0x%08X"
std::string FormatKilobytes(std::uint64_t bytes);  // "%.2fK" of bytes / 1024

// The data-flash base as the text-form dialogs step and apply it: the base
// edit's text, the end of the area the data flash may occupy, the page size.
struct DataFlashView {
  std::string baseText;  // "%X"
  std::string sizeText;  // "%.2fK"
  std::string wordText;  // "0x%08X" of the base
  std::uint32_t base = 0;
};

// Clamp step of a typed or stepped base: below one page gives one page, at or
// beyond the limit gives the last page, otherwise rounded down to a page.
// A page of 0 (no regions) leaves the base as it is.
std::uint64_t ClampDataFlashBase(std::uint64_t base, std::uint64_t limit, std::uint64_t page);

// The kill-focus form: parse, clamp, show.
DataFlashView ApplyDataFlashBase(std::string_view text, std::uint32_t limit, std::uint32_t page);
// The up-down form: parse, move by one page for a delta of +1 or -1 while the
// move stays inside [page, limit), clamp, show.
DataFlashView StepDataFlashBase(std::string_view text, int delta, std::uint32_t limit, std::uint32_t page);

}  // namespace quillon::settings
