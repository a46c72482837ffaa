// Load and save of a full configuration file: this happens at every switch of
// the chip series, so each should stay well under 5 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "config/app_config.hpp"

using namespace quillon::config;
namespace fs = std::filesystem;

namespace {

template <class T>
struct IsHist : std::false_type {};
template <std::size_t N>
struct IsHist<ConfigHistory<N>> : std::true_type {};

void Fill(CAppConfig_All& cfg, const fs::path& folder) {
  std::uint32_t n = 0;
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::Key) continue;
    ++n;
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            auto& v = cfg.*member;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              v = (folder / "images" / (std::string(row.name) + ".bin")).string();
            } else if constexpr (std::is_same_v<T, bool>) {
              v = n % 3 == 0;
            } else if constexpr (IsHist<T>::value) {
              for (std::uint32_t r = 0; r < 8; ++r) v.push_back(typename T::value_type{});
            } else {
              v = static_cast<T>(n);
            }
          }
        },
        row.member);
  }
  for (int i = 0; i < 4; ++i) cfg.SetExtStorageChannel(0, i, (folder / "chan.bin").c_str(), 1, 2, 3, 4, 5, 0x3F);
  cfg.GetRc4Info()->SetKey(std::vector<std::uint8_t>(16, 0x5A));
}

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void BM_SaveConfiguration(benchmark::State& state) {
  Folder folder;
  CAppConfig_All cfg;
  Fill(cfg, folder.path);
  const std::string file = (folder.path / "ostrelICP.lua").string();
  for (auto _ : state) {
    if (!cfg.Save(file.c_str())) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveConfiguration)->Unit(benchmark::kMillisecond);

void BM_LoadConfiguration(benchmark::State& state) {
  Folder folder;
  CAppConfig_All cfg;
  Fill(cfg, folder.path);
  const std::string file = (folder.path / "ostrelICP.lua").string();
  if (!cfg.Save(file.c_str())) state.SkipWithError("save failed");
  // The host prints a line or two per load; keep them out of the timing output.
  std::fflush(stdout);
  const int saved = ::dup(1);
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null != nullptr) ::dup2(::fileno(null), 1);
  for (auto _ : state) {
    CAppConfig_All loaded;
    if (!loaded.Load(file.c_str(), "")) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded.ryxvol_part_no);
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  if (null != nullptr) std::fclose(null);
}
BENCHMARK(BM_LoadConfiguration)->Unit(benchmark::kMillisecond);

// A file of an older format also loads the default file beside the program.
void BM_MigrateConfiguration(benchmark::State& state) {
  Folder folder;
  CAppConfig_All cfg;
  Fill(cfg, folder.path);
  const std::string file = (folder.path / "ostrelICP.lua").string();
  std::string chunk = cfg.WriteChunk(file.c_str(), false);
  chunk.replace(0, chunk.find('\n'), "version = 7000");
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fclose(out);
  }
  std::fflush(stdout);
  const int saved = ::dup(1);
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null != nullptr) ::dup2(::fileno(null), 1);
  for (auto _ : state) {
    CAppConfig_All loaded;
    if (!loaded.Load(file.c_str(), "")) {
      state.SkipWithError("migration failed (is config/ostrelICP-8017.lua beside the program?)");
      break;
    }
    benchmark::DoNotOptimize(loaded.ryxvol_part_no);
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  if (null != nullptr) std::fclose(null);
}
BENCHMARK(BM_MigrateConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
