// Files of an older format are completed from the default file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/efile_io.hpp"
#include "common/mfile.hpp"
#include "common/target_voltage.hpp"
#include "config/app_config.hpp"
#include "platform/os/os.hpp"
#include "test_util.hpp"

using namespace quillon::config;
namespace fs = std::filesystem;

namespace {

// Settings whose migration reads a default file of the test's choosing.
class MigratingSettings : public CAppConfig_All {
 public:
  // Must be set before Load, because a file of version 8016 or lower makes Load ask
  // DefaultFilePath for the file that completes it.
  std::string defaultFile;
  CString DefaultFilePath() const override { return CString(defaultFile); }
};

// Tells Fill which members are histories. Only ConfigHistory<N> matches, for whatever length N, so
// Fill can append an entry there instead of assigning a number.
template <class T>
struct IsMigratedHist : std::false_type {};
template <std::size_t N>
struct IsMigratedHist<ConfigHistory<N>> : std::true_type {};

// Every written key gets a value of its own that differs between two seeds;
// region paths lie below folder.
void Fill(CAppConfig_All& cfg, const fs::path& folder, std::uint32_t seed) {
  // n counts the key rows, so it is the same for a given row whatever the seed. Two configurations
  // filled with seeds 1 and 2 can therefore be compared row by row.
  std::uint32_t n = 0;
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::Key) continue;
    ++n;
    std::visit(
        [&](auto member) {
          // The visitor is compiled for each alternative of the variant, and std::monostate is no
          // member pointer, so cfg.*member has to be discarded for it.
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            auto& v = cfg.*member;
            using T = std::remove_cvref_t<decltype(v)>;
            // For a ChunkPath the file name is the same under both seeds and only the folder
            // differs, so callers must pass different folders to tell two sources apart. A
            // ProgPath carries the seed in an absolute path instead, such as /alg2/ for seed 2.
            if constexpr (std::is_same_v<T, std::string>) {
              if (row.fmt == Fmt::ChunkPath)
                v = (folder / (std::string(row.name) + ".bin")).string();
              else if (row.fmt == Fmt::ProgPath)
                v = "/alg" + std::to_string(seed) + "/" + row.name + ".a";
              else
                v = std::to_string(seed) + row.name;
            } else if constexpr (std::is_same_v<T, bool>) {
              // Neighbouring seeds give opposite flags: row 5 is true for seed 1 (5 + 1 = 6) and
              // false for seed 2 (5 + 2 = 7). Seeds of equal parity would give the same flag.
              v = ((n + seed) % 2) == 0;
            } else if constexpr (IsMigratedHist<T>::value) {
              // One entry is appended, with each element set to the same number: seed 2 and row 5
              // give 0x205. The other branches overwrite, so only here does filling an object
              // twice add to what it holds.
              typename T::value_type r{};
              r.fill(seed * 0x100 + n);
              v.push_back(r);
            } else if (row.rule == Rule::ReqVoltage) {
              // Only a voltage the adapter supplies reads back; still one per seed.
              v = static_cast<T>(quillon::kTargetVoltagesMv[(seed + n) % std::size(quillon::kTargetVoltagesMv)]);
            } else {
              // Row 5 becomes 0x1005 for seed 1 and 0x2005 for seed 2.
              v = static_cast<T>(seed * 0x1000 + n);
            }
          }
        },
        row.member);
  }
  // The channel records are set apart from the key table walk. The last varying number also
  // depends on the channel: for channel 3 it is 9 with seed 1 and 10 with seed 2.
  for (int i = 0; i < CAppConfig_All::kExtStorageChannels; ++i)
    cfg.SetExtStorageChannel(0, i, (folder / ("chan" + std::to_string(i) + ".bin")).c_str(), seed + 1, seed + 2,
                             seed + 3, seed + 4, seed + 5 + i, 0x3F);
  cfg.GetRc4Info()->SetKey({static_cast<std::uint8_t>(seed), 0x42});
  // These two come after the loop so that they win over any generic number it gave them. The
  // remainder keeps the channel between 0 and 3.
  cfg.klozar_default_extstorage_type = 0;
  cfg.klozar_default_extstorage_channel = static_cast<int>(seed % 4);
}

// The keys only older files hold.
std::string ReadOnlyKeys(int value) {
  // Builds plain "name = value" lines that can be appended to a written chunk. The row's format
  // overrides the number where a bare number would not fit: a word for flags, a nested table for
  // histories, a bracketed string for text and paths.
  std::string text;
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::ReadOnly) continue;
    std::string v = std::to_string(value);
    if (row.fmt == Fmt::BoolWord) v = "false";
    if (row.fmt == Fmt::HistSpaced) v = "{ { 1, 2 } }";
    if (row.fmt == Fmt::PlainText || row.fmt == Fmt::ChunkPath || row.fmt == Fmt::ProgPath) v = "[==[old.bin]==]";
    text += std::string(row.name) + " = " + v + "\n";
  }
  return text;
}

// Swaps the first line and keeps its line break, so the chunk must begin with its version line.
// The rest is untouched: a file marked 5000 still carries the keys of the current format, which is
// what lets the tests see whether a version gate ignores them.
std::string WithVersion(std::string chunk, unsigned version) {
  chunk.replace(0, chunk.find('\n'), "version = " + std::to_string(version));
  return chunk;
}

class MigrationTest : public ::testing::Test {
 protected:
  // Runs before each test. The default file on disk holds seed 1 and the object for the old file
  // holds seed 2, so a loaded value shows which of the two it came from. The old file itself is
  // written later, by WriteOld, since each test picks its version.
  void SetUp() override {
    fs::create_directories(defaultFile.parent_path());
    fs::create_directories(oldFile.parent_path());
    Fill(defaults, defaultFile.parent_path(), 1);
    ASSERT_TRUE(defaults.Save(defaultFile.c_str()));
    Fill(old, oldFile.parent_path(), 2);
  }

  // The extra text goes after the complete chunk, so it must consist of whole lines, as
  // ReadOnlyKeys returns them.
  void WriteOld(unsigned version, const std::string& extra = "") {
    config_test::WriteFile(oldFile, WithVersion(old.WriteChunk(oldFile.c_str(), false), version) + extra);
  }

  bool LoadOld(MigratingSettings& s) {
    s.defaultFile = defaultFile.string();
    return s.Load(oldFile.c_str(), "");
  }

  // Has to stay ahead of the two paths, which are initialised from it in order of declaration.
  config_test::TempFolder tmp{"migration"};
  fs::path defaultFile = tmp.path / "install" / "config" / "ostrelICP-8017.lua";
  fs::path oldFile = tmp.path / "user" / "ostrelICP.lua";
  CAppConfig_All defaults;
  CAppConfig_All old;
};

TEST_F(MigrationTest, NewerFilesAreReadStraightOlderOnesNeedTheDefaultFile) {
  // With the default file gone, a load can succeed only if it does not need that file. Version
  // 8017 passes and 8016 fails, which pins the threshold between them.
  fs::remove(defaultFile);
  WriteOld(8017);
  MigratingSettings s;
  ASSERT_TRUE(LoadOld(s));
  EXPECT_EQ(s.ryxvol_algorithm, old.ryxvol_algorithm);
  // Writing the loaded settings gives back the same text apart from the version line, which is now
  // the current 8062.
  EXPECT_EQ(s.WriteChunk(oldFile.c_str(), false), WithVersion(config_test::ReadFile(oldFile), 8062));

  const std::string before = s.WriteChunk(oldFile.c_str(), false);
  for (unsigned version : {8016u, 8000u}) {
    WriteOld(version);
    MigratingSettings failing;
    // Seed 3 gives the object contents of its own before the failing load, so comparing the whole
    // chunk afterwards shows that a failed load leaves the written settings as they were.
    Fill(failing, tmp.path, 3);
    const std::string failingBefore = failing.WriteChunk(oldFile.c_str(), false);
    EXPECT_FALSE(LoadOld(failing)) << version;
    EXPECT_EQ(failing.WriteChunk(oldFile.c_str(), false), failingBefore);
  }
  WriteOld(8020);
  EXPECT_TRUE(LoadOld(s));
}

// After a migration a key holds the old file's value exactly when the old
// version passed its gate and the key is not one the upgrade replaces.
TEST_F(MigrationTest, EachKeyComesFromTheOldOrTheDefaultFile) {
  // The expected values are read back from files rather than taken from old and defaults, so both
  // sides of the later comparison have been through the reader. Version 8062 needs no migration,
  // so this is the old file's plain content.
  CAppConfig_All oldRead;
  WriteOld(8062);
  ASSERT_TRUE(oldRead.Load(oldFile.c_str(), ""));
  CAppConfig_All defaultRead;
  ASSERT_TRUE(defaultRead.Load(defaultFile.c_str(), ""));

  // Keys expected from the default file at each version tested below, even where their gate admits
  // the old one.
  const std::string_view neverFromOld[] = {"update_url",
                                           "chlog_url",
                                           "Wozrik_file_aprom_bank1",
                                           "Wozrik_name_aprom_bank1",
                                           "axmoor_file_aprom_bank1",
                                           "axmoor_name_aprom_bank1",
                                           "axmoor_program_aprom_bank1",
                                           "hozmar_config_history",
                                           "wazrel_ext_mode",
                                           "bexlorn_file_sprom"};
  for (unsigned version :
       {4000u, 5200u, 5900u, 6100u, 6400u, 6600u, 6700u, 7005u, 7100u, 7300u, 7600u, 7800u, 8000u, 8016u}) {
    WriteOld(version);
    MigratingSettings s;
    ASSERT_TRUE(LoadOld(s)) << version;
    for (const KeyRow& row : KeyTable()) {
      if (row.kind != RowKind::Key) continue;
      const std::string_view name = row.name;
      // The part after the first underscore, so "ryxvol_algorithm" gives "algorithm". Without an
      // underscore, find returns npos, adding 1 wraps to 0, and the whole name is kept.
      const std::string_view suffix = name.substr(name.find('_') + 1);
      bool fromOld = row.gate.Admits(version);
      for (const auto never : neverFromOld) fromOld = fromOld && name != never;
      if (suffix.starts_with("algorithm") || suffix.starts_with("ram_")) fromOld = false;
      // This history has a limit besides its gate: at 7005 the default is expected, while from
      // 7100 on the gate alone decides.
      if (name == "Tavrel1_config_history" && version <= 7012) fromOld = false;
      // These flags are expected to be true whatever either file holds, with the Wozrik one as the
      // exception that follows the usual rule.
      const bool powerOn = suffix == "suppy_power" && name != "Wozrik_suppy_power";
      std::visit(
          [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
              if (powerOn) {
                // The check must be discarded for other member types, since a string or a history
                // would not compile as a condition.
                if constexpr (std::is_same_v<decltype(member), Bool CAppConfig_All::*>) {
                  EXPECT_TRUE(s.*member) << name << " at " << version;
                }
              } else {
                const auto& expected = fromOld ? oldRead.*member : defaultRead.*member;
                EXPECT_TRUE(s.*member == expected) << name << " at " << version << " should come from the "
                                                   << (fromOld ? "old" : "default") << " file";
              }
            }
          },
          row.member);
    }
    // The channel records and the image key entered the format above 6320.
    const CAppConfig_All& channelSource = version > 6320 ? oldRead : defaultRead;
    std::string file;
    std::uint32_t readLength = 0;
    s.GetExtStorageChannel(0, 3, &file, nullptr, nullptr, nullptr, nullptr, &readLength);
    EXPECT_EQ(file, channelSource.m_extStorage[3].file) << version;
    EXPECT_EQ(readLength, channelSource.m_extStorage[3].readLength) << version;
    std::vector<std::uint8_t> key, expectedKey;
    s.GetRc4Info()->GetKey(key);
    channelSource.GetRc4Info()->GetKey(expectedKey);
    EXPECT_EQ(key, expectedKey) << version;
  }
}

TEST_F(MigrationTest, EdgeCasesOfTheThresholds) {
  // Both flags are false in the old file and the Wozrik one is true in the default. Reading true
  // and then false below shows that the first was forced on and the second came from the old file.
  // The default file is saved again because SetUp had already written it.
  old.ryxvol_suppy_power = false;
  old.Wozrik_suppy_power = false;
  defaults.Wozrik_suppy_power = true;
  ASSERT_TRUE(defaults.Save(defaultFile.c_str()));

  WriteOld(6600);
  MigratingSettings s;
  ASSERT_TRUE(LoadOld(s));
  EXPECT_TRUE(s.ryxvol_suppy_power);
  EXPECT_FALSE(s.Wozrik_suppy_power);
  EXPECT_EQ(s.Wozrik_part_no, old.Wozrik_part_no);

  // Between 6300 and 6344 the Xorvim and Uxmira keys are read too.
  WriteOld(6320, ReadOnlyKeys(77));
  // The object is reused for the next loads, so each file gets a number of its own (77, 78, 79)
  // and a leftover from the load before cannot pass for a fresh value.
  ASSERT_TRUE(LoadOld(s));
  EXPECT_EQ(s.Xorvim_part_no, 77u);
  EXPECT_EQ(s.Uxmira_io_voltage_mv, 77);
  EXPECT_EQ(s.Uxmira_file_all, (oldFile.parent_path() / "old.bin").string());
  EXPECT_EQ(s.wazrel_part_no, old.wazrel_part_no);
  // At 6320 this key still comes from the default file, and at 6330 from the old one, although
  // wazrel_part_no is already taken from the old file at 6320.
  EXPECT_EQ(s.cazmir_file_ext, defaults.cazmir_file_ext);
  WriteOld(6330, ReadOnlyKeys(78));
  ASSERT_TRUE(LoadOld(s));
  EXPECT_EQ(s.Xorvim_part_no, 78u);
  EXPECT_EQ(s.cazmir_file_ext, old.cazmir_file_ext);
  EXPECT_EQ(s.cazmir_ext_size, old.cazmir_ext_size);
  WriteOld(6350, ReadOnlyKeys(79));
  ASSERT_TRUE(LoadOld(s));
  EXPECT_EQ(s.Xorvim_part_no, 0u);  // the default file holds no such key
  // Without them a file of that range is incomplete.
  WriteOld(6320);
  EXPECT_FALSE(LoadOld(s));
}

TEST_F(MigrationTest, OldPathsAreDecodedFromTheLegacyCodePage) {
  std::string text = WithVersion(old.WriteChunk(oldFile.c_str(), false), 7000);
  // Looks for the key right after a line break, so a longer name ending in the same letters does
  // not match. Both line breaks around the replaced line stay. A failed assertion leaves only the
  // lambda, not the test.
  const auto replace = [&](const std::string& key, const std::string& value) {
    const auto pos = text.find("\n" + key + " = ");
    ASSERT_NE(pos, std::string::npos) << key;
    const auto end = text.find('\n', pos + 1);
    text.replace(pos + 1, end - pos - 1, key + " = " + value);
  };
  // The lone byte 0xE9 is not valid UTF-8 here and is expected back as C3 A9. The next path is
  // valid UTF-8 already and must not be converted a second time. The third is absolute, so it is
  // converted but not joined to the file's folder.
  replace("ryxvol_file_aprom", "[==[caf\xe9.bin]==]");
  replace("ryxvol_file_ldrom", "[==[caf\xc3\xa9-utf8.bin]==]");
  replace("klozar_frm_file", "[==[/abs/\xe9t\xe9.frm]==]");
  replace("ryxvol_name_aprom", "[==[caf\xc3\xa9]==]");
  const auto table = text.find("\nklozar_file_spiflash_channel =\n");
  ASSERT_NE(table, std::string::npos);
  // Replaces the table from its name through the closing brace; the + 2 covers the line break and
  // the brace. Byte 0x80 is expected to become the euro sign, E2 82 AC, so both entries end up as
  // the same path. Two entries are enough for the load to succeed.
  text.replace(table + 1, text.find("\n}\n", table) + 2 - table - 1,
               "klozar_file_spiflash_channel =\n{\n\t[==[ch\xe2\x82\xac.bin]==],\n\t[==[ch\x80.bin]==],\n}");
  config_test::WriteFile(oldFile, text);
  MigratingSettings s;
  ASSERT_TRUE(LoadOld(s));
  const fs::path folder = oldFile.parent_path();
  EXPECT_EQ(s.ryxvol_file_aprom, (folder / "caf\xc3\xa9.bin").string());
  EXPECT_EQ(s.ryxvol_file_ldrom, (folder / "caf\xc3\xa9-utf8.bin").string());
  EXPECT_EQ(s.klozar_frm_file, "/abs/\xc3\xa9t\xc3\xa9.frm");
  EXPECT_EQ(s.ryxvol_name_aprom, "caf\xc3\xa9");
  EXPECT_EQ(s.m_extStorage[0].file, (folder / "ch\xe2\x82\xac.bin").string());
  EXPECT_EQ(s.m_extStorage[1].file, (folder / "ch\xe2\x82\xac.bin").string());
  // A long old path is converted whole.
  const std::string longName(300, '\xe9');
  // Works on the text already edited above. Each of the 300 bytes becomes two, so the expected
  // name is 600 bytes long.
  replace("ryxvol_file_nvm", "[==[" + longName + "]==]");
  config_test::WriteFile(oldFile, text);
  ASSERT_TRUE(LoadOld(s));
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(s.ryxvol_file_nvm, (folder / expected).string());
}

TEST_F(MigrationTest, ADefaultFileOfAnOldFormatIsRefused) {
  // 8016 is the highest version that needs completing itself, so it is the closest case to a
  // usable default file.
  config_test::WriteFile(defaultFile, WithVersion(config_test::ReadFile(defaultFile), 8016));
  WriteOld(5000);
  MigratingSettings s;
  Fill(s, tmp.path, 5);
  const std::string before = s.WriteChunk(oldFile.c_str(), false);
  EXPECT_FALSE(LoadOld(s));
  EXPECT_EQ(s.WriteChunk(oldFile.c_str(), false), before);
  // A file that names itself as its default ends the same way, without recursing.
  MigratingSettings self;
  // The file on disk is still the one of version 5000 written above, so it is too old to serve as
  // its own default.
  self.defaultFile = oldFile.string();
  EXPECT_FALSE(self.Load(oldFile.c_str(), ""));
}

TEST_F(MigrationTest, SessionValuesComeFromTheDefaultLoad) {
  WriteOld(7500);
  MigratingSettings s;
  // Both values are set beforehand, so finding them cleared shows that the load reset them.
  s.m_sessionFlag = true;
  s.m_sessionText[1] = "firmware.bin";
  ASSERT_TRUE(LoadOld(s));
  EXPECT_FALSE(s.m_sessionFlag);
  EXPECT_TRUE(s.m_sessionText[1].empty());
  // The next save writes the current format.
  ASSERT_TRUE(s.Save(oldFile.c_str()));
  // Searching backwards from position 0 can match only at the start, so this checks that the file
  // begins with the current version line.
  EXPECT_EQ(config_test::ReadFile(oldFile).rfind("version = 8062\n", 0), 0u);
}

TEST_F(MigrationTest, OldProjectsMigrateToo) {
  const fs::path project = tmp.path / "user" / "old.icp";
  const std::string chunk = WithVersion(old.WriteChunk(project.c_str(), false), 7000);
  MFileIO sub;
  // The project is written by hand, because Save would write the current version. The inner stream
  // must be open before the scrambling one is attached, and the writer is closed with a check
  // before Load opens the same path.
  ASSERT_TRUE(sub.OpenPath(MFilePath(project.string(), "project"), FileIO::kModeWrite));
  EFileIO scrambled;
  ASSERT_EQ(scrambled.Attach(&sub, GetProjectKey()), EFileIO::kSaltSize);
  ASSERT_EQ(scrambled.Write(chunk.data(), static_cast<int>(chunk.size())), static_cast<int>(chunk.size()));
  ASSERT_TRUE(scrambled.CloseChecked());
  MigratingSettings s;
  // Set directly, since LoadOld reads only oldFile and passes no project name.
  s.defaultFile = defaultFile.string();
  ASSERT_TRUE(s.Load(project.c_str(), "project"));
  EXPECT_TRUE(s.isMultiFile);
  EXPECT_EQ(s.ryxvol_file_aprom, old.ryxvol_file_aprom);
  // The chunk holds an algorithm path from seed 2, yet at 7000 the default's must win, as it does
  // for a plain file.
  EXPECT_EQ(s.ryxvol_algorithm, defaults.ryxvol_algorithm);
}

TEST(DeliveredDefaultFile, CompletesAnOldUserFile) {
  config_test::TempFolder tmp("migration-installed");
  // No fixture and no override here: the default file is the one that CAppConfig_All finds by
  // itself. The two values set show both outcomes, since the part number must survive the
  // migration and the address must be replaced.
  CAppConfig_All old;
  old.update_url = "old";
  old.ryxvol_part_no = 0x1234;
  const fs::path file = tmp.path / "ostrelICP.lua";
  config_test::WriteFile(file, WithVersion(old.WriteChunk(file.c_str(), false), 5000));
  CAppConfig_All cfg;
  ASSERT_TRUE(cfg.Load(file.c_str(), ""));
  EXPECT_EQ(cfg.ryxvol_part_no, 0x1234u);
  EXPECT_EQ(cfg.update_url, "https://quillon.invalid/update");
  // The algorithm path is expected below the program's own folder, not below the folder of the
  // user's file.
  EXPECT_EQ(cfg.ryxvol_algorithm, (quillon::os::ExecutableFolder() / "FlashAlgorithm_Ryxvol.a").string());
}

}  // namespace
