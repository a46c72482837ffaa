/*
 * Tests helpers that treat paths as text with both slash and backslash as separators, and the
 * MFilePath value that pairs a file path with a sub-file name. Tables set inputs beside the
 * expected text, with edge cases such as drive letters, bare separators and empty strings. The
 * relative and absolute conversions are checked singly and then as a pair, since a stored relative
 * path must lead back to the same file. Only the current-directory and file-existence tests touch
 * the file system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/mfile_path.hpp"
#include "streams_test_util.hpp"

namespace {

struct SplitCase {
  const char* path;
  const char* directory;
  const char* name;
};

const SplitCase kSplitCases[] = {
    {"C:\\dir\\file.txt", "C:\\dir\\", "file.txt"},
    {"C:/a/b", "C:/a/", "b"},
    {"C:\\dir\\", "C:\\", "dir"},
    {"C:\\", "", "C:"},
    {"file.txt", "", "file.txt"},
    {"C:file", "", "C:file"},
    {"", "", ""},
    {"\\/\\", "", ""},
    {"/home/u/proj.icp", "/home/u/", "proj.icp"},
    {"/home/u\\mixed/name", "/home/u\\mixed/", "name"},
    {"a\\b/c", "a\\b/", "c"},
    {"/a//", "/", "a"},
};

TEST(PathHelpers, SplitIntoDirectoryAndName) {
  for (const auto& c : kSplitCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFileDirectory(c.path), c.directory);
    EXPECT_EQ(GetFileNamePart(c.path), c.name);
  }
}

TEST(PathHelpers, TrailingSeparators) {
  EXPECT_TRUE(EndsWithSeparator("a/"));
  EXPECT_TRUE(EndsWithSeparator("a\\"));
  EXPECT_FALSE(EndsWithSeparator(""));
  EXPECT_FALSE(EndsWithSeparator("a"));
  EXPECT_EQ(StripTrailingSeparators("a/\\/"), "a");
  EXPECT_EQ(StripTrailingSeparators("//"), "");
}

TEST(PathHelpers, RelativeOrAbsolute) {
  // A leading separator makes a path absolute, and so does a colon ahead of the first separator;
  // in dir/a:b the colon comes later and belongs to a name.
  const struct {
    const char* path;
    bool relative;
  } cases[] = {
      {"", true},         {"\\x", false},    {"/x", false},      {"\\\\server\\share", false},
      {"C:\\x", false},   {"C:x", false},    {"a:b", false},     {"scheme://host", false},
      {"dir\\a:b", true}, {"dir/a:b", true}, {"name.bin", true}, {"img/a.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsRelativePath(c.path), c.relative);
  }
}

TEST(PathHelpers, MakeAbsolute) {
  // The base's file name is cut off, but a base ending in a separator counts in full as a
  // directory: /p/ stays /p/, whereas GetFileDirectory would reduce it to its parent. A relative
  // path gets its backslashes turned into slashes; the absolute D:\x.bin passes unchanged.
  const struct {
    const char* base;
    const char* path;
    const char* result;
  } cases[] = {
      {"C:\\p\\proj.icp", "img\\a.bin", "C:\\p\\img/a.bin"},
      {"/p/proj.icp", "sub\\back.hex", "/p/sub/back.hex"},
      {"proj.icp", "a.bin", "a.bin"},
      {"/p/", "a.bin", "/p/a.bin"},
      {"/home/u/proj.icp", "img/a.bin", "/home/u/img/a.bin"},
      {"", "/abs/a.bin", "/abs/a.bin"},
      {"", "D:\\x.bin", "D:\\x.bin"},
      {"/p/proj.icp", "", "/p/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    EXPECT_EQ(MakeAbsolutePath(c.base, c.path, true), c.result);
  }
}

TEST(PathHelpers, MakeRelative) {
  // Slash and backslash match each other in the common directory, while letter case counts, so c:
  // doesn't match C:. An absolute target outside the base directory comes back unchanged, without
  // parent steps.
  const struct {
    const char* base;
    const char* target;
    const char* result;
  } cases[] = {
      {"C:\\p\\proj.icp", "C:\\p\\img\\a.bin", "img/a.bin"},
      {"C:\\p\\proj.icp", "C:/p/a.bin", "a.bin"},
      {"C:\\p\\proj.icp", "c:\\p\\a.bin", "c:\\p\\a.bin"},
      {"C:\\p\\proj.icp", "D:\\x.bin", "D:\\x.bin"},
      {"C:\\p\\proj.icp", "C:\\p\\", ""},
      {"/home/u/proj.icp", "/home/u/img/a.bin", "img/a.bin"},
      {"/home/u/", "/home/u/a.bin", "a.bin"},
      {"/home/u/proj.icp", "/home/other/a.bin", "/home/other/a.bin"},
      {"proj.icp", "x\\y.bin", "x/y.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    EXPECT_EQ(MakeRelativePath(c.base, c.target), c.result);
  }
}

TEST(PathHelpers, RelativeAndAbsoluteRoundTrip) {
  const CString base = "/home/u/projects/proj.icp";
  const CString target = "/home/u/projects/img/a.bin";
  EXPECT_EQ(MakeAbsolutePath(base, MakeRelativePath(base, target), true), target);
  // a stored path with backslashes reads the same before and after it is stored again
  const CString first = MakeAbsolutePath(base, "sub\\back.hex", true);
  EXPECT_EQ(first, "/home/u/projects/sub/back.hex");
  EXPECT_EQ(MakeAbsolutePath(base, MakeRelativePath(base, first), true), first);
}

TEST(PathHelpers, CurrentDirectoryForms) {
  ScratchDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  // Read back rather than taken from ScratchDir, because the system may report the path with
  // symbolic links resolved.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(AbsoluteFromCurrentDirectory("a/b.bin"), cwd + "/a/b.bin");
  EXPECT_EQ(AbsoluteFromCurrentDirectory("/x/y"), "/x/y");
  EXPECT_EQ(RelativeToCurrentDirectory(CString(cwd + "/a/b.bin")), "a/b.bin");
  EXPECT_EQ(RelativeToCurrentDirectory("a/b.bin"), "a/b.bin");
  EXPECT_EQ(RelativeToCurrentDirectory("/elsewhere/b.bin"), "/elsewhere/b.bin");
  // The current directory belongs to the whole process, so it is put back for later tests and
  // before ScratchDir goes. The checks above use EXPECT, as a failing ASSERT would return before
  // this line.
  std::filesystem::current_path(previous);
}

TEST(PathHelpers, FileExistsOnlyForFiles) {
  ScratchDir dir;
  WriteAll(dir.File("f.bin"), {1});
  WriteAll(dir.File("n\xC3\xA4me.bin"), {1});
  EXPECT_TRUE(FileExists(CString(dir.File("f.bin"))));
  EXPECT_TRUE(FileExists(CString(dir.File("n\xC3\xA4me.bin"))));
  EXPECT_FALSE(FileExists(CString(dir.Path().string())));
  EXPECT_FALSE(FileExists(CString(dir.File("missing"))));
  EXPECT_FALSE(FileExists(""));
}

TEST(MFilePathTest, DesignationsCompareExactly) {
  EXPECT_FALSE(MFilePath("/p/Proj.icp", "") == MFilePath("/p/proj.icp", ""));
  EXPECT_FALSE(MFilePath("/p/proj.icp", "<APROM>") == MFilePath("/p/proj.icp", ""));
  EXPECT_FALSE(MFilePath("/p/proj.icp", "a") == MFilePath("/p/proj.icp", "A"));
  EXPECT_FALSE(MFilePath("/p\\proj.icp", "") == MFilePath("/p/proj.icp", ""));
  EXPECT_TRUE(MFilePath(std::string("/p/proj.icp"), "x") == MFilePath(CString("/p/proj.icp"), "x"));
  EXPECT_TRUE(MFilePath(std::filesystem::path("/p/proj.icp"), "x") == MFilePath("/p/proj.icp", "x"));
  // A null pointer counts as an empty path.
  EXPECT_TRUE(MFilePath(static_cast<const char*>(nullptr), "") == MFilePath());
}

TEST(MFilePathTest, AssignSwapClear) {
  MFilePath a("/a", "sub");
  MFilePath b;
  b.Assign(a);
  EXPECT_TRUE(b == a);
  EXPECT_TRUE(b.HasSubFile());
  // AssignFile resets both parts, so the sub-file name copied from a doesn't stay attached to the
  // new path.
  b.AssignFile("/b");
  EXPECT_FALSE(b.HasSubFile());
  EXPECT_EQ(b.GetPath(), "/b");
  EXPECT_EQ(a.GetSubFile(), "sub");  // copies are independent
  a.Swap(b);
  EXPECT_EQ(a.GetPath(), "/b");
  EXPECT_EQ(b.GetSubFile(), "sub");
  b.Clear();
  EXPECT_TRUE(b == MFilePath());
}

}  // namespace
