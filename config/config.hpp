#pragma once
// CConfig: loads a settings chunk by running it in a sandboxed Lua state and
// saves one by letting the derived class print it. Paths are UTF-8.
#include <string>

#include "platform/os/cstring.hpp"

struct lua_State;
class FileIO;

class CConfig {
 public:
  CConfig() = default;
  CConfig(const CConfig&) = default;
  CConfig& operator=(const CConfig&) = default;
  virtual ~CConfig();

  // A container is read through OpenMProject(path, subFile), any other file
  // through OpenProject(path). False when either throws
  // std::invalid_argument or std::runtime_error.
  virtual bool Load(const char* path, const char* subFile);
  // Writes the chunk into the sub-file of the container at path, scrambled
  // with the project key.
  virtual bool SaveProject(const char* path, const char* subFile);
  // Plain Lua file, written to a temporary file and renamed. The file is
  // mode 0600 afterwards, new or replaced, as it may hold passwords. False
  // when anything failed.
  virtual bool SaveOmitSecrets(const char* path, bool omitSecrets);
  virtual bool Save(const char* path);
  // Takes the values out of the state after the chunk has run; throws
  // std::invalid_argument naming a missing or mistyped key.
  virtual void ParseLua(lua_State* L, const char* path, unsigned version) = 0;
  virtual void OpenMProject(const char* path, const char* subFile);
  virtual void OpenProject(const char* path);
  virtual void Write(FileIO* stream, const char* path, bool project, bool omitSecrets) = 0;

  // Set by every Load to whether the file is a multi-file container.
  bool isMultiFile = false;
  // Set by a failed Load to what went wrong, as it was printed: the Lua
  // message with the file and line, or the missing key.
  std::string loadError;
  // Whether a failed Load also prints loadError on stderr (a window that
  // shows the reason in its own box turns it off).
  bool printLoadError = true;

 protected:
  // Runs chunk (named chunkName in Lua messages), finds its version and calls
  // ParseLua; throws as the Load rules say.
  void RunChunk(const std::string& chunk, const std::string& chunkName, const char* path);
};

// The default configuration number: names the delivered default file and is
// the version from which files are read without migration.
inline constexpr int kDefaultConfigNumber = 8017;
// The user's configuration file name.
inline constexpr char kUserConfigFileName[] = "ostrelICP.lua";
// Makes the missing folders above a settings file, each 0700: settings may
// hold passwords, and a configuration home that does not exist yet is made for
// this user alone. False when one cannot be made.
bool MakeSettingsFolders(const std::string& filePath);
// Keeps a copy of a settings file that does not read beside it, named
// "<path>.damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3", ... appended when
// taken), mode 0600, before anything replaces the file. *copyPath gets its
// name. False when no copy could be made.
bool KeepDamagedCopy(const std::string& path, std::string* copyPath);

// Largest configuration file or project chunk that is read.
inline constexpr std::size_t kMaxChunkBytes = 16u << 20;

// The key that scrambles a project's settings sub-file. Projects are only
// exchangeable between installations using the same text, so it is a setting
// with a fixed default rather than a value spread through the code. It hides
// the chunk from casual reading; it protects nothing.
std::string GetProjectKey();
void SetProjectKey(const std::string& key);

// The text an exported project carries in place of the offline password, so
// the password itself never leaves this installation. A setting with a fixed
// default, like the project key; it is a placeholder, not a credential.
std::string GetExportedOfflinePassword();
void SetExportedOfflinePassword(const std::string& text);

// "<executable folder>/config/ostrelICP-<number>.lua" (8017 for 0).
CString GetDefaultConfigPath(int number);
// "$XDG_CONFIG_HOME/quillon/ostrelICP.lua" (~/.config when unset); the quillon
// folder is made (0700) when missing and its parent exists (saving makes the
// rest). Empty when no home is known.
CString GetUserConfigPath();

// Conversions of file names stored in a chunk. Text is UTF-8 throughout; the
// utf8 flags select the legacy code page for text that is not valid UTF-8.
std::string ResolveStoredPath(const CString& base, const std::string& stored, bool utf8, bool baseIsFile);
std::string ExeRelativeToAbsolute(const std::string& utf8Path);
std::string AbsoluteToExeRelative(const std::string& utf8Path);
std::string MakeStoredPath(const CString& base, const std::string& path, bool utf8);
// Text in the legacy code page to UTF-8; text that is valid UTF-8 already is
// kept. Empty on a conversion failure.
std::string AnsiToUtf8(const std::string& text);
// The legacy code page of old files ("WINDOWS-1252" unless set), an iconv name.
void SetLegacyCodePage(const std::string& iconvName);
