#pragma once
// A flow's question as the window shows it: its buttons and icon as a message
// box type, and the box's result as the flow's answer.
#include "flows/flow_events.hpp"
#include "platform/ui/win_types.hpp"

// A Yes/No question defaults to No: a question that may lead to an erase never
// defaults to Yes.
UINT MessageBoxType(quillon::flows::Buttons buttons, quillon::flows::Icon icon);
// IDYES, IDNO, IDOK; anything else (IDCANCEL, a closing window) is Cancel.
quillon::flows::Answer AnswerOfMessageBox(int result);
