#include "test_support.hpp"

namespace {

TEST(SafeFormat, MatchingArguments) {
  EXPECT_EQ(quillon::text::SafeFormat("Erase %d%%", 30), "Erase 30%");
  EXPECT_EQ(quillon::text::SafeFormat("%08X:  ", 0x1234u), "00001234:  ");
  EXPECT_EQ(quillon::text::SafeFormat("%s:%04x", "checksum", 0xFEu), "checksum:00fe");
  EXPECT_EQ(quillon::text::SafeFormat("%-5s|%5.1f", std::string("ab"), 2.25), "ab   |  2.2");
  EXPECT_EQ(quillon::text::SafeFormat("%*d", 4, 7), "   7");
  EXPECT_EQ(quillon::text::SafeFormat("%I64u|%I64X|%Iu", 5ull, 255ull, 7u), "5|FF|7");
  EXPECT_EQ(quillon::text::SafeFormat("%lu %lld %hd", 1ul, -2ll, short{3}), "1 -2 3");
}

TEST(SafeFormat, MismatchesNeverCrash) {
  struct Case {
    const char* format;
    std::string expected;
  };
  // a translated text may ask for other or more arguments than given
  const Case cases[] = {
      {"%s and %s", "12 and "},  // an integer for %s, a missing second argument
      {"%d", "12"},
      {"%n%d", ""},  // %n consumes and writes nothing
      {"%s%s%s%s%s%s%s", "12"},
      {"100%", "100%"},                                                   // lone percent at the end
      {"%q %d", "%q 12"},                                                 // unknown conversion shown as written
      {"%99999999d", std::string(9999, ' ').substr(0, 9999 - 2) + "12"},  // width capped
  };
  for (const Case& c : cases) {
    const std::string out = quillon::text::SafeFormat(c.format, 12);
    if (std::string(c.format) == "%99999999d")
      EXPECT_EQ(out.size(), 9999u);
    else
      EXPECT_EQ(out, c.expected) << c.format;
  }
  EXPECT_EQ(quillon::text::SafeFormat("%d items", "text"), "text items");
  EXPECT_EQ(quillon::text::SafeFormat("%x", -1), "ffffffff");
  EXPECT_EQ(quillon::text::SafeFormat("%u", -1ll), "18446744073709551615");
}

TEST(SafeFormat, ResourceText) {
  quillon::text::UseBuiltInLanguage();
  EXPECT_EQ(quillon::ui::FormatRes(2008, "IDS_ERASE_PD", 60), "Erase 60%");
  EXPECT_EQ(quillon::ui::FormatRes(65010, "IDS_MISSING %d", 1), "IDS_MISSING 1");
}

}  // namespace
