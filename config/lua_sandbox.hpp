#pragma once
// The Lua state that runs configuration and project chunks. These files come
// from outside, so a chunk gets only the base library (without the functions
// that load code or change environments and metatables), string, table, math
// and ext; binary chunks are refused; instructions, memory, wall time and
// sleeps are bounded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct lua_State;

namespace quillon::config {

struct LuaLimits {
  std::size_t memoryBytes = 64u << 20;
  std::uint64_t instructions = 20'000'000;
  std::chrono::milliseconds wallTime{5000};
  std::uint32_t maxSleepMs = 1000;
};

// Process-wide limits used by every new sandbox (tests lower them).
LuaLimits DefaultLuaLimits();
void SetDefaultLuaLimits(const LuaLimits& limits);

class LuaSandbox {
 public:
  // Throws std::runtime_error("lua_open") when no state can be made.
  explicit LuaSandbox(const LuaLimits& limits = DefaultLuaLimits());
  ~LuaSandbox();
  LuaSandbox(const LuaSandbox&) = delete;
  LuaSandbox& operator=(const LuaSandbox&) = delete;

  lua_State* get() const { return m_L; }

  // Loads and runs one text chunk under the limits. On failure returns false
  // with the Lua message in *error; the state stays usable for reading.
  bool Run(std::string_view chunk, const std::string& chunkName, std::string* error);

  struct Budget;  // limits and use so far; reached from any coroutine

 private:
  lua_State* m_L = nullptr;
  Budget* m_budget = nullptr;
};

}  // namespace quillon::config
