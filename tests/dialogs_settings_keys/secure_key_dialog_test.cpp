// Secure boot key files, driven through their windows on the headless host.
#include "dialogs/settings/keys/secure_key_dialog.hpp"

#include "../dialogs_settings_keydlgs/dialog_fixture.hpp"

namespace {

using S = CDialogSecureKeyOption;
using E = CDialogEccSecureKeyOption;

// Each window test queues a callback with OnNextModal, and the callback runs inside DoModal, where
// it types, clicks and reads the key texts. Once DoModal has returned, the test compares its
// result, the recorded message boxes and the bytes on disk. Key text has its highest digit first
// while files hold the lowest byte first, so the text "1" is stored as 01 followed by 31 zero
// bytes. The last test checks the same conversion without a window.
const std::string kOnes(64, 'F');

// Fills the middle so that the result has 64 digits: "12" and "0A" leave room for 60 fill
// characters. Lead and tail together must not exceed 64, because the unsigned subtraction would
// wrap.
std::string Digits(const std::string& lead, char fill, const std::string& tail) {
  return lead + std::string(64 - lead.size() - tail.size(), fill) + tail;
}

class SecureKeyDialogTest : public KeyDialogTest {
 protected:
  std::string WriteBytes(const std::string& name, std::vector<std::uint8_t> bytes) {
    return Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Read lowest byte first, this is a key of value 1. The size must be at least 1, as byte 0 is
  // written unconditionally.
  static std::vector<std::uint8_t> OneThenZeros(std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    b[0] = 1;
    return b;
  }
  // The answer is queued before the click, because the file dialog opens while the click is being
  // handled. An empty path stands for a cancelled dialog.
  static void ClickWithFile(CWnd& d, int id, std::optional<std::string> path) {
    host().AnswerFileDialog(std::move(path));
    quillon::ui::ClickDlgItem(d, id);
  }
};

TEST_F(SecureKeyDialogTest, ShortKeyExportsPaddedAndImportsBackWhole) {
  const std::string file = PathOf("key.bin");
  S dlg;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, S::kKey), kOnes);
    EXPECT_FALSE(Shown(d, IDOK));
    ClickWithFile(d, S::kExport, std::nullopt);  // cancelled: the dialog stays
    Type(d, S::kKey, "1");
    ClickWithFile(d, S::kExport, file);
  });
  // The callback never ends the dialog, so IDOK here shows that a successful export closes it by
  // itself.
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Data has been saved in " + file + "."});
  EXPECT_EQ(ReadAll(file), OneThenZeros(32));
  EXPECT_EQ(Mode(file), 0600u);

  S again;
  host().OnNextModal([&](CDialog& d) {
    ClickWithFile(d, S::kImport, file);
    // All 64 digits come back, not the single "1" that was typed.
    EXPECT_EQ(Text(d, S::kKey), Digits("", '0', "1"));
    d.EndDialog(IDCANCEL);
  });
  again.DoModal();
}

TEST_F(SecureKeyDialogTest, FilesOfAnotherSizeAreRefused) {
  S dlg;
  host().OnNextModal([&](CDialog& d) {
    // One byte too few, one too many, and 64, the size that the window for two keys accepts.
    for (std::size_t size : {31u, 33u, 64u}) {
      host().ClearRecords();
      ClickWithFile(d, S::kImport, WriteBytes("k" + std::to_string(size), std::vector<std::uint8_t>(size, 0x22)));
      EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Secure Boot Key file!"}) << size;
      EXPECT_EQ(host().MessageBoxes().at(0).type & MB_ICONERROR, MB_ICONERROR);
      EXPECT_EQ(Text(d, S::kKey), kOnes);
    }
    // A file that is not there, and an export that cannot write: the dialog stays open.
    host().ClearRecords();
    ClickWithFile(d, S::kImport, PathOf("none.bin"));
    // The folder "none" does not exist, and the check after DoModal proves that the failed export
    // did not create it.
    ClickWithFile(d, S::kExport, PathOf("none/key.bin"));
    EXPECT_EQ(host().MessageBoxes().size(), 2u);
    quillon::ui::PressKey(Item(d, S::kKey), VK_ESCAPE);  // the close box's way out
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_FALSE(std::filesystem::exists(PathOf("none")));
}

TEST_F(SecureKeyDialogTest, GeneratedKeysDifferAndExportAsShown) {
  const std::string file = PathOf("gen.bin");
  std::string shown;
  S dlg;
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::ClickDlgItem(d, S::kGenerate);
    const std::string first = Text(d, S::kKey);
    quillon::ui::ClickDlgItem(d, S::kGenerate);
    shown = Text(d, S::kKey);
    EXPECT_EQ(shown.size(), 64u);
    EXPECT_NE(first, shown);
    ClickWithFile(d, S::kExport, file);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  const std::vector<std::uint8_t> bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), 32u);
  std::string hex;
  // The file is walked from its last byte to its first, since the text begins with the highest
  // byte.
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) hex += quillon::text::SafeFormat("%02X", *it);
  EXPECT_EQ(hex, shown);
}

TEST_F(SecureKeyDialogTest, EccKeyPairInBothDirections) {
  const std::string out = PathOf("ecc.bin");
  E dlg;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, E::kKey0), kOnes);
    EXPECT_EQ(Text(d, E::kKey1), kOnes);
    EXPECT_FALSE(Shown(d, E::kGenerate));
    // The first 32 bytes go to key 0 and the last 32 to key 1, so this file gives 1 and 0.
    ClickWithFile(d, E::kImport, WriteBytes("in.bin", OneThenZeros(64)));
    EXPECT_EQ(Text(d, E::kKey0), Digits("", '0', "1"));
    EXPECT_EQ(Text(d, E::kKey1), std::string(64, '0'));
    ClickWithFile(d, E::kImport, WriteBytes("short.bin", OneThenZeros(32)));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Secure Boot Key file!"});
    EXPECT_EQ(Text(d, E::kKey0), Digits("", '0', "1"));
    Type(d, E::kKey0, "AB");
    Type(d, E::kKey1, "1");
    ClickWithFile(d, E::kExport, out);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  std::vector<std::uint8_t> expected(64, 0);
  expected[0] = 0xAB;
  // Key 1 starts at offset 32, so its lowest byte lies there.
  expected[32] = 1;
  EXPECT_EQ(ReadAll(out), expected);
  EXPECT_EQ(Mode(out), 0600u);
}

TEST(SecureKeyText, DigitsAndBytes) {
  std::array<std::uint8_t, 32> key{};
  key[31] = 0x12;
  key[0] = 0x0A;
  EXPECT_EQ(quillon::settings::SecureKeyText(key.data(), key.size()), Digits("12", '0', "0A"));
  std::array<std::uint8_t, 32> back{};
  ASSERT_TRUE(quillon::settings::SecureKeyBytes(Digits("12", '0', "0A"), back.data(), back.size()));
  EXPECT_EQ(back, key);
  // More digits than the key holds are refused, not cut.
  EXPECT_FALSE(quillon::settings::SecureKeyBytes(std::string(65, '1'), back.data(), back.size()));
  // The buffer still held the key from the successful call, so this also proves that a refused
  // text clears the output.
  EXPECT_EQ(back, (std::array<std::uint8_t, 32>{}));
}

}  // namespace
