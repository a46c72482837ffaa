// The Tazren/Fozrel and Azkelor windows after a Start that fails on the chip:
// the error box comes up over the step that failed, the adapter is opened again
// and the chip connected anew, and the status line has the colour of each state
// the window passes through.
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

// What the window shows between two messages it handles.
struct Shown {
  std::string status, progress;
  COLORREF colour = 0;
  bool barShown = false;
  bool operator==(const Shown&) const = default;
};

using TazrenGroupFailureTest = TazrenGroupDialogTest;

// Programming over flash that was not erased: the chip keeps a bit the LDROM
// image clears, so the verify step fails after LDROM, before APROM.
TEST_P(TazrenGroupFailureTest, AFailedStartShowsItsStepThenConnectsAgainInEachStatesColour) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const GroupCase& c = GetParam();
  bool CAppConfig_All::*erase =
      c.azkelor ? &CAppConfig_All::azkelor_program_option_erase : &CAppConfig_All::ryxvol_program_option_erase;
  config.*erase = false;
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const auto ldromData = RandomBytes(0x400, 17), apromData = RandomBytes(0x3000, 18);
  std::vector<uint8_t> old(ldromData.size(), 0xFF);
  old[0x300] = 0x00;
  ASSERT_NE(ldromData[0x300], 0x00);
  ASSERT_TRUE(chip->Load(ldrom->base, old));
  const std::string ldromFile = WriteBin("ld.bin", ldromData), apromFile = WriteBin("ap.bin", apromData);
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
  auto shown = [&] {
    Shown s;
    s.status = Text(*d, IDC_STATUS_TEXT);
    s.colour = ui::GetState(d->GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour;
    s.progress = Text(*d, IDC_VERSION_TEXT);
    s.barShown = d->GetDlgItem(IDC_PROGRESS)->IsWindowVisible();
    return s;
  };
  std::optional<Shown> atBox;
  std::string boxText;
  UINT boxType = 0;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& r) {
    atBox = shown();
    boxText = r.text;
    boxType = r.type;
    return IDOK;
  });
  std::vector<Shown> after;  // from the box on, each time it changed
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Choose(*d, families::IDC_TZ_LDROM_FILE, ldromFile);
    Choose(*d, families::IDC_TZ_APROM_FILE, apromFile);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_LDROM);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      if (atBox) {
        const Shown now = shown();
        if (after.empty() || !(after.back() == now)) after.push_back(now);
      }
      // The worker's last posts (the status line's text among them) handled
      // too: the state alone can be ahead of what the window shows.
      return atBox && d->IsState(kStateConnected) && d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
             !after.back().barShown && PostsHandled();
    }));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(atBox.has_value());
  EXPECT_EQ(boxText.rfind("Failed to verify LDROM!", 0), 0u) << boxText;
  EXPECT_EQ(boxType & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  // Under the box: the step that failed, where it stopped (LDROM is the smaller
  // part of the operation).
  ASSERT_EQ(atBox->progress.rfind("Verify ", 0), 0u) << atBox->progress;
  EXPECT_LT(std::stoi(atBox->progress.substr(7)), 50) << atBox->progress;
  EXPECT_TRUE(atBox->barShown);
  // Then the adapter opened again and the chip connected anew: a chip named
  // connected is green, every other line red.
  ASSERT_FALSE(after.empty());
  for (const Shown& s : after) {
    SCOPED_TRACE(s.status + " / " + s.progress);
    const bool chipConnected = s.status.rfind("Chip Connected", 0) == 0;
    EXPECT_EQ(s.colour, chipConnected ? RGB(0, 128, 0) : RGB(255, 0, 0));
  }
  EXPECT_EQ(after.back().status.rfind("Chip Connected with", 0), 0u) << after.back().status;
  EXPECT_EQ(after.back().progress.rfind("Build: ", 0), 0u) << after.back().progress;
  // The chip read anew after the failure: the window showed the read.
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [](const Shown& s) { return s.progress.rfind("Read ", 0) == 0 && s.barShown; }));
}

// The batch flag of the windows.
struct FailureBatchFlag : families::CFlowFamilyDialog {
  static bool& Of(families::CFlowFamilyDialog& d) { return d.*(&FailureBatchFlag::m_batch); }
};

// A chip of a batch that fails is told and the batch goes on: the adapter is
// opened again and the chip connected anew is programmed without a new Start.
TEST_P(TazrenGroupFailureTest, AFailedBatchChipIsToldAndTheBatchGoesOn) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  constexpr int kMessageYes = 1629;
  const GroupCase& c = GetParam();
  (c.azkelor ? config.azkelor_program_option_erase : config.ryxvol_program_option_erase) = false;
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const auto ldromData = RandomBytes(0x400, 27);
  std::vector<uint8_t> old(ldromData.size(), 0xFF);
  old[0x100] = 0x00;
  ASSERT_NE(ldromData[0x100], 0x00);
  ASSERT_TRUE(chip->Load(ldrom->base, old));
  const std::string ldromFile = WriteBin("ld.bin", ldromData);
  auto d = NewDialog();
  d->m_bConfirmSuppressed = 1;
  std::vector<std::string> boxes;
  bool batchAtBox = false;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& r) {
    boxes.push_back(r.text);
    d->Lock();
    batchAtBox = FailureBatchFlag::Of(*d);
    d->Unlock();
    // The next chip of the batch is a blank one.
    chip->Load(ldrom->base, std::vector<uint8_t>(ldromData.size(), 0xFF));
    return IDOK;
  });
  bool batchAfter = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Choose(*d, families::IDC_TZ_LDROM_FILE, ldromFile);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_LDROM);
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });  // batch: yes
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      return !boxes.empty() && d->IsState(kStateConnected) && chip->Peek(ldrom->base, 0x400) == ldromData &&
             PostsHandled();
    }));
    d->Lock();
    batchAfter = FailureBatchFlag::Of(*d);
    d->Unlock();
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Failed to verify LDROM!", 0), 0u) << boxes[0];
  EXPECT_TRUE(batchAtBox);
  EXPECT_TRUE(batchAfter);
}

// The window's files, read again from the disk.
struct FailureFiles : families::CFlowFamilyDialog {
  static void Refresh(families::CFlowFamilyDialog& d) { (d.*(&FailureFiles::RefreshFiles))(false); }
};

// A batch chip whose selected file no longer loads fails as a run does: the
// file's own text is told, the batch goes on, and the adapter is opened again;
// once the file is back the chip connected anew is programmed.
TEST_P(TazrenGroupFailureTest, ABatchChipWhoseFileDoesNotLoadFailsAndTheBatchGoesOn) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const GroupCase& c = GetParam();
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const auto apromData = RandomBytes(0x600, 31);
  const fs::path file = home_ / "gone.bin";
  (c.azkelor ? config.azkelor_program_aprom : config.ryxvol_program_aprom) = true;
  (c.azkelor ? config.azkelor_file_aprom : config.ryxvol_file_aprom) = file.string();
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
  std::vector<std::string> boxes;
  bool batchAtBox = false;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& r) {
    boxes.push_back(r.text);
    d->Lock();
    batchAtBox = FailureBatchFlag::Of(*d);
    d->Unlock();
    // The user puts the file back and the window reads it.
    WriteBin("gone.bin", apromData);
    FailureFiles::Refresh(*d);
    return IDOK;
  });
  bool batchAfter = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    // A batch whose next chip finds the file gone.
    d->Lock();
    FailureBatchFlag::Of(*d) = true;
    d->Unlock();
    d->SetNextState(kStateProgram);
    ASSERT_TRUE(PumpUntil([&] {
      return !boxes.empty() && d->IsState(kStateConnected) &&
             chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())) == apromData && PostsHandled();
    }));
    d->Lock();
    batchAfter = FailureBatchFlag::Of(*d);
    d->Unlock();
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Can not load APROM file!", 0), 0u) << boxes[0];
  EXPECT_TRUE(batchAtBox);
  EXPECT_TRUE(batchAfter);
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupFailureTest, TazrenGroupCases(),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
