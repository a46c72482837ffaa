#include "dialogs/settings/keys/otp_mtp_models.hpp"

#include <cstdio>

#include "common/crypto/crypto_helpers.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/options/option_fields.hpp"

namespace quillon::settings {

namespace {

std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
}

std::string Hex(const char* format, std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

// ---- OTP memory ----

bool OtpLockProgrammed(std::string_view lockText) { return ParseHexField(lockText) != 0xFFFFFFFFu; }

std::vector<std::uint8_t> OtpFileBytes(const std::vector<OtpRow>& rows) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!OtpLockProgrammed(rows[i].lock)) continue;
    PutWord(out, static_cast<std::uint32_t>(i));
    PutWord(out, ParseHexField(rows[i].low));
    PutWord(out, ParseHexField(rows[i].high));
    PutWord(out, ParseHexField(rows[i].lock));
  }
  return out;
}

OtpImport OtpFromFileBytes(std::span<const std::uint8_t> bytes, std::size_t entryCount) {
  OtpImport r;
  if (bytes.size() > 16 * entryCount) {
    r.tooLarge = true;
    return r;
  }
  r.rows.assign(entryCount, OtpRow{});
  bool first = true;
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    const std::uint32_t index = WordAt(bytes, at);
    if (index >= entryCount) continue;
    r.rows[index] = {FormatHex8(WordAt(bytes, at + 8)), FormatHex8(WordAt(bytes, at + 4)),
                     FormatHex8(WordAt(bytes, at + 12))};
    if (first) r.first = static_cast<int>(index);
    first = false;
  }
  return r;
}

OtpAreaView OtpFromArea(std::span<const std::uint8_t> bytes, std::size_t n) {
  OtpAreaView v;
  if (bytes.size() < 12 * n) return v;
  v.rows.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    v.rows[i] = {FormatHex8(WordAt(bytes, 8 * i + 4)), FormatHex8(WordAt(bytes, 8 * i)),
                 FormatHex8(WordAt(bytes, 8 * n + 4 * i))};
    if (!v.anyProgrammed && OtpLockProgrammed(v.rows[i].lock)) {
      v.anyProgrammed = true;
      v.selected = static_cast<int>(i);
    }
  }
  return v;
}

// ---- MTP option ----

bool MtpKeyWordValid(std::uint32_t word) { return word != 0 && word != 0xFFFFFFFFu; }

bool MtpOkEnabled(bool write, bool hidden, std::uint32_t key0, std::uint32_t key1) {
  return !write || hidden || (MtpKeyWordValid(key0) && MtpKeyWordValid(key1));
}

bool MtpWriteAllowed(std::uint32_t chipOption) {
  return (chipOption & 0x8u) == 0 && (chipOption & 0xF0000u) != 0xF0000u;
}

MtpSettings MtpLimited(MtpSettings s) {
  s.option &= 0xFFu;
  if (s.offset > 0x3FFFu) s.offset = kMtpLastOffset;
  s.cycle &= 0xFFFFu;
  return s;
}

MtpTexts MtpShowTexts(const MtpSettings& in, bool hidden, const std::array<std::uint32_t, 2>& hiddenKeys) {
  const MtpSettings s = MtpLimited(in);
  MtpTexts t;
  for (int k = 0; k < 2; ++k)
    t.key[static_cast<std::size_t>(k)] =
        FormatHex8(hidden ? hiddenKeys[static_cast<std::size_t>(k)] : s.key[static_cast<std::size_t>(k)]);
  t.signature = FormatHex8(s.signature);
  for (int k = 0; k < 4; ++k) t.words[static_cast<std::size_t>(k)] = FormatHex8(s.words[static_cast<std::size_t>(k)]);
  t.offset = Hex("%04X", s.offset);
  t.cycle = Hex("%04X", s.cycle);
  t.option = Hex("%02X", s.option);
  return t;
}

std::array<std::uint32_t, 2> MtpRandomKeys() {
  std::array<std::uint8_t, 8> bytes{};
  RandomBytes(bytes.size(), bytes.data());
  std::array<std::uint32_t, 2> keys{};
  for (std::size_t k = 0; k < 2; ++k)
    keys[k] = static_cast<std::uint32_t>(bytes[4 * k]) << 24 | static_cast<std::uint32_t>(bytes[4 * k + 1]) << 16 |
              static_cast<std::uint32_t>(bytes[4 * k + 2]) << 8 | bytes[4 * k + 3];
  WipeBytes(bytes.data(), bytes.size());
  return keys;
}

bool MtpImageWord(std::span<const std::uint8_t> image, std::uint32_t offset, std::uint32_t* word) {
  if (static_cast<std::uint64_t>(offset) + 4 >= image.size()) return false;
  *word = WordAt(image, offset & ~3u);
  return true;
}

MtpSettings MtpTake(const MtpTexts& t, bool write, bool lock, bool record, bool hidden,
                    std::span<const std::uint8_t> image) {
  MtpSettings s;
  s.write = write;
  s.lock = lock;
  s.record = record;
  if (!write && !record) {
    s.cycle = kMtpClearedCycle;
    return s;
  }
  for (std::size_t k = 0; k < 2; ++k) s.key[k] = ParseHexField(t.key[k]);
  s.signature = ParseHexField(t.signature);
  s.offset = ParseHexField(t.offset);
  if (s.offset > 0x3FFFu) s.offset = kMtpLastOffset;
  for (std::size_t k = 0; k < 4; ++k) s.words[k] = ParseHexField(t.words[k]);
  s.option = ParseHexField(t.option);
  s.cycle = ParseHexField(t.cycle);
  if (!hidden) MtpImageWord(image, s.offset, &s.signature);
  return s;
}

namespace {
std::string FourCharRule(std::string_view text) {
  if (text.size() == 4 && text[0] > '3') return "3FFC";
  return std::string(text);
}
}  // namespace

MtpOffsetChange MtpOffsetChanged(std::string_view text, std::span<const std::uint8_t> image) {
  MtpOffsetChange c;
  c.offsetText = FourCharRule(text);
  std::uint32_t value = ParseHexField(c.offsetText);
  value = value >= 0x4000u ? kMtpLastOffset : (value & ~3u);
  std::uint32_t word = 0;
  if (MtpImageWord(image, value, &word) || MtpImageWord(image, 0, &word)) c.signatureText = FormatHex8(word);
  return c;
}

std::string MtpOffsetLeft(std::string_view text, std::span<const std::uint8_t> image) {
  std::uint32_t value = ParseHexField(FourCharRule(text)) & ~3u;
  if (!image.empty() && static_cast<std::uint64_t>(value) + 4 >= image.size()) value = 0;
  return Hex("%04X", value);
}

}  // namespace quillon::settings
