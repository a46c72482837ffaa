#include "config/key_table.hpp"

#include "config/app_config.hpp"

namespace quillon::config {

namespace {

constexpr KeyRow SectionRow(const char* title, int blanks) {
  KeyRow r;
  r.kind = RowKind::Section;
  r.name = title;
  r.blanksBefore = blanks;
  return r;
}

constexpr KeyRow CommentRow(const char* text) {
  KeyRow r;
  r.kind = RowKind::Comment;
  r.name = text;
  return r;
}

constexpr KeyRow KeyRowOf(RowKind kind, const char* name, Member member, Fmt fmt, Rule rule, Gate gate,
                          SecretSpec secret) {
  KeyRow r;
  r.kind = kind;
  r.name = name;
  r.member = member;
  r.fmt = fmt;
  r.rule = rule;
  r.gate = gate;
  r.secret = secret;
  return r;
}

constexpr KeyRow AliasRow(const char* name, Bool CAppConfig_All::*member, Bool CAppConfig_All::*mode, Rule rule,
                          Gate gate) {
  KeyRow r = KeyRowOf(RowKind::Alias, name, member, Fmt::BoolWord, rule, gate, kPublic);
  r.modeMember = mode;
  return r;
}

constexpr KeyRow SpecialRow(const char* name, Special special, Gate gate, SecretSpec secret) {
  KeyRow r;
  r.kind = RowKind::Special;
  r.name = name;
  r.special = special;
  r.gate = gate;
  r.secret = secret;
  return r;
}

// The rows are constants: built as one constant array they cost no code at
// start-up and little to compile, where pushing 1,500 rows one by one made
// the largest function of the program.
using enum Fmt;
using enum Rule;
using enum Special;
using C = CAppConfig_All;
#define SEC(title, blanks) SectionRow("-- " title " configurations", blanks),
#define BR() KeyRow{},
#define CMT(text) CommentRow(text),
#define K(name, type, fmt, rule, gate, secret) KeyRowOf(RowKind::Key, #name, Member(&C::name), fmt, rule, gate, secret),
#define A(name, member, mode, rule, gate) AliasRow(#name, &C::member, &C::mode, rule, gate),
#define RO(name, type, fmt, rule, gate) KeyRowOf(RowKind::ReadOnly, #name, Member(&C::name), fmt, rule, gate, kPublic),
#define SP(name, special, gate, secret) SpecialRow(#name, special, gate, secret),
constexpr KeyRow kRows[] = {
#include "config/sections/all.def"
};
#undef SEC
#undef BR
#undef CMT
#undef K
#undef A
#undef RO
#undef SP

}  // namespace

const std::vector<KeyRow>& KeyTable() {
  static const std::vector<KeyRow> table(std::begin(kRows), std::end(kRows));
  return table;
}

}  // namespace quillon::config
