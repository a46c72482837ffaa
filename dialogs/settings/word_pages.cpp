#include "dialogs/settings/word_pages.hpp"

#include <algorithm>

#include "dialogs/settings/region_math.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::settings {

namespace {

constexpr std::uint32_t kAll = 0xFFFFFFFFu;
constexpr std::uint32_t kConcealOn = 0x55AA5AA5u;

std::uint32_t& W(Words& w, int i) { return w[static_cast<std::size_t>(i)]; }
std::uint32_t W(const Words& w, int i) { return w[static_cast<std::size_t>(i)]; }

// Two radios over one bit: index 0 is the bit set, index 1 the bit clear.
Field BitChoice(int id, int word, int bit) { return ChoiceField(id, word, 1u << bit, {1, 0}, {{1, 0}, {0, 1}}); }

// Radio levels over a contiguous field, index i = (levels - 1 - i), none all ones.
Field Levels(int id, int word, int lowBit, int width) {
  return BrownOutLevels(id, word, ((1u << width) - 1) << lowBit, 1 << width);
}

}  // namespace

bool PlaceConceal(std::uint64_t& base, std::uint64_t& count, std::uint64_t page, const ConcealWindows& win) {
  if (page == 0) return false;
  const bool inMain = base < win.secondStart;
  const std::uint64_t start = inMain ? win.mainStart : win.secondStart;
  const std::uint64_t end = inMain ? win.mainEnd : win.secondEnd;
  const std::uint64_t last = end >= start + page ? end - page : start;
  if (base > last) base = last;
  if (inMain && base < start) base = start;
  if (base + page * count > end) count = base < end ? (end - base) / page : 0;
  return inMain && base + page * count == end;
}

Field ConcealField(int baseWord, std::function<ConcealWindows()> windows, std::function<std::uint64_t()> page,
                   std::function<void(Words&)> reachedEnd) {
  const int countWord = baseWord + 1, enableWord = baseWord + 2;
  Field f = CustomField(
      kIdConcealEnable, enableWord, kAll,
      [enableWord](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = W(w, enableWord) != kAll ? 1 : 0;
        return v;
      },
      [=](const FieldValue& v, Words& w, const Words&, int) {
        if (v.value != 1) {
          W(w, baseWord) = W(w, countWord) = W(w, enableWord) = kAll;
          return;
        }
        const std::uint64_t p = page();
        std::uint64_t base = AlignDown(W(w, baseWord), p);
        std::uint64_t count = W(w, countWord);
        if (count == 0 || count == kAll) count = 1;
        if (W(w, enableWord) == kAll) W(w, enableWord) = kConcealOn;
        const bool atEnd = PlaceConceal(base, count, p, windows());
        W(w, baseWord) = static_cast<std::uint32_t>(base);
        W(w, countWord) = static_cast<std::uint32_t>(count);
        if (atEnd && reachedEnd) reachedEnd(w);
      });
  f.alsoOwns = {{baseWord, kAll}, {countWord, kAll}};
  return f;
}

WordAction ConcealEdits(int baseWord, std::function<ConcealWindows()> windows, std::function<std::uint64_t()> page,
                        std::function<void(Words&)> reachedEnd) {
  WordAction a;
  a.ids = {kIdConcealBase, kIdConcealCount};
  a.code = EN_KILLFOCUS;
  a.apply = [=](Words& w, const std::function<std::string(int)>& textOf, int) {
    const std::uint64_t p = page();
    std::uint64_t base = AlignDown(ParseHex(textOf(kIdConcealBase)), p);
    const std::string countText = textOf(kIdConcealCount);
    std::uint64_t count = 0;
    for (char c : countText) {
      if (c < '0' || c > '9') break;
      count = std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(c - '0'), kAll);
    }
    if (count == 0) count = 1;
    if (PlaceConceal(base, count, p, windows()) && reachedEnd) reachedEnd(w);
    W(w, baseWord) = static_cast<std::uint32_t>(base);
    W(w, baseWord + 1) = static_cast<std::uint32_t>(count);
    return true;
  };
  return a;
}

namespace {

// The two conceal edits as the page shows them: "%08X" and "%d" while the
// region is on, "FFFFFFFF" and "0" while it is off; enabled only while on.
std::vector<Field> ConcealTexts(int baseWord) {
  const int enableWord = baseWord + 2;
  auto on = [enableWord](const Words& w) { return W(w, enableWord) != kAll; };
  auto nothing = [](const FieldValue&, Words&, const Words&, int) {};
  Field base = CustomField(
      kIdConcealBase, baseWord, 0,
      [=](const Words& w, const FieldValue&) {
        FieldValue v;
        v.text = FormatWord(on(w) ? W(w, baseWord) : kAll).substr(2);
        return v;
      },
      nothing);
  base.display = Field::Display::Text;
  base.enabledWhen = on;
  Field count = CustomField(
      kIdConcealCount, baseWord + 1, 0,
      [=](const Words& w, const FieldValue&) {
        FieldValue v;
        v.text = on(w) ? std::to_string(W(w, baseWord + 1)) : "0";
        return v;
      },
      nothing);
  count.display = Field::Display::Text;
  count.enabledWhen = on;
  return {base, count};
}

}  // namespace

Field IxtralWatchdog(int word) {
  constexpr std::uint32_t mask = (1u << 31) | (1u << 4) | (1u << 3);
  auto decode = [](std::uint32_t w) {
    const std::uint32_t b = w & mask;
    if (b == mask) return 0;
    if (b == ((1u << 31) | (1u << 4))) return 1;
    return 2;
  };
  Field f = CustomField(
      kIdWatchdogInactive, word, mask,
      [=](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = decode(W(w, word));
        return v;
      },
      [=](const FieldValue& v, Words& w, const Words&, int) {
        std::uint32_t& x = W(w, word);
        if (v.value == 0)
          x |= mask;
        else if (v.value == 1)
          x = (x & ~mask) | (1u << 31) | (1u << 4);
        else if (v.value == 2 && decode(x) != 2)
          x &= ~mask;
      });
  f.display = Field::Display::Choice;
  return f;
}

Field ShortThreeStateWatchdog(int word) {
  // Bits 3, 4, 31 gather to values 0..7 low bit first: 111 is 7, (31, 4 set, 3 clear) is 6.
  Field f = ChoiceField(kIdWatchdogInactive, word, (1u << 31) | (1u << 4) | (1u << 3), {7, 6, 0}, {{7, 0}, {6, 1}},
                        {NoSelection::AsIndex, 0, 0, 2});
  f.decodeDefault = 2;
  return f;
}

Field LockLevelCode(int levelId, int pinId, int word, bool withPins) {
  auto isLevelCode = [](std::uint32_t v) {
    const std::uint32_t hi = v & 0xFF00, lo = v & 0xFF;
    return (hi == 0x3300 || hi == 0x9900) && lo >= 0x5A && lo <= 0x5D;
  };
  Field f = CustomField(
      levelId, word, kAll,
      [=](const Words& w, const FieldValue& previous) {
        const std::uint32_t v = W(w, word) & 0xFFFF;
        std::int64_t level = 1;
        std::int64_t pin = previous.value < 0 ? 0xFF : (previous.value >> 8) & 0xFF;
        if (v == 0xFFFF) {
          level = 0;
        } else if (withPins && isLevelCode(v)) {
          level = (v & 0xFF00) == 0x3300 ? 2 : 3;
          pin = (v & 0xF) - 0xA;
        }
        if (pin == 0xFF) pin = 0;
        FieldValue out;
        out.value = level | (pin << 8);
        return out;
      },
      [=](const FieldValue& fv, Words& w, const Words&, int) {
        std::uint32_t v = W(w, word) & 0xFFFF;
        const std::int64_t level = fv.value < 0 ? 0xFF : fv.value & 0xFF;
        const std::int64_t pin = fv.value < 0 ? 0xFF : (fv.value >> 8) & 0xFF;
        if (level == 0)
          v = 0xFFFF;
        else if (level == 1 || level == 0xFF) {
          if (v == 0xFFFF || (withPins && isLevelCode(v))) v = 0x005A;
        } else if ((level == 2 || level == 3) && pin <= 3) {
          v = (level == 2 ? 0x335Au : 0x995Au) + static_cast<std::uint32_t>(pin);
        }
        W(w, word) = 0xFFFF0000u | v;
      });
  f.display = Field::Display::ChoicePair;
  f.controls = {pinId};
  return f;
}

}  // namespace quillon::settings

using namespace quillon::settings;
using Edge = LayoutStep::Edge;

// ---------------------------------------------------------------- protection pages

void CProtectionPage::SetUpRegions(const Group& g, std::uint64_t base, std::uint64_t memory, std::uint64_t regionSize,
                                   int shown, int maskIndex, bool hideMissing) {
  const std::uint64_t available = regionSize == 0 ? 0 : memory / regionSize;
  for (int n = 0; n < g.maxRegions; ++n) {
    CWnd* c = GetDlgItem(g.firstCheck + n);
    if (!c) continue;
    const std::uint64_t from = base + regionSize * static_cast<std::uint64_t>(n);
    const std::uint64_t to = from + regionSize - 1;
    c->SetWindowText(quillon::ui::FormatRes(2479, "IDS_WPROT_REGION", n, static_cast<unsigned>(from & 0xFFFFFFFFu),
                                            static_cast<unsigned>(to & 0xFFFFFFFFu))
                         .str());
    if (static_cast<std::uint64_t>(n) >= available) {
      if (hideMissing)
        c->ShowWindow(SW_HIDE);
      else
        c->EnableWindow(FALSE);
      if (maskIndex >= 0) m_uUnavailMask[(maskIndex + n / 32) % 2] |= 1u << (n % 32);
    }
    if (n >= shown) c->ShowWindow(SW_HIDE);
  }
}

namespace {

constexpr int kApRegionFirst = 1698;
constexpr int kApLevelFirst = 1684;
constexpr int kApPinFirst = 1689;

Field RegionBits(int word, int firstCheck, int count) {
  Field f;
  f.id = firstCheck;
  f.kind = FieldKind::Bitmap;
  f.word = word;
  f.mask = count >= 32 ? kAll : ((1u << count) - 1);
  f.checkedWhen = 0;
  f.display = Field::Display::CheckBits;
  f.controls = IdRange(firstCheck, firstCheck + count - 1);
  return f;
}

}  // namespace

CDialogChipSetting_APWPROT::CDialogChipSetting_APWPROT(bool twoLevels, CWnd* parent)
    : CProtectionPage(FrameSetup{}, parent), m_bTwoLevels(twoLevels) {
  FrameSetup& s = m_setup;
  s.templateId = 259;
  s.words = 3;
  s.table = [](const RegionSizes&) {
    return WordCodec({KeepWord(), KeepWord(), KeepWord()},
                     {RegionBits(0, kApRegionFirst, 32), RegionBits(1, kApRegionFirst + 32, 32),
                      LockLevelCode(kApLevelFirst, kApPinFirst, 2, true)});
  };
  s.wordTexts = {1653, 1655, 1657};
  // Regions beyond the memory are always written unprotected.
  s.normalise = [this](Words& w, const Words&, const RegionSizes&, int) {
    w[0] |= m_uUnavailMask[0];
    w[1] |= m_uUnavailMask[1];
  };
  for (int word = 0; word < 2; ++word) {
    WordAction all;
    all.ids = {word == 0 ? 1763 : 1766};
    all.apply = [this, word](Words& w, const auto&, int) {
      if (w[static_cast<std::size_t>(word)] == m_uUnavailMask[word]) return false;
      w[static_cast<std::size_t>(word)] = m_uUnavailMask[word];
      return true;
    };
    WordAction none;
    none.ids = {word == 0 ? 1764 : 1767};
    none.apply = [word](Words& w, const auto&, int) {
      if (w[static_cast<std::size_t>(word)] == kAll) return false;
      w[static_cast<std::size_t>(word)] = kAll;
      return true;
    };
    s.actions.push_back(all);
    s.actions.push_back(none);
  }
  if (twoLevels) {
    s.layout = {Hide(IdRange(1730, 1761)), Hide({1765, 1766, 1767}), Hide(IdRange(1688, 1692)), Hide({1654, 1655})};
    LayoutStep off;
    off.op = LayoutStep::Op::Disable;
    off.ids = {1686, 1687};
    s.layout.push_back(off);
  } else {
    s.layout = {Caption(1689, "GPB.2"), Caption(1690, "GPA.6"), Caption(1691, "GPC.14"), Caption(1692, "GPD.13")};
  }
  s.setUp = [this](CDialog&, const RegionSizes&) {
    m_uUnavailMask[0] = m_uUnavailMask[1] = 0;
    SetUpRegions({0, kApRegionFirst, 64}, m_uApromBase, m_uApromSize, m_uRegionSize, m_nRegionCount, 0, false);
    const std::uint64_t available = m_uRegionSize == 0 ? 0 : m_uApromSize / m_uRegionSize;
    if (available <= 32)
      for (int id : {1765, 1766, 1767})
        if (CWnd* c = GetDlgItem(id)) c->EnableWindow(FALSE);
    if (m_nRegionCount <= 32)
      for (int id : {1765, 1766, 1767})
        if (CWnd* c = GetDlgItem(id)) c->ShowWindow(SW_HIDE);
  };
  ResetToSetup();
}

BOOL CDialogChipSetting_APWPROT::OnInitDialog() { return CProtectionPage::OnInitDialog(); }

CDialogChipSetting_LDWPROT::CDialogChipSetting_LDWPROT(CWnd* parent) : CProtectionPage(FrameSetup{}, parent) {
  FrameSetup& s = m_setup;
  s.templateId = 288;
  s.words = 3;
  s.table = [](const RegionSizes&) {
    return WordCodec({KeepWord(), KeepWord(), KeepWord()},
                     {RegionBits(0, 1867, 2), LockLevelCode(1870, 0, 1, false), RegionBits(2, 1873, 4)});
  };
  s.wordTexts = {1669, 1671, 1673};
  s.setUp = [this](CDialog&, const RegionSizes&) {
    SetUpRegions({0, 1867, 2}, m_uLdromBase, m_uLdromSize, m_uLdromRegionSize, 2, -1, true);
    SetUpRegions({2, 1873, 4}, m_uDataFlashBase, m_uDataFlashSize, m_uDataFlashRegionSize, 4, -1, true);
  };
  ResetToSetup();
}

BOOL CDialogChipSetting_LDWPROT::OnInitDialog() { return CProtectionPage::OnInitDialog(); }

// ---------------------------------------------------------------- Nyxar

CDialogChipSetting_CFG_Nyxar::CDialogChipSetting_CFG_Nyxar(CWnd* parent) : CConfigPage(FrameSetup{}, parent) {
  FrameSetup& s = m_setup;
  s.templateId = 291;
  s.words = 3;
  s.sizes = {0x100000, 8192, 0};
  s.table = [](const RegionSizes& sizes) {
    // Nine levels: 1111 down to 1000, then any 0xxx, written 0111.
    Field bod = ChoiceField(3055, 0, 0xFu << 21, {15, 14, 13, 12, 11, 10, 9, 8, 7},
                            {{15, 0}, {14, 1}, {13, 2}, {12, 3}, {11, 4}, {10, 5}, {9, 6}, {8, 7}},
                            {NoSelection::Write, 7, 0, 0});
    bod.decodeDefault = 8;
    Field boundary;
    boundary.id = kIdDataFlashBase;
    boundary.kind = FieldKind::Number;
    boundary.word = 1;
    boundary.mask = kAll;
    boundary.number.page = sizes.pageSize;
    boundary.number.lo = sizes.pageSize;
    boundary.number.hi = sizes.flashSize >= sizes.pageSize ? sizes.flashSize - sizes.pageSize : 0;
    boundary.number.sentinel = kAll;
    boundary.number.digits = 8;
    Field pages = RegionBits(2, 1911, 4);
    return WordCodec({RebuildWord(), KeepWord(), KeepWord()},
                     {WatchdogThreeState(0), bod, FlagField(3056, 0, 19), FlagField(3057, 0, 20),
                      FlagField(1908, 0, 13), boundary, pages});
  };
  s.wordTexts = {1637, 1645, 1647};
  ResetToSetup();
}

// ---------------------------------------------------------------- Brixol tree

namespace {

using Variant = CDialogChipSetting_CFG_Brixol::Variant;

struct BrixolRow {
  Variant variant;
  std::uint64_t flash, page;
  bool hxt, gpa3, resetTime, twoStateWatchdog, dataFlash, lockToggle;
  int iceBit;       // 12, 11 or 0 (none)
  int detectorBit;  // 19 or 23
  enum Bod { Brixol, SylvexBit21, Crozen } bod;
  enum Boot { Four, Bit7 } boot;
  bool io;
  std::uint32_t forceClear;
};

// clang-format off
const BrixolRow kBrixol[] = {
    {Variant::Brixol, 0x8000,   512, true,  true,  true,  false, true,  true,  12, 19, BrixolRow::Brixol,      BrixolRow::Four, true, 0},
    {Variant::Rizvol, 0x10000,  512, false, false, true,  true,  true,  true,  12, 19, BrixolRow::Brixol,      BrixolRow::Four, true, 0},
    {Variant::Sylvex, 0x80000, 2048, true,  false, true,  false, true,  true,  12, 19, BrixolRow::SylvexBit21, BrixolRow::Four, true, 0},
    {Variant::Pravex, 0x40000, 2048, true,  false, false, false, true,  false, 0,  23, BrixolRow::Brixol,      BrixolRow::Four, true, 1u << 16},
    {Variant::Orzmel, 0x10000,  512, false, false, false, false, true,  false, 12, 23, BrixolRow::Brixol,      BrixolRow::Four, true, 0},
    {Variant::Trezmo, 0x80000, 2048, false, false, false, false, false, true,  11, 19, BrixolRow::Brixol,      BrixolRow::Four, true, 0},
    {Variant::Crozen, 0x40000,  512, false, true,  false, false, false, true,  11, 19, BrixolRow::Crozen,      BrixolRow::Bit7, true, 0},
    {Variant::Lyxen, 0x100000,  512, false, true,  false, false, false, true,  11, 19, BrixolRow::Brixol,      BrixolRow::Bit7, true, 0},
    {Variant::Gluvex, 0x8000,   512, false, false, true,  false, true,  true,  12, 19, BrixolRow::Brixol,      BrixolRow::Four, true, 0},
};
// clang-format on

const BrixolRow& RowOf(Variant v) {
  for (const auto& r : kBrixol)
    if (r.variant == v) return r;
  return kBrixol[0];
}

const std::vector<int> kWatchdogAndWords = {3135, 3136, 3138, 3137, 3007, 1636, 1637, 1638, 1639, 1640, 1641};
const std::vector<int> kLockBlock = {3025, 3090, 3088, 3089, 3091};
const std::vector<int> kDataFlashBlock = {3008, 3080, 3081, 3082, 3085, 3083, 3084};
const std::vector<int> kResetBlocks = {3017, 3177, 3176, 3016, 3175, 3174};

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

LayoutScript BrixolLayout(Variant v) {
  const auto bodCaptions = [](const char* a, const char* b, const char* c, const char* d) {
    return LayoutScript{Caption(3043, a), Caption(3042, b), Caption(3041, c), Caption(3040, d)};
  };
  const std::vector<int> ioAndBod = {3006, 3066, 3067, 3002, 3043, 3042, 3041, 3040, 3056, 3057};
  LayoutScript s;
  auto add = [&s](LayoutScript more) { s.insert(s.end(), more.begin(), more.end()); };
  switch (v) {
    case Variant::Brixol:
      break;
    case Variant::Rizvol:
      add({Hide({3123, 3124, 3125, 3003, 3061, 3060, 3002, 3043, 3042, 3041, 3040, 3056, 3057, 3137}),
           MoveUp(kWatchdogAndWords, 3003, Edge::Bottom, 3006, Edge::Bottom)});
      break;
    case Variant::Sylvex:
      add({Hide({3123, 3124, 3125, 3041, 3040}), Caption(3043, "2.5V"), Caption(3042, "2.0V"),
           MoveUp(Join({{3003, 3061, 3060}, kWatchdogAndWords}), 3123, Edge::Bottom, 3002, Edge::Bottom)});
      break;
    case Variant::Pravex:
      add({Hide(Join({kResetBlocks, {3123, 3124, 3125, 3088, 3089, 3091, 1640, 1641}}))});
      add(bodCaptions("4.5V", "3.7V", "2.7V", "2.2V"));
      add({MoveUp(ioAndBod, 3016, Edge::Bottom, 3001, Edge::Bottom),
           MoveUp(Join({{3003, 3061, 3060}, kWatchdogAndWords}), 3123, Edge::Bottom, 3002, Edge::Bottom)});
      break;
    case Variant::Orzmel:
      add({Hide(Join({kResetBlocks, {3123, 3124, 3125, 3003, 3061, 3060, 3088, 3089, 1640, 1641}}))});
      add(bodCaptions("4.4V", "3.7V", "2.7V", "2.2V"));
      add({MoveUp(ioAndBod, 3016, Edge::Bottom, 3001, Edge::Bottom),
           MoveUp(kWatchdogAndWords, 3003, Edge::Bottom, 3002, Edge::Bottom)});
      break;
    case Variant::Trezmo:
      add({Hide(Join({kResetBlocks, {3003, 3061, 3060, 3123, 3124, 3125}, kDataFlashBlock}))});
      add(bodCaptions("4.4V", "3.7V", "2.7V", "2.4V"));
      add({MoveUp(ioAndBod, 3016, Edge::Bottom, 3001, Edge::Bottom),
           MoveUp(kLockBlock, 3025, Edge::Top, 3008, Edge::Top),
           MoveUp(kWatchdogAndWords, 3003, Edge::Bottom, 3002, Edge::Bottom)});
      break;
    case Variant::Crozen:
    case Variant::Lyxen:
      add({Hide(Join({{3033, 3034}, kResetBlocks, {3003, 3061, 3060}, kDataFlashBlock})),
           Caption(3123, "PE.15 Mode Selection")});
      add(bodCaptions("4.4V", "3.7V", "2.7V", "2.2V"));
      add({MoveUp(Join({ioAndBod, {3123, 3124, 3125}}), 3016, Edge::Bottom, 3001, Edge::Bottom),
           MoveUp(kLockBlock, 3025, Edge::Top, 3008, Edge::Top),
           MoveUp(kWatchdogAndWords, 3003, Edge::Bottom, 3123, Edge::Bottom)});
      break;
    case Variant::Gluvex:
      add({Hide({3123, 3124, 3125, 3003, 3061, 3060}),
           MoveUp(kWatchdogAndWords, 3003, Edge::Bottom, 3002, Edge::Bottom)});
      break;
  }
  if (!s.empty() && v != Variant::Brixol) s.push_back(ShrinkByLastMove());
  return s;
}

WordCodec BrixolTable(const BrixolRow& r, const RegionSizes& sizes) {
  std::vector<Field> f;
  if (r.hxt) f.push_back(BitChoice(3061, 0, 27));
  if (r.gpa3) f.push_back(BitChoice(3124, 0, 25));
  if (r.resetTime) {
    f.push_back(BitChoice(3175, 0, 9));
    f.push_back(BitChoice(3177, 0, 8));
  }
  if (r.iceBit) f.push_back(FlagField(3091, 0, r.iceBit));
  f.push_back(r.twoStateWatchdog ? WatchdogTwoState(0) : WatchdogThreeState(0));
  if (!r.twoStateWatchdog || r.variant != Variant::Rizvol) {
    switch (r.bod) {
      case BrixolRow::Brixol:
        f.push_back(Levels(3043, 0, 21, 2));
        break;
      case BrixolRow::SylvexBit21:
        f.push_back(Levels(3043, 0, 21, 1));
        break;
      case BrixolRow::Crozen:
        f.push_back(ChoiceField(3043, 0, 7u << 21, {7, 5, 3, 1},
                                {{7, 0}, {6, 0}, {5, 1}, {4, 1}, {3, 2}, {2, 2}, {1, 3}, {0, 3}},
                                {NoSelection::Write, 7, 0, 0}));
        break;
    }
    f.push_back(FlagField(3056, 0, r.detectorBit));
    f.push_back(FlagField(3057, 0, 20));
  }
  if (r.io) f.push_back(BitChoice(3066, 0, 10));
  if (r.boot == BrixolRow::Four)
    f.push_back(
        ChoiceField(3032, 0, 3u << 6, {3, 1, 2, 0}, {{3, 0}, {1, 1}, {2, 2}, {0, 3}}, {NoSelection::Write, 3, 0, 0}));
  else
    f.push_back(BitChoice(3032, 0, 7));
  if (r.dataFlash) f.push_back(DataFlashRegion(sizes, 0, 1));
  if (r.lockToggle)
    f.push_back(SecurityLockToggle(0, 2));
  else
    f.push_back(FlagField(kIdSecurityLock, 0, 1));
  const WordRule config1 = r.dataFlash ? KeepWord() : ConstantWord(kAll);
  const WordRule config2 = r.lockToggle ? KeepWord() : PassthroughWord();
  return WordCodec({RebuildWord(kAll, 0, r.forceClear), config1, config2, PassthroughWord()}, std::move(f));
}

}  // namespace

CDialogChipSetting_CFG_Brixol::CDialogChipSetting_CFG_Brixol(Variant variant, CWnd* parent)
    : CConfigPage(FrameSetup{}, parent), m_variant(variant) {
  const BrixolRow& row = RowOf(variant);
  FrameSetup& s = m_setup;
  s.templateId = 243;
  s.words = 4;
  s.sizes = {row.flash, row.page, 0};
  s.table = [&row](const RegionSizes& sizes) { return BrixolTable(row, sizes); };
  s.wordTexts = {1637, 1639, 1641, 0};
  s.layout = BrixolLayout(variant);
  if (row.dataFlash) s.dataFlash.kind = DataFlashForm::Kind::Page;
  ResetToSetup();
}

// ---------------------------------------------------------------- Jozrek

CDialogChipSetting_CFG_Jozrek::CDialogChipSetting_CFG_Jozrek(CWnd* parent) : CConfigPage(FrameSetup{}, parent) {
  FrameSetup& s = m_setup;
  s.templateId = 206;
  s.words = 4;
  s.table = [this](const RegionSizes&) {
    const bool forced = m_nVariant == 802;
    const bool pins = m_nVariant != 802;
    std::vector<Field> f = {BitChoice(3033, 0, 7)};
    Field loader = forced ? CustomField(
                                3030, 0, 1u << 5,
                                [](const Words&, const FieldValue&) {
                                  FieldValue v;
                                  v.value = 1;
                                  return v;
                                },
                                [](const FieldValue&, Words& w, const Words&, int) { w[0] |= 1u << 5; })
                          : FlagField(3030, 0, 5);
    if (forced) {
      loader.display = Field::Display::Check;
      // Ticked but written as 1: the control cannot say otherwise, so it is not offered.
      loader.enabledWhen = [](const Words&) { return false; };
    }
    f.push_back(loader);
    f.push_back(BitChoice(3066, 0, 10));
    f.push_back(Levels(3047, 0, 21, 3));
    f.push_back(FlagField(3056, 0, 19));
    f.push_back(FlagField(3057, 0, 20));
    f.push_back(BitChoice(3061, 0, 27));
    f.push_back(WatchdogThreeState(0));
    // UART pins over CONFIG3 bits 2:0: index 0 keeps a word whose bit 2 is set.
    Field uart = CustomField(
        3164, 3, 7u,
        [](const Words& w, const FieldValue&) {
          FieldValue v;
          const std::uint32_t b = w[3] & 7u;
          v.value = (b & 4u) ? 0 : 4 - static_cast<std::int64_t>(b);
          return v;
        },
        [pins](const FieldValue& v, Words& w, const Words&, int) {
          std::uint32_t& x = w[3];
          if (!pins) {
            x |= 7u;
          } else if (v.value >= 1 && v.value <= 4) {
            x = (x & ~7u) | static_cast<std::uint32_t>(4 - v.value);
          } else if (!(x & 4u)) {
            x |= 7u;
          }
        });
    uart.display = Field::Display::Choice;
    f.push_back(uart);
    Field tamper = CustomField(
        3180, 3, 0xFFFF0000u,
        [](const Words& w, const FieldValue&) {
          FieldValue v;
          v.value = (w[3] >> 16) == 0x5AA5 ? 1 : 0;
          return v;
        },
        [](const FieldValue& v, Words& w, const Words&, int) {
          std::uint32_t& x = w[3];
          if (v.value == 1)
            x = (x & 0xFFFFu) | 0x5AA50000u;
          else if ((x >> 16) == 0x5AA5)
            x |= 0xFFFF0000u;
        });
    tamper.display = Field::Display::Check;
    f.push_back(tamper);
    return WordCodec({KeepWord(), PassthroughWord(), PassthroughWord(), KeepWord()}, std::move(f));
  };
  s.wordTexts = {1637, 0, 0, 1643};
  s.setUp = [this](CDialog& d, const RegionSizes&) {
    LayoutScript script;
    if (m_nVariant == 801) {
      script = {Hide({3180})};
    } else if (m_nVariant == 802) {
      LayoutStep show;
      show.op = LayoutStep::Op::Show;
      show.ids = {3180};
      script = {Hide({3013, 3164, 3163, 3162, 3161, 3160}), show,
                MoveUp({3180}, 3013, Edge::Bottom, 3135, Edge::Bottom), ShrinkByLastMove()};
    }
    RunLayout(d, script);
  };
  ResetToSetup();
}

// ---------------------------------------------------------------- Hozmar, Ixtral, Rozvek

namespace {

std::vector<Field> IspChecks() {
  return {FlagField(1539, 3, 8, 1), FlagField(1540, 3, 9, 0), FlagField(1541, 3, 10, 1), FlagField(1542, 3, 11, 1),
          FlagField(1543, 3, 12, 1)};
}

std::vector<Field> PlainLock() {
  return {FlagField(kIdSecurityLock, 0, 1), LockByte(kIdAdvanceLock, 2, 0), LockByte(kIdKeyStoreLock, 2, 8)};
}

void Append(std::vector<Field>& to, std::vector<Field> more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

CDialogChipSetting_CFG_Hozmar::CDialogChipSetting_CFG_Hozmar(CWnd* parent) : CConfigPage(FrameSetup{}, parent) {
  FrameSetup& s = m_setup;
  s.templateId = 258;
  s.words = 7;
  s.sizes = {0x80000, 4096, 0};
  auto windows = [this] { return ConcealWindows{0, m_uFlashSize, 0x0F100000, 0x0F102000}; };
  auto page = [this] { return m_uPageSize; };
  auto rramOff = [](Words& w) {
    w[0] |= 1u;
    w[1] = kAll;
  };
  // The data RRAM starts after an enabled conceal region that lies in the memory.
  auto afterConceal = [](std::uint64_t base, const Words& w, const RegionSizes& sz) -> std::uint64_t {
    if (w[4] < sz.flashSize && w[6] != kAll) {
      const std::uint64_t end = std::uint64_t{w[4]} + sz.pageSize * std::uint64_t{w[5]};
      if (base < end) return std::min<std::uint64_t>(end, kAll);
    }
    return base;
  };
  s.table = [=](const RegionSizes& sizes) {
    std::vector<Field> f = {BitChoice(3033, 0, 7), Levels(3047, 0, 21, 3), FlagField(3056, 0, 19),
                            FlagField(3057, 0, 20), WatchdogTwoState(0)};
    Field rram = DataFlashRegion(sizes, 0, 1);
    const CustomEncode place = rram.customEncode;
    rram.customEncode = [=](const FieldValue& v, Words& w, const Words& caller, int id) {
      place(v, w, caller, id);
      if (v.value == 1) w[1] = static_cast<std::uint32_t>(afterConceal(w[1], caller, sizes));
    };
    f.push_back(rram);
    f.push_back(FlagField(3091, 0, 11));
    Append(f, PlainLock());
    Append(f, IspChecks());
    f.push_back(BitChoice(1788, 3, 16));
    f.push_back(Levels(1697, 3, 0, 2));
    f.push_back(ConcealField(4, windows, page, rramOff));
    Append(f, ConcealTexts(4));
    return WordCodec({RebuildWord(), KeepWord(), KeepWord(), RebuildWord(), KeepWord(), KeepWord(), KeepWord()},
                     std::move(f));
  };
  s.wordTexts = {1637, 1639, 1641, 1643, 1645, 1647, 1649};
  s.dataFlash.kind = DataFlashForm::Kind::Page;
  s.dataFlash.bound = afterConceal;
  s.actions = {ConcealEdits(4, windows, page, rramOff)};
  s.layout = {Caption(1788, "PLL 72MHz"),
              Caption(1787, "HIRC 12MHz"),
              Caption(1539, "UART0"),
              Caption(1540, "USB"),
              Caption(1541, "CAN0 (PA.4/PA.5)"),
              Caption(1542, "I2C0 (PB.4/PB.5)"),
              Caption(1543, "SPI0 (PA.0/PA.1/PA.2/PA.3)"),
              Caption(1697, "PB.13/PB.12"),
              Caption(1696, "Reserved"),
              Caption(1695, "PA.7/PA.6"),
              Caption(1694, "PB.9/PB.8")};
  ResetToSetup();
}

CDialogChipSetting_CFG_Ixtral::CDialogChipSetting_CFG_Ixtral(CWnd* parent) : CConfigPage(FrameSetup{}, parent) {
  FrameSetup& s = m_setup;
  s.templateId = 282;
  s.words = 3;
  s.sizes = {0x40000, 512, 0};
  s.table = [](const RegionSizes& sizes) {
    return WordCodec({RebuildWord(), KeepWord(), KeepWord()},
                     {IxtralWatchdog(0), BitChoice(1854, 0, 28), Levels(3047, 0, 21, 3), FlagField(3056, 0, 19),
                      FlagField(3057, 0, 20), FlagField(3091, 0, 11), BitChoice(3033, 0, 7),
                      DataFlashRegion(sizes, 0, 1), SecurityLockToggle(0, 2)});
  };
  s.wordTexts = {1637, 1639, 1641};
  s.dataFlash.kind = DataFlashForm::Kind::Page;
  ResetToSetup();
}

CDialogChipSetting_CFG_Rozvek::CDialogChipSetting_CFG_Rozvek(CWnd* parent) : CConfigPage(FrameSetup{}, parent) {
  FrameSetup& s = m_setup;
  s.templateId = 250;
  s.words = 4;
  s.sizes = {0x100000, 4096, 0};
  s.table = [](const RegionSizes& sizes) {
    std::vector<Field> f = {WatchdogThreeState(0),  Levels(3047, 0, 21, 3),      FlagField(3056, 0, 19),
                            FlagField(3057, 0, 20), FlagField(3091, 0, 11),      BitChoice(3066, 0, 10),
                            BitChoice(3033, 0, 7),  DataFlashRegion(sizes, 0, 1)};
    Append(f, PlainLock());
    Append(f, IspChecks());
    return WordCodec({RebuildWord(), KeepWord(), KeepWord(), RebuildWord()}, std::move(f));
  };
  s.wordTexts = {1637, 1639, 1641, 1643};
  s.dataFlash.kind = DataFlashForm::Kind::Page;
  ResetToSetup();
}

// ---------------------------------------------------------------- Yoxmer tree

namespace {

using YVariant = CDialogChipSetting_CFG_Yoxmer::Variant;

struct YoxmerRow {
  YVariant variant;
  std::uint64_t flash, page, ldrom;
  bool threeStateWatchdog, fourLevels, io, regulator, uartPins;
  int eccBit;  // 29, 2 or 0 (none)
};

const YoxmerRow kYoxmer[] = {
    {YVariant::Yoxmer, 0x200000, 8192, 8192, false, false, false, false, true, 0},
    {YVariant::Novrix, 0x80000, 1024, 8192, true, false, true, false, false, 0},
    {YVariant::Ozlenar, 0x100000, 8192, 0x4000, false, true, false, false, false, 29},
    {YVariant::Zelvix, 0x200000, 8192, 0x4000, false, false, false, true, true, 2},
};

LayoutScript YoxmerLayout(YVariant v) {
  const LayoutScript isp = {Caption(1540, "USB"), Caption(1541, "CAN0 (PA.4/PA.5)"), Caption(1542, "I2C0 (PC.0/PC.1)"),
                            Caption(1543, "SPI0 (PA.0/PA.1/PA.2/PA.3)")};
  const LayoutScript pins = {Caption(1697, "PB.13/PB.12"), Caption(1696, "PC.12/PC.11"), Caption(1695, "PA.7/PA.6"),
                             Caption(1694, "PB.9/PB.8")};
  LayoutScript s;
  auto add = [&s](const LayoutScript& more) { s.insert(s.end(), more.begin(), more.end()); };
  switch (v) {
    case YVariant::Yoxmer:
      add({Hide({1942, 1943, 1944, 3006, 3066, 3067, 3137, 1918}), Caption(3040, "Reserved"), Caption(1539, "UART0")});
      add(isp);
      add(pins);
      break;
    case YVariant::Novrix:
      add({Hide({1942, 1943, 1944, 1918, 1693, 1697, 1696, 1695, 1694}), Caption(1539, "UART0 (PB.12/PB.13)")});
      add(isp);
      break;
    case YVariant::Ozlenar:
      add({Hide({1942, 1943, 1944, 3006, 3066, 3067, 3043, 3042, 3041, 3040, 3137, 1693, 1697, 1696, 1695, 1694}),
           Caption(3047, "4.4V"), Caption(3046, "3.7V"), Caption(3045, "2.8V"), Caption(3044, "Reserved"),
           Caption(1539, "UART0 (PB.12/PB.13)")});
      add(isp);
      break;
    case YVariant::Zelvix:
      add({Hide({3006, 3066, 3067, 3137}), Caption(1539, "UART0")});
      add(isp);
      add(pins);
      break;
  }
  return s;
}

}  // namespace

CDialogChipSetting_CFG_Yoxmer::CDialogChipSetting_CFG_Yoxmer(Variant variant, CWnd* parent)
    : CConfigPage(FrameSetup{}, parent), m_variant(variant) {
  const YoxmerRow* row = &kYoxmer[0];
  for (const auto& r : kYoxmer)
    if (r.variant == variant) row = &r;
  FrameSetup& s = m_setup;
  s.templateId = 267;
  s.words = 7;
  s.sizes = {row->flash, row->page, 0x100000};
  m_uLdromSize = row->ldrom;
  // The APROM starts at m_uFlashBase: parts whose flash starts at 0 are
  // given that base by their container.
  auto windows = [this] {
    return ConcealWindows{m_uFlashBase, m_uFlashBase + m_uFlashSize, m_uLdromBase, m_uLdromBase + m_uLdromSize};
  };
  auto page = [this] { return m_uPageSize; };
  s.table = [row, windows, page](const RegionSizes&) {
    std::vector<Field> f;
    f.push_back(row->threeStateWatchdog ? ShortThreeStateWatchdog(0) : WatchdogTwoState(0));
    if (row->eccBit) f.push_back(FlagField(1918, 0, row->eccBit));
    if (row->fourLevels) {
      Field bod = ChoiceField(3047, 0, 7u << 21, {7, 5, 3, 0}, {{7, 0}, {5, 1}, {3, 2}}, {NoSelection::Write, 7, 0, 0});
      bod.decodeDefault = 3;
      f.push_back(bod);
    } else {
      f.push_back(Levels(3047, 0, 21, 3));
    }
    f.push_back(FlagField(3057, 0, 20));
    f.push_back(FlagField(3056, 0, 19));
    if (row->regulator) f.push_back(BitChoice(1943, 0, 14));
    f.push_back(FlagField(3091, 0, 11));
    if (row->io) f.push_back(BitChoice(3066, 0, 10));
    f.push_back(BitChoice(3033, 0, 7));
    Append(f, IspChecks());
    if (row->uartPins) f.push_back(Levels(1697, 3, 0, 2));
    f.push_back(ConcealField(4, windows, page));
    Append(f, ConcealTexts(4));
    return WordCodec({RebuildWord(), RebuildWord(), RebuildWord(), RebuildWord(), KeepWord(), KeepWord(), KeepWord()},
                     std::move(f));
  };
  s.wordTexts = {1637, 1639, 1641, 1643, 1645, 1647, 1649};
  s.actions = {ConcealEdits(4, windows, page)};
  s.layout = YoxmerLayout(variant);
  ResetToSetup();
}
