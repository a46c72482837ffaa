// The Hozmar window on its simulated chip: the OTP file, the root key's halves in
// the key store, the Data RRAM where CONFIG0 and CONFIG1 put it, and the
// execute-only records, each read from the chip itself.
#include <fstream>

#include "dialogs/base/project_io.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "flows/families/hozmar.hpp"
#include "tests/dialogs_families/gluvex_hozmar_fixture.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using families::IDC_HZ_ROTPK_FILE;
using families::IDC_HZ_ROTPK_NAME;

class HozmarWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseGluvexHozmarAlgorithms(config);
    const auto series = flows::FindFamilySeries("Hozmar");
    ASSERT_TRUE(series.has_value());
    keys = series->keys;
    for (auto flag : {keys->erase, keys->write, keys->verify, keys->resetAfter}) config.*flag = true;
    // Only the pages the images cover are erased: the CONFIG words stay.
    config.*keys->partialErase = true;
    config.*keys->voltageMv = 3300;
    for (const flows::RegionRow& r : series->family->regions) config.*r.program = false;
    UseChip("Hozmar");
  }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& data) { return WriteTestFile(home_, name, data); }
  // The chip's CONFIG words as a factory left them; they count from the next power-on.
  void ChipConfig(uint32_t config0, uint32_t config1) {
    std::vector<uint8_t> words;
    for (uint32_t w : {config0, config1, 0xFFFF5A5Au, 0xFFFFFFFFu})
      for (int i = 0; i < 4; ++i) words.push_back(static_cast<uint8_t>(w >> (8 * i)));
    ASSERT_TRUE(chip->Load(0x0F300000u, words));
    chip->PowerCycle();
  }
  static std::array<uint32_t, 8> KeyWords(const std::vector<uint8_t>& b, size_t from) {
    std::array<uint32_t, 8> w{};
    for (size_t i = 0; i < 8; ++i)
      w[i] =
          b[from + 4 * i] | b[from + 4 * i + 1] << 8 | b[from + 4 * i + 2] << 16 | uint32_t(b[from + 4 * i + 3]) << 24;
    return w;
  }
  const flows::FamilyKeys* keys = nullptr;
};

// OTP words already written take nothing more: a Start that would write over
// them is refused before anything is written, and says so.
TEST_F(HozmarWindowTest, AStartOverWrittenOtpWordsIsRefused) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  config.Wozrik_program_otp = true;
  const auto held = RandomBytes(8, 15), otp = RandomBytes(16, 16);
  ASSERT_TRUE(chip->Load(0x0F310000u, held));
  const fs::path otpFile = WriteFile("otp.bin", otp);
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(otpFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_SPROM_FILE);
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_NE(BoxTexts().back().find("The OTP is already programmed at 0x0F310000!"), std::string::npos)
      << BoxTexts().back();
  EXPECT_EQ(chip->Peek(0x0F310000u, 8), held);
  EXPECT_EQ(chip->Peek(0x0F310008u, 8), std::vector<uint8_t>(8, 0xFF));
}

TEST_F(HozmarWindowTest, OtpKeyHalvesAndDataRramLandInTheChip) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  ChipConfig(0xFFFFFFFEu, 0x000F0000u);
  config.Wozrik_program_aprom = true;
  config.Wozrik_program_nvm = true;
  config.Wozrik_program_otp = true;
  config.Wozrik_program_securekey = true;
  // The shared word as another family's window (or the shipped settings) left
  // it: the ROTPK box alone says both halves.
  config.Uzvarn_kprom_keyen = 0x5A;
  const auto aprom = RandomBytes(0x900, 11), rram = RandomBytes(0x300, 12), otp = RandomBytes(42, 13);
  const auto key = RandomBytes(64, 14);
  const fs::path apromFile = WriteFile("aprom.bin", aprom), rramFile = WriteFile("rram.bin", rram),
                 otpFile = WriteFile("otp.bin", otp), keyFile = WriteFile("key.bin", key);
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  std::string keyName;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    // The chip's OTP words can be chosen though no flash region holds them.
    EXPECT_TRUE(d.GetDlgItem(families::IDC_SY_SPROM_FILE)->IsWindowEnabled());
    EXPECT_TRUE(d.GetDlgItem(families::IDC_SY_CHECK_SPROM)->IsWindowEnabled());
    host.AnswerFileDialog(apromFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    host.AnswerFileDialog(rramFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_DFLASH_FILE);
    host.AnswerFileDialog(otpFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_SPROM_FILE);
    host.AnswerFileDialog(keyFile.string());
    ASSERT_NE(d.GetDlgItem(IDC_HZ_ROTPK_FILE), nullptr);
    ASSERT_TRUE(d.GetDlgItem(IDC_HZ_ROTPK_FILE)->IsWindowEnabled());
    ui::ClickDlgItem(d, IDC_HZ_ROTPK_FILE);
    keyName = Text(d, IDC_HZ_ROTPK_NAME);
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(keyName, "key.bin");
  EXPECT_EQ(chip->Peek(0, 0x900), aprom);
  // The Data RRAM is the top 64 KiB of the flash.
  EXPECT_EQ(chip->Peek(0xF0000, 0x300), rram);
  EXPECT_EQ(chip->Peek(0x0F310000u, 42), otp);
  EXPECT_EQ(chip->Peek(0x0F310000u + 42, 2), std::vector<uint8_t>(2, 0xFF));
  // Each half as the key file gives it, least significant byte first.
  std::vector<uint8_t> stored(key);
  std::reverse(stored.begin(), stored.begin() + 32);
  std::reverse(stored.begin() + 32, stored.end());
  for (uint32_t half = 0; half < 2; ++half) {
    SCOPED_TRACE(half);
    const auto slot = chip->KeyStoreSlot(half);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->flags, 3u);
    EXPECT_EQ(slot->meta, half << 20 | 0x80040610u);
    EXPECT_EQ(slot->key, KeyWords(stored, 32 * half));
  }
}

TEST_F(HozmarWindowTest, AKeyHalfTheStoreHoldsAlreadyEndsWithItsText) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  config.Wozrik_program_securekey = true;
  // A half-key word left in the settings: the Start writes both halves.
  config.Uzvarn_kprom_keyen = 1;
  config.*keys->programConfig = true;
  const fs::path keyFile = WriteFile("key.bin", RandomBytes(64, 21));
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(keyFile.string());
    ui::ClickDlgItem(d, IDC_HZ_ROTPK_FILE);
    ASSERT_TRUE(StartAndWait(d));
    // The slot is taken for good: a second run is refused by the store.
    ui::ClickDlgItem(d, families::IDC_SY_START);
    EXPECT_TRUE(PumpUntil([&] { return RunBoxTexts().size() >= 2; }));
    EXPECT_TRUE(PumpUntil([&] { return !d.IsState(kStateProgram); }));
    d.EndDialog(IDOK);
  });
  d.DoModal();
  const std::vector<std::string> boxes = RunBoxTexts();
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Programming flash, OK!");
  EXPECT_EQ(boxes[1], "Failed to write ROTPK!");
  EXPECT_TRUE(chip->KeyStoreSlot(0).has_value());
  EXPECT_TRUE(chip->KeyStoreSlot(1).has_value());
}

TEST_F(HozmarWindowTest, RotpkChosenWithoutAKeyIsRefusedAtStart) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  config.Wozrik_program_aprom = true;
  config.Wozrik_program_securekey = true;
  // Both halves chosen: only the missing key file is in the way.
  config.Uzvarn_kprom_keyen = 3;
  const fs::path apromFile = WriteFile("aprom.bin", RandomBytes(0x100, 51));
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(apromFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    EXPECT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The key file is checked with the region files, once the run is confirmed
  // and its batch question answered.
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("After ROTPK is written"), std::string::npos) << boxes[0];
  EXPECT_TRUE(boxes[0].ends_with("Continue anyway?")) << boxes[0];
  EXPECT_EQ(boxes[1], kBatchQuestion);
  EXPECT_EQ(boxes[2], "Can not load Secure Boot Key file for programming!");
  // Nothing was erased or written.
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// A Data RRAM file that no longer loads at the Start is refused with the Data
// RRAM's own text, before anything is erased or written.
TEST_F(HozmarWindowTest, DataRramWithoutItsFileIsRefusedByName) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  ChipConfig(0xFFFFFFFEu, 0x000F0000u);
  config.Wozrik_program_aprom = true;
  config.Wozrik_program_nvm = true;
  config.Wozrik_program_securekey = false;
  const fs::path apromFile = WriteFile("aprom.bin", RandomBytes(0x100, 52));
  const fs::path rramFile = WriteFile("rram.hex", {});
  {
    const std::string hex = ":04000000A1B2C3D4F2\n:00000001FF\n";
    std::ofstream(rramFile, std::ios::binary) << hex;
  }
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(apromFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    host.AnswerFileDialog(rramFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_DFLASH_FILE);
    // The file is broken on disk before the Start.
    std::ofstream(rramFile, std::ios::binary | std::ios::trunc) << "Data RRAM table of the demo\n";
    ui::ClickDlgItem(d, families::IDC_SY_START);
    EXPECT_TRUE(PumpUntil([&] {
      for (const std::string& b : BoxTexts())
        if (b.rfind("Can not load", 0) == 0) return true;
      return false;
    }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  std::string refusal;
  for (const std::string& b : BoxTexts())
    if (b.rfind("Can not load", 0) == 0) refusal = b;
  EXPECT_EQ(refusal.rfind("Can not load Data RRAM file for programming!", 0), 0u) << refusal;
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// The ROTPK and Lock boxes give the key-enable word: both halves, locked or
// not; nothing without ROTPK.
TEST_F(HozmarWindowTest, TheRotpkBoxesGiveTheKeyEnableWord) {
  struct Case {
    bool rotpk, lock;
    uint32_t keyEnable;
  } cases[] = {{true, false, 3u}, {true, true, 0x30003u}, {false, false, 0u}, {false, true, 0u}};
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  std::vector<uint32_t> got;
  host.OnNextModal([&](CDialog&) {
    for (const Case& c : cases) {
      d.CheckDlgButton(families::IDC_HZ_CHECK_ROTPK, c.rotpk ? BST_CHECKED : BST_UNCHECKED);
      d.CheckDlgButton(families::IDC_HZ_ROTPK_LOCK, c.lock ? BST_CHECKED : BST_UNCHECKED);
      d.OnRotpkSelection();
      got.push_back(config.Uzvarn_kprom_keyen);
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(got, (std::vector<uint32_t>{3u, 0x30003u, 0u, 0u}));
}

// The export writes the root key as "<ROTPK>" with its key-enable word; the
// window opening the project takes the key from the record.
TEST_F(HozmarWindowTest, TheExportCarriesTheRootKeyAndItsEnableWord) {
  const fs::path keyFile = WriteFile("key.bin", RandomBytes(64, 77)), project = home_ / "hz.icp";
  config.Wozrik_program_securekey = true;
  config.Uzvarn_kprom_update = true;
  config.Uzvarn_kprom_keyen = 0x5A;
  config.rozvek_file_rotpk = keyFile.string();
  config.rozvek_name_rotpk.clear();
  std::optional<std::vector<uint8_t>> key, reopened;
  {
    CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      key = d.RotpkKey();
      host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
      dynamic_cast<CDialogMain&>(d).ExportProject();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(ProjectEntry(project, "<ROTPK>"), *key);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_EQ(saved.Uzvarn_kprom_keyen, 0x30003u);
  EXPECT_EQ(saved.rozvek_name_rotpk, "<ROTPK>");
  // The key file is gone: only the project has the key now.
  fs::remove(keyFile);
  config.rozvek_file_rotpk = saved.rozvek_file_rotpk;
  config.rozvek_name_rotpk = saved.rozvek_name_rotpk;
  std::string projectPath = project.string();
  CDialog_Hozmar opened(&config, &projectPath, flows::kSeriesHozmar, flows::kSeriesHozmar);
  host.OnNextModal([&](CDialog&) {
    reopened = opened.RotpkKey();
    opened.EndDialog(IDOK);
  });
  EXPECT_EQ(opened.DoModal(), IDOK);
  EXPECT_EQ(reopened, key);
}

// The export writes the OTP file under "<OTP>": the project names the entry,
// and the window opening the project loads the OTP row from it.
TEST_F(HozmarWindowTest, TheExportCarriesTheOtpFile) {
  const std::vector<uint8_t> otp = RandomBytes(16, 78);
  const fs::path otpFile = WriteFile("otp.bin", otp), project = home_ / "otp.icp";
  config.Wozrik_program_otp = true;
  config.Wozrik_file_otp = otpFile.string();
  config.Wozrik_name_otp.clear();
  config.Wozrik_program_securekey = false;
  {
    CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
      dynamic_cast<CDialogMain&>(d).ExportProject();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  EXPECT_EQ(ProjectEntry(project, "<OTP>"), otp);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_EQ(saved.Wozrik_name_otp, "<OTP>");
  fs::remove(otpFile);
  config.Wozrik_file_otp = saved.Wozrik_file_otp;
  config.Wozrik_name_otp = saved.Wozrik_name_otp;
  std::string projectPath = project.string();
  CDialog_Hozmar opened(&config, &projectPath, flows::kSeriesHozmar, flows::kSeriesHozmar);
  CString shown;
  host.OnNextModal([&](CDialog&) {
    opened.GetDlgItemText(families::IDC_SY_SPROM_PATH, shown);
    opened.EndDialog(IDOK);
  });
  EXPECT_EQ(opened.DoModal(), IDOK);
  EXPECT_FALSE(shown.str().empty());
  EXPECT_EQ(shown.str().find("File not load"), std::string::npos) << shown.str();
}

// The ROTPK and Lock boxes tell what they do while ticked, the key row always;
// the Tool menu's signed image and OTP memory file open their dialogs.
TEST_F(HozmarWindowTest, RootKeyTipsAndTheToolMenu) {
  config.Wozrik_program_securekey = false;
  config.Uzvarn_kprom_update = false;
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  const std::string write = "Secure boot will be performed when ROTPK is present.",
                    lock = "Once locked, ROTPK cannot be written.";
  std::vector<std::pair<std::string, std::string>> seen;
  std::string fileTip;
  bool signedImage = false, otpFile = false, menuOn = false;
  host.OnNextModal([&](CDialog&) {
    auto tip = [&](int id) { return ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip; };
    auto look = [&] { seen.emplace_back(tip(families::IDC_HZ_CHECK_ROTPK), tip(families::IDC_HZ_ROTPK_LOCK)); };
    fileTip = tip(IDC_HZ_ROTPK_FILE);
    look();
    for (auto [rotpk, locked] : {std::pair{true, false}, std::pair{true, true}}) {
      d.CheckDlgButton(families::IDC_HZ_CHECK_ROTPK, rotpk ? BST_CHECKED : BST_UNCHECKED);
      d.CheckDlgButton(families::IDC_HZ_ROTPK_LOCK, locked ? BST_CHECKED : BST_UNCHECKED);
      d.OnRotpkSelection();
      look();
    }
    CMenu* menu = d.GetMenu();
    menuOn = menu && !(menu->GetMenuState(ID_TOOL_SIGNED_IMAGE, MF_BYCOMMAND) & MF_GRAYED) &&
             !(menu->GetMenuState(ID_TOOL_OTP_FILE, MF_BYCOMMAND) & MF_GRAYED);
    host.OnNextModal([&](CDialog& dlg) {
      signedImage = dynamic_cast<CDialogImgtool*>(&dlg) != nullptr;
      dlg.EndDialog(IDCANCEL);
    });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_SIGNED_IMAGE, 0), 0);
    host.OnNextModal([&](CDialog& dlg) {
      otpFile = dynamic_cast<CDialogOTPMemory*>(&dlg) != nullptr;
      dlg.EndDialog(IDCANCEL);
    });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_OTP_FILE, 0), 0);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(fileTip, write);
  const std::vector<std::pair<std::string, std::string>> want{{"", ""}, {write, ""}, {write, lock}};
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(menuOn);
  EXPECT_TRUE(signedImage);
  EXPECT_TRUE(otpFile);
}

// The series' start checks reach the window: an erase alone with OTP chosen is
// refused; a whole-chip erase with nothing else to confirm shows its notice
// alone (warning, OK only) before the Start goes on. The confirmation and the
// batch question come on every Start, whatever an earlier box was told.
TEST_F(HozmarWindowTest, StartChecksAndTheChipEraseNotice) {
  const std::string confirmation = "... Continue anyway?",
                    noTarget = "No target device found!\nYou can try offline download mode.";
  struct Case {
    bool write, otp, verify;
    std::vector<std::string> boxes;
  } cases[] = {
      {false, true, true, {"OTP area cannot be erased."}},
      {true, false, true, {kEraseNotice, kBatchQuestion, noTarget}},
      {true, false, false, {confirmation, kBatchQuestion, noTarget}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes.front());
    config.*keys->partialErase = false;
    config.*keys->programConfig = false;
    config.*keys->write = c.write;
    config.*keys->verify = c.verify;
    config.Wozrik_program_otp = c.otp;
    config.Wozrik_program_aprom = !c.otp;
    const fs::path apromFile = WriteFile("aprom.bin", RandomBytes(0x100, 52));
    config.Wozrik_file_aprom = apromFile.string();
    link::InProcessHub::Instance().DetachAll();  // no adapter: a Start that passes finds no chip
    CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
    // As a user who asked earlier boxes not to come again.
    SpareStartQuestions(d);
    host.ClearRecords();
    host.OnNextModal([&](CDialog&) {
      d.OnStart();
      d.OnStart();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    std::vector<std::string> told = BoxTexts();
    for (std::string& t : told)
      if (t.ends_with("Continue anyway?")) t = confirmation;
    std::vector<std::string> twice = c.boxes;
    twice.insert(twice.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(told, twice);
    const auto boxes = host.MessageBoxes();
    if (c.write) {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONWARNING));
      EXPECT_EQ(boxes[0].type & 0xFu, static_cast<UINT>(c.verify ? MB_OK : MB_OKCANCEL));
    }
  }
}

// "Erase Whole Target Chip" warns with the text that asks for a steady supply
// and no reset, then erases the chip.
TEST_F(HozmarWindowTest, EraseWholeChipWarnsOfTheSupplyAndErases) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x100, 0x12)));
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    EXPECT_TRUE(PumpUntil([&] {
      const std::vector<std::string> told = BoxTexts();
      return told.size() >= 2 && d.IsState(kStateConnected);
    }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], LoadResString(IDS_WARNING_FORCE_ERASE_FLASH, "IDS_WARNING_FORCE_ERASE_FLASH").str());
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

TEST_F(HozmarWindowTest, ExecuteOnlyRecordsBecomeRegionsAtTheNextReset) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  config.*keys->programConfig = true;
  config.Wozrik_xom_write_flag = 0x1u | 0x2u | 1u << 25;
  config.Wozrik_xom_setting0 = 0x4000u << 8 | 2;
  config.Wozrik_xom_setting1 = 0x10000u << 8 | 1;
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  const std::vector<uint8_t> records = chip->Peek(0x0F200000u, 64);
  const std::array<uint32_t, 8> first = KeyWords(records, 0), second = KeyWords(records, 32);
  EXPECT_EQ((std::array<uint32_t, 4>{first[0], first[1], first[2], first[3]}),
            (std::array<uint32_t, 4>{0x4000u, 2, 0x12, 0xFFFFFFFFu}));
  EXPECT_EQ((std::array<uint32_t, 4>{first[4], first[5], first[6], first[7]}),
            (std::array<uint32_t, 4>{0x10000u, 1, 0x50, 0xFFFFFFFFu}));
  EXPECT_EQ(second[2], 0x5Au);
  EXPECT_EQ(second[6], 0x5Au);
  chip->ResetChip(true);
  EXPECT_EQ(chip->MmioRead(0x4000C0E0u, 4) & 0xFu, 0x3u);
  EXPECT_EQ(chip->MmioRead(0x4000C0D0u, 4), 0x4000u << 8 | 2);
  EXPECT_EQ(chip->MmioRead(0x4000C0D4u, 4), 0x10000u << 8 | 1);
}

TEST_F(HozmarWindowTest, APartialEraseErasesTheExecuteOnlyRegionItMeetsWhole) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  // Region 0 over [0x2000, 0x3000) with code in it, the other records unused.
  std::vector<uint8_t> records;
  for (uint32_t w : {0x2000u, 2u, 0x12u, 0xFFFFFFFFu})
    for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(w >> (8 * i)));
  for (int r = 0; r < 3; ++r)
    for (uint32_t w : {0xFFFFFFFFu, 0u, 0x5Au, 0xFFFFFFFFu})
      for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(w >> (8 * i)));
  ASSERT_TRUE(chip->Load(0x0F200000u, records));
  ASSERT_TRUE(chip->Load(0x2000u, std::vector<uint8_t>(0x1000, 0x33)));
  chip->PowerCycle();
  ASSERT_EQ(chip->MmioRead(0x4000C0E0u, 4) & 1u, 1u);
  config.Wozrik_program_aprom = true;
  const auto data = RandomBytes(0x800, 31);
  const fs::path hex = WriteHex(0x2000, data);
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(hex.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0x2000, 0x800), data);
  // The rest of the region went with it; the region is gone.
  EXPECT_EQ(chip->Peek(0x2800, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  chip->ResetChip(true);
  EXPECT_EQ(chip->MmioRead(0x4000C0E0u, 4) & 1u, 0u);
}

TEST_F(HozmarWindowTest, AChipHidingItsPartBehindSecureConcealIsNamedSoAtOnce) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Hozmar");
  ASSERT_TRUE(profile.has_value());
  profile->secureConceal = true;
  link::InProcessHub::Instance().DetachAll();
  chip = std::make_shared<sim::SimTarget>(*profile);
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDCANCEL; });
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  d.DoModal();
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  // No clock was tried lower: the chip's answer does not change with it.
  EXPECT_EQ(boxes[0].rfind("The Secure Conceal Function may already be enabled.\n\nPress \"Yes\" to try to erase", 0),
            0u)
      << boxes[0];
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// An offline image with the OTP file: the file goes after LDROM with its exact
// length in word 98, and the adapter alone writes it into the chip's OTP words.
TEST_F(HozmarWindowTest, AnOfflineImageCarriesTheOtpFileIntoTheChip) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  config.*keys->partialErase = false;
  config.*keys->offlineMode = true;
  config.Wozrik_program_aprom = true;
  config.Wozrik_program_otp = true;
  const auto aprom = RandomBytes(0x600, 61), otp = RandomBytes(42, 62);
  config.Wozrik_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Wozrik_file_otp = WriteFile("otp.bin", otp).string();
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  SpareStartQuestions(d);
  auto told = [&](const char* text) {
    const auto texts = BoxTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] { return told("Programming offline flash, OK!") && d.IsState(kStateConnected); }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
  ASSERT_EQ(info.size(), 576u);
  EXPECT_EQ(info[4 * 98] | info[4 * 98 + 1] << 8, 42);
  // The window wrote the adapter only; the adapter programs the chip alone.
  ASSERT_EQ(chip->Peek(0x0F310000u, 42), std::vector<uint8_t>(42, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(0, 0x600), aprom);
  EXPECT_EQ(chip->Peek(0x0F310000u, 42), otp);
  EXPECT_EQ(chip->Peek(0x0F310000u + 42, 6), std::vector<uint8_t>(6, 0xFF));
}

}  // namespace
}  // namespace quillon::test
