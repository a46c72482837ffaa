#pragma once
// Projects and the user's configuration as every family dialog handles them:
// a project is a container file with the settings sub-file and one sub-file per
// memory region; the user's configuration is the plain settings file in the
// user's configuration folder. The family dialog base forwards its members to
// these functions; they take what they need as parameters and show nothing,
// except the two file prompts, which need an owner window.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/mfile_path.hpp"
#include "config/app_config.hpp"
#include "platform/os/cstring.hpp"
#include "platform/ui/win_types.hpp"

class CWnd;

namespace quillon::dialogs {

// The settings sub-file of a project, and the name older projects used.
inline constexpr char kProjectSettingsEntry[] = "project_v1";
inline constexpr char kProjectSettingsEntryOld[] = "project";
// Capacity of the buffer a region file is loaded into for an export.
inline constexpr uint32_t kRegionExportCapacity = 0x1000000;

// ---- file prompts (window thread)
// The save-as prompt for a project ("icp"); empty when cancelled. The current
// folder is restored afterwards.
CString AskProjectPath(CWnd* owner);
// The open prompt for a project to import; empty when cancelled.
CString AskImportProjectPath(CWnd* owner);

// ---- region files
// How a region file is shown: "<Project>/x.icp/<APROM>" for a sub-file of a
// container in the open project's folder, "<Project Folder>/a.bin" for a file
// there, the full designation otherwise. projectPath is the open project's
// file (empty: none open).
CString FormatDisplayPath(const MFilePath& file, const CString& projectPath);

// Reverses the byte order of every 4-byte group; a shorter last group is
// reversed over its own length.
void SwapWordBytes(std::vector<uint8_t>& data);

// Writes the image of regionFile (binary or Intel HEX, padded with fill) as
// the sub-file subFileName of the container at containerPath, words
// byte-reversed when asked. False, with the reason in *error, when the file
// cannot be loaded (or is larger than capacity) or the container cannot be
// written; nothing changes then.
bool ExportRegionFile(const CString& containerPath, const std::string& subFileName, const MFilePath& regionFile,
                      uint8_t fill, bool swapWords, CString* error = nullptr,
                      uint32_t capacity = kRegionExportCapacity);
// Writes bytes as the sub-file of the project container (created 0600).
bool ExportBytes(const CString& containerPath, const std::string& subFileName, std::span<const uint8_t> bytes,
                 CString* error = nullptr);

// Copies file into the folder of folderOf under its own name (voice-chip image
// export). Nothing when file does not exist; an existing copy is replaced
// only when confirm (asked with the overwrite question) says yes. The copy is
// written beside the target and renamed over it. False when a copy failed.
bool CopyFileWithConfirm(const CString& folderOf, const CString& file,
                         const std::function<bool(const CString& question)>& confirm);

// ---- project export
struct RegionExportFailure {
  std::string subFile;
  CString regionFile;  // as FormatDisplayPath shows it
  CString reason;
};

struct ProjectExportRequest {
  CString path;             // the project file to write
  CString openProjectPath;  // the project open in the dialog (for display texts)
  uint32_t chipSeries = 0;
  uint32_t otherSeries = 0;  // the display series stored in the project
  uint32_t programKey[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // The sub-file the settings go to (the voice-chip dialogs keep the older name).
  const char* settingsEntry = kProjectSettingsEntry;
};

struct ProjectExportOutcome {
  bool settingsSaved = false;
  bool targetError = false;  // an adapter error stopped the family's regions
  CString errorText;         // its text
  std::vector<RegionExportFailure> failedRegions;
};

// What ExportProject does once the prompts are answered: the settings copied
// into a project settings object, the family's own values stored in it, the
// family's regions written (exportRegions calls ExportRegion below for each),
// then the settings sub-file. Every region that could not be written is listed.
class ProjectExporter {
 public:
  using ExportRegionsFn = std::function<void(CAppConfig_All& project, const CString& path)>;

  ProjectExportOutcome Export(const CAppConfig_All& settings, const ProjectExportRequest& request,
                              const ExportRegionsFn& exportRegions);
  // ExportRegionFile that remembers a failure for the outcome of the export
  // in progress.
  bool ExportRegion(const CString& containerPath, const std::string& subFileName, const MFilePath& regionFile,
                    uint8_t fill, bool swapWords, uint32_t capacity = kRegionExportCapacity);
  // ExportBytes, remembering a failure the same way.
  bool ExportData(const CString& containerPath, const std::string& subFileName, std::span<const uint8_t> bytes);

 private:
  CString openProjectPath_;
  std::vector<RegionExportFailure> failures_;
};

// The message that reports an export, and its icon (MB_ICONINFORMATION,
// MB_ICONWARNING when regions are missing, MB_ICONERROR on failure).
struct ProjectMessage {
  CString text;
  UINT icon = 0;
};
ProjectMessage DescribeProjectExport(const ProjectExportOutcome& outcome, const CString& path);

// ---- project import
// Loads the settings of a project file: the sub-file "project_v1", else
// "project" of a container; a plain Lua file loads as it is. False when
// neither loads (project untouched). With `why`, a failure is not printed:
// `why` gets what went wrong in the file.
bool LoadProjectSettings(const CString& path, CAppConfig_All* project, std::string* why = nullptr);

// The bytes of a project container's sub-file when it holds exactly size bytes;
// nothing for a path that is no container, a missing sub-file or another size.
std::optional<std::vector<uint8_t>> ReadProjectEntry(const CString& container, const char* tag, size_t size);
// The same for a sub-file of least to most bytes.
std::optional<std::vector<uint8_t>> ReadProjectEntry(const CString& container, const char* tag, size_t least,
                                                     size_t most);
// The part a project was made for: the u32 of its "<DEVICE_ID>" sub-file
// (little-endian); nothing for a settings file or a project without it.
std::optional<uint32_t> ReadProjectPartCode(const CString& container, const char* tag = "<DEVICE_ID>");

// ---- the user's configuration
// The keys the program itself changes in the user's configuration while a
// project is open: the series, the language, the display series and its part
// number, and the family's serial-number counters (familyKeys).
std::vector<std::string> UserOwnedKeys(std::span<const std::string> familyKeys);
// "<prefix>_program_option_sn_start".
std::string SerialCounterKey(const std::string& familyPrefix);
// Copies the values of the named keys; false when a name is no key.
bool CopySettingsKeys(const CAppConfig_All& from, CAppConfig_All& to, std::span<const std::string> keys);

// Writes the values of the named keys (the serial-number counters a run moved
// on) into the settings of the project file at projectPath, in the entry they
// were loaded from; the project's other settings and sub-files stay as they
// are. False when the project does not load or cannot be written.
bool StoreKeysInProject(const CString& projectPath, const CAppConfig_All& settings, std::span<const std::string> keys);

// Saves settings to the user's configuration file. Without an open project
// the settings are the user's own and are saved whole (secrets omitted when
// asked). With a project open they hold the project's values, which never go
// into the user's file: the user's file (the program's default one when there
// is none yet) is read again, only the user-owned keys are taken over, and that
// is saved. A user's file that exists but does not read is left alone. False
// when nothing was saved.
bool SaveUserSettings(CAppConfig_All& settings, const CString& openProjectPath, bool omitSecrets,
                      std::span<const std::string> familyKeys, const CString& userConfigPath,
                      const CString& defaultConfigPath);

}  // namespace quillon::dialogs
