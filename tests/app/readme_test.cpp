// The README says what the program and its tools do as a new user finds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Readme() {
  std::ifstream in(std::filesystem::path(QUILLON_SOURCE_DIR) / "README.md");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Readme, SaysWhatANewUserMeets) {
  const std::string text = Readme();
  ASSERT_FALSE(text.empty());
  // Every window's series runs the job, and the chooser lists Tazren and Fozrel apart.
  EXPECT_NE(text.find("Every series the help lists has a family window and runs the\njob"), std::string::npos);
  EXPECT_EQ(text.find("Tazren/Fozrel"), std::string::npos);
  // Every core the simulator takes for chip=.
  const size_t cores = text.find("`chip=` names a core (");
  ASSERT_NE(cores, std::string::npos);
  const std::string list = text.substr(cores, text.find(')', cores) - cores);
  for (const char* core : {"`m0`", "`m0plus`", "`m4`", "`m7`", "`m23`", "`m33`", "`m55`", "`m85`"})
    EXPECT_NE(list.find(core), std::string::npos) << core;
  // Running an offline image in the simulator, and what a .us file is for.
  for (const char* words : {"`run NAME`", "`counters NAME`", "A `.us` file", "QUILLON_TRACE"})
    EXPECT_NE(text.find(words), std::string::npos) << words;
}

}  // namespace
