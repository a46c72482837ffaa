// Setting on the Pravex, Trezmo and Rozvek windows without a chip: the popup
// offers the series' parts, each item opens the CONFIG dialog for its part
// (with its XOM page where the part has execute-only regions), and OK shows the
// words as the part keeps them, stores the XOM settings and checks the item.
#include "dialogs/families/common/part_groups.hpp"
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

constexpr UINT kSettingItemFirst = families::kPartGroupCommandFirst;

struct SettingCase {
  const char* name;
  uint32_t series;
  size_t items;  // the popup's items
  UINT item;     // the one chosen
  // What the dialog opened with.
  uint32_t partCode, productId;
  int dialogSeries;
  unsigned tabMask;
  // The CONFIG0 text after OK when the dialog returns 0xFFFFFFFF.
  const char* config0;
  // The XOM settings after OK: the flag and region 0's word.
  uint32_t xomFlag, xomRegion0;
};

void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

class PravexGroupSettingTest : public SylvexDialogTest, public ::testing::WithParamInterface<SettingCase> {
 protected:
  std::unique_ptr<families::CBankOffsetWindow> Window(uint32_t series) {
    if (series == flows::kSeriesPravex)
      return std::make_unique<families::CDialogPravexGroup>(&config, nullptr, series, series);
    if (series == flows::kSeriesTrezmo)
      return std::make_unique<families::CDialogPravexGroup>(&config, nullptr, series, series);
    return std::make_unique<CDialog_Rozvek>(&config, nullptr, series, series);
  }
};

struct PravexGroupRefusalProbe : families::CDialogPravexGroup {
  using families::CDialogPravexGroup::CDialogPravexGroup;
  using families::CDialogPravexGroup::FamilyStartRefusal;
};

// A serial number outside APROM and LDROM refuses a Start that writes; an
// erase alone places no serial number and goes on.
TEST_F(PravexGroupSettingTest, OnlyAWritingStartChecksTheSerialNumbersRange) {
  for (const uint32_t series : {flows::kSeriesPravex, flows::kSeriesTrezmo}) {
    SCOPED_TRACE(series);
    config.Wozrik_xom_write_flag = 0;
    config.Wozrik_program_option_serial_number = config.pravex_program_option_serial_number = true;
    config.Wozrik_program_option_sn_address = config.pravex_program_option_sn_address = 0x0FFFFFF0u;
    PravexGroupRefusalProbe d(&config, nullptr, series, series);
    std::string program, eraseOnly, programInside;
    host.OnNextModal([&](CDialog&) {
      flows::StartSelection sel;
      sel.erase = true;
      eraseOnly = d.FamilyStartRefusal(sel);
      sel.program = true;
      program = d.FamilyStartRefusal(sel);
      config.Wozrik_program_option_sn_address = config.pravex_program_option_sn_address = 0x100;
      programInside = d.FamilyStartRefusal(sel);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(eraseOnly, "");
    EXPECT_EQ(program, "The SN address exceeds the limitation of APROM or LDROM size.");
    EXPECT_EQ(programInside, "");
  }
}

// Trezmo shares its settings with Rozvek but writes no root key: a ROTPK tick
// left there is cleared when the Trezmo window stores its choices.
TEST_F(PravexGroupSettingTest, TrezmoClearsARootKeyTickItShares) {
  config.Wozrik_program_securekey = true;
  families::CDialogPravexGroup d(&config, nullptr, flows::kSeriesTrezmo, flows::kSeriesTrezmo);
  host.OnNextModal([&](CDialog&) {
    d.StoreSettings();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(config.Wozrik_program_securekey);
}

template <class Window>
struct FilesRefusalProbe : Window {
  using Window::Window;
  CString FirstRefusal() {
    this->Lock();
    const CString refusal = this->ProgramFilesRefusal(true);
    this->Unlock();
    return refusal;
  }
};

// With APROM ready and the other files missing, bank 1 is the first file a
// Start finds wanting: it is checked right after APROM.
TEST_F(PravexGroupSettingTest, BankOneIsTheSecondFileChecked) {
  const fs::path aprom = home_ / "aprom.bin";
  std::ofstream(aprom, std::ios::binary).write("\x01\x02\x03\x04", 4);
  config.Wozrik_program_aprom = config.Wozrik_program_aprom_bank1 = true;
  config.Wozrik_program_ldrom = config.Wozrik_program_nvm = true;
  config.Wozrik_program_otp = config.Wozrik_program_securekey = config.Wozrik_program_spi = false;
  config.Wozrik_file_aprom = aprom.string();
  config.Wozrik_name_aprom.clear();
  for (std::string* missing : {&config.Wozrik_file_aprom_bank1, &config.Wozrik_file_ldrom, &config.Wozrik_file_nvm})
    *missing = (home_ / "missing.bin").string();
  config.Wozrik_name_aprom_bank1.clear(), config.Wozrik_name_ldrom.clear(), config.Wozrik_name_nvm.clear();
  FilesRefusalProbe<families::CDialogPravexGroup> trezmo(&config, nullptr, flows::kSeriesTrezmo, flows::kSeriesTrezmo);
  FilesRefusalProbe<CDialog_Rozvek> rozvek(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  std::string trezmoRefusal, rozvekRefusal;
  host.OnNextModal([&](CDialog&) {
    trezmoRefusal = trezmo.FirstRefusal().str();
    trezmo.EndDialog(IDOK);
  });
  EXPECT_EQ(trezmo.DoModal(), IDOK);
  host.OnNextModal([&](CDialog&) {
    rozvekRefusal = rozvek.FirstRefusal().str();
    rozvek.EndDialog(IDOK);
  });
  EXPECT_EQ(rozvek.DoModal(), IDOK);
  EXPECT_EQ(trezmoRefusal.rfind("Can not load APROM file for programming!", 0), 0u) << trezmoRefusal;
  EXPECT_EQ(rozvekRefusal.rfind("Can not load APROM file for programming!", 0), 0u) << rozvekRefusal;
}

TEST_P(PravexGroupSettingTest, ThePopupsPartGetsTheConfigDialog) {
  const SettingCase& c = GetParam();
  // Settings a part without XOM regions loses, and the dialog shows for one with them.
  config.Wozrik_xom_write_flag = 0x2;
  config.Wozrik_xom_setting1 = 0x30000u << 8 | 1;
  std::unique_ptr<families::CBankOffsetWindow> window = Window(c.series);
  families::CBankOffsetWindow& d = *window;
  uint32_t partCode = 0, productId = 0, loadedFlag = 0, loadedRegion1 = 0;
  int dialogSeries = 0;
  unsigned tabMask = 0;
  int checkedAtOpen = -1, checkedAfterOk = -1;
  std::string config0;
  host.OnNextModal([&](CDialog&) {
    checkedAtOpen = d.PartGroupPopup().CheckedPosition();
    d.GetDlgItem(families::IDC_FAMILY_SETTING)->EnableWindow(TRUE);
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    host.OnNextModal([&](CDialog& box) {
      auto& s = static_cast<settings::CDialogChipSetting_Tavrel&>(box);
      partCode = s.m_uPartCode, productId = s.m_uPartId, dialogSeries = s.m_nSeriesId, tabMask = s.m_uTabMask;
      loadedFlag = s.m_uXomFlags, loadedRegion1 = s.m_uXomRegion[1];
      s.m_uConfig[0] = 0xFFFFFFFFu;
      s.m_uXomFlags = 0x01000001u;
      s.m_uXomRegion[0] = 0x10000u << 8 | 2;
      box.EndDialog(IDOK);
    });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(kSettingItemFirst + c.item, 0), 0);
    checkedAfterOk = d.PartGroupPopup().CheckedPosition();
    config0 = Text(d, families::IDC_FAMILY_CONFIG0);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  ASSERT_EQ(host.PopupMenus().size(), 1u);
  EXPECT_EQ(host.PopupMenus()[0].size(), c.items);
  EXPECT_EQ(checkedAtOpen, 0);
  EXPECT_EQ(checkedAfterOk, static_cast<int>(c.item));
  EXPECT_EQ(partCode, c.partCode);
  EXPECT_EQ(productId, c.productId);
  EXPECT_EQ(dialogSeries, c.dialogSeries);
  EXPECT_EQ(tabMask, c.tabMask);
  EXPECT_EQ(config0, c.config0);
  if (c.tabMask == 3) {
    EXPECT_EQ(loadedFlag, 0x2u);
    EXPECT_EQ(loadedRegion1, 0x30000u << 8 | 1);
  }
  if (c.series != flows::kSeriesPravex) {
    EXPECT_EQ(config.Wozrik_xom_write_flag, c.xomFlag);
    EXPECT_EQ(config.Wozrik_xom_setting0, c.xomRegion0);
  }
}

// clang-format off
const SettingCase kSettingCases[] = {
    // Pravex parts keep CONFIG0 bit 16 clear; no XOM page.
    {"PravexThirdPart", flows::kSeriesPravex, 5, 2, 0x2B71, 0x00945000, 2208, 1, "0xFFFEFFFF", 0, 0},
    // A Trezmo part with regions: the XOM page, the settings the dialog confirms.
    {"TrezmoFirstPart", flows::kSeriesTrezmo, 4, 0, 0x5C90, 0x01647102, 2211, 3, "0xFFFFFFFF", 0x01000001u, 0x10000u << 8 | 2},
    // A part of the Trezmo window the catalogue names Pravex: its page, no regions.
    {"TrezmoPravexNamedPart", flows::kSeriesTrezmo, 4, 2, 0x3C80, 0x01647100, 2208, 1, "0xFFFEFFFF", 0, 0},
    {"RozvekThirdPart", flows::kSeriesRozvek, 3, 2, 0x6670, 0x01C46000, 2200, 3, "0xFFFFFFFF", 0x01000001u, 0x10000u << 8 | 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PravexGroup, PravexGroupSettingTest, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillon::test
