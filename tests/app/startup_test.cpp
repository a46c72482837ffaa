// The start-up through the headless window host: configuration chain, chooser,
// dialog loop and their messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/chip_select_dlg.hpp"
#include "app/quillon_app.hpp"
#include "config/app_config.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/ui.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kDefaultConfig = std::string(QUILLON_BINARY_DIR) + "/config/ostrelICP-8017.lua";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The delivered default configuration with other start-up choices.
std::string ConfigText(int chip, int language = 0) {
  std::string text = ReadText(kDefaultConfig);
  auto replace = [&](const std::string& key, int value) {
    const auto at = text.find(key + " = ");
    const auto end = text.find('\n', at);
    text.replace(at, end - at, key + " = " + std::to_string(value));
  };
  replace("default_chip", chip);
  replace("default_language", language);
  return text;
}

// A family dialog that ends as the test says, without a window.
class FakeFamily : public CDialog {
 public:
  explicit FakeFamily(std::function<INT_PTR()> run) : m_run(std::move(run)) {}
  INT_PTR DoModal() override { return m_run(); }

 private:
  std::function<INT_PTR()> m_run;
};

struct Built {
  int index;
  uint32_t displaySeriesId;
};

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::ui::SetHost(nullptr);
    host().ClearRecords();
    host().SetModalTimeout(10000);
    quillon::text::UseBuiltInLanguage();
    oldFolder_ = fs::current_path();
    fs::current_path(dir_.Path(""));
    app_.userConfigPath = dir_.Path("user.lua");
    app_.defaultConfigPath = kDefaultConfig;
    app_.languageFolder = dir_.Path("");
    app_.createFamilyDialog = [this](int index, CAppConfig_All* settings, std::string* project,
                                     uint32_t display) -> std::unique_ptr<CDialog> {
      built_.push_back({index, display});
      projectSeen_ = *project;
      if (refused_(index)) return nullptr;
      if (dialogs_.empty()) return std::make_unique<FakeFamily>([] { return IDCANCEL; });
      auto step = std::move(dialogs_.front());
      dialogs_.pop_front();
      return std::make_unique<FakeFamily>([step, settings] { return step(*settings); });
    };
    app_.detectTarget = [this](CAppConfig_All*) {
      ++detections_;
      return detection_;
    };
  }
  void TearDown() override {
    quillon::ui::PumpPending();
    host().ClearRecords();
    fs::current_path(oldFolder_);
    quillon::text::UseBuiltInLanguage();
  }
  static quillon::ui::HeadlessHost& host() { return quillon::ui::DefaultHeadlessHost(); }

  int Run(std::vector<std::string> args = {}) {
    std::vector<std::string> words = {"quillon"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    app_.StartUp(static_cast<int>(argv.size()), argv.data());
    return app_.ExitCode();
  }
  // The next chooser: records what it shows, then picks a name (by its text)
  // and a language row, or cancels (empty name).
  void Chooser(const std::string& pick, int languageRow = -1) {
    host().OnNextModal([this, pick, languageRow](CDialog& d) {
      auto& c = dynamic_cast<CDialogChipSelect&>(d);
      shownLists_.push_back(c.Model().SeriesNames());
      preselected_.push_back(c.Model().SeriesNames().at(static_cast<size_t>(c.GetSelectedIndex())));
      if (pick.empty()) {
        quillon::ui::ClickDlgItem(c, IDCANCEL);
        return;
      }
      const auto& names = c.Model().SeriesNames();
      const auto it = std::find(names.begin(), names.end(), pick);
      ASSERT_NE(it, names.end()) << pick;
      quillon::ui::SelectListItem(c.GetDlgItem(CDialogChipSelect::kSeriesList)->m_hWnd,
                                  static_cast<int>(it - names.begin()));
      if (languageRow >= 0)
        quillon::ui::SelectComboItem(c.GetDlgItem(CDialogChipSelect::kLanguageCombo)->m_hWnd, languageRow);
      quillon::ui::ClickDlgItem(c, IDOK);
    });
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& b : host().MessageBoxes()) {
      EXPECT_EQ(b.owner, nullptr);
      EXPECT_EQ(b.caption, "");
      EXPECT_EQ(b.type & MB_ICONMASK, MB_ICONERROR);
      texts.push_back(b.text);
    }
    return texts;
  }
  int SavedChip() {
    CAppConfig_All saved;
    EXPECT_TRUE(saved.Load(dir_.Path("user.lua").c_str(), "project_v1"));
    return saved.default_chip;
  }

  image_test::TempDir dir_;
  fs::path oldFolder_;
  CQuillonApp app_;
  std::vector<Built> built_;
  std::deque<std::function<INT_PTR(CAppConfig_All&)>> dialogs_;
  std::function<bool(int)> refused_ = [](int) { return false; };
  std::vector<std::vector<std::string>> shownLists_;
  std::vector<std::string> preselected_;
  std::string projectSeen_;
  DetectionResult detection_;
  int detections_ = 0;
};

const char* const kNoConfig = "Can not load configuration script!\nPlease reinstall the software!";
const char* const kNoProject =
    "Failed to load project. Please confirm that the application version is matched with the project.";
const char* const kNotDetected =
    "Detect target chip failed!\nChip series is unrecognizable.\nPlease reselect the chip series manually.";
const char* const kNotSupported = "No implement for this chip type!";

TEST_F(StartUpTest, DefaultConfigurationIsCopiedToTheUserPathAndReadFromThereNextTime) {
  Chooser("");
  EXPECT_EQ(Run(), kExitOk);
  ASSERT_TRUE(fs::exists(dir_.Path("user.lua")));
  EXPECT_EQ(fs::status(dir_.Path("user.lua")).permissions() & fs::perms::others_read, fs::perms::none);
  EXPECT_EQ(preselected_.at(0), "Fozrel Series");  // default_chip 0

  // The user's file wins over the default from now on.
  std::ofstream(dir_.Path("user.lua")) << ConfigText(36);
  app_.defaultConfigPath = dir_.Path("missing.lua");
  Chooser("");
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(preselected_.at(1), "Sylvex Series");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartUpTest, CurrentFolderConfigurationOnlyWhenTheOthersFail) {
  std::ofstream(dir_.Path("ostrelICP.lua")) << ConfigText(17);
  Chooser("");
  Run();
  EXPECT_EQ(preselected_.at(0), "Fozrel Series");  // the default file, not the current folder's
  fs::remove(dir_.Path("user.lua"));

  app_.defaultConfigPath = dir_.Path("missing.lua");
  Chooser("");
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(preselected_.at(1), "Wexlor Series");
  EXPECT_EQ(SavedChip(), 17);  // and saved to the user's path at once

  fs::remove(dir_.Path("user.lua"));
  fs::remove(dir_.Path("ostrelICP.lua"));
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoConfig});
  EXPECT_EQ(shownLists_.size(), 2u);  // no chooser after the failure
}

std::vector<fs::path> DamagedCopies(const std::string& folder) {
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("user.lua.damaged-")) copies.push_back(e.path());
  return copies;
}

// One typo in the user's file: the program says where, starts on the default
// settings and leaves the file alone; the save that then replaces it keeps the
// damaged file beside it first.
TEST_F(StartUpTest, DamagedUserConfigurationSurvivesStartUpAndASave) {
  std::string damaged = ConfigText(36);
  std::size_t at = 0;
  for (int line = 1; line < 6; ++line) at = damaged.find('\n', at) + 1;
  damaged.insert(at, "default_chip = = 17\n");  // line 6
  std::ofstream(dir_.Path("user.lua")) << damaged;
  ASSERT_EQ(::chmod(dir_.Path("user.lua").c_str(), 0644), 0);

  ::testing::internal::CaptureStderr();
  Chooser("");
  EXPECT_EQ(Run(), kExitOk);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(dir_.Path("user.lua") + ":6:"), std::string::npos) << said;
  EXPECT_NE(said.find("The user configuration " + dir_.Path("user.lua") + " does not read"), std::string::npos) << said;
  // told first that a save keeps it beside before replacing it
  EXPECT_NE(said.find("that save keeps it as " + dir_.Path("user.lua") + ".damaged-"), std::string::npos) << said;
  EXPECT_EQ(said.find("unchanged"), std::string::npos) << said;
  EXPECT_EQ(preselected_.at(0), "Fozrel Series");  // the default settings
  EXPECT_EQ(ReadText(dir_.Path("user.lua")), damaged);
  EXPECT_TRUE(DamagedCopies(dir_.Path("")).empty());
  EXPECT_TRUE(Boxes().empty());

  // A new series is saved: the damaged file is kept, then replaced.
  Chooser("Sylvex Series");
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(SavedChip(), 36);
  const auto copies = DamagedCopies(dir_.Path(""));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadText(copies[0].string()), damaged);
  EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // and the next start reads the new file without a word
  ::testing::internal::CaptureStderr();
  Chooser("");
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("does not read"), std::string::npos);
  EXPECT_EQ(preselected_.at(2), "Sylvex Series");
  EXPECT_EQ(DamagedCopies(dir_.Path("")).size(), 1u);
}

// Without the configuration home ($XDG_CONFIG_HOME naming a folder not made
// yet) the first save makes it, for this user alone.
TEST_F(StartUpTest, SettingsAreSavedWhenTheConfigurationHomeIsMissing) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  const std::string home = dir_.Path("home/.config");
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  app_.userConfigPath.reset();
  Chooser("Sylvex Series");
  const int rc = Run();
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(rc, kExitOk);
  const std::string file = home + "/quillon/ostrelICP.lua";
  CAppConfig_All back;
  ASSERT_TRUE(back.Load(file.c_str(), "project_v1"));
  EXPECT_EQ(back.default_chip, 36);
  for (const std::string& folder : {home, home + "/quillon"})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StartUpTest, ProjectIsLoadedInsteadOfTheUserConfigurationAndSkipsTheChooser) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(17);
  struct Case {
    const char* name;
    const char* subFile;  // nullptr: a plain Lua file
  } cases[] = {{"current", "project_v1"}, {"older", "project"}, {"plain", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = dir_.Path(std::string(c.name) + ".icp");
    CAppConfig_All values;
    ASSERT_TRUE(values.Load(kDefaultConfig.c_str(), "project_v1"));
    values.default_chip = 36;
    ASSERT_TRUE(c.subFile ? values.SaveProject(project.c_str(), c.subFile) : values.Save(project.c_str()));
    built_.clear();
    EXPECT_EQ(Run({project}), kExitOk);
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(built_[0].index, 36);
    EXPECT_EQ(projectSeen_, project);
  }
  EXPECT_TRUE(shownLists_.empty());

  // A project that does not load ends the program.
  std::ofstream(dir_.Path("broken.icp")) << "this is not a project";
  EXPECT_EQ(Run({dir_.Path("broken.icp")}), kExitFailed);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoProject});
}

TEST_F(StartUpTest, WithAProjectOpenOnlyTheChoicesReachTheUserConfiguration) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(17);
  const std::string project = dir_.Path("p.icp");
  CAppConfig_All values;
  ASSERT_TRUE(values.Load(kDefaultConfig.c_str(), "project_v1"));
  values.default_chip = 36;
  values.ryxvol_io_voltage_mv = 2500;
  ASSERT_TRUE(values.SaveProject(project.c_str(), "project_v1"));
  dialogs_.push_back([](CAppConfig_All& s) {  // the Chips menu picked Jozrek
    s.default_chip = 35;
    return IDOK;
  });
  Run({project});
  ASSERT_EQ(built_.size(), 2u);
  EXPECT_EQ(built_[1].index, 35);
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(dir_.Path("user.lua").c_str(), "project_v1"));
  EXPECT_EQ(saved.default_chip, 35);
  EXPECT_EQ(saved.ryxvol_io_voltage_mv, 3300);  // the user's own value, not the project's
}

TEST_F(StartUpTest, RefusedIndexesShowTheMessageAndTheChooser) {
  app_ = CQuillonApp();  // the real factory: these indexes have no dialog
  app_.userConfigPath = dir_.Path("user.lua");
  app_.defaultConfigPath = kDefaultConfig;
  app_.languageFolder = dir_.Path("");
  for (int index : {40, 55, 85, 90}) {
    SCOPED_TRACE(index);
    host().ClearRecords();
    std::ofstream(dir_.Path("user.lua")) << ConfigText(index);
    Chooser("");
    // Skipped chooser: after the failure it shows instead of trying again.
    EXPECT_EQ(Run({"/skip"}), kExitOk);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kNotSupported});
  }
  EXPECT_EQ(shownLists_.size(), 4u);
}

TEST_F(StartUpTest, FailedDetectionShowsItsMessageAndTheChooser) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(36);
  Chooser("- Auto Detect -");
  Chooser("");
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(detections_, 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNotDetected});
  EXPECT_EQ(shownLists_.size(), 2u);
  EXPECT_TRUE(built_.empty());
}

TEST_F(StartUpTest, DetectedSeriesRunsAndAnOkEndDetectsAgain) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(53);
  detection_ = {true, 2198, 2461};
  dialogs_.push_back([](CAppConfig_All&) { return IDOK; });
  Run({"/skip"});
  ASSERT_EQ(built_.size(), 2u);
  EXPECT_EQ(built_[0].index, 34);  // "Drazmir Series"
  EXPECT_EQ(built_[0].displaySeriesId, 2461u);
  EXPECT_EQ(built_[1].index, 34);
  EXPECT_EQ(detections_, 2);
  EXPECT_EQ(SavedChip(), 53);  // the setting keeps the auto-detect entry
}

TEST_F(StartUpTest, DialogLoopRunsTheSameSeriesAgainOrTheNewOne) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(36);
  dialogs_.push_back([](CAppConfig_All&) { return IDOK; });  // nothing changed
  dialogs_.push_back([](CAppConfig_All& s) {                 // the Chips menu picked Jozrek
    s.default_chip = 35;
    s.default_displaychip = 2214;
    return IDOK;
  });
  dialogs_.push_back([](CAppConfig_All&) { return IDCANCEL; });
  Run({"/skip"});
  ASSERT_EQ(built_.size(), 3u);
  EXPECT_EQ(built_[0].index, 36);
  EXPECT_EQ(built_[1].index, 36);
  EXPECT_EQ(built_[2].index, 35);
  EXPECT_EQ(built_[2].displaySeriesId, 2214u);
  EXPECT_EQ(SavedChip(), 35);
}

// The Chips menu of a family window picked the auto-detect entry and nothing
// was found: the chooser that follows, cancelled, goes back to that window's
// series instead of ending the program. Cancelled at the start, it ends it.
TEST_F(StartUpTest, ACancelledChooserAfterAWindowGoesBackToItsSeries) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(36);
  dialogs_.push_back([](CAppConfig_All& s) {  // the Chips menu picked "- Auto Detect -"
    s.default_chip = 53;
    return IDOK;
  });
  dialogs_.push_back([](CAppConfig_All&) { return IDCANCEL; });  // the window closed
  Chooser("");
  EXPECT_EQ(Run({"/skip"}), kExitOk);
  EXPECT_EQ(detections_, 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNotDetected});
  EXPECT_EQ(shownLists_.size(), 1u);
  ASSERT_EQ(built_.size(), 2u);
  EXPECT_EQ(built_[0].index, 36);
  EXPECT_EQ(built_[1].index, 36);
  EXPECT_EQ(SavedChip(), 36);
}

TEST_F(StartUpTest, ChooserChoiceIsSavedAndALanguageChangeShowsItAgain) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(0, 0x0C09);
  fs::copy_file(std::string(QUILLON_BINARY_DIR) + "/lan_zhtw.lang", dir_.Path("lan_zhtw.lang"));
  Chooser("Sylvex Series", 2);  // Traditional Chinese
  Chooser("Jozrek Series");
  Run();
  ASSERT_EQ(shownLists_.size(), 2u);
  EXPECT_EQ(preselected_[1], "Sylvex Series");
  EXPECT_NE(std::find(shownLists_[1].begin(), shownLists_[1].end(), "- 自動偵測 -"), shownLists_[1].end());
  ASSERT_EQ(built_.size(), 1u);
  EXPECT_EQ(built_[0].index, 35);
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(dir_.Path("user.lua").c_str(), "project_v1"));
  EXPECT_EQ(saved.default_chip, 35);
  EXPECT_EQ(saved.default_language, 0x0404);
}

// Series names a language lacks show in English; two series of one name are one
// line, which stands for the lower index.
TEST_F(StartUpTest, SeriesNamesMissingFromALanguageShowInEnglishAndOneNameIsOneLine) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(36, 0x0804);
  std::ofstream(dir_.Path("lan_zhcn.lang")) << "2197 IDS_SYLVEX_SERIES \"Sylvex\"\n2214 IDS_JOZREK_SERIES \"Sylvex\"\n";
  Chooser("Sylvex");
  Run();
  ASSERT_EQ(shownLists_.size(), 1u);
  const std::vector<std::string>& names = shownLists_[0];
  EXPECT_EQ(std::count(names.begin(), names.end(), "Sylvex"), 1);
  EXPECT_NE(std::find(names.begin(), names.end(), "Azkelor Series"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Jozrek Series"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "uChipSeries[i]"), names.end());
  ASSERT_EQ(built_.size(), 1u);
  EXPECT_EQ(built_[0].index, 35);
}

TEST_F(StartUpTest, ChipSwitchSelectsTheSeriesAfterTheConfigurationLoads) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(0);
  Chooser("");
  Run({"/chip", "jozrek"});
  EXPECT_EQ(preselected_.at(0), "Jozrek Series");
}

}  // namespace

namespace {

// The chip switch takes series as the chooser lists them; the README's
// "/skip /chip Zelvix" builds the Zelvix window.
TEST_F(StartUpTest, ChipSwitchTakesTheChoosersSeriesNames) {
  const struct {
    std::vector<std::string> args;
    int index;
  } cases[] = {{{"/skip", "/chip", "Zelvix"}, 89},
               {{"/skip", "/chip", "tazren"}, 2},
               {{"/skip", "/chip", "EXZOLT"}, 22},
               {{"/skip", "/chip", "Lozrin"}, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    built_.clear();
    std::ofstream(dir_.Path("user.lua")) << ConfigText(36);
    EXPECT_EQ(Run(c.args), kExitOk);
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(built_[0].index, c.index);
  }
}

// A name that selects no series ends the start-up before any window, with the
// names there are, instead of opening the series the configuration had.
TEST_F(StartUpTest, UnknownChipNameEndsWithTheNamesAndNoWindow) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(36);
  testing::internal::CaptureStderr();
  const int status = Run({"/skip", "/chip", "Zelvixx"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, kExitFailed);
  EXPECT_TRUE(built_.empty());
  EXPECT_TRUE(shownLists_.empty());
  EXPECT_NE(err.find("no chip series is called \"Zelvixx\""), std::string::npos) << err;
  EXPECT_NE(err.find("Zelvix"), std::string::npos) << err;
  EXPECT_EQ(SavedChip(), 36);
}

}  // namespace

namespace {

// The README's "/chip Zelvix": the chooser opens on the Zelvix line.
TEST_F(StartUpTest, ChipSwitchPreselectsTheNamedSeriesInTheChooser) {
  std::ofstream(dir_.Path("user.lua")) << ConfigText(0);
  Chooser("");
  Run({"/chip", "Zelvix"});
  ASSERT_EQ(preselected_.size(), 1u);
  EXPECT_EQ(preselected_.at(0), "Zelvix Series");
}

}  // namespace
