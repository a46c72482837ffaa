// Project export asks its options first: Cancel there writes nothing and asks
// for no path; Export goes on to the project file. The offline image file's
// command asks only for the folder; the file takes the adapter generation's name.
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

struct ExportCase {
  const char* name;
  bool sylvex;
  bool answerExport;
};

class FamilyExportTest : public SylvexDialogTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(FamilyExportTest, AsksTheExportOptionsFirst) {
  const ExportCase& c = GetParam();
  const auto aprom = RandomBytes(0x230, 5);
  const fs::path apromFile = home_ / "ap.bin", project = home_ / "out.icp";
  std::ofstream(apromFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(aprom.data()), static_cast<std::streamsize>(aprom.size()));
  (c.sylvex ? config.axmoor_file_aprom : config.ryxvol_file_aprom) = apromFile.string();
  std::unique_ptr<CDialog> d;
  if (c.sylvex)
    d = std::make_unique<CDialog_Sylvex>(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  else
    d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, families::kSeriesTazren,
                                                       families::kSeriesTazren);
  std::string caption;
  bool lockOffered = false;
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& o) {
      caption = o.GetWindowTextString().str();
      lockOffered = o.GetDlgItem(1820)->IsWindowEnabled() != FALSE;
      ui::ClickDlgItem(o, c.answerExport ? IDOK : IDCANCEL);
    });
    dynamic_cast<CDialogMain&>(*d).ExportProject();
    d->EndDialog(IDOK);
  });
  d->DoModal();
  EXPECT_EQ(caption, "Export Option");
  EXPECT_EQ(lockOffered, c.sylvex);  // the Tazren series cannot lock a project
  EXPECT_EQ(host.FileDialogs().size(), c.answerExport ? 1u : 0u);
  EXPECT_EQ(fs::exists(project), c.answerExport);
  if (c.answerExport) {
    EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("Project has been saved to " + project.string() + ".", 0), 0u) << BoxTexts()[0];
  } else {
    EXPECT_TRUE(BoxTexts().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, FamilyExportTest,
                         ::testing::Values(ExportCase{"SylvexExport", true, true},
                                           ExportCase{"SylvexCancel", true, false},
                                           ExportCase{"TazrenExport", false, true},
                                           ExportCase{"TazrenCancel", false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
