#include "config/config.hpp"
#include "platform/os/trace_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "common/efile_io.hpp"
#include "common/file_io.hpp"
#include "common/mfile.hpp"
#include "common/mfile_path.hpp"
#include "common/stream_files.hpp"
#include "config/lua_readers.hpp"
#include "config/lua_sandbox.hpp"

namespace {

std::mutex g_projectKeyLock;
std::string& ProjectKeyStore() {
  static std::string key = "quill";
  return key;
}
// The offline password an exported project carries in place of the user's
// own, which never leaves the machine it was typed on.
std::string& ExportedOfflinePasswordStore() {
  static std::string text = "dadizir";
  return text;
}

// The version the host hands to ParseLua: a number (rounded), or the decimal
// digits after the first ':' of a text.
unsigned DetermineVersion(lua_State* L) {
  int number = 0;
  if (LuaGetGlobalInt(L, "version", &number)) {
    quillon::trace::Line("version = " + std::to_string(number));
    return static_cast<unsigned>(number);
  }
  std::string text;
  LuaPushGlobal(L, "version");
  if (!LuaGetString(L, &text)) throw std::invalid_argument("version");
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("version");
  std::size_t i = colon + 1;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<unsigned>(value);
}

}  // namespace

std::string GetProjectKey() {
  std::lock_guard lock(g_projectKeyLock);
  return ProjectKeyStore();
}

void SetProjectKey(const std::string& key) {
  std::lock_guard lock(g_projectKeyLock);
  ProjectKeyStore() = key;
}

std::string GetExportedOfflinePassword() {
  std::lock_guard lock(g_projectKeyLock);
  return ExportedOfflinePasswordStore();
}

void SetExportedOfflinePassword(const std::string& text) {
  std::lock_guard lock(g_projectKeyLock);
  ExportedOfflinePasswordStore() = text;
}

CConfig::~CConfig() = default;

bool CConfig::Load(const char* path, const char* subFile) {
  if (path == nullptr) return false;
  isMultiFile = IsMultiFile(path);
  loadError.clear();
  try {
    if (isMultiFile)
      OpenMProject(path, subFile);
    else
      OpenProject(path);
  } catch (const std::invalid_argument& e) {
    loadError = std::string("configuration ") + path + ": missing or mistyped key " + e.what();
    if (printLoadError) std::fprintf(stderr, "%s\n", loadError.c_str());
    return false;
  } catch (const std::runtime_error& e) {
    // A fault found in the keys (a value no adapter takes) is told here; the
    // faults of reading and running the file were told where they were found.
    if (loadError.empty()) {
      loadError = std::string("configuration ") + path + ": " + e.what();
      if (printLoadError) std::fprintf(stderr, "%s\n", loadError.c_str());
    }
    return false;
  }
  return true;
}

void CConfig::RunChunk(const std::string& chunk, const std::string& chunkName, const char* path) {
  quillon::config::LuaSandbox lua;
  std::string error;
  if (!lua.Run(chunk, chunkName, &error)) {
    if (printLoadError) std::fprintf(stderr, "%s\n", error.c_str());
    loadError = error;
    throw std::runtime_error("luaL_dofile");
  }
  const unsigned version = DetermineVersion(lua.get());
  ParseLua(lua.get(), path, version);
}

void CConfig::OpenProject(const char* path) {
  quillon::trace::Line(std::string("Open project ") + path);
  // Bounded and never blocking on a pipe that nobody writes into: a settings
  // file linked to /dev/zero or a FIFO must not hang or swamp the program.
  std::string chunk, why;
  if (!quillon::ReadBoundedFile(path, kMaxChunkBytes, chunk, why)) {
    struct stat st {};
    const bool missing = ::stat(path, &st) != 0;
    loadError = missing ? std::string("cannot open ") + path : std::string("cannot read ") + path + ": " + why;
    if (printLoadError) std::fprintf(stderr, "%s\n", loadError.c_str());
    throw std::runtime_error("luaL_dofile");
  }
  RunChunk(chunk, std::string("@") + path, path);
}

void CConfig::OpenMProject(const char* path, const char* subFile) {
  quillon::trace::Line(std::string("Open mproject ") + path);
  std::string chunk;
  MFileIO sub;
  const std::string entry = subFile ? subFile : "";
  // A container that cannot be read, or whose settings entry is missing or
  // cut short, is named as such: read as an empty chunk it would be blamed
  // on a missing key.
  auto damaged = [&](const char* what) {
    loadError = std::string("configuration ") + path + ": damaged project container (" + what + ")";
    if (printLoadError) std::fprintf(stderr, "%s\n", loadError.c_str());
    throw std::runtime_error("luaL_dofile");
  };
  if (!sub.OpenPath(MFilePath(path, entry), FileIO::kModeRead))
    damaged(entry.empty() ? "it does not read" : ("no readable entry " + entry).c_str());
  {
    EFileIO scrambled;
    scrambled.Attach(&sub, GetProjectKey());
    const int n = scrambled.Size();
    if (n <= 0) damaged("the settings entry is empty or cut short");
    if (static_cast<std::size_t>(n) <= kMaxChunkBytes) {
      chunk.resize(static_cast<std::size_t>(n));
      const int got = scrambled.Read(chunk.data(), n);
      if (got != n) damaged("the settings entry is cut short");
      chunk.resize(static_cast<std::size_t>(got));
    }
    scrambled.Close();
  }
  // The chunk ends at its first zero byte.
  const auto zero = chunk.find('\0');
  if (zero != std::string::npos) chunk.resize(zero);
  RunChunk(chunk, chunk.empty() ? std::string("=project") : chunk, path);
}

bool CConfig::Save(const char* path) { return SaveOmitSecrets(path, false); }

bool CConfig::SaveOmitSecrets(const char* path, bool omitSecrets) {
  SFileIO out;
  out.SetPermissions(0600);
  if (!out.OpenPath(MFilePath(path, std::string()), FileIO::kModeWrite)) return false;
  Write(&out, path, false, omitSecrets);
  return out.CloseChecked();
}

bool CConfig::SaveProject(const char* path, const char* subFile) {
  // A project carries passwords and keys: a container made here is private.
  MFileIO sub;
  sub.SetCreatePermissions(0600);
  if (!sub.OpenPath(MFilePath(path, std::string(subFile ? subFile : "")), FileIO::kModeWrite)) return false;
  EFileIO scrambled;
  if (scrambled.Attach(&sub, GetProjectKey()) != EFileIO::kSaltSize) {
    sub.Close();
    return false;
  }
  Write(&scrambled, path, true, false);
  return scrambled.CloseChecked();
}
