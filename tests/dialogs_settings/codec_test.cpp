// The codec's contract over every table: one round trip settles the words,
// and the bits no field owns follow the word's policy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "dialogs/settings/codec.hpp"
#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/family_tables.hpp"
#include "dialogs/settings/word_pages.hpp"

namespace quillon::settings {
namespace {

// A table that uses every field kind and every word policy at once.
WordCodec EveryKindCodec() {
  Field scattered;  // bits 23, 22:21 and 19 as one four-bit field
  scattered.id = 10;
  scattered.kind = FieldKind::Enum;
  scattered.word = 0;
  scattered.mask = (1u << 23) | (3u << 21) | (1u << 19);
  scattered.encodeValues = {0xF, 0x7, 0x3, 0x0};
  scattered.decodeMap = {{0xF, 0}, {0x7, 1}, {0x3, 2}, {0x0, 3}};
  scattered.decodeDefault = 1;
  scattered.none = {NoSelection::AsIndex, 0, 0, 0};

  Field number;
  number.id = 11;
  number.kind = FieldKind::Number;
  number.word = 1;
  number.mask = 0x000FFFFF;
  number.number = {16, 0x1000, 0x1000, 0xFF000, 0xFFFFFu, 0xFFFFFu, 0};

  Field bitmap;
  bitmap.id = 12;
  bitmap.kind = FieldKind::Bitmap;
  bitmap.word = 2;
  bitmap.mask = 0x0000FFF0;

  Field whole;
  whole.id = 13;
  whole.kind = FieldKind::WholeWord;
  whole.word = 3;

  WordRule rebuild{WordPolicy::Rebuild, 0xFFFFFFFFu, 0, 1u << 16, {}};
  WordRule keepForced{WordPolicy::Keep, 0, 1u << 31, 0, {}};
  WordRule keep{WordPolicy::Keep, 0, 0, 0, {}};
  WordRule pass{WordPolicy::Passthrough, 0, 0, 0, {}};
  WordRule constant{WordPolicy::Constant, 0xFFFF0000u, 0, 0, {}};
  WordRule derived{WordPolicy::Derived, 0, 0, 0, [](const Words& w) { return LaneCrc8(w, 4); }};

  std::vector<Field> fields = {
      WatchdogThreeState(0),
      BrownOutLevels(kIdBrownOutLevel, 0, 3u << 26, 4),
      FlagField(3056, 0, 1),
      scattered,
      BootField(0),
      number,
      FlagField(14, 1, 31, 1),
      bitmap,
      SecurityLockToggle(2, 3),
      whole,
      FlagField(15, 4, 0),
  };
  return WordCodec({rebuild, keepForced, keep, keep, pass, constant, derived}, std::move(fields));
}

// A page's table as its window would build it (no window needed). The table
// reads the page's region members, so the page lives as long as the test.
template <class Page>
WordCodec PageTable(std::function<void(Page&)> adjust = {}) {
  static std::vector<std::unique_ptr<CWnd>> pages;
  auto page = std::make_unique<Page>();
  if (adjust) adjust(*page);
  WordCodec codec = page->Setup().table(page->Sizes());
  pages.push_back(std::move(page));
  return codec;
}

struct Table {
  const char* name;
  std::function<WordCodec()> make;
};

const Table kTables[] = {
    {"every kind", EveryKindCodec},
    {"Axmoor", AxmoorCodec},
    {"Bizrel", [] { return BizrelCodec(0); }},
    {"Clyvex", [] { return BizrelCodec(0x00A05800); }},
    {"watchdog pair", [] { return WordCodec({WordRule{}}, {WatchdogPair(0)}); }},
    {"two-state watchdog", [] { return WordCodec({WordRule{}}, {WatchdogTwoState(0)}); }},
    {"page data flash",
     [] {
       return WordCodec({WordRule{}, WordRule{}}, {DataFlashRegion({0x20000, 0x800})});
     }},
    // The word pages, each with its default sizes.
    {"Nyxar page", [] { return PageTable<CDialogChipSetting_CFG_Nyxar>(); }},
    {"Brixol page", [] { return PageTable<CDialogChipSetting_CFG_Brixol>(); }},
    {"Rizvol page", [] { return PageTable<CDialogChipSetting_CFG_Rizvol>(); }},
    {"Sylvex page", [] { return PageTable<CDialogChipSetting_CFG_Sylvex>(); }},
    {"Pravex page", [] { return PageTable<CDialogChipSetting_CFG_Pravex>(); }},
    {"Orzmel page", [] { return PageTable<CDialogChipSetting_CFG_Orzmel>(); }},
    {"Trezmo page", [] { return PageTable<CDialogChipSetting_CFG_Trezmo>(); }},
    {"Crozen page", [] { return PageTable<CDialogChipSetting_CFG_Crozen>(); }},
    {"Lyxen page", [] { return PageTable<CDialogChipSetting_CFG_Lyxen>(); }},
    {"Gluvex page", [] { return PageTable<CDialogChipSetting_CFG_Gluvex>(); }},
    {"Jozrek page", [] { return PageTable<CDialogChipSetting_CFG_Jozrek>(); }},
    {"Krivax page", [] { return PageTable<CDialogChipSetting_CFG_Jozrek>([](auto& p) { p.m_nVariant = 802; }); }},
    {"Hozmar page", [] { return PageTable<CDialogChipSetting_CFG_Hozmar>(); }},
    {"Ixtral page", [] { return PageTable<CDialogChipSetting_CFG_Ixtral>(); }},
    {"Rozvek page", [] { return PageTable<CDialogChipSetting_CFG_Rozvek>(); }},
    {"Yoxmer page", [] { return PageTable<CDialogChipSetting_CFG_Yoxmer>(); }},
    {"Novrix page", [] { return PageTable<CDialogChipSetting_CFG_Novrix>(); }},
    {"Ozlenar page", [] { return PageTable<CDialogChipSetting_CFG_Ozlenar>(); }},
    {"Zelvix page", [] { return PageTable<CDialogChipSetting_CFG_Zelvix>(); }},
    {"APWPROT page", [] { return PageTable<CDialogChipSetting_APWPROT>(); }},
    {"LDWPROT page", [] { return PageTable<CDialogChipSetting_LDWPROT>(); }},
};

// Words worth trying: erased, cleared, and a spread of patterns from a fixed seed.
std::vector<Words> Samples(std::size_t n) {
  std::vector<Words> out = {Words(n, 0xFFFFFFFFu), Words(n, 0), Words(n, 0x5A5A5A5Au)};
  std::mt19937 rng(20261213);
  for (int i = 0; i < 300; ++i) {
    Words w(n);
    for (auto& x : w) x = rng();
    out.push_back(w);
  }
  return out;
}

TEST(WordCodec, OneRoundTripSettlesEveryTable) {
  for (const Table& t : kTables) {
    const WordCodec codec = t.make();
    for (const Words& w0 : Samples(codec.WordCount())) {
      const ControlState s0 = codec.Decode(w0);
      const Words w1 = codec.Encode(s0, w0);
      const ControlState s1 = codec.Decode(w1, s0);
      const Words w2 = codec.Encode(s1, w1);
      ASSERT_EQ(w1, w2) << t.name;
      const ControlState s2 = codec.Decode(w2, s1);
      for (std::size_t i = 0; i < s1.size(); ++i) {
        ASSERT_EQ(s1[i].value, s2[i].value) << t.name << " field " << i;
        ASSERT_EQ(s1[i].text, s2[i].text) << t.name << " field " << i;
      }
    }
  }
}

TEST(WordCodec, UnownedBitsFollowTheWordPolicy) {
  for (const Table& t : kTables) {
    const WordCodec codec = t.make();
    const Words owned = codec.OwnedBits();
    for (const Words& w0 : Samples(codec.WordCount())) {
      const Words w1 = codec.Encode(codec.Decode(w0), w0);
      for (std::size_t i = 0; i < w1.size(); ++i) {
        const WordRule& rule = codec.Rules()[i];
        const std::uint32_t forced = rule.forceSet | rule.forceClear;
        const std::uint32_t free = ~owned[i] & ~forced;
        switch (rule.policy) {
          case WordPolicy::Rebuild:
            ASSERT_EQ(w1[i] & free, rule.start & free) << t.name << " word " << i;
            break;
          case WordPolicy::Keep:
            ASSERT_EQ(w1[i] & free, w0[i] & free) << t.name << " word " << i;
            break;
          case WordPolicy::Passthrough:
            ASSERT_EQ(w1[i], w0[i]) << t.name << " word " << i;
            break;
          case WordPolicy::Constant:
            ASSERT_EQ(w1[i], rule.start) << t.name << " word " << i;
            break;
          case WordPolicy::Derived:
            ASSERT_EQ(w1[i], rule.derive(w1)) << t.name << " word " << i;
            break;
        }
        if (rule.policy == WordPolicy::Rebuild || rule.policy == WordPolicy::Keep) {
          ASSERT_EQ(w1[i] & rule.forceSet, rule.forceSet) << t.name;
          ASSERT_EQ(w1[i] & rule.forceClear, 0u) << t.name;
        }
      }
    }
  }
}

TEST(WordCodec, ScatteredBitsGatherInOrder) {
  const std::uint32_t mask = (1u << 23) | (3u << 21) | (1u << 19);
  EXPECT_EQ(Extract(0x00A80000u, mask), 0b1011u);  // 23, 21, 19 set; 22 clear
  EXPECT_EQ(Deposit(0b1011u, mask), 0x00A80000u);
  EXPECT_EQ(Deposit(0xFFu, mask), mask);
}

TEST(WordCodec, NoSelectionRules) {
  auto choice = [](NoSelection none) {
    Field f;
    f.kind = FieldKind::Enum;
    f.mask = 0x30;
    f.encodeValues = {0, 1, 2};
    f.decodeMap = {{0, 0}, {1, 1}, {2, 2}};
    f.none = none;
    return WordCodec({WordRule{WordPolicy::Rebuild, 0xFFFFFFFFu, 0, 0, {}}}, {f});
  };
  const ControlState none = {FieldValue{}};  // index -1
  const Words caller = {0x00000010};
  struct Row {
    NoSelection rule;
    std::uint32_t expected;
  } rows[] = {
      {{NoSelection::KeepBase, 0, 0, 0}, 0xFFFFFFFFu},         {{NoSelection::KeepCaller, 0, 0x30, 0}, 0xFFFFFFDFu},
      {{NoSelection::KeepCaller, 0x20, 0x10, 0}, 0xFFFFFFFFu}, {{NoSelection::Write, 2, 0, 0}, 0xFFFFFFEFu},
      {{NoSelection::AsIndex, 0, 0, 1}, 0xFFFFFFDFu},
  };
  for (const Row& r : rows) EXPECT_EQ(choice(r.rule).Encode(none, caller)[0], r.expected) << r.rule.mode;
}

TEST(WordCodec, NoMatchCanKeepTheShownIndex) {
  Field f;
  f.kind = FieldKind::Enum;
  f.mask = 0x3;
  f.encodeValues = {0, 1};
  f.decodeMap = {{0, 0}, {1, 1}};
  f.decodeDefault = Field::kKeepIndex;
  const WordCodec codec({WordRule{}}, {f});
  ControlState before(1);
  before[0].value = 1;
  EXPECT_EQ(codec.Decode({3}, before)[0].value, 1);
  EXPECT_EQ(codec.Decode({3})[0].value, -1);
  EXPECT_EQ(codec.Decode({0}, before)[0].value, 0);
}

TEST(WordCodec, NumberTextAlignsClampsAndKeepsItsSentinel) {
  Field f;
  f.kind = FieldKind::Number;
  f.mask = 0xFFFFFFFFu;
  f.number.page = 0x2000;
  f.number.lo = 0x2000;
  f.number.hi = 0xFE000;
  f.number.sentinel = 0xFFFFFFFFu;
  const WordCodec codec({WordRule{}}, {f});
  struct Row {
    const char* text;
    std::uint32_t word;
  } rows[] = {{"FFFFFFFF", 0xFFFFFFFFu}, {"0", 0x2000},  {"100000", 0xFE000},
              {"3FFF", 0x2000},          {"zz", 0x2000}, {"0x5000", 0x4000}};
  for (const Row& r : rows) {
    ControlState s(1);
    s[0].text = r.text;
    EXPECT_EQ(codec.Encode(s, {0})[0], r.word) << r.text;
  }
}

TEST(WordCodec, DecimalNumberAndBitmapPolarity) {
  Field dec;
  dec.kind = FieldKind::Number;
  dec.mask = 0xFF;
  dec.number.radix = 10;
  Field map;
  map.kind = FieldKind::Bitmap;
  map.word = 1;
  map.mask = 0x0F;  // regions 0-3 offered; region bits above stay
  const WordCodec codec({WordRule{}, WordRule{}}, {dec, map});
  const ControlState s = codec.Decode({0xFFFFFF2A, 0xFFFFFFF5});
  EXPECT_EQ(s[0].text, "42");
  EXPECT_EQ(s[1].value, 0b1010);  // checked = bit 0
  ControlState edit = s;
  edit[0].text = "300";  // beyond the field: only its bits are written
  edit[1].value = 0xFF;
  const Words w = codec.Encode(edit, {0xFFFFFF2A, 0xFFFFFFF5});
  EXPECT_EQ(w[0], 0xFFFFFF2Cu);
  EXPECT_EQ(w[1], 0xFFFFFFF0u);
}

TEST(WordCodec, BadTablesAreRefused) {
  Field outside = FlagField(1, 2, 0);
  EXPECT_THROW(WordCodec({WordRule{}}, {outside}), std::invalid_argument);
  Field custom;
  custom.kind = FieldKind::Custom;
  EXPECT_THROW(WordCodec({WordRule{}}, {custom}), std::invalid_argument);
  EXPECT_THROW(WordCodec({WordRule{WordPolicy::Derived, 0, 0, 0, {}}}, {}), std::invalid_argument);
}

TEST(WordCodec, EnableRulesAndGates) {
  Field base;
  base.id = 2;
  base.kind = FieldKind::Number;
  base.word = 1;
  base.mask = 0xFFFFFFFFu;
  base.gate = Gate{0, 0, 0xFFFFFFFFu};
  Field pin = FlagField(3, 0, 4);
  pin.enabledWhen = [](const Words& w) { return (w[0] & 0x100) == 0; };
  const WordCodec codec({WordRule{}, WordRule{}}, {FlagField(1, 0, 0), base, pin});
  ControlState s = codec.Decode({0xFFFFFFFF, 0x1234});
  EXPECT_FALSE(s[1].enabled);
  EXPECT_FALSE(s[2].enabled);
  s = codec.Decode({0xFFFFFEFE, 0x1234});
  EXPECT_TRUE(s[1].enabled);
  EXPECT_TRUE(s[2].enabled);
  s[0].value = 0;  // data flash off: the base word becomes all ones
  EXPECT_EQ(codec.Click(s, {0xFFFFFEFE, 0x1234})[1], 0xFFFFFFFFu);
  EXPECT_EQ(s[1].text, "FFFFFFFF");
}

}  // namespace
}  // namespace quillon::settings
