// Configuration dialogs of the voice-chip, audio, 8051 and small Cortex-M0
// families, and the Hizvar tree with Tovrex and Vizmar.
#include <string_view>

#include "dialogs/settings/config_table_rows.hpp"
#include "platform/text/string_ids.hpp"
#include "dialogs/settings/config_tables.hpp"
#include "dialogs/settings/region_math.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

using namespace rows;

namespace {

constexpr std::uint32_t kBit(int b) { return 1u << b; }

// The voice-chip warning names the lock when it is on, without indent.
std::vector<WarningRule> VoiceLockWarning() {
  return {Line(0, kBit(1), 0, IDS_ENABLE_SECURITY_LOCK, "IDS_ENABLE_SECURITY_LOCK", false)};
}

Field WholeWordEdit(int id, int word) {
  Field f;
  f.id = id;
  f.kind = FieldKind::WholeWord;
  f.word = word;
  return f;
}

ConfigDialogTable Lexvorn(const ConfigDialogArgs&) {
  // 001 is the external crystal; anything else, and no choice, the internal RC (111).
  Field clock = Radio(3026, 0, 7u << 24, {0b001, 0b111}, AsIndex(1), {}, 1);
  clock.decodeMap = {{0b001, 0}};
  return Table("Lexvorn", 218, {Keep(), Keep(), Keep(), Keep(), Keep()},
               {Check(3090, 0, 1), BitRadio(1109, 0, 21, 0, 1), Check(1111, 0, 23), clock, Check(3028, 0, 28, 1),
                Check(3092, 0, 31, 1), WholeWordEdit(1112, 1), WholeWordEdit(1069, 2), WholeWordEdit(1071, 3),
                WholeWordEdit(1073, 4), WordText(kIdConfig0Text, 0)},
               {Run(3026, 2), Run(1109, 2)}, {}, VoiceLockWarning());
}

ConfigDialogTable Mizrok(const ConfigDialogArgs&) {
  ConfigDialogTable t =
      Table("Mizrok", 219, {Keep(), Pass(), Pass(), Pass(), Pass()},
            {Check(1195, 0, 1), Check(1194, 0, 2), Indexed(1197, 0, 3u << 4, 4), Indexed(1196, 0, 3u << 6, 4),
             BitRadio(1198, 0, 21, 0, 1), Check(1193, 0, 23), Check(1192, 0, 31, 1), WordText(1209, 0)},
            {{1198, {1198, 1207}}}, {}, VoiceLockWarning());
  t.combos = {{1196,
               {"receiving data clock is same as the SPI0_CLK", "receiving data clock is delayed 2 half SPI0_CLK",
                "receiving data clock is delayed 3 half SPI0_CLK", "receiving data clock is delayed 1 half SPI0_CLK"}},
              {1197,
               {"receiving data clock has extra 7.5ns delay", "receiving data clock has extra 5.0ns delay",
                "receiving data clock has extra 2.5ns delay", "receiving data clock has no extra delay"}}};
  return t;
}

// Naxvol and its subclasses Elzara (the top five levels read "3.4V", only the
// first selectable; no WDT box) and Zymvex (no reset-debounce group).
ConfigDialogTable NaxvolFamily(const ConfigDialogArgs& a, const char* name) {
  const std::string_view n = name;
  DialogDataFlash df = DataFlash(Or(a.flashSize, n == "Elzara"   ? 0x10000
                                                 : n == "Zymvex" ? 0x50000
                                                                 : 0x80000),
                                 512, DialogDataFlash::Place::Recompute);
  df.baseMask = 0xFFFFFF;
  ConfigDialogTable t = Table(name, 247, {Keep(), Keep()},
                              {Levels(3040, 0, 0xFu << 22, 16), BitRadio(3031, 0, 7, 0, 1), Levels(4020, 0, 3u << 8, 4),
                               Check(3058, 0, 20), Check(3057, 0, 21), Check(1330, 0, 26, 1), Check(1329, 0, 27),
                               Check(3092, 0, 31, 1), Check(3090, 0, 1), WordText(kIdConfig0Text, 0)},
                              {Run(3040, 16), Run(3031, 2), Run(4020, 4)}, df, {});
  if (n == "Elzara") {
    for (int id = 3040; id <= 3044; ++id) t.layout.push_back(Caption(id, "3.4V"));
    t.layout.push_back(DisableStep(IdRange(3041, 3045)));
    t.layout.push_back(Hide({3092}));
    for (int id = 3041; id <= 3045; ++id) t.buttons.push_back({id, [](const Words&) { return false; }});
  } else if (n == "Zymvex") {
    // The reset-debounce group goes; what lies below it moves up and the window shrinks.
    t.layout = {Hide({4027, 4020, 4021, 4022, 4023}),
                MoveUp({3008, 3080, 3081, 3082, 3085, 3083, 3084, 1329, 1330, 3090, 3092, 3007, 1636, 1637, 1638, 1639,
                        IDOK, IDCANCEL},
                       4027, LayoutStep::Edge::Bottom, 3001, LayoutStep::Edge::Bottom),
                ShrinkByLastMove()};
  }
  return t;
}

// Quavex: four bytes rebuilt from 0xFF; CONFIG1 is the data-flash base / 256.
// Parts with the indicator have a fixed 4 KB data flash at 0x3000.
ConfigDialogTable Quavex(const ConfigDialogArgs& a) {
  const bool fixed = a.indicator != 0;
  auto on = [fixed](const Words& w) { return !fixed && (w[0] & 1u) == 0; };
  Field check = CustomField(
      kIdDataFlashEnable, 0, 1u,
      [fixed](const Words& w, const FieldValue&) {
        FieldValue v;
        v.value = (w[0] & 1u) == 0 ? 1 : 0;
        v.enabled = !fixed;
        return v;
      },
      [fixed](const FieldValue& v, Words& w, const Words&, int) {
        w[0] = (v.value == 1 && !fixed) ? (w[0] & ~1u) : (w[0] | 1u);
      });
  Field base = CustomField(
      kIdDataFlashBase, 1, 0xFFu,
      [fixed, on](const Words& w, const FieldValue&) {
        FieldValue v;
        v.text = fixed ? "3000" : on(w) ? FormatHex(w[1] * 256) : "FFFF";
        v.value = ParseHex(v.text);
        v.enabled = on(w);
        return v;
      },
      // Runs after "Data Flash Enable" wrote bit 0: a base of 0 is one page, above 0x3F the last.
      [fixed](const FieldValue& v, Words& w, const Words&, int) {
        w[1] = (fixed || (w[0] & 1u)) ? 0xFFu : static_cast<std::uint32_t>(Clamp(ParseHex(v.text) / 256, 1, 0x3F));
      });
  Field size = CustomField(
      kIdDataFlashSize, 0, 0,
      [fixed, on](const Words& w, const FieldValue&) {
        FieldValue v;
        const std::uint64_t b = static_cast<std::uint64_t>(w[1]) * 256;
        v.text = FormatKilobytes(fixed ? 4096 : on(w) && b <= 0x4000 ? 0x4000 - b : 0);
        return v;
      },
      [](const FieldValue&, Words&, const Words&, int) {});
  Field spin = CustomField(
      kIdDataFlashSpin, 0, 0,
      [on](const Words& w, const FieldValue&) {
        FieldValue v;
        v.enabled = on(w);
        return v;
      },
      [](const FieldValue&, Words&, const Words&, int) {});
  // The base and size are shown by these fields themselves (the base word counts 256-byte pages).
  check.enabledWhen = [fixed](const Words&) { return !fixed; };
  base.display = Field::Display::Text;
  base.enabledWhen = on;
  size.display = Field::Display::Text;
  spin.enabledWhen = on;
  std::vector<Field> f = {BitRadio(3032, 0, 7, 1, 0, Writes(0)),
                          Check(3090, 0, 1),
                          check,
                          base,
                          size,
                          spin,
                          Check(3057, 2, 4, 1),
                          BitRadio(3041, 2, 6, 1, 0, Writes(1)),
                          Check(3058, 2, 7),
                          Radio(1850, 3, 3u, {0b11, 0b10, 0b01}, AsIndex(2), {{0b00, 2}}),
                          BitRadio(1848, 3, 3, 1, 0, Writes(1)),
                          Check(3028, 3, 4, 1),
                          Check(3092, 3, 7),
                          WordText(kIdConfig0Text, 0, 2),
                          WordText(kIdConfig1Text, 1, 2),
                          WordText(kIdConfig2Text, 2, 2),
                          WordText(kIdConfig3Text, 3, 2)};
  // The handlers step the base by 0x100 inside [0x100, 0x4000).
  ConfigDialogTable t = Table("Quavex", 279, {Rebuild(0xFF), Rebuild(0xFF), Rebuild(0xFF), Rebuild(0xFF)}, std::move(f),
                              {{3032, {3032, 3031}}, {3041, {3041, 3040}}, Run(1848, 2), Run(1850, 3)}, {}, {});
  t.sizes = {0x4000, 0x100, 0};
  t.dataFlash.kind = DataFlashForm::Kind::Count;
  t.wordDigits = 2;
  t.okLeavesBase = false;
  if (fixed) {
    t.layout = {DisableStep({kIdDataFlashEnable})};
    t.openSetBits = {{0, 1u}};
    t.openWords = {{1, 0xFFu}};
  }
  return t;
}

// Xezvol: the device code picks a row that says how many brown-out levels
// the part has, which option groups exist, and what the pins are called.
struct XezvolRow {
  std::vector<std::uint32_t> codes;
  int levels;
  bool fsys, pwm, resetPin, gpio, divider, adc;
  unsigned resetTexts[3];
  std::vector<const char*> levelTexts;  // 3047, 3046, ...
  std::vector<int> hidden;
  bool detectInverted;  // device-code bit 20
};

const std::vector<XezvolRow>& XezvolRows() {
  static const std::vector<XezvolRow> rows = {
      {{0x21},
       8,
       false,
       true,
       true,
       false,
       false,
       false,
       {IDS_P12_RST_PIN_FUNCTION, IDS_P12_AS_RESET_PIN, IDS_P12_AS_INPUT_PIN},
       {"1.7V", "2.0V", "2.2V", "2.4V", "2.7V", "3.0V", "3.7V", "4.3V"},
       {},
       false},
      {{0x2F},
       4,
       false,
       false,
       true,
       false,
       false,
       false,
       {IDS_P36_RST_PIN_FUNCTION, IDS_P36_AS_RESET_PIN, IDS_P36_AS_INPUT_PIN},
       {"2.2V", "2.7V", "3.8V", "4.3V"},
       {3043, 3042, 3041, 3040},
       false},
      {{0x36, 0x4B, 0x52, 0x53},
       4,
       false,
       true,
       true,
       false,
       false,
       false,
       {IDS_P20_RST_PIN_FUNCTION, IDS_P20_AS_RESET_PIN, IDS_P20_AS_INPUT_PIN},
       {"2.2V", "2.7V", "3.7V", "4.4V"},
       {3043, 3042, 3041, 3040},
       false},
      {{0x47, 0x48, 0x49},
       8,
       false,
       true,
       false,
       false,
       false,
       false,
       {0, 0, 0},
       {"Default 1.8V", "1.8V", "2.0V", "2.4V", "2.7V", "3.0V", "3.7V", "4.4V"},
       {},
       false},
      {{0x57},
       6,
       true,
       true,
       false,
       false,
       false,
       false,
       {0, 0, 0},
       {"Default 1.8V", "1.8V", "2.0V", "2.4V", "2.7V", "3.0V"},
       {3041, 3040},
       true},
      {{0x63},
       8,
       false,
       true,
       false,
       true,
       true,
       false,
       {0, 0, 0},
       {"Default 1.8V", "1.8V", "2.0V", "2.4V", "2.7V", "3.0V", "3.7V", "4.4V"},
       {},
       false},
      {{0x67, 0x72},
       4,
       false,
       true,
       true,
       false,
       false,
       true,
       {IDS_P20_RST_PIN_FUNCTION, IDS_P20_AS_RESET_PIN, IDS_P20_AS_INPUT_PIN},
       {"2.2V", "2.7V", "3.7V", "4.4V"},
       {3043, 3042, 3041, 3040},
       false},
  };
  return rows;
}

ConfigDialogTable Xezvol(const ConfigDialogArgs& a) {
  std::uint32_t code = a.variant;
  // A device code no row knows: every option group, four levels; the four
  // buttons that coding has no value for are hidden.
  XezvolRow row{{}, 4, true, true, true, true, true, true, {0, 0, 0}, {}, {3043, 3042, 3041, 3040}, false};
  bool known = false;
  for (const XezvolRow& r : XezvolRows())
    for (std::uint32_t c : r.codes)
      if (c == ((code >> 8) & 0xFF)) {
        row = r;
        known = true;
      }
  // The 0x67/0x72 parts whose bits 7:4 are 5 have no ADC compare option.
  if (known && row.codes[0] == 0x67) row.adc = ((code >> 4) & 0xF) != 5;
  if (row.detectInverted) code |= kBit(20);

  Field level;
  if (row.levels == 8) {
    level = Levels(3047, 2, 7u << 4, 8, Writes(0));
  } else if (row.levels == 6) {
    level = Radio(3047, 2, 7u << 4, {7, 6, 5, 4, 3, 2}, Writes(7), {{1, 0}, {0, 0}});
  } else {
    level = Levels(3047, 2, 3u << 4, 4, Writes(0));  // bit 6 stays 1
  }
  Field wdt = Radio(3136, 4, 0xFFu, {0xFF, 0x5F, 0x0F}, AsIndex(2), {}, 2);
  wdt.decodeMask = 0xF0;
  wdt.decodeMap = {{0xF, 0}, {0x5, 1}};

  std::vector<Field> f = {Check(3090, 0, 1), Check(3139, 0, 4), BitRadio(3032, 0, 7, 1, 0),
                          Radio(3130, 1, 7u, {7, 6, 5, 4, 3}, {}, {{2, 4}, {1, 4}, {0, 4}})};
  std::vector<RadioGroup> radios = {{3032, {3032, 3031}}, Run(3130, 5)};
  if (row.resetPin) {
    f.push_back(BitRadio(3124, 0, 2, 1, 0));
    radios.push_back(Run(3124, 2));
  }
  if (row.pwm) {
    f.push_back(BitRadio(3127, 0, 5, 1, 0));
    radios.push_back(Run(3127, 2));
  }
  if (row.fsys) {
    f.push_back(BitRadio(3121, 0, 6, 1, 0));
    radios.push_back(Run(3121, 2));
  }
  if (row.gpio) {
    f.push_back(BitRadio(1509, 1, 5, 1, 0));
    radios.push_back(Run(1509, 2));
  }
  f.push_back(Check(3057, 2, 2, 1));
  f.push_back(Check(3059, 2, 3, 1));
  f.push_back(Check(3058, 2, 7, (code & kBit(20)) ? 0 : 1));
  f.push_back(level);
  RadioGroup levels{3047, {}};
  for (int i = 0; i < row.levels; ++i) levels.buttons.push_back(3047 - i);
  radios.push_back(levels);
  if (row.divider) {
    f.push_back(Radio(1514, 3, 3u, {3, 2, 1, 0}, Writes(0)));
    radios.push_back({1514, {1514, 1513, 1512, 1511}});
  }
  if (row.adc) f.push_back(Check(1463, 3, 3));
  f.push_back(wdt);
  radios.push_back(Run(3136, 3));
  for (int i = 0; i < 5; ++i) f.push_back(WordText(kIdConfig0Text + 2 * i, i, 2));

  ConfigDialogTable t = Table("Xezvol", 200,
                              {Rebuild(0xFF), Rebuild(0xFF), Rebuild(0xFF), Rebuild(0xFF), Rebuild(0xFF),
                               Constant(0xFF), Constant(0xFF), Constant(0xFF)},
                              std::move(f), std::move(radios), {}, {});
  t.wordDigits = 2;
  LayoutScript& layout = t.layout;
  if (row.resetTexts[0])
    for (int i = 0; i < 3; ++i) layout.push_back(Caption(3123 + i, LoadResString(row.resetTexts[i], "").str()));
  for (std::size_t i = 0; i < row.levelTexts.size(); ++i)
    layout.push_back(Caption(3047 - static_cast<int>(i), row.levelTexts[i]));
  std::vector<int> hidden = row.hidden;
  auto hideAll = [&hidden](std::initializer_list<int> ids) { hidden.insert(hidden.end(), ids); };
  if (!row.fsys) hideAll({3120, 3121, 3122});
  if (!row.pwm) hideAll({3126, 3127, 3128});
  if (!row.resetPin) hideAll({3123, 3124, 3125});
  if (!row.gpio) hideAll({1502, 1509, 1510});
  if (!row.adc) hideAll({1463});
  if (!row.divider) hideAll({1503, 1511, 1512, 1513, 1514});
  if (!hidden.empty()) layout.push_back(Hide(hidden));
  if (!row.divider) {
    std::vector<int> below = {IDOK, IDCANCEL, 3135, 3136, 3137, 3138, 3090, 3139, 1463, 3007};
    for (int id = 1636; id <= 1645; ++id) below.push_back(id);
    layout.push_back(MoveUp(below, 1503, LayoutStep::Edge::Bottom, 3002, LayoutStep::Edge::Bottom));
    layout.push_back(ShrinkByLastMove());
  }
  return t;
}

// Rexmol, Sozvar (Rexmol with the watchdog always off), Urzvol and Tixmar:
// CONFIG0 rebuilt from all ones.
ConfigDialogTable RexmolFamily(const ConfigDialogArgs& a, const char* name) {
  const std::string_view n = name;
  DialogDataFlash df = DataFlash(Or(a.flashSize, n == "Rexmol"   ? 0x1EC00
                                                 : n == "Urzvol" ? 0x8000
                                                                 : 0x10000),
                                 512, DialogDataFlash::Place::Keep);
  df.editAlwaysEnabled = n == "Urzvol";
  std::vector<Field> f = {Boot4(), Check(3090, 0, 1), WordText(kIdConfig0Text, 0)};
  std::vector<RadioGroup> radios;
  if (n == "Tixmar") {
    f.push_back(Radio(3040, 0, 0xFu << 19, {15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {}, {}, Field::kKeepIndex));
    f.push_back(Check(3097, 0, 5));
    f.push_back(Check(3096, 0, 12));
    f.push_back(Check(3056, 0, 23));
    radios = {Run(3040, 14), Boot4Buttons()};
  } else {
    f.push_back(Radio(3039, 0, 3u << 19, {3, 2, 1, 0}));
    f.push_back(Check(3028, 0, 28, 1));
    if (n != "Urzvol") f.push_back(Check(3092, 0, 31));
    radios = {Run(3039, 4), Boot4Buttons()};
  }
  ConfigDialogTable t = Table(name,
                              n == "Tixmar"   ? 196
                              : n == "Urzvol" ? 185
                                              : 125,
                              {Rebuild(), Keep()}, std::move(f), std::move(radios), df, LockWarning());
  if (n == "Sozvar") {
    t.layout = {Hide({3092})};
    t.openSetBits = {{0, kBit(31)}};
  }
  return t;
}

ConfigDialogTable WexlorFamily(const ConfigDialogArgs& a, bool xorvim) {
  std::vector<Field> f = {Boot4(), BitRadio(3066, 0, 10, 1, 0, Writes(0)), Check(3090, 0, 1),
                          WordText(kIdConfig0Text, 0)};
  std::vector<RadioGroup> radios;
  if (xorvim) {
    // Bits 23, 22:21 and 19 gathered low to high: bit 19, 21, 22, 23.
    // Bit 23 set reads as "BOD Disabled" whatever the others hold.
    std::vector<std::pair<std::uint32_t, int>> disabled;
    for (std::uint32_t v = 0b1000; v <= 0b1111; ++v) disabled.emplace_back(v, 0);
    Field bod = Radio(3039, 0, kBit(23) | (3u << 21) | kBit(19),
                      {0b1111, 0b0001, 0b0011, 0b0000, 0b0101, 0b0010, 0b0111, 0b0100, 0b0110}, Keeps(3u << 21));
    disabled.insert(disabled.end(), bod.decodeMap.begin(), bod.decodeMap.end());
    bod.decodeMap = disabled;
    f.push_back(bod);
    f.push_back(Check(3057, 0, 20));
    // (bit 27, bit 15) gathered as bit 15 low, bit 27 high.
    f.push_back(Radio(3110, 0, kBit(27) | kBit(15), {0b10, 0b00, 0b11, 0b01}, Writes(0b11)));
    radios = {Run(3039, 9), Boot4Buttons(), Run(3066, 2), Run(3110, 4)};
  } else {
    f.push_back(Check(3058, 0, 11));
    f.push_back(Check(3057, 0, 12));
    f.push_back(Indexed(3040, 0, 7u << 13, 8));
    for (int k = 0; k < 6; ++k)
      f.push_back(Radio(3140 + k, 0, 3u << (16 + 2 * k), {0b00, 0b01, 0b11}, {}, {{0b10, 2}}));
    radios = {Run(3040, 8), Boot4Buttons(), {3066, {3066, 3068}}};
  }
  ConfigDialogTable t =
      Table(xorvim ? "Xorvim" : "Wexlor", xorvim ? 191 : 197, {Rebuild(), Keep()}, std::move(f), std::move(radios),
            DataFlash(Or(a.flashSize, xorvim ? 0x4600 : 0x7600), 512, DialogDataFlash::Place::Keep),
            xorvim ? std::vector<WarningRule>{} : LockWarning());
  if (!xorvim)
    for (int id = 3140; id <= 3145; ++id)
      t.combos.push_back(
          {id, {"Pull-low Resistor enabled", "Pull-high Resistor enabled", "Pull-high/low Resistor disabled"}});
  return t;
}

// Gyxmor (no data flash: bit 0 a plain box, CONFIG1 in a hidden edit) and
// Ryxvol (data flash, fixed-size parts): bit 31 always written 1.
ConfigDialogTable RyxvolFamily(const ConfigDialogArgs& a, bool gyxmor) {
  std::vector<Field> f = {Check(3090, 0, 1),          BitRadio(3031, 0, 7, 0, 1),
                          Check(3057, 0, 20),         Radio(3040, 0, 3u << 21, {3, 2, 1, 0}),
                          Check(3056, 0, 23),         Check(3028, 0, 28, 1),
                          WordText(kIdConfig0Text, 0)};
  std::optional<DialogDataFlash> df;
  std::vector<WarningRule> warning;
  if (gyxmor) {
    f.push_back(Check(kIdDataFlashEnable, 0, 0));
    Field word1;
    word1.id = kIdDataFlashBase;
    word1.kind = FieldKind::Number;
    word1.word = 1;
    word1.mask = 0xFFFFFFFFu;
    f.push_back(word1);
    f.push_back(WordText(kIdConfig1Text, 1));
  } else {
    df = DataFlash(Or(a.flashSize, 0x20000), 512, DialogDataFlash::Place::Keep);
    df->fixed = DialogDataFlash::Fixed::Size;
    df->fixedFlag = a.fixedDataFlash;
    df->fixedSize = a.dataFlashSize;
    warning = {Line(0, 7u << 24, 0u << 24, IDS_SELECT_EXTERNAL_12M_CLOCK, "IDS_SELECT_EXTERNAL_12M_CLOCK"),
               Line(0, 7u << 24, 1u << 24, IDS_SELECT_EXTERNAL_32K_CLOCK, "IDS_SELECT_EXTERNAL_32K_CLOCK"),
               Line(0, 7u << 24, 2u << 24, IDS_SELECT_PLL_CLOCK, "IDS_SELECT_PLL_CLOCK"), SecurityLockOffWarning()};
  }
  return Table(gyxmor ? "Gyxmor" : "Ryxvol", gyxmor ? 138 : 107, {Keep(kBit(31)), Keep()}, std::move(f),
               {Run(3040, 4), Run(3031, 2)}, df, std::move(warning));
}

// The Hizvar tree (Jyxmor, Kazvel, Pozvix) and the two dialogs laid out like
// it, Tovrex (base stored as an 8-bit page number, a locked 4 KB variant) and
// Vizmar (2 KB pages, two more pins, the CRC word).
ConfigDialogTable HizvarFamily(const ConfigDialogArgs& a, const char* name) {
  const std::string_view n = name;
  const bool tovrex = n == "Tovrex";
  const bool vizmar = n == "Vizmar";
  std::vector<Field> f = {Check(3090, 0, 1),
                          Boot4(),
                          vizmar ? BitRadio(3066, 0, 10, 1, 0, Writes(0)) : BitRadio(3066, 0, 10, 0, 1, Writes(1)),
                          Check(3057, 0, 20),
                          Radio(3040, 0, 3u << 21, {3, 2, 1, 0}),
                          Check(3056, 0, 23),
                          BitRadio(3060, 0, 27, 0, 1, Writes(1)),
                          n == "Pozvix" ? WatchdogPair(0) : WatchdogPairShort(0)};
  std::vector<RadioGroup> radios = {Run(3040, 4), Boot4Buttons(), Run(3060, 2), Run(3066, 2)};
  std::vector<WordRule> words = {Keep(), Keep()};
  DialogDataFlash df;
  if (vizmar) {
    df = DataFlash(Or(a.flashSize, 0x80000), 2048, DialogDataFlash::Place::Keep);
    f.push_back(BitRadio(3062, 0, 14, 0, 1, Writes(1)));
    f.push_back(BitRadio(3114, 0, 15, 0, 1, Writes(1)));
    f.push_back(WordText(kIdConfig0Text, 0));
    radios.push_back(Run(3062, 2));
    radios.push_back(Run(3114, 2));
    // CONFIG3 is a check word: per byte lane, the CRC-8 of CONFIG0..CONFIG2.
    words.push_back(Pass());
    words.push_back({WordPolicy::Derived, 0, 0, 0, [](const Words& w) { return LaneCrc8(w, 3); }});
  } else if (tovrex) {
    df = DataFlash(Or(a.flashSize, 0x20000), 512, DialogDataFlash::Place::Clamp);
    df.fieldMask = 0xFFu << 9;  // an 8-bit page number
    df.fixed = DialogDataFlash::Fixed::Locked;
    df.fixedFlag = a.fixedDataFlash;
    df.fixedSize = 4096;
    f.push_back(Check(3028, 0, 28, 1));
    // With the fixed data flash the display already shows bit 0 as the next encoding writes it.
    const bool fixed = a.fixedDataFlash;
    f.push_back(CustomField(
        kIdConfig0Text, 0, 0,
        [fixed](const Words& w, const FieldValue&) {
          FieldValue v;
          v.text = FormatWord(fixed ? (w[0] | 1u) : w[0]);
          return v;
        },
        [](const FieldValue&, Words&, const Words&, int) {}));
    f.back().display = Field::Display::Text;
  } else {
    df = DataFlash(Or(a.flashSize, 0x10000), 512, DialogDataFlash::Place::Keep);
    df.extra = Or(a.dataFlashSize, 4096);
    df.extraBit = -1;
    df.fixed = DialogDataFlash::Fixed::VariableBit;
    df.fixedSize = df.extra;
    f.push_back(Check(3028, 0, 28, 1));
    f.push_back(Check(3086, 0, 2));  // before the data-flash fields: they read it
    f.push_back(WordText(kIdConfig0Text, 0));
  }
  return Table(name,
               vizmar          ? 181
               : tovrex        ? 132
               : n == "Kazvel" ? 131
                               : 183,
               std::move(words), std::move(f), std::move(radios), df, LockWarning());
}

}  // namespace

void AddConfigTablesB(std::vector<ConfigDialogEntry>& out) {
  out.push_back({"Lexvorn", Lexvorn});
  out.push_back({"Mizrok", Mizrok});
  for (const char* n : {"Naxvol", "Elzara", "Zymvex"})
    out.push_back({n, [n](const ConfigDialogArgs& a) { return NaxvolFamily(a, n); }});
  out.push_back({"Quavex", Quavex});
  out.push_back({"Xezvol", Xezvol});
  for (const char* n : {"Rexmol", "Sozvar", "Urzvol", "Tixmar"})
    out.push_back({n, [n](const ConfigDialogArgs& a) { return RexmolFamily(a, n); }});
  out.push_back({"Wexlor", [](const ConfigDialogArgs& a) { return WexlorFamily(a, false); }});
  out.push_back({"Xorvim", [](const ConfigDialogArgs& a) { return WexlorFamily(a, true); }});
  out.push_back({"Gyxmor", [](const ConfigDialogArgs& a) { return RyxvolFamily(a, true); }});
  out.push_back({"Ryxvol", [](const ConfigDialogArgs& a) { return RyxvolFamily(a, false); }});
  for (const char* n : {"Jyxmor", "Kazvel", "Pozvix", "Tovrex", "Vizmar"})
    out.push_back({n, [n](const ConfigDialogArgs& a) { return HizvarFamily(a, n); }});
}

}  // namespace quillon::settings
