#include "config/lua_sandbox.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "config/lua_bounded_lib.hpp"
#include "config/lua_ext.hpp"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace quillon::config {

namespace {
std::mutex g_limitsLock;
LuaLimits g_limits;

// Instructions between clock readings while the chunk holds no large block.
// The hook runs after every instruction: one instruction can compare two
// strings of many megabytes (the locale's collation, in C), so once such
// strings exist the clock is read after each instruction; reading it costs
// more than most instructions, so it is not read that often otherwise.
constexpr int kHookStep = 1000;
// A block this large makes single instructions expensive.
constexpr std::size_t kLargeBlock = 64u << 10;

// Base-library functions a configuration chunk must not have: they load code
// from files or text, or change environments and metatables (newproxy makes
// userdata with finalisers that would run outside the limits).
const char* const kRemovedBase[] = {"dofile", "loadfile", "load",    "loadstring",   "require",
                                    "module", "setfenv",  "getfenv", "setmetatable", "newproxy"};
}  // namespace

LuaLimits DefaultLuaLimits() {
  std::lock_guard lock(g_limitsLock);
  return g_limits;
}

void SetDefaultLuaLimits(const LuaLimits& limits) {
  std::lock_guard lock(g_limitsLock);
  g_limits = limits;
}

struct LuaSandbox::Budget {
  LuaLimits limits;
  std::size_t used = 0;
  std::size_t largeBlocks = 0;  // live blocks of kLargeBlock bytes or more
  bool limited = false;         // memory and time bounds apply only while a chunk runs
  std::uint64_t executed = 0;
  std::chrono::steady_clock::time_point deadline{};
  bool exhausted = false;

  // Adds work to the count; false once the instructions or the wall time are
  // used up (the clock is read when `checkClock` is set or every step).
  bool Pay(std::uint64_t instructions, bool checkClock) {
    if (!limited) return true;
    const std::uint64_t before = executed;
    executed += instructions;
    if (executed < before) executed = UINT64_MAX;
    checkClock = checkClock || executed / kHookStep != before / kHookStep;
    if (!exhausted && (executed > limits.instructions || (checkClock && std::chrono::steady_clock::now() > deadline)))
      exhausted = true;
    return !exhausted;
  }
};

namespace {

constexpr const char* kLimitMessage = "configuration chunk exceeded its run-time limit";

LuaSandbox::Budget* BudgetOf(lua_State* L) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  return static_cast<LuaSandbox::Budget*>(ud);
}

void* BoundedAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* b = static_cast<LuaSandbox::Budget*>(ud);
  const bool wasLarge = ptr != nullptr && osize >= kLargeBlock;
  if (nsize == 0) {
    std::free(ptr);
    b->used -= std::min(b->used, osize);
    if (wasLarge) --b->largeBlocks;
    return nullptr;
  }
  if (b->limited && nsize > osize) {
    if (b->used - std::min(b->used, osize) + nsize > b->limits.memoryBytes)
      return nullptr;  // Lua raises a memory error in the chunk
    // Filling memory is work the instruction count does not see (one
    // concatenation or library call can copy megabytes); once the budget
    // is spent nothing grows any more, so no C loop goes on for long.
    if (!b->Pay((nsize - osize) / kBytesPerInstruction, false)) return nullptr;
  }
  void* p = std::realloc(ptr, nsize);
  if (p != nullptr) {
    b->used = b->used - std::min(b->used, osize) + nsize;
    b->largeBlocks = b->largeBlocks - (wasLarge ? 1 : 0) + (nsize >= kLargeBlock ? 1 : 0);
  }
  return p;
}

[[noreturn]] void RaiseLimit(lua_State* L);

void CountHook(lua_State* L, lua_Debug*) {
  auto* b = BudgetOf(L);
  if (!b->limited) return;
  if (!b->Pay(1, b->largeBlocks > 0)) RaiseLimit(L);
}

void RaiseLimit(lua_State* L) {
  // From now on every instruction fails, so a pcall in the chunk cannot
  // catch the error and go on.
  lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
  luaL_error(L, kLimitMessage);
  std::abort();  // luaL_error does not return
}

int OpenSandboxLibraries(lua_State* L) {
  const luaL_Reg libs[] = {{"", luaopen_base},
                           {LUA_TABLIBNAME, luaopen_table},
                           {LUA_STRLIBNAME, luaopen_string},
                           {LUA_MATHLIBNAME, luaopen_math},
                           {"ext", OpenExtLibrary}};
  for (const auto& lib : libs) {
    lua_pushcfunction(L, lib.func);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 0);
  }
  BoundLibraryFunctions(L);
  for (const char* name : kRemovedBase) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  return 0;
}

}  // namespace

void ChargeLuaWork(lua_State* L, std::uint64_t instructions) {
  auto* b = BudgetOf(L);
  if (b != nullptr && !b->Pay(instructions, true)) RaiseLimit(L);
}

std::size_t LuaMemoryLimit(lua_State* L) {
  auto* b = BudgetOf(L);
  return b != nullptr && b->limited ? b->limits.memoryBytes : SIZE_MAX;
}

std::uint32_t BoundedSleepMs(lua_State* L, std::uint32_t requestedMs) {
  auto* b = BudgetOf(L);
  if (b == nullptr || !b->limited) return std::min<std::uint32_t>(requestedMs, 1000);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(b->deadline - std::chrono::steady_clock::now());
  const auto leftMs = left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({requestedMs, b->limits.maxSleepMs, leftMs}));
}

LuaSandbox::LuaSandbox(const LuaLimits& limits) : m_budget(new Budget{}) {
  m_budget->limits = limits;
  m_L = lua_newstate(BoundedAlloc, m_budget);
  if (m_L == nullptr) {
    delete m_budget;
    throw std::runtime_error("lua_open");
  }
  if (lua_cpcall(m_L, OpenSandboxLibraries, nullptr) != 0) {
    lua_close(m_L);
    delete m_budget;
    throw std::runtime_error("lua_open");
  }
}

LuaSandbox::~LuaSandbox() {
  lua_close(m_L);
  delete m_budget;
}

bool LuaSandbox::Run(std::string_view chunk, const std::string& chunkName, std::string* error) {
  if (!chunk.empty() && chunk.front() == LUA_SIGNATURE[0]) {
    if (error) *error = chunkName + ": precompiled chunks are not accepted";
    return false;
  }
  m_budget->limited = true;
  m_budget->executed = 0;
  m_budget->exhausted = false;
  m_budget->deadline = std::chrono::steady_clock::now() + m_budget->limits.wallTime;
  lua_sethook(m_L, CountHook, LUA_MASKCOUNT, 1);
  int rc = luaL_loadbuffer(m_L, chunk.data(), chunk.size(), chunkName.c_str());
  if (rc == 0) rc = lua_pcall(m_L, 0, LUA_MULTRET, 0);
  // Reading the values afterwards runs no chunk code: lift the bounds so
  // that no allocation fails outside a protected call.
  lua_sethook(m_L, nullptr, 0, 0);
  m_budget->limited = false;
  if (rc != 0) {
    const char* msg = lua_tostring(m_L, -1);
    if (error) *error = msg ? msg : "error object is not a string";
    // A spent budget also shows as a failed allocation: name the cause.
    if (error && m_budget->exhausted && error->find(kLimitMessage) == std::string::npos)
      *error = (chunkName.starts_with("=") || chunkName.starts_with("@") ? chunkName.substr(1) : chunkName) + ": " +
               kLimitMessage;
    lua_settop(m_L, 0);
    return false;
  }
  lua_settop(m_L, 0);
  return true;
}

}  // namespace quillon::config
