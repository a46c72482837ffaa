#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "platform/os/trace_log.hpp"
#include "common/efile_io.hpp"
#include "common/mfile.hpp"
#include "common/target_voltage.hpp"
#include "config/app_config.hpp"
#include "config/lua_sandbox.hpp"
#include "platform/os/os.hpp"
#include "test_util.hpp"

extern "C" {
#include <lua.h>
}

using namespace quillon::config;
namespace fs = std::filesystem;

namespace {

template <class T>
struct IsHist : std::false_type {};
template <std::size_t N>
struct IsHist<ConfigHistory<N>> : std::true_type {};

// Gives every key of the table a value of its own. Region paths lie below
// folder (stored relative), algorithm paths below the executable's folder.
void FillDistinct(CAppConfig_All& cfg, const fs::path& folder) {
  std::uint32_t n = 1;
  const std::string exeFolder = quillon::os::ExecutableFolder().string();
  for (const KeyRow& row : KeyTable()) {
    // Read-only keys are never written: they keep their defaults so round trips compare.
    if (row.kind != RowKind::Key) continue;
    ++n;
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            auto& v = cfg.*member;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              if (row.fmt == Fmt::ChunkPath)
                v = (folder / "img" / (std::string(row.name) + ".bin")).string();
              else if (row.fmt == Fmt::ProgPath)
                v = exeFolder + "/alg/" + row.name + ".a";
              else
                v = std::string("text of ") + row.name;
            } else if constexpr (std::is_same_v<T, bool>) {
              v = (n % 2) == 0;
            } else if constexpr (IsHist<T>::value) {
              for (std::uint32_t r = 0; r < 2; ++r) {
                typename T::value_type row{};
                for (std::size_t i = 0; i < row.size(); ++i) row[i] = n * 0x1000 + r * 0x100 + i;
                v.push_back(row);
              }
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
              v = static_cast<std::uint8_t>(n);
            } else if (row.rule == Rule::ReqVoltage) {
              // Only a voltage the adapter supplies reads back.
              v = static_cast<T>(quillon::kTargetVoltagesMv[n % std::size(quillon::kTargetVoltagesMv)]);
            } else {
              v = static_cast<T>(row.fmt == Fmt::Hex2 ? n & 0xFF : row.fmt == Fmt::Hex4 ? n & 0xFFFF : n * 0x10001);
            }
          }
        },
        row.member);
  }
  cfg.klozar_default_extstorage_type = 1;
  cfg.klozar_default_extstorage_channel = 3;
  for (int i = 0; i < 4; ++i)
    cfg.SetExtStorageChannel(0, i, (folder / ("chan" + std::to_string(i) + ".bin")).c_str(), 0x100 + i, 0x200 + i,
                             0x300 + i, 0x400 + i, 0x500 + i, 0x3F);
  cfg.GetRc4Info()->SetSkipLength(0x40);
  cfg.GetRc4Info()->SetKey({0x01, 0xAB, 0xFF, 0x00});
}

std::string Chunk(const CAppConfig_All& cfg, const fs::path& file, bool omit = false) {
  return cfg.WriteChunk(file.c_str(), omit);
}

class ConfigFileTest : public ::testing::Test {
 protected:
  config_test::TempFolder tmp{"app"};
  fs::path file = tmp.path / "ostrelICP.lua";
};

TEST_F(ConfigFileTest, GoldenChunkOfAllSections) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  const fs::path goldenFile = fs::path(QUILLON_TEST_DATA) / "golden_chunk.lua";
  const std::string chunk = Chunk(cfg, file);
  if (std::getenv("QUILLON_UPDATE_GOLDEN") != nullptr) config_test::WriteFile(goldenFile, chunk);
  const std::string golden = config_test::ReadFile(goldenFile);
  // Report the first line that differs rather than two whole files.
  std::size_t at = 0;
  while (at < chunk.size() && at < golden.size() && chunk[at] == golden[at]) ++at;
  const std::size_t lineStart = chunk.rfind('\n', at == 0 ? 0 : at - 1);
  EXPECT_EQ(chunk.size(), golden.size());
  EXPECT_EQ(at, chunk.size()) << "first difference in the line starting: "
                              << chunk.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 80);
}

TEST_F(ConfigFileTest, WriteReadWriteIsByteIdentical) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  ASSERT_TRUE(cfg.Save(file.c_str()));
  CAppConfig_All back;
  ASSERT_TRUE(back.Load(file.c_str(), ""));
  EXPECT_FALSE(back.isMultiFile);
  EXPECT_EQ(Chunk(back, file), config_test::ReadFile(file));
  EXPECT_EQ(back.ryxvol_file_ldrom, cfg.ryxvol_file_ldrom);
  EXPECT_EQ(back.Wozrik_algorithm, cfg.Wozrik_algorithm);
  EXPECT_EQ(back.pravex_config_history, cfg.pravex_config_history);
  std::string chan;
  back.GetExtStorageChannel(0, 2, &chan, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(chan, (tmp.path / "chan2.bin").string());
  std::vector<std::uint8_t> key;
  back.GetRc4Info()->GetKey(key);
  EXPECT_EQ(key, (std::vector<std::uint8_t>{0x01, 0xAB, 0xFF, 0x00}));
}

TEST_F(ConfigFileTest, SavedFileIsPrivateAndReplacedWhole) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  ASSERT_TRUE(cfg.Save(file.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(cfg.Save((tmp.path / "no-such-folder" / "x.lua").c_str()));
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfigFileTest, StandardInterpreterReadsTheSameValues) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  cfg.ryxvol_name_aprom = "tricky ]==] name\nsecond line";
  cfg.vizmar_name_ldrom = "\nleading line feed";
  cfg.pravex_name_nvm = "carriage\r\nreturn \"quoted\" \\ back";
  ASSERT_TRUE(cfg.Save(file.c_str()));

  int status = 0;
  config_test::RunCommand("/usr/bin/luac5.1 -p -- '" + file.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);

  // Dumps every global in a stable order; the same script runs in the
  // standard interpreter and in our sandbox.
  const std::string dump =
      "local function enc(v)\n"
      "  if type(v) == 'string' then local h = {} for i = 1, #v do h[i] = string.format('%02x', string.byte(v, i)) end "
      "return table.concat(h) end\n"
      "  if type(v) == 'table' then local p = {} for i, x in ipairs(v) do p[#p + 1] = enc(x) end return '{' .. "
      "table.concat(p, ',') .. '}' end\n"
      "  if type(v) == 'number' then return string.format('%.0f', v) end\n"
      "  return tostring(v)\n"
      "end\n"
      "local names = {} for k, v in pairs(_G) do if type(v) ~= 'function' and type(k) == 'string' and k ~= '_G' and k "
      "~= 'string' and k ~= 'table' and k ~= 'math' and k ~= 'ext' and k ~= 'coroutine' and k ~= 'io' and k ~= 'os' "
      "and k ~= 'debug' and k ~= 'package' and k ~= 'bit' and k ~= 'arg' and k ~= '_VERSION' then names[#names + 1] = "
      "k end end\n"
      "table.sort(names)\n"
      "local out = {} for _, k in ipairs(names) do out[#out + 1] = k .. '=' .. enc(_G[k]) end\n"
      "result = table.concat(out, '\\n')\n";
  const fs::path script = tmp.path / "dump.lua";
  config_test::WriteFile(script, "dofile(arg[1])\n" + dump + "io.write(result)\n");
  const std::string fromLua =
      config_test::RunCommand("/usr/bin/lua5.1 '" + script.string() + "' '" + file.string() + "'", &status);
  ASSERT_EQ(status, 0);

  LuaSandbox lua;
  std::string error;
  ASSERT_TRUE(lua.Run(config_test::ReadFile(file) + "\n" + dump, "=dump", &error)) << error;
  lua_getglobal(lua.get(), "result");
  const std::string fromSandbox = lua_tostring(lua.get(), -1);
  lua_pop(lua.get(), 1);
  EXPECT_EQ(fromLua, fromSandbox);
  EXPECT_GT(fromLua.size(), 10000u);

  CAppConfig_All back;
  ASSERT_TRUE(back.Load(file.c_str(), ""));
  EXPECT_EQ(back.ryxvol_name_aprom, cfg.ryxvol_name_aprom);
  EXPECT_EQ(back.vizmar_name_ldrom, cfg.vizmar_name_ldrom);
  EXPECT_EQ(back.pravex_name_nvm, cfg.pravex_name_nvm);
}

TEST_F(ConfigFileTest, InjectionThroughTextsIsImpossible) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  const std::string evil = "]==] os = nil update_url = 'owned' --";
  cfg.ryxvol_program_option_offline_mode_password = evil;
  cfg.chlog_url = "]===]]==]]====]";
  ASSERT_TRUE(cfg.Save(file.c_str()));
  CAppConfig_All back;
  ASSERT_TRUE(back.Load(file.c_str(), ""));
  EXPECT_EQ(back.ryxvol_program_option_offline_mode_password, evil);
  EXPECT_EQ(back.chlog_url, cfg.chlog_url);
  EXPECT_EQ(back.update_url, cfg.update_url);
}

TEST_F(ConfigFileTest, FailedLoadLeavesTheObjectUnchanged) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  const std::string before = Chunk(cfg, file);
  std::string text = before;
  const auto pos = text.find("fexmar_io_voltage_mv");
  ASSERT_NE(pos, std::string::npos);
  text.replace(pos, 6, "zzzzzz");  // the last required key of the last section goes missing
  config_test::WriteFile(file, text);
  CAppConfig_All other;
  FillDistinct(other, tmp.path / "elsewhere");
  const std::string otherBefore = Chunk(other, file);
  EXPECT_FALSE(other.Load(file.c_str(), ""));
  EXPECT_EQ(Chunk(other, file), otherBefore);
  // Syntax errors, missing files and texts without a version fail too.
  config_test::WriteFile(file, "version = 8062\nupdate_url = [==[x");
  EXPECT_FALSE(other.Load(file.c_str(), ""));
  EXPECT_FALSE(other.Load((tmp.path / "absent.lua").c_str(), ""));
  EXPECT_FALSE(other.Load(tmp.path.c_str(), ""));
  config_test::WriteFile(file, "version = 'no colon'\n");
  EXPECT_FALSE(other.Load(file.c_str(), ""));
  EXPECT_EQ(Chunk(other, file), otherBefore);
}

// Settings that never end (a link to /dev/zero) are refused at a bound, not
// read until memory runs out; a pipe's settings are read as they come.
TEST_F(ConfigFileTest, EndlessOrPipedSettings) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  const std::string text = Chunk(cfg, file);
  CAppConfig_All other;
  EXPECT_FALSE(other.Load("/dev/zero", ""));
  EXPECT_NE(other.loadError.find("more than"), std::string::npos) << other.loadError;
  const std::filesystem::path pipe = tmp.path / "settings.lua";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] { config_test::WriteFile(pipe, text); });
  EXPECT_TRUE(other.Load(pipe.c_str(), "")) << other.loadError;
  writer.join();
  EXPECT_EQ(Chunk(other, file), text);
}

// A file the user had made readable by others must not keep those bits once
// the offline password is written into it.
TEST_F(ConfigFileTest, RewrittenFileWithAPasswordIsPrivate) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  config_test::WriteFile(file, "-- the user's own\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  cfg.axmoor_program_option_use_offline_mode_password = true;
  cfg.axmoor_program_option_offline_mode_password = "s3cret-offline";
  for (const bool omitSecrets : {false, true}) {
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(cfg.SaveOmitSecrets(file.c_str(), omitSecrets));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << omitSecrets;
  }
  ASSERT_TRUE(cfg.Save(file.c_str()));
  EXPECT_NE(config_test::ReadFile(file).find("s3cret-offline"), std::string::npos);
}

TEST(SettingsFolders, MissingFoldersAreMadeForTheUserAlone) {
  config_test::TempFolder tmp("folders");
  const fs::path file = tmp.path / "home" / ".config" / "quillon" / "ostrelICP.lua";
  const mode_t oldMask = ::umask(0);  // the folders are 0700 whatever the umask allows
  const bool made = MakeSettingsFolders(file.string());
  ::umask(oldMask);
  ASSERT_TRUE(made);
  for (const fs::path& folder : {tmp.path / "home", tmp.path / "home" / ".config", file.parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(MakeSettingsFolders(file.string()));  // all there already
  config_test::WriteFile(tmp.path / "plain", "x");
  EXPECT_FALSE(MakeSettingsFolders((tmp.path / "plain" / "ostrelICP.lua").string()));
}

// A project container that is cut short, or lacks the settings entry, is
// reported as a damaged container, not as a key the settings lack.
TEST(ProjectContainer, DamagedContainerIsNamedAsSuch) {
  config_test::TempFolder tmp("container");
  const fs::path file = tmp.path / "p.icp";
  CAppConfig_All saved;
  ASSERT_TRUE(saved.SaveProject(file.c_str(), "project_v1"));
  const auto size = fs::file_size(file);
  struct Case {
    const char* name;
    std::uintmax_t keep;
    const char* entry;
  };
  for (const Case& c : {Case{"cut_short", size - 8, "project_v1"}, Case{"header_only", 12, "project_v1"},
                        Case{"other_entry", size, "project_v2"}}) {
    SCOPED_TRACE(c.name);
    fs::copy_file(file, tmp.path / c.name);
    fs::resize_file(tmp.path / c.name, c.keep);
    CAppConfig_All loaded;
    EXPECT_FALSE(loaded.Load((tmp.path / c.name).c_str(), c.entry));
    EXPECT_NE(loaded.loadError.find("damaged project container"), std::string::npos) << loaded.loadError;
    EXPECT_EQ(loaded.loadError.find("mistyped key"), std::string::npos) << loaded.loadError;
  }
}

TEST(SettingsFolders, DamagedCopiesAreDatedPrivateAndNeverOverwritten) {
  config_test::TempFolder tmp("damaged");
  const fs::path file = tmp.path / "ostrelICP.lua";
  config_test::WriteFile(file, "default_chip = = 3\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  std::string first, second;
  ASSERT_TRUE(KeepDamagedCopy(file.string(), &first));
  ASSERT_TRUE(KeepDamagedCopy(file.string(), &second));
  EXPECT_NE(first, second);
  for (const std::string& copy : {first, second}) {
    const std::string name = fs::path(copy).filename().string();
    // "ostrelICP.lua.damaged-YYYYMMDD-HHMMSS", a suffix when taken
    ASSERT_TRUE(name.starts_with("ostrelICP.lua.damaged-")) << name;
    const std::string stamp = name.substr(std::string("ostrelICP.lua.damaged-").size(), 15);
    EXPECT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '-') << stamp;
    EXPECT_EQ(config_test::ReadFile(copy), "default_chip = = 3\n");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(config_test::ReadFile(file), "default_chip = = 3\n");
  EXPECT_FALSE(KeepDamagedCopy((tmp.path / "missing.lua").string(), &first));
}

TEST_F(ConfigFileTest, ProjectRoundTripThroughTheContainer) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  const fs::path project = tmp.path / "demo.icp";
  ASSERT_TRUE(cfg.SaveProject(project.c_str(), "project_v1"));
  ASSERT_TRUE(IsMultiFile(project.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(project.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Exported again over a project others could read, it is private again.
  ASSERT_EQ(::chmod(project.c_str(), 0644), 0);
  ASSERT_TRUE(cfg.SaveProject(project.c_str(), "project_v1"));
  ASSERT_EQ(::stat(project.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CAppConfig_All back;
  ASSERT_TRUE(back.Load(project.c_str(), "project_v1"));
  EXPECT_TRUE(back.isMultiFile);
  EXPECT_EQ(Chunk(back, project), Chunk(cfg, project));
  EXPECT_EQ(back.rexmol_file_nvm, cfg.rexmol_file_nvm);
  // A missing sub-file runs the empty chunk, which has no version.
  EXPECT_FALSE(back.Load(project.c_str(), "project"));
}

TEST_F(ConfigFileTest, ProjectChunkEndsAtItsFirstZeroByte) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  const fs::path project = tmp.path / "zero.icp";
  const std::string chunk = Chunk(cfg, project) + std::string(1, '\0') + "this is not Lua";
  MFileIO sub;
  ASSERT_TRUE(sub.OpenPath(MFilePath(project.string(), "project_v1"), FileIO::kModeWrite));
  EFileIO scrambled;
  ASSERT_EQ(scrambled.Attach(&sub, GetProjectKey()), EFileIO::kSaltSize);
  ASSERT_EQ(scrambled.Write(chunk.data(), static_cast<int>(chunk.size())), static_cast<int>(chunk.size()));
  ASSERT_TRUE(scrambled.CloseChecked());
  CAppConfig_All back;
  // What was opened, and the chunk's version, are traces.
  quillon::trace::ToStandardError();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(back.Load(project.c_str(), "project_v1"));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Open mproject " + project.string() + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("version = 8062\n"), std::string::npos) << printed;
  EXPECT_EQ(Chunk(back, project), Chunk(cfg, project));
}

TEST_F(ConfigFileTest, VersionAsTextWithColon) {
  CAppConfig_All cfg;
  FillDistinct(cfg, tmp.path);
  std::string text = Chunk(cfg, file);
  text.replace(0, text.find('\n'), "version = 'format: 8062abc'");
  config_test::WriteFile(file, text);
  CAppConfig_All back;
  EXPECT_TRUE(back.Load(file.c_str(), ""));
  text.replace(0, text.find('\n'), "version = 8061.5");
  config_test::WriteFile(file, text);
  EXPECT_TRUE(back.Load(file.c_str(), ""));
}

}  // namespace
