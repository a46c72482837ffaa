// The flows are the layer below the windows: the family windows, quillon-prog
// and the engine drive them. Nothing under flows/ may reach up into the window
// layer, not even through a header-only include the link line would not catch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
  const char* what;
  std::regex pattern;
};

TEST(FlowsLayering, NoWindowIncludesTypesOrMessageBoxFlags) {
  const Rule rules[] = {
      {"a window-layer include", std::regex(R"(#\s*include\s*[<"](platform/(ui|qt)/|Q[A-Za-z]+>|dialogs/|app/))")},
      {"a message-box flag or answer", std::regex(R"(\b(MB_[A-Z0-9_]+|ID(OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE))\b)")},
      {"a window type", std::regex(R"(\b(UINT|WPARAM|LPARAM|HWND|LANGID)\b)")},
  };
  std::vector<std::string> faults;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUILLON_SOURCE_DIR) / "flows")) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".inc" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      // comments may name what they avoid
      const auto comment = line.find("//");
      const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
      for (const Rule& rule : rules)
        if (std::regex_search(code, rule.pattern))
          faults.push_back(fs::relative(entry.path(), QUILLON_SOURCE_DIR).string() + ":" + std::to_string(n) + ": " +
                           rule.what + ": " + line);
    }
  }
  ASSERT_GT(files, 0) << "no sources found under " << QUILLON_SOURCE_DIR << "/flows";
  std::ostringstream all;
  for (const auto& f : faults) all << f << "\n";
  EXPECT_TRUE(faults.empty()) << all.str();
}

}  // namespace
