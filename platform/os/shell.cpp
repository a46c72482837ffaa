#include "platform/os/shell.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace quillon::os {

namespace fs = std::filesystem;

namespace {

std::mutex g_openerLock;
fs::path g_opener;

fs::path Opener() {
  std::lock_guard lock(g_openerLock);
  return g_opener.empty() ? fs::path("xdg-open") : g_opener;
}

int CodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kShellFileNotFound;
    case ENOTDIR:
      return kShellPathNotFound;
    case EACCES:
    case EPERM:
      return kShellAccessDenied;
    case ENOEXEC:
      return kShellBadFormat;
    case ENOMEM:
    case EAGAIN:
      return kShellOutOfResources;
    default:
      return kShellFileNotFound;
  }
}

// Starts the program without waiting for it; a thread of its own collects its
// end so that no zombie is left behind.
int Spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& workingFolder,
          bool searchPath) {
  std::vector<std::string> argvText;
  argvText.push_back(program.string());
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kShellOutOfResources;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!workingFolder.empty()) {
    struct stat st {};
    if (::stat(workingFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      posix_spawn_file_actions_destroy(&actions);
      return kShellPathNotFound;
    }
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program should not die with us, nor receive our terminal's signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  const int err = searchPath ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return CodeFromErrno(err);
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The program runs all the same; only its exit status stays unread.
  }
  return kShellOk;
}

bool IsOpenableUrl(const std::string& url) {
  auto startsWithNoCase = [&](const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
      if (i >= url.size()) return false;
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return url.size() > i;  // something after the scheme
  };
  if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

int ShellOpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) return kShellNoAssociation;
  return Spawn(Opener(), {url}, {}, true);
}

int ShellOpenDocument(const fs::path& file) {
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return kShellFileNotFound;
  // An absolute path cannot be taken for an option of the opener.
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return kShellPathNotFound;
  return Spawn(Opener(), {absolute.string()}, {}, true);
}

int ShellStartProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& workingFolder) {
  if (program.empty()) return kShellFileNotFound;
  // A bare name would be looked up in PATH; the outside tools are addressed
  // by their path, so a relative one is taken from the current folder.
  std::error_code ec;
  const fs::path path = program.is_absolute() ? program : fs::absolute(program, ec);
  if (ec) return kShellPathNotFound;
  return Spawn(path, args, workingFolder, false);
}

void SetShellOpener(const fs::path& program) {
  std::lock_guard lock(g_openerLock);
  g_opener = program;
}

}  // namespace quillon::os
