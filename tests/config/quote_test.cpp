/*
 * Checks that QuoteLuaText turns text into a Lua literal which LuaSandbox can run and
 * LuaReadString reads back. The parameterised test makes the round trip for many texts, while the
 * plain tests fix the exact literal and show what reading does with a zero byte.
 */
#include <gtest/gtest.h>

#include "config/lua_quote.hpp"
#include "config/lua_readers.hpp"
#include "config/lua_sandbox.hpp"

using quillon::config::LuaSandbox;
using quillon::config::QuoteLuaText;

namespace {

class QuoteTest : public ::testing::TestWithParam<std::string> {};

TEST_P(QuoteTest, TextReadsBackExactlyAndInjectsNothing) {
  const std::string text = GetParam();
  LuaSandbox lua;
  std::string error;
  ASSERT_TRUE(lua.Run("t = " + QuoteLuaText(text) + "\nafter = 1\n", "=q", &error)) << error;
  std::string back;
  LuaReadString(lua.get(), "t", &back);
  EXPECT_EQ(back, text);
  // Starts at 0 and the chunk's second statement makes it 1, so text that closed its literal early
  // or swallowed the next line would show here.
  std::uint32_t after = 0;
  LuaReadInt(lua.get(), "after", &after);
  EXPECT_EQ(after, 1u);
}

INSTANTIATE_TEST_SUITE_P(Texts, QuoteTest,
                         ::testing::Values(std::string(), "plain", "]==]", "a]==]b", "ends]==", "ends]=", "x]]",
                                           "]===]]==]", "\n", "\nfirst line", "\n\nx", "two\nlines", "\r",
                                           "dos\r\nline", "\rcr first", "tab\tand \"quotes\" \\ back",
                                           "caf\xc3\xa9 \xe5\xa3\xb0", std::string("\x7f\x01", 2),
                                           "C:\\Users\\x\\file.bin"));

TEST(Quote, OrdinaryTextKeepsTheFileFormat) {
  EXPECT_EQ(QuoteLuaText("C:/a b/c.bin"), "[==[C:/a b/c.bin]==]");
  EXPECT_EQ(QuoteLuaText(""), "[==[]==]");
  // The text contains ]==], which would close a two-sign bracket, so the literal moves to three
  // signs.
  EXPECT_EQ(QuoteLuaText("x]==]y"), "[===[x]==]y]===]");
}

TEST(Quote, TextStopsAtZeroByteOnReading) {
  LuaSandbox lua;
  std::string error;
  ASSERT_TRUE(lua.Run("t = " + QuoteLuaText(std::string("ab\0cd", 5)), "=z", &error)) << error;
  std::string back;
  LuaReadString(lua.get(), "t", &back);
  EXPECT_EQ(back, "ab");
}

}  // namespace
