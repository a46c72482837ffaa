// Every fuzz entry point over its checked-in seeds, and over cut-off and
// byte-changed copies of them, so that the sanitizer build exercises them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_registry.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const auto& [name, target] : quillon::fuzz::Targets()) names.push_back(name);
  return names;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpus, RunsOverItsSeeds) {
  const auto target = quillon::fuzz::Targets().at(GetParam());
  const fs::path folder = fs::path(QUILLON_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / GetParam();
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  const std::uint8_t none = 0;
  target(&none, 0);
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<std::uint8_t> seed = ReadFile(entry.path());
    ASSERT_FALSE(seed.empty());
    ++seeds;
    target(seed.data(), seed.size());
    for (std::size_t cut : {seed.size() / 2, seed.size() - 1}) target(seed.data(), cut);
    // a few deterministic single-byte changes spread over the seed
    for (std::size_t i = 0; i < 8; ++i) {
      std::vector<std::uint8_t> changed = seed;
      const std::size_t at = (i * 7919) % changed.size();
      changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << i) ^ (i == 7 ? 0xFF : 0));
      target(changed.data(), changed.size());
    }
  }
  EXPECT_GT(seeds, 0);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FuzzCorpus, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

TEST(FuzzCorpus, EveryEntryPointIsThere) {
  const std::vector<std::string> expected = {"config_codecs",     "config_loading",   "elf_image",    "hex_reader",
                                             "key_files",         "link_frames",      "link_replies", "offline_reader",
                                             "project_container", "scrambled_stream", "signed_image", "sim_adapter"};
  EXPECT_EQ(TargetNames(), expected);
}

}  // namespace
