// The protection pages and the tabbed container driven through the headless host.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/settings/security/boundary_pages.hpp"
#include "dialogs/settings/security/chip_setting_container.hpp"
#include "dialogs/settings/security/secret_pages.hpp"
#include "dialogs/settings/security/small_containers.hpp"
#include "dialogs/settings/security/xom_pages.hpp"
#include "support.hpp"

namespace quillon::settings {
namespace {

// This is the edit style that shows a mask character in place of the text, ES_PASSWORD in the
// Windows headers.
constexpr DWORD kPasswordStyle = 0x20;

// A container over pages of several kinds, recording the order OK stores them in.
class TestContainer : public CChipSettingContainer {
 public:
  explicit TestContainer(unsigned mask) : CChipSettingContainer(170, nullptr) {
    m_uTabMask = mask;
    // Each page is added with two callbacks: the first copies the container's members into the
    // page, the second copies them back on OK and notes the page's bit in stored. The bit, not the
    // order of these calls, ties a page to the mask.
    AddPage<CDialogChipSetting_KeyCode>(
        0, "KeyCode", [this](CDialogChipSetting_KeyCode& p) { p.m_bUpdate = keyUpdate; },
        [this](CDialogChipSetting_KeyCode& p) {
          stored.push_back(0);
          std::copy_n(p.m_uKeyCode, 4, key);
        });
    AddPage<CDialogChipSetting_PLM>(
        1, "PLM", [](CDialogChipSetting_PLM&) {}, [this](CDialogChipSetting_PLM&) { stored.push_back(1); });
    AddPage<CDialogChipSetting_DPM>(
        2, "DPM",
        [this](CDialogChipSetting_DPM& p) {
          p.m_bSecure = secure;
          p.m_bShowS = showS;
          std::copy_n(password, 4, p.m_uPasswordS);
        },
        [this](CDialogChipSetting_DPM& p) {
          stored.push_back(2);
          std::copy_n(p.m_uPasswordS, 4, password);
          showS = p.m_bShowS;
        });
    AddPage<CDialogChipSetting_XOM>(
        3, "XOM",
        [this](CDialogChipSetting_XOM& p) {
          // Regions may lie from 0x10000 up to, but not including, 0x80000. The placement tests
          // below depend on these limits.
          p.m_vRangeStart = {0x10000};
          p.m_vRangeEnd = {0x80000};
          LoadClassicXom(p, xomRegion, xomFlags);
        },
        [this](CDialogChipSetting_XOM& p) {
          stored.push_back(3);
          StoreClassicXom(p, xomRegion, xomFlags);
        });
  }
  // These members stand in for a caller's data. Tests may change them after construction, since
  // the load callbacks read them only when the dialog runs.
  bool keyUpdate = true;
  bool secure = true;
  BOOL showS = 0;
  unsigned key[4] = {1, 2, 3, 4};
  unsigned password[4] = {0x12, 0, 0, 0xABCDEF01};
  // Region 0 starts at 0x100 with 8 pages. Region 3 has a word too, but its enable bit is clear.
  unsigned xomRegion[4] = {0x00010008, 0, 0, 0x00020004};
  // Bit 0 enables region 0 and bit 24 marks it as debug.
  unsigned xomFlags = 0x01000001;
  std::vector<int> stored;
};

class SecurityPagesTest : public HeadlessPageTest {
 protected:
};

TEST_F(SecurityPagesTest, MaskGivesTheTabsInBitOrder) {
  TestContainer c(0b101);
  host().OnNextModal([&](CDialog&) {
    EXPECT_EQ(c.m_tabCtrl.GetItemCount(), 2);
    EXPECT_EQ(c.TabOf(0), 0);
    EXPECT_EQ(c.TabOf(1), -1);
    EXPECT_EQ(c.TabOf(2), 1);
    EXPECT_EQ(c.Page(1), nullptr) << "a cleared bit never makes its page";
    EXPECT_TRUE(c.Page(0)->IsWindowVisible());
    EXPECT_FALSE(c.Page(2)->IsWindowVisible());
    // SelectTab takes the tab index, not the page bit: index 1 is page 2, as bit 1 is clear.
    ASSERT_TRUE(ui::SelectTab(c.m_tabCtrl.m_hWnd, 1));
    EXPECT_EQ(c.m_nCurTab, 1);
    EXPECT_FALSE(c.Page(0)->IsWindowVisible());
    EXPECT_TRUE(c.Page(2)->IsWindowVisible());
    c.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(c.DoModal(), IDCANCEL);
  EXPECT_TRUE(c.stored.empty()) << "Cancel copies nothing";
}

TEST_F(SecurityPagesTest, EnterInAnEditStoresItThenEveryPageInBitOrder) {
  TestContainer c(0b1101);
  host().OnNextModal([&](CDialog&) {
    CWnd& keys = *c.Page(0);
    Type(keys, 1290, "C0DE");
    // Return is pressed while the edit still has the focus, so OK must pick up the text without
    // the field having been left.
    ui::PressKey(keys.GetDlgItem(1290)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.stored, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(c.key[1], 0xC0DEu);
  // The classic words come back as they went in.
  EXPECT_EQ(c.xomRegion[0], 0x00010008u);
  // The mask covers the four enable bits and the four debug bits, the only ones a region can use.
  EXPECT_EQ(c.xomFlags, 0x01000001u & 0x0F00000Fu);
  EXPECT_EQ(c.xomRegion[3], 0u) << "a disabled region comes back as word 0";
}

TEST_F(SecurityPagesTest, EscapeInAPageCancels) {
  TestContainer c(0b1);
  host().OnNextModal([&](CDialog&) { ui::PressKey(c.Page(0)->GetDlgItem(1289)->m_hWnd, VK_ESCAPE); });
  EXPECT_EQ(c.DoModal(), IDCANCEL);
  EXPECT_EQ(c.key[0], 1u);
}

TEST_F(SecurityPagesTest, PagesGoWithTheContainerWhateverTheMaskBecame) {
  // Static because a local class cannot use the automatic variables of the function around it.
  static int alive = 0;
  struct Counted : CDialogChipSetting_PLM {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  struct Owner : CChipSettingContainer {
    Owner() : CChipSettingContainer(170, nullptr) {
      m_uTabMask = 0b11;
      // Two separate pages are made, one for each bit, through the form of AddPage that takes a
      // factory, so that the counting subclass is built.
      for (int bit : {0, 1})
        AddPage<Counted>(bit, "PLM", CDialogChipSetting_PLM::kTemplateId,
                         std::function<std::unique_ptr<Counted>()>([] { return std::make_unique<Counted>(); }),
                         std::function<void(Counted&)>([](Counted&) {}));
    }
  };
  {
    Owner o;
    host().OnNextModal([&](CDialog& d) { d.EndDialog(IDOK); });
    o.DoModal();
    // The pages outlive DoModal: the container owns them until it is destroyed itself.
    EXPECT_EQ(alive, 2);
    // Destruction must not go by the mask, or the two pages would be left behind once it is 0.
    o.m_uTabMask = 0;  // a caller that changes the mask afterwards
  }
  EXPECT_EQ(alive, 0);
}

TEST_F(SecurityPagesTest, HeightFitsTheReferencePage) {
  struct Fitted : TestContainer {
    explicit Fitted(bool fit) : TestContainer(0b1) {
      if (fit) FitMeasured(0);
    }
  };
  // Runs the container once and reads the rectangles while its windows exist. They are returned as
  // tab control, page, OK button and dialog, the order the indexes below refer to.
  auto geometry = [&](bool fit) {
    Fitted c(fit);
    CRect tab, page, ok, dialog;
    host().OnNextModal([&](CDialog& d) {
      c.m_tabCtrl.GetWindowRect(&tab);
      c.Page(0)->GetWindowRect(&page);
      d.GetDlgItem(IDOK)->GetWindowRect(&ok);
      d.GetWindowRect(&dialog);
      d.EndDialog(IDCANCEL);
    });
    c.DoModal();
    return std::array<CRect, 4>{tab, page, ok, dialog};
  };
  const auto plain = geometry(false);
  const auto fitted = geometry(true);
  // In the dialog's own coordinates (the dialog is centred after the fit).
  auto rel = [](const std::array<CRect, 4>& g, int i) {
    CRect r = g[i];
    // Moves the rectangle by the dialog's own top left corner, so that the two runs compare even
    // if the dialogs stand at different places on the screen.
    r.OffsetRect(-g[3].left, -g[3].top);
    return r;
  };
  const int loss = rel(plain, 0).bottom - rel(fitted, 0).bottom;
  // The key-code page is far shorter than the tab control.
  ASSERT_GT(loss, 0);
  EXPECT_EQ(rel(fitted, 0).top, rel(plain, 0).top) << "the tab control keeps its place";
  EXPECT_EQ(rel(plain, 2).top - rel(fitted, 2).top, loss) << "the buttons move up";
  EXPECT_EQ(rel(fitted, 2).Height(), rel(plain, 2).Height());
  EXPECT_EQ(plain[3].Height() - fitted[3].Height(), loss) << "the dialog loses as much";
  // With 125 to spare, 100 is given up and 25 stays. In the next case only 20 is spare, less than
  // that margin, so the height is left alone.
  EXPECT_EQ(MeasuredFitLoss(400, 275), 100);
  EXPECT_EQ(MeasuredFitLoss(400, 380), 0);
}

TEST_F(SecurityPagesTest, PasswordsAreMaskedUntilShown) {
  TestContainer c(0b100);
  host().OnNextModal([&](CDialog&) {
    CWnd& dpm = *c.Page(2);
    CWnd* edit = dpm.GetDlgItem(1492);
    EXPECT_TRUE(edit->GetStyle() & kPasswordStyle);
    EXPECT_NE(edit->SendMessage(EM_GETPASSWORDCHAR), 0);
    // Masked words are padded to eight digits, so 0x12 appears as 00000012 and the number of mask
    // characters does not tell its size.
    EXPECT_EQ(Text(dpm, 1492), "00000012");
    EXPECT_EQ(Text(dpm, 1495), "ABCDEF01");
    // Show on: the same words in clear, without leading zeros.
    ASSERT_TRUE(ui::ClickDlgItem(dpm, 1488));  // update, so the show box opens
    ASSERT_TRUE(ui::ClickDlgItem(dpm, 1386));
    EXPECT_FALSE(edit->GetStyle() & kPasswordStyle);
    EXPECT_EQ(Text(dpm, 1492), "12");
    c.EndDialog(IDCANCEL);
  });
  c.DoModal();
}

// A stored 1 means shown: the page opens with the words in clear and returns the same 1. The form
// of display must not change the words themselves.
TEST_F(SecurityPagesTest, TheStoredShowChoiceKeepsItsMeaning) {
  TestContainer c(0b100);
  c.showS = 1;
  host().OnNextModal([&](CDialog&) {
    CWnd& dpm = *c.Page(2);
    EXPECT_FALSE(dpm.GetDlgItem(1492)->GetStyle() & kPasswordStyle);
    EXPECT_EQ(Text(dpm, 1492), "12");
    ui::PressKey(dpm.GetDlgItem(1386)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.showS, 1);
  EXPECT_EQ(c.password[3], 0xABCDEF01u);
}

TEST_F(SecurityPagesTest, NonSecureDpmShowsOnlyItsGroupAtTheTop) {
  TestContainer c(0b100);
  c.secure = false;
  host().OnNextModal([&](CDialog&) {
    CWnd& dpm = *c.Page(2);
    EXPECT_FALSE(dpm.GetDlgItem(3020)->IsWindowVisible());
    EXPECT_FALSE(dpm.GetDlgItem(1492)->IsWindowVisible());
    CRect s, ns;
    dpm.GetDlgItem(3020)->GetWindowRect(&s);
    dpm.GetDlgItem(3021)->GetWindowRect(&ns);
    // The hidden secure group still has a rectangle, and the non-secure group must have moved up
    // to its top edge.
    EXPECT_EQ(ns.top, s.top);
    c.EndDialog(IDCANCEL);
  });
  c.DoModal();
}

// The state words decide what can be changed. A state with bit 16 set fixes the disable choice and
// greys its box, while a fresh state word of 0 makes the page switch on the password update for a
// requested disable.
TEST_F(SecurityPagesTest, DpmLockAndStateWords) {
  struct Host : CChipSettingContainer {
    Host() : CChipSettingContainer(170, nullptr) {
      m_uTabMask = 1;
      AddPage<CDialogChipSetting_DPM>(
          0, "DPM",
          [](CDialogChipSetting_DPM& p) {
            p.m_bUpdateS = 1;
            p.m_bDisableNS = 1;
            p.m_uDpmStateS = 0x10000;  // disable fixed
            p.m_uDpmStateNS = 0;       // fresh: disable asks for a password
          },
          [](CDialogChipSetting_DPM&) {});
    }
  } c;
  host().OnNextModal([&](CDialog&) {
    auto& p = *c.PageAs<CDialogChipSetting_DPM>(0);
    EXPECT_FALSE(p.GetDlgItem(1411)->IsWindowEnabled());
    EXPECT_TRUE(p.m_bUpdateNS);
    EXPECT_TRUE(p.GetDlgItem(1492)->IsWindowEnabled());
    ASSERT_TRUE(ui::ClickDlgItem(p, 3095));  // secure debug lock
    // The lock withdraws the password update: the member is cleared, its box is unticked and
    // greyed, and the password fields close.
    EXPECT_FALSE(p.m_bUpdateS);
    EXPECT_FALSE(p.IsDlgButtonChecked(1488));
    EXPECT_FALSE(p.GetDlgItem(1488)->IsWindowEnabled());
    EXPECT_FALSE(p.GetDlgItem(1492)->IsWindowEnabled());
    c.EndDialog(IDCANCEL);
  });
  c.DoModal();
}

// Three codes are in play: 0xFF is off, 0xA4 is on with the second box ticked and 0xA5 is on
// without it. Ticking the second box also switches the protection on, and switching the protection
// off unticks both.
TEST_F(SecurityPagesTest, KpromChecksMoveTheCode) {
  struct Host : CChipSettingContainer {
    Host() : CChipSettingContainer(170, nullptr) {
      m_uTabMask = 1;
      AddPage<CDialogChipSetting_KPROM_Jozrek>(
          0, "KPROM", [](CDialogChipSetting_KPROM_Jozrek& p) { p.m_bUpdate = 1; },
          [this](CDialogChipSetting_KPROM_Jozrek& p) {
            code = p.m_uProtectCode;
            limits[0] = p.m_uPowerOnLimit;
            limits[1] = p.m_uPerPowerOnLimit;
            key0 = p.m_uKey[0];
          });
    }
    // Filled by the store callback on OK, because the test reads the results after the dialog has
    // closed.
    unsigned code = 0, limits[2] = {}, key0 = 0;
  } c;
  host().OnNextModal([&](CDialog&) {
    auto& p = *c.PageAs<CDialogChipSetting_KPROM_Jozrek>(0);
    EXPECT_FALSE(p.GetDlgItem(1300)->IsWindowEnabled()) << "keys need the protection on";
    ASSERT_TRUE(ui::ClickDlgItem(p, 1459));
    EXPECT_EQ(p.m_uProtectCode, 0xA4u);
    EXPECT_TRUE(p.IsDlgButtonChecked(1458));
    EXPECT_TRUE(p.GetDlgItem(1300)->IsWindowEnabled());
    EXPECT_TRUE(p.GetDlgItem(1300)->GetStyle() & kPasswordStyle);
    EXPECT_EQ(Text(p, 1300), "FFFFFFFF");
    // A second click removes only the extra option; the protection stays on, and the code moves
    // from 0xA4 to 0xA5.
    ASSERT_TRUE(ui::ClickDlgItem(p, 1459));
    EXPECT_EQ(p.m_uProtectCode, 0xA5u);
    Type(p, 1303, "9");
    Type(p, 1304, "45");
    Type(p, 1300, "");
    ASSERT_TRUE(ui::ClickDlgItem(p, 1458));
    EXPECT_EQ(p.m_uProtectCode, 0xFFu);
    EXPECT_FALSE(p.IsDlgButtonChecked(1459));
    ui::PressKey(p.GetDlgItem(1458)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.code, 0xFFu);
  // Limits that are too high are cut to the largest value, not masked: 9 becomes 7, where its low
  // three bits would give 1. In the same way 45 becomes 31.
  EXPECT_EQ(c.limits[0], 7u);
  EXPECT_EQ(c.limits[1], 31u);
  EXPECT_EQ(c.key0, 0xFFFFFFFFu) << "an empty key stores all ones";
}

TEST_F(SecurityPagesTest, QuzaneOffersEveryStage) {
  CDialogChipSetting_Quzane c;
  // The current stage is already 7, and still every stage can be chosen once the update box 1384
  // is ticked. Until then the choices are greyed.
  c.m_uPlmCurrent = 7;
  c.m_uPlmStage = 0;
  host().OnNextModal([&](CDialog&) {
    auto& p = *c.PageAs<CDialogChipSetting_PLM>(0);
    EXPECT_TRUE(p.IsDlgButtonChecked(1381));
    EXPECT_FALSE(p.GetDlgItem(1381)->IsWindowEnabled());
    ASSERT_TRUE(ui::ClickDlgItem(p, 1384));
    for (int id : {1381, 1382, 1383}) EXPECT_TRUE(p.GetDlgItem(id)->IsWindowEnabled()) << id;
    ASSERT_TRUE(ui::ClickDlgItem(p, 1382));
    ui::PressKey(p.GetDlgItem(1382)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_bPlmUpdate, 1);
  // The stage is stored as it is, 3 for button 1382, and not as 2v + 1 as in the Nyxar container.
  EXPECT_EQ(c.m_uPlmStage, 3u);
}

// With an empty mask no page is made and nothing is copied in either direction, but OK must still
// close the dialog and keep the members.
TEST_F(SecurityPagesTest, IzmoraWithoutTabsReturnsItsMembers) {
  CDialogChipSetting_Izmora c;
  c.m_uTabMask = 0;
  c.m_uKeyCode[2] = 0x55;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(c.m_tabCtrl.GetItemCount(), 0);
    ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uKeyCode[2], 0x55u);
}

TEST_F(SecurityPagesTest, IzmoraKeyCodeMaskedByDefault) {
  CDialogChipSetting_Izmora c;
  c.m_bKeyUpdate = 1;
  c.m_uKeyCode[0] = 0xA;
  host().OnNextModal([&](CDialog&) {
    CWnd& p = *c.Page(0);
    EXPECT_TRUE(p.GetDlgItem(1289)->GetStyle() & kPasswordStyle);
    EXPECT_EQ(Text(p, 1289), "0000000A");
    Type(p, 1291, "");
    ui::PressKey(p.GetDlgItem(1291)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_bKeyShow, 0);
  EXPECT_EQ(c.m_uKeyCode[0], 0xAu);
  // An empty key word is stored as 0 here, unlike the key-protection page, which stores all ones.
  EXPECT_EQ(c.m_uKeyCode[2], 0u);
}

TEST_F(SecurityPagesTest, XomRegionsArePlacedAsTyped) {
  TestContainer c(0b1000);
  c.xomRegion[0] = 0x00030004;  // 0x300 lies below the window
  // Enables regions 0 and 1, neither of them in debug mode.
  c.xomFlags = 0x3;
  c.xomRegion[1] = 0x00020004;
  host().OnNextModal([&](CDialog&) {
    CWnd& p = *c.Page(3);
    // A start outside the window is shown as loaded. It is moved only when the field has been
    // edited and left, as the next steps do.
    EXPECT_EQ(Text(p, 1414), "00000300");
    Type(p, 1414, "0");
    Type(p, 1415, "7F000");  // leaving 1414 placed region 0
    EXPECT_EQ(Text(p, 1414), "00010000");
    Type(p, 1423, "4");
    ASSERT_TRUE(ui::ClickDlgItem(p, 1434));
    EXPECT_EQ(Text(p, 1415), "0007F000");
    // From 0x7F000 to the window end at 0x80000 there is room for two pages of 0x800, so the count
    // of 4 is cut to 2.
    EXPECT_EQ(Text(p, 1423), "2");
    Type(p, 1414, "7F800");  // inside region 1: empty
    ui::PressKey(p.GetDlgItem(1414)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  // The start lay inside region 1, which covers 0x7F000 to 0x80000. Region 0 therefore ends up
  // empty: its word is 0 and its enable bit is gone.
  EXPECT_EQ(c.xomRegion[0], 0u);
  EXPECT_EQ(c.xomRegion[1], 0x07F00002u);
  EXPECT_EQ(c.xomFlags, 0x2u);
}

}  // namespace
}  // namespace quillon::settings
