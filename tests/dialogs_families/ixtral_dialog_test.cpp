// The Ixtral window on a simulated adapter with a simulated chip of its series
// (the catalogue's default part of the series): connecting, programming, the
// CONFIG words that lock the chip, and the part it works for without a chip.
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/ixtral/dialog_ixtral.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/ixtral.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

struct IxtralCase {
  const char* name;
  const char* part;  // the simulated chip's catalogue part
  uint32_t seriesId;
  uint32_t productId;  // the series' default part
};

void PrintTo(const IxtralCase& c, std::ostream* os) { *os << c.name; }

// The window with the part it works for in reach.
struct IxtralProbe : CDialog_Ixtral {
  using CDialog_Ixtral::CDialog_Ixtral;
  using CFlowFamilyDialog::AddSetToConfigHistory;
  using CFlowFamilyDialog::AddToConfigHistory;
  using CFlowFamilyDialog::m_readChipRequest;
  using CFlowFamilyDialog::PartLayout;
};

class IxtralDialogTest : public SylvexDialogTest, public ::testing::WithParamInterface<IxtralCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip(GetParam().part);
    const fs::path bin(QUILLON_BINARY_DIR);
    config.ixtral_algorithm = (bin / "FlashAlgorithm_Ixtral.a").string();
    config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  }
  bool HaveIxtralImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Ixtral.a"); }
  std::unique_ptr<IxtralProbe> NewDialog() {
    auto d = std::make_unique<IxtralProbe>(&config, nullptr, GetParam().seriesId, GetParam().seriesId);
    SpareStartQuestions(*d);
    return d;
  }
  bool Connect(CDialog_Ixtral& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  void Choose(CDialog& d, int button, const fs::path& file) {
    host.AnswerFileDialog(file.string());
    ui::ClickDlgItem(d, button);
  }
  fs::path WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  // Execute-only region 0 over pages from base, region 1 unused, as the chip
  // sets them up from its records at power-on.
  static constexpr uint32_t kXomRecords = 0x0F200000u;
  void ActivateXom(uint32_t base, uint32_t pages) {
    std::vector<uint8_t> records(32, 0xFF);
    const uint32_t words[8] = {base, pages, 0x12, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x5A, 0xFFFFFFFFu};
    for (size_t i = 0; i < 32; ++i) records[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    ASSERT_TRUE(chip->Load(kXomRecords, records));
    chip->PowerCycle();
  }
  // On the connected window: the file chosen for APROM and selected, Start,
  // then Disconnect once the operation ended; the window closed.
  void ProgramApromAndDisconnect(CDialog_Ixtral& d, const fs::path& file) {
    Choose(d, families::IDC_IX_APROM_FILE, file);
    if (!d.IsDlgButtonChecked(families::IDC_IX_CHECK_APROM)) ui::ClickDlgItem(d, families::IDC_IX_CHECK_APROM);
    StartAndFinish(d);
  }
  // The APROM button of the selected bank in Multi-File Mode: the list dialog
  // takes the files, each at its offset (hexadecimal; none: where it is added).
  void ChooseList(CDialog& d, const std::vector<std::pair<fs::path, const char*>>& files) {
    using FL = CFileListDialog;
    host.OnNextModal([&](CDialog& list) {
      for (const auto& [file, offset] : files) {
        host.AnswerFileDialog(file.string());
        ui::ClickDlgItem(list, FL::kAddFile);
        if (!offset) continue;
        // Typed into the edit, which is then left, as the user does.
        ::SetFocus(list.GetDlgItem(FL::kOffset)->m_hWnd);
        list.SetDlgItemText(FL::kOffset, offset);
        ::SetFocus(list.GetDlgItem(FL::kModify)->m_hWnd);
        ui::ClickDlgItem(list, FL::kModify);
      }
      ui::ClickDlgItem(list, FL::kOk);
    });
    ui::ClickDlgItem(d, families::IDC_IX_APROM_FILE);
  }
  // Start on the connected window, then Disconnect once the operation ended;
  // the window closed.
  void StartAndFinish(CDialog_Ixtral& d) {
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return !host.MessageBoxes().empty() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
  // The CONFIG words as the simulated chip holds them.
  std::array<uint32_t, 3> ChipConfig() {
    const auto* cfg = chip->Profile().FindRegion("CONFIG");
    EXPECT_NE(cfg, nullptr);
    std::array<uint32_t, 3> w{};
    if (!cfg) return w;
    const std::vector<uint8_t> b = chip->Peek(cfg->base, 12);
    for (size_t i = 0; i < 3; ++i)
      w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
             uint32_t(b[4 * i + 3]) << 24;
    return w;
  }
};

TEST_P(IxtralDialogTest, ConnectsToTheSeriesChipAndProgramsItsAprom) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  // Something on the chip before: the whole-chip erase takes it away.
  ASSERT_TRUE(chip->Load(aprom->base + 0x8000, std::vector<uint8_t>(0x200, 0x11)));
  const std::vector<uint8_t> data = RandomBytes(0x1A30, 7);
  auto d = NewDialog();
  std::string partNo;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    partNo = Text(*d, families::IDC_FAMILY_PART_NO);
    ProgramApromAndDisconnect(*d, WriteBin("app.bin", data));
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  // The catalogue's name of the part the chip is.
  EXPECT_EQ(partNo, GetParam().part);
  EXPECT_EQ(chip->Peek(aprom->base, data.size()), data);
  EXPECT_EQ(chip->Peek(aprom->base + 0x8000, 0x200), std::vector<uint8_t>(0x200, 0xFF));
}

// A page erase of a HEX image with gaps: only the pages its records touch are
// erased, except the pages of an active execute-only region, which the
// controller erases only whole: that region goes with one call (its record
// too), the chip is reset and the algorithms loaded again, then the image is
// programmed. The chip's bytes in the gaps stay.
TEST_P(IxtralDialogTest, PageEraseOverAnExecuteOnlyRegionErasesTheRegionWhole) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kXom = 0x1000u;  // region 0: two 512-byte pages
  const std::vector<uint8_t> before = RandomBytes(0x2000, 3);
  ASSERT_TRUE(chip->Load(0, before));
  ActivateXom(kXom, 2);
  config.axmoor_program_option_offline_specific_program = true;  // page erase
  // Two records apart: one in the first page, one in the region's second page.
  const std::vector<uint8_t> first = RandomBytes(0x100, 4), second = RandomBytes(0x80, 5);
  const fs::path hex = home_ / "gaps.hex";
  std::string text = IntelHex(0x0, first);
  text.erase(text.rfind(":00000001FF"));
  std::ofstream(hex) << text + IntelHex(0x1280, second);
  auto d = NewDialog();
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    ProgramApromAndDisconnect(*d, hex);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  // The first page: the record, then erased (its page was erased).
  EXPECT_EQ(chip->Peek(0, 0x100), first);
  EXPECT_EQ(chip->Peek(0x100, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  // The pages no record touches keep the chip's bytes.
  EXPECT_EQ(chip->Peek(0x200, kXom - 0x200), std::vector<uint8_t>(before.begin() + 0x200, before.begin() + kXom));
  EXPECT_EQ(chip->Peek(0x1400, 0xC00), std::vector<uint8_t>(before.begin() + 0x1400, before.end()));
  // The region is erased whole, around the second record; its record is gone.
  EXPECT_EQ(chip->Peek(kXom, 0x280), std::vector<uint8_t>(0x280, 0xFF));
  EXPECT_EQ(chip->Peek(0x1280, 0x80), second);
  EXPECT_EQ(chip->Peek(0x1300, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(kXomRecords, 16), std::vector<uint8_t>(16, 0xFF));
}

// A connect that reads the chip whole leaves the pages of an active
// execute-only region unread (erased bytes in the view) and reads the rest.
TEST_P(IxtralDialogTest, ReadingTheChipWholeSkipsTheExecuteOnlyRegion) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kXom = 0x1000u;
  const std::vector<uint8_t> before = RandomBytes(0x2000, 9);
  ASSERT_TRUE(chip->Load(0, before));
  ActivateXom(kXom, 2);
  auto d = NewDialog();
  std::vector<uint8_t> shown;
  host.OnNextModal([&](CDialog&) {
    d->Lock();
    d->m_readChipRequest = true;
    d->Unlock();
    ASSERT_TRUE(Connect(*d));
    ui::PumpPending();
    const auto view = d->Views().Shown(families::ViewGroup::OnBoard, families::kIxFileAprom);
    shown.assign(view.begin(), view.end());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    PumpUntil([&] { return d->IsState(kStateDisconnected); });
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_GE(shown.size(), 0x2000u);
  EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.begin() + kXom),
            std::vector<uint8_t>(before.begin(), before.begin() + kXom));
  EXPECT_EQ(std::vector<uint8_t>(shown.begin() + kXom, shown.begin() + 0x1400), std::vector<uint8_t>(0x400, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(shown.begin() + 0x1400, shown.begin() + 0x2000),
            std::vector<uint8_t>(before.begin() + 0x1400, before.end()));
}

// CONFIG words that close the chip (CONFIG0 bit 1 clear, or the CONFIG2 lock
// byte not open) are written, and the window lets the chip go: disconnected,
// not connected to a chip it can no longer read.
TEST_P(IxtralDialogTest, ConfigWordsThatLockTheChipLeaveTheWindowDisconnected) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  struct Words {
    uint32_t c0, c2;
  };
  for (const Words w : {Words{0xFFFFFFFDu, 0xFFFFFF5Au}, Words{0xFFFFFFFFu, 0xFFFFFF00u}}) {
    SCOPED_TRACE(w.c0);
    config.hozmar_config_history.clear();
    config.hozmar_config_history.push_front({w.c0, 0xFFFFFFFFu, w.c2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                             0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    config.axmoor_program_config = true;
    config.axmoor_program_aprom = false;
    UseChip(GetParam().part);
    auto d = NewDialog();
    host.ClearRecords();
    bool disconnected = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      disconnected = PumpUntil([&] { return !host.MessageBoxes().empty() && d->IsState(kStateDisconnected); });
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(disconnected);
    const std::array<uint32_t, 3> words = ChipConfig();
    EXPECT_EQ(words[0], w.c0);
    EXPECT_EQ(words[2], w.c2);
  }
}

// The Setting button of a connected window opens the family's CONFIG dialog
// with all eleven words and the execute-only settings; confirmed, a Start with
// Chip Setting writes the eleven words and the execute-only records into the
// chip, which keeps them.
TEST_P(IxtralDialogTest, ChipSettingsWriteElevenWordsAndTheXomRecords) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  config.hozmar_config_history.clear();
  config.hozmar_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0x33333333u, 0x44444444u, 0x55555555u,
                                           0x66666666u, 0x77777777u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  config.axmoor_program_config = true;
  config.axmoor_program_aprom = false;
  config.Tavrel_xom_write_flag = 1;
  config.Tavrel_xom0_address = 0x4000;
  config.Tavrel_xom0_count = 2;
  config.Tavrel_xom0_ctrl = 0x12;
  auto d = NewDialog();
  std::array<uint32_t, 11> words{};
  unsigned tabs = 0, xomFlags = 0;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Ixtral&>(c);
      tabs = box.m_uTabMask;
      ui::ClickDlgItem(c, IDOK);
      std::copy(std::begin(box.m_uConfig), std::end(box.m_uConfig), words.begin());
      xomFlags = box.m_uXomFlags;
    });
    ASSERT_TRUE(d->GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled());
    ui::ClickDlgItem(*d, families::IDC_FAMILY_SETTING);
    ASSERT_EQ(tabs, 7u);
    // The words leave the chip open: the Start asks, and goes on.
    host.OnNextModal([&](CDialog& q) { ui::ClickDlgItem(q, IDOK); });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return !host.MessageBoxes().empty() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    PumpUntil([&] { return d->IsState(kStateDisconnected); });
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  // The CONFIG words, the execute-only settings and the words the history kept.
  EXPECT_EQ(xomFlags, 1u);
  EXPECT_EQ(words[3], 0x33333333u);
  EXPECT_EQ(words[7], 0x77777777u);
  const auto* cfg = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(cfg, nullptr);
  const std::vector<uint8_t> b = chip->Peek(cfg->base, 44);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t w =
        uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
    EXPECT_EQ(w, words[i]) << "CONFIG" << i;
  }
  const uint32_t records[8] = {0x4000u, 2u, 0x12u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0x5Au, 0xFFFFFFFFu};
  std::vector<uint8_t> expected;
  for (uint32_t w : records)
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(w >> (8 * i)));
  EXPECT_EQ(chip->Peek(kXomRecords, 32), expected);
  ASSERT_FALSE(config.hozmar_config_history.empty());
  EXPECT_EQ(config.hozmar_config_history.front()[4], 0x44444444u);
}

// A flash-algorithm file that does not load is told, and the window stays,
// disconnected, for the user to mend the file and connect again.
TEST_P(IxtralDialogTest, AnAlgorithmFileThatDoesNotLoadLeavesTheWindowDisconnected) {
  config.ixtral_algorithm = (home_ / "missing.a").string();
  auto d = NewDialog();
  bool disconnected = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    disconnected = PumpUntil([&] { return !host.MessageBoxes().empty() && d->IsState(kStateDisconnected); });
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(disconnected);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().front().text,
            LoadResString(IDS_CAN_NOT_PARSE_ALGORITHM, "IDS_CAN_NOT_PARSE_ALGORITHM").str());
}

// Start refuses what the Ixtral rules refuse before anything else happens; an
// accepted Start gets as far as looking for a chip.
TEST_P(IxtralDialogTest, StartChecksTheSerialNumberAndTheXomRegions) {
  struct Case {
    uint32_t snAddress;
    bool config;
    uint32_t config0, config1;
    unsigned text;
    const char* name;
    uint32_t config8 = 0xFFFFFFFFu, config9 = 0xFFFFFFFFu;
  };
  const Case cases[] = {
      {0x00040000u, false, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD"},
      {0x0003FFFCu, false, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE,
       "IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE"},
      {0x00100FFCu, false, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE,
       "IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE"},
      {0x10000010u, false, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD"},
      // XOM region 0 at 0x10000, two pages: [0x10000, 0x10400).
      {0x000103FCu, true, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_SN_OVERLAP_XOM, "IDS_SN_OVERLAP_XOM"},
      {0x00010400u, true, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE,
       "IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE"},
      // The words place the data flash from 0x10000 on, over the region.
      {0x00000100u, true, 0xFFFFFFFEu, 0x00010000u, IDS_XOM_OVERLAP_DATA_FLASH, "IDS_XOM_OVERLAP_DATA_FLASH"},
      // CONFIG8 protects the units of the first half of the flash, the region's among them.
      {0x00000100u, true, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_XOM_OVERLAP_APWPROT, "IDS_XOM_OVERLAP_APWPROT", 0},
      // CONFIG9 protects only units the region does not lie in.
      {0x00000100u, true, 0xFFFFFFFFu, 0xFFFFFFFFu, IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE,
       "IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE", 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snAddress);
    config.axmoor_program_option_serial_number = true;
    config.axmoor_program_option_sn_address = c.snAddress;
    config.axmoor_program_config = c.config;
    config.axmoor_program_aprom = true;
    config.Tavrel_xom_write_flag = 1;
    config.Tavrel_xom0_address = 0x10000;
    config.Tavrel_xom0_count = 2;
    config.hozmar_config_history.clear();
    // CONFIG2 closes the chip: the Start asks nothing about words left open.
    config.hozmar_config_history.push_front({c.config0, c.config1, 0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                             0xFFFFFFFFu, 0xFFFFFFFFu, c.config8, c.config9, 0xFFFFFFFFu});
    link::InProcessHub::Instance().DetachAll();  // no adapter: a Start that passes finds no chip
    auto d = NewDialog();
    host.ClearRecords();
    host.OnNextModal([&](CDialog&) {
      d->OnStart();
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_FALSE(RunBoxTexts().empty());
    EXPECT_EQ(RunBoxTexts().front(), LoadResString(c.text, c.name).str());
  }
}

// The confirmation and the batch question come on every Start, whatever an
// earlier box was told.
TEST_P(IxtralDialogTest, TheStartQuestionsComeOnEveryStart) {
  config.axmoor_program_config = false;
  config.axmoor_program_aprom = true;
  config.axmoor_program_option_serial_number = false;
  // A Start that writes without reading back asks first.
  config.axmoor_program_option_verify = false;
  link::InProcessHub::Instance().DetachAll();  // no adapter: a Start that passes finds no chip
  auto d = NewDialog();
  host.ClearRecords();
  host.OnNextModal([&](CDialog&) {
    d->OnStart();
    d->OnStart();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  std::vector<std::string> told;
  for (const auto& b : host.MessageBoxes())
    told.push_back(b.text.ends_with("Continue anyway?") ? "confirmation" : b.text);
  const std::string noTarget = LoadResString(IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE, "").str();
  EXPECT_EQ(told, (std::vector<std::string>{"confirmation", kBatchQuestion, noTarget, "confirmation", kBatchQuestion,
                                            noTarget}));
}

// Before any chip is identified the window works for its series' default part:
// the Zamvorn window for a Zamvorn part, not an Ixtral one.
TEST_P(IxtralDialogTest, WithoutAChipTheWindowWorksForItsSeriesPart) {
  auto d = NewDialog();
  uint32_t productId = 0, apromSize = 0;
  host.OnNextModal([&](CDialog&) {
    d->Lock();
    const flows::ChipLayout part = d->PartLayout();
    d->Unlock();
    productId = part.record.productId;
    const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
    apromSize = aprom ? aprom->size : 0;
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(productId, GetParam().productId);
  EXPECT_EQ(apromSize, 0x40000u);
}

// Without a chip, Setting offers the series' sub-series; choosing one opens the
// CONFIG dialog for its part, and once that is confirmed the part is the one
// the window works for: its flash size, and the popup checks it. A cancelled
// dialog leaves the part as it was.
TEST_P(IxtralDialogTest, ASubSeriesChosenWithoutAChipIsTheWindowsPart) {
  link::InProcessHub::Instance().DetachAll();
  auto d = NewDialog();
  uint32_t deviceId = 0, apromSize = 0, dialogPart = 0, cancelledPart = 0;
  int checked = -1;
  std::vector<UINT> commands;
  host.OnNextModal([&](CDialog&) {
    commands = d->PartGroupPopup().Commands();
    host.OnNextModal([&](CDialog& c) {
      dialogPart = static_cast<settings::CDialogChipSetting_Ixtral&>(c).m_uPartCode;
      ui::ClickDlgItem(c, IDCANCEL);
    });
    d->OnPartGroupCommand(families::kPartGroupCommandFirst + 1);
    ui::PumpPending();
    d->Lock();
    cancelledPart = d->PartLayout().record.deviceId;
    d->Unlock();
    host.OnNextModal([&](CDialog& c) { ui::ClickDlgItem(c, IDOK); });
    d->OnPartGroupCommand(families::kPartGroupCommandFirst + 2);
    ui::PumpPending();
    d->Lock();
    const flows::ChipLayout part = d->PartLayout();
    d->Unlock();
    deviceId = part.record.deviceId;
    const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
    apromSize = aprom ? aprom->size : 0;
    checked = d->PartGroupPopup().CheckedPosition();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(commands.size(), GetParam().seriesId == flows::kSeriesIxtral ? 4u : 3u);
  EXPECT_EQ(dialogPart, 0x7450u);
  EXPECT_EQ(cancelledPart, 0x7470u);
  EXPECT_EQ(deviceId, 0x7440u);
  EXPECT_EQ(apromSize, 0x10000u);
  EXPECT_EQ(checked, 2);
}

// The family keeps two rows of all eleven words, newest first, a row used
// again moving to the front; the words the window does not show stay erased.
TEST_P(IxtralDialogTest, TheHistoryKeepsTheTwoNewestRowsOfElevenWords) {
  config.hozmar_config_history.clear();
  auto d = NewDialog();
  const std::array<uint32_t, 4> a{0xA, 0xA1, 0xA2, 0xA3}, b{0xB, 0xB1, 0xB2, 0xB3}, c{0xC, 0xC1, 0xC2, 0xC3};
  for (const auto& words : {a, b, c, b}) d->AddToConfigHistory(words);
  std::array<uint32_t, 11> rowB, rowC;
  rowB.fill(0xFFFFFFFFu);
  rowC.fill(0xFFFFFFFFu);
  for (size_t i = 0; i < 4; ++i) rowB[i] = b[i], rowC[i] = c[i];
  EXPECT_EQ(config.hozmar_config_history, (std::deque<std::array<uint32_t, 11>>{rowB, rowC}));
}

// Two rows are the same row only when all eleven words are: a set that differs
// from the newest row in CONFIG8 alone is a row of its own.
TEST_P(IxtralDialogTest, RowsDifferingInAnyOfTheElevenWordsAreKeptApart) {
  config.hozmar_config_history.clear();
  auto d = NewDialog();
  std::array<uint32_t, 11> a;
  a.fill(0xFFFFFFFFu);
  a[2] = 0xFFFFFF5Au;
  std::array<uint32_t, 11> b = a;
  b[8] = 0xFFFFFF08u;
  d->AddSetToConfigHistory(a);
  d->AddSetToConfigHistory(b);
  EXPECT_EQ(config.hozmar_config_history, (std::deque<std::array<uint32_t, 11>>{b, a}));
  // The same eleven words again move to the front.
  d->AddSetToConfigHistory(a);
  EXPECT_EQ(config.hozmar_config_history, (std::deque<std::array<uint32_t, 11>>{a, b}));
}

// The history is the Hozmar window's as well: a longer list it stored keeps its
// length, only its oldest row going for the new one.
TEST_P(IxtralDialogTest, AStoredLongerHistoryKeepsItsLength) {
  config.hozmar_config_history.clear();
  std::array<uint32_t, 11> stored;
  stored.fill(0xFFFFFFFFu);
  for (uint32_t i = 0; i < 5; ++i) {
    stored[0] = 0x10 + i;
    config.hozmar_config_history.push_back(stored);
  }
  auto d = NewDialog();
  d->AddToConfigHistory({0xA, 0xA1, 0xA2, 0xA3});
  ASSERT_EQ(config.hozmar_config_history.size(), 5u);
  EXPECT_EQ(config.hozmar_config_history.front()[0], 0xAu);
  EXPECT_EQ(config.hozmar_config_history[1][0], 0x10u);
  EXPECT_EQ(config.hozmar_config_history.back()[0], 0x13u);
}

// A binary APROM image goes to the bank's base plus the bank's offset; the
// window's export then refuses, since a project holds images, not where the
// window placed them.
TEST_P(IxtralDialogTest, ABankOffsetPlacesTheBinaryImageAndBlocksTheExport) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  ASSERT_TRUE(chip->Load(aprom->base, std::vector<uint8_t>(0x1000, 0x22)));
  const std::vector<uint8_t> data = RandomBytes(0x640, 12);
  auto d = NewDialog();
  std::string shown;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    EXPECT_TRUE(d->GetDlgItem(families::IDC_IX_OFFSET)->IsWindowEnabled());
    // Typed off the page: aligned down once the edit is left.
    d->SetDlgItemText(families::IDC_IX_OFFSET, "11FF");
    d->OnOffsetDone();
    shown = Text(*d, families::IDC_IX_OFFSET);
    ProgramApromAndDisconnect(*d, WriteBin("app.bin", data));
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(shown, "1000");
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(aprom->base + 0x1000, data.size()), data);
  // The whole-chip erase took what lay before the image.
  EXPECT_EQ(chip->Peek(aprom->base, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));

  host.ClearRecords();
  auto again = NewDialog();
  host.OnNextModal([&](CDialog&) {
    again->SetDlgItemText(families::IDC_IX_OFFSET, "200");
    dynamic_cast<CDialogMain&>(*again).ExportProject();
    again->EndDialog(IDOK);
  });
  EXPECT_EQ(again->DoModal(), IDOK);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").str());
}

// A dual-bank part connected while the settings leave bank 1 unticked: the
// connect lays the flash out as one bank, yet the APROM BANK1 box is offered,
// and a Start with it alone writes the bank's file at the bank's base.
TEST_P(IxtralDialogTest, TheSecondBankOfADualBankPartIsOfferedAndWritten) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  config.axmoor_program_aprom_bank1 = false;
  const std::vector<uint8_t> data = RandomBytes(0x300, 13);
  auto d = NewDialog();
  bool offered = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    offered = d->GetDlgItem(families::IDC_IX_CHECK_BANK1)->IsWindowEnabled();
    ui::ClickDlgItem(*d, families::IDC_IX_BANK1);
    Choose(*d, families::IDC_IX_APROM_FILE, WriteBin("bank1.bin", data));
    if (d->IsDlgButtonChecked(families::IDC_IX_CHECK_APROM)) ui::ClickDlgItem(*d, families::IDC_IX_CHECK_APROM);
    if (!d->IsDlgButtonChecked(families::IDC_IX_CHECK_BANK1)) ui::ClickDlgItem(*d, families::IDC_IX_CHECK_BANK1);
    StartAndFinish(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(offered) << "the APROM BANK1 box is greyed on a dual-bank part";
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(aprom->base + aprom->size / 2, data.size()), data);
}

// Ctrl+Alt+M belongs to the Ixtral series: each press shows or hides the
// options' margin-read page; hiding it sets the mode back to a normal read.
TEST_P(IxtralDialogTest, TheMarginReadKeyTogglesTheOptionsPage) {
  auto d = NewDialog();
  std::vector<bool> pages;
  bool offeredAfterOne = false;
  int modeAfterTwo = -1;
  host.OnNextModal([&](CDialog&) {
    auto options = [&](bool chooseProgramVerify) {
      host.OnNextModal([&](CDialog& o) {
        auto* tabs = dynamic_cast<COptionTabs*>(&o);
        ASSERT_NE(tabs, nullptr);
        pages.push_back(tabs->MarginPage() != nullptr);
        if (chooseProgramVerify && tabs->MarginPage()) {
          ui::SelectTab(tabs->GetDlgItem(COptionTabs::kTabControl)->m_hWnd, 1);
          ui::ClickDlgItem(*tabs->MarginPage(), CDialogMarginRead::kProgramVerify);
        }
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
    };
    options(false);
    ui::PressHotKey(d->m_hWnd, MOD_CONTROL | MOD_ALT, 'M');
    offeredAfterOne = d->MarginReadOffered();
    options(true);
    ui::PressHotKey(d->m_hWnd, MOD_CONTROL | MOD_ALT, 'M');
    modeAfterTwo = d->MarginRead();
    options(false);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const bool ixtral = GetParam().seriesId == flows::kSeriesIxtral;
  EXPECT_EQ(offeredAfterOne, ixtral);
  EXPECT_EQ(pages, (std::vector<bool>{false, ixtral, false}));
  EXPECT_EQ(modeAfterTwo, 0);
}

// "Disable power supply after disconnecting the target" in the options: the
// disconnect lets the chip go with the power-off reset, and without the choice
// with the plain one.
TEST_P(IxtralDialogTest, PowerOffChoiceActsAtDisconnect) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig cfg;
  cfg.pro = true;
  cfg.voltageMask = 0xF;
  const std::array<uint32_t, 4> powerOff{6, 4, 2, 0};
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    auto d = NewDialog();
    bool offered = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      host.OnNextModal([&](CDialog& o) {
        auto* tabs = dynamic_cast<COptionTabs*>(&o);
        ASSERT_TRUE(tabs && tabs->OptionsPage());
        CDialog& page = *tabs->OptionsPage();
        offered = page.GetDlgItem(settings::ProgramOptionModel::kPowerOff)->IsWindowEnabled();
        if (ticked) ui::ClickDlgItem(page, settings::ProgramOptionModel::kPowerOff);
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) && !d->AdapterClaimed(); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(offered);
    const auto resets = adapter->Resets();
    ASSERT_FALSE(resets.empty());
    const std::array<uint32_t, 4> last{resets.back()[0], resets.back()[1], resets.back()[2], resets.back()[3]};
    EXPECT_EQ(last == powerOff, ticked);
  }
}

// The same choice goes into an offline image as option bit 12: the adapter cuts
// the target's supply after each offline run.
TEST_P(IxtralDialogTest, PowerOffChoiceGoesIntoTheOfflineImage) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig cfg;
  cfg.pro = true;
  cfg.voltageMask = 0xF;
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_config = true;
  config.axmoor_program_aprom = false;
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    auto d = NewDialog();
    d->m_bConfirmSuppressed = 1;
    std::string told;
    host.ClearRecords();
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      host.OnNextModal([&](CDialog& o) {
        auto* tabs = dynamic_cast<COptionTabs*>(&o);
        ASSERT_TRUE(tabs && tabs->OptionsPage());
        CDialog& page = *tabs->OptionsPage();
        if (ticked) ui::ClickDlgItem(page, settings::ProgramOptionModel::kPowerOff);
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
      StartAndFinish(*d);
      if (!host.MessageBoxes().empty()) told = host.MessageBoxes().back().text;
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_EQ(told, "Programming offline flash, OK!");
    const auto word = adapter->OfflineFlash(flows::offinfo::kOptions, 2);
    ASSERT_EQ(word.size(), 2u);
    EXPECT_EQ((word[1] >> 4 & 1) != 0, ticked) << std::hex << (word[0] | word[1] << 8);
  }
}

// The export writes the region files, where each loaded image starts
// ("<HEX_ADDR>", words 0, 2, 1, 4 for APROM, APROM BANK1, Data Flash, LDROM) and,
// for offline mode, the part's device id ("<DEVICE_ID>").
TEST_P(IxtralDialogTest, TheExportCarriesTheImageStartsAndThePart) {
  const std::vector<uint8_t> ldrom = RandomBytes(0x80, 21);
  const fs::path hex = home_ / "ld.hex", project = home_ / "ix.icp";
  std::ofstream(hex) << IntelHex(0x00100100u, ldrom);
  config.axmoor_file_ldrom = hex.string();
  config.axmoor_program_option_write = true;
  config.axmoor_program_option_offline_mode = true;
  auto d = NewDialog();
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    dynamic_cast<CDialogMain&>(*d).ExportProject();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(ProjectEntry(project, "<LDROM>"), ldrom);
  std::vector<uint8_t> starts(36, 0);
  for (int i = 0; i < 4; ++i) starts[16 + i] = static_cast<uint8_t>(0x00100100u >> (8 * i));
  EXPECT_EQ(ProjectEntry(project, "<HEX_ADDR>"), starts);
  EXPECT_EQ(ProjectEntry(project, "<DEVICE_ID>"), (std::vector<uint8_t>{0x70, 0x74, 0, 0}));
  // The project keeps offline mode, guarded by the default password.
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_TRUE(saved.axmoor_program_option_offline_mode);
  EXPECT_EQ(saved.axmoor_program_option_offline_mode_password, GetExportedOfflinePassword());
  if (!HaveIxtralImages()) return;

  // The project opened: the LDROM image, binary in the container, goes where
  // the HEX file had put it.
  std::string projectPath = project.string();
  config.axmoor_file_ldrom = projectPath;
  config.axmoor_name_ldrom = "<LDROM>";
  config.axmoor_program_ldrom = true;
  config.axmoor_program_aprom = false;
  config.axmoor_program_option_offline_mode = false;
  host.ClearRecords();
  IxtralProbe opened(&config, &projectPath, GetParam().seriesId, GetParam().seriesId);
  opened.m_bBatchQuestionSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(opened));
    ui::ClickDlgItem(opened, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return !host.MessageBoxes().empty() && opened.IsState(kStateConnected) &&
             opened.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(opened, IDC_CONNECT);
    PumpUntil([&] { return opened.IsState(kStateDisconnected); });
    opened.EndDialog(IDOK);
  });
  EXPECT_EQ(opened.DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x00100100u, ldrom.size()), ldrom);
  EXPECT_EQ(chip->Peek(0x00100000u, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// Offline mode with a password or a count limit of the user's is not exported:
// the export stops before the project's settings are written.
TEST_P(IxtralDialogTest, OfflineModeWithAPasswordOrALimitIsNotExported) {
  for (int options : {1, 2}) {
    SCOPED_TRACE(options);
    const fs::path project = home_ / ("offline" + std::to_string(options) + ".icp");
    config.axmoor_program_option_offline_mode = true;
    config.axmoor_program_option_use_offline_mode_password = options == 1;
    config.axmoor_program_option_offline_limit = options == 2;
    auto d = NewDialog();
    host.ClearRecords();
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
      dynamic_cast<CDialogMain&>(*d).ExportProject();
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_FALSE(host.MessageBoxes().empty());
    EXPECT_EQ(host.MessageBoxes().back().text, "The options of offline programming mode can not be exported!");
    CAppConfig_All saved;
    EXPECT_FALSE(fs::exists(project) && dialogs::LoadProjectSettings(CString(project.string()), &saved));
  }
}

// A history row chosen in the box is the run's CONFIG4-10 as well: the Start
// writes the row's eleven words.
TEST_P(IxtralDialogTest, AHistoryRowChosenGivesAllElevenWords) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 11> older{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0x0000A4A4u, 0x0000A5A5u,
                                       0x0000A6A6u, 0x0000A7A7u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<uint32_t, 11> newer = older;
  for (size_t i = 4; i < 8; ++i) newer[i] = 0xFFFFFFFFu;
  newer[0] = 0xFFFFFFFEu;
  config.hozmar_config_history = {newer, older};
  config.axmoor_program_config = true;
  config.axmoor_program_aprom = false;
  auto d = NewDialog();
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    // Under "< Update History >" three lines per entry, newest first: the
    // older entry's first line.
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 13));
    host.OnNextModal([&](CDialog& q) { ui::ClickDlgItem(q, IDOK); });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return !host.MessageBoxes().empty() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    PumpUntil([&] { return d->IsState(kStateDisconnected); });
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  const auto* cfg = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(cfg, nullptr);
  const std::vector<uint8_t> b = chip->Peek(cfg->base, 44);
  for (size_t i = 0; i < older.size(); ++i) {
    const uint32_t w =
        uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
    EXPECT_EQ(w, older[i]) << "CONFIG" << i;
  }
}

// Bank 0 in Multi-File Mode programs its list's files from the bank's base,
// each at its offset, whatever offset the bank had been given; a page erase
// takes only the files' pages, so a page between them keeps the chip's bytes.
// The offset edit is off while the list is in use.
TEST_P(IxtralDialogTest, AMultiFileListProgramsItsFilesFromTheBanksBase) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_program_option_offline_specific_program = true;  // page erase
  const std::vector<uint8_t> a = RandomBytes(0x300, 81), b = RandomBytes(0x500, 82);
  const std::vector<uint8_t> kept(0x100, 0x5A);
  ASSERT_TRUE(chip->Load(0x800, kept));                                // a page between the files
  ASSERT_TRUE(chip->Load(0x1000, std::vector<uint8_t>(0x200, 0x22)));  // b's first page, erased first
  auto d = NewDialog();
  bool offsetWithList = true;
  std::string shownFiles;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    d->SetDlgItemText(families::IDC_IX_OFFSET, "400");
    d->OnOffsetDone();
    ui::ClickDlgItem(*d, families::IDC_IX_MULTI_FILE);
    ChooseList(*d, {{WriteBin("a.bin", a), nullptr}, {WriteBin("b.bin", b), "1100"}});
    offsetWithList = d->GetDlgItem(families::IDC_IX_OFFSET)->IsWindowEnabled();
    shownFiles = Text(*d, families::IDC_IX_APROM_PATH);
    if (!d->IsDlgButtonChecked(families::IDC_IX_CHECK_APROM)) ui::ClickDlgItem(*d, families::IDC_IX_CHECK_APROM);
    StartAndFinish(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_FALSE(offsetWithList);
  EXPECT_EQ(shownFiles, "a.bin, b.bin");
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, a.size()), a);
  EXPECT_EQ(chip->Peek(0x1100, b.size()), b);
  EXPECT_EQ(chip->Peek(0x1000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(0x800, kept.size()), kept);
}

// A project keeps a bank's list as the bank's merged image; the bank has no
// image start of its own then, though its own file is a HEX file.
TEST_P(IxtralDialogTest, TheExportKeepsTheMergedImageOfABanksList) {
  const std::vector<uint8_t> a = RandomBytes(0x10, 91), b = RandomBytes(0x7, 92), c = RandomBytes(0x9, 93);
  const fs::path own = home_ / "own.hex", project = home_ / "list.icp";
  std::ofstream(own) << IntelHex(0x200, RandomBytes(0x40, 94));
  config.axmoor_file_aprom = own.string();
  config.axmoor_program_option_write = true;
  auto d = NewDialog();
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, families::IDC_IX_MULTI_FILE);
    ChooseList(*d, {{WriteBin("a.bin", a), nullptr}, {WriteBin("b.bin", b), "20"}, {WriteBin("c.bin", c), "41"}});
    host.AnswerFileDialog(project.string());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    dynamic_cast<CDialogMain&>(*d).ExportProject();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  // Offsets go down to a word: the third file lies at 0x40.
  std::vector<uint8_t> merged(0x49, 0xFF);
  std::copy(a.begin(), a.end(), merged.begin());
  std::copy(b.begin(), b.end(), merged.begin() + 0x20);
  std::copy(c.begin(), c.end(), merged.begin() + 0x40);
  const std::vector<uint8_t> exported = ProjectEntry(project, "<APROM>");
  ASSERT_EQ(exported.size(), merged.size());
  EXPECT_EQ(exported, merged);
  EXPECT_EQ(ProjectEntry(project, "<HEX_ADDR>"), std::vector<uint8_t>(36, 0));
}

// An offline image of a bank in Multi-File Mode carries the list's files: the
// adapter alone puts each at its offset from the bank's base.
TEST_P(IxtralDialogTest, AnOfflineImageOfABanksListProgramsTheChipAlone) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_program_option_erase = config.axmoor_program_option_write = true;
  config.axmoor_program_option_verify = true;
  config.axmoor_program_aprom = true;
  const std::vector<uint8_t> a = RandomBytes(0x204, 97), b = RandomBytes(0x333, 98);
  auto d = NewDialog();
  d->m_bConfirmSuppressed = 1;
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    ui::ClickDlgItem(*d, families::IDC_IX_MULTI_FILE);
    ChooseList(*d, {{WriteBin("a.bin", a), nullptr}, {WriteBin("b.bin", b), "2400"}});
    config.axmoor_program_option_offline_mode = true;
    StartAndFinish(*d);
    if (!host.MessageBoxes().empty()) told = host.MessageBoxes().back().text;
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(told, "Programming offline flash, OK!");
  ASSERT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, a.size()), a);
  EXPECT_EQ(chip->Peek(0x2400, b.size()), b);
  EXPECT_EQ(chip->Peek(0x204, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// An offline image with Chip Setting carries the window's CONFIG8 and CONFIG10
// (the words the history or the CONFIG dialog gave), not the chip's: the
// adapter alone writes them into the chip.
TEST_P(IxtralDialogTest, AnOfflineImageCarriesTheWindowsConfig8And10) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  std::array<uint32_t, 11> onChip;
  onChip.fill(0xFFFFFFFFu);
  onChip[2] = 0xFFFFFF5Au, onChip[8] = onChip[10] = 0xFFFFFF77u;
  ASSERT_TRUE(LoadChipConfig(onChip));
  config.hozmar_config_history = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                   0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF08u, 0xFFFFFFFFu, 0xFFFFFF0Au}};
  config.axmoor_program_config = true;
  config.axmoor_program_aprom = false;
  config.axmoor_program_option_offline_mode = true;
  auto d = NewDialog();
  d->m_bConfirmSuppressed = 1;
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    StartAndFinish(*d);
    if (!host.MessageBoxes().empty()) told = host.MessageBoxes().back().text;
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(told, "Programming offline flash, OK!");
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  const std::vector<uint32_t> words = ChipConfigWords(11);
  ASSERT_EQ(words.size(), 11u);
  EXPECT_EQ(words[8], 0xFFFFFF08u);
  EXPECT_EQ(words[10], 0xFFFFFF0Au);
}

// Erase and verify without writing, Chip Setting selected: the CONFIG words
// are erased with the regions and must then read erased, CONFIG2 as well (its
// lock byte reads open when erased), by a page erase and by a whole-chip erase.
TEST_P(IxtralDialogTest, AnEraseWithChipSettingLeavesTheConfigWordsErased) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  const auto* cfg = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(cfg, nullptr);
  for (const bool pageErase : {true, false}) {
    SCOPED_TRACE(pageErase ? "page erase" : "whole-chip erase");
    // Words the chip holds before: a data flash set up and CONFIG2 programmed open.
    const uint32_t words[3] = {0xFFFFFF7Eu, 0x0003E000u, 0xFFFFFF5Au};
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    ASSERT_TRUE(chip->Load(cfg->base, bytes));
    ASSERT_TRUE(chip->Load(0x200, std::vector<uint8_t>(0x100, 0x33)));
    chip->PowerCycle();
    config.axmoor_program_option_offline_specific_program = pageErase;
    config.axmoor_program_option_erase = config.axmoor_program_option_verify = true;
    config.axmoor_program_option_write = false;
    config.axmoor_program_config = true;
    config.axmoor_program_aprom = true;
    config.axmoor_file_aprom = WriteBin("app.bin", RandomBytes(0x100, 96)).string();
    host.ClearRecords();
    auto d = NewDialog();
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d));
      StartAndFinish(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_FALSE(host.MessageBoxes().empty());
    EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
    EXPECT_EQ(ChipConfig(), (std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(chip->Peek(0x200, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  }
}

// An offline image built on the connected chip leaves the window's flash
// algorithm as the connect left it in the chip's RAM: the next Start, without
// an erase, programs the chip all the same.
TEST_P(IxtralDialogTest, AStartAfterAnOfflineBuildProgramsTheChip) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_program_option_erase = false;
  config.axmoor_program_option_write = config.axmoor_program_option_verify = true;
  const std::vector<uint8_t> data = RandomBytes(0x900, 95);
  config.axmoor_file_aprom = WriteBin("app.bin", data).string();
  config.axmoor_program_aprom = true;
  auto d = NewDialog();
  d->m_bConfirmSuppressed = 1;
  std::vector<std::string> boxes;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    config.axmoor_program_option_offline_mode = true;
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      return !host.MessageBoxes().empty() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    boxes.push_back(host.MessageBoxes().back().text);
    ASSERT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    config.axmoor_program_option_offline_mode = false;
    host.ClearRecords();
    StartAndFinish(*d);
    if (!host.MessageBoxes().empty()) boxes.push_back(host.MessageBoxes().back().text);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Programming offline flash, OK!", "Programming flash, OK!"}));
  EXPECT_EQ(chip->Peek(0, data.size()), data);
}

// The history box shows each set of eleven words in three lines: the chip's
// words the connect read (CONFIG0-3, 8 and 10; the others erased), the
// adapter's, and each history row with CONFIG2 as the window starts with it
// (upper bytes set, only the lock bits of the lowest one). A line of the
// chip's set puts all its words at the front of the history; a line of a
// history row gives the row's words as stored.
TEST_P(IxtralDialogTest, TheHistoryBoxShowsEachSetInThreeLines) {
  if (!HaveIxtralImages()) GTEST_SKIP() << "target images not built";
  using Words = std::array<uint32_t, 11>;
  const Words onChip{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFDAu, 0xFFFFFF33u, 0xFFFFFF44u, 0xFFFFFF55u,
                     0xFFFFFF66u, 0xFFFFFF77u, 0xFFFFFFF8u, 0xFFFFFF99u, 0xFFFFFFAAu};
  const Words stored{0xFFFFFFFFu, 0xFFFFFFFFu, 0x12345678u, 0xFFFFFF03u, 0xFFFFFF04u, 0xFFFFFF05u,
                     0xFFFFFF06u, 0xFFFFFF07u, 0xFFFFFF08u, 0xFFFFFF09u, 0xFFFFFF0Au};
  ASSERT_TRUE(LoadChipConfig(onChip));
  config.hozmar_config_history = {stored};
  const std::vector<std::string> chipLines{"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFDA 0xFFFFFF33",
                                           "4-7:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF",
                                           "8-10: 0xFFFFFFF8 0xFFFFFFFF 0xFFFFFFAA"};
  const std::vector<std::string> adapterLines{"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A 0xFFFFFFFF",
                                              "4-7:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF",
                                              "8-10: 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF"};
  const std::vector<std::string> storedLines{"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF58 0xFFFFFF03",
                                             "4-7:   0xFFFFFF04 0xFFFFFF05 0xFFFFFF06 0xFFFFFF07",
                                             "8-10: 0xFFFFFF08 0xFFFFFF09 0xFFFFFF0A"};
  auto rows = [](CDialog& d) { return ComboRows(d, families::IDC_FAMILY_CONFIG_HISTORY); };
  // The headers with the chip's and the adapter's sets, then the history's.
  auto expected = [&](std::vector<std::vector<std::string>> history) {
    history.insert(history.begin(), {{"- Select -", "< On-board Config >"},
                                     chipLines,
                                     {"< Offline Config >"},
                                     adapterLines,
                                     {"< Update History >"}});
    std::vector<std::string> out;
    for (const auto& part : history) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  auto selected = [](CDialog& d) {
    return static_cast<int>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->SendMessage(CB_GETCURSEL));
  };
  auto texts = [](CDialog& d) {
    return std::vector<std::string>{Text(d, families::IDC_FAMILY_CONFIG0), Text(d, families::IDC_FAMILY_CONFIG1),
                                    Text(d, families::IDC_FAMILY_CONFIG2)};
  };
  auto d = NewDialog();
  std::string config2AtStart;
  std::vector<std::string> connected, afterChip, afterStored, textsAfterChip, textsAfterStored;
  int selectedConnected = -1, selectedAfterChip = -1, selectedAfterStored = -1;
  std::deque<Words> historyAfterChip, historyAfterStored;
  host.OnNextModal([&](CDialog&) {
    config2AtStart = Text(*d, families::IDC_FAMILY_CONFIG2);
    ASSERT_TRUE(Connect(*d));
    PumpUntil([&] { return PostsHandled() && rows(*d) == expected({storedLines}); });
    connected = rows(*d);
    selectedConnected = selected(*d);
    // The second line of the chip's set stands for all its words.
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 3));
    afterChip = rows(*d);
    selectedAfterChip = selected(*d);
    textsAfterChip = texts(*d);
    historyAfterChip = config.hozmar_config_history;
    // The last line of the second history row: the row stored before.
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 15));
    afterStored = rows(*d);
    selectedAfterStored = selected(*d);
    textsAfterStored = texts(*d);
    historyAfterStored = config.hozmar_config_history;
    ui::ClickDlgItem(*d, IDC_CONNECT);
    PumpUntil([&] { return d->IsState(kStateDisconnected); });
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(config2AtStart, "0xFFFFFF58");
  EXPECT_EQ(connected, expected({storedLines}));
  EXPECT_EQ(selectedConnected, 9);  // "< Update History >"
  Words chipSet = onChip;
  for (size_t i : {4, 5, 6, 7, 9}) chipSet[i] = 0xFFFFFFFFu;
  EXPECT_EQ(historyAfterChip, (std::deque<Words>{chipSet, stored}));
  std::vector<std::string> chipAsHistory = chipLines;
  chipAsHistory[0] = "0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A 0xFFFFFF33";
  EXPECT_EQ(afterChip, expected({chipAsHistory, storedLines}));
  EXPECT_EQ(selectedAfterChip, 1);  // "< On-board Config >"
  EXPECT_EQ(textsAfterChip, (std::vector<std::string>{"0xFFFFFFFF", "0xFFFFFFFF", "0xFFFFFFDA"}));
  EXPECT_EQ(afterStored, afterChip);
  EXPECT_EQ(historyAfterStored, historyAfterChip);
  EXPECT_EQ(selectedAfterStored, 9);
  EXPECT_EQ(textsAfterStored, (std::vector<std::string>{"0xFFFFFFFF", "0xFFFFFFFF", "0x12345678"}));
}

// A bank's offset below its bank's size is aligned down to the page; any other
// is 0; each bank against its own size.
TEST(IxtralBankOffsets, AreAlignedToThePageAndKeptInsideTheirBank) {
  struct Case {
    std::array<std::string, 2> typed, shown;
  };
  const std::array<uint64_t, 2> sizes{0x20000, 0x10000};
  for (const Case& c : {Case{{"1FF", "3FF"}, {"0", "200"}}, Case{{"1FE00", "10000"}, {"1FE00", "0"}},
                        Case{{"20000", "FFFF"}, {"0", "FE00"}}, Case{{"", "zz"}, {"0", "0"}}}) {
    SCOPED_TRACE(c.typed[0] + "/" + c.typed[1]);
    EXPECT_EQ(families::BankOffsetTexts(c.typed, sizes, families::kBankOffsetRule.InPagesOf(512)), c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Series, IxtralDialogTest,
                         ::testing::Values(IxtralCase{"Ixtral", "IXT470KG3AE", flows::kSeriesIxtral, 0x03200100u},
                                           IxtralCase{"Zamvorn", "ZMV470KG3AE", flows::kSeriesZamvorn, 0x06200100u}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
