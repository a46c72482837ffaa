#include "platform/text/string_table.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/os/cstring.hpp"
#include "platform/text/string_files.hpp"

namespace quillon::text {
namespace {

const LanguageRow kLanguages[] = {
    {0x0C09, nullptr, 2092},
    {0x0804, "lan_zhcn.lang", 2093},
    {0x0404, "lan_zhtw.lang", 2094},
};

struct CurrentSet {
  std::mutex mutex;
  std::shared_ptr<const LanguagePack> pack;  // null: built-in texts
  std::filesystem::path packPath;
};

CurrentSet& Current() {
  static CurrentSet set;
  return set;
}

std::shared_ptr<const LanguagePack> CurrentPack() {
  std::lock_guard<std::mutex> lock(Current().mutex);
  return Current().pack;
}

bool Find(const StringTableData& table, unsigned id, std::string& out) {
  const auto it = table.find(id);
  if (it == table.end() || it->second.text.empty()) return false;
  out = it->second.text;
  return true;
}

// A pack translates what it can; a text it lacks shows in English, never as
// the id's symbolic name.
bool Lookup(unsigned id, std::string& out) {
  const auto pack = CurrentPack();
  return (pack && Find(pack->strings, id, out)) || Find(BuiltInStrings(), id, out);
}

bool Resolver(unsigned id, std::string& out) { return Lookup(id, out); }

std::once_flag g_resolverOnce;

// CString::LoadString works as soon as the string table is linked in.
const bool g_installed = [] {
  InstallStringResolver();
  return true;
}();

}  // namespace

const LanguageRow* GetLanguageTable(unsigned* count) {
  if (count) *count = static_cast<unsigned>(std::size(kLanguages));
  return kLanguages;
}

std::string Load(unsigned id, const char* fallback) {
  InstallStringResolver();
  std::string out;
  if (!Lookup(id, out)) out = fallback ? fallback : "";
  return out;
}

std::string Load(unsigned id, unsigned fallbackId) {
  InstallStringResolver();
  std::string out;
  if (!Lookup(id, out) && !(fallbackId != 0 && Lookup(fallbackId, out))) out.clear();
  return out;
}

void InstallStringResolver() {
  std::call_once(g_resolverOnce, [] { CString::SetStringResolver(&Resolver); });
}

bool LoadLanguagePack(const std::filesystem::path& file) {
  InstallStringResolver();
  std::shared_ptr<const LanguagePack> table;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      UseBuiltInLanguage();
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    table = std::make_shared<const LanguagePack>(ParseLanguagePack(text.str(), file.string()));
  } catch (const ResourceError&) {
    UseBuiltInLanguage();
    return false;
  }
  std::lock_guard<std::mutex> lock(Current().mutex);
  Current().pack = std::move(table);
  Current().packPath = file;
  return true;
}

void UseBuiltInLanguage() {
  std::lock_guard<std::mutex> lock(Current().mutex);
  Current().pack.reset();
  Current().packPath.clear();
}

std::filesystem::path CurrentLanguagePack() {
  std::lock_guard<std::mutex> lock(Current().mutex);
  return Current().packPath;
}

LanguageId LoadLanguageResources(LanguageId requested, const std::filesystem::path& folder) {
  UseBuiltInLanguage();
  LanguageId lang = requested;
  if ((lang & 0xFFFF) == 0) lang = GetSystemDefaultLangID();
  for (const LanguageRow& row : kLanguages) {
    if (row.langId != lang) continue;
    if (row.library) LoadLanguagePack(folder / row.library);
    break;
  }
  return lang;
}

bool TranslatedDialogText(int dialogId, int controlId, std::string& text) {
  const auto pack = CurrentPack();
  if (!pack) return false;
  const auto it = pack->dialogTexts.find({dialogId, controlId});
  if (it == pack->dialogTexts.end()) return false;
  text = it->second;
  return true;
}

bool TranslatedMenuText(int menuId, unsigned commandId, std::string& text) {
  const auto pack = CurrentPack();
  if (!pack) return false;
  const auto it = pack->menuTexts.find({menuId, commandId});
  if (it == pack->menuTexts.end()) return false;
  text = it->second;
  return true;
}

bool TranslatedPopupText(int menuId, const std::string& path, std::string& text) {
  const auto pack = CurrentPack();
  if (!pack) return false;
  const auto it = pack->popupTexts.find({menuId, path});
  if (it == pack->popupTexts.end()) return false;
  text = it->second;
  return true;
}

LanguageId GetSystemDefaultLangID() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return 0x0409;
  std::string locale(value);
  locale = locale.substr(0, locale.find_first_of(".@"));
  static const struct {
    const char* prefix;
    LanguageId id;
  } kMap[] = {
      {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"en_AU", 0x0C09}, {"en_GB", 0x0809},
      {"en_US", 0x0409}, {"de_DE", 0x0407}, {"fr_FR", 0x040C}, {"ja_JP", 0x0411}, {"zh", 0x0804},    {"en", 0x0409},
  };
  for (const auto& m : kMap)
    if (locale.rfind(m.prefix, 0) == 0) return m.id;
  return 0x0409;
}

}  // namespace quillon::text
