// The key-code windows (Jaxtor, Kezrel, Pexlor for Gavzorn and Hyzvol/Irzmar)
// on a simulated adapter with their series' chip, locked by a key code: a
// Start programs both region files the window chose through the key the
// settings hold, read from the simulated chip; the export carries the
// regions' tags; an image file refuses a key code.
#include <algorithm>
#include <functional>

#include "dialogs/base/project_io.hpp"
#include "dialogs/families/keycode/dialog_keycode.hpp"
#include "dialogs/settings/security/chip_setting_container.hpp"
#include "flows/families/keycode.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 4> kKwKey{0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x99AABBCCu};

struct KwCase {
  const char* series;
  uint32_t seriesId;
  std::function<std::unique_ptr<families::CKeyCodeWindow>(CAppConfig_All*, uint32_t)> make;
  uint32_t first, second;       // the two regions' bases
  int secondPath, secondCheck;  // the second row's name edit and check box
  std::string CAppConfig_All::*secondFile;
  bool CAppConfig_All::*secondProgram;
  const char* firstTag;
  const char* secondTag;
  const char* flashImage;
  const char* randomImage;
};

void PrintTo(const KwCase& c, std::ostream* out) { *out << c.series; }

template <class W>
std::function<std::unique_ptr<families::CKeyCodeWindow>(CAppConfig_All*, uint32_t)> Maker() {
  return [](CAppConfig_All* c, uint32_t id) { return std::make_unique<W>(c, nullptr, id, id); };
}

using C = CAppConfig_All;
const KwCase kKwCases[] = {
    {"Jaxtor", flows::kSeriesJaxtor, Maker<CDialog_Jaxtor>(), 0x0u, 0x100000u, families::IDC_KC_DFLASH_PATH,
     families::IDC_KC_CHECK_DFLASH, &C::Pexlor_file_dflash, &C::Pexlor_program_dflash, "<APROM>", "<D-Flash>",
     "FlashAlgorithm_Jaxtor.a", "RandAlgorithm_Izmora.a"},
    {"Kezrel", flows::kSeriesKezrel, Maker<CDialog_Kezrel>(), 0x0u, 0x200800u, families::IDC_KC_OPTION_PATH,
     families::IDC_KC_CHECK_OPTION, &C::Pexlor_file_otp_option, &C::Pexlor_program_otp_option, "<APROM>", "<Option>",
     "FlashAlgorithm_Izmora.a", "RandAlgorithm_Izmora.a"},
    {"Gavzorn", flows::kSeriesGavzorn, Maker<CDialog_Pexlor>(), 0x800000u, 0x10800000u, families::IDC_KC_DFLASH_PATH,
     families::IDC_KC_CHECK_DFLASH, &C::Pexlor_file_dflash, &C::Pexlor_program_dflash, "<I-Flash>", "<D-Flash>",
     "FlashAlgorithm_Ovrazi.a", "RandAlgorithm_Ovrazi.a"},
    {"Hyzvol/Irzmar", flows::kSeriesHyzvol, Maker<CDialog_Pexlor>(), 0x800000u, 0x10800000u,
     families::IDC_KC_DFLASH_PATH, families::IDC_KC_CHECK_DFLASH, &C::Pexlor_file_dflash, &C::Pexlor_program_dflash,
     "<I-Flash>", "<D-Flash>", "FlashAlgorithm_Pexlor.a", "RandAlgorithm_Pexlor.a"},
};

class KeyCodeWindow : public SylvexDialogTest, public ::testing::WithParamInterface<KwCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::FindChip(GetParam().series);
    ASSERT_TRUE(profile.has_value());
    profile->keyCode = kKwKey;
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const flows::FamilyKeys& k = flows::KeyCodeKeys(GetParam().seriesId);
    const fs::path bin(QUILLON_BINARY_DIR);
    config.*k.algorithm = (bin / GetParam().flashImage).string();
    config.*k.algorithmRandom = (bin / GetParam().randomImage).string();
    config.Pexlor_program_option_erase = true;
    config.Pexlor_program_option_write = true;
    config.Pexlor_program_option_verify = true;
    config.Pexlor_program_option_reset_after_program = false;
    config.Pexlor_io_voltage_mv = 3300;
    config.Pexlor_EnableKeyCode = true;
    config.Pexlor_KeyCode0 = kKwKey[0];
    config.Pexlor_KeyCode1 = kKwKey[1];
    config.Pexlor_KeyCode2 = kKwKey[2];
    config.Pexlor_KeyCode3 = kKwKey[3];
  }
  bool HaveImages() {
    const flows::FamilyKeys& k = flows::KeyCodeKeys(GetParam().seriesId);
    return fs::exists(config.*k.algorithm) && fs::exists(config.*k.algorithmRandom);
  }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
};

TEST_P(KeyCodeWindow, StartProgramsBothFilesOnTheLockedChip) {
  const KwCase& k = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> app = Bytes(0x1234, 80), second = Bytes(0x2F0, 81);
  config.Pexlor_file_iflash = WriteFile("app.bin", app).string();
  config.Pexlor_program_iflash = true;
  config.*k.secondFile = WriteFile("second.bin", second).string();
  config.*k.secondProgram = true;
  // A binary first image goes at its offset, cut to whole program units.
  config.Pexlor_iflash_offset = 0x1235;

  auto d = k.make(&config, k.seriesId);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  std::string tip;
  host.OnNextModal([&](CDialog&) {
    CString shown;
    d->GetDlgItemText(k.secondPath, shown);
    EXPECT_NE(shown.str().find("second.bin"), std::string::npos) << shown.str();
    d->GetDlgItemText(families::IDC_KC_FIRST_OFFSET, shown);
    EXPECT_EQ(shown.str(), "1230");
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << WorkerStateName(d->GetState())
        << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_TRUE(d->GetDlgItem(k.secondCheck)->IsWindowEnabled());
    // The M0+ chips' protection pairs stand in the chip information's tip.
    tip = ui::GetState(d->GetDlgItem(IDC_CHIP_INFO)->m_hWnd)->tooltip;
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(k.first + 0x1230, static_cast<uint32_t>(app.size())), app);
  const std::vector<uint8_t> before = chip->Peek(k.first, 0x1230);
  EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(chip->Peek(k.second, static_cast<uint32_t>(second.size())), second);
  const bool m0Plus = k.seriesId == flows::kSeriesJaxtor || k.seriesId == flows::kSeriesKezrel;
  EXPECT_EQ(tip.find("Protect L:FFFFFFFF") != std::string::npos, m0Plus) << tip;
}

// The export writes each region's file under the window's tag.
TEST_P(KeyCodeWindow, TheExportCarriesBothRegionsUnderTheirTags) {
  const KwCase& k = GetParam();
  const std::vector<uint8_t> app = Bytes(0x300, 90), second = Bytes(0x80, 91);
  config.Pexlor_file_iflash = WriteFile("app.bin", app).string();
  config.Pexlor_program_iflash = true;
  config.*k.secondFile = WriteFile("second.bin", second).string();
  config.*k.secondProgram = true;
  const fs::path project = home_ / "kc.icp";
  auto d = k.make(&config, k.seriesId);
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d->ExportProject();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(ProjectEntry(project, k.firstTag), app);
  EXPECT_EQ(ProjectEntry(project, k.secondTag), second);
}

// Offline mode goes into a project as it is; with the adapter's password or
// count limit the export is refused and no project is made.
TEST_P(KeyCodeWindow, TheExportKeepsOfflineModeAndRefusesItsPasswordOrLimit) {
  const KwCase& k = GetParam();
  config.Pexlor_file_iflash = WriteFile("app.bin", Bytes(0x100, 92)).string();
  config.Pexlor_program_iflash = true;
  config.Pexlor_program_option_offline_mode = true;
  struct Case {
    bool password, limit;
  } const cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "password " << c.password << " limit " << c.limit);
    config.Pexlor_program_option_use_offline_mode_password = c.password;
    config.Pexlor_program_option_offline_limit = c.limit;
    const bool refused = c.password || c.limit;
    const fs::path project =
        home_ / (std::string("kc-offline-") + (c.password ? "p" : "") + (c.limit ? "l" : "") + ".icp");
    auto d = k.make(&config, k.seriesId);
    const size_t before = host.MessageBoxes().size();
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
      d->ExportProject();
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    if (refused) {
      ASSERT_GT(host.MessageBoxes().size(), before);
      EXPECT_EQ(host.MessageBoxes().back().text, "The options of offline programming mode can not be exported!");
      continue;
    }
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
    EXPECT_TRUE(saved.Pexlor_program_option_offline_mode);
  }
}

// An image file cannot carry the key code the adapter would present; a serial
// number goes only where its word fits in the first region or D-Flash
// (Kezrel: APROM).
TEST_P(KeyCodeWindow, StartRefusesAKeyCodeInAnImageFileAndASerialNumberOutsideTheRegions) {
  const KwCase& k = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.Pexlor_file_iflash = WriteFile("app.bin", Bytes(0x100, 92)).string();
  config.Pexlor_program_iflash = true;
  auto d = k.make(&config, k.seriesId);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  std::vector<std::string> refusals;
  host.OnNextModal([&](CDialog&) {
    size_t before = host.MessageBoxes().size();
    d->StartOperation(1);
    if (host.MessageBoxes().size() > before) refusals.push_back(host.MessageBoxes().back().text);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    const sim::ChipRegion& first = *chip->Profile().FindRegion("APROM");
    config.Pexlor_program_option_serial_number = true;
    for (const uint32_t address : {first.base + first.size - 4, first.base + first.size - 3}) {
      config.Pexlor_program_option_sn_address = address;
      before = host.MessageBoxes().size();
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      EXPECT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      refusals.push_back(host.MessageBoxes().size() > before ? host.MessageBoxes().back().text : "");
    }
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[0], "The Offline USB/SD File does not support Key Code input!");
  // The last word of the region takes it: the run programs and says so.
  EXPECT_EQ(refusals[1], "Programming flash, OK!");
  EXPECT_EQ(refusals[2], k.seriesId == flows::kSeriesKezrel
                             ? "The SN address exceeds the limitation of APROM size."
                             : "The SN address exceeds the limitation of I-Flash or D-Flash size.");
}

// "Key Code" keeps the words the key dialog took in the settings, enabled;
// Cancel leaves them as they were.
TEST_P(KeyCodeWindow, TheKeyCodeLinkKeepsTheKeyTheDialogTook) {
  const KwCase& k = GetParam();
  config.Pexlor_EnableKeyCode = false;
  config.Pexlor_KeyCode0 = config.Pexlor_KeyCode1 = config.Pexlor_KeyCode2 = config.Pexlor_KeyCode3 = 0;
  auto d = k.make(&config, k.seriesId);
  auto saved = [] {
    std::ifstream in(GetUserConfigPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = saved();
  std::string afterKey;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& key) {
      ui::ClickDlgItem(key, 1079);
      const char* words[] = {"12345678", "9ABCDEF0", "0F0F0F0F", "00000001"};
      for (int i = 0; i < 4; ++i) key.SetDlgItemText(1289 + i, words[i]);
      ui::ClickDlgItem(key, IDOK);
    });
    d->OnKeyCode();
    host.OnNextModal([&](CDialog& key) {
      key.SetDlgItemText(1289, "FFFF0000");
      ui::ClickDlgItem(key, IDCANCEL);
    });
    d->OnKeyCode();
    afterKey = saved();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(config.Pexlor_EnableKeyCode);
  EXPECT_EQ(config.Pexlor_KeyCode0, 0x12345678u);
  EXPECT_EQ(config.Pexlor_KeyCode1, 0x9ABCDEF0u);
  EXPECT_EQ(config.Pexlor_KeyCode2, 0x0F0F0F0Fu);
  EXPECT_EQ(config.Pexlor_KeyCode3, 0x00000001u);
  // The key is not written to the settings file by the link itself.
  EXPECT_EQ(afterKey, before);
}

// "Multi-File Mode" of the first region: its button edits the region's list,
// the offset edit takes no input while the list holds files, and a Start
// programs each file at its offset from the region's base (the typed offset
// is not the list's); the bytes between them stay erased.
TEST_P(KeyCodeWindow, AMultiFileListProgramsItsFilesFromTheRegionsBase) {
  const KwCase& k = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.Pexlor_program_iflash = true;
  config.Pexlor_iflash_offset = 0x800;
  const std::vector<uint8_t> one = Bytes(0x100, 97), two = Bytes(0x200, 98);
  auto d = k.make(&config, k.seriesId);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false, editAfter = true;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(d->GetDlgItem(families::IDC_KC_MULTI_FIRST)->IsWindowEnabled());
    ui::ClickDlgItem(*d, families::IDC_KC_MULTI_FIRST);
    host.OnNextModal([&](CDialog& list) {
      FillFileList(list, {{WriteFile("one.bin", one).string(), ""}, {WriteFile("two.bin", two).string(), "1000"}});
    });
    ui::ClickDlgItem(*d, families::IDC_KC_FIRST_FILE);
    editAfter = d->GetDlgItem(families::IDC_KC_FIRST_OFFSET)->IsWindowEnabled();
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_FALSE(editAfter);
  EXPECT_EQ(chip->Peek(k.first, static_cast<uint32_t>(one.size())), one);
  EXPECT_EQ(chip->Peek(k.first + 0x1000, static_cast<uint32_t>(two.size())), two);
  EXPECT_EQ(chip->Peek(k.first + 0x100, 0xF00), std::vector<uint8_t>(0xF00, 0xFF));
}

// The Pexlor window's lists take files as large as the series' flash: the
// Gavzorn parts' I-Flash 0x42000 bytes and D-Flash 0x8000, the Hyzvol/Irzmar
// parts' the whole region files.
class PexlorFileLists : public SylvexDialogTest {};

TEST_F(PexlorFileLists, TakeFilesAsLargeAsTheSeriesFlash) {
  struct Case {
    uint32_t seriesId;
    int multi, button;
    uint32_t size;
    bool taken;
  } const cases[] = {
      {flows::kSeriesGavzorn, families::IDC_KC_MULTI_FIRST, families::IDC_KC_FIRST_FILE, 0x42000u, true},
      {flows::kSeriesGavzorn, families::IDC_KC_MULTI_FIRST, families::IDC_KC_FIRST_FILE, 0x42100u, false},
      {flows::kSeriesGavzorn, families::IDC_KC_MULTI_DFLASH, families::IDC_KC_DFLASH_FILE, 0x8000u, true},
      {flows::kSeriesGavzorn, families::IDC_KC_MULTI_DFLASH, families::IDC_KC_DFLASH_FILE, 0x8100u, false},
      {flows::kSeriesHyzvol, families::IDC_KC_MULTI_FIRST, families::IDC_KC_FIRST_FILE, 0x42100u, true},
      {flows::kSeriesHyzvol, families::IDC_KC_MULTI_DFLASH, families::IDC_KC_DFLASH_FILE, 0x8100u, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.seriesId << " " << k.button << " 0x" << std::hex << k.size);
    CAppConfig_All settings = config;
    const fs::path file = home_ / "list.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(k.size, 'x');
    CDialog_Pexlor d(&settings, nullptr, k.seriesId, k.seriesId);
    std::string sizeShown = "none";
    host.OnNextModal([&](CDialog&) {
      d.CheckDlgButton(k.multi, BST_CHECKED);
      d.OnMultiFileMode();
      host.OnNextModal([&](CDialog& list) {
        host.AnswerFileDialog(file.string());
        ui::ClickDlgItem(list, CFileListDialog::kAddFile);
        const auto& model = static_cast<CFileListDialog&>(list).Model();
        if (model.RowCount() == 1) sizeShown = model.RowTexts(0).at(model.Variant().offsetColumn + 1);
        ui::ClickDlgItem(list, CFileListDialog::kCancel);
      });
      d.OnRegionButton(static_cast<UINT>(k.button));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    char expected[16];
    std::snprintf(expected, sizeof expected, "0x%x", k.size);
    EXPECT_EQ(sizeShown, k.taken ? std::string(expected) : std::string("0x0"));
  }
}

// A first region in Multi-File Mode goes into the project as its list's
// merged image, from the region's base: its offset setting there is 0.
TEST_P(KeyCodeWindow, AListGoesIntoTheProjectFromTheRegionsBase) {
  const KwCase& k = GetParam();
  config.Pexlor_program_iflash = true;
  config.Pexlor_iflash_offset = 0x800;
  const std::vector<uint8_t> one = Bytes(0x100, 99), two = Bytes(0x200, 100);
  const fs::path project = home_ / "kclist.icp";
  auto d = k.make(&config, k.seriesId);
  host.OnNextModal([&](CDialog&) {
    d->CheckDlgButton(families::IDC_KC_MULTI_FIRST, BST_CHECKED);
    d->OnMultiFileMode();
    host.OnNextModal([&](CDialog& list) {
      FillFileList(list, {{WriteFile("one.bin", one).string(), ""}, {WriteFile("two.bin", two).string(), "1000"}});
    });
    d->OnRegionButton(families::IDC_KC_FIRST_FILE);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d->ExportProject();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(fs::exists(project));
  std::vector<uint8_t> merged(0x1200, 0xFF);
  std::copy(one.begin(), one.end(), merged.begin());
  std::copy(two.begin(), two.end(), merged.begin() + 0x1000);
  EXPECT_EQ(ProjectEntry(project, k.firstTag), merged);
  CAppConfig_All exported;
  ASSERT_TRUE(exported.Load(project.string().c_str(), "project_v1"));
  EXPECT_EQ(exported.Pexlor_iflash_offset, 0u);
}

// The windows offer no whole-chip erase and no resets of their own: the
// three items stay disabled, and the commands sent all the same leave the
// chip as it was (Jaxtor's one-time block and the first region read in the
// simulated chip), with nothing erased or reset and nothing told.
TEST_P(KeyCodeWindow, TheEraseAndResetItemsStayDisabledAndDoNothing) {
  const KwCase& k = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> held = Bytes(0x700, 96), first = Bytes(0x400, 97);
  const bool jaxtor = k.seriesId == flows::kSeriesJaxtor;
  if (jaxtor) {
    ASSERT_TRUE(chip->Load(0x200800u, held));
  }
  ASSERT_TRUE(chip->Load(k.first, first));
  auto d = k.make(&config, k.seriesId);
  const UINT items[] = {ID_OPERATION_ERASE_CHIP, ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET};
  auto disabled = [&] {
    CMenu* menu = d->GetMenu();
    return menu && std::all_of(std::begin(items), std::end(items), [&](UINT id) {
             return (menu->GetMenuState(id, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) != 0;
           });
  };
  bool offAtFirst = false, offConnected = false;
  size_t resets = 0, boxes = 0;
  host.OnNextModal([&](CDialog&) {
    offAtFirst = disabled();
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }))
        << WorkerStateName(d->GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    offConnected = disabled();
    resets = adapter->Resets().size();
    boxes = host.MessageBoxes().size();
    for (UINT id : items) {
      d->SendMessage(WM_COMMAND, id, 0);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }))
          << id << " " << WorkerStateName(d->GetState());
    }
    EXPECT_EQ(adapter->Resets().size(), resets);
    EXPECT_EQ(host.MessageBoxes().size(), boxes);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(offAtFirst);
  EXPECT_TRUE(offConnected);
  EXPECT_TRUE(adapter->TargetErases().empty());
  if (jaxtor) {
    EXPECT_EQ(chip->Peek(0x200800u, 0x700), held);
  }
  EXPECT_EQ(chip->Peek(k.first, 0x400), first);
}

// Only Kezrel's window keeps the key-code setting's update mark when it
// stores its settings.
TEST_P(KeyCodeWindow, OnlyKezrelKeepsTheKeyCodeSettingMark) {
  const KwCase& k = GetParam();
  config.Pexlor_flash_option_write_flag = 0x5;
  auto d = k.make(&config, k.seriesId);
  d->StoreSettings();
  EXPECT_EQ(config.Pexlor_flash_option_write_flag, k.seriesId == flows::kSeriesKezrel ? 0x5u : 0u);
}

// Kezrel's "Setting" keeps the key-code setting words the chip-settings
// dialog took (the update mark in bit 0 of the flag word); a Start with
// "Chip Setting" checked writes them after APROM, the chip takes them as its
// key code, and the window lets the chip go. Without the mark, alone, or into
// an image file, the setting is refused.
class KezrelSettingWindow : public KeyCodeWindow {};

TEST_P(KezrelSettingWindow, SettingKeepsTheWordsAndAStartGivesTheChipItsNewKey) {
  const KwCase& k = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> app = Bytes(0x600, 95);
  config.Pexlor_file_iflash = WriteFile("app.bin", app).string();
  config.Pexlor_program_iflash = true;
  config.Pexlor_program_config = true;
  config.Pexlor_flash_option_write_flag = 0;
  auto d = k.make(&config, k.seriesId);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  std::vector<std::string> told;
  auto start = [&](int offlineKind) {
    const size_t before = host.MessageBoxes().size();
    d->StartOperation(offlineKind);
    told.push_back(host.MessageBoxes().size() > before ? host.MessageBoxes().back().text : "");
  };
  host.OnNextModal([&](CDialog&) {
    EXPECT_TRUE(d->IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_TRUE(d->GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled());
    // Unmarked words: nothing for the setting to do.
    start(0);
    // Marked in the dialog, with the four words.
    host.OnNextModal([&](CDialog& box) {
      auto& container = dynamic_cast<settings::CChipSettingContainer&>(box);
      CDialog& page = *container.Page(0);
      ui::ClickDlgItem(page, 1815);
      const char* words[] = {"0BADCAFE", "12345678", "00000000", "7FFFFFFF"};
      for (int i = 0; i < 4; ++i) {
        CWnd* edit = page.GetDlgItem(1289 + i);
        ASSERT_TRUE(ui::Click(edit->m_hWnd));
        edit->SetWindowText("");
        ui::TypeText(edit->m_hWnd, words[i]);
      }
      // Enter: the last word is taken as the dialog closes.
      ui::PressKey(page.GetDlgItem(1292)->m_hWnd, VK_RETURN);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_SETTING);
    // An image file cannot carry them (the key code taken out of the way).
    config.Pexlor_EnableKeyCode = false;
    start(1);
    config.Pexlor_EnableKeyCode = true;
    // Chip settings alone are no operation.
    d->CheckDlgButton(families::IDC_KC_CHECK_FIRST, BST_UNCHECKED);
    start(0);
    d->CheckDlgButton(families::IDC_KC_CHECK_FIRST, BST_CHECKED);
    start(0);
    // The chip takes its new key at the reset that lets it go.
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateDisconnected) && chip->KeyCode() != std::optional(kKwKey);
    })) << WorkerStateName(d->GetState());
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[0], "No operation selected for KeyCode Setting!");
  EXPECT_EQ(told[1], "The Offline USB/SD File does not support Key Code settings!");
  EXPECT_EQ(told[2], "You did not select any operation.");
  EXPECT_EQ(config.Pexlor_flash_option_write_flag, 1u);
  EXPECT_EQ(config.Pexlor_iflash_option0, 0x0BADCAFEu);
  EXPECT_EQ(config.Pexlor_iflash_option3, 0x7FFFFFFFu);
  EXPECT_EQ(BoxTexts().back(), "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(k.first, static_cast<uint32_t>(app.size())), app);
  EXPECT_EQ(chip->KeyCode(), (std::array<uint32_t, 4>{0x0BADCAFEu, 0x12345678u, 0u, 0x7FFFFFFFu}));
}

// "Setting" keeps the words in the settings the window runs with and writes
// no settings file; Cancel leaves the words as they were.
TEST_P(KezrelSettingWindow, SettingWritesNoSettingsFile) {
  const KwCase& k = GetParam();
  config.Pexlor_program_config = false;
  config.Pexlor_flash_option_write_flag = 0;
  config.Pexlor_iflash_option0 = config.Pexlor_iflash_option1 = 0xFFFFFFFFu;
  config.Pexlor_iflash_option2 = config.Pexlor_iflash_option3 = 0xFFFFFFFFu;
  auto d = k.make(&config, k.seriesId);
  auto saved = [] {
    std::ifstream in(GetUserConfigPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = saved();
  std::string afterSetting;
  host.OnNextModal([&](CDialog&) {
    d->CheckDlgButton(families::IDC_FAMILY_CHECK_CONFIG, BST_CHECKED);
    auto fill = [&](bool ok) {
      host.OnNextModal([&, ok](CDialog& box) {
        auto& container = dynamic_cast<settings::CChipSettingContainer&>(box);
        CDialog& page = *container.Page(0);
        // The update mark opens the words (the second time it is on already).
        if (ok) ui::ClickDlgItem(page, 1815);
        const char* words[] = {"01020304", "05060708", ok ? "090A0B0C" : "FFFF0000", "0D0E0F10"};
        for (int i = 0; i < 4; ++i) {
          CWnd* edit = page.GetDlgItem(1289 + i);
          ASSERT_TRUE(ui::Click(edit->m_hWnd));
          edit->SetWindowText("");
          ui::TypeText(edit->m_hWnd, words[i]);
        }
        // Enter: the last word is taken as the dialog closes.
        if (ok)
          ui::PressKey(page.GetDlgItem(1292)->m_hWnd, VK_RETURN);
        else
          box.EndDialog(IDCANCEL);
      });
      d->OnChipSetting();
    };
    fill(true);
    fill(false);
    afterSetting = saved();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(config.Pexlor_program_config);
  EXPECT_EQ(config.Pexlor_flash_option_write_flag & 1u, 1u);
  EXPECT_EQ(config.Pexlor_iflash_option0, 0x01020304u);
  EXPECT_EQ(config.Pexlor_iflash_option2, 0x090A0B0Cu);
  EXPECT_EQ(config.Pexlor_iflash_option3, 0x0D0E0F10u);
  EXPECT_EQ(afterSetting, before);
}

// A batch's Start programs the chip and resets it at the end with the
// adapter's batch reset, though the reset after programming is off; outside
// a batch the same Start leaves the chip unreset.
class KeyCodeBatchWindow : public KeyCodeWindow {};

struct KeyCodeBatchFlag : families::CFlowFamilyDialog {
  static bool& Of(families::CFlowFamilyDialog& d) { return d.*(&KeyCodeBatchFlag::m_batch); }
};

TEST_P(KeyCodeBatchWindow, ABatchRunEndsWithTheBatchReset) {
  const KwCase& k = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> app = Bytes(0x500, 98);
  config.Pexlor_file_iflash = WriteFile("app.bin", app).string();
  config.Pexlor_program_iflash = true;
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single");
    auto d = k.make(&config, k.seriesId);
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    size_t before = 0;
    bool programmed = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      })) << (BoxTexts().empty() ? "" : BoxTexts().back());
      KeyCodeBatchFlag::Of(*d) = batch;
      before = adapter->Resets().size();
      d->StartOperation(0);
      programmed = PumpUntil([&] {
        return PostsHandled() && chip->Peek(k.first, static_cast<uint32_t>(app.size())) == app &&
               (d->IsState(kStateConnected) || d->IsState(kStateCheckTarget));
      });
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(programmed) << (BoxTexts().empty() ? "" : BoxTexts().back());
    const auto resets = adapter->Resets();
    const bool reset =
        std::any_of(resets.begin() + static_cast<std::ptrdiff_t>(before), resets.end(),
                    [](const std::array<uint32_t, 5>& r) { return r[0] == 5 && r[1] == 4 && r[2] == 1 && r[3] == 0; });
    EXPECT_EQ(reset, batch);
  }
}

// Jaxtor's option blocks: each button and check tells which block it is.
class JaxtorTips : public SylvexDialogTest {};

TEST_F(JaxtorTips, TheOptionBlocksTellWhichBlockTheyAre) {
  CDialog_Jaxtor d(&config, nullptr, flows::kSeriesJaxtor, flows::kSeriesJaxtor);
  std::vector<std::string> tips;
  host.OnNextModal([&](CDialog&) {
    for (int id : {families::IDC_KC_OPTION_FILE, families::IDC_KC_CHECK_OPTION, families::IDC_KC_DOPTION_FILE,
                   families::IDC_KC_CHECK_DOPTION, families::IDC_KC_SOPTION_FILE, families::IDC_KC_CHECK_SOPTION})
      tips.push_back(ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(tips, (std::vector<std::string>{"APROM Option/OTP", "APROM Option/OTP", "D-Flash Option", "D-Flash Option",
                                            "SWAP Option", "SWAP Option"}));
}

INSTANTIATE_TEST_SUITE_P(Series, KeyCodeBatchWindow, ::testing::Values(kKwCases[0], kKwCases[2]),
                         [](const ::testing::TestParamInfo<KwCase>& info) { return std::string(info.param.series); });

INSTANTIATE_TEST_SUITE_P(Kezrel, KezrelSettingWindow, ::testing::Values(kKwCases[1]),
                         [](const ::testing::TestParamInfo<KwCase>&) { return std::string("Kezrel"); });

INSTANTIATE_TEST_SUITE_P(Series, KeyCodeWindow, ::testing::ValuesIn(kKwCases),
                         [](const ::testing::TestParamInfo<KwCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.series))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

}  // namespace
}  // namespace quillon::test
