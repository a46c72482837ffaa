// The TrustZone chip-setting containers: their members to the pages and back.
#include <gtest/gtest.h>

#include "dialogs/settings/security/trustzone_containers.hpp"
#include "support.hpp"

namespace quillon::settings {
namespace {

class ContainersTest : public HeadlessPageTest {
 protected:
  using U = std::vector<unsigned>;
};

// In the non-secure view each half of the mirrored flash has its own window. The first starts one
// 2 KB page above the boundary, at 0x20000 + 0x800 = 0x20800, and the second 0x40000 higher, at
// 0x60800.
TEST_F(ContainersTest, KrivaxNonSecureMirrorWindowsAndBoundary) {
  CDialogChipSetting_Krivax c(0x80000, 2048, FALSE, 2215);
  c.m_uTabMask = 0b1110;  // XOM, NSCBA, DPM
  c.m_uNscba = 0x20000;
  c.m_bMirror = 1;
  c.m_bNsRegion = 1;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM>(1);
    EXPECT_EQ(xom.m_vRangeStart, (U{0x20800, 0x60800}));
    EXPECT_EQ(xom.m_vRangeEnd, (U{0x40000, 0xFF800}));
    // Page bits 1, 2 and 3 fill tabs 0, 1 and 2, because tabs are numbered without gaps.
    EXPECT_EQ(c.TabOf(3), 2);
    auto& ns = *c.PageAs<CDialogChipSetting_NSCBA>(2);
    EXPECT_TRUE(ns.IsDlgButtonChecked(3080));
    // Non-secure addresses are shown with bit 28 added, so 0x20000 reads 10020000. Typed addresses
    // may carry that bit too.
    EXPECT_EQ(Text(ns, 3082), "10020000");
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1406));
    Type(xom, 1414, "10041000");  // in the gap between the windows
    Ok(xom, 1414);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_bNsRegion, 0) << "never returned on from the non-secure side";
  EXPECT_EQ(c.m_uNscba, 0x20000u);
  // Placed at the start of the second window, stored without the alias bit.
  EXPECT_EQ(c.m_uXomRegion[0], 0x06080001u);
  EXPECT_EQ(c.m_uXomFlags, 1u);
}

// The boundary member is not set, so the non-secure view has no window at all. A typed start and
// count cannot be placed, and on OK the region returns as 0 and its enable bit is cleared.
TEST_F(ContainersTest, AnErasedBoundaryLeavesNoXomWindow) {
  CDialogChipSetting_Krivax c(0x80000, 2048, FALSE, 2215);
  c.m_uTabMask = 0b1010;
  c.m_uXomFlags = 1;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM>(1);
    EXPECT_TRUE(xom.m_vRangeStart.empty());
    Type(xom, 1414, "0");
    Type(xom, 1422, "4");
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1434));
    EXPECT_EQ(Text(xom, 1414), "FFFFFFFF");
    Ok(xom, 1434);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomRegion[0], 0u);
  EXPECT_EQ(c.m_uXomFlags, 0u) << "no region in secure flash";
}

// The first half shows that words belonging to tabs outside the mask survive OK unchanged. The
// second half shows the key-protection word on its own page, where it has a different form.
TEST_F(ContainersTest, JozrekKpromStoredFormAndUnshownTabs) {
  CDialogChipSetting_Jozrek c(0x80000, 2048, FALSE, TRUE, 2214);
  c.m_uTabMask = 0b1100;
  c.m_uNscba = 0x40000;
  c.m_uXomEnd = 0x80000;
  c.m_uXomMaxPages = 255;
  c.m_uKpromProtect = 0xA4;
  c.m_uConfig[1] = 0x1234;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM>(2);
    // The window starts one page of 2048 bytes above the boundary: 0x40000 + 0x800.
    EXPECT_EQ(xom.m_vRangeStart, (U{0x40800}));
    Ok(xom, 1406);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uKpromProtect, 0xA4u);
  EXPECT_EQ(c.m_uConfig[1], 0x1234u);

  CDialogChipSetting_Jozrek k(0x80000, 2048, TRUE, TRUE, 2214);
  k.m_uTabMask = 0b10;
  k.m_uKpromProtect = 0x5A;
  host().OnNextModal([&](CDialog&) {
    auto& p = *k.PageAs<CDialogChipSetting_KPROM_Jozrek>(1);
    // The stored 0x5A is shown as code 0xFF, with the protection box unchecked. OK turns it back
    // into 0x5A, so the two forms must not be mixed up.
    EXPECT_EQ(p.m_uProtectCode, 0xFFu);
    EXPECT_FALSE(p.IsDlgButtonChecked(1458));
    Ok(p, 1456);
  });
  ASSERT_EQ(k.DoModal(), IDOK);
  EXPECT_EQ(k.m_uKpromProtect, 0x5Au);
}

TEST_F(ContainersTest, NyxarStagesAndXomRegions) {
  CDialogChipSetting_Nyxar c(TRUE, 0x00831000, 84);
  c.m_uTabMask = 0b1010;
  c.m_uPlmCurrent = 3;
  c.m_uPlmStage = 3;
  // Bit 2 enables region 2, whose values are the ones set in the arrays below.
  c.m_uXomFlags = 0b0100;
  c.m_uXomAddress[2] = 0x40000;
  c.m_uXomCount[2] = 4;
  c.m_uXomMode[2] = 0x50;
  host().OnNextModal([&](CDialog&) {
    auto& plm = *c.PageAs<CDialogChipSetting_PLM>(3);
    EXPECT_TRUE(plm.IsDlgButtonChecked(1382));
    auto& xom = *c.PageAs<CDialogChipSetting_XOM>(1);
    // The container packs the separate values into the word the page uses: 0x40000 shifted left by
    // 8, plus 4 pages.
    EXPECT_EQ(xom.m_uRegionWord[2], 0x04000004u);
    // Control 1436 is the debug box of region 2 and is ticked because the mode is 0x50.
    EXPECT_TRUE(xom.IsDlgButtonChecked(1436));
    Ok(xom, 1408);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  // The page proposes the stage after the current one, value 3 on button 1382. This container
  // stores a stage v as 2v + 1, which gives 7.
  EXPECT_EQ(c.m_uPlmStage, 7u);
  EXPECT_EQ(c.m_uXomFlags, 0b0100u);
  EXPECT_EQ(c.m_uXomAddress[2], 0x40000u);
  EXPECT_EQ(c.m_uXomCount[2], 4u);
  EXPECT_EQ(c.m_uXomMode[2], 0x50u);
  // An unused region returns mode 0xFF here, whereas the Yoxmer container returns 0x5A for one.
  EXPECT_EQ(c.m_uXomMode[0], 0xFFu);
}

TEST_F(ContainersTest, YoxmerNonSecureMirrorAndModes) {
  CDialogChipSetting_Yoxmer c(FALSE, 0x0D222000, 0xD220, 2216);
  // 48 is 0b110000, so pages 4 and 5 become tabs 0 and 1.
  c.m_uTabMask = 48;
  c.m_uNscba = 0x180000;
  c.m_bMirror = TRUE;
  // Bits 0 and 3 enable region 0, in debug mode 0x50, and region 3, in NPU mode 0x0A.
  c.m_uXomFlags = 0b1001;
  c.m_uXomAddress[0] = 0x190000;
  c.m_uXomCount[0] = 2;
  c.m_uXomMode[0] = 0x50;
  c.m_uXomAddress[3] = 0x290000;
  c.m_uXomCount[3] = 4;
  c.m_uXomMode[3] = 0x0A;
  c.m_uNpuBoundary = 0xFFFFFFFF;
  host().OnNextModal([&](CDialog&) {
    EXPECT_EQ(c.TabOf(4), 0);
    EXPECT_EQ(c.TabOf(5), 1);
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_NPU>(4);
    // Each window starts 0x2000 above the boundary, and the mirrored one lies 0x100000 further on.
    // Region 0 at 0x190000 and region 3 at 0x290000 fall into one window each.
    EXPECT_EQ(xom.m_vRangeStart, (U{0x182000, 0x282000}));
    EXPECT_EQ(xom.m_vRangeEnd, (U{0x200000, 0x300000}));
    EXPECT_EQ(Text(xom, 1414), "10190000");
    EXPECT_TRUE(xom.IsDlgButtonChecked(1798));
    EXPECT_TRUE(xom.IsDlgButtonChecked(1808));
    // Region 3 in NPU mode with no boundary yet: one granule above its start.
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1808));
    EXPECT_EQ(xom.m_uNpuBoundary, 0x290800u);
    EXPECT_EQ(xom.m_uMode[3], 0x0Au);
    EXPECT_EQ(Text(xom, 1809), "10290800");
    // Region 1 turned off returns unset.
    Ok(xom, 1406);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomFlags, 0b1001u);
  EXPECT_EQ(c.m_uXomMode[0], 0x50u);
  EXPECT_EQ(c.m_uXomMode[3], 0x0Au);
  EXPECT_EQ(c.m_uNpuBoundary, 0x290800u);
  EXPECT_EQ(c.m_uXomAddress[1], 0xFFFFFFFFu);
  EXPECT_EQ(c.m_uXomMode[1], 0x5Au);
}

// The NPU boundary has a meaning only while region 3 is in NPU mode. Choosing active turns the
// mode from 0x0A into 0x12 and resets the boundary to all ones, and OK returns both.
TEST_F(ContainersTest, YoxmerActiveModeClearsTheNpuBoundary) {
  CDialogChipSetting_Yoxmer c(TRUE, 0x0D222000, 0xD220, 2216);
  c.m_uTabMask = 16;
  c.m_uXomFlags = 0b1000;
  c.m_uXomAddress[3] = 0x200000;
  c.m_uXomCount[3] = 4;
  c.m_uXomMode[3] = 0x0A;
  c.m_uNpuBoundary = 0x201000;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_NPU>(4);
    EXPECT_EQ(xom.m_vRangeStart, (U{0x100000}));
    ASSERT_TRUE(ui::ClickDlgItem(xom, 1806));
    EXPECT_EQ(xom.m_uNpuBoundary, 0xFFFFFFFFu);
    EXPECT_EQ(xom.m_uMode[3], 0x12u);
    Ok(xom, 1806);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomMode[3], 0x12u);
  EXPECT_EQ(c.m_uNpuBoundary, 0xFFFFFFFFu);
}

// The low four bits of the word hold n, and the field shows 0xF211000 + n * 0x1000. The upper bits
// must come back as they were.
TEST_F(ContainersTest, NovrixDataFlashBoundaryStaysInItsField) {
  CDialogChipSetting_Novrix c(TRUE, 0x01764000, 0x7640, 2544);
  c.m_uTabMask = 0b100;
  c.m_uConfig[14] = 0xFFFFFF90;  // EEPROM on and non-secure, n = 0
  host().OnNextModal([&](CDialog&) {
    auto& p = *c.PageAs<CDialogChipSetting_NSCBA_LOCK>(2);
    EXPECT_TRUE(p.GetDlgItem(1930)->IsWindowVisible());
    EXPECT_EQ(Text(p, 1930), "F211000");
    CWnd* spin = p.GetDlgItem(1931);
    // A delta of -1 moves the value up. Twenty steps are more than the range allows, so this also
    // checks that the field stops at its upper end.
    for (int i = 0; i < 20; ++i) ui::SpinDelta(spin->m_hWnd, -1);
    // 16 pages of 4 KB with the EEPROM: two pages stay free at the end.
    EXPECT_EQ(Text(p, 1930), "F21E000");
    Ok(p, 1927);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  // The last address is F21E000, which is n = 13, so only the low digit changes: 0x90 becomes
  // 0x9D.
  EXPECT_EQ(c.m_uConfig[14], 0xFFFFFF9Du);
}

TEST_F(ContainersTest, NovrixTwoRegionPartWithoutTheEepromArea) {
  CDialogChipSetting_Novrix c(TRUE, 0x01951000, 0x9510, 2571);
  c.m_uTabMask = 0b10100;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM_NPU>(4);
    // Mask 3 stands for regions 0 and 1, so the controls of region 2 are hidden.
    EXPECT_EQ(xom.m_uVisibleMask, 3u);
    EXPECT_FALSE(xom.GetDlgItem(1408)->IsWindowVisible());
    EXPECT_FALSE(c.PageAs<CDialogChipSetting_NSCBA_LOCK>(2)->GetDlgItem(1930)->IsWindowVisible());
    Ok(xom, 1406);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  // The boundary field is hidden on this part, and OK leaves its word erased.
  EXPECT_EQ(c.m_uConfig[14], 0xFFFFFFFFu);
}

// Region 0 starts at 0x1000, below the boundary of 0x40000, so its row is hidden and region 1
// moves up into its place. OK drops the hidden region: its word becomes 0 and the flags go from
// 0x3 to 0x2.
TEST_F(ContainersTest, NonSecureXomRowsOutsideTheWindowsAreHidden) {
  CDialogChipSetting_Jozrek c(0x80000, 2048, FALSE, TRUE, 2214);
  c.m_uTabMask = 0b0100;
  c.m_uNscba = 0x40000;
  c.m_uXomEnd = 0x80000;
  c.m_uXomMaxPages = 255;
  c.m_uXomRegion[0] = 0x00100001;  // secure flash: not the user's to see
  c.m_uXomRegion[1] = 0x05000002;
  c.m_uXomFlags = 0x3;
  host().OnNextModal([&](CDialog&) {
    auto& xom = *c.PageAs<CDialogChipSetting_XOM>(2);
    EXPECT_FALSE(xom.GetDlgItem(1406)->IsWindowVisible());
    EXPECT_FALSE(xom.m_bEnable[0]);
    CRect row0, row1;
    xom.GetDlgItem(1406)->GetWindowRect(&row0);
    xom.GetDlgItem(1407)->GetWindowRect(&row1);
    EXPECT_EQ(row1.top, row0.top) << "region 1 takes the first row";
    // Region 1 starts at 0x50000 and is shown with the non-secure bit 28 added.
    EXPECT_EQ(Text(xom, 1415), "10050000");
    Ok(xom, 1407);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uXomFlags, 0x2u);
  EXPECT_EQ(c.m_uXomRegion[0], 0u);
  EXPECT_EQ(c.m_uXomRegion[1], 0x05000002u);
}

TEST_F(ContainersTest, SecureSettingBoundaryOnTheTwoKilobyteGrid) {
  CDialogChipSetting_Jozrek c(0x80000, 2048, TRUE, TRUE, 2214);
  c.m_uTabMask = 0b1000;
  c.m_uNscba = 0x40000;
  c.m_bNsRegion = 1;
  host().OnNextModal([&](CDialog&) {
    auto& p = *c.PageAs<CDialogChipSetting_SECURE_Jozrek>(3);
    Type(p, 3082, "1000");
    // Clicking another control takes the focus from the field, and that is when the typed boundary
    // is corrected. 0x1000 is too low and is raised to 0x4000.
    ASSERT_TRUE(ui::ClickDlgItem(p, 3095));
    EXPECT_EQ(Text(p, 3082), "00004000");
    Type(p, 3082, "12345");
    ASSERT_TRUE(ui::ClickDlgItem(p, 3095));
    // Rounded down to a multiple of 0x800, which turns 0x12345 into 0x12000.
    EXPECT_EQ(Text(p, 3082), "00012000");
    // 0x80000 is the flash size, so nothing would lie above such a boundary. The page rejects it,
    // restores the old value and unticks the region box.
    Type(p, 3082, "80000");
    ASSERT_TRUE(ui::ClickDlgItem(p, 3090));
    EXPECT_EQ(Text(p, 3082), "00040000") << "the boundary it opened with";
    EXPECT_FALSE(p.IsDlgButtonChecked(3080));
    EXPECT_FALSE(p.GetDlgItem(3082)->IsWindowEnabled());
    Ok(p, 3090);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uNscba, 0x40000u);
  EXPECT_EQ(c.m_bNsRegion, 0);
  EXPECT_EQ(c.m_bAllLock, 1);
}

TEST_F(ContainersTest, NyxarConfigurationAndStageTabsOnly) {
  CDialogChipSetting_Nyxar c(TRUE, 0x00831000, 84);
  c.m_uTabMask = 0b1001;
  c.m_uConfig[0] = 0xFFFFFFFE;
  c.m_uConfig[4] = 0x40000;
  c.m_uConfig[5] = 0xFFFFFFFF;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(c.m_tabCtrl.GetItemCount(), 2);
    EXPECT_EQ(c.TabOf(0), 0);
    // Bits 1 and 2 are clear, so the page at bit 3 is the second tab.
    EXPECT_EQ(c.TabOf(3), 1);
    ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  EXPECT_EQ(c.m_uConfig[4], 0x40000u);
  EXPECT_EQ(c.m_uPlmStage, 3u) << "stage 0 proposes OEM, stored as 2v + 1";
}

TEST_F(ContainersTest, YoxmerEveryTabAndProtectWords) {
  CDialogChipSetting_Yoxmer c(TRUE, 0x0D222000, 0xD220, 2216);
  // 119 is 0b1110111: six tabs, with page 3 left out.
  c.m_uTabMask = 119;
  c.m_uConfig[9] = 0;
  c.m_uConfig[3] = 0x12345678;  // passed through by the page tree as its words say
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(c.m_tabCtrl.GetItemCount(), 6);
    EXPECT_NE(c.PageAs<CDialogChipSetting_CFG_Yoxmer>(0), nullptr);
    EXPECT_EQ(c.Page(3), nullptr);
    ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(c.DoModal(), IDOK);
  // A 2 MB part has 32 protection regions: CONFIG9 reads all unprotected.
  EXPECT_EQ(c.m_uConfig[9], 0xFFFFFFFFu);
  EXPECT_EQ(c.m_uConfig[17], 0xFFFFFFFFu) << "CONFIG 16-18 not shown: untouched";
}

}  // namespace
}  // namespace quillon::settings
