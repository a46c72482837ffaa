#pragma once
// Helpers of the platform tests: names no other test run uses, a private
// temporary folder, and running a function in a forked child.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace quillon::os::test {

// Unique per process and per call, so parallel runs never share a lock or area.
inline std::string UniqueName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  return "qtest-" + prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-os-test-XXXXXX").string();
    m_path = ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Forks; the child runs `body` and exits with its result. Returns the child's
// pid (the caller waits for it) or -1.
inline pid_t StartChild(const std::function<int()>& body) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A child left waiting by a failed test must not outlive the run.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(98);
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  return pid;
}

// Waits for the child; its exit code, or 128 + signal when a signal ended it.
inline int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

inline int RunInChild(const std::function<int()>& body) { return WaitChild(StartChild(body)); }

// A one-byte signal between the two sides of a fork.
class Pipe {
 public:
  Pipe() { m_ok = ::pipe(m_fd) == 0; }
  ~Pipe() {
    if (m_ok) {
      ::close(m_fd[0]);
      ::close(m_fd[1]);
    }
  }
  bool Send(char c = 'x') { return ::write(m_fd[1], &c, 1) == 1; }
  // Waits for one byte; false at end of file (the other side closed or died).
  bool Receive(char* out = nullptr) {
    char c = 0;
    ssize_t n;
    while ((n = ::read(m_fd[0], &c, 1)) < 0 && errno == EINTR) {
    }
    if (out) *out = c;
    return n == 1;
  }
  void CloseWriteEnd() {
    ::close(m_fd[1]);
    m_fd[1] = ::open("/dev/null", O_WRONLY);
  }

 private:
  int m_fd[2] = {-1, -1};
  bool m_ok = false;
};

}  // namespace quillon::os::test
