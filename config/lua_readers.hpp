#pragma once
// Typed readers that take one Lua global into a field of the settings object.
// Globals are fetched with raw lookups so that nothing a chunk left behind (a
// metatable on the globals table, for instance) runs while the values are read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace quillon::config {

// A configuration-word history: rows of N words in file order.
template <std::size_t N>
using ConfigHistory = std::deque<std::array<std::uint32_t, N>>;
using PairList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using StringList = std::vector<std::string>;

// Number conversions. Values outside the 64-bit range saturate and NaN gives 0,
// so no file can make the conversion undefined.
std::uint32_t RoundedWord(double x);    // half away from zero, low 32 bits
std::uint8_t ByteFromNumber(double x);  // nearest, ties to even, low 8 bits

}  // namespace quillon::config

// Helpers that examine the value on top of the stack and always pop it.
bool LuaToInt(lua_State* L, int* out);
bool LuaToInt(lua_State* L, std::uint32_t* out);
bool LuaGetString(lua_State* L, std::string* out);
bool LuaReadNumberArray(lua_State* L, int n, std::uint32_t* out, int* count);

// Pushes the global `name` (raw lookup).
void LuaPushGlobal(lua_State* L, const char* name);

// Required readers: throw std::invalid_argument(name) when the value is missing
// or of another class; the field keeps its value then.
void LuaReadByte(lua_State* L, const char* name, std::uint8_t* out);
void LuaReadInt(lua_State* L, const char* name, std::int32_t* out);
void LuaReadInt(lua_State* L, const char* name, std::uint32_t* out);
void LuaReadString(lua_State* L, const char* name, std::string* out);
void LuaReadBool(lua_State* L, const char* name, bool* out);

// Optional readers: never throw; store the default (or leave the field) and
// return false when the value is missing or of another class.
bool LuaReadIntOpt(lua_State* L, const char* name, std::int32_t* out, const int& def);
bool LuaReadIntOpt(lua_State* L, const char* name, std::uint32_t* out, const int& def);
bool LuaReadStringOpt(lua_State* L, const char* name, std::string* out);
bool LuaReadStringOpt(lua_State* L, const char* name, std::string* out, const std::string& def);
bool LuaReadBoolOpt(lua_State* L, const char* name, bool* out, const bool& def);

// Table readers: throw when the global is not a table (field unchanged); skip
// entries of the wrong shape.
void LuaReadStringList(lua_State* L, const char* name, quillon::config::StringList* out);
void LuaReadPairTable(lua_State* L, const char* name, quillon::config::PairList* out);
void LuaReadHistoryRows(lua_State* L, const char* name, std::size_t width,
                        std::deque<std::vector<std::uint32_t>>* rows);

template <std::size_t N>
void LuaReadHistory(lua_State* L, const char* name, quillon::config::ConfigHistory<N>* out) {
  std::deque<std::vector<std::uint32_t>> rows;
  LuaReadHistoryRows(L, name, N, &rows);
  out->clear();
  for (const auto& r : rows) {
    std::array<std::uint32_t, N> row{};
    for (std::size_t i = 0; i < N; ++i) row[i] = r[i];
    out->push_back(row);
  }
}

bool LuaGetGlobalInt(lua_State* L, const char* name, int* out);
