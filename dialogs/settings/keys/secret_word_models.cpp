#include "dialogs/settings/keys/secret_word_models.hpp"

#include <cstdio>

#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/options/option_fields.hpp"
#include "dialogs/settings/security/kprom.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

// ---- enable flag and words ----

const WordDialogLayout& CipherKeyLayout() {
  static const WordDialogLayout layout{
      251, "SPIM Cipher Key", {{1080, 0, 2, {1320, 1321}, {1290, 1291}}}, WordGroupRule::kNoZeroWord, true, true};
  return layout;
}

const WordDialogLayout& DpmPasswordLayout() {
  static const WordDialogLayout layout{292,
                                       "DPM Password",
                                       {{1905, 0, 4, {1319, 1320, 1321, 1322}, {1492, 1493, 1494, 1495}},
                                        {1906, 4, 4, {1323, 1324, 1325, 1326}, {1496, 1497, 1498, 1499}}},
                                       WordGroupRule::kNotAllOnes,
                                       true,
                                       true};
  return layout;
}

const WordDialogLayout& KeyCodeLayout() {
  static const WordDialogLayout layout{
      252,  nullptr, {{1079, 0, 4, {1319, 1320, 1321, 1322}, {1289, 1290, 1291, 1292}}}, WordGroupRule::kNotAllOnes,
      true, true};
  return layout;
}

const WordDialogLayout& DataScramblingLayout() {
  static const WordDialogLayout layout{
      227, "Data Scrambling", {{1287, 0, 1, {1318}, {1288}}}, WordGroupRule::kAlways, false, false};
  return layout;
}

KeyCodeTexts KeyCodeModeTexts(int mode) {
  if (mode == 0)
    return {"Key Code",
            IDS_ENABLE_KEY_CODE,
            "IDS_ENABLE_KEY_CODE",
            {"KeyCode0: 0x", "KeyCode1: 0x", "KeyCode2: 0x", "KeyCode3: 0x"}};
  return {"DPM Password",
          IDS_ENABLE_DPM_PASSWORD,
          "IDS_ENABLE_DPM_PASSWORD",
          {"Password 0: 0x", "Password 1: 0x", "Password 2: 0x", "Password 3: 0x"}};
}

bool WordDialogOkEnabled(const WordDialogLayout& layout, std::span<const int> flags,
                         std::span<const std::uint32_t> words) {
  for (std::size_t g = 0; g < layout.groups.size() && g < flags.size(); ++g) {
    if (!flags[g]) continue;
    const WordGroup& group = layout.groups[g];
    bool allOnes = true, anyZero = false;
    for (int i = 0; i < group.count; ++i) {
      const std::uint32_t w = words[static_cast<std::size_t>(group.firstWord + i)];
      allOnes = allOnes && w == 0xFFFFFFFFu;
      anyZero = anyZero || w == 0;
    }
    if (layout.rule == WordGroupRule::kNotAllOnes && allOnes) return false;
    if (layout.rule == WordGroupRule::kNoZeroWord && anyZero) return false;
  }
  return true;
}

std::string FormatWord(const WordDialogLayout& layout, std::uint32_t word) {
  return layout.padded ? FormatHex8(word) : FormatHex(word);
}

// ---- prompts ----

std::string DpmPromptText(int selector) {
  return selector != 0 ? LoadResString(IDS_INPUT_DPMS_PASSWORD, "IDS_INPUT_DPMS_PASSWORD").str()
                       : LoadResString(IDS_INPUT_DPMNS_PASSWORD, "IDS_INPUT_DPMNS_PASSWORD").str();
}

std::string KeyPromptCaption(int remaining) {
  if (remaining == -1) return {};
  return ui::FormatRes(IDS_KEY_REMAINING_RETRY_COUNT, "IDS_KEY_REMAINING_RETRY_COUNT", remaining).str();
}

bool AnyKeyTextEmpty(std::span<const std::string> texts) {
  for (const std::string& t : texts)
    if (t.empty()) return true;
  return false;
}

// ---- KPROM key setting ----

KpromProtectChecks KpromChecksOfByte(std::uint32_t protection) {
  return {(protection & 1u) == 0, (protection & 2u) == 0};
}

std::uint32_t KpromByteOfChecks(const KpromProtectChecks& checks) {
  // Bits 2-7 clear: KPROM, LDROM and APROM are always protected.
  return (checks.config ? 0u : 1u) | (checks.sprom ? 0u : 2u);
}

KpromVariantView KpromVariant(int variant, int subVariant) {
  if (variant == 0) return {false, "APROM and KPROM"};
  if (variant == 1 && subVariant == 1) return {false, "KPROM, LDROM, APROM"};
  return {true, "KPROM, LDROM, APROM"};
}

std::string CorrectKpromCount(KpromCount which, std::string_view typed, std::string_view lastAccepted) {
  const std::string_view text = typed.empty() ? lastAccepted : typed;
  const std::uint32_t value = ParseDecimalField(text);
  const std::uint32_t kept = which == KpromCount::kPowerOn ? quillon::settings::ClampPowerOnLimit(value)
                                                           : quillon::settings::ClampPerPowerOnLimit(value);
  return std::to_string(kept);
}

std::array<std::uint8_t, 24> KpromKeyRecord(const KpromKeySetting& s) {
  const std::uint32_t words[6] = {s.key[0],       s.key[1],          s.key[2],
                                  s.powerOnLimit, s.perPowerOnLimit, s.protection & 0xFFu};
  std::array<std::uint8_t, 24> out{};
  for (int i = 0; i < 6; ++i)
    for (int b = 0; b < 4; ++b)
      out[static_cast<std::size_t>(i * 4 + b)] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  return out;
}

void WipeString(std::string& text) {
  if (!text.empty()) WipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace quillon::settings
