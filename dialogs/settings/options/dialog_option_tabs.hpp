#pragma once
// The tabbed "Options" dialogs of the Tavrel and Xezvol families (template
// 172) with their pages: the program-option page (templates 298, 173, and
// 165 for the voice chips), the customised serial-number page (174) and the
// margin-read page (272). The caller fills Record(), runs DoModal and reads
// Record() back after IDOK; the container checks the pages at OK.
#include <array>
#include <memory>

#include "dialogs/base/num_edit.hpp"
#include "dialogs/settings/options/control_exchange.hpp"
#include "dialogs/settings/options/option_pages.hpp"
#include "dialogs/settings/options/tab_container.hpp"

namespace quillon::settings {
// The containers' record.
struct TabbedOptions {
  PageOptions options;
  int marginReadMode = 0;
  int currentTab = 0;
  int pageMask = 1;
  FormulaRecord formula;
};
TabbedOptions TavrelOptionDefaults();
TabbedOptions XezvolOptionDefaults();
}  // namespace quillon::settings

// The program-option page over the shared page model.
class COptionPage : public COptionBinderDialog {
 public:
  COptionPage(quillon::settings::OptionPageKind kind, const quillon::settings::PageOptions& options,
              const quillon::settings::OptionPageContext& context, CWnd* parent = nullptr);
  quillon::settings::OptionPageModel& Model() { return m_model; }

 protected:
  BOOL OnInitDialog() override;
  void OnEditLeft(UINT id) override;
  void OnStaticClicked(UINT id) override;

 private:
  quillon::settings::OptionPageModel m_model;
  CToolTipCtrl m_tips;
  // Serial-number start and address in hex, the offline count in decimal.
  CNumEdit m_snStart{16, 8}, m_snAddress{16, 8}, m_maxCount{10, 10, true};
};

class CDialogProgramOption_Tavrel : public COptionPage {
 public:
  CDialogProgramOption_Tavrel(const quillon::settings::PageOptions& options,
                              const quillon::settings::OptionPageContext& context, CWnd* parent = nullptr)
      : COptionPage(quillon::settings::OptionPageKind::Tavrel, options, context, parent) {}
};
class CDialogProgramOption_Xezvol : public COptionPage {
 public:
  CDialogProgramOption_Xezvol(const quillon::settings::PageOptions& options,
                              const quillon::settings::OptionPageContext& context, CWnd* parent = nullptr)
      : COptionPage(quillon::settings::OptionPageKind::Xezvol, options, context, parent) {}
};
// The voice-chip page: its container calls ControlsToOptions and reads the record.
class CDialogProgramOption_Klozar : public COptionPage {
 public:
  CDialogProgramOption_Klozar(const quillon::settings::PageOptions& options, uint32_t adapterVoltageMask,
                              CWnd* parent = nullptr)
      : COptionPage(quillon::settings::OptionPageKind::Klozar, options, {0, adapterVoltageMask, 0, 0, 0}, parent) {}
};

class CDialogMarginRead : public CDialogResize {
 public:
  static constexpr unsigned kTemplateId = 272;
  static constexpr int kNormal = 1817, kProgramVerify = 1818, kEraseVerify = 1819;
  explicit CDialogMarginRead(CWnd* parent = nullptr) : CDialogResize(kTemplateId, parent) {}
  int m_nMode = 0;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowMode();
};

class CDialogCustomFormula_Xezvol : public COptionBinderDialog {
 public:
  CDialogCustomFormula_Xezvol(const quillon::settings::FormulaRecord& record, uint32_t addressBound,
                              CWnd* parent = nullptr);
  quillon::settings::CustomFormulaModel& Model() { return m_model; }

 protected:
  BOOL OnInitDialog() override;
  void OnEditLeft(UINT id) override;

 private:
  quillon::settings::CustomFormulaModel m_model;
  std::array<CNumEdit, 3> m_operands{CNumEdit{16, 2}, CNumEdit{16, 2}, CNumEdit{16, 2}};
  std::array<CNumEdit, 12> m_addresses{CNumEdit{16, 4}, CNumEdit{16, 4}, CNumEdit{16, 4}, CNumEdit{16, 4},
                                       CNumEdit{16, 4}, CNumEdit{16, 4}, CNumEdit{16, 4}, CNumEdit{16, 4},
                                       CNumEdit{16, 4}, CNumEdit{16, 4}, CNumEdit{16, 4}, CNumEdit{16, 4}};
};

// The container of both families: which pages a mask bit adds differs by family.
class COptionTabs : public CTabContainer {
 public:
  static constexpr unsigned kTemplateId = 172;
  static constexpr int kDefault = 1060;

  COptionTabs(quillon::settings::OptionPageKind kind, const quillon::settings::TabbedOptions& record,
              const quillon::settings::OptionPageContext& context, uint32_t addressBound, CWnd* parent);
  quillon::settings::TabbedOptions& Record() { return m_record; }
  const quillon::settings::TabbedOptions& Record() const { return m_record; }

  COptionPage* OptionsPage() const { return m_options; }
  CDialogCustomFormula_Xezvol* FormulaPage() const { return m_formula; }
  CDialogMarginRead* MarginPage() const { return m_margin; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDefault();
  DECLARE_MESSAGE_MAP()

 private:
  void Refuse(const quillon::settings::OptionMessage& message);

  quillon::settings::OptionPageKind m_kind;
  quillon::settings::TabbedOptions m_record;
  quillon::settings::OptionPageContext m_context;
  uint32_t m_addressBound;
  COptionPage* m_options = nullptr;
  CDialogCustomFormula_Xezvol* m_formula = nullptr;
  CDialogMarginRead* m_margin = nullptr;
};

class CDialogProgramOptionTab_Tavrel : public COptionTabs {
 public:
  // chipVoltageMask: bits 0-3 allowed voltages, bit 24 the power-off option.
  CDialogProgramOptionTab_Tavrel(unsigned firmwareVersion, uint32_t adapterVoltageMask, int chipType,
                                 uint32_t chipVoltageMask, CWnd* parent = nullptr)
      : COptionTabs(quillon::settings::OptionPageKind::Tavrel, quillon::settings::TavrelOptionDefaults(),
                    {firmwareVersion, adapterVoltageMask, chipType, chipVoltageMask, 0}, 0, parent) {}
};

class CDialogProgramOptionTab_Xezvol : public COptionTabs {
 public:
  // addressBound: serial-number addresses lie below it; crcVerifyFlag bit 0
  // shows "APROM CRC Verify".
  CDialogProgramOptionTab_Xezvol(unsigned firmwareVersion, uint32_t adapterVoltageMask, uint32_t chipVoltageMask,
                                 uint32_t addressBound, uint32_t crcVerifyFlag, CWnd* parent = nullptr)
      : COptionTabs(quillon::settings::OptionPageKind::Xezvol, quillon::settings::XezvolOptionDefaults(),
                    {firmwareVersion, adapterVoltageMask, 0, chipVoltageMask, crcVerifyFlag}, addressBound, parent) {}
};
