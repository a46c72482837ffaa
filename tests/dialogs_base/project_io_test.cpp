// Projects and the user's configuration: display names of region files, the
// export through the container streams and back, failed regions reported, and
// the user's file left alone while a project is open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/file_io.hpp"
#include "common/mfile.hpp"
#include "dialogs/base/project_io.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using dialogs::ProjectExporter;
using Bytes = std::vector<uint8_t>;

// Gives each test an empty folder of its own and removes it afterwards, so files made by one test
// cannot affect another.
class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare whole English messages, so the language must not depend on the machine.
    text::UseBuiltInLanguage();
    // The process in the name: another build's run of this suite may be at
    // the same test at the same time.
    dir_ =
        fs::path(::testing::TempDir()) / ("project_io_" + std::to_string(::getpid()) + "_" +
                                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CString Path(const std::string& name) const { return CString((dir_ / name).string()); }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Returns an empty result both when the entry cannot be opened and when it holds nothing, so
  // callers cannot tell the two apart.
  static Bytes ReadSubFile(const CString& container, const std::string& sub) {
    MFileIO in;
    if (!in.OpenPath(MFilePath(container, sub), FileIO::kModeRead)) return {};
    // A negative size is raised to 0 before the cast; -1 as size_t would ask for an enormous
    // buffer.
    Bytes data(static_cast<size_t>(std::max(in.Size(), 0)));
    if (!data.empty()) in.Read(data.data(), static_cast<int>(data.size()));
    in.Close();
    return data;
  }
  // A settings object as the program holds it: the default configuration.
  static CAppConfig_All Defaults() {
    CAppConfig_All c;
    // EXPECT rather than ASSERT: GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(c.Load(DefaultFile().c_str(), nullptr));
    return c;
  }
  // The path starts at the source tree, so the tests do not depend on the current directory. The
  // same file is also the fallback base handed to SaveUserSettings.
  static CString DefaultFile() { return CString(std::string(QUILLON_SOURCE_DIR) + "/config/ostrelICP-8017.lua"); }

  fs::path dir_;
};

TEST(FormatDisplayPath, NamesFilesOfTheOpenProjectRelativeToIt) {
  text::UseBuiltInLanguage();
  const CString project("/work/p/x.icp");
  struct Case {
    MFilePath file;
    CString project;
    std::string want;
  };
  // A file in the project's folder gets the folder label, an entry inside the project file itself
  // gets the project label, and anything else keeps its full path. The match must end at a folder
  // boundary: /work/p2 starts with /work/p but lies outside it.
  const Case cases[] = {
      {MFilePath("/work/p/a.bin", ""), project, "<Project Folder>/a.bin"},
      {MFilePath("/work/p/x.icp", "<APROM>"), project, "<Project>/x.icp/<APROM>"},
      {MFilePath("/work/p/sub/b.hex", ""), project, "<Project Folder>/sub/b.hex"},
      {MFilePath("/work/p\\c.bin", ""), project, "<Project Folder>/c.bin"},  // a path stored on Windows
      {MFilePath("/work/p/a.bin", ""), CString(), "/work/p/a.bin"},          // no project open
      {MFilePath("/work/p/x.icp", "<APROM>"), CString(), "/work/p/x.icp/<APROM>"},
      {MFilePath("/work/p2/a.bin", ""), project, "/work/p2/a.bin"},  // a sibling folder with the same start
      {MFilePath("/work/P/a.bin", ""), project, "/work/P/a.bin"},    // case counts
      {MFilePath("/work/q/y.icp", "<LDROM>"), project, "/work/q/y.icp/<LDROM>"},
      {MFilePath("/work/p/a.bin", ""), CString("/work/p/"), "<Project Folder>/a.bin"},  // a folder as project path
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialogs::FormatDisplayPath(c.file, c.project).str(), c.want) << c.file.GetPath().str();
}

// Words are four bytes: 1 2 3 4 becomes 4 3 2 1, and the two bytes left over, 5 6, are reversed
// among themselves to 6 5. A single byte and empty data stay as they are.
TEST(SwapWordBytes, ReversesEachWordAndTheShortTail) {
  const std::pair<Bytes, Bytes> cases[] = {
      {{1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 6, 5}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {{1, 2, 3}, {3, 2, 1}},
      {{9}, {9}},
      {{}, {}},
  };
  for (const auto& [in, want] : cases) {
    // The swap works in place, so it gets a copy of the constant table row.
    Bytes data = in;
    dialogs::SwapWordBytes(data);
    EXPECT_EQ(data, want);
  }
}

TEST_F(ProjectFiles, ExportWritesRegionsAndSettingsThatImportReadsBack) {
  // The length is passed so that the bytes are taken by count and not as text up to a terminator.
  WriteFile("a.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
  // Intel HEX: 5 bytes at 0, padded to whole words with the fill byte.
  WriteFile("b.hex", ":050000001122334455FC\n:00000001FF\n");
  const CString project = Path("x.icp");
  CAppConfig_All settings = Defaults();
  // A value set by hand, so that reading it back shows the settings came from the project.
  settings.default_chip = 18;
  dialogs::ProjectExportRequest request;
  request.path = project;
  request.chipSeries = IDS_TIXMAR_SERIES;
  request.otherSeries = 2461;
  request.programKey[0] = 0x11111111u, request.programKey[1] = 0x22222222u, request.programKey[2] = 0x33333333u;

  // Declared outside the callback because the callback calls back into it: Export runs the lambda,
  // and the lambda has the same exporter write each region.
  ProjectExporter exporter;
  // The callback gets its own settings object p. It already carries the request's otherSeries,
  // while the caller's settings keep their old display series, as checked further down.
  const auto outcome = exporter.Export(settings, request, [&](CAppConfig_All& p, const CString& path) {
    EXPECT_EQ(p.default_displaychip, 2461);  // stored before the family writes its regions
    // The last argument turns on the byte swap within words; this region is stored swapped and the
    // next one in file order.
    exporter.ExportRegion(path, "<APROM>", MFilePath(Path("a.bin"), ""), 0xFF, true);
    exporter.ExportRegion(path, "<LDROM>", MFilePath(Path("b.hex"), ""), 0xEE, false);
  });
  EXPECT_TRUE(outcome.settingsSaved);
  EXPECT_TRUE(outcome.failedRegions.empty());
  EXPECT_FALSE(outcome.targetError);

  // The six bytes 1 to 6 come back as one reversed word and a reversed tail of two.
  EXPECT_EQ(ReadSubFile(project, "<APROM>"), (Bytes{4, 3, 2, 1, 6, 5}));
  // The HEX record arrives decoded: its five data bytes in order, without address or checksum, and
  // with no 0xEE among them.
  EXPECT_EQ(ReadSubFile(project, "<LDROM>"), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55}));
  struct stat st {};
  ASSERT_EQ(stat(project.c_str(), &st), 0);
  // The mask 0777 drops the file type bits and leaves the permissions: read and write for the
  // owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a project carries keys and passwords

  CAppConfig_All loaded;
  ASSERT_TRUE(dialogs::LoadProjectSettings(project, &loaded));
  EXPECT_EQ(loaded.default_chip, 18);
  EXPECT_EQ(loaded.default_displaychip, 2461);
  // The keys in the request reach the stored settings, each in its numbered field.
  EXPECT_EQ(loaded.rexmol_program_option_key0, 0x11111111u);
  EXPECT_EQ(loaded.rexmol_program_option_key2, 0x33333333u);
  EXPECT_EQ(settings.default_displaychip, Defaults().default_displaychip);  // the dialog's settings untouched

  const auto message = dialogs::DescribeProjectExport(outcome, project);
  EXPECT_EQ(message.text.str(), "Project has been saved to " + project.str() + ".");
}

TEST_F(ProjectFiles, RegionsThatCannotBeReadAreReportedNotSilentlyDropped) {
  WriteFile("a.bin", "abcd");
  const CString project = Path("x.icp");
  CAppConfig_All settings = Defaults();
  dialogs::ProjectExportRequest request;
  request.path = project;
  // Naming the open project makes the failure report show the missing file relative to the
  // project's folder.
  request.openProjectPath = project;
  ProjectExporter exporter;
  const auto outcome = exporter.Export(settings, request, [&](CAppConfig_All&, const CString& path) {
    // A region that cannot be read returns false and does not stop the export; the next region is
    // still written.
    EXPECT_FALSE(exporter.ExportRegion(path, "<DataFlash>", MFilePath(Path("missing.bin"), ""), 0xFF, false));
    EXPECT_TRUE(exporter.ExportRegion(path, "<APROM>", MFilePath(Path("a.bin"), ""), 0xFF, false));
  });
  // Saved settings and failed regions are reported separately, so a partly successful export can
  // be told from a lost one.
  EXPECT_TRUE(outcome.settingsSaved);
  ASSERT_EQ(outcome.failedRegions.size(), 1u);
  EXPECT_EQ(outcome.failedRegions[0].subFile, "<DataFlash>");
  EXPECT_EQ(outcome.failedRegions[0].regionFile.str(), "<Project Folder>/missing.bin");
  EXPECT_FALSE(outcome.failedRegions[0].reason.IsEmpty());
  // The failed region must not leave data behind under its name.
  EXPECT_TRUE(ReadSubFile(project, "<DataFlash>").empty());
  EXPECT_EQ(ReadSubFile(project, "<APROM>"), (Bytes{'a', 'b', 'c', 'd'}));

  const auto message = dialogs::DescribeProjectExport(outcome, project);
  // A partial failure is a warning; the error icon belongs to exports that saved no project.
  EXPECT_EQ(message.icon, UINT(MB_ICONWARNING));
  EXPECT_NE(message.text.str().find("These region files could not be saved into the project:"), std::string::npos);
  EXPECT_NE(message.text.str().find("<DataFlash> <Project Folder>/missing.bin"), std::string::npos);

  // A record of the container's own is named by what it holds, not by its tag.
  dialogs::ProjectExportOutcome records;
  // The outcome is filled in by hand, since only the wording is under test here. An empty
  // regionFile marks a record that came from no file.
  records.settingsSaved = true;
  records.failedRegions.push_back({"<HEX_ADDR>", CString(), CString("No space left on device")});
  const std::string text = dialogs::DescribeProjectExport(records, project).text.str();
  EXPECT_EQ(text.find("<HEX_ADDR>"), std::string::npos) << text;
  EXPECT_NE(text.find("\nthe regions' HEX start addresses (No space left on device)"), std::string::npos) << text;

  // The next export starts with a clean list.
  const auto again = exporter.Export(settings, request, nullptr);
  // The same exporter is used again, so a list kept from the first run would show up here. A null
  // callback is allowed and simply adds no regions.
  EXPECT_TRUE(again.failedRegions.empty());
}

TEST_F(ProjectFiles, SettingsThatCannotBeWrittenAndAdapterErrorsAreFailures) {
  CAppConfig_All settings = Defaults();
  dialogs::ProjectExportRequest request;
  // The parent folder does not exist, so the settings themselves cannot be written.
  request.path = Path("no/such/folder/x.icp");
  ProjectExporter exporter;
  auto outcome = exporter.Export(settings, request, nullptr);
  EXPECT_FALSE(outcome.settingsSaved);
  auto message = dialogs::DescribeProjectExport(outcome, request.path);
  EXPECT_EQ(message.text.str(), "Can not save project to " + request.path.str() + "!");
  EXPECT_EQ(message.icon, UINT(MB_ICONERROR));

  request.path = Path("x.icp");
  // The callback throws as a lost adapter would. Export catches it and returns it in the outcome,
  // so the caller needs no handler of its own.
  outcome = exporter.Export(settings, request,
                            [](CAppConfig_All&, const CString&) { throw CICEException("ICE: link lost!"); });
  EXPECT_TRUE(outcome.targetError);
  EXPECT_FALSE(outcome.settingsSaved);
  // After an adapter error no half-made project may remain at the target path.
  EXPECT_FALSE(fs::exists(dir_ / "x.icp"));
  message = dialogs::DescribeProjectExport(outcome, request.path);
  // The exception's own text is shown in place of the general save message.
  EXPECT_EQ(message.text.str(), "ICE: link lost!");
  EXPECT_EQ(message.icon, UINT(MB_ICONERROR));
}

TEST_F(ProjectFiles, ImportAcceptsNewOldAndPlainProjectsOnly) {
  CAppConfig_All settings = Defaults();
  settings.default_chip = 42;
  // The second argument names the settings entry. It is what separates the two accepted containers
  // from other.icp, whose entry name is not recognised.
  ASSERT_TRUE(settings.SaveProject(Path("new.icp").c_str(), "project_v1"));
  ASSERT_TRUE(settings.SaveProject(Path("old.icp").c_str(), "project"));
  ASSERT_TRUE(settings.SaveProject(Path("other.icp").c_str(), "settings"));
  ASSERT_TRUE(settings.Save(Path("plain.lua").c_str()));
  WriteFile("junk.icp", "not a project");
  for (const char* name : {"new.icp", "old.icp", "plain.lua"}) {
    CAppConfig_All loaded;
    EXPECT_TRUE(dialogs::LoadProjectSettings(Path(name), &loaded)) << name;
    EXPECT_EQ(loaded.default_chip, 42) << name;
  }
  for (const char* name : {"other.icp", "junk.icp", "absent.icp"}) {
    CAppConfig_All loaded;
    // A marker value: a failed load must leave the caller's object as it was, so 7 has to survive.
    loaded.default_chip = 7;
    EXPECT_FALSE(dialogs::LoadProjectSettings(Path(name), &loaded)) << name;
    EXPECT_EQ(loaded.default_chip, 7) << name;
  }
}

// With a project open, the settings hold the project's values; saving them
// must change only what the user changed in the program.
TEST_F(ProjectFiles, SavingWithAProjectOpenTouchesOnlyTheUserOwnedKeys) {
  const CString user = Path("ostrelICP.lua");
  // Two sets of values meet here: mine is what the user's file holds, project is what the program
  // has in memory. Each key under test differs between them, so the saved file shows which side
  // won.
  CAppConfig_All mine = Defaults();
  mine.default_chip = 5;
  mine.update_url = "https://example.invalid/mine";
  mine.axmoor_program_option_sn_start = 0x100;
  mine.cazmir_program_option_sn_start = 0x300;
  ASSERT_TRUE(mine.Save(user.c_str()));

  CAppConfig_All project = Defaults();  // as loaded from a project
  // These two values belong to the project and must not reach the user's file: the address is not
  // a user-owned key, and the cazmir counter is not in the family list below.
  project.update_url = "https://example.invalid/project";
  project.cazmir_program_option_sn_start = 0x999;
  // The chip, language, display series and part number index count as the user's own choices and
  // are carried over.
  project.default_chip = 36;
  project.default_language = 0x0804;
  project.default_displaychip = 2461;
  project.default_partno_index = 1;
  project.axmoor_program_option_sn_start = 0x105;  // the counter this session advanced
  // Serial counters are owned per family. Only axmoor is listed, so its counter moves from 0x100
  // to 0x105 while cazmir stays at 0x300 despite the 0x999 in memory.
  const std::string family[] = {dialogs::SerialCounterKey("axmoor")};
  // A project path that is not empty selects the partial save: read the user's file, replace the
  // owned keys, write it back.
  ASSERT_TRUE(dialogs::SaveUserSettings(project, Path("p/x.icp"), false, family, user, DefaultFile()));

  // The expected file is the user's old one with just the owned keys changed.
  CAppConfig_All expected = mine;
  expected.default_chip = 36;
  expected.default_language = 0x0804;
  expected.default_displaychip = 2461;
  expected.default_partno_index = 1;
  expected.axmoor_program_option_sn_start = 0x105;
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(user.c_str(), nullptr));
  // Comparing the complete written text catches a stray change in any key, not just in those named
  // here. Both sides get the same file name, so the name cannot cause a difference.
  EXPECT_EQ(saved.WriteChunk(user.c_str(), false), expected.WriteChunk(user.c_str(), false));
  EXPECT_EQ(saved.update_url, "https://example.invalid/mine");

  // No user file yet: the program's default one is the base.
  fs::remove(user.str());
  ASSERT_TRUE(dialogs::SaveUserSettings(project, Path("p/x.icp"), false, family, user, DefaultFile()));
  ASSERT_TRUE(saved.Load(user.c_str(), nullptr));
  EXPECT_EQ(saved.default_chip, 36);
  EXPECT_EQ(saved.update_url, Defaults().update_url);
  // With the default file as base, the project's 0x999 must still not leak in.
  EXPECT_EQ(saved.cazmir_program_option_sn_start, Defaults().cazmir_program_option_sn_start);

  // A user's file that does not read is not replaced by anything.
  WriteFile("ostrelICP.lua", "this is = not lua");
  // The partial save needs a readable base. Starting from the defaults instead would wipe out the
  // user's other values, so the call fails and leaves the file alone.
  EXPECT_FALSE(dialogs::SaveUserSettings(project, Path("p/x.icp"), false, family, user, DefaultFile()));
  std::ifstream broken(user.str());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(broken), {}), "this is = not lua");

  // Without a project the settings are the user's own and are saved whole;
  // the file that did not read is kept beside first.
  ASSERT_TRUE(dialogs::SaveUserSettings(project, CString(), false, family, user, DefaultFile()));
  ASSERT_TRUE(saved.Load(user.c_str(), nullptr));
  // The address that the partial save held back is now written, which shows that the whole object
  // was saved.
  EXPECT_EQ(saved.update_url, "https://example.invalid/project");
  std::vector<std::string> kept;
  // The test knows only the start of the copy's name, so it searches the folder for it.
  for (const auto& e : fs::directory_iterator(fs::path(user.str()).parent_path()))
    if (e.path().filename().string().starts_with("ostrelICP.lua.damaged-")) {
      std::ifstream in(e.path());
      kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  // Checks number and content at once: exactly one copy, holding the unreadable text.
  EXPECT_EQ(kept, std::vector<std::string>{"this is = not lua"});
  // A file that reads is replaced without a copy.
  ASSERT_TRUE(dialogs::SaveUserSettings(project, CString(), false, family, user, DefaultFile()));
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(fs::path(user.str()).parent_path()))
    copies += e.path().filename().string().starts_with("ostrelICP.lua.damaged-") ? 1 : 0;
  // Still the one copy from the save before.
  EXPECT_EQ(copies, 1u);
}

// A user configuration that is a container (settings entry and another one)
// reads; saving the settings writes the plain file, and the container with
// all its entries is kept beside first, byte for byte.
TEST_F(ProjectFiles, AUserContainerIsKeptBesideBeforeItIsRewritten) {
  const CString user = Path("ostrelICP.lua");
  CAppConfig_All mine = Defaults();
  mine.default_chip = 5;
  // SaveProject writes a container, although the name ends in .lua; the content decides how the
  // file is treated, not the extension.
  ASSERT_TRUE(mine.SaveProject(user.c_str(), "project_v1"));
  {
    MFile container;
    ASSERT_TRUE(container.Load(user.c_str()));
    // A second entry beside the settings: a copy that kept only the settings would lose it and
    // fail the comparison below.
    MFileContent* notes = container.Insert("notes");
    ASSERT_NE(notes, nullptr);
    notes->data = ByteVector{'k', 'e', 'e', 'p'};
    ASSERT_TRUE(container.Save(user.c_str()));
  }
  // Read in binary and closed before the save, so the original bytes are in memory when the file
  // is replaced.
  std::ifstream before(user.str(), std::ios::binary);
  const std::string original(std::istreambuf_iterator<char>(before), {});
  before.close();

  CAppConfig_All settings = Defaults();
  settings.default_chip = 9;
  const std::string family[] = {dialogs::SerialCounterKey("axmoor")};
  ASSERT_TRUE(dialogs::SaveUserSettings(settings, CString(), false, family, user, DefaultFile()));
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(user.c_str(), nullptr));
  // 9 and not 5: the new settings are in the file under the user's name.
  EXPECT_EQ(saved.default_chip, 9);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().starts_with("ostrelICP.lua.container-")) {
      std::ifstream in(e.path(), std::ios::binary);
      kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  // Asserted before the first element is read.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], original);
  // The plain file now in place is saved again without another copy.
  ASSERT_TRUE(dialogs::SaveUserSettings(settings, CString(), false, family, user, DefaultFile()));
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    copies += e.path().filename().string().starts_with("ostrelICP.lua.container-") ? 1 : 0;
  EXPECT_EQ(copies, 1u);
}

TEST_F(ProjectFiles, CopyFileWithConfirmAsksBeforeReplacing) {
  fs::create_directories(dir_ / "out");
  WriteFile("image.bin", "new");
  // order.xlsx is never created; only its folder matters, as the place the image is copied to.
  const CString folderOf = Path("out/order.xlsx");
  std::vector<std::string> asked;
  // Builds a callback that notes the question and gives a fixed answer. yes is captured by value
  // because it is gone once this outer lambda returns; asked outlives the callbacks and is shared
  // by reference.
  auto answer = [&](bool yes) {
    return [&asked, yes](const CString& q) {
      asked.push_back(q.str());
      return yes;
    };
  };
  // Gives an empty string if the target cannot be opened, which matches neither "old" nor "new".
  auto copied = [&] {
    std::ifstream in(dir_ / "out" / "image.bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The callback would refuse, so a successful copy also shows that it was not consulted.
  EXPECT_TRUE(dialogs::CopyFileWithConfirm(folderOf, Path("image.bin"), answer(false)));
  EXPECT_EQ(copied(), "new");
  EXPECT_TRUE(asked.empty());  // nothing to replace: no question

  std::ofstream(dir_ / "out" / "image.bin", std::ios::binary) << "old";
  // Refusing is the user's decision and not an error: the call still returns true, and the old
  // file stays.
  EXPECT_TRUE(dialogs::CopyFileWithConfirm(folderOf, Path("image.bin"), answer(false)));
  EXPECT_EQ(copied(), "old");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "File " + (dir_ / "out" / "image.bin").string() + " already exists, overwrite it?");
  EXPECT_TRUE(dialogs::CopyFileWithConfirm(folderOf, Path("image.bin"), answer(true)));
  EXPECT_EQ(copied(), "new");
  // No partial file may be left next to the finished copy.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "image.bin.part"));

  // A missing source is no error either: nothing is created and nothing is asked, so the count
  // stays at the two questions from before, one refused and one accepted.
  EXPECT_TRUE(dialogs::CopyFileWithConfirm(folderOf, Path("absent.bin"), answer(true)));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "absent.bin"));
  EXPECT_EQ(asked.size(), 2u);
}

TEST(UserOwnedKeys, EveryNameIsAConfigurationKey) {
  const std::string family[] = {dialogs::SerialCounterKey("axmoor"), dialogs::SerialCounterKey("Wexlor")};
  CAppConfig_All a, b;
  // CopySettingsKeys returns false for a name it does not know, so success here means that the
  // whole list is valid. The wrong name below shows that the check can fail.
  EXPECT_TRUE(dialogs::CopySettingsKeys(a, b, dialogs::UserOwnedKeys(family)));
  const std::string wrong[] = {"no_such_key"};
  EXPECT_FALSE(dialogs::CopySettingsKeys(a, b, wrong));
}

}  // namespace
}  // namespace quillon::test
