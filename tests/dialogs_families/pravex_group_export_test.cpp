// Projects of the Pravex, Trezmo and Rozvek windows, exported and read back:
// offline mode goes with the part's device id and never with the user's own
// password, a password or count limit refuses the export, where the HEX images
// started is recorded, and Rozvek's OTP, SPI-flash and root-key files go in.
#include "common/mfile.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/image_file.hpp"
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

struct ExportCase {
  const char* name;
  uint32_t seriesId;
  bool usePassword;  // offline mode with a password: refused
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.name; }

class PravexGroupExportTest : public SylvexDialogTest, public ::testing::WithParamInterface<ExportCase> {
 protected:
  std::unique_ptr<families::CBankOffsetWindow> Window(CAppConfig_All& c, std::string* project) {
    const uint32_t id = GetParam().seriesId;
    if (id == flows::kSeriesPravex) return std::make_unique<families::CDialogPravexGroup>(&c, project, id, id);
    if (id == flows::kSeriesTrezmo) return std::make_unique<families::CDialogPravexGroup>(&c, project, id, id);
    return std::make_unique<CDialog_Rozvek>(&c, project, id, id);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
};

TEST_P(PravexGroupExportTest, OfflineModeGoesWithThePartNotThePassword) {
  const ExportCase& c = GetParam();
  const flows::FamilyKeys& k = *flows::SeriesOf(c.seriesId)->keys;
  const flows::RegionRow& apromRow = flows::FamilyOfDialog(c.seriesId == flows::kSeriesPravex   ? "CDialog_Pravex"
                                                           : c.seriesId == flows::kSeriesTrezmo ? "CDialog_Trezmo"
                                                                                                : "CDialog_Rozvek")
                                         .regions[0];
  const auto aprom = RandomBytes(0x300, 7);
  config.*apromRow.file = WriteHex(0x400, aprom).string();
  config.*apromRow.program = true;
  config.*k.write = true;
  config.*k.offlineMode = true;
  config.*k.usePassword = c.usePassword;
  config.*k.offlineLimit = false;
  config.*k.password = "mine";
  const auto otp = RandomBytes(0x20, 8), spi = RandomBytes(0x180, 9);
  std::vector<uint8_t> rotpkFile(64);
  for (size_t i = 0; i < 64; ++i) rotpkFile[i] = static_cast<uint8_t>(i);
  if (c.seriesId == flows::kSeriesRozvek) {
    config.Wozrik_file_otp = WriteBin("otp.bin", otp);
    config.Wozrik_file_spi = WriteBin("spi.bin", spi);
    config.rozvek_file_rotpk = WriteBin("key.bin", rotpkFile);
    config.Wozrik_program_securekey = true;
    // The shared key bits as another window left them; the Lock box ticked.
    config.Uzvarn_kprom_keyen = 0x5A;
    config.Uzvarn_kprom_update = true;
  }
  const fs::path project = home_ / "board.icp";
  {
    auto d = Window(config, nullptr);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
      d->ExportProject();
      d->EndDialog(IDOK);
    });
    d->DoModal();
  }
  ASSERT_EQ(BoxTexts().size(), 1u);
  if (c.usePassword) {
    EXPECT_EQ(BoxTexts()[0], "The options of offline programming mode can not be exported!");
    CAppConfig_All loaded;
    EXPECT_FALSE(fs::exists(project) && dialogs::LoadProjectSettings(CString(project.string()), &loaded));
    return;
  }
  EXPECT_EQ(BoxTexts()[0].rfind("Project has been saved to", 0), 0u) << BoxTexts()[0];
  // The regions without a file (LDROM, data flash) are no failures.
  EXPECT_EQ(BoxTexts()[0].find("could not be saved"), std::string::npos) << BoxTexts()[0];
  CAppConfig_All loaded;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &loaded));
  EXPECT_TRUE(loaded.*k.offlineMode);
  EXPECT_EQ(loaded.*k.password, GetExportedOfflinePassword());
  EXPECT_EQ(config.*k.password, "mine");
  // The window's part, as the device id of the project.
  const flows::PravexFamilyRow& row = *flows::FindPravexFamily(c.seriesId);
  const auto id = ProjectEntry(project, "<DEVICE_ID>");
  ASSERT_EQ(id.size(), 4u);
  EXPECT_EQ(id[0] | id[1] << 8 | id[2] << 16 | uint32_t(id[3]) << 24, row.defaultPartCode);
  const auto starts = ProjectEntry(project, "<HEX_ADDR>");
  ASSERT_EQ(starts.size(), 36u);
  EXPECT_EQ(starts[0] | starts[1] << 8 | starts[2] << 16 | uint32_t(starts[3]) << 24, 0x400u);
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
  if (c.seriesId == flows::kSeriesRozvek) {
    EXPECT_EQ(ProjectEntry(project, "<OTP>"), otp);
    EXPECT_EQ(ProjectEntry(project, "<SPI_FLASH>"), spi);
    // The key as parsed: each half with its bytes reversed.
    std::vector<uint8_t> parsed(64);
    for (size_t h = 0; h < 2; ++h)
      for (size_t i = 0; i < 32; ++i) parsed[32 * h + i] = rotpkFile[32 * h + 31 - i];
    EXPECT_EQ(ProjectEntry(project, "<ROTPK>"), parsed);
    EXPECT_EQ(loaded.rozvek_name_rotpk, "<ROTPK>");
    EXPECT_EQ(loaded.Wozrik_name_spi, "<SPI_FLASH>");
    EXPECT_EQ(loaded.Wozrik_name_otp, "<OTP>");
    // The project's key goes into both slots, locked.
    EXPECT_EQ(loaded.Uzvarn_kprom_keyen, 0x30003u);
    // Opened again, the project's key is the one a run writes.
    const std::optional<std::vector<uint8_t>> key = families::ReadRootKey(loaded.rozvek_file_rotpk, "<ROTPK>");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, parsed);
  }
}

// A project's page map, region sums and key-store OTP keys are read as the
// windows file them: of exactly their lengths, the page map by the Trezmo and
// Rozvek windows, the other two by Rozvek's; a record of another length is
// not the record and is left out.
TEST_F(SylvexDialogTest, PravexGroupProjectsKeepTheirRecords) {
  struct Record {
    const char* tag;
    size_t size;
    bool rozvekOnly;
  };
  const Record records[] = {{"<INDICATOR>", 520, false}, {"<CRC32>", 36, true}, {"<KS_OTPKEY>", 256, true}};
  for (uint32_t id : {flows::kSeriesTrezmo, flows::kSeriesRozvek}) {
    for (bool rightLength : {true, false}) {
      SCOPED_TRACE(::testing::Message() << id << (rightLength ? " right length" : " other length"));
      const fs::path project = home_ / (std::to_string(id) + (rightLength ? "-a.icp" : "-b.icp"));
      std::map<std::string, std::vector<uint8_t>> filed;
      uint32_t seed = 70;
      for (const Record& r : records) {
        filed[r.tag] = RandomBytes(rightLength ? r.size : r.size + 4, seed++);
        MFileIO out;
        ASSERT_TRUE(out.OpenPath(MFilePath(project.string(), r.tag), FileIO::kModeWrite));
        ASSERT_EQ(out.Write(filed[r.tag].data(), static_cast<int>(filed[r.tag].size())),
                  static_cast<int>(filed[r.tag].size()));
        ASSERT_TRUE(out.CloseChecked());
      }
      ASSERT_TRUE(IsMultiFile(project.string().c_str()));
      std::string path = project.string();
      std::unique_ptr<families::CBankOffsetWindow> d;
      if (id == flows::kSeriesTrezmo)
        d = std::make_unique<families::CDialogPravexGroup>(&config, &path, id, id);
      else
        d = std::make_unique<CDialog_Rozvek>(&config, &path, id, id);
      std::map<std::string, std::optional<std::vector<uint8_t>>> kept;
      host.OnNextModal([&](CDialog&) {
        for (const Record& r : records) kept[r.tag] = d->ProjectRecord(r.tag);
        d->EndDialog(IDOK);
      });
      EXPECT_EQ(d->DoModal(), IDOK);
      for (const Record& r : records) {
        const bool read = rightLength && (id == flows::kSeriesRozvek || !r.rozvekOnly);
        ASSERT_EQ(kept[r.tag].has_value(), read) << r.tag;
        if (read) {
          EXPECT_EQ(*kept[r.tag], filed[r.tag]) << r.tag;
        }
      }
    }
  }
}

// Each region's file goes into a project up to what its row takes: a Pravex
// LDROM file one byte past its 4 KiB is left out (and named), APROM goes in.
TEST_F(SylvexDialogTest, PravexProjectsTakeEachRegionUpToItsOwnSize) {
  auto write = [&](const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  };
  const auto aprom = RandomBytes(0x1000, 11);
  config.pravex_file_aprom = write("ap.bin", aprom);
  config.pravex_file_ldrom = write("ld.bin", RandomBytes(0x1001, 12));
  config.pravex_program_option_offline_mode = false;
  const fs::path project = home_ / "sizes.icp";
  families::CDialogPravexGroup d(&config, nullptr, flows::kSeriesPravex, flows::kSeriesPravex);
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("<LDROM>"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
  EXPECT_TRUE(ProjectEntry(project, "<LDROM>").empty());
}

// The board's SPI flash goes into a Rozvek project whole up to what the
// window takes of it (32 MiB), not cut off at what a chip region's file takes.
TEST_F(SylvexDialogTest, RozvekProjectsTakeTheWholeSpiFlashImage) {
  const auto spi = RandomBytes(0x1000000 + 0x100, 13);
  {
    const fs::path p = home_ / "spi.bin";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(spi.data()), static_cast<std::streamsize>(spi.size()));
    config.Wozrik_file_spi = p.string();
  }
  config.*(flows::SeriesOf(flows::kSeriesRozvek)->keys->offlineMode) = false;
  const fs::path project = home_ / "spi.icp";
  CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find("<SPI_FLASH>"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(ProjectEntry(project, "<SPI_FLASH>"), spi);
}

// While the adapter sees no chip, Pravex builds an offline image for its part;
// Trezmo and Rozvek only of a chip they identified: their image command waits.
TEST_F(SylvexDialogTest, OnlyPravexBuildsAnOfflineImageWithoutAChip) {
  struct Case {
    const char* chip;
    uint32_t series;
    bool offlineFile;
  } const cases[] = {{"Pravex", flows::kSeriesPravex, true},
                     {"Trezmo", flows::kSeriesTrezmo, false},
                     {"Rozvek", flows::kSeriesRozvek, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    std::optional<sim::ChipProfile> profile = sim::FindChip(c.chip);
    ASSERT_TRUE(profile.has_value());
    link::InProcessHub::Instance().DetachAll();
    auto target = std::make_shared<sim::SimTarget>(*profile);
    auto simAdapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, target);
    simAdapter->SetTargetPresent(false);
    link::InProcessHub::Instance().Attach("a0", simAdapter);
    std::unique_ptr<families::CBankOffsetWindow> d;
    if (c.series == flows::kSeriesRozvek)
      d = std::make_unique<CDialog_Rozvek>(&config, nullptr, c.series, c.series);
    else
      d = std::make_unique<families::CDialogPravexGroup>(&config, nullptr, c.series, c.series);
    bool offlineFile = !c.offlineFile;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateCheckTarget) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      CMenu* menu = d->GetMenu();
      offlineFile = menu && (menu->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(offlineFile, c.offlineFile);
  }
}

// The LDROM row's size line for a file that did not load: the two texts
// alone, in each of the three windows.
TEST_F(SylvexDialogTest, PravexGroupSizeLinesOfAFileThatDidNotLoad) {
  struct Case {
    const char* file;
    size_t length;  // 0: a text that is no image
    const char* text;
  };
  for (uint32_t series : {flows::kSeriesPravex, flows::kSeriesTrezmo, flows::kSeriesRozvek}) {
    SCOPED_TRACE(series);
    const uint32_t ldrom = series == flows::kSeriesRozvek ? 0x2000 : 0x1000;
    const Case cases[] = {
        {"fits.bin", ldrom, nullptr},
        {"big.bin", ldrom + 1, "Too large file size!"},
        {"notes.hex", 0, "File not load."},
    };
    std::unique_ptr<families::CBankOffsetWindow> d;
    if (series == flows::kSeriesRozvek)
      d = std::make_unique<CDialog_Rozvek>(&config, nullptr, series, series);
    else
      d = std::make_unique<families::CDialogPravexGroup>(&config, nullptr, series, series);
    host.OnNextModal([&](CDialog&) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = home_ / c.file;
        const auto data = RandomBytes(c.length, 17);
        std::ofstream out(p, std::ios::binary);
        if (c.length)
          out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        else
          out << "LDROM image of the blinky demo\n";
        out.close();
        host.AnswerFileDialog(p.string());
        ui::ClickDlgItem(*d, families::IDC_PV_LDROM_FILE);
        const std::string size = Text(*d, families::IDC_PV_LDROM_SIZE);
        if (c.text) {
          EXPECT_EQ(size, c.text);
        } else {
          EXPECT_EQ(size.rfind("size: " + std::to_string(ldrom) + " Bytes, checksum: ", 0), 0u) << size;
        }
      }
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, PravexGroupExportTest,
                         ::testing::Values(ExportCase{"Pravex", flows::kSeriesPravex, false},
                                           ExportCase{"PravexPassword", flows::kSeriesPravex, true},
                                           ExportCase{"Trezmo", flows::kSeriesTrezmo, false},
                                           ExportCase{"TrezmoPassword", flows::kSeriesTrezmo, true},
                                           ExportCase{"Rozvek", flows::kSeriesRozvek, false},
                                           ExportCase{"RozvekPassword", flows::kSeriesRozvek, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// An offline image file cannot carry a serial number, nor in offline mode the
// password or the count limit: each window refuses such an image with the
// text, before anything else is checked (no chip is needed for it).
TEST_F(SylvexDialogTest, PravexGroupAndUzvarnImageFilesRefuseWhatTheyCannotCarry) {
  const std::string serial = "The Offline USB/SD File does not support Software Serial Number!";
  const std::string passwordOrLimit =
      "The Offline USB/SD File does not support offline password and the limit of the number of offline "
      "programming!";
  struct Case {
    bool serialNumber, offlineMode, password, limit;
    const std::string* refusal;  // null: not refused for that
  } cases[] = {
      {true, false, false, false, &serial},         {false, true, true, false, &passwordOrLimit},
      {false, true, false, true, &passwordOrLimit}, {true, true, true, false, &serial},
      {false, false, true, true, nullptr},
  };
  for (uint32_t id : std::initializer_list<uint32_t>{flows::kSeriesPravex, flows::kSeriesTrezmo, flows::kSeriesRozvek,
                                                     flows::kSeriesUzvarn}) {
    const flows::FamilyKeys& k = *flows::SeriesOf(id)->keys;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << id << " sn " << c.serialNumber << " offline " << c.offlineMode);
      host.ClearRecords();
      config.*k.serialNumber = c.serialNumber;
      config.*k.offlineMode = c.offlineMode;
      config.*k.usePassword = c.password;
      config.*k.offlineLimit = c.limit;
      config.*k.erase = config.*k.write = true;
      std::unique_ptr<families::CBankOffsetWindow> d;
      if (id == flows::kSeriesPravex) d = std::make_unique<families::CDialogPravexGroup>(&config, nullptr, id, id);
      if (id == flows::kSeriesTrezmo) d = std::make_unique<families::CDialogPravexGroup>(&config, nullptr, id, id);
      if (id == flows::kSeriesRozvek) d = std::make_unique<CDialog_Rozvek>(&config, nullptr, id, id);
      if (id == flows::kSeriesUzvarn) d = std::make_unique<CDialog_Uzvarn>(&config, nullptr, id, id);
      d->m_bConfirmSuppressed = 1;
      d->m_bBatchQuestionSuppressed = 1;
      host.OnNextModal([&](CDialog&) {
        d->StartOperation(1);
        d->EndDialog(IDOK);
      });
      d->DoModal();
      ASSERT_FALSE(BoxTexts().empty());
      if (c.refusal) {
        EXPECT_EQ(BoxTexts()[0], *c.refusal);
      } else {
        EXPECT_NE(BoxTexts()[0], serial);
        EXPECT_NE(BoxTexts()[0], passwordOrLimit);
      }
    }
  }
}

}  // namespace
}  // namespace quillon::test
