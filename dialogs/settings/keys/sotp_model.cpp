#include "dialogs/settings/keys/sotp_model.hpp"

#include <filesystem>
#include <fstream>

#include "platform/text/safe_format.hpp"

namespace quillon::settings {

namespace {

constexpr std::uint32_t kUds = 1u << 3;
constexpr std::uint32_t kMassEraseUnlockRevoke = 1u << 29;
constexpr std::uint32_t kSotpLock = 1u << 30;
constexpr std::uint32_t kSotpRevoke = 1u << 31;

}  // namespace

SotpFlags SotpFlagsOf(std::uint32_t word) {
  return SotpFlags{(word & kUds) != 0, (word & kMassEraseUnlockRevoke) != 0, (word & kSotpLock) != 0,
                   (word & kSotpRevoke) != 0};
}

bool SotpRowTicked(std::uint32_t word, int row) { return row >= 0 && row < kSotpRows && ((word >> row) & 1u); }

std::uint32_t SotpOptionWord(const std::array<bool, kSotpRows>& ticked, const SotpFlags& flags) {
  std::uint32_t word = 0;
  for (int row = 0; row < kSotpRows; ++row) {
    if (ticked[static_cast<std::size_t>(row)]) word |= 1u << row;
  }
  if (flags.uds) word |= kUds;
  if (flags.massEraseUnlockRevoke) word |= kMassEraseUnlockRevoke;
  if (flags.sotpLock) word |= kSotpLock;
  if (flags.sotpRevoke) word |= kSotpRevoke;
  return word;
}

bool FileOpensForReading(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  return std::ifstream(path, std::ios::binary).is_open();
}

std::optional<std::string> SotpRowRefusal(int row, bool ticked, const std::string& path) {
  if (!ticked) return std::nullopt;
  if (path.empty()) return text::SafeFormat("No File for ROTPK %d!", row);
  if (!FileOpensForReading(path)) return text::SafeFormat("Failed to Open File of ROTPK %d (%s)!", row, path);
  return std::nullopt;
}

}  // namespace quillon::settings
