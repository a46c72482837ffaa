#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "sim/adapter_mcu.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "sim/target_memory.hpp"

namespace quillon::sim {
namespace {

using namespace link::proto;

// Sends one request straight to the adapter and returns the reply frame.
Frame Ask(SimAdapter& a, std::initializer_list<uint32_t> words, uint32_t seq = 1) {
  std::vector<uint8_t> p;
  for (uint32_t w : words) PutU32(p, w);
  auto replies = a.OnFrame(EncodeFrame(0, seq, p));
  EXPECT_EQ(replies.size(), 1u);
  return *DecodeFrame(replies.at(0));
}

TEST(PlainTargetMemoryTest, FlashOnlyClearsBitsAndRamIsPlain) {
  PlainTargetMemory m;
  const uint8_t a[2] = {0xF0, 0x0F};
  const uint8_t b[2] = {0x3C, 0xFF};
  ASSERT_TRUE(m.Program(0x10, a));
  ASSERT_TRUE(m.Program(0x10, b));
  EXPECT_EQ(m.Peek(0x10, 2), (std::vector<uint8_t>{0x30, 0x0F}));
  EXPECT_FALSE(m.Write(0x10, a));  // flash changes only by programming
  ASSERT_TRUE(m.Write(0x20000000, a));
  ASSERT_TRUE(m.Write(0x20000000, b));
  EXPECT_EQ(m.Peek(0x20000000, 2), (std::vector<uint8_t>{0x3C, 0xFF}));
  EXPECT_FALSE(m.Program(128 * 1024 - 1, a));  // crosses the end of the region
  EXPECT_TRUE(m.EraseRange(0x10, 2));
  EXPECT_EQ(m.Peek(0x10, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

// The named fault strikes the request after the first N of its phase, and
// only that one: gone leaves the bus, silent answers no more until cleared,
// late sends the answer with the next one's, corrupt flips the byte named.
TEST(SimAdapterTest, ANamedFaultStrikesTheRequestItNames) {
  struct Case {
    const char* text;
    int answersToTheStruck;  // replies to the struck request
    int answersToTheNext;    // replies to the request after it
  };
  const Case cases[] = {
      {"gone@verify+1", 0, 0},
      {"silent@verify+1", 0, 0},
      {"late@verify+1", 0, 2},
      {"corrupt-answer-status@verify+1", 1, 1},
      {"corrupt-request-status@verify+1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<LinkFault> fault = ParseLinkFault(c.text);
    ASSERT_TRUE(fault.has_value());
    SimAdapter a;
    a.SetFault(*fault);
    std::vector<uint8_t> read;
    for (uint32_t w : {uint32_t(kCmdReadChecksum), 0u, 16u}) PutU32(read, w);
    std::vector<uint8_t> other;
    PutU32(other, kCmdGetConfig);
    // Requests of other phases do not count.
    EXPECT_EQ(a.OnFrame(EncodeFrame(0, 1, other)).size(), 1u);
    const auto first = a.OnFrame(EncodeFrame(0, 2, read));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(a.FaultStruck());
    const auto struck = a.OnFrame(EncodeFrame(0, 3, read));
    EXPECT_TRUE(a.FaultStruck());
    ASSERT_EQ(struck.size(), static_cast<size_t>(c.answersToTheStruck));
    if (fault->kind == LinkFault::Kind::kCorrupt) {
      const Frame reply = *DecodeFrame(struck[0]);
      if (fault->answer) {
        EXPECT_EQ(LoadU32(reply.payload.data()), AckFor(kCmdReadChecksum) ^ 1u);
      } else {
        EXPECT_EQ(LoadU32(reply.payload.data()), AckFor(kCmdReadChecksum ^ 1u));  // it saw another command
      }
    }
    const auto next = a.OnFrame(EncodeFrame(0, 4, read));
    ASSERT_EQ(next.size(), static_cast<size_t>(c.answersToTheNext));
    if (c.answersToTheNext == 2) {
      EXPECT_EQ(DecodeFrame(next[0])->seq, 3u);  // the late answer goes first
      EXPECT_EQ(DecodeFrame(next[1])->seq, 4u);
    }
    EXPECT_EQ(a.Present(), fault->kind != LinkFault::Kind::kGone);
    a.ClearFault();
    if (fault->kind == LinkFault::Kind::kSilent) {
      EXPECT_EQ(a.OnFrame(EncodeFrame(0, 5, read)).size(), 1u);  // it answers again
    }
  }
  for (const char* bad : {"", "gone", "gone@verify", "gone@nowhere+1", "corrupt@verify+1", "silent@any+x"})
    EXPECT_FALSE(ParseLinkFault(bad).has_value()) << bad;
}

TEST(SimAdapterTest, ClockIsClampedAndQuantisedPerGeneration) {
  struct Case {
    int gen;
    uint32_t asked;
    uint32_t max;
  };
  for (const Case& c : {Case{0, 50000, 1000}, Case{1, 50000, 4000}, Case{2, 50000, 12000}, Case{1, 1, 10}}) {
    SimAdapterConfig cfg;
    cfg.generation = c.gen;
    SimAdapter a(cfg);
    auto r = Ask(a, {kCmdSetConfig, c.asked, 0, 3300, 0, 0});
    ASSERT_FALSE(r.flags & kFlagError);
    uint32_t clock = WordAt(r.payload, 4);
    EXPECT_LE(clock, std::max(c.max, 10u)) << c.gen;
    EXPECT_GT(clock, 0u);
    EXPECT_EQ(24000 / (24000 / clock), clock);  // a whole divider of the adapter's base clock
  }
}

TEST(SimAdapterTest, MalformedRequestsGetErrorsNotCrashes) {
  SimAdapter a;
  struct Case {
    std::vector<uint32_t> words;
  };
  const std::vector<std::vector<uint32_t>> cases = {
      {kCmdFlashWrite, 0, 100},           // length says 100, no data
      {kCmdFlashRead, 0, 0xFFFFFFFF},     // absurd length
      {kCmdWordAccess, 1000},             // count beyond the request
      {kCmdSelfMem, kSelfMemRead, 2, 1},  // unaligned
      {kCmdCheckUserPassword, 1},         // short block
      {kCmdReadChecksum, 0, 0xFFFFFFFF},  // absurd length
      {kCmdSetOption, 0xFFFF, 0xFFFF},    // lengths beyond the request
  };
  for (const auto& words : cases) {
    std::vector<uint8_t> p;
    for (uint32_t w : words) PutU32(p, w);
    auto replies = a.OnFrame(EncodeFrame(0, 9, p));
    ASSERT_EQ(replies.size(), 1u);
    auto f = DecodeFrame(replies[0]);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->flags & kFlagError) << words[0];
  }
  // Replies and frames of other versions are not answered at all.
  EXPECT_TRUE(a.OnFrame(EncodeFrame(kFlagReply, 1, std::vector<uint8_t>(4, 0))).empty());
}

// The Wazrel chips' own programming line with no chip on it: the reset only
// drives the pins and the id read clocks in the idle-high data line. With the
// chip on, it answers its id word; the debug port of a Cortex-M line still
// tells that no target answers.
TEST(SimAdapterTest, AnEmptyWazrelSocketReadsAllOnes) {
  const auto profile = FindChip("Wazrel");
  ASSERT_TRUE(profile.has_value());
  SimAdapterConfig cfg;
  cfg.targetPresent = false;
  SimAdapter a(cfg, std::make_shared<SimTarget>(*profile));
  struct Case {
    uint32_t chipType;
    bool present;
    bool resetFails;
    std::optional<uint32_t> id;
  };
  for (const Case& c : {Case{0x500, false, false, 0xFFFFFFFFu}, Case{0x500, true, false, 0x0505A001u},
                        Case{0, false, true, std::nullopt}}) {
    SCOPED_TRACE(testing::Message() << "chip type " << c.chipType << (c.present ? ", chip on" : ", no chip"));
    a.SetTargetPresent(c.present);
    ASSERT_FALSE(Ask(a, {kCmdSetConfig, 500, c.chipType, 3300, 1, 0}).flags & kFlagError);
    EXPECT_EQ((Ask(a, {kCmdMcuReset, 1, 5, 0, 0}).flags & kFlagError) != 0, c.resetFails);
    const Frame id = Ask(a, {kCmdGetDeviceId, 0});
    ASSERT_EQ(!(id.flags & kFlagError), c.id.has_value());
    if (c.id) {
      EXPECT_EQ(WordAt(id.payload, 1), *c.id);
    }
  }
}

TEST(SimAdapterTest, PasswordCounterOnlyFromFirmware6536) {
  for (uint32_t fw : {6535u, 6536u}) {
    SimAdapterConfig cfg;
    cfg.firmwareVersion = fw;
    SimAdapter a(cfg);
    std::vector<uint8_t> p;
    PutU32(p, kCmdCheckUserPassword);
    p.resize(36, 0xFF);
    PutU32(p, 0);
    auto f = *DecodeFrame(a.OnFrame(EncodeFrame(0, 1, p)).at(0));
    EXPECT_EQ((f.flags & kFlagError) != 0, fw < 6536) << fw;
  }
}

TEST(SimAdapterTest, LoaderRefusesAnImageLargerThanItsFlash) {
  SimAdapterConfig cfg;
  cfg.startInLoader = true;
  SimAdapter a(cfg);
  // No flash size set, a total of 4 GiB: refused at once instead of erasing forever.
  auto r = Ask(a, {kLdWriteFlash, 0, 0xFFFFFFFFu, 0, 0});
  EXPECT_TRUE(r.flags & kFlagError);
  r = Ask(a, {kLdWriteFlash, 0, 8, 0, 0});
  EXPECT_FALSE(r.flags & kFlagError);
}

TEST(SimAdapterTest, IdentifyReportsCapacityOnlyFromNewFirmware) {
  for (uint32_t fw : {6458u, 6459u}) {
    SimAdapterConfig cfg;
    cfg.firmwareVersion = fw;
    cfg.offlineCapacity = 4096;
    SimAdapter a(cfg);
    std::vector<uint8_t> req(kIdentifyRequestSize, 0xFF);
    auto f = *DecodeFrame(a.OnFrame(EncodeFrame(0, 3, req)).at(0));
    ASSERT_EQ(f.payload.size(), kIdentifyReplySize);
    EXPECT_EQ(WordAt(f.payload, 0), fw);
    EXPECT_EQ(WordAt(f.payload, 4), fw < 6459 ? 0xFFFFFFFFu : 4096u);
    EXPECT_EQ(WordAt(f.payload, 5), static_cast<uint32_t>('r'));
  }
}

TEST(AdapterMcuTest, UnlockNeedsTheWholeSequenceInOrder) {
  AdapterMcu m(1);
  uint32_t v = 0;
  for (uint32_t w : {0x59u, 0x88u, 0x16u}) m.WriteWord(mcu::kRegLock, w);
  ASSERT_TRUE(m.ReadWord(mcu::kRegLock, v));
  EXPECT_EQ(v, 0u);
  for (uint32_t w : {0x59u, 0x59u, 0x16u, 0x88u}) m.WriteWord(mcu::kRegLock, w);  // restart on a fresh 0x59
  EXPECT_TRUE(m.Unlocked());
  m.WriteWord(mcu::kRegLock, 0);
  EXPECT_FALSE(m.Unlocked());
  EXPECT_FALSE(m.ReadWord(0x40000000, v));  // nothing there
}

// Adapters configured without an id take this process's own: another process
// (here a forked child) gets sixteen other ids, none of them the usual one.
TEST(SimAdapterTest, AdaptersWithoutAnIdTakeTheProcessOwnIds) {
  std::set<uint32_t> mine;
  for (unsigned n = 0; n < 16; ++n) mine.insert(ProcessAdapterId(n));
  EXPECT_EQ(mine.size(), 16u);
  EXPECT_EQ(mine.count(kUsualAdapterId), 0u);
  EXPECT_EQ(SimAdapterConfig{}.adapterId, ProcessAdapterId(0));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    uint32_t ids[16];
    for (unsigned n = 0; n < 16; ++n) ids[n] = ProcessAdapterId(n);
    const bool whole = ::write(fds[1], ids, sizeof ids) == static_cast<ssize_t>(sizeof ids);
    ::_exit(whole ? 0 : 1);
  }
  ::close(fds[1]);
  uint32_t theirs[16] = {};
  size_t got = 0;
  while (got < sizeof theirs) {
    const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(theirs) + got, sizeof theirs - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(got, sizeof theirs);
  for (uint32_t id : theirs) EXPECT_EQ(mine.count(id), 0u) << std::hex << id;
}

TEST(DaemonTest, RefusesBadArguments) {
  const std::filesystem::path daemon = std::filesystem::path(QUILLON_BINARY_DIR) / "quillon-sim";
  if (!std::filesystem::exists(daemon)) GTEST_SKIP() << "quillon-sim not built";
  for (const char* bad : {"x,gen=7", "x,fw=abc", "x,colour=1", "a/b", ""}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(daemon.c_str(), "quillon-sim", "--folder", "/nonexistent", "--adapter", bad, nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
  }
}

}  // namespace
}  // namespace quillon::sim

namespace quillon::sim {
namespace {

using namespace link::proto;

// Opens the offline flash (command 165, mode 1) with this password.
bool OpenOffline(SimAdapter& a, const std::string& password) {
  std::vector<uint8_t> p;
  PutU32(p, kCmdSetFlashMode);
  PutU32(p, static_cast<uint32_t>(kFlashModeOffline));
  p.insert(p.end(), password.begin(), password.end());
  auto f = *DecodeFrame(a.OnFrame(EncodeFrame(0, 3, p)).at(0));
  return (f.flags & kFlagError) == 0;
}

// Presents a password with command 235 (mode 1): the adapter's answer word.
uint32_t PasswordAnswer(SimAdapter& a, const std::string& password) {
  std::vector<uint8_t> p;
  PutU32(p, kCmdCheckUserPassword);
  std::vector<uint8_t> block(32, 0xFF);
  std::copy(password.begin(), password.end(), block.begin());
  p.insert(p.end(), block.begin(), block.end());
  PutU32(p, 1);
  auto f = *DecodeFrame(a.OnFrame(EncodeFrame(0, 4, p)).at(0));
  EXPECT_FALSE(f.flags & kFlagError);
  return WordAt(f.payload, 1);
}
// True when the password is accepted.
bool PresentPassword(SimAdapter& a, const std::string& password) {
  return ((PasswordAnswer(a, password) ^ kOfflinePasswordMask) & 0xFF) == 0;
}

// Writes bytes at the start of the flash the adapter is switched to; true when taken.
bool WriteAtZero(SimAdapter& a, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> w;
  PutU32(w, kCmdFlashWrite);
  PutU32(w, 0);
  PutU32(w, static_cast<uint32_t>(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  return !(DecodeFrame(a.OnFrame(EncodeFrame(0, 2, w)).at(0))->flags & kFlagError);
}

// A guesser tries 2,000 wrong passwords of three letters through either way the
// adapter checks one. The open (165) counts nothing, so the data stays, but
// the guesses take hours; the password command (235) erases the data after
// its limit. Either way the right password is not found in seconds.
TEST(SimAdapterTest, OfflinePasswordGuessingIsBoundedOnBothPaths) {
  struct Case {
    const char* name;
    bool byOpen;
  };
  for (const Case& c : {Case{"open_165", true}, Case{"password_235", false}}) {
    SCOPED_TRACE(c.name);
    SimAdapter a;
    a.StoreOfflineHeader("zzz");
    ASSERT_TRUE(OpenOffline(a, "zzz"));
    std::vector<uint8_t> data(16, 0x5A);
    ASSERT_TRUE(WriteAtZero(a, data));

    auto clock = std::chrono::steady_clock::now();
    std::chrono::milliseconds waited{0};
    a.SetGuessClock({[&] { return clock; },
                     [&](std::chrono::milliseconds ms) {
                       waited += ms;
                       clock += ms;
                     }});
    bool found = false;
    int tries = 0;
    for (; tries < 2000 && !found; ++tries) {
      const std::string guess = {static_cast<char>('a' + tries / 676 % 26), static_cast<char>('a' + tries / 26 % 26),
                                 static_cast<char>('a' + tries % 26)};
      found = c.byOpen ? OpenOffline(a, guess) : PresentPassword(a, guess);
    }
    if (c.byOpen) {
      EXPECT_FALSE(found);
      EXPECT_EQ(a.FailedAttempts(), 0u);
      EXPECT_EQ(a.StoredOfflinePassword(), "zzz");
      EXPECT_EQ(a.OfflineFlash(0, 16), data);
      // At most 900 guesses an hour once the delay has grown.
      EXPECT_GE(waited, std::chrono::hours(2));
      // The right password still opens, and the count starts again.
      ASSERT_TRUE(OpenOffline(a, "zzz"));
      EXPECT_EQ(a.OfflineOpenRefusals(), 0u);
    } else {
      // The limit's refusals erase the data and its password; what is left
      // opens to anyone and holds nothing.
      EXPECT_LE(tries, static_cast<int>(kDefaultOfflineAttemptLimit) + 1);
      EXPECT_EQ(a.StoredOfflinePassword(), "");
      EXPECT_EQ(a.OfflineFlash(0, 16), std::vector<uint8_t>(16, 0xFF));
    }
  }
}

// A host that keeps a stale password opens with it at every connect: the same
// name refused again costs no wait and no count, and the first typing error
// none; the user's next attempts wait a little.
TEST(SimAdapterTest, StalePasswordOpensAreNotDelayed) {
  SimAdapter a;
  a.StoreOfflineHeader("right");
  auto clock = std::chrono::steady_clock::now();
  std::vector<std::chrono::milliseconds> waits;
  a.SetGuessClock({[&] { return clock; },
                   [&](std::chrono::milliseconds ms) {
                     waits.push_back(ms);
                     clock += ms;
                   }});
  for (int connect = 0; connect < 20; ++connect) EXPECT_FALSE(OpenOffline(a, "stale"));
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(a.OfflineOpenRefusals(), 1u);
  EXPECT_FALSE(OpenOffline(a, "typo"));
  EXPECT_FALSE(OpenOffline(a, "typo again"));
  EXPECT_TRUE(OpenOffline(a, "right"));
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], SimAdapter::OfflineOpenDelay(3));
  EXPECT_GT(waits[0], std::chrono::milliseconds(0));
  EXPECT_EQ(a.FailedAttempts(), 0u);
}

// Firmware that does not guard its offline-flash opens: any name opens, and
// the image's password is guarded by the password command alone. Wrong
// passwords below the limit keep the data, the right one starts the count
// again; the limit's wrong one erases the image and the settings that name
// its password, and says so in the answer.
TEST(SimAdapterTest, UnguardedOpensLeaveTheCountToThePasswordCommand) {
  struct Case {
    const char* name;
    int wrong;
    bool thenRight;
    bool erased;
  };
  const int limit = static_cast<int>(kDefaultOfflineAttemptLimit);
  for (const Case& c :
       {Case{"limit_less_one_then_right", limit - 1, true, false}, Case{"limit_wrong", limit, false, true}}) {
    SCOPED_TRACE(c.name);
    SimAdapterConfig cfg;
    cfg.offlineOpensGuarded = false;
    SimAdapter a(cfg);
    a.StoreOfflineHeader("right");
    ASSERT_TRUE(OpenOffline(a, "stale"));
    const std::vector<uint8_t> data(16, 0x5A);
    ASSERT_TRUE(WriteAtZero(a, data));
    EXPECT_EQ(a.OfflineOpenRefusals(), 0u);
    EXPECT_EQ(a.FailedAttempts(), 0u);
    uint32_t last = 0;
    for (int i = 0; i < c.wrong; ++i) {
      last = PasswordAnswer(a, "x" + std::to_string(i));
      if (i + 1 < limit) {
        EXPECT_EQ((last ^ kOfflinePasswordMask) & 0xFF, static_cast<uint32_t>(i + 1));
        EXPECT_FALSE(last & kOfflineErasedBit);
      }
    }
    if (c.thenRight) {
      EXPECT_TRUE(PresentPassword(a, "right"));
    }
    EXPECT_EQ((last & kOfflineErasedBit) != 0, c.erased);
    EXPECT_EQ(a.FailedAttempts(), 0u);
    EXPECT_EQ(a.StoredOfflinePassword(), c.erased ? "" : "right");
    EXPECT_EQ(a.OfflineFlash(0, 16), c.erased ? std::vector<uint8_t>(16, 0xFF) : data);
  }
}

}  // namespace
}  // namespace quillon::sim
