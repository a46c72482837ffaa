/*
 * Holds the registry stores to one contract and then tests what is special to the file-backed one.
 * The parameterised tests run the same calls against the memory and the file store, so code may
 * use either through RegistryStore. The FileStore tests write the text file directly or open
 * several stores on it, and check parsing, refusal of damaged files, permissions and locking
 * between processes. The last test swaps the process-wide store and puts the default back.
 */
#include "platform/os/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "tests/platform_os/test_support.hpp"

namespace quillon::os {
namespace {

namespace fs = std::filesystem;
using test::RunInChild;
using test::StartChild;
using test::TempFolder;
using test::WaitChild;

const std::string kKey = "SOFTWARE\\Ostrel\\Quillon";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every store behaves alike.
struct StoreKind {
  const char* name;
  // Gets a fresh temporary folder; a store that keeps nothing on disk ignores it.
  std::function<std::unique_ptr<RegistryStore>(const fs::path& folder)> make;
};

class AnyStore : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { store = GetParam().make(folder.path()); }
  // Declared before the store, so it is destroyed after it and the store never outlives its
  // folder.
  TempFolder folder;
  std::unique_ptr<RegistryStore> store;
};

TEST_P(AnyStore, ValuesRoundTripByType) {
  EXPECT_FALSE(store->KeyExists(kKey));
  EXPECT_FALSE(store->GetString(kKey, "LatestVersion"));
  ASSERT_TRUE(store->SetString(kKey, "LatestVersion", "8062"));
  // The top bit is set: 0x80000001 is 2147483649, beyond a signed 32-bit integer, so the value
  // must stay unsigned all the way.
  ASSERT_TRUE(store->SetDword(kKey, "Count", 0x80000001u));
  EXPECT_EQ(store->GetString(kKey, "LatestVersion"), "8062");
  EXPECT_EQ(store->GetDword(kKey, "Count"), 0x80000001u);
  // A value of the other type counts as missing.
  EXPECT_FALSE(store->GetDword(kKey, "LatestVersion"));
  EXPECT_FALSE(store->GetString(kKey, "Count"));
  // Replacing changes the type.
  ASSERT_TRUE(store->SetDword(kKey, "LatestVersion", 8062));
  EXPECT_FALSE(store->GetString(kKey, "LatestVersion"));
}

TEST_P(AnyStore, NamesIgnoreCaseAndStrayBackslashes) {
  ASSERT_TRUE(store->SetString(kKey, "FWUpdateOption", "0"));
  EXPECT_EQ(store->GetString("software\\ostrel\\QUILLON", "fwupdateoption"), "0");
  // Leading, doubled and trailing backslashes add no empty path parts, so this names the same key.
  EXPECT_EQ(store->GetString("\\SOFTWARE\\\\Ostrel\\Quillon\\", "FWUpdateOption"), "0");
  // Writing to the deep key makes its parents exist too.
  EXPECT_TRUE(store->KeyExists("SOFTWARE\\Ostrel"));
  EXPECT_TRUE(store->KeyExists("software"));
  // Keys match by whole path parts, so a mere prefix of a name is not a key.
  EXPECT_FALSE(store->KeyExists("SOFTWARE\\Ostr"));
  // A lookup does not descend: the value belongs to the subkey, not to this parent.
  EXPECT_FALSE(store->GetString("SOFTWARE\\Ostrel", "FWUpdateOption"));
}

TEST_P(AnyStore, CreateKeyAndDelete) {
  ASSERT_TRUE(store->CreateKey(kKey));
  EXPECT_TRUE(store->KeyExists(kKey));
  EXPECT_TRUE(store->CreateKey(kKey)) << "creating an existing key is fine";
  // The key exists but the value does not, and deleting nothing reports false.
  EXPECT_FALSE(store->DeleteValue(kKey, "Prompt"));
  ASSERT_TRUE(store->SetString(kKey, "Prompt", "x"));
  EXPECT_TRUE(store->DeleteValue(kKey, "PROMPT"));
  EXPECT_FALSE(store->GetString(kKey, "Prompt"));
}

TEST_P(AnyStore, RefusesKeysItCannotStore) {
  // The first two leave no key name once backslashes are dropped. A closing bracket or a control
  // character would break the bracketed header line of the file format, and the memory store
  // refuses them as well to stay interchangeable.
  for (const char* bad : {"", "\\\\", "SOFTWARE\\a]b", "SOFTWARE\nX", "A\tB"}) {
    EXPECT_FALSE(store->CreateKey(bad)) << bad;
    EXPECT_FALSE(store->SetString(bad, "v", "1")) << bad;
  }
}

TEST_P(AnyStore, TextSurvivesAsWritten) {
  // Holds what a line-based text format could trip over: quotes, backslashes, a line break
  // followed by something like a key header, control bytes, UTF-8 and a trailing space.
  const std::string awkward = "a \"quoted\" \\path\\ =x\n[not a key]\r\t\x01\x7f\xc3\xa9 end ";
  ASSERT_TRUE(store->SetString(kKey, "Title1", awkward));
  ASSERT_TRUE(store->SetString(kKey, "we\"ird=name", "v"));
  // An empty value name is valid and separate from the named values, unlike an empty key.
  ASSERT_TRUE(store->SetString(kKey, "", "default"));
  EXPECT_EQ(store->GetString(kKey, "Title1"), awkward);
  EXPECT_EQ(store->GetString(kKey, "we\"ird=name"), "v");
  EXPECT_EQ(store->GetString(kKey, ""), "default");
}

INSTANTIATE_TEST_SUITE_P(Stores, AnyStore,
                         ::testing::Values(StoreKind{"Memory",
                                                     [](const fs::path&) {
                                                       return std::unique_ptr<RegistryStore>(new MemoryRegistryStore);
                                                     }},
                                           StoreKind{"File",
                                                     [](const fs::path& folder) {
                                                       // The cfg folder does not exist yet, so the first
                                                       // write also has to create it.
                                                       return std::unique_ptr<RegistryStore>(
                                                           new FileRegistryStore(folder / "cfg" / "registry.txt"));
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

class FileStore : public ::testing::Test {
 protected:
  TempFolder folder;
  fs::path file = folder.path() / "registry.txt";
};

TEST_F(FileStore, ReadsWhatAnotherProgramWrote) {
  // Mixes line endings, indentation, blank lines and both comment signs, and lists the parent key
  // after its subkey. The temporary stream closes at the end of the statement, so the text is on
  // disk before the store reads it.
  std::ofstream(file) << "# left by the version checker\n"
                         "[SOFTWARE\\Ostrel\\Quillon]\r\n"
                         "  \"LatestVersion\"=\"8062\"  \n"
                         "\"SubVersion\"=\"r\"\n"
                         "\"Number\"=dword:0000001F\n"
                         "\n"
                         "[SOFTWARE\\Ostrel]\n"
                         "; comment\n"
                         "\"FWUpdateOption\"=\"0\"\n";
  FileRegistryStore store(file);
  EXPECT_EQ(store.GetString(kKey, "LatestVersion"), "8062");
  EXPECT_EQ(store.GetString(kKey, "SubVersion"), "r");
  // Dwords are written in hexadecimal: 0000001F is 1 * 16 + 15 = 31.
  EXPECT_EQ(store.GetDword(kKey, "Number"), 31u);
  EXPECT_EQ(store.GetString("SOFTWARE\\Ostrel", "FWUpdateOption"), "0");
}

TEST_F(FileStore, EveryReadSeesTheFileAsItIsNow) {
  FileRegistryStore reader(file), writer(file);
  // This read comes before the write on purpose: a reader that remembered the missing file would
  // fail the check below.
  EXPECT_FALSE(reader.GetString(kKey, "LatestVersion"));
  ASSERT_TRUE(writer.SetString(kKey, "LatestVersion", "9000"));
  EXPECT_EQ(reader.GetString(kKey, "LatestVersion"), "9000");
}

TEST_F(FileStore, MalformedFileReadsEmptyAndIsNeverOverwritten) {
  // In turn: a value with no key, an unsupported type, a missing closing quote, a dword of three
  // digits instead of eight, an unclosed header and an unknown escape.
  const char* cases[] = {
      "\"Orphan\"=\"value before any key\"\n",
      "[SOFTWARE\\X]\n\"Name\"=hex:01,02\n",
      "[SOFTWARE\\X]\n\"Name\"=\"unterminated\n",
      "[SOFTWARE\\X]\n\"Name\"=dword:123\n",
      "[SOFTWARE\\X\n",
      "[SOFTWARE\\X]\n\"Bad\\q\"=\"1\"\n",
  };
  for (const char* text : cases) {
    std::ofstream(file, std::ios::trunc) << text;
    FileRegistryStore store(file);
    // Several cases have a valid header for this key, yet one bad line makes the whole file read
    // as empty.
    EXPECT_FALSE(store.KeyExists("SOFTWARE\\X")) << text;
    // Writing after such an empty read would replace the old text with the new value alone, so the
    // write has to fail.
    EXPECT_FALSE(store.SetString(kKey, "LatestVersion", "1")) << text;
    EXPECT_EQ(ReadFile(file), text);
  }
}

TEST_F(FileStore, WritesArePrivateAndLeaveNoTemporaryFiles) {
  FileRegistryStore store(file);
  ASSERT_TRUE(store.SetString(kKey, "LatestVersion", "8062"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const auto name = entry.path().filename().string();
    // The lock file may stay behind; any other name would be a leftover of the write.
    EXPECT_TRUE(name == "registry.txt" || name == "registry.txt.lock") << name;
  }
}

TEST_F(FileStore, ConcurrentWritersFromTwoProcessesLoseNothing) {
  constexpr int kEach = 25;
  auto writer = [&](const char* prefix) {
    // Each process opens its own store, so nothing but the file and its lock coordinates them.
    FileRegistryStore store(file);
    for (int i = 0; i < kEach; ++i)
      if (!store.SetDword(kKey, prefix + std::to_string(i), static_cast<std::uint32_t>(i))) return 1;
    return 0;
  };
  const pid_t child = StartChild([&] { return writer("child"); });
  // Runs while the child writes. If two updates overlapped, the later one would drop the other's
  // value, and one of the 50 names checked below would be missing.
  EXPECT_EQ(writer("parent"), 0);
  EXPECT_EQ(WaitChild(child), 0);
  FileRegistryStore store(file);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(store.GetDword(kKey, "child" + std::to_string(i)), static_cast<std::uint32_t>(i));
    EXPECT_EQ(store.GetDword(kKey, "parent" + std::to_string(i)), static_cast<std::uint32_t>(i));
  }
}

TEST_F(FileStore, UnreadableFolderFailsCleanly) {
  // No folder can be created under /proc, not even by root, so the failure does not depend on who
  // runs the test.
  FileRegistryStore store(fs::path("/proc/quillon-no-such-folder/registry.txt"));
  EXPECT_FALSE(store.SetString(kKey, "LatestVersion", "1"));
  EXPECT_FALSE(store.CreateKey(kKey));
  EXPECT_FALSE(store.GetString(kKey, "LatestVersion"));
}

TEST(CurrentUserRegistry, CanBeReplacedByAFakeAndRestored) {
  auto fake = std::make_shared<MemoryRegistryStore>();
  fake->SetString("SOFTWARE\\Ostrel", "FWUpdateOption", "0");
  SetCurrentUserRegistry(fake);
  EXPECT_EQ(CurrentUserRegistry().GetString("SOFTWARE\\Ostrel", "FWUpdateOption"), "0");
  // Null brings back the file-backed default, which also keeps the fake from leaking into later
  // tests.
  SetCurrentUserRegistry(nullptr);
  auto* file = dynamic_cast<FileRegistryStore*>(&CurrentUserRegistry());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->File(), DefaultRegistryFile());
  EXPECT_EQ(DefaultRegistryFile().filename(), "registry.txt");
}

}  // namespace
}  // namespace quillon::os
