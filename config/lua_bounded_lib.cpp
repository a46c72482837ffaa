#include "config/lua_bounded_lib.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string.h>  // memmem: linear time over subject and needle

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace quillon::config {
namespace {

constexpr std::uint64_t Bytes(std::uint64_t n) { return n / kBytesPerInstruction; }

// ---- literal text search --------------------------------------------------
//
// Lua's pattern matcher backtracks in C: one pattern over a long text can run
// for hours, and even a literal pattern is compared at every position of the
// subject. Configuration chunks have no use for patterns, so find, match,
// gmatch and gsub take literal text only and search it with memmem.

constexpr const char* kSpecials = "^$*+?.([%-";

bool HasSpecials(const char* p, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i)
    if (p[i] != '\0' && std::strchr(kSpecials, p[i]) != nullptr) return true;
  return false;
}

// Pattern of match, gmatch and gsub: literal text, which ends at its first NUL
// as Lua's matcher reads it; a lone ')' closes no capture, which Lua refuses.
std::size_t CheckLiteralPattern(lua_State* L, int arg, const char** pattern) {
  std::size_t len = 0;
  *pattern = luaL_checklstring(L, arg, &len);
  if (HasSpecials(*pattern, len) || std::memchr(*pattern, ')', len) != nullptr)
    luaL_error(L, "string patterns are not available in configuration files");
  return std::strlen(*pattern);
}

// Start offset from a 1-based, possibly negative, init argument (clamped to
// 0 .. len as Lua's find and match do).
std::size_t StartOffset(lua_State* L, int arg, std::size_t len) {
  lua_Integer pos = luaL_optinteger(L, arg, 1);
  if (pos < 0) pos += static_cast<lua_Integer>(len) + 1;
  if (pos < 1) return 0;
  return static_cast<std::size_t>(pos) - 1 > len ? len : static_cast<std::size_t>(pos) - 1;
}

// Offset of the first occurrence of needle in subject at or after `from`, or
// npos. An empty needle is found at `from`.
std::size_t FindLiteral(const char* subject, std::size_t len, std::size_t from, const char* needle, std::size_t nlen) {
  if (from > len) return std::string::npos;
  if (nlen == 0) return from;
  const void* hit = memmem(subject + from, len - from, needle, nlen);
  return hit == nullptr ? std::string::npos : static_cast<const char*>(hit) - subject;
}

int BoundedFind(lua_State* L) {
  std::size_t len = 0, plen = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* p = luaL_checklstring(L, 2, &plen);
  const std::size_t init = StartOffset(L, 3, len);
  // Without the plain flag a text free of pattern characters is still a
  // literal search over its whole length.
  if (!lua_toboolean(L, 4) && HasSpecials(p, plen))
    return luaL_error(L, "string patterns are not available in configuration files");
  ChargeLuaWork(L, Bytes(len - init + plen));
  const std::size_t at = FindLiteral(s, len, init, p, plen);
  if (at == std::string::npos) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L, static_cast<lua_Integer>(at + 1));
  lua_pushinteger(L, static_cast<lua_Integer>(at + plen));
  return 2;
}

int BoundedMatch(lua_State* L) {
  std::size_t len = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* p = nullptr;
  const std::size_t plen = CheckLiteralPattern(L, 2, &p);
  const std::size_t init = StartOffset(L, 3, len);
  ChargeLuaWork(L, Bytes(len - init + plen));
  if (FindLiteral(s, len, init, p, plen) == std::string::npos)
    lua_pushnil(L);
  else
    lua_pushlstring(L, p, plen);
  return 1;
}

int GmatchStep(lua_State* L) {
  std::size_t len = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &len);
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  const std::size_t plen = std::strlen(p);
  const auto pos = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3)));
  if (pos > len) return 0;
  ChargeLuaWork(L, Bytes(len - pos + plen));
  const std::size_t at = FindLiteral(s, len, pos, p, plen);
  if (at == std::string::npos) {
    lua_pushinteger(L, static_cast<lua_Integer>(len + 1));
    lua_replace(L, lua_upvalueindex(3));
    return 0;
  }
  // an empty match moves on by one so that the loop ends
  lua_pushinteger(L, static_cast<lua_Integer>(at + plen + (plen == 0 ? 1 : 0)));
  lua_replace(L, lua_upvalueindex(3));
  lua_pushlstring(L, p, plen);
  return 1;
}

int BoundedGmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  const char* p = nullptr;
  CheckLiteralPattern(L, 2, &p);
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchStep, 3);
  return 1;
}

// One replacement of gsub for the match [s, s + n), as Lua's gsub makes it:
// with a string, "%0" and "%1" stand for the match, "%" before another
// character gives that character; a table or function gets the match as key
// or argument, and false or nil keeps the match.
void AddReplacement(lua_State* L, luaL_Buffer* b, const char* s, std::size_t n) {
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING: {
      std::size_t rlen = 0;
      const char* r = lua_tolstring(L, 3, &rlen);
      for (std::size_t i = 0; i < rlen; ++i) {
        if (r[i] != '%') {
          luaL_addchar(b, r[i]);
          continue;
        }
        ++i;  // a '%' at the end reads the string's terminating NUL
        if (!std::isdigit(static_cast<unsigned char>(r[i])))
          luaL_addchar(b, r[i]);
        else if (r[i] == '0' || r[i] == '1')
          luaL_addlstring(b, s, n);
        else
          luaL_error(L, "invalid capture index");
      }
      return;
    }
    case LUA_TFUNCTION:
      lua_pushvalue(L, 3);
      lua_pushlstring(L, s, n);
      lua_call(L, 1, 1);
      break;
    default:  // table
      lua_pushlstring(L, s, n);
      lua_gettable(L, 3);
      break;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, n);
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int BoundedGsub(lua_State* L) {
  std::size_t len = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* p = nullptr;
  const std::size_t plen = CheckLiteralPattern(L, 2, &p);
  const int tr = lua_type(L, 3);
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  const lua_Integer maxN = luaL_optinteger(L, 4, static_cast<lua_Integer>(len) + 1);
  ChargeLuaWork(L, Bytes(len + plen));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  std::size_t pos = 0;
  lua_Integer n = 0;
  while (n < maxN) {
    const std::size_t at = FindLiteral(s, len, pos, p, plen);
    if (at == std::string::npos) break;
    luaL_addlstring(&b, s + pos, at - pos);
    ++n;
    ChargeLuaWork(L, 1);
    AddReplacement(L, &b, s + at, plen);
    pos = at + plen;
    if (plen == 0) {
      if (at == len) break;
      luaL_addchar(&b, s[at]);
      pos = at + 1;
    }
  }
  if (pos < len) luaL_addlstring(&b, s + pos, len - pos);
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

// ---- functions that keep Lua's code, paid for before they start ------------

std::uint64_t Length(lua_State* L, int arg) { return lua_type(L, arg) == LUA_TTABLE ? lua_objlen(L, arg) : 0; }

// Entries of the table at arg (array and hash parts), counted through next.
std::uint64_t Entries(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TTABLE) return 0;
  std::uint64_t n = 0;
  lua_pushnil(L);
  while (lua_next(L, arg) != 0) {
    lua_pop(L, 1);
    ++n;
  }
  return n;
}

enum class Cost { Call, Rep, Concat, Length, Insert, Entries, TextLength, Output };

std::uint64_t CostOf(lua_State* L, Cost cost) {
  switch (cost) {
    case Cost::Call:
      return 0;  // what it allocates pays for its work
    case Cost::Length:
      return Length(L, 1);
    case Cost::Insert: {
      // insert(t, pos, v) moves every item from pos up to the end, and with a
      // position far below 1 that is up to 2^31 steps in one C loop.
      const std::uint64_t length = Length(L, 1);
      if (lua_gettop(L) != 3) return length;
      const std::int64_t pos = luaL_checkint(L, 2);  // an int, as the library reads it
      const std::int64_t end = std::max<std::int64_t>(static_cast<std::int64_t>(length) + 1, pos);
      return std::max<std::uint64_t>(length, static_cast<std::uint64_t>(end - pos));
    }
    case Cost::Entries:
      return Entries(L, 1);
    case Cost::TextLength:
      return lua_type(L, 1) == LUA_TSTRING ? Bytes(lua_objlen(L, 1)) : 0;
    case Cost::Output: {
      // print writes every argument; its text is as long as the strings
      std::uint64_t bytes = 0;
      for (int i = 1, n = lua_gettop(L); i <= n; ++i)
        if (lua_type(L, i) == LUA_TSTRING) bytes += lua_objlen(L, i);
      return Bytes(bytes);
    }
    case Cost::Concat: {
      // one step per item up to the first that is missing
      const lua_Integer first = luaL_optinteger(L, 3, 1);
      const lua_Integer last = luaL_opt(L, luaL_checkinteger, 4, static_cast<lua_Integer>(Length(L, 1)));
      // The span in unsigned arithmetic: the bounds may be any integers.
      const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
      const std::uint64_t items = last < first ? 0 : span == UINT64_MAX ? span : span + 1;
      return std::min<std::uint64_t>(items, Length(L, 1) + 1);
    }
    case Cost::Rep: {
      std::size_t len = 0;
      luaL_checklstring(L, 1, &len);
      const int n = luaL_checkint(L, 2);  // the count is an int, as the library reads it
      if (len == 0 || n <= 0) return 0;
      if (static_cast<std::uint64_t>(n) > LuaMemoryLimit(L) / len) luaL_error(L, "not enough memory");
      return Bytes(len * static_cast<std::uint64_t>(n));
    }
  }
  return 0;
}

// Runs the library's own function (upvalue 1) on this call's frame, so its
// argument errors still name the function, after paying for it (upvalue 2).
int PaidCall(lua_State* L) {
  const auto cost = static_cast<Cost>(lua_tointeger(L, lua_upvalueindex(2)));
  ChargeLuaWork(L, 1 + CostOf(L, cost));
  if (cost == Cost::Rep && (lua_objlen(L, 1) == 0 || static_cast<int>(lua_tointeger(L, 2)) <= 0)) {
    // nothing to repeat: no loop over the count
    lua_pushliteral(L, "");
    return 1;
  }
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

struct PaidFunction {
  const char* library;
  const char* name;
  Cost cost;
};

const PaidFunction kPaid[] = {
    {"string", "byte", Cost::Call},       {"string", "char", Cost::Call},      {"string", "format", Cost::Call},
    {"string", "len", Cost::Call},        {"string", "lower", Cost::Call},     {"string", "upper", Cost::Call},
    {"string", "reverse", Cost::Call},    {"string", "sub", Cost::Call},       {"string", "rep", Cost::Rep},
    {"table", "concat", Cost::Concat},    {"table", "insert", Cost::Insert},   {"table", "remove", Cost::Length},
    {"table", "foreachi", Cost::Length},  {"table", "foreach", Cost::Entries}, {"table", "maxn", Cost::Entries},
    {"_G", "tonumber", Cost::TextLength}, {"_G", "print", Cost::Output},
};

// ---- sort ---------------------------------------------------------------------
//
// Without a comparator the library's sort compares in C, where no instruction
// is counted, and one comparison of two long strings runs the locale's
// collation over megabytes. Every comparison therefore goes through this
// function, which pays for it (and reads the clock) before comparing; a Lua
// comparator (upvalue 1) then runs its own counted instructions.
int PaidComparison(lua_State* L) {
  std::uint64_t bytes = 0;
  if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING)
    bytes = std::min(lua_objlen(L, 1), lua_objlen(L, 2));
  ChargeLuaWork(L, 1 + Bytes(bytes));
  if (lua_isnil(L, lua_upvalueindex(1))) {
    lua_pushboolean(L, lua_lessthan(L, 1, 2));
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

// table.sort(t [, comp]): the library's own sort (upvalue 1) with every
// comparison paid for.
int BoundedSort(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, PaidComparison, 1);
  lua_call(L, 2, 0);
  return 0;
}

// ---- collectgarbage -------------------------------------------------------------
//
// A configuration may ask how much memory it holds or tidy up once; a full
// collection walks the whole heap in C, so it is paid for by the heap's size.
// Stopping the collector or retuning it is nothing a configuration needs.
int BoundedCollectGarbage(lua_State* L) {
  const char* option = luaL_optstring(L, 1, "collect");
  if (std::strcmp(option, "count") != 0) {
    if (std::strcmp(option, "collect") != 0 && std::strcmp(option, "step") != 0)
      return luaL_argerror(L, 1, lua_pushfstring(L, "option '%s' not available in configuration files", option));
    const auto heap = static_cast<std::uint64_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024u;
    ChargeLuaWork(L, 1 + Bytes(heap));
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  // the deadline may have passed during the collection
  ChargeLuaWork(L, 0);
  return lua_gettop(L);
}

// ---- unpack ----------------------------------------------------------------------
//
// The library's unpack works out the count of its range in int arithmetic; a
// range such as (-2^31, 3) overflows, the compiled check for that overflow is
// gone, and the call pushes billions of values past the end of the stack. The
// same function with the count worked out in 64 bits.
int BoundedUnpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const int first = luaL_optint(L, 2, 1);
  const int last = luaL_opt(L, luaL_checkint, 3, static_cast<int>(lua_objlen(L, 1)));
  if (first > last) return 0;
  const std::int64_t n = static_cast<std::int64_t>(last) - first + 1;
  if (n >= INT_MAX || !lua_checkstack(L, static_cast<int>(n))) return luaL_error(L, "too many results to unpack");
  for (std::int64_t i = first; i <= last; ++i) lua_rawgeti(L, 1, static_cast<int>(i));
  return static_cast<int>(n);
}

struct WrappedFunction {
  const char* library;
  const char* name;
  lua_CFunction wrapper;
};

const WrappedFunction kWrapped[] = {{"table", "sort", BoundedSort}, {"_G", "collectgarbage", BoundedCollectGarbage}};

const luaL_Reg kSearches[] = {
    {"find", BoundedFind}, {"match", BoundedMatch}, {"gmatch", BoundedGmatch}, {"gsub", BoundedGsub}};

}  // namespace

void BoundLibraryFunctions(lua_State* L) {
  for (const PaidFunction& f : kPaid) {
    lua_getglobal(L, f.library);
    lua_getfield(L, -1, f.name);
    if (lua_tocfunction(L, -1) == nullptr) {
      lua_pop(L, 2);
      continue;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(f.cost));
    lua_pushcclosure(L, PaidCall, 2);
    lua_setfield(L, -2, f.name);
    lua_pop(L, 1);
  }
  for (const WrappedFunction& f : kWrapped) {
    lua_getglobal(L, f.library);
    lua_getfield(L, -1, f.name);
    lua_pushcclosure(L, f.wrapper, 1);
    lua_setfield(L, -2, f.name);
    lua_pop(L, 1);
  }
  lua_pushcfunction(L, BoundedUnpack);
  lua_setglobal(L, "unpack");
  lua_getglobal(L, "string");
  for (const luaL_Reg& f : kSearches) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  lua_pop(L, 1);
}

}  // namespace quillon::config
