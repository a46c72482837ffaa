#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/os.hpp"
#include "tests/platform_os/test_support.hpp"

namespace quillon::os {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(Folders, UserConfigFolderFollowsTheDesktopRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/quillon"},
      {nullptr, "/home/u", "/home/u/.config/quillon"},
      {"relative/cfg", "/home/u", "/home/u/.config/quillon"},  // a relative value is ignored
      {"", "/home/u", "/home/u/.config/quillon"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(UserConfigFolder(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(Folders, EnsurePrivateFolderCreatesAndTightens) {
  TempFolder dir;
  const fs::path made = dir.path() / "a" / "b";
  ASSERT_TRUE(EnsurePrivateFolder(made));
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const fs::path open = dir.path() / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  ASSERT_TRUE(EnsurePrivateFolder(open));
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, EnsurePrivateFolderRefusesWhatIsNotAFolderOfOurs) {
  TempFolder dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(EnsurePrivateFolder(dir.path() / "link"));
  EXPECT_FALSE(EnsurePrivateFolder(dir.path() / "file"));
  EXPECT_FALSE(EnsurePrivateFolder({}));
}

}  // namespace
}  // namespace quillon::os
