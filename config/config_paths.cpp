#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "config/kept_copy.hpp"
#include "platform/os/os.hpp"

namespace {

std::mutex g_codePageLock;
std::string g_legacyCodePage = "WINDOWS-1252";

bool IsValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

// Asked for every algorithm path of every load and save; the running program
// does not move, so the link is read once.
const std::string& ExecutableFileText() {
  static const std::string path = quillon::os::ExecutablePath().string();
  return path;
}

}  // namespace

void SetLegacyCodePage(const std::string& iconvName) {
  std::lock_guard lock(g_codePageLock);
  g_legacyCodePage = iconvName;
}

std::string AnsiToUtf8(const std::string& text) {
  if (IsValidUtf8(text)) return text;
  std::string codePage;
  {
    std::lock_guard lock(g_codePageLock);
    codePage = g_legacyCodePage;
  }
  iconv_t cd = iconv_open("UTF-8", codePage.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // A byte the code page leaves undefined becomes U+FFFD rather than
  // emptying the whole text: an old path keeps every character it can.
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char chunk[256];
  while (inLeft > 0) {
    char* dst = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or a cut-off sequence at the end: replace one byte and go on.
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

CString GetDefaultConfigPath(int number) {
  const std::string name = "config/ostrelICP-" + std::to_string(number == 0 ? kDefaultConfigNumber : number) + ".lua";
  const auto folder = quillon::os::ExecutableFolder();
  if (folder.empty()) return CString(name);
  const std::string path = (folder / name).string();
  return CString(path);
}

CString GetUserConfigPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return CString();
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/quillon";
  // Only our own folder is made here. A configuration home that is missing
  // is made by the first save: reading needs none of it.
  ::mkdir(folder.c_str(), 0700);
  return CString(folder + "/" + kUserConfigFileName);
}

bool MakeSettingsFolders(const std::string& filePath) {
  const auto slash = filePath.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = filePath.substr(0, slash);
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT || !MakeSettingsFolders(folder)) return false;
  // 0700: only the user enters it (the umask can only take bits away).
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool KeepDamagedCopy(const std::string& path, std::string* copyPath) {
  return KeepCopyBeside(path, copyPath, "damaged");
}

bool KeepCopyBeside(const std::string& path, std::string* copyPath, const char* kind) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + "." + kind + "-" + stamp;
  int out = -1;
  std::string name;
  for (int n = 1; n < 1000 && out < 0; ++n) {
    name = n == 1 ? base : base + "-" + std::to_string(n);
    out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      done += put > 0 ? put : 0;
    }
    if (!ok) break;
  }
  // The copy must be on disk before the file it keeps is replaced.
  ok = ok && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) {
    ::unlink(name.c_str());
    return false;
  }
  if (copyPath) *copyPath = name;
  return true;
}

std::string ResolveStoredPath(const CString& base, const std::string& stored, bool utf8, bool baseIsFile) {
  const std::string text = utf8 ? stored : AnsiToUtf8(stored);
  return MakeAbsolutePath(base, CString(text), baseIsFile).str();
}

std::string ExeRelativeToAbsolute(const std::string& utf8Path) {
  return MakeAbsolutePath(CString(ExecutableFileText()), CString(utf8Path), true).str();
}

std::string AbsoluteToExeRelative(const std::string& utf8Path) {
  return MakeRelativePath(CString(ExecutableFileText()), CString(utf8Path)).str();
}

std::string MakeStoredPath(const CString& base, const std::string& path, bool utf8) {
  const std::string text = utf8 ? path : AnsiToUtf8(path);
  return MakeRelativePath(base, CString(text)).str();
}
