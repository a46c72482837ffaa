/*
 * Wraps quillon::text::Load for callers that keep CStrings; the reference overloads return out
 * itself, so a call can sit inside an expression.
 */
#include "platform/ui/res_strings.hpp"

CString& LoadResString(CString& out, UINT id, const char* fallback) {
  out = CString(quillon::text::Load(id, fallback));
  return out;
}

CString& LoadResString(CString& out, UINT id, UINT fallbackId) {
  out = CString(quillon::text::Load(id, fallbackId));
  return out;
}

CString LoadResString(UINT id, const char* fallback) { return CString(quillon::text::Load(id, fallback)); }
