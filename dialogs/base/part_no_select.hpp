#pragma once
// The part-number chooser: the part groups of one series in a list, the chosen
// group's choice index read by the caller after IDOK. The choices and the rules
// live in the catalogue's window-free model.
#include "catalogue/chooser_models.hpp"
#include "platform/ui/ui.hpp"

class CDialogPartNoSelect : public CDialog {
 public:
  static constexpr int kList = 1702;

  CDialogPartNoSelect(UINT templateId, uint32_t key, CWnd* parent = nullptr);

  // The choice index of the chosen row; -1 when none.
  int GetSelectedChoice() const { return m_model.GetSelectedChoice(); }
  const quillon::catalogue::PartNoSelectModel& Model() const { return m_model; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectionChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowSelection();

  quillon::catalogue::PartNoSelectModel m_model;
  CListBox m_list;
};
