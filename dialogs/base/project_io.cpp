#include "dialogs/base/project_io.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/hex_bin_file.hpp"
#include "common/mfile.hpp"
#include "dialogs/base/file_choice.hpp"
#include "config/key_table.hpp"
#include "config/kept_copy.hpp"
#include "link/cice_exception.hpp"
#include "platform/ui/dialog.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::dialogs {

namespace fs = std::filesystem;

namespace {

// The user's file is read as the start-up reads it: a container holds the
// settings under the program's project entry.
constexpr const char* kUserConfigSubFile = "project_v1";

// The prompts may change the current folder; the program resolves relative
// algorithm and region paths against it, so it is put back.
using CurrentFolderKeeper = ScopedCurrentFolder;

CString RunProjectPrompt(CWnd* owner, bool open) {
  CurrentFolderKeeper keep;
  const CString filter = open ? LoadResString(IDS_PROJECT_FILES, "IDS_PROJECT_FILES")
                              : LoadResString(IDS_PROJECT_FILES2, "IDS_PROJECT_FILES2");
  const DWORD flags = open ? (OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING)
                           : (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING);
  CFileDialog dialog(open ? TRUE : FALSE, open ? nullptr : "icp", nullptr, flags, filter.c_str(), owner);
  if (dialog.DoModal() != IDOK) return {};
  return dialog.GetPathName();
}

// The folder of the open project, with its separator; empty when none is open.
std::string ProjectFolder(const CString& projectPath) {
  if (projectPath.IsEmpty()) return {};
  const CString folder = EndsWithSeparator(projectPath) ? projectPath : GetFileDirectory(projectPath);
  std::string text = folder.str();
  std::replace(text.begin(), text.end(), '\\', kPathSeparator);
  return text;
}

// The part of path below folder, or nothing when it lies elsewhere.
bool RelativeTo(const std::string& folder, const CString& path, std::string* rest) {
  if (folder.empty()) return false;
  std::string text = path.str();
  std::replace(text.begin(), text.end(), '\\', kPathSeparator);
  if (text.size() < folder.size() || text.compare(0, folder.size(), folder) != 0) return false;
  *rest = text.substr(folder.size());
  return true;
}

const config::KeyRow* FindKeyRow(const std::string& name) {
  for (const config::KeyRow& row : config::KeyTable())
    if (row.kind == config::RowKind::Key && row.name && name == row.name) return &row;
  return nullptr;
}

}  // namespace

CString AskProjectPath(CWnd* owner) { return RunProjectPrompt(owner, false); }
CString AskImportProjectPath(CWnd* owner) { return RunProjectPrompt(owner, true); }

CString FormatDisplayPath(const MFilePath& file, const CString& projectPath) {
  const std::string folder = ProjectFolder(projectPath);
  std::string rest;
  if (file.HasSubFile()) {
    if (RelativeTo(folder, file.GetPath(), &rest))
      return LoadResString(IDS_PROJECT_FILE, "IDS_PROJECT_FILE") + std::string(1, kPathSeparator) + rest +
             std::string(1, kPathSeparator) + file.GetSubFile();
    return file.GetPath() + std::string(1, kPathSeparator) + file.GetSubFile();
  }
  if (RelativeTo(folder, file.GetPath(), &rest))
    return LoadResString(IDS_PROJECT_DIR, "IDS_PROJECT_DIR") + std::string(1, kPathSeparator) + rest;
  return file.GetPath();
}

void SwapWordBytes(std::vector<uint8_t>& data) {
  for (std::size_t at = 0; at < data.size(); at += 4) {
    const std::size_t end = std::min(at + 4, data.size());
    std::reverse(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

bool ExportRegionFile(const CString& containerPath, const std::string& subFileName, const MFilePath& regionFile,
                      uint8_t fill, bool swapWords, CString* error, uint32_t capacity) {
  CString reason;
  CHexBinFile image(capacity);
  if (!image.Load(regionFile, &reason, fill, 4) || image.m_length > capacity) {
    if (reason.IsEmpty()) reason = LoadResString(IDS_TOO_LARGE_FILE, "IDS_TOO_LARGE_FILE");
    if (error) *error = reason;
    return false;
  }
  std::vector<uint8_t> data(image.m_data.begin(), image.m_data.begin() + image.m_length);
  if (swapWords) SwapWordBytes(data);
  return ExportBytes(containerPath, subFileName, data, error);
}

bool ExportBytes(const CString& containerPath, const std::string& subFileName, std::span<const uint8_t> bytes,
                 CString* error) {
  CString reason;
  MFileIO sub;
  // The container is a project: it carries passwords and keys.
  sub.SetCreatePermissions(0600);
  if (!sub.OpenPath(MFilePath(containerPath, subFileName), FileIO::kModeWrite, &reason)) {
    if (error) *error = reason;
    return false;
  }
  const int n = static_cast<int>(bytes.size());
  const bool written = sub.Write(bytes.data(), n) == n;
  const bool stored = sub.CloseChecked(&reason);
  if (written && stored) return true;
  if (error) *error = reason.IsEmpty() ? CString("write failed") : reason;
  return false;
}

bool CopyFileWithConfirm(const CString& folderOf, const CString& file,
                         const std::function<bool(const CString& question)>& confirm) {
  std::error_code ec;
  if (file.IsEmpty() || !fs::is_regular_file(file.str(), ec)) return true;
  const fs::path target = MakeAbsolutePath(folderOf, GetFileNamePart(file), true).str();
  if (fs::exists(target, ec)) {
    const CString question = ui::FormatRes(IDS_CONFIRM_OVERWRITE, "IDS_CONFIRM_OVERWRITE", target.string());
    if (!confirm || !confirm(question)) return true;
  }
  if (fs::equivalent(file.str(), target, ec)) return true;  // already there
  fs::path temporary = target;
  temporary += ".part";
  if (!fs::copy_file(file.str(), temporary, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(temporary, ec);
    return false;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

bool ProjectExporter::ExportRegion(const CString& containerPath, const std::string& subFileName,
                                   const MFilePath& regionFile, uint8_t fill, bool swapWords, uint32_t capacity) {
  CString reason;
  if (ExportRegionFile(containerPath, subFileName, regionFile, fill, swapWords, &reason, capacity)) return true;
  failures_.push_back({subFileName, FormatDisplayPath(regionFile, openProjectPath_), reason});
  return false;
}

bool ProjectExporter::ExportData(const CString& containerPath, const std::string& subFileName,
                                 std::span<const uint8_t> bytes) {
  CString reason;
  if (ExportBytes(containerPath, subFileName, bytes, &reason)) return true;
  failures_.push_back({subFileName, CString(), reason});
  return false;
}

ProjectExportOutcome ProjectExporter::Export(const CAppConfig_All& settings, const ProjectExportRequest& request,
                                             const ExportRegionsFn& exportRegions) {
  failures_.clear();
  openProjectPath_ = request.openProjectPath;
  ProjectExportOutcome outcome;
  try {
    CAppConfig_All project(settings);
    if (request.chipSeries == IDS_TIXMAR_SERIES) {
      project.rexmol_program_option_key0 = request.programKey[0];
      project.rexmol_program_option_key1 = request.programKey[1];
      project.rexmol_program_option_key2 = request.programKey[2];
    }
    project.default_displaychip = static_cast<int32_t>(request.otherSeries);
    if (exportRegions) exportRegions(project, request.path);
    outcome.settingsSaved = project.SaveProject(request.path.c_str(), request.settingsEntry);
  } catch (const CICEException& e) {
    outcome.targetError = true;
    outcome.errorText = e.GetText();
  }
  outcome.failedRegions = std::move(failures_);
  failures_.clear();
  return outcome;
}

namespace {
// The container's own records by what they hold; a region's tag ("<APROM>")
// names the region and stays.
std::string EntryText(const std::string& subFile) {
  static const std::pair<const char*, const char*> kRecords[] = {{"<HEX_ADDR>", "the regions' HEX start addresses"},
                                                                 {"<CRC32>", "the regions' checksums"},
                                                                 {"<INDICATOR>", "the page map"},
                                                                 {"<DEVICE_ID>", "the part number"},
                                                                 {"<KABL2_INFO>", "the boot loader record"},
                                                                 {"<ROTPK>", "the root key"}};
  for (const auto& [tag, text] : kRecords)
    if (subFile == tag) return text;
  return subFile;
}
}  // namespace

ProjectMessage DescribeProjectExport(const ProjectExportOutcome& outcome, const CString& path) {
  if (outcome.targetError) return {outcome.errorText, MB_ICONERROR};
  ProjectMessage m;
  if (!outcome.settingsSaved) {
    m.text = ui::FormatRes(IDS_PROJECT_SAVED_FAIL, "IDS_PROJECT_SAVED_FAIL", path);
    m.icon = MB_ICONERROR;
  } else {
    m.text = ui::FormatRes(IDS_PROJECT_SAVED_OK, "IDS_PROJECT_SAVED_OK", path);
    m.icon = outcome.failedRegions.empty() ? 0 : MB_ICONWARNING;
  }
  if (!outcome.failedRegions.empty()) {
    m.text += "\n\n";
    m.text += LoadResString(IDS_PROJECT_REGIONS_NOT_SAVED, "IDS_PROJECT_REGIONS_NOT_SAVED").str();
    for (const RegionExportFailure& f : outcome.failedRegions) {
      m.text += "\n" + EntryText(f.subFile);
      if (!f.regionFile.IsEmpty()) m.text += " " + f.regionFile.str();
      if (!f.reason.IsEmpty()) m.text += " (" + f.reason.str() + ")";
    }
  }
  return m;
}

bool LoadProjectSettings(const CString& path, CAppConfig_All* project, std::string* why) {
  if (!project || path.IsEmpty()) return false;
  CAppConfig_All loaded;
  loaded.printLoadError = why == nullptr;
  if (!loaded.Load(path.c_str(), kProjectSettingsEntry)) {
    if (why) *why = loaded.loadError;
    // Older projects keep their settings under the old name, in a container only.
    if (!IsMultiFile(path.c_str())) return false;
    loaded = CAppConfig_All();
    loaded.printLoadError = why == nullptr;
    if (!loaded.Load(path.c_str(), kProjectSettingsEntryOld)) return false;
  }
  *project = loaded;
  return true;
}

std::optional<std::vector<uint8_t>> ReadProjectEntry(const CString& container, const char* tag, size_t size) {
  return ReadProjectEntry(container, tag, size, size);
}

std::optional<std::vector<uint8_t>> ReadProjectEntry(const CString& container, const char* tag, size_t least,
                                                     size_t most) {
  if (container.IsEmpty() || !IsMultiFile(container.c_str())) return std::nullopt;
  MFileIO in;
  if (!in.OpenPath(MFilePath(container, tag), FileIO::kModeRead)) return std::nullopt;
  // One byte more than wanted tells a longer entry from one of the longest length.
  std::vector<uint8_t> bytes(most + 1);
  const int n = in.Read(bytes.data(), static_cast<int>(bytes.size()));
  in.Close();
  if (n < static_cast<int>(least) || n > static_cast<int>(most)) return std::nullopt;
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

std::optional<uint32_t> ReadProjectPartCode(const CString& container, const char* tag) {
  const auto bytes = ReadProjectEntry(container, tag, 4);
  if (!bytes) return std::nullopt;
  const uint8_t* p = bytes->data();
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string SerialCounterKey(const std::string& familyPrefix) { return familyPrefix + "_program_option_sn_start"; }

std::vector<std::string> UserOwnedKeys(std::span<const std::string> familyKeys) {
  std::vector<std::string> keys = {"default_chip", "default_language", "default_displaychip", "default_partno_index"};
  keys.insert(keys.end(), familyKeys.begin(), familyKeys.end());
  return keys;
}

bool CopySettingsKeys(const CAppConfig_All& from, CAppConfig_All& to, std::span<const std::string> keys) {
  bool all = true;
  for (const std::string& name : keys) {
    const config::KeyRow* row = FindKeyRow(name);
    if (!row || std::holds_alternative<std::monostate>(row->member)) {
      all = false;
      continue;
    }
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) to.*member = from.*member;
        },
        row->member);
  }
  return all;
}

bool StoreKeysInProject(const CString& projectPath, const CAppConfig_All& settings, std::span<const std::string> keys) {
  if (projectPath.IsEmpty() || keys.empty()) return false;
  CAppConfig_All project;
  project.printLoadError = false;
  const char* entry = kProjectSettingsEntry;
  if (!project.Load(projectPath.c_str(), entry)) {
    if (!IsMultiFile(projectPath.c_str())) return false;
    project = CAppConfig_All();
    project.printLoadError = false;
    entry = kProjectSettingsEntryOld;
    if (!project.Load(projectPath.c_str(), entry)) return false;
  }
  CopySettingsKeys(settings, project, keys);
  // A container keeps its region sub-files: only the settings entry is
  // written again. A plain settings file is written whole.
  return IsMultiFile(projectPath.c_str()) ? project.SaveProject(projectPath.c_str(), entry)
                                          : project.Save(projectPath.c_str());
}

namespace {
// The user's file is written as one plain chunk. A project container standing
// in its place holds entries the chunk does not carry: it is kept beside
// before it is replaced. False when it is a container and no copy could be made.
bool KeepContainerBeside(const CString& userConfigPath) {
  if (!IsMultiFile(userConfigPath.c_str())) return true;
  std::string copy;
  if (!KeepCopyBeside(userConfigPath.str(), &copy, "container")) {
    std::fprintf(stderr, "%s is a container and no copy of it could be kept; the settings are not saved\n",
                 userConfigPath.c_str());
    return false;
  }
  std::fprintf(stderr, "%s is a container; it is kept as %s\n", userConfigPath.c_str(), copy.c_str());
  return true;
}
}  // namespace

bool SaveUserSettings(CAppConfig_All& settings, const CString& openProjectPath, bool omitSecrets,
                      std::span<const std::string> familyKeys, const CString& userConfigPath,
                      const CString& defaultConfigPath) {
  if (userConfigPath.IsEmpty()) return false;
  if (!MakeSettingsFolders(userConfigPath.str())) return false;
  if (openProjectPath.IsEmpty()) {
    // A file there that does not read is the user's work (one typo away from
    // good): it is kept beside before these settings replace it.
    std::error_code ec;
    if (fs::exists(userConfigPath.str(), ec) || ec) {
      CAppConfig_All onDisk;
      if (!onDisk.Load(userConfigPath.c_str(), kUserConfigSubFile)) {
        std::string copy;
        if (!KeepDamagedCopy(userConfigPath.str(), &copy)) {
          std::fprintf(stderr, "%s does not read and no copy of it could be kept; the settings are not saved\n",
                       userConfigPath.c_str());
          return false;
        }
        std::fprintf(stderr, "%s does not read; it is kept as %s\n", userConfigPath.c_str(), copy.c_str());
      } else if (!KeepContainerBeside(userConfigPath)) {
        return false;
      }
    }
    return settings.SaveOmitSecrets(userConfigPath.c_str(), omitSecrets);
  }
  CAppConfig_All user;
  if (!user.Load(userConfigPath.c_str(), nullptr)) {
    // A file that is there but does not read is the user's: never replaced.
    std::error_code ec;
    if (fs::exists(userConfigPath.str(), ec) || ec) return false;
    user = CAppConfig_All();
    if (defaultConfigPath.IsEmpty() || !user.Load(defaultConfigPath.c_str(), nullptr)) return false;
  }
  const std::vector<std::string> keys = UserOwnedKeys(familyKeys);
  CopySettingsKeys(settings, user, keys);
  if (!KeepContainerBeside(userConfigPath)) return false;
  return user.SaveOmitSecrets(userConfigPath.c_str(), omitSecrets);
}

}  // namespace quillon::dialogs
