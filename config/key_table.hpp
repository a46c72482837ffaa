#pragma once
// The one table of configuration keys. Each row names a key, the member of
// CAppConfig_All it fills, how it is written, how it is read, the versions that
// hold it, its path kind and its secret group. Write, ReadKeys and the
// migration of older files all walk this table; a new section is new rows in
// config/sections/, plus a case in the few special rules below if it needs one.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "config/lua_readers.hpp"

class CAppConfig_All;

namespace quillon::config {

// Member types the rows use.
using Word = std::uint32_t;
using SInt = std::int32_t;
using Bool = bool;
using Text = std::string;
using Byte = std::uint8_t;
using Hist2 = ConfigHistory<2>;
using Hist4 = ConfigHistory<4>;
using Hist5 = ConfigHistory<5>;
using Hist6 = ConfigHistory<6>;
using Hist11 = ConfigHistory<11>;

using Member =
    std::variant<std::monostate, Word CAppConfig_All::*, SInt CAppConfig_All::*, Bool CAppConfig_All::*,
                 Text CAppConfig_All::*, Byte CAppConfig_All::*, Hist2 CAppConfig_All::*, Hist4 CAppConfig_All::*,
                 Hist5 CAppConfig_All::*, Hist6 CAppConfig_All::*, Hist11 CAppConfig_All::*>;

enum class RowKind { Section, Break, Comment, Key, Alias, ReadOnly, Special };

// Written form of a value.
enum class Fmt {
  Layout,
  Hex8,        // "0x%08x"
  Hex,         // "0x%x"
  Hex4,        // "0x%04x"
  Hex2,        // "0x%02x"
  Dec,         // "%d"
  BoolWord,    // true / false
  PlainText,   // quoted text, held as read
  ChunkPath,   // quoted text, relative to the chunk file's folder
  ProgPath,    // quoted text, relative to the executable's folder
  HistSpaced,  // "\t{ 0x%08x, 0x%08x },"
  HistTight,   // "\t{ 0x%08x, 0x%08x},"
};

// How a value is read.
enum class Rule {
  NotRead,
  Req,                     // required; std::invalid_argument(key) otherwise
  OptEmpty,                // optional text, default empty
  OptTrue,                 // optional bool, default true
  OptFalse,                // optional bool, default false
  OptZero,                 // optional number, default 0
  OptAllOnes,              // optional number, default 0xFFFFFFFF
  Keep,                    // optional text without default: the held value stays
  PartialEraseDefault,     // partial erase: default true without offline mode, else the shared value
  PartialEraseNegated,     // as PartialEraseDefault, but the negated shared value with offline mode
  PartialEraseOffDefault,  // as PartialEraseDefault, but false without offline mode
  ReqZeroOrOne,            // required number; only 0 and 1 are taken
  ReqVoltage,              // required target voltage in mV; one the adapter supplies, else the file is refused
};

// What a member holds before any file is read: a target voltage the adapter
// supplies (3.3 V), so that settings made from nothing read back; any other
// member its type's zero.
template <class T>
T InitialValue(Rule rule) {
  if constexpr (std::is_same_v<T, std::int32_t>) {
    if (rule == Rule::ReqVoltage) return 3300;
  }
  (void)rule;
  return T{};
}

// Rows whose value is not one plain member.
enum class Special {
  NotSpecial,
  ExtFiles,       // the four Klozar channel files
  ExtFileOffset,  // the five Klozar channel tables ...
  ExtWriteOffset,
  ExtWriteLength,
  ExtReadOffset,
  ExtReadLength,
  Rc4Record,  // the image-key record's two keys
};

// A gate admits versions v with lo < v <= hi.
struct Gate {
  std::int64_t lo;
  std::int64_t hi;
  bool Admits(unsigned version) const { return version > lo && version <= hi; }
};
inline constexpr Gate kAlways{-1, INT64_MAX};
constexpr Gate Above(std::int64_t t) { return Gate{t, INT64_MAX}; }
constexpr Gate Range(std::int64_t first, std::int64_t last) { return Gate{first - 1, last}; }

// Secret groups decide whether a row is written with its value or with a fixed
// replacement (SecretSpec::omitValue; texts become empty). Some groups depend
// on a flag member of the settings object (SecretSpec::flag).
enum class SecretGroup {
  None,                // always written as held
  Plain,               // replaced when secrets are omitted
  KeptWhenFlagged,     // as Plain, but kept when the flag is set
  RecordedBlock,       // written as held only when secrets are kept and the flag is set
  FlagOnly,            // written as held only when the flag is set, whatever the omit request
  Never,               // always the replacement: the value is never stored
  PexlorWriteFlag,     // the flash-option write flag word, kept when it enables a write
  PexlorFirstOptions,  // the first four code-flash option words, kept when their write is enabled
};
struct SecretSpec {
  SecretGroup group;
  std::uint32_t omitValue;  // numbers and bools; texts become empty
  Bool CAppConfig_All::*flag = nullptr;
};
inline constexpr SecretSpec kPublic{SecretGroup::None, 0};
inline constexpr SecretSpec kPassword{SecretGroup::Plain, 0};
inline constexpr SecretSpec kKeyWord{SecretGroup::Plain, 0xFFFFFFFFu};
inline constexpr SecretSpec kCipherKey{SecretGroup::Plain, 0};
inline constexpr SecretSpec kImageKey{SecretGroup::Plain, 0};
inline constexpr SecretSpec kKeyCode{SecretGroup::Plain, 0};
inline constexpr SecretSpec kScrambleKey{SecretGroup::Plain, 0};
inline constexpr SecretSpec kOtfc{SecretGroup::Plain, 0};
inline constexpr SecretSpec kNeverStored{SecretGroup::Never, 0};
inline constexpr SecretSpec kPexlorWriteFlag{SecretGroup::PexlorWriteFlag, 0};
inline constexpr SecretSpec kPexlorOption{SecretGroup::PexlorFirstOptions, 0xFFFFFFFFu};
constexpr SecretSpec KeptWhen(Bool CAppConfig_All::*flag, std::uint32_t omitValue) {
  return SecretSpec{SecretGroup::KeptWhenFlagged, omitValue, flag};
}
constexpr SecretSpec RecordedWhen(Bool CAppConfig_All::*flag, std::uint32_t omitValue) {
  return SecretSpec{SecretGroup::RecordedBlock, omitValue, flag};
}
constexpr SecretSpec StoredWhen(Bool CAppConfig_All::*flag, std::uint32_t omitValue) {
  return SecretSpec{SecretGroup::FlagOnly, omitValue, flag};
}

struct KeyRow {
  RowKind kind = RowKind::Break;
  const char* name = nullptr;  // key, or the title of a section / comment text
  Member member;
  Fmt fmt = Fmt::Layout;
  Rule rule = Rule::NotRead;
  Gate gate = kAlways;
  SecretSpec secret = kPublic;
  Bool CAppConfig_All::*modeMember = nullptr;  // offline mode, for the PartialEraseDefault rows
  int blanksBefore = 0;                        // sections
  Special special = Special::NotSpecial;
};

// Every row after the version line, in written order.
const std::vector<KeyRow>& KeyTable();

}  // namespace quillon::config
