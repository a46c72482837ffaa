// The image tools of the command line, run through the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace image_test;

namespace {

const std::string kProgram = QUILLON_BINARY_DIR "/quillon";

std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteText(path, std::string(bytes.begin(), bytes.end()));
}

// The expected output: [image] 0xFF up to total - 8, size, 16-bit sum.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& image, std::size_t total, bool withImage) {
  std::vector<uint8_t> out;
  if (withImage) out = image;
  if (out.size() + 8 < total) out.resize(total - 8, 0xFF);
  uint32_t sum = 0;
  for (uint8_t b : image) sum += b;
  sum &= 0xFFFF;
  const uint32_t size = static_cast<uint32_t>(image.size());
  for (uint32_t v : {size, sum}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

struct ToolCase {
  const char* name;
  std::string sw;
  std::size_t imageSize;
  std::size_t total;
  bool withImage;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ChecksumTool : public ::testing::TestWithParam<ToolCase> {
 protected:
  TempDir dir;
};

TEST_P(ChecksumTool, WritesPageOrImage) {
  const ToolCase& c = GetParam();
  const std::vector<uint8_t> image = Pattern(c.imageSize);
  const std::string in = dir.Path("in.bin");
  const std::string out = dir.Path("out.bin");
  WriteBytes(in, image);
  std::string text;
  ASSERT_EQ(RunProgram({kProgram, c.sw, in, out}, &text, true), 0) << text;
  const std::vector<uint8_t> written = ReadBytes(out);
  EXPECT_EQ(written.size(), c.total);
  EXPECT_EQ(written, Expected(image, c.total, c.withImage));
  EXPECT_TRUE(text.empty()) << text;
}

const ToolCase kToolCases[] = {
    {"PlainSwitch", "-checksum", 1000, 512, false},
    {"Page4096", "-checksum=4096", 1000, 4096, false},
    {"Page1000RoundsUp", "-checksum=1000", 77, 1024, false},
    {"PageZero", "-checksum=0", 77, 512, false},
    {"SlashForm", "/checksum=2048", 5, 2048, false},
    {"LargestImage", "-checksum", 0x80000, 512, false},
    {"Rom128k", "-128krom", 1000, 131072, true},
    {"Rom128kExactFit", "-128krom", 131064, 131072, true},
    {"Rom128kEmpty", "-128krom", 0, 131072, true},
};

INSTANTIATE_TEST_SUITE_P(Tool, ChecksumTool, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChecksumToolHex, HexInputCountsTheSpanFromItsFirstAddress) {
  TempDir dir;
  const std::string in = dir.Path("in.hex");
  WriteText(in, Data(0x1000, {1, 2}) + Data(0x1004, {3}) + End());
  ASSERT_EQ(RunProgram({kProgram, "-checksum", in, dir.Path("out.bin")}), 0);
  EXPECT_EQ(ReadBytes(dir.Path("out.bin")), Expected({1, 2, 0xFF, 0xFF, 3}, 512, false));
}

TEST(ChecksumToolHex, BothToolsWriteTheSameFileInTurn) {
  TempDir dir;
  const std::string in = dir.Path("in.bin");
  WriteBytes(in, Pattern(10));
  ASSERT_EQ(RunProgram({kProgram, "-checksum", in, dir.Path("out.bin"), "-128krom", in, dir.Path("out.bin")}), 0);
  EXPECT_EQ(ReadBytes(dir.Path("out.bin")), Expected(Pattern(10), 131072, true));
}

struct FailCase {
  const char* name;
  std::vector<std::string> args;  // "IN", "OUT" and "NODIR" are replaced
  std::string input;              // content of IN
  const char* message;            // part of the error text
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ChecksumToolFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(ChecksumToolFails, ExitsNonZeroAndLeavesTheOutput) {
  const FailCase& c = GetParam();
  TempDir dir;
  WriteText(dir.Path("in"), c.input);
  WriteText(dir.Path("out"), "previous");
  std::vector<std::string> argv = {kProgram};
  for (const std::string& a : c.args) {
    if (a == "IN")
      argv.push_back(dir.Path("in"));
    else if (a == "OUT")
      argv.push_back(dir.Path("out"));
    else if (a == "NODIR")
      argv.push_back(dir.Path("missing/out"));
    else if (a == "MISSING")
      argv.push_back(dir.Path("missing.bin"));
    else
      argv.push_back(a);
  }
  std::string text;
  EXPECT_EQ(RunProgram(argv, &text, true), 1);
  EXPECT_NE(text.find(c.message), std::string::npos) << text;
  EXPECT_EQ(ReadBytes(dir.Path("out")), std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 2) << "no stray files";
}

const FailCase kFailCases[] = {
    {"MissingInput", {"-checksum", "MISSING", "OUT"}, "", "Can not load file:"},
    {"DefectiveHex", {"-checksum", "IN", "OUT"}, Data(0, {1}) + ":0100010002FF\n" + End(), "line 2: checksum"},
    {"TooLarge", {"-checksum", "IN", "OUT"}, std::string(0x80001, 'x'), "File size 524289 excees 524288"},
    {"Rom128kTooLarge", {"-128krom", "IN", "OUT"}, std::string(131065, 'x'), "File size 131065 excees 131064"},
    {"NegativePage", {"-checksum=-4", "IN", "OUT"}, "abc", "negative"},
    {"AbsurdPage", {"-checksum=20000000", "IN", "OUT"}, "abc", "16 MiB"},
    {"NoOutputName", {"-checksum", "IN"}, "abc", "Can not Save file: \nan input and an output file name are needed"},
    {"NoFileNames", {"-checksum"}, "abc", "Can not load file: \nan input and an output file name are needed"},
    // The input is read first, as when both are named: its fault is the one told.
    {"NoOutputNameMissingInput", {"-checksum", "MISSING"}, "", "Can not load file: "},
    {"OutputFolderMissing", {"-checksum", "IN", "NODIR"}, "abc", "Can not Save file:"},
};

INSTANTIATE_TEST_SUITE_P(Tool, ChecksumToolFails, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads a FIFO whole on another thread; opened here already, so the program
// finds a reader.
std::future<std::vector<uint8_t>> DrainFifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return std::async(std::launch::async, [fd] {
    std::vector<uint8_t> bytes;
    for (bool more = fd >= 0; more;) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
      more = !(n == 0 && (p.revents & POLLHUP));
    }
    if (fd >= 0) ::close(fd);
    return bytes;
  });
}

// Both tools write their output as a chip read back is written: into a pipe
// or a device, which stay what they are, never replaced by a file; what is
// neither a file, a pipe with a reader nor a device is refused and left.
TEST(ChecksumToolOutputs, OutputsOfEveryKind) {
  TempDir dir;
  const std::vector<uint8_t> image = Pattern(100);
  const std::string in = dir.Path("in.bin");
  WriteBytes(in, image);
  std::future<std::vector<uint8_t>> fromFifo;
  struct Case {
    const char* what;
    std::string sw;
    std::function<std::string()> make;
    int exitCode;
    const char* message;
    std::function<void(const std::string& out)> check;
  };
  const auto makeFifo = [&](const char* name) {
    const std::string fifo = dir.Path(name);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return fifo;
  };
  const auto staysFifo = [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_fifo(out)); };
  const Case cases[] = {
      {"a character device", "-checksum", [] { return std::string("/dev/null"); }, 0, "",
       [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_character_file(out)); }},
      {"a device that takes nothing", "-128krom", [] { return std::string("/dev/full"); }, 1,
       "Can not Save file: /dev/full",
       [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_character_file(out)); }},
      {"a pipe with a reader", "-checksum",
       [&] {
         const std::string fifo = makeFifo("read.fifo");
         fromFifo = DrainFifo(fifo);
         return fifo;
       },
       0, "",
       [&](const std::string& out) {
         EXPECT_EQ(fromFifo.get(), Expected(image, 512, false));
         staysFifo(out);
       }},
      {"a pipe with a reader, the whole image", "-128krom",
       [&] {
         const std::string fifo = makeFifo("read128k.fifo");
         fromFifo = DrainFifo(fifo);
         return fifo;
       },
       0, "",
       [&](const std::string& out) {
         EXPECT_EQ(fromFifo.get(), Expected(image, 131072, true));
         staysFifo(out);
       }},
      {"a pipe no process reads", "-checksum", [&] { return makeFifo("unread.fifo"); }, 1, "no process reads the pipe",
       staysFifo},
      {"a socket", "-128krom",
       [&] {
         const std::string path = dir.Path("sock");
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
         return path;
       },
       1, "not a regular file, pipe or character device",
       [](const std::string& out) { EXPECT_TRUE(std::filesystem::is_socket(out)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = c.make();
    std::string text;
    EXPECT_EQ(RunProgram({kProgram, c.sw, in, out}, &text, true), c.exitCode) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    c.check(out);
  }
}

TEST(Program, UsageVersionAndWindow) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* text;
  } cases[] = {
      {{"-help"}, 0, "Usage:\n\nquillon [/help]"},
      {{"--help"}, 0, "Usage:\n\nquillon [/help]"},
      {{"-h"}, 0, "Usage:\n\nquillon [/help]"},
      {{"/version"}, 0, "quillon version: 8062r"},
      {{"--version"}, 0, "quillon version: 8062r"},
      {{}, 2, "no display"},
      {{"/tmp/project.icp"}, 2, "no display"},
      {{"-help", "-skip"}, 2, "Usage:"},
      // Unknown switches are refused by name, not ignored nor opened as a project.
      {{"-HELP"}, 1, "unknown switch -HELP; see --help"},
      {{"--foo"}, 1, "unknown switch --foo; see --help"},
      {{"/foo"}, 1, "unknown switch /foo; see --help"},
      {{"--help"}, 0, "/lang <language>     accepted and ignored: the texts keep their language"},
      {{"-update_icon"}, 0, ""},
  };
  // The window needs a display; without one the program says so and ends.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string text;
    EXPECT_EQ(RunProgram(argv, &text, true), c.exitCode) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

}  // namespace
