#include "platform/os/program_log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <system_error>

namespace quillon {

bool ProgramLog::Create(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return false;
  try {
    spdlog::sinks::basic_file_sink_st sink(path.string(), false);
    return true;
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
}

bool ProgramLog::Open(const std::filesystem::path& path) {
  std::error_code ec;
  m_open = std::filesystem::is_regular_file(path, ec);
  m_path = path;
  return m_open;
}

void ProgramLog::AddRow(int result, const std::string& checksum, int column, const std::string& message) {
  if (!m_open) return;
  // Line breaks of a failure text stay inside its row.
  std::string text = message;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  m_row = std::to_string(result) + "\t" + checksum + "\t" + std::to_string(column) + "\t" + text;
}

void ProgramLog::EndRow() {
  if (!m_open || m_row.empty()) return;
  try {
    auto logger = std::make_shared<spdlog::logger>(
        "program-log", std::make_shared<spdlog::sinks::basic_file_sink_st>(m_path.string(), false));
    logger->set_pattern("%Y-%m-%d %H:%M:%S\t%v");
    logger->info("{}", m_row);
    logger->flush();
  } catch (const spdlog::spdlog_ex&) {
    // A log that cannot be written only loses its row.
  }
  m_row.clear();
}

}  // namespace quillon
