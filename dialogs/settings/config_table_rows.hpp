#pragma once
// Row builders the configuration dialog tables are written in. Internal to
// the tables (config_tables_*.cpp).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/encodings.hpp"

namespace quillon::settings::rows {

inline WordRule Keep(std::uint32_t forceSet = 0) { return {WordPolicy::Keep, 0xFFFFFFFFu, forceSet, 0, {}}; }
inline WordRule Rebuild(std::uint32_t start = 0xFFFFFFFFu) { return {WordPolicy::Rebuild, start, 0, 0, {}}; }
inline WordRule Pass() { return {WordPolicy::Passthrough, 0, 0, 0, {}}; }
inline WordRule Constant(std::uint32_t v) { return {WordPolicy::Constant, v, 0, 0, {}}; }

// No button checked: the field keeps the caller's bits.
inline NoSelection Keeps(std::uint32_t mask) { return {NoSelection::KeepCaller, 0, mask, 0}; }
// No button checked: the field is written with `value` (field coordinates).
inline NoSelection Writes(std::uint32_t value) { return {NoSelection::Write, value, 0, 0}; }
inline NoSelection AsIndex(int index) { return {NoSelection::AsIndex, 0, 0, index}; }

inline Field Check(int id, int word, int bit, int checkedWhen = 0) { return FlagField(id, word, bit, checkedWhen); }

// Radio group or combo: index i writes values[i]; decoding finds the first
// index of the field's value, then `extra` (value, index) pairs; no match: `noMatch`.
inline Field Radio(int id, int word, std::uint32_t mask, std::vector<std::uint32_t> values,
                   NoSelection none = {}, std::vector<std::pair<std::uint32_t, int>> extra = {},
                   int noMatch = 0) {
    std::vector<std::pair<std::uint32_t, int>> decode;
    for (std::size_t i = 0; i < values.size(); ++i) decode.emplace_back(values[i], static_cast<int>(i));
    decode.insert(decode.end(), extra.begin(), extra.end());
    Field f = ChoiceField(id, word, mask, std::move(values), std::move(decode), none);
    if (none.mode == NoSelection::KeepBase) f.none = Keeps(mask);
    f.decodeDefault = noMatch;
    return f;
}

// A radio over one bit: index i writes values[i].
inline Field BitRadio(int id, int word, int bit, std::uint32_t first, std::uint32_t second,
                      NoSelection none = {}) {
    return Radio(id, word, 1u << bit, {first, second}, none);
}

// Levels counted down from all ones: index i writes count - 1 - i.
inline Field Levels(int id, int word, std::uint32_t mask, int count, NoSelection none = {}) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint32_t>(count - 1 - i));
    return Radio(id, word, mask, std::move(values), none);
}

// Field value = index.
inline Field Indexed(int id, int word, std::uint32_t mask, int count, NoSelection none = {}) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint32_t>(i));
    return Radio(id, word, mask, std::move(values), none);
}

// Boot source, bits 7:6 of CONFIG0: "LDROM" 01, "APROM" 11, "LDROM with IAP" 00,
// "APROM with IAP" 10; no button keeps the caller's bits.
inline Field Boot4() { return Radio(kIdBootOptions, 0, 0xC0, {0b01, 0b11, 0b00, 0b10}); }
inline RadioGroup Boot4Buttons() { return {kIdBootOptions, {3031, 3032, 3034, 3033}}; }

// Consecutive button ids first .. first + count - 1.
inline RadioGroup Run(int first, int count) {
    RadioGroup g{first, {}};
    for (int i = 0; i < count; ++i) g.buttons.push_back(first + i);
    return g;
}

inline std::uint64_t Or(std::uint64_t v, std::uint64_t fallback) { return v ? v : fallback; }

// Appends fields to a list.
inline void Add(std::vector<Field>& to, std::vector<Field> more) {
    for (Field& f : more) to.push_back(std::move(f));
}

inline WarningRule Line(int word, std::uint32_t mask, std::uint32_t value, unsigned id, const char* symbol,
                        bool indent = true) {
    return {word, mask, value, id, symbol, indent};
}

inline std::vector<WarningRule> LockWarning() { return {SecurityLockOffWarning()}; }

inline DialogDataFlash DataFlash(std::uint64_t flash, std::uint64_t page, DialogDataFlash::Place place) {
    DialogDataFlash df;
    df.flash = flash;
    df.page = page;
    df.place = place;
    return df;
}

// A dialog of the usual shape: its fields, then the data-flash controls when
// it has a data flash. 3092 is the watchdog pair when the field is one.
inline ConfigDialogTable Table(const char* name, int templateId, std::vector<WordRule> words, std::vector<Field> fields,
                               std::vector<RadioGroup> radios, std::optional<DialogDataFlash> df,
                               std::vector<WarningRule> warning) {
    ConfigDialogTable t;
    if (df) Add(fields, DataFlashFields(*df));
    t.name = name;
    t.templateId = templateId;
    t.codec = WordCodec(std::move(words), std::move(fields));
    const int pair = t.codec.FieldOf(kIdWatchdog);
    t.watchdogPair = pair >= 0 && t.codec.Fields()[static_cast<std::size_t>(pair)].kind == FieldKind::Custom;
    t.radios = std::move(radios);
    t.dataFlash = df;
    t.warning = std::move(warning);
    return t;
}

}  // namespace quillon::settings::rows
