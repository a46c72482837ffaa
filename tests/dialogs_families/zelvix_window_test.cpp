// The Zelvix window on a simulated adapter with its series' chip: a Start
// programs the APROM and the data-flash files the window chose, read from the
// simulated chip; the data flash outside the file stays erased.
#include <algorithm>

#include "dialogs/base/project_io.hpp"
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/zelvix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct ZelvixProbe : CDialog_Zelvix {
  using CDialog_Zelvix::CDialog_Zelvix;
  // Names the SPI flash row's file as a project or a drop would (the row's
  // load button goes with the SPIM window, which no part of the family has).
  void NameSpiFile(const fs::path& file) {
    Lock();
    m_files[families::kZxSpi].name = CString(file.string());
    m_files[families::kZxSpi].path = MFilePath(file.string(), "");
    Unlock();
  }
  using CFlowFamilyDialog::m_layout;
};

// A window of the M55 kit on its series.
template <class Window, uint32_t kSeries>
std::unique_ptr<families::CTzM55Window> OpenTzM55(CAppConfig_All* settings) {
  return std::make_unique<Window>(settings, nullptr, kSeries, kSeries);
}

class ZelvixWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseTzM55Chip("Zelvix", {&CAppConfig_All::zelvix_algorithm_s, &CAppConfig_All::zelvix_algorithm_rnd_s,
                            &CAppConfig_All::zelvix_algorithm_ns, &CAppConfig_All::zelvix_algorithm_rnd_ns});
  }
  bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Zelvix.a"); }
};

TEST_F(ZelvixWindow, StartProgramsApromAndDataFlashFiles) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> app = Bytes(0x1234, 60), data = Bytes(0x1A00, 61);
  config.TavrelM55_file_aprom = WriteBytes("app.bin", app).string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_file_nvm = WriteBytes("data.bin", data).string();
  config.TavrelM55_program_nvm = true;

  auto d = std::make_unique<CDialog_Zelvix>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    // The data flash's row shows its file before any chip is connected.
    CString shown;
    d->GetDlgItemText(families::IDC_ZX_DATA_PATH, shown);
    EXPECT_NE(shown.str().find("data.bin"), std::string::npos) << shown.str();
    ASSERT_TRUE(ConnectUntilStart(*d)) << WorkerStateName(d->GetState()) << " "
                                       << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_TRUE(d->GetDlgItem(families::IDC_ZX_CHECK_DATA)->IsWindowEnabled());
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x100000, static_cast<uint32_t>(app.size())), app);
  EXPECT_EQ(chip->Peek(0x0F400000u, static_cast<uint32_t>(data.size())), data);
  const std::vector<uint8_t> rest = chip->Peek(0x0F400000u + 0x1A00, 0x4000 - 0x1A00);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0xFF; }));
}

// Resting on "Erase Whole Target Chip" shows the tip that the mass erase
// leaves the data flash; another item or the menu closing hides it.
TEST_F(ZelvixWindow, TheWholeChipEraseItemTellsTheDataFlashStays) {
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  using Tip = ui::HeadlessHost::TipRecord;
  std::vector<Tip> onErase, afterOther, afterClose;
  host.OnNextModal([&](CDialog&) {
    CMenu* menu = d.GetMenu();
    ASSERT_NE(menu, nullptr);
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | MF_ENABLED);
    ui::HighlightMenuItem(d.m_hWnd, ID_OPERATION_ERASE_CHIP);
    onErase = host.Tips();
    ui::HighlightMenuItem(d.m_hWnd, ID_TOOL_SIGNED_IMAGE);
    afterOther = host.Tips();
    ui::HighlightMenuItem(d.m_hWnd, ID_OPERATION_ERASE_CHIP);
    ui::CloseMenu(d.m_hWnd);
    afterClose = host.Tips();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(onErase.size(), 1u);
  EXPECT_EQ(onErase[0].text,
            "This option will perform mass erase. Data Flash can only be erased via page erase, so it will not be "
            "erased.");
  EXPECT_FALSE(onErase[0].hidden);
  ASSERT_FALSE(afterOther.empty());
  EXPECT_TRUE(afterOther.back().hidden);
  ASSERT_FALSE(afterClose.empty());
  EXPECT_TRUE(afterClose.back().hidden);
}

// The export writes the data flash's file as "<DATA>" and where its HEX image
// starts as word 5 of "<HEX_ADDR>".
TEST_F(ZelvixWindow, TheExportCarriesTheDataFlashAndItsStart) {
  const std::vector<uint8_t> data = Bytes(0x80, 70);
  const fs::path hex = home_ / "df.hex", project = home_ / "zx.icp";
  std::ofstream(hex) << IntelHex(0x0F400100u, data);
  config.TavrelM55_file_nvm = hex.string();
  config.TavrelM55_program_nvm = true;
  config.TavrelM55_program_option_write = true;
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  ExportThroughWindow(d, project);
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(ProjectEntry(project, "<DATA>"), data);
  std::vector<uint8_t> starts(36, 0);
  for (int i = 0; i < 4; ++i) starts[20 + i] = static_cast<uint8_t>(0x0F400100u >> (8 * i));
  EXPECT_EQ(ProjectEntry(project, "<HEX_ADDR>"), starts);
}

// "Multi-File Mode" of APROM bank 0 in the M55 windows: the list places its
// files at the design's step (a typed 0x1004 becomes 0x1000 on a Zelvix
// window, whose offsets go by double words; it stays on a Yoxmer window); a
// project export carries the list as its merged image from the bank's base,
// with the bank's offset setting 0, and the window's own setting kept.
TEST_F(ZelvixWindow, AListGoesIntoAProjectMergedFromTheBanksBase) {
  struct Case {
    const char* series;
    std::array<ConfigText CAppConfig_All::*, 4> images;
    std::unique_ptr<families::CTzM55Window> (*open)(CAppConfig_All*);
    int fileButton;
    std::pair<size_t, size_t> sizes;  // of the list's two files
    uint32_t bankOffset, placed;
  };
  const Case cases[] = {
      {"Zelvix",
       {&CAppConfig_All::zelvix_algorithm_s, &CAppConfig_All::zelvix_algorithm_rnd_s,
        &CAppConfig_All::zelvix_algorithm_ns, &CAppConfig_All::zelvix_algorithm_rnd_ns},
       &OpenTzM55<CDialog_Zelvix, flows::kSeriesZelvix>,
       families::IDC_ZX_APROM_FILE,
       {0x300, 0x220},
       0x2000,
       0x1000},
      {"Yoxmer",
       {&CAppConfig_All::yoxmer_algorithm_s, &CAppConfig_All::yoxmer_algorithm_rnd_s,
        &CAppConfig_All::yoxmer_algorithm_ns, &CAppConfig_All::yoxmer_algorithm_rnd_ns},
       &OpenTzM55<CDialog_Yoxmer, flows::kSeriesYoxmer>,
       families::IDC_YX_APROM_FILE,
       {0x104, 0x80},
       0x4000,
       0x1004},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.series);
    UseTzM55Chip(k.series, k.images);
    const std::vector<uint8_t> first = Bytes(k.sizes.first, 71), second = Bytes(k.sizes.second, 72);
    const std::string firstFile = WriteBytes("one.bin", first).string(),
                      secondFile = WriteBytes("two.bin", second).string();
    const fs::path project = home_ / (std::string(k.series) + "-list.icp");
    config.TavrelM55_program_aprom = true;
    config.TavrelM55_aprom_offset = k.bankOffset;
    const std::unique_ptr<families::CTzM55Window> d = k.open(&config);
    host.OnNextModal([&](CDialog&) {
      ASSERT_NE(d->GetDlgItem(families::IDC_TZM55_MULTI_APROM), nullptr);
      ASSERT_NE(d->GetDlgItem(families::IDC_TZM55_MULTI_APROMNS), nullptr);
      // The window takes files once its worker has settled.
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->GetDlgItem(k.fileButton)->IsWindowEnabled() &&
               d->GetDlgItem(families::IDC_TZM55_MULTI_APROM)->IsWindowEnabled();
      }));
      ui::ClickDlgItem(*d, families::IDC_TZM55_MULTI_APROM);
      host.OnNextModal([&](CDialog& list) { FillFileList(list, {{firstFile, ""}, {secondFile, "1004"}}); });
      ui::ClickDlgItem(*d, k.fileButton);
      ExportProjectTo(*d, project);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    const auto& rows = d->FileList(families::kTzM55Aprom).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].offset, k.placed);
    std::vector<uint8_t> merged(k.placed + second.size(), 0xFF);
    std::copy(first.begin(), first.end(), merged.begin());
    std::copy(second.begin(), second.end(), merged.begin() + k.placed);
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(ProjectEntry(project, "<APROM>"), merged);
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
    EXPECT_EQ(saved.TavrelM55_aprom_offset, 0u);
    EXPECT_EQ(config.TavrelM55_aprom_offset, k.bankOffset);
  }
}

// A bank-1 list takes files up to the largest bank's size, as bank 0's does.
TEST_F(ZelvixWindow, ABankOneListTakesFilesUpToTheLargestBanksSize) {
  const std::vector<uint8_t> big = Bytes(0x180000, 73);
  const std::string bigFile = WriteBytes("big.bin", big).string();
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.GetDlgItem(families::IDC_ZX_APROM_FILE)->IsWindowEnabled() &&
             d.GetDlgItem(families::IDC_TZM55_MULTI_APROM)->IsWindowEnabled();
    }));
    ui::ClickDlgItem(d, families::IDC_ZX_APROM_BANK1);
    ui::ClickDlgItem(d, families::IDC_TZM55_MULTI_APROM);
    host.OnNextModal([&](CDialog& list) { FillFileList(list, {{bigFile, ""}}); });
    ui::ClickDlgItem(d, families::IDC_ZX_APROM_FILE);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.FileList(families::kTzM55Aprom1).Image(), big);
}

// Offline mode lets the banks' offsets be typed before a chip is known: each
// is kept for the bank its row shows, in whole pages below the largest image
// the bank takes, 0 at or past it.
TEST_F(ZelvixWindow, OfflineModeTakesTypedBankOffsets) {
  config.TavrelM55_program_option_offline_mode = true;
  config.TavrelM55_apromns_offset = 0;
  config.TavrelM55_apromns_bank1_offset = 0x4000;
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  struct Typed {
    int edit;
    const char* typed;
    const char* shown;
  };
  const Typed cases[] = {{families::IDC_TZM55_APROMNS_OFFSET, "2345", "2000"},
                         {families::IDC_TZM55_APROMNS_OFFSET, "FFFFFFFF", "0"},
                         {families::IDC_TZM55_APROM_OFFSET, "0x8000", "0"},
                         {families::IDC_TZM55_APROM_OFFSET, "A000", "A000"}};
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    CString shown;
    for (const Typed& c : cases) {
      SCOPED_TRACE(c.typed);
      ASSERT_TRUE(d.GetDlgItem(c.edit)->IsWindowEnabled());
      d.SetDlgItemText(c.edit, c.typed);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(c.edit, EN_KILLFOCUS), 0);
      d.GetDlgItemText(c.edit, shown);
      EXPECT_EQ(shown.str(), c.shown);
    }
    // Bank 1 of APROM_NS keeps its own.
    ui::ClickDlgItem(d, families::IDC_TZM55_APROMNS_BANK1);
    d.GetDlgItemText(families::IDC_TZM55_APROMNS_OFFSET, shown);
    EXPECT_EQ(shown.str(), "4000");
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(config.TavrelM55_aprom_offset, 0xA000u);
  EXPECT_EQ(config.TavrelM55_apromns_offset, 0u);
  EXPECT_EQ(config.TavrelM55_apromns_bank1_offset, 0x4000u);
}

// The data flash alone is a selection; a missing file is named by its row
// (each bank of APROM by the region's text), the rows in the window's order.
TEST_F(ZelvixWindow, StartChecksNameTheDataFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  using Choice = bool CAppConfig_All::*;
  struct Case {
    const char* name;
    std::vector<Choice> chosen;
    std::string told;
  } const cases[] = {
      {"data flash alone", {&CAppConfig_All::TavrelM55_program_nvm}, "Can not load Data Flash file for programming!"},
      {"LDROM first",
       {&CAppConfig_All::TavrelM55_program_ldrom, &CAppConfig_All::TavrelM55_program_nvm},
       "Can not load LDROM file for programming!"},
      {"APROM", {&CAppConfig_All::TavrelM55_program_aprom}, "Can not load APROM file for programming!"},
      {"APROM bank 1",
       {&CAppConfig_All::TavrelM55_program_aprom_bank1, &CAppConfig_All::TavrelM55_program_ldrom},
       "Can not load APROM file for programming!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (Choice c : {&CAppConfig_All::TavrelM55_program_aprom, &CAppConfig_All::TavrelM55_program_aprom_bank1,
                     &CAppConfig_All::TavrelM55_program_apromns, &CAppConfig_All::TavrelM55_program_apromns_bank1,
                     &CAppConfig_All::TavrelM55_program_ldrom, &CAppConfig_All::TavrelM55_program_nvm})
      config.*c = std::find(k.chosen.begin(), k.chosen.end(), c) != k.chosen.end();
    config.TavrelM55_file_aprom = (home_ / "missing-ap.bin").string();
    config.TavrelM55_file_aprom_bank1 = (home_ / "missing-ap1.bin").string();
    config.TavrelM55_file_apromns = (home_ / "missing-ns.bin").string();
    config.TavrelM55_file_apromns_bank1 = (home_ / "missing-ns1.bin").string();
    config.TavrelM55_file_ldrom = (home_ / "missing-ld.bin").string();
    config.TavrelM55_file_nvm = (home_ / "missing-df.bin").string();
    CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
    d.m_bBatchQuestionSuppressed = 1;
    host.ClearRecords();
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      host.ClearRecords();
      EXPECT_TRUE(StartUntilBox(d));
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const auto boxes = BoxTexts();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().substr(0, boxes.front().find('\n')), k.told);
  }
}

// The serial number's place is checked only for a run that programs: an
// erase alone with the serial number on erases, whatever its address says.
TEST_F(ZelvixWindow, AnEraseAloneDoesNotCheckTheSerialNumbersPlace) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string outside = "The SN address exceeds the limitation of APROM or LDROM size.";
  struct Case {
    bool program;
    std::string told;
    bool erased;
  } const cases[] = {{false, "Programming flash, OK!", true}, {true, outside, false}};
  const std::vector<uint8_t> held = Bytes(0x400, 66);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program ? "program" : "erase alone");
    ASSERT_TRUE(chip->Load(0x100000u, held));
    config.TavrelM55_program_aprom = true;
    config.TavrelM55_file_aprom = WriteBytes("app.bin", Bytes(0x400, 67)).string();
    config.TavrelM55_program_option_erase = true;
    config.TavrelM55_program_option_write = k.program;
    config.TavrelM55_program_option_verify = false;
    config.TavrelM55_program_option_sn_write = true;
    config.TavrelM55_program_option_sn_address = 0x0FF00000u;
    CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      host.ClearRecords();
      EXPECT_TRUE(StartUntilReady(d));
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const auto boxes = BoxTexts();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), k.told);
    const std::vector<uint8_t> now = chip->Peek(0x100000u, 0x400);
    if (k.erased) {
      EXPECT_TRUE(std::all_of(now.begin(), now.end(), [](uint8_t b) { return b == 0xFF; }));
    } else {
      EXPECT_EQ(now, held);
    }
  }
}

// The design's own Start checks hold in the Zelvix window too: a key store
// that names nothing to write is refused before the chip is touched.
TEST_F(ZelvixWindow, StartRefusesAKeyStoreThatNamesNothing) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old = Bytes(0x400, 64);
  ASSERT_TRUE(chip->Load(0x100000u, old));
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_file_aprom = WriteBytes("app.bin", Bytes(0x400, 65)).string();
  config.TavrelM55_program_ks = true;
  config.TavrelM55_ks_otpkey_operation = 0;
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    host.ClearRecords();
    EXPECT_TRUE(StartUntilBox(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No Operation Selected for ROTPK and Key Store OTP Key!"});
  EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(old.size())), old);
}

// "Setting" on a connected window opens the chip setting of the Zelvix part:
// its own CONFIG page, the page of the protection words after CONFIG, and no
// data-region boundary for the execute-only regions, which a confirmed dialog
// leaves unset.
TEST_F(ZelvixWindow, ChipSettingOffersTheProtectionWordsButNoDataBoundary) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM55_xom3_drboundary = 0x00180000u;
  config.TavrelM33_ldproen = 0xFFFFFFFEu;
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  int series = 0;
  unsigned pages = 0, protection = 0, boundaryOffered = 0;
  bool protectionPage = false, opened = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    EXPECT_TRUE(d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled());
    host.OnNextModal([&](CDialog& o) {
      auto* s = dynamic_cast<settings::CDialogChipSetting_Yoxmer*>(&o);
      opened = s != nullptr;
      if (s) {
        series = s->m_nSeriesId;
        pages = s->m_uTabMask;
        protection = s->m_uConfig[16];
        protectionPage = s->Page(3) != nullptr;
        boundaryOffered = s->m_uNpuBoundary;
      }
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(opened);
  EXPECT_EQ(series, static_cast<int>(flows::kSeriesZelvix));
  EXPECT_EQ(pages, 0x7Fu);
  EXPECT_TRUE(protectionPage);
  EXPECT_EQ(protection, 0xFFFFFFFEu);
  EXPECT_EQ(boundaryOffered, 0xFFFFFFFFu);
  EXPECT_EQ(config.TavrelM55_xom3_drboundary, 0xFFFFFFFFu);
}

// The OTP and SPIM rows: the family's parts have no SPIM window, so the SPIM
// row is never offered and its "Settings" link does nothing; an OTP file is
// taken without a tab of its own, and a Start writes it into the chip's OTP
// area.
TEST_F(ZelvixWindow, OtpRowWritesTheChipAndTheSpimRowIsNeverOffered) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> otp = Bytes(0x45, 62);
  const fs::path otpFile = WriteBytes("zx.otp", otp);
  config.TavrelM55_program_aprom = false;
  config.TavrelM55_program_otp = true;
  auto d = std::make_unique<CDialog_Zelvix>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  int tabBefore = -1, tabAfter = -2;
  host.OnNextModal([&](CDialog&) {
    EXPECT_FALSE(d->GetDlgItem(families::IDC_ZX_SPIM_FILE)->IsWindowEnabled());
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_FALSE(d->GetDlgItem(families::IDC_ZX_SPIM_FILE)->IsWindowEnabled());
    EXPECT_FALSE(d->GetDlgItem(families::IDC_ZX_CHECK_SPIM)->IsWindowEnabled());
    EXPECT_TRUE(d->GetDlgItem(families::IDC_ZX_CHECK_OTP)->IsWindowEnabled());
    // "Settings" opens nothing and changes nothing.
    host.ClearRecords();
    ui::ClickDlgItem(*d, families::IDC_ZX_SPIM_SETTINGS);
    EXPECT_TRUE(host.FileDialogs().empty());
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_TRUE(d->IsState(kStateConnected));
    // The OTP file leaves the tab the user looks at.
    tabBefore = d->Views().Selected();
    host.AnswerFileDialog(otpFile.string());
    ui::ClickDlgItem(*d, families::IDC_ZX_OTP_FILE);
    tabAfter = d->Views().Selected();
    CString shown;
    d->GetDlgItemText(families::IDC_ZX_OTP_PATH, shown);
    EXPECT_EQ(shown.str(), otpFile.string());
    if (d->IsDlgButtonChecked(families::IDC_ZX_CHECK_OTP) != BST_CHECKED)
      ui::ClickDlgItem(*d, families::IDC_ZX_CHECK_OTP);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(tabAfter, tabBefore);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(flows::kTzM55Otp, static_cast<uint32_t>(otp.size())), otp);
}

// The SPIM row is the Yoxmer window's: its radios switch it between the SPIM
// device and the board's SPI flash (the button's caption, start and size
// follow); a binary SPIM image goes to 0x80000000 before a part is known and
// nowhere on a part of the family (none has the SPIM window), a binary SPI
// image to the flash's start. A project cannot carry the SPI flash.
TEST_F(ZelvixWindow, TheSpimRowSwitchesToTheSpiFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path project = home_ / "zx-spi.icp";
  auto d = std::make_unique<CDialog_Zelvix>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  auto text = [&](int id) {
    CString t;
    d->GetDlgItemText(id, t);
    return t.str();
  };
  std::vector<std::string> seen;
  bool spiBoxOffered = false;
  host.OnNextModal([&](CDialog&) {
    seen.push_back(text(families::IDC_ZX_SPIM_FILE) + " " + text(families::IDC_TZM55_EXTERNAL_START));
    ui::ClickDlgItem(*d, families::IDC_ZX_SPI_MODE);
    seen.push_back(text(families::IDC_ZX_SPIM_FILE) + " " + text(families::IDC_TZM55_EXTERNAL_START));
    ui::ClickDlgItem(*d, families::IDC_ZX_SPIM_MODE);
    ASSERT_TRUE(ConnectUntilStart(*d));
    seen.push_back(text(families::IDC_ZX_SPIM_FILE) + " " + text(families::IDC_TZM55_EXTERNAL_START));
    spiBoxOffered = d->GetDlgItem(families::IDC_ZX_CHECK_SPI)->IsWindowEnabled();
    d->CheckDlgButton(families::IDC_ZX_CHECK_SPI, BST_CHECKED);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    const size_t before = host.MessageBoxes().size();
    d->ExportProject();
    if (host.MessageBoxes().size() > before) seen.push_back(host.MessageBoxes().back().text);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(seen, (std::vector<std::string>{"SPIM 80000000", "SPI Flash 0", "SPIM FFFFFFFF",
                                            "The options of SPI Flash cannot be export!"}));
  // The board's SPI flash is the secure side's, as on the Yoxmer window.
  EXPECT_TRUE(spiBoxOffered);
  EXPECT_FALSE(fs::exists(project));
}

// The "SPI Flash" box on a Zelvix part: its connect asks the board for no SPI
// flash (the part has no SPIM window, and the SPI port goes with it), so a
// Start that ticks the box ends with "No SPI Flash Found!" before anything is
// touched, even on a board that carries a flash on the SPI pins: the flash
// and the chip's APROM keep what they held. Without a file the box is refused
// for that first.
TEST_F(ZelvixWindow, TheSpiFlashBoxFindsNoFlashAndTouchesNothing) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(UseChip("Zelvix", [](sim::ChipProfile& p) { p.secondFlashSize = 0x200000u; }));
  const std::vector<uint8_t> heldSpi = Bytes(0x2000, 70), heldAprom = Bytes(0x2000, 71);
  ASSERT_NE(chip->SecondExternalFlash(), nullptr);
  ASSERT_TRUE(chip->SecondExternalFlash()->Load(0, heldSpi));
  ASSERT_TRUE(chip->Load(0x100000u, heldAprom));
  config.TavrelM55_file_aprom = WriteBytes("app.bin", Bytes(0x1000, 72)).string();
  config.TavrelM55_program_aprom = true;
  const fs::path spiFile = WriteBytes("spi.bin", Bytes(0x1000, 73));

  struct Case {
    bool file;
    const char* told;
  };
  for (const Case& k :
       {Case{false, "Can not load SPI flash file for programming!"}, Case{true, "No SPI Flash Found!"}}) {
    SCOPED_TRACE(k.told);
    auto d = std::make_unique<ZelvixProbe>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    bool ended = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, families::IDC_ZX_SPI_MODE);
      if (k.file) d->NameSpiFile(spiFile);
      ASSERT_TRUE(ConnectUntilStart(*d));
      d->CheckDlgButton(families::IDC_ZX_CHECK_SPI, BST_CHECKED);
      const size_t before = host.MessageBoxes().size();
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      ended = PumpUntil(
          [&] { return PostsHandled() && host.MessageBoxes().size() > before && !d->IsState(kStateProgram); });
      ui::ClickDlgItem(*d, IDC_CONNECT);
      PumpUntil([&] { return d->IsState(kStateDisconnected); });
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_TRUE(ended);
    EXPECT_EQ(host.MessageBoxes().back().text, k.told);
    EXPECT_EQ(chip->SecondExternalFlash()->Read(0, static_cast<uint32_t>(heldSpi.size())), heldSpi);
    EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(heldAprom.size())), heldAprom);
  }
}

// The pages each design's chip setting offers: the protection words' page
// only for the parts with those words; debug protection alone without secure
// debug.
// The window offers the key store as the Yoxmer window does: with "ROTPK/OTP
// Key" and the key row's "Select" a Start writes the key file's two halves
// into the chip's first two key-store slots; "Key Store OTP Key" opens the
// OTP keys' dialog.
TEST_F(ZelvixWindow, TheKeyRowWritesTheKeyStoreAndOpensTheOtpKeys) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> key = Bytes(64, 81);
  config.TavrelM55_file_ks = WriteBytes("rotpk.bin", key).string();
  config.TavrelM55_program_ks = true;
  config.TavrelM55_ks_otpkey_operation = 1;
  config.TavrelM55_ks_otpkey_write_flag = 3;
  config.TavrelM55_program_chip_setting = false;
  config.TavrelM55_program_aprom = config.TavrelM55_program_nvm = false;

  auto d = std::make_unique<CDialog_Zelvix>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false, keysOpened = false;
  std::string shownKey;
  host.OnNextModal([&](CDialog&) {
    shownKey = Text(*d, families::IDC_TZM55_ROTPK_PATH);
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_TZM55_CHECK_KEY_STORE), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_TZM55_ROTPK_SELECT), BST_CHECKED);
    ASSERT_TRUE(ConnectUntilStart(*d));
    for (int id : {int{families::IDC_TZM55_CHECK_KEY_STORE}, int{families::IDC_TZM55_ROTPK_SELECT},
                   int{families::IDC_TZM55_KS_SELECT}, int{families::IDC_TZM55_KS_OTPKEY}})
      EXPECT_TRUE(d->GetDlgItem(id)->IsWindowEnabled()) << id;
    host.OnNextModal([&](CDialog& keys) {
      keysOpened = dynamic_cast<CDialogKeyStoreOTPKey*>(&keys) != nullptr;
      keys.EndDialog(IDCANCEL);
    });
    ui::ClickDlgItem(*d, families::IDC_TZM55_KS_OTPKEY);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(shownKey, config.TavrelM55_file_ks);
  EXPECT_TRUE(keysOpened);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto stored = chip->KeyStoreSlot(slot);
    ASSERT_TRUE(stored.has_value()) << slot;
    // Each half goes in with its bytes in reverse order.
    uint32_t first = 0;
    for (uint32_t b = 0; b < 4; ++b) first |= uint32_t(key[32 * slot + 31 - b]) << (8 * b);
    EXPECT_EQ(stored->key[0], first) << slot;
  }
}

TEST(TzM55ChipSetting, PagesByDesignAndDebugAccess) {
  struct Case {
    const char* name;
    const flows::TzM55Design& design;
    bool secure;
    unsigned pages;
  } const cases[] = {
      {"Zelvix secure", flows::ZelvixDesign(), true, 0x7Fu},
      {"Yoxmer secure", flows::YoxmerDesign(), true, 0x77u},
      {"Yoxmer non-secure", flows::YoxmerDesign(), false, 0x20u},
  };
  for (const Case& k : cases) EXPECT_EQ(families::ChipSettingPages(k.design, k.secure), k.pages) << k.name;
  EXPECT_EQ(flows::ZelvixDesign().chipSettingSeries, flows::kSeriesZelvix);
  EXPECT_EQ(flows::YoxmerDesign().chipSettingSeries, flows::kSeriesYoxmer);
}

// A whole-chip erase takes the chip's non-secure boundary word with the other
// CONFIG words: the map the window shows the run's regions on is the one a
// fresh connect finds.
TEST_F(ZelvixWindow, AfterAWholeChipEraseTheWindowsMapIsTheChips) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM55_program_aprom = false;
  config.TavrelM55_program_nvm = true;
  config.TavrelM55_program_option_erase_all = true;
  config.TavrelM55_program_option_write = false;
  config.TavrelM55_program_option_verify = false;
  // The second half of the first bank is the non-secure side's, from the next reset.
  ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, std::vector<uint8_t>{0x00, 0x00, 0x18, 0x00}));
  chip->ResetChip(false);
  auto d = std::make_unique<ZelvixProbe>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  d->m_bBatchQuestionSuppressed = 1;
  const StartMaps maps = MapsAroundStart(*d);
  ASSERT_TRUE(maps.done);
  EXPECT_EQ(maps.afterRun, maps.fresh);
  EXPECT_NE(maps.atConnect, maps.fresh) << "the boundary word was not taken by the erase";
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), std::vector<uint8_t>(4, 0xFF));
}

}  // namespace
}  // namespace quillon::test
