#pragma once
// Row builders the configuration dialog tables are written in. Internal to
// the tables (config_tables_*.cpp).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/region_math.hpp"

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
inline Field Radio(int id, int word, std::uint32_t mask, std::vector<std::uint32_t> values, NoSelection none = {},
                   std::vector<std::pair<std::uint32_t, int>> extra = {}, int noMatch = 0) {
  std::vector<std::pair<std::uint32_t, int>> decode;
  for (std::size_t i = 0; i < values.size(); ++i) decode.emplace_back(values[i], static_cast<int>(i));
  decode.insert(decode.end(), extra.begin(), extra.end());
  Field f = ChoiceField(id, word, mask, std::move(values), std::move(decode), none);
  if (none.mode == NoSelection::KeepBase) f.none = Keeps(mask);
  f.decodeDefault = noMatch;
  return f;
}

// A radio over one bit: index i writes values[i].
inline Field BitRadio(int id, int word, int bit, std::uint32_t first, std::uint32_t second, NoSelection none = {}) {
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
  WarningRule r;
  r.when = [word, mask, value](const Words& w) {
    return static_cast<std::size_t>(word) < w.size() && (w[static_cast<std::size_t>(word)] & mask) == value;
  };
  r.textId = id;
  r.fallback = symbol;
  r.indent = indent;
  return r;
}

inline std::vector<WarningRule> LockWarning() { return {SecurityLockOffRule()}; }
inline WarningRule SecurityLockOffWarning() { return SecurityLockOffRule(); }

// The data-flash block of a dialog, as the tables say it.
struct DialogDataFlash {
  enum class Place {
    Keep,       // the base is shown as stored; out of range the size is 0
    Recompute,  // with the data flash on the base is moved to limit - size; out of range one page
    Clamp,      // with the data flash on a base outside [page, flash) becomes the last page,
                // then is kept to what the stored field can hold (`fieldMask`)
  };
  enum class Fixed {
    None,
    Size,         // flag set: the size shows `fixedSize`, base edit and spin disabled
    Locked,       // flag set: as Size, and the "Data Flash" box is disabled and clear
    VariableBit,  // CONFIG0 bit 2 set (no "Data Flash Variable Size"): as Size, and the base is not stored
  };
  std::uint64_t flash = 0;
  std::uint64_t extra = 0;  // added to the limit when `extraBit` of CONFIG0 equals `extraWhen`
  int extraBit = -1;        // -1: `extra` is always added
  int extraWhen = 0;
  std::uint64_t page = 512;
  std::uint32_t baseMask = 0xFFFFF;
  Place place = Place::Keep;
  std::uint64_t fieldMask = 0xFFFFFFFFu;  // Clamp: the bits the stored base field holds
  Fixed fixed = Fixed::None;
  bool fixedFlag = false;
  std::uint64_t fixedSize = 0;
  bool editAlwaysEnabled = false;
};

inline DialogDataFlash DataFlash(std::uint64_t flash, std::uint64_t page, DialogDataFlash::Place place) {
  DialogDataFlash df;
  df.flash = flash;
  df.page = page;
  df.place = place;
  return df;
}

inline DataFlashForm FormOf(const DialogDataFlash& df) {
  DataFlashForm f;
  f.kind = DataFlashForm::Kind::Text;
  f.baseMask = df.baseMask;
  f.limit = [extra = df.extra, bit = df.extraBit, when = df.extraWhen](const Words& w, const RegionSizes& s) {
    const std::uint32_t c0 = w.empty() ? 0xFFFFFFFFu : w[0];
    return (bit < 0 || static_cast<int>((c0 >> bit) & 1u) == when) ? s.flashSize + extra : s.flashSize;
  };
  f.onePageWhenOutside = df.place == DialogDataFlash::Place::Recompute;
  f.recomputeBase = df.place == DialogDataFlash::Place::Recompute;
  if (df.place == DialogDataFlash::Place::Clamp)
    // A base above what the stored field holds stays at its highest page
    // instead of wrapping to a lower address.
    f.place = [mask = df.fieldMask](std::uint32_t base, const RegionSizes& s) {
      std::uint64_t b = base;
      if (b < s.pageSize || b >= s.flashSize) b = s.flashSize >= s.pageSize ? s.flashSize - s.pageSize : 0;
      return static_cast<std::uint32_t>(SaturateToField(b, mask));
    };
  f.editAlwaysEnabled = df.editAlwaysEnabled;
  const std::uint64_t size = df.fixedSize;
  switch (df.fixed) {
    case DialogDataFlash::Fixed::None:
      break;
    case DialogDataFlash::Fixed::Size:
    case DialogDataFlash::Fixed::Locked:
      if (df.fixedFlag)
        f.fixedSize = [size](const Words&, const RegionSizes&) { return std::optional<std::uint64_t>(size); };
      break;
    case DialogDataFlash::Fixed::VariableBit:
      f.fixedSize = [size](const Words& w, const RegionSizes&) {
        return (!w.empty() && (w[0] & 4u)) ? std::optional<std::uint64_t>(size) : std::nullopt;
      };
      break;
  }
  return f;
}

// A read-only word display; a table lists them among its fields and Table()
// moves them to the table's word displays.
inline constexpr int kWordTextMark = -1;
inline Field WordText(int id, int word, int = 8) {
  Field f;
  f.id = id;
  f.word = word;
  f.kind = FieldKind::Custom;
  f.controls = {kWordTextMark};
  return f;
}

// A dialog of the usual shape: its fields, then the data-flash controls when
// it has a data flash. 3092 is the watchdog pair when the field is one.
inline ConfigDialogTable Table(const char* name, int templateId, std::vector<WordRule> words, std::vector<Field> fields,
                               std::vector<RadioGroup> radios, std::optional<DialogDataFlash> df,
                               std::vector<WarningRule> warning) {
  ConfigDialogTable t;
  std::vector<Field> kept;
  for (Field& f : fields) {
    if (f.controls == std::vector<int>{kWordTextMark}) {
      if (t.wordTexts.size() <= static_cast<std::size_t>(f.word))
        t.wordTexts.resize(static_cast<std::size_t>(f.word) + 1, 0);
      t.wordTexts[static_cast<std::size_t>(f.word)] = f.id;
    } else {
      kept.push_back(std::move(f));
    }
  }
  if (df) {
    t.dataFlash = FormOf(*df);
    t.sizes = {df->flash, df->page, 0};
    const bool locked = df->fixed == DialogDataFlash::Fixed::Locked && df->fixedFlag;
    Add(kept, DataFlashFields(t.dataFlash, t.sizes, df->fixed == DialogDataFlash::Fixed::VariableBit, locked));
    if (t.wordTexts.size() < 2) t.wordTexts.resize(2, 0);
    if (t.wordTexts[1] == 0) t.wordTexts[1] = 1639;
  }
  t.name = name;
  t.templateId = templateId;
  t.codec = WordCodec(std::move(words), std::move(kept));
  const int pair = t.codec.FieldOf(kIdWatchdog);
  t.watchdogPair = pair >= 0 && t.codec.Fields()[static_cast<std::size_t>(pair)].kind == FieldKind::Custom;
  t.radios = std::move(radios);
  t.warning = std::move(warning);
  return t;
}

inline LayoutStep DisableStep(std::vector<int> ids) {
  LayoutStep s;
  s.op = LayoutStep::Op::Disable;
  s.ids = std::move(ids);
  return s;
}

}  // namespace quillon::settings::rows
