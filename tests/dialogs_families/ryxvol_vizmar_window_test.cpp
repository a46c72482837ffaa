// The Ryxvol and Vizmar series in the Tazren group's window, built from their
// records, on simulated chips of each series through the headless host: the
// APROM offset as typed and as the part allows it, APROM and the CONFIG words
// (four on the Uxlor part) programmed by one Start, and the note a Start that
// only erases CONFIG adds by series. What the chip holds is read from the
// simulated chip itself.
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr int kRyxvizStartMessage = 1104;

// The window with its batch flag in reach.
struct RyxvizProbe : families::CDialogTazrenGroup {
  using CFlowFamilyDialog::m_batch;
  using families::CDialogTazrenGroup::CDialogTazrenGroup;
};

class RyxvizWindowTest : public TazrenGroupDialogTest {
 protected:
  void SetUp() override {
    TazrenGroupDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.vizmar_algorithm = (bin / "FlashAlgorithm_Vizmar.a").string();
    config.vizmar_algorithm_rnd = (bin / "RandAlgorithm_Vizmar.a").string();
    config.vizmar_program_option_erase = config.vizmar_program_option_write = true;
    config.vizmar_program_option_verify = true;
    config.vizmar_program_option_offline_specific_program = false;
    config.vizmar_io_voltage_mv = 3300;
  }
  bool Vizmar() const { return GetParam().seriesId == flows::kSeriesUxlor; }
  static bool HaveImages() {
    return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Ryxvol.a") &&
           fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Vizmar.a");
  }
  // The window's CONFIG history (its newest row is what the window shows) and
  // the Config box.
  void SetConfig(const std::array<uint32_t, 4>& words, bool program) {
    if (Vizmar()) {
      config.vizmar_config_history = {words};
      config.vizmar_program_config = true;
      config.vizmar_program_option_write = program;
    } else {
      config.ryxvol_config_history = {{words[0], words[1]}};
      config.ryxvol_program_config = true;
      config.ryxvol_program_option_write = program;
    }
  }
};

// The typed offset as the part's APROM allows it; APROM at that offset and the
// CONFIG words, as the chip holds them after one Start.
TEST_P(RyxvizWindowTest, ProgramsApromAtTheTypedOffsetAndTheConfigWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::array<uint32_t, 4> words{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFEu};
  SetConfig(words, true);
  if (Vizmar()) {
    config.vizmar_program_aprom = true;
  } else {
    config.ryxvol_program_aprom = true;
  }
  const auto ap = RandomBytes(0x1203, 7);
  const std::string apFile = WriteBin("ap.bin", ap);
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  std::string shown, asked;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Choose(*d, families::IDC_TZ_APROM_FILE, apFile);
    TypeOffset(*d, GetParam().typedOffset);
    shown = Text(*d, families::IDC_TZ_APROM_OFFSET);
    // CONFIG2 and CONFIG3 are kept, not shown.
    if (CWnd* hidden = d->GetDlgItem(families::IDC_FAMILY_CONFIG2)) {
      EXPECT_FALSE(hidden->IsWindowVisible());
    }
    // The words leave the security lock off: the Start asks first.
    host.OnNextModal([&](CDialog& q) {
      asked = Text(q, kRyxvizStartMessage);
      ui::ClickDlgItem(q, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(Finished(*d, 1));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(shown, GetParam().shownOffset);
  EXPECT_NE(asked.find("Continue anyway?"), std::string::npos) << asked;
  const uint32_t offset = static_cast<uint32_t>(std::stoul(GetParam().shownOffset, nullptr, 16));
  EXPECT_EQ(chip->Peek(aprom->base + offset, static_cast<uint32_t>(ap.size())), ap);
  const size_t n = Vizmar() ? 4 : 2;
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < n; ++i)
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(words[i] >> (8 * b)));
  EXPECT_EQ(chip->Peek(0x300000u, static_cast<uint32_t>(4 * n)), expected);
}

// A Start that programs a chosen region without its file names the region's
// file "for programming", before anything is erased.
TEST_P(RyxvizWindowTest, AStartWithoutTheRegionsFileRefusesForProgramming) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> held = RandomBytes(0x100, 8);
  ASSERT_TRUE(chip->Load(aprom->base, held));
  if (Vizmar()) {
    config.vizmar_program_aprom = true;
    config.vizmar_file_aprom.clear();
  } else {
    config.ryxvol_program_aprom = true;
    config.ryxvol_file_aprom.clear();
  }
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    d->StartOperation(0);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Can not load APROM file for programming!");
  EXPECT_EQ(chip->Peek(aprom->base, 0x100), held);
}

// A Start that erases CONFIG without writing it notes that the pins keep their
// state, except on the Lorzevin/Mavrizol and Uxlor parts.
TEST_P(RyxvizWindowTest, AConfigOnlyEraseNotesTheKeptIoStateBySeries) {
  const std::string keepIo =
      "After erasing config, the I/O initial state will keep its previous configuration on board.";
  const bool notes = GetParam().seriesId != flows::kSeriesLorzevin && !Vizmar();
  SetConfig({0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, false);
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  std::vector<std::string> questions;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& q) {
      questions.push_back(Text(q, kRyxvizStartMessage));
      ui::ClickDlgItem(q, IDOK);
    });
    d->OnStart();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  if (notes) {
    EXPECT_EQ(questions, std::vector<std::string>{"a) " + keepIo + "\n\nContinue anyway?"});
  } else {
    EXPECT_TRUE(questions.empty()) << questions.front();
  }
}

// A batch whose connected chip is lost with the adapter does not end: the
// window waits for an adapter again, still in the batch.
TEST_P(RyxvizWindowTest, ABatchThatLosesTheAdapterWhileConnectedSeeksItAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const GroupCase& c = GetParam();
  RyxvizProbe d(&config, nullptr, c.seriesId, c.seriesId);
  d.m_bBatchQuestionSuppressed = 1;
  bool sought = false, stillBatch = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    d.Lock();
    d.m_batch = true;
    d.Unlock();
    adapter->Unplug();
    sought = PumpUntil([&] { return d.IsState(kStateNoAdapter) || d.IsState(kStateDisconnected); }) &&
             d.IsState(kStateNoAdapter);
    d.Lock();
    stillBatch = d.m_batch;
    d.Unlock();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(sought) << WorkerStateName(d.GetState());
  EXPECT_TRUE(stillBatch);
}

INSTANTIATE_TEST_SUITE_P(Series, RyxvizWindowTest,
                         ::testing::Values(GroupCase{"Fozrel", flows::kSeriesFozrel, 0, false, "8123", "8000"},
                                           GroupCase{"Sezmir", flows::kSeriesSezmir, 1, false, "3FF", "200"},
                                           GroupCase{"Lorzevin", flows::kSeriesLorzevin, 16, false, "12345", "12200"},
                                           GroupCase{"Kolzeran", flows::kSeriesKolzeran, 69, false, "600", "600"},
                                           GroupCase{"Uxlor", flows::kSeriesUxlor, 7, false, "1234", "1000"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
