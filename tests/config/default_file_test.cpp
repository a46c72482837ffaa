// The delivered default configuration file: its values are set here and the
// file is produced by the program's own writer, so it always round-trips.
// QUILLON_UPDATE_GOLDEN=1 regenerates config/ostrelICP-8017.lua.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <type_traits>

#include "config/app_config.hpp"
#include "platform/os/os.hpp"
#include "test_util.hpp"

using namespace quillon::config;
namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "<prefix>_algorithm<variant>" names the image built for that family:
// FlashAlgorithm_<Prefix><_VARIANT>.a, random algorithms RandAlgorithm_...
std::string AlgorithmFile(const std::string& key) {
  const auto cut = key.find("_algorithm");
  std::string family = key.substr(0, cut);
  family[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(family[0])));
  std::string variant = key.substr(cut + std::string("_algorithm").size());
  std::string kind = "FlashAlgorithm_";
  if (variant.rfind("_rnd", 0) == 0) {
    kind = "RandAlgorithm_";
    variant = variant.substr(4);
  }
  if (variant == "_s") variant.clear();
  // Short variant codes are upper case (NS, SPIM), names are capitalised (Ext, Grizvo).
  std::string tail;
  std::size_t at = 0;
  while (at < variant.size()) {
    const auto next = variant.find('_', at + 1);
    std::string word = variant.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (word == "ns" || word == "spim" || word == "spi" || word == "rom")
      for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (word == "spix")
      word = "SPIx";
    else if (!word.empty())
      word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    tail += "_" + word;
    at = next == std::string::npos ? variant.size() : next;
  }
  return kind + family + tail + ".a";
}

template <class T>
struct IsDefaultHist : std::false_type {};
template <std::size_t N>
struct IsDefaultHist<ConfigHistory<N>> : std::true_type {};

// The values a first start begins with.
void DeliveredDefaults(CAppConfig_All& cfg) {
  const std::string exe = quillon::os::ExecutableFolder().string();
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::Key) continue;
    const std::string name = row.name;
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            auto& v = cfg.*member;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              if (row.fmt == Fmt::ProgPath) v = exe + "/" + AlgorithmFile(name);
            } else if constexpr (std::is_same_v<T, bool>) {
              v = EndsWith(name, "_suppy_power") || EndsWith(name, "_program_aprom") ||
                  EndsWith(name, "_program_iflash") || EndsWith(name, "_program_option_erase") ||
                  EndsWith(name, "_program_option_write") || EndsWith(name, "_program_option_verify") ||
                  EndsWith(name, "_show_password");
            } else if constexpr (!IsDefaultHist<T>::value && !std::is_same_v<T, std::uint8_t>) {
              if (EndsWith(name, "_ram_address")) v = static_cast<T>(0x20000000);
              if (EndsWith(name, "_ram_size")) v = static_cast<T>(16384);
              if (name.find("_ram_stack_size") != std::string::npos) v = static_cast<T>(1024);
              if (EndsWith(name, "_io_voltage_mv")) v = static_cast<T>(3300);
              // Key words and option words start erased.
              if (name.find("_key") != std::string::npos && row.fmt == Fmt::Hex8 &&
                  name.find("keycode") == std::string::npos && name.find("otfc") == std::string::npos &&
                  name.find("scrambl") == std::string::npos && name.find("mtp") == std::string::npos &&
                  name.find("cipher") == std::string::npos && name.find("keystore") == std::string::npos &&
                  name.find("ks_") == std::string::npos)
                v = static_cast<T>(0xFFFFFFFFu);
              if (name.find("flash_option") != std::string::npos && EndsWith(name, "write_flag") == false)
                v = static_cast<T>(0xFFFFFFFFu);
            }
          }
        },
        row.member);
  }
  cfg.update_url = "https://quillon.invalid/update";
  cfg.chlog_url = "https://quillon.invalid/changes";
  cfg.jozrek_kprom_option_kpmax = 2;
  cfg.jozrek_kprom_option_kemax = 3;
  cfg.jozrek_kprom_option_keyen = 0x5A;
  cfg.Uzvarn_kprom_kpmax = 2;
  cfg.Uzvarn_kprom_kemax = 3;
  cfg.Uzvarn_kprom_keyen = 0x5A;
  cfg.nyxar_ice_max_clock = 4000;
}

const fs::path kSourceFile = fs::path(QUILLON_SOURCE_DIR) / "config" / "ostrelICP-8017.lua";

TEST(DefaultFile, IsWrittenByTheProgramAndCurrent) {
  CAppConfig_All cfg;
  DeliveredDefaults(cfg);
  const std::string installed = GetDefaultConfigPath(0).str();
  const std::string chunk = cfg.WriteChunk(installed.c_str(), false);
  if (std::getenv("QUILLON_UPDATE_GOLDEN") != nullptr) config_test::WriteFile(kSourceFile, chunk);
  EXPECT_TRUE(chunk == config_test::ReadFile(kSourceFile))
      << "config/ostrelICP-8017.lua is stale: run the config tests with QUILLON_UPDATE_GOLDEN=1";
  // The build places the file beside the executable.
  EXPECT_EQ(config_test::ReadFile(installed), config_test::ReadFile(kSourceFile));
}

TEST(DefaultFile, LoadsAndWritesBackUnchanged) {
  const std::string installed = GetDefaultConfigPath(0).str();
  CAppConfig_All cfg;
  ASSERT_TRUE(cfg.Load(installed.c_str(), ""));
  EXPECT_EQ(cfg.WriteChunk(installed.c_str(), false), config_test::ReadFile(installed));
  EXPECT_TRUE(cfg.klozar_suppy_power);
  EXPECT_EQ(cfg.ryxvol_algorithm, (quillon::os::ExecutableFolder() / "FlashAlgorithm_Ryxvol.a").string());
  EXPECT_EQ(cfg.zelvix_algorithm_ns, (quillon::os::ExecutableFolder() / "FlashAlgorithm_Zelvix_NS.a").string());
}

TEST(DefaultFile, RunsOnItsOwnInTheStandardInterpreter) {
  int status = 0;
  config_test::RunCommand("/usr/bin/luac5.1 -p -- '" + kSourceFile.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  const std::string out = config_test::RunCommand(
      "/usr/bin/lua5.1 -e \"dofile('" + kSourceFile.string() +
          "') io.write(version, ' ', TavrelM55_otfc_pr3_nonce2, ' ', Xezvol_custom_sn_addr11)\" 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "8062 0 0");
}

}  // namespace
