#pragma once
// The text service (platform/text) in the window layer's own string type: the
// windows keep texts as CString and format them into controls.
#include "platform/os/cstring.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_table.hpp"
#include "platform/ui/win_types.hpp"

// out = text of id in the current resource set when it exists and is not empty,
// else the fallback text.
CString& LoadResString(CString& out, UINT id, const char* fallback);
// Fallback given as another string id (loaded the same way; 0 gives "").
CString& LoadResString(CString& out, UINT id, UINT fallbackId);
CString LoadResString(UINT id, const char* fallback);

namespace quillon::ui {

// text::FormatText as a CString.
template <typename... Args>
CString FormatRes(unsigned id, const char* fallback, const Args&... args) {
  return CString(text::FormatText(id, fallback, args...));
}

}  // namespace quillon::ui
