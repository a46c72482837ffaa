#pragma once
// The program's "ext" library: the Lua BitOp functions plus open_console,
// msleep and the two print redirections.
#include <cstdint>

struct lua_State;

namespace quillon::config {

// Opener of the ext table; registers the global `ext` and the loaded module
// "ext" and returns the table. Raises BitOp's own error if its self-test fails.
int OpenExtLibrary(lua_State* L);

// How long an msleep of `requestedMs` may really sleep in this state: the
// sandbox bounds each sleep and the whole run (defined in lua_sandbox.cpp).
std::uint32_t BoundedSleepMs(lua_State* L, std::uint32_t requestedMs);

}  // namespace quillon::config
