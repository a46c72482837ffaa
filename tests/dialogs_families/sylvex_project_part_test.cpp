// A project names the part it was made for: opening it switches the Sylvex window
// to that part (its regions, bank 0, the SPROM's last byte from the project), and
// Start then programs a chip of that part.
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

// The series' default part has 512 KiB of flash; this part of the series 256 KiB.
constexpr const char* kOtherPart = "SYX131SE3AE";
constexpr uint32_t kOtherPartCode = 0x4E71;
constexpr uint32_t kSpromBase = 0x200000, kSpromSize = 0x800;

std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class SylvexProjectPartTest : public SylvexDialogTest {
 protected:
  // The simulated chip becomes one of the named part.
  void UseChip(const char* part) {
    auto profile = sim::PartChip(part);
    ASSERT_TRUE(profile.has_value()) << part;
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }

  // A project container with both APROM banks, an SPROM image that reaches the
  // SPROM's end (last byte 3C) and, unless deviceId is empty, the "<DEVICE_ID>"
  // entry given.
  fs::path WriteProject(const std::vector<uint8_t>& deviceId) {
    const fs::path path = home_ / "board.icp";
    const CString container(path.string());
    CAppConfig_All project = config;
    project.axmoor_file_aprom = project.axmoor_file_aprom_bank1 = project.axmoor_file_sprom = path.string();
    project.axmoor_name_aprom = "<APROM>";
    project.axmoor_name_aprom_bank1 = "<APROM BANK1>";
    project.axmoor_name_sprom = "<SPROM>";
    project.axmoor_program_aprom_bank1 = true;
    project.axmoor_program_sprom = true;
    EXPECT_TRUE(dialogs::ExportBytes(container, "<APROM>", aprom));
    EXPECT_TRUE(dialogs::ExportBytes(container, "<APROM BANK1>", bank1));
    EXPECT_TRUE(dialogs::ExportBytes(container, "<SPROM>", sprom));
    if (!deviceId.empty()) {
      EXPECT_TRUE(dialogs::ExportBytes(container, "<DEVICE_ID>", deviceId));
    }
    EXPECT_TRUE(project.SaveProject(path.c_str(), dialogs::kProjectSettingsEntry));
    return path;
  }

  // What the window shows of its part once it handled what opening posted: the
  // bank radios, the bank-1 base (half the part's flash) and the SPROM's last byte.
  struct Shown {
    bool bank0Checked = false;
    std::string apromPath, lastByte, bank1Base;
  };
  Shown ShowPart(CDialog_Sylvex& d, bool switched) {
    Shown s;
    if (switched)
      EXPECT_TRUE(PumpUntil([&] { return Text(d, families::IDC_SY_SPROM_LAST_BYTE) == "3C"; }));
    else
      ui::PumpPending();
    s.bank0Checked = d.IsDlgButtonChecked(families::IDC_SY_BANK0) == BST_CHECKED;
    s.apromPath = Text(d, families::IDC_SY_APROM_PATH);
    s.lastByte = Text(d, families::IDC_SY_SPROM_LAST_BYTE);
    ui::ClickDlgItem(d, families::IDC_SY_BANK1);
    s.bank1Base = Text(d, families::IDC_SY_BASE);
    ui::ClickDlgItem(d, families::IDC_SY_BANK0);
    return s;
  }

  std::vector<uint8_t> aprom = RandomBytes(0x900, 71), bank1 = RandomBytes(0x600, 72), sprom = [] {
    auto v = RandomBytes(kSpromSize, 73);
    v.back() = 0x3C;
    return v;
  }();
};

// Opened with or without a chip connected before: the window works for the
// project's part at once, and Start programs the chip of that part from the
// project's entries.
class SylvexProjectOpenTest : public SylvexProjectPartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SylvexProjectOpenTest, WindowFollowsTheProjectsPartAndProgramsItsChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool openedWhileConnected = GetParam();
  UseChip(kOtherPart);
  const fs::path project = WriteProject(Le32(kOtherPartCode));
  std::string projectPath;
  CAppConfig_All settings = config;
  if (openedWhileConnected) {
    // Project > Import in a window connected to the chip ends that window; the
    // start-up loop opens the next one on the project.
    CDialog_Sylvex first(&settings, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(first));
      host.AnswerFileDialog(project.string());
      first.SendMessage(WM_COMMAND, MAKEWPARAM(ID_PROJECT_IMPORT, 0), 0);
    });
    ASSERT_EQ(first.DoModal(), IDOK);
    ASSERT_EQ(projectPath, project.string());
  } else {
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &settings));
    projectPath = project.string();
  }
  host.ClearRecords();

  CDialog_Sylvex d(&settings, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  Shown shown;
  host.OnNextModal([&](CDialog&) {
    shown = ShowPart(d, true);
    // Imported while connected or not, the window connects when the user says.
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(shown.bank0Checked);
  EXPECT_EQ(shown.apromPath, project.string());
  EXPECT_EQ(shown.lastByte, "3C");
  EXPECT_EQ(shown.bank1Base, "00020000");
  EXPECT_EQ(projectPath, project.string());  // a project's own part keeps it open
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  // The chip holds the project's images where the part has its banks, and its
  // SPROM closed by the project's last byte.
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(chip->Peek(0x20000, static_cast<uint32_t>(bank1.size())), bank1);
  EXPECT_EQ(chip->Peek(0x20000 + static_cast<uint32_t>(bank1.size()), 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(kSpromBase, kSpromSize), sprom);
  EXPECT_TRUE(chip->SpromSecured());
}

// A region whose entry the project does not hold (it had no image when the
// project was exported) is an empty region, not a file that did not load.
TEST_F(SylvexProjectPartTest, ARegionWithoutItsEntryIsEmpty) {
  const fs::path path = WriteProject(Le32(0x4F93));
  CAppConfig_All settings;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(path.string()), &settings));
  settings.axmoor_file_ldrom = settings.axmoor_file_nvm = path.string();
  settings.axmoor_name_ldrom = "<LDROM>";
  settings.axmoor_name_nvm = "<DATA>";
  std::string projectPath = path.string();
  CDialog_Sylvex d(&settings, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::string ldrom, data, aprom;
  host.OnNextModal([&](CDialog&) {
    ui::PumpPending();
    ldrom = Text(d, families::IDC_SY_LDROM_SIZE);
    data = Text(d, families::IDC_SY_DFLASH_SIZE);
    aprom = Text(d, families::IDC_SY_APROM_SIZE);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(ldrom, "");
  EXPECT_EQ(data, "");
  EXPECT_NE(aprom, "");
  EXPECT_EQ(aprom.find("File not load"), std::string::npos) << aprom;
}

// Project -> Import from a window with its chip connected or not: the window
// that opens with the imported settings waits, as any window does, for the
// user's Connect.
TEST_F(SylvexProjectPartTest, AnImportLeavesTheNextWindowToTheUsersConnect) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path path = WriteProject({});
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "disconnected");
    std::string projectPath;
    CAppConfig_All settings = config;
    {
      CDialog_Sylvex d(&settings, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
      host.OnNextModal([&](CDialog&) {
        if (connected) {
          ASSERT_TRUE(ConnectChip(d));
        }
        host.AnswerFileDialog(path.string());
        d.SendMessage(WM_COMMAND, ID_PROJECT_IMPORT, 0);
      });
      ASSERT_EQ(d.DoModal(), IDOK);
    }
    EXPECT_EQ(projectPath, path.string());
    CDialog_Sylvex again(&settings, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
    bool reconnected = false;
    std::string button;
    host.OnNextModal([&](CDialog&) {
      ui::PumpPending();  // a Connect posted at the start would have left the idle state
      reconnected = !again.IsState(kStateIdle);
      button = Text(again, IDC_CONNECT);
      if (reconnected)
        DisconnectAndClose(again);
      else
        again.EndDialog(IDOK);
    });
    again.DoModal();
    EXPECT_FALSE(reconnected) << button;
    EXPECT_EQ(button, "Connect");
  }
}

INSTANTIATE_TEST_SUITE_P(Opened, SylvexProjectOpenTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "WhileConnected" : "WithoutChip"; });

// What keeps the window on its part: a project naming the same part, a part the
// catalogue does not know or one of another series, an entry of another size,
// and a settings file that is no project container.
struct KeepCase {
  const char* name;
  std::vector<uint8_t> deviceId;
  bool plainSettings;
};

class SylvexProjectKeepsPartTest : public SylvexProjectPartTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(SylvexProjectKeepsPartTest, WindowKeepsItsPart) {
  const KeepCase& c = GetParam();
  std::string projectPath = WriteProject(c.deviceId).string();
  CAppConfig_All settings;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(projectPath), &settings));
  if (c.plainSettings) {
    // The same settings as a plain file beside the project: no "<DEVICE_ID>" is looked for.
    projectPath = (home_ / "board.ini").string();
    ASSERT_TRUE(settings.Save(projectPath.c_str()));
  }
  CDialog_Sylvex d(&settings, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
  Shown shown;
  host.OnNextModal([&](CDialog&) {
    shown = ShowPart(d, false);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(shown.bank1Base, "00040000");
  EXPECT_EQ(shown.lastByte, "FF");
}

INSTANTIATE_TEST_SUITE_P(Cases, SylvexProjectKeepsPartTest,
                         ::testing::Values(KeepCase{"SamePart", Le32(0x4F93), false},
                                           KeepCase{"UnknownPart", Le32(0x1234), false},
                                           KeepCase{"OtherSeriesPart", Le32(0x5833), false},
                                           KeepCase{"ShortEntry", {0x71, 0x4E}, false},
                                           KeepCase{"SettingsFile", Le32(kOtherPartCode), true}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
