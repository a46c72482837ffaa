// The Nyxar window on a simulated adapter with its series' chip: the clock
// combo that chooses where the connect's search starts and keeps the clock it
// found, the unlock codes that open a locked side at the connect, the
// chip's protection and life-cycle stage in the chip information, and APROM's
// list of files in Multi-File Mode beside the non-secure APROM's fixed base.
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/nyxar/dialog_nyxar.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/nyxar.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 4> kNyxarSecureCode{0x13572468u, 0x24681357u, 0x0BADF00Du, 0x600DCAFEu};

// The words of a project's data-flash parts record: each part's start and
// size, secure side first.
std::vector<uint32_t> DataFlashRanges(const fs::path& project) {
  const std::vector<uint8_t> range = ProjectEntry(project, "<DFLASH_RANGE>");
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= range.size(); i += 4)
    words.push_back(range[i] | range[i + 1] << 8 | range[i + 2] << 16 | uint32_t(range[i + 3]) << 24);
  return words;
}

// The window with its connect's whole read in reach.
struct NyxarProbe : CDialog_Nyxar {
  using CDialog_Nyxar::CDialog_Nyxar;
  using CFlowFamilyDialog::m_batch;
  using CFlowFamilyDialog::m_readChipRequest;
};

class NyxarWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.nyxar_algorithm_s = (bin / "FlashAlgorithm_Nyxar.a").string();
    config.nyxar_algorithm_rnd_s = (bin / "RandAlgorithm_Nyxar.a").string();
    config.nyxar_algorithm_ns = (bin / "FlashAlgorithm_Nyxar_NS.a").string();
    config.nyxar_algorithm_rnd_ns = (bin / "RandAlgorithm_Nyxar_NS.a").string();
    config.nyxar_io_voltage_mv = 3300;
  }
  // A Start programs the data flash alone, from this HEX text: page erase,
  // write and verify, online.
  void ProgramDataFlashAlone(const fs::path& file, const std::string& hex) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << hex;
    config.nyxar_file_dflash = file.string();
    config.nyxar_name_dflash.clear();
    config.nyxar_program_dflash = true;
    config.nyxar_program_aprom = config.nyxar_program_apromns = config.nyxar_program_dflashns = false;
    config.nyxar_program_otp = config.nyxar_program_chip_setting = false;
    config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
    config.nyxar_program_option_verify = true;
    config.nyxar_program_option_partial_erase = true;
    config.nyxar_program_option_offline_mode = false;
  }
  bool HaveNyxarImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Nyxar.a"); }
  // The Nyxar chip behind an adapter that drives the clock up to 12 MHz.
  void UseNyxarChip(uint32_t targetMaxKHz, bool secureLocked) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Morzik");
    ASSERT_TRUE(profile.has_value());
    if (secureLocked) profile->dpmSecurePassword = kNyxarSecureCode;
    chip = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig fast;
    fast.generation = 2;
    fast.targetMaxClockKHz = targetMaxKHz;
    adapter = std::make_shared<sim::SimAdapter>(fast, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
};

TEST_F(NyxarWindow, ClockComboStartsTheSearchAndKeepsTheClockFound) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(9000, false);
  config.nyxar_ice_max_clock = 5000;
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::vector<std::string> rows;
  int shown = -1, kept = 0;
  bool enabledBefore = false, enabledConnected = true;
  std::string status;
  host.OnNextModal([&](CDialog&) {
    rows = ComboRows(d, families::IDC_NX_CLOCK);
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_NX_CLOCK));
    shown = box->GetCurSel();
    enabledBefore = box->IsWindowEnabled();
    // 12 MHz chosen: the chip answers at 8 MHz, the next clock down.
    ASSERT_TRUE(ui::SelectComboItem(box->m_hWnd, 3));
    ASSERT_TRUE(ConnectUntilStart(d));
    enabledConnected = box->IsWindowEnabled();
    kept = config.nyxar_ice_max_clock;
    status = Text(d, IDC_STATUS_TEXT);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(rows, (std::vector<std::string>{"4MHz", "6MHz", "8MHz", "12MHz"}));
  EXPECT_EQ(shown, 0);  // 5000 is none of them
  EXPECT_TRUE(enabledBefore);
  EXPECT_FALSE(enabledConnected);
  EXPECT_EQ(kept, 8000);
  // The status names the clock found.
  EXPECT_NE(status.find(", SWD Clock: 8MHz)"), std::string::npos) << status;
}

// The history box shows of each set CONFIG0, CONFIG4 and CONFIG5, the words
// that tell its rows apart.
TEST_F(NyxarWindow, TheHistoryShowsConfig0Config4AndConfig5) {
  config.nyxar_config_history = {{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0x55555555u, 0x66666666u}};
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::vector<std::string> rows;
  host.OnNextModal([&](CDialog&) {
    rows = ComboRows(d, families::IDC_FAMILY_CONFIG_HISTORY);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "0x11111111 0x55555555 0x66666666"), rows.end())
      << ::testing::PrintToString(rows);
  for (const std::string& row : rows) EXPECT_EQ(row.find("0x22222222"), std::string::npos) << row;
}

TEST_F(NyxarWindow, UnlockCodesOpenTheLockedSecureSideAndTheTipShowsProtection) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, true);
  config.nyxar_dpms_keycode_enable = true;
  config.nyxar_dpms_keycode0 = kNyxarSecureCode[0], config.nyxar_dpms_keycode1 = kNyxarSecureCode[1];
  config.nyxar_dpms_keycode2 = kNyxarSecureCode[2], config.nyxar_dpms_keycode3 = kNyxarSecureCode[3];
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::string tip, line;
  bool apromEnabled = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    d.Lock();
    tip = d.m_strPartInfoTip.str();
    d.Unlock();
    line = Text(d, IDC_CHIP_INFO);
    apromEnabled = d.GetDlgItem(families::IDC_NX_CHECK_APROM)->IsWindowEnabled();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The secure side is the debugger's: its APROM can be chosen.
  EXPECT_TRUE(apromEnabled);
  EXPECT_NE(tip.find("UID:11223344-55667788-99AABBCC-DDEEFF00"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\nDPM_S:"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\nPLM:Vendor Stage"), std::string::npos) << tip;
  EXPECT_NE(line.find("UID/UCID"), std::string::npos) << line;
}

TEST_F(NyxarWindow, DpmPasswordAndScramblingLinksKeepTheirSettings) {
  config.nyxar_dpms_keycode_enable = false;
  config.nyxar_dflash_scramble_enable = false;
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  bool dpmEnabled = false, scramblingEnabled = true;
  std::array<int, 2> shownEnable{-1, -1};
  host.OnNextModal([&](CDialog&) {
    dpmEnabled = d.GetDlgItem(families::IDC_NX_DPM_PASSWORD)->IsWindowEnabled();
    // Scrambling is the secure data flash's: it waits for a chip.
    scramblingEnabled = d.GetDlgItem(families::IDC_NX_DATA_SCRAMBLING)->IsWindowEnabled();
    host.OnNextModal([&](CDialog& dpm) {
      auto& words = static_cast<CDialogDPMPassword&>(dpm);
      shownEnable = words.m_nEnable;
      words.m_nEnable = {1, 0};
      words.m_uWord = {1, 2, 3, 4, 5, 6, 7, 8};
      words.EndDialog(IDOK);
    });
    d.OnDpmPassword();
    host.OnNextModal([&](CDialog& scrambling) {
      auto& words = static_cast<CDialogDataScrambling&>(scrambling);
      words.m_nEnable[0] = 1;
      words.m_uWord[0] = 0xA5A55A5Au;
      words.EndDialog(IDOK);
    });
    d.OnDataScrambling();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(dpmEnabled);
  EXPECT_FALSE(scramblingEnabled);
  EXPECT_EQ(shownEnable, (std::array<int, 2>{0, 0}));
  EXPECT_TRUE(config.nyxar_dpms_keycode_enable);
  EXPECT_FALSE(config.nyxar_dpmns_keycode_enable);
  EXPECT_EQ(config.nyxar_dpms_keycode3, 4u);
  EXPECT_EQ(config.nyxar_dpmns_keycode0, 5u);
  EXPECT_TRUE(config.nyxar_dflash_scramble_enable);
  EXPECT_EQ(config.nyxar_dflash_scramble_key, 0xA5A55A5Au);
}

// The Options dialog offers the whole-chip erase only with secure access to a
// chip in its Vendor or OEM stage; without secure access it starts with partial
// erase and the reset after programming, whatever the settings say. The
// non-secure APROM's base shows the chip's boundary as the debugger reaches it.
TEST_F(NyxarWindow, OptionsFollowTheChipsAccessAndStage) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  const struct {
    bool secure;
    uint32_t stage;
    bool wholeChipOffered, wholeChip, reset;
    const char* base;
  } cases[] = {
      {false, 0, false, false, true, "100C0000"},
      {true, 7, false, true, false, "000C0000"},
      {true, 3, true, true, false, "000C0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "secure " << c.secure << ", stage " << c.stage);
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Morzik");
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = c.secure;
    profile->plmStage = c.stage;
    chip = std::make_shared<sim::SimTarget>(*profile);
    ASSERT_TRUE(chip->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
    chip->ResetChip(false);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.nyxar_program_option_erase = true;
    config.nyxar_program_option_partial_erase = false;
    config.nyxar_program_option_reset_after_program = false;
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    bool offered = !c.wholeChipOffered, wholeChip = !c.wholeChip, reset = !c.reset;
    std::string base;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      base = Text(d, families::IDC_NX_APROMNS_BASE);
      host.OnNextModal([&](CDialog& o) {
        offered = o.GetDlgItem(settings::ProgramOptionModel::kEraseWholeChip)->IsWindowEnabled();
        wholeChip = o.IsDlgButtonChecked(settings::ProgramOptionModel::kEraseWholeChip) == BST_CHECKED;
        reset = o.IsDlgButtonChecked(settings::ProgramOptionModel::kReset) == BST_CHECKED;
        ui::ClickDlgItem(o, IDCANCEL);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(offered, c.wholeChipOffered);
    EXPECT_EQ(wholeChip, c.wholeChip);
    EXPECT_EQ(reset, c.reset);
    EXPECT_EQ(base, c.base);
  }
}

// The window with the chip it identified given by the test: access, protection
// states, non-secure APROM and execute-only regions.
class NyxarWindowWithChip : public CDialog_Nyxar {
 public:
  using CDialog_Nyxar::CDialog_Nyxar;
  void Identified(bool secure, uint32_t dpmSecure, uint32_t dpmNs, uint32_t plm, uint32_t nsBase,
                  std::vector<flows::XomSpan> xom) {
    Lock();
    m_layout.productId = 0x08301000u;
    m_layout.record.variant = secure ? 0 : 'N';
    m_layout.dpm = {dpmSecure, dpmNs, plm};
    m_layout.regions = {{flows::kRegionApromNs, nsBase, flows::kNyxarFlashSize - nsBase, flows::kNyxarPage}};
    m_layout.xom = std::move(xom);
    Unlock();
  }
};

// The Setting dialog takes the debug-protection passwords and their show and
// record choices from the settings and gives them back; a side whose debug
// access is disabled already (bit 16 of its state) is not offered its disable
// again; the chip's states and life-cycle stage go with them.
TEST_F(NyxarWindow, SettingPassesTheDpmPasswordsBothWays) {
  config.nyxar_dpms_disable = config.nyxar_dpmns_disable = true;
  config.nyxar_dpms_update = true;
  config.nyxar_dpms_psw0 = 0x11111111u, config.nyxar_dpms_psw1 = 0, config.nyxar_dpms_psw2 = 0;
  config.nyxar_dpms_psw3 = 0x44444444u;
  config.nyxar_dpmns_psw0 = 0x55555555u, config.nyxar_dpmns_psw1 = 0, config.nyxar_dpmns_psw2 = 0;
  config.nyxar_dpmns_psw3 = 0x88888888u;
  config.nyxar_dpms_show_password = true, config.nyxar_dpmns_record = true;
  config.nyxar_dpms_record = config.nyxar_dpmns_show_password = false;
  config.nyxar_xom_write_flag = 0;
  NyxarWindowWithChip d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  std::array<unsigned, 4> shownS{}, shownNs{};
  int shownDisableS = -1, shownDisableNs = -1, shownShowS = -1, shownRecordNs = -1, shownRecordS = -1;
  unsigned stateS = 0, stateNs = 1, plm = 0, tabs = 0;
  host.OnNextModal([&](CDialog&) {
    d.Identified(true, 0x10300u, 0x00100u, 3, 0x80000u, {});
    host.OnNextModal([&](CDialog& page) {
      auto& s = static_cast<settings::CDialogChipSetting_Nyxar&>(page);
      std::copy(std::begin(s.m_uDpmsPassword), std::end(s.m_uDpmsPassword), shownS.begin());
      std::copy(std::begin(s.m_uDpmnsPassword), std::end(s.m_uDpmnsPassword), shownNs.begin());
      shownDisableS = s.m_bDpmsDisable, shownDisableNs = s.m_bDpmnsDisable;
      shownShowS = s.m_bDpmsShow, shownRecordS = s.m_bDpmsRecord, shownRecordNs = s.m_bDpmnsRecord;
      stateS = s.m_uDpmsState, stateNs = s.m_uDpmnsState, plm = s.m_uPlmCurrent;
      tabs = s.m_uTabMask;
      // New passwords, and the secure one recorded.
      const unsigned newS[4] = {0xA0A0A0A0u, 0xB1B1B1B1u, 0xC2C2C2C2u, 0xD3D3D3D3u};
      const unsigned newNs[4] = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
      std::copy(std::begin(newS), std::end(newS), s.m_uDpmsPassword);
      std::copy(std::begin(newNs), std::end(newNs), s.m_uDpmnsPassword);
      s.m_bDpmsRecord = 1;
      s.m_bDpmnsShow = 1;
      s.EndDialog(IDOK);
    });
    d.OnSetting();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shownS, (std::array<unsigned, 4>{0x11111111u, 0, 0, 0x44444444u}));
  EXPECT_EQ(shownNs, (std::array<unsigned, 4>{0x55555555u, 0, 0, 0x88888888u}));
  EXPECT_EQ(stateS, 0x10300u);
  EXPECT_EQ(stateNs, 0x00100u);
  EXPECT_EQ(plm, 3u);
  EXPECT_EQ(shownDisableS, 0);  // disabled already
  EXPECT_EQ(shownDisableNs, 1);
  EXPECT_EQ(shownShowS, 1);
  EXPECT_EQ(shownRecordS, 0);
  EXPECT_EQ(shownRecordNs, 1);
  EXPECT_EQ(tabs, 15u);
  EXPECT_EQ(config.nyxar_dpms_psw0, 0xA0A0A0A0u);
  EXPECT_EQ(config.nyxar_dpms_psw3, 0xD3D3D3D3u);
  EXPECT_EQ(config.nyxar_dpmns_psw1, 0x05060708u);
  EXPECT_EQ(config.nyxar_dpmns_psw3, 0x0D0E0F10u);
  EXPECT_TRUE(config.nyxar_dpms_record);
  EXPECT_TRUE(config.nyxar_dpmns_show_password);
}

// Without secure access only the execute-only regions the non-secure APROM
// holds whole stay chosen; a region the settings do not write shows the chip's
// own; the pages are the XOM page (while a region can be changed) and the DPM
// page, and the secure side's choices come back cleared.
TEST_F(NyxarWindow, SettingWithoutSecureAccessKeepsOnlyTheNonSecureSidesChoices) {
  struct Case {
    std::vector<flows::XomSpan> chipXom;
    unsigned tabs;
  };
  const Case cases[] = {
      {{{2, 0xA0000u, 2 * flows::kNyxarPage}}, 6u},
      // All four regions taken, all outside the non-secure APROM: none can change.
      {{{0, 0x10000u, flows::kNyxarPage},
        {1, 0x20000u, flows::kNyxarPage},
        {2, 0x30000u, flows::kNyxarPage},
        {3, 0x40000u, flows::kNyxarPage}},
       4u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabs);
    config.nyxar_xom_write_flag = 0x3u;
    config.nyxar_xom0_address = 0x90000u, config.nyxar_xom0_count = 2, config.nyxar_xom0_ctrl = 0;
    config.nyxar_xom1_address = 0x10000u, config.nyxar_xom1_count = 1, config.nyxar_xom1_ctrl = 0;
    config.nyxar_dpms_lock = config.nyxar_plm_update = true;
    NyxarWindowWithChip d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    unsigned flags = 0, tabs = 0, shownBoundary = 0;
    std::array<unsigned, 4> address{}, count{};
    host.OnNextModal([&](CDialog&) {
      d.Identified(false, 0x20000u, 0, 0, 0x80000u, c.chipXom);
      host.OnNextModal([&](CDialog& page) {
        auto& s = static_cast<settings::CDialogChipSetting_Nyxar&>(page);
        flags = s.m_uXomFlags, tabs = s.m_uTabMask, shownBoundary = s.m_uConfig[4];
        std::copy(std::begin(s.m_uXomAddress), std::end(s.m_uXomAddress), address.begin());
        std::copy(std::begin(s.m_uXomCount), std::end(s.m_uXomCount), count.begin());
        s.m_bDpmsLock = 1;
        s.m_bPlmUpdate = 1;
        s.EndDialog(IDOK);
      });
      d.OnSetting();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(tabs, c.tabs);
    EXPECT_EQ(shownBoundary, 0x80000u);
    EXPECT_EQ(address[0], 0x90000u);
    EXPECT_EQ(count[0], 2u);
    const uint32_t chipXom2 = c.chipXom.size() == 1 ? 0xA0000u : 0x30000u;
    EXPECT_EQ(address[2], chipXom2);
    EXPECT_EQ(count[2], c.chipXom.size() == 1 ? 2u : 1u);
    EXPECT_EQ(config.nyxar_xom_write_flag, 1u);
    EXPECT_FALSE(config.nyxar_dpms_lock);
    EXPECT_FALSE(config.nyxar_plm_update);
  }
}

// The Setting dialog shows a region the chip has and the settings do not write
// as the chip set it: the low byte of the information word the chip keeps for
// it (0x50: debug), which the connect reads with secure access. Without it the
// word is out of reach and the region shows plain.
TEST_F(NyxarWindow, SettingShowsHowTheChipSetItsExecuteOnlyRegions) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  const struct {
    bool secure;
    std::array<unsigned, 4> modes;
  } cases[] = {
      {true, {0xFFu, 0x50u, 0xFFu, 0x00u}},
      {false, {0xFFu, 0x00u, 0xFFu, 0x00u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secure);
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Morzik");
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = c.secure;
    // Region 1: two pages at 0x10000, set for debugging; region 3: one page at
    // 0x40000, set plain; the other two unused.
    profile->xomRegions = {0xFFFFFFFFu, 0x10000u << 8 | 2u, 0xFFFFFFFFu, 0x40000u << 8 | 1u};
    chip = std::make_shared<sim::SimTarget>(*profile);
    ASSERT_TRUE(
        chip->Load(flows::kNyxarXomInfo + flows::kNyxarXomInfoStride, std::vector<uint8_t>{0x50, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(chip->Load(flows::kNyxarXomInfo + 3 * flows::kNyxarXomInfoStride,
                           std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF}));
    chip->ResetChip(false);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.nyxar_xom_write_flag = 0;
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    std::array<unsigned, 4> address{}, count{}, modes{};
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      host.OnNextModal([&](CDialog& page) {
        auto& s = static_cast<settings::CDialogChipSetting_Nyxar&>(page);
        std::copy(std::begin(s.m_uXomAddress), std::end(s.m_uXomAddress), address.begin());
        std::copy(std::begin(s.m_uXomCount), std::end(s.m_uXomCount), count.begin());
        std::copy(std::begin(s.m_uXomMode), std::end(s.m_uXomMode), modes.begin());
        s.EndDialog(IDCANCEL);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(address[1], 0x10000u);
    EXPECT_EQ(count[1], 2u);
    EXPECT_EQ(address[3], 0x40000u);
    EXPECT_EQ(count[3], 1u);
    // An unused region: no start, no pages, unset.
    EXPECT_EQ(address[0], 0xFFFFFFFFu);
    EXPECT_EQ(count[0], 0u);
    EXPECT_EQ(modes, c.modes);
  }
}

// A data-flash HEX file over both secure ranges travels in a project as one
// binary image with its "<DFLASH_RANGE>" record; the window opening the
// project programs each part where the file had it, read from the chip.
TEST_F(NyxarWindow, ProjectKeepsTheDataFlashPartsAndProgramsThemAgain) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  // CONFIG4: non-secure flash from 0x80000; CONFIG5: banks 0 and 2 secure.
  ASSERT_TRUE(chip->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x08, 0x00}));
  ASSERT_TRUE(chip->Load(0x208028, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
  chip->ResetChip(false);
  const std::vector<uint8_t> r0 = RandomBytes(0x1000, 31), r1 = RandomBytes(0x800, 32);
  std::string hex = IntelHex(0x201000u, r0);
  hex.erase(hex.rfind(":00000001FF"));
  hex += IntelHex(0x204000u, r1);
  const fs::path df = home_ / "df.hex";
  ProgramDataFlashAlone(df, hex);
  const fs::path project = home_ / "nx.icp";
  {
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      ExportProjectTo(d, project);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  const std::vector<uint32_t> words = DataFlashRanges(project);
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x201000u, 0x1000u, 0x204000u, 0x800u, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}));

  fs::remove(df);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  config = saved;
  std::string projectPath = project.string();
  CDialog_Nyxar opened(&config, &projectPath, flows::kSeriesNyxar, flows::kSeriesNyxar);
  opened.m_bBatchQuestionSuppressed = 1;
  std::string said;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(opened));
    ASSERT_TRUE(StartUntilReady(opened));
    said = host.MessageBoxes().back().text;
    DisconnectAndClose(opened);
  });
  EXPECT_EQ(opened.DoModal(), IDOK);
  EXPECT_EQ(said, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x201000, 0x1000), r0);
  EXPECT_EQ(chip->Peek(0x204000, 0x800), r1);
  const std::vector<uint8_t> gap = chip->Peek(0x202000, 0x2000);
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A project's page map and region sums are read with it, each of exactly its
// length; a record of another length is not the record and leaves the window's
// own (the empty map, zero sums).
TEST_F(NyxarWindow, AProjectsPageMapAndRegionSumsAreReadWithIt) {
  std::array<uint8_t, 520> emptyMap{};
  std::fill_n(emptyMap.begin(), 512, 0xFF);
  const std::array<uint8_t, 36> noSums{};
  for (bool rightLength : {true, false}) {
    SCOPED_TRACE(rightLength ? "right length" : "other length");
    const fs::path project = home_ / (rightLength ? "records-a.icp" : "records-b.icp");
    const std::vector<uint8_t> map = RandomBytes(rightLength ? 520 : 524, 40),
                               sums = RandomBytes(rightLength ? 36 : 40, 41);
    for (const auto& [tag, bytes] : {std::pair{"<INDICATOR>", &map}, std::pair{"<CRC32>", &sums}}) {
      MFileIO out;
      ASSERT_TRUE(out.OpenPath(MFilePath(project.string(), tag), FileIO::kModeWrite));
      ASSERT_EQ(out.Write(bytes->data(), static_cast<int>(bytes->size())), static_cast<int>(bytes->size()));
      ASSERT_TRUE(out.CloseChecked());
    }
    std::string projectPath = project.string();
    CDialog_Nyxar d(&config, &projectPath, flows::kSeriesNyxar, flows::kSeriesNyxar);
    std::array<uint8_t, 520> keptMap{};
    std::array<uint8_t, 36> keptSums{};
    host.OnNextModal([&](CDialog&) {
      keptMap = d.ProjectPageMap();
      keptSums = d.ProjectSums();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    if (rightLength) {
      EXPECT_TRUE(std::equal(keptMap.begin(), keptMap.end(), map.begin()));
      EXPECT_TRUE(std::equal(keptSums.begin(), keptSums.end(), sums.begin()));
    } else {
      EXPECT_EQ(keptMap, emptyMap);
      EXPECT_EQ(keptSums, noSums);
    }
  }
}

// A connect that reads the chip whole shows each side's data flash: both of
// its ranges, the second at its distance from the first, erased bytes between.
TEST_F(NyxarWindow, ReadingTheChipWholeShowsBothDataFlashRangesOfEachSide) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  // CONFIG5: banks 0 and 2 (of four 8 KB banks at 0x200000) secure, 1 and 3 not.
  ASSERT_TRUE(chip->Load(0x208028, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
  const std::vector<uint8_t> banks = RandomBytes(0x8000, 41);
  ASSERT_TRUE(chip->Load(0x200000, banks));
  chip->ResetChip(false);
  NyxarProbe d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::vector<uint8_t> secure, nonSecure;
  host.OnNextModal([&](CDialog&) {
    d.Lock();
    d.m_readChipRequest = true;
    d.Unlock();
    ASSERT_TRUE(ConnectUntilStart(d));
    ui::PumpPending();
    const auto s = d.Views().Shown(families::ViewGroup::OnBoard, 2);
    const auto ns = d.Views().Shown(families::ViewGroup::OnBoard, 3);
    secure.assign(s.begin(), s.end());
    nonSecure.assign(ns.begin(), ns.end());
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const auto bank = [&](int i) { return chip->Peek(0x200000u + 0x2000u * i, 0x2000); };
  const std::vector<uint8_t> erased(0x2000, 0xFF);
  std::vector<uint8_t> wantSecure = bank(0), wantNs = bank(1);
  wantSecure.insert(wantSecure.end(), erased.begin(), erased.end());
  wantNs.insert(wantNs.end(), erased.begin(), erased.end());
  const std::vector<uint8_t> b2 = bank(2), b3 = bank(3);
  wantSecure.insert(wantSecure.end(), b2.begin(), b2.end());
  wantNs.insert(wantNs.end(), b3.begin(), b3.end());
  ASSERT_EQ(bank(0), std::vector<uint8_t>(banks.begin(), banks.begin() + 0x2000));
  EXPECT_EQ(secure, wantSecure);
  EXPECT_EQ(nonSecure, wantNs);
}

// A run that programs and verifies the data flash shows what the chip holds
// after it: both ranges of the side as one, the range the run did not read
// as the connect read it.
TEST_F(NyxarWindow, AProgramRunShowsBothDataFlashRangesAsTheChipHoldsThem) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    bool range0;
    bool range1;
  };
  for (const Case& c : {Case{"range 1", false, true}, Case{"both ranges", true, true}, Case{"range 0", true, false}}) {
    SCOPED_TRACE(c.name);
    UseNyxarChip(0, false);
    // CONFIG5: banks 0 and 2 (of four 8 KB banks at 0x200000) secure.
    ASSERT_TRUE(chip->Load(0x208028, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(chip->Load(0x200000, RandomBytes(0x8000, 43)));
    chip->ResetChip(false);
    std::string hex;
    if (c.range0) hex += IntelHex(0x200400u, RandomBytes(0x400, 44));
    if (c.range1) {
      if (!hex.empty()) hex.erase(hex.rfind(":00000001FF"));
      hex += IntelHex(0x204800u, RandomBytes(0x600, 45));
    }
    const fs::path df = home_ / "df.hex";
    ProgramDataFlashAlone(df, hex);
    NyxarProbe d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    std::vector<uint8_t> shown;
    host.OnNextModal([&](CDialog&) {
      d.Lock();
      d.m_readChipRequest = true;
      d.Unlock();
      ASSERT_TRUE(ConnectUntilStart(d));
      ASSERT_TRUE(StartUntilReady(d));
      EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
      ui::PumpPending();
      const auto s = d.Views().Shown(families::ViewGroup::OnBoard, 2);
      shown.assign(s.begin(), s.end());
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    std::vector<uint8_t> want = chip->Peek(0x200000, 0x2000);
    want.resize(0x4000, 0xFF);
    const std::vector<uint8_t> range1 = chip->Peek(0x204000, 0x2000);
    want.insert(want.end(), range1.begin(), range1.end());
    ASSERT_GE(shown.size(), 0x4E00u);
    want.resize(shown.size());
    const auto differ = std::mismatch(shown.begin(), shown.end(), want.begin());
    EXPECT_TRUE(differ.first == shown.end()) << "first difference at offset " << (differ.first - shown.begin());
  }
}

// An adapter unplugged while the window waits for a chip: without a word the
// window waits for an adapter again (and looks for the chip once it is back),
// or, in a batch, ends the batch disconnected.
TEST_F(NyxarWindow, AnAdapterLostWhileWaitingForAChipIsSoughtQuietlyOrEndsTheBatch) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    host.ClearRecords();
    UseNyxarChip(0, false);
    adapter->SetTargetPresent(false);
    NyxarProbe d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    bool landed = false, soughtAgain = true;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); }));
      d.Lock();
      d.m_batch = batch;
      d.Unlock();
      adapter->Unplug();
      landed = PumpUntil([&] { return d.IsState(kStateNoAdapter) || d.IsState(kStateDisconnected); }) &&
               d.IsState(batch ? kStateDisconnected : kStateNoAdapter);
      adapter->Replug();
      if (!batch) soughtAgain = PumpUntil([&] { return d.IsState(kStateCheckTarget); });
      if (!d.IsState(kStateDisconnected)) {
        ui::ClickDlgItem(d, IDC_CONNECT);
        ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      }
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_TRUE(landed) << WorkerStateName(d.GetState());
    EXPECT_TRUE(soughtAgain);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  }
}

// The project records the data-flash parts by the map the project's run will
// leave: with a whole-chip erase (Vendor stage, partial erase off) every bank is
// secure and the file is one part; with Chip Setting, by the CONFIG texts.
TEST_F(NyxarWindow, ProjectDataFlashPartsFollowTheMapTheRunLeaves) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  const struct {
    bool chipSetting;
    uint8_t chipBanks;  // the chip's CONFIG5
    std::vector<uint32_t> secure;
  } cases[] = {
      // The chip's banks 0 and 2 secure would cut the file in two.
      {false, 0x05, {0x201000u, 0x3800u, 0xFFFFFFFFu, 0}},
      // The chip's banks all secure would keep it whole; the CONFIG5 text cuts it.
      {true, 0x0F, {0x201000u, 0x1000u, 0x204000u, 0x800u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chipSetting);
    UseNyxarChip(0, false);
    // CONFIG4: non-secure flash from 0x80000.
    ASSERT_TRUE(chip->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x08, 0x00}));
    ASSERT_TRUE(chip->Load(0x208028, std::vector<uint8_t>{c.chipBanks, 0x00, 0x00, 0x00}));
    chip->ResetChip(false);
    std::string hex = IntelHex(0x201000u, RandomBytes(0x1000, 33));
    hex.erase(hex.rfind(":00000001FF"));
    hex += IntelHex(0x204000u, RandomBytes(0x800, 34));
    const fs::path df = home_ / "df.hex";
    std::ofstream(df, std::ios::binary) << hex;
    config.nyxar_file_dflash = df.string();
    config.nyxar_name_dflash.clear();
    config.nyxar_program_dflash = true;
    config.nyxar_program_aprom = config.nyxar_program_apromns = config.nyxar_program_dflashns = false;
    config.nyxar_program_otp = false;
    config.nyxar_program_chip_setting = c.chipSetting;
    config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
    config.nyxar_program_option_partial_erase = false;
    config.nyxar_program_option_offline_mode = false;
    const fs::path project = home_ / "parts.icp";
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      if (c.chipSetting) {
        host.OnNextModal([&](CDialog& page) {
          auto& s = static_cast<settings::CDialogChipSetting_Nyxar&>(page);
          s.m_uConfig[4] = 0x80000u;
          s.m_uConfig[5] = 0x5u;  // banks 0 and 2 secure
          s.EndDialog(IDOK);
        });
        ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      }
      ExportProjectTo(d, project);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const std::vector<uint32_t> words = DataFlashRanges(project);
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 4), c.secure);
    fs::remove(project);
  }
}

// The boundary and an execute-only region set in Setting go to the chip with a
// Start with Chip Setting; the window then shows the chip the run left (its
// non-secure base, CONFIG4) without another connect, and the next Start puts
// the non-secure APROM at the new boundary.
TEST_F(NyxarWindow, ChipSettingRunMovesTheMapTheNextStartUses) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  ASSERT_TRUE(chip->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
  chip->ResetChip(false);
  config.nyxar_program_aprom = config.nyxar_program_apromns = config.nyxar_program_dflash = false;
  config.nyxar_program_dflashns = config.nyxar_program_otp = false;
  config.nyxar_program_chip_setting = true;
  config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
  config.nyxar_program_option_verify = config.nyxar_program_option_partial_erase = true;
  config.nyxar_program_option_reset_after_program = false;
  config.nyxar_program_option_offline_mode = false;
  config.nyxar_xom_write_flag = 0;
  const std::vector<uint8_t> ns = RandomBytes(0x400, 51);
  config.nyxar_file_apromns = WriteBytes("ns.bin", ns).string();
  config.nyxar_name_apromns.clear();
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string baseBefore, baseAfter, config4After;
  std::vector<std::string> said;
  auto start = [&] {
    ASSERT_TRUE(StartUntilReady(d));
    said.push_back(host.MessageBoxes().back().text);
  };
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    baseBefore = Text(d, families::IDC_NX_APROMNS_BASE);
    host.OnNextModal([&](CDialog& page) {
      auto& s = static_cast<settings::CDialogChipSetting_Nyxar&>(page);
      s.m_uConfig[4] = 0x80000u;
      s.m_uXomFlags = 0x2u;
      s.m_uXomAddress[1] = 0x20000u;
      s.m_uXomCount[1] = 2;
      s.m_uXomMode[1] = 0x50u;
      s.EndDialog(IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    start();
    baseAfter = Text(d, families::IDC_NX_APROMNS_BASE);
    config4After = Text(d, families::IDC_FAMILY_CONFIG0 + 8);
    // The non-secure APROM alone, on the chip as the run left it.
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(d, families::IDC_NX_CHECK_APROMNS);
    start();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(baseBefore, "000C0000");
  EXPECT_EQ(baseAfter, "00080000");
  EXPECT_EQ(config4After, "0x00080000");
  EXPECT_EQ(said, (std::vector<std::string>{"Programming flash, OK!", "Programming flash, OK!"}));
  // The chip's execute-only record and its region after the run's reset.
  EXPECT_EQ(chip->Peek(flows::kNyxarXomBlock + 0x20, 8),
            (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(chip->MmioRead(0x4000C0E0u, 4) & 0xFu, 0x2u);
  EXPECT_EQ(chip->Peek(0x80000, 0x400), ns);
  EXPECT_EQ(chip->Peek(0xC0000, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

// An execute-only region set over the non-secure boundary the CONFIG4 text
// names is refused when Start is clicked, and nothing reaches the chip.
TEST_F(NyxarWindow, StartRefusesAnExecuteOnlyRegionOverTheBoundary) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  config.nyxar_program_aprom = config.nyxar_program_apromns = config.nyxar_program_dflash = false;
  config.nyxar_program_dflashns = config.nyxar_program_otp = false;
  config.nyxar_program_chip_setting = true;
  config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
  config.nyxar_program_option_verify = config.nyxar_program_option_partial_erase = true;
  config.nyxar_program_option_offline_mode = false;
  config.nyxar_xom_write_flag = 0;
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string said;
  bool stayed = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    host.OnNextModal([&](CDialog& page) {
      auto& s = static_cast<settings::CDialogChipSetting_Nyxar&>(page);
      s.m_uConfig[4] = 0x80000u;
      s.m_uXomFlags = 0x1u;
      s.m_uXomAddress[0] = 0x7E000u;
      s.m_uXomCount[0] = 2;
      s.m_uXomMode[0] = 0;
      s.EndDialog(IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ASSERT_TRUE(StartUntilBox(d));
    said = host.MessageBoxes().back().text;
    // Refused by the window itself: no operation ran, the chip stays connected.
    stayed = d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(said, "The XOM region overlaps the start address of Non-Secure Region.");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(chip->Peek(0x208020, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(chip->Peek(flows::kNyxarXomBlock, 0x40), std::vector<uint8_t>(0x40, 0xFF));
}

// Erase Whole Target Chip is offered for a chip in its Vendor or OEM stage
// only; a deployed chip's command is grayed once it is identified.
TEST_F(NyxarWindow, EraseWholeChipFollowsTheChipsStage) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  for (const uint32_t stage : {3u, 7u}) {
    SCOPED_TRACE(stage);
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Morzik");
    ASSERT_TRUE(profile.has_value());
    profile->plmStage = stage;
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    bool offered = stage != 3;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      CMenu* menu = d.GetMenu();
      ASSERT_NE(menu, nullptr);
      offered = (menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & MF_GRAYED) == 0;
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(offered, stage == 3);
  }
}

// APROM in Multi-File Mode: the button edits the region's list, the offset
// edit closes, and a Start writes each file at its offset from the base, the
// gap between them erased.
TEST_F(NyxarWindow, MultiFileModeWritesTheListsFilesAtTheirOffsets) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  const std::vector<uint8_t> one = RandomBytes(0x300, 41), two = RandomBytes(0x500, 42);
  config.nyxar_program_aprom = true;
  config.nyxar_program_apromns = config.nyxar_program_dflash = config.nyxar_program_dflashns = false;
  config.nyxar_program_otp = config.nyxar_program_chip_setting = false;
  config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
  config.nyxar_program_option_verify = config.nyxar_program_option_partial_erase = true;
  config.nyxar_program_option_offline_mode = false;
  config.nyxar_aprom_offset = 0x4000;
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::string said;
  bool checkEnabled = false, offsetBefore = false, offsetAfter = true, baseFixed = false;
  std::string nsBase;
  host.OnNextModal([&](CDialog&) {
    // The non-secure APROM's base beside its file, shown only.
    nsBase = Text(d, families::IDC_NX_APROMNS_BASE);
    baseFixed = (d.GetDlgItem(families::IDC_NX_APROMNS_BASE)->GetStyle() & ES_READONLY) != 0;
    ASSERT_TRUE(ConnectUntilStart(d));
    checkEnabled = d.GetDlgItem(families::IDC_NX_MULTI_APROM)->IsWindowEnabled();
    offsetBefore = d.GetDlgItem(families::IDC_NX_APROM_OFFSET)->IsWindowEnabled();
    ui::ClickDlgItem(d, families::IDC_NX_MULTI_APROM);
    host.OnNextModal([&](CDialog& list) {
      FillFileList(list, {{WriteBytes("one.bin", one).string(), ""}, {WriteBytes("two.bin", two).string(), "3000"}});
    });
    ui::ClickDlgItem(d, families::IDC_NX_APROM_FILE);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    offsetAfter = d.GetDlgItem(families::IDC_NX_APROM_OFFSET)->IsWindowEnabled();
    ASSERT_TRUE(StartUntilReady(d));
    said = host.MessageBoxes().back().text;
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(nsBase, "00100000");
  EXPECT_TRUE(baseFixed);
  EXPECT_TRUE(checkEnabled);
  EXPECT_TRUE(offsetBefore);
  EXPECT_FALSE(offsetAfter);
  EXPECT_EQ(said, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, 0x300), one);
  EXPECT_EQ(chip->Peek(0x3000, 0x500), two);
  EXPECT_EQ(chip->Peek(0x300, 0x2D00), std::vector<uint8_t>(0x2D00, 0xFF));
  // The region's offset does not move the list.
  EXPECT_EQ(chip->Peek(0x4000, 0x300), std::vector<uint8_t>(0x300, 0xFF));
}

// A Start with APROM and OTP ticked on a chip whose first OTP entry is written:
// refused with the entry's index before the whole-chip erase, and the chip
// keeps its program.
TEST_F(NyxarWindow, StartWithAWrittenOtpEntryIsRefusedBeforeTheFlashIsErased) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  const std::vector<uint8_t> program = RandomBytes(0x2000, 51), entry = RandomBytes(0x10, 52);
  ASSERT_TRUE(chip->Load(0, program));
  ASSERT_TRUE(chip->Load(flows::kNyxarOtpBase, entry));
  config.nyxar_program_aprom = config.nyxar_program_otp = true;
  config.nyxar_program_apromns = config.nyxar_program_dflash = config.nyxar_program_dflashns = false;
  config.nyxar_program_chip_setting = false;
  config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
  config.nyxar_program_option_verify = true;
  config.nyxar_program_option_partial_erase = false;
  config.nyxar_program_option_offline_mode = false;
  config.nyxar_aprom_offset = 0;
  config.nyxar_file_aprom = WriteBytes("aprom.bin", RandomBytes(0x1000, 53)).string();
  config.nyxar_file_otp = WriteBytes("otp.bin", RandomBytes(0x20, 54)).string();
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string said;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    ASSERT_TRUE(StartUntilBox(d));
    said = host.MessageBoxes().back().text;
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && CDialogMain::IsRestingState(d.GetState()); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(said, "The OTP Index 0 is already programmed!");
  EXPECT_EQ(chip->Peek(0, 0x2000), program);
  EXPECT_EQ(chip->Peek(flows::kNyxarOtpBase, 0x10), entry);
  EXPECT_EQ(chip->Peek(flows::kNyxarOtpBase + 0x10, 0x10), std::vector<uint8_t>(0x10, 0xFF));
}

// A run that erases the whole chip leaves every region's view as the chip
// holds it afterwards: the regions it read back as read (with the erased rest
// of the region after them), the others erased, and a side's data flash that
// the erased CONFIG words no longer give that side is no longer shown.
TEST_F(NyxarWindow, AWholeChipEraseRunShowsEveryRegionAsTheChipHoldsIt) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    bool aprom;
    bool dataFlash;
  };
  for (const Case& c : {Case{"APROM only", true, false}, Case{"data flash range 0 only", false, true}}) {
    SCOPED_TRACE(c.name);
    UseNyxarChip(0, false);
    // CONFIG5: banks 0 and 2 (of four 8 KB banks at 0x200000) secure, 1 and 3 not.
    ASSERT_TRUE(chip->Load(0x208028, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(chip->Load(0, RandomBytes(0x6000, 61)));
    const std::vector<uint8_t> banks = RandomBytes(0x8000, 62);
    ASSERT_TRUE(chip->Load(0x200000, banks));
    chip->ResetChip(false);
    config.nyxar_program_aprom = c.aprom;
    config.nyxar_program_dflash = c.dataFlash;
    config.nyxar_program_apromns = config.nyxar_program_dflashns = false;
    config.nyxar_program_otp = config.nyxar_program_chip_setting = false;
    config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
    config.nyxar_program_option_verify = true;
    config.nyxar_program_option_partial_erase = false;
    config.nyxar_program_option_offline_mode = false;
    config.nyxar_program_option_sn_write = false;
    config.nyxar_aprom_offset = 0;
    const std::vector<uint8_t> aprom = RandomBytes(0x1800, 63), data = RandomBytes(0x400, 64);
    config.nyxar_file_aprom = WriteBytes("aprom.bin", aprom).string();
    config.nyxar_name_aprom.clear();
    const fs::path df = home_ / "df.hex";
    std::ofstream(df, std::ios::binary | std::ios::trunc) << IntelHex(0x200400u, data);
    config.nyxar_file_dflash = df.string();
    config.nyxar_name_dflash.clear();
    NyxarProbe d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    std::vector<uint8_t> shownAprom, shownData, shownDataNs, connectDataNs;
    host.OnNextModal([&](CDialog&) {
      d.Lock();
      d.m_readChipRequest = true;
      d.Unlock();
      ASSERT_TRUE(ConnectUntilStart(d));
      ui::PumpPending();
      const auto ns = d.Views().Shown(families::ViewGroup::OnBoard, 3);
      connectDataNs.assign(ns.begin(), ns.end());
      ASSERT_TRUE(StartUntilReady(d));
      EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
      ui::PumpPending();
      const auto a = d.Views().Shown(families::ViewGroup::OnBoard, 0);
      const auto s = d.Views().Shown(families::ViewGroup::OnBoard, 2);
      const auto n = d.Views().Shown(families::ViewGroup::OnBoard, 3);
      shownAprom.assign(a.begin(), a.end());
      shownData.assign(s.begin(), s.end());
      shownDataNs.assign(n.begin(), n.end());
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // The connect showed the non-secure side's banks as the chip held them.
    ASSERT_EQ(connectDataNs.size(), 0x6000u);
    EXPECT_TRUE(std::equal(banks.begin() + 0x2000, banks.begin() + 0x4000, connectDataNs.begin()));
    // The chip after the run: the image where it was written, erased elsewhere.
    if (c.aprom) {
      ASSERT_EQ(chip->Peek(0, 0x1800), aprom);
    }
    if (c.dataFlash) {
      ASSERT_EQ(chip->Peek(0x200400, 0x400), data);
    }
    // Its CONFIG words erased, all of the flash and all four banks are the
    // secure side's.
    EXPECT_EQ(shownAprom, chip->Peek(0, 0x100000));
    EXPECT_EQ(shownData, chip->Peek(0x200000, 0x8000));
    EXPECT_TRUE(shownDataNs.empty()) << shownDataNs.size() << " bytes shown";
  }
}

// Offline mode goes into a project as it is, with the exported default in
// place of the user's password; with the adapter's password or count limit
// the export is refused and no project is made.
TEST_F(NyxarWindow, TheExportKeepsOfflineModeButNeverTheUsersPassword) {
  config.nyxar_program_option_write = false;
  config.nyxar_program_option_offline_mode = true;
  config.nyxar_program_option_offline_mode_password = "users-own";
  const struct { bool password, limit; } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "password " << c.password << " limit " << c.limit);
    config.nyxar_program_option_use_offline_mode_password = c.password;
    config.nyxar_program_option_offline_limit = c.limit;
    const fs::path project =
        home_ / (std::string("nx-offline-") + (c.password ? "p" : "") + (c.limit ? "l" : "") + ".icp");
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    const size_t before = host.MessageBoxes().size();
    host.OnNextModal([&](CDialog&) {
      ExportProjectTo(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    if (c.password || c.limit) {
      ASSERT_GT(host.MessageBoxes().size(), before);
      EXPECT_EQ(host.MessageBoxes().back().text, "The options of offline programming mode can not be exported!");
      EXPECT_FALSE(fs::exists(project));
      continue;
    }
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
    EXPECT_TRUE(saved.nyxar_program_option_offline_mode);
    EXPECT_EQ(saved.nyxar_program_option_offline_mode_password, GetExportedOfflinePassword());
  }
}

// The APROM offset typed in one window is the settings' own: the next window
// opens showing it, and its Start writes a binary there.
TEST_F(NyxarWindow, ATypedOffsetIsKeptAndTheNextWindowWritesThere) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, false);
  const std::vector<uint8_t> first = RandomBytes(0x1000, 71), second = RandomBytes(0x1000, 72);
  config.nyxar_program_aprom = true;
  config.nyxar_program_apromns = config.nyxar_program_dflash = config.nyxar_program_dflashns = false;
  config.nyxar_program_otp = config.nyxar_program_chip_setting = false;
  config.nyxar_program_option_erase = config.nyxar_program_option_write = true;
  config.nyxar_program_option_verify = config.nyxar_program_option_partial_erase = true;
  config.nyxar_program_option_offline_mode = config.nyxar_program_option_sn_write = false;
  config.nyxar_aprom_offset = 0;
  config.nyxar_name_aprom.clear();
  struct Window {
    const char* typed;  // nullptr: the offset as the window opened with it
    const std::vector<uint8_t>* image;
  };
  std::vector<std::string> shown;
  for (const Window& w : {Window{"6000", &first}, Window{nullptr, &second}}) {
    SCOPED_TRACE(w.typed ? "typed" : "kept");
    config.nyxar_file_aprom = WriteBytes(w.typed ? "first.bin" : "second.bin", *w.image).string();
    CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    std::string said;
    host.OnNextModal([&](CDialog&) {
      shown.push_back(Text(d, families::IDC_NX_APROM_OFFSET));
      ASSERT_TRUE(ConnectUntilStart(d));
      if (w.typed) d.SetDlgItemText(families::IDC_NX_APROM_OFFSET, w.typed);
      ASSERT_TRUE(StartUntilReady(d));
      said = host.MessageBoxes().back().text;
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(said, "Programming flash, OK!");
    EXPECT_EQ(config.nyxar_aprom_offset, 0x6000u);
    EXPECT_EQ(chip->Peek(0x6000, 0x1000), *w.image);
    EXPECT_EQ(chip->Peek(0, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"0", "6000"}));
}

// An exported project keeps both offsets; without the secure side it carries
// no secure APROM, and no offset for one.
TEST_F(NyxarWindow, AnExportWithoutTheSecureSideHasNoSecureApromOffset) {
  config.nyxar_program_option_write = false;
  config.nyxar_program_option_offline_mode = false;
  for (const bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "non-secure");
    config.nyxar_aprom_offset = 0x4000;
    config.nyxar_apromns_offset = 0x2000;
    const fs::path project = home_ / (std::string("nx-offsets-") + (secure ? "s" : "ns") + ".icp");
    NyxarWindowWithChip d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
    host.OnNextModal([&](CDialog&) {
      d.Identified(secure, 0, 0, 0, 0x80000u, {});
      ExportProjectTo(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
    EXPECT_EQ(saved.nyxar_aprom_offset, secure ? 0x4000u : 0u);
    EXPECT_EQ(saved.nyxar_apromns_offset, 0x2000u);
  }
}

}  // namespace
}  // namespace quillon::test
