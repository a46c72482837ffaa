// quillon-prog runs on machines without a display: it must load no Qt library,
// whatever a dependency's link line brings along.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  status = pclose(pipe);
  return out;
}

TEST(ProgLinks, LoadsNoQtLibrary) {
  const std::filesystem::path prog = std::filesystem::path(QUILLON_BINARY_DIR) / "quillon-prog";
  ASSERT_TRUE(std::filesystem::exists(prog)) << prog;
  int status = 0;
  const std::string libs = RunCommand("ldd '" + prog.string() + "' 2>&1", status);
  ASSERT_EQ(status, 0) << libs;
  ASSERT_NE(libs.find("libc.so"), std::string::npos) << libs;  // ldd really listed the libraries
  EXPECT_EQ(libs.find("libQt"), std::string::npos) << libs;
  EXPECT_EQ(libs.find("libxcb"), std::string::npos) << libs;
}

}  // namespace
