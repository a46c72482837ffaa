// The multi-file lists and the small option dialogs driven through the
// headless host as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "dialogs/settings/options/dialog_spim.hpp"
#include "tests/support/headless_dialog_test.hpp"
#include "tests/support/temp_folder.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using FL = CFileListDialog;

class OptionDialogsTest : public HeadlessDialogTest, protected TempFolder {
 protected:
  OptionDialogsTest() : TempFolder("quillon-optdlg") {}
  std::string File(const std::string& name, size_t size, char fill = 'A') const {
    return Write(name, std::string(size, fill));
  }
};

TEST_F(OptionDialogsTest, MultiFile2AddModifyRemoveAndOk) {
  const std::string a = File("a.bin", 0x800, 'A'), b = File("b.bin", 0x100, 'B');
  CDialogMultiFile2 dlg(0x10000, 4);
  const fs::path before = fs::current_path();
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(FL::kList));
    EXPECT_EQ(list.GetColumnCount(), 3);
    EXPECT_FALSE(list.GetExtendedStyle() & LVS_EX_CHECKBOXES);
    // Add two files; the folder the file dialog left is put back.
    host().AnswerFileDialog(a);
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, FL::kAddFile));
    host().AnswerFileDialog(b);
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, FL::kAddFile));
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 1).str(), "0x800");
    EXPECT_EQ(list.GetItemText(1, 2).str(), b);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    // Overlapping offsets (both at 0) refuse OK, by the button and by Enter.
    quillon::ui::ClickDlgItem(d, FL::kOk);
    quillon::ui::Click(Item(d, FL::kOffset));
    quillon::ui::PressKey(Item(d, FL::kOffset), VK_RETURN);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"File overlapping!", "File overlapping!"}));
    // Row 0 moved to F800 is accepted; F804 runs past the capacity.
    ASSERT_TRUE(quillon::ui::ClickListRow(list.m_hWnd, 0));
    EXPECT_EQ(Text(d, FL::kOffset), "0");
    quillon::ui::Click(Item(d, FL::kOffset));
    d.SetDlgItemText(FL::kOffset, "F805");
    quillon::ui::ClickDlgItem(d, FL::kModify);  // leaving the edit rounds it to F804 first
    EXPECT_EQ(Text(d, FL::kOffset), "F804");
    EXPECT_EQ(Boxes().back(), "The Offset is too large!");
    EXPECT_EQ(list.GetItemText(0, 0).str(), "0x0");
    quillon::ui::Click(Item(d, FL::kOffset));
    d.SetDlgItemText(FL::kOffset, "F800");
    quillon::ui::ClickDlgItem(d, FL::kModify);
    EXPECT_EQ(list.GetItemText(0, 0).str(), "0xF800");
    // Remove without a selection does nothing; with one, the row goes.
    host().AnswerFileDialog(b);
    quillon::ui::ClickDlgItem(d, FL::kAddFile);
    quillon::ui::ClickDlgItem(d, FL::kRemoveFile);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    quillon::ui::ClickDlgItem(d, FL::kRemoveFile);
    EXPECT_EQ(list.GetItemCount(), 2);
    quillon::ui::ClickDlgItem(d, FL::kOk);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(fs::current_path(), before);
  ASSERT_EQ(dlg.Results().size(), 2u);
  EXPECT_EQ(dlg.Results()[0].offset, 0xF800u);
  EXPECT_EQ(dlg.Results()[0].data.size(), 0x800u);
  EXPECT_EQ(dlg.Results()[1].data, std::vector<uint8_t>(0x100, 'B'));
  EXPECT_EQ(dlg.FirstFileSum(), (0x800u * 'A') & 0xFFFF);
  EXPECT_EQ(dlg.LowestOffset(), 0u);
}

TEST_F(OptionDialogsTest, EnterNeverBypassesTheListChecks) {
  CDialogMultiFile1 empty(0x100000);
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::PressKey(Item(d, FL::kOffset), VK_RETURN);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"No file!"}));
    quillon::ui::ClickDlgItem(d, FL::kCancel);
  });
  EXPECT_EQ(empty.DoModal(), IDCANCEL);

  host().ClearRecords();
  const std::string f = File("iap.bin", 16);
  CDialog_IAP iap(0x1000);
  iap.SetRows({{false, 0x2000, 16, f, {}}});
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(FL::kList));
    EXPECT_EQ(list.GetItemText(0, 0).str(), "0x2000");
    quillon::ui::PressKey(Item(d, FL::kOffset), VK_RETURN);  // no row checked
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"No file is selected"}));
    ASSERT_TRUE(quillon::ui::ToggleListCheck(list.m_hWnd, 0));
    // Offsets round to the IAP alignment when the edit is left.
    quillon::ui::ClickListRow(list.m_hWnd, 0);
    EXPECT_EQ(Text(d, FL::kOffset), "2000");
    quillon::ui::Click(Item(d, FL::kOffset));
    d.SetDlgItemText(FL::kOffset, "1FFF");
    quillon::ui::ClickDlgItem(d, FL::kModify);
    EXPECT_EQ(list.GetItemText(0, 0).str(), "0x1000");
    quillon::ui::PressKey(Item(d, FL::kOffset), VK_RETURN);
  });
  ASSERT_EQ(iap.DoModal(), IDOK);
  ASSERT_EQ(iap.Results().size(), 1u);
  EXPECT_TRUE(iap.Results()[0].checked);
  EXPECT_EQ(iap.Results()[0].offset, 0x1000u);
}

TEST_F(OptionDialogsTest, PasswordPromptMasksAndWarns) {
  struct Case {
    uint32_t failed;
    std::string warning;
  };
  const Case cases[] = {
      {0, ""},
      {7, "Failed Password Count(s) = 7!\nThe offline data will be erased after 5 failed password attempts."},
  };
  for (const auto& c : cases) {
    CDialogInputPassword dlg(CString("Please input password for\noffline flash data"), nullptr, c.failed);
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(Text(d, CDialogInputPassword::kLabel), "Please input password for\noffline flash data:");
      EXPECT_EQ(Text(d, CDialogInputPassword::kWarning), c.warning);
      EXPECT_EQ(quillon::ui::GetState(Item(d, CDialogInputPassword::kWarning))->textColour, RGB(255, 0, 0));
      EXPECT_TRUE(quillon::ui::GetState(Item(d, CDialogInputPassword::kPassword))->style & ES_PASSWORD);
      quillon::ui::TypeText(Item(d, CDialogInputPassword::kPassword), "\xE5\xAF\x86");
      quillon::ui::PressKey(Item(d, CDialogInputPassword::kPassword), VK_RETURN);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPassword().str(), "\xE5\xAF\x86");
  }
}

TEST_F(OptionDialogsTest, InfoBlockRegionsFollowTheEdits) {
  using D = CDialogInfoBlockOption;
  D dlg(0x40000, 0x2000);
  dlg.m_regions[0] = {1, 0x1000, 0x100};
  dlg.m_regions[1] = {1, 0x5000, 0};  // no size: starts reset
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, D::kFirstStart + 1), "FFFFFFFF");
    EXPECT_FALSE(d.IsDlgButtonChecked(D::kFirstEnable + 1));
    EXPECT_FALSE(d.GetDlgItem(D::kFirstStart + 1)->IsWindowEnabled());
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, D::kFirstEnable + 1));
    EXPECT_TRUE(d.GetDlgItem(D::kFirstStart + 1)->IsWindowEnabled());
    // A start inside region 0: the region cannot be placed.
    quillon::ui::Click(Item(d, D::kFirstStart + 1));
    d.SetDlgItemText(D::kFirstStart + 1, "1050");
    quillon::ui::Click(Item(d, D::kFirstSize + 1));
    EXPECT_EQ(Text(d, D::kFirstStart + 1), "FFFFFFFF");
    EXPECT_EQ(Text(d, D::kFirstSize + 1), "00000");
    // Aligned down to 2 KiB, size rounded to 4 (and 4 at least), then Enter.
    d.SetDlgItemText(D::kFirstStart + 1, "3FF80");
    d.SetDlgItemText(D::kFirstSize + 1, "FFFFF");
    quillon::ui::PressKey(Item(d, D::kFirstSize + 1), VK_RETURN);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_regions[1].start, 0x3F800u);
  EXPECT_EQ(dlg.m_regions[1].size, 0x40000u - 144 - 0x3F800);
  EXPECT_EQ(dlg.m_regions[1].enabled, 1);
  EXPECT_EQ(dlg.m_regions[0].start, 0x1000u);
}

TEST_F(OptionDialogsTest, KaromNeedsAFileWhenChecked) {
  using D = CDialogKAROMOption;
  const std::string f = File("karom.bin", 4);
  D dlg;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(d.GetWindowTextString().str(), "KAROM Setting");
    EXPECT_FALSE(d.GetDlgItem(D::kOffset)->IsWindowVisible());
    EXPECT_FALSE(d.GetDlgItem(D::kBrowse)->IsWindowEnabled());
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, D::kLoad));
    EXPECT_TRUE(d.GetDlgItem(D::kBrowse)->IsWindowEnabled());
    quillon::ui::ClickDlgItem(d, IDOK);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Can not load KAROM file!"}));
    host().AnswerFileDialog(f);
    quillon::ui::ClickDlgItem(d, D::kBrowse);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nLoadFile, 1);
  EXPECT_EQ(dlg.m_strPath.str(), f);
}

TEST_F(OptionDialogsTest, PinDialogsRoundTrip) {
  CDialogSPIM_MFP mfp;
  mfp.m_nPinSelection = 0x10006543;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(d.IsDlgButtonChecked(1602));  // SS PG.11
    EXPECT_TRUE(d.IsDlgButtonChecked(1609));  // CLK PJ.0
    EXPECT_TRUE(d.IsDlgButtonChecked(1616));  // MISO PJ.9
    EXPECT_TRUE(d.IsDlgButtonChecked(1623));  // MOSI PA.15
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(mfp.DoModal(), IDOK);
  EXPECT_EQ(mfp.m_nPinSelection, 0x6543u);

  CDialogSPI_SET set;
  set.m_nSpiSet = 7;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(d.IsDlgButtonChecked(1940));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(set.DoModal(), IDOK);
  EXPECT_EQ(set.m_nSpiSet, 3u);
}

TEST_F(OptionDialogsTest, SpimSettingsPagesAndRegionChecks) {
  using P = quillon::settings::OtfcPageModel;
  CDialogSPIMSetting_Yoxmer dlg(0x82000000, 0x2000000, 16);
  dlg.m_nPageMask = 0b00111;  // device mode, regions 0 and 1
  dlg.m_nDeviceMode = 2;
  dlg.m_bRegionEnabled = {1, 1, 0, 1};
  dlg.m_regions[3].words[quillon::settings::OtfcRegion::kStart] = 0x100000;
  dlg.m_regions[3].words[quillon::settings::OtfcRegion::kSize] = 0x10;
  dlg.m_regions[0].words[quillon::settings::OtfcRegion::kStart] = 0x1800;
  dlg.m_regions[0].words[quillon::settings::OtfcRegion::kSize] = 0x100;
  host().OnNextModal([&](CDialog& d) {
    auto* tabs = static_cast<CTabCtrl*>(d.GetDlgItem(CTabContainer::kTabControl));
    ASSERT_EQ(tabs->GetItemCount(), 3);
    EXPECT_TRUE(dlg.DeviceModePage()->IsDlgButtonChecked(CDialogSPIMDevMode::kHyperFlash));
    CDialog_OTFC* pr1 = dlg.RegionPage(1);
    ASSERT_TRUE(pr1 && !dlg.RegionPage(2));
    EXPECT_EQ(Text(*pr1, P::kGroup), "Protection Region 1");
    ASSERT_TRUE(quillon::ui::SelectTab(tabs->m_hWnd, 2));
    // Start aligned down, then a size running past the window is cut.
    quillon::ui::Click(Item(*pr1, P::kStart));
    pr1->SetDlgItemText(P::kStart, "12345");
    quillon::ui::Click(Item(*pr1, P::kSize));
    EXPECT_EQ(Text(*pr1, P::kStart), "00012340");
    pr1->SetDlgItemText(P::kStart, "01FFFF00");
    pr1->SetDlgItemText(P::kSize, "200");
    quillon::ui::Click(Item(*pr1, P::kStart));
    EXPECT_EQ(Text(*pr1, P::kSize), "100");
    // Region 1 over region 0: refused with both numbers.
    pr1->SetDlgItemText(P::kStart, "1000");
    pr1->SetDlgItemText(P::kSize, "1000");
    quillon::ui::PressKey(Item(*pr1, P::kSize), VK_RETURN);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Protection Region 1 overlaps Protection Region 0!"}));
    quillon::ui::ClickDlgItem(*pr1, P::kEnable);
    EXPECT_FALSE(pr1->GetDlgItem(P::kStart)->IsWindowEnabled());
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nDeviceMode, 2u);  // no radio clicked
  EXPECT_EQ(dlg.m_bRegionEnabled[1], 0);
  EXPECT_EQ(dlg.m_regions[1].words[quillon::settings::OtfcRegion::kStart], 0x1000u);
  EXPECT_EQ(dlg.m_bRegionEnabled[3], 1);  // no page: the caller's values stay
  EXPECT_EQ(dlg.m_regions[3].words[quillon::settings::OtfcRegion::kSize], 0x10u);
}

}  // namespace
