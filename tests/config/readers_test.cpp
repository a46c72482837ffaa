/*
 * Sets globals with a small chunk, then reads them through the lua_readers functions and compares
 * the stored values. The tests cover rounding and wrap-around of numbers, the exception thrown for
 * a required key, the defaults of optional ones, and which table rows are kept. Several also check
 * that the Lua stack is empty after reading, because a reader has to remove what it pushed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "config/lua_readers.hpp"
#include "config/lua_sandbox.hpp"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using quillon::config::ConfigHistory;
using quillon::config::LuaSandbox;

namespace {

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. After a failed
// run the caller therefore goes on, and its own checks fail as well.
LuaSandbox& RunChunk(LuaSandbox& lua, const std::string& chunk) {
  std::string error;
  EXPECT_TRUE(lua.Run(chunk, "=test", &error)) << error;
  return lua;
}

struct IntCase {
  const char* value;
  std::uint32_t expected;
};

class ReadIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadIntTest, RoundsHalfAwayFromZeroAndKeepsLow32Bits) {
  LuaSandbox lua;
  RunChunk(lua, std::string("x = ") + GetParam().value);
  // The start value matches no expected result, so a reader that left the field untouched would
  // fail, also in the cases that expect 0.
  std::uint32_t out = 0x12345678;
  LuaReadInt(lua.get(), "x", &out);
  EXPECT_EQ(out, GetParam().expected);
  EXPECT_EQ(lua_gettop(lua.get()), 0);
}

// -2.5 rounds away from zero to -3, whose low 32 bits are 0xFFFFFFFD. 4294967296 + 7 is 2^32 + 7
// and keeps 7.
INSTANTIATE_TEST_SUITE_P(Cases, ReadIntTest,
                         ::testing::Values(IntCase{"4294967295", 0xFFFFFFFFu}, IntCase{"-1", 0xFFFFFFFFu},
                                           IntCase{"2.5", 3}, IntCase{"-2.5", 0xFFFFFFFDu}, IntCase{"'0x10'", 16},
                                           IntCase{"0xffffffff", 0xFFFFFFFFu}, IntCase{"8061.5", 8062},
                                           IntCase{"'  12  '", 12}, IntCase{"4294967296 + 7", 7},
                                           IntCase{"-2147483648", 0x80000000u},
                                           // Out of every integer range: saturates instead of undefined casts.
                                           IntCase{"1e300", 0xFFFFFFFFu}, IntCase{"-1e300", 0}, IntCase{"0/0", 0},
                                           IntCase{"1/0", 0xFFFFFFFFu}));

struct ByteCase {
  const char* value;
  std::uint8_t expected;
};
class ReadByteTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ReadByteTest, RoundsToEvenAndKeepsLow8Bits) {
  LuaSandbox lua;
  RunChunk(lua, std::string("x = ") + GetParam().value);
  std::uint8_t out = 0;
  LuaReadByte(lua.get(), "x", &out);
  EXPECT_EQ(out, GetParam().expected);
}

// The halves go to the even neighbour here, unlike in LuaReadInt: 2.5 gives 2 and 3.5 gives 4. 257
// is 0x101, so its low byte is 1.
INSTANTIATE_TEST_SUITE_P(Cases, ReadByteTest,
                         ::testing::Values(ByteCase{"2.5", 2}, ByteCase{"3.5", 4}, ByteCase{"257", 1},
                                           ByteCase{"-1", 0xFF}, ByteCase{"'0x1ff'", 0xFF}));

TEST(Readers, RequiredReadersThrowWithTheKeyNameAndKeepTheField) {
  LuaSandbox lua;
  RunChunk(lua, "b = 1  s = true  n = 'abc'  t = {}");
  lua_State* L = lua.get();
  bool b = true;
  std::string s = "kept";
  std::uint32_t n = 5;
  // Runs one reader and requires an std::invalid_argument whose text is exactly the key. The stack
  // check follows the catch, so it also covers values pushed before the throw.
  const auto expectThrow = [&](auto fn, const char* key) {
    try {
      fn();
      ADD_FAILURE() << key << " did not throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), key);
    }
    EXPECT_EQ(lua_gettop(L), 0);
  };
  expectThrow([&] { LuaReadBool(L, "b", &b); }, "b");
  expectThrow([&] { LuaReadString(L, "s", &s); }, "s");
  expectThrow([&] { LuaReadInt(L, "n", &n); }, "n");
  expectThrow([&] { LuaReadInt(L, "missing", &n); }, "missing");
  expectThrow([&] { LuaReadString(L, "t", &s); }, "t");
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(n, 5u);
}

TEST(Readers, TextAcceptsNumbersAndStopsAtZeroByte) {
  LuaSandbox lua;
  // The doubled backslashes pass the escapes on to Lua, whose \195\169 are decimal byte values: c3
  // a9.
  RunChunk(lua, "a = 12  b = 'x\\0y'  c = 'caf\\195\\169'");
  std::string s;
  LuaReadString(lua.get(), "a", &s);
  EXPECT_EQ(s, "12");
  LuaReadString(lua.get(), "b", &s);
  EXPECT_EQ(s, "x");
  LuaReadString(lua.get(), "c", &s);
  EXPECT_EQ(s, "caf\xc3\xa9");
}

TEST(Readers, OptionalReadersStoreDefaults) {
  LuaSandbox lua;
  RunChunk(lua, "one = 1  yes = true  txt = 'hi'");
  lua_State* L = lua.get();
  bool b = false;
  // The result tells whether the key held a fitting value. The number 1 does not count as a
  // boolean, so false is returned and the default true is stored.
  EXPECT_FALSE(LuaReadBoolOpt(L, "one", &b, true));
  EXPECT_TRUE(b);
  EXPECT_TRUE(LuaReadBoolOpt(L, "yes", &b, false));
  EXPECT_TRUE(b);
  std::string s = "before";
  EXPECT_FALSE(LuaReadStringOpt(L, "missing", &s));
  EXPECT_EQ(s, "before");
  EXPECT_FALSE(LuaReadStringOpt(L, "missing", &s, "def"));
  EXPECT_EQ(s, "def");
  std::int32_t i = 9;
  EXPECT_FALSE(LuaReadIntOpt(L, "txt", &i, 0));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(Readers, HistoryKeepsRowsOfTheRightShapeInOrder) {
  LuaSandbox lua;
  // {1} is too short and dropped, {1,2,3} is cut to {1,2}, and 'x' is skipped so that its row
  // gives {6,7}. The string and the entry under a named key add no row, which leaves four.
  RunChunk(lua,
           "h = { {1}, {1,2,3}, {4,5}, 'text', {6,'x',7}, named = {8,9}, {2.5, -1} }\n"
           "e = {}  n = 3");
  ConfigHistory<2> h;
  LuaReadHistory(lua.get(), "h", &h);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0], (std::array<std::uint32_t, 2>{1, 2}));
  EXPECT_EQ(h[1], (std::array<std::uint32_t, 2>{4, 5}));
  EXPECT_EQ(h[2], (std::array<std::uint32_t, 2>{6, 7}));
  EXPECT_EQ(h[3], (std::array<std::uint32_t, 2>{3, 0xFFFFFFFFu}));
  LuaReadHistory(lua.get(), "e", &h);
  EXPECT_TRUE(h.empty());
  // Puts one row back so that the failed read of n can be seen to leave the history as it was.
  h.push_back({1, 1});
  EXPECT_THROW(LuaReadHistory(lua.get(), "n", &h), std::invalid_argument);
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(lua_gettop(lua.get()), 0);
}

TEST(Readers, ElevenWordHistoryNeedsElevenNumbers) {
  LuaSandbox lua;
  RunChunk(lua, "h = { {1,2,3,4,5,6,7,8,9,10}, {1,2,3,4,5,6,7,8,9,10,11,12} }");
  ConfigHistory<11> h;
  LuaReadHistory(lua.get(), "h", &h);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0][10], 11u);
}

TEST(Readers, PairTableAndStringList) {
  LuaSandbox lua;
  RunChunk(lua, "p = { {0, 7}, 5, {1, 2} }  l = { 'a', 12, true, 'b', k = 'c' }");
  quillon::config::PairList pairs;
  LuaReadPairTable(lua.get(), "p", &pairs);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], std::make_pair(0u, 7u));
  EXPECT_EQ(pairs[1], std::make_pair(1u, 2u));
  quillon::config::StringList list;
  LuaReadStringList(lua.get(), "l", &list);
  EXPECT_EQ(list, (quillon::config::StringList{"a", "12", "b"}));
}

TEST(Readers, GlobalsAreReadWithoutMetamethods) {
  // A chunk cannot set a metatable itself; one set from outside must still
  // neither run nor abort the reading.
  LuaSandbox lua;
  RunChunk(lua, "present = 4");
  lua_State* L = lua.get();
  lua_newtable(L);
  lua_pushstring(L, "__index");
  // The returned function stays on the stack above the table and the key, which is the order
  // lua_rawset needs with the table at index -3.
  luaL_dostring(L, "return function() error('boom') end");
  lua_rawset(L, -3);
  lua_setmetatable(L, LUA_GLOBALSINDEX);
  std::uint32_t v = 0;
  LuaReadInt(L, "present", &v);
  EXPECT_EQ(v, 4u);
  // A lookup that honoured __index would call the function and raise 'boom' with no protected call
  // around it; the raw lookup finds nil and the reader throws its own exception.
  EXPECT_THROW(LuaReadInt(L, "absent", &v), std::invalid_argument);
}

}  // namespace
