// The window program's start-up run as a process of its own, offscreen: what
// it does with a project or a user configuration it cannot take, and how it
// ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "test_support.hpp"

namespace window_process {
namespace {

using namespace image_test;

namespace fs = std::filesystem;

const std::string kProgram = QUILLON_BINARY_DIR "/quillon";
const std::string kDefaultConfig = QUILLON_BINARY_DIR "/config/ostrelICP-8017.lua";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The window's environment for the runs: offscreen, a configuration home of
// the test's own, the first window saved to screenshot and closed (a box is
// told on the terminal and answered), no job asked for; put back afterwards.
class WindowEnvironment {
 public:
  WindowEnvironment(const std::string& configHome, const std::string& screenshot) {
    Set("QT_QPA_PLATFORM", "offscreen");
    Set("XDG_CONFIG_HOME", configHome.c_str());
    Set("QUILLON_SCREENSHOT", screenshot.c_str());
    for (const char* name : {"QUILLON_PROGRAM_FILE", "QUILLON_PROGRAM_SCREENSHOT"}) Set(name, nullptr);
  }
  ~WindowEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value.first)
        ::setenv(name.c_str(), value.second.c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// A refused project ends the program with its box and its failure status,
// every time: no crash and no hang while the window's templates are still
// read on their thread as it ends.
TEST(WindowProcess, ADamagedProjectIsRefusedAndTheProgramEndsCleanly) {
  TempDir dir;
  WindowEnvironment env(dir.Path("config"), dir.Path("box.png"));
  // A good project to damage.
  CAppConfig_All settings;
  ASSERT_TRUE(settings.Load(kDefaultConfig.c_str(), "project_v1")) << settings.loadError;
  const std::string good = dir.Path("good.icp");
  ASSERT_TRUE(settings.SaveProject(good.c_str(), "project_v1"));
  const std::string project = ReadText(good);
  ASSERT_GT(project.size(), 64u);
  std::string flipped = project;
  for (std::size_t i = project.size() / 2; i < project.size() / 2 + 16; ++i)
    flipped[i] = static_cast<char>(~flipped[i]);
  std::string voltage = ReadText(kDefaultConfig);
  const std::string key = "Wozrik_io_voltage_mv = 3300";
  ASSERT_NE(voltage.find(key), std::string::npos);
  voltage.replace(voltage.find(key), key.size(), "Wozrik_io_voltage_mv = 60000");
  struct Damaged {
    const char* name;
    std::string content;
    const char* told;  // besides the box
  };
  const Damaged damaged[] = {
      {"text.icp", "no project, some words\n", ""},
      {"empty.icp", "", ""},
      {"zeros.icp", std::string(4096, '\0'), ""},
      {"cut.icp", project.substr(0, project.size() / 2), ""},
      {"flipped.icp", flipped, ""},
      {"voltage.icp", voltage, "Wozrik_io_voltage_mv = 60000 is no target voltage the adapter supplies"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Damaged& d : damaged) {
      SCOPED_TRACE(std::string(d.name) + " round " + std::to_string(round));
      const std::string path = dir.Path(d.name);
      WriteText(path, d.content);
      std::string text;
      EXPECT_EQ(RunProgram({kProgram, path}, &text, true), 1) << text;
      EXPECT_NE(text.find("message: Failed to load project."), std::string::npos) << text;
      EXPECT_NE(text.find(d.told), std::string::npos) << text;
      EXPECT_EQ(ReadText(path), d.content) << "a refused project is left as it is";
    }
  }
}

// Runs the program with SIGINT ignored, as a script's background job has it,
// and returns its wait status once it ended; a program still there after a
// minute is killed, which fails the test rather than holding it.
int RunAndInterrupt(const std::vector<std::string>& argv, const std::string& fifo) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGINT, SIG_IGN);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::mutex lock;
  std::condition_variable done;
  bool ended = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (done.wait_for(hold, std::chrono::seconds(60), [&] { return ended; })) return;
    ::kill(pid, SIGKILL);
    // A program that never opened the pipe leaves the open below waiting for
    // a reader: this one lets it go.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) ::close(reader);
  });
  // Opening the pipe's write end returns once the program opened its end to
  // read; held open, the program waits for data that never comes.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  {
    std::lock_guard<std::mutex> hold(lock);
    ended = true;
  }
  done.notify_one();
  guard.join();
  if (writer >= 0) ::close(writer);
  return status;
}

// Waiting on a pipe for its project or its user configuration, the program
// ends on SIGINT as on SIGTERM.
TEST(WindowProcess, AnInterruptEndsTheWaitForSettingsFromAPipe) {
  struct Case {
    const char* what;
    bool project;  // else the user configuration
  } cases[] = {{"a project", true}, {"the user configuration", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WindowEnvironment env(dir.Path("config"), dir.Path("shot.png"));
    fs::create_directories(dir.Path("config/quillon"));
    const std::string fifo = c.project ? dir.Path("project.icp") : dir.Path("config/quillon/ostrelICP.lua");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> argv = {kProgram};
    if (c.project) argv.push_back(fifo);
    const int status = RunAndInterrupt(argv, fifo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace
}  // namespace window_process
