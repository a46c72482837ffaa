#include "dialogs/settings/config_dialog.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "dialogs/settings/config_tables.hpp"
#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/region_math.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::settings {

std::vector<Field> DataFlashFields(const DataFlashForm& form, const RegionSizes& sizes, bool offWhenFixed,
                                   bool locked) {
  Field check = FlagField(kIdDataFlashEnable, form.enableWord, 0);
  if (locked) {
    // A part whose data flash is fixed: the box is disabled and clear, so
    // the next encoding writes bit 0 = 1.
    check = CustomField(
        kIdDataFlashEnable, form.enableWord, 1u,
        [](const Words&, const FieldValue&) {
          FieldValue v;
          v.value = 0;
          return v;
        },
        [word = form.enableWord](const FieldValue&, Words& words, const Words&, int) {
          words[static_cast<std::size_t>(word)] |= 1u;
        });
    check.display = Field::Display::Check;
    check.enabledWhen = [](const Words&) { return false; };
  }
  Field base = CustomField(
      kIdDataFlashBase, form.baseWord, 0xFFFFFFFFu,
      [form, sizes](const Words& w, const FieldValue&) {
        const DataFlashShown shown = ShowDataFlashForm(form, w, sizes);
        FieldValue v;
        v.value = shown.base;
        v.text = shown.baseText;
        v.enabled = shown.baseEnabled;
        return v;
      },
      // Runs after "Data Flash" wrote its bit (the field comes after it).
      [form, sizes, offWhenFixed](const FieldValue& v, Words& words, const Words&, int) {
        const bool fixed = offWhenFixed && form.fixedSize && form.fixedSize(words, sizes);
        const bool off = (words[static_cast<std::size_t>(form.enableWord)] & 1u) != 0 || fixed;
        words[static_cast<std::size_t>(form.baseWord)] = off ? 0xFFFFFFFFu : ParseHex(v.text);
      });
  base.display = Field::Display::Text;
  return {check, base};
}

namespace {
const std::vector<ConfigDialogEntry>& Entries() {
  static const std::vector<ConfigDialogEntry> entries = [] {
    std::vector<ConfigDialogEntry> e;
    AddConfigTablesA(e);
    AddConfigTablesB(e);
    return e;
  }();
  return entries;
}
}  // namespace

ConfigDialogTable MakeConfigDialog(std::string_view name, const ConfigDialogArgs& args) {
  for (const ConfigDialogEntry& e : Entries())
    if (name == e.name) return e.make(args);
  throw std::invalid_argument("no configuration dialog " + std::string(name));
}

std::vector<std::string> ConfigDialogNames() {
  std::vector<std::string> out;
  for (const ConfigDialogEntry& e : Entries()) out.emplace_back(e.name);
  return out;
}

std::string GetConfigWarning(std::string_view name, const Words& words) {
  // Builders of classes that are not opened on their own: the Klozar family
  // has no dialog, Wyxlan and Hizvar are the bases of their trees.
  if (name == "Klozar" || name == "Wyxlan" || name == "Hizvar")
    return BuildConfigWarning({SecurityLockOffRule()}, words);
  return BuildConfigWarning(MakeConfigDialog(name).warning, words);
}

int ConfigFieldOf(const ConfigDialogTable& table, int id) {
  int f = table.codec.FieldOf(id);
  if (f < 0)
    for (const RadioGroup& g : table.radios)
      for (int b : g.buttons)
        if (b == id) f = table.codec.FieldOf(g.field);
  if (f < 0 && table.watchdogPair && id == kIdWatchdogPowerDown) f = table.codec.FieldOf(kIdWatchdog);
  return f;
}

bool ConfigControlEnabled(const ConfigDialogTable& table, int id, const Words& words, const ControlState& state) {
  for (const ButtonEnable& b : table.buttons)
    if (b.control == id && !b.when(words)) return false;
  const int f = ConfigFieldOf(table, id);
  if (f < 0 || static_cast<std::size_t>(f) >= state.size()) return true;
  const Field& field = table.codec.Fields()[static_cast<std::size_t>(f)];
  // As the frame: only fields with an enabling rule change their controls.
  return (field.enabledWhen || field.gate) ? state[static_cast<std::size_t>(f)].enabled : true;
}

// ---- the session ----

ConfigSession::ConfigSession(ConfigDialogTable table, Words callerWords)
    : table_(std::move(table)), words_(std::move(callerWords)) {
  const std::uint32_t erased = table_.wordDigits == 2 ? 0xFFu : 0xFFFFFFFFu;
  words_.resize(table_.codec.WordCount(), erased);
  for (const auto& [word, bits] : table_.openSetBits) words_[static_cast<std::size_t>(word)] |= bits;
  for (const auto& [word, value] : table_.openWords) words_[static_cast<std::size_t>(word)] = value;
  state_ = table_.codec.Decode(words_);
  Show();
}

int ConfigSession::FieldIndex(int id) const { return ConfigFieldOf(table_, id); }

FieldValue& ConfigSession::Mutable(int id) {
  const int f = FieldIndex(id);
  if (f < 0) throw std::invalid_argument("no configuration field for control " + std::to_string(id));
  return state_[static_cast<std::size_t>(f)];
}

const FieldValue& ConfigSession::Control(int id) const { return const_cast<ConfigSession*>(this)->Mutable(id); }

std::int64_t ConfigSession::Value(int id) const {
  const std::int64_t v = Control(id).value;
  if (table_.watchdogPair && (id == kIdWatchdog || id == kIdWatchdogPowerDown))
    return (v >> (id == kIdWatchdog ? 0 : 1)) & 1;
  return v;
}

std::string ConfigSession::Text(int id) const {
  const auto it = texts_.find(id);
  if (it != texts_.end()) return it->second;
  return Control(id).text;
}

bool ConfigSession::Enabled(int id) const {
  for (const ButtonEnable& b : table_.buttons)
    if (b.control == id && !b.when(words_)) return false;
  const auto it = enabled_.find(id);
  if (it != enabled_.end()) return it->second;
  return ConfigControlEnabled(table_, id, words_, state_);
}

// What the window shows besides the fields: the word displays and the
// data-flash size, spin and base enabling.
void ConfigSession::Show() {
  texts_.clear();
  enabled_.clear();
  for (std::size_t i = 0; i < table_.wordTexts.size() && i < words_.size(); ++i) {
    if (table_.wordTexts[i] == 0) continue;
    texts_[table_.wordTexts[i]] = FormatWordDigits(words_[i], table_.wordDigits);
  }
  const DataFlashForm& df = table_.dataFlash;
  if (df.kind != DataFlashForm::Kind::Text) return;
  const DataFlashShown shown = ShowDataFlashForm(df, words_, table_.sizes);
  texts_[kIdDataFlashSize] = shown.sizeText;
  enabled_[kIdDataFlashBase] = shown.baseEnabled;
  enabled_[kIdDataFlashSpin] = shown.spinEnabled;
  const auto baseWord = static_cast<std::size_t>(df.baseWord);
  if (shown.moved && baseWord < table_.wordTexts.size() && table_.wordTexts[baseWord] != 0)
    texts_[table_.wordTexts[baseWord]] = FormatWord(shown.base);
}

void ConfigSession::RoundTrip(int changedId) {
  words_ = table_.codec.Encode(state_, words_, changedId);
  state_ = table_.codec.Decode(words_, state_);
  Show();
}

void ConfigSession::Click(int id, std::int64_t value) {
  if (table_.watchdogPair && (id == kIdWatchdog || id == kIdWatchdogPowerDown)) {
    FieldValue& pair = Mutable(kIdWatchdog);
    const std::int64_t bit = id == kIdWatchdog ? 1 : 2;
    const std::int64_t now = pair.value < 0 ? 0 : pair.value;
    pair.value = value ? (now | bit) : (now & ~bit);
    RoundTrip(id);
    return;
  }
  Mutable(id).value = value;
  RoundTrip(id);
}

void ConfigSession::ClickButton(int buttonId) {
  for (const RadioGroup& g : table_.radios)
    for (std::size_t i = 0; i < g.buttons.size(); ++i)
      if (g.buttons[i] == buttonId) {
        Click(g.field, static_cast<std::int64_t>(i));
        return;
      }
  throw std::invalid_argument("no radio button " + std::to_string(buttonId));
}

void ConfigSession::Type(int id, std::string text) { Mutable(id).text = std::move(text); }

// The base edit's handlers (delta 0: leaving the edit), as the frame's.
void ConfigSession::MoveBase(int delta) {
  const DataFlashForm& df = table_.dataFlash;
  if (df.kind == DataFlashForm::Kind::Count) {
    words_[static_cast<std::size_t>(df.baseWord)] = StepPageCount(Control(kIdDataFlashBase).text, delta, table_.sizes);
    state_ = table_.codec.Decode(words_, state_);
    Show();
    return;
  }
  if (table_.sizes.pageSize == 0 || FieldIndex(kIdDataFlashBase) < 0 || FieldIndex(kIdDataFlashEnable) < 0 ||
      Control(kIdDataFlashEnable).value != 1)
    return;
  const auto limit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(df.limit ? df.limit(words_, table_.sizes) : table_.sizes.flashSize, 0xFFFFFFFFu));
  const auto page = static_cast<std::uint32_t>(table_.sizes.pageSize);
  const std::string text = Control(kIdDataFlashBase).text;
  const DataFlashView view =
      delta == 0 ? ApplyDataFlashBase(text, limit, page) : StepDataFlashBase(text, delta, limit, page);
  Mutable(kIdDataFlashBase).text = view.baseText;
  texts_[kIdDataFlashSize] = view.sizeText;
  const auto baseWord = static_cast<std::size_t>(df.baseWord);
  if (baseWord < table_.wordTexts.size() && table_.wordTexts[baseWord] != 0)
    texts_[table_.wordTexts[baseWord]] = view.wordText;
}

void ConfigSession::LeaveBase() { MoveBase(0); }
void ConfigSession::StepBase(int delta) { MoveBase(delta); }

Words ConfigSession::Ok() {
  if (table_.okLeavesBase) LeaveBase();
  words_ = table_.codec.Encode(state_, words_, 0);
  return words_;
}

}  // namespace quillon::settings
