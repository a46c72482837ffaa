#pragma once
// Window-free rules of the small secret dialogs: the enable-and-words dialogs
// (SPIM cipher key, debug-protection passwords, key code, data scrambling),
// the password and key prompts a family dialog shows while it talks to a chip,
// and the KPROM key setting with its 24-byte export record.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::settings {

// ---- enable flag and words ----

// When a group's words let OK be pressed while its check is on.
enum class WordGroupRule {
  kNotAllOnes,  // not every word all ones (passwords, key codes)
  kNoZeroWord,  // no word 0 (cipher keys)
  kAlways,      // no rule (data scrambling)
};

struct WordGroup {
  int checkId;
  int firstWord;  // index of the group's first word among the dialog's words
  int count;
  std::array<int, 4> labelIds;
  std::array<int, 4> editIds;
};

struct WordDialogLayout {
  unsigned templateId;
  const char* caption;  // null: set by the dialog's mode
  std::vector<WordGroup> groups;
  WordGroupRule rule;
  bool padded;  // words shown as "%08X" (else "%X")
  // A click on the check rewrites the fields from the converted words; the
  // scrambling dialog only enables the field.
  bool reformatOnClick;
};

const WordDialogLayout& CipherKeyLayout();
const WordDialogLayout& DpmPasswordLayout();
const WordDialogLayout& KeyCodeLayout();
const WordDialogLayout& DataScramblingLayout();

// The key-code dialog's texts by mode (0: key code, else DPM password).
struct KeyCodeTexts {
  const char* caption;
  unsigned checkTextId;
  const char* checkFallback;
  std::array<const char*, 4> labels;
};
KeyCodeTexts KeyCodeModeTexts(int mode);

// Whether OK is enabled for the checks' flags (one per group) and the words.
bool WordDialogOkEnabled(const WordDialogLayout& layout, std::span<const int> flags,
                         std::span<const std::uint32_t> words);
std::string FormatWord(const WordDialogLayout& layout, std::uint32_t word);

// ---- prompts ----

// The DPM prompt's label (selector non-zero: the secure password).
std::string DpmPromptText(int selector);
// The KPROM prompt's caption; empty for a count of -1.
std::string KeyPromptCaption(int remaining);
// True when any of the texts is empty (the KPROM key refuses them).
bool AnyKeyTextEmpty(std::span<const std::string> texts);

// ---- KPROM key setting ----

struct KpromKeySetting {
  std::array<std::uint32_t, 3> key{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::uint32_t powerOnLimit = 2;     // 1-7
  std::uint32_t perPowerOnLimit = 3;  // 0-31
  std::uint32_t protection = 255;     // active low
};

// The three data-protection checks as the protection byte shows them: the
// first (KPROM, LDROM, APROM) is always on, Config on when bit 0 is clear,
// SPROM on when bit 1 is clear.
struct KpromProtectChecks {
  bool config = false;
  bool sprom = false;
};
KpromProtectChecks KpromChecksOfByte(std::uint32_t protection);
std::uint32_t KpromByteOfChecks(const KpromProtectChecks& checks);

// The variant's SPROM check and first check text.
struct KpromVariantView {
  bool spromShown;
  const char* regionsText;
};
KpromVariantView KpromVariant(int variant, int subVariant);

enum class KpromCount { kPowerOn, kPerPowerOn };
// A count field left: an empty text takes the last accepted one, the value is
// kept in its range; the returned text becomes the last accepted text.
std::string CorrectKpromCount(KpromCount which, std::string_view typed, std::string_view lastAccepted);

// The 24-byte record (six little-endian words) of a setting.
std::array<std::uint8_t, 24> KpromKeyRecord(const KpromKeySetting& setting);

// Overwrites a string's characters in place before it is released.
void WipeString(std::string& text);

}  // namespace quillon::settings
