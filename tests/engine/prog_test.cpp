// quillon-prog as a user runs it: the program itself against the simulator
// daemon, for a chip of each family; what it wrote is read from the simulated
// chip's memory, which the daemon dumps when it ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/hex_sums.hpp"
#include "engine/prog_command.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/sim_daemon.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

fs::path ProgPath() { return fs::path(QUILLON_BINARY_DIR) / "quillon-prog"; }
bool HaveAlgorithmImages() {
  for (const char* image :
       {"FlashAlgorithm_TavrelM0.a", "FlashAlgorithm_Ryxvol.a", "FlashAlgorithm_Azkelor.a", "FlashAlgorithm_Jozrek.a",
        "FlashAlgorithm_Krivax.a", "FlashAlgorithm_Pravex.a", "FlashAlgorithm_TavrelM4.a", "FlashAlgorithm_Rozvek.a"})
    if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / image)) return false;
  return true;
}

// quillon-prog as a child process with its own environment; its standard error
// is read as it comes.
class Prog {
 public:
  // outFile, errFile: standard output and error go to files instead (as
  // `>outFile 2>>errFile` sends them), not into outText and errText.
  Prog(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outFile = {},
       const std::string& errFile = {}) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    const std::string program = ProgPath().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(outFile.empty() ? out[1] : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(errFile.empty() ? err[1] : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 2);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>("quillon-prog")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Prog() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads its output until standard error holds text; false after the limit or
  // once it ended without it.
  bool WaitForError(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (errText.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !Pump(100)) return errText.find(text) != std::string::npos;
    }
    return true;
  }
  // The same for standard output.
  bool WaitForOutput(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (outText.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !Pump(100)) return outText.find(text) != std::string::npos;
    }
    return true;
  }
  // Sends it a signal (SIGINT: Ctrl-C at the terminal).
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Its exit status once it ended (-1: it had not ended within the limit and was killed).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Pump(100)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string outText, errText;

 private:
  // Takes what is there; false once both outputs are closed.
  bool Pump(int waitMs) {
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    ::poll(p, 2, waitMs);
    bool open = false;
    for (auto [fd, text] : {std::pair{out_, &outText}, std::pair{err_, &errText}}) {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          text->append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno == EAGAIN) open = true;
        break;
      }
    }
    return open;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// Intel HEX text of segments placed at their addresses.
std::string HexText(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& segments) {
  std::string text;
  auto record = [&](uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(n), address, type);
    text += head;
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
    for (size_t i = 0; i < n; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02X", data[i]);
      text += byte;
      sum += data[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += tail;
  };
  for (const auto& [base, bytes] : segments) {
    const uint8_t upper[2] = {static_cast<uint8_t>(base >> 24), static_cast<uint8_t>(base >> 16)};
    record(4, 0, upper, 2);
    for (size_t o = 0; o < bytes.size(); o += 16)
      record(0, static_cast<uint16_t>((base + o) & 0xFFFF), bytes.data() + o, std::min<size_t>(16, bytes.size() - o));
  }
  record(1, 0, nullptr, 0);
  return text;
}

class ProgTest : public TempFolder, public ::testing::Test {
 protected:
  // Simulated adapters share one id unless named, and an adapter another test
  // process holds is not offered: each test's adapter gets an id of its own.
  static std::string OwnId() {
    char id[24];
    std::snprintf(id, sizeof id, ",id=%08X", 0x70000000u | static_cast<unsigned>(::getpid() & 0xFFFFFF));
    return id;
  }
  // The simulator's sockets sit in a folder of a short name: a socket's path
  // has room for about a hundred characters only.
  ProgTest() : TempFolder("quillon-prog"), sim_(fs::temp_directory_path() / ("qp" + std::to_string(::getpid()))) {
    fs::remove_all(sim_);
  }
  ~ProgTest() override {
    std::error_code ec;
    fs::remove_all(sim_, ec);
  }
  std::vector<std::string> Env() const {
    // The simulator's sockets, and a settings folder of the test's own: the
    // delivered settings name the algorithm files.
    return {"QUILLON_SIM=" + sim_.string(), "XDG_CONFIG_HOME=" + (dir / "config").string()};
  }
  int Run(const std::vector<std::string>& args, std::string* err = nullptr) {
    Prog p(args, Env());
    const int code = p.Wait();
    if (err) *err = p.errText;
    return code;
  }

  fs::path sim_;
};

struct FamilyCase {
  const char* family;  // as given to --family
  const char* chip;    // the daemon's part= name
  bool hex;            // the image is a HEX file of two records apart
  size_t size;         // of a binary image
  uint32_t base = 0;   // where the chip's main flash starts
};

class ProgFamilyTest : public ProgTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ProgFamilyTest, ProgramsVerifiesAndReadsBackTheMainFlash) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const FamilyCase& c = GetParam();
  const std::string dump = PathOf("aprom.dump");
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", std::string("a,part=") + c.chip + OwnId(), "--dump",
                            "a,APROM," + dump}));

  // What goes where: one binary image from the base, or two HEX records apart.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> segments;
  std::string image;
  if (c.hex) {
    segments = {{0x0000, Bytes(0x400, 1)}, {0x1200, Bytes(0x810, 2)}};
    image = Write("image.hex", HexText(segments));
  } else {
    segments = {{0x0000, Bytes(c.size, 3)}};
    image = Write("image.bin", segments[0].second);
  }

  std::string err;
  ASSERT_EQ(Run({"--family", c.family, "-P", image}, &err), 0) << err;
  EXPECT_NE(err.find("Programming flash, OK!"), std::string::npos) << err;
  if (std::string(c.family) == "Wazrel") {
    EXPECT_NE(err.find("Verify OK."), std::string::npos) << err;
    // Its chip holds its flash without a key in use: what -P compares is what
    // the chip holds, so an image written over another without an erase fails.
    std::vector<uint8_t> over = segments.back().second;
    for (uint8_t& b : over) b = static_cast<uint8_t>(~b);
    ASSERT_EQ(Run({"--family", c.family, "--no-erase", "-P", Write("over.bin", over)}, &err), 1) << err;
    EXPECT_NE(err.find("failed: Verify FAILED"), std::string::npos) << err;
    EXPECT_EQ(err.find("Programming flash, OK!"), std::string::npos) << err;
    ASSERT_EQ(Run({"--family", c.family, "-P", image}, &err), 0) << err;
  }
  ASSERT_EQ(Run({"--family", c.family, "-V", image}, &err), 0) << err;
  const std::string back = PathOf("back.bin");
  ASSERT_EQ(Run({"--family", c.family, "-R", back}, &err), 0) << err;

  // An image the chip does not hold fails its verification where they differ.
  std::vector<uint8_t> other = segments.back().second;
  other[0x300] ^= 0x5A;
  const std::string wrong = Write("wrong.bin", other);
  if (!c.hex) {
    ASSERT_EQ(Run({"--family", c.family, "-V", wrong}, &err), 1) << err;
    char difference[48];
    std::snprintf(difference, sizeof difference, "First difference at 0x%08X.", c.base + 0x300u);
    EXPECT_NE(err.find(difference), std::string::npos) << err;
  }

  ASSERT_EQ(daemon.Stop(), 0);
  const std::vector<uint8_t> chip = ReadAll(dump);
  const std::vector<uint8_t> read = ReadAll(back);
  ASSERT_FALSE(chip.empty());
  // The read-back file is the chip's main flash as the simulator holds it (on
  // the dual-bank parts the simulator's span runs on over bank 1).
  ASSERT_FALSE(read.empty());
  ASSERT_LE(read.size(), chip.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), chip.begin()));
  for (const auto& [base, bytes] : segments) {
    ASSERT_LE(base + bytes.size(), chip.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), chip.begin() + base)) << std::hex << base;
  }
}

// The Tazren chip's algorithm buffer takes pipelined pieces of less than half its size.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Families, ProgFamilyTest, ::testing::Values(
    FamilyCase{"sylvex", "Sylvex", true, 0},
    FamilyCase{"Tazren", "Tazren_Fozrel", false, 0xB03},
    FamilyCase{"AZKELOR SERIES", "Azkelor", false, 0x1803},
    FamilyCase{"Axmoor", "Axmoor", false, 0x1403},
    FamilyCase{"pelzovar", "PZV682FE2AE", true, 0},
    FamilyCase{"Ixtral", "Ixtral", true, 0},
    FamilyCase{"zamvorn", "ZMV470KG3AE", false, 0x2A07},
    FamilyCase{"Novrix", "Novrix", true, 0},
    FamilyCase{"abzirel", "ABZ780KI5AE", false, 0x1A03},
    FamilyCase{"Jozrek", "Jozrek", true, 0},
    FamilyCase{"krivax series", "Krivax", false, 0x2A07},
    FamilyCase{"pravex", "Pravex", true, 0},
    FamilyCase{"Trezmo Series", "Trezmo", false, 0x2A05},
    FamilyCase{"ROZVEK", "Rozvek", false, 0x1C01},
    FamilyCase{"Gluvex", "Gluvex", true, 0},
    FamilyCase{"Hozmar Series", "Hozmar", false, 0x2A07},
    FamilyCase{"ozlenar", "Ozlenar", false, 0x3C05},
    FamilyCase{"Drazmir", "Drazmir", false, 0x1A03},
    FamilyCase{"xantrel/yestrol series", "XTL204KG6AE", true, 0},
    FamilyCase{"Frazzik", "Frazzik", true, 0},
    FamilyCase{"qovaltri", "QOVALTRI610KG", false, 0x2A07},
    FamilyCase{"Uzvarn", "Uzvarn", true, 0},
    FamilyCase{"mervozal series", "Mervozal", false, 0x2A07},
    FamilyCase{"Uzvarn Series", "Vexlin", false, 0x1C05},
    FamilyCase{"Fexmar", "VZR527ZE2AE", false, 0x1A05},
    FamilyCase{"urvazol series", "URV519ZE2AE", true, 0},
    FamilyCase{"Ryxvol", "FZR050ZE2AE", true, 0},
    FamilyCase{"sezmir series", "SZM060ZE2AE", false, 0x1A05},
    FamilyCase{"Lorzevin", "LZV032ZE2AE", false, 0x2A07},
    FamilyCase{"Vizmar", "UXL510KG6AE", true, 0},
    FamilyCase{"Yoxmer", "Yoxmer", false, 0x2345, 0x100000},
    FamilyCase{"nivzoran", "Nivzoran", false, 0x1A05, 0x100000},
    FamilyCase{"Zelvix", "Zelvix", false, 0x2345, 0x100000},
    FamilyCase{"zelvix series", "ZVX410KJ8AE", false, 0x1A05, 0x100000},
    FamilyCase{"Wazrel", "Wazrel", false, 0x2A07},
    FamilyCase{"Cazmir", "AZX702KE2AE", false, 0x1A05},
    FamilyCase{"bextoral/corzavel series", "BXT601KE2AE", true, 0},
    FamilyCase{"Zervolax", "ZVX101KE2AE", false, 0x2A07},
    FamilyCase{"cadvorix", "HXL105KE2AE", true, 0},
    FamilyCase{"Dulzeran Series", "DVX102KE2AE", false, 0x1A03},
    FamilyCase{"Vexzoran", "ZLV401KE2AE", true, 0},
    FamilyCase{"inzvoral", "INZ801KE2AE", false, 0x2A07},
    FamilyCase{"Naxvol", "NXV602KE2AE", true, 0},
    FamilyCase{"ELZARA", "ELZ108KE2AE", false, 0x1A05},
    FamilyCase{"Rozvelin", "RZL604KE2AE", true, 0},
    FamilyCase{"argozi series", "ZYV901KE2AE", false, 0x2A07},
    FamilyCase{"Fyndor", "GZL100KG6AE", false, 0x1A05},
    FamilyCase{"quivoral", "QVL106KI6AE", true, 0},
    FamilyCase{"Oxvira Series", "OXV702KI6AE", false, 0x2345},
    FamilyCase{"Gorzak", "GZK001KE2AE", false, 0x2A07}),
    [](const auto& info) { return std::string(info.param.chip); });
// clang-format on

// Yoxmer's engine compares again after a difference, the password exchanged
// anew, in case the link garbled a read. An image the chip holds matches at
// the first read (no retry even among the traces); one it does not hold fails
// with its first difference said once, the retries left to the traces, as the
// region program's loading of the algorithm is. The chip holds the image.
TEST_F(ProgTest, YoxmerComparesAtTheFirstReadAndSaysAFailureOnce) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const std::string dump = PathOf("aprom.dump");
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start(
      {"--folder", sim_.string(), "--adapter", std::string("a,part=Yoxmer") + OwnId(), "--dump", "a,APROM," + dump}));
  const std::vector<uint8_t> bytes = Bytes(0x2345, 81);
  const std::string image = Write("image.bin", bytes);
  std::vector<uint8_t> changed = bytes;
  changed[0x1000] ^= 0x5A;
  const std::string other = Write("other.bin", changed);
  auto traced = [&](const std::vector<std::string>& args, std::string& err) {
    std::vector<std::string> env = Env();
    env.push_back("QUILLON_TRACE=-");
    Prog p(args, env);
    const int code = p.Wait();
    err = p.errText;
    return code;
  };
  std::string err;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--family", "Yoxmer", "-P", image},
                                               std::vector<std::string>{"--family", "Yoxmer", "-P", "APROM", image}}) {
    ASSERT_EQ(traced(args, err), 0) << err;
    EXPECT_EQ(err.find("Verify mismatch"), std::string::npos) << err;
    ASSERT_EQ(Run(args, &err), 0) << err;
    // The region programming's own stage line names the exchange; a retry
    // that re-exchanges the key would say so, and none is needed.
    EXPECT_EQ(err.find("re-exchanging"), std::string::npos) << err;
  }
  ASSERT_EQ(traced({"--family", "Yoxmer", "-V", image}, err), 0) << err;
  EXPECT_EQ(err.find("Verify mismatch"), std::string::npos) << err;

  ASSERT_EQ(Run({"--family", "Yoxmer", "-V", other}, &err), 1) << err;
  EXPECT_EQ(err.find("Verify mismatch"), std::string::npos) << err;
  const std::string address = "0x00101000";
  const size_t first = err.find(address);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(address, first + 1), std::string::npos) << err;
  EXPECT_NE(err.find("First difference at 0x00101000."), std::string::npos) << err;

  ASSERT_EQ(daemon.Stop(), 0);
  const std::vector<uint8_t> chip = ReadAll(dump);
  ASSERT_GE(chip.size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), chip.begin()));
}

// Reads a FIFO whole on another thread; opened here already, so a writer
// that looks for a reader finds one.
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
      // A writer came and went: its bytes are all there.
      more = !(n == 0 && (p.revents & POLLHUP));
    }
    if (fd >= 0) ::close(fd);
    return bytes;
  });
}

// Whether text holds bytes as they stand.
bool Holds(const std::string& text, const std::vector<uint8_t>& bytes) {
  return text.find(std::string(bytes.begin(), bytes.end())) != std::string::npos;
}

// What -R and -R CFG write, through the session's run (Sylvex) and through a
// family engine (Yoxmer), into outputs of every kind: standard output by any
// of its names reaches the program's standard output even though the program
// points its descriptor 1 at standard error, and never replaces the file
// standard error goes to; a pipe or device is written into, not read back.
TEST_F(ProgTest, ReadsReachOutputsOfEveryKind) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const unsigned base = 0x73000000u | ((static_cast<unsigned>(::getpid()) & 0xFFFFu) << 4);
  char sylvex[16], yoxmer[16];
  std::snprintf(sylvex, sizeof sylvex, "%08x", base);
  std::snprintf(yoxmer, sizeof yoxmer, "%08x", base + 1);
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "s,part=Sylvex,id=0x" + std::string(sylvex),
                            "--adapter", "y,part=Yoxmer,id=0x" + std::string(yoxmer)}));
  const std::vector<std::string> sylvexCfg{"--family", "Sylvex", "--adapter-id", sylvex, "-R", "CFG"};
  const std::vector<std::string> yoxmerMain{"--family", "Yoxmer", "--adapter-id", yoxmer, "-R"};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // What each read gives, written to a plain file.
  std::string err;
  ASSERT_EQ(Run(with(sylvexCfg, {PathOf("cfg.bin")}), &err), 0) << err;
  ASSERT_EQ(Run(with(yoxmerMain, {PathOf("main.bin")}), &err), 0) << err;
  const std::vector<uint8_t> words = ReadAll(PathOf("cfg.bin")), flash = ReadAll(PathOf("main.bin"));
  ASSERT_FALSE(words.empty());
  ASSERT_FALSE(flash.empty());
  char sum[32];
  std::snprintf(sum, sizeof sum, "\"checksum\":\"0x%08X\"", Crc32(0, flash.data(), flash.size()));

  fs::create_symlink("/proc/self/fd/1", dir / "l1");
  fs::create_symlink("/dev/stdout", dir / "l2");
  fs::create_symlink("/dev/zero", dir / "zdev");
  const std::string fifo = PathOf("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<std::vector<uint8_t>> fromFifo;
  const std::string o1 = PathOf("o1"), e1 = PathOf("e1");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool toFiles;  // standard output to o1, standard error added to e1
    std::function<void()> before;
    // Checks what the program's standard output and error took.
    std::function<void(const std::string& out, const std::string& err)> check;
  };
  auto outputTakes = [](const std::vector<uint8_t>& bytes) {
    return [bytes](const std::string& out, const std::string& err) {
      EXPECT_EQ(out.substr(0, bytes.size()), std::string(bytes.begin(), bytes.end()));
      EXPECT_FALSE(Holds(err, bytes));
    };
  };
  const std::vector<Case> cases = {
      {"CFG to /dev/stdout, a pipe", with(sylvexCfg, {"/dev/stdout"}), false, nullptr, outputTakes(words)},
      {"CFG to /dev/stdout, a file", with(sylvexCfg, {"/dev/stdout"}), true, nullptr, outputTakes(words)},
      {"CFG to /proc/self/fd/1, a file", with(sylvexCfg, {"/proc/self/fd/1"}), true, nullptr, outputTakes(words)},
      {"CFG to a link to /proc/self/fd/1", with(sylvexCfg, {PathOf("l1")}), true, nullptr, outputTakes(words)},
      {"the main flash to /dev/stdout, a pipe", with(yoxmerMain, {"/dev/stdout"}), false, nullptr, outputTakes(flash)},
      {"the main flash to /dev/fd/1, a file", with(yoxmerMain, {"/dev/fd/1"}), true, nullptr, outputTakes(flash)},
      {"the main flash to a link to /dev/stdout", with(yoxmerMain, {PathOf("l2")}), true, nullptr, outputTakes(flash)},
      {"the main flash to a pipe", with(yoxmerMain, {fifo}), false, [&] { fromFifo = DrainFifo(fifo); },
       [&](const std::string&, const std::string&) {
         EXPECT_EQ(fromFifo.get(), flash);
         EXPECT_TRUE(fs::is_fifo(fifo));
       }},
      {"the main flash to a device that reads back endlessly", with({"--json"}, with(yoxmerMain, {PathOf("zdev")})),
       false, nullptr,
       [&](const std::string& out, const std::string&) {
         EXPECT_NE(out.find(sum), std::string::npos) << out;
         EXPECT_TRUE(fs::is_symlink(dir / "zdev"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    Write("e1", std::string("a line before\n"));
    Prog p(c.args, Env(), c.toFiles ? o1 : std::string(), c.toFiles ? e1 : std::string());
    ASSERT_EQ(p.Wait(std::chrono::seconds(120)), 0) << p.errText;
    if (!c.toFiles) {
      c.check(p.outText, p.errText);
      continue;
    }
    const std::vector<uint8_t> out = ReadAll(o1), log = ReadAll(e1);
    const std::string logText(log.begin(), log.end());
    EXPECT_EQ(logText.rfind("a line before\n", 0), 0u) << logText;
    c.check(std::string(out.begin(), out.end()), logText);
  }
}

// A family engine's -P and -V take an image from a pipe, whose data comes
// once only: the image is read once, and the chip holds it.
TEST_F(ProgTest, AFamilyEngineTakesItsImageFromAPipe) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const std::string dump = PathOf("aprom.dump");
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start(
      {"--folder", sim_.string(), "--adapter", std::string("a,part=Yoxmer") + OwnId(), "--dump", "a,APROM," + dump}));
  const std::vector<uint8_t> bytes = Bytes(0x1803, 82);
  const std::string fifo = PathOf("in.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--family", "Yoxmer", "-P", fifo},
                                               // the family named whole, whose series are tried first
                                               std::vector<std::string>{"--family", "yoxmer", "-P", fifo},
                                               std::vector<std::string>{"--family", "Yoxmer", "-V", fifo}}) {
    const std::vector<std::string>& line = args;
    // The writer comes when the program opened its end, as a pipe's writer does.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd >= 0) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
      }
    });
    Prog p(line, Env());
    const int code = p.Wait(std::chrono::seconds(120));
    if (code != 0) {
      // A writer still waiting for a reader is let go.
      const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      writer.join();
      if (drain >= 0) ::close(drain);
    } else {
      writer.join();
    }
    EXPECT_EQ(code, 0) << line[2] << ": " << p.errText;
  }
  ASSERT_EQ(daemon.Stop(), 0);
  const std::vector<uint8_t> chip = ReadAll(dump);
  ASSERT_GE(chip.size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), chip.begin()));
}

// A family engine's -P ended part of the way, by a lost link or by Ctrl-C,
// says what the chip now holds, as the session's run says it.
TEST_F(ProgTest, AFamilyEngineEndedPartOfTheWaySaysWhatTheChipHolds) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const std::string image = Write("image.bin", Bytes(0x100000, 83));
  struct Case {
    const char* what;
    bool killLink;  // else Ctrl-C
    const char* told;
  };
  const Case cases[] = {
      {"the link lost", true, "failed: Program error: "},
      {"Ctrl-C", false, "failed: Stopped while "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDaemon daemon;
    ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Yoxmer,delay=3" + OwnId()}));
    Prog p({"--family", "Yoxmer", "--json", "-P", image}, Env());
    // Programming under way: past the erase's part of the progress.
    ASSERT_TRUE(p.WaitForOutput("\"phase\":\"program\",\"percent\":4", std::chrono::seconds(240)))
        << p.outText << p.errText;
    if (c.killLink)
      daemon.Kill();
    else
      p.Signal(SIGINT);
    EXPECT_EQ(p.Wait(), 1) << p.errText;
    EXPECT_NE(p.errText.find(c.told), std::string::npos) << p.errText;
    // Where it ends depends on the step it is at; each says what the chip holds.
    const bool holds = p.errText.find("main flash is partly erased. Run -P again.") != std::string::npos ||
                       p.errText.find("holds part of the image only. Run -P again.") != std::string::npos ||
                       p.errText.find("was programmed but not verified. Run -V " + image) != std::string::npos;
    EXPECT_TRUE(holds) << p.errText;
    EXPECT_EQ(p.errText.find("Programming flash, OK!"), std::string::npos) << p.errText;
  }
}

// A pipe whose reader stops reading holds -R only until it is asked to stop;
// a reader that goes away is told as a failed write, not an end without a word.
TEST_F(ProgTest, AnOutputPipeThatStopsTakingBytesDoesNotHoldTheProgram) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex" + OwnId()}));
  for (const bool readerLeaves : {false, true}) {
    SCOPED_TRACE(readerLeaves ? "the reader goes away" : "the reader stops reading");
    const std::string fifo = PathOf(readerLeaves ? "gone.fifo" : "stalled.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Prog p({"--family", "Sylvex", "-R", fifo}, Env());
    // The pipe fills once the read is written into it.
    char first[16];
    ssize_t got = -1;
    for (int i = 0; i < 600 && got <= 0; ++i) {
      got = ::read(reader, first, sizeof first);
      if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(got, 0) << p.errText;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (readerLeaves) {
      ::close(reader);
      reader = -1;
    } else {
      p.Signal(SIGTERM);
    }
    EXPECT_EQ(p.Wait(std::chrono::seconds(20)), 1) << p.errText;
    EXPECT_NE(p.errText.find(readerLeaves ? "Broken pipe" : "interrupted while the output was being written"),
              std::string::npos)
        << p.errText;
    if (reader >= 0) ::close(reader);
  }
}

TEST_F(ProgTest, SimulatorKilledDuringProgrammingEndsItWithAFailure) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  // Replies come slowly, so the program is still at work when the simulator goes.
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex,delay=3" + OwnId()}));
  const std::string image = Write("image.bin", Bytes(0x10000, 4));
  Prog p({"--family", "Sylvex", "-P", image}, Env());
  ASSERT_TRUE(p.WaitForError("connected", std::chrono::seconds(240))) << p.errText;
  daemon.Kill();
  const int code = p.Wait();
  EXPECT_EQ(code, 1) << p.errText;
  EXPECT_NE(p.errText.find("failed: "), std::string::npos) << p.errText;
  EXPECT_EQ(p.errText.find("Programming flash, OK!"), std::string::npos) << p.errText;
}

// --json records reach a pipe as they happen, not at exit; a link lost while
// programming ends with what the chip now holds.
TEST_F(ProgTest, JsonRecordsComeAsTheyHappenAndALostLinkSaysWhatTheChipHolds) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex,delay=3" + OwnId()}));
  const std::string image = Write("image.bin", Bytes(0x10000, 4));
  Prog p({"--family", "Sylvex", "--json", "-P", image}, Env());
  // The record of programming under way (the writing begun at 30) arrives
  // while the program runs.
  ASSERT_TRUE(p.WaitForOutput("\"phase\":\"program\",\"percent\":30", std::chrono::seconds(240)))
      << p.outText << p.errText;
  daemon.Kill();
  EXPECT_EQ(p.Wait(), 1) << p.errText;
  EXPECT_NE(p.errText.find("holds part of the image only. Run -P again."), std::string::npos) << p.errText;
}

// An image that holds no data, or HEX text that goes on after its end-of-file
// record (two files joined), is refused before anything is done, naming the
// reason and the line; it is never reported as programmed.
TEST_F(ProgTest, ImagesWithoutDataOrWithDataAfterTheEndAreRefused) {
  if (!fs::exists(ProgPath())) GTEST_SKIP();
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const std::string end = ":00000001FF\n";
  const Case cases[] = {
      {"empty.bin", "", "File is empty: "},
      {"empty_records.hex", ":0000000000\n:00001000F0\n" + end, "the file holds no data"},
      {"joined.hex", ":0100000001FE\n" + end + ":0100010002FC\n" + end, "line 3: data after the end-of-file record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, std::vector<uint8_t>(c.text.begin(), c.text.end()));
    std::string err;
    EXPECT_EQ(Run({"--family", "Sylvex", "-P", path}, &err), 1) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(err.find("OK!"), std::string::npos) << err;
  }
}

TEST_F(ProgTest, WithoutAnAdapterItEndsWithThree) {
  if (!fs::exists(ProgPath())) GTEST_SKIP();
  fs::create_directories(sim_);
  std::string err;
  EXPECT_EQ(Run({"--family", "Sylvex", "-E"}, &err), 3) << err;
  EXPECT_NE(err.find("There is no Varrow dongle connected to a USB port."), std::string::npos) << err;
  EXPECT_EQ(Run({"-L"}, &err), 3) << err;
}

TEST_F(ProgTest, AnAdapterIdNotAttachedEndsWithThreeAndListingNamesTheAttachedOnes) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath())) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex,id=0x12345678", "--adapter",
                            "b,part=Azkelor,id=0x9abcdef0"}));
  Prog list({"-L"}, Env());
  ASSERT_EQ(list.Wait(), 0) << list.errText;
  EXPECT_NE(list.outText.find("0: 12345678"), std::string::npos) << list.outText;
  EXPECT_NE(list.outText.find("1: 9ABCDEF0"), std::string::npos) << list.outText;
  std::string err;
  EXPECT_EQ(Run({"--family", "Sylvex", "--adapter-id", "0x00C0FFEE", "-E"}, &err), 3) << err;
  EXPECT_NE(err.find("c0ffee"), std::string::npos) << err;
  // A chip of another series of the family is named, not switched to.
  EXPECT_EQ(Run({"--family", "brixol", "--adapter-id", "12345678", "-R", PathOf("none.bin")}, &err), 1) << err;
  EXPECT_NE(err.find("Sylvex. Name that series with --family."), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(PathOf("none.bin")));
  // Without --adapter-id the choice between the two is the user's: refused,
  // with both listed, before any chip is touched.
  EXPECT_EQ(Run({"--family", "Sylvex", "-E"}, &err), 3) << err;
  EXPECT_NE(err.find("2 Varrow adapters are attached: 12345678, 9abcdef0. Name the one to use with --adapter-id ID or "
                     "--adapter-index N."),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("erasing"), std::string::npos) << err;
}

TEST_F(ProgTest, TheProgramEndsAUsageErrorWithTwo) {
  if (!fs::exists(ProgPath())) GTEST_SKIP();
  std::string err;
  EXPECT_EQ(Run({"--family", "Sylvex", "-V"}, &err), 2);
  // One line and where to look, not the whole usage.
  EXPECT_EQ(err, "quillon-prog: -V needs a value; see quillon-prog --help\n");
  Prog help({"--help"}, Env());
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.outText.find("usage: quillon-prog"), std::string::npos);
  Prog version({"--version"}, Env());
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.outText, "quillon-prog version: 8062\n");
}

// Every operation identifies the chip first: a chip of another family is
// refused before anything changes, with what was found and the --family it
// takes; the simulated chips keep what was programmed into them.
TEST_F(ProgTest, AChipOfAnotherFamilyIsRefusedByEveryOperationAndKeepsItsFlash) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const unsigned base = 0x71000000u | ((static_cast<unsigned>(::getpid()) & 0xFFFFu) << 4);
  struct Chip {
    const char* part;
    const char* family;
    std::string id;
    std::string dump;
    std::vector<uint8_t> image;
  };
  std::vector<Chip> chips = {{"Azkelor", "Azkelor", "", "", {}},      {"Sylvex", "Sylvex", "", "", {}},
                             {"Tazren_Fozrel", "Tazren", "", "", {}}, {"Novrix", "Novrix", "", "", {}},
                             {"Yoxmer", "Yoxmer", "", "", {}},        {"Wazrel", "Wazrel", "", "", {}},
                             {"Quavex", "Quavex", "", "", {}},        {"Nozvaril", "Xezvol", "", "", {}}};
  std::vector<std::string> args{"--folder", sim_.string()};
  for (size_t i = 0; i < chips.size(); ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", base + static_cast<unsigned>(i));
    chips[i].id = id;
    chips[i].dump = PathOf("chip" + std::to_string(i) + ".dump");
    chips[i].image = Bytes(0x400, 20 + static_cast<uint32_t>(i));
    args.insert(args.end(), {"--adapter", "a" + std::to_string(i) + ",part=" + chips[i].part + ",id=0x" + id, "--dump",
                             "a" + std::to_string(i) + ",APROM," + chips[i].dump});
  }
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start(args));
  std::string err;
  for (Chip& c : chips) {
    const std::string image = Write(std::string(c.part) + ".bin", c.image);
    ASSERT_EQ(Run({"--family", c.family, "--adapter-id", c.id, "-P", image}, &err), 0) << err;
  }
  const std::string other = Write("other.bin", Bytes(0x400, 30));
  const std::string back = PathOf("back.bin");
  struct Case {
    size_t chip;
    const char* family;
    std::vector<std::string> operation;
    const char* text;  // what the refusal says
  };
  std::vector<Case> cases = {
      {0, "Krivax", {"-E"}, "the chip attached is AZK564SE3AE of the Azkelor Series, not of the Krivax family"},
      {0, "Sylvex", {"-E"}, "Use --family \"Azkelor\"."},
      {0, "Sylvex", {"-P", other}, "Use --family \"Azkelor\"."},
      {1, "Azkelor", {"-E"}, "the chip attached is SYX132SD4AE of the Sylvex Series, not of the Azkelor family"},
      {1, "Krivax", {"-P", other}, "Use --family \"Sylvex\"."},
      {1, "Jozrek", {"-R", back}, "Use --family \"Sylvex\"."},
      {2, "Sylvex", {"-E"}, "the chip attached is TZR120ZE2AE of the Tazren Series, not of the Sylvex family"},
      // The family's name, which takes the chips of each of its series.
      {2, "Azkelor", {"-P", other}, "Use --family \"Tazren_Fozrel\"."},
      // The Cortex-M33 chips are named whichever side their debug protection opens.
      {3, "Sylvex", {"-E"}, "the chip attached is NVX640KG5AE of the Novrix Series, not of the Sylvex family"},
      {3, "Azkelor", {"-P", other}, "Use --family \"Novrix\"."},
      // A chip the Cortex probes do not read is named by its family's own identification.
      {4, "Sylvex", {"-E"}, "the chip attached is YXM220KK8AE of the Yoxmer Series, not of the Sylvex family"},
      {4, "Azkelor", {"-P", other}, "Use --family \"Yoxmer\"."},
      // An 8051 chip is named by the series its part table gives it, not
      // as the first 8051 series.
      {6, "Sylvex", {"-R", back}, "the chip attached is QVX252AS16 of the Harvozil/Quavex/Izvalorn Series"},
      {6,
       "Xezvol",
       {"-E"},
       "not of the Xezvol family given with --family; nothing was changed. Use --family \"Harvozil/Quavex/Izvalorn\"."},
      {7, "Quavex", {"-P", other}, "the chip attached is NZVB21AT20 of the Nozvaril Series"},
      // The CONFIG words: the series' engine does not take the chip, which is then named.
      {1, "Azkelor", {"-W", "CFG", "FFFFFF7F"}, "the chip attached is SYX132SD4AE of the Sylvex Series"},
      {1, "Azkelor", {"-R", "CFG"}, "the chip attached is SYX132SD4AE of the Sylvex Series"},
      // A family named whole is named as given, not as its first series.
      {6, "Xezvol", {"-R", "CFG"}, "not of the Xezvol family given with --family"},
      {1, "Cazmir", {"-W", "CFG", "FFFFFF7F"}, "not of the Cazmir family given with --family"},
      // A family named whole tries each of its series: the search is told once.
      {1, "Cazmir", {"--reset", "--no-erase", "-P", other}, "not of the Cazmir family given with --family"},
  };
  // The whole-chip erase, which another family's connect offers for a chip
  // it takes for a locked one of its own, refuses the chip first.
  for (size_t chip : {5, 6, 7})
    for (const char* family : {"Sylvex", "Tazren", "Jurvexa", "Klozar", "Haxvel", "Cazmir", "Pravex"})
      cases.push_back({chip, family, {"-E"}, "nothing was changed. Use --family"});
  // The CONFIG words of a chip, as its own family reads them.
  auto configOf = [&](const Chip& c) {
    Prog p({"--family", c.family, "--adapter-id", c.id, "-R", "CFG"}, Env());
    EXPECT_EQ(p.Wait(), 0) << p.errText;
    return p.outText;
  };
  const std::string sylvexConfig = configOf(chips[1]);
  EXPECT_NE(sylvexConfig.find("CONFIG: 0x"), std::string::npos) << sylvexConfig;
  for (const Case& c : cases) {
    std::vector<std::string> run{"--family", c.family, "--adapter-id", chips[c.chip].id};
    run.insert(run.end(), c.operation.begin(), c.operation.end());
    EXPECT_EQ(Run(run, &err), 1) << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << chips[c.chip].part << " " << c.family << ": " << err;
    EXPECT_EQ(err.find("erasing"), std::string::npos) << err;
    const size_t look = err.find("looking for the target chip");
    EXPECT_TRUE(look == std::string::npos || err.find("looking for the target chip", look + 1) == std::string::npos)
        << chips[c.chip].part << " " << c.family << ": " << err;
  }
  EXPECT_FALSE(fs::exists(back));
  EXPECT_EQ(configOf(chips[1]), sylvexConfig);
  ASSERT_EQ(daemon.Stop(), 0);
  for (const Chip& c : chips) {
    const std::vector<uint8_t> flash = ReadAll(c.dump);
    ASSERT_GE(flash.size(), c.image.size()) << c.part;
    EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), flash.begin())) << c.part;
  }
}

// A family whose chips erase the main flash whole says so in its help and
// before it erases; --no-erase programs over what the chip holds.
TEST_F(ProgTest, AWholeRegionEraseIsAnnouncedAndNoEraseKeepsTheFlash) {
  const std::string usage = engine::ProgUsage();
  const size_t list = usage.find("not page by page");
  ASSERT_NE(list, std::string::npos) << usage;
  const std::string families = usage.substr(list, usage.find("  -V [REGION] FILE", list) - list);
  EXPECT_NE(families.find("Azkelor"), std::string::npos) << families;
  EXPECT_NE(families.find("Tazren"), std::string::npos) << families;
  EXPECT_EQ(families.find("Sylvex"), std::string::npos) << families;

  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const std::string dump = PathOf("aprom.dump");
  SimDaemon daemon;
  ASSERT_TRUE(
      daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Azkelor" + OwnId(), "--dump", "a,APROM," + dump}));
  const std::vector<uint8_t> first = Bytes(0x800, 40);
  std::string err;
  ASSERT_EQ(Run({"--family", "Azkelor", "-P", Write("first.bin", first)}, &err), 0) << err;
  EXPECT_NE(err.find("erasing the whole main flash before programming: Azkelor chips erase a region whole"),
            std::string::npos)
      << err;
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> second = {{0x2000, Bytes(0x100, 41)}};
  ASSERT_EQ(Run({"--family", "Azkelor", "--no-erase", "-P", Write("second.hex", HexText(second))}, &err), 0) << err;
  EXPECT_NE(err.find("programming without erasing first (--no-erase)"), std::string::npos) << err;
  EXPECT_EQ(err.find("quillon-prog: erasing"), std::string::npos) << err;
  // An offset that starts no page is refused before the erase: no erase is
  // announced for it, and the chip keeps both images.
  ASSERT_EQ(Run({"--family", "Azkelor", "-P", Write("third.bin", Bytes(0x100, 42)) + "@0x101"}, &err), 1) << err;
  EXPECT_NE(err.find("Offset 0x101 is not a multiple of the"), std::string::npos) << err;
  EXPECT_EQ(err.find("quillon-prog: erasing"), std::string::npos) << err;
  ASSERT_EQ(daemon.Stop(), 0);
  const std::vector<uint8_t> chip = ReadAll(dump);
  ASSERT_GE(chip.size(), 0x2100u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), chip.begin()));
  EXPECT_TRUE(std::equal(second[0].second.begin(), second[0].second.end(), chip.begin() + 0x2000));
}

// A chip that erases a region whole loses everything after a binary image placed at
// an offset, not only the rest of its last page: the warning says so, whether
// or not the region is named, and the chip shows it.
TEST_F(ProgTest, AnImageOnAChipThatErasesRegionsWholeTellsAllItLoses) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const std::string dump = PathOf("aprom.dump");
  SimDaemon daemon;
  ASSERT_TRUE(
      daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Mervozal" + OwnId(), "--dump", "a,APROM," + dump}));
  const std::vector<uint8_t> whole = Bytes(0x4000, 60), placed = Bytes(0x700, 61);
  const std::string told =
      "WARNING: this chip erases a region whole, not page by page; the region's bytes after the data, from offset "
      "0x1700 up to its end, are erased.";
  for (const std::vector<std::string>& region : {std::vector<std::string>{}, std::vector<std::string>{"APROM"}}) {
    SCOPED_TRACE(region.empty() ? "the main flash" : "APROM named");
    std::string err;
    ASSERT_EQ(Run({"--family", "Mervozal", "-P", Write("whole.bin", whole)}, &err), 0) << err;
    std::vector<std::string> args{"--family", "Mervozal", "-P"};
    args.insert(args.end(), region.begin(), region.end());
    args.push_back(Write("placed.bin", placed) + "@0x1000");
    ASSERT_EQ(Run(args, &err), 0) << err;
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_EQ(err.find("the page the data ends in"), std::string::npos) << err;
    std::vector<std::string> read{"--family", "Mervozal", "-R"};
    const std::string back = PathOf("back.bin");
    read.push_back(back);
    ASSERT_EQ(Run(read, &err), 0) << err;
    const std::vector<uint8_t> chip = ReadAll(back);
    ASSERT_GE(chip.size(), 0x4000u);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 0x1000, chip.begin()));
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), chip.begin() + 0x1000));
    EXPECT_TRUE(std::all_of(chip.begin() + 0x1700, chip.begin() + 0x4000, [](uint8_t b) { return b == 0xFF; }));
  }
  // A HEX image into a named region: the region goes whole, before and after
  // the records.
  std::string err;
  ASSERT_EQ(Run({"--family", "Mervozal", "-P", "LDROM", Write("ld.bin", Bytes(0x800, 62))}, &err), 0) << err;
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records = {{0x100200, Bytes(0x100, 63)}};
  ASSERT_EQ(Run({"--family", "Mervozal", "-P", "LDROM", Write("ld.hex", HexText(records))}, &err), 0) << err;
  EXPECT_NE(err.find("WARNING: this chip erases a region whole, not page by page; the region's bytes the image does "
                     "not cover are erased."),
            std::string::npos)
      << err;
  const std::string ldrom = PathOf("ldrom.bin");
  ASSERT_EQ(Run({"--family", "Mervozal", "-R", "LDROM", ldrom}, &err), 0) << err;
  std::vector<uint8_t> expected(0x1000, 0xFF);
  std::copy(records[0].second.begin(), records[0].second.end(), expected.begin() + 0x200);
  EXPECT_EQ(ReadAll(ldrom), expected);
  ASSERT_EQ(daemon.Stop(), 0);
  // The simulated chip itself, not only the program's read-back.
  const std::vector<uint8_t> chip = ReadAll(dump);
  ASSERT_GE(chip.size(), 0x4000u);
  EXPECT_TRUE(std::equal(placed.begin(), placed.end(), chip.begin() + 0x1000));
  EXPECT_TRUE(std::all_of(chip.begin() + 0x1700, chip.begin() + 0x4000, [](uint8_t b) { return b == 0xFF; }));
}

// Files are checked before any adapter is looked for (none is attached here):
// the reason is the system's, and sizes are told.
TEST_F(ProgTest, FilesAreCheckedBeforeConnectingWithTheReason) {
  if (!fs::exists(ProgPath())) GTEST_SKIP();
  fs::create_directories(sim_);
  const std::string plain = Write("plain.bin", Bytes(16, 50));
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"-P", PathOf("missing.hex")}, "Cannot open file: " + PathOf("missing.hex") + " (No such file or directory)."},
      {{"-V", Write("empty.bin", std::vector<uint8_t>{})}, "File is empty: " + PathOf("empty.bin")},
      {{"-P", Write("large.bin", std::vector<uint8_t>(0x200001, 0x55))},
       PathOf("large.bin") + ": 2097153 bytes, more than the"},
      // A HEX text of two records 256 MiB apart is measured before its image
      // is allocated; a device that never ends is told as the device it is.
      {{"-P", Write("far.hex",
                    ":0400000001020304F2\n:020000040FFFEC\n:10FFF000" + std::string(32, '0') + "01\n:00000001FF\n")},
       PathOf("far.hex") + ": 268435456 bytes, more than the"},
      {{"-V", "/dev/zero"}, "/dev/zero: a character device, not an image file"},
      {{"-R", plain + "/back.bin"}, "Cannot write " + plain + "/back.bin: Not a directory."},
      {{"-R", PathOf("nowhere") + "/back.bin"}, "/back.bin: No such file or directory."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--family", "Sylvex"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string err;
    EXPECT_EQ(Run(args, &err), 1) << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_EQ(err.find("There is no Varrow dongle"), std::string::npos) << err;
  }
}

// -R reads the main flash as -P takes it: on the dual-bank parts not bank 1 as well.
TEST_F(ProgTest, ReadingTheMainFlashReadsWhatProgrammingTakes) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  const unsigned base = 0x72000000u | ((static_cast<unsigned>(::getpid()) & 0xFFFFu) << 4);
  const std::pair<const char*, size_t> cases[] = {{"Rozvek", 0x100000}, {"Pravex", 0x40000}, {"Sylvex", 0x80000}};
  std::vector<std::string> args{"--folder", sim_.string()};
  for (size_t i = 0; i < std::size(cases); ++i) {
    char id[24];
    std::snprintf(id, sizeof id, ",id=0x%08x", base + static_cast<unsigned>(i));
    args.insert(args.end(), {"--adapter", "a" + std::to_string(i) + ",part=" + cases[i].first + id});
  }
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start(args));
  for (size_t i = 0; i < std::size(cases); ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", base + static_cast<unsigned>(i));
    const std::string back = PathOf(std::string(cases[i].first) + ".bin");
    std::string err;
    ASSERT_EQ(Run({"--family", cases[i].first, "--adapter-id", id, "-R", back}, &err), 0) << err;
    EXPECT_EQ(fs::file_size(back), cases[i].second) << cases[i].first;
  }
}

// Ctrl-C while programming: the program says what the chip holds now.
TEST_F(ProgTest, AStopSaysWhatStateTheChipIsLeftIn) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex,delay=3" + OwnId()}));
  const std::string image = Write("image.bin", Bytes(0x10000, 60));
  Prog p({"--family", "Sylvex", "-P", image}, Env());
  ASSERT_TRUE(p.WaitForError("quillon-prog: Erasing sectors...", std::chrono::seconds(240))) << p.errText;
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1) << p.errText;
  // Where the stop lands depends on the step the program is at; each says what
  // the chip holds.
  const bool told =
      p.errText.find("failed: Stopped while erasing: the main flash is partly erased. Run -P again.") !=
          std::string::npos ||
      p.errText.find("failed: Stopped while programming: the main flash holds part of the image only. Run -P again.") !=
          std::string::npos ||
      p.errText.find("failed: Stopped while verifying: the image was programmed but not verified. Run -V " + image +
                     " to check it.") != std::string::npos;
  EXPECT_TRUE(told) << p.errText;
  EXPECT_EQ(p.errText.find("Programming flash, OK!"), std::string::npos) << p.errText;
}

// Ctrl-C while the chip is being erased (-E), held at the adapter's first
// erase command: an erase that did not go through leaves the chip part way,
// and no later round of the erase runs; one that went through is the chip
// erased whole, the stop notwithstanding. The chip is read in the simulator.
TEST_F(ProgTest, AStopWhileErasingSaysTheChipMayBePartlyErased) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  struct Case {
    const char* what;
    bool eraseRefused;  // the adapter refuses the held erase (a busy chip)
    int exitCode;
    const char* told;
  };
  const Case cases[] = {
      {"the first erase refused", true, 1,
       "failed: Stopped while the chip was being erased: it may be partly erased. Run -E again."},
      {"the first erase done", false, 0, "quillon-prog: Erase complete."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dump = PathOf("erase.dump");
    const std::string held = PathOf("erase.held");
    SimDaemon daemon;
    ASSERT_TRUE(
        daemon.Start({"--folder", sim_.string(), "--adapter",
                      std::string("a,part=Sylvex,erasehold=") + held + (c.eraseRefused ? ",erasefail=1" : "") + OwnId(),
                      "--dump", "a,APROM," + dump}));
    const std::vector<uint8_t> image = Bytes(0x800, 62);
    std::string err;
    ASSERT_EQ(Run({"--family", "Sylvex", "-P", Write("image.bin", image)}, &err), 0) << err;

    Prog p({"--family", "Sylvex", "-E"}, Env());
    // The erase command is at the adapter, its answer held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!fs::exists(held) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(held)) << p.errText;
    p.Signal(SIGINT);
    // The stop reaches the running operation within a few of its 20 ms
    // looks; then the adapter answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(held);
    EXPECT_EQ(p.Wait(), c.exitCode) << p.errText;
    EXPECT_NE(p.errText.find(c.told), std::string::npos) << p.errText;

    ASSERT_EQ(daemon.Stop(), 0);
    const std::vector<uint8_t> chip = ReadAll(dump);
    ASSERT_GE(chip.size(), image.size());
    if (c.eraseRefused) {
      // Refused, the erase left the chip as it was, and no round after the
      // stop erased it.
      EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.begin()));
      EXPECT_EQ(p.errText.find("Erase complete."), std::string::npos) << p.errText;
    } else {
      EXPECT_EQ(std::count(chip.begin(), chip.end(), uint8_t{0xFF}), static_cast<std::ptrdiff_t>(chip.size()));
    }
  }
}

// Ctrl-C before the chip is connected: a stop with the chip unchanged, not a
// chip that did not answer.
TEST_F(ProgTest, AStopWhileConnectingSaysTheChipIsUnchanged) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex,delay=20" + OwnId()}));
  const std::string image = Write("image.bin", Bytes(0x1000, 61));
  Prog p({"--family", "Sylvex", "-P", image}, Env());
  ASSERT_TRUE(p.WaitForError("quillon-prog: Connecting to target MCU...", std::chrono::seconds(240))) << p.errText;
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 1) << p.errText;
  EXPECT_NE(p.errText.find("failed: Stopped while connecting: the chip is unchanged."), std::string::npos) << p.errText;
  EXPECT_EQ(p.errText.find("Cannot connect to target chip"), std::string::npos) << p.errText;
  EXPECT_EQ(p.errText.find("erasing"), std::string::npos) << p.errText;
}

// A second program for an adapter the first one holds is told that it is in
// use, not that no adapter is attached, nor that the adapter went away. The
// first is stopped while it connects: between two requests, or in the middle
// of one, where it holds the adapter's link too.
TEST_F(ProgTest, AnAdapterInUseIsToldAsSuch) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex,delay=20" + OwnId()}));
  const std::string id = OwnId().substr(4);
  Prog first({"--family", "Sylvex", "-R", PathOf("first.bin")}, Env());
  ASSERT_TRUE(first.WaitForError("quillon-prog: Connecting to target MCU...", std::chrono::seconds(240)))
      << first.errText;
  first.Signal(SIGSTOP);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--family", "Sylvex", "-E"},
        std::vector<std::string>{"--family", "Sylvex", "--adapter-id", id, "-E"}}) {
    std::string err;
    EXPECT_EQ(Run(args, &err), 3) << err;
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Stopped between requests the adapter is named; in the middle of one it
    // cannot be asked its id.
    EXPECT_TRUE(err.find("The Varrow adapter " + lower + " is in use by another program") != std::string::npos ||
                err.find("A Varrow adapter is in use by another program") != std::string::npos)
        << err;
    EXPECT_EQ(err.find("no Varrow dongle"), std::string::npos) << err;
    EXPECT_EQ(err.find("is attached"), std::string::npos) << err;
    EXPECT_EQ(err.find("USB disconnected"), std::string::npos) << err;
  }
  first.Signal(SIGCONT);
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(), 1) << first.errText;
}

// The terminal gets what a user needs: no traces unless asked for, and the part
// by its name.
TEST_F(ProgTest, TracesStayOffTheTerminalUnlessAskedFor) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ProgPath()) || !HaveAlgorithmImages()) GTEST_SKIP();
  SimDaemon daemon;
  ASSERT_TRUE(daemon.Start({"--folder", sim_.string(), "--adapter", "a,part=Sylvex" + OwnId()}));
  const std::string back = PathOf("back.bin");
  Prog quiet({"--family", "Sylvex", "-R", back}, Env());
  ASSERT_EQ(quiet.Wait(), 0) << quiet.errText;
  EXPECT_NE(quiet.errText.find("quillon-prog: connected: SYX132SD4AE, Sylvex Series"), std::string::npos)
      << quiet.errText;
  std::istringstream lines(quiet.errText);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("quillon-prog: ", 0), 0u) << "unprefixed line: " << line;
  EXPECT_TRUE(quiet.outText.empty()) << quiet.outText;

  Prog verbose({"--verbose", "--family", "Sylvex", "-R", back}, Env());
  ASSERT_EQ(verbose.Wait(), 0) << verbose.errText;
  EXPECT_NE(verbose.errText.find("trace: Open project "), std::string::npos) << verbose.errText;
  const std::string log = PathOf("trace.log");
  std::vector<std::string> env = Env();
  env.push_back("QUILLON_TRACE=" + log);
  Prog logged({"--family", "Sylvex", "-R", back}, env);
  ASSERT_EQ(logged.Wait(), 0) << logged.errText;
  EXPECT_EQ(logged.errText.find("Open project"), std::string::npos) << logged.errText;
  const std::vector<uint8_t> text = ReadAll(log);
  EXPECT_NE(std::string(text.begin(), text.end()).find("Open project "), std::string::npos);
}

// With no adapter found in the simulator's folder, the message names the folder.
TEST_F(ProgTest, NoAdapterNamesTheSimulatorFolderSearched) {
  if (!fs::exists(ProgPath())) GTEST_SKIP();
  std::string err;
  EXPECT_EQ(Run({"-L"}, &err), 3) << err;
  EXPECT_NE(err.find("The simulator folder " + sim_.string() + " (QUILLON_SIM) does not exist."), std::string::npos)
      << err;
  fs::create_directories(sim_);
  EXPECT_EQ(Run({"--family", "Sylvex", "-E"}, &err), 3) << err;
  EXPECT_NE(err.find("The simulator folder " + sim_.string() + " (QUILLON_SIM) holds no simulated adapter."),
            std::string::npos)
      << err;
}

// The command line's own code in this process, over the in-process hub: a chip
// in security lock is refused with the lock's text and a pointer to -E, -E
// erases it whole, and then it takes the image.
class ProgLockedChip : public ProgSimTest<::testing::Test> {
 protected:
  ProgLockedChip() : ProgSimTest("quillon-prog") {}
  void SetUp() override {
    ProgSimTest::SetUp();
    ASSERT_TRUE(MakePartChip("Sylvex"));
  }
  static bool Erased(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
  }
};

TEST_F(ProgLockedChip, IsRefusedThenErasedWholeThenProgrammed) {
  if (!HaveAlgorithmImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old = Bytes(0x800, 5);
  ASSERT_TRUE(chip_->Load(0x00000000u, old));
  const uint8_t locked[4] = {0xFD, 0xFF, 0xFF, 0xFF};  // CONFIG0 bit 1 clear
  ASSERT_TRUE(chip_->Load(0x00300000u, locked));
  const std::vector<uint8_t> image = Bytes(0x1000, 6);
  const std::string file = Write("image.bin", image);

  EXPECT_EQ(Prog({"--family", "Sylvex", "-P", file}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("failed: Target flash is in security lock mode."), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("(-E erases the whole chip.)"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(0, 0x800), old);

  ASSERT_EQ(Prog({"--family", "Sylvex", "-E"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(Erased(chip_->Peek(0, 0x800)));
  EXPECT_TRUE(Erased(chip_->Peek(0x00300000u, 4)));

  ASSERT_EQ(Prog({"--family", "Sylvex", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, 0x1000), image);
  EXPECT_EQ(Prog({"--family", "Sylvex", "-V", file}), engine::kExitOk) << err_.str();
}

struct UsageCase {
  std::vector<std::string> args;
  const char* reason;
};

TEST(ProgUsage, CommandLinesNotUnderstoodEndWithTwoAndTheReason) {
  const UsageCase cases[] = {
      {{}, "no operation given"},
      {{"--family", "Sylvex"}, "no operation given"},
      {{"-E"}, "--family is missing"},
      {{"--family"}, "--family needs a value"},
      {{"--family", "Sylvex", "-V"}, "-V needs a value"},
      {{"--family", "Sylvex", "--no-erase", "-P"}, "--no-erase goes with -P FILE only"},
      {{"--family", "Sylvex", "-P", "a.hex", "-V", "a.hex"}, "only one of"},
      {{"--family", "Sylvex", "-E", "-L"}, "only one of"},
      {{"-L", "--family", "Sylvex"}, "-L takes no --family"},
      {{"--family", "Sylvex", "--family", "Azkelor", "-E"}, "--family given twice"},
      {{"--family", "Sylvex", "--adapter-id", "xyz", "-E"}, "--adapter-id takes one hexadecimal id"},
      {{"--family", "Sylvex", "--adapter-id", "123456789", "-E"}, "--adapter-id takes one hexadecimal id"},
      {{"--family", "Sylvex", "-E", "--fast"}, "unknown argument \"--fast\""},
      {{"--family", "Wazrell", "-E"}, "no family or series is called \"Wazrell\""},
      {{"--family", "", "-E"}, "--family needs a value"},
      {{"--family", "Sylvex", "--no-erase", "-E"}, "--no-erase goes with -P only"},
      {{"--family", "Sylvex", "--no-verify", "-R", "x.bin"}, "--no-verify goes with -P only"},
      {{"--family", "Sylvex", "--lock", "-E"}, "--lock goes with -W CFG and -P without a file only"},
      {{"--family", "Sylvex", "-W", "CFG", "0b101"}, "reads as a binary number"},
      {{"--family", "Sylvex", "-W", "CFG", "0b101010"}, "reads as a binary number"},
      {{"--family", "Sylvex", "-W", "CFG", "0xFFFFFFFF", "0B1"}, "reads as a binary number"},
  };
  for (const UsageCase& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(engine::RunProg(c.args, out, err), engine::kExitUsage) << c.reason;
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("; see quillon-prog --help\n"), std::string::npos);
    EXPECT_EQ(err.str().find("usage:"), std::string::npos) << err.str();
    const std::string text = err.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(out.str().empty());
  }
}

TEST(ProgUsage, OptionsOfAUnderstoodCommandLine) {
  std::string error;
  const auto o = engine::ParseProgArguments({"--adapter-id", "0xABCD", "-R", "out.bin", "--family", "brixol"}, error);
  ASSERT_TRUE(o.has_value()) << error;
  EXPECT_EQ(o->operation, engine::ProgOperation::Read);
  EXPECT_EQ(o->file, "out.bin");
  EXPECT_EQ(o->family, "brixol");
  ASSERT_TRUE(o->adapterId.has_value());
  EXPECT_EQ(*o->adapterId, 0xABCDu);
}

}  // namespace
}  // namespace quillon::test
