// Region details of the Sylvex window against the simulated chip: the SPROM's
// last byte.
#include "common/file_io.hpp"
#include "common/mfile.hpp"
#include "dialogs/base/export_option.hpp"
#include "dialogs/base/project_io.hpp"
#include "config/config.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

// A last byte other than FF programs the SPROM to its end, closes it with that
// byte and secures the SPROM; an image that reaches the SPROM's end brings its
// own last byte.
TEST_F(SylvexDialogTest, SpromLastByteClosesAndSecuresTheSprom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_NE(sprom, nullptr);
  config.axmoor_program_aprom = false;
  config.axmoor_program_sprom = true;
  const auto part = RandomBytes(0x80, 31);
  auto whole = RandomBytes(sprom->size, 32);
  whole.back() = 0x3C;
  auto writeBin = [&](const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  };
  const std::string partFile = writeBin("part.bin", part), wholeFile = writeBin("whole.bin", whole);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  std::string lastByteOfWhole, lastByteOfPart;
  bool securedBefore = true;
  host.OnNextModal([&](CDialog&) {
    EXPECT_EQ(Text(d, families::IDC_SY_SPROM_LAST_BYTE), "FF");
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(wholeFile);
    ui::ClickDlgItem(d, families::IDC_SY_SPROM_FILE);
    lastByteOfWhole = Text(d, families::IDC_SY_SPROM_LAST_BYTE);
    host.AnswerFileDialog(partFile);
    ui::ClickDlgItem(d, families::IDC_SY_SPROM_FILE);
    lastByteOfPart = Text(d, families::IDC_SY_SPROM_LAST_BYTE);
    securedBefore = chip->SpromSecured();
    // Typed, then the focus moves on.
    CWnd* edit = d.GetDlgItem(families::IDC_SY_SPROM_LAST_BYTE);
    ::SetFocus(edit->m_hWnd);
    edit->SetWindowText("a5");
    ::SetFocus(d.GetDlgItem(families::IDC_SY_START)->m_hWnd);
    EXPECT_EQ(Text(d, families::IDC_SY_SPROM_LAST_BYTE), "A5");
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(lastByteOfWhole, "3C");
  EXPECT_EQ(lastByteOfPart, "FF");
  EXPECT_FALSE(securedBefore);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  auto expected = part;
  expected.resize(sprom->size, 0xFF);
  expected.back() = 0xA5;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
  EXPECT_TRUE(chip->SpromSecured());
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A window on the settings that exports a project to path and closes.
void ExportWith(CAppConfig_All& config, ui::HeadlessHost& host, const fs::path& path,
                uint32_t series = flows::kSeriesSylvex) {
  CDialog_Sylvex d(&config, nullptr, series, series);
  host.AnswerFileDialog(path.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  d.DoModal();
}

// Export writes the region images, the SPROM with its last byte and where HEX
// images start; the exported project, opened again, programs the chip from its
// own entries.
TEST_F(SylvexDialogTest, ExportedProjectProgramsTheChipFromItsEntries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_NE(sprom, nullptr);
  const auto aprom = RandomBytes(0x900, 41);
  auto spromData = RandomBytes(sprom->size, 42);
  spromData.back() = 0x7E;
  const fs::path spromFile = home_ / "sprom.bin";
  std::ofstream(spromFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(spromData.data()), static_cast<std::streamsize>(spromData.size()));
  config.axmoor_file_aprom = WriteHex(0x1200, aprom).string();
  config.axmoor_file_sprom = spromFile.string();
  config.axmoor_program_sprom = true;
  config.axmoor_program_option_offline_mode_password = "secret1";
  const fs::path project = home_ / "board.icp";
  ExportWith(config, host, project);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_NE(host.MessageBoxes()[0].text.find(project.string()), std::string::npos) << host.MessageBoxes()[0].text;
  host.ClearRecords();
  EXPECT_EQ(ProjectEntry(project, "<SPROM>"), spromData);
  const auto starts = ProjectEntry(project, "<HEX_ADDR>");
  ASSERT_EQ(starts.size(), 36u);
  EXPECT_EQ(starts[0] | starts[1] << 8 | starts[2] << 16 | starts[3] << 24, 0x1200);
  EXPECT_TRUE(ProjectEntry(project, "<DEVICE_ID>").empty());  // offline mode is off
  CAppConfig_All loaded;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &loaded));
  EXPECT_EQ(loaded.axmoor_name_aprom, "<APROM>");
  EXPECT_EQ(loaded.axmoor_program_option_offline_mode_password, GetExportedOfflinePassword());
  EXPECT_EQ(config.axmoor_program_option_offline_mode_password, "secret1");  // the user's own stays

  // Opened again: the images come out of the project.
  loaded.TavrelM0_algorithm = config.TavrelM0_algorithm;
  loaded.TavrelM0_algorithm_rnd = config.TavrelM0_algorithm_rnd;
  std::string projectPath = project.string();
  CDialog_Sylvex e(&loaded, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
  e.m_bBatchQuestionSuppressed = 1;
  std::string shownAprom;
  host.OnNextModal([&](CDialog&) {
    shownAprom = Text(e, families::IDC_SY_APROM_PATH);
    ASSERT_TRUE(ConnectChip(e));
    ASSERT_TRUE(StartAndWait(e));
    DisconnectAndClose(e);
  });
  EXPECT_EQ(e.DoModal(), IDOK);
  EXPECT_EQ(shownAprom, project.string());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  // The binary entry goes where the HEX file started.
  EXPECT_EQ(chip->Peek(0x1200, 0x900), aprom);
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), spromData);
}

// "Lock ICP file" ticked: the export is refused with a message and no project
// is written, where it would otherwise be written open and told as saved.
// Untouched, the same export writes the project.
TEST_F(SylvexDialogTest, AnExportAskedToLockWritesNoProject) {
  config.axmoor_file_aprom = WriteHex(0x1200, RandomBytes(0x100, 43)).string();
  for (const bool lock : {true, false}) {
    SCOPED_TRACE(lock);
    const fs::path project = home_ / (lock ? "locked.icp" : "open.icp");
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    host.AnswerFileDialog(project.string());
    bool lockOffered = false;
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& o) {
        lockOffered = o.GetDlgItem(CDialogExportOption::kLockProject)->IsWindowEnabled();
        if (lock) {
          o.CheckDlgButton(CDialogExportOption::kLockProject, BST_CHECKED);
          o.CheckDlgButton(CDialogExportOption::kHideFileData, BST_CHECKED);
        }
        ui::ClickDlgItem(o, IDOK);
      });
      d.ExportProject();
      d.EndDialog(IDOK);
    });
    d.DoModal();
    EXPECT_TRUE(lockOffered);
    ASSERT_EQ(host.MessageBoxes().size(), 1u);
    const std::string text = host.MessageBoxes()[0].text;
    host.ClearRecords();
    EXPECT_EQ(fs::exists(project), !lock);
    EXPECT_EQ(text.find(project.string()) != std::string::npos, !lock) << text;
    if (lock) {
      EXPECT_NE(text.find("\"Lock ICP file\""), std::string::npos) << text;
    }
  }
}

// A project takes an APROM image up to the series' APROM capacity and an
// LDROM image up to 8 KiB; a larger file is left out of the project.
TEST_F(SylvexDialogTest, ExportLeavesOutImagesLargerThanTheSeriesCapacity) {
  struct Case {
    const char* name;
    uint32_t series;
    size_t aprom, ldrom;
    bool apromIn, ldromIn;
  } cases[] = {
      {"Sylvex at its capacities", flows::kSeriesSylvex, 0x80000, 8192, true, true},
      {"Sylvex above them", flows::kSeriesSylvex, 0x80001, 8193, false, false},
      {"Brixol at its APROM capacity", flows::kSeriesBrixol, 0x8000, 0x100, true, true},
      {"Brixol above it", flows::kSeriesBrixol, 0x8004, 0x100, false, true},
      {"Crozen above the default", flows::kSeriesCrozen, 0x100000, 0x200, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearRecords();
    const auto aprom = RandomBytes(c.aprom, 50 + n), ldrom = RandomBytes(c.ldrom, 60 + n);
    const fs::path apFile = home_ / ("ap" + std::to_string(n) + ".bin");
    const fs::path ldFile = home_ / ("ld" + std::to_string(n) + ".bin");
    std::ofstream(apFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(aprom.data()), static_cast<std::streamsize>(aprom.size()));
    std::ofstream(ldFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(ldrom.data()), static_cast<std::streamsize>(ldrom.size()));
    config.axmoor_file_aprom = apFile.string();
    config.axmoor_file_ldrom = ldFile.string();
    const fs::path project = home_ / ("cap" + std::to_string(n++) + ".icp");
    ExportWith(config, host, project, c.series);
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(ProjectEntry(project, "<APROM>"), c.apromIn ? aprom : std::vector<uint8_t>{});
    EXPECT_EQ(ProjectEntry(project, "<LDROM>"), c.ldromIn ? ldrom : std::vector<uint8_t>{});
  }
}

// Offline mode with a password or a count limit is not exported.
TEST_F(SylvexDialogTest, ExportRefusesOfflineModeWithPasswordOrLimit) {
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_option_offline_limit = true;
  ExportWith(config, host, home_ / "refused.icp");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The options of offline programming mode can not be exported!"});
}

}  // namespace
}  // namespace quillon::test
