#pragma once
// The configuration dialogs and pages as windows: each is its table (see
// config_dialog.hpp) on the frame of config_frame.hpp, with the table's
// template. A family dialog opens one by name:
//
//   auto dlg = MakeConfigWindow("Azkelor", {.flashSize = part.flashSize}, this);
//   dlg->m_uConfig = {config0, config1};
//   if (dlg->DoModal() == IDOK) { config0 = dlg->m_uConfig[0]; config1 = dlg->m_uConfig[1]; }
//
// or by its class (CDialogConfiguration_Azkelor dlg(args, this)). The pages
// (Drazmir, Exvora, the Vexlin configuration page) are children of a tabbed
// container; their words are current after every change.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/config_frame.hpp"

namespace quillon::settings {

// What the frame needs of a table: template, word table, word displays,
// data-flash controls, the opening layout, the combo items and the controls
// that follow the words' enabling rules.
FrameSetup FrameSetupOf(const ConfigDialogTable& table);

template <class Frame>
class CConfigTableWindow : public Frame {
 public:
  explicit CConfigTableWindow(ConfigDialogTable table, CWnd* parent = nullptr);
  const ConfigDialogTable& Table() const { return m_table; }

 protected:
  BOOL OnInitDialog() override;

 private:
  ConfigDialogTable m_table;
};

// A page keeps its words current: the base it shows is stored at once, and so
// is a base placed by leaving the base edit or stepping it.
class CConfigTablePageFrame : public CConfigPage {
 public:
  using CConfigPage::CConfigPage;
  void ConfigToControls(int changedId = 0) override;

 protected:
  void OnDataFlashBaseDeltaPos(int delta) override;
};

extern template class CConfigTableWindow<CConfigDialog>;
extern template class CConfigTableWindow<CConfigTablePageFrame>;
using CDialogConfiguration = CConfigTableWindow<CConfigDialog>;
using CConfigurationPage = CConfigTableWindow<CConfigTablePageFrame>;

// The window of CDialogConfiguration_<name> (a page for the page tables);
// throws std::invalid_argument for an unknown name.
std::unique_ptr<CConfigFrame> MakeConfigWindow(std::string_view name, const ConfigDialogArgs& args = {},
                                               CWnd* parent = nullptr);

// A class per name, for callers that hold the window as a member.
template <std::size_t N>
struct ConfigName {
  char text[N];
  constexpr ConfigName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <ConfigName Name, class Base = CDialogConfiguration>
class CConfigurationOf : public Base {
 public:
  explicit CConfigurationOf(const ConfigDialogArgs& args = {}, CWnd* parent = nullptr)
      : Base(MakeConfigDialog(Name.text, args), parent) {}
};

using CDialogConfiguration_Azurex = CConfigurationOf<"Azurex">;
using CDialogConfiguration_Dovrex = CConfigurationOf<"Dovrex">;
using CDialogConfiguration_Grizvo = CConfigurationOf<"Grizvo">;
using CDialogConfiguration_Fyndor = CConfigurationOf<"Fyndor">;
using CDialogConfiguration_Gorzak = CConfigurationOf<"Gorzak">;
using CDialogConfiguration_Azkelor = CConfigurationOf<"Azkelor">;
using CDialogConfiguration_Ivrex = CConfigurationOf<"Ivrex">;
using CDialogConfiguration_Myxol = CConfigurationOf<"Myxol">;
using CDialogConfiguration_Nezvar = CConfigurationOf<"Nezvar">;
using CDialogConfiguration_Xandor = CConfigurationOf<"Xandor">;
using CDialogConfiguration_Yzmeral = CConfigurationOf<"Yzmeral">;
using CDialogConfiguration_Zorvex = CConfigurationOf<"Zorvex">;
using CDialogConfiguration_Vorzel = CConfigurationOf<"Vorzel">;
using CDialogConfiguration_Drazmir = CConfigurationOf<"Drazmir", CConfigurationPage>;
using CDialogConfiguration_Exvora = CConfigurationOf<"Exvora", CConfigurationPage>;
using CDialogConfiguration_Uzvarn = CConfigurationOf<"Uzvarn">;
using CDialogChipSetting_CFG_Vexlin = CConfigurationOf<"CFG_Vexlin", CConfigurationPage>;
using CDialogConfiguration_Axmoor = CConfigurationOf<"Axmoor">;
using CDialogConfiguration_Bizrel = CConfigurationOf<"Bizrel">;
using CDialogConfiguration_Clyvex = CConfigurationOf<"Clyvex">;
using CDialogConfiguration_Ezrolt = CConfigurationOf<"Ezrolt">;
using CDialogConfiguration_Lexvorn = CConfigurationOf<"Lexvorn">;
using CDialogConfiguration_Mizrok = CConfigurationOf<"Mizrok">;
using CDialogConfiguration_Naxvol = CConfigurationOf<"Naxvol">;
using CDialogConfiguration_Elzara = CConfigurationOf<"Elzara">;
using CDialogConfiguration_Zymvex = CConfigurationOf<"Zymvex">;
using CDialogConfiguration_Quavex = CConfigurationOf<"Quavex">;
using CDialogConfiguration_Xezvol = CConfigurationOf<"Xezvol">;
using CDialogConfiguration_Rexmol = CConfigurationOf<"Rexmol">;
using CDialogConfiguration_Sozvar = CConfigurationOf<"Sozvar">;
using CDialogConfiguration_Urzvol = CConfigurationOf<"Urzvol">;
using CDialogConfiguration_Tixmar = CConfigurationOf<"Tixmar">;
using CDialogConfiguration_Wexlor = CConfigurationOf<"Wexlor">;
using CDialogConfiguration_Xorvim = CConfigurationOf<"Xorvim">;
using CDialogConfiguration_Gyxmor = CConfigurationOf<"Gyxmor">;
using CDialogConfiguration_Ryxvol = CConfigurationOf<"Ryxvol">;
using CDialogConfiguration_Jyxmor = CConfigurationOf<"Jyxmor">;
using CDialogConfiguration_Kazvel = CConfigurationOf<"Kazvel">;
using CDialogConfiguration_Pozvix = CConfigurationOf<"Pozvix">;
using CDialogConfiguration_Tovrex = CConfigurationOf<"Tovrex">;
using CDialogConfiguration_Vizmar = CConfigurationOf<"Vizmar">;

}  // namespace quillon::settings
