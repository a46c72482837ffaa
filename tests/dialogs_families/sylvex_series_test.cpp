// The Cortex-M23 series of the Sylvex window run their own flash algorithms, and a
// Lyxen part of the Crozen series the Lyxen ones.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using SylvexSeriesTest = SylvexDialogTest;

// Crozen parts load the Cortex-M23 files and, once a part is identified as a Lyxen
// part, the Lyxen files; the Cortex-M0 files serve neither.
TEST_F(SylvexSeriesTest, CrozenPartsRunTheirSeriesAlgorithmsAndLyxenPartsTheirOwn) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path bin(QUILLON_BINARY_DIR);
  const std::string missing = (home_ / "missing.a").string();
  struct Case {
    const char* part;
    bool m23Files, lyxenFiles;  // the keys name the built images, else a missing file
    const char* firstBox;
  } cases[] = {
      {"Crozen", false, true, "Cannot parse algorithm file"},
      {"LYX040JD3AE", true, false, "Cannot parse algorithm file"},
      {"LYX040JD3AE", true, true, "Programming flash, OK!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part + std::string(c.m23Files ? " M23" : "") + (c.lyxenFiles ? " Lyxen" : ""));
    UseChip(c.part);
    host.ClearRecords();
    config.TavrelM0_algorithm = config.TavrelM0_algorithm_rnd = missing;
    config.TavrelM23_algorithm = c.m23Files ? (bin / "FlashAlgorithm_TavrelM23.a").string() : missing;
    config.TavrelM23_algorithm_rnd = c.m23Files ? (bin / "RandAlgorithm_TavrelM23.a").string() : missing;
    config.lyxen_algorithm = c.lyxenFiles ? (bin / "FlashAlgorithm_Lyxen.a").string() : missing;
    config.lyxen_algorithm_rnd = c.lyxenFiles ? (bin / "RandAlgorithm_Lyxen.a").string() : missing;
    const auto data = RandomBytes(0x640, 91);
    config.axmoor_file_aprom = WriteHex(0x800, data).string();
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesCrozen, flows::kSeriesCrozen);
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return !host.MessageBoxes().empty() ||
               (d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled());
      }));
      if (!host.MessageBoxes().empty()) {
        // Cancel at the erase question; a file that does not load ends the dialog.
        EXPECT_TRUE(PumpUntil([&] { return d.GetState() == kStateNull || d.IsState(kStateDisconnected); }));
        d.EndDialog(IDOK);
        return;
      }
      ASSERT_TRUE(StartAndWait(d));
      DisconnectAndClose(d);
    });
    host.AnswerMessageBox(IDCANCEL);
    d.DoModal();
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts()[0].rfind(c.firstBox, 0), 0u) << BoxTexts()[0];
    if (std::string(c.firstBox) == "Programming flash, OK!") {
      EXPECT_EQ(chip->Peek(0x800, 0x640), data);
    }
  }
}

// The plain parts of the Cortex-M23 series run the series' own algorithm on their
// own controller (Orzmel's in the 0x50000000 window) behind the register lock,
// and erase the chip's 512-byte pages: a file that starts one page in leaves the
// page before it and the one after it as they were.
TEST_F(SylvexSeriesTest, PlainM23PartsProgramTheirChipsPageByPage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path bin(QUILLON_BINARY_DIR);
  const struct {
    flows::SylvexSeries series;
    const char* part;
  } cases[] = {
      {flows::kSeriesCrozen, "CRZ020SE3AE"},
      {flows::kSeriesWiltrax, "WTX020SE3AE"},
      {flows::kSeriesOrzmel, "OZM200SE2AE"},
  };
  config.TavrelM23_algorithm = (bin / "FlashAlgorithm_TavrelM23.a").string();
  config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  config.axmoor_program_option_offline_specific_program = true;  // the file's pages only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    UseChip(c.part);
    host.ClearRecords();
    ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x1000, 0x00)));
    const auto data = RandomBytes(0x300, 7);
    config.axmoor_file_aprom = WriteHex(0x200, data).string();
    CDialog_Sylvex d(&config, nullptr, c.series, c.series);
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(d)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
      ASSERT_TRUE(StartAndWait(d));
      DisconnectAndClose(d);
    });
    d.DoModal();
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back().rfind("Programming flash, OK!", 0), 0u) << BoxTexts().back();
    EXPECT_EQ(chip->Peek(0x200, 0x300), data);
    EXPECT_EQ(chip->Peek(0x000, 0x200), std::vector<uint8_t>(0x200, 0x00));
    EXPECT_EQ(chip->Peek(0x500, 0x100), std::vector<uint8_t>(0x100, 0xFF));  // the rest of the last page
    EXPECT_EQ(chip->Peek(0x600, 0x200), std::vector<uint8_t>(0x200, 0x00));
  }
}

}  // namespace
}  // namespace quillon::test
