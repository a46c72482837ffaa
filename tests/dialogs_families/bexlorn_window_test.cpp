// The Bexlorn window on its simulated chips through the headless host: it
// connects to an Erzvin part, programs APROM and the SPROM whole with its last
// byte, and keeps the CONFIG history of the part's sub-series. What the chip
// holds is read from the simulated chip itself.
#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"
#include "dialogs/settings/config_dialog.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class BexlornWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.bexlorn_algorithm = (bin / "FlashAlgorithm_Bexlorn.a").string();
    config.erzvin_algorithm = (bin / "FlashAlgorithm_Bexlorn.a").string();
    config.bexlorn_algorithm_rnd = (bin / "RandAlgorithm_Bexlorn.a").string();
    config.bexlorn_program_option_erase = config.bexlorn_program_option_write = true;
    config.bexlorn_program_option_verify = true;
    config.bexlorn_program_option_offline_specific_program = false;
    config.bexlorn_io_voltage_mv = 3300;
    config.bexlorn_program_ldrom = config.bexlorn_program_aprom = config.bexlorn_program_nvm = false;
    config.bexlorn_program_sprom = config.bexlorn_program_config = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Bexlorn.a"); }
  void Attach(const char* part) {
    std::optional<sim::ChipProfile> p = sim::FindChip(part);
    ASSERT_TRUE(p.has_value()) << part;
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*p);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  bool Connected(families::CFlowFamilyDialog& d) {
    return PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
};

TEST_F(BexlornWindowTest, ProgramsApromAndTheSpromWithItsLastByte) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("ERZ295FD2AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(aprom && sprom) << "the Erzvin part has an SPROM";
  const auto ap = RandomBytes(0x1A05, 3), sp = RandomBytes(0x40, 5);
  const std::string apFile = WriteBin("ap.bin", ap), spFile = WriteBin("sp.bin", sp);
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bBatchQuestionSuppressed = 1;
  std::string part;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    host.AnswerFileDialog(spFile);
    ui::ClickDlgItem(d, families::IDC_TZ_SPROM_FILE);
    d.SetDlgItemText(families::IDC_TZ_LAST_BYTE, "5A");
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_SPROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(part, "ERZ295FD2AE");
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(ap.size())), ap);
  auto expected = sp;
  expected.resize(sprom->size, 0xFF);
  expected.back() = 0x5A;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
}

// A Start that erases CONFIG confirms the shown words by the configuration
// class of the part's sub-series, and tells that the pins keep the old words'
// state on every sub-series but Cruzvel's.
TEST_F(BexlornWindowTest, AStartConfirmsByThePartsSubSeries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string keepIo =
      "After erasing config, the I/O initial state will keep its previous configuration on board.";
  struct Case {
    const char* part;
    const char* warningClass;
    bool keepIo;
  } cases[] = {
      {"BXN295ZE2AE", "Tovrex", true},   // Oszmere
      {"BXN295FE2AE", "Bizrel", false},  // Cruzvel
      {"ERZ295FD2AE", "Azkelor", true},  // Erzvin
  };
  const std::array<uint32_t, 2> words{0xFFFFFFFFu, 0xFFFFFFFFu};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    Attach(c.part);
    host.ClearRecords();
    config.cruzvel_config_history = {words};
    config.bexlorn_program_config = true;
    config.bexlorn_program_option_write = false;
    std::vector<std::string> items;
    const std::string warning = settings::GetConfigWarning(c.warningClass, {words[0], words[1]});
    if (!warning.empty()) items.push_back("Please check if the configuration options is correct:\n" + warning);
    if (c.keepIo) items.push_back(keepIo);
    std::string expected;
    for (size_t i = 0; i < items.size(); ++i) expected += std::string(1, char('a' + i)) + ") " + items[i] + "\n\n";
    expected += "Continue anyway?";
    CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
    d.m_bBatchQuestionSuppressed = 1;
    std::string question;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.OnNextModal([&](CDialog& q) {
        question = Text(q, 1104);
        ui::ClickDlgItem(q, IDCANCEL);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(question, expected);
  }
}

// The Dexmarn sub-series chosen without a chip: the history box lists its own
// rows with CONFIG0 alone; the other sub-series list both words of theirs.
TEST_F(BexlornWindowTest, TheDexmarnHistoryShowsConfig0Alone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("BXN295ZE2AE");
  adapter->SetTargetPresent(false);
  config.dexmarn_config_history = {{0x12345678u, 0x9ABCDEF0u}};
  config.cruzvel_config_history = {{0x11111111u, 0x22222222u}};
  auto rows = [](CDialog& d) {
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    std::vector<std::string> out;
    const int n = static_cast<int>(box->SendMessage(CB_GETCOUNT));
    for (int i = 0; i < n; ++i) {
      std::string text;
      box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text));
      out.push_back(text);
    }
    return out;
  };
  struct Case {
    UINT command;
    const char* row;
  } cases[] = {{families::kPartGroupCommandFirst + 3, "0x12345678"},
               {families::kPartGroupCommandFirst + 1, "0x11111111 0x22222222"}};
  for (const Case& c : cases) {
    CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
    std::vector<std::string> shown;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateCheckTarget) &&
               d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
      }));
      host.ChoosePopupCommand(c.command);
      host.OnNextModal([&](CDialog& box) { ui::ClickDlgItem(box, IDOK); });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      shown = rows(d);
      ui::ClickDlgItem(d, IDC_CONNECT);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), c.row);
  }
}

}  // namespace
}  // namespace quillon::test
