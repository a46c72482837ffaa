#include "dialogs/base/flow_boxes.hpp"

namespace flows = quillon::flows;

UINT MessageBoxType(flows::Buttons buttons, flows::Icon icon) {
  UINT type = buttons == flows::Buttons::YesNoCancel ? MB_YESNOCANCEL
              : buttons == flows::Buttons::YesNo     ? MB_YESNO
              : buttons == flows::Buttons::OkCancel  ? MB_OKCANCEL
                                                     : MB_OK;
  if (buttons == flows::Buttons::YesNoCancel || buttons == flows::Buttons::YesNo) type |= MB_DEFBUTTON2;
  type |= icon == flows::Icon::Error         ? MB_ICONERROR
          : icon == flows::Icon::Warning     ? MB_ICONWARNING
          : icon == flows::Icon::Information ? MB_ICONINFORMATION
                                             : 0u;
  return type;
}

flows::Answer AnswerOfMessageBox(int result) {
  switch (result) {
    case IDYES:
      return flows::Answer::Yes;
    case IDNO:
      return flows::Answer::No;
    case IDOK:
      return flows::Answer::Ok;
    default:
      return flows::Answer::Cancel;
  }
}
