// The window-free models of the tabbed option pages, the customised serial
// number and the on-the-fly cipher regions.
#include <gtest/gtest.h>

#include "dialogs/settings/options/option_pages.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/ui.hpp"

namespace {

using namespace quillon::settings;
using Id = ProgramOptionModel;
constexpr int kCrc = OptionPageModel::kCrcVerify, kExport = OptionPageModel::kExportScrambling;

OptionPageModel Started(OptionPageKind kind, PageOptions r = {},
                        OptionPageContext ctx = {8062, 0xF, 0, 0x0100000F, 1}) {
  OptionPageModel m(kind, r, ctx);
  m.Start();
  return m;
}

void Toggle(OptionPageModel& m, int id, bool on) {
  m.Controls().Set(id, on);
  m.Click(id);
}

TEST(OptionPages, ClickRulesDifferByPage) {
  struct Case {
    OptionPageKind kind;
    int id;
    bool on;
    std::vector<int> preset;  // checks on before the click
    std::vector<int> nowOn;
    std::vector<int> nowOff;
  };
  const std::vector<int> all = {Id::kErase,  Id::kEraseWholeChip, Id::kProgram,
                                Id::kVerify, Id::kWriteSn,        Id::kOfflineMode};
  const Case cases[] = {
      // Erase off: the Tavrel and Xezvol pages clear whole-chip erase too, the voice chip's has none.
      {OptionPageKind::Tavrel,
       Id::kErase,
       false,
       {Id::kReset},
       {},
       {Id::kEraseWholeChip, Id::kProgram, Id::kWriteSn, Id::kReset, Id::kOfflineMode}},
      {OptionPageKind::Xezvol,
       Id::kErase,
       false,
       {kCrc},
       {},
       {Id::kEraseWholeChip, Id::kProgram, kCrc, Id::kOfflineMode, Id::kWriteSn}},
      {OptionPageKind::Klozar, Id::kErase, false, {}, {}, {Id::kProgram, Id::kOfflineMode, Id::kWriteSn}},
      // Program off: only the Xezvol page drops the export scrambling.
      {OptionPageKind::Xezvol,
       Id::kProgram,
       false,
       {kExport, kCrc},
       {Id::kErase},
       {kExport, kCrc, Id::kOfflineMode, Id::kWriteSn}},
      {OptionPageKind::Tavrel,
       Id::kProgram,
       false,
       {Id::kReset},
       {Id::kErase},
       {Id::kReset, Id::kOfflineMode, Id::kWriteSn}},
      {OptionPageKind::Klozar, Id::kProgram, true, {}, {Id::kErase}, {}},
      // Offline on.
      {OptionPageKind::Tavrel,
       Id::kOfflineMode,
       true,
       {},
       {Id::kErase, Id::kEraseWholeChip, Id::kProgram, Id::kVerify},
       {}},
      {OptionPageKind::Klozar,
       Id::kOfflineMode,
       true,
       {Id::kBlankCheck},
       {Id::kErase, Id::kProgram, Id::kVerify},
       {Id::kBlankCheck}},
      // Offline off: whole-chip erase (and on Xezvol the CRC verify) go off.
      {OptionPageKind::Xezvol, Id::kOfflineMode, false, {kCrc}, {}, {Id::kEraseWholeChip, kCrc}},
      {OptionPageKind::Xezvol, Id::kEraseWholeChip, false, {kCrc}, {}, {kCrc}},
      {OptionPageKind::Tavrel, Id::kVerify, false, {Id::kOfflineMode}, {}, {Id::kOfflineMode}},
      // Serial number (and on Tavrel the reset) pull in program and erase.
      {OptionPageKind::Tavrel, Id::kReset, true, {}, {Id::kErase, Id::kProgram}, {}},
      {OptionPageKind::Klozar, Id::kWriteSn, true, {}, {Id::kErase, Id::kProgram}, {}},
  };
  for (const auto& c : cases) {
    PageOptions r;
    r.erase = r.program = r.verify = r.eraseWholeChip = r.writeSerialNumber = r.offlineMode = !c.on;
    OptionPageModel m = Started(c.kind, r);
    for (int id : c.preset) m.Controls().Set(id, true);
    Toggle(m, c.id, c.on);
    for (int id : c.nowOn) EXPECT_TRUE(m.Controls().On(id)) << static_cast<int>(c.kind) << " " << c.id << " on " << id;
    for (int id : c.nowOff)
      EXPECT_FALSE(m.Controls().On(id)) << static_cast<int>(c.kind) << " " << c.id << " off " << id;
  }
}

TEST(OptionPages, EnablingAndVoltageLimits) {
  // Xezvol: CRC verify only with whole-chip erase, program and verify; shown by the flag.
  PageOptions r;
  r.eraseWholeChip = false;
  OptionPageModel x = Started(OptionPageKind::Xezvol, r);
  EXPECT_TRUE(x.Controls().Shown(kCrc));
  EXPECT_FALSE(x.Controls().Enabled(kCrc));
  Toggle(x, Id::kEraseWholeChip, true);
  EXPECT_TRUE(x.Controls().Enabled(kCrc));
  EXPECT_FALSE(Started(OptionPageKind::Xezvol, r, {8062, 0xF, 0, 0xF, 0}).Controls().Shown(kCrc));

  // Tavrel: the family mask 0x01000004 leaves 3.3 V only; a stored 5 V becomes 3.3 V.
  r.targetVoltage = 5000;
  OptionPageModel t = Started(OptionPageKind::Tavrel, r, {8062, 0xF, 0, 0x01000004, 0});
  EXPECT_TRUE(t.Controls().On(Id::kVoltage33));
  EXPECT_FALSE(t.Controls().Enabled(Id::kVoltage50));
  EXPECT_TRUE(t.Controls().Enabled(Id::kPowerOff));
  t.Refresh();
  EXPECT_EQ(t.Record().targetVoltage, 3300u);
  // Offline off disables the direct programming mode whatever the chip type.
  EXPECT_FALSE(
      Started(OptionPageKind::Tavrel, r, {8062, 0xF, 0x10a, 0x0100000F, 0}).Controls().Enabled(Id::kDirectMode));

  // Voice chip: only the adapter's mask restricts, with or without firmware.
  OptionPageModel k = Started(OptionPageKind::Klozar, r, {0, 12, 0, 0, 0});
  EXPECT_FALSE(k.Controls().Enabled(Id::kVoltage18));
  EXPECT_FALSE(k.Controls().Enabled(Id::kVoltage25));
  EXPECT_TRUE(k.Controls().Enabled(Id::kVoltage33));
  EXPECT_TRUE(k.Controls().Enabled(Id::kVoltage50));
  EXPECT_FALSE(k.Controls().Shown(Id::kBlankCheck));
}

TEST(OptionPages, RepeatedPasswordAndChecks) {
  PageOptions r;
  r.offlineMode = r.useOfflinePassword = true;
  r.offlinePassword = "abc";
  // The voice-chip page rewrites both fields at every refresh; the Tavrel page keeps the typed repeat.
  OptionPageModel k = Started(OptionPageKind::Klozar, r);
  k.Controls().SetText(Id::kPasswordRepeat, "other");
  Toggle(k, Id::kLimitCount, true);
  EXPECT_EQ(k.Controls().Text(Id::kPasswordRepeat), "abc");
  OptionPageModel t = Started(OptionPageKind::Tavrel, r);
  t.Controls().SetText(Id::kPasswordRepeat, "other");
  Toggle(t, Id::kLimitCount, true);
  EXPECT_EQ(t.Controls().Text(Id::kPasswordRepeat), "other");
  auto refusal = t.Check();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "Please input the same password!");

  // Xezvol order: serial-number bound (plain box) before the password checks.
  r.writeSerialNumber = true;
  r.serialNumberAddress = 0x4000;
  OptionPageModel x = Started(OptionPageKind::Xezvol, r);
  x.Controls().SetText(Id::kPasswordRepeat, "other");
  refusal = x.Check(0x4000);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "The SN address exceeds Flash range!");
  EXPECT_FALSE(refusal->errorIcon);
  EXPECT_FALSE(x.Check(0x4001) == std::nullopt);  // still the password
  // A text that cannot be stored as typed is refused, not altered.
  x.Controls().SetText(Id::kPassword, "caf\xE9");
  x.Controls().SetText(Id::kPasswordRepeat, "caf\xE9");
  refusal = x.Check(0x4001);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "The password contains characters that cannot be stored.");
  x.Controls().SetText(Id::kPassword, "caf\xC3\xA9");
  x.Controls().SetText(Id::kPasswordRepeat, "caf\xC3\xA9");
  EXPECT_FALSE(x.Check(0x4001));
  EXPECT_EQ(x.Record().offlinePassword, "caf\xC3\xA9");
}

// Every page refuses a used offline password past the 32 bytes an image keeps
// (counted in its UTF-8 form, so a character may end one byte past the edge),
// before anything is taken.
TEST(OptionPages, OfflinePasswordOfAtMost32Bytes) {
  const std::string base(30, 'p');
  struct Case {
    std::string password;
    bool use;
    bool refused;
    bool offline = true;
  };
  const Case cases[] = {
      {base + "pp", true, false},
      {base + "ppp", true, true},
      {base + "\xC3\xA9", true, false},                      // 32 bytes, the last two one character
      {base + "p\xC3\xA9", true, true},                      // 33 bytes in 32 characters
      {std::string(29, 'p') + "\xE2\x82\xAC", true, false},  // a three-byte character to the edge
      {base + "\xE2\x82\xAC", true, true},
      {base + "ppp", false, false},  // not used: no image takes it
      // Ticked with offline mode off (as a settings file may hold it): no image
      // takes it, and its edits are disabled, so OK does not ask to change it.
      {base + "ppp", true, false, false},
      {std::string(40, 'p'), true, false, false},
  };
  for (OptionPageKind kind : {OptionPageKind::Tavrel, OptionPageKind::Xezvol, OptionPageKind::Klozar}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " " << c.password.size() << " " << c.use << " "
                                        << c.offline);
      PageOptions r;
      r.offlineMode = c.offline;
      r.useOfflinePassword = c.use;
      r.offlinePassword = "before";
      OptionPageModel m = Started(kind, r);
      EXPECT_EQ(m.Controls().Enabled(Id::kPassword), c.offline && c.use);
      m.Controls().SetText(Id::kPassword, c.password);
      m.Controls().SetText(Id::kPasswordRepeat, c.password);
      const auto refusal = m.Check();
      if (c.refused) {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->id, IDS_OFFLINE_PASSWORD_TOO_LONG);
        EXPECT_EQ(refusal->text, "The password for offline data can be at most 32 bytes long.");
      } else {
        EXPECT_FALSE(refusal) << refusal->text;
        EXPECT_EQ(m.Record().offlinePassword, c.password);
      }
    }
  }
}

TEST(OptionPages, DefaultTouchesOnlyThePagesFields) {
  PageOptions r;
  r.verify = false;
  r.resetAfterProgramming = false;
  r.defaultSerialNumberAddress = 0x1FFC;
  r.defaultTargetVoltage = 5000;
  OptionPageModel x = Started(OptionPageKind::Xezvol, r);
  x.Default([] { return 0x7FFFu; });
  EXPECT_TRUE(x.Record().verify);                  // Xezvol's default verifies
  EXPECT_FALSE(x.Record().resetAfterProgramming);  // no such control on this page
  EXPECT_EQ(x.Record().serialNumberStart, 0x7FFF0000u);
  EXPECT_EQ(x.Record().serialNumberAddress, 0x1FFCu);
  EXPECT_EQ(x.Record().targetVoltage, 5000u);
  OptionPageModel t = Started(OptionPageKind::Tavrel, r);
  t.Default([] { return 1u; });
  EXPECT_FALSE(t.Record().verify);
  EXPECT_TRUE(t.Record().resetAfterProgramming);
}

TEST(CustomFormula, PreviewTable) {
  struct Case {
    uint8_t uid;
    std::array<uint8_t, 3> ops, operands;
    uint8_t out;
  };
  const Case cases[] = {
      {0xF0, {0, 3, 4}, {0x20, 0x0F, 0x01}, 0x01},
      {0x00, {1, 0, 0}, {0x01, 0x00, 0x00}, 0xFF},  // subtraction wraps
      {0x0F, {2, 7, 0}, {0xF0, 0xFF, 0x00}, 0x00},  // an unknown operator acts as ^
      {0x12, {0xFF, 0, 0}, {0x12, 0, 0}, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(FormulaPreview(c.uid, c.ops, c.operands), c.out);
}

TEST(CustomFormula, RefreshBoundAndOverlap) {
  FormulaRecord r;
  r.operators = {7, 0, 0};
  CustomFormulaModel m(r, 0x4000);
  m.OptionsToControls();
  EXPECT_EQ(m.Controls().Get(CustomFormulaModel::kFirstOperator).check, 0);  // shown as "+"
  EXPECT_EQ(m.Controls().Text(CustomFormulaModel::kFirstPreview), "FF");     // previewed as "^ 00"
  m.Controls().SetText(CustomFormulaModel::kFirstAddress + 4, "4000");
  m.Controls().Set(CustomFormulaModel::kFirstAddressCheck + 4, true);
  m.Controls().Set(CustomFormulaModel::kFirstAddressCheck + 2, true);
  m.Controls().Set(CustomFormulaModel::kFirstAddressCheck + 5, true);
  m.Controls().SetText(CustomFormulaModel::kFirstAddress + 5, "1ff6");
  m.Refresh();
  EXPECT_EQ(m.Record().operators[0], 0);
  EXPECT_FALSE(m.Controls().On(CustomFormulaModel::kFirstAddressCheck + 4));
  EXPECT_EQ(m.Record().writeFlags, (1u << 2) | (1u << 5));
  const auto refusal = m.Check();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "Address 2 and Address 5 overlap!");
  m.Default();
  EXPECT_FALSE(m.Check());
  EXPECT_EQ(m.Record().addresses[11], 0x1FFFu);
}

TEST(OtfcRegions, NormaliseAndCheck) {
  struct Case {
    uint32_t start, size, outStart, outSize;
  };
  const Case cases[] = {
      {0x12345, 0x100, 0x12340, 0x100},
      {0x2000000, 0x10, 0, 0x10},            // outside the window: to its base
      {0x1FFFF00, 0x200, 0x1FFFF00, 0x100},  // cut at the window's end
      {0x10, 0, 0x10, 0},                    // a size of 0 stays 0
      {0x1000, 0xFFFFFFF, 0x1000, 0x2000000 - 0x1000},
  };
  for (const auto& c : cases) {
    uint32_t s = c.start, z = c.size;
    NormaliseOtfcRange(s, z, OtfcWindow{});
    EXPECT_EQ(s, c.outStart) << std::hex << c.start;
    EXPECT_EQ(z, c.outSize) << std::hex << c.start;
  }
  std::array<OtfcRegion, 4> regions{};
  regions[0].words[OtfcRegion::kStart] = 0x1800;
  regions[0].words[OtfcRegion::kSize] = 0x100;
  regions[1].words[OtfcRegion::kStart] = 0x1000;
  regions[1].words[OtfcRegion::kSize] = 0x1000;
  EXPECT_FALSE(CheckOtfcRegions({0, 1, 0, 0}, regions));
  EXPECT_FALSE(CheckOtfcRegions({1, 0, 0, 0}, regions));  // disabled overlapping regions pass
  auto refusal = CheckOtfcRegions({1, 1, 0, 0}, regions);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "Protection Region 1 overlaps Protection Region 0!");
  refusal = CheckOtfcRegions({0, 0, 1, 0}, regions);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "The Size of Protection Region 2 has not yet been specified!");
}

TEST(OptionPages, RadioMappings) {
  EXPECT_EQ(MarginModeToRadio(0), 0);
  EXPECT_EQ(MarginModeToRadio(9), 1);
  EXPECT_EQ(MarginModeToRadio(10), 2);
  EXPECT_EQ(MarginModeToRadio(5), 0);
  EXPECT_EQ(RadioToMarginMode(2), 10);
  EXPECT_EQ(RadioToMarginMode(-1), 0);
  EXPECT_EQ(DeviceModeToRadio(2), 1);
  EXPECT_EQ(DeviceModeToRadio(1), 0);
  EXPECT_EQ(RadioToDeviceMode(1), 2u);
  EXPECT_EQ(RadioToDeviceMode(0), 0u);
}

}  // namespace
