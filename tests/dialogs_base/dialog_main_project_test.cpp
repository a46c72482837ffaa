// The family dialog base's project commands and settings saving, driven
// through the menu and the headless host's file prompts and boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/mfile.hpp"
#include "dialogs/base/detected_series.hpp"
#include "dialogs/base/project_io.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/ui/ui.hpp"
#include "dialogs/base/export_option.hpp"
#include "test_family.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// The test family with regions to export and a serial-number counter.
class ProjectFamily : public CDialog_TestFamily {
 public:
  explicit ProjectFamily(CAppConfig_All* config, std::string* projectPath = nullptr);
  std::string regionFolder;
  int loads = 0;
  void LoadSettings() override { ++loads; }
  void ExportRegions(CAppConfig_All* project, const CString& path) override {
    project->axmoor_program_option_sn_start = 0xABCD;
    ExportRegionFile(path, "<APROM>", MFilePath(regionFolder + "/a.bin", ""), 0xFF, false);
    ExportRegionFile(path, "<LDROM>", MFilePath(regionFolder + "/missing.bin", ""), 0xFF, false);
  }
  std::vector<std::string> UserOwnedFamilyKeys() const override { return {"axmoor_program_option_sn_start"}; }
  int GetOfflineOptions() override { return 3; }
};

ProjectFamily::ProjectFamily(CAppConfig_All* config, std::string* projectPath)
    : CDialog_TestFamily(config, projectPath) {}

class DialogMainProject : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetHost(&host);
    text::UseBuiltInLanguage();
    host.SetModalTimeout(10000);
    for (auto& t : ui::ParseDialogTemplates(kTestFamilyTemplateText, "test")) ui::RegisterDialogTemplate(std::move(t));
    // The process in the name: another build's run of this suite may be at
    // the same test at the same time.
    dir =
        fs::path(::testing::TempDir()) / ("dialog_main_project_" + std::to_string(::getpid()) + "_" +
                                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    savedXdg = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    EXPECT_TRUE(config.Load((std::string(QUILLON_SOURCE_DIR) + "/config/ostrelICP-8017.lua").c_str(), nullptr));
    config.default_chip = 36;
    std::ofstream(dir / "a.bin", std::ios::binary) << "ABCDEFGH";
  }
  void TearDown() override {
    ui::PumpPending();
    ui::SetHost(nullptr);
    if (savedXdg)
      setenv("XDG_CONFIG_HOME", savedXdg->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
  }
  std::string UserFile() const { return GetUserConfigPath().str(); }

  ui::HeadlessHost host;
  CAppConfig_All config;
  fs::path dir;
  std::optional<std::string> savedXdg;
};

TEST_F(DialogMainProject, ExportWritesTheProjectAndNamesTheRegionThatFailed) {
  std::string open = (dir / "open.icp").string();
  ProjectFamily d(&config, &open);
  d.regionFolder = dir.string();
  const std::string target = (dir / "x.icp").string();
  const uint32_t counterBefore = config.axmoor_program_option_sn_start;
  host.AnswerFileDialog(target);
  int offlineOptions = -1;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& o) {
      offlineOptions = dynamic_cast<CDialogExportOption&>(o).OfflineOptions();
      ui::ClickDlgItem(o, IDOK);  // Export Option: Export
    });
    ASSERT_TRUE(ui::ChooseMenuCommand(d.m_hWnd, ID_PROJECT_EXPORT));
    d.EndDialog(IDCANCEL);
  });
  d.DoModal();
  // The export option dialog is told the window's offline protections.
  EXPECT_EQ(offlineOptions, 3);
  ASSERT_EQ(host.FileDialogs().size(), 1u);
  EXPECT_FALSE(host.FileDialogs()[0].request.open);
  EXPECT_EQ(host.FileDialogs()[0].request.defaultExtension, "icp");
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  const auto box = host.MessageBoxes()[0];
  EXPECT_EQ(box.text.rfind("Project has been saved to " + target + ".", 0), 0u);
  EXPECT_NE(box.text.find("<LDROM> <Project Folder>/missing.bin"), std::string::npos);
  EXPECT_EQ(box.type & 0xF0, UINT(MB_ICONWARNING));
  EXPECT_EQ(d.loads, 1);  // the controls show the settings again

  MFile project;
  ASSERT_TRUE(project.Load(target.c_str()));
  ASSERT_NE(project.Find("<APROM>"), nullptr);
  EXPECT_EQ(project.Find("<APROM>")->data.size(), 8u);
  EXPECT_EQ(project.Find("<LDROM>"), nullptr);
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(target.c_str(), "project_v1"));
  EXPECT_EQ(saved.axmoor_program_option_sn_start, 0xABCDu);
  EXPECT_EQ(config.axmoor_program_option_sn_start, counterBefore);  // only the project's copy changed
}

TEST_F(DialogMainProject, ImportOpensTheProjectOrSaysItCannot) {
  CAppConfig_All project = config;
  project.default_chip = 42;
  const std::string good = (dir / "good.icp").string();
  ASSERT_TRUE(project.SaveProject(good.c_str(), "project_v1"));
  std::ofstream(dir / "bad.icp") << "not a project";

  std::string open;
  ProjectFamily d(&config, &open);
  host.AnswerFileDialog((dir / "bad.icp").string());
  host.AnswerFileDialog(good);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ui::ChooseMenuCommand(d.m_hWnd, ID_PROJECT_IMPORT));  // not a project: the dialog stays
    EXPECT_TRUE(d.IsModalRunning());
    ASSERT_TRUE(ui::ChooseMenuCommand(d.m_hWnd, ID_PROJECT_IMPORT));
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  // The box has the text alone; what is wrong in the file goes to the console.
  EXPECT_EQ(host.MessageBoxes()[0].text, LoadResString(IDS_CANNOT_LOAD_PROJECT, "").str());
  EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_NE(printed.find("bad.icp"), std::string::npos) << printed;
  EXPECT_EQ(open, good);
  EXPECT_EQ(config.default_chip, 42);
  EXPECT_TRUE(host.FileDialogs()[0].request.open);
}

TEST_F(DialogMainProject, SavingWithAProjectOpenKeepsTheUsersOwnValues) {
  CAppConfig_All mine = config;
  mine.update_url = "https://example.invalid/mine";
  mine.axmoor_program_option_sn_start = 5;
  ASSERT_TRUE(mine.Save(UserFile().c_str()));

  std::string open = (dir / "open.icp").string();
  config.update_url = "https://example.invalid/project";
  config.axmoor_program_option_sn_start = 9;
  config.default_chip = 4;
  ProjectFamily d(&config, &open);
  d.SaveSettingsFile();

  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(UserFile().c_str(), nullptr));
  EXPECT_EQ(saved.update_url, "https://example.invalid/mine");
  EXPECT_EQ(saved.axmoor_program_option_sn_start, 9u);
  EXPECT_EQ(saved.default_chip, 4);
}

// The counter a run moved on goes into the open project's settings, in the
// entry they were loaded from; the project's other settings and its region
// sub-files stay, and a project that does not load is not written.
TEST_F(DialogMainProject, TheCounterGoesIntoTheProjectWhereItsSettingsAre) {
  const std::vector<std::string> keys = {"axmoor_program_option_sn_start"};
  struct Case {
    const char* name;
    const char* entry;  // nullptr: a plain settings file
  } cases[] = {{"current", "project_v1"}, {"older", "project"}, {"plain", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (std::string(c.name) + ".icp")).string();
    CAppConfig_All project = config;
    project.axmoor_program_option_sn_start = 7;
    project.update_url = "https://example.invalid/project";
    ASSERT_TRUE(c.entry ? project.SaveProject(path.c_str(), c.entry) : project.Save(path.c_str()));
    if (c.entry) {
      MFile container;
      ASSERT_TRUE(container.Load(path.c_str()));
      MFileContent* region = container.Insert("<APROM>");
      ASSERT_NE(region, nullptr);
      region->data = {1, 2, 3, 4};
      ASSERT_TRUE(container.Save(path.c_str()));
    }
    CAppConfig_All now = config;
    now.axmoor_program_option_sn_start = 10;
    now.update_url = "https://example.invalid/window";
    ASSERT_TRUE(dialogs::StoreKeysInProject(CString(path), now, keys));
    CAppConfig_All loaded;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(path), &loaded));
    EXPECT_EQ(loaded.axmoor_program_option_sn_start, 10u);
    EXPECT_EQ(loaded.update_url, "https://example.invalid/project");
    if (c.entry) {
      MFile container;
      ASSERT_TRUE(container.Load(path.c_str()));
      ASSERT_NE(container.Find("<APROM>"), nullptr);
      EXPECT_EQ(container.Find("<APROM>")->data, (std::vector<uint8_t>{1, 2, 3, 4}));
      // An older project keeps its one entry: no newer one shadows it.
      EXPECT_EQ(container.Find("project_v1") != nullptr, std::string(c.entry) == "project_v1");
    }
  }
  EXPECT_FALSE(dialogs::StoreKeysInProject(CString((dir / "none.icp").string()), config, keys));
  EXPECT_FALSE(fs::exists(dir / "none.icp"));
}

// Each check starts from the current series: a chip no series names leaves
// the switch on the window's own series, never on a chip an earlier check named.
TEST_F(DialogMainProject, DetectedSeriesIsTheNamedOneOrTheCurrentSeries) {
  config.default_chip = 4;
  ProjectFamily d(&config);
  CString message;
  EXPECT_EQ(d.CheckDetectedSeries(&message, 0x10050000u, 0x1040u, "FZR050ZE2AE", nullptr, 0), &message);
  EXPECT_EQ(d.m_nDetectedSeries, 0);
  EXPECT_NE(message.str().find("Fozrel Series"), std::string::npos);
  d.CheckDetectedSeries(&message, 0, 0, "", nullptr, 0);
  EXPECT_EQ(message.str(), "Target flash is unknown.");
  EXPECT_EQ(d.m_nDetectedSeries, 4);
  d.CheckDetectedSeries(&message, 0x10050000u, 0x1040u, "FZR050ZE2AE", nullptr, 0);
  d.CheckDetectedSeries(&message, 0, 0x1252u, "", nullptr, dialogs::kDetect8051);
  EXPECT_EQ(d.m_nDetectedSeries, 4);
}

TEST_F(DialogMainProject, RegionFilesShowRelativeToTheOpenProject) {
  std::string open = "/work/p/x.icp";
  ProjectFamily d(&config, &open);
  EXPECT_EQ(d.FormatDisplayPath(MFilePath("/work/p/a.bin", "")).str(), "<Project Folder>/a.bin");
  open.clear();  // the project was closed
  EXPECT_EQ(d.FormatDisplayPath(MFilePath("/work/p/a.bin", "")).str(), "/work/p/a.bin");
}

}  // namespace
}  // namespace quillon::test
