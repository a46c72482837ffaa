#pragma once
// The text service: texts by numeric id from the current resource set, the
// built-in English table or a language pack over it (an id the pack lacks, or
// whose text is empty there, shows the English text; the caller's fallback only
// when English has none). It knows no window: the flows, the command-line
// programmer and the window layer read their texts here.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillon::text {

// A language as the classic LANGID numbers it (0x0409 English (US), 0x0804
// Chinese (PRC)...).
using LanguageId = std::uint16_t;

struct LanguageRow {
  LanguageId langId;
  const char* library;  // pack file in the program's folder; null for the built-in texts
  unsigned nameId;
};

// The interface languages; stores the row count in *count when count is not null.
const LanguageRow* GetLanguageTable(unsigned* count);

// The text of id in the current resource set when it exists and is not empty,
// else the fallback text.
std::string Load(unsigned id, const char* fallback);
// Fallback given as another string id (loaded the same way; 0 gives "").
std::string Load(unsigned id, unsigned fallbackId);

// Makes the language's texts current: finds the first table row with exactly
// this id (0 in the low 16 bits: the system default language) and loads its
// pack from folder; the built-in texts become current when there is no row, the
// row is the built-in one, or the pack cannot be read. Returns the language used.
LanguageId LoadLanguageResources(LanguageId requested, const std::filesystem::path& folder);
// Loads one pack file (the string lines of the built-in table, plus texts for
// dialogs and menus); false when it cannot be read or parsed, leaving the
// built-in texts current.
bool LoadLanguagePack(const std::filesystem::path& file);
// Back to the built-in texts.
void UseBuiltInLanguage();
// Pack file currently loaded (empty path for the built-in texts).
std::filesystem::path CurrentLanguagePack();

// Texts of the current pack for dialog controls (control 0: the caption),
// menu commands and popup titles (position path "1" or "1.2"); false when the
// pack has none (the template's text stays).
bool TranslatedDialogText(int dialogId, int controlId, std::string& text);
bool TranslatedMenuText(int menuId, unsigned commandId, std::string& text);
bool TranslatedPopupText(int menuId, const std::string& path, std::string& text);

// The system's default language from the locale environment (LC_ALL,
// LC_MESSAGES, LANG): zh_CN 0x0804, zh_TW 0x0404, en_AU 0x0C09, others
// mapped to their usual LANGID, 0x0409 when unknown.
LanguageId GetSystemDefaultLangID();

// Installs the string-table lookup behind CString::LoadString (done on first use
// of Load as well).
void InstallStringResolver();

}  // namespace quillon::text
