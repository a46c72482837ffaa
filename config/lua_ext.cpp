#include "config/lua_ext.hpp"

#include <cmath>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lua-bitop.h>
}

namespace quillon::config {
namespace {

// Where print redirections go. Nothing shows them in this program, so the
// text is dropped; the calls still evaluate tostring with its effects.
void LuaOutputSink(lua_State*, const char*) {}

int LuaPrintToSink(lua_State* L, bool newline) {
  const int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    const char* s = lua_tostring(L, -1);
    if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) LuaOutputSink(L, "\t");
    LuaOutputSink(L, s);
    lua_pop(L, 1);
  }
  if (newline) LuaOutputSink(L, "\n");
  return 0;
}

int ExtOpenConsole(lua_State*) { return 0; }

int ExtMsleep(lua_State* L) {
  std::uint32_t ms = 0;
  if (lua_isnumber(L, 1)) {
    const double x = std::trunc(lua_tonumber(L, 1));
    // Negative or absurd counts must not suspend the thread without end.
    ms = x <= 0 || std::isnan(x) ? 0 : x >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(x);
  }
  ms = BoundedSleepMs(L, ms);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

int ExtPrintPinview(lua_State* L) { return LuaPrintToSink(L, true); }
int ExtPrintKaconsole(lua_State* L) { return LuaPrintToSink(L, false); }

const luaL_Reg kExtFunctions[] = {
    {"open_console", ExtOpenConsole},
    {"msleep", ExtMsleep},
    {"redirect_print_pinview", ExtPrintPinview},
    {"redirect_print_kaconsole", ExtPrintKaconsole},
    {nullptr, nullptr},
};

const char* const kBitFunctions[] = {"tobit",  "bnot",    "band", "bor", "bxor",  "lshift",
                                     "rshift", "arshift", "rol",  "ror", "bswap", "tohex"};

// ext.tohex(x [, n]): BitOp's tohex (upvalue 1) after its digit count has been
// brought into the range the library handles. The library takes n modulo 2^32
// as a signed 32-bit count and negates a negative one (upper-case digits); it
// cannot negate -2^31 and writes far past its 8-character buffer. Any count
// that reads as -2^31 means "upper case, more than 8 digits", that is -8.
int ExtTohex(lua_State* L) {
  if (lua_type(L, 2) == LUA_TNUMBER || (lua_type(L, 2) == LUA_TSTRING && lua_isnumber(L, 2))) {
    lua_pushvalue(L, lua_upvalueindex(2));  // tobit: the library's own reading of the count
    lua_pushvalue(L, 2);
    lua_call(L, 1, 1);
    const lua_Number n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (n < -8) {
      lua_pushinteger(L, -8);
      lua_replace(L, 2);
    } else if (n > 8) {
      lua_pushinteger(L, 8);
      lua_replace(L, 2);
    }
  }
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

}  // namespace

int OpenExtLibrary(lua_State* L) {
  // BitOp's opener runs its self-test and registers a "bit" table; its
  // functions move into ext and the table itself does not stay visible.
  luaopen_bit(L);
  const int bit = lua_gettop(L);
  luaL_register(L, "ext", kExtFunctions);
  for (const char* name : kBitFunctions) {
    lua_getfield(L, bit, name);
    lua_setfield(L, -2, name);
  }
  lua_getfield(L, bit, "tohex");
  lua_getfield(L, bit, "tobit");
  lua_pushcclosure(L, ExtTohex, 2);
  lua_setfield(L, -2, "tohex");
  lua_pushnil(L);
  lua_setglobal(L, "bit");
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushnil(L);
  lua_setfield(L, -2, "bit");
  lua_pop(L, 1);
  lua_remove(L, bit);
  return 1;
}

}  // namespace quillon::config
