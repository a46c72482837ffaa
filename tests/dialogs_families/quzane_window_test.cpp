// The Quzane window on a simulated adapter with its series' chip: the bank
// radios show each bank's file and base in the shared rows, a Start programs
// both APROM banks and a data-flash bank read from the simulated chip, and the
// "0+1" choice without both APROM banks selected is refused before anything
// is touched; a bank's list of files in Multi-File Mode, the APROM choice kept
// in a project, and the OTP boxes a deployed chip clears.
#include "config/config.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/quzane/dialog_quzane.hpp"
#include "flows/families/quzane.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// Puts the window in front of one simulated adapter, "a0", with a fresh Quzane chip behind it. A
// test fills config, scripts the window through host.OnNextModal, runs DoModal, then reads the
// chip's memory with Peek, so what it checks is what reached the flash and not only what the
// window said.
class QuzaneWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    // The hub is a process-wide instance, so it is emptied before this test's adapter goes in; an
    // adapter left attached would be there for the window to find as well.
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::FindChip("Quzane");
    // A fatal failure here ends SetUp, and the test body is then not run; the profile is
    // dereferenced on the next line.
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const fs::path bin(QUILLON_BINARY_DIR);
    // Only the paths are set here. Whether the images were built is asked by HaveImages in each
    // test that connects.
    config.Quzane_algorithm = (bin / "FlashAlgorithm_Quzane.a").string();
    config.Pexlor_algorithm_rnd = (bin / "RandAlgorithm_Pexlor.a").string();
    config.Pexlor_program_option_erase = true;
    config.Pexlor_program_option_write = true;
    config.Pexlor_program_option_verify = true;
    // Reset after programming is off while erase, write and verify are on, so a test that needs
    // another mix must change config before it builds its dialog.
    config.Pexlor_program_option_reset_after_program = false;
    config.Quzane_io_voltage_mv = 3300;
  }
  // Both images must exist. The tests that connect to the chip skip without them; the project and
  // export tests never connect and so do not ask.
  bool HaveImages() { return fs::exists(config.Quzane_algorithm) && fs::exists(config.Pexlor_algorithm_rnd); }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = home_ / name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is returned. An existing file of the same name is truncated.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::string Text(CDialog& d, int id) {
    CString shown;
    d.GetDlgItemText(id, shown);
    return shown.str();
  }
};

// One window shows all three files through the radios and then programs them in a single run, so
// each bank must keep its own path and offset while another bank is shown.
TEST_F(QuzaneWindow, BankRadiosShowEachBankAndAStartProgramsBoth) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // The three lengths differ, and each Peek at the end reads back exactly its own file's length.
  const std::vector<uint8_t> a0 = Bytes(0x1234, 70), a1 = Bytes(0x2100, 71), d1 = Bytes(0x300, 72);
  config.Pexlor_file_iflash_bank0 = WriteFile("bank0.bin", a0).string();
  config.Pexlor_file_iflash_bank1 = WriteFile("bank1.bin", a1).string();
  config.Pexlor_file_dflash_bank1 = WriteFile("data1.bin", d1).string();
  config.Pexlor_program_iflash = config.Pexlor_program_iflash_bank1 = config.Pexlor_program_dflash_bank1 = true;
  // Bank 1's offset, typed unaligned, goes to a multiple of 16.
  config.Pexlor_iflash_bank1_offset = 0x123;

  // The null second argument means that no project is opened; the project tests below pass a path
  // there.
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  d.m_bBatchQuestionSuppressed = 1;
  // Without this, Start would first open its confirmation as a modal dialog of its own, which this
  // test does not answer.
  d.m_bConfirmSuppressed = 1;
  bool done = false;
  // Must be registered before DoModal, which runs it while the window is open. A failed ASSERT in
  // the lambda returns from the lambda alone and not from the test, so done starts false and is
  // asserted after DoModal.
  host.OnNextModal([&](CDialog&) {
    // No radio has been clicked yet: the window opens on bank 0.
    EXPECT_NE(Text(d, families::IDC_QZ_APROM_PATH).find("bank0.bin"), std::string::npos);
    EXPECT_EQ(Text(d, families::IDC_QZ_APROM_BASE), "00800000");
    ui::ClickDlgItem(d, families::IDC_QZ_APROM_BANK1);
    EXPECT_NE(Text(d, families::IDC_QZ_APROM_PATH).find("bank1.bin"), std::string::npos);
    EXPECT_EQ(Text(d, families::IDC_QZ_APROM_BASE), "00840000");
    // 0x123 rounded down to a multiple of 16 is 0x120, shown in hex without a prefix. Added to the
    // base 0x00840000 it gives 0x00840120, where bank 1's file is looked for at the end.
    EXPECT_EQ(Text(d, families::IDC_QZ_APROM_OFFSET), "120");
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK1);
    EXPECT_NE(Text(d, families::IDC_QZ_DFLASH_PATH).find("data1.bin"), std::string::npos);
    // Bank 1 of the data flash. Bank 0 has a base of its own, 0x00C04000, which the last test
    // reads.
    EXPECT_EQ(Text(d, families::IDC_QZ_DFLASH_BASE), "00E04000");
    ui::ClickDlgItem(d, IDC_CONNECT);
    // The click only starts the connect, which goes on while messages are pumped. The Connected
    // state alone is not enough: the posts must be handled and the Start button enabled before the
    // next click.
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << WorkerStateName(d.GetState())
        << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    // The window is still Connected with Start enabled just after the click, so those conditions
    // could hold at once. The box count, taken before the click, is what shows that the run has
    // reported.
    done = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    // The same button disconnects once the window is connected. The state is waited for before the
    // dialog is ended.
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x00800000u, static_cast<uint32_t>(a0.size())), a0);
  // Base 0x00840000 plus the rounded offset 0x120, not the 0x123 put in config.
  EXPECT_EQ(chip->Peek(0x00840120u, static_cast<uint32_t>(a1.size())), a1);
  EXPECT_EQ(chip->Peek(0x00E04000u, static_cast<uint32_t>(d1.size())), d1);
}

// Bank 0 alone has a file and its program flag set, while the radio asks for both banks. The
// refusal must come as a message box naming "0+1", with the flash still erased.
TEST_F(QuzaneWindow, ZeroPlusOneWithOnlyTheFirstBankIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.Pexlor_file_iflash_bank0 = WriteFile("bank0.bin", Bytes(0x100, 73)).string();
  config.Pexlor_program_iflash = true;
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string refusal;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, families::IDC_QZ_APROM_BOTH);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    // Only a new box is waited for, with no condition on the state, since a refused Start has no
    // run to come back from.
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > before; }));
    // back() is read only if a box has been added. If the wait timed out, refusal stays empty and
    // the check after DoModal fails, instead of matching an older box.
    if (host.MessageBoxes().size() > before) refusal = host.MessageBoxes().back().text;
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_NE(refusal.find("\"0+1\""), std::string::npos) << refusal;
  // 0x100 is the length of bank 0's file, so this covers the whole range it would have filled;
  // 0xFF is erased flash.
  EXPECT_EQ(chip->Peek(0x00800000u, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// The shown D-Flash bank in Multi-File Mode: its button edits the bank's
// list, the offset edit closes, the check follows the bank radios, and a
// Start writes each file at its offset from the bank's base.
TEST_F(QuzaneWindow, MultiFileModeWritesTheShownBanksList) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> one = Bytes(0x90, 74), two = Bytes(0x200, 75);
  config.Pexlor_program_dflash_bank1 = true;
  // This offset must have no effect in Multi-File Mode. If it were added, one.bin would land at
  // 0x00E04800 in place of 0x00E04000; the last Peek checks that 0x00E04800 is still erased.
  config.Pexlor_dflash_bank1_offset = 0x800;
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  // Each flag starts at the opposite of its expected value, so a lambda that stops early cannot
  // let the checks pass.
  bool done = false, offsetAfter = true, checkOnBank0 = true, checkOnBank1 = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    // The bank is chosen before the Multi-File box is ticked because the box acts on the bank then
    // shown.
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK1);
    ui::ClickDlgItem(d, families::IDC_QZ_MULTI_DFLASH);
    // Registered from inside the running window, before the click that opens the list, because the
    // list is the next modal dialog.
    host.OnNextModal([&](CDialog& list) {
      // Each entry is a path and a hex offset from the bank's base. An empty offset puts one.bin
      // at the base itself, and "100" puts two.bin at 0x00E04000 + 0x100 = 0x00E04100.
      FillFileList(list, {{WriteFile("one.bin", one).string(), ""}, {WriteFile("two.bin", two).string(), "100"}});
    });
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_FILE);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    offsetAfter = d.GetDlgItem(families::IDC_QZ_DFLASH_OFFSET)->IsWindowEnabled();
    // Bank 0 has no list, so the shared box must lose its check here and get it back when bank 1
    // is shown again.
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK0);
    checkOnBank0 = d.IsDlgButtonChecked(families::IDC_QZ_MULTI_DFLASH) == BST_CHECKED;
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK1);
    checkOnBank1 = d.IsDlgButtonChecked(families::IDC_QZ_MULTI_DFLASH) == BST_CHECKED;
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_FALSE(offsetAfter);
  EXPECT_FALSE(checkOnBank0);
  EXPECT_TRUE(checkOnBank1);
  EXPECT_EQ(chip->Peek(0x00E04000u, 0x90), one);
  EXPECT_EQ(chip->Peek(0x00E04100u, 0x200), two);
  // Exactly the gap between the files: one.bin ends at 0x00E04090, and 0x70 more bytes reach
  // 0x00E04100, where two.bin begins. The gap must stay erased.
  EXPECT_EQ(chip->Peek(0x00E04090u, 0x70), std::vector<uint8_t>(0x70, 0xFF));
  EXPECT_EQ(chip->Peek(0x00E04800u, 0x90), std::vector<uint8_t>(0x90, 0xFF));
}

// A file dropped on the D-Flash row while bank 1 is shown goes to bank 1,
// but not while bank 0 programs its list of files.
TEST_F(QuzaneWindow, ABank1DropIsRefusedWhileBank0ProgramsItsList) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path dropped = WriteFile("dropped.bin", Bytes(0x40, 76));
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  // The confirmation is not suppressed in this test, as it never clicks Start.
  d.m_bBatchQuestionSuppressed = 1;
  std::string whileListed, afterListOff;
  // Gives the middle of a control in the dialog's client coordinates, since the drop is made on
  // the dialog's window and not on the control. GetWindowRect answers in screen coordinates, hence
  // the conversion; a control from x 20 to 220 gives x 120.
  auto centre = [](CDialog& w, int id) {
    CRect r;
    w.GetDlgItem(id)->GetWindowRect(&r);
    w.ScreenToClient(&r);
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK0);
    // Ticks the box for bank 0. The later click on it, with bank 0 shown again, unticks it.
    ui::ClickDlgItem(d, families::IDC_QZ_MULTI_DFLASH);
    host.OnNextModal([&](CDialog& list) {
      FillFileList(list, {{WriteFile("one.bin", Bytes(0x90, 77)).string(), ""}});
    });
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_FILE);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK1);
    // The drop itself is expected to be taken by the window even when the bank refuses the file;
    // the refusal shows only in the path row, read after the posts are handled.
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, centre(d, families::IDC_QZ_DFLASH_PATH), {dropped.string()}));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    whileListed = Text(d, families::IDC_QZ_DFLASH_PATH);
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK0);
    // Bank 0 has to be shown for this click to end its own list. The same drop on bank 1 is then
    // repeated, with bank 0's mode as the only thing changed.
    ui::ClickDlgItem(d, families::IDC_QZ_MULTI_DFLASH);
    ui::ClickDlgItem(d, families::IDC_QZ_DFLASH_BANK1);
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, centre(d, families::IDC_QZ_DFLASH_PATH), {dropped.string()}));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    afterListOff = Text(d, families::IDC_QZ_DFLASH_PATH);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(whileListed.find("dropped.bin"), std::string::npos) << whileListed;
  EXPECT_NE(afterListOff.find("dropped.bin"), std::string::npos) << afterListOff;
}

// The APROM choice travels in a project that writes ("<RADIO_IFLASH>", the
// choice as a 32-bit word); the window opening the project shows it again.
TEST_F(QuzaneWindow, ProjectKeepsTheApromChoice) {
  config.Pexlor_file_iflash_bank0 = WriteFile("bank0.bin", Bytes(0x100, 76)).string();
  config.Pexlor_file_iflash_bank1 = WriteFile("bank1.bin", Bytes(0x100, 77)).string();
  config.Pexlor_program_iflash = config.Pexlor_program_iflash_bank1 = true;
  const fs::path project = home_ / "qz.icp";
  {
    // This window lives in its own block and is destroyed before config, which it points to, is
    // replaced by the project's settings.
    CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, families::IDC_QZ_APROM_BOTH);
      // The answers to the file dialog and to the export's own dialog are set up first, because
      // ExportProject opens both before it returns.
      host.AnswerFileDialog(project.string());
      host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
      d.ExportProject();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  // The "0+1" choice is stored as 2, low byte first.
  EXPECT_EQ(ProjectEntry(project, "<RADIO_IFLASH>"), (std::vector<uint8_t>{2, 0, 0, 0}));
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  // The second window starts from what the project holds, so the "0+1" choice cannot come from
  // settings the first window left in config.
  config = saved;
  std::string projectPath = project.string();
  // The dialog is given the path by pointer, so the string is a local declared before it and
  // outlives it.
  CDialog_Quzane opened(&config, &projectPath, flows::kSeriesQuzane, flows::kSeriesQuzane);
  bool both = false;
  host.OnNextModal([&](CDialog&) {
    both = opened.IsDlgButtonChecked(families::IDC_QZ_APROM_BOTH) == BST_CHECKED;
    opened.EndDialog(IDOK);
  });
  EXPECT_EQ(opened.DoModal(), IDOK);
  EXPECT_TRUE(both);
  EXPECT_EQ(opened.ApromBanks(), flows::QuzaneBanks::Both);
}

// A project's page map is read with it, of exactly its 520 bytes; a record of
// another length is not the record and leaves the window's own empty map.
TEST_F(QuzaneWindow, AProjectsPageMapIsReadWithIt) {
  // The empty map is not all one value: its first 512 bytes are 0xFF and the last 8 are zero.
  std::array<uint8_t, 520> emptyMap{};
  std::fill_n(emptyMap.begin(), 512, 0xFF);
  for (bool rightLength : {true, false}) {
    SCOPED_TRACE(rightLength ? "right length" : "other length");
    const fs::path project = home_ / (rightLength ? "map-a.icp" : "map-b.icp");
    // 516 bytes is four short of a full record, so the second pass must end with the empty map and
    // not with a partly filled one.
    const std::vector<uint8_t> map = Bytes(rightLength ? 520 : 516, 78);
    MFileIO out;
    ASSERT_TRUE(out.OpenPath(MFilePath(project.string(), "<INDICATOR>"), FileIO::kModeWrite));
    ASSERT_EQ(out.Write(map.data(), static_cast<int>(map.size())), static_cast<int>(map.size()));
    // The record is closed, and the close checked, before the window opens the same project.
    ASSERT_TRUE(out.CloseChecked());
    std::string projectPath = project.string();
    CDialog_Quzane d(&config, &projectPath, flows::kSeriesQuzane, flows::kSeriesQuzane);
    std::array<uint8_t, 520> kept{};
    host.OnNextModal([&](CDialog&) {
      kept = d.ProjectPageMap();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    if (rightLength) {
      // This form of std::equal takes its length from kept, 520 bytes, so it may run only when map
      // is that long; with the 516-byte map it would read past the end.
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), map.begin()));
    } else {
      EXPECT_EQ(kept, emptyMap);
    }
  }
}

// A chip in the Deployed stage takes no OTP data: the connect clears both
// OTP boxes, and a Start with them checked again is refused.
TEST_F(QuzaneWindow, ADeployedChipClearsTheOtpBoxes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // The fixture's chip was built with its profile's own stage. A new chip is made from the changed
  // profile and attached in its place before the window connects.
  link::InProcessHub::Instance().DetachAll();
  auto profile = sim::FindChip("Quzane");
  ASSERT_TRUE(profile.has_value());
  // Stage 3 is Deployed, the same number the last test ends on.
  profile->plmStage = 3;
  chip = std::make_shared<sim::SimTarget>(*profile);
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  config.Pexlor_file_otp_option = WriteFile("otpo.bin", Bytes(0x40, 78)).string();
  config.Pexlor_program_otp_option = config.Pexlor_program_otp_keyarea = true;
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool before = false, optionAfter = true, keyAfter = true;
  host.OnNextModal([&](CDialog&) {
    // Read before the connect, to prove that the box starts checked and that the connect is what
    // clears it.
    before = d.IsDlgButtonChecked(families::IDC_QZ_CHECK_OTPO) == BST_CHECKED;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    optionAfter = d.IsDlgButtonChecked(families::IDC_QZ_CHECK_OTPO) == BST_CHECKED;
    keyAfter = d.IsDlgButtonChecked(families::IDC_QZ_CHECK_OTPK) == BST_CHECKED;
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(before);
  EXPECT_FALSE(optionAfter);
  EXPECT_FALSE(keyAfter);
  // The setting must follow the box, or the next window built on this config would show the box
  // checked again.
  EXPECT_FALSE(config.Pexlor_program_otp_option);
}

// Each OTP box warns, while it is checked, that a written area cannot be
// changed; unchecked it carries no tip.
TEST_F(QuzaneWindow, OtpBoxesWarnWhileChecked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // One box starts checked and the other unchecked, so clicking both once covers each direction of
  // the change.
  config.Pexlor_program_otp_option = true;
  config.Pexlor_program_otp_keyarea = false;
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  // Looks the tip up afresh at each call, so the values taken before and after the clicks can
  // differ.
  auto tip = [&](int id) { return quillon::ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip; };
  const std::string warning = "Once this area is set, it cannot be changed.";
  std::vector<std::string> option, key;
  host.OnNextModal([&](CDialog&) {
    option.push_back(tip(families::IDC_QZ_CHECK_OTPO));
    key.push_back(tip(families::IDC_QZ_CHECK_OTPK));
    ui::ClickDlgItem(d, IDC_CONNECT);
    // Waits for the key box and not for Start, since the boxes are what is clicked next.
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_QZ_CHECK_OTPK)->IsWindowEnabled();
    }));
    // The click must have been taken, or the tips read below would say nothing about a change.
    ASSERT_TRUE(ui::ClickDlgItem(d, families::IDC_QZ_CHECK_OTPO));
    ASSERT_TRUE(ui::ClickDlgItem(d, families::IDC_QZ_CHECK_OTPK));
    option.push_back(tip(families::IDC_QZ_CHECK_OTPO));
    key.push_back(tip(families::IDC_QZ_CHECK_OTPK));
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // Each list holds the tip before the clicks, then after: the option box loses its warning and
  // the key box gains it.
  EXPECT_EQ(option, (std::vector<std::string>{warning, ""}));
  EXPECT_EQ(key, (std::vector<std::string>{"", warning}));
}

// Offline mode goes into a project as it is, with the exported default in
// place of the user's password; with the adapter's password or count limit
// the export is refused and no project is made.
TEST_F(QuzaneWindow, TheExportKeepsOfflineModeButNeverTheUsersPassword) {
  config.Pexlor_file_iflash_bank0 = WriteFile("bank0.bin", Bytes(0x100, 78)).string();
  config.Pexlor_program_iflash = true;
  config.Pexlor_program_option_offline_mode = true;
  config.Pexlor_program_option_offline_mode_password = "users-own";
  // Neither option, then the adapter's password alone, then the count limit alone. Only the first
  // case may produce a project.
  const struct { bool password, limit; } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "password " << c.password << " limit " << c.limit);
    config.Pexlor_program_option_use_offline_mode_password = c.password;
    config.Pexlor_program_option_offline_limit = c.limit;
    // Each case has its own file name, ending in "-", "-p" or "-l", so the project made by the
    // first case cannot be taken for one made by a refused export.
    const fs::path project =
        home_ / (std::string("qz-offline-") + (c.password ? "p" : "") + (c.limit ? "l" : "") + ".icp");
    CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
    const size_t before = host.MessageBoxes().size();
    host.OnNextModal([&](CDialog&) {
      ExportProjectTo(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    if (c.password || c.limit) {
      // Fatal, so that back() below reads a box this export raised, not one from an earlier case
      // and not an empty list.
      ASSERT_GT(host.MessageBoxes().size(), before);
      EXPECT_EQ(host.MessageBoxes().back().text, "The options of offline programming mode can not be exported!");
      EXPECT_FALSE(fs::exists(project));
      continue;
    }
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
    EXPECT_TRUE(saved.Pexlor_program_option_offline_mode);
    // The project must hold the exported default, not the "users-own" set above.
    EXPECT_EQ(saved.Pexlor_program_option_offline_mode_password, GetExportedOfflinePassword());
  }
}

// A Start that raises the chip's life-cycle stage asks about it: among the
// confirmation's items, and on its own when the confirmation is spared. Turned
// down, the chip keeps its stage and its flash; confirmed, the run writes both.
TEST_F(QuzaneWindow, APlmUpdateIsAskedAboutEvenWithTheConfirmationSpared) {
  // The test presses Start three times in one window: the confirmation cancelled, the question
  // answered No, the question answered Yes. The first two must leave the chip connected, at stage
  // 1 and erased, or the third proves nothing.
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  auto profile = sim::FindChip("Quzane");
  ASSERT_TRUE(profile.has_value());
  profile->plmStage = 1;
  chip = std::make_shared<sim::SimTarget>(*profile);
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  const std::vector<uint8_t> data = Bytes(0x400, 79);
  config.Pexlor_file_dflash_bank0 = WriteFile("data0.bin", data).string();
  config.Pexlor_program_dflash = true;
  config.Pexlor_program_config = true;
  // 0x400 has only bit 10 set, matching the number in option10 below, whose value 3 is the stage
  // the chip must report after the run.
  config.Pexlor_flash_option_write_flag = 0x400u;
  config.Pexlor_iflash_option10 = 3;
  // Reads the stage from the chip itself, as the low three bits of the status word. The check is
  // an EXPECT because a fatal ASSERT cannot be used in a lambda that returns a value.
  const auto stage = [&] {
    uint8_t w[4] = {};
    EXPECT_TRUE(chip->Read(flows::kQuzanePlmStatus, w));
    return w[0] & 7u;
  };
  const std::string question = "Please confirm whether to update PLM to Deployed stage.";
  CDialog_Quzane d(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
  d.m_bBatchQuestionSuppressed = 1;
  int yesNo = IDNO;
  // yesNo is captured by reference, so setting it to IDYES later changes the answer without a new
  // handler. The mask strips icon and default-button flags, leaving the button set to compare; a
  // box that is not Yes/No gets OK.
  host.AnswerMessageBoxWith([&](const auto& box) { return (box.type & MB_TYPEMASK) == MB_YESNO ? yesNo : IDOK; });
  // The state the run left the window in as it says so: a chip that takes its
  // stage at its next reset is let go at once, never left connected meanwhile.
  std::optional<dlg::StateId> whenTold;
  // Only watches: it notes the window's state at the moment the success box appears and returns
  // nullopt, which leaves the answer to the handler above.
  host.AnswerBoxesAlways([&](const auto& box) -> std::optional<int> {
    if (box.text == "Programming flash, OK!") whenTold = d.GetState();
    return std::nullopt;
  });
  // Counts over the whole log of boxes, so the expected totals add up: 1 after the No, 2 after the
  // Yes.
  const auto asked = [&] {
    const std::vector<std::string> boxes = BoxTexts();
    return std::count(boxes.begin(), boxes.end(), question);
  };
  std::string confirmation;
  bool ran = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << WorkerStateName(d.GetState());
    // The confirmation, cancelled.
    host.OnNextModal([&](CDialog& m) {
      // The text is kept only if the modal is the message dialog; the wait below takes a non-empty
      // text as the sign that the confirmation was shown.
      if (auto* box = dynamic_cast<CDialogMessage*>(&m)) confirmation = box->m_strMessage.str();
      ui::ClickDlgItem(m, IDCANCEL);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && !confirmation.empty(); }));
    // Spared, the question alone: No, then Yes.
    d.m_bConfirmSuppressed = 1;
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && asked() == 1; }));
    EXPECT_TRUE(d.IsState(kStateConnected));
    EXPECT_EQ(stage(), 1u);
    EXPECT_EQ(chip->Peek(0x00C04000u, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    yesNo = IDYES;
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    // The run's own end: its result box, not only the question before it (the
    // window is still Connected while the worker has yet to begin the run).
    ran = PumpUntil([&] {
      const auto boxes = host.MessageBoxes();
      // A confirmed run adds two boxes, the question and the result. With 3 boxes before the
      // click, the question makes 4, which is not above before + 1, and the result makes 5, which
      // is.
      return PostsHandled() && boxes.size() > before + 1 && boxes.back().text == "Programming flash, OK!" &&
             (d.IsState(kStateDisconnected) || d.IsState(kStateConnected) || d.IsState(kStateCheckTarget));
    });
    // The run may have disconnected already, and a click on the same button would then connect
    // again.
    if (!d.IsState(kStateDisconnected)) ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_NE(confirmation.find(question), std::string::npos) << confirmation;
  // Only the two Starts with the confirmation spared count here; the cancelled one carried the
  // question inside its own longer text.
  EXPECT_EQ(asked(), 2) << ::testing::PrintToString(BoxTexts());
  ASSERT_TRUE(ran) << ::testing::PrintToString(BoxTexts());
  // Fatal, since the next line dereferences the value.
  ASSERT_TRUE(whenTold.has_value());
  EXPECT_EQ(*whenTold, kStateDisconnected) << WorkerStateName(*whenTold);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(chip->Peek(0x00C04000u, 0x400), data);
  EXPECT_EQ(stage(), 3u);
}

}  // namespace
}  // namespace quillon::test
