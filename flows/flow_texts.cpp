#include "flows/flow_texts.hpp"

#include <filesystem>
#include <system_error>

#include "link/socket_transport.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

std::string Text(unsigned id, const char* name) { return text::Load(id, name); }

std::string TextWithNumber(unsigned id, const char* name, uint32_t number) {
  return text::SafeFormat(Text(id, name), number);
}

std::string TextWithText(unsigned id, const char* name, const std::string& text) {
  return text::SafeFormat(Text(id, name), text);
}

std::string SimulatorFolderNote() {
  const std::filesystem::path folder = link::SimulatorFolder();
  if (folder.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return " The simulator folder " + folder.string() + " (QUILLON_SIM) does not exist.";
  return " The simulator folder " + folder.string() + " (QUILLON_SIM) holds no simulated adapter.";
}

std::string NoAdapterText() { return QFLOW_TEXT(IDS_NO_USB_LINK) + SimulatorFolderNote(); }

void Fail(unsigned id, const char* name, int code) { throw CICEException(Text(id, name), code); }

}  // namespace quillon::flows
