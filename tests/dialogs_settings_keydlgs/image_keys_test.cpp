// The trusted boot code info rules and dialog, and the image key text dialog.
#include <gtest/gtest.h>

#include "dialog_fixture.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "dialogs/settings/keys/image_key_models.hpp"

namespace {

using namespace quillon::settings;

// An info file of length bytes with A at 68 and B at 72 + A.
std::string InfoFile(std::size_t length, std::uint32_t a, std::uint32_t b) {
  std::string s(length, '\0');
  auto put = [&](std::size_t at, std::uint32_t v) {
    // Bytes past length are dropped instead of growing the string, so a row may name a B position
    // outside the file. With length 400 and A = 0x10000, B belongs at 72 + 65536 = 65608 and
    // nothing is written for it.
    for (int i = 0; i < 4 && at + static_cast<std::size_t>(i) < length; ++i)
      s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(68, a);
  put(72 + a, b);
  return s;
}

bool Accepted(const std::string& s) {
  return TrustBootInfoAccepted(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(TrustBootRules, InfoFiles) {
  struct Row {
    std::size_t length;
    std::uint32_t a, b;
    bool ok;
  };
  // The accepted rows satisfy length = 172 + A + B, for example 180 = 172 + 8 + 0 and 676 = 172 +
  // 252 + 252. The sum alone is not enough: 176/4/0, 182/8/2, 680/252/256 and 676/256/248 match it
  // as well and are still refused.
  const Row rows[] = {
      {180, 8, 0, true},      {180, 12, 0, false},      {676, 252, 252, true}, {680, 252, 256, false},
      {184, 8, 4, true},      {184, 8, 2, false},       {182, 8, 2, false},    {176, 4, 0, false},
      {676, 256, 248, false}, {400, 0x10000, 0, false},  // B would lie past the end
  };
  for (const Row& r : rows) EXPECT_EQ(Accepted(InfoFile(r.length, r.a, r.b)), r.ok) << r.length << " " << r.a;
}

TEST(TrustBootRules, Offsets) {
  // 0x3E71 is rounded down to 0x3E70. The 400 info bytes are 0x190, so they end exactly at the
  // flash size 0x4000 and still fit; from 0x3E74 they would end at 0x4004, which gives 0x3000.
  EXPECT_EQ(TrustBootOffsetAfterEdit("3E71", 0x3000, 0x4000, 400), 0x3E70u);
  EXPECT_EQ(TrustBootOffsetAfterEdit("3E74", 0x3000, 0x4000, 400), 0x3000u);
  EXPECT_EQ(TrustBootOffsetAfterEdit("1234", 0x2000, 0x4000, 0), 0x2000u);  // no info: kept
  EXPECT_EQ(TrustBootFittedOffset(0x3F00, 0x4000, 0x200), 0x3000u);
  EXPECT_EQ(TrustBootFittedOffset(0x100, 0x80, 0x200), 0x3000u);  // info larger than the flash
  EXPECT_EQ(TrustBootOffsetText(0x3E70), "03E70");
}

using ImageKeyDialogs = KeyDialogTest;

TEST_F(ImageKeyDialogs, TrustBootLoadOffsetAndOk) {
  const std::string good = Write("info.bin", InfoFile(400, 100, 128));
  const std::string bad = Write("bad.bin", InfoFile(180, 12, 0));
  CDialogTrustBootCodeInfo dlg(0x4000);
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1153), "03000");
    EXPECT_FALSE(Enabled(d, 1001));
    quillon::ui::ClickDlgItem(d, IDOK);  // off: accepted without a file
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);

  CDialogTrustBootCodeInfo info(0x4000);
  info.m_uOffset = 0x1000;
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::ClickDlgItem(d, 1215);
    EXPECT_TRUE(Enabled(d, 1001));
    Type(d, 1153, "2000");
    quillon::ui::Click(Item(d, 1126));  // without info the typed offset is replaced
    EXPECT_EQ(Text(d, 1153), "01000");
    // OK without a file shows a message box and leaves the dialog open, so the steps below go on
    // in the same dialog.
    quillon::ui::ClickDlgItem(d, IDOK);
    // The answer has to be in place before the click that opens the file dialog.
    host().AnswerFileDialog(bad);
    quillon::ui::ClickDlgItem(d, 1001);
    EXPECT_EQ(Text(d, 1126), "");
    host().AnswerFileDialog(good);
    quillon::ui::ClickDlgItem(d, 1001);
    EXPECT_EQ(Text(d, 1126), good);
    Type(d, 1153, "3E71");
    quillon::ui::Click(Item(d, 1126));
    EXPECT_EQ(Text(d, 1153), "03E70");
    // OK is pressed straight after typing, so it has to apply the offset rules itself. The field
    // ends at 03000, not at the 03E70 it held before.
    Type(d, 1153, "3E74");
    quillon::ui::ClickDlgItem(d, IDOK);
    EXPECT_EQ(Text(d, 1153), "03000");
  });
  ASSERT_EQ(info.DoModal(), IDOK);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Please input Trusted Boot Code Info file!", "Incorrect file size!"}));
  EXPECT_EQ(info.m_nEnable, 1);
  EXPECT_EQ(info.m_strPath.str(), good);
  EXPECT_EQ(info.m_info.size(), 400u);
  EXPECT_EQ(info.m_uOffset, 0x3000u);
}

TEST_F(ImageKeyDialogs, ImageKeyTextRoundTrip) {
  CDialog_RC4KeyList dlg(CString("0x0102030405"));
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1237), "0x0102030405");
    // The digits come back in upper case while the 0x prefix keeps its lower-case x.
    Type(d, 1237, "0xab");
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strKey.str(), "0xAB");
}

}  // namespace
