#include "dialogs/settings/keys/keystore_otp_model.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dialogs/settings/options/option_fields.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::settings {

const std::array<const char*, 8>& KsOwnerNames() {
  static const std::array<const char*, 8> names{"AES", "HMAC", "RSA EXP", "RSA MID",
                                                "ECC", "CPU",  "ChaCha",  "Reserved"};
  return names;
}

const std::array<int, 7>& KsSizeBits() {
  static const std::array<int, 7> bits{128, 163, 192, 224, 233, 255, 256};
  return bits;
}

KsKeyView KsDecodeAttribute(std::uint32_t word) {
  KsKeyView v;
  v.secure = (word & 1u) != 0;
  v.privilege = (word & 2u) != 0;
  v.readable = (word & 4u) != 0;
  v.bootBl1 = (word & 0x10u) != 0;
  v.sizeIndex = static_cast<int>((word >> 8) & 0x1Fu);
  v.owner = static_cast<int>((word >> 16) & 7u);
  return v;
}

std::uint32_t KsEncodeAttribute(const KsKeyView& v) {
  return 0x80000000u | static_cast<std::uint32_t>(v.owner) << 16 |
         (static_cast<std::uint32_t>(v.sizeIndex) & 0xFFu) << 8 | (v.bootBl1 ? 0x10u : 0u) | (v.readable ? 4u : 0u) |
         (v.privilege ? 2u : 0u) | (v.secure ? 1u : 0u);
}

std::vector<int> KsOfferedOwners(std::uint32_t capability) {
  std::vector<int> owners;
  for (int i = 0; i < 8; ++i)
    if (capability & (1u << i)) owners.push_back(i);
  return owners;
}

const std::array<KsColumnHeading, kKsColumnCount>& KsColumns() {
  static const std::array<KsColumnHeading, kKsColumnCount> columns{{{"Number", 55},
                                                                    {"Owner", 60},
                                                                    {"Size (bits)", 60},
                                                                    {"Boot State", 65},
                                                                    {"Readable", 60},
                                                                    {"Privilege", 60},
                                                                    {"Secure", 50},
                                                                    {"Lock", 50},
                                                                    {"Reverse", 55},
                                                                    {"File Path", 200},
                                                                    {"File Size (Bytes)", 90}}};
  return columns;
}

namespace {
const char* YesNo(bool on) { return on ? "Yes" : "No"; }
std::string Offered(std::uint32_t capability, std::uint32_t bit, const char* text) {
  return (capability & bit) ? text : "-";
}
}  // namespace

std::array<std::string, 8> KsAttributeTexts(const KsKeyView& v, bool locked, bool reversed, std::uint32_t capability) {
  const bool sizeKnown = v.sizeIndex >= 0 && v.sizeIndex < static_cast<int>(KsSizeBits().size());
  return {KsOwnerNames()[static_cast<std::size_t>(v.owner & 7)],
          sizeKnown ? std::to_string(KsSizeBits()[static_cast<std::size_t>(v.sizeIndex)]) : std::string(),
          Offered(capability, kKsCapBootState, v.bootBl1 ? "BL1" : "All"),
          Offered(capability, kKsCapReadable, YesNo(v.readable)),
          Offered(capability, kKsCapPrivilege, YesNo(v.privilege)),
          Offered(capability, kKsCapSecure, YesNo(v.secure)),
          Offered(capability, kKsCapLock, YesNo(locked)),
          YesNo(reversed)};
}

std::string KsFileSizeText(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  return std::to_string(static_cast<long long>(in.tellg()));
}

std::array<std::string, kKsColumnCount> KsRowTexts(int index, const KsKeyView& view, bool locked, bool reversed,
                                                   std::uint32_t capability, const std::string& path) {
  std::array<std::string, kKsColumnCount> row;
  row[kKsNumber] = std::to_string(index);
  const auto attributes = KsAttributeTexts(view, locked, reversed, capability);
  std::copy(attributes.begin(), attributes.end(), row.begin() + 1);
  row[kKsPath] = path;
  row[kKsFileSize] = KsFileSizeText(path);
  return row;
}

KsRowState KsRowFromTexts(const std::array<std::string, 8>& c, std::uint32_t capability) {
  KsRowState s;
  const auto& owners = KsOwnerNames();
  const auto owner = std::find(owners.begin(), owners.end(), c[0]);
  s.view.owner = owner == owners.end() ? 0 : static_cast<int>(owner - owners.begin());
  const auto& sizes = KsSizeBits();
  const auto size = std::find_if(sizes.begin(), sizes.end(), [&](int b) { return std::to_string(b) == c[1]; });
  s.view.sizeIndex = size == sizes.end() ? -1 : static_cast<int>(size - sizes.begin());
  s.view.bootBl1 = (capability & kKsCapBootState) && c[2] == "BL1";
  s.view.readable = (capability & kKsCapReadable) && c[3] == "Yes";
  s.view.privilege = (capability & kKsCapPrivilege) && c[4] == "Yes";
  s.view.secure = (capability & kKsCapSecure) && c[5] == "Yes";
  s.lock = (capability & kKsCapLock) && c[6] == "Yes";
  s.reverse = c[7] == "Yes";
  return s;
}

KsOkResult KsCheckRows(const std::vector<KsRow>& rows) {
  KsOkResult r;
  const std::size_t n = std::min<std::size_t>(rows.size(), kKsMaxKeys);
  for (std::size_t i = 0; i < n; ++i) {
    const KsRow& row = rows[i];
    const int k = static_cast<int>(i);
    if (row.ticked) r.selection |= 1u << k;
    if (row.texts[kKsLock] == "Yes") r.selection |= 1u << (16 + k);
    if (row.texts[kKsReverse] == "Yes") r.reverse |= 1u << k;
    r.paths[i] = row.texts[kKsPath];
    if (!row.ticked) continue;
    if (r.paths[i].empty()) {
      r.error = text::SafeFormat("No File for OTP Key %d!", k);
      return r;
    }
    const int bits = static_cast<int>(ParseDecimalField(row.texts[kKsSize]));
    KeyBytes bytes;
    switch (ReadKeyBytes(CString(r.paths[i]), KsSizeBytes(bits), &bytes)) {
      case KeyReadResult::kOk:
        break;
      case KeyReadResult::kOpenFailed:
        r.error = text::SafeFormat("Failed to Open File of OTP Key %d (%s)!", k, r.paths[i]);
        return r;
      case KeyReadResult::kInvalid:
        r.error = "Invalid OTP Key File!";
        return r;
    }
    if (r.reverse & (1u << k)) std::reverse(bytes.bytes().begin(), bytes.bytes().end());
    r.data[i] = std::move(bytes);
  }
  if ((r.selection & 0xFFFFu) == 0) r.error = "No Operation Selected for OTP Key!";
  return r;
}

}  // namespace quillon::settings
