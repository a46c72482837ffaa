#pragma once
// The configuration-word codec: a page or dialog that edits CONFIG words is a
// table of fields over N words, each word with a policy that says what the
// bits no field owns become. Decode turns words into control values; Encode
// turns control values (and the id of the control that changed) back into
// words. Every editor runs the same round trip over its own table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::settings {

using Words = std::vector<std::uint32_t>;

// What a word starts from when the controls are encoded.
enum class WordPolicy {
  Rebuild,      // from `start` (normally all ones): unowned bits become start's
  Keep,         // from the caller's word: unowned bits keep the caller's value
  Passthrough,  // the caller's word, untouched by any field
  Constant,     // always `start`, whatever the fields say
  Derived,      // computed from the other words after every field is encoded
};

struct WordRule {
  WordPolicy policy = WordPolicy::Keep;
  std::uint32_t start = 0xFFFFFFFFu;  // Rebuild / Constant value
  std::uint32_t forceSet = 0;         // applied after the fields
  std::uint32_t forceClear = 0;
  std::function<std::uint32_t(const Words&)> derive;  // Derived
};

// The rules by name, for tables.
inline WordRule RebuildWord(std::uint32_t start = 0xFFFFFFFFu, std::uint32_t forceSet = 0,
                            std::uint32_t forceClear = 0) {
  return WordRule{WordPolicy::Rebuild, start, forceSet, forceClear, {}};
}
inline WordRule KeepWord(std::uint32_t forceSet = 0, std::uint32_t forceClear = 0) {
  return WordRule{WordPolicy::Keep, 0xFFFFFFFFu, forceSet, forceClear, {}};
}
inline WordRule PassthroughWord() { return WordRule{WordPolicy::Passthrough, 0xFFFFFFFFu, 0, 0, {}}; }
inline WordRule ConstantWord(std::uint32_t value) { return WordRule{WordPolicy::Constant, value, 0, 0, {}}; }
inline WordRule DerivedWord(std::function<std::uint32_t(const Words&)> derive) {
  return WordRule{WordPolicy::Derived, 0xFFFFFFFFu, 0, 0, std::move(derive)};
}

// The value a control holds. Flags hold 0/1, radio groups and combos the
// selected index (-1: none), bitmaps one bit per region, text fields a text.
struct FieldValue {
  std::int64_t value = -1;
  std::string text;
  bool enabled = true;
};
using ControlState = std::vector<FieldValue>;

enum class FieldKind {
  Flag,        // one bit; `checkedWhen` is the bit value a ticked box stands for
  Enum,        // field over `mask` (contiguous or scattered) with value maps
  LinearEnum,  // field value = offset + step * index
  Number,      // text field over `mask`: parse, align, clamp, sentinel
  Bitmap,      // one bit per region; `checkedWhen` as for Flag; `mask` = regions offered
  WholeWord,   // the whole word as 8 hexadecimal digits
  Custom,      // decode/encode functions (state-dependent fields, check pairs)
};

// A radio group or combo with no button selected.
struct NoSelection {
  enum Mode {
    KeepBase,    // the field's bits stay as the word's start has them
    KeepCaller,  // bits in `callerBits` from the caller's word, the rest from `raw`
    Write,       // field value `raw`
    AsIndex,     // behave as if index `index` were selected
  };
  Mode mode = KeepBase;
  std::uint32_t raw = 0;
  std::uint32_t callerBits = 0;
  int index = 0;
};

struct NumberRule {
  int radix = 16;
  std::uint64_t page = 0;  // align down to it (0: no aligning)
  std::uint64_t lo = 0;    // clamp after aligning
  std::uint64_t hi = 0xFFFFFFFFull;
  std::optional<std::uint32_t> sentinel;  // this parsed value is stored as is
  std::uint32_t showMask = 0xFFFFFFFFu;   // the bits the text shows
  int digits = 0;                         // hexadecimal text padded with zeros to this width
};

// Writes `write` into the field when the gate field holds `whenValue` (the
// data-flash base becomes all ones when the data flash is off).
struct Gate {
  int field = -1;
  std::int64_t whenValue = 0;
  std::uint32_t write = 0xFFFFFFFFu;
};

struct Field;
using CustomDecode = std::function<FieldValue(const Words& words, const FieldValue& previous)>;
using CustomEncode = std::function<void(const FieldValue& v, Words& words, const Words& caller, int changedId)>;

struct Field {
  int id = 0;  // the control id the field belongs to
  FieldKind kind = FieldKind::Flag;
  int word = 0;
  std::uint32_t mask = 0;  // the bits the field owns in `word`
  int checkedWhen = 0;     // Flag and Bitmap polarity
  // Enum: decode entries are tried in order (first match wins); a value that
  // matches none gives `decodeDefault`, or keeps the previous index when it
  // is kKeepIndex. encodeValues[i] is the field value of index i.
  std::vector<std::pair<std::uint32_t, int>> decodeMap;
  int decodeDefault = 0;
  std::vector<std::uint32_t> encodeValues;
  // Enum: the bits decoding looks at when they differ from `mask` (a byte
  // code told apart by its high nibble); 0: `mask`.
  std::uint32_t decodeMask = 0;
  // LinearEnum: value = offset + step * index for index 0 .. count-1.
  std::int64_t offset = 0;
  std::int64_t step = 1;
  int count = 0;
  NoSelection none;
  NumberRule number;
  std::optional<Gate> gate;
  CustomDecode customDecode;
  CustomEncode customEncode;
  // Bits of other words a Custom field writes (the lock byte of the
  // security-lock toggle, the base word of the data-flash region).
  std::vector<std::pair<int, std::uint32_t>> alsoOwns;
  // Control enabled exactly when this holds for the decoded words.
  std::function<bool(const Words&)> enabledWhen;

  // How a window shows the field. Auto: by kind (Flag a check box at `id`;
  // Enum and LinearEnum a radio group starting at `id`, or a combo box when
  // `id` is one; Number and WholeWord an edit at `id`; Bitmap one check box
  // per bit of `mask`, low bit first, in `controls`).
  enum class Display {
    Auto,
    Check,         // value 0/1 in the check box `id`
    Choice,        // value = index of the radio group (or combo) at `id`
    Text,          // text in the edit `id`
    CheckBits,     // value bit k = check box controls[k]
    CheckAndText,  // value = check box `id`, text = edit controls[0]
    ChoicePair,    // two radio groups at `id` and controls[0]: value = a | b << 8, 0xFF for none
  };
  Display display = Display::Auto;
  std::vector<int> controls;

  static constexpr int kKeepIndex = -2;
};

// Bits of `word` under `mask`, gathered to the low end in their order.
std::uint32_t Extract(std::uint32_t word, std::uint32_t mask);
// `value`'s low bits spread into the positions of `mask`.
std::uint32_t Deposit(std::uint32_t value, std::uint32_t mask);

class WordCodec {
 public:
  WordCodec(std::vector<WordRule> words, std::vector<Field> fields);

  std::size_t WordCount() const { return words_.size(); }
  const std::vector<Field>& Fields() const { return fields_; }
  const std::vector<WordRule>& Rules() const { return words_; }
  // Index of the field of control id, -1 when none.
  int FieldOf(int id) const;

  // previous: the control values before (for "no match keeps the index"); may be empty.
  ControlState Decode(const Words& words, const ControlState& previous = {}) const;
  Words Encode(const ControlState& state, const Words& caller, int changedId = 0) const;
  // A click: encode the controls, then show what the words really encode.
  Words Click(ControlState& state, const Words& caller, int changedId = 0) const;
  // The bits any field owns in each word (a Custom field declares its `mask`).
  Words OwnedBits() const;

 private:
  std::vector<WordRule> words_;
  std::vector<Field> fields_;
};

}  // namespace quillon::settings
