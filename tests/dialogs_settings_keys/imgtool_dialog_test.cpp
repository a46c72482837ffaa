// The image-signing tool driven through its window on the headless host.
#include "dialogs/settings/keys/imgtool_dialog.hpp"

#include "common/crypto/signed_image.hpp"
#include "../dialogs_settings_keydlgs/dialog_fixture.hpp"

namespace {

using D = CDialogImgtool;

// Adds helpers for the image tool to the shared dialog fixture. The tests act on the open window
// inside the OnNextModal lambda, then look at the files after DoModal has returned.
class ImgtoolDialogTest : public KeyDialogTest {
 protected:
  static bool Checked(const CWnd& d, int id) { return d.IsDlgButtonChecked(id) != 0; }
  // The texts of the message boxes shown since the last call, with "!" before error boxes.
  static std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const auto& b : host().MessageBoxes()) texts.push_back(((b.type & MB_ICONERROR) ? "!" : "") + b.text);
    // This clears the file dialog records together with the message boxes, so a test that counts
    // file dialogs must do so before calling TakeBoxes.
    host().ClearRecords();
    return texts;
  }
  // Clicks a button that opens a file dialog answered with path.
  static void ClickWithFile(CWnd& d, int id, const std::string& path) {
    // The click opens the file dialog at once, so its answer has to be queued first.
    host().AnswerFileDialog(path);
    quillon::ui::ClickDlgItem(d, id);
  }
  // Builds a 64-byte image whose second word, stored low byte first in bytes 4 to 7, is
  // secondWordHigh shifted left by 8. A value of 0x04 gives 0x00000400, the lowest word accepted
  // when the base is 0.
  std::string ImageFile(const std::string& name, std::uint8_t secondWordHigh) {
    std::vector<std::uint8_t> image(64, 0x11);
    image[4] = 0;
    image[5] = secondWordHigh;
    image[6] = image[7] = 0;
    return Write(name, image);
  }
};

TEST_F(ImgtoolDialogTest, GenerateSignAndVerifyThroughTheWindow) {
  const std::string key = PathOf("key.pem");
  const std::string image = ImageFile("image.bin", 0x04);
  const std::string out = PathOf("signed.bin");
  // The first argument turns on full mode, the second presets the security counter, and the third
  // is the base that the image's second word is checked against.
  D dlg(1, 1, 0);
  host().OnNextModal([&](CDialog& d) {
    CString caption;
    d.GetWindowText(caption);
    EXPECT_EQ(caption.str(), "Create Keypair and Signed Image");
    EXPECT_EQ(Text(d, D::kMajor), "1");
    EXPECT_EQ(Text(d, D::kRevision), "3");
    EXPECT_TRUE(Checked(d, D::kUseCounter));  // the counter preset
    EXPECT_TRUE(Enabled(d, D::kCounter));
    // The hash text is offered only for an RSA key, and the key type selected at the start is
    // another one.
    EXPECT_FALSE(Enabled(d, D::kGenHash));

    // An RSA key with both texts; the new key becomes the signing key.
    quillon::ui::SelectComboItem(Item(d, D::kKeyType), 1);
    ASSERT_TRUE(Enabled(d, D::kGenHash));
    quillon::ui::ClickDlgItem(d, D::kGenPublic);
    quillon::ui::ClickDlgItem(d, D::kGenHash);
    ClickWithFile(d, D::kGenerate, key);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"The Keypair file has been generated."});
    EXPECT_EQ(Text(d, D::kPrivateKeyPath), key);
    EXPECT_TRUE(std::filesystem::exists(PathOf("key.c")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("key_hash.c")));
    // Another key type clears and disables the hash text.
    quillon::ui::SelectComboItem(Item(d, D::kKeyType), 3);
    EXPECT_FALSE(Checked(d, D::kGenHash));
    EXPECT_FALSE(Enabled(d, D::kGenHash));

    // Version fields are capped when left.
    Type(d, D::kMajor, "300");
    Type(d, D::kRevision, "70000");
    Type(d, D::kBuild, "");
    Type(d, D::kCounter, "0007");
    // A field is corrected when it loses the focus, so this click is needed for the last one
    // typed. 300 becomes 255, 70000 becomes 65535, the empty text becomes 0, and 0007 loses its
    // leading zeros.
    quillon::ui::Click(Item(d, D::kMinor));
    EXPECT_EQ(Text(d, D::kMajor), "255");
    EXPECT_EQ(Text(d, D::kRevision), "65535");
    EXPECT_EQ(Text(d, D::kBuild), "0");
    EXPECT_EQ(Text(d, D::kCounter), "7");

    ClickWithFile(d, D::kImageButton, image);
    EXPECT_EQ(Text(d, D::kImagePath), image);
    quillon::ui::ClickDlgItem(d, D::kSignPublic);
    ClickWithFile(d, D::kSign, out);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"The signed image file has been created."});

    // Verification takes the public key from the C text, not from the PEM file used for signing.
    ClickWithFile(d, D::kPublicKeyButton, PathOf("key.c"));
    ClickWithFile(d, D::kVerify, out);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"The image was correctly validated."});

    // A tampered image, and a text that holds no key.
    std::vector<std::uint8_t> tampered = ReadAll(out);
    // The image follows a 1024-byte header, so this flips one bit in byte 10 of the image itself
    // and leaves the header as it was.
    tampered[1024 + 10] ^= 1;
    ClickWithFile(d, D::kVerify, Write("tampered.bin", tampered));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"!The image was failed to validated!"});
    ClickWithFile(d, D::kPublicKeyButton, Write("none.c", std::string("no key here\n")));
    ClickWithFile(d, D::kVerify, out);
    // A key that cannot be parsed gives two boxes in this order: the parse error, then the failed
    // validation.
    EXPECT_EQ(TakeBoxes(),
              (std::vector<std::string>{"!Failed to parse public key!", "!The image was failed to validated!"}));
    // Generating, signing and verifying leave the window open, so the lambda must end the dialog
    // or DoModal would not return.
    d.EndDialog(IDCANCEL);
  });
  dlg.DoModal();

  const std::vector<std::uint8_t> s = ReadAll(out);
  // Stops the test here if the file is too short for the fixed offsets read below.
  ASSERT_GT(s.size(), 1024u + 64 + 12);
  EXPECT_EQ(s[20], 255);                                 // major
  EXPECT_EQ(s[22] | s[23] << 8, 65535);                  // revision
  // The 1024-byte header and 64-byte image put the trailer at 1088. The counter value is 8 bytes
  // in, at 1096, and the type of the key entry is 12 + 4 + 36 bytes in, at 1140.
  EXPECT_EQ(s[1024 + 64 + 8], 7);                        // the security counter
  EXPECT_EQ(s[1024 + 64 + 12 + 4 + 36], kTlvPublicKey);  // signed with the RSA key generated above
  const auto text = ReadAll(PathOf("key.c"));            // written again beside the signed image
  EXPECT_NE(std::string(text.begin(), text.end()).find("rsa_pub_key[]"), std::string::npos);
}

TEST_F(ImgtoolDialogTest, KeyPairOnlyOutsideFullMode) {
  const std::string key = PathOf("k.pem");
  D dlg(0, 0, 0);
  host().OnNextModal([&](CDialog& d) {
    // With a first argument of 0, the controls for signing and verifying are disabled and only key
    // generation remains.
    for (int id : {D::kPrivateKeyButton, D::kImageButton, D::kMajor, D::kMinor, D::kRevision, D::kBuild, D::kUseCounter,
                   D::kSign, D::kPublicKeyButton, D::kVerify}) {
      EXPECT_FALSE(Enabled(d, id)) << id;
    }
    EXPECT_FALSE(Enabled(d, D::kCounter));
    EXPECT_TRUE(Enabled(d, D::kKeyType));
    EXPECT_TRUE(Enabled(d, D::kGenPublic));
    EXPECT_TRUE(Enabled(d, D::kGenerate));
    ClickWithFile(d, D::kGenerate, key);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"The Keypair file has been generated."});
    // In full mode the new key is entered as the signing key. Here signing is off and the path
    // stays empty.
    EXPECT_EQ(Text(d, D::kPrivateKeyPath), "");
    // A cancelled file dialog does nothing.
    host().AnswerFileDialog(std::nullopt);
    quillon::ui::ClickDlgItem(d, D::kGenerate);
    EXPECT_TRUE(TakeBoxes().empty());
    d.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_TRUE(std::filesystem::exists(key));
}

TEST_F(ImgtoolDialogTest, SignRefusalsComeBeforeTheOutputName) {
  D dlg(1, 0, 0x00100000);
  host().OnNextModal([&](CDialog& d) {
    EXPECT_FALSE(Enabled(d, D::kCounter));
    // Sign checks the image first and asks for an output name only if it passes. No file dialog
    // answer is queued for this click because none should open.
    quillon::ui::ClickDlgItem(d, D::kSign);                         // no image chosen
    ClickWithFile(d, D::kImageButton, ImageFile("low.bin", 0x04));  // 0x400 is below 0x00100400
    quillon::ui::ClickDlgItem(d, D::kSign);
    // Choosing a path that does not exist yet brings up no box. The file is written before Sign is
    // clicked, and its 7 bytes are one too few to hold the second word.
    ClickWithFile(d, D::kImageButton, PathOf("short.bin"));
    Write("short.bin", std::string("1234567"));
    quillon::ui::ClickDlgItem(d, D::kSign);
    // This must come before TakeBoxes, which also empties the list of file dialogs.
    EXPECT_EQ(host().FileDialogs().size(), 2u) << "only the two image choices";
    EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"!File not load.", "!The content of the image file is incorrect!",
                                                     "!The content of the image file is incorrect!"}));
    // An accepted image without a private key: the output is asked for, nothing is written.
    std::vector<std::uint8_t> ok(16, 0);
    // Bytes 4 to 7 become 00 04 10 00, or 0x00100400. That is exactly the base plus 0x400, so the
    // limit itself is accepted.
    ok[6] = 0x10;
    ok[5] = 0x04;
    ClickWithFile(d, D::kImageButton, Write("ok.bin", ok));
    ClickWithFile(d, D::kSign, PathOf("signed.bin"));
    // The records were cleared above, so these two are the image choice and then the save box at
    // index 1.
    ASSERT_EQ(host().FileDialogs().size(), 2u);
    const quillon::ui::FileDialogRequest save = host().FileDialogs()[1].request;
    EXPECT_FALSE(save.open);
    EXPECT_EQ(save.filter, "Signed Image file (*.bin)|*.bin||");
    EXPECT_TRUE(save.flags & OFN_OVERWRITEPROMPT);
    // A missing private key is reported only after the output name has been given, unlike the
    // image errors above.
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"!Can not create signed image file!"});
    d.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_FALSE(std::filesystem::exists(PathOf("signed.bin")));
}

// The save box lets the user confirm any existing name; the tool itself refuses
// its own key file and image, in any spelling, and writes nothing to them.
TEST_F(ImgtoolDialogTest, SignedImageNeverGoesOverTheKeyOrTheImage) {
  const std::string key = PathOf("key.pem");
  const std::string image = ImageFile("image.bin", 0x04);
  // The folder has to exist for "sub/../key.pem" to resolve to the key on disk.
  std::filesystem::create_directories(PathOf("sub"));
  // The link is made before the key exists and points at nothing until Generate writes the file.
  std::filesystem::create_symlink(key, PathOf("key-link.bin"));
  // Filled inside the lambda, because the key is created there, and compared after the dialog has
  // closed.
  std::vector<std::uint8_t> keyBefore;
  const std::vector<std::uint8_t> imageBefore = ReadAll(image);
  D dlg(1, 0, 0);
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::SelectComboItem(Item(d, D::kKeyType), 3);
    ClickWithFile(d, D::kGenerate, key);
    keyBefore = ReadAll(key);
    EXPECT_FALSE(keyBefore.empty());
    ClickWithFile(d, D::kImageButton, image);
    // Drops the box from generating the key, so that the comparisons below see only what Sign
    // shows.
    TakeBoxes();
    const std::string onKey =
        "!The signed image cannot be saved over the private key file.\nPlease choose another file name.";
    const std::string onImage =
        "!The signed image cannot be saved over the image being signed.\nPlease choose another file name.";
    // The key is named directly, through a parent folder and through a symbolic link; the image
    // directly and through a "." part. Comparing the path texts alone would miss three of the
    // five.
    for (const auto& [out, box] :
         {std::pair{key, onKey}, std::pair{PathOf("sub/../key.pem"), onKey}, std::pair{PathOf("key-link.bin"), onKey},
          std::pair{image, onImage}, std::pair{(dir / "." / "image.bin").string(), onImage}}) {
      ClickWithFile(d, D::kSign, out);
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{box}) << out;
    }
    // A different name still works after the refusals, with the same key and image.
    ClickWithFile(d, D::kSign, PathOf("signed.bin"));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"The signed image file has been created."});
    d.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_EQ(ReadAll(key), keyBefore);
  EXPECT_EQ(ReadAll(image), imageBefore);
  // Replacing the link with a regular file would leave the key's bytes intact, so the link itself
  // is checked too.
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("key-link.bin")));
  EXPECT_TRUE(std::filesystem::exists(PathOf("signed.bin")));
}

}  // namespace
