/*
 * Runs Lua chunks in a LuaSandbox under chosen LuaLimits and judges them by the result of Run, the
 * error text and the globals they leave. The case tables hold refused functions, endless loops and
 * long library calls; the plain tests hold what a chunk may still do, the literal string searches,
 * the ext functions and numbers at the edge of integer ranges. A chunk hands its results over in
 * globals, which the test pushes with the Lua C API, checks and pops again. Time bounds in the
 * tests are wider than the limits themselves, so that a busy machine does not fail them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/lua_sandbox.hpp"
#include "test_util.hpp"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using quillon::config::LuaLimits;
using quillon::config::LuaSandbox;

namespace {

// Small limits, so that a chunk which would run for ever fails within a moment: 300 ms of wall
// time and 8u << 20 = 8,388,608 bytes of memory. Tests that need another value change a single
// field of the returned copy.
LuaLimits QuickLimits() {
  LuaLimits l;
  l.instructions = 2'000'000;
  l.wallTime = std::chrono::milliseconds(300);
  l.memoryBytes = 8u << 20;
  l.maxSleepMs = 50;
  return l;
}

// The chunk is a std::string and not a C string because the bytecode case contains a zero byte, at
// which a C string would end. The name becomes part of the gtest name, so it has to be unique and
// made of letters, digits and underscores.
struct RefusedCase {
  const char* name;
  std::string chunk;
};

class SandboxRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SandboxRefuses, ChunkFailsWithoutSideEffects) {
  config_test::TempFolder tmp("sandbox");
  const auto marker = tmp.path / "marker";
  std::string chunk = GetParam().chunk;
  const std::string token = "MARKER";
  // The search starts again from the beginning after each replacement, so the loop ends only while
  // the inserted path does not itself contain the token. The file name is lower case for that
  // reason; keep the two spellings apart.
  for (auto pos = chunk.find(token); pos != std::string::npos; pos = chunk.find(token))
    chunk.replace(pos, token.size(), marker.string());

  LuaSandbox lua(QuickLimits());
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(lua.Run(chunk, "=case", &error)) << GetParam().name;
  EXPECT_FALSE(error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The marker would exist if a chunk had reached a shell or opened a file for writing, so its
  // absence shows that the call was refused before it had an effect, not merely that it reported
  // an error.
  EXPECT_FALSE(std::filesystem::exists(marker)) << GetParam().name;
  // The state stays usable for reading afterwards.
  EXPECT_EQ(lua_gettop(lua.get()), 0);
}

// Some chunks use names that must be out of reach, others do work that a limit must end. The
// reader given to load returns nil, which plain Lua 5.1 accepts as an empty chunk, so that failure
// is about load itself. The pcall case catches errors inside an endless loop, so the limit has to
// end the chunk even though the chunk catches errors. huge_string asks for 1e9 bytes against 8
// MiB. The last three use pattern characters, which must fail while literal searches succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxRefuses,
    ::testing::Values(RefusedCase{"os_execute", "os.execute('touch MARKER')"},
                      RefusedCase{"io_open", "io.open('MARKER', 'w'):write('x')"},
                      RefusedCase{"dofile", "dofile('MARKER')"}, RefusedCase{"loadstring", "loadstring('x = 1')()"},
                      RefusedCase{"load", "load(function() return nil end)"}, RefusedCase{"require", "require('os')"},
                      RefusedCase{"debug", "debug.sethook()"},
                      RefusedCase{"package", "package.loadlib('libc.so.6', 'system')"},
                      RefusedCase{"setmetatable_on_G", "setmetatable(_G, { __index = function() error('x') end })"},
                      RefusedCase{"setfenv", "setfenv(1, {})"}, RefusedCase{"newproxy", "newproxy(true)"},
                      RefusedCase{"bytecode", std::string("\x1bLua\x51\x00\x01\x04", 8)},
                      RefusedCase{"endless_loop", "while true do end"},
                      RefusedCase{"endless_loop_in_pcall", "while true do pcall(function() while true do end end) end"},
                      RefusedCase{"endless_coroutine",
                                  "local co = coroutine.wrap(function() while true do end end) co()"},
                      RefusedCase{"endless_sleep", "while true do ext.msleep(1e9) end"},
                      RefusedCase{"memory", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end"},
                      RefusedCase{"huge_string", "x = string.rep('x', 1e9)"},
                      RefusedCase{"backtracking_pattern", "x = string.find(string.rep('a', 1e5), '.-.-.-b')"},
                      RefusedCase{"pattern_method", "x = ('aaaa'):match('(a*)*b')"},
                      RefusedCase{"gsub_pattern", "x = string.gsub('abc', '%w', 'x')"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LongCallCase {
  const char* name;
  const char* chunk;
};

// Reads the processor time used by the calling thread. The difference of two readings leaves out
// the time in which the thread waited for a processor, so a bound on it can be much tighter than
// one on the wall clock.
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class LibraryCallsWithinLimits : public ::testing::TestWithParam<LongCallCase> {};

// Each chunk spends its time in library calls that the instruction count does
// not see; it must still stop with the run-time limit, close to the limit.
TEST_P(LibraryCallsWithinLimits, StopWithTheRunTimeLimit) {
  LuaLimits limits = QuickLimits();
  // Leaves room for the strings and tables the cases build, such as the 4.9 MB results of
  // concat_separator (49 separators of 100000 bytes). With 8 MiB a chunk could fail on memory
  // first, and the error text checked below would not match.
  limits.memoryBytes = 48u << 20;
  LuaSandbox lua(limits);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  std::string error;
  EXPECT_FALSE(lua.Run(GetParam().chunk, "=long", &error));
  EXPECT_NE(error.find("exceeded its run-time limit"), std::string::npos) << error;
  // The work done is what the limits bound; a loaded machine only stretches
  // the wall time.
  EXPECT_LT(ThreadCpuSeconds() - cpuStart, 1.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The needles end in a 'b' that the subject does not have, which is the slowest case for a simple
// search. In find_plain, 2^20 start positions with 2^20 equal bytes each make about 10^12
// comparisons in a single call, so the limit must act inside the call and not between calls.
// rep_empty builds nothing, yet its count asks for 2147483647 rounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryCallsWithinLimits,
    ::testing::Values(
        LongCallCase{"find_plain",
                     "local s = string.rep('a', 2 * 2^20) local n = string.rep('a', 2^20) .. 'b' "
                     "while true do string.find(s, n, 1, true) end"},
        LongCallCase{"find_literal",
                     "local s = string.rep('a', 2 * 2^20) local n = string.rep('a', 2^20) .. 'b' "
                     "while true do s:find(n) end"},
        LongCallCase{"match",
                     "local s = string.rep('a', 200000) local p = string.rep('a', 100000) .. 'b' "
                     "while true do string.match(s, p) end"},
        LongCallCase{"gsub",
                     "local s = string.rep('a', 200000) local p = string.rep('a', 100000) .. 'b' "
                     "while true do s:gsub(p, 'x') end"},
        LongCallCase{"gmatch",
                     "local s = string.rep('a', 200000) local p = string.rep('a', 100000) .. 'b' "
                     "while true do for w in s:gmatch(p) do end end"},
        LongCallCase{"gsub_every_position", "local s = string.rep('a', 2^20) while true do s:gsub('', '') end"},
        LongCallCase{"concat_separator",
                     "local t = {} for i = 1, 50 do t[i] = 'x' end "
                     "local sep = string.rep(',', 100000) while true do table.concat(t, sep) end"},
        LongCallCase{"rep_empty", "while true do string.rep('', 2147483647) end"},
        LongCallCase{"rep_empty_in_pcall", "while true do pcall(string.rep, '', 2147483647) end"},
        LongCallCase{"rep_large", "while true do local x = string.rep('ab', 2^20) end"},
        LongCallCase{"concat_operator", "local s = string.rep('x', 2^20) while true do local y = s .. s end"},
        LongCallCase{"sort", "local t = {} for i = 1, 100000 do t[i] = -i end while true do table.sort(t) end"},
        LongCallCase{"insert_front",
                     "local t = {} for i = 1, 100000 do t[i] = i end "
                     "while true do table.insert(t, 1, 0) table.remove(t, 1) end"},
        LongCallCase{"maxn", "local t = {} for i = 1, 100000 do t['k' .. i] = i end while true do table.maxn(t) end"},
        LongCallCase{"upper", "local s = string.rep('x', 2^20) while true do s:upper() end"},
        LongCallCase{"tonumber", "local s = string.rep('1', 2^20) while true do tonumber(s) end"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls that do their work in C, where the instruction count does not reach:
// sorting long strings, comparing them, full collections over a large heap,
// and the string functions on 16 MiB. Each must end with the run-time limit
// instead of holding the start-up.
class LongCallsEnd : public ::testing::TestWithParam<LongCallCase> {};

// The instruction limit keeps its default here. The 256 MiB also have to hold results next to the
// strings: format_16_mib joins two 16 MiB strings into one of 32 MiB.
LuaLimits RoomyLimits() {
  LuaLimits limits;  // the program's own, with room for two 16 MiB strings
  limits.memoryBytes = 256u << 20;
  limits.wallTime = std::chrono::seconds(2);
  return limits;
}

// Two different strings of 16 MiB that compare equal up to their last byte.
#define LONG_STRINGS "local s = string.rep('x', 2^24) local u = s:sub(2) .. 'y' "

TEST_P(LongCallsEnd, WithTheRunTimeLimit) {
  LuaSandbox lua(RoomyLimits());
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(lua.Run(GetParam().chunk, "=long", &error));
  // The leading '=' in the chunk name "=long" tells Lua to use the rest unchanged, which is why
  // the message begins with "long:".
  EXPECT_NE(error.find("long: configuration chunk exceeded its run-time limit"), std::string::npos) << error;
  // Not a speed goal: unbounded, the sorts ran for minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(lua_gettop(lua.get()), 0);
}

// LONG_STRINGS makes s from 2^24 times 'x'; u drops one 'x' and adds 'y', so both have the same
// length and differ in the last byte. One comparison of the two has to read 16 MiB, and sorting
// 20000 entries takes in the order of 280,000 comparisons. The macro is a plain literal ending in
// a space, so it joins the literal after it. In insert_far_below_the_table one call would shift
// entries down over about 2^31 positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongCallsEnd,
    ::testing::Values(LongCallCase{"sort_long_strings", LONG_STRINGS
                                   "local t = {} for i = 1, 20000 do t[i] = i % 2 == 0 and s or u end table.sort(t)"},
                      LongCallCase{"sort_long_strings_in_pcall",
                                   LONG_STRINGS "local t = {} for i = 1, 20000 do t[i] = i % 2 == 0 and s or u end "
                                                "while true do pcall(table.sort, t) end"},
                      LongCallCase{"sort_lua_comparator",
                                   LONG_STRINGS "local t = {} for i = 1, 20000 do t[i] = i % 2 == 0 and s or u end "
                                                "table.sort(t, function(a, b) return a < b end)"},
                      LongCallCase{"compare_long_strings", LONG_STRINGS "while true do local x = s < u end"},
                      LongCallCase{"collect_in_a_loop",
                                   "local t = {} for i = 1, 600000 do t[i] = {} end "
                                   "while true do collectgarbage('collect') end"},
                      LongCallCase{"collect_step_in_a_loop",
                                   "local t = {} for i = 1, 600000 do t[i] = {} end "
                                   "while true do collectgarbage('step', 1e9) end"},
                      LongCallCase{"rep_16_mib", "while true do local x = string.rep('x', 2^24) end"},
                      LongCallCase{"gsub_16_mib",
                                   "local s = string.rep('x', 2^24) while true do local y = s:gsub('x', 'y') end"},
                      LongCallCase{"gsub_16_mib_function",
                                   "local s = string.rep('x', 2^24) "
                                   "while true do local y = s:gsub('x', function(c) return c end) end"},
                      LongCallCase{"format_16_mib",
                                   "local s = string.rep('x', 2^24) "
                                   "while true do local y = string.format('%s%s', s, s) end"},
                      LongCallCase{"insert_far_below_the_table", "table.insert({}, -2^31, 1)"},
                      LongCallCase{"format_quoted_16_mib",
                                   "local s = string.rep('x', 2^24) "
                                   "while true do local y = string.format('%q', s) end"}),
    [](const auto& info) { return std::string(info.param.name); });

// The work of a full collection or of one comparison is paid from the
// instruction budget by its size: a chunk gets few of them, however long
// its clock. (Counted, so a slow machine cannot hide the difference.)
TEST(Sandbox, CollectionsAndComparisonsArePaidByTheirSize) {
  LuaLimits limits = RoomyLimits();
  limits.instructions = 200'000'000;
  // Thirty seconds keep the clock out of the way, so that the instruction budget is what should
  // end both chunks.
  limits.wallTime = std::chrono::seconds(30);
  LuaSandbox lua(limits);
  std::string error;
  EXPECT_FALSE(
      lua.Run("local t = {} for i = 1, 1000000 do t[i] = {} end "
              "collections = 0 while true do collectgarbage() collections = collections + 1 end",
              "=gc", &error));
  EXPECT_NE(error.find("exceeded its run-time limit"), std::string::npos) << error;
  // The counter is a global because globals outlive a chunk that ended with an error, whereas its
  // locals are gone.
  lua_getglobal(lua.get(), "collections");
  const double collections = lua_tonumber(lua.get(), -1);
  lua_pop(lua.get(), 1);
  // At least one collection proves that the chunk got past building its million tables and was
  // stopped inside the loop. A counter that was not yet set would be nil, which lua_tonumber turns
  // into 0.
  EXPECT_GE(collections, 1.0);
  EXPECT_LT(collections, 100.0);

  EXPECT_FALSE(lua.Run(LONG_STRINGS "local t = {} for i = 1, 20000 do t[i] = i % 2 == 0 and s or u end "
                                    "comparisons = 0 table.sort(t, function(a, b) "
                                    "comparisons = comparisons + 1 return a < b end)",
                       "=sort", &error));
  EXPECT_NE(error.find("exceeded its run-time limit"), std::string::npos) << error;
  lua_getglobal(lua.get(), "comparisons");
  const double comparisons = lua_tonumber(lua.get(), -1);
  lua_pop(lua.get(), 1);
  // A complete sort of 20000 entries would need hundreds of thousands of comparisons, so a count
  // below 1000 shows that the length of the strings was charged and not just the calls.
  EXPECT_LT(comparisons, 1000.0);
}

// print writes its arguments whole; a chunk printing 16 MiB in a loop stops
// like any other long call (its output goes nowhere here).
TEST(Sandbox, PrintingLongTextEndsWithTheRunTimeLimit) {
  LuaSandbox lua(RoomyLimits());
  // Text that is already buffered has to go out before the descriptor is switched, or it would end
  // up in /dev/null.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  // Both descriptors are checked before standard output is redirected, because a failing ASSERT
  // returns at once and would otherwise leave the remaining tests without output.
  ASSERT_GE(saved, 0);
  ASSERT_GE(null, 0);
  ::dup2(null, STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  const bool ran = lua.Run("local s = string.rep('x', 2^24) while true do print(s) end", "=print", &error);
  const auto took = std::chrono::steady_clock::now() - start;
  // Flushes while the descriptor still points to /dev/null, so that the rest of the printed text
  // does not appear on the restored output. The expectations wait until after the switch back,
  // which keeps their messages visible.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
  EXPECT_FALSE(ran);
  EXPECT_NE(error.find("exceeded its run-time limit"), std::string::npos) << error;
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(Sandbox, CollectgarbageOffersWhatAConfigurationNeeds) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  ASSERT_TRUE(
      lua.Run("t = {} for i = 1, 1000 do t[i] = {} end t = nil collectgarbage() collectgarbage('collect') "
              "kb = collectgarbage('count') stepped = collectgarbage('step') "
              "local a = {3, 1, 2} table.sort(a) local b = {'b', 'c', 'a'} "
              "table.sort(b, function(x, y) return x > y end) "
              "sorted = table.concat(a, ',') .. ' ' .. table.concat(b, ',')",
              "=gc", &error))
      << error;
  lua_getglobal(lua.get(), "kb");
  EXPECT_GT(lua_tonumber(lua.get(), -1), 0.0);
  lua_getglobal(lua.get(), "sorted");
  EXPECT_STREQ(lua_tostring(lua.get(), -1), "1,2,3 c,b,a");
  lua_pop(lua.get(), 2);
  // These options would stop or retune the collector for the rest of the chunk. The refusal has to
  // name the option, and it comes as an ordinary argument error.
  for (const char* option : {"stop", "restart", "setpause", "setstepmul"}) {
    EXPECT_FALSE(lua.Run(std::string("collectgarbage('") + option + "', 1e9)", "=gc", &error)) << option;
    EXPECT_NE(error.find("bad argument #1 to 'collectgarbage' (option '" + std::string(option) +
                         "' not available in configuration files)"),
              std::string::npos)
        << error;
  }
  EXPECT_FALSE(lua.Run("table.sort({1, 'a'})", "=sort", &error));
  EXPECT_NE(error.find("attempt to compare"), std::string::npos) << error;
  // The table is empty and nothing would be compared, so the error shows that the comparator's
  // type is checked before sorting starts.
  EXPECT_FALSE(lua.Run("table.sort({}, 1)", "=sort", &error));
  EXPECT_NE(error.find("bad argument #2 to 'sort'"), std::string::npos) << error;
}

// The searches are literal but answer as Lua's own functions do (the expected
// lines are what the stand-alone Lua 5.1 interpreter prints for this chunk).
TEST(Sandbox, LiteralSearchesAnswerAsTheLibraryDoes) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  // Each call of show adds one line to the output. It counts its arguments with select('#', ...),
  // which includes nil values, and the extra parentheses around the inner select keep just one
  // value. The order of the calls is therefore the order of the expected lines; a new call needs
  // its line at the same place.
  ASSERT_TRUE(lua.Run(R"(
local lines = {}
local function show(...)
  local o = {}
  for i = 1, select('#', ...) do o[i] = tostring((select(i, ...))) end
  lines[#lines + 1] = table.concat(o, ' ')
end
show(string.find('abc', 'b')) show(string.find('abc', '', 10)) show(string.find('abc', 'c', -1))
show(string.find('a)b', ')')) show(string.find('aaa', 'b')) show(string.find('abc', '', -10))
show(string.find('a\0b', 'a\0c'))
show(string.match('key=1', 'key')) show(string.match('abc', '')) show(string.match('abc', 'c', 4))
show(string.match('abc', '', 5)) show(string.match('a\0b', 'a\0c'))
show(string.gsub('abcabc', 'bc', 'X')) show(string.gsub('abc', '', '-')) show(string.gsub('abc', '', '-', 2))
show(string.gsub('abab', 'ab', '%0%1%%')) show(string.gsub('abab', 'ab', {ab = 'Z'}))
show(string.gsub('abab', 'ab', function(m) return nil end)) show(string.gsub('aaa', 'aa', 'x'))
show(string.gsub('abc', 'b', 5)) show(string.gsub('abc', 'b', 'x', 0))
show(pcall(string.gsub, 'ab', 'ab', '%2')) show(pcall(string.gsub, 'ab', 'ab', function() return {} end))
local n = 0 for w in string.gmatch('ab', '') do n = n + 1 end show(n)
n = 0 for w in string.gmatch('aaaa', 'aa') do n = n + 1 end show(n)
show(string.rep('ab', 3), string.rep('', 5), string.rep('x', 0), string.rep('x', -1), #string.rep('x', 2^32 + 2))
show(pcall(table.concat, {1, 2}, ',', 1, 5)) show(table.concat({1, 2, 3}, ','))
show(pcall(string.rep))
out = table.concat(lines, '\n'))",
                      "=semantics", &error))
      << error;
  lua_getglobal(lua.get(), "out");
  // Some lines worth tracing: find with start 10 is held to the end of 'abc' and gives 4 3.
  // Without captures %1 stands for the whole match, so '%0%1%%' turns each 'ab' into 'abab%'. An
  // empty needle matches before each of the three letters and at the end, four times. The count
  // 2^32 + 2 wraps to 2. The last line says '?' because a function called through pcall has no
  // name at the call.
  EXPECT_STREQ(lua_tostring(lua.get(), -1), R"(2 2
4 3
3 3
2 2
nil
1 0
nil
key

nil

a
aXaX 2
-a-b-c- 4
-a-bc 2
abab%abab% 2
ZZ 2
abab 2
xa 1
a5c 1
abc 0
false invalid capture index
false invalid replacement value (a table)
3
2
ababab    2
false invalid value (nil) at index 3 in table for 'concat'
1,2,3
false bad argument #1 to '?' (string expected, got no value))");
  lua_pop(lua.get(), 1);
}

TEST(Sandbox, LibraryArgumentErrorsNameTheFunction) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  // Called by its field name and not through pcall, so Lua can find the name 'rep' for the
  // message.
  EXPECT_FALSE(lua.Run("string.rep()", "=args", &error));
  EXPECT_NE(error.find("bad argument #1 to 'rep'"), std::string::npos) << error;
  EXPECT_FALSE(lua.Run("table.concat({{}})", "=args", &error));
  EXPECT_NE(error.find("'concat'"), std::string::npos) << error;
  // 2^30 bytes exceed the 8 MiB limit, which must surface as Lua's own memory error and not as a
  // run-time one.
  EXPECT_FALSE(lua.Run("x = string.rep('x', 2^30)", "=big", &error));
  EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
}

TEST(Sandbox, OrdinaryChunkRunsAndLeavesGlobals) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  ASSERT_TRUE(
      lua.Run("version = 8062\nx = ext.band(0xff, 0x0f) + math.floor(2.5) + #string.rep('a', 3)", "=ok", &error))
      << error;
  lua_getglobal(lua.get(), "x");
  EXPECT_EQ(lua_tonumber(lua.get(), -1), 15 + 2 + 3);
  lua_pop(lua.get(), 1);
}

TEST(Sandbox, OnlyTheAgreedLibrariesAreThere) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  // The chunk does the checking itself: a missing global simply reads as nil, so one boolean can
  // cover both the libraries that must exist and the names that must not.
  ASSERT_TRUE(
      lua.Run("ok = type(string) == 'table' and type(table) == 'table' and type(math) == 'table' "
              "and type(ext) == 'table' and io == nil and os == nil and debug == nil and package == nil "
              "and bit == nil and loadstring == nil and dofile == nil and pairs ~= nil",
              "=libs", &error))
      << error;
  lua_getglobal(lua.get(), "ok");
  EXPECT_TRUE(lua_toboolean(lua.get(), -1));
  lua_pop(lua.get(), 1);
}

TEST(Sandbox, LiteralStringSearchStillWorks) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  ASSERT_TRUE(
      lua.Run("a = string.find('x.y', '.', 1, true) b = ('abcabc'):gsub('bc', 'X') "
              "c = string.match('key=1', 'key') n = 0 for w in string.gmatch('a,a', 'a') do n = n + 1 end",
              "=plain", &error))
      << error;
  lua_State* L = lua.get();
  lua_getglobal(L, "a");
  EXPECT_EQ(lua_tonumber(L, -1), 2);
  lua_getglobal(L, "b");
  EXPECT_STREQ(lua_tostring(L, -1), "aXaX");
  lua_getglobal(L, "c");
  EXPECT_STREQ(lua_tostring(L, -1), "key");
  lua_getglobal(L, "n");
  EXPECT_EQ(lua_tonumber(L, -1), 2);
  lua_pop(L, 4);
}

TEST(Sandbox, MemoryLimitDoesNotApplyAfterTheChunk) {
  LuaLimits limits = QuickLimits();
  limits.wallTime = std::chrono::seconds(5);  // about memory: a loaded machine must not fail it
  LuaSandbox lua(limits);
  std::string error;
  ASSERT_TRUE(lua.Run("s = string.rep('x', 1024 * 1024)", "=big", &error)) << error;
  // Reading converts and pushes values outside any protected call.
  lua_getglobal(lua.get(), "s");
  EXPECT_EQ(lua_objlen(lua.get(), -1), 1024u * 1024);
  lua_pop(lua.get(), 1);
}

TEST(Ext, HoldsExactlyTheSixteenFunctions) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  // bswap reverses the four bytes, 12 34 56 78 to 78 56 34 12. rol uses the count modulo 32, so 33
  // rotates by one place and turns 1 into 2. Counting through pairs means that adding a function
  // to ext fails this test until the number is changed.
  ASSERT_TRUE(
      lua.Run("n = 0 for k, v in pairs(ext) do if type(v) == 'function' then n = n + 1 end end\n"
              "h = ext.tohex(ext.bswap(0x12345678)) r = ext.rol(1, 33) loaded = (ext ~= nil)",
              "=ext", &error))
      << error;
  lua_State* L = lua.get();
  lua_getglobal(L, "n");
  EXPECT_EQ(lua_tonumber(L, -1), 16);
  lua_getglobal(L, "h");
  EXPECT_STREQ(lua_tostring(L, -1), "78563412");
  lua_getglobal(L, "r");
  EXPECT_EQ(lua_tonumber(L, -1), 2);
  lua_pop(L, 3);
}

// tohex's digit count is read modulo 2^32 as a signed number; every count
// that reads as -2^31 asks for upper-case digits, at most 8 of them.
TEST(Ext, TohexTakesEveryDigitCount) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  // A negative count asks for upper case: -3 gives the three digits ABC. 2^31 reads as -2^31,
  // which has no positive counterpart in 32 signed bits, and must still end as eight digits. 2^40
  // is a multiple of 2^32, so it reads as 0 and gives an empty string.
  ASSERT_TRUE(
      lua.Run("a = ext.tohex(0xabc, 2^31) b = ext.tohex(0xabc, -2^31) c = ext.tohex(0xabc, 0x80000000) "
              "d = ext.tohex(0xabc, 2^32 + 2^31) e = ext.tohex(0xabc, -3) f = ext.tohex(0xabc, 2^40) "
              "g = ext.tohex(0xabc, '2147483648') h = ext.tohex(0xabc)",
              "=tohex", &error))
      << error;
  const std::pair<const char*, const char*> expected[] = {{"a", "00000ABC"}, {"b", "00000ABC"}, {"c", "00000ABC"},
                                                          {"d", "00000ABC"}, {"e", "ABC"},      {"f", ""},
                                                          {"g", "00000ABC"}, {"h", "00000abc"}};
  for (const auto& [name, text] : expected) {
    lua_getglobal(lua.get(), name);
    EXPECT_STREQ(lua_tostring(lua.get(), -1), text) << name;
    lua_pop(lua.get(), 1);
  }
  EXPECT_FALSE(lua.Run("ext.tohex(1, {})", "=tohex", &error));
  EXPECT_NE(error.find("tohex"), std::string::npos) << error;
}

// Every library function a chunk can reach is called with the numbers at the
// edges of what C libraries read (int and 32-bit wrap-arounds, infinities, NaN)
// in each argument position: each call returns or raises a Lua error, and
// the program goes on.
TEST(Sandbox, LibraryFunctionsTakeEdgeNumbersInEveryArgument) {
  LuaLimits limits = QuickLimits();
  // Low limits keep the many runs short, and a sleep limit of 0 stops ext.msleep from waiting when
  // it is handed a huge number.
  limits.memoryBytes = 2u << 20;
  limits.instructions = 100'000;
  limits.maxSleepMs = 0;
  std::vector<std::string> names;
  {
    // Collects the functions from the sandbox itself, as "library.function", so that a newly added
    // one is tested without a change here. This state is closed at the end of the block.
    LuaSandbox lua(limits);
    std::string error;
    ASSERT_TRUE(
        lua.Run("names = {} for _, lib in ipairs({'_G', 'string', 'table', 'math', 'ext', 'coroutine'}) do "
                "for k, v in pairs(lib == '_G' and _G or _G[lib]) do "
                "if type(v) == 'function' then names[#names + 1] = lib .. '.' .. k end end end",
                "=names", &error))
        << error;
    lua_State* L = lua.get();
    lua_getglobal(L, "names");
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
      lua_rawgeti(L, -1, i);
      // Copies the text into a std::string; the pointer from lua_tostring belongs to the Lua state
      // and is not valid after the value is gone.
      names.emplace_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  // Guards the loop below, which would pass without testing anything if the list came back empty.
  ASSERT_GT(names.size(), 50u);
  for (const std::string& name : names) {
    if (name == "_G.print") continue;  // writes its arguments to the test's output; tostring is covered
    const std::string library = name.substr(0, name.find('.'));
    const std::string function = name.substr(name.find('.') + 1);
    // A fresh state for each function, so that whatever one of them changes cannot influence the
    // next.
    LuaSandbox lua(limits);
    std::string error;
    // The result of Run is left unchecked on purpose: pcall takes the ordinary errors, and a chunk
    // that reaches a limit is acceptable too. What counts is that the process survives the calls
    // and the stack is empty afterwards.
    lua.Run("local f = " + (library == "_G" ? std::string("_G") : library) + "['" + function +
                "'] "
                "local V = {2^31, -2^31, 2^32 + 2^31, 0x80000000, -0x80000001, 2^53, -2^53, 2^63, -2^63, "
                "1/0, -1/0, 0/0, 1e308, -1, 0} "
                "for _, v in ipairs(V) do "
                "pcall(f, v) pcall(f, 1, v) pcall(f, v, v) pcall(f, 'abc', v) pcall(f, 'abc', 1, v) "
                "pcall(f, 'abc', v, 1) pcall(f, 'abc', v, v) pcall(f, {1, 2, 3}, v) pcall(f, {1, 2, 3}, v, 1) "
                "pcall(f, {1, 2, 3}, 1, v) pcall(f, {1, 2, 3}, v, v) end",
            "=" + name, &error);
    SCOPED_TRACE(name);
    // Whatever the calls did, the state still runs chunks.
    EXPECT_EQ(lua_gettop(lua.get()), 0);
  }
}

TEST(Ext, PrintRedirectionsEvaluateTostring) {
  LuaSandbox lua(QuickLimits());
  std::string error;
  EXPECT_TRUE(
      lua.Run("r = ext.redirect_print_pinview(1, nil) ext.redirect_print_kaconsole('a', 2) "
              "ext.open_console()",
              "=print", &error))
      << error;
  // Replacing the global tostring changes the outcome, so the function looks it up at the time of
  // the call, and a result that is not a string is an error.
  EXPECT_FALSE(lua.Run("tostring = function() return {} end ext.redirect_print_pinview(1)", "=bad", &error));
  EXPECT_NE(error.find("'tostring' must return a string to 'print'"), std::string::npos) << error;
}

TEST(Ext, MsleepTruncatesAndIsBounded) {
  LuaLimits limits = QuickLimits();
  limits.maxSleepMs = 30;
  LuaSandbox lua(limits);
  std::string error;
  auto start = std::chrono::steady_clock::now();
  // 2.9 is cut to 2 ms, which gives the lower bound below. A negative number, text that is no
  // number and a missing argument must not raise an error.
  ASSERT_TRUE(lua.Run("ext.msleep(2.9) ext.msleep(-5) ext.msleep('x') ext.msleep()", "=s", &error)) << error;
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2));
  EXPECT_LT(took, std::chrono::milliseconds(500));
  start = std::chrono::steady_clock::now();
  // 4294967296 * 4 is 2^34 ms, more than 190 days, so returning within 500 ms shows that the
  // request was not slept in full.
  ASSERT_TRUE(lua.Run("ext.msleep(4294967296 * 4)", "=s", &error)) << error;
  took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(500));
}

}  // namespace
