// The tabbed option dialogs driven through the headless host as a user would.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "tests/support/headless_dialog_test.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

namespace {

using Id = quillon::settings::ProgramOptionModel;
using F = quillon::settings::CustomFormulaModel;

class OptionTabsTest : public HeadlessDialogTest {
 protected:
  static HWND Item(CWnd* page, int id) { return HeadlessDialogTest::Item(*page, id); }
  static std::string TextOf(CWnd* page, int id) { return Text(*page, id); }
};

TEST_F(OptionTabsTest, TavrelTabsPagesAndOk) {
  CDialogProgramOptionTab_Tavrel dlg(8062, 0xF, 0x10a, 0x01000004);
  dlg.Record().pageMask = 3;
  dlg.Record().marginReadMode = 5;
  host().OnNextModal([&](CDialog&) {
    COptionPage* options = dlg.OptionsPage();
    CDialogMarginRead* margin = dlg.MarginPage();
    ASSERT_TRUE(options && margin);
    auto* tabs = static_cast<CTabCtrl*>(dlg.GetDlgItem(CTabContainer::kTabControl));
    ASSERT_EQ(tabs->GetItemCount(), 2);
    EXPECT_TRUE(options->IsWindowVisible());
    EXPECT_FALSE(margin->IsWindowVisible());
    // Only 3.3 V of the family's mask; the power-off option allowed by bit 24.
    EXPECT_TRUE(options->IsDlgButtonChecked(Id::kVoltage33));
    EXPECT_FALSE(options->GetDlgItem(Id::kVoltage50)->IsWindowEnabled());
    EXPECT_TRUE(options->GetDlgItem(Id::kPowerOff)->IsWindowEnabled());
    EXPECT_EQ(quillon::ui::GetState(Item(options, Id::kOfflineMode))->tooltip,
              "Offline programming for mass production mostly. Suggest enabling \"Erase Whole Chip\" option.");
    EXPECT_EQ(quillon::ui::GetState(Item(options, Id::kVoltage18))->tooltip,
              "Do not select 1.8V if CPU runs at 72MHz.");
    // Offline on: the direct mode opens for this chip type; erase off clears whole-chip erase too.
    ASSERT_TRUE(quillon::ui::ClickDlgItem(*options, Id::kOfflineMode));
    EXPECT_TRUE(options->IsDlgButtonChecked(Id::kEraseWholeChip));
    EXPECT_TRUE(options->GetDlgItem(Id::kDirectMode)->IsWindowEnabled());
    ASSERT_TRUE(quillon::ui::ClickDlgItem(*options, Id::kUsePassword));
    // A password typed and OK pressed with the focus still in the field.
    quillon::ui::Click(Item(options, Id::kPassword));
    quillon::ui::TypeText(Item(options, Id::kPassword), "p\xC3\xA4ss");
    quillon::ui::Click(Item(options, Id::kPasswordRepeat));
    quillon::ui::TypeText(Item(options, Id::kPasswordRepeat), "p\xC3\xA4ss");
    // The margin-read tab: one page at a time; Default still resets the options page.
    ASSERT_TRUE(quillon::ui::SelectTab(tabs->m_hWnd, 1));
    EXPECT_FALSE(options->IsWindowVisible());
    EXPECT_TRUE(margin->IsWindowVisible());
    EXPECT_TRUE(margin->IsDlgButtonChecked(CDialogMarginRead::kNormal));
    ASSERT_TRUE(quillon::ui::SelectTab(tabs->m_hWnd, 0));
    quillon::ui::Click(Item(options, Id::kPassword));
    quillon::ui::PressKey(Item(options, Id::kPassword), VK_RETURN);  // Enter in a page is the container's OK
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const auto& r = dlg.Record();
  EXPECT_TRUE(r.options.offlineMode);
  EXPECT_TRUE(r.options.useOfflinePassword);
  EXPECT_TRUE(r.options.eraseWholeChip);
  EXPECT_EQ(r.options.offlinePassword, "p\xC3\xA4ss");
  EXPECT_EQ(r.options.targetVoltage, 3300u);
  EXPECT_EQ(r.marginReadMode, 5);  // no radio clicked: the stored mode stays
}

TEST_F(OptionTabsTest, TavrelOkChecksAndDefault) {
  CDialogProgramOptionTab_Tavrel dlg(0, 0xF, 0, 0x0F);
  dlg.Record().pageMask = 3;
  host().OnNextModal([&](CDialog& d) {
    COptionPage* options = dlg.OptionsPage();
    // Without bit 24 (and without an adapter) the power-off option stays off.
    EXPECT_FALSE(options->GetDlgItem(Id::kPowerOff)->IsWindowEnabled());
    ASSERT_TRUE(quillon::ui::ClickDlgItem(*options, Id::kErase));  // erase off: program off as well
    EXPECT_FALSE(options->IsDlgButtonChecked(Id::kProgram));
    quillon::ui::ClickDlgItem(d, IDOK);
    ASSERT_EQ(host().MessageBoxes().size(), 1u);
    EXPECT_EQ(host().MessageBoxes()[0].text, "Please select at least one from \"Erase\" and \"Program\".");
    EXPECT_EQ(host().MessageBoxes()[0].type & MB_ICONMASK, MB_ICONERROR);
    // Default from the margin-read tab resets the options page.
    ASSERT_TRUE(quillon::ui::SelectTab(d.GetDlgItem(CTabContainer::kTabControl)->m_hWnd, 1));
    ASSERT_TRUE(quillon::ui::ClickDlgItem(*dlg.MarginPage(), CDialogMarginRead::kEraseVerify));
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, COptionTabs::kDefault));
    EXPECT_TRUE(options->IsDlgButtonChecked(Id::kErase));
    EXPECT_TRUE(options->IsDlgButtonChecked(Id::kProgram));
    EXPECT_FALSE(options->IsDlgButtonChecked(Id::kVerify));
    EXPECT_TRUE(dlg.MarginPage()->IsDlgButtonChecked(CDialogMarginRead::kEraseVerify));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.Record().marginReadMode, 10);
  EXPECT_EQ(dlg.Record().options.serialNumberAddress, 0x100010u);
  EXPECT_EQ(dlg.Record().options.serialNumberStart & 0xFFFF, 0u);
  EXPECT_FALSE(dlg.Record().options.verify);
}

TEST_F(OptionTabsTest, XezvolFormulaPreviewOverlapAndAddressBound) {
  CDialogProgramOptionTab_Xezvol dlg(8062, 0xF, 0xF, 0x4000, 1);
  dlg.Record().pageMask = 7;
  dlg.Record().formula.uid[0] = 0xF0;
  host().OnNextModal([&](CDialog& d) {
    COptionPage* options = dlg.OptionsPage();
    CDialogCustomFormula_Xezvol* formula = dlg.FormulaPage();
    ASSERT_TRUE(options && formula && dlg.MarginPage());
    EXPECT_TRUE(options->GetDlgItem(quillon::settings::OptionPageModel::kCrcVerify)->IsWindowVisible());
    // Serial number at the bound: refused in a plain box.
    ASSERT_TRUE(quillon::ui::ClickDlgItem(*options, Id::kWriteSn));
    options->SetDlgItemText(Id::kSnAddress, "4000");
    quillon::ui::ClickDlgItem(d, IDOK);
    ASSERT_EQ(host().MessageBoxes().size(), 1u);
    EXPECT_EQ(host().MessageBoxes()[0].text, "The SN address exceeds Flash range!");
    EXPECT_EQ(host().MessageBoxes()[0].type & MB_ICONMASK, 0u);
    options->SetDlgItemText(Id::kSnAddress, "3FF0");
    // The formula: + 0x20, & 0x0F, ^ 0x01 on 0xF0 previews 01.
    ASSERT_TRUE(quillon::ui::SelectTab(d.GetDlgItem(CTabContainer::kTabControl)->m_hWnd, 1));
    const int ops[3] = {0, 3, 4};
    const char* operands[3] = {"20", "0F", "01"};
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(quillon::ui::SelectComboItem(Item(formula, F::kFirstOperator + k), ops[k]));
      quillon::ui::Click(Item(formula, F::kFirstOperand + k));
      formula->SetDlgItemText(F::kFirstOperand + k, operands[k]);
    }
    quillon::ui::Click(Item(formula, F::kFirstAddressCheck + 2));
    EXPECT_EQ(TextOf(formula, F::kFirstPreview + 0), "01");
    // An address at the bound turns its check off at the next refresh.
    quillon::ui::Click(Item(formula, F::kFirstAddress + 3));
    formula->SetDlgItemText(F::kFirstAddress + 3, "4000");
    quillon::ui::Click(Item(formula, F::kFirstAddressCheck + 3));
    quillon::ui::Click(Item(formula, F::kFirstAddressCheck + 0));
    EXPECT_FALSE(formula->IsDlgButtonChecked(F::kFirstAddressCheck + 3));
    // Bytes 2 and 5 at one address refuse OK.
    formula->SetDlgItemText(F::kFirstAddress + 5, "1FF6");
    quillon::ui::Click(Item(formula, F::kFirstAddressCheck + 5));
    quillon::ui::ClickDlgItem(d, IDOK);
    ASSERT_EQ(host().MessageBoxes().size(), 2u);
    EXPECT_EQ(host().MessageBoxes()[1].text, "Address 2 and Address 5 overlap!");
    quillon::ui::Click(Item(formula, F::kFirstAddressCheck + 5));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const auto& r = dlg.Record();
  EXPECT_EQ(r.options.serialNumberAddress, 0x3FF0u);
  EXPECT_EQ(r.formula.operators, (std::array<uint8_t, 3>{0, 3, 4}));
  EXPECT_EQ(r.formula.operands, (std::array<uint8_t, 3>{0x20, 0x0F, 0x01}));
  EXPECT_EQ(r.formula.writeFlags, 0b101u);
  EXPECT_EQ(r.formula.uid[0], 0xF0);
}

TEST_F(OptionTabsTest, NumberFieldsTakeOnlyTheirDigitsAndLength) {
  CDialogProgramOptionTab_Xezvol dlg(8062, 0xF, 0xF, 0x4000, 1);
  dlg.Record().pageMask = 7;
  host().OnNextModal([&](CDialog& d) {
    COptionPage* options = dlg.OptionsPage();
    CDialogCustomFormula_Xezvol* formula = dlg.FormulaPage();
    ASSERT_TRUE(options && formula);
    struct Case {
      CWnd* page;
      int id;
      const char* typed;
      const char* shown;
    };
    for (const Case c :
         {Case{options, Id::kSnStart, "12abXYcdef99", "12ABCDEF"}, Case{options, Id::kSnAddress, "0x3ff0", "03FF0"},
          Case{options, Id::kMaxCount, "1a0", "10"}, Case{formula, F::kFirstOperand, "fg12", "F1"},
          Case{formula, F::kFirstAddress, "1ff4z5", "1FF4"}}) {
      SCOPED_TRACE(c.id);
      c.page->SetDlgItemText(c.id, "");
      quillon::ui::TypeText(Item(c.page, c.id), c.typed);
      EXPECT_EQ(TextOf(c.page, c.id), c.shown);
    }
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Where the container's controls lie once it is shown: the tab control's bottom
// and display top, the tops of OK, Cancel and Default, the window's height.
struct Placement {
  int tabsBottom = 0;
  int displayTop = 0;
  std::vector<int> buttonTops;
  int height = 0;
};

constexpr int kFitButtons[] = {IDOK, IDCANCEL, COptionTabs::kDefault};

Placement PlacementOf(CDialog& d) {
  Placement p;
  CRect tabs;
  d.GetDlgItem(CTabContainer::kTabControl)->GetWindowRect(&tabs);
  d.ScreenToClient(&tabs);
  p.tabsBottom = tabs.bottom;
  d.GetDlgItem(CTabContainer::kTabControl)
      ->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(static_cast<RECT*>(&tabs)));
  p.displayTop = tabs.top;
  for (int id : kFitButtons) {
    CRect r;
    d.GetDlgItem(id)->GetWindowRect(&r);
    d.ScreenToClient(&r);
    p.buttonTops.push_back(r.top);
  }
  CRect self;
  d.GetWindowRect(&self);
  p.height = self.Height();
  return p;
}

// The same, as the container's template lays it out.
Placement Templated() {
  const quillon::ui::DialogTemplate* t = quillon::ui::FindDialogTemplate(COptionTabs::kTemplateId);
  Placement p;
  for (int id : kFitButtons)
    for (const auto& c : t->controls)
      if (c.id == id) p.buttonTops.push_back(quillon::ui::DialogUnitsToPixels(c.rect).top);
  for (const auto& c : t->controls)
    if (c.id == CTabContainer::kTabControl) p.tabsBottom = quillon::ui::DialogUnitsToPixels(c.rect).bottom;
  p.height = quillon::ui::DialogUnitsToPixels(CRect(0, 0, t->rect.Width(), t->rect.Height())).Height();
  return p;
}

int PageHeight(unsigned templateId) {
  const quillon::ui::DialogTemplate* t = quillon::ui::FindDialogTemplate(static_cast<int>(templateId));
  return quillon::ui::DialogUnitsToPixels(CRect(0, 0, t->rect.Width(), t->rect.Height())).Height();
}

// Puts a template back as it was when the test ends.
class TemplateRestorer {
 public:
  explicit TemplateRestorer(unsigned id) : m_saved(*quillon::ui::FindDialogTemplate(static_cast<int>(id))) {}
  ~TemplateRestorer() { quillon::ui::RegisterDialogTemplate(m_saved); }
  const quillon::ui::DialogTemplate& Saved() const { return m_saved; }

 private:
  quillon::ui::DialogTemplate m_saved;
};

// The Xezvol container gives up the part of its tab control that lies more than
// 25 pixels below its options page: the tab control, the window and the buttons
// OK, Cancel and Default by the same amount. The Tavrel container keeps its size.
TEST_F(OptionTabsTest, XezvolContainerFitsItsHeightToTheOptionsPage) {
  const Placement before = Templated();
  ASSERT_EQ(before.buttonTops.size(), 3u);
  unsigned pageTemplate = 0;
  int excess = 0;
  {
    CDialogProgramOptionTab_Xezvol dlg(8062, 0xF, 0xF, 0x4000, 1);
    dlg.Record().pageMask = 7;
    host().OnNextModal([&](CDialog& d) {
      ASSERT_NE(dlg.OptionsPage(), nullptr);
      pageTemplate = dlg.OptionsPage()->GetTemplateId();
      const Placement now = PlacementOf(d);
      excess = before.tabsBottom - (now.displayTop + PageHeight(pageTemplate)) - 25;
      ASSERT_GT(excess, 0) << "the options page leaves no room to give up";
      EXPECT_EQ(now.tabsBottom, now.displayTop + PageHeight(pageTemplate) + 25);
      for (size_t i = 0; i < now.buttonTops.size(); ++i)
        EXPECT_EQ(now.buttonTops[i], before.buttonTops[i] - excess) << kFitButtons[i];
      EXPECT_EQ(now.height, before.height - excess);
      quillon::ui::ClickDlgItem(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  {
    CDialogProgramOptionTab_Tavrel dlg(8062, 0xF, 0x10a, 0x01000004);
    dlg.Record().pageMask = 3;
    host().OnNextModal([&](CDialog& d) {
      const Placement now = PlacementOf(d);
      EXPECT_EQ(now.tabsBottom, before.tabsBottom);
      EXPECT_EQ(now.buttonTops, before.buttonTops);
      EXPECT_EQ(now.height, before.height);
      quillon::ui::ClickDlgItem(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  // An options page that fills the tab control to within 25 pixels: nothing moves.
  ASSERT_NE(pageTemplate, 0u);
  TemplateRestorer restore(pageTemplate);
  quillon::ui::DialogTemplate tall = restore.Saved();
  const auto pixels = [](const quillon::ui::DialogTemplate& t) {
    return quillon::ui::DialogUnitsToPixels(CRect(0, 0, t.rect.Width(), t.rect.Height())).Height();
  };
  while (pixels(tall) < pixels(restore.Saved()) + excess) tall.rect.bottom += 1;
  quillon::ui::RegisterDialogTemplate(tall);
  CDialogProgramOptionTab_Xezvol dlg(8062, 0xF, 0xF, 0x4000, 1);
  dlg.Record().pageMask = 1;
  host().OnNextModal([&](CDialog& d) {
    const Placement now = PlacementOf(d);
    EXPECT_EQ(now.tabsBottom, before.tabsBottom);
    EXPECT_EQ(now.buttonTops, before.buttonTops);
    EXPECT_EQ(now.height, before.height);
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
