#pragma once
// Library functions of the sandbox whose work in C grows with their inputs.
// The instruction count reaches only Lua code, so each of these functions pays
// for its work from the chunk's budget before it starts (sort pays for each
// comparison), and the searches run in time linear in their inputs.
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace quillon::config {

// Replaces the string and table functions (and tonumber, print and
// collectgarbage) of a freshly opened state with bounded versions; string
// patterns become literal text, and collectgarbage keeps only "collect",
// "step" and "count".
void BoundLibraryFunctions(lua_State* L);

// Bytes of input or output that cost one instruction of the budget.
constexpr std::uint64_t kBytesPerInstruction = 16;

// Takes `instructions` from the running chunk's budget (defined in
// lua_sandbox.cpp); when the budget or the wall time is used up, raises the
// run-time limit error instead. Does nothing outside a chunk run.
void ChargeLuaWork(lua_State* L, std::uint64_t instructions);
// The memory limit of the running chunk; SIZE_MAX outside a chunk run.
std::size_t LuaMemoryLimit(lua_State* L);

}  // namespace quillon::config
