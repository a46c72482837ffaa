#include "config/key_table.hpp"

#include "config/app_config.hpp"

namespace quillon::config {

namespace {

KeyRow SectionRow(const char* title, int blanks) {
  KeyRow r;
  r.kind = RowKind::Section;
  r.name = title;
  r.blanksBefore = blanks;
  return r;
}

KeyRow CommentRow(const char* text) {
  KeyRow r;
  r.kind = RowKind::Comment;
  r.name = text;
  return r;
}

KeyRow KeyRowOf(RowKind kind, const char* name, Member member, Fmt fmt, Rule rule, Gate gate, SecretSpec secret) {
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

KeyRow AliasRow(const char* name, Bool CAppConfig_All::*member, Bool CAppConfig_All::*mode, Rule rule, Gate gate) {
  KeyRow r = KeyRowOf(RowKind::Alias, name, member, Fmt::BoolWord, rule, gate, kPublic);
  r.modeMember = mode;
  return r;
}

KeyRow SpecialRow(const char* name, Special special, Gate gate, SecretSpec secret) {
  KeyRow r;
  r.kind = RowKind::Special;
  r.name = name;
  r.special = special;
  r.gate = gate;
  r.secret = secret;
  return r;
}

std::vector<KeyRow> BuildTable() {
  using enum Fmt;
  using enum Rule;
  using enum Special;
  using C = CAppConfig_All;
  std::vector<KeyRow> t;
#define SEC(title, blanks) t.push_back(SectionRow("-- " title " configurations", blanks));
#define BR() t.push_back(KeyRow{});
#define CMT(text) t.push_back(CommentRow(text));
#define K(name, type, fmt, rule, gate, secret) \
  t.push_back(KeyRowOf(RowKind::Key, #name, Member(&C::name), fmt, rule, gate, secret));
#define A(name, member, mode, rule, gate) t.push_back(AliasRow(#name, &C::member, &C::mode, rule, gate));
#define RO(name, type, fmt, rule, gate) \
  t.push_back(KeyRowOf(RowKind::ReadOnly, #name, Member(&C::name), fmt, rule, gate, kPublic));
#define SP(name, special, gate, secret) t.push_back(SpecialRow(#name, special, gate, secret));
#include "config/sections/all.def"
#undef SEC
#undef BR
#undef CMT
#undef K
#undef A
#undef RO
#undef SP
  return t;
}

}  // namespace

const std::vector<KeyRow>& KeyTable() {
  static const std::vector<KeyRow> table = BuildTable();
  return table;
}

}  // namespace quillon::config
