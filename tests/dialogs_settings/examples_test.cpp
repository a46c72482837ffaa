// Worked examples of the configuration editors, as one table: words in, the
// controls the user leaves or changes, words out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dialogs/settings/codec.hpp"
#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/family_tables.hpp"
#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {
namespace {

WordRule Rebuild() { return {WordPolicy::Rebuild, 0xFFFFFFFFu, 0, 0, {}}; }
WordRule Keep() { return {WordPolicy::Keep, 0, 0, 0, {}}; }

WordCodec Single(WordRule rule, Field f) { return WordCodec({rule}, {std::move(f)}); }

// Three words typed as they stand and a fourth that is their per-lane CRC-8.
WordCodec CrcCodec() {
  std::vector<Field> fields;
  for (int i = 0; i < 3; ++i) {
    Field f;
    f.id = 100 + i;
    f.kind = FieldKind::WholeWord;
    f.word = i;
    fields.push_back(f);
  }
  WordRule crc{WordPolicy::Derived, 0, 0, 0, [](const Words& w) { return LaneCrc8(w, 3); }};
  return WordCodec({Keep(), Keep(), Keep(), crc}, std::move(fields));
}

WordCodec PlainLocks() {
  return WordCodec({Keep(), Keep(), Keep()},
                   {FlagField(kIdSecurityLock, 0, 1), LockByte(kIdKeyStoreLock, 2, 8), LockByte(kIdAdvanceLock, 2, 0)});
}

using Edit = std::function<void(const WordCodec&, ControlState&)>;

Edit Set(int id, std::int64_t value) {
  return [id, value](const WordCodec& c, ControlState& s) { s[static_cast<std::size_t>(c.FieldOf(id))].value = value; };
}
Edit Type(int id, std::string text) {
  return [id, text](const WordCodec& c, ControlState& s) { s[static_cast<std::size_t>(c.FieldOf(id))].text = text; };
}
Edit Nothing() {
  return [](const WordCodec&, ControlState&) {};
}

struct Example {
  const char* name;
  std::function<WordCodec()> codec;
  Words in;
  Edit edit;
  int changedId;
  Words out;
};

const Example kExamples[] = {
    {"Axmoor: cleared CONFIG0 after a plain OK", AxmoorCodec, {0, 0x200}, Nothing(), 0, {0xEFAFFF7C, 0x200}},
    {"Axmoor: no level chosen keeps the caller's level bits",
     AxmoorCodec,
     {0xFFDFFFFF, 0xFFFFFFFF},
     Set(3039, -1),
     0,
     {0xFFDFFFFF, 0xFFFFFFFF}},
    {"Clyvex: 110 shows 3.7V and is written as 010",
     [] { return BizrelCodec(0x00A05800); },
     {0xFFDFFFFF, 0xFFFFFFFF},
     Nothing(),
     0,
     {0xFF5FFFFF, 0xFFFFFFFF}},
    {"Bizrel: 100 shows BOD Disabled and is written as 111",
     [] { return BizrelCodec(0); },
     {0xFF9FFFFF, 0xFFFFFFFF},
     Nothing(),
     0,
     {0xFFFFFFFF, 0xFFFFFFFF}},
    {"Bizrel: no level chosen clears bit 23 and keeps 22:21",
     [] { return BizrelCodec(0); },
     {0xFF5FFFFF, 0xFFFFFFFF},
     Set(3039, -1),
     0,
     {0xFF5FFFFF, 0xFFFFFFFF}},
    {"CRC of cleared words", CrcCodec, {0, 0, 0, 0}, Nothing(), 0, {0, 0, 0, 0x2B2B2B2B}},
    {"CRC of erased words",
     CrcCodec,
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
     Nothing(),
     0,
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x24242424}},
    {"lock bytes keep their 0x5A bits",
     PlainLocks,
     {0xFFFFFFFF, 0xFFFFFFFF, 0x12345678},
     Nothing(),
     0,
     {0xFFFFFFFF, 0xFFFFFFFF, 0x12345258}},
    {"typed lock byte FF",
     PlainLocks,
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF00},
     Type(kIdAdvanceLock, "FF"),
     0,
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF5A5A}},
    {"three-state watchdog index 1 from all ones",
     [] { return Single(Rebuild(), WatchdogThreeState()); },
     {0},
     Set(kIdWatchdogInactive, 1),
     0,
     {0x7FFFFFE7}},
    {"three-state watchdog index 1 kept in place",
     [] { return Single(Keep(), WatchdogThreeState()); },
     {0x00000000},
     Set(kIdWatchdogInactive, 1),
     0,
     {0x00000000}},
    {"three-state watchdog index 2",
     [] { return Single(Keep(), WatchdogThreeState()); },
     {0},
     Set(kIdWatchdogInactive, 2),
     0,
     {0x40000018}},
    {"three-state watchdog index 0",
     [] { return Single(Keep(), WatchdogThreeState()); },
     {0},
     Set(kIdWatchdogInactive, 0),
     0,
     {0x80000018}},
    {"two-state watchdog index 1 clears the three bits",
     [] { return Single(Keep(), WatchdogTwoState()); },
     {0xFFFFFFFF},
     Set(kIdWatchdogInactive, 1),
     0,
     {0x7FFFFFE7}},
    {"two-state watchdog index 1 keeps a partial word",
     [] { return Single(Keep(), WatchdogTwoState()); },
     {0xFFFFFFEF},
     Set(kIdWatchdogInactive, 1),
     0,
     {0xFFFFFFEF}},
    {"watchdog pair: off", [] { return Single(Keep(), WatchdogPair()); }, {0}, Set(kIdWatchdog, 0), 0, {0xC0000018}},
    {"watchdog pair: watchdog alone",
     [] { return Single(Keep(), WatchdogPair()); },
     {0xFFFFFFFF},
     Set(kIdWatchdog, 1),
     0,
     {0x7FFFFFE7}},
    {"watchdog pair: power-down clicked",
     [] { return Single(Keep(), WatchdogPair()); },
     {0xFFFFFFFF},
     Set(kIdWatchdog, 2),
     kIdWatchdogPowerDown,
     {0x3FFFFFFF}},
    {"eight brown-out levels: index 0 is 111",
     [] { return Single(Keep(), BrownOutLevels(3047, 0, 7u << 21, 8)); },
     {0},
     Set(3047, 0),
     0,
     {0x00E00000}},
    {"eight brown-out levels: none writes 111",
     [] { return Single(Keep(), BrownOutLevels(3047, 0, 7u << 21, 8)); },
     {0},
     Set(3047, -1),
     0,
     {0x00E00000}},
    {"eight brown-out levels: index 7 is 000",
     [] { return Single(Keep(), BrownOutLevels(3047, 0, 7u << 21, 8)); },
     {0xFFFFFFFF},
     Set(3047, 7),
     0,
     {0xFF1FFFFF}},
    {"boot field: LDROM with IAP",
     [] { return Single(Keep(), BootField()); },
     {0xFFFFFFFF},
     Set(kIdBootOptions, 2),
     0,
     {0xFFFFFF3F}},
    {"security lock ticked moves 0x5A to 0x00",
     [] {
       return WordCodec({Keep(), Keep(), Keep()}, {SecurityLockToggle()});
     },
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF5A},
     Set(kIdSecurityLock, 1),
     0,
     {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFF00}},
    {"security lock cleared moves any other byte to 0x5A",
     [] {
       return WordCodec({Keep(), Keep(), Keep()}, {SecurityLockToggle()});
     },
     {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFF00},
     Set(kIdSecurityLock, 0),
     0,
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF5A}},
    {"page data flash on from erased: the top page",
     [] {
       return WordCodec({Keep(), Keep()}, {DataFlashRegion({0x8000, 512})});
     },
     {0xFFFFFFFF, 0xFFFFFFFF},
     Set(kIdDataFlashEnable, 1),
     0,
     {0xFFFFFFFE, 0x7E00}},
    {"page data flash below one page rises to it",
     [] {
       return WordCodec({Keep(), Keep()}, {DataFlashRegion({0x8000, 512})});
     },
     {0xFFFFFFFE, 0},
     Nothing(),
     0,
     {0xFFFFFFFE, 0x200}},
    {"page data flash off",
     [] {
       return WordCodec({Keep(), Keep()}, {DataFlashRegion({0x8000, 512})});
     },
     {0xFFFFFFFE, 0x4000},
     Set(kIdDataFlashEnable, 0),
     0,
     {0xFFFFFFFF, 0xFFFFFFFF}},
    {"page data flash of an unknown part (no regions) divides nothing",
     [] {
       return WordCodec({Keep(), Keep()}, {DataFlashRegion({0, 0})});
     },
     {0xFFFFFFFE, 0x4000},
     Nothing(),
     0,
     {0xFFFFFFFE, 0x4000}},
};

TEST(ConfigExamples, WordsAfterTheEdit) {
  for (const Example& e : kExamples) {
    const WordCodec codec = e.codec();
    ControlState s = codec.Decode(e.in);
    e.edit(codec, s);
    EXPECT_EQ(codec.Click(s, e.in, e.changedId), e.out) << e.name;
  }
}

TEST(ConfigExamples, ControlsShownForWords) {
  const WordCodec axmoor = AxmoorCodec();
  const ControlState s = axmoor.Decode({0, 0x12345});
  EXPECT_EQ(s[static_cast<std::size_t>(axmoor.FieldOf(3039))].value, 2);  // 00 shows "2.7V"
  EXPECT_EQ(s[static_cast<std::size_t>(axmoor.FieldOf(kIdDataFlashBase))].text, "12345");

  const WordCodec pair({Keep()}, {WatchdogPair()});
  EXPECT_EQ(pair.Decode({0xBFFFFFFF})[0].value, 0);  // power-down bit alone is not shown
  EXPECT_EQ(pair.Decode({0x3FFFFFFF})[0].value, 3);

  const WordCodec locks({Keep(), Keep(), Keep()}, {SecurityLockToggle()});
  EXPECT_EQ(locks.Decode({0xFFFFFFFD, 0, 0xFFFFFF05})[0].text, "05");
  EXPECT_EQ(locks.Decode({0xFFFFFFFD, 0, 0xFFFFFF05})[0].value, 1);
}

TEST(ConfigExamples, SecurityLockTypedByteRules) {
  const WordCodec codec({Keep(), Keep(), Keep()}, {SecurityLockToggle()});
  struct Row {
    std::int64_t box;
    std::uint32_t word0, word2;
    const char* typed;
    std::uint32_t out0, out2;
  } rows[] = {
      {1, 0xFFFFFFFD, 0xFFFFFF00, "7F", 0xFFFFFFFF, 0xFFFFFF5A},  // the typed byte rules, box follows
      {1, 0xFFFFFFFD, 0xFFFFFF00, "12", 0xFFFFFFFD, 0xFFFFFF12},
      {0, 0xFFFFFFFF, 0xFFFFFF5A, "00", 0xFFFFFFFD, 0xFFFFFF00},
  };
  for (const Row& r : rows) {
    ControlState s = codec.Decode({r.word0, 0, r.word2});
    s[0].value = r.box;
    s[0].text = r.typed;
    const Words w = codec.Encode(s, {r.word0, 0, r.word2});
    EXPECT_EQ(w[0], r.out0) << r.typed;
    EXPECT_EQ(w[2], r.out2) << r.typed;
  }
}

}  // namespace
}  // namespace quillon::settings
