#pragma once
// Window-free rules of the key-store OTP key list: the key attribute word,
// the owners and sizes a chip family offers, the list's row texts, and the
// checks OK runs over the ticked rows (their key files read in the format
// their extension names, at the size the key needs at that moment).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/settings/keys/key_file.hpp"

namespace quillon::settings {

inline constexpr int kKsMaxKeys = 16;

// Capability word bits beyond the owner mask (bits 0-7).
inline constexpr std::uint32_t kKsCapSecure = 0x100, kKsCapPrivilege = 0x200, kKsCapReadable = 0x400,
                               kKsCapBootState = 0x800, kKsCapLock = 0x1000;

const std::array<const char*, 8>& KsOwnerNames();  // "AES" ... "Reserved"
const std::array<int, 7>& KsSizeBits();            // 128 ... 256
inline std::size_t KsSizeBytes(int bits) { return static_cast<std::size_t>((bits + 7) / 8); }

// One key's settings as the controls show them.
struct KsKeyView {
  int owner = 0;      // owner table index
  int sizeIndex = 0;  // size table index; outside 0-6 selects no size
  bool bootBl1 = false, readable = false, privilege = false, secure = false;
  bool operator==(const KsKeyView&) const = default;
};
KsKeyView KsDecodeAttribute(std::uint32_t word);
// Bit 31, owner in bits 16 and up, size index in bits 8-15, flags in 4, 2, 1, 0.
std::uint32_t KsEncodeAttribute(const KsKeyView& view);

// The owners offered by a capability word, as owner table indexes in order.
std::vector<int> KsOfferedOwners(std::uint32_t capability);

// Columns of the key list.
enum KsColumn : int {
  kKsNumber,
  kKsOwner,
  kKsSize,
  kKsBoot,
  kKsReadable,
  kKsPrivilege,
  kKsSecure,
  kKsLock,
  kKsReverse,
  kKsPath,
  kKsFileSize,
  kKsColumnCount
};
struct KsColumnHeading {
  const char* title;
  int width;
};
const std::array<KsColumnHeading, kKsColumnCount>& KsColumns();

// Texts of columns 1-8 for a key (flags not offered show "-").
std::array<std::string, 8> KsAttributeTexts(const KsKeyView& view, bool locked, bool reversed,
                                            std::uint32_t capability);
// A whole row; the file size column is filled when the path names a readable file.
std::array<std::string, kKsColumnCount> KsRowTexts(int index, const KsKeyView& view, bool locked, bool reversed,
                                                   std::uint32_t capability, const std::string& path);
// A file's size text ("%d"), empty when it does not open.
std::string KsFileSizeText(const std::string& path);

// A row read back into the controls: the view, lock and reverse.
struct KsRowState {
  KsKeyView view;
  bool lock = false;
  bool reverse = false;
};
KsRowState KsRowFromTexts(const std::array<std::string, 8>& columns, std::uint32_t capability);

// The list's rows as OK sees them.
struct KsRow {
  bool ticked = false;
  std::array<std::string, kKsColumnCount> texts;
};
struct KsOkResult {
  std::string error;  // empty when OK may end the dialog
  std::uint32_t selection = 0;
  std::uint32_t reverse = 0;
  std::array<std::string, kKsMaxKeys> paths;
  std::array<KeyBytes, kKsMaxKeys> data;
};
KsOkResult KsCheckRows(const std::vector<KsRow>& rows);

}  // namespace quillon::settings
