// The Novrix window on a simulated adapter with its series' chip: Starts the
// chip cannot take refused before anything changes, the chip-setting dialog's
// words written by a Start with Chip Setting, and an APROM offset typed into
// its edit used by the next Start; everything read from the simulated chip.
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/novrix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "sim/target/security_blocks.hpp"
#include "target/include/security_regs.h"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct NovrixProbe : CDialog_Novrix {
  using CDialog_Novrix::CDialog_Novrix;
  using CFlowFamilyDialog::m_layout;
  using CFlowFamilyDialog::m_onBoard;
  using CFlowFamilyDialog::m_readChipRequest;
};

class NovrixWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip("Novrix");
    const fs::path bin(QUILLON_BINARY_DIR);
    config.novrix_algorithm_s = (bin / "FlashAlgorithm_Novrix.a").string();
    config.novrix_algorithm_rnd_s = (bin / "RandAlgorithm_Novrix.a").string();
    config.novrix_algorithm_ns = (bin / "FlashAlgorithm_Novrix_NS.a").string();
    config.novrix_algorithm_rnd_ns = (bin / "RandAlgorithm_Novrix_NS.a").string();
    config.TavrelM33_program_option_erase = true;
    config.TavrelM33_program_option_erase_all = false;
    config.TavrelM33_program_option_write = true;
    config.TavrelM33_program_option_verify = true;
    config.TavrelM33_program_option_reset_after_program = false;
    config.TavrelM33_io_voltage_mv = 3300;
  }
  bool HaveNovrixImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Novrix.a"); }
  std::unique_ptr<NovrixProbe> NewWindow() {
    auto d = std::make_unique<NovrixProbe>(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
    d->m_bBatchQuestionSuppressed = 1;
    return d;
  }
  void SetCheck(CDialog& d, int id, bool on) {
    if ((d.IsDlgButtonChecked(id) == BST_CHECKED) != on) ui::ClickDlgItem(d, id);
  }
  // The CONFIG0 to CONFIG10 texts.
  static std::array<std::string, 11> ConfigTexts(CDialog& d) {
    std::array<std::string, 11> texts;
    for (int i = 0; i < 11; ++i) texts[i] = Text(d, families::IDC_FAMILY_CONFIG0 + 2 * i);
    return texts;
  }
  static std::array<std::string, 11> Texts(const std::array<uint32_t, 11>& words) {
    std::array<std::string, 11> texts;
    for (size_t i = 0; i < words.size(); ++i) texts[i] = Hex(words[i]);
    return texts;
  }
  static std::string Hex(uint32_t w) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", w);
    return t;
  }
  static std::vector<std::string> BoxRows(CDialog& d) {
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY));
    std::vector<std::string> rows;
    for (int i = 0; box && i < box->GetCount(); ++i) {
      CString row;
      box->GetLBText(i, row);
      rows.push_back(row.str());
    }
    return rows;
  }
  static int BoxSelection(CDialog& d) {
    return static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY))->GetCurSel();
  }
  // The three lines the box shows a set of eleven words in.
  static std::vector<std::string> Lines(const std::array<uint32_t, 11>& w) {
    return {"0-3:   " + Hex(w[0]) + " " + Hex(w[1]) + " " + Hex(w[2]) + " " + Hex(w[3]),
            "4-7:   " + Hex(w[4]) + " " + Hex(w[5]) + " " + Hex(w[6]) + " " + Hex(w[7]),
            "8-10: " + Hex(w[8]) + " " + Hex(w[9]) + " " + Hex(w[10])};
  }
  std::vector<uint8_t> ChipConfig() { return chip->Peek(0x0F300000u, 44); }
};

// Each refusal is the first check that fails; the window stays connected and
// the chip keeps what it held.
TEST_F(NovrixWindow, StartsTheChipCannotTakeAreRefusedBeforeAnythingChanges) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    std::function<void(CAppConfig_All&)> set;
    bool sotp, chipSetting;
    int kind;  // 0 Start, 1 the offline image file
    std::string expected;
    int region = 0;  // a region box ticked beside them
  };
  const std::vector<Case> cases = {
      {"APROM ticked without its file", [](CAppConfig_All& c) { c.TavrelM33_file_aprom.clear(); }, false, false, 0,
       "Can not load APROM file for programming!", families::IDC_NV_CHECK_APROM},
      {"page erase of SOTP alone",
       [](CAppConfig_All& c) {
         c.TavrelM33_program_option_write = false;
         c.TavrelM33_sotp_write_flag = 1;
       },
       true, false, 0, "SOTP area cannot be erased."},
      {"serial number in an execute-only region",
       [](CAppConfig_All& c) {
         c.Tavrel_xom_write_flag = 1, c.Tavrel_xom0_address = 0x1000, c.Tavrel_xom0_count = 4;
         c.TavrelM33_program_option_sn_write = true, c.TavrelM33_program_option_sn_address = 0x1FFC;
       },
       false, true, 0, "The SN address overlaps XOM region."},
      {"serial number outside the flash",
       [](CAppConfig_All& c) {
         c.TavrelM33_program_option_sn_write = true, c.TavrelM33_program_option_sn_address = 0x0E000000u;
       },
       false, true, 0, "The SN address exceeds the limitation of APROM or LDROM size."},
      {"key slot without its key", [](CAppConfig_All& c) { c.TavrelM33_sotp_write_flag = 1; }, true, false, 0,
       "Can not load SOTP file for programming!"},
      {"SOTP revoke with a key", [](CAppConfig_All& c) { c.TavrelM33_sotp_write_flag = 0x80000001u; }, true, false, 0,
       "Incorrect Operation for SOTP!"},
      {"image file with a serial number",
       [](CAppConfig_All& c) {
         c.TavrelM33_program_option_sn_write = true, c.TavrelM33_program_option_sn_address = 0x1000;
       },
       false, true, 1, "The Offline USB/SD File does not support Software Serial Number!"},
      {"image file with an offline password",
       [](CAppConfig_All& c) {
         c.TavrelM33_program_option_offline_mode = true;
         c.TavrelM33_program_option_use_offline_mode_password = true;
       },
       false, true, 1,
       "The Offline USB/SD File does not support offline password and the limit of the number of offline "
       "programming!"},
  };
  const std::vector<uint8_t> before = chip->Peek(0, 0x4000), configBefore = chip->Peek(0x0F300000u, 0x40);
  auto d = NewWindow();
  std::vector<std::pair<std::string, bool>> seen;  // text, still connected
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    const CAppConfig_All base = config;
    for (const Case& k : cases) {
      config = base;
      k.set(config);
      SetCheck(*d, families::IDC_NV_CHECK_SOTP, k.sotp);
      SetCheck(*d, families::IDC_FAMILY_CHECK_CONFIG, k.chipSetting);
      SetCheck(*d, families::IDC_NV_CHECK_APROM, k.region == families::IDC_NV_CHECK_APROM);
      const size_t boxes = host.MessageBoxes().size();
      d->StartOperation(k.kind);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > boxes; })) << k.name;
      seen.emplace_back(host.MessageBoxes().back().text, d->IsState(kStateConnected));
    }
    config = base;
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(seen[i].first, cases[i].expected) << cases[i].name;
    EXPECT_TRUE(seen[i].second) << cases[i].name;
  }
  EXPECT_EQ(chip->Peek(0, 0x4000), before);
  EXPECT_EQ(chip->Peek(0x0F300000u, 0x40), configBefore);
}

// An offline image that generates the UDS is refused on a first-generation
// adapter: the window takes the generation the adapter told at its open (none
// known would let the image through).
TEST_F(NovrixWindow, AnOfflineUdsImageIsRefusedOnAFirstGenerationAdapter) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  sim::SimAdapterConfig cfg;
  cfg.generation = 0;
  adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  config.TavrelM33_program_option_offline_mode = true;
  config.TavrelM33_sotp_write_flag = 1u << 3;
  auto d = NewWindow();
  std::string shown;
  bool connected = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    SetCheck(*d, families::IDC_NV_CHECK_SOTP, true);
    const size_t boxes = host.MessageBoxes().size();
    d->StartOperation(0);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > boxes; }));
    shown = host.MessageBoxes()[boxes].text;
    connected = d->IsState(kStateConnected);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(shown, "Varrow1 does not support UDS generation!");
  EXPECT_TRUE(connected);
}

// An offline image built on a Pro adapter carries the Pro adapters' word for
// its generation; one built on another adapter leaves it clear.
TEST_F(NovrixWindow, AnOfflineImageOnAProAdapterCarriesItsWord) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_option_offline_mode = true;
  config.TavrelM33_file_aprom = WriteBytes("pro-ap.bin", RandomBytes(0x300, 17)).string();
  config.TavrelM33_program_aprom = true;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  for (const bool pro : {true, false}) {
    SCOPED_TRACE(pro);
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig cfg;
    cfg.pro = pro;
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    auto d = NewWindow();
    d->m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(*d));
      ASSERT_TRUE(StartUntilReady(*d));
      EXPECT_EQ(host.MessageBoxes().back().text, "Programming offline flash, OK!");
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    const auto info = adapter->OfflineFlash(0, flows::kOfflineInfoSize);
    EXPECT_EQ(flows::InfoWord(info.data(), 0xA8), pro ? 0x0799u : 0u);
  }
}

// Setting opens the family's chip-setting dialog over the chip's words; the
// eleven words, the boundary and the protection words it confirms are what
// the Start with Chip Setting writes into the CONFIG area.
TEST_F(NovrixWindow, ChipSettingsConfirmedAreWrittenByTheStart) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_chip_setting = true;
  std::array<uint32_t, 11> words;
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xFFFFFFFFu - (i << 4);
  constexpr uint32_t kBoundary = 0x20000;
  const std::array<uint32_t, 3> protection{0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu};
  auto d = NewWindow();
  unsigned tabs = 0;
  uint32_t shownConfig4 = 0;
  std::string config4Text;
  bool secure = false, done = false;
  std::string config1Text;
  std::array<std::string, 11> configTexts;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    config4Text = Text(*d, families::IDC_FAMILY_CONFIG0 + 8);
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Novrix&>(c);
      tabs = box.m_uTabMask;
      secure = box.m_bSecure != 0;
      shownConfig4 = box.m_uConfig[4];
      ui::ClickDlgItem(c, IDOK);
      // What the user set on the pages.
      std::copy(words.begin(), words.end(), box.m_uConfig);
      std::copy(protection.begin(), protection.end(), box.m_uConfig + 16);
      box.m_bNsRegion = TRUE;
      box.m_uNscba = kBoundary;
      box.m_bMirror = FALSE;
    });
    ASSERT_TRUE(d->GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled());
    ui::ClickDlgItem(*d, families::IDC_FAMILY_SETTING);
    config1Text = Text(*d, families::IDC_FAMILY_CONFIG1);
    configTexts = ConfigTexts(*d);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(tabs, 31u);
  EXPECT_TRUE(secure);
  // The dialog starts from the window's CONFIG4 text.
  EXPECT_EQ(Hex(shownConfig4), config4Text);
  EXPECT_EQ(config1Text, "0xFFFFFFEF");
  EXPECT_EQ(configTexts, Texts(words));
  // The confirmed words head the history, all eleven of them.
  ASSERT_FALSE(config.TavrelM33_config_history.empty());
  EXPECT_EQ(config.TavrelM33_config_history.front(), words);
  EXPECT_TRUE(config.TavrelM33_nscba_write);
  EXPECT_EQ(config.TavrelM33_nscba_address, kBoundary);
  std::vector<uint8_t> expected;
  for (uint32_t w : words) {
    const std::vector<uint8_t> b = Le({w});
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(chip->Peek(0x0F300000u, 44), expected);
  EXPECT_EQ(chip->Peek(0x0F300030u, 4), Le({kBoundary}));
  EXPECT_EQ(chip->Peek(0x0F300080u, 12), Le({protection[0], protection[1], protection[2]}));
}

// An erase-only Start with Data Flash ticked: the whole-chip erase leaves the
// data flash, which the run then erases page by page without reading it back.
// The window's on-board data flash shows what the chip holds, not what the
// connect read.
TEST_F(NovrixWindow, DataFlashErasedAfterTheWholeChipEraseShowsErased) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_aprom = false;
  config.TavrelM33_program_nvm = true;
  config.TavrelM33_program_option_erase_all = true;
  config.TavrelM33_program_option_write = false;
  config.TavrelM33_program_option_verify = false;
  auto d = NewWindow();
  bool done = false;
  uint32_t base = 0, size = 0;
  std::vector<uint8_t> before, after;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    const flows::RegionLayout* r = d->m_layout.Find(flows::kRegionDataFlash);
    ASSERT_TRUE(r && r->size);
    base = r->base, size = r->size;
    // What the connect read: the chip's old data.
    ASSERT_TRUE(chip->Load(base, RandomBytes(size, 3)));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->m_readChipRequest = true;
    ASSERT_TRUE(ConnectUntilStart(*d));
    before = d->m_onBoard[flows::kRegionDataFlash];
    // The question before the whole-chip erase: yes.
    host.OnNextModal([&](CDialog& q) { q.EndDialog(IDOK); });
    done = StartUntilReady(*d);
    after =
        d->m_onBoard.count(flows::kRegionDataFlash) ? d->m_onBoard[flows::kRegionDataFlash] : std::vector<uint8_t>{};
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(before, RandomBytes(size, 3));
  const std::vector<uint8_t> onChip = chip->Peek(base, size);
  EXPECT_EQ(onChip, std::vector<uint8_t>(size, 0xFF));
  EXPECT_EQ(after, onChip);
}

// A whole-chip erase takes the chip's non-secure boundary word with it: the
// map the window shows the run's regions on is the one a fresh connect finds.
TEST_F(NovrixWindow, AfterAWholeChipEraseTheWindowsMapIsTheChips) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_aprom = false;
  config.TavrelM33_program_nvm = true;
  config.TavrelM33_program_option_erase_all = true;
  config.TavrelM33_program_option_write = false;
  config.TavrelM33_program_option_verify = false;
  ASSERT_TRUE(chip->Load(0x0F300000u + flows::kNovrixNscbaOffset, Le({0x20000})));
  auto d = NewWindow();
  const StartMaps maps = MapsAroundStart(*d);
  ASSERT_TRUE(maps.done);
  EXPECT_EQ(maps.afterRun, maps.fresh);
  EXPECT_NE(maps.atConnect, maps.fresh) << "the boundary word was not taken by the erase";
}

// An erase-only Start with Chip Setting and "write NSCBA" erases the boundary
// word: the window shows the chip the run left (no non-secure part, the words
// erased), the one a fresh connect finds, without reading the chip again.
TEST_F(NovrixWindow, AnEraseOfTheBoundaryWordLeavesTheWindowOnTheChipsNewMap) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_aprom = true;
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_nscba_write = true;
  config.TavrelM33_program_option_erase_all = false;
  config.TavrelM33_program_option_write = false;
  config.TavrelM33_program_option_verify = true;
  config.TavrelM33_program_sotp = false;
  ASSERT_TRUE(chip->Load(0x0F300000u + flows::kNovrixNscbaOffset, Le({0x20000})));
  ASSERT_TRUE(chip->Load(0x0F300000u, Le({0xFFFFFF7Eu})));
  const std::vector<uint8_t> nsCode = RandomBytes(0x400, 44);
  ASSERT_TRUE(chip->Load(0x30000, nsCode));
  auto d = NewWindow();
  d->m_bConfirmSuppressed = 1;
  const StartMaps maps = MapsAroundStart(*d);
  ASSERT_TRUE(maps.done);
  EXPECT_NE(maps.atConnect, maps.fresh) << "the boundary word was not erased";
  EXPECT_EQ(maps.afterRun, maps.fresh);
  // The secure APROM the run worked on took the old non-secure pages too.
  EXPECT_EQ(chip->Peek(0x30000, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  EXPECT_EQ(chip->Peek(0x0F300030u, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(d->m_layout.configArea[flows::kNovrixNscbaSlot], 0xFFFFFFFFu);
  EXPECT_EQ(d->m_layout.configArea[0], 0xFFFFFFFFu);
}

// An offset typed into the APROM edit is kept in whole 1 KiB pages inside the
// bank (beyond it: 0), and the next Start programs the binary image there.
TEST_F(NovrixWindow, TypedApromOffsetPlacesTheImage) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_aprom = true;
  const std::vector<uint8_t> app = RandomBytes(0x6A0, 7);
  ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x400, 0x5A)));
  auto d = NewWindow();
  bool editOn = false, done = false;
  std::string beyond, rounded;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    editOn = d->GetDlgItem(families::IDC_NV_APROM_OFFSET)->IsWindowEnabled();
    host.AnswerFileDialog(WriteBytes("app.bin", app).string());
    ui::ClickDlgItem(*d, families::IDC_NV_APROM_FILE);
    d->SetDlgItemText(families::IDC_NV_APROM_OFFSET, "7FFFFFF");
    d->OnOffsetEdited();
    beyond = Text(*d, families::IDC_NV_APROM_OFFSET);
    d->SetDlgItemText(families::IDC_NV_APROM_OFFSET, "2345");
    d->OnOffsetEdited();
    rounded = Text(*d, families::IDC_NV_APROM_OFFSET);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_TRUE(editOn);
  EXPECT_EQ(beyond, "0");
  EXPECT_EQ(rounded, "2000");
  EXPECT_EQ(config.TavrelM33_aprom_offset, 0x2000u);
  EXPECT_EQ(chip->Peek(0x2000, static_cast<uint32_t>(app.size())), app);
  // The page before it was not the image's: the page erase left it alone.
  EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0x5A));
}

// Multi-File Mode on the shown APROM bank: its button edits the bank's list,
// the offset edit is off while the list holds files, the base text shows the
// bank's base, and a Start programs each file at its offset from the base; the
// pages between them keep the chip's bytes.
TEST_F(NovrixWindow, AMultiFileListProgramsItsFilesFromTheBanksBase) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_aprom = true;
  const std::vector<uint8_t> first = RandomBytes(0x300, 11), second = RandomBytes(0x220, 12);
  ASSERT_TRUE(chip->Load(0x1000, std::vector<uint8_t>(0x800, 0x5A)));
  auto d = NewWindow();
  bool done = false, editBefore = false, editAfter = true;
  std::string base;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    editBefore = d->GetDlgItem(families::IDC_NV_APROM_OFFSET)->IsWindowEnabled();
    SetCheck(*d, families::IDC_NV_MULTI_APROM, true);
    using FL = CFileListDialog;
    host.OnNextModal([&](CDialog& list) {
      const std::pair<fs::path, const char*> files[] = {{WriteBytes("one.bin", first), nullptr},
                                                        {WriteBytes("two.bin", second), "1800"}};
      for (const auto& [file, offset] : files) {
        host.AnswerFileDialog(file.string());
        ui::ClickDlgItem(list, FL::kAddFile);
        if (!offset) continue;
        ::SetFocus(list.GetDlgItem(FL::kOffset)->m_hWnd);
        list.SetDlgItemText(FL::kOffset, offset);
        ::SetFocus(list.GetDlgItem(FL::kModify)->m_hWnd);
        ui::ClickDlgItem(list, FL::kModify);
      }
      ui::ClickDlgItem(list, FL::kOk);
    });
    ui::ClickDlgItem(*d, families::IDC_NV_APROM_FILE);
    editAfter = d->GetDlgItem(families::IDC_NV_APROM_OFFSET)->IsWindowEnabled();
    base = Text(*d, families::IDC_NV_APROM_BASE);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_TRUE(editBefore);
  EXPECT_FALSE(editAfter);
  EXPECT_EQ(base, "00000000");
  ASSERT_EQ(d->FileList(families::kNvAprom).rows.size(), 2u);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(first.size())), first);
  EXPECT_EQ(chip->Peek(0x1800, static_cast<uint32_t>(second.size())), second);
  EXPECT_EQ(chip->Peek(0x1000, 0x800), std::vector<uint8_t>(0x800, 0x5A));
}

// An offline image of a bank in Multi-File Mode records as the bank's sum the
// byte sum of the list's first file (the first listed, which lies above the
// second), not that of the merged image; the adapter then programs both files
// into the chip alone. The Ozlenar window builds its image the same way.
TEST_F(NovrixWindow, AnOfflineImageRecordsTheFirstListedFilesSumForAListBank) {
  struct Window {
    const char* chip;
    uint32_t series;
    const char* algorithm;
  };
  const Window windows[] = {{"Novrix", flows::kSeriesNovrix, "FlashAlgorithm_Novrix.a"},
                            {"Ozlenar", flows::kSeriesOzlenar, "FlashAlgorithm_Ozlenar.a"}};
  const fs::path bin(QUILLON_BINARY_DIR);
  for (const Window& w : windows) {
    SCOPED_TRACE(w.chip);
    if (!fs::exists(bin / w.algorithm)) GTEST_SKIP() << "target images not built";
    UseChip(w.chip);
    config.ozlenar_algorithm_s = (bin / "FlashAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_rnd_s = (bin / "RandAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_ns = (bin / "FlashAlgorithm_Ozlenar_NS.a").string();
    config.ozlenar_algorithm_rnd_ns = (bin / "RandAlgorithm_Ozlenar_NS.a").string();
    config.TavrelM33_program_option_offline_mode = true;
    config.TavrelM33_program_option_use_offline_mode_password = false;
    config.TavrelM33_program_aprom = true;
    const auto* aprom = chip->Profile().FindRegion("APROM");
    ASSERT_TRUE(aprom);
    const std::vector<uint8_t> upper = RandomBytes(0x220, 21), lower = RandomBytes(0x300, 22);
    auto sum16 = [](const std::vector<uint8_t>& v) {
      uint32_t sum = 0;
      for (uint8_t b : v) sum += b;
      return static_cast<uint16_t>(sum);
    };
    std::vector<uint8_t> merged(0x1A20, 0xFF);
    std::copy(lower.begin(), lower.end(), merged.begin());
    std::copy(upper.begin(), upper.end(), merged.begin() + 0x1800);
    ASSERT_NE(sum16(upper), sum16(merged));
    ASSERT_NE(sum16(upper), sum16(lower));

    std::unique_ptr<families::CTzBankWindow> d;
    if (w.series == flows::kSeriesOzlenar)
      d = std::make_unique<CDialog_Ozlenar>(&config, nullptr, w.series, w.series);
    else
      d = std::make_unique<CDialog_Novrix>(&config, nullptr, w.series, w.series);
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    bool built = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(*d));
      SetCheck(*d, families::IDC_NV_MULTI_APROM, true);
      using FL = CFileListDialog;
      host.OnNextModal([&](CDialog& list) {
        const std::pair<fs::path, const char*> files[] = {{WriteBytes("upper.bin", upper), "1800"},
                                                          {WriteBytes("lower.bin", lower), nullptr}};
        for (const auto& [file, offset] : files) {
          host.AnswerFileDialog(file.string());
          ui::ClickDlgItem(list, FL::kAddFile);
          if (!offset) continue;
          ::SetFocus(list.GetDlgItem(FL::kOffset)->m_hWnd);
          list.SetDlgItemText(FL::kOffset, offset);
          ::SetFocus(list.GetDlgItem(FL::kModify)->m_hWnd);
          ui::ClickDlgItem(list, FL::kModify);
        }
        ui::ClickDlgItem(list, FL::kOk);
      });
      ui::ClickDlgItem(*d, families::IDC_NV_APROM_FILE);
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      built = PumpUntil([&] {
        const auto& boxes = host.MessageBoxes();
        return PostsHandled() && !boxes.empty() && boxes.back().text == "Programming offline flash, OK!" &&
               d->IsState(kStateConnected);
      });
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_TRUE(built) << (host.MessageBoxes().empty() ? "" : host.MessageBoxes().back().text);
    ASSERT_EQ(d->FileList(families::kNvAprom).rows.size(), 2u);

    const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
    auto word = [&](uint32_t at) {
      return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 |
             uint32_t(info[at + 3]) << 24;
    };
    EXPECT_EQ(word(0x010) & 0xFFFFu, sum16(upper));
    EXPECT_EQ(word(0x178), static_cast<uint32_t>(merged.size()));  // the merged image's length
    uint32_t checksum = 0;
    for (uint32_t at = 4; at < 576; at += 4) checksum += word(at);
    EXPECT_EQ(word(0), checksum);

    // The window wrote the adapter only; the adapter programs the chip alone.
    ASSERT_EQ(chip->Peek(aprom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    const auto run = adapter->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(lower.size())), lower);
    EXPECT_EQ(chip->Peek(aprom->base + 0x1800, static_cast<uint32_t>(upper.size())), upper);
  }
}

// A binary APROM image of an offline image lands at the APROM offset typed
// into the window: the region's start word names base + offset, and the
// adapter programs the data there, the pages below it left as they were.
TEST_F(NovrixWindow, AnOfflineImagePlacesABinaryApromAtItsOffset) {
  struct Window {
    const char* chip;
    uint32_t series;
    const char* algorithm;
  };
  const Window windows[] = {{"Novrix", flows::kSeriesNovrix, "FlashAlgorithm_Novrix.a"},
                            {"Ozlenar", flows::kSeriesOzlenar, "FlashAlgorithm_Ozlenar.a"}};
  const fs::path bin(QUILLON_BINARY_DIR);
  for (const Window& w : windows) {
    SCOPED_TRACE(w.chip);
    if (!fs::exists(bin / w.algorithm)) GTEST_SKIP() << "target images not built";
    UseChip(w.chip);
    config.ozlenar_algorithm_s = (bin / "FlashAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_rnd_s = (bin / "RandAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_ns = (bin / "FlashAlgorithm_Ozlenar_NS.a").string();
    config.ozlenar_algorithm_rnd_ns = (bin / "RandAlgorithm_Ozlenar_NS.a").string();
    config.TavrelM33_program_option_offline_mode = true;
    config.TavrelM33_program_option_use_offline_mode_password = false;
    config.TavrelM33_program_aprom = true;
    const auto* aprom = chip->Profile().FindRegion("APROM");
    ASSERT_TRUE(aprom);
    const std::vector<uint8_t> app = RandomBytes(0x5C4, 31);
    ASSERT_TRUE(chip->Load(aprom->base, std::vector<uint8_t>(0x400, 0x5A)));
    std::unique_ptr<families::CTzBankWindow> d;
    if (w.series == flows::kSeriesOzlenar)
      d = std::make_unique<CDialog_Ozlenar>(&config, nullptr, w.series, w.series);
    else
      d = std::make_unique<CDialog_Novrix>(&config, nullptr, w.series, w.series);
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    bool built = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(*d));
      host.AnswerFileDialog(WriteBytes("app.bin", app).string());
      ui::ClickDlgItem(*d, families::IDC_NV_APROM_FILE);
      d->SetDlgItemText(families::IDC_NV_APROM_OFFSET, "2000");
      d->OnOffsetEdited();
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      built = PumpUntil([&] {
        const auto& boxes = host.MessageBoxes();
        return PostsHandled() && !boxes.empty() && boxes.back().text == "Programming offline flash, OK!" &&
               d->IsState(kStateConnected);
      });
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_TRUE(built) << (host.MessageBoxes().empty() ? "" : host.MessageBoxes().back().text);
    const std::vector<uint8_t> info = adapter->OfflineFlash(0, flows::kOfflineInfoSize);
    EXPECT_EQ(flows::InfoWord(info.data(), 90 * 4), aprom->base + 0x2000u);
    const auto run = adapter->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip->Peek(aprom->base + 0x2000, static_cast<uint32_t>(app.size())), app);
    EXPECT_EQ(chip->Peek(aprom->base, 0x400), std::vector<uint8_t>(0x400, 0x5A));
  }
}

// Without secure debug access the options start with no mass erase and with
// the reset after programming, whatever the settings say; with it they show
// the settings.
TEST_F(NovrixWindow, WithoutSecureDebugTheOptionsForceNoMassEraseAndTheReset) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  for (bool secureDebug : {false, true}) {
    SCOPED_TRACE(secureDebug);
    ASSERT_TRUE(UseChip("Novrix", [&](sim::ChipProfile& p) { p.secureDebug = secureDebug; }));
    config.TavrelM33_program_option_erase_all = true;
    config.TavrelM33_program_option_reset_after_program = false;
    auto d = NewWindow();
    bool wholeChip = !secureDebug, reset = secureDebug;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(*d));
      host.OnNextModal([&](CDialog& o) {
        wholeChip = o.IsDlgButtonChecked(settings::ProgramOptionModel::kEraseWholeChip) == BST_CHECKED;
        reset = o.IsDlgButtonChecked(settings::ProgramOptionModel::kReset) == BST_CHECKED;
        ui::ClickDlgItem(o, IDCANCEL);
      });
      ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(wholeChip, secureDebug);
    EXPECT_EQ(reset, !secureDebug);
  }
}

// The window shows all eleven CONFIG words, starting from the newest history
// row; the box shows each set in three lines. A line of a stored row gives the
// whole row without changing the history; a line of the chip's words makes
// them the newest row, and a history longer than two rows keeps its length. A
// Start with Chip Setting writes the eleven texts into the chip.
TEST_F(NovrixWindow, ElevenConfigTextsAndTheirHistoryRows) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_chip_setting = true;
  std::deque<std::array<uint32_t, 11>> stored;
  for (uint32_t r = 0; r < 5; ++r) {
    std::array<uint32_t, 11> row;
    for (uint32_t i = 0; i < row.size(); ++i) row[i] = 0xFFFFFFFFu - (i << 4) - (r << 12);
    stored.push_back(row);
  }
  config.TavrelM33_config_history = stored;
  auto d = NewWindow();
  std::array<std::string, 11> atStart, afterChip, afterStored;
  std::array<uint32_t, 11> chipWords;
  std::vector<std::string> rows;
  std::deque<std::array<uint32_t, 11>> historyAfterChip, historyAfterStored;
  int selected = -1, selectedAfterStored = -1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    atStart = ConfigTexts(*d);
    ASSERT_TRUE(ConnectUntilStart(*d));
    d->Lock();
    for (size_t i = 0; i < chipWords.size(); ++i) chipWords[i] = d->m_layout.configArea[i];
    d->Unlock();
    rows = BoxRows(*d);
    selected = BoxSelection(*d);
    d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->EnableWindow(TRUE);
    // The second line of the chip's words.
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 3));
    afterChip = ConfigTexts(*d);
    historyAfterChip = config.TavrelM33_config_history;
    // The last line of the second history row: the first stored row now.
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 15));
    afterStored = ConfigTexts(*d);
    historyAfterStored = config.TavrelM33_config_history;
    selectedAfterStored = BoxSelection(*d);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(atStart, Texts(stored[0]));
  // "- Select -", the chip's set, the adapter's, the history's five sets.
  ASSERT_EQ(rows.size(), 4u + 3u * 7u);
  EXPECT_EQ(rows[1], "< On-board Config >");
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.begin() + 5), Lines(chipWords));
  EXPECT_EQ(rows[5], "< Offline Config >");
  EXPECT_EQ(rows[9], "< Update History >");
  for (size_t r = 0; r < stored.size(); ++r)
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 10 + 3 * r, rows.begin() + 13 + 3 * r), Lines(stored[r])) << r;
  EXPECT_EQ(selected, 9);
  EXPECT_EQ(afterChip, Texts(chipWords));
  ASSERT_EQ(historyAfterChip.size(), 5u);
  EXPECT_EQ(historyAfterChip.front(), chipWords);
  EXPECT_EQ(historyAfterChip[1], stored[0]);
  EXPECT_EQ(historyAfterChip.back(), stored[3]);
  EXPECT_EQ(afterStored, Texts(stored[0]));
  EXPECT_EQ(historyAfterStored, historyAfterChip);
  EXPECT_EQ(selectedAfterStored, 9);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  std::vector<uint8_t> expected;
  for (uint32_t w : stored[0]) {
    const std::vector<uint8_t> b = Le({w});
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(ChipConfig(), expected);
}

// A Start with Chip Setting that locks the debug port (the secure side's lock,
// which holds from the next reset): after its message the window is
// disconnected, and the next connect meets a chip whose secure side refuses the
// debugger: it offers the whole-chip erase (cancelled here, which disconnects).
TEST_F(NovrixWindow, ARunThatLocksTheDebugPortLeavesTheWindowDisconnected) {
  if (!HaveNovrixImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_dpms_lock = true;
  auto d = NewWindow();
  bool disconnected = false, offered = false;
  std::string caption;
  uint32_t secureState = 0;
  size_t afterRun = 0;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    disconnected = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d->IsState(kStateDisconnected) &&
             Text(*d, IDC_CONNECT) == "Connect";
    });
    caption = Text(*d, IDC_CONNECT);
    secureState = chip->MmioRead(flows::kNovrixDebugLock + DPM_REG_SSTATE, 4);
    afterRun = host.MessageBoxes().size();
    // "Cancel" to the erase offer: disconnect.
    host.AnswerMessageBox(IDCANCEL);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    offered = PumpUntil(
        [&] { return PostsHandled() && host.MessageBoxes().size() > afterRun && d->IsState(kStateDisconnected); });
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(disconnected) << caption;
  ASSERT_GE(afterRun, 1u);
  EXPECT_EQ(host.MessageBoxes()[afterRun - 1].text, "Programming flash, OK!");
  EXPECT_NE(secureState & sim::kDpmStateLocked, 0u);
  ASSERT_TRUE(offered);
  EXPECT_NE(host.MessageBoxes()[afterRun].text.find("to try to erase the whole chip"), std::string::npos)
      << host.MessageBoxes()[afterRun].text;
}

// Resting on "Erase Whole Target Chip" in the menu shows the help tip below
// and right of the pointer, naming what the mass erase keeps; another item or
// the menu closing hides it, and the item greyed shows none.
TEST_F(NovrixWindow, TheWholeChipEraseItemHasItsHelpTip) {
  auto d = NewWindow();
  using Tip = ui::HeadlessHost::TipRecord;
  std::vector<Tip> onErase, afterOther, afterClose, whenGreyed;
  POINT cursor{};
  host.OnNextModal([&](CDialog&) {
    CMenu* menu = d->GetMenu();
    ASSERT_NE(menu, nullptr);
    ::GetCursorPos(&cursor);
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | MF_ENABLED);
    ui::HighlightMenuItem(d->m_hWnd, ID_OPERATION_ERASE_CHIP);
    onErase = host.Tips();
    ui::HighlightMenuItem(d->m_hWnd, ID_TOOL_SIGNED_IMAGE);
    afterOther = host.Tips();
    ui::HighlightMenuItem(d->m_hWnd, ID_OPERATION_ERASE_CHIP);
    ui::CloseMenu(d->m_hWnd);
    afterClose = host.Tips();
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | MF_GRAYED);
    ui::HighlightMenuItem(d->m_hWnd, ID_OPERATION_ERASE_CHIP);
    whenGreyed = host.Tips();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(onErase.size(), 1u);
  EXPECT_EQ(onErase[0].text,
            "This option will perform mass erase. Data Flash can only be erased via page erase, so it will not be "
            "erased.");
  EXPECT_EQ(onErase[0].at.x, cursor.x + 15);
  EXPECT_EQ(onErase[0].at.y, cursor.y + 45);
  EXPECT_FALSE(onErase[0].hidden);
  ASSERT_EQ(afterOther.size(), 1u);
  EXPECT_TRUE(afterOther[0].hidden);
  ASSERT_EQ(afterClose.size(), 2u);
  EXPECT_TRUE(afterClose[1].hidden);
  EXPECT_EQ(whenGreyed.size(), 2u);
}

}  // namespace
}  // namespace quillon::test
