// The containers over the classic part record and the Vexlin container.
#include <gtest/gtest.h>

#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "support.hpp"

namespace quillon::settings {
namespace {

class ClassicContainersTest : public HeadlessPageTest {};

// Pages are 4 KB here. A region at 0x3A000 with 2 pages ends exactly at the data flash base
// 0x3C000 and is accepted; with 3 pages it ends at 0x3D000 and OK is refused with a message.
TEST_F(ClassicContainersTest, VexlinRefusesXomRunningIntoTheDataFlash) {
  // Bit 0 of config0 turns the data flash on when it is clear, so 0xFFFFFFFF skips the overlap
  // check even for 3 pages.
  struct Row {
    const char* what;
    unsigned config0;
    unsigned pages;
    bool closes;
  } rows[] = {
      {"ends at the data flash", 0xFFFFFFFE, 2, true},
      {"runs into the data flash", 0xFFFFFFFE, 3, false},
      {"data flash off: no check", 0xFFFFFFFF, 3, true},
  };
  for (const Row& row : rows) {
    // The host keeps its message boxes from row to row, so they are cleared or the counts below
    // would include earlier rows.
    host().ClearRecords();
    CDialogChipSetting_Vexlin c(0x40000);
    // Only bit 1 is set, so the XOM page is the sole tab and the check works on the configuration
    // words given here.
    c.m_uTabMask = 0b10;
    c.m_uConfig[0] = row.config0;
    c.m_uConfig[1] = 0x3C000;
    // A region word holds the start address shifted left by 8 with the page count in the low byte:
    // 0x3A000 and 2 pages give 0x03A00002.
    c.m_uXomRegion[0] = (0x3A000u << 8) | row.pages;
    c.m_uXomFlags = 1;
    bool stillOpen = false;
    host().OnNextModal([&](CDialog&) {
      auto& xom = *c.PageAs<CDialogChipSetting_XOM_Vexlin>(1);
      EXPECT_EQ(Text(xom, 1414), "0003A000");
      Ok(xom, 1406);
      // Pending work is run first, so that the modal state read next already reflects the attempt
      // to close.
      ui::PumpPending();
      stillOpen = c.IsModalRunning();
      // A refused OK leaves the dialog running, and without this Cancel DoModal would not return.
      if (stillOpen) c.EndDialog(IDCANCEL);
    });
    const INT_PTR result = c.DoModal();
    EXPECT_EQ(result == IDOK, row.closes) << row.what;
    EXPECT_EQ(stillOpen, !row.closes) << row.what;
    const auto boxes = host().MessageBoxes();
    if (row.closes) {
      EXPECT_TRUE(boxes.empty()) << row.what;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << row.what;
      EXPECT_EQ(boxes[0].text, "The XOM region overlaps with the Data Flash.");
      // Masked so that the other bits of the box type, such as its buttons, do not matter.
      EXPECT_EQ(boxes[0].type & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
    }
  }
}

// Region 2 is enabled and gets the start 0x40000, which equals the flash size, so no page fits. It
// comes back as word 0 with its enable bit 2 and debug bit 26 cleared, whatever count was typed.
TEST_F(ClassicContainersTest, VexlinEmptyRegionComesBackAsZero) {
  CDialogChipSetting_Vexlin c(0x40000);
  c.m_uTabMask = 0b10;
  c.m_uXomRegion[1] = 0x00002004;  // disabled: its word is kept
  c.m_uXomRegion[2] = 0x00003001;
  c.m_uXomFlags = 0x04000004;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_Vexlin>(1);
    Type(xom, 1424, "64");
    Type(xom, 1416, "40000");  // at the limit: empty
    Ok(xom, 1416);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomRegion[1], 0x00002004u);
  EXPECT_EQ(c.m_uXomRegion[2], 0u);
  EXPECT_EQ(c.m_uXomFlags, 0u);
}

// The configuration tab: its page shows the container's first three words
// and OK takes back what the page encoded, as the window-free session of the
// page does for the same steps; the fourth word stays the caller's.
TEST_F(ClassicContainersTest, VexlinConfigurationTabGivesThePagesWords) {
  CDialogChipSetting_Vexlin c(0x30000);
  c.m_uTabMask = 0b11;
  c.m_uConfig[0] = 0xFFFFFFFE;
  c.m_uConfig[1] = 0x1000;
  c.m_uConfig[2] = 0xFFFF5A5A;
  c.m_uConfig[3] = 0x12345678;
  // Region 1 covers 0x10000 to 0x12000, well below the new base of 0x2A000, so the overlap check
  // lets OK through.
  c.m_uXomRegion[1] = (0x10000u << 8) | 2;  // the XOM tab comes back in the same OK
  c.m_uXomFlags = 0x02000002;
  ConfigDialogArgs args;
  args.flashSize = 0x30000;
  // The session is the reference for the page and starts from the same three words. Its fourth
  // word is all ones, as on the page, because the container does not hand its own fourth word
  // over.
  ConfigSession session(MakeConfigDialog("CFG_Vexlin", args), {0xFFFFFFFE, 0x1000, 0xFFFF5A5A, 0xFFFFFFFF});
  session.Click(3090, 1);
  session.Click(1487, 1);
  session.ClickButton(3042);
  // The same text is typed into the page below. Both sides round 0x2A123 down to the 4 KB boundary
  // 0x2A000 when the field is left.
  session.Type(kIdDataFlashBase, "2A123");
  session.LeaveBase();
  host().OnNextModal([&](CDialog&) {
    EXPECT_EQ(c.m_tabCtrl.GetItemCount(), 2);
    EXPECT_EQ(c.TabOf(0), 0);
    EXPECT_EQ(c.TabOf(1), 1);
    auto& page = *c.PageAs<CDialogChipSetting_CFG_Vexlin>(0);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(Text(page, kIdDataFlashBase), "1000");
    EXPECT_EQ(Text(page, 1643), "0xFFFFFFFF");  // the page's own fourth word
    ASSERT_TRUE(ui::ClickDlgItem(page, 3090));
    ASSERT_TRUE(ui::ClickDlgItem(page, 1487));
    ASSERT_TRUE(ui::ClickDlgItem(page, 3042));
    Type(page, kIdDataFlashBase, "2A123");
    Ok(page, kIdDataFlashBase);  // the focus leaves the base first
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  const Words expected = session.Ok();
  EXPECT_EQ(c.m_uConfig[0], expected[0]);
  // Checked against a literal as well as the session, since an error shared by page and session
  // would go unnoticed in the comparison alone.
  EXPECT_EQ(c.m_uConfig[1], 0x2A000u);
  EXPECT_EQ(c.m_uConfig[1], expected[1]);
  EXPECT_EQ(c.m_uConfig[2], expected[2]);
  EXPECT_EQ(c.m_uConfig[2], 0xFFFF0000u);
  EXPECT_EQ(c.m_uConfig[3], 0x12345678u);
  EXPECT_EQ(c.m_uXomRegion[1], (0x10000u << 8) | 2);
  EXPECT_EQ(c.m_uXomFlags, 0x02000002u);
  EXPECT_TRUE(host().MessageBoxes().empty());
}

// The overlap check reads the data-flash base the configuration page stored.
TEST_F(ClassicContainersTest, VexlinOverlapUsesThePagesBase) {
  CDialogChipSetting_Vexlin c(0x40000);
  c.m_uTabMask = 0b11;
  c.m_uConfig[0] = 0xFFFFFFFE;
  c.m_uConfig[1] = 0x3C000;
  // The region ends at 0x3C000 and would pass with the base the caller supplied. Only the base
  // typed on the page, 0x3B000, makes the two overlap.
  c.m_uXomRegion[0] = (0x3A000u << 8) | 2;
  c.m_uXomFlags = 1;
  bool stillOpen = false;
  host().OnNextModal([&](CDialog&) {
    auto& page = *c.PageAs<CDialogChipSetting_CFG_Vexlin>(0);
    Type(page, kIdDataFlashBase, "3B000");  // into the region's second page
    Ok(page, kIdDataFlashBase);
    ui::PumpPending();
    stillOpen = c.IsModalRunning();
    if (stillOpen) c.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(c.DoModal(), IDCANCEL);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(host().MessageBoxes().size(), 1u);
  // The pages are stored before the check runs, so the new base stays in the container although OK
  // was refused and the dialog then cancelled.
  EXPECT_EQ(c.m_uConfig[1], 0x3B000u);
}

// The container takes packed words and unpacks them for the page: 0x00012010 becomes start 0x120
// and 16 pages. The low bits of the flags enable regions and the bits from 24 up mark debug, which
// the page holds as mode 0x50.
TEST_F(ClassicContainersTest, HozmarClassicWordsThroughTheModePage) {
  CDialogChipSetting_Hozmar c(0, 0x6C90, 0);
  // The constructor supplies this default word, so it is checked before the dialog has run.
  EXPECT_EQ(c.m_uConfig[2], 0xFFFF5A5Au);
  c.m_uTabMask = 0b100;
  c.m_uXomRegion[0] = 0x00012010;
  c.m_uXomRegion[1] = 0x08000002;
  c.m_uXomFlags = 0x03000003;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_NPU>(2);
    EXPECT_EQ(xom.m_uStart[0], 0x120u);
    EXPECT_EQ(xom.m_uCount[0], 16u);
    EXPECT_EQ(xom.m_uMode[0], 0x50u);
    EXPECT_FALSE(xom.GetDlgItem(1808)->IsWindowVisible()) << "no NPU here";
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1800));  // region 1: debug -> active
    Ok(xom, 1800);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomRegion[0], 0x00012010u);
  EXPECT_EQ(c.m_uXomRegion[1], 0x08000002u);
  // Region 1 went from debug to active, so bit 25 is dropped. Bit 24 for region 0 and both enable
  // bits stay: 0x03000003 becomes 0x01000003.
  EXPECT_EQ(c.m_uXomFlags, 0x01000003u);
}

// This container keeps address, count and mode in separate arrays instead of packed words. The
// controls of a third region are hidden because the part has two.
TEST_F(ClassicContainersTest, IxtralTwoRegions) {
  CDialogChipSetting_Ixtral c(0, 0x7470, 0);
  EXPECT_EQ(c.m_uConfig[2], 0xFFFFFF5Au);
  c.m_uTabMask = 0b100;
  c.m_uXomFlags = 0b10;
  c.m_uXomAddress[1] = 0x10000;
  c.m_uXomCount[1] = 2;
  c.m_uXomMode[1] = 0x12;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_NPU>(2);
    EXPECT_FALSE(xom.GetDlgItem(1408)->IsWindowVisible());
    EXPECT_TRUE(xom.GetDlgItem(1407)->IsWindowVisible());
    Ok(xom, 1407);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomFlags, 2u);
  // A region that is not enabled returns unset values, an address of all ones and mode 0x5A, while
  // the enabled region 1 keeps its address.
  EXPECT_EQ(c.m_uXomAddress[0], 0xFFFFFFFFu);
  EXPECT_EQ(c.m_uXomMode[0], 0x5Au);
  EXPECT_EQ(c.m_uXomAddress[1], 0x10000u);
}

// An unrecognised part id gives a window that ends at 0, so no region can be placed in it. The
// configuration page is chosen by the series, 2197 here, and is still there.
TEST_F(ClassicContainersTest, UnknownPartGivesNoXomWindow) {
  CDialogChipSetting_Tavrel c(0, 0xDEAD, 2197);
  c.m_uTabMask = 0b11;
  c.m_uXomRegion[0] = 0x00010008;
  c.m_uXomFlags = 1;
  host().OnNextModal([&](CDialog&) {
    EXPECT_EQ(c.m_tabCtrl.GetItemCount(), 2);
    EXPECT_NE(c.PageAs<CDialogChipSetting_CFG_Sylvex>(0), nullptr);
    // The XOM page is the second tab, so it is brought to the front before its controls are used.
    ASSERT_TRUE(ui::SelectTab(c.m_tabCtrl.m_hWnd, 1));
    auto& xom = *c.PageAs<CDialogChipSetting_XOM>(1);
    EXPECT_EQ(xom.m_vRangeEnd, (std::vector<unsigned>{0}));
    // The click takes the focus to another control and the region is placed again. With no room
    // for it, the start reads all ones and OK stores word 0.
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1434));
    EXPECT_EQ(Text(xom, 1414), "FFFFFFFF");
    Ok(xom, 1434);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomRegion[0], 0u);
  EXPECT_EQ(c.m_uXomFlags, 0u);
}

TEST_F(ClassicContainersTest, DrazmirStoresItsPagesOnOk) {
  CDialogChipSetting_Drazmir c(0, 0x30000, 212);
  // Both flags come back as 0, because debug counts for nothing without its region.
  c.m_bXomDebug = 1;  // debug without the region selected
  c.m_uXomStart = 0x1000;
  c.m_uXomCount = 2;
  host().OnNextModal([&](CDialog& d) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_Drazmir>(1);
    // The debug choice alone arrives on the page as bit 4, which is 16, and the address field
    // stays disabled.
    EXPECT_EQ(xom.m_uFlags, 16u);
    EXPECT_FALSE(xom.GetDlgItem(1414)->IsWindowEnabled());
    ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_bXomEnable, 0);
  EXPECT_EQ(c.m_bXomDebug, 0);

  CDialogChipSetting_Drazmir e(0, 0x30000, 212);
  host().OnNextModal([&](CDialog& d) {
    ASSERT_TRUE(ui::SelectTab(e.m_tabCtrl.m_hWnd, 1));  // tab 0 is the configuration
    auto& xom = *e.PageAs<CDialogChipSetting_XOM_Drazmir>(1);
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1406));
    Type(xom, 1414, "123");
    Type(xom, 1422, "0");
    // The click makes the page correct the typed values: the start 0x123 becomes 0x800 and the
    // count of 0 becomes 1.
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1434));
    EXPECT_EQ(Text(xom, 1414), "00000800");
    EXPECT_EQ(Text(xom, 1422), "1");
    // Typed again after the click had raised the count to 1, so that OK meets an empty region.
    Type(xom, 1422, "0");
    ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(e.DoModal(), IDOK);
  // OK with a count of 0 clears both flags.
  EXPECT_EQ(e.m_bXomEnable, 0);
  EXPECT_EQ(e.m_bXomDebug, 0);
}

// The configuration tab holds the page of the variant; OK (without moving
// the focus) encodes the page and takes its first word, the second stays.
TEST_F(ClassicContainersTest, DrazmirConfigurationTabByVariant) {
  // The variant picks the page, and the page decides which buttons are clicked, both on the page
  // and in the reference session.
  struct Row {
    int variant;
    const char* page;
    std::vector<int> buttons;
  } rows[] = {{0, "Drazmir", {3043, 3067}}, {1, "Exvora", {3191, 3033}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.page);
    CDialogChipSetting_Drazmir c(r.variant, 0x30000, 212);
    c.m_uConfig[0] = 0xFDFFFFFF;
    c.m_uConfig[1] = 0x12345678;
    // One word is enough for the session, since the container takes back the first word only.
    ConfigSession session(MakeConfigDialog(r.page), {0xFDFFFFFF});
    for (int b : r.buttons) session.ClickButton(b);
    session.Click(3093, 1);
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(c.TabOf(0), 0);
      EXPECT_EQ(c.TabOf(1), 1);
      auto* page = c.PageAs<CConfigurationPage>(0);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->Table().name, std::string(r.page));
      EXPECT_TRUE(page->IsWindowVisible());
      for (int b : r.buttons) ASSERT_TRUE(ui::ClickDlgItem(*page, b));
      ASSERT_TRUE(ui::ClickDlgItem(*page, 3093));
      ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
    });
    ASSERT_EQ(c.DoModal(), IDOK);
    EXPECT_EQ(c.m_uConfig[0], session.Ok()[0]);
    // Bit 25 starts clear in 0xFDFFFFFF. The steps set it on the page of variant 1 and leave it
    // clear on that of variant 0.
    EXPECT_EQ(c.m_uConfig[0] & (1u << 25), r.variant ? (1u << 25) : 0u);
    EXPECT_EQ(c.m_uConfig[1], 0x12345678u);
  }
}

// Enter inside a configuration page closes the container with OK, Escape with Cancel.
TEST_F(ClassicContainersTest, DrazmirPageKeysActOnTheContainer) {
  for (UINT key : {VK_RETURN, VK_ESCAPE}) {
    CDialogChipSetting_Drazmir c(0, 0x30000, 212);
    host().OnNextModal([&](CDialog&) {
      // The key goes to a control inside the page, not to the container, so the page has to pass
      // it on to its parent.
      ui::PressKey(c.PageAs<CConfigurationPage>(0)->GetDlgItem(3090)->m_hWnd, key);
      ui::PumpPending();
    });
    EXPECT_EQ(c.DoModal(), key == VK_RETURN ? IDOK : IDCANCEL);
  }
}

TEST_F(ClassicContainersTest, TavrelPageBySeries) {
  // The series selects the page, and for 2494 the part name does too. The name must match in full:
  // Crozen gets its own page, but Crozenx and a missing name both get Lyxen. An unknown series
  // gets none.
  struct Row {
    int series;
    const char* name;
    const char* page;
  } rows[] = {{2197, nullptr, "Sylvex"},  {2213, nullptr, "Rizvol"},  {2481, nullptr, "Rizvol"},
              {2494, "Crozen", "Crozen"}, {2494, "Crozenx", "Lyxen"}, {2494, nullptr, "Lyxen"},
              {2467, nullptr, "Crozen"},  {9999, nullptr, nullptr}};
  for (const Row& r : rows) {
    auto p = TavrelConfigPage(r.series, r.name);
    if (!r.page) {
      EXPECT_EQ(p, nullptr) << r.series;
      continue;
    }
    ASSERT_NE(p, nullptr) << r.series;
    const std::string want = r.page;
    // The concrete class is the only thing that tells the pages apart here. The last branch stands
    // for Lyxen, the one name left in the table.
    const bool match = want == "Sylvex"   ? dynamic_cast<CDialogChipSetting_CFG_Sylvex*>(p.get()) != nullptr
                       : want == "Rizvol" ? dynamic_cast<CDialogChipSetting_CFG_Rizvol*>(p.get()) != nullptr
                       : want == "Crozen" ? dynamic_cast<CDialogChipSetting_CFG_Crozen*>(p.get()) != nullptr
                                          : dynamic_cast<CDialogChipSetting_CFG_Lyxen*>(p.get()) != nullptr;
    EXPECT_TRUE(match) << r.series << " " << want;
  }
}

TEST_F(ClassicContainersTest, RozvekOnlyForItsSeriesAndGluvexProtection) {
  CDialogChipSetting_Rozvek r(0, 0xDEAD, 2197);
  // Both tabs are asked for, yet a mask bit gives a tab only if a page was added for it, so the
  // count is 1.
  r.m_uTabMask = 0b11;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(r.m_tabCtrl.GetItemCount(), 1) << "no configuration page outside series 2200";
    d.EndDialog(IDCANCEL);
  });
  r.DoModal();

  CDialogChipSetting_Gluvex g(0x10000, 512, 0, 0, 0);
  EXPECT_EQ(g.m_uConfig[2], 0xFFFF5A5Au);
  // Only the second page is shown. The two zero words go in as fully protected, and the bits
  // without a region behind them are set on the way back.
  g.m_uTabMask = 0b10;
  g.m_uConfig[8] = 0;
  g.m_uConfig[9] = 0;
  host().OnNextModal([&](CDialog& d) { ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN); });
  ASSERT_EQ(g.DoModal(), IDOK);
  // 8 regions of 8 KB: every bit from region 8 up reads unprotected.
  EXPECT_EQ(g.m_uConfig[8], 0xFFFFFF00u);
  EXPECT_EQ(g.m_uConfig[9], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace quillon::settings
