#include "platform/os/crash_handler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/os/os.hpp"

namespace quillon::os {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerName = ".Quillon.dmp.new";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kPathMax = 4096;

// Everything the handler needs is prepared here by InstallCrashHandler, so the
// handler itself allocates nothing and calls only what is safe in a handler.
struct State {
  int fd = -1;                 // the report being prepared
  bool anonymous = false;      // fd is an unnamed file linked into place at the crash
  char report[kPathMax] = {};  // ".../Quillon.dmp"
  char marker[kPathMax] = {};  // tells the next start that a report waits
  char source[kPathMax] = {};  // "/proc/self/fd/N", or the named file renamed into place
  struct sigaction previous[kSignalCount] = {};
  bool installed = false;
};
State g_state;
std::mutex g_installLock;
volatile sig_atomic_t g_inHandler = 0;
std::vector<char> g_altStack;

// ---- signal-safe output

void Put(int fd, const char* text) {
  std::size_t len = std::strlen(text);
  while (len > 0) {
    const ssize_t n = ::write(fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

void PutUnsigned(int fd, unsigned long value, unsigned base) {
  char buf[32];
  char* p = buf + sizeof buf;
  *--p = '\0';
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    *--p = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  if (base == 16) {
    *--p = 'x';
    *--p = '0';
  }
  Put(fd, p);
}

void PutSigned(int fd, long value) {
  if (value < 0) {
    Put(fd, "-");
    PutUnsigned(fd, static_cast<unsigned long>(-(value + 1)) + 1, 10);
  } else {
    PutUnsigned(fd, static_cast<unsigned long>(value), 10);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "signal";
  }
}

unsigned long ProgramCounter(void* context) {
  if (!context) return 0;
  [[maybe_unused]] auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<unsigned long>(uc->uc_mcontext.pc);
#else
  return 0;
#endif
}

void WriteReport(int sig, siginfo_t* info, void* context) {
  const int fd = g_state.fd;
  ::lseek(fd, 0, SEEK_SET);
  ::ftruncate(fd, 0);
  Put(fd, "Quillon crash report\nsignal: ");
  PutSigned(fd, sig);
  Put(fd, " (");
  Put(fd, SignalName(sig));
  Put(fd, ")\ncode: ");
  PutSigned(fd, info ? info->si_code : 0);
  Put(fd, "\naddress: ");
  PutUnsigned(fd, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
  Put(fd, "\npc: ");
  PutUnsigned(fd, ProgramCounter(context), 16);
  Put(fd, "\npid: ");
  PutSigned(fd, static_cast<long>(::getpid()));
  Put(fd, "\nthread: ");
  PutSigned(fd, static_cast<long>(::syscall(SYS_gettid)));
  Put(fd, "\nbacktrace:\n");
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, fd);
  // The load addresses turn the module offsets above into source lines.
  Put(fd, "maps:\n");
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(maps, buf, sizeof buf)) > 0) {
      if (::write(fd, buf, static_cast<std::size_t>(n)) != n) break;
    }
    ::close(maps);
  }
  Put(fd, "end\n");
  ::fsync(fd);

  if (g_state.anonymous) {
    ::unlink(g_state.report);
    ::linkat(AT_FDCWD, g_state.source, AT_FDCWD, g_state.report, AT_SYMLINK_FOLLOW);
  } else {
    ::rename(g_state.source, g_state.report);
  }
  const int marker = ::open(g_state.marker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (marker >= 0) {
    PutSigned(marker, sig);
    Put(marker, "\n");
    ::close(marker);
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  if (!g_inHandler) {
    g_inHandler = 1;
    const int saved = errno;
    if (g_state.fd >= 0) WriteReport(sig, info, context);
    errno = saved;
  }
  // End as the signal would have ended us: the default action is back (the
  // handler was installed for one delivery), and the signal comes again when
  // the handler returns, either raised here or by the faulting instruction.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

bool CopyPath(char (&out)[kPathMax], const std::string& text) {
  if (text.size() + 1 > kPathMax) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void DropPrepared() {
  if (g_state.fd >= 0) ::close(g_state.fd);
  if (!g_state.anonymous && g_state.source[0]) ::unlink(g_state.source);
  g_state.fd = -1;
  g_state.anonymous = false;
  g_state.source[0] = '\0';
}

}  // namespace

fs::path CrashReportFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return fs::path(state) / "quillon";
  const auto home = HomeFolder();
  if (home.empty()) return {};
  return home / ".local" / "state" / "quillon";
}

bool InstallCrashHandler(const fs::path& folder) {
  UninstallCrashHandler();
  std::lock_guard lock(g_installLock);
  if (!EnsurePrivateFolder(folder)) return false;
  if (!CopyPath(g_state.report, (folder / kCrashReportName).string()) ||
      !CopyPath(g_state.marker, (folder / kMarkerName).string()))
    return false;

  // Prefer an unnamed file that appears under its name only when there is
  // something in it; else a named file per process, renamed into place.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    g_state.anonymous = true;
    CopyPath(g_state.source, "/proc/self/fd/" + std::to_string(fd));
  } else {
    const std::string pending =
        (folder / (std::string(".") + kCrashReportName + "." + std::to_string(::getpid()))).string();
    if (!CopyPath(g_state.source, pending)) return false;
    fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      g_state.source[0] = '\0';
      return false;
    }
  }
  g_state.fd = fd;

  // Load the unwinder now: its first use may allocate, which the handler must not.
  void* frames[2];
  ::backtrace(frames, 2);

  // A stack overflow leaves no stack to run the handler on.
  if (g_altStack.empty()) {
    g_altStack.resize(64 * 1024);
    stack_t ss{};
    ss.ss_sp = g_altStack.data();
    ss.ss_size = g_altStack.size();
    ::sigaltstack(&ss, nullptr);
  }

  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_state.previous[i]);
  g_state.installed = true;
  g_inHandler = 0;
  return true;
}

void UninstallCrashHandler() {
  std::lock_guard lock(g_installLock);
  if (g_state.installed) {
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
    g_state.installed = false;
  }
  DropPrepared();
}

std::optional<std::string> TakeCrashMessage(const fs::path& folder) {
  const fs::path marker = folder / kMarkerName;
  const fs::path report = folder / kCrashReportName;
  std::ifstream in(marker);
  if (!in) return std::nullopt;
  unsigned code = 0;
  in >> code;
  in.close();
  std::error_code ec;
  fs::remove(marker, ec);
  if (!fs::exists(report, ec)) return std::nullopt;
  return FormatCrashMessage(code, report.string());
}

std::string FormatCrashMessage(unsigned code, const std::string& reportPath) {
  std::string text(reportPath.size() + 256, '\0');
  const int n = std::snprintf(text.data(), text.size(),
                              "Exception happened with error code %x.\n\nTo help improve the software's quality,\n"
                              "please check this file and send it to developpers.\n\n  %s\n",
                              code, reportPath.c_str());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

}  // namespace quillon::os
