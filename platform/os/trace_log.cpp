#include "platform/os/trace_log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace quillon::trace {
namespace {

std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;
bool g_configured = false;

std::shared_ptr<spdlog::logger> MakeStandardError() {
  auto logger = std::make_shared<spdlog::logger>("quillon", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_pattern("trace: %v");
  return logger;
}

// The logger QUILLON_TRACE asks for, made on first use; null when traces are off.
std::shared_ptr<spdlog::logger> Logger() {
  std::lock_guard lock(g_mutex);
  if (g_configured) return g_logger;
  g_configured = true;
  const char* target = std::getenv("QUILLON_TRACE");
  if (!target || !*target) return nullptr;
  const std::string where = target;
  if (where == "-" || where == "stderr") {
    g_logger = MakeStandardError();
  } else {
    try {
      g_logger = std::make_shared<spdlog::logger>("quillon",
                                                  std::make_shared<spdlog::sinks::basic_file_sink_mt>(where, false));
      g_logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] %v");
      g_logger->flush_on(spdlog::level::info);
    } catch (const spdlog::spdlog_ex& e) {
      // The log is a help, not a condition of running: say once why there is none.
      std::fprintf(stderr, "warning: no trace log: %s\n", e.what());
      g_logger = nullptr;
    }
  }
  return g_logger;
}

}  // namespace

void Line(std::string_view text) {
  const std::shared_ptr<spdlog::logger> logger = Logger();
  if (!logger) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  logger->info("{}", text);
}

bool Enabled() { return Logger() != nullptr; }

void ToStandardError() {
  std::lock_guard lock(g_mutex);
  g_configured = true;
  g_logger = MakeStandardError();
}

}  // namespace quillon::trace
