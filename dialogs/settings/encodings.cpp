#include "dialogs/settings/encodings.hpp"

#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

namespace {
std::string ByteText(std::uint32_t b) {
  std::string t = FormatHex(b & 0xFF);
  return t.size() < 2 ? "0" + t : t;
}

constexpr std::uint32_t kBit31 = 1u << 31;
constexpr std::uint32_t kBit30 = 1u << 30;
constexpr std::uint32_t kBits43 = (1u << 4) | (1u << 3);
constexpr std::uint32_t kWatchdogBits = kBit31 | kBit30 | kBits43;

int DecodeThree(std::uint32_t w) {
  const std::uint32_t b = w & (kBit31 | kBits43);
  if (b == (kBit31 | kBits43)) return 0;
  if (b == kBits43) return (w & kBit30) ? 2 : 1;
  return 1;
}
}  // namespace

Field FlagField(int id, int word, int bit, int checkedWhen) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Flag;
  f.word = word;
  f.mask = 1u << bit;
  f.checkedWhen = checkedWhen;
  return f;
}

Field ChoiceField(int id, int word, std::uint32_t mask, std::vector<std::uint32_t> encodeValues,
                  std::vector<std::pair<std::uint32_t, int>> decodeMap, NoSelection none) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Enum;
  f.word = word;
  f.mask = mask;
  f.encodeValues = std::move(encodeValues);
  f.decodeMap = std::move(decodeMap);
  f.none = none;
  return f;
}

Field CustomField(int id, int word, std::uint32_t mask, CustomDecode decode, CustomEncode encode) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Custom;
  f.word = word;
  f.mask = mask;
  f.customDecode = std::move(decode);
  f.customEncode = std::move(encode);
  return f;
}

Field WatchdogThreeState(int word) {
  Field f = CustomField(
      kIdWatchdogInactive, word, kWatchdogBits,
      [word](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = DecodeThree(w[static_cast<std::size_t>(word)]);
        return v;
      },
      [word](const FieldValue& v, Words& words, const Words&, int) {
        std::uint32_t& w = words[static_cast<std::size_t>(word)];
        if (v.value == 0)
          w |= kBit31 | kBits43;
        else if (v.value == 2)
          w = (w & ~kBit31) | kBit30 | kBits43;
        else if (v.value == 1 && DecodeThree(w) != 1)
          w = (w & ~(kBit31 | kBits43)) | kBit30;
      });
  f.display = Field::Display::Choice;
  return f;
}

Field WatchdogTwoState(int word) {
  Field f = CustomField(
      kIdWatchdogInactive, word, kBit31 | kBits43,
      [word](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = (w[static_cast<std::size_t>(word)] & (kBit31 | kBits43)) == (kBit31 | kBits43) ? 0 : 1;
        return v;
      },
      [word](const FieldValue& v, Words& words, const Words&, int) {
        std::uint32_t& w = words[static_cast<std::size_t>(word)];
        const bool allSet = (w & (kBit31 | kBits43)) == (kBit31 | kBits43);
        if (v.value == 0)
          w |= kBit31 | kBits43;
        else if (v.value == 1 && allSet)
          w &= ~(kBit31 | kBits43);
      });
  f.display = Field::Display::Choice;
  return f;
}

static CustomDecode WatchdogPairDecode(int word) {
  return [word](const Words& w, const FieldValue&) {
    const std::uint32_t x = w[static_cast<std::size_t>(word)];
    const bool wd = !(x & kBit31);
    const bool pd = wd && !(x & kBit30);
    FieldValue v;
    v.value = (wd ? 1 : 0) | (pd ? 2 : 0);
    return v;
  };
}

// The two boxes over bits 31 and 30; with `withBits43` the rules for bits 4
// and 3 follow (the watchdog alone clears them, a click on the power-down
// box or a watchdog switched off sets them).
static CustomEncode WatchdogPairEncode(int word, bool withBits43) {
  return [word, withBits43](const FieldValue& v, Words& words, const Words&, int changedId) {
    std::uint32_t& w = words[static_cast<std::size_t>(word)];
    const std::int64_t bits = v.value < 0 ? 0 : v.value;
    const bool wd = bits & 1;
    const bool pd = bits & 2;
    const bool powerDownClicked = changedId == kIdWatchdogPowerDown;
    w = pd ? (w & ~kBit30) : (w | kBit30);
    w = wd ? (w & ~kBit31) : (w | kBit31);
    if (powerDownClicked && pd) w &= ~kBit31;
    if (!powerDownClicked && !wd) w |= kBit30;
    if (!withBits43) return;
    if (wd && !pd) w &= ~kBits43;
    if ((powerDownClicked && pd) || (!powerDownClicked && !wd)) w |= kBits43;
  };
}

// The pair is shown as the two boxes, bit 0 of the value "Watchdog", bit 1 the power-down box.
static Field PairOfBoxes(Field f) {
  f.display = Field::Display::CheckBits;
  f.controls = {kIdWatchdog, kIdWatchdogPowerDown};
  return f;
}

Field WatchdogPairShort(int word) {
  return PairOfBoxes(
      CustomField(kIdWatchdog, word, kBit31 | kBit30, WatchdogPairDecode(word), WatchdogPairEncode(word, false)));
}

Field MarkedFlag(int id, int word, int bit, int markerWord, int shift) {
  Field f = CustomField(
      id, word, 1u << bit,
      [word, bit](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = (w[static_cast<std::size_t>(word)] >> bit) & 1u ? 0 : 1;
        return v;
      },
      [word, bit, markerWord, shift](const FieldValue& v, Words& words, const Words&, int) {
        std::uint32_t& w = words[static_cast<std::size_t>(word)];
        std::uint32_t& m = words[static_cast<std::size_t>(markerWord)];
        const bool checked = v.value == 1;
        w = checked ? (w & ~(1u << bit)) : (w | (1u << bit));
        m = (m & ~(0xFFu << shift)) | ((checked ? 0x00u : 0x5Au) << shift);
      });
  f.alsoOwns = {{markerWord, 0xFFu << shift}};
  return f;
}

Field MarkerByteFlag(int id, int word, int shift) {
  return CustomField(
      id, word, 0xFFu << shift,
      [word, shift](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = ((w[static_cast<std::size_t>(word)] >> shift) & 0xFFu) != 0x5A ? 1 : 0;
        return v;
      },
      [word, shift](const FieldValue& v, Words& words, const Words&, int) {
        std::uint32_t& w = words[static_cast<std::size_t>(word)];
        w = (w & ~(0xFFu << shift)) | ((v.value == 1 ? 0x00u : 0x5Au) << shift);
      });
}

Field WatchdogPair(int word) {
  return PairOfBoxes(
      CustomField(kIdWatchdog, word, kWatchdogBits, WatchdogPairDecode(word), WatchdogPairEncode(word, true)));
}

Field BrownOutLevels(int id, int word, std::uint32_t mask, int levels) {
  Field f;
  f.id = id;
  f.kind = FieldKind::LinearEnum;
  f.word = word;
  f.mask = mask;
  f.offset = levels - 1;
  f.step = -1;
  f.count = levels;
  f.none.mode = NoSelection::Write;
  f.none.raw = 0xFFFFFFFFu;
  return f;
}

Field BootField(int word) {
  return ChoiceField(kIdBootOptions, word, 0xC0, {0b01, 0b11, 0b00, 0b10},
                     {{0b01, 0}, {0b11, 1}, {0b00, 2}, {0b10, 3}});
}

Field SecurityLockToggle(int configWord, int lockWord) {
  Field f = CustomField(
      kIdSecurityLock, configWord, 1u << 1,
      [configWord, lockWord](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = (w[static_cast<std::size_t>(configWord)] & 2u) ? 0 : 1;
        v.text = ByteText(w[static_cast<std::size_t>(lockWord)]);
        return v;
      },
      [configWord, lockWord](const FieldValue& v, Words& words, const Words&, int) {
        std::uint32_t& c0 = words[static_cast<std::size_t>(configWord)];
        std::uint32_t& c2 = words[static_cast<std::size_t>(lockWord)];
        const std::uint32_t m = c2 & 0x5A;
        if (v.value == 1) {
          c0 &= ~2u;
          if (m == 0x5A) {
            c2 = 0xFFFFFF00u;
            return;
          }
        } else {
          c0 |= 2u;
          if (m != 0x5A) {
            c2 = 0xFFFFFF5Au;
            return;
          }
        }
        const std::uint32_t typed = ParseHex(v.text) & 0x5A;
        c2 = 0xFFFFFF00u | typed;
        c0 = typed == 0x5A ? (c0 | 2u) : (c0 & ~2u);
      });
  f.alsoOwns = {{lockWord, 0xFFFFFFFFu}};
  f.display = Field::Display::CheckAndText;
  f.controls = {kIdAdvanceLock};
  return f;
}

Field LockByte(int id, int word, int shift) {
  Field f = CustomField(
      id, word, 0xFFu << shift,
      [word, shift](const Words& w, const FieldValue&) {
        FieldValue v;
        const std::uint32_t b = (w[static_cast<std::size_t>(word)] >> shift) & 0xFF;
        v.value = b;
        v.text = ByteText(b);
        return v;
      },
      [word, shift](const FieldValue& v, Words& words, const Words&, int) {
        std::uint32_t& w = words[static_cast<std::size_t>(word)];
        w = (w & ~(0xFFu << shift)) | ((ParseHex(v.text) & 0x5A) << shift);
      });
  f.display = Field::Display::Text;
  return f;
}

std::uint32_t PlaceDataFlashBase(std::uint64_t base, RegionSizes s) {
  if (s.pageSize == 0) return static_cast<std::uint32_t>(base);
  const std::uint64_t top = s.flashSize >= s.pageSize ? s.flashSize - s.pageSize : 0;
  return static_cast<std::uint32_t>(Clamp(AlignDown(base, s.pageSize), s.pageSize, top));
}

std::uint64_t DataFlashSize(std::uint32_t word0, std::uint32_t base, RegionSizes s) {
  if ((word0 & 1u) || s.pageSize == 0) return 0;
  const std::uint64_t aligned = AlignDown(base, s.pageSize);
  return aligned > s.flashSize ? 0 : s.flashSize - aligned;
}

Field DataFlashRegion(RegionSizes sizes, int word0, int baseWord) {
  Field f;
  f.id = kIdDataFlashEnable;
  f.kind = FieldKind::Custom;
  f.word = word0;
  f.mask = 1u;
  f.alsoOwns = {{baseWord, 0xFFFFFFFFu}};
  f.customDecode = [word0, baseWord](const Words& w, const FieldValue&) {
    FieldValue v;
    v.value = (w[static_cast<std::size_t>(word0)] & 1u) ? 0 : 1;
    v.text = FormatHex(w[static_cast<std::size_t>(baseWord)]);
    return v;
  };
  // The base comes from the caller's word: a typed base is placed by the
  // edit's own handler before the round trip runs.
  f.customEncode = [sizes, word0, baseWord](const FieldValue& v, Words& words, const Words& caller, int) {
    auto& c0 = words[static_cast<std::size_t>(word0)];
    auto& c1 = words[static_cast<std::size_t>(baseWord)];
    if (v.value != 1) {
      c0 |= 1u;
      c1 = 0xFFFFFFFFu;
      return;
    }
    c0 &= ~1u;
    c1 = PlaceDataFlashBase(caller[static_cast<std::size_t>(baseWord)], sizes);
  };
  f.display = Field::Display::CheckAndText;
  f.controls = {kIdDataFlashBase};
  return f;
}

Field DataFlashBaseText(int enableField, int word, std::uint32_t showMask) {
  Field f;
  f.id = kIdDataFlashBase;
  f.kind = FieldKind::Number;
  f.word = word;
  f.mask = 0xFFFFFFFFu;
  f.number.showMask = showMask;
  f.gate = Gate{enableField, 0, 0xFFFFFFFFu};
  return f;
}

std::uint32_t LaneCrc8(const Words& words, std::size_t count) {
  std::uint32_t out = 0;
  for (int lane = 0; lane < 4; ++lane) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) {
      crc ^= static_cast<std::uint8_t>(words[i] >> (8 * lane));
      for (int b = 0; b < 8; ++b) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    out |= static_cast<std::uint32_t>(crc) << (8 * lane);
  }
  return out;
}

}  // namespace quillon::settings
