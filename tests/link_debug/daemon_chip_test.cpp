// The simulator daemon with a real simulated chip behind its adapter, met through the
// socket link the program uses.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/cice.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "link/socket_transport.hpp"
#include "link/transport.hpp"
#include "sim/parts/part_chip.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDaemon = fs::path(QUILLON_BINARY_DIR) / "quillon-sim";

// Runs the daemon; returns its exit status (stderr text in err) or, once it says
// "ready", leaves it running in pid.
struct Daemon {
  pid_t pid = -1;
  int status = -1;
  std::string err;
  int control = -1;  // the daemon's standard input
  int answers = -1;  // its standard output after "ready"

  bool Start(const fs::path& folder, const std::string& adapter, std::vector<std::string> more = {}) {
    int out[2], errPipe[2], in[2];
    if (::pipe(out) != 0 || ::pipe(errPipe) != 0 || ::pipe(in) != 0) return false;
    std::vector<std::string> words = {"quillon-sim", "--folder", folder.string(), "--adapter", adapter};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(errPipe[1], 2);
      ::execv(kDaemon.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(errPipe[1]);
    control = in[1];
    answers = out[0];
    const bool ready = ReadLine(5000).rfind("ready", 0) == 0;
    if (!ready) {
      char e[512];
      ssize_t n;
      while ((n = ::read(errPipe[0], e, sizeof e)) > 0) err.append(e, static_cast<size_t>(n));
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
    ::close(errPipe[0]);
    return ready;
  }
  // One line of the daemon's output ("" when none came within limitMs).
  std::string ReadLine(int limitMs) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char c = 0;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{answers, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(answers, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }
  // Sends one control command; its answer line.
  std::string Command(const std::string& text) {
    const std::string line = text + "\n";
    if (::write(control, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    return ReadLine(3000);
  }
  ~Daemon() {
    if (control >= 0) ::close(control);
    if (answers >= 0) ::close(answers);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

class DaemonChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDaemon)) GTEST_SKIP() << "quillon-sim not built";
    // Short folder names: socket paths have a small length limit.
    dir_ = fs::temp_directory_path() / ("qg" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir_)});
    link::SetTimeoutPercentForTesting(20);
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::SetTimeoutPercentForTesting(100);
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_F(DaemonChipTest, LinkReadsTheChosenChipsIdentity) {
  // By core and by family: the adapter answers with the chip's CPUID and part id.
  for (const char* name : {"m0", "Krivax", "Sylvex", "Zelvix"}) {
    SCOPED_TRACE(name);
    const auto profile = sim::FindChip(name);
    ASSERT_TRUE(profile);
    Daemon d;
    ASSERT_TRUE(d.Start(dir_, std::string("a,chip=") + name)) << d.err;
    {
      CICE_M4 ice;
      ice.Open(0);
      ASSERT_TRUE(ice.IsOpen());
      ASSERT_TRUE(ice.IsTargetConnected());
      EXPECT_EQ(ice.ReadCpuId(), profile->cpuid);
      EXPECT_EQ(ice.ReadMemWord(profile->peripheralBase), profile->pdid);
      // The core really runs: it can be halted and its registers read.
      ice.MCU_RESET(1, 0, 0, 0);
      EXPECT_TRUE(ice.IsCoreHalted());
      ice.Close();
    }
    link::PortRegistry::Instance().CloseAll();
  }
}

// The control input pulls a whole adapter off the bus and puts it back: an open
// link fails at once, no adapter is found meanwhile, and after the replug the
// adapter is found again with its chip as it was.
TEST_F(DaemonChipTest, ControlCommandsUnplugAndReplugAWholeAdapter) {
  Daemon d;
  ASSERT_TRUE(d.Start(dir_, "a,chip=Sylvex")) << d.err;
  const auto profile = sim::FindChip("Sylvex");
  ASSERT_TRUE(profile);
  CICE_M4 ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  ice.WriteMemWord(0x20000100u, 0x600DF00Du);

  EXPECT_EQ(d.Command("unplug a"), "unplugged a");
  std::string text;
  try {
    ice.ReadCpuId();
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_FALSE(text.empty()) << "a request to an unplugged adapter succeeded";
  link::PortRegistry::Instance().CloseAll();
  CICE_M4 none;
  none.Open(0);
  EXPECT_FALSE(none.IsOpen());

  EXPECT_EQ(d.Command("replug a"), "replugged a");
  link::PortRegistry::Instance().CloseAll();
  CICE_M4 again;
  again.Open(0);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.ReadCpuId(), profile->cpuid);
  // The chip stayed powered on its own supply: its memory is what it was.
  EXPECT_EQ(again.ReadMemWord(0x20000100u), 0x600DF00Du);
  again.Close();

  // Mistakes are answered and change nothing.
  EXPECT_EQ(d.Command("unplug b"), "error: no adapter b");
  EXPECT_EQ(d.Command("pull a").rfind("error: ", 0), 0u);
  EXPECT_EQ(d.Command("unplug a a").rfind("error: ", 0), 0u);
}

// Without id= every adapter of the daemon answers with the usual id; id= sets its own.
TEST_F(DaemonChipTest, AdapterIdIsTheUsualOneUnlessNamed) {
  const struct {
    const char* adapter;
    uint32_t id;
  } cases[] = {{"a", 0x77880001u},
               {"a,chip=Sylvex", 0x77880001u},
               {"a,id=0x77880042", 0x77880042u},
               // Hexadecimal with or without "0x", as the adapter shows its id.
               {"a,id=11110001", 0x11110001u},
               {"a,id=00a98671", 0x00A98671u},
               {"a,id=DEADBEEF", 0xDEADBEEFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    Daemon d;
    ASSERT_TRUE(d.Start(dir_, c.adapter)) << d.err;
    CICE_M4 ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    EXPECT_EQ(ice.GetAdapterId(), c.id);
    ice.Close();
    link::PortRegistry::Instance().CloseAll();
  }
}

TEST_F(DaemonChipTest, MakesAMissingFolderAndTakesChipNamesInAnyCase) {
  const fs::path nested = dir_ / "n" / "m";
  Daemon d;
  ASSERT_TRUE(d.Start(nested, "a,chip=zELVIX")) << d.err;
  EXPECT_TRUE(fs::exists(nested / "a.sock"));
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(nested)});
  CICE_M4 ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.ReadCpuId(), sim::FindChip("Zelvix")->cpuid);
  ice.Close();
}

// An 8051 part number names that part's 8051 chip, alone on the adapter's pins.
TEST_F(DaemonChipTest, An8051PartNumberNamesThatPartsChip) {
  Daemon d;
  ASSERT_TRUE(d.Start(dir_, "a,part=qvx252as16")) << d.err;
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir_)});
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  ASSERT_TRUE(ice.Set_Config(1000, 0x811, 3300, true, nullptr, 0, true, nullptr));
  ice.MCU_RESET(0, 5, 0, 0);
  EXPECT_EQ(ice.Get_DeviceID(0), 0x00DA1252u);
  ice.Close();
}

TEST_F(DaemonChipTest, UnknownChipIsRefusedNamingTheChipsThatExist) {
  Daemon d;
  EXPECT_FALSE(d.Start(dir_, "a,chip=nochip"));
  ASSERT_TRUE(WIFEXITED(d.status));
  EXPECT_EQ(WEXITSTATUS(d.status), 2);
  EXPECT_NE(d.err.find("no simulated chip is called \"nochip\""), std::string::npos) << d.err;
  for (const char* name : {"m0", "m85", "Sylvex", "Zelvix", "8051"})
    EXPECT_NE(d.err.find(std::string(" ") + name), std::string::npos) << name << "\n" << d.err;
}

// Every series and family the program's chooser and series table name is a
// chip: the series' default catalogue part (an 8051 part alone for the 8051
// families), in any letter case.
TEST_F(DaemonChipTest, TakesTheProgramsSeriesAndFamilyNames) {
  for (const char* name : {"Tazren", "lorzevin/mavrizol", "Cazmir", "Fexmar", "Jaxtor", "Kezrel", "Luzmor", "NYXAR",
                           "Quavex", "Uzvarn", "xezvol", "Yazrel"}) {
    SCOPED_TRACE(name);
    Daemon d;
    ASSERT_TRUE(d.Start(dir_, std::string("a,chip=") + name)) << d.err;
    EXPECT_TRUE(fs::exists(dir_ / "a.sock"));
  }
  // The chip is the series' part: the link reads its identity.
  Daemon d;
  ASSERT_TRUE(d.Start(dir_, "a,part=tazren")) << d.err;
  const auto profile = sim::FindChip("Tazren");
  ASSERT_TRUE(profile);
  CICE_M4 ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.ReadMemWord(profile->peripheralBase), profile->pdid);
  ice.Close();
}

// An 8051 chip alone on the adapter leaves its APROM in a dump, erased when
// nothing programmed it.
TEST_F(DaemonChipTest, An8051ChipDumpsItsAprom) {
  const fs::path file = dir_ / "aprom.bin";
  {
    Daemon d;
    ASSERT_TRUE(d.Start(dir_, "a,chip=Xezvol", {"--dump", "a,APROM," + file.string()})) << d.err;
  }
  ASSERT_TRUE(fs::exists(file));
  const auto chip = sim::Part8051Chip("Xezvol");
  ASSERT_TRUE(chip);
  EXPECT_GT(fs::file_size(file), 0u);
  EXPECT_LE(fs::file_size(file), chip->flashSize);
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), static_cast<char>(0xFF)), static_cast<long>(bytes.size()));
}

TEST_F(DaemonChipTest, ConflictingChipIsRefusedWithTheUsage) {
  for (const char* bad : {"a,chip=", "a,chip=m0,chip=m4", "a,flash=64,chip=m0", "a,chip=m0,flash=64",
                          "a,chip=8051,chip=m0", "a,id=0xG1", "a,id=-1", "a,id=123456789"}) {
    SCOPED_TRACE(bad);
    Daemon d;
    EXPECT_FALSE(d.Start(dir_, bad));
    ASSERT_TRUE(WIFEXITED(d.status));
    EXPECT_EQ(WEXITSTATUS(d.status), 2);
    EXPECT_NE(d.err.find("usage: quillon-sim"), std::string::npos) << d.err;
  }
}

// --help tells every option's meaning on standard output and ends with 0; a
// dump of a region the chip does not have is refused at the start, with the
// regions it has, before any socket is made.
TEST_F(DaemonChipTest, HelpTellsTheOptionsAndABadDumpIsRefusedAtTheStart) {
  std::FILE* help = ::popen((kDaemon.string() + " --help 2>/dev/null").c_str(), "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, help)) > 0;) text.append(buf, n);
  const int status = ::pclose(help);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* said : {"--folder DIR", "chip=PROFILE", "delay=MS", "spiflash=KiB", "--dump NAME,REGION,FILE",
                           "APROM, LDROM", "SPI1", "unplug NAME"})
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;

  for (const char* dump : {"a,APROMX,", "b,APROM,"}) {
    SCOPED_TRACE(dump);
    Daemon d;
    EXPECT_FALSE(d.Start(dir_, "a,chip=Sylvex", {"--dump", dump + (dir_ / "out.bin").string()}));
    ASSERT_TRUE(WIFEXITED(d.status));
    EXPECT_EQ(WEXITSTATUS(d.status), 2);
    if (dump[0] == 'a') {
      EXPECT_NE(d.err.find("has no region APROMX; it has APROM, LDROM"), std::string::npos) << d.err;
    } else {
      EXPECT_NE(d.err.find("no adapter is called b"), std::string::npos) << d.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "a")) << "no socket is made";
  }
}

// nsdebug=1: the TrustZone chip's debugger has no secure access, so only the
// non-secure window answers; a chip without TrustZone cannot have it.
TEST_F(DaemonChipTest, NonSecureDebugShowsOnlyTheNonSecureSide) {
  const auto profile = sim::FindChip("Jozrek");
  ASSERT_TRUE(profile && profile->trustZone);
  {
    Daemon d;
    ASSERT_TRUE(d.Start(dir_, "a,part=Jozrek,nsdebug=1")) << d.err;
    CICE_M4 ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    EXPECT_EQ(ice.ReadMemWord(0xE000EDF0u) & 0x00100000u, 0u);
    EXPECT_EQ(ice.ReadMemWord(profile->peripheralBase + profile->nsAliasOffset), profile->pdid);
    bool refused = false;
    try {
      ice.ReadMemWord(profile->peripheralBase);
    } catch (const CICEException&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    ice.Close();
    link::PortRegistry::Instance().CloseAll();
  }
  for (const char* bad : {"a,nsdebug=1", "a,chip=m0,nsdebug=1"}) {
    SCOPED_TRACE(bad);
    Daemon d;
    EXPECT_FALSE(d.Start(dir_, bad));
    ASSERT_TRUE(WIFEXITED(d.status));
    EXPECT_EQ(WEXITSTATUS(d.status), 2);
  }
}

// The simulator goes away in the middle of a transfer: killed, ended, stalled, or
// replaced by a fresh one in its folder. The transfer fails with the link's error
// within its time-out, never reports a piece written that did not arrive, and every
// later request fails at once until the program opens the link again.
TEST_F(DaemonChipTest, ASimulatorLostMidTransferFailsTheTransferWithoutAHang) {
  enum class How { kKill, kEnd, kStall, kReplace };
  const struct {
    const char* name;
    How how;
  } cases[] = {{"killed", How::kKill}, {"ended", How::kEnd}, {"stalled", How::kStall}, {"replaced", How::kReplace}};
  link::SetTimeoutPercentForTesting(4);  // 200 ms
  constexpr uint32_t kPieces = 128, kPiece = 1024;
  auto pieceOf = [](uint32_t i) { return std::vector<uint8_t>(kPiece, static_cast<uint8_t>(i ^ 0x5A)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Daemon sim, fresh;
    ASSERT_TRUE(sim.Start(dir_, "x,id=0x5151,delay=1")) << sim.err;
    CICE ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    // The fresh simulator takes the folder's socket name while the program's
    // link is open, before the transfer: its start takes as long as the host
    // leaves it, and started in the middle it could outlast the whole
    // transfer, so that the old one would be lost only once nothing was left
    // to send.
    if (c.how == How::kReplace) {
      ASSERT_TRUE(fresh.Start(dir_, "x,id=0x6262")) << fresh.err;
    }
    std::atomic<uint32_t> written{0};
    std::promise<std::string> outcome;
    auto result = outcome.get_future();
    std::thread writer([&] {
      std::string text;
      try {
        for (uint32_t i = 0; i < kPieces; ++i) {
          auto piece = pieceOf(i);
          ice.WriteFlashBuffer(i * kPiece, piece.data(), kPiece);
          written = i + 1;
        }
      } catch (const CICEException& e) {
        text = e.GetText();
      }
      outcome.set_value(text);
    });
    const auto started = std::chrono::steady_clock::now();
    while (written < 8 && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    switch (c.how) {
      case How::kKill:
        ::kill(sim.pid, SIGKILL);
        break;
      case How::kEnd:
        ::kill(sim.pid, SIGTERM);
        break;
      case How::kStall:
        ::kill(sim.pid, SIGSTOP);
        break;
      case How::kReplace:
        ::kill(sim.pid, SIGKILL);
        break;
    }
    const bool ended = result.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!ended) ::kill(sim.pid, SIGKILL);  // lets the writer out, so the test can report
    if (c.how == How::kStall) ::kill(sim.pid, SIGCONT);
    writer.join();
    EXPECT_TRUE(ended) << "the transfer did not end";
    const std::string text = result.get();
    EXPECT_TRUE(text == "ICE read error or time-out." || text == "ICE write error.") << text;
    EXPECT_GE(written.load(), 8u);
    EXPECT_LT(written.load(), kPieces);
    EXPECT_FALSE(ice.IsOpen());
    std::string later;
    try {
      ice.GetAdapterInputs();
    } catch (const CICEException& e) {
      later = e.GetText();
    }
    EXPECT_EQ(later, "There is no Varrow connected to a USB port.");
    if (c.how == How::kStall || c.how == How::kReplace) {
      // Open again: the stalled simulator, awake, holds every piece reported written;
      // the fresh one holds none of them.
      ice.Open(0);
      ASSERT_TRUE(ice.IsOpen());
      const bool same = c.how == How::kStall;
      EXPECT_EQ(ice.GetAdapterId(), same ? 0x5151u : 0x6262u);
      std::vector<uint8_t> back(kPiece);
      for (uint32_t i = 0; i < written; ++i) {
        ice.ReadFlashBuffer(i * kPiece, back.data(), kPiece);
        EXPECT_EQ(back, same ? pieceOf(i) : std::vector<uint8_t>(kPiece, 0xFF)) << "piece " << i;
      }
      ice.Close();
    }
  }
}

// Started in the background of a terminal (`quillon-sim ... &` in a shell), the
// simulator leaves what is typed there to the shell and keeps serving: a read
// of its terminal would stop it, adapters and all.
TEST_F(DaemonChipTest, InTheBackgroundOfATerminalItKeepsServing) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalPath = ::ptsname(terminal);
  int out[2], said[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(said), 0);
  std::vector<std::string> words = {"quillon-sim", "--folder", dir_.string(), "--adapter", "a,chip=Sylvex"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The shell: a session of its own on the terminal, in its foreground; the
  // simulator a job of it in the background.
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    ::setsid();
    const int tty = ::open(terminalPath.c_str(), O_RDWR);
    if (tty < 0) ::_exit(126);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::dup2(tty, 0);
      ::dup2(out[1], 1);
      ::execv(kDaemon.c_str(), argv.data());
      ::_exit(127);
    }
    ::setpgid(job, job);
    if (::write(said[1], &job, sizeof job) != sizeof job) ::_exit(125);
    ::waitpid(job, nullptr, 0);
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(said[1]);
  pid_t job = -1;
  const bool toldJob = ::read(said[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job);
  ::close(said[0]);
  // Ended however the test ends, a stopped simulator as well.
  struct EndJob {
    pid_t job, shell;
    ~EndJob() {
      if (job > 0) ::kill(job, SIGKILL);
      ::waitpid(shell, nullptr, 0);
    }
  } endJob{job, shell};
  ASSERT_TRUE(toldJob);
  Daemon d;  // its output only, to read its lines
  d.answers = out[0];
  EXPECT_EQ(d.ReadLine(5000), "ready");

  // The user's next command, for the shell.
  const std::string typed = "counters a\n";
  ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(d.ReadLine(1000), "") << "the simulator took a line typed for the shell";
  std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
  const std::string fields((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t state = fields.rfind(") ");
  ASSERT_NE(state, std::string::npos) << fields;
  ASSERT_NE(fields[state + 2], 'T') << "the simulator stopped";
  CICE_M4 ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.ReadCpuId(), sim::FindChip("Sylvex")->cpuid);
  ice.Close();
  ::close(terminal);
}

}  // namespace
}  // namespace quillon::test
