#include "common/stream_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "streams_test_util.hpp"

namespace fs = std::filesystem;

namespace {

// Reads a FIFO whole on another thread, as a process reading -R's output would.
std::future<std::vector<std::uint8_t>> DrainFifo(const std::string& path) {
  return std::async(std::launch::async, [path] { return ReadAll(path); });
}

// Makes a listening Unix socket at path: a kind of file that is neither.
int MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

struct OutputCase {
  const char* what;
  // Makes the output's place in the folder; returns the name to write to.
  std::function<std::string(const ScratchDir&)> make;
  bool accepted;
  // Checks the place after the write.
  std::function<void(const ScratchDir&)> check;
  // What the check before the work says, where it differs: a pipe's reader
  // may come after it.
  std::optional<bool> checked = std::nullopt;
};

TEST(StreamFilesTest, OutputsOfEveryKind) {
  const std::vector<std::uint8_t> bytes = Bytes("read back from the chip");
  const std::vector<OutputCase> cases = {
      {"a new file", [](const ScratchDir& d) { return d.File("new.bin"); }, true,
       [&](const ScratchDir& d) { EXPECT_EQ(ReadAll(d.File("new.bin")), bytes); }},
      {"a file replaced, keeping its permission bits",
       [](const ScratchDir& d) {
         WriteAll(d.File("old.bin"), Bytes("an older and longer content"));
         ::chmod(d.File("old.bin").c_str(), 0640);
         return d.File("old.bin");
       },
       true,
       [&](const ScratchDir& d) {
         EXPECT_EQ(ReadAll(d.File("old.bin")), bytes);
         struct stat st {};
         ASSERT_EQ(::stat(d.File("old.bin").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0640u);
       }},
      {"a link to a file: the link stays, the file it leads to is written",
       [](const ScratchDir& d) {
         fs::create_directory(d.Path() / "elsewhere");
         WriteAll(d.File("elsewhere/target.bin"), Bytes("old"));
         fs::create_symlink("elsewhere/target.bin", d.Path() / "link.bin");
         return d.File("link.bin");
       },
       true,
       [&](const ScratchDir& d) {
         EXPECT_TRUE(fs::is_symlink(d.Path() / "link.bin"));
         EXPECT_EQ(ReadAll(d.File("elsewhere/target.bin")), bytes);
       }},
      {"a link to a file not there yet",
       [](const ScratchDir& d) {
         fs::create_symlink("made.bin", d.Path() / "dangling.bin");
         return d.File("dangling.bin");
       },
       true,
       [&](const ScratchDir& d) {
         EXPECT_TRUE(fs::is_symlink(d.Path() / "dangling.bin"));
         EXPECT_EQ(ReadAll(d.File("made.bin")), bytes);
       }},
      {"a character device, written into and left a device", [](const ScratchDir&) { return "/dev/null"; }, true,
       [](const ScratchDir&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
      {"a folder", [](const ScratchDir& d) { return d.Path().string(); }, false, nullptr},
      {"a pipe no process reads",
       [](const ScratchDir& d) {
         ::mkfifo(d.File("unread").c_str(), 0600);
         return d.File("unread");
       },
       false, [](const ScratchDir& d) { EXPECT_TRUE(fs::is_fifo(d.File("unread"))); }},
      {"a socket",
       [](const ScratchDir& d) {
         MakeSocket(d.File("sock"));
         return d.File("sock");
       },
       false, nullptr},
      {"a loop of links",
       [](const ScratchDir& d) {
         fs::create_symlink("b", d.Path() / "a");
         fs::create_symlink("a", d.Path() / "b");
         return d.File("a");
       },
       false, nullptr},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = c.make(dir);
    std::string error;
    EXPECT_EQ(quillon::CheckOutputFile(path, error), c.checked.value_or(c.accepted)) << error;
    error.clear();
    EXPECT_EQ(quillon::WriteOutputFile(path, bytes, error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_FALSE(error.empty());
    }
    if (c.check) c.check(dir);
    // Nothing half-written is left beside the output.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST(StreamFilesTest, APipeWithAReaderTakesTheBytesAndStaysAPipe) {
  ScratchDir dir;
  const std::string fifo = dir.File("out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = DrainFifo(fifo);
  const std::vector<std::uint8_t> bytes(200000, 0x5A);  // more than a pipe holds at once
  std::string error;
  // The reader may not have opened its end yet: a write then finds no reader.
  bool written = false;
  for (int i = 0; i < 200 && !written; ++i) {
    written = quillon::WriteOutputFile(fifo, bytes, error);
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(read.get(), bytes);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// The check before the work finds the pipe's reader and holds the write end,
// so that reader does not see its input end while the work goes on.
TEST(StreamFilesTest, APipeCheckedBeforeTheWorkKeepsItsReader) {
  ScratchDir dir;
  const std::string fifo = dir.File("out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = DrainFifo(fifo);
  std::string error;
  bool checked = false;
  for (int i = 0; i < 200 && !checked; ++i) {
    checked = quillon::CheckOutputFile(fifo, error);
    if (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(checked) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the work
  const std::vector<std::uint8_t> bytes(5000, 0xA5);
  ASSERT_TRUE(quillon::WriteOutputFile(fifo, bytes, error)) << error;
  EXPECT_EQ(read.get(), bytes);
}

TEST(StreamFilesTest, InputsOfEveryKind) {
  ScratchDir dir;
  WriteAll(dir.File("small"), Bytes("0123456789"));
  std::string out, error;
  EXPECT_TRUE(quillon::ReadBoundedFile(dir.File("small"), 10, out, error)) << error;
  EXPECT_EQ(out, "0123456789");
  EXPECT_FALSE(quillon::ReadBoundedFile(dir.File("small"), 9, out, error)) << "larger than its kind may be";
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(quillon::ReadBoundedFile("/dev/zero", 1 << 20, out, error)) << "an endless device ends at the bound";
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
  EXPECT_TRUE(quillon::ReadBoundedFile("/dev/null", 10, out, error)) << error;
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(quillon::ReadBoundedFile(dir.Path().string(), 10, out, error));
  EXPECT_FALSE(quillon::ReadBoundedFile(dir.File("missing"), 10, out, error));
  MakeSocket(dir.File("sock"));
  EXPECT_FALSE(quillon::ReadBoundedFile(dir.File("sock"), 10, out, error));
}

TEST(StreamFilesTest, APipeIsReadAsItsDataComes) {
  ScratchDir dir;
  const std::string fifo = dir.File("in");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer comes later than the reader, as with process substitution.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    WriteAll(fifo, Bytes(":00000001FF\n"));
  });
  std::string out, error;
  EXPECT_TRUE(quillon::ReadBoundedFile(fifo, 100, out, error)) << error;
  writer.join();
  EXPECT_EQ(out, ":00000001FF\n");
}

// In a child of its own: a cancel holds for the rest of the process, as a
// signal to end it does.
TEST(StreamFilesTest, ACancelEndsTheWaitForAPipeNobodyWritesInto) {
  ScratchDir dir;
  const std::string fifo = dir.File("silent");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::thread cancel([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      quillon::CancelInputReads();
    });
    std::string out, error;
    const bool read = quillon::ReadBoundedFile(fifo, 100, out, error);
    cancel.join();
    ::_exit(!read && error.find("interrupted") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
