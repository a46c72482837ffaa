#include "config/lua_readers.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

extern "C" {
#include <lua.h>
}

namespace quillon::config {

namespace {
// Saturating double -> int64: a chunk may hold 1e300 or nan, and a plain cast
// of such a value is undefined.
std::int64_t SaturateToInt64(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kMax = 9223372036854775807.0;  // rounds to 2^63
  if (x >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}
}  // namespace

std::uint32_t RoundedWord(double x) {
  const double r = x > 0 ? x + 0.5 : x - 0.5;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(SaturateToInt64(r)));
}

std::uint8_t ByteFromNumber(double x) {
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(SaturateToInt64(std::nearbyint(x))));
}

}  // namespace quillon::config

using quillon::config::RoundedWord;

namespace {
[[noreturn]] void ThrowKey(lua_State* L, const char* name) {
  lua_pop(L, 1);
  throw std::invalid_argument(name);
}

// The bytes of the Lua text up to its first zero byte.
std::string TextOf(lua_State* L, int index) {
  const char* s = lua_tostring(L, index);
  return s ? std::string(s, ::strnlen(s, lua_objlen(L, index))) : std::string();
}

bool IsNumberKey(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER; }
}  // namespace

void LuaPushGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
}

bool LuaToInt(lua_State* L, std::uint32_t* out) {
  const bool ok = lua_isnumber(L, -1) != 0;
  if (ok) *out = RoundedWord(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return ok;
}

bool LuaToInt(lua_State* L, int* out) {
  std::uint32_t w = 0;
  if (!LuaToInt(L, &w)) return false;
  *out = static_cast<int>(w);
  return true;
}

bool LuaGetString(lua_State* L, std::string* out) {
  const bool ok = lua_isstring(L, -1) != 0;
  if (ok) *out = TextOf(L, -1);
  lua_pop(L, 1);
  return ok;
}

bool LuaReadNumberArray(lua_State* L, int n, std::uint32_t* out, int* count) {
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  int stored = 0;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_isnumber(L, -1)) {
      const std::uint32_t w = RoundedWord(lua_tonumber(L, -1));
      if (stored < n) out[stored++] = w;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (count) *count = stored;
  return true;
}

void LuaReadByte(lua_State* L, const char* name, std::uint8_t* out) {
  LuaPushGlobal(L, name);
  if (!lua_isnumber(L, -1)) ThrowKey(L, name);
  *out = quillon::config::ByteFromNumber(lua_tonumber(L, -1));
  lua_pop(L, 1);
}

void LuaReadInt(lua_State* L, const char* name, std::uint32_t* out) {
  LuaPushGlobal(L, name);
  if (!lua_isnumber(L, -1)) ThrowKey(L, name);
  *out = RoundedWord(lua_tonumber(L, -1));
  lua_pop(L, 1);
}

void LuaReadInt(lua_State* L, const char* name, std::int32_t* out) {
  std::uint32_t w = 0;
  LuaReadInt(L, name, &w);
  *out = static_cast<std::int32_t>(w);
}

void LuaReadString(lua_State* L, const char* name, std::string* out) {
  LuaPushGlobal(L, name);
  if (!lua_isstring(L, -1)) ThrowKey(L, name);
  *out = TextOf(L, -1);
  lua_pop(L, 1);
}

void LuaReadBool(lua_State* L, const char* name, bool* out) {
  LuaPushGlobal(L, name);
  if (!lua_isboolean(L, -1)) ThrowKey(L, name);
  *out = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
}

bool LuaReadIntOpt(lua_State* L, const char* name, std::uint32_t* out, const int& def) {
  LuaPushGlobal(L, name);
  if (LuaToInt(L, out)) return true;
  *out = static_cast<std::uint32_t>(def);
  return false;
}

bool LuaReadIntOpt(lua_State* L, const char* name, std::int32_t* out, const int& def) {
  std::uint32_t w = 0;
  const bool ok = LuaReadIntOpt(L, name, &w, def);
  *out = static_cast<std::int32_t>(w);
  return ok;
}

bool LuaReadStringOpt(lua_State* L, const char* name, std::string* out) {
  LuaPushGlobal(L, name);
  return LuaGetString(L, out);
}

bool LuaReadStringOpt(lua_State* L, const char* name, std::string* out, const std::string& def) {
  if (LuaReadStringOpt(L, name, out)) return true;
  *out = def;
  return false;
}

bool LuaReadBoolOpt(lua_State* L, const char* name, bool* out, const bool& def) {
  LuaPushGlobal(L, name);
  const bool ok = lua_isboolean(L, -1) != 0;
  *out = ok ? lua_toboolean(L, -1) != 0 : def;
  lua_pop(L, 1);
  return ok;
}

void LuaReadStringList(lua_State* L, const char* name, quillon::config::StringList* out) {
  LuaPushGlobal(L, name);
  if (!lua_istable(L, -1)) ThrowKey(L, name);
  out->clear();
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (IsNumberKey(L, -2)) {
      std::string text;
      if (LuaGetString(L, &text)) out->push_back(std::move(text));
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

void LuaReadHistoryRows(lua_State* L, const char* name, std::size_t width,
                        std::deque<std::vector<std::uint32_t>>* rows) {
  LuaPushGlobal(L, name);
  if (!lua_istable(L, -1)) ThrowKey(L, name);
  rows->clear();
  std::vector<std::uint32_t> row(width);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (!IsNumberKey(L, -2)) {
      lua_pop(L, 1);
      continue;
    }
    int count = 0;
    if (LuaReadNumberArray(L, static_cast<int>(width), row.data(), &count) && count == static_cast<int>(width))
      rows->push_back(row);
  }
  lua_pop(L, 1);
}

void LuaReadPairTable(lua_State* L, const char* name, quillon::config::PairList* out) {
  std::deque<std::vector<std::uint32_t>> rows;
  LuaReadHistoryRows(L, name, 2, &rows);
  out->clear();
  for (const auto& r : rows) out->emplace_back(r[0], r[1]);
}

bool LuaGetGlobalInt(lua_State* L, const char* name, int* out) {
  LuaPushGlobal(L, name);
  return LuaToInt(L, out);
}
