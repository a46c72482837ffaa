#include "common/stream_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Opens path for writing after what it holds, as a shell's redirection does.
// A descriptor as the shell gives one: not closed on exec.
int OpenForWriting(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0 && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  return fd;
}

TEST(StreamFilesTest, OutputsOfEveryKind) {
  const std::vector<std::uint8_t> bytes = Bytes("read back from the chip");
  // The program's standard output, where the names of standard output lead
  // while its descriptor 1 points at a log, as quillon-prog points it at
  // standard error.
  ScratchDir outside;
  const std::string standardFile = outside.File("standard.out");
  const int standardOut = OpenForWriting(standardFile, "earlier text\n");
  ASSERT_GE(standardOut, 0);
  quillon::SetStandardOutput(standardOut);
  std::vector<std::uint8_t> standardHolds = Bytes("earlier text\n");
  // Each write to standard output comes after what it holds; the file is the
  // one the descriptor is open on, never replaced.
  auto standardTakesTheBytes = [&](const ScratchDir&) {
    standardHolds.insert(standardHolds.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(ReadAll(standardFile), standardHolds);
    struct stat named {
    }, open{};
    ASSERT_EQ(::stat(standardFile.c_str(), &named), 0);
    ASSERT_EQ(::fstat(standardOut, &open), 0);
    EXPECT_EQ(named.st_ino, open.st_ino);
  };
  std::vector<int> opened;  // closed at the end
  const std::vector<OutputCase> cases = {
      {"/dev/stdout", [](const ScratchDir&) { return "/dev/stdout"; }, true, standardTakesTheBytes},
      {"/dev/fd/1", [](const ScratchDir&) { return "/dev/fd/1"; }, true, standardTakesTheBytes},
      {"/proc/self/fd/1", [](const ScratchDir&) { return "/proc/self/fd/1"; }, true, standardTakesTheBytes},
      {"/dev/./stdout", [](const ScratchDir&) { return "/dev/./stdout"; }, true, standardTakesTheBytes},
      {"a link to /proc/self/fd/1: the link stays",
       [](const ScratchDir& d) {
         fs::create_symlink("/proc/self/fd/1", d.Path() / "l1");
         return d.File("l1");
       },
       true,
       [&](const ScratchDir& d) {
         EXPECT_TRUE(fs::is_symlink(d.Path() / "l1"));
         standardTakesTheBytes(d);
       }},
      {"a link to a link to /dev/stdout",
       [](const ScratchDir& d) {
         fs::create_symlink("/dev/stdout", d.Path() / "first");
         fs::create_symlink("first", d.Path() / "second");
         return d.File("second");
       },
       true, standardTakesTheBytes},
      {"a descriptor open on a log (/proc/self/fd/N): written after its lines, never replaced",
       [&](const ScratchDir& d) {
         opened.push_back(OpenForWriting(d.File("log"), "a line\n"));
         return "/proc/self/fd/" + std::to_string(opened.back());
       },
       true,
       [&](const ScratchDir& d) {
         std::vector<std::uint8_t> holds = Bytes("a line\n");
         holds.insert(holds.end(), bytes.begin(), bytes.end());
         EXPECT_EQ(ReadAll(d.File("log")), holds);
       }},
      {"a descriptor open for reading only (/dev/fd/N)",
       [&](const ScratchDir& d) {
         WriteAll(d.File("input"), Bytes("kept"));
         opened.push_back(::open(d.File("input").c_str(), O_RDONLY));
         return "/dev/fd/" + std::to_string(opened.back());
       },
       false, [](const ScratchDir& d) { EXPECT_EQ(ReadAll(d.File("input")), Bytes("kept")); }},
      {"a descriptor the program opened for itself (/dev/fd/N, closed on exec): no output",
       [&](const ScratchDir& d) {
         opened.push_back(::open(d.File("own").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
         return "/dev/fd/" + std::to_string(opened.back());
       },
       false, [](const ScratchDir& d) { EXPECT_TRUE(ReadAll(d.File("own")).empty()); }},
      {"a descriptor the program opened for itself, by /proc/self/fd/N",
       [&](const ScratchDir& d) {
         opened.push_back(::open(d.File("own").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
         return "/proc/self/fd/" + std::to_string(opened.back());
       },
       false, [](const ScratchDir& d) { EXPECT_TRUE(ReadAll(d.File("own")).empty()); }},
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
    // Descriptor 1 points at a log meanwhile, which no output may reach or replace.
    const std::string moved = outside.File("moved.log");
    const int log = OpenForWriting(moved, "log\n");
    ASSERT_GE(log, 0);
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(log, 1);
    ::close(log);
    std::string checkError, writeError;
    const bool checked = quillon::CheckOutputFile(path, checkError);
    const bool written = quillon::WriteOutputFile(path, bytes, writeError);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(checked, c.checked.value_or(c.accepted)) << checkError;
    EXPECT_EQ(written, c.accepted) << writeError;
    if (!c.accepted) {
      EXPECT_FALSE(writeError.empty());
    }
    EXPECT_EQ(ReadAll(moved), Bytes("log\n"));
    EXPECT_TRUE(fs::is_regular_file(moved) && !fs::is_symlink(moved));
    if (c.check) c.check(dir);
    // Nothing half-written is left beside the output.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
  quillon::SetStandardOutput(1);
  ::close(standardOut);
  for (int fd : opened) ::close(fd);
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
