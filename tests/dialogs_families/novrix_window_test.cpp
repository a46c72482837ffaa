// The Novrix window on a simulated adapter with its series' chip: Starts the
// chip cannot take refused before anything changes, the chip-setting dialog's
// words written by a Start with Chip Setting, and an APROM offset typed into
// its edit used by the next Start; everything read from the simulated chip.
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/novrix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct NovrixProbe : CDialog_Novrix {
  using CDialog_Novrix::CDialog_Novrix;
  using CFlowFamilyDialog::m_layout;
};

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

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
  fs::path WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  bool Connect(CDialog_Novrix& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil(
        [&] { return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  void SetCheck(CDialog& d, int id, bool on) {
    if ((d.IsDlgButtonChecked(id) == BST_CHECKED) != on) ui::ClickDlgItem(d, id);
  }
  // Start, and the operation's end: its message shown, the window connected again.
  bool StartAndWait(CDialog_Novrix& d) {
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    return PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  void DisconnectAndClose(CDialog_Novrix& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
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
  };
  const std::vector<Case> cases = {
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
    ASSERT_TRUE(Connect(*d));
    const CAppConfig_All base = config;
    for (const Case& k : cases) {
      config = base;
      k.set(config);
      SetCheck(*d, families::IDC_NV_CHECK_SOTP, k.sotp);
      SetCheck(*d, families::IDC_FAMILY_CHECK_CONFIG, k.chipSetting);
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
  uint32_t shownConfig4 = 0, chipConfig4 = 0;
  bool secure = false, done = false;
  std::string config1Text;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    d->Lock();
    chipConfig4 = d->m_layout.configArea[4];
    d->Unlock();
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
    done = StartAndWait(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(tabs, 31u);
  EXPECT_TRUE(secure);
  // The dialog starts from the chip's words beyond the shown ones.
  EXPECT_EQ(shownConfig4, chipConfig4);
  EXPECT_EQ(config1Text, "0xFFFFFFEF");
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
    ASSERT_TRUE(Connect(*d));
    editOn = d->GetDlgItem(families::IDC_NV_APROM_OFFSET)->IsWindowEnabled();
    host.AnswerFileDialog(WriteBin("app.bin", app).string());
    ui::ClickDlgItem(*d, families::IDC_NV_APROM_FILE);
    d->SetDlgItemText(families::IDC_NV_APROM_OFFSET, "7FFFFFF");
    d->OnOffsetEdited();
    beyond = Text(*d, families::IDC_NV_APROM_OFFSET);
    d->SetDlgItemText(families::IDC_NV_APROM_OFFSET, "2345");
    d->OnOffsetEdited();
    rounded = Text(*d, families::IDC_NV_APROM_OFFSET);
    done = StartAndWait(*d);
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

}  // namespace
}  // namespace quillon::test
