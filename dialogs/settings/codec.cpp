#include "dialogs/settings/codec.hpp"

#include <cstdio>
#include <stdexcept>

#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

std::uint32_t Extract(std::uint32_t word, std::uint32_t mask) {
  std::uint32_t out = 0;
  std::uint32_t bit = 1;
  for (std::uint32_t m = mask; m != 0; m &= m - 1) {
    const std::uint32_t low = m & (~m + 1);
    if (word & low) out |= bit;
    bit <<= 1;
  }
  return out;
}

std::uint32_t Deposit(std::uint32_t value, std::uint32_t mask) {
  std::uint32_t out = 0;
  std::uint32_t bit = 1;
  for (std::uint32_t m = mask; m != 0; m &= m - 1) {
    const std::uint32_t low = m & (~m + 1);
    if (value & bit) out |= low;
    bit <<= 1;
  }
  return out;
}

namespace {

std::uint32_t ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(v);
}

void Put(std::uint32_t& word, std::uint32_t mask, std::uint32_t bits) { word = (word & ~mask) | (bits & mask); }

bool Writable(WordPolicy p) { return p == WordPolicy::Rebuild || p == WordPolicy::Keep; }

std::int64_t EnumLimit(const Field& f) {
  return f.kind == FieldKind::Enum ? static_cast<std::int64_t>(f.encodeValues.size()) : f.count;
}

std::uint32_t EnumValue(const Field& f, std::int64_t index) {
  if (f.kind == FieldKind::Enum) return f.encodeValues[static_cast<std::size_t>(index)];
  return static_cast<std::uint32_t>(f.offset + f.step * index);
}

void EncodeChoice(const Field& f, std::int64_t index, std::uint32_t& word, std::uint32_t caller) {
  if (index < 0 || index >= EnumLimit(f)) {
    switch (f.none.mode) {
      case NoSelection::KeepBase:
        return;
      case NoSelection::KeepCaller:
        Put(word, f.mask, (caller & f.none.callerBits) | (f.none.raw & ~f.none.callerBits));
        return;
      case NoSelection::Write:
        Put(word, f.mask, Deposit(f.none.raw, f.mask));
        return;
      case NoSelection::AsIndex:
        index = f.none.index;
        if (index < 0 || index >= EnumLimit(f)) return;
        break;
    }
  }
  Put(word, f.mask, Deposit(EnumValue(f, index), f.mask));
}

int DecodeChoice(const Field& f, std::uint32_t word, const FieldValue* previous) {
  const std::uint32_t v = Extract(word, f.decodeMask ? f.decodeMask : f.mask);
  if (f.kind == FieldKind::Enum) {
    for (const auto& [value, index] : f.decodeMap)
      if (value == v) return index;
  } else if (f.step != 0) {
    const std::int64_t d = static_cast<std::int64_t>(v) - f.offset;
    if (d % f.step == 0 && d / f.step >= 0 && d / f.step < f.count) return static_cast<int>(d / f.step);
  }
  if (f.decodeDefault == Field::kKeepIndex) return previous ? static_cast<int>(previous->value) : -1;
  return f.decodeDefault;
}

}  // namespace

WordCodec::WordCodec(std::vector<WordRule> words, std::vector<Field> fields)
    : words_(std::move(words)), fields_(std::move(fields)) {
  for (const Field& f : fields_) {
    if (f.word < 0 || static_cast<std::size_t>(f.word) >= words_.size())
      throw std::invalid_argument("configuration field outside the words");
    if (f.kind == FieldKind::Custom && (!f.customDecode || !f.customEncode))
      throw std::invalid_argument("custom configuration field without its functions");
    for (const auto& extra : f.alsoOwns)
      if (extra.first < 0 || static_cast<std::size_t>(extra.first) >= words_.size())
        throw std::invalid_argument("configuration field outside the words");
    if (f.gate && (f.gate->field < 0 || static_cast<std::size_t>(f.gate->field) >= fields_.size()))
      throw std::invalid_argument("configuration field gated by a missing field");
  }
  for (const WordRule& w : words_)
    if (w.policy == WordPolicy::Derived && !w.derive)
      throw std::invalid_argument("derived configuration word without its rule");
}

int WordCodec::FieldOf(int id) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].id == id) return static_cast<int>(i);
  return -1;
}

ControlState WordCodec::Decode(const Words& input, const ControlState& previous) const {
  Words words = input;
  words.resize(words_.size(), 0xFFFFFFFFu);
  ControlState state(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    const std::uint32_t w = words[static_cast<std::size_t>(f.word)];
    const FieldValue* prev = i < previous.size() ? &previous[i] : nullptr;
    FieldValue& out = state[i];
    switch (f.kind) {
      case FieldKind::Flag:
        out.value = (((w & f.mask) != 0) == (f.checkedWhen != 0)) ? 1 : 0;
        break;
      case FieldKind::Enum:
      case FieldKind::LinearEnum:
        out.value = DecodeChoice(f, w, prev);
        break;
      case FieldKind::Number:
        out.value = w & f.mask & f.number.showMask;
        out.text = f.number.radix == 10 ? std::to_string(out.value) : FormatHex(static_cast<std::uint32_t>(out.value));
        if (f.number.radix != 10 && out.text.size() < static_cast<std::size_t>(f.number.digits))
          out.text.insert(0, static_cast<std::size_t>(f.number.digits) - out.text.size(), '0');
        break;
      case FieldKind::Bitmap:
        out.value = (f.checkedWhen ? w : ~w) & f.mask;
        break;
      case FieldKind::WholeWord: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", w);
        out.value = w;
        out.text = buf;
        break;
      }
      case FieldKind::Custom:
        out = f.customDecode(words, prev ? *prev : FieldValue{});
        break;
    }
    if (f.enabledWhen) out.enabled = f.enabledWhen(words);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const auto& gate = fields_[i].gate;
    if (gate && state[static_cast<std::size_t>(gate->field)].value == gate->whenValue) state[i].enabled = false;
  }
  return state;
}

Words WordCodec::Encode(const ControlState& state, const Words& input, int changedId) const {
  Words caller = input;
  caller.resize(words_.size(), 0xFFFFFFFFu);
  Words words(words_.size());
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const WordRule& s = words_[i];
    words[i] = (s.policy == WordPolicy::Rebuild || s.policy == WordPolicy::Constant) ? s.start : caller[i];
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    const auto wi = static_cast<std::size_t>(f.word);
    if (!Writable(words_[wi].policy)) continue;
    const FieldValue v = i < state.size() ? state[i] : FieldValue{};
    std::uint32_t& w = words[wi];
    if (f.gate && static_cast<std::size_t>(f.gate->field) < state.size() &&
        state[static_cast<std::size_t>(f.gate->field)].value == f.gate->whenValue) {
      Put(w, f.mask, f.gate->write);
      continue;
    }
    switch (f.kind) {
      case FieldKind::Flag: {
        const bool checked = v.value == 1;
        Put(w, f.mask, (checked == (f.checkedWhen != 0)) ? f.mask : 0);
        break;
      }
      case FieldKind::Enum:
      case FieldKind::LinearEnum:
        EncodeChoice(f, v.value, w, caller[wi]);
        break;
      case FieldKind::Number: {
        const std::uint32_t parsed = f.number.radix == 10 ? ParseDecimal(v.text) : ParseHex(v.text);
        if (f.number.sentinel && parsed == *f.number.sentinel) {
          Put(w, f.mask, parsed);
          break;
        }
        const std::uint64_t aligned = AlignDown(parsed, f.number.page);
        Put(w, f.mask, static_cast<std::uint32_t>(Clamp(aligned, f.number.lo, f.number.hi)));
        break;
      }
      case FieldKind::Bitmap: {
        const auto checked = static_cast<std::uint32_t>(v.value < 0 ? 0 : v.value) & f.mask;
        Put(w, f.mask, f.checkedWhen ? checked : ~checked);
        break;
      }
      case FieldKind::WholeWord:
        w = ParseHex(v.text);
        break;
      case FieldKind::Custom:
        f.customEncode(v, words, caller, changedId);
        break;
    }
  }
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const WordRule& s = words_[i];
    if (Writable(s.policy)) words[i] = (words[i] | s.forceSet) & ~s.forceClear;
    if (s.policy == WordPolicy::Constant) words[i] = s.start;
  }
  for (std::size_t i = 0; i < words_.size(); ++i)
    if (words_[i].policy == WordPolicy::Derived) words[i] = words_[i].derive(words);
  return words;
}

Words WordCodec::Click(ControlState& state, const Words& caller, int changedId) const {
  Words words = Encode(state, caller, changedId);
  state = Decode(words, state);
  return words;
}

Words WordCodec::OwnedBits() const {
  Words owned(words_.size(), 0);
  for (const Field& f : fields_) {
    owned[static_cast<std::size_t>(f.word)] |= f.kind == FieldKind::WholeWord ? 0xFFFFFFFFu : f.mask;
    for (const auto& [word, bits] : f.alsoOwns) owned[static_cast<std::size_t>(word)] |= bits;
  }
  return owned;
}

}  // namespace quillon::settings
