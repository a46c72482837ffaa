#include "flows/flow_texts.hpp"

#include "platform/text/safe_format.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

std::string Text(unsigned id, const char* name) { return text::Load(id, name); }

std::string TextWithNumber(unsigned id, const char* name, uint32_t number) {
  return text::SafeFormat(Text(id, name), number);
}

std::string TextWithText(unsigned id, const char* name, const std::string& text) {
  return text::SafeFormat(Text(id, name), text);
}

void Fail(unsigned id, const char* name, int code) { throw CICEException(Text(id, name), code); }

}  // namespace quillon::flows
