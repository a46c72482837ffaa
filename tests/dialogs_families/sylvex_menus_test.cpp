// The Sylvex window's menu commands follow the worker; the serial numbers used are
// saved.
#include <optional>

#include "config/config.hpp"
#include "catalogue/series.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

constexpr int kMenusYes = 1629;

struct MenuStates {
  bool exportProject, offlineFile, eraseChip;
  bool operator==(const MenuStates&) const = default;
};

MenuStates ReadMenus(CDialog& d) {
  CMenu* menu = d.GetMenu();
  auto on = [menu](UINT id) { return (menu->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) == 0; };
  return {on(ID_PROJECT_EXPORT), on(ID_TOOL_OFFLINE_FILE), on(ID_OPERATION_ERASE_CHIP)};
}

std::string Describe(const MenuStates& m) {
  auto one = [](const char* name, bool on) { return std::string(name) + (on ? " on" : " off"); };
  return one("export", m.exportProject) + ", " + one("offline file", m.offlineFile) + ", " +
         one("erase chip", m.eraseChip);
}

// One window through the states a user meets: each step acts, waits until the
// window shows the state it leads to, and the three commands read as expected.
TEST_F(SylvexDialogTest, ExportOfflineFileAndEraseCommandsFollowTheWorkerState) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_file_aprom = WriteHex(0, RandomBytes(0x200, 71)).string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bConfirmSuppressed = 1;
  auto state = [&](quillon::dlg::StateId s, const char* connectText) {
    return d.IsState(s) && Text(d, IDC_CONNECT) == connectText;
  };
  const std::string erasing = LoadResString(IDS_MSG_ERASE_WHOLE_CHIP, "IDS_MSG_ERASE_WHOLE_CHIP").str();
  auto green = [&] { return ui::GetState(d.GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour == RGB(0, 128, 0); };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> reached;
    MenuStates menus;
  };
  const Step steps[] = {
      {"window opened", [] {}, [] { return true; }, {false, false, false}},
      {"looking for the adapter",
       [&] {
         link::InProcessHub::Instance().DetachAll();
         ui::ClickDlgItem(d, IDC_CONNECT);
       },
       [&] { return state(kStateNoAdapter, "Stop check"); },
       {false, false, true}},
      {"adapter without a chip",
       [&] {
         adapter->SetTargetPresent(false);
         link::InProcessHub::Instance().Attach("a0", adapter);
       },
       [&] { return state(kStateCheckTarget, "Stop check"); },
       {true, false, true}},
      {"chip connected",
       [&] { adapter->SetTargetPresent(true); },
       [&] { return state(kStateConnected, "Disconnect") && green(); },
       {true, true, true}},
      // Slow replies keep the erase running long enough to be seen.
      {"erasing the chip",
       [&] {
         adapter->SetReplyDelayMs(50);
         d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
       },
       [&] { return d.IsState(kStateEraseChip) && Text(d, IDC_STATUS_TEXT) == erasing; },
       {false, false, true}},
      {"connected again after the erase",
       [&] { adapter->SetReplyDelayMs(0); },
       [&] { return state(kStateConnected, "Disconnect") && green(); },
       {true, true, true}},
      {"batch waiting with a programmed chip",
       [&] {
         host.OnNextModal([&](CDialog& q) { ui::ClickDlgItem(q, kMenusYes); });
         ui::ClickDlgItem(d, families::IDC_SY_START);
       },
       [&] { return state(kStateConnected, "Disconnect") && green(); },
       {false, false, true}},
      {"disconnected",
       [&] { ui::ClickDlgItem(d, IDC_CONNECT); },
       [&] { return state(kStateDisconnected, "Connect"); },
       {false, false, false}},
  };
  host.OnNextModal([&](CDialog&) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.act();
      const bool reached = PumpUntil([&] { return step.reached() && ReadMenus(d) == step.menus; });
      // Whatever was still queued for the state must not change them.
      ui::PumpPending();
      EXPECT_TRUE(reached) << Describe(ReadMenus(d)) << " in " << WorkerStateName(d.GetState());
      EXPECT_EQ(Describe(ReadMenus(d)), Describe(step.menus));
      if (!reached) break;
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// Records how the window saves its settings.
class SaveRecordingSylvex : public CDialog_Sylvex {
 public:
  using CDialog_Sylvex::CDialog_Sylvex;
  void SaveSettings(bool omitSecrets) override {
    saves.push_back(omitSecrets ? "SaveSettings(true)" : "SaveSettings(false)");
    CDialog_Sylvex::SaveSettings(omitSecrets);
  }
  void SaveSettingsFile() override {
    saves.push_back("SaveSettingsFile");
    CDialog_Sylvex::SaveSettingsFile();
  }
  std::vector<std::string> saves;
};

// The worker's count of serial numbers used moves the start past them (wrapping
// as an unsigned word) and saves it through the window's own settings save.
// A series picked in the Chips menu (here the window's own, which opens it
// anew): the window closes, and the one that opens takes the files and the
// regions to program that this one showed, not what the settings held before.
TEST_F(SylvexDialogTest, PickingASeriesInTheChipsMenuKeepsTheChosenFiles) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path ldrom = home_ / "boot.bin";
  const auto data = RandomBytes(0x400, 9);
  std::ofstream(ldrom, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  int sylvex = -1;
  for (const auto& row : catalogue::SeriesTable())
    if (row.seriesId == flows::kSeriesSylvex && row.command != 0) sylvex = row.index;
  ASSERT_GE(sylvex, 0);
  const UINT command = catalogue::GetSeries(sylvex)->command;
  bool tickedBefore = true;
  {
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(d));  // the region boxes take clicks once a chip is connected
      host.AnswerFileDialog(ldrom.string());
      ui::ClickDlgItem(d, families::IDC_SY_LDROM_FILE);
      tickedBefore = d.IsDlgButtonChecked(families::IDC_SY_CHECK_LDROM) == BST_CHECKED;
      if (!tickedBefore) ui::ClickDlgItem(d, families::IDC_SY_CHECK_LDROM);
      ASSERT_EQ(d.IsDlgButtonChecked(families::IDC_SY_CHECK_LDROM), BST_CHECKED);
      ui::ChooseMenuCommand(d.m_hWnd, command);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  EXPECT_FALSE(tickedBefore) << "the region must start unticked for the test to say anything";
  EXPECT_EQ(config.default_chip, sylvex);
  std::string path;
  bool ticked = false;
  {
    CDialog_Sylvex next(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    host.OnNextModal([&](CDialog&) {
      ui::PumpPending();
      path = Text(next, families::IDC_SY_LDROM_PATH);
      ticked = next.IsDlgButtonChecked(families::IDC_SY_CHECK_LDROM) == BST_CHECKED;
      next.EndDialog(IDOK);
    });
    next.DoModal();
  }
  EXPECT_NE(path.find("boot.bin"), std::string::npos) << path;
  EXPECT_TRUE(ticked);
}

TEST_F(SylvexDialogTest, SerialNumbersUsedMoveTheStartAndSaveTheSettings) {
  config.axmoor_program_option_sn_start = 0xFFFFFFFEu;
  SaveRecordingSylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    d.PostMessage(WM_PROGRESS, kCodeSerialNumbersUsed, 5);
    EXPECT_TRUE(PumpUntil([&] { return !d.saves.empty(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(config.axmoor_program_option_sn_start, 3u);
  EXPECT_EQ(d.saves, std::vector<std::string>{"SaveSettings(false)"});
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(GetUserConfigPath().c_str(), nullptr));
  EXPECT_EQ(saved.axmoor_program_option_sn_start, 3u);
}

// With a project open the counter moves on in the project too: a start with
// the project reads it from there, and would hand the same numbers out again.
TEST_F(SylvexDialogTest, SerialNumbersUsedWithAProjectOpenMoveTheProjectsStart) {
  config.axmoor_program_option_sn_start = 0x1234;
  const std::string project = (home_ / "sn.icp").string();
  ASSERT_TRUE(config.SaveProject(project.c_str(), "project_v1"));
  std::string open = project;
  SaveRecordingSylvex d(&config, &open, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    d.PostMessage(WM_PROGRESS, kCodeSerialNumbersUsed, 1);
    EXPECT_TRUE(PumpUntil([&] { return !d.saves.empty(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  CAppConfig_All inProject;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project), &inProject));
  EXPECT_EQ(inProject.axmoor_program_option_sn_start, 0x1235u);
}

}  // namespace
}  // namespace quillon::test
