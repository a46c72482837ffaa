/*
 * Checks how a text is found: first in the loaded language pack, then in the built-in English
 * table, then in the fallback the caller gives. The current language is shared by the whole
 * process, so the fixture returns to the built-in one around each test. Some tests write small
 * packs into their own folder, others load the shipped packs beside the program or parse their
 * sources. The shipped ones are compared with the built-in ids, names and placeholders, so a
 * change to the English table can make these tests fail.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // one folder per test: ctest runs the tests side by side
    dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "strings" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    quillon::text::UseBuiltInLanguage();
  }
  // Runs even when an ASSERT has left the test early, so a pack loaded there does not reach the
  // next test.
  void TearDown() override { quillon::text::UseBuiltInLanguage(); }
  // The temporary stream closes at the end of the statement, so the file is complete before a test
  // loads it. An older file of the same name is overwritten.
  void WritePack(const char* name, const char* text) { std::ofstream(dir / name) << text; }
  fs::path dir;
};

TEST_F(StringTableTest, LanguageTable) {
  unsigned count = 0;
  const quillon::text::LanguageRow* rows = quillon::text::GetLanguageTable(&count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(rows[0].langId, 0x0C09);
  // A null library marks a language without a pack; its texts are the built-in ones.
  EXPECT_EQ(rows[0].library, nullptr);
  EXPECT_EQ(rows[1].langId, 0x0804);
  EXPECT_EQ(rows[2].langId, 0x0404);
  EXPECT_EQ(rows[2].nameId, 2094u);
  EXPECT_EQ(quillon::text::GetLanguageTable(nullptr), rows);  // a null count is not written
}

TEST_F(StringTableTest, FallbackRules) {
  CString s;
  // The text comes back unformatted, with %d and %% still in it.
  EXPECT_EQ(LoadResString(s, 2008, "IDS_ERASE_PD"), "Erase %d%%");
  EXPECT_EQ(LoadResString(s, 65000, "IDS_NOT_THERE"), "IDS_NOT_THERE");
  EXPECT_EQ(LoadResString(s, 65000, static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(LoadResString(s, 65000, 2008u), "Erase %d%%");  // fallback by id
  // The fallback id is missing too, and the result is empty rather than the number or an error.
  EXPECT_EQ(LoadResString(s, 65000, 65001u), "");
  CString viaCString;
  EXPECT_TRUE(viaCString.LoadString(2008));
  EXPECT_EQ(viaCString, "Erase %d%%");
}

TEST_F(StringTableTest, PackTranslatesWhatItHasAndEnglishShowsForTheRest) {
  // The escapes are UTF-8 bytes. The space after the last one matters: a hex digit directly behind
  // it would be read as part of the escape.
  WritePack("lan_zhtw.lang", "2008 IDS_ERASE_PD \"\xE6\x93\xA6\xE9\x99\xA4 %d%%\"\n2009 IDS_READ_PD \"\"\n");
  EXPECT_EQ(quillon::text::LoadLanguageResources(0x0404, dir), 0x0404);
  EXPECT_EQ(quillon::text::CurrentLanguagePack(), dir / "lan_zhtw.lang");
  CString s;
  EXPECT_EQ(LoadResString(s, 2008, "IDS_ERASE_PD"), "\xE6\x93\xA6\xE9\x99\xA4 %d%%");
  // an empty text in the pack, and an id the pack lacks, show the English text
  EXPECT_EQ(LoadResString(s, 2009, "IDS_READ_PD"), "Read %d%%");
  EXPECT_EQ(LoadResString(s, 2010, "IDS_PROGRAM_PD"), "Program %d%%");
  // The fallback id takes the same path as a direct one: the pack lacks 2010, so its English text
  // is used.
  EXPECT_EQ(LoadResString(s, 65000, 2010u), "Program %d%%");
  CString viaCString;
  EXPECT_TRUE(viaCString.LoadString(2011));
  EXPECT_EQ(viaCString, "Verify %d%%");
  // an id neither has shows the fallback
  EXPECT_EQ(LoadResString(s, 65000, "IDS_NOT_THERE"), "IDS_NOT_THERE");
}

// With either shipped pack, no id of the English table shows as its symbolic
// name or as nothing.
TEST_F(StringTableTest, ShippedPacksShowATextForEveryId) {
  // Keeps the loop below from passing on an empty or nearly empty table.
  ASSERT_GT(quillon::text::BuiltInStrings().size(), 400u);
  // The empty name stands for the built-in texts: no pack is loaded, and the state from SetUp is
  // tested.
  for (const char* name : {"", "lan_zhcn.lang", "lan_zhtw.lang"}) {
    SCOPED_TRACE(*name ? name : "built-in");
    if (*name) {
      ASSERT_TRUE(quillon::text::LoadLanguagePack(fs::path(QUILLON_BINARY_DIR) / name));
    }
    for (const auto& [id, entry] : quillon::text::BuiltInStrings()) {
      // The symbolic name is passed as the fallback, so an id without a text returns exactly that
      // name and the next check catches it.
      const std::string text = LoadResString(id, entry.name.c_str()).str();
      EXPECT_NE(text, entry.name) << id;
      EXPECT_FALSE(text.empty()) << id << " " << entry.name;
    }
  }
}

// The family windows' erase warnings, start checks and the menu's erase help
// are in both shipped packs, each with the English text's placeholders.
TEST_F(StringTableTest, ShippedPacksTranslateTheFamilyWarnings) {
  const unsigned ids[] = {2081, 2138, 2161, 2178, 2382, 2437, 2478, 2489, 2490, 2491, 2492, 2528, 2535};
  std::map<unsigned, std::string> english;
  // Must run before the first pack is loaded; afterwards these would be the pack's texts, compared
  // with themselves.
  for (unsigned id : ids) english[id] = LoadResString(id, "missing").str();
  auto placeholders = [](const std::string& t) {
    size_t n = 0;
    // Counts every percent sign, so "Erase %d%%" gives 3. It compares numbers only, not the kinds
    // of conversion.
    for (size_t at = t.find('%'); at != std::string::npos; at = t.find('%', at + 1)) ++n;
    return n;
  };
  for (const char* name : {"lan_zhcn.lang", "lan_zhtw.lang"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(quillon::text::LoadLanguagePack(fs::path(QUILLON_BINARY_DIR) / name));
    for (unsigned id : ids) {
      const std::string text = LoadResString(id, "missing").str();
      EXPECT_NE(text, english[id]) << id;
      EXPECT_EQ(placeholders(text), placeholders(english[id])) << id;
    }
  }
}

TEST_F(StringTableTest, LanguageSelection) {
  // A requested id of 0 leaves the choice to the environment. Any other id wins over it, as in the
  // third case, where a Chinese locale still gives 0x0C09 and no pack.
  struct Case {
    const char* env;
    LANGID requested;
    LANGID expected;
    bool packLoaded;
  };
  WritePack("lan_zhcn.lang", "2008 IDS_ERASE_PD \"x %d\"\n");
  // The folder outlives a run, so a leftover file would spoil the last case, which needs this pack
  // to be missing.
  fs::remove(dir / "lan_zhtw.lang");
  const Case cases[] = {
      {"zh_CN.UTF-8", 0, 0x0804, true},   // system default picks the pack
      {"en_US.UTF-8", 0, 0x0409, false},  // no row: built-in texts, language still returned
      {"zh_CN.UTF-8", 0x0C09, 0x0C09, false},
      {"C", 0x0404, 0x0404, false},  // missing pack: English, no report
  };
  for (const Case& c : cases) {
    // LC_ALL takes precedence over LANG and the other locale variables, so the machine's own
    // settings do not matter here.
    setenv("LC_ALL", c.env, 1);
    EXPECT_EQ(quillon::text::LoadLanguageResources(c.requested, dir), c.expected) << c.env;
    EXPECT_EQ(!quillon::text::CurrentLanguagePack().empty(), c.packLoaded) << c.env;
  }
  // The environment belongs to the process, and later tests would otherwise inherit the last case.
  unsetenv("LC_ALL");
}

TEST_F(StringTableTest, BrokenPackFallsBackToBuiltIn) {
  WritePack("lan_zhcn.lang", "2008 IDS_ERASE_PD \"unterminated\n");
  // The requested language is returned even though its pack cannot be read; only the empty pack
  // path shows that nothing was loaded.
  EXPECT_EQ(quillon::text::LoadLanguageResources(0x0804, dir), 0x0804);
  EXPECT_TRUE(quillon::text::CurrentLanguagePack().empty());
  EXPECT_EQ(LoadResString(2008, "IDS_ERASE_PD"), "Erase %d%%");
}

TEST_F(StringTableTest, ShippedPacksAreNextToTheProgram) {
  for (const char* name : {"lan_zhcn.lang", "lan_zhtw.lang"}) {
    const fs::path pack = fs::path(QUILLON_BINARY_DIR) / name;
    ASSERT_TRUE(fs::exists(pack)) << pack;
    EXPECT_TRUE(quillon::text::LoadLanguagePack(pack));
  }
}

}  // namespace

#include "platform/text/string_ids.hpp"

namespace {

TEST_F(StringTableTest, ShippedPacksUseTheBuiltInIdsAndNames) {
  // a pack entry whose name differs from the built-in name would be a wrong id
  for (const char* name : {"lan_zhcn.lang", "lan_zhtw.lang"}) {
    std::ifstream in(fs::path(QUILLON_SOURCE_DIR) / "resources" / "lang" / name);
    std::stringstream text;
    text << in.rdbuf();
    // Parsing alone does not switch the language, so the comparisons below still see the built-in
    // tables.
    const quillon::text::LanguagePack pack = quillon::text::ParseLanguagePack(text.str(), name);
    for (const auto& [key, value] : pack.dialogTexts) {
      const quillon::ui::DialogTemplate* t = quillon::ui::FindDialogTemplate(key.first);
      ASSERT_NE(t, nullptr) << name << " dialog " << key.first;
      // The key is a dialog id and a control id. Control id 0 refers to no control in the list and
      // is accepted as it is.
      bool found = key.second == 0;
      for (const auto& c : t->controls) found = found || c.id == key.second;
      EXPECT_TRUE(found) << name << " dialog " << key.first << " control " << key.second;
    }
    // Here the key is a menu id and a command id, and the command must exist in that very menu.
    for (const auto& [key, value] : pack.menuTexts) {
      CMenu menu;
      ASSERT_TRUE(menu.LoadMenu(static_cast<UINT>(key.first))) << name;
      EXPECT_NE(menu.FindCommand(key.second), nullptr) << name << " command " << key.second;
    }
    for (const auto& [id, entry] : pack.strings) {
      const auto builtIn = quillon::text::BuiltInStrings().find(id);
      // ASSERT, because the next line dereferences the iterator.
      ASSERT_NE(builtIn, quillon::text::BuiltInStrings().end()) << name << " " << id;
      EXPECT_EQ(builtIn->second.name, entry.name) << name << " " << id;
      // the translation asks for the same arguments
      auto conversions = [](const std::string& s) {
        std::string c;
        // Takes the character after each percent sign and steps over it, so "%%" counts once:
        // "Erase %d%%" gives "d%". The order counts too, since arguments are matched by position.
        // The bound i + 1 keeps a percent sign at the very end from reading past the text.
        for (size_t i = 0; i + 1 < s.size(); ++i)
          if (s[i] == '%') c.push_back(s[++i]);
        return c;
      };
      EXPECT_EQ(conversions(entry.text), conversions(builtIn->second.text)) << name << " " << id;
    }
  }
}

}  // namespace

namespace {

TEST_F(StringTableTest, PackTranslatesDialogsAndMenusCreatedAfterwards) {
  ASSERT_TRUE(quillon::text::LoadLanguagePack(fs::path(QUILLON_BINARY_DIR) / "lan_zhcn.lang"));
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(118));
  CString text;
  menu.GetMenuString(1, text, MF_BYPOSITION);
  EXPECT_EQ(text, "芯片(&C)");
  menu.GetMenuString(8118, text, MF_BYCOMMAND);
  EXPECT_EQ(text, "擦除整个目标芯片");
  // series names are not translated by the pack: the template's text stays
  menu.GetSubMenu(1)->GetMenuString(0, text, MF_BYPOSITION);
  EXPECT_EQ(text, "Fozrel Series");
  CDialog dlg(110);
  // This fixture has no host of its own, so the handler is registered with the default one.
  quillon::ui::DefaultHeadlessHost().OnNextModal([](CDialog& d) {
    EXPECT_EQ(d.GetDlgItem(1629)->GetWindowTextString(), "是");
    EXPECT_EQ(d.GetWindowTextString(), "Tavrel Quillon");  // no caption in the pack
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
  quillon::text::UseBuiltInLanguage();
  // The pack acts when a menu is loaded, so the menu is loaded again after the switch to show the
  // English text.
  ASSERT_TRUE(menu.LoadMenu(118));
  menu.GetMenuString(1, text, MF_BYPOSITION);
  EXPECT_EQ(text, "&Chips");
}

TEST(LanguagePackFormat, Errors) {
  // The first line ends before its text, and the second has a word where the menu id belongs.
  EXPECT_THROW(quillon::text::ParseLanguagePack("DIALOGTEXT 110 1629", "p"), quillon::text::ResourceError);
  EXPECT_THROW(quillon::text::ParseLanguagePack("MENUTEXT x 1 \"a\"", "p"), quillon::text::ResourceError);
  const auto pack = quillon::text::ParseLanguagePack("POPUPTEXT 118 \"1.2\" \"x\"\n2008 IDS_ERASE_PD \"e\"", "p");
  // A popup text is found by its menu id together with the quoted "1.2", which is kept as a
  // string. The same pack may hold string entries as well.
  EXPECT_EQ(pack.popupTexts.at({118, "1.2"}), "x");
  EXPECT_EQ(pack.strings.at(2008).text, "e");
}

}  // namespace
