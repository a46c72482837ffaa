// Configuration and project chunks: the sandbox and the settings reader.
#include <chrono>

#include "config/app_config.hpp"
#include "config/lua_sandbox.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(config_loading) {
  quillon::config::LuaLimits limits;
  limits.memoryBytes = 16u << 20;
  limits.instructions = 200'000;
  limits.wallTime = std::chrono::milliseconds(200);
  limits.maxSleepMs = 1;
  quillon::config::SetDefaultLuaLimits(limits);
  {
    quillon::config::LuaSandbox lua;
    std::string error;
    lua.Run(std::string_view(reinterpret_cast<const char*>(data), size), "=fuzz", &error);
  }
  CAppConfig_All config;
  config.Load(quillon::fuzz::InputFile("config.lua", data, size).c_str(), nullptr);
  return 0;
}
