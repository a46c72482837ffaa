// Completing the settings of an older file with the default file's values: a
// walk over the key table, with the few groups that never survive an upgrade.
#include <array>
#include <string_view>
#include <type_traits>

#include "config/app_config.hpp"

namespace quillon::config {

namespace {

enum class Take { FromOld, FromDefault, PowerOn };

// Keys an older file held in a form that no longer fits: the default file's
// values replace them.
constexpr std::array<std::string_view, 10> kNeverFromOld = {
    "update_url",
    "chlog_url",
    "Wozrik_file_aprom_bank1",
    "Wozrik_name_aprom_bank1",
    "axmoor_file_aprom_bank1",
    "axmoor_name_aprom_bank1",
    "axmoor_program_aprom_bank1",
    "hozmar_config_history",
    "wazrel_ext_mode",
    "bexlorn_file_sprom",
};

// Held from 6999 on, but taken over only from files after 7012.
constexpr std::string_view kLateHistory = "Tavrel1_config_history";
constexpr unsigned kLateHistoryFrom = 7012;

Take RuleOf(const KeyRow& row, unsigned oldVersion) {
  const std::string_view name(row.name);
  for (const auto never : kNeverFromOld)
    if (name == never) return Take::FromDefault;
  const auto underscore = name.find('_');
  const std::string_view suffix = underscore == std::string_view::npos ? name : name.substr(underscore + 1);
  // Flash algorithms and the RAM layout they run in belong to the installed
  // version of the program, not to the user's old file.
  if (suffix.starts_with("algorithm") || suffix.starts_with("ram_")) return Take::FromDefault;
  // Target power is switched on after an upgrade; the Wozrik setting stays
  // as the user left it.
  if (suffix == "suppy_power" && name != "Wozrik_suppy_power") return Take::PowerOn;
  if (name == kLateHistory && oldVersion <= kLateHistoryFrom) return Take::FromDefault;
  return Take::FromOld;
}

void CopyMember(CAppConfig_All& to, const CAppConfig_All& from, const Member& member) {
  std::visit(
      [&](auto m) {
        if constexpr (!std::is_same_v<decltype(m), std::monostate>) to.*m = from.*m;
      },
      member);
}

void CopySpecial(CAppConfig_All& to, const CAppConfig_All& from, Special special) {
  for (int i = 0; i < CAppConfig_All::kExtStorageChannels; ++i) {
    ExtStorageChannel& t = to.m_extStorage[i];
    const ExtStorageChannel& f = from.m_extStorage[i];
    switch (special) {
      case Special::ExtFiles:
        t.file = f.file;
        break;
      case Special::ExtFileOffset:
        t.fileOffset = f.fileOffset;
        break;
      case Special::ExtWriteOffset:
        t.writeOffset = f.writeOffset;
        break;
      case Special::ExtWriteLength:
        t.writeLength = f.writeLength;
        break;
      case Special::ExtReadOffset:
        t.readOffset = f.readOffset;
        break;
      case Special::ExtReadLength:
        t.readLength = f.readLength;
        break;
      default:
        break;
    }
  }
  if (special == Special::Rc4Record) *to.GetRc4Info() = *from.GetRc4Info();
}

}  // namespace

void MigrateSettings(CAppConfig_All& settings, const CAppConfig_All& old, unsigned oldVersion) {
  for (const KeyRow& row : KeyTable()) {
    // A partial-erase key shares the member of the key read before it.
    if (row.kind != RowKind::Key && row.kind != RowKind::ReadOnly && row.kind != RowKind::Special) continue;
    const Take take = RuleOf(row, oldVersion);
    if (take == Take::PowerOn) {
      if (const auto* m = std::get_if<Bool CAppConfig_All::*>(&row.member)) settings.*(*m) = true;
      continue;
    }
    if (take == Take::FromDefault || !row.gate.Admits(oldVersion)) continue;
    if (row.kind == RowKind::Special)
      CopySpecial(settings, old, row.special);
    else
      CopyMember(settings, old, row.member);
  }
  settings.m_sessionFlag = false;
}

}  // namespace quillon::config
