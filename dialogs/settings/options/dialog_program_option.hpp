#pragma once
// CDialogProgramOption: the "Program Option" dialog (template 105) over the
// window-free ProgramOptionModel. The caller hands in the option record and
// reads Options() back after IDOK. Enter ends the dialog through OnOK and so
// through the same checks as the OK button.
#include <array>

#include "dialogs/base/dialog_resize.hpp"
#include "dialogs/base/num_edit.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "dialogs/settings/options/program_option_model.hpp"

class CDialogProgramOption : public CDialogResize {
 public:
  CDialogProgramOption(const quillon::settings::ProgramOptions& options,
                       const quillon::settings::ProgramOptionContext& context, CWnd* parent = nullptr);

  const quillon::settings::ProgramOptions& Options() const { return m_model.Record(); }
  const quillon::settings::ProgramOptionModel& Model() const { return m_model; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnClicked(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  void ReadControls();
  void ShowControls();
  void SetUpToolTips();
  bool OfflineTipShown() const;

  quillon::settings::ProgramOptionModel m_model;
  // Key words and serial-number fields take hex digits only; the count decimal.
  std::array<CNumEdit, 5> m_hexEdits{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8},
                                     CNumEdit{16, 8}};
  CNumEdit m_countEdit{10, 10, true};
  CToolTipCtrl m_tips;
};
