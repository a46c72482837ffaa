#include "dialogs/base/hex_edit.hpp"
#include "dialogs/base/num_edit.hpp"
#include "support.hpp"

namespace {

// A family window with one edit bound to the field under test.
template <typename Field>
class FieldFixture {
 public:
  explicit FieldFixture(Field& field) {
    family.Create(9500);
    family.ShowWindow(SW_SHOW);
    field.SubclassDlgItem(1201, &family);
    quillon::ui::Click(field.m_hWnd);
  }
  FamilyWindow family;
};

class HexEditTest : public WidgetTest {};

void Set(CEdit& e, const char* text, int start, int end) {
  e.SetWindowText(text);
  e.SetSel(start, end);
}

TEST_F(HexEditTest, DigitLimitAndSelection) {
  CHexEdit edit;
  FieldFixture<CHexEdit> f(edit);
  struct Case {
    const char* text;
    int start, end;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"1234", 4, 4, "5", "1234"},      // a fifth digit is refused
      {"0x1234", 6, 6, "5", "0x1234"},  // also behind the prefix
      {"1234", 0, 2, "9", "934"},       // a selection is replaced
      {"12", 2, 2, "a", "12A"},         // letters go in as capitals
      {"12", 2, 2, "g", "12"},          // not a digit
      {"0", 1, 1, "X", "0x"},           // the prefix is typed as lower-case x
      {"0x12", 1, 1, "5", "0x12"},      // nothing goes into the prefix
      {"0x12", 0, 0, "5", "0x12"},
  };
  for (const Case& c : cases) {
    Set(edit, c.text, c.start, c.end);
    quillon::ui::TypeText(edit.m_hWnd, c.typed);
    EXPECT_EQ(edit.GetWindowTextString(), c.expected) << c.text << " + " << c.typed;
  }
}

TEST_F(HexEditTest, ColoursFollowTheBase) {
  CHexEdit edit;
  FieldFixture<CHexEdit> f(edit);
  Set(edit, "12", 2, 2);
  EXPECT_FALSE(edit.IsHex());
  quillon::ui::TypeText(edit.m_hWnd, "a");
  EXPECT_TRUE(edit.IsHex());
  quillon::ui::WindowState* st = quillon::ui::GetState(edit.m_hWnd);
  EXPECT_EQ(st->textColour, CHexEdit::kHexText);
  EXPECT_EQ(st->backColour, CHexEdit::kHexBack);
  quillon::ui::PressKey(edit.m_hWnd, VK_BACK);
  EXPECT_FALSE(edit.IsHex());
  EXPECT_EQ(st->textColour, CHexEdit::kDecText);
  EXPECT_EQ(st->backColour, CHexEdit::kDecBack);
}

TEST_F(HexEditTest, PrefixZeroCannotBeDeleted) {
  CHexEdit edit;
  FieldFixture<CHexEdit> f(edit);
  Set(edit, "0x12", 1, 1);
  quillon::ui::PressKey(edit.m_hWnd, VK_BACK);
  EXPECT_EQ(edit.GetWindowTextString(), "0x12");
  Set(edit, "0x12", 0, 0);
  quillon::ui::PressKey(edit.m_hWnd, VK_DELETE);
  EXPECT_EQ(edit.GetWindowTextString(), "0x12");
  Set(edit, "0x12", 4, 4);
  quillon::ui::PressKey(edit.m_hWnd, VK_BACK);
  EXPECT_EQ(edit.GetWindowTextString(), "0x1");
}

TEST_F(HexEditTest, PasteFilter) {
  CHexEdit edit;
  FieldFixture<CHexEdit> f(edit);
  edit.SetWidth(8);
  struct Case {
    const char* text;
    int start, end;
    const char* paste;
    const char* expected;
  };
  const Case cases[] = {
      {"", 0, 0, "0x1f", "0x1f"},          // a prefix at position 0 of a plain field
      {"12", 2, 2, "0x1", "12"},           // not in the middle
      {"0x12", 0, 2, "0xAB", "0xAB12"},    // replaces the field's own prefix
      {"0", 1, 1, "x7", "0x7"},            // an x directly after a leading 0
      {"12", 2, 2, "3g", "12"},            // not hexadecimal
      {"0x12", 1, 1, "3", "0x12"},         // into the prefix
      {"1234567", 7, 7, "89", "1234567"},  // beyond the limit
  };
  for (const Case& c : cases) {
    Set(edit, c.text, c.start, c.end);
    host().SetClipboard(std::string(c.paste));
    quillon::ui::PressKey(edit.m_hWnd, 'V', true);
    EXPECT_EQ(edit.GetWindowTextString(), c.expected) << c.text << " <- " << c.paste;
  }
  host().SetClipboardFails(true);
  Set(edit, "1", 1, 1);
  quillon::ui::PressKey(edit.m_hWnd, 'V', true);
  ASSERT_FALSE(host().MessageBoxes().empty());
  EXPECT_EQ(host().MessageBoxes().back().text, "Cannot open clipboard!");
}

TEST_F(HexEditTest, ConvertAndContextMenu) {
  CHexEdit edit;
  FieldFixture<CHexEdit> f(edit);
  struct Case {
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"0x1F", "31"}, Case{"31", "0x1F"}, Case{"1F", "31"}}) {
    edit.SetWindowText(c.from);
    host().ChoosePopupCommand(CHexEdit::kCmdConvert);
    quillon::ui::RightClick(edit.m_hWnd, CPoint(5, 5));
    EXPECT_EQ(edit.GetWindowTextString(), c.to) << c.from;
  }
  Set(edit, "0x", 2, 2);
  host().SetClipboard(std::nullopt);
  quillon::ui::RightClick(edit.m_hWnd, CPoint(5, 5));
  const auto menus = host().PopupMenus();
  ASSERT_FALSE(menus.empty());
  EXPECT_EQ(menus.back(), (std::vector<std::string>{"~&Undo", "", "~Cu&t", "~&Copy", "~&Paste", "~&Delete", "",
                                                    "Select &All", "", "~Con&vert"}));
}

class NumEditTest : public WidgetTest {};

TEST_F(NumEditTest, CharacterFilter) {
  struct Case {
    int radix, length;
    bool insert;
    const char* text;
    int caret;
    const char* typed;
    const char* expected;
    int caretAfter;
  };
  const Case cases[] = {
      {16, 8, false, "12345678", 2, "b", "12B45678", 3},  // overwrite, upper case
      {16, 8, false, "12345678", 8, "9", "12345678", 8},  // full: refused, caret stays
      {16, 8, false, "1234", 4, "5", "12345", 5},         // appended while it fits
      {16, 8, false, "1234", 2, "g", "1234", 2},          // beyond f
      {16, 8, false, "1234", 2, " ", "1234", 2},          // space
      {10, 4, false, "12", 2, "a", "12", 2},              // radix 10 refuses letters
      {10, 4, true, "1234", 2, "9", "1234", 2},           // insert mode: too long
      {10, 5, true, "1234", 2, "9", "12934", 3},          // insert mode inserts
  };
  for (const Case& c : cases) {
    CNumEdit edit(c.radix, c.length, c.insert);
    FieldFixture<CNumEdit> f(edit);
    edit.SetWindowText(c.text);
    edit.SetSel(c.caret, c.caret);
    quillon::ui::TypeText(edit.m_hWnd, c.typed);
    int s = 0, e = 0;
    edit.GetSel(s, e);
    EXPECT_EQ(edit.GetWindowTextString(), c.expected) << c.text << " + " << c.typed;
    EXPECT_EQ(s, c.caretAfter) << c.text << " + " << c.typed;
  }
}

TEST_F(NumEditTest, BackspaceInsertKeyPasteAndReadOnly) {
  CNumEdit edit(16, 8);
  FieldFixture<CNumEdit> f(edit);
  edit.SetWindowText("1234");
  edit.SetSel(4, 4);
  quillon::ui::PressKey(edit.m_hWnd, VK_BACK);
  EXPECT_EQ(edit.GetWindowTextString(), "123");
  quillon::ui::PressKey(edit.m_hWnd, VK_INSERT);
  EXPECT_TRUE(edit.IsInsertMode());
  edit.SetSel(1, 1);
  quillon::ui::TypeText(edit.m_hWnd, "f");
  EXPECT_EQ(edit.GetWindowTextString(), "1F23");
  host().SetClipboard(std::string("12z"));
  quillon::ui::PressKey(edit.m_hWnd, 'V', true);
  EXPECT_EQ(edit.GetWindowTextString(), "1F23");
  host().SetClipboard(std::string("ab"));
  quillon::ui::PressKey(edit.m_hWnd, 'V', true);
  EXPECT_EQ(edit.GetWindowTextString(), "1FAB23");
  edit.SetReadOnly(TRUE);
  quillon::ui::TypeText(edit.m_hWnd, "1");
  EXPECT_EQ(edit.GetWindowTextString(), "1FAB23");
}

TEST(PartId, Functions) {
  EXPECT_EQ(PartIdLow16(0x12345678u), 0x5678u);
  for (std::uint32_t top = 0; top < 16; ++top) EXPECT_EQ(IsPartIdClass9((top << 28) | 0x0FFFFFFFu), top == 9) << top;
  EXPECT_TRUE(IsPartIdClass9(0x90000000u));
  EXPECT_FALSE(IsPartIdClass9(0x8FFFFFFFu));
}

}  // namespace
