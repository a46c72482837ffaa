// The voice windows' dialogs and what they compute: the SPI flash range, the
// program configuration's OTP variants, the order-form choices.
#include <fstream>
#include <tuple>

#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/voice/voice_frm_dialogs.hpp"
#include "dialogs/families/voice/voice_frm_model.hpp"
#include "dialogs/families/voice/voice_range_dialogs.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using families::PartialReadRefusal;

// The flash's end is checked without letting the sum wrap. In the last row start + length comes to
// 0xF0 in 64 bits, which would look well inside the flash, yet the read must be refused.
TEST(VoiceRanges, APartialReadFitsTheFlashAndTheLargestRead) {
  struct Case {
    // `last` is the address of the last byte, not a size: 0x1FF000 + 0x1000 - 1 = 0x1FFFFF still
    // fits, and one byte more does not.
    uint64_t start, length, last;
    const char* refusal;
  } cases[] = {
      {0, 0x1000000, 0xFFFFFFFF, ""},
      {0, 0x1000001, 0xFFFFFFFF, "ReadLen is too large"},
      {0x1FF000, 0x1000, 0x1FFFFF, ""},
      {0x1FF000, 0x1001, 0x1FFFFF, "The access size exceeds the limitation of size of SPI flash"},
      {0, 0, 0x1FFFFF, "Read length is zero, please reassign!!"},
      {0xFFFFFFFFFFFFFFF0ull, 0x100, 0xFFFFFFFFFFFFFFFFull,
       "The access size exceeds the limitation of size of SPI flash"},
  };
  // The refusals are compared word for word, so the language is set before the first of them is
  // made.
  text::UseBuiltInLanguage();
  for (const Case& c : cases) EXPECT_EQ(PartialReadRefusal(c.start, c.length, c.last), c.refusal) << c.length;
}

// After its file name a record gives file offset, write offset and write length. A length of 0
// stands for the rest of the file, 0x3000 - 0x100 = 0x2F00, and a longer one, 0x9000, is cut to
// that same rest.
TEST(VoiceRanges, AChannelWriteTakesItsSliceOfTheFile) {
  struct Case {
    ExtStorageChannel record;
    uint32_t image;
    families::SpiWriteSlice slice;
  } cases[] = {
      {{"", 0, 0, 0, 0, 0}, 0x3000, {0, 0, 0x3000}},                    // whole file
      {{"", 0x100, 0x2000, 0, 0, 0}, 0x3000, {0x100, 0x2000, 0x2F00}},  // to the file's end
      {{"", 0x100, 0x2000, 0x80, 0, 0}, 0x3000, {0x100, 0x2000, 0x80}},
      {{"", 0x100, 0, 0x9000, 0, 0}, 0x3000, {0x100, 0, 0x2F00}},  // cut at the file's end
      {{"", 0x3000, 0, 0, 0, 0}, 0x3000, {0x3000, 0, 0}},          // past the file: nothing
  };
  for (const Case& c : cases) {
    const families::SpiWriteSlice s = families::SpiWriteSliceOf(c.record, c.image);
    // The offsets are compared too: they come through unchanged even where the slice is empty.
    EXPECT_EQ(std::tie(s.fileOffset, s.writeOffset, s.length),
              std::tie(c.slice.fileOffset, c.slice.writeOffset, c.slice.length));
  }
}

// The address checks come before the range checks. A file offset of 0x20000 with length 1 also
// runs past the file's end, but is refused for its address; the same holds for the write offset
// 0x400000.
TEST(VoiceRanges, AWriteRangeFitsTheFlashAndTheFile) {
  using families::SpiProgramSetting;
  struct Case {
    // The values are file offset, write offset, write length, flash size, file size and the retain
    // flag. Both sizes are exclusive ends: 0x3F0000 + 0x10000 = 0x400000 passes, while 0x100 +
    // 0x20000 passes the file's end by 0x100.
    SpiProgramSetting s;
    const char* refusal;
  } cases[] = {
      {{0, 0x3F0000, 0x10000, 0x400000, 0x20000, false}, ""},  // ends at the flash's end
      {{0, 0x3F0000, 0x10001, 0x400000, 0x20000, false}, "The access size exceeds the limitation of size of SPI flash"},
      {{0, 0, 0, 0x400000, 0x20000, false}, "Write length is zero, please reassign!!"},
      {{0x20000, 0, 1, 0x400000, 0x20000, false}, "File Read Address exceed file size!"},
      {{0, 0x400000, 1, 0x400000, 0x20000, false}, "SPIFlash Write Address exceed SPI flash size!"},
      {{0x100, 0, 0x20000, 0x400000, 0x20000, false},
       "The write range of SPI flash exceeds the size limitation of file"},
  };
  text::UseBuiltInLanguage();
  for (const Case& c : cases) EXPECT_EQ(families::SpiProgramSettingRefusal(c.s), c.refusal) << c.s.writeLength;
}

TEST(VoiceOrderForm, SpiPartsSumsAndWords) {
  std::vector<std::string> names;
  for (const auto& p : families::SpiPartsFor(0x500000)) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Skelvant", "Skovrilan"}));
  const auto* skarmin = families::FindSpiMaskRomPart("Skarmin");
  ASSERT_TRUE(skarmin);
  // 0x3FF000 + 0xFFE = 0x3FFFFE, so the padding stops two bytes short of 0x400000 to leave room
  // for the sum.
  EXPECT_EQ(families::SpiPaddingCount(*skarmin, 0x3FF000), 0xFFEu);
  // An image that leaves no room for the part's sum has no padding at all.
  EXPECT_EQ(families::SpiPaddingCount(*skarmin, 0x3FFFFF), std::nullopt);
  // Without a part the length and sum are ignored.
  EXPECT_EQ(families::SpiInfoText(nullptr, 0, 0), "none");
  EXPECT_EQ(families::SpiInfoText(families::FindSpiMaskRomPart("Skorvel"), 0x10, 0x1234),
            "Length: 0x10 Bytes\tCheckSum: 0x1234");
  // The key is read as hex with or without the prefix and in either case; text that is no number
  // counts as 0.
  EXPECT_EQ(families::PKeyValue("0x1a2b"), 0x1A2Bu);
  EXPECT_EQ(families::PKeyValue("1A2B"), 0x1A2Bu);
  EXPECT_EQ(families::PKeyValue("zz"), 0u);
  // The key's 16 bits land in the word's low half and the upper half 0x0B32 stays.
  EXPECT_EQ(families::Map2WithPKey(0x0B320000u, "0x1a2b"), 0x0B321A2Bu);
  EXPECT_EQ(families::Map2WithPKey(0x0B320000u, ""), 0x0B320000u);
  // The lock is bit 1 and is active when clear: locking turns the last digit F into D, unlocking
  // sets the bit again.
  EXPECT_EQ(families::Config0WithLock(0xFFFFFFFFu, true), 0xFFFFFFFDu);
  EXPECT_EQ(families::Config0WithLock(0xFFFFFFFDu, false), 0xFFFFFFFFu);
  EXPECT_EQ(families::LexvornMap0(true), 0xFFFFFFFFu);
  const auto velmorin = families::MizrokPartChoice(2, 0xFFFFFFFFu);
  // Against the all-ones word passed in, 0xCD has bits 1, 4 and 5 clear.
  EXPECT_EQ(velmorin.map0, 0xFFFFFFCDu);
  EXPECT_EQ(velmorin.imageLength, 0xC000u);
  EXPECT_EQ(families::MizrokPartChoice(0, 0xFFFFFFFFu).imageLength, 0x12000u);
  // K is 1024 bytes: 0xC000 / 0x400 = 48.
  EXPECT_EQ(families::FrmSizeText(0xC000), "48K");
  EXPECT_EQ(families::FrmSizeText(0x12000), "72K");
  std::vector<uint8_t> image(0x12000, 0xFF);
  // Erased bytes past the limit do not count as data, so a full-size image still passes for the
  // 48K choice; one programmed byte at its very end is enough to change that.
  EXPECT_FALSE(families::MizrokImageBeyond(image, 0xC000));
  image[0x11FFF] = 0;
  EXPECT_TRUE(families::MizrokImageBeyond(image, 0xC000));
  // Of the 20 bytes, 16 count as 0xFF whatever they hold and the other four by their value: 4 +
  // 4080 = 4084.
  EXPECT_EQ(families::JivraxImageSum(std::vector<uint8_t>(20, 1)), 4u + 16u * 0xFFu);
}

TEST(VoiceOrderForm, SupportedSeriesStopAtTheFirstEmptyEntry) {
  const ScopedTempDir folder("quillon-chipinfo");
  const fs::path file = folder / "chipinfo.ini";
  auto series = [&](const char* body) {
    // Opening the stream truncates the file, so each body replaces the one before. The unnamed
    // stream is closed at the end of this statement, which puts the text on disk before it is read
    // back.
    std::ofstream(file) << body;
    return families::ReadSupportedSeries(file);
  };
  EXPECT_EQ(series("[SUPPORT_CHIPSERIES]\r\nCHIPSERIES1=Drovask\r\nCHIPSERIES2=Other\r\n"),
            (std::vector<std::string>{"Drovask", "Other"}));
  // The filled second entry is not reached once the first is empty.
  EXPECT_TRUE(series("[SUPPORT_CHIPSERIES]\nCHIPSERIES1=\nCHIPSERIES2=Drovask\n").empty());
  // Entries of another section are passed over, and a trailing space stays part of the name.
  EXPECT_EQ(series("[OTHER]\nCHIPSERIES1=Drovask\n[SUPPORT_CHIPSERIES]\nCHIPSERIES1=Drovask \n"),
            (std::vector<std::string>{"Drovask "}));
  fs::remove(file);
  // A missing file gives an empty list, not an error.
  EXPECT_TRUE(families::ReadSupportedSeries(file).empty());
}

class VoiceDialogs : public SylvexDialogTest {};

// An OTP word without a known layout name still gets the OTP prompt, with empty brackets and the
// warning. The from-address box belongs to the 64K + 8K layout, and a kind of 0 hides both even
// for that layout's word.
TEST_F(VoiceDialogs, TheProgramConfigurationTellsTheOtpVariant) {
  struct Case {
    int kind;
    uint32_t word;
    const char* prompt;
    bool fromAddressShown, hintShown;
  } cases[] = {
      {1, 0x1E78, "Current configuration of on-board chip is\n[64K OTP+8K Flash]", true, false},
      {1, 0x1E64, "Current configuration of on-board chip is\n[48K OTP]", false, true},
      {1, 0x0E61, "Current configuration of on-board chip is\n[]", false, true},
      {1, 0x7777, "Current configuration of on-board chip is\n[]", false, true},
      {0, 0x1E78, "Current configuration of on-board chip is not OTP type", false, false},
  };
  for (const Case& c : cases) {
    families::CDialog_Option_ProgramConfiguration_Klozar dlg(false, true, c.kind, c.word);
    std::string prompt, hint;
    bool fromShown = false, hintShown = false;
    // The callback is registered before DoModal, which runs it while the dialog is open; texts and
    // visibility are copied out there for the checks that follow.
    host.OnNextModal([&](CDialog& d) {
      prompt = d.GetDlgItem(1254)->GetWindowTextString().str();
      hint = d.GetDlgItem(1255)->GetWindowTextString().str();
      fromShown = d.GetDlgItem(1251)->IsWindowVisible();
      hintShown = d.GetDlgItem(1255)->IsWindowVisible();
      ui::ClickDlgItem(d, 1253);  // batch mode on
      ui::ClickDlgItem(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(prompt, c.prompt);
    EXPECT_EQ(fromShown, c.fromAddressShown) << c.word;
    EXPECT_EQ(hintShown, c.hintShown) << c.word;
    if (c.hintShown) {
      EXPECT_EQ(hint, "Program may result in error.");
    }
    EXPECT_TRUE(dlg.m_batch);
    // The from-address choice passed in as true survives OK even in the rows where its box is
    // hidden.
    EXPECT_TRUE(dlg.m_fromAddress);
  }
  EXPECT_EQ(families::FindOtpVariant(0x2E75)->ramSize, 0x1800u);
  // 0x12000 is 72 KiB, the 64K and 8K areas together.
  EXPECT_EQ(families::FindOtpVariant(0x2E75)->apromSize, 0x12000u);
}

TEST_F(VoiceDialogs, APartialReadIsRefusedUntilItFits) {
  families::CDialog_PartialRead_Klozar_ExtStorage dlg(0x1FF000, 0, 0x1FFFFF, false);
  std::string shownLength;
  host.OnNextModal([&](CDialog& d) {
    shownLength = d.GetDlgItem(1149)->GetWindowTextString().str();
    d.SetDlgItemText(1149, "0x1001");
    // 0x1FF000 + 0x1001 ends one past 0x1FFFFF. Since a refused OK does not close the dialog, the
    // same callback can correct the length and press OK again.
    ui::ClickDlgItem(d, IDOK);  // one byte past the flash: stays open
    d.SetDlgItemText(1149, "0x800");
    ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(shownLength, "0x1000");  // a length of 0 reads to the end
  // One box for two OK clicks: the accepted range is taken without a message.
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, "The access size exceeds the limitation of size of SPI flash");
  EXPECT_EQ(dlg.m_start, 0x1FF000u);
  EXPECT_EQ(dlg.m_length, 0x800u);
  // The end is inclusive: 0x1FF000 + 0x800 - 1.
  EXPECT_EQ(dlg.m_end, 0x1FF7FFu);
}

// The options dialog with its tabs reachable from the test.
class TargetBlockOnTab : public families::CDialogProgramSetting_TargetBlock_Klozar {
 public:
  using CDialogProgramSetting_TargetBlock_Klozar::CDialogProgramSetting_TargetBlock_Klozar;
  using CTabContainer::ShowTab;
};

// "Default" resets the shown tab only: the SPI range while the SPI flash is
// programmed (the file from its start, as much as the flash holds), the
// program options on theirs (blank check kept, a random start in the serial
// number's upper half).
TEST_F(VoiceDialogs, DefaultResetsTheShownTab) {
  // The values start away from their defaults, so that a field the button leaves alone shows up in
  // the checks below.
  settings::PageOptions options;
  options.blankCheck = true;
  options.erase = false;
  options.verify = true;
  options.offlineMode = true;
  options.writeSerialNumber = true;
  options.serialNumberAddress = 0x2000;
  options.serialNumberStart = 0x1234;
  options.useOfflinePassword = true;
  options.offlinePassword = "secret";
  options.limitOfflineCount = true;
  options.maxOfflineCount = 5;
  options.targetVoltage = 1800;
  options.defaultTargetVoltage = 3300;
  options.defaultSerialNumberAddress = 0x10;
  const families::SpiProgramSetting spi{0x100, 0x200, 0x300, 0x400000, 0x100000, true};
  for (const bool spiEnabled : {true, false}) {
    SCOPED_TRACE(spiEnabled);
    TargetBlockOnTab dlg(options, {}, spi, spiEnabled);
    host.OnNextModal([&](CDialog& d) {
      // The cast holds because the dialog handed to the callback is `dlg` itself.
      auto& tabs = static_cast<TargetBlockOnTab&>(d);
      // Each tab has to be shown before its own press of the button, as one press does not reach
      // the other tab.
      tabs.ShowTab(1);
      ui::ClickDlgItem(d, families::CDialogProgramSetting_TargetBlock_Klozar::kDefault);
      tabs.ShowTab(0);
      ui::ClickDlgItem(d, families::CDialogProgramSetting_TargetBlock_Klozar::kDefault);
      ui::ClickDlgItem(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    const settings::PageOptions& o = dlg.m_options;
    EXPECT_TRUE(o.blankCheck);
    EXPECT_TRUE(o.erase);
    EXPECT_TRUE(o.program);
    EXPECT_FALSE(o.verify);
    EXPECT_FALSE(o.offlineMode);
    EXPECT_FALSE(o.writeSerialNumber);
    EXPECT_EQ(o.serialNumberAddress, 0x10u);
    // The start is random, so its value cannot be compared; what is fixed is that the low 16 bits
    // are zero.
    EXPECT_EQ(o.serialNumberStart & 0xFFFFu, 0u);
    EXPECT_FALSE(o.useOfflinePassword);
    EXPECT_EQ(o.offlinePassword, "");
    EXPECT_FALSE(o.limitOfflineCount);
    EXPECT_EQ(o.maxOfflineCount, 100u);
    EXPECT_EQ(o.targetVoltage, 3300u);
    const families::SpiProgramSetting& r = dlg.m_spi;
    if (spiEnabled) {
      // The default length is the smaller of file and flash: here the file's 0x100000 against
      // 0x400000.
      EXPECT_EQ(std::tie(r.fileOffset, r.writeOffset, r.writeLength, r.retain),
                std::make_tuple(uint64_t{0}, uint64_t{0}, uint64_t{0x100000}, false));
    } else {
      // With SPI programming off, the range must come back exactly as it was passed in, retain
      // flag included.
      EXPECT_EQ(std::tie(r.fileOffset, r.writeOffset, r.writeLength, r.retain),
                std::make_tuple(uint64_t{0x100}, uint64_t{0x200}, uint64_t{0x300}, true));
    }
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(host.MessageBoxes().empty()) << host.MessageBoxes().front().text;
  const families::SpiProgramSetting small{1, 2, 3, 0x1000, 0x5000, true};
  // Here the flash is the smaller one, 0x1000 against a file of 0x5000, and it sets the length.
  EXPECT_EQ(families::SpiProgramDefaults(small).writeLength, 0x1000u);
}

TEST_F(VoiceDialogs, TheOrderFormDialogEditsTheWords) {
  config.klozar_frm_private_key = "";
  config.klozar_frm_customer = "Acme";
  families::CDialogExportFRM::Input in;
  in.imageChecksum = 0x1234;
  in.config0 = 0xFFFFFFFFu;
  in.map0 = 0;
  in.map2 = 0x0B320001u;
  in.spiLength = 0x500000;
  in.spiSum = 0x55;
  in.withSpi = true;
  families::CDialogExportFRM_Lexvorn dlg(&config, in);
  std::string config0, map0, map2, spiInfo;
  host.OnNextModal([&](CDialog& d) {
    EXPECT_EQ(d.GetDlgItem(1123)->GetWindowTextString().str(), "Acme");
    ui::ClickDlgItem(d, 1256);  // Security Lock
    config0 = d.GetDlgItem(1129)->GetWindowTextString().str();
    map0 = d.GetDlgItem(1131)->GetWindowTextString().str();
    // The key is typed as a user would, and the MAP2 text is read before OK: it has to follow the
    // edit at once.
    ui::TypeText(d.GetDlgItem(1125)->GetSafeHwnd(), "0x1a2b");
    map2 = d.GetDlgItem(1132)->GetWindowTextString().str();
    spiInfo = d.GetDlgItem(1239)->GetWindowTextString().str();
    ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(config0, "0xFFFFFFFD");
  // The input's map0 of 0 is not what the form shows; the word is the one LexvornMap0(true) gives.
  EXPECT_EQ(map0, "0xFFFFFFFF");
  // Besides the key in the low half, the dialog changes the upper half from 0x0B32 to 0x0B65,
  // which Map2WithPKey alone does not do.
  EXPECT_EQ(map2, "0x0B651A2B");
  EXPECT_EQ(spiInfo, "Length: 0x500000 Bytes\tCheckSum: 0x0055");
  // Starts false so that the true below proves GetPartNumber wrote it.
  bool flag = false;
  EXPECT_EQ(dlg.GetPartNumber(&flag), "Worvazil(USB)");
  EXPECT_TRUE(flag);
  // The key is kept in upper case without its prefix.
  EXPECT_EQ(dlg.m_pKey, "1A2B");
  EXPECT_EQ(dlg.GetMap2Word(), 0x0B651A2Bu);
  EXPECT_EQ(dlg.GetConfig0(), 0xFFFFFFFDu);
  // No part is chosen in the test, so the first one SpiPartsFor lists for 0x500000 bytes stands.
  EXPECT_EQ(dlg.GetSpiPartName(), "Skelvant");
  // 0x500000 + 0x300000 = 0x800000: unlike Skarmin, this part has no bytes held back at the end.
  EXPECT_EQ(dlg.GetSpiPaddingCount(), 0x300000u);
}

}  // namespace
}  // namespace quillon::test
