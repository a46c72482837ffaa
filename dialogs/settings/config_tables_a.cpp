// Configuration dialogs of the audio, Cortex-M0 and M4 families with one or
// two words, the Fyndor/Gorzak/Uzvarn boot-loader words, and the Drazmir,
// Exvora and Vexlin pages.
#include "dialogs/settings/config_tables.hpp"

#include <string>

#include "dialogs/settings/config_table_rows.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::settings {

using namespace rows;

namespace {

constexpr std::uint32_t kBit(int b) { return 1u << b; }

WarningRule ExternalClockWarning() {
  return Line(0, kBit(26), 0, IDS_SELECT_EXTERNAL_12M_CLOCK, "IDS_SELECT_EXTERNAL_12M_CLOCK");
}

// Azurex and Dovrex share one class: Dovrex drops the LDROM and detector
// boxes (their bits keep the caller's values) and adds bit 27.
ConfigDialogTable AzurexFamily(const ConfigDialogArgs& a, bool dovrex) {
  DialogDataFlash df =
      DataFlash(Or(a.flashSize, dovrex ? 0x20000 : 0x23400), dovrex ? 512 : 1024, DialogDataFlash::Place::Recompute);
  df.extra = Or(a.ldromSize, 4096);
  df.extraBit = 2;  // "LDROM Enable" clear: the LDROM area is usable too
  df.extraWhen = 0;
  std::vector<Field> f = {BitRadio(3031, 0, 7, 0, 1), Check(3090, 0, 1), WordText(kIdConfig0Text, 0)};
  if (dovrex)
    f.push_back(Check(1329, 0, 27));
  else {
    f.push_back(Check(3056, 0, 23));
    f.push_back(Check(3098, 0, 2, 1));
  }
  return Table(dovrex ? "Dovrex" : "Azurex", dovrex ? 240 : 139, {Keep(), Keep()}, std::move(f), {Run(3031, 2)}, df,
               dovrex ? std::vector<WarningRule>{} : LockWarning());
}

ConfigDialogTable Grizvo(const ConfigDialogArgs& a) {
  return Table("Grizvo", 198, {Keep(), Keep()},
               {Levels(3040, 0, 0xFu << 22, 16), Check(3057, 0, 21), BitRadio(3031, 0, 7, 0, 1), Check(3058, 0, 20),
                Check(3090, 0, 1), Check(1329, 0, 27), Check(1330, 0, 26, 1), WordText(kIdConfig0Text, 0)},
               {Run(3040, 16), Run(3031, 2)},
               DataFlash(Or(a.flashSize, 0x10000), 512, DialogDataFlash::Place::Recompute), {});
}

ConfigDialogTable Fyndor(const ConfigDialogArgs& a) {
  return Table("Fyndor", 210, {Keep(), Keep(), Pass(), Pass()},
               {BitRadio(3026, 0, 26, 0, 1), Levels(3040, 0, 7u << 21, 8), Boot4(), BitRadio(3060, 0, 27, 0, 1),
                BitRadio(3066, 0, 10, 1, 0), BitRadio(3064, 0, 11, 1, 0), Check(3056, 0, 19), Check(3057, 0, 20),
                Check(3090, 0, 1), Check(3091, 0, 2), WatchdogPair(0), WordText(kIdConfig0Text, 0)},
               {Run(3026, 2), Run(3040, 8), Boot4Buttons(), Run(3060, 2), Run(3066, 2), Run(3064, 2)},
               DataFlash(Or(a.flashSize, 0x80000), 4096, DialogDataFlash::Place::Recompute),
               {ExternalClockWarning(), SecurityLockOffWarning()});
}

ConfigDialogTable Gorzak(const ConfigDialogArgs&) {
  // The wake-up controls follow the fail action: enabled when it is "Enable".
  auto wake = [](Field f) {
    f.enabledWhen = [](const Words& w) { return (w[1] & kBit(19)) == 0; };
    return f;
  };
  ConfigDialogTable t =
      Table("Gorzak", 241, {Keep(), Keep(), Keep()},
            {Check(3090, 0, 1),
             Check(3091, 0, 2),
             BitRadio(3066, 0, 10, 1, 0),
             Check(3056, 0, 19),
             Check(3057, 0, 20),
             Levels(3040, 0, 7u << 21, 8),
             BitRadio(3116, 1, 0, 1, 0),
             Check(4008, 1, 4),
             Check(4007, 1, 8),
             Check(4006, 1, 9),
             Indexed(4017, 1, 7u << 16, 8),
             BitRadio(4002, 1, 19, 1, 0),
             BitRadio(4004, 1, 31, 1, 0),
             wake(Indexed(4016, 2, 0xFu, 16)),
             wake(Check(4012, 2, 4)),
             wake(Indexed(4015, 2, 0xFu << 8, 16)),
             wake(Check(4011, 2, 12)),
             wake(Indexed(4014, 2, 0xFu << 16, 16)),
             wake(Check(4010, 2, 20)),
             wake(Indexed(4013, 2, 0xFu << 24, 16)),
             wake(Check(4009, 2, 28)),
             WordText(kIdConfig0Text, 0),
             WordText(kIdConfig1Text, 1),
             WordText(kIdConfig2Text, 2)},
            {Run(3040, 8), Run(3066, 2), Run(4004, 2), Run(3116, 2), Run(4002, 2)}, {}, LockWarning());
  // Wake-up pins PD, PC, PB, PA.
  const char* ports[] = {"PD", "PC", "PB", "PA"};
  for (int k = 0; k < 4; ++k) {
    ComboList pins{4013 + k, {}};
    for (int n = 0; n < 16; ++n) pins.items.push_back(std::string(ports[k]) + "." + std::to_string(n) + " wake-up");
    t.combos.push_back(std::move(pins));
  }
  t.combos.push_back(
      {4017, {"1 time", "2 times", "4 times", "8 times", "16 times", "32 times", "64 times", "128 times"}});
  return t;
}

// Azkelor and its subclasses Ivrex (512-byte pages), Myxol and Nezvar (the
// PF[4:3] choice fixed).
ConfigDialogTable AzkelorFamily(const ConfigDialogArgs& a, const char* name) {
  const std::string_view n = name;
  Field pf = BitRadio(3060, 0, 27, 0, 1);
  const bool pfFixed = n == "Myxol" || n == "Nezvar";
  if (pfFixed) pf.enabledWhen = [](const Words&) { return false; };
  ConfigDialogTable t = Table(
      name, 201, {Keep(), Keep()},
      {Radio(3040, 0, 3u << 21, {3, 2, 1, 0}), Boot4(), pf, BitRadio(3066, 0, 10, 0, 1), Check(3056, 0, 23),
       Check(3057, 0, 20), Check(3090, 0, 1), Check(3091, 0, 12), WatchdogPair(0), WordText(kIdConfig0Text, 0)},
      {Run(3040, 4), Boot4Buttons(), Run(3060, 2), Run(3066, 2)},
      DataFlash(Or(a.flashSize, 0x20000), n == "Ivrex" ? 512 : 2048, DialogDataFlash::Place::Keep), LockWarning());
  if (pfFixed) t.layout = {DisableStep({3060, 3061})};
  return t;
}

// The Wyxlan tree: Xandor and Yzmeral (template 117, bit 31 always 1), Zorvex
// (135: four boot sources, I/O state, the two-bit watchdog pair) and Vorzel
// (179: Zorvex plus the XT1 pin). CONFIG1 passes through.
ConfigDialogTable WyxlanFamily(const char* name) {
  const std::string_view n = name;
  const bool zorvex = n == "Zorvex" || n == "Vorzel";
  std::vector<Field> f = {Radio(3040, 0, 3u << 21, {3, 2, 1, 0}),
                          Check(3056, 0, 23),
                          Check(3057, 0, 20),
                          Check(3028, 0, 28, 1),
                          Check(3090, 0, 1),
                          WordText(kIdConfig0Text, 0)};
  std::vector<RadioGroup> radios = {Run(3040, 4)};
  if (zorvex) {
    f.push_back(Boot4());
    f.push_back(BitRadio(3066, 0, 10, 0, 1));
    f.push_back(WatchdogPairShort(0));
    radios.push_back(Boot4Buttons());
    radios.push_back(Run(3066, 2));
    if (n == "Vorzel") {
      f.push_back(BitRadio(3060, 0, 27, 0, 1));
      radios.push_back(Run(3060, 2));
    }
  } else {
    f.push_back(BitRadio(3031, 0, 7, 0, 1));
    radios.push_back(Run(3031, 2));
  }
  ConfigDialogTable t =
      Table(name,
            n == "Zorvex"   ? 135
            : n == "Vorzel" ? 179
                            : 117,
            {Keep(zorvex ? 0 : kBit(31)), Pass()}, std::move(f), std::move(radios), {}, LockWarning());
  if (n == "Yzmeral") t.layout = {Caption(3041, "3.7V"), Caption(3040, "4.4V")};
  return t;
}

// The Drazmir page and its Exvora variant (one word, no data flash).
ConfigDialogTable DrazmirPage(bool exvora) {
  std::vector<Field> f = {Levels(3040, 0, 7u << 21, 8),
                          Boot4(),
                          BitRadio(3066, 0, 10, 1, 0),
                          Check(3091, 0, 12),
                          Check(3056, 0, 19),
                          Check(3057, 0, 20),
                          Check(3090, 0, 1),
                          WatchdogPair(0),
                          WordText(kIdConfig0Text, 0)};
  std::vector<RadioGroup> radios = {Run(3040, 8), Boot4Buttons(), Run(3066, 2)};
  if (exvora) {
    f.insert(f.begin(), BitRadio(3190, 0, 25, 0, 1));
    radios.push_back(Run(3190, 2));
  }
  ConfigDialogTable t = Table(exvora ? "Exvora" : "Drazmir", exvora ? 244 : 213, {Keep()}, std::move(f),
                              std::move(radios), {}, LockWarning());
  t.page = true;
  return t;
}

// Uzvarn: data flash kept to bits 18:12, marker bytes in CONFIG2, boot-loader
// pins in CONFIG3 that exclude each other. The Vexlin page shares the class
// without the SPROM box and the pin words, and adds "Security Boot Lock".
ConfigDialogTable UzvarnFamily(const ConfigDialogArgs& a, bool vexlinPage) {
  DialogDataFlash df = DataFlash(Or(a.flashSize, vexlinPage ? 0x40000 : 0x80000), 4096, DialogDataFlash::Place::Clamp);
  df.baseMask = vexlinPage ? 0xFFFFFu : 0xFFFFFFFFu;
  df.fieldMask = 0x7F000;  // bits 18:12
  std::vector<Field> f = {Levels(3040, 0, 7u << 21, 8),
                          Boot4(),
                          BitRadio(3060, 0, 27, 0, 1),
                          BitRadio(3066, 0, 10, 1, 0),
                          WatchdogPair(0),
                          Check(3056, 0, 19),
                          Check(3057, 0, 20),
                          vexlinPage ? Check(3030, 0, 5) : MarkedFlag(3030, 0, 5, 2, 8),
                          MarkedFlag(3090, 0, 1, 2, 0),
                          Check(3091, 0, 11),
                          WordText(kIdConfig0Text, 0),
                          WordText(kIdConfig2Text, 2),
                          WordText(kIdConfig3Text, 3)};
  std::vector<RadioGroup> radios = {Run(3040, 8), Boot4Buttons(), Run(3060, 2), Run(3066, 2)};
  if (vexlinPage) {
    f.push_back(MarkerByteFlag(1487, 2, 8));
  } else {
    f.push_back(Check(3094, 0, 12, 1));
    f.push_back(Indexed(3160, 3, 3u, 4));
    f.push_back(Indexed(3116, 3, 3u << 4, 4));
    radios.push_back(Run(3160, 4));
    radios.push_back(Run(3116, 4));
  }
  ConfigDialogTable t = Table(vexlinPage ? "CFG_Vexlin" : "Uzvarn", vexlinPage ? 223 : 231,
                              {Keep(), Keep(), Keep(), vexlinPage ? Pass() : Keep()}, std::move(f), std::move(radios),
                              df, {ExternalClockWarning(), SecurityLockOffWarning()});
  t.page = vexlinPage;
  if (!vexlinPage) {
    const bool noSpim = a.productId == 0x00D4874Eu;
    // UART1 on PA.3/PA.2 and SPIM on PA exclude each other.
    t.buttons.push_back({3162, [](const Words& w) { return ((w[3] >> 4) & 3u) != 0; }});
    t.buttons.push_back({3116, [noSpim](const Words& w) { return !noSpim && (w[3] & 3u) != 2; }});
    for (int id = 3117; id <= 3119; ++id) t.buttons.push_back({id, [noSpim](const Words&) { return !noSpim; }});
  }
  return t;
}

ConfigDialogTable Axmoor(const ConfigDialogArgs& a) {
  // 00 in bits 22:21 reads as "2.7V"; no level chosen keeps the caller's bits.
  return Table("Axmoor", 127, {Rebuild(), Keep()},
               {Radio(3039, 0, 3u << 21, {0b11, 0b10, 0b01}, Keeps(3u << 21), {{0b00, 2}}),
                BitRadio(3031, 0, 7, 0, 1, Writes(1)), Check(3028, 0, 28, 1), Check(3057, 0, 20), Check(3090, 0, 1),
                WordText(kIdConfig0Text, 0)},
               {Run(3039, 3), Run(3031, 2)}, DataFlash(Or(a.flashSize, 0x4000), 512, DialogDataFlash::Place::Keep),
               LockWarning());
}

// Bizrel and Clyvex: one class; a variant id whose upper 24 bits are 0x00A058
// reads the brown-out field with its eight-value map.
ConfigDialogTable BizrelFamily(const ConfigDialogArgs& a, bool clyvex) {
  const std::uint32_t variant = clyvex ? 0x00A05800u : a.variant;
  const bool eight = (variant >> 8) == 0x00A058;
  DialogDataFlash df = DataFlash(Or(a.flashSize, clyvex ? 0x8000 : 0x4000), 512, DialogDataFlash::Place::Clamp);
  df.fieldMask = 0x7E00;  // bits 14:9
  // No level chosen: bit 23 = 0 with bits 22:21 as the caller had them.
  return Table(clyvex ? "Clyvex" : "Bizrel", 182, {Rebuild(), Keep()},
               {Radio(3039, 0, 7u << 21, {0b111, 0b011, 0b010, 0b001, 0b000}, Keeps(3u << 21),
                      {{0b110, eight ? 2 : 0}, {0b101, eight ? 3 : 0}, {0b100, eight ? 3 : 0}}),
                BitRadio(3066, 0, 10, 1, 0, Writes(1)), Boot4(), Check(3028, 0, 28, 1), Check(3057, 0, 20),
                Check(3090, 0, 1), WordText(kIdConfig0Text, 0)},
               {Run(3039, 5), Boot4Buttons(), Run(3066, 2)}, df, LockWarning());
}

ConfigDialogTable Ezrolt(const ConfigDialogArgs& a) {
  DialogDataFlash df = DataFlash(Or(a.flashSize, 0x20000), 512, DialogDataFlash::Place::Keep);
  df.fixed = DialogDataFlash::Fixed::Size;
  df.fixedFlag = a.fixedDataFlash;
  df.fixedSize = a.dataFlashSize;
  return Table(
      "Ezrolt", 136, {Keep(), Keep()},
      {Radio(3040, 0, 3u << 21, {3, 2, 1, 0}), Boot4(), Check(3166, 0, 8, 1), Check(3167, 0, 9, 1),
       Check(3168, 0, 10, 1), Check(3169, 0, 11, 1), Check(3165, 0, 12, 1), Check(3057, 0, 20), Check(3056, 0, 23),
       Check(3028, 0, 28, 1), Check(3090, 0, 1), WatchdogPairShort(0), WordText(kIdConfig0Text, 0)},
      {Run(3040, 4), Boot4Buttons()}, df, LockWarning());
}

}  // namespace

void AddConfigTablesA(std::vector<ConfigDialogEntry>& out) {
  out.push_back({"Azurex", [](const ConfigDialogArgs& a) { return AzurexFamily(a, false); }});
  out.push_back({"Dovrex", [](const ConfigDialogArgs& a) { return AzurexFamily(a, true); }});
  out.push_back({"Grizvo", Grizvo});
  out.push_back({"Fyndor", Fyndor});
  out.push_back({"Gorzak", Gorzak});
  for (const char* n : {"Azkelor", "Ivrex", "Myxol", "Nezvar"})
    out.push_back({n, [n](const ConfigDialogArgs& a) { return AzkelorFamily(a, n); }});
  for (const char* n : {"Xandor", "Yzmeral", "Zorvex", "Vorzel"})
    out.push_back({n, [n](const ConfigDialogArgs&) { return WyxlanFamily(n); }});
  out.push_back({"Drazmir", [](const ConfigDialogArgs&) { return DrazmirPage(false); }});
  out.push_back({"Exvora", [](const ConfigDialogArgs&) { return DrazmirPage(true); }});
  out.push_back({"Uzvarn", [](const ConfigDialogArgs& a) { return UzvarnFamily(a, false); }});
  out.push_back({"CFG_Vexlin", [](const ConfigDialogArgs& a) { return UzvarnFamily(a, true); }});
  out.push_back({"Axmoor", Axmoor});
  out.push_back({"Bizrel", [](const ConfigDialogArgs& a) { return BizrelFamily(a, false); }});
  out.push_back({"Clyvex", [](const ConfigDialogArgs& a) { return BizrelFamily(a, true); }});
  out.push_back({"Ezrolt", Ezrolt});
}

}  // namespace quillon::settings
