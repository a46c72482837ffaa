// Projects of the Novrix and Ozlenar windows: the "<HEX_ADDR>" record of nine
// or eleven words with the non-secure starts taken without their alias bit, the
// root-of-trust keys of the secure OTP slots, what a project refuses to carry,
// and what a window reached without secure debug access leaves out. A project
// opened again puts its images where they started, read from the simulated chip.
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"
#include "flows/families/novrix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct NovrixProjectProbe : CDialog_Novrix {
  using CDialog_Novrix::CDialog_Novrix;
  using CDialog_Novrix::m_rotpk;
  using CDialog_Novrix::m_rotpkFiles;
};

struct OzlenarProjectProbe : CDialog_Ozlenar {
  using CDialog_Ozlenar::CDialog_Ozlenar;
  using CDialog_Ozlenar::m_rotpk;
};

std::vector<uint32_t> Words(const std::vector<uint8_t>& b) {
  std::vector<uint32_t> w(b.size() / 4);
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24;
  return w;
}

class TzM33ProjectTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.novrix_algorithm_s = (bin / "FlashAlgorithm_Novrix.a").string();
    config.novrix_algorithm_rnd_s = (bin / "RandAlgorithm_Novrix.a").string();
    config.novrix_algorithm_ns = (bin / "FlashAlgorithm_Novrix_NS.a").string();
    config.novrix_algorithm_rnd_ns = (bin / "RandAlgorithm_Novrix_NS.a").string();
    config.ozlenar_algorithm_s = (bin / "FlashAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_rnd_s = (bin / "RandAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_ns = (bin / "FlashAlgorithm_Ozlenar_NS.a").string();
    config.ozlenar_algorithm_rnd_ns = (bin / "RandAlgorithm_Ozlenar_NS.a").string();
    config.TavrelM33_program_option_erase = true;
    config.TavrelM33_program_option_erase_all = false;
    config.TavrelM33_program_option_write = true;
    config.TavrelM33_program_option_verify = true;
    config.TavrelM33_program_option_reset_after_program = false;
    config.TavrelM33_program_option_offline_mode = false;
    config.TavrelM33_io_voltage_mv = 3300;
    config.TavrelM33_program_sotp = false;
    config.TavrelM33_sotp_write_flag = 0;
  }
  bool HaveImages() {
    const fs::path bin(QUILLON_BINARY_DIR);
    return fs::exists(bin / "FlashAlgorithm_Novrix.a") && fs::exists(bin / "FlashAlgorithm_Ozlenar_NS.a");
  }
  fs::path Write(const char* name, const std::string& text) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path WriteBin(const char* name, const std::vector<uint8_t>& data) {
    return Write(name, std::string(data.begin(), data.end()));
  }
  // A region's file as the settings name it: a plain file of its own.
  static void Name(std::string& file, std::string& subFile, const fs::path& path) {
    file = path.string();
    subFile.clear();
  }
  // Exports the window's project to path from within its run; the message
  // the export ends with.
  std::string Export(CDialog& d, const fs::path& path) {
    const size_t before = host.MessageBoxes().size();
    host.AnswerFileDialog(path.string());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    dynamic_cast<CDialogMain&>(d).ExportProject();
    return host.MessageBoxes().size() > before ? host.MessageBoxes().back().text : "";
  }
  bool Connect(CDialogMain& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil(
        [&] { return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  void DisconnectAndClose(CDialogMain& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
  // A chip of the series whose debugger reaches only its non-secure side.
  void UseNonSecureChip(const char* part) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip(part);
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = false;
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
};

// A Novrix project keeps where its HEX images started (the non-secure one
// without its alias bit) and the keys of the slots it programs; the window
// opening it takes the keys and programs the APROM image where its HEX file
// put it, not at the bank's base.
TEST_F(TzM33ProjectTest, ANovrixProjectKeepsItsStartsAndKeysAndProgramsThemAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseChip("Novrix");
  const std::vector<uint8_t> aprom = RandomBytes(0x300, 21), ns = RandomBytes(0x40, 22), ldrom = RandomBytes(0x80, 23);
  const std::vector<uint8_t> key0 = RandomBytes(64, 24), key2 = RandomBytes(64, 25);
  Name(config.TavrelM33_file_aprom, config.TavrelM33_name_aprom, Write("aprom.hex", IntelHex(0x2000, aprom)));
  Name(config.TavrelM33_file_apromns, config.TavrelM33_name_apromns, Write("ns.hex", IntelHex(0x10070000u, ns)));
  Name(config.TavrelM33_file_ldrom, config.TavrelM33_name_ldrom, WriteBin("ldrom.bin", ldrom));
  config.TavrelM33_program_aprom = true;
  config.TavrelM33_program_apromns = false;
  config.TavrelM33_program_ldrom = false;
  config.TavrelM33_program_sotp = true;
  config.TavrelM33_program_option_offline_mode_password = "mine";
  const fs::path project = home_ / "nv.icp";
  std::string said;
  {
    NovrixProjectProbe d(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
    host.OnNextModal([&](CDialog&) {
      // Slot 0's key is in hand, slot 2's is read from its file by the export.
      d.LoadRotpkFile(0, WriteBin("k0.bin", key0));
      d.m_rotpkFiles[2] = CString(WriteBin("k2.bin", key2).string());
      said = Export(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  EXPECT_EQ(said.find("can not"), std::string::npos) << said;
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
  EXPECT_EQ(ProjectEntry(project, "<LDROM>"), ldrom);
  EXPECT_EQ(Words(ProjectEntry(project, "<HEX_ADDR>")),
            (std::vector<uint32_t>{0x2000u, 0x70000u, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ProjectEntry(project, "<SOTP_ROTPK0>"), key0);
  EXPECT_TRUE(ProjectEntry(project, "<SOTP_ROTPK1>").empty());
  EXPECT_EQ(ProjectEntry(project, "<SOTP_ROTPK2>"), key2);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_EQ(saved.TavrelM33_file_sotp, project.string());
  EXPECT_EQ(saved.TavrelM33_name_sotp, "<SOTP>");
  EXPECT_EQ(saved.TavrelM33_name_aprom, "<APROM>");
  EXPECT_EQ(saved.TavrelM33_program_option_offline_mode_password, GetExportedOfflinePassword());

  // The key and image files are gone: only the project has them now.
  for (const char* f : {"aprom.hex", "ns.hex", "ldrom.bin", "k0.bin", "k2.bin"}) fs::remove(home_ / f);
  config = saved;
  std::string projectPath = project.string();
  NovrixProjectProbe opened(&config, &projectPath, flows::kSeriesNovrix, flows::kSeriesNovrix);
  opened.m_bBatchQuestionSuppressed = 1;
  bool done = false;
  std::array<std::optional<std::array<uint8_t, 64>>, 3> keys;
  host.OnNextModal([&](CDialog&) {
    keys = opened.m_rotpk;
    ASSERT_TRUE(Connect(opened));
    // The keys stay in the project: this Start writes no slot.
    opened.CheckDlgButton(families::IDC_NV_CHECK_SOTP, BST_UNCHECKED);
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(opened, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && opened.IsState(kStateConnected) &&
             opened.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    DisconnectAndClose(opened);
  });
  EXPECT_EQ(opened.DoModal(), IDOK);
  ASSERT_TRUE(keys[0] && keys[2]);
  EXPECT_TRUE(std::equal(keys[0]->begin(), keys[0]->end(), key0.begin()));
  EXPECT_FALSE(keys[1].has_value());
  EXPECT_TRUE(std::equal(keys[2]->begin(), keys[2]->end(), key2.begin()));
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x2000, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// What a project refuses to carry, each with its text; nothing of the kind
// passes where the family takes the choice.
struct Refusal {
  const char* family;
  uint32_t sotpFlag;
  bool offlineWithPassword;
  const char* text;  // nullptr: the export goes through
};

class TzM33ProjectRefusal : public TzM33ProjectTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TzM33ProjectRefusal, IsSaidAndTheProjectCarriesNoKey) {
  const Refusal& r = GetParam();
  const bool ozlenar = std::string(r.family) == "Ozlenar";
  config.TavrelM33_program_sotp = true;
  config.TavrelM33_sotp_write_flag = r.sotpFlag;
  config.TavrelM33_program_option_offline_mode = r.offlineWithPassword;
  config.TavrelM33_program_option_use_offline_mode_password = r.offlineWithPassword;
  const std::vector<uint8_t> key = RandomBytes(64, 31);
  const fs::path project = home_ / "refused.icp";
  std::string said;
  auto run = [&](auto& d) {
    host.OnNextModal([&](CDialog&) {
      d.LoadRotpkFile(1, WriteBin("k1.bin", key));
      said = Export(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  };
  if (ozlenar) {
    OzlenarProjectProbe d(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
    run(d);
  } else {
    NovrixProjectProbe d(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
    run(d);
  }
  if (r.text) {
    EXPECT_NE(said.find(r.text), std::string::npos) << said;
    EXPECT_TRUE(ProjectEntry(project, "<SOTP_ROTPK1>").empty());
  } else {
    EXPECT_EQ(said.find("can not"), std::string::npos) << said;
    EXPECT_EQ(ProjectEntry(project, "<SOTP_ROTPK1>"), key);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Both, TzM33ProjectRefusal,
    ::testing::Values(Refusal{"Novrix", 0x1u, false, "SOTP ROTPK can not be exported!"},
                      Refusal{"Novrix", 0x4u, false, "SOTP ROTPK can not be exported!"},
                      Refusal{"Novrix", 0x80000008u, false, nullptr},
                      Refusal{"Ozlenar", 0x2u, false, "SOTP ROTPK can not be exported!"},
                      Refusal{"Ozlenar", 0x80000008u, false, "Incorrect Operation for SOTP!"},
                      Refusal{"Ozlenar", 0x8u, false, nullptr}, Refusal{"Ozlenar", 0x80000000u, false, nullptr},
                      Refusal{"Novrix", 0u, true, "The options of offline programming mode can not be exported!"}),
    [](const auto& info) { return std::string(info.param.family) + "_" + std::to_string(info.index); });

// An Ozlenar project's record has eleven words: its second data flash and
// both EEPROMs too. A window whose debugger reaches only the non-secure side
// exports only that side's regions, their starts and no APROM offsets.
TEST_F(TzM33ProjectTest, AnOzlenarProjectRecordsElevenWordsAndWithoutSecureAccessOnlyTheNonSecureSide) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = RandomBytes(0x100, 41), ns = RandomBytes(0x100, 42), df1 = RandomBytes(0x40, 43),
                             df1ns = RandomBytes(0x40, 44), eeprom = RandomBytes(0x20, 45),
                             eepromNs = RandomBytes(0x20, 46);
  Name(config.TavrelM33_file_aprom, config.TavrelM33_name_aprom, Write("aprom.hex", IntelHex(0x4000, aprom)));
  Name(config.TavrelM33_file_apromns, config.TavrelM33_name_apromns, Write("ns.hex", IntelHex(0x100C0000u, ns)));
  Name(config.TavrelM33_file_datarom, config.TavrelM33_name_datarom, Write("df1.hex", IntelHex(0x0F210000u, df1)));
  Name(config.TavrelM33_file_dataromns, config.TavrelM33_name_dataromns,
       Write("df1ns.hex", IntelHex(0x1F220000u, df1ns)));
  Name(config.TavrelM33_file_eeprom, config.TavrelM33_name_eeprom, Write("ee.hex", IntelHex(0x0F21E000u, eeprom)));
  Name(config.TavrelM33_file_eepromns, config.TavrelM33_name_eepromns,
       Write("eens.hex", IntelHex(0x1F21E100u, eepromNs)));
  config.TavrelM33_aprom_offset = 0x2000;
  config.TavrelM33_aprom_bank1_offset = 0x4000;
  config.TavrelM33_apromns_offset = 0x6000;
  const std::vector<uint32_t> all{0x4000u, 0xC0000u, 0, 0, 0, 0, 0, 0x0F210000u, 0x0F220000u, 0x0F21E000u, 0x0F21E100u};
  const std::vector<uint32_t> nsOnly{0, 0xC0000u, 0, 0, 0, 0, 0, 0, 0x0F220000u, 0, 0x0F21E100u};
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure);
    if (secure)
      UseChip("Ozlenar");
    else
      UseNonSecureChip("Ozlenar");
    const fs::path project = home_ / (secure ? "oz.icp" : "oz-ns.icp");
    std::string said;
    OzlenarProjectProbe d(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(d));
      said = Export(d, project);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(said.find("can not"), std::string::npos) << said;
    EXPECT_EQ(Words(ProjectEntry(project, "<HEX_ADDR>")), secure ? all : nsOnly);
    EXPECT_EQ(ProjectEntry(project, "<APROM_NS>"), ns);
    EXPECT_EQ(ProjectEntry(project, "<DATA1_NS>"), df1ns);
    EXPECT_EQ(ProjectEntry(project, "<EEPROM_NS>"), eepromNs);
    EXPECT_EQ(ProjectEntry(project, "<APROM>"), secure ? aprom : std::vector<uint8_t>{});
    EXPECT_EQ(ProjectEntry(project, "<DATA1>"), secure ? df1 : std::vector<uint8_t>{});
    EXPECT_EQ(ProjectEntry(project, "<EEPROM>"), secure ? eeprom : std::vector<uint8_t>{});
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
    EXPECT_EQ(saved.TavrelM33_aprom_offset, secure ? 0x2000u : 0u);
    EXPECT_EQ(saved.TavrelM33_aprom_bank1_offset, secure ? 0x4000u : 0u);
    EXPECT_EQ(saved.TavrelM33_apromns_offset, 0x6000u);
  }
}

// The record is the family's length or nothing: a Novrix project's nine words
// do not place an Ozlenar window's images.
TEST_F(TzM33ProjectTest, ARecordOfAnotherLengthIsPassedOver) {
  const fs::path project = home_ / "nine.icp";
  Name(config.TavrelM33_file_aprom, config.TavrelM33_name_aprom,
       Write("aprom.hex", IntelHex(0x3000, RandomBytes(0x40, 51))));
  {
    NovrixProjectProbe d(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
    host.OnNextModal([&](CDialog&) {
      Export(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  ASSERT_EQ(ProjectEntry(project, "<HEX_ADDR>").size(), 36u);
  families::RecordedStarts::Entry entries[] = {{flows::kRegionAprom, 0, 0, false}};
  families::RecordedStarts eleven(entries, 11), nine(entries, 9);
  EXPECT_FALSE(eleven.Read(CString(project.string())));
  EXPECT_EQ(eleven.Of(flows::kRegionAprom), 0u);
  EXPECT_TRUE(nine.Read(CString(project.string())));
  EXPECT_EQ(nine.Of(flows::kRegionAprom), 0x3000u);
}

}  // namespace
}  // namespace quillon::test
