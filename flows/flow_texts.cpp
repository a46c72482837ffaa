#include "flows/flow_texts.hpp"

#include "platform/ui/safe_format.hpp"
#include "platform/ui/string_table.hpp"

namespace quillon::flows {

std::string Text(unsigned id, const char* name) {
  CString out;
  LoadResString(out, id, name);
  return out.c_str();
}

std::string TextWithNumber(unsigned id, const char* name, uint32_t number) {
  return ui::SafeFormat(Text(id, name), number);
}

std::string TextWithText(unsigned id, const char* name, const std::string& text) {
  return ui::SafeFormat(Text(id, name), text);
}

void Fail(unsigned id, const char* name, int code) { throw CICEException(Text(id, name), code); }

}  // namespace quillon::flows
