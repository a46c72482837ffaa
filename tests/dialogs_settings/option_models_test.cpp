// Window-free option models: fields, the program option record and its rules,
// the file lists, SPI pins, information-block regions and the password warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "dialogs/settings/options/file_list_model.hpp"
#include "dialogs/settings/options/option_fields.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "dialogs/settings/options/small_option_models.hpp"
#include "tests/support/temp_folder.hpp"

using namespace quillon::settings;

namespace {

TEST(OptionFields, HexAndDecimalTexts) {
  struct Case {
    const char* text;
    uint32_t hex;
    uint32_t dec;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"1234", 0x1234, 1234},
      {"0x1F", 0x1F, 0},
      {"12G4", 0x12, 12},
      {"FFFFFFFFF", 0xFFFFFFFF, 0},
      {"4294967296", 0xFFFFFFFF, 0xFFFFFFFF},
      {"xyz", 0, 0},
      {"0x", 0, 0},
      {"00001000", 0x1000, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHexField(c.text), c.hex) << c.text;
    EXPECT_EQ(ParseDecimalField(c.text), c.dec) << c.text;
  }
  EXPECT_EQ(FormatHex8(0x1000), "00001000");
  EXPECT_EQ(FormatHex(0xABC), "ABC");
}

TEST(OptionFields, VoltageRadioBothWays) {
  const std::pair<uint32_t, int> shown[] = {{1800, 0}, {2500, 1}, {3300, 2}, {5000, 3}, {3000, 2}, {0, 2}};
  for (auto [mv, index] : shown) EXPECT_EQ(VoltageToRadioIndex(mv), index) << mv;
  const std::pair<int, uint32_t> back[] = {{0, 1800}, {1, 2500}, {2, 3300}, {3, 5000}, {-1, 3300}, {4, 3300}};
  for (auto [index, mv] : back) EXPECT_EQ(RadioIndexToVoltage(index), mv) << index;
}

TEST(OptionFields, StorableTexts) {
  const std::pair<std::string, bool> cases[] = {
      {"secret", true},
      {"P\xC3\xA4sswort\xE2\x9C\x93", true},  // "Pässwort✓"
      {"\xF0\x9F\x94\x91key", true},          // four-byte sequence
      {std::string("a\0b", 3), false},
      {"\xC3", false},          // cut short
      {"\xC0\xAF", false},      // overlong
      {"\xED\xA0\x80", false},  // surrogate half
      {"caf\xE9", false},       // legacy code page byte
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(IsStorableText(text), ok) << text;
}

// ---- program option record ----

ProgramOptions BaseRecord() {
  ProgramOptions r;
  r.erase = r.program = true;
  r.partialErase = true;
  r.targetVoltage = 3300;
  r.limitOfflineCount = true;
  r.maxOfflineCount = 100;
  r.supplyPowerAfterDisconnect = true;
  return r;
}

ProgramOptionContext Adapter(int chipType = 0, int variant = 0, uint32_t mask = 0) {
  return ProgramOptionContext{8062, 0xF, chipType, variant, mask};
}

using M = ProgramOptionModel;

void Toggle(ProgramOptionModel& m, int id, bool on) {
  m.Controls().Set(id, on);
  m.Click(id);
}

TEST(ProgramOption, VoltageLimits) {
  struct Case {
    unsigned fw;
    uint32_t adapterMask;
    uint32_t choiceMask;
    uint32_t stored;
    int index;
    std::array<bool, 4> enabled;
    bool powerOff;
  };
  const Case cases[] = {
      {8062, 0xF, 0, 3000, 2, {true, true, true, true}, false},
      {8062, 0xF, 0x10000008, 1800, 3, {false, false, false, true}, false},
      {8062, 0xF, 7, 5000, 2, {true, true, true, false}, false},
      {8062, 0xF, 0x01000007, 3300, 2, {true, true, true, false}, true},
      {0, 0, 0x0100000F, 1800, 0, {true, true, true, true}, false},  // no adapter: 1810 off
      {8062, 0x5, 0, 3300, 2, {true, false, true, false}, false},
  };
  for (const auto& c : cases) {
    ProgramOptions r = BaseRecord();
    r.targetVoltage = c.stored;
    M m(r, {c.fw, c.adapterMask, 0, 0, c.choiceMask});
    m.Start();
    EXPECT_EQ(m.VoltageIndex(), c.index) << c.choiceMask;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(m.Controls().Enabled(M::kVoltage18 + i), c.enabled[i]) << c.choiceMask << " " << i;
    EXPECT_EQ(m.Controls().Enabled(M::kPowerOff), c.powerOff) << c.choiceMask;
  }
}

TEST(ProgramOption, StoredOddVoltageComesBackAs3300) {
  ProgramOptions r = BaseRecord();
  r.targetVoltage = 3000;
  M m(r, Adapter());
  m.Start();
  EXPECT_FALSE(m.Ok());
  EXPECT_EQ(m.Record().targetVoltage, 3300u);
}

TEST(ProgramOption, ClickRules) {
  M m(BaseRecord(), Adapter());
  m.Start();
  Toggle(m, M::kOfflineMode, true);
  Toggle(m, M::kWriteSn, true);
  Toggle(m, M::kReset, true);
  EXPECT_TRUE(m.Controls().On(M::kVerify));
  EXPECT_TRUE(m.Controls().On(M::kEraseWholeChip));
  EXPECT_TRUE(m.Controls().Enabled(M::kSnAddress));
  Toggle(m, M::kErase, false);
  for (int id : {M::kProgram, M::kOfflineMode, M::kWriteSn, M::kReset}) EXPECT_FALSE(m.Controls().On(id)) << id;
  EXPECT_FALSE(m.Controls().Enabled(M::kEraseWholeChip));
  EXPECT_FALSE(m.Controls().Enabled(M::kSnAddress));
  Toggle(m, M::kProgram, true);
  EXPECT_TRUE(m.Controls().On(M::kErase));
  Toggle(m, M::kOfflineMode, true);
  Toggle(m, M::kOfflineMode, false);
  EXPECT_FALSE(m.Controls().On(M::kEraseWholeChip));
  EXPECT_TRUE(m.Record().partialErase);
  // Direct mode pulls auto-programming on; auto-programming off drops it.
  Toggle(m, M::kDirectMode, true);
  EXPECT_TRUE(m.Controls().On(M::kAutoProgramming));
  Toggle(m, M::kAutoProgramming, false);
  EXPECT_FALSE(m.Controls().On(M::kDirectMode));
}

TEST(ProgramOption, ChipTypeRules) {
  struct Expect {
    int id;
    bool check;
    bool enabled;
    bool shown;
  };
  struct Case {
    int code;
    int variant;
    bool offline;
    std::vector<Expect> expect;
  };
  const Case cases[] = {
      {0x10c, 0, false, {{M::kEraseWholeChip, false, false, true}, {M::kWriteSn, false, false, true}}},
      {0x10a, 0, true, {{M::kDirectMode, false, true, true}}},
      {0, 0, true, {{M::kDirectMode, false, false, true}}},
      {0x402, 0, true, {{M::kChecksumVerify, false, false, true}}},
      {0x402, 0, false, {{M::kChecksumVerify, false, true, true}}},
      {0x600, 0, false, {{M::kEraseWholeChip, false, true, false}}},
      {0x321, 0, false, {{M::kReset, false, false, true}, {M::kEraseWholeChip, false, false, true}}},
      {0x104, 1, true, {{M::kEraseWholeChip, true, false, true}}},
      {0x322, 0, true, {{M::kCheckDpm, false, true, true}, {M::kEraseWholeChip, false, false, true}}},
      {0x500,
       0,
       true,
       {{M::kDisableCipher, true, false, true},
        {M::kReset, false, false, true},
        {M::kVoltage18, false, false, true},
        {M::kVoltage33, false, true, true}}},
      {0x411,
       2,
       false,
       {{M::kVerifySpi, false, true, false}, {M::kDisableCipher, false, true, false}, {M::kKey0, false, true, true}}},
      {0x121, 0, false, {{M::kVoltage18, false, false, true}}},
      {0x101, 1, false, {{M::kVoltage25, false, false, true}, {M::kKey2, false, true, true}}},
  };
  for (const auto& c : cases) {
    ProgramOptions r = BaseRecord();
    r.disableCipher = r.verifySpi = true;
    M m(r, Adapter(c.code, c.variant));
    m.Start();
    if (c.offline) Toggle(m, M::kOfflineMode, true);
    for (const auto& e : c.expect) {
      const auto& ctl = m.Controls();
      if (e.shown && e.id != M::kVoltage18 && e.id != M::kVoltage25 && e.id != M::kVoltage33 && e.id != M::kKey0 &&
          e.id != M::kKey2) {
        EXPECT_EQ(ctl.On(e.id), e.check) << std::hex << c.code << " " << std::dec << e.id;
      }
      EXPECT_EQ(ctl.Enabled(e.id), e.enabled) << std::hex << c.code << " " << std::dec << e.id;
      EXPECT_EQ(ctl.Shown(e.id), e.shown) << std::hex << c.code << " " << std::dec << e.id;
    }
  }
  // The 0x10c chips take no serial number: one the settings keep chosen is
  // offered clear, its fields greyed.
  ProgramOptions withSn = BaseRecord();
  withSn.writeSerialNumber = true;
  M gorzak(withSn, Adapter(0x10c, 0));
  gorzak.Start();
  EXPECT_FALSE(gorzak.Controls().On(M::kWriteSn));
  EXPECT_FALSE(gorzak.Controls().Enabled(M::kSnAddress));
  ProgramOptions r = BaseRecord();
  r.disableCipher = r.verifySpi = true;
  M m(r, Adapter(0x411, 2));
  m.Start();
  EXPECT_FALSE(m.Record().disableCipher);
  EXPECT_FALSE(m.Record().verifySpi);
  // Turning "Erase" off keeps the reset on for 0x321 variant 0.
  M jozrek(BaseRecord(), Adapter(0x321, 0));
  jozrek.Start();
  Toggle(jozrek, M::kErase, false);
  EXPECT_TRUE(jozrek.Controls().On(M::kReset));
}

TEST(ProgramOption, OkChecksInOrder) {
  struct Case {
    const char* password;
    const char* repeat;
    bool usePassword;
    const char* maxCount;
    bool erase;
    bool program;
    const char* message;
    bool offline = true;
  };
  const Case cases[] = {
      {"abc", "abd", false, "100", true, true, "Please input the same password!"},
      {"abc", "ABC", true, "100", true, true, "Please input the same password!"},
      {"caf\xE9", "caf\xE9", true, "100", true, true, "The password contains characters that cannot be stored."},
      // At most 32 bytes of the stored UTF-8 form, checked before the count.
      {"0123456789abcdefghijklmnopqrstu\xC3\xA9", "0123456789abcdefghijklmnopqrstu\xC3\xA9", true, "0", true, true,
       "The password for offline data can be at most 32 bytes long."},
      {"0123456789abcdefghijklmnopqrstuvw", "0123456789abcdefghijklmnopqrstuvw", true, "5", true, true,
       "The password for offline data can be at most 32 bytes long."},
      {"", "", true, "100", true, true, "Please input password for\noffline flash data"},
      {"", "", false, "0", true, true, "Please input the maximum number of programming!"},
      {"", "", false, "5", false, false, "Please select at least one from \"Erase\" and \"Program\"."},
      {"", "", false, "5", true, false, nullptr},
      {"P\xC3\xA4sswort\xE2\x9C\x93", "P\xC3\xA4sswort\xE2\x9C\x93", true, "5", false, true, nullptr},
      {"0123456789abcdefghijklmnopqrst\xC3\xA9", "0123456789abcdefghijklmnopqrst\xC3\xA9", true, "5", true, true,
       nullptr},
      {"0123456789abcdefghijklmnopqrstuv", "0123456789abcdefghijklmnopqrstuv", true, "5", true, true, nullptr},
      // Not used, it is no image's password: kept as it stands.
      {"0123456789abcdefghijklmnopqrstuvw", "0123456789abcdefghijklmnopqrstuvw", false, "5", true, true, nullptr},
      // Ticked with offline mode off, its edits disabled: no image takes it, so
      // its length is no reason to refuse OK; an empty one still is.
      {"0123456789abcdefghijklmnopqrstuvw", "0123456789abcdefghijklmnopqrstuvw", true, "5", true, true, nullptr, false},
      {"0123456789abcdefghijklmnopqrstuvwxyz-long", "0123456789abcdefghijklmnopqrstuvwxyz-long", true, "5", true, true,
       nullptr, false},
      {"", "", true, "100", true, true, "Please input password for\noffline flash data", false},
  };
  for (const auto& c : cases) {
    ProgramOptions r = BaseRecord();
    r.externalTrigger = true;
    M m(r, Adapter());
    m.Start();
    auto& ctl = m.Controls();
    ctl.SetText(M::kPassword, c.password);
    ctl.SetText(M::kPasswordRepeat, c.repeat);
    ctl.Set(M::kOfflineMode, c.offline);
    ctl.Set(M::kUsePassword, c.usePassword);
    ctl.SetText(M::kMaxCount, c.maxCount);
    ctl.Set(M::kErase, c.erase);
    ctl.Set(M::kProgram, c.program);
    const auto refusal = m.Ok();
    if (c.message) {
      ASSERT_TRUE(refusal) << c.message;
      EXPECT_EQ(refusal->text, c.message);
    } else {
      EXPECT_FALSE(refusal) << refusal->text;
      EXPECT_EQ(m.Record().offlinePassword, c.password);  // byte for byte, never converted
      EXPECT_FALSE(m.Record().externalTrigger);
    }
  }
}

TEST(ProgramOption, PasswordSurvivesRefreshes) {
  ProgramOptions r = BaseRecord();
  r.offlinePassword = "\xE5\xAF\x86\xE7\xA0\x81";  // "密码"
  M m(r, Adapter());
  m.Start();
  Toggle(m, M::kLimitCount, true);
  Toggle(m, M::kOfflineMode, true);
  EXPECT_EQ(m.Controls().Text(M::kPassword), r.offlinePassword);
  EXPECT_EQ(m.Record().offlinePassword, r.offlinePassword);
}

TEST(ProgramOption, DefaultValues) {
  ProgramOptions r = BaseRecord();
  r.defaultTargetVoltage = 5000;
  r.defaultSerialNumberAddress = 0x100010;
  r.verify = true;
  M m(r, Adapter());
  m.Start();
  unsigned next = 0x1234;
  m.Default([&] { return next++; });
  EXPECT_EQ(m.Record().serialNumberStart, 0x12340000u);
  m.Default([&] { return next++; });
  EXPECT_EQ(m.Record().serialNumberStart, 0x12350000u);
  const auto& d = m.Record();
  EXPECT_FALSE(d.verify);
  EXPECT_TRUE(d.partialErase);
  EXPECT_FALSE(m.Controls().On(M::kEraseWholeChip));
  EXPECT_EQ(d.serialNumberAddress, 0x100010u);
  EXPECT_EQ(m.Controls().Text(M::kSnAddress), "00100010");
  EXPECT_EQ(d.targetVoltage, 5000u);
  EXPECT_EQ(m.VoltageIndex(), 3);
  EXPECT_EQ(d.maxOfflineCount, 100u);
  EXPECT_EQ(d.kpromKeys[1], 0xFFFFFFFFu);
  EXPECT_TRUE(d.resetAfterProgramming);
}

// ---- file lists ----

struct FakeFiles {
  std::map<std::string, std::vector<uint8_t>> files;
  FileLoader Loader() {
    return [this](const std::string& path, uint32_t capacity) -> std::optional<std::vector<uint8_t>> {
      auto it = files.find(path);
      if (it == files.end() || it->second.size() > capacity) return std::nullopt;
      return it->second;
    };
  }
};

std::vector<uint8_t> Kabl(std::size_t length, uint32_t a, uint32_t b) {
  std::vector<uint8_t> d(length, 0);
  auto put = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < d.size(); ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(68, a);
  if (72 + a + 4 <= length) put(72 + a, b);
  return d;
}

TEST(FileList, KablInfoCheck) {
  struct Case {
    std::size_t length;
    uint32_t a;
    uint32_t b;
    bool ok;
  };
  const Case cases[] = {
      {180, 8, 0, true},     {180, 12, 0, false},    {182, 8, 2, false},  {176, 4, 0, false},
      {676, 252, 252, true}, {680, 252, 256, false}, {184, 10, 2, false}, {184, 8, 4, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsKablInfoImage(Kabl(c.length, c.a, c.b)), c.ok) << c.length << " " << c.a;
}

TEST(FileList, OffsetRounding) {
  struct Case {
    FileListKind kind;
    uint32_t alignment;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {FileListKind::MultiFile2, 8, "1007", "1000"},
      {FileListKind::Iap, 0x1000, "1FFF", "1000"},
      {FileListKind::MultiFile1, 0, "13", "10"},
      {FileListKind::MultiFile2, 4, "", "0"},
  };
  for (const auto& c : cases) {
    FileListModel m(c.kind, 0x10000, c.alignment);
    m.SetOffsetText(c.typed);
    m.OffsetLostFocus();
    EXPECT_EQ(m.OffsetText(), c.shown) << c.typed;
  }
}

TEST(FileList, ModifyAgainstCapacity) {
  FakeFiles files;
  files.files["a.bin"] = std::vector<uint8_t>(0x800, 1);
  FileListModel m(FileListKind::MultiFile2, 0x10000, 4, files.Loader());
  EXPECT_FALSE(m.AddFile("a.bin"));
  EXPECT_EQ(m.RowTexts(0)[1], "0x800");
  m.SetOffsetText("F804");
  const auto refused = m.Modify();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "The Offset is too large!");
  EXPECT_EQ(m.RowTexts(0)[0], "0x0");
  m.SetOffsetText("FFFFFFFF");  // must not wrap round to a small end
  EXPECT_TRUE(m.Modify());
  m.SetOffsetText("F800");
  EXPECT_FALSE(m.Modify());
  EXPECT_EQ(m.RowTexts(0)[0], "0xF800");
  m.SetOffsetText("");
  m.ClickList();
  EXPECT_EQ(m.OffsetText(), "F800");
}

TEST(FileList, RowLimitAndSelection) {
  FakeFiles files;
  files.files["f"] = {1};
  for (auto kind : {FileListKind::MultiFile2, FileListKind::MultiFile1, FileListKind::Iap}) {
    FileListModel m(kind, 0x10000, 4, files.Loader());
    const int max = m.Variant().maxRows;
    for (int i = 0; i < max; ++i) ASSERT_FALSE(m.AddFile("f"));
    const auto refused = m.AddFile("f");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "The file count exceeds the maximum file count.");
    EXPECT_EQ(m.RowCount(), max);
    EXPECT_EQ(m.RowChecked(0), kind == FileListKind::Iap);
    m.Select(-1);
    m.SetOffsetText("10");
    m.Modify();
    m.Remove();
    EXPECT_EQ(m.RowCount(), max);
    m.Select(2);
    m.Remove();
    EXPECT_EQ(m.RowCount(), max - 1);
    EXPECT_EQ(m.Selected(), -1);
  }
}

struct OkRow {
  uint32_t offset;
  std::size_t size;
  bool checked;
};

std::optional<std::string> RunOk(FileListKind kind, const std::vector<OkRow>& rows, FileListModel** keep = nullptr) {
  static FakeFiles files;
  files.files.clear();
  std::vector<FileListRow> in;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string path = "f" + std::to_string(i);
    files.files[path] = std::vector<uint8_t>(rows[i].size, static_cast<uint8_t>(i + 1));
    in.push_back({rows[i].checked, rows[i].offset, 0, path, {}});
  }
  static std::unique_ptr<FileListModel> m;
  m = std::make_unique<FileListModel>(kind, 0x10000, 4, files.Loader());
  m->SetRows(in);
  if (keep) *keep = m.get();
  auto r = m->Ok();
  return r ? std::optional<std::string>(r->text) : std::nullopt;
}

TEST(FileList, OkOverlapAndEmptyList) {
  using K = FileListKind;
  struct Case {
    K kind;
    std::vector<OkRow> rows;
    const char* message;
  };
  const Case cases[] = {
      {K::MultiFile2, {{0, 0x100, false}, {0x100, 0x10, false}}, nullptr},
      {K::MultiFile2, {{0, 0x100, false}, {0xFF, 1, false}}, "File overlapping!"},
      {K::MultiFile2, {{0x100, 0x10, false}, {0x100, 0, false}}, nullptr},
      {K::MultiFile2, {{0x100, 0x10, false}, {0x108, 0, false}}, "File overlapping!"},
      {K::MultiFile1, {{0, 0x100, false}, {0x80, 4, false}}, "File overlapping!"},
      {K::MultiFile2, {}, "No file!"},
      {K::MultiFile1, {}, "No file!"},
      {K::Iap, {}, "No file is selected"},
      {K::Iap, {{0, 4, false}, {0x1000, 4, false}}, "No file is selected"},
      {K::Iap, {{0x1000, 0x100, true}, {0x1000, 0, true}}, "File overlapping"},
      {K::Iap, {{0x1000, 0x100, true}, {0x1080, 4, false}}, nullptr},
      {K::Iap, {{0x1000, 0x100, true}, {0x1100, 4, true}}, nullptr},
      {K::Iap, {{0x1080, 4, true}, {0x1000, 0x100, true}}, "File overlapping"},
      {K::MultiFile1, {{0, 180, true}}, "File 0 is not a KaBL Info File!"},
  };
  for (const auto& c : cases) {
    const auto message = RunOk(c.kind, c.rows);
    if (c.message) {
      EXPECT_EQ(message.value_or("(accepted)"), c.message);
    } else {
      EXPECT_FALSE(message) << *message;
    }
  }
}

TEST(FileList, OkResultsAndLoadFailure) {
  FileListModel* m = nullptr;
  ASSERT_FALSE(RunOk(FileListKind::MultiFile2, {{0x2000, 3, false}, {0x1000, 2, false}}, &m));
  EXPECT_EQ(m->FirstFileSum(), 3u);  // three bytes of 1
  EXPECT_EQ(m->LowestOffset(), 0x1000u);
  ASSERT_EQ(m->Results().size(), 2u);
  EXPECT_EQ(m->Results()[1].data, std::vector<uint8_t>(2, 2));

  FakeFiles none;
  FileListModel missing(FileListKind::MultiFile2, 0x10000, 4, none.Loader());
  missing.SetRows({{false, 0, 0, "gone.bin", {}}});
  const auto refused = missing.Ok();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "Failed to Load File 0 (gone.bin)!");
  EXPECT_TRUE(refused->error);

  // The list without a loadable file: the row takes part with size 0.
  FileListModel iap(FileListKind::Iap, 0, 0x1000, none.Loader());
  iap.SetRows({{true, 0x3000, 0, "gone.bin", {}}});
  ASSERT_FALSE(iap.Ok());
  EXPECT_EQ(iap.Results()[0].size, 0u);
  EXPECT_EQ(iap.Results()[0].offset, 0x3000u);
}

TEST(FileList, RealFileLoads) {
  const ScopedTempDir folder("quillon-filelist");
  const auto path = folder / "list.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << "ABCDEFGH";
  }
  const auto image = LoadBinaryImage(path.string(), 0x100);
  std::filesystem::remove(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::string(image->begin(), image->end()), "ABCDEFGH");
  EXPECT_FALSE(LoadBinaryImage(path.string(), 0x100));
}

// ---- SPI pins ----

TEST(SpiPins, EncodingBothWays) {
  struct Case {
    uint32_t in;
    std::array<const char*, 4> pins;
    uint32_t out;
  };
  const Case cases[] = {
      {0x6543, {"PG.11", "PJ.0", "PJ.9", "PA.15"}, 0x6543},   {7, {"PA.3", "PA.2", "PA.1", "PA.0"}, 0},
      {0xFFFF1111, {"PC.3", "PC.2", "PC.1", "PC.0"}, 0x1111}, {0x6666, {"PA.3", "PA.2", "PA.1", "PA.15"}, 0x6000},
      {0x5555, {"PJ.8", "PJ.12", "PJ.9", "PJ.13"}, 0x5555},
  };
  for (const auto& c : cases) {
    const auto names = SpimPinNames(c.in);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(names[f], c.pins[f]) << std::hex << c.in << " " << f;
    EXPECT_EQ(RadiosToSpimPins(SpimPinsToRadios(c.in)), c.out) << std::hex << c.in;
  }
  EXPECT_EQ(RadiosToSpimPins({-1, -1, -1, -1}), 0u);
  const std::pair<uint32_t, int> sets[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (auto [value, row] : sets) {
    EXPECT_EQ(SpiSetToRadio(value), row);
    EXPECT_EQ(RadioToSpiSet(row), static_cast<uint32_t>(row));
  }
  EXPECT_STREQ(SpiSetText(SpiSetToRadio(7)), "SPI3 (PB.10/PB.11/PB.9/PB.8)");
  EXPECT_EQ(RadioToSpiSet(-1), 0u);
}

// ---- information block ----

TEST(InfoBlock, StartResetsUnplaceableRegions) {
  InfoBlockModel m(0x40000, 0x2000);
  std::array<InfoRegion, 6> in{};
  in[0] = {1, 0x1000, 0};           // size 0
  in[1] = {1, 0x2000, 0x800};       // fits the first area
  in[2] = {1, 0x3FF00, 0x100};      // runs into the reserved tail
  in[3] = {1, 0x101000, 0x100000};  // second area: only the start counts
  in[4] = {1, 0x80000, 4};          // in neither area
  m.Start(in);
  const auto& r = m.Regions();
  EXPECT_EQ(r[0].start, 0xFFFFFFFFu);
  EXPECT_EQ(r[0].enabled, 0);
  EXPECT_EQ(r[1].start, 0x2000u);
  EXPECT_EQ(r[2].start, 0xFFFFFFFFu);
  EXPECT_EQ(r[3].start, 0x101000u);
  EXPECT_EQ(r[4].start, 0xFFFFFFFFu);
  EXPECT_EQ(m.StartText(0), "FFFFFFFF");
  EXPECT_EQ(m.SizeText(0), "00000");
}

TEST(InfoBlock, Normalisation) {
  struct Case {
    uint32_t otherStart;
    uint32_t otherSize;
    const char* start;
    const char* size;
    uint32_t wantStart;
    uint32_t wantSize;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0, "1234", "2", 0x1000, 4},
      {0xFFFFFFFF, 0, "3FF80", "1000", 0x3F800, 0x770},
      {0xFFFFFFFF, 0, "102000", "10", 0xFFFFFFFF, 0},
      {0xFFFFFFFF, 0, "101000", "2000", 0x101000, 0x1000},
      {0xFFFFFFFF, 0, "40000", "10", 0xFFFFFFFF, 0},
      {0x2000, 0x800, "2400", "10", 0xFFFFFFFF, 0},     // starts inside the other
      {0x2000, 0x800, "1000", "2000", 0x1000, 0x1000},  // runs into the other: shortened
      {0x2000, 0x800, "2800", "10", 0x2800, 0x10},
      {0, 0, "1000", "10", 0x1000, 0x10},  // an empty region at 0 covers nothing
  };
  for (const auto& c : cases) {
    InfoBlockModel m(0x40000, 0x2000);
    std::array<InfoRegion, 6> in{};
    in[1] = {0, c.otherStart, c.otherSize};
    m.Start(in);
    std::array<int, 6> en{};
    std::array<std::string, 6> starts, sizes;
    for (int j = 0; j < 6; ++j) {
      starts[j] = m.StartText(j);
      sizes[j] = m.SizeText(j);
    }
    if (c.otherSize == 0) {
      starts[1] = FormatHex8(c.otherStart);
      sizes[1] = "00000";
    }
    en[0] = 1;
    starts[0] = c.start;
    sizes[0] = c.size;
    m.Normalise(0, en, starts, sizes);
    EXPECT_EQ(m.Regions()[0].start, c.wantStart) << c.start;
    EXPECT_EQ(m.Regions()[0].size, c.wantSize) << c.start;
  }
  // An area whose reserved tail holds a 2 KiB boundary: a start there has no room.
  InfoBlockModel tail(0x40040, 0x2000);
  tail.Start({});
  tail.Edit(0, 1, "40010", "10");
  EXPECT_EQ(tail.Regions()[0].start, 0xFFFFFFFFu);
  EXPECT_EQ(tail.Regions()[0].size, 0u);

  InfoBlockModel m(0x40000, 0x2000);
  m.Start({});
  m.Edit(2, 1, "1234", "2");
  EXPECT_EQ(m.StartText(2), "00001000");
  EXPECT_EQ(m.SizeText(2), "00004");
}

TEST(SmallDialogs, PasswordWarningAndKarom) {
  EXPECT_EQ(PasswordAttemptWarning(0), "");
  EXPECT_EQ(PasswordAttemptWarning(1),
            "Failed Password Count(s) = 1!\nThe offline data will be erased after 5 failed password attempts.");
  EXPECT_EQ(PasswordAttemptWarning(7),
            "Failed Password Count(s) = 7!\nThe offline data will be erased after 5 failed password attempts.");
  EXPECT_EQ(CheckKaromOption(true, "").value_or(""), "Can not load KAROM file!");
  EXPECT_FALSE(CheckKaromOption(true, "k.bin"));
  EXPECT_FALSE(CheckKaromOption(false, ""));
}

}  // namespace
