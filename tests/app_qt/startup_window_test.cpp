// The start-up windows with the desktop window system (Qt, offscreen): the
// series chooser as the program shows it, with screenshots to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/chip_select_dlg.hpp"
#include "app/desktop_host.hpp"
#include "app/quillon_app.hpp"
#include "catalogue/chooser_models.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

DesktopHost& Host() {
  static DesktopHost* host = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new DesktopHost;
  }();
  return *host;
}

fs::path ScreenshotDir() {
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  return dir;
}

template <typename W>
W* Find(QWidget* root, int id) {
  return root ? root->findChild<W*>(QString::number(id)) : nullptr;
}

class StartUpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::ui::SetHost(&Host());
    quillon::text::UseBuiltInLanguage();
  }
  void TearDown() override {
    quillon::ui::PumpPending();
    quillon::ui::SetHost(nullptr);
  }
};

TEST_F(StartUpWindowTest, ChooserListsTheSeriesAndTheLanguages) {
  const auto list = quillon::catalogue::BuildSeriesChooserList(
      [](int, uint32_t id) { return LoadResString(id, "uChipSeries[i]").str(); });
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name);
  CDialogChipSelect chooser(CDialogChipSelect::kTemplate, names, 0x0C09,
                            quillon::catalogue::FindChooserPosition(list, 36));
  std::string current, language;
  int rows = 0, languages = 0;
  quillon::ui::PostTask([&] {
    QWidget* root = Host().WidgetOf(chooser.m_hWnd);
    ASSERT_NE(root, nullptr);
    auto* listWidget = Find<QListWidget>(root, CDialogChipSelect::kSeriesList);
    auto* combo = Find<QComboBox>(root, CDialogChipSelect::kLanguageCombo);
    ASSERT_NE(listWidget, nullptr);
    ASSERT_NE(combo, nullptr);
    rows = listWidget->count();
    current = listWidget->currentItem() ? listWidget->currentItem()->text().toStdString() : "";
    languages = combo->count();
    language = combo->currentText().toStdString();
    EXPECT_TRUE(Host().SaveScreenshot(chooser.m_hWnd, (ScreenshotDir() / "chooser.png").string()));
    // The user picks another series and confirms with the real button.
    listWidget->setCurrentRow(static_cast<int>(std::find(names.begin(), names.end(), "Jozrek Series") - names.begin()));
    Find<QPushButton>(root, IDOK)->click();
  });
  EXPECT_EQ(chooser.DoModal(), IDOK);
  EXPECT_EQ(rows, static_cast<int>(names.size()));
  EXPECT_EQ(current, "Sylvex Series");
  EXPECT_EQ(languages, 3);
  EXPECT_EQ(language, "English");
  EXPECT_EQ(names.at(static_cast<size_t>(chooser.GetSelectedIndex())), "Jozrek Series");
  const QImage image(QString::fromStdString((ScreenshotDir() / "chooser.png").string()));
  EXPECT_GT(image.width(), 300);
  EXPECT_GT(image.height(), 300);
}

TEST_F(StartUpWindowTest, ProgramShowsTheChooserAfterStartUp) {
  const fs::path home = fs::temp_directory_path() / ("quillon-qt-" + std::to_string(getpid()));
  fs::create_directories(home);
  const fs::path shot = ScreenshotDir() / "startup.png";
  fs::remove(shot);
  CQuillonApp app;
  app.userConfigPath = (home / "ostrelICP.lua").string();
  Host().ScreenshotNextWindow(shot.string());
  char name[] = "quillon";
  char* argv[] = {name};
  app.StartUp(1, argv);
  app.ExitInstance();
  EXPECT_EQ(app.ExitCode(), kExitOk);
  EXPECT_TRUE(fs::exists(home / "ostrelICP.lua"));  // the default configuration, copied for the user
  const QImage image(QString::fromStdString(shot.string()));
  EXPECT_FALSE(image.isNull());
  fs::remove_all(home);
}

}  // namespace
