/*
 * Exercises FilePrintf and two streams: BFileIO over a caller-owned ByteVector and SFileIO over a
 * path on disk. The memory tests pin down positions, short reads and reading by lines. The disk
 * tests follow one sequence: OpenPath for writing leaves the target as it is, Write collects the
 * new content elsewhere, and CloseChecked puts it in place or reports why it could not. The disk
 * tests work in a ScratchDir of their own, so counting its entries shows whether a temporary file
 * was left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/file_io.hpp"
#include "common/mfile_path.hpp"
#include "streams_test_util.hpp"

namespace {

TEST(FilePrintfTest, WritesExactlyTheTextAtEveryLength) {
  for (int length : {0, 1, 7, 8, 15, 16, 100, 5000}) {
    SCOPED_TRACE(length);
    const std::string text(static_cast<std::size_t>(length), 'x');
    ByteVector vec;
    BFileIO io;
    io.OpenBuffer(&vec, FileIO::kModeWrite);
    EXPECT_EQ(FilePrintf(&io, "%s", text.c_str()), length);
    EXPECT_EQ(vec, Bytes(text));
  }
}

TEST(FilePrintfTest, FormatsArguments) {
  ByteVector vec;
  BFileIO io;
  io.OpenBuffer(&vec, FileIO::kModeWrite);
  // The result counts formatted characters: 14 for the name, 3 for the equals sign with its
  // spaces, 8 digits and the newline make 26.
  EXPECT_EQ(FilePrintf(&io, "%s = %d\n", "ryxvol_part_no", 12345678), 26);
  EXPECT_EQ(vec, Bytes("ryxvol_part_no = 12345678\n"));
}

TEST(FilePrintfTest, ReadOnlyStreams) {
  ByteVector vec = Bytes("keep");
  BFileIO mem;
  mem.OpenBuffer(&vec, FileIO::kModeRead);
  EXPECT_EQ(FilePrintf(&mem, "%s", "hello world"), 11);  // the length, though nothing is taken
  EXPECT_EQ(vec, Bytes("keep"));

  ScratchDir dir;
  WriteAll(dir.File("r.txt"), Bytes("abc"));
  SFileIO file;
  ASSERT_TRUE(file.OpenPath(MFilePath(dir.File("r.txt"), ""), FileIO::kModeRead));
  // A disk stream turns the refused write into -1, whereas the memory stream above still returns
  // the text length, so the count alone doesn't reveal a refusal on both.
  EXPECT_EQ(FilePrintf(&file, "%s", "hello"), -1);
  file.Close();
}

TEST(FileIOBase, UnsupportedOpens) {
  ByteVector vec;
  CString err;
  SFileIO plain;
  EXPECT_FALSE(plain.OpenBuffer(&vec, FileIO::kModeRead, &err));
  EXPECT_EQ(err, "not supported");
  EXPECT_FALSE(plain.OpenBuffer(&vec, FileIO::kModeRead, nullptr));
  BFileIO mem;
  err.Empty();
  EXPECT_FALSE(mem.OpenPath(MFilePath("/tmp/x", ""), FileIO::kModeRead, &err));
  EXPECT_EQ(err, "not supported");
}

TEST(BFileIOTest, ReadAtTheEnd) {
  ByteVector vec(10, 'a');
  BFileIO io;
  ASSERT_TRUE(io.OpenBuffer(&vec, FileIO::kModeRead));
  ASSERT_EQ(io.Seek(8, SEEK_SET), 0);
  char buf[16];
  // From position 8 of 10 only two bytes remain, so a request for 5 returns 2; after that the end
  // shows as 0 from Read and null from Gets.
  EXPECT_EQ(io.Read(buf, 5), 2);
  EXPECT_EQ(io.Read(buf, 5), 0);
  EXPECT_EQ(io.Gets(buf, sizeof buf), nullptr);
}

TEST(BFileIOTest, Seeks) {
  ByteVector vec(10, 0);
  BFileIO io;
  EXPECT_EQ(io.Seek(0, SEEK_SET), -1);  // closed
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.Size(), 0);
  io.OpenBuffer(&vec, FileIO::kModeRead);
  // The rows share one stream and depend on their order, since each starts where the last one left
  // the position. From 10, one more would be 11 and is refused; -4 then gives 6, where +5 is
  // refused and +4 reaches 10. A refused seek leaves the position alone, and the end itself is a
  // valid position.
  const struct {
    int offset, origin, result, position;
  } cases[] = {
      {3, SEEK_SET, 0, 3},  {0, SEEK_END, 0, 10}, {1, SEEK_END, -1, 10}, {-1, SEEK_SET, -1, 10}, {-4, SEEK_CUR, 0, 6},
      {5, SEEK_CUR, -1, 6}, {4, SEEK_CUR, 0, 10}, {0, 7, -1, 10},        {-10, SEEK_END, 0, 0},  {-11, SEEK_END, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "/" << c.origin);
    EXPECT_EQ(io.Seek(c.offset, c.origin), c.result);
    EXPECT_EQ(io.Tell(), c.position);
  }
}

TEST(BFileIOTest, WriteGrowsAndOpenForWriteEmpties) {
  ByteVector vec = Bytes("old content");
  BFileIO io;
  io.OpenBuffer(&vec, FileIO::kModeWrite);
  EXPECT_TRUE(vec.empty());
  io.Write("abc", 3);
  ASSERT_EQ(io.Seek(2, SEEK_SET), 0);
  EXPECT_EQ(io.Write("WXYZ", 4), 4);
  EXPECT_EQ(vec, Bytes("abWXYZ"));
  char buf[4];
  EXPECT_EQ(io.Read(buf, 4), 0);  // not open for reading
  io.Close();
  EXPECT_EQ(vec, Bytes("abWXYZ"));  // the vector stays the caller's
  EXPECT_EQ(io.Write("x", 1), 0);
}

TEST(BFileIOTest, GetsLineByLine) {
  ByteVector vec = Bytes("one\r\ntwo\nlast");
  BFileIO io;
  io.OpenBuffer(&vec, FileIO::kModeRead);
  char buf[64];
  EXPECT_STREQ(io.Gets(buf, 1), "");  // n = 1: empty, no progress
  EXPECT_EQ(io.Tell(), 0);
  EXPECT_EQ(io.Gets(buf, 0), nullptr);
  EXPECT_STREQ(io.Gets(buf, sizeof buf), "one\r\n");
  EXPECT_STREQ(io.Gets(buf, 3), "tw");
  EXPECT_STREQ(io.Gets(buf, sizeof buf), "o\n");
  EXPECT_STREQ(io.Gets(buf, sizeof buf), "last");
  EXPECT_EQ(io.Gets(buf, sizeof buf), nullptr);
}

TEST(SFileIOTest, MissingFileForReading) {
  ScratchDir dir;
  SFileIO io;
  CString err;
  EXPECT_FALSE(io.OpenPath(MFilePath(dir.File("missing.bin"), ""), FileIO::kModeRead, &err));
  EXPECT_EQ(err, std::strerror(ENOENT));
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.Size(), 0);
  // The stream that just failed is used again, so a failed open must leave it ready for another. A
  // folder has to be refused at open, not at the first read.
  EXPECT_FALSE(io.OpenPath(MFilePath(dir.Path().string(), ""), FileIO::kModeRead, &err));
  EXPECT_EQ(err, std::strerror(EISDIR));
}

TEST(SFileIOTest, SizeKeepsThePosition) {
  ScratchDir dir;
  WriteAll(dir.File("ten.bin"), Bytes("0123456789"));
  SFileIO io;
  ASSERT_TRUE(io.OpenPath(MFilePath(dir.File("ten.bin"), ""), FileIO::kModeRead));
  char buf[4];
  EXPECT_EQ(io.Read(buf, 3), 3);
  EXPECT_EQ(io.Size(), 10);
  EXPECT_EQ(io.Tell(), 3);
  EXPECT_EQ(io.Write("x", 1), 0);
  io.Close();
  EXPECT_EQ(io.Tell(), -1);
}

TEST(SFileIOTest, WriteReplacesOnlyOnClose) {
  ScratchDir dir;
  const std::string path = dir.File("out.txt");
  WriteAll(path, Bytes("previous"));
  ::chmod(path.c_str(), 0640);
  SFileIO io;
  ASSERT_TRUE(io.OpenPath(MFilePath(path, ""), FileIO::kModeWrite));
  EXPECT_EQ(io.Write("new ", 4), 4);
  EXPECT_EQ(FilePrintf(&io, "%d\n", 42), 3);
  EXPECT_EQ(ReadAll(path), Bytes("previous"));  // nothing half-written in place
  EXPECT_EQ(io.Size(), 7);
  EXPECT_TRUE(io.CloseChecked());
  EXPECT_EQ(ReadAll(path), Bytes("new 42\n"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions
  // A default-constructed iterator marks the end of the listing, so a distance of 1 means the
  // target is the folder's only entry and the temporary file is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(SFileIOTest, AbandonedWriteLeavesTheFileAlone) {
  ScratchDir dir;
  const std::string path = dir.File("keep.txt");
  WriteAll(path, Bytes("keep"));
  {
    // The inner scope ends without a close call, so the destructor runs before the checks and has
    // to discard the pending content.
    SFileIO io;
    ASSERT_TRUE(io.OpenPath(MFilePath(path, ""), FileIO::kModeWrite));
    io.Write("lost", 4);
  }
  EXPECT_EQ(ReadAll(path), Bytes("keep"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(SFileIOTest, NewFilesTakeTheRequestedPermissions) {
  ScratchDir dir;
  const std::string path = dir.File("secret.key");
  SFileIO io;
  io.SetCreatePermissions(0600);
  ASSERT_TRUE(io.OpenPath(MFilePath(path, ""), FileIO::kModeWrite));
  io.Write("k", 1);
  ASSERT_TRUE(io.CloseChecked());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Holds the process's file-size limit low for one scope, so that writes past it
// fail with EFBIG the way a full disk would refuse them.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // SIGXFSZ would by default end the process at the first write past the limit; once it is
    // ignored, the write returns an error instead.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = m_saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise a lowered
    // hard limit again.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back up before the signal handler does, so no write in between can meet the low
  // limit with the fatal default in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  struct rlimit m_saved {};
  void (*m_oldHandler)(int) = nullptr;
};

TEST(SFileIOTest, ShortWriteIsReportedAndKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.File("full.txt");
  WriteAll(path, Bytes("old"));
  CString err;
  bool closed = true;
  {
    // Declared before the stream and so destroyed after it, which keeps the limit in force through
    // the close and any cleanup. The checks sit outside the block, where the test's own output is
    // no longer limited.
    FileSizeLimit limit(1024);
    SFileIO io;
    ASSERT_TRUE(io.OpenPath(MFilePath(path, ""), FileIO::kModeWrite));
    const std::string big(1 << 16, 'x');
    io.Write(big.data(), static_cast<int>(big.size()));
    closed = io.CloseChecked(&err);
  }
  EXPECT_FALSE(closed);
  EXPECT_EQ(err, std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(path), Bytes("old"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(SFileIOTest, FailedRenameIsReported) {
  ScratchDir dir;
  const std::string sub = dir.File("sub");
  std::filesystem::create_directory(sub);
  SFileIO io;
  ASSERT_TRUE(io.OpenPath(MFilePath(sub + "/x.txt", ""), FileIO::kModeWrite));
  io.Write("x", 1);
  // The temporary file was made beside the target; moving the folder away
  // leaves the rename without a source.
  std::filesystem::rename(sub, dir.File("moved"));
  CString err;
  EXPECT_FALSE(io.CloseChecked(&err));
  EXPECT_FALSE(err.IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("moved/x.txt")));
}

TEST(SFileIOTest, SymlinkTargetIsReplacedNotTheLink) {
  ScratchDir dir;
  const std::string real = dir.File("real.txt");
  const std::string link = dir.File("link.txt");
  WriteAll(real, Bytes("a"));
  std::filesystem::create_symlink(real, link);
  SFileIO io;
  // Renaming over the link's own path would turn the link into a plain file and leave real.txt
  // with its old content, so the link has to be followed first.
  ASSERT_TRUE(io.OpenPath(MFilePath(link, ""), FileIO::kModeWrite));
  io.Write("b", 1);
  ASSERT_TRUE(io.CloseChecked());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadAll(real), Bytes("b"));
}

TEST(SFileIOTest, BinaryBytesAndLinesUnchanged) {
  ScratchDir dir;
  const std::string path = dir.File("lines.txt");
  SFileIO out;
  ASSERT_TRUE(out.OpenPath(MFilePath(path, "ignored sub-file"), FileIO::kModeWrite));
  const char text[] = "a\r\nb\n\0c";
  // The array is 8 bytes with its terminator, so 7 are written. Taking the size from the array
  // keeps the c behind the embedded NUL, where strlen would stop at 5.
  out.Write(text, sizeof text - 1);
  out.Close();
  SFileIO in;
  ASSERT_TRUE(in.OpenPath(MFilePath(path, ""), FileIO::kModeRead));
  char buf[16];
  EXPECT_STREQ(in.Gets(buf, sizeof buf), "a\r\n");
  EXPECT_STREQ(in.Gets(buf, sizeof buf), "b\n");
  EXPECT_EQ(in.Size(), 7);
  in.Close();
}

}  // namespace
