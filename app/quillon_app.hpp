#pragma once
// The application object: the command-line tools, then the configuration chain,
// the interface language, the series chooser and the loop that runs one family
// dialog at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/win_types.hpp"

class CAppConfig_All;
class CDialog;
class CMyCommandLineInfo;

// Build number and suffix the version switch shows.
inline constexpr int kBuildNumber = 8062;
inline constexpr const char* kBuildSuffix = "r";

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNeedsWindow = 2;

// What the auto-detection found.
struct DetectionResult {
  bool success = false;
  uint32_t seriesId = 0;
  uint32_t displaySeriesId = 0;
};

class CQuillonApp {
 public:
  CQuillonApp();
  ~CQuillonApp();

  // Runs StartUp; the crash report is written by the handler RunQuillon installs.
  BOOL InitInstance(int argc, char** argv);
  // Parses the command line, runs its tools and, when the interface is asked
  // for, the chooser and family dialogs. Always FALSE: the program then ends.
  BOOL StartUp(int argc, char** argv);
  // Goes back to the built-in texts.
  int ExitInstance();
  // Makes the language's texts current; returns the language in effect.
  LANGID LoadLanguageDll(LANGID language);

  // Writes the checksum page (withImage false) or the padded image
  // (withImage true) of input to output: [image] 0xFF... size sum, total
  // bytes in all. Reports a failure on stderr and returns false; the output
  // file is then left as it was.
  bool BuildChecksumImage(const std::string& input, const std::string& output, unsigned total, bool withImage,
                          int fill);

  // The process exit code after StartUp.
  int ExitCode() const { return m_exitCode; }

  // ---- what StartUp uses of the world; tests replace them
  // Called once before the first window; false ends the program (no screen).
  std::function<bool()> prepareInterface;
  // The family dialog of a series index, null when it has none.
  std::function<std::unique_ptr<CDialog>(int index, CAppConfig_All* settings, std::string* projectPath,
                                         uint32_t displaySeriesId)>
      createFamilyDialog;
  // The auto-detection of the connected chip.
  std::function<DetectionResult(CAppConfig_All* settings)> detectTarget;
  // Unset: the user's file under $XDG_CONFIG_HOME, and the default file beside
  // the program. An empty user path means there is none (no home folder).
  std::optional<std::string> userConfigPath;
  std::optional<std::string> defaultConfigPath;
  std::filesystem::path languageFolder;

 private:
  bool LoadConfiguration(CAppConfig_All& settings, const CMyCommandLineInfo& info, std::string& projectPath);
  // Saves the series and language choices to the user's configuration.
  void SaveUserSettings(CAppConfig_All& settings, const std::string& projectPath);
  const std::string& UserConfigPath();
  void RunInterface(CAppConfig_All& settings, const CMyCommandLineInfo& info, std::string& projectPath);

  bool m_languagePackLoaded = false;
  int m_exitCode = kExitOk;
};

// The program's entry: returns the process exit code. prepareInterface (may be
// empty) sets up the window system before the first window.
int RunQuillon(int argc, char** argv, std::function<bool()> prepareInterface = {});
