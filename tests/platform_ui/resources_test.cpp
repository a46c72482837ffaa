/*
 * Checks the parsers for dialogs, menus and strings, and the built-in resources that they load.
 * Small texts written in the tests pin down single fields and errors, while the shipped tables are
 * checked against each other, such as menu items against strings. The last test runs this same
 * program again in child processes, because it needs a process in which nothing has touched the
 * tables yet.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.hpp"

namespace {

TEST(Resources, BuiltInFilesParse) {
  // every built-in template and string loads (a malformed file would throw)
  EXPECT_NO_THROW(quillon::text::BuiltInStrings());
  EXPECT_FALSE(quillon::text::BuiltInStrings().empty());
}

TEST(Resources, DialogTemplateFields) {
  const auto t = quillon::ui::ParseDialogTemplates(R"(# comment
DIALOG 7 1 2 100 50 CAPTION "Cap \"x\"" STYLE 0x40000040 FONT "MS Sans Serif" 8 MENU 118
  RICHEDIT 1097 "" 7 7 230 120 STYLE 0x8C4 BORDER VSCROLL HSCROLL
  PUSHBUTTON 1 "OK" 116 141 50 14 HIDDEN
END)",
                                                   "t");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].caption, "Cap \"x\"");
  // The style number is kept whole, including bits that no keyword names.
  EXPECT_EQ(t[0].style, 0x40000040u);
  EXPECT_EQ(t[0].menuId, 118);
  ASSERT_EQ(t[0].controls.size(), 2u);
  EXPECT_EQ(t[0].controls[0].kind, quillon::ui::ControlKind::RichEdit);
  // 0x8C4 contains 0x800, which is ES_READONLY, so the numeric style reaches the control. The
  // VSCROLL keyword adds its bit to that number instead of replacing it.
  EXPECT_TRUE(t[0].controls[0].style & ES_READONLY);
  EXPECT_TRUE(t[0].controls[0].style & WS_VSCROLL);
  // The template gives position and size, the parsed rectangle gives edges: 7 + 230 = 237 and 7 +
  // 120 = 127.
  EXPECT_EQ(t[0].controls[0].rect, CRect(7, 7, 237, 127));
  EXPECT_FALSE(t[0].controls[1].style & WS_VISIBLE);
}

TEST(Resources, MalformedTextIsAClearError) {
  const char* bad[] = {
      "DIALOG 1 0 0 10 10\nPUSHBUTTON 1 \"OK 1 1 1 1\nEND",                               // unterminated string
      "DIALOG 1 0 0 10 10\nWIDGET 1 \"\" 1 1 1 1\nEND",                                   // unknown kind
      "DIALOG 1 0 0 10 10\nPUSHBUTTON 1 \"a\" 1 1 1 1\nPUSHBUTTON 1 \"b\" 1 1 1 1\nEND",  // duplicate id
      "DIALOG 1 0 0 10 10\nPUSHBUTTON 1 \"a\" 1 1 1",                                     // short line
      "DIALOG 1 0 0 10 10\n",                                                             // no END
      "PUSHBUTTON 1 \"a\" 1 1 1 1",                                                       // outside a dialog
  };
  for (const char* text : bad)
    EXPECT_THROW(quillon::ui::ParseDialogTemplates(text, "bad"), quillon::text::ResourceError) << text;
  // The names differ, so it is the repeated number 12 that must be refused.
  EXPECT_THROW(quillon::text::ParseStringTable("12 IDS_X \"a\"\n12 IDS_Y \"b\"", "s"), quillon::text::ResourceError);
  // 0x10000 is one past the largest 16-bit id, 0xFFFF.
  EXPECT_THROW(quillon::text::ParseStringTable("0x10000 IDS_X \"a\"", "s"), quillon::text::ResourceError);
  // The single END closes the popup and leaves the menu open.
  EXPECT_THROW(quillon::ui::ParseMenuTemplates("MENU 1\nPOPUP \"a\"\nEND", "m"), quillon::text::ResourceError);
  try {
    quillon::text::ParseStringTable("1 IDS_A \"a\"\n2 IDS_B b", "strings.str");
    // Reached only if nothing was thrown. The mistake is on the second line, and the message has
    // to give source name and line as "strings.str:2".
    FAIL();
  } catch (const quillon::text::ResourceError& e) {
    EXPECT_NE(std::string(e.what()).find("strings.str:2"), std::string::npos);
  }
}

TEST(Resources, DialogUnitsToPixels) {
  // Horizontal units scale by 6/4 and vertical ones by 13/8: 308 becomes 462, and 162 becomes
  // 263.25, cut to 263.
  EXPECT_EQ(quillon::ui::DialogUnitsToPixels(CRect(0, 0, 308, 162)), CRect(0, 0, 462, 263));
  EXPECT_EQ(quillon::ui::DialogUnitsToPixels(CRect(4, 8, 8, 16)), CRect(6, 13, 12, 26));
}

}  // namespace

#include "platform/text/string_ids.hpp"

namespace {

TEST(Resources, StringIdsMatchTheTable) {
  quillon::text::UseBuiltInLanguage();
  EXPECT_EQ(IDS_CHECKSUM, 2134u);
  EXPECT_EQ(LoadResString(IDS_CHECKSUM, "IDS_CHECKSUM"), "checksum");
  EXPECT_EQ(LoadResString(IDS_NOT_SUPPORTED_CHIP, "IDS_NOT_SUPPORTED_CHIP"), "No implement for this chip type!");
  EXPECT_EQ(LoadResString(IDS_FOZREL_SERIES, "IDS_FOZREL_SERIES"), "Fozrel Series");
  // The pair's first part is the id, printed on failure to point at the entry.
  for (const auto& [id, entry] : quillon::text::BuiltInStrings()) EXPECT_EQ(entry.name.rfind("IDS_", 0), 0u) << id;
}

TEST(Resources, MainMenu) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(118));
  ASSERT_EQ(menu.GetMenuItemCount(), 6);
  CString text;
  menu.GetMenuString(1, text, MF_BYPOSITION);
  EXPECT_EQ(text, "&Chips");
  CMenu* chips = menu.GetSubMenu(1);
  ASSERT_EQ(chips->GetMenuItemCount(), 87);
  // Positions count from 0, so 86 is the last of the 87 items.
  EXPECT_EQ(chips->GetMenuItemID(86), 8086u);
  // every series item names its series in the string table
  for (int i = 0; i < chips->GetMenuItemCount(); ++i) {
    chips->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    bool found = false;
    // A menu item carries no string id, so the table is searched by text.
    for (const auto& [id, entry] : quillon::text::BuiltInStrings()) found = found || entry.text == text.str();
    EXPECT_TRUE(found) << text.str();
  }
  EXPECT_TRUE(menu.GetMenuState(8034, MF_BYCOMMAND) & MF_GRAYED);
  CMenu voice;
  ASSERT_TRUE(voice.LoadMenu(123));
  // Command 8115 must be in menu 123 and absent from menu 118, so a lookup stays within its own
  // menu.
  EXPECT_NE(voice.FindCommand(8115), nullptr);
  EXPECT_EQ(menu.FindCommand(8115), nullptr);
}

// A program that ends while the templates are still read on their thread (the
// window's start-up refusing a project before the first window) ends as any
// other: without a crash, a hang or a race on the tables the reader uses.
// Each run is this test in a fresh process, where the reader is the first to
// touch those tables, ended at once by exit.
TEST(Resources, AProgramEndingWhileTheTemplatesLoadEndsCleanly) {
  constexpr const char* kChild = "QUILLON_TEST_PRELOAD_THEN_EXIT";
  // This branch runs only in the child, which finds the variable set by its parent. It must come
  // before the fork loop, or each child would start children of its own.
  if (std::getenv(kChild)) {
    quillon::ui::PreloadTemplates();
    // std::exit runs the destructors of static objects while the reader may still be at work,
    // which is the situation under test; _exit would skip them.
    std::exit(0);
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Has to match this test's suite and name exactly; after a rename the child would no longer
  // reach the branch above.
  const std::string filter = "--gtest_filter=Resources.AProgramEndingWhileTheTemplatesLoadEndsCleanly";
  // Whether the exit meets the reader at work depends on timing, so a single run would show
  // little.
  for (int run = 0; run < 12; ++run) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child replaces itself at once with a fresh copy of the program. If that fails, it leaves
    // with 127 through _exit, without running the exit handlers copied from the parent.
    if (pid == 0) {
      ::setenv(kChild, "1", 1);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code has meaning only after a normal exit, so WIFEXITED is tested first. The
    // message tells a death by signal from a wrong exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run " << run << ": "
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace
