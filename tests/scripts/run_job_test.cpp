// scripts/run.sh as a user and CI run it, on this build: the main job for a
// series of each family window programs the simulated chip with the image (the
// chip's flash as the simulator dumps it is compared), and every way the job can
// fail ends it with a failure status and without the "chip flash:" line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(QUILLON_SOURCE_DIR) / "scripts" / "run.sh";
const fs::path kBuild = QUILLON_BINARY_DIR;
// Generous: the sanitizer build on a busy machine programs slowly.
constexpr int kLimitSeconds = 600;

struct Outcome {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out, err;
  bool timedOut = false;
};

// Runs argv with the environment changed as asked ("" removes a variable), in
// folder, and collects both outputs; a process that does not end in time is
// killed with its children.
// watch, when given, sees the standard output so far whenever more of it came.
Outcome RunProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const fs::path& folder, const std::function<void(const std::string&)>& watch = {}) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // What the test's own environment may have set for the program.
  for (auto it = vars.begin(); it != vars.end();)
    it = it->first.rfind("QUILLON_", 0) == 0 || it->first == "QT_QPA_PLATFORM" ? vars.erase(it) : std::next(it);
  for (const auto& [name, value] : env) {
    if (value.empty())
      vars.erase(name);
    else
      vars[name] = value;
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = args;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Outcome o;
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return o;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, 0);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(out[1]);
  ::close(err[1]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > end) {
      o.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? o.out : o.err).append(buf, static_cast<size_t>(n));
        if (i == 0 && watch) watch(o.out);
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// The image's bytes from base (a base past 64 KiB goes in an extended linear
// address record first; the data stays inside that 64 KiB block).
std::string Hex(const std::vector<uint8_t>& data, uint32_t base = 0) {
  std::string text;
  char line[80];
  if (base >> 16) {
    const unsigned upper = base >> 16;
    std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                  (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
    text += line;
  }
  for (size_t at = 0; at < data.size(); at += 16) {
    const size_t n = std::min<size_t>(16, data.size() - at);
    const size_t address = (base & 0xFFFFu) + at;
    unsigned sum = static_cast<unsigned>(n) + ((address >> 8) & 0xFF) + (address & 0xFF);
    int len = std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n), static_cast<unsigned>(address));
    for (size_t i = 0; i < n; ++i) {
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "%02X", data[at + i]);
      sum += data[at + i];
    }
    std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the simulator's sockets live below it.
    std::string name =
        "qrj" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The script without a display, on this build as it is.
  Outcome Script(std::vector<std::string> args, std::map<std::string, std::string> env = {}, fs::path folder = {}) {
    args.insert(args.begin(), kScript.string());
    env.emplace("DISPLAY", "");
    env.emplace("WAYLAND_DISPLAY", "");
    env["QUILLON_RUN_NO_BUILD"] = "1";
    env.emplace("QUILLON_BUILD_DIR", kBuild.string());
    env["QUILLON_RUN_OUTPUT"] = (dir_ / "out").string();
    return RunProcess(args, env, folder.empty() ? dir_ : folder);
  }
  fs::path Dump() const { return dir_ / "out" / "chip-flash.bin"; }

  // An image of its own for each job, so a chip left as another job wrote it
  // cannot pass for this one.
  std::vector<uint8_t> WriteImage(const fs::path& path, size_t size, unsigned seed, uint32_t base = 0) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    fs::create_directories(path.parent_path());
    std::ofstream(path) << Hex(data, base);
    return data;
  }

  fs::path dir_;
};

void ExpectNoChipFlashLine(const Outcome& o) {
  EXPECT_EQ(o.out.find("chip flash:"), std::string::npos) << o.out;
  EXPECT_EQ(o.err.find("chip flash:"), std::string::npos) << o.err;
}

// ---- the per-series job

struct SeriesCase {
  const char* chip;              // as QUILLON_RUN_CHIP gives it
  const char* window;            // the family window that serves it
  bool relative;                 // FILE relative to the caller's folder
  size_t size;                   // of the image
  uint32_t base = 0;             // where the chip's main flash (APROM) starts: the image's address
  const char* region = "APROM";  // the window's name of its main flash
};

void PrintTo(const SeriesCase& c, std::ostream* out) { *out << c.chip << " (" << c.window << " window)"; }

class PerSeriesJob : public RunScriptTest, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(PerSeriesJob, ProgramsTheSeriesChipWithTheImage) {
  const SeriesCase& c = GetParam();
  // The caller stands in a folder of its own, away from the repository.
  const fs::path caller = dir_ / "caller";
  const fs::path image = caller / "images" / "app.hex";
  const std::vector<uint8_t> data =
      WriteImage(image, c.size, static_cast<unsigned>(std::strlen(c.chip)) * 7919u, c.base);
  const std::string file = c.relative ? "images/app.hex" : image.string();
  const Outcome o = Script({file}, {{"QUILLON_RUN_CHIP", c.chip}}, caller);
  ASSERT_FALSE(o.timedOut);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(std::string(c.region) + " image: " + image.string()), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("chip flash: " + Dump().string() + "\n"), std::string::npos) << o.out;
  // The screenshot is whole once the program has ended (it is written while
  // the window closes): a PNG from its signature to its end chunk.
  const size_t shotAt = o.out.find("screenshot: ");
  ASSERT_NE(shotAt, std::string::npos) << o.out;
  const size_t shotFrom = shotAt + std::strlen("screenshot: ");
  const std::string shotPath = o.out.substr(shotFrom, o.out.find('\n', shotFrom) - shotFrom);
  std::ifstream shotFile(shotPath, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(shotFile)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 20u) << shotPath;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << shotPath;
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << shotPath;
  // The terminal gets what a user needs: the traces go to the trace log
  // (QUILLON_TRACE), not here; every box the window showed is told, a
  // question with the answer the run gave it.
  // Nor do notes of the build or of Qt that tell the user nothing, nor a
  // first start's missing user configuration; the build is named once.
  for (const char* trace : {"uProductID", "Read with m_uICEFreqKHz", "Thread close", "On Close", "Open project",
                            "version = ", "Re-checking globbed directories", "no work to do", "XDG_RUNTIME_DIR",
                            "ostrelICP", "This plugin does not support"})
    EXPECT_EQ((o.out + o.err).find(trace), std::string::npos) << trace << "\n" << o.out << o.err;
  const size_t build = o.out.find("progress: Build: ");
  if (build != std::string::npos) {
    EXPECT_EQ(o.out.find("progress: Build: ", build + 1), std::string::npos) << o.out;
  }
  // Every line is one a user reads: the simulated chip, the image chosen, the
  // window's progress (a figure told once, not again after the build line
  // between two stages), the connect's status, the window's messages (a report
  // beneath one indented, no blank lines) and the job's result. Nothing on
  // standard error.
  EXPECT_EQ(o.err, "");
  // The voice windows print their CONFIG history box's size as it is filled
  // and a whole-chip erase done on standard output as well.
  const bool voiceWindow = std::string(c.window) == "Klozar" || std::string(c.window) == "Haxvel";
  const std::regex userLine(
      std::string("simulated adapter with a .+ chip in .+|.+ image: .+|progress: Build: \\w+|"
                  "progress: (Read|Erase|Program|Verify|Update) [0-9]+%|status: Chip Connected with .+|message: .+|"
                  "question: .+|  .+|"
                  "chip flash: .+|screenshot: .+") +
      (voiceWindow ? "|m_ConfigHistory\\.GetCount\\(\\) = [0-9]+|Erase OK!" : ""));
  std::istringstream lines(o.out);
  std::string line, lastProgress;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, userLine)) << "\"" << line << "\"\n" << o.out;
    if (line.rfind("progress: ", 0) == 0) {
      EXPECT_NE(line, lastProgress) << o.out;
      lastProgress = line;
    }
  }

  // The chip's APROM as the simulator holds it: the image, then erased flash.
  const std::vector<uint8_t> chip = ReadFile(Dump());
  ASSERT_GE(chip.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.begin()));
  size_t programmedBeyond = 0;
  for (size_t i = data.size(); i < chip.size(); ++i) programmedBeyond += chip[i] != 0xFF;
  EXPECT_EQ(programmedBeyond, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EachWindow, PerSeriesJob, ::testing::Values(
    SeriesCase{"Sylvex", "Sylvex", false, 0x1A30},
    SeriesCase{"brixol", "Sylvex", true, 0x0F11},
    SeriesCase{"Tazren", "Tazren_Fozrel", true, 0x0A30},
    SeriesCase{"EXZOLT", "Tazren_Fozrel", false, 0x0611},
    SeriesCase{"Azkelor", "Azkelor", false, 0x1A30},
    SeriesCase{"lozrin", "Azkelor", true, 0x1234},
    SeriesCase{"Axmoor", "Axmoor", false, 0x1C30},
    SeriesCase{"Xorvim", "Axmoor", true, 0x0E11},
    SeriesCase{"Pelzovar", "Axmoor", false, 0x1505},
    SeriesCase{"Ixtral", "Ixtral", false, 0x1A30},
    SeriesCase{"zamvorn", "Ixtral", true, 0x1234},
    SeriesCase{"Novrix", "Novrix", false, 0x1A30},
    SeriesCase{"abzirel", "Novrix", true, 0x0F11},
    SeriesCase{"Jozrek", "Jozrek", false, 0x1C31},
    SeriesCase{"krivax", "Krivax", true, 0x0E07},
    SeriesCase{"Pravex", "Pravex", false, 0x1A31},
    SeriesCase{"trezmo", "Trezmo", true, 0x0E07},
    SeriesCase{"Rozvek", "Rozvek", false, 0x2345},
    SeriesCase{"Gluvex", "Gluvex", false, 0x2345},
    SeriesCase{"hozmar", "Hozmar", true, 0x3456},
    SeriesCase{"Ozlenar", "Ozlenar", false, 0x2345},
    SeriesCase{"Drazmir", "Drazmir", false, 0x1A03},
    SeriesCase{"xantrel", "Drazmir", true, 0x0E07},
    SeriesCase{"Yestrol", "Drazmir", false, 0x2345},
    SeriesCase{"Frazzik", "Frazzik", false, 0x1C31},
    SeriesCase{"qovaltri", "Frazzik", true, 0x2A07},
    SeriesCase{"Uzvarn", "Uzvarn", false, 0x1A31},
    SeriesCase{"mervozal", "Uzvarn", true, 0x2345},
    SeriesCase{"Lavrixen", "Uzvarn", false, 0x0E07},
    SeriesCase{"Vizolrat", "Fexmar", false, 0x1B30},
    SeriesCase{"urvazol", "Fexmar", true, 0x0D11},
    SeriesCase{"Fozrel", "Ryxvol", false, 0x1A30},
    SeriesCase{"sezmir", "Ryxvol", true, 0x0F11},
    SeriesCase{"Uxmira", "Ryxvol", false, 0x2345},
    SeriesCase{"Lorzevin/Mavrizol", "Ryxvol", false, 0x1A05},
    SeriesCase{"qezmor", "Ryxvol", true, 0x0E07},
    SeriesCase{"Kolzeran", "Ryxvol", false, 0x1234},
    SeriesCase{"Uxlor", "Vizmar", false, 0x2345},
    SeriesCase{"Yoxmer", "Yoxmer", false, 0x2345, 0x100000},
    SeriesCase{"nivzoran", "Yoxmer", true, 0x1A05, 0x100000},
    SeriesCase{"Zelvix", "Zelvix", false, 0x2345, 0x100000},
    SeriesCase{"Jaxtor", "Jaxtor", false, 0x2345},
    SeriesCase{"kezrel", "Kezrel", true, 0x1A05},
    SeriesCase{"Gavzorn", "Pexlor", false, 0x2345, 0x800000, "I-Flash"},
    SeriesCase{"Hyzvol/Irzmar", "Pexlor", true, 0x1A05, 0x800000, "I-Flash"},
    // A family name: its first series' window (Hyzvol/Irzmar) on that series' chip.
    SeriesCase{"pexlor", "Pexlor", false, 0x0F11, 0x800000, "I-Flash"},
    SeriesCase{"jovreziv", "Wexlor", true, 0x1A05},
    SeriesCase{"Tezvalor", "Yazrel", false, 0x2345},
    SeriesCase{"Wazrel", "Wazrel", false, 0x2345, 0, "Code"},
    SeriesCase{"Bovzenar", "Cazmir", false, 0x1A30},
    SeriesCase{"Corzavel", "Cazmir", true, 0x0F11},
    SeriesCase{"Zervolax/Alzovrin/Wizvaral", "Cazmir", false, 0x2345},
    SeriesCase{"cadvorix", "Cazmir", true, 0x1A05},
    SeriesCase{"Dulzeran", "Cazmir", false, 0x0E07},
    SeriesCase{"Yavrozel", "Cazmir", false, 0x1234},
    SeriesCase{"Inzvoral", "Cazmir", true, 0x2345},
    SeriesCase{"naxvol", "Cazmir", false, 0x1A05},
    SeriesCase{"Elzara", "Cazmir", false, 0x0F11},
    SeriesCase{"Rozvelin", "Cazmir", true, 0x1234},
    SeriesCase{"ARGOZI", "Cazmir", false, 0x2345},
    SeriesCase{"Ganzolir/Hevrazin", "Fyndor", false, 0x1A05},
    SeriesCase{"quivoral", "Fyndor", true, 0x2345},
    SeriesCase{"Oxvira", "Fyndor", false, 0x0F11},
    SeriesCase{"Gorzak", "Gorzak", false, 0x2345, 0, "External Flash"},
    SeriesCase{"Klozar", "Klozar", true, 0x1A05},
    SeriesCase{"Haxvel", "Haxvel", false, 0x2345, 0, "SPI flash"}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) {
      std::string name;
      for (const char ch : std::string(info.param.chip))
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      return name;
    });
// clang-format on

// Two jobs at once, as two users or a parallel test run start them: each
// programs its own chip; neither takes the other's adapter for one in use.
TEST_F(RunScriptTest, JobsSideBySideEachProgramTheirChip) {
  const std::vector<uint8_t> first = WriteImage(dir_ / "a" / "app.hex", 0x900, 1);
  const std::vector<uint8_t> second = WriteImage(dir_ / "b" / "app.hex", 0x700, 2);
  fs::create_directories(dir_ / "a" / "out");
  fs::create_directories(dir_ / "b" / "out");
  Outcome a, b;
  auto job = [&](const char* name, Outcome* o) {
    *o = RunProcess({kScript.string(), "app.hex"},
                    {{"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"QUILLON_RUN_NO_BUILD", "1"},
                     {"QUILLON_BUILD_DIR", kBuild.string()},
                     {"QUILLON_RUN_CHIP", "Sylvex"},
                     {"QUILLON_RUN_OUTPUT", (dir_ / name / "out").string()}},
                    dir_ / name);
  };
  std::thread one(job, "a", &a), two(job, "b", &b);
  one.join();
  two.join();
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  const std::vector<uint8_t> chipA = ReadFile(dir_ / "a" / "out" / "chip-flash.bin");
  const std::vector<uint8_t> chipB = ReadFile(dir_ / "b" / "out" / "chip-flash.bin");
  ASSERT_GE(chipA.size(), first.size());
  ASSERT_GE(chipB.size(), second.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), chipA.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), chipB.begin()));
}

// ---- the image argument

TEST_F(RunScriptTest, MissingImageIsNamedAsTyped) {
  for (const std::string& file : {std::string("images/none.hex"), (dir_ / "none.hex").string(), std::string("none")}) {
    SCOPED_TRACE(file);
    const Outcome o = Script({file});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("no such image file: " + file + "\n"), std::string::npos) << o.err;
    ExpectNoChipFlashLine(o);
  }
}

// ---- refusals and failures

// The program starts while the simulator does: a simulator that never comes up
// fails the run at once, and the program waiting for it is ended with it.
TEST_F(RunScriptTest, ASimulatorThatDoesNotStartEndsTheProgramToo) {
  // This build, with a simulator that fails at its start.
  const fs::path build = dir_ / "build";
  fs::create_directories(build);
  for (const fs::directory_entry& e : fs::directory_iterator(kBuild))
    if (e.path().filename() != "quillon-sim") fs::create_symlink(e.path(), build / e.path().filename());
  std::ofstream(build / "quillon-sim") << "#!/bin/sh\necho 'no sockets here' >&2\nexit 3\n";
  fs::permissions(build / "quillon-sim", fs::perms::owner_all);
  WriteImage(dir_ / "image.hex", 1024, 11);
  const Outcome o = Script({(dir_ / "image.hex").string()}, {{"QUILLON_BUILD_DIR", build.string()}});
  // A program left waiting for the simulator would keep the run's output open.
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find("the adapter simulator did not start:\nno sockets here"), std::string::npos) << o.err;
  ExpectNoChipFlashLine(o);
}

// A run that fails leaves no chip flash or screenshot of an earlier run behind to
// pass for its own: what is there afterwards, if anything, this run wrote.
TEST_F(RunScriptTest, AFailedJobLeavesNoOutputOfAnEarlierRun) {
  struct Case {
    const char* what;
    const char* chip;
    size_t size;
  };
  for (const Case& c : {Case{"the simulator refuses the series", "Sylvexx", 1024},
                        Case{"the image does not fit the chip", "Sylvex", 2u << 20}}) {
    SCOPED_TRACE(c.what);
    const std::string stale = "from an earlier run";
    for (const fs::path& file : {Dump(), dir_ / "out" / "window.png"}) std::ofstream(file) << stale;
    WriteImage(dir_ / "image.hex", c.size, 7);
    const Outcome o = Script({(dir_ / "image.hex").string()}, {{"QUILLON_RUN_CHIP", c.chip}});
    ASSERT_FALSE(o.timedOut);
    EXPECT_NE(o.status, 0);
    ExpectNoChipFlashLine(o);
    for (const fs::path& file : {Dump(), dir_ / "out" / "window.png"}) {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text, stale) << file;
    }
  }
}

// Every series of the table has its window now: a name that no window serves
// is one the table does not know, and it is refused by that name.
TEST_F(RunScriptTest, SeriesWithoutAWindowIsRefusedByName) {
  for (const char* chip : {"Gorzakk", "Oxvira/Quivoral"}) {
    SCOPED_TRACE(chip);
    const Outcome o = Script({}, {{"QUILLON_RUN_CHIP", chip}});
    ASSERT_FALSE(o.timedOut);
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find(std::string("\"") + chip + "\""), std::string::npos) << o.err;
    ExpectNoChipFlashLine(o);
  }
}

// Without a FILE the job programs the sample; a series whose main flash lies
// away from address 0 takes it too, at the start of that flash.
TEST_F(RunScriptTest, TheSampleProgramsWhereverTheMainFlashLies) {
  const std::vector<uint8_t> sample = ReadFile(fs::path(QUILLON_SOURCE_DIR) / "resources" / "samples" / "blinky.bin");
  ASSERT_FALSE(sample.empty());
  for (const char* chip : {"", "Sylvex", "Yoxmer", "Zelvix", "Pexlor"}) {
    SCOPED_TRACE(chip);
    std::map<std::string, std::string> env;
    if (*chip) env["QUILLON_RUN_CHIP"] = chip;
    const Outcome o = Script({}, env);
    ASSERT_FALSE(o.timedOut);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
    const std::vector<uint8_t> flash = ReadFile(Dump());
    ASSERT_GE(flash.size(), sample.size());
    // The HEX form leaves its gap between the vectors and the code erased,
    // where the binary form holds zeros.
    EXPECT_TRUE(std::equal(sample.begin(), sample.begin() + 0x40, flash.begin()));
    EXPECT_TRUE(std::equal(sample.begin() + 0x100, sample.end(), flash.begin() + 0x100));
  }
}

TEST_F(RunScriptTest, UnknownSeriesIsRefusedWithTheNames) {
  const Outcome o = Script({}, {{"QUILLON_RUN_CHIP", "Sylvexx"}});
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find("\"Sylvexx\""), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Tazren"), std::string::npos) << o.err;
  ExpectNoChipFlashLine(o);
}

// A display named but not there: the program says so and fails; Qt's abort
// would end it with 134, and the job must not look done.
TEST_F(RunScriptTest, UnreachableDisplayFailsClearly) {
  int display = 90;
  while (display < 200 && fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
  const Outcome o = Script({}, {{"DISPLAY", ":" + std::to_string(display)}});
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.status, 134);
  EXPECT_NE(o.err.find("cannot open a window"), std::string::npos) << o.err;
  ExpectNoChipFlashLine(o);
}

// ---- the program alone: the run ends non-zero unless the program reported success

class HeadlessRunTest : public RunScriptTest {
 protected:
  // The simulator with chip, the program's scripted run of the window of series.
  // adapterOptions go to the simulated adapter as they stand (",delay=MS").
  // killSimWhen, when given, ends the simulator (as a crash would) once it holds
  // for the program's output so far.
  Outcome Program(const std::string& chip, const std::string& series, const fs::path& image,
                  const std::string& adapterOptions = "",
                  const std::function<bool(const std::string&)>& killSimWhen = {}) {
    const fs::path folder = dir_ / "varrow";
    const fs::path simOut = dir_ / "sim.out";
    // An adapter id of this test's own: the program claims adapters by id.
    char id[16];
    std::snprintf(id, sizeof id, "77%06X", static_cast<unsigned>(::getpid()) & 0xFFFFFFu);
    const std::string adapter = "varrow,chip=" + chip + ",id=" + id + adapterOptions;
    const pid_t sim = ::fork();
    if (sim == 0) {
      const int out = ::open(simOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      // The chip's APROM is written out when the simulator ends.
      const std::string dump = "varrow,APROM," + Dump().string();
      ::execl((kBuild / "quillon-sim").c_str(), "quillon-sim", "--folder", folder.c_str(), "--adapter", adapter.c_str(),
              "--dump", dump.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 600; ++i) {
      std::ifstream in(simOut);
      std::string line;
      if (std::getline(in, line) && line == "ready") break;
      ::usleep(100000);
    }
    const Outcome o = RunProcess({(kBuild / "quillon").string(), "/skip", "/chip", series},
                                 {{"DISPLAY", ""},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"QT_QPA_PLATFORM", "offscreen"},
                                  {"QUILLON_SIM", folder.string()},
                                  {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                  {"QUILLON_PROGRAM_FILE", image.string()},
                                  {"QUILLON_PROGRAM_SCREENSHOT", (dir_ / "out" / "window.png").string()}},
                                 dir_, [&](const std::string& out) {
                                   if (killSimWhen && !simKilled_ && killSimWhen(out)) {
                                     ::kill(sim, SIGKILL);
                                     simKilled_ = true;
                                   }
                                 });
    if (!simKilled_) ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    return o;
  }
  bool simKilled_ = false;
};

// Start fails (the chosen image does not load): the program reports the
// failure, and its run ends with a failure status.
TEST_F(HeadlessRunTest, FailedOperationEndsTheRunNonZero) {
  const fs::path image = dir_ / "broken.hex";
  std::ofstream(image) << ":10000000FFFF\n";
  const Outcome o = Program("Sylvex", "Sylvex", image);
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("message: Can not load APROM file for programming!"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
}

// The simulator dies while Start programs the chip (the adapter is gone for
// good): the program reports the lost adapter, and the run ends with a failure
// status.
TEST_F(HeadlessRunTest, AdapterLostWhileProgrammingEndsTheRunNonZero) {
  const fs::path image = dir_ / "app.hex";
  WriteImage(image, 0x4000, 4);
  const Outcome o = Program("Sylvex", "Sylvex", image, ",delay=4", [](const std::string& out) {
    return out.find("status: Chip Connected") != std::string::npos;
  });
  ASSERT_TRUE(simKilled_) << o.out;
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("chip flash:"), std::string::npos) << o.out;
  // Ended by the program's own error, not by the run giving up on it.
  EXPECT_EQ(o.out.find("result: no answer from the program"), std::string::npos) << o.out;
}

// The simulator dies while the window connects (its adapter opened, the chip
// not yet connected): the window says the link is lost at once, and the run
// ends with a failure status instead of waiting for its clock to run out.
TEST_F(HeadlessRunTest, AdapterLostWhileConnectingIsToldAtOnce) {
  const fs::path image = dir_ / "app.hex";
  WriteImage(image, 0x300, 5);
  const Outcome o = Program("Sylvex", "Sylvex", image, ",delay=4",
                            [](const std::string& out) { return out.find("progress: Build:") != std::string::npos; });
  ASSERT_TRUE(simKilled_) << o.out;
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0) << o.out << o.err;
  // Said by the window (the link's error), or by the run when the adapter was
  // gone before Connect was pressed.
  EXPECT_TRUE(o.out.find("message: ") != std::string::npos ||
              o.out.find("result: There is no Varrow dongle") != std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("result: no answer from the program"), std::string::npos) << o.out;
}

// No adapter at all: the run says so, naming the folder searched, instead of
// waiting for one to be plugged in.
TEST_F(HeadlessRunTest, NoAdapterEndsTheRunAtOnce) {
  const fs::path image = dir_ / "app.hex";
  WriteImage(image, 0x300, 6);
  const fs::path folder = dir_ / "empty";
  fs::create_directories(folder);
  const Outcome o = RunProcess({(kBuild / "quillon").string(), "/skip", "/chip", "Sylvex"},
                               {{"DISPLAY", ""},
                                {"WAYLAND_DISPLAY", ""},
                                {"QT_QPA_PLATFORM", "offscreen"},
                                {"QUILLON_SIM", folder.string()},
                                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                {"QUILLON_PROGRAM_FILE", image.string()},
                                {"QUILLON_PROGRAM_SCREENSHOT", (dir_ / "out" / "window.png").string()}},
                               dir_);
  ASSERT_FALSE(o.timedOut);
  EXPECT_NE(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("result: There is no Varrow dongle connected to a USB port."), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(folder.string()), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("result: no answer from the program"), std::string::npos) << o.out;
}

// A slow adapter: the connect takes many of the window's events, and Start is
// enabled all the while (batch mode waits for a chip). The run presses Start only
// once the window shows the chip connected, and the chip is programmed.
TEST_F(HeadlessRunTest, SlowConnectIsAwaitedBeforeStart) {
  const fs::path image = dir_ / "app.hex";
  const std::vector<uint8_t> data = WriteImage(image, 0x300, 3);
  const Outcome o = Program("Sylvex", "Sylvex", image, ",delay=4");
  ASSERT_FALSE(o.timedOut);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("status: Chip Connected"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
  const std::vector<uint8_t> chip = ReadFile(Dump());
  ASSERT_GE(chip.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.begin()));
}

// Offscreen every box the window shows is told; one that asks what only the
// user can answer (switch to the chip's own series) ends the run at once with
// its text, the answer that changes nothing, and a failure status. The chip
// is left as it was.
TEST_F(HeadlessRunTest, AQuestionTheRunCannotAnswerEndsItAtOnce) {
  struct Case {
    const char* chip;    // behind the adapter
    const char* window;  // the series whose window the run opens
    const char* said;    // what the window's box says
    bool question;       // a question (else a message)
  };
  const Case cases[] = {
      {"brixol", "Sylvex", "question: Probably the target chip type is Brixol", true},
      {"exzolt", "Tazren", "question: Probably the target chip type is Exzolt", true},
      {"tazren", "Sylvex", "message: Target flash is unknown. The chip attached is TZR120ZE2AE of the Tazren Series",
       false},
  };
  const fs::path image = dir_ / "app.hex";
  WriteImage(image, 0x300, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    fs::remove(Dump());
    const Outcome o = Program(c.chip, c.window, image);
    ASSERT_FALSE(o.timedOut);
    EXPECT_NE(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(c.said), std::string::npos) << o.out;
    if (c.question) {
      EXPECT_NE(o.out.find("  answered: No\nresult: the window asks a question this run cannot answer"),
                std::string::npos)
          << o.out;
    }
    EXPECT_EQ(o.out.find("result: no answer from the program"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("message: Programming flash, OK!"), std::string::npos) << o.out;
    const std::vector<uint8_t> chip = ReadFile(Dump());
    ASSERT_GE(chip.size(), 0x300u);
    EXPECT_EQ(std::count(chip.begin(), chip.begin() + 0x300, uint8_t{0xFF}), 0x300) << "the chip was written";
  }
}

// ---- the program's switches still go to it

TEST_F(RunScriptTest, SwitchesGoToTheProgram) {
  const Outcome shown = Script({"/skip", "/chip", "Sylvex"});
  ASSERT_FALSE(shown.timedOut);
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("screenshot: "), std::string::npos) << shown.out;
  ExpectNoChipFlashLine(shown);

  for (const char* help : {"-v", "/?", "--help"}) {
    SCOPED_TRACE(help);
    const Outcome usage = Script({help});
    ASSERT_FALSE(usage.timedOut);
    EXPECT_EQ(usage.status, 0) << usage.err;
    EXPECT_NE(usage.out.find("Usage:"), std::string::npos) << usage.out;
  }
}

}  // namespace
