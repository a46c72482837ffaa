// The Ozlenar window on a simulated adapter with its series' chip: APROM and
// D-Flash 1 (chosen by the D-Flash row's radio) programmed with the
// data-flash controller word among the CONFIG words, everything read from the
// simulated chip; the chip record the window keeps takes the word it wrote.
#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"
#include "flows/families/ozlenar.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct OzlenarProbe : CDialog_Ozlenar {
  using CDialog_Ozlenar::CDialog_Ozlenar;
  using CDialog_Ozlenar::OnPartInfoChanged;
  using CFlowFamilyDialog::m_adapterWords;
  using CFlowFamilyDialog::m_chipInfo;
  using CFlowFamilyDialog::m_layout;
  using CFlowFamilyDialog::m_offlineData;
  using CFlowFamilyDialog::OnReloadRegions;
  using CTzBankWindow::UiForState;
};

class OzlenarWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip("Ozlenar");
    const fs::path bin(QUILLON_BINARY_DIR);
    config.ozlenar_algorithm_s = (bin / "FlashAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_rnd_s = (bin / "RandAlgorithm_Ozlenar.a").string();
    config.ozlenar_algorithm_ns = (bin / "FlashAlgorithm_Ozlenar_NS.a").string();
    config.ozlenar_algorithm_rnd_ns = (bin / "RandAlgorithm_Ozlenar_NS.a").string();
    config.TavrelM33_program_option_erase = true;
    config.TavrelM33_program_option_erase_all = false;
    config.TavrelM33_program_option_write = true;
    config.TavrelM33_program_option_verify = true;
    config.TavrelM33_program_option_reset_after_program = false;
    config.TavrelM33_io_voltage_mv = 3300;
  }
  bool HaveOzlenarImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Ozlenar.a"); }
  fs::path WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  void Choose(CDialog& d, int button, const fs::path& file) {
    host.AnswerFileDialog(file.string());
    ui::ClickDlgItem(d, button);
  }
  void Check(CDialog& d, int id) {
    if (!d.IsDlgButtonChecked(id)) ui::ClickDlgItem(d, id);
  }
  // Start, and the operation's end: its message shown, the window connected again.
  void StartAndWait(CDialog_Ozlenar& d) {
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return !host.MessageBoxes().empty() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
  }
  void DisconnectAndClose(CDialog_Ozlenar& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
  uint32_t ChipWord(uint32_t address) {
    const std::vector<uint8_t> b = chip->Peek(address, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
};

// The five data-flash radios name what each shows; both APROM rows offer
// Multi-File Mode with the bank's base.
TEST_F(OzlenarWindow, DataFlashRadiosAreNamedAndTheApromRowsOfferLists) {
  CDialog_Ozlenar d(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  std::vector<std::string> tips;
  bool lists = false;
  std::string base;
  host.OnNextModal([&](CDialog&) {
    for (int id : {families::IDC_OZ_DFLASH_0, families::IDC_OZ_DFLASH_1, families::IDC_OZ_DFLASH_EEPROM,
                   families::IDC_OZ_DFLASHNS_1, families::IDC_OZ_DFLASHNS_EEPROM})
      tips.push_back(ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip);
    lists = d.GetDlgItem(families::IDC_NV_MULTI_APROM) && d.GetDlgItem(families::IDC_NV_MULTI_APROMNS);
    base = Text(d, families::IDC_NV_APROM_BASE);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(tips, (std::vector<std::string>{"D-Flash 0", "D-Flash 1", "EEPROM", "D-Flash 1 NS", "EEPROM NS"}));
  EXPECT_TRUE(lists);
  EXPECT_EQ(base, "00000000");
}

// The window offers no reset of its own, before a chip and with one.
TEST_F(OzlenarWindow, TheResetCommandsAreGreyed) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  auto greyed = [](CDialog& d) {
    CMenu* menu = d.GetMenu();
    return menu && (menu->GetMenuState(ID_OPERATION_HARDWARE_RESET, MF_BYCOMMAND) & MF_GRAYED) &&
           (menu->GetMenuState(ID_OPERATION_SYSTEM_RESET, MF_BYCOMMAND) & MF_GRAYED);
  };
  CDialog_Ozlenar d(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  bool before = false, connected = false;
  host.OnNextModal([&](CDialog&) {
    before = greyed(d);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    connected = greyed(d);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(before);
  EXPECT_TRUE(connected);
}

// "Erase Whole Target Chip" is offered while a chip's text is shown, and
// greyed without one while the window waits for Connect.
TEST_F(OzlenarWindow, TheWholeChipEraseIsOfferedWithAChipAndGreyedWhileWaiting) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  auto offered = [&] {
    CMenu* menu = d->GetMenu();
    return menu && !(menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & MF_GRAYED);
  };
  std::vector<bool> seen;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) || d->IsState(kStateIdle); }));
    d->OnPartInfoChanged(false);
    seen.push_back(offered());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    seen.push_back(offered());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) && PostsHandled(); }));
    d->OnPartInfoChanged(false);
    seen.push_back(offered());
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

// Export and Create Offline USB/SD File are greyed while the window connects,
// programs or builds an image, and offered again once the chip is connected.
TEST_F(OzlenarWindow, ExportAndTheImageFileWaitForTheOperations) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  struct Case {
    quillon::dlg::StateId state;
    bool on;
  } const cases[] = {
      {kStateConnect, false}, {kStateProgram, false}, {kStateCreateOffline, false}, {kStateConnected, true}};
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    for (const Case& c : cases) {
      const UiProfile p = d->UiForState(c.state);
      for (UINT id : {UINT(ID_PROJECT_EXPORT), UINT(ID_TOOL_OFFLINE_FILE)}) {
        const auto last = std::find_if(p.commands.rbegin(), p.commands.rend(),
                                       [id](const auto& command) { return command.first == id; });
        ASSERT_NE(last, p.commands.rend()) << c.state << " " << id;
        EXPECT_EQ(last->second, c.on) << c.state << " " << id;
      }
    }
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
}

// A chip without secure debug access: the secure regions' boxes, SOTP and
// Chip Setting are cleared (and so are their settings), the APROM offset
// starts over; the non-secure ones keep their choice and offset.
TEST_F(OzlenarWindow, WithoutSecureDebugTheSecureSelectionsAreCleared) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  auto profile = sim::PartChip("Ozlenar");
  ASSERT_TRUE(profile.has_value());
  profile->secureDebug = false;
  chip = std::make_shared<sim::SimTarget>(*profile);
  // Its non-secure flash from 512 KiB.
  ASSERT_TRUE(chip->Load(0x0F300030u, std::vector<uint8_t>{0x00, 0x00, 0x08, 0x00}));
  chip->ResetChip(false);
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  config.TavrelM33_program_aprom = config.TavrelM33_program_ldrom = config.TavrelM33_program_apromns = true;
  config.TavrelM33_program_sotp = config.TavrelM33_program_chip_setting = true;
  // Offsets left from a chip with secure debug.
  config.TavrelM33_aprom_offset = 0x2000u;
  config.TavrelM33_apromns_offset = 0x4000u;
  CDialog_Ozlenar d(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  std::map<int, bool> checked;
  std::string apromOffset, nsOffset;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    for (int id : std::initializer_list<int>{families::IDC_NV_CHECK_APROM, families::IDC_NV_CHECK_LDROM,
                                             families::IDC_NV_CHECK_APROMNS, families::IDC_NV_CHECK_SOTP,
                                             families::IDC_FAMILY_CHECK_CONFIG})
      checked[id] = d.IsDlgButtonChecked(id) == BST_CHECKED;
    apromOffset = Text(d, families::IDC_NV_APROM_OFFSET);
    nsOffset = Text(d, families::IDC_NV_APROMNS_OFFSET);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The APROM offset edit starts over at "0"; the non-secure one keeps its value.
  EXPECT_EQ(apromOffset, "0");
  EXPECT_EQ(config.TavrelM33_aprom_offset, 0u);
  EXPECT_EQ(nsOffset, "4000");
  EXPECT_FALSE(checked[families::IDC_NV_CHECK_APROM]);
  EXPECT_FALSE(checked[families::IDC_NV_CHECK_LDROM]);
  EXPECT_FALSE(checked[families::IDC_NV_CHECK_SOTP]);
  EXPECT_FALSE(checked[families::IDC_FAMILY_CHECK_CONFIG]);
  EXPECT_TRUE(checked[families::IDC_NV_CHECK_APROMNS]);
  EXPECT_FALSE(config.TavrelM33_program_aprom);
  EXPECT_TRUE(config.TavrelM33_program_apromns);
}

TEST_F(OzlenarWindow, ProgramsApromDataFlash1AndTheDataFlashWord) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kDfmc = 0xFFFFFFF3u;  // 16 KiB of D-Flash 1 secure
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_dfmc_cfg = kDfmc;
  // Something in D-Flash 1 before: the page the image goes to is erased first.
  ASSERT_TRUE(chip->Load(0x0F210000u, std::vector<uint8_t>(0x1000, 0x11)));
  const std::vector<uint8_t> app = RandomBytes(0x2A31, 1), data = RandomBytes(0x0C02, 2);
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  uint32_t recorded = 0;
  int shownRow = -1;
  std::string partNo;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    partNo = Text(*d, families::IDC_FAMILY_PART_NO);
    Choose(*d, families::IDC_NV_APROM_FILE, WriteBin("app.bin", app));
    // The D-Flash row on "1" takes the D-Flash 1 file.
    ui::ClickDlgItem(*d, families::IDC_OZ_DFLASH_1);
    shownRow = d->DataRow();
    Choose(*d, families::IDC_OZ_DFLASH_FILE, WriteBin("data.bin", data));
    Check(*d, families::IDC_NV_CHECK_APROM);
    Check(*d, families::IDC_OZ_CHECK_DFLASH1);
    StartAndWait(*d);
    d->Lock();
    recorded = flows::OzlenarChipDfmc(d->m_layout);
    d->Unlock();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(partNo, "OZL510KJ8AE");
  EXPECT_EQ(shownRow, 1);
  EXPECT_EQ(chip->Peek(0, app.size()), app);
  EXPECT_EQ(chip->Peek(0x0F210000u, data.size()), data);
  EXPECT_EQ(chip->Peek(0x0F210000u + 0xC02, 0x1000 - 0xC02), std::vector<uint8_t>(0x1000 - 0xC02, 0xFF));
  // Nothing went to D-Flash 0.
  EXPECT_EQ(chip->Peek(0x0F200000u, 0x10), std::vector<uint8_t>(0x10, 0xFF));
  EXPECT_EQ(ChipWord(0x0F300038u), kDfmc);
  EXPECT_EQ(recorded, kDfmc);
}

// An image stored in the adapter with the chip settings: the adapter's record
// takes the eleven CONFIG words and the three protection words the image
// carries; the words between them (the boundary and data-flash words) stay as
// the record held them.
TEST_F(OzlenarWindow, AnOfflineImageRecordsItsConfigAndProtectionWords) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_program_option_offline_mode = true;
  config.TavrelM33_ldproen = 0x11111111u;
  config.TavrelM33_ldwpls = 0x22222222u;
  config.TavrelM33_dfproen = 0x33333333u;
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  std::vector<uint32_t> record;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    Choose(*d, families::IDC_NV_APROM_FILE, WriteBin("app.bin", RandomBytes(0x400, 3)));
    Check(*d, families::IDC_NV_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      return !host.MessageBoxes().empty() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    d->Lock();
    record = d->m_adapterWords;
    d->Unlock();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming offline flash, OK!");
  ASSERT_EQ(record.size(), 19u);
  const std::vector<uint32_t> kept{0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(std::vector<uint32_t>(record.begin() + 11, record.begin() + 16), kept);
  EXPECT_EQ(std::vector<uint32_t>(record.begin() + 16, record.end()),
            (std::vector<uint32_t>{0x11111111u, 0x22222222u, 0x33333333u}));
}

// A build its region checks refuse (a HEX file outside APROM) leaves the
// adapter data shown as it was; a build that goes through tells what the new
// image does first, then the chip it was built for.
TEST_F(OzlenarWindow, ARefusedImageKeepsTheAdapterDataAndABuiltOneIsToldBeforeTheChip) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_option_offline_mode = true;
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  const std::map<int, std::vector<uint8_t>> stale = {{flows::kRegionLdrom, std::vector<uint8_t>(0x10, 0xA5)}};
  std::map<int, std::vector<uint8_t>> shownWhenRefused;
  std::string refusal, pane, offlineText, chipText;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    if (refusal.empty()) {
      refusal = box.text;
      shownWhenRefused = d->OfflineData();
    }
    return IDOK;
  });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    const fs::path outside = home_ / "outside.hex";
    std::ofstream(outside) << IntelHex(0x30000000u, RandomBytes(0x100, 5));
    Choose(*d, families::IDC_NV_APROM_FILE, outside);
    Check(*d, families::IDC_NV_CHECK_APROM);
    d->Lock();
    d->m_offlineData = stale;
    d->Unlock();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !refusal.empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    host.ClearRecords();
    Choose(*d, families::IDC_NV_APROM_FILE, WriteBin("app.bin", RandomBytes(0x400, 3)));
    StartAndWait(*d);
    ASSERT_TRUE(PumpUntil([&] { return !d->Views().Info().m_richEdit.GetWindowTextString().IsEmpty(); }));
    pane = d->Views().Info().m_richEdit.GetWindowTextString().str();
    offlineText = d->OfflineSettingsText().str();
    d->Lock();
    chipText = d->m_chipInfo.str();
    d->Unlock();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(refusal, "The start address 0x30000000 of Hex file for APROM programming is out of range.");
  EXPECT_EQ(shownWhenRefused, stale);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming offline flash, OK!");
  ASSERT_FALSE(offlineText.empty());
  ASSERT_FALSE(chipText.empty());
  EXPECT_EQ(pane, offlineText + "\n" + chipText);
}

// Building an image starts with the chip's reset: a chip that cannot be reset
// (gone from the link) fails the build with the adapter's error before the
// adapter is asked anything or written, and the window looks for the adapter
// again.
TEST_F(OzlenarWindow, AnImageBuildWhoseChipResetFailsStopsBeforeTheAdapter) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_option_offline_mode = true;
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  bool leftTheImageState = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    Choose(*d, families::IDC_NV_APROM_FILE, WriteBin("app.bin", RandomBytes(0x400, 3)));
    Check(*d, families::IDC_NV_CHECK_APROM);
    ASSERT_TRUE(host.MessageBoxes().empty());
    adapter->SetTargetPresent(false);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    leftTheImageState = PumpUntil([&] { return !d->IsState(kStateCreateOffline); });
    adapter->SetTargetPresent(true);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(leftTheImageState);
  ASSERT_FALSE(host.MessageBoxes().empty());
  const auto told = host.MessageBoxes().front();
  EXPECT_EQ(told.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << told.text;
  EXPECT_NE(told.text, "Programming offline flash, OK!");
  EXPECT_NE(told.text, "Can not support offline downloading due to some problem of flash configuration!");
  // Nothing reached the adapter's offline flash.
  const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
  EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0xFF; }));
}

// An image file is read back as a download is: the adapter data shows what the
// file holds (nothing of what was shown before) and the adapter's record takes
// the CONFIG and protection words the image carries.
TEST_F(OzlenarWindow, AnImageFileFillsTheAdapterDataAndItsRecord) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_program_option_offline_mode = false;
  config.TavrelM33_ldproen = 0x11111111u;
  config.TavrelM33_ldwpls = 0x22222222u;
  config.TavrelM33_dfproen = 0x33333333u;
  const std::vector<uint8_t> data = RandomBytes(0x400, 4);
  const fs::path folder = home_ / "usb";
  fs::create_directories(folder);
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  constexpr uint32_t kStale = 0x12345678u;
  std::map<int, std::vector<uint8_t>> shown;
  std::vector<uint32_t> record;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    Choose(*d, families::IDC_NV_APROM_FILE, WriteBin("app.bin", data));
    Check(*d, families::IDC_NV_CHECK_APROM);
    d->Lock();
    d->m_offlineData = {{flows::kRegionLdrom, std::vector<uint8_t>(0x10, 0xA5)}};
    d->m_adapterWords.assign(19, kStale);
    d->Unlock();
    host.AnswerFileDialog(folder.string());
    d->SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d->IsState(kStateConnected); }));
    shown = d->OfflineData();
    d->Lock();
    record = d->m_adapterWords;
    d->Unlock();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text.rfind("The file has been succesfully created.", 0), 0u)
      << host.MessageBoxes().back().text;
  EXPECT_TRUE(fs::exists(folder / "Varrow2.us"));
  EXPECT_EQ(shown.count(flows::kRegionLdrom), 0u);
  ASSERT_EQ(shown.count(flows::kRegionAprom), 1u);
  const std::vector<uint8_t>& aprom = shown[flows::kRegionAprom];
  ASSERT_GE(aprom.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), aprom.begin()));
  ASSERT_EQ(record.size(), 19u);
  EXPECT_EQ(std::vector<uint32_t>(record.begin() + 11, record.begin() + 16), std::vector<uint32_t>(5, kStale));
  EXPECT_EQ(std::vector<uint32_t>(record.begin() + 16, record.end()),
            (std::vector<uint32_t>{0x11111111u, 0x22222222u, 0x33333333u}));
  EXPECT_EQ(std::count(record.begin(), record.begin() + 11, kStale), 0);
}

// The D-Flash row on "EEPROM" takes the EEPROM file; a Start with the chip
// settings switches the emulation on and writes the image into the area, the
// bytes after it as they were.
TEST_F(OzlenarWindow, EepromRowWritesTheAreaTheChipSettingsSwitchOn) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kDfmc = 0xFFFFFFC3u;  // the emulation on, on the secure side
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_dfmc_cfg = kDfmc;
  const std::vector<uint8_t> before = RandomBytes(0x100, 3), eeprom = RandomBytes(0x85, 4);
  ASSERT_TRUE(chip->Load(0x0F21E000u, before));
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  int shownRow = -1;
  bool boxEnabled = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    // The chip runs without the emulation; its box is offered all the same.
    boxEnabled = d->GetDlgItem(families::IDC_OZ_CHECK_EEPROM)->IsWindowEnabled();
    ui::ClickDlgItem(*d, families::IDC_OZ_DFLASH_EEPROM);
    shownRow = d->DataRow();
    Choose(*d, families::IDC_OZ_DFLASH_FILE, WriteBin("eeprom.bin", eeprom));
    Check(*d, families::IDC_OZ_CHECK_EEPROM);
    StartAndWait(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_TRUE(boxEnabled);
  EXPECT_EQ(shownRow, 2);
  EXPECT_EQ(config.TavrelM33_file_eeprom, (home_ / "eeprom.bin").string());
  EXPECT_EQ(ChipWord(0x0F300038u), kDfmc);
  EXPECT_EQ(chip->Peek(0x0F21E000u, eeprom.size()), eeprom);
  EXPECT_EQ(chip->Peek(0x0F21E000u + 0x85, 0x100 - 0x85), std::vector<uint8_t>(before.begin() + 0x85, before.end()));
  // D-Flash 0 was not touched.
  EXPECT_EQ(chip->Peek(0x0F200000u, 0x10), std::vector<uint8_t>(0x10, 0xFF));
}

// A run that fails after it wrote the data-flash controller word (APROM's
// first word refuses its program command) leaves the word on the chip: the
// window's chip record says so when the failure is told, not the old word.
TEST_F(OzlenarWindow, AFailedRunAfterTheDataFlashWordRecordsTheChipsWord) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kDfmc = 0xFFFFFFF3u;
  config.TavrelM33_program_chip_setting = true;
  config.TavrelM33_dfmc_cfg = kDfmc;
  config.TavrelM33_program_aprom = true;
  const std::vector<uint8_t> app = RandomBytes(0x800, 5);
  chip->FailProgramAt(0x400);
  auto d = std::make_unique<OzlenarProbe>(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  d->m_bBatchQuestionSuppressed = 1;
  uint32_t before = 0;
  std::optional<uint32_t> atFailure;
  std::string failure;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& r) {
    if (!atFailure) {
      failure = r.text;
      d->Lock();
      atFailure = flows::OzlenarChipDfmc(d->m_layout);
      d->Unlock();
    }
    return IDOK;
  });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect"; }));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    d->Lock();
    before = flows::OzlenarChipDfmc(d->m_layout);
    d->Unlock();
    Choose(*d, families::IDC_NV_APROM_FILE, WriteBin("app.bin", app));
    Check(*d, families::IDC_NV_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return atFailure.has_value(); }));
    // The window opens the adapter again and connects anew.
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }));
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(before, 0xFFFFFFFFu);
  EXPECT_NE(failure, "Programming flash, OK!");
  EXPECT_EQ(ChipWord(0x0F300038u), kDfmc);
  ASSERT_TRUE(atFailure.has_value());
  EXPECT_EQ(*atFailure, kDfmc);
  // The page the failed word lies in holds nothing of the image there.
  EXPECT_EQ(chip->Peek(0x400, 4), std::vector<uint8_t>(4, 0xFF));
}

// While the views' Refresh waits for a chip to read whole, every round of the
// search first releases the target with reset (5, 4, 1, 0); without such a
// request the search does not. The Novrix search never does.
TEST_F(OzlenarWindow, AWholeReadWaitingForTheChipResetsItAtEachRound) {
  if (!HaveOzlenarImages()) GTEST_SKIP() << "target images not built";
  auto releases = [&] {
    size_t n = 0;
    for (const auto& r : adapter->Resets()) n += r[0] == 5 && r[1] == 4 && r[2] == 1 && r[3] == 0;
    return n;
  };
  adapter->SetTargetPresent(false);
  OzlenarProbe d(&config, nullptr, flows::kSeriesOzlenar, flows::kSeriesOzlenar);
  size_t before = 0;
  bool searched = false, released = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // Two rounds without a request.
    const size_t probes = adapter->Resets().size();
    searched = PumpUntil([&] { return d.IsState(kStateCheckTarget) && adapter->Resets().size() > probes + 8; });
    before = releases();
    d.OnReloadRegions(0);
    released = PumpUntil([&] { return releases() >= before + 2; });
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(searched);
  EXPECT_EQ(before, 0u);
  EXPECT_TRUE(released);
  EXPECT_FALSE(flows::FindFamilySeries("Novrix")->description.wholeReadProbeReset.has_value());
}

}  // namespace
}  // namespace quillon::test
