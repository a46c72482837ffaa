#pragma once
// Window-free rules of the OTP memory file and the MTP option: the ".otp"
// file (16-byte records of the programmed entries), the OTP area as the chip
// holds it, and the MTP settings with their texts, limits and keys.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::settings {

// ---- OTP memory ----

// One entry as its list row shows it (hex texts).
struct OtpRow {
  std::string high{"FFFFFFFF"};
  std::string low{"FFFFFFFF"};
  std::string lock{"FFFFFFFF"};
  bool operator==(const OtpRow&) const = default;
};
// An entry counts as programmed when its lock word is not all ones.
bool OtpLockProgrammed(std::string_view lockText);

// The ".otp" file of the programmed rows: index, low, high, lock per record
// (little-endian words), in index order.
std::vector<std::uint8_t> OtpFileBytes(const std::vector<OtpRow>& rows);

struct OtpImport {
  bool tooLarge = false;     // more than 16 bytes per entry: nothing changes
  std::vector<OtpRow> rows;  // every row reset, then each record applied
  int first = 0;             // row of the first record with a valid index (0 when none)
};
// A trailing partial record is dropped; a record whose index is not a row
// changes nothing; later records win.
OtpImport OtpFromFileBytes(std::span<const std::uint8_t> bytes, std::size_t entryCount);

struct OtpAreaView {
  std::vector<OtpRow> rows;
  int selected = 0;  // the first programmed entry, else 0
  bool anyProgrammed = false;
};
// The OTP area as read from the chip: n data pairs (low, high), then n lock
// words. Needs at least 12 * n bytes; fewer give no rows.
OtpAreaView OtpFromArea(std::span<const std::uint8_t> bytes, std::size_t entryCount);

// ---- MTP option ----

inline constexpr std::uint32_t kMtpClearedCycle = 0x3DE0;
inline constexpr std::uint32_t kMtpLastOffset = 0x3FFC;

struct MtpSettings {
  bool write = false, lock = false, record = false;
  std::array<std::uint32_t, 2> key{};
  std::uint32_t signature = 0;
  std::uint32_t offset = 0;
  std::array<std::uint32_t, 4> words{};
  std::uint32_t option = 0;
  std::uint32_t cycle = 0;
  bool operator==(const MtpSettings&) const = default;
};

struct MtpTexts {
  std::array<std::string, 2> key;
  std::string signature, offset;
  std::array<std::string, 4> words;
  std::string option, cycle;
};

bool MtpKeyWordValid(std::uint32_t word);  // neither 0 nor all ones
// Whether OK is enabled (and the invalid-key warning hidden).
bool MtpOkEnabled(bool write, bool hidden, std::uint32_t key0, std::uint32_t key1);
// Write and Lock may be changed unless the chip's option word has bit 3 set
// or bits 16-19 all set.
bool MtpWriteAllowed(std::uint32_t chipOption);
// Option cut to 8 bits, an offset past 0x3FFF to 0x3FFC, cycle to 16 bits.
MtpSettings MtpLimited(MtpSettings s);
// The texts the members show. In hidden mode the keys show hiddenKeys.
MtpTexts MtpShowTexts(const MtpSettings& s, bool hidden, const std::array<std::uint32_t, 2>& hiddenKeys);
// Two key words from the operating system's random source.
std::array<std::uint32_t, 2> MtpRandomKeys();

// The image word at offset (rounded down to a word) when offset + 4 lies
// inside the image; nothing otherwise.
bool MtpImageWord(std::span<const std::uint8_t> image, std::uint32_t offset, std::uint32_t* word);
// The members taken from the texts and checks: with neither Write nor Record
// everything is cleared; outside hidden mode the signature comes from the image.
MtpSettings MtpTake(const MtpTexts& t, bool write, bool lock, bool record, bool hidden,
                    std::span<const std::uint8_t> image);
// The offset field's text after a change (a four-character text starting above
// "3" becomes "3FFC") and the signature text it selects from the image.
struct MtpOffsetChange {
  std::string offsetText;
  std::string signatureText;  // empty: unchanged (image too short)
};
MtpOffsetChange MtpOffsetChanged(std::string_view text, std::span<const std::uint8_t> image);
// The offset field's text when it loses the focus.
std::string MtpOffsetLeft(std::string_view text, std::span<const std::uint8_t> image);

}  // namespace quillon::settings
