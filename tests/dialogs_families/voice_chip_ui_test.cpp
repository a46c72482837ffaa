// What the connected voice chip decides of its window, on a simulated adapter:
// the menu items of its part and its board's SPI flash, and on the Haxvel
// boards the image key of the Ilzmor parts, which the chip's APROM then holds
// the RC4 copy under.
#include <fstream>
#include <map>

#include "common/crypto/rc4.hpp"
#include "flows/families/voice_record.hpp"
#include "dialogs/settings/options/tab_container.hpp"
#include "tests/dialogs_families/voice_window_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

TEST(VoiceChipMenus, ThePartAndTheBoardFlashDecide) {
  const auto chip = [](uint32_t productId, bool ilzmor) {
    flows::ChipLayout c;
    c.productId = productId;
    c.chipInfo.assign(flows::kVoiceInfoWords, 0);
    c.chipInfo[flows::kVoiceIlzmor] = ilzmor ? 1 : 0;
    return c;
  };
  using families::ID_VC_BOOT_SPI, families::ID_VC_EXPORT_FRM, families::ID_VC_EXPORT_FRM_SPI,
      families::ID_VC_UPLOAD_SPI;
  struct Case {
    bool haxvel;
    uint32_t productId;
    bool ilzmor;
    uint32_t flash;
    std::vector<std::pair<UINT, bool>> commands;  // as applied, the last one standing
  } cases[] = {
      {true,
       0x0B320001u,
       false,
       0x200000,
       {{ID_VC_BOOT_SPI, false}, {ID_VC_EXPORT_FRM, true}, {ID_VC_EXPORT_FRM_SPI, true}, {ID_VC_UPLOAD_SPI, true}}},
      {true,
       0x0B320001u,
       true,
       0x200000,
       {{ID_VC_BOOT_SPI, true}, {ID_VC_EXPORT_FRM, false}, {ID_VC_EXPORT_FRM_SPI, false}, {ID_VC_UPLOAD_SPI, true}}},
      {true,
       0x0B320001u,
       false,
       0,
       {{ID_VC_BOOT_SPI, false}, {ID_VC_EXPORT_FRM, true}, {ID_VC_EXPORT_FRM_SPI, false}, {ID_VC_UPLOAD_SPI, false}}},
      // Another Haxvel id: its part leaves the boot device and the form alone.
      {true, 0x0B720001u, false, 0x200000, {{ID_VC_EXPORT_FRM_SPI, true}, {ID_VC_UPLOAD_SPI, true}}},
      {false, 0x0B200001u, false, 0x200000, {{ID_VC_EXPORT_FRM_SPI, true}, {ID_VC_UPLOAD_SPI, true}}},
      {false, 0x0B200001u, false, 0, {{ID_VC_EXPORT_FRM_SPI, false}, {ID_VC_UPLOAD_SPI, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " ilzmor " << c.ilzmor << " flash " << c.flash);
    std::map<UINT, bool> last;
    for (const auto& [id, on] : families::VoiceChipMenuCommands(c.haxvel, chip(c.productId, c.ilzmor), c.flash))
      last[id] = on;
    EXPECT_EQ(last, (std::map<UINT, bool>(c.commands.begin(), c.commands.end())));
  }
}

struct VoiceChipCase {
  uint32_t series;
  const char* chip;
};

class VoiceChipUi : public VoiceWindowTest, public ::testing::WithParamInterface<VoiceChipCase> {
 protected:
  void SetUp() override {
    VoiceWindowTest::SetUp();
    AttachVoiceChip(GetParam().chip, 0);
  }
  bool Haxvel() const { return GetParam().series == flows::kSeriesHaxvel; }
  std::unique_ptr<families::CDialogVoiceEx> Window() { return MakeVoiceWindow(GetParam().series); }
  static bool Enabled(families::CDialogVoiceEx& d, UINT command) {
    return !(d.GetMenu()->GetMenuState(command, MF_BYCOMMAND) & MF_GRAYED);
  }
};

// The board's flash found at the connect offers its commands; without one they
// are greyed. The Haxvel parts decide the boot device and the order forms.
TEST_P(VoiceChipUi, TheConnectedPartAndItsBoardFlashDecideTheMenu) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool ilzmor = std::string(GetParam().chip) == "Ilzmor";
  int runs = 0;
  for (const bool boardFlash : {false, true}) {
    SCOPED_TRACE(boardFlash);
    if (boardFlash && !chip->ExternalFlash()) {
      ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
    }
    if (!boardFlash && chip->ExternalFlash()) continue;  // the part's board always has one
    ++runs;
    auto d = Window();
    std::map<UINT, bool> enabled;
    WhileConnected(*d, [&] {
      for (UINT command : {families::ID_VC_BOOT_SPI, families::ID_VC_EXPORT_FRM, families::ID_VC_EXPORT_FRM_SPI,
                           families::ID_VC_UPLOAD_SPI})
        enabled[command] = Enabled(*d, command);
    });
    EXPECT_EQ(enabled[families::ID_VC_UPLOAD_SPI], boardFlash);
    EXPECT_EQ(enabled[families::ID_VC_EXPORT_FRM_SPI], boardFlash && !ilzmor);
    if (Haxvel()) {
      EXPECT_EQ(enabled[families::ID_VC_BOOT_SPI], ilzmor);
      EXPECT_EQ(enabled[families::ID_VC_EXPORT_FRM], !ilzmor);
    } else {
      EXPECT_TRUE(enabled[families::ID_VC_EXPORT_FRM]);
    }
  }
  EXPECT_GT(runs, 0);
}

// The key button shows only while an Ilzmor part is connected. Its key, edited
// there, is the one the part's APROM data are encrypted with: the APROM view
// shows that copy and a Start leaves it in the chip. The tip never shows the key.
TEST_P(VoiceChipUi, TheIlzmorKeyIsEditedAndTheChipTakesItsCopy) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool ilzmor = std::string(GetParam().chip) == "Ilzmor";
  const std::vector<uint8_t> aprom = Bytes(0x900, 93);
  const fs::path file = home_ / "aprom.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(aprom.data()), static_cast<std::streamsize>(aprom.size()));
  config.klozar_file_aprom = file.string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.GetRc4Info()->SetSkipLength(0x10);
  ASSERT_TRUE(config.GetRc4Info()->SetKeyText("0x1122"));
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  bool shown = false, shownBefore = true;
  std::string tip, dialogText;
  std::vector<uint8_t> viewed;
  WhileConnected(*d, [&] {
    CWnd* key = d->GetDlgItem(families::IDC_VC_KEY_LIST);
    shown = key && key->IsWindowVisible();
    if (!shown) return;
    host.OnNextModal([&](CDialog& dlg) {
      dialogText = dlg.GetDlgItem(1237)->GetWindowTextString().str();
      dlg.SetDlgItemText(1237, "0x0504030201");
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_VC_KEY_LIST);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    const ui::WindowState* st = ui::GetState(key->m_hWnd);
    tip = st ? st->tooltip : std::string();
    const auto view = d->Views().Shown(families::ViewGroup::File, 0);
    viewed.assign(view.begin(), view.end());
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > before && Connected(*d); }));
    EXPECT_EQ(host.MessageBoxes().back().text.rfind("Programming flash, OK!", 0), 0u)
        << host.MessageBoxes().back().text;
  });
  shownBefore = d->GetDlgItem(families::IDC_VC_KEY_LIST) && d->GetDlgItem(families::IDC_VC_KEY_LIST)->IsWindowVisible();
  EXPECT_EQ(shown, ilzmor);
  EXPECT_FALSE(shownBefore);  // hidden again once the chip is gone
  if (!ilzmor) return;
  EXPECT_EQ(dialogText, "0x1122");
  EXPECT_EQ(config.GetRc4Info()->GetKeyText(), CString("0x0504030201"));
  EXPECT_EQ(tip.find("0504030201"), std::string::npos) << tip;
  EXPECT_EQ(tip.find("0102030405"), std::string::npos) << tip;
  std::vector<uint8_t> encrypted;
  const std::vector<uint8_t> key{0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(Rc4EncryptImage(aprom.data(), static_cast<uint32_t>(aprom.size()), 0x10, key.data(),
                            static_cast<uint32_t>(key.size()), encrypted),
            Rc4ImageResult::kEncrypted);
  EXPECT_EQ(viewed, encrypted);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), encrypted);
}

// Refresh on the board flash's page reads the part of the flash the user
// chooses; a Haxvel window asks only before the first read and then reads that
// part again.
TEST_P(VoiceChipUi, RefreshOnTheBoardFlashPageReadsTheChosenPart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (!chip->ExternalFlash()) {
    ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  const std::vector<uint8_t> content = Bytes(0x4000, 72);
  ASSERT_TRUE(chip->ExternalFlash()->Load(0, content));
  auto d = Window();
  std::vector<std::vector<uint8_t>> shown;
  int asked = 0;
  WhileConnected(*d, [&] {
    families::RegionViews& views = d->Views();
    views.Select(views.TabOf(families::ViewGroup::OnBoard, 1));
    for (const char* start : {"0x1000", "0x2000"}) {
      const bool asks = !Haxvel() || shown.empty();
      if (asks)
        host.OnNextModal([&, start](CDialog& range) {
          ++asked;
          range.SetDlgItemText(1148, start);
          range.SetDlgItemText(1149, "0x200");
          ui::ClickDlgItem(range, IDOK);
        });
      ui::ClickDlgItem(*views.View(families::ViewGroup::OnBoard, 1), 1096);
      ASSERT_TRUE(Connected(*d));
      const auto bytes = views.Shown(families::ViewGroup::OnBoard, 1);
      shown.emplace_back(bytes.begin(), bytes.end());
    }
  });
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(asked, Haxvel() ? 1 : 2);
  EXPECT_EQ(shown[0], std::vector<uint8_t>(content.begin() + 0x1000, content.begin() + 0x1200));
  const uint32_t second = Haxvel() ? 0x1000 : 0x2000;
  EXPECT_EQ(shown[1], std::vector<uint8_t>(content.begin() + second, content.begin() + second + 0x200));
  EXPECT_EQ(config.m_extStorage[0].readOffset, second);
}

// A Haxvel offline image carries no SPI flash: with offline mode on, the
// connected window's "SPI Flash" box is off and cannot be chosen; the Klozar
// images carry it on an adapter of a later generation only.
TEST_P(VoiceChipUi, OfflineModeTakesTheHaxvelSpiChoice) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const int generation : {1, 0}) {
    SCOPED_TRACE(generation);
    sim::SimAdapterConfig adapterConfig;
    adapterConfig.generation = generation;
    AttachVoiceChip(GetParam().chip, 0, adapterConfig);
    config.klozar_program_option_offline_mode = true;
    config.klozar_program_spi = true;
    auto d = Window();
    bool enabled = false, checked = false;
    WhileConnected(*d, [&] {
      enabled = d->GetDlgItem(families::IDC_VC_CHECK_SPI)->IsWindowEnabled();
      checked = d->IsDlgButtonChecked(families::IDC_VC_CHECK_SPI) == BST_CHECKED;
    });
    const bool kept = !Haxvel() && generation != 0;
    EXPECT_EQ(enabled, kept);
    EXPECT_EQ(checked, kept);
  }
}

// Offline mode switched on in the options takes the SPI choice at once on an
// adapter whose offline images carry no SPI flash.
TEST_P(VoiceChipUi, OfflineModeChosenInTheOptionsTakesTheSpiChoiceAtOnce) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig adapterConfig;
  adapterConfig.generation = 0;
  AttachVoiceChip(GetParam().chip, 0, adapterConfig);
  config.klozar_program_option_offline_mode = false;
  config.klozar_program_spi = true;
  auto d = Window();
  bool before = false, enabled = true, checked = true;
  WhileConnected(*d, [&] {
    before = d->IsDlgButtonChecked(families::IDC_VC_CHECK_SPI) == BST_CHECKED;
    host.OnNextModal([&](CDialog& dlg) {
      CDialog* page = static_cast<CTabContainer&>(dlg).PageAt(0);
      ASSERT_TRUE(page);
      if (!page->IsDlgButtonChecked(1077)) ui::ClickDlgItem(*page, 1077);
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    enabled = d->GetDlgItem(families::IDC_VC_CHECK_SPI)->IsWindowEnabled();
    checked = d->IsDlgButtonChecked(families::IDC_VC_CHECK_SPI) == BST_CHECKED;
  });
  EXPECT_TRUE(config.klozar_program_option_offline_mode);
  EXPECT_TRUE(before);
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(checked);
}

INSTANTIATE_TEST_SUITE_P(Series, VoiceChipUi,
                         ::testing::Values(VoiceChipCase{flows::kSeriesHaxvel, "Haxvel"},
                                           VoiceChipCase{flows::kSeriesHaxvel, "Ilzmor"},
                                           VoiceChipCase{flows::kSeriesKlozar, "Lexvorn"}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
