#include "app/quillon_app.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "app/chip_names.hpp"
#include "app/chip_select_dlg.hpp"
#include "app/command_line.hpp"
#include "app/dialog_general.hpp"
#include "app/family_factory.hpp"
#include "catalogue/chooser_models.hpp"
#include "catalogue/series.hpp"
#include "config/app_config.hpp"
#include "dialogs/base/project_io.hpp"
#include "platform/os/crt_random.hpp"
#include "platform/ui/ui.hpp"
#include "common/file_io.hpp"
#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"
#include "common/mfile_path.hpp"
#include "common/stream_files.hpp"
#include "platform/os/crash_handler.hpp"
#include "platform/os/os.hpp"

namespace {

// Capacity of the image the tools load.
constexpr unsigned kToolCapacity = 0x80000;
constexpr unsigned k128kImage = 0x20000;

// The command-line tools run without a window: their texts go to the terminal.
void ErrorBox(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void InfoBox(const std::string& text) { std::fprintf(stdout, "%s\n", text.c_str()); }

// Start-up errors of the interface: a box without owner and caption.
void StartUpError(UINT id, const char* symbol) {
  quillon::ui::RunMessageBox(nullptr, LoadResString(id, symbol).str(), "", MB_OK | MB_ICONERROR);
}

constexpr const char* kProjectSubFile = "project_v1";
constexpr const char* kCurrentFolderConfig = "ostrelICP.lua";

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string ExecutableName(const char* argv0) {
  std::string name = quillon::os::ExecutablePath().filename().string();
  if (name.empty() && argv0) name = argv0;
  return name;
}

}  // namespace

bool CQuillonApp::BuildChecksumImage(const std::string& input, const std::string& output, unsigned total,
                                     bool withImage, int fill) {
  // Each box names the file it is about: a missing input is a load that
  // fails, a missing output a save that cannot start.
  if (input.empty()) {
    ErrorBox("Can not load file: \nan input and an output file name are needed");
    return false;
  }
  CHexBinFile image(kToolCapacity);
  CString err;
  if (!image.Load(MFilePath(input, std::string()), &err, 0xFF, 4)) {
    if (image.m_length > image.m_maxSize) {
      ErrorBox(StringPrintf("File size %d excees %d", static_cast<int>(image.m_length), kToolCapacity));
    } else {
      ErrorBox("Can not load file: " + input + (err.IsEmpty() ? "" : "\n" + err.str()));
    }
    return false;
  }
  if (withImage && image.m_length > total - 8) {
    // The trailer has to stay at the end of the image; a longer one would
    // push it out of place.
    ErrorBox(StringPrintf("File size %d excees %d", static_cast<int>(image.m_length), static_cast<int>(total - 8)));
    return false;
  }
  if (output.empty()) {
    ErrorBox("Can not Save file: \nan input and an output file name are needed");
    return false;
  }
  (void)fill;  // the padding is erased flash, 0xFF whatever the caller passes
  const uint16_t sum = quillon::ByteSum(image.m_data.data(), image.m_length);

  std::vector<uint8_t> bytes;
  bytes.reserve(total > 8 ? total : 8);
  if (withImage) bytes.insert(bytes.end(), image.m_data.begin(), image.m_data.end());
  if (bytes.size() + 8 < total) bytes.resize(total - 8, 0xFF);
  PutLe32(bytes, image.m_length);
  PutLe32(bytes, sum);

  // The same rules as a chip read back: a pipe or device is written into, a
  // regular file replaced whole, anything else refused and left as it is.
  std::string why;
  if (!quillon::WriteOutputFile(output, bytes, why)) {
    ErrorBox("Can not Save file: " + output + (why.empty() ? "" : "\n" + why));
    return false;
  }
  return true;
}

CQuillonApp::CQuillonApp() : languageFolder(quillon::os::ExecutableFolder()) {
  CFamilyFactory factory;
  createFamilyDialog = [factory](int index, CAppConfig_All* settings, std::string* projectPath, uint32_t display) {
    return factory.Create(index, settings, projectPath, display);
  };
  detectTarget = [](CAppConfig_All* settings) {
    CDialog_General detector(settings);
    return DetectionResult{detector.Succeeded(), detector.GetSeriesId(), detector.GetDisplaySeriesIdResult()};
  };
}

CQuillonApp::~CQuillonApp() = default;

BOOL CQuillonApp::InitInstance(int argc, char** argv) { return StartUp(argc, argv); }

int CQuillonApp::ExitInstance() {
  if (m_languagePackLoaded) quillon::text::UseBuiltInLanguage();
  m_languagePackLoaded = false;
  return m_exitCode;
}

LANGID CQuillonApp::LoadLanguageDll(LANGID language) {
  const LANGID used = quillon::text::LoadLanguageResources(language, languageFolder);
  m_languagePackLoaded = !quillon::text::CurrentLanguagePack().empty();
  return used;
}

BOOL CQuillonApp::StartUp(int argc, char** argv) {
  quillon::os::SeedRandFromTime();
  CMyCommandLineInfo info;
  ParseCommandLine(info, argc, argv);
  if (!info.m_error.empty()) {
    ErrorBox(info.m_error);
    m_exitCode = kExitFailed;
    return FALSE;
  }

  const std::string exe = ExecutableName(argc > 0 ? argv[0] : nullptr);
  if (info.m_help) {
    InfoBox(UsageText(exe));
  }
  if (info.m_version) InfoBox(StringPrintf("%s version: %d%s", exe.c_str(), kBuildNumber, kBuildSuffix));
  if (info.m_checksum && !BuildChecksumImage(info.m_inputFile, info.m_outputFile,
                                             static_cast<unsigned>(info.m_checksumPageSize), false, 255))
    m_exitCode = kExitFailed;
  if (info.m_image128k && !BuildChecksumImage(info.m_inputFile, info.m_outputFile, k128kImage, true, 255))
    m_exitCode = kExitFailed;
  // The icon refresh is a notification to the Windows shell; desktop
  // environments here pick up file associations on their own.
  if (!info.m_runInterface || m_exitCode != kExitOk) return FALSE;

  if (prepareInterface && !prepareInterface()) {
    m_exitCode = kExitNeedsWindow;
    return FALSE;
  }
  CAppConfig_All settings;
  std::string projectPath;
  if (!LoadConfiguration(settings, info, projectPath)) {
    m_exitCode = kExitFailed;
    return FALSE;
  }
  RunInterface(settings, info, projectPath);
  return FALSE;
}

bool CQuillonApp::LoadConfiguration(CAppConfig_All& settings, const CMyCommandLineInfo& info,
                                    std::string& projectPath) {
  if (info.m_projectGiven) {
    if (!quillon::dialogs::LoadProjectSettings(CString(info.m_projectPath), &settings)) {
      StartUpError(2110, "IDS_CANNOT_LOAD_PROJECT");
      return false;
    }
    projectPath = info.m_projectPath;
    return true;
  }
  const std::string& user = UserConfigPath();
  bool userFileThere = false;
  if (!user.empty()) {
    // A first start has no user configuration yet: that is no error to tell.
    std::error_code ec;
    userFileThere = std::filesystem::exists(user, ec) || ec;
    if (userFileThere && settings.Load(user.c_str(), kProjectSubFile)) return true;
    // One typo must not cost the user's paths and history: the file stays
    // as it is, and the save that would replace it keeps a copy first. The
    // user hears both now, before the save says it did so.
    if (userFileThere) {
      std::fprintf(stderr,
                   "%s\nThe user configuration %s does not read; the program starts with the default "
                   "settings. The file stays as it is until the settings are saved; that save keeps it "
                   "as %s.damaged-<date>-<time> before it writes the new settings.\n",
                   settings.loadError.c_str(), user.c_str(), user.c_str());
      settings = CAppConfig_All();
    }
  }
  if (!defaultConfigPath) defaultConfigPath = GetDefaultConfigPath(0).str();
  const std::string here = (quillon::os::CurrentFolder() / kCurrentFolderConfig).string();
  for (const std::string& path : {*defaultConfigPath, here}) {
    if (path.empty() || !settings.Load(path.c_str(), kProjectSubFile)) continue;
    // The next start reads the user's own copy.
    if (!userFileThere) SaveUserSettings(settings, std::string());
    return true;
  }
  StartUpError(2001, "IDS_CANNOT_LOAD_CONFIG_SCRIPT");
  return false;
}

const std::string& CQuillonApp::UserConfigPath() {
  if (!userConfigPath) userConfigPath = GetUserConfigPath().str();
  return *userConfigPath;
}

void CQuillonApp::SaveUserSettings(CAppConfig_All& settings, const std::string& projectPath) {
  if (!defaultConfigPath) defaultConfigPath = GetDefaultConfigPath(0).str();
  // With a project open only the series and language choices reach the
  // user's file; the project's values stay out of it.
  quillon::dialogs::SaveUserSettings(settings, CString(projectPath), false, {}, CString(UserConfigPath()),
                                     CString(*defaultConfigPath));
}

void CQuillonApp::RunInterface(CAppConfig_All& settings, const CMyCommandLineInfo& info, std::string& projectPath) {
  if (info.m_chipGiven) {
    const int index = ResolveChipText(info.m_chipText);
    if (index >= 0) settings.default_chip = index;
  }
  const LANGID language = LoadLanguageDll(static_cast<LANGID>(settings.default_language));
  if (language != settings.default_language) settings.default_language = language;

  // A skipped chooser is skipped once: when its entry fails, the chooser shows,
  // or the same failing entry would be tried again without end.
  bool skipChooser = info.m_skip;
  // The series of the last family window shown: a chooser that comes up after
  // that window switched to a series that failed (a detection that found
  // nothing) is cancelled back into it, not out of the program.
  int lastWindow = -1;
  for (;;) {
    LANGID languageInEffect = static_cast<LANGID>(settings.default_language);
    int index = settings.default_chip;
    if (!skipChooser) {
      // A name missing from the language shows this text; two missing names
      // are then one line, which keeps the lower index.
      const auto list = quillon::catalogue::BuildSeriesChooserList(
          [](int, uint32_t seriesId) { return LoadResString(seriesId, "uChipSeries[i]").str(); });
      std::vector<std::string> names;
      names.reserve(list.size());
      for (const auto& e : list) names.push_back(e.name);
      CDialogChipSelect chooser(CDialogChipSelect::kTemplate, std::move(names), languageInEffect,
                                quillon::catalogue::FindChooserPosition(list, index), nullptr);
      const bool chosen = chooser.DoModal() == IDOK;
      if (!chosen && lastWindow < 0) return;
      if (!chosen) {
        index = lastWindow;
        if (settings.default_chip != index) {
          settings.default_chip = index;
          SaveUserSettings(settings, projectPath);
        }
      } else {
        settings.default_displaychip = 0;
        const int position = chooser.GetSelectedIndex();
        if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return;
        index = list[static_cast<std::size_t>(position)].seriesIndex;
        LANGID chosenLanguage = languageInEffect;
        const bool languageChanged = chooser.GetLanguageChoice(&chosenLanguage);
        if (chosenLanguage != settings.default_language || index != settings.default_chip) {
          settings.default_language = chosenLanguage;
          settings.default_chip = index;
          SaveUserSettings(settings, projectPath);
        }
        if (languageChanged) {
          const LANGID used = LoadLanguageDll(chosenLanguage);
          if (used != settings.default_language) settings.default_language = used;
          continue;
        }
      }
    }
    skipChooser = false;

    // The dialog loop: one family dialog at a time.
    for (;;) {
      uint32_t display = 0;
      if (settings.default_displaychip != 0) {
        display = static_cast<uint32_t>(settings.default_displaychip);
        settings.default_displaychip = 0;
      } else if (const auto* row = quillon::catalogue::GetSeries(index)) {
        display = row->seriesId;
      }
      if (index == quillon::catalogue::kAutoDetectIndex) {
        const DetectionResult found = detectTarget ? detectTarget(&settings) : DetectionResult{};
        if (!found.success) {
          StartUpError(2349, "IDS_CAN_NOT_DETECT_TARGET_SERIES");
          break;
        }
        const int detected = quillon::catalogue::FindSeriesIndexById(found.seriesId);
        index = detected >= 0 ? detected : quillon::catalogue::kSeriesCount;
        display = found.displaySeriesId;
      }
      std::unique_ptr<CDialog> dialog;
      if (index >= 0 && index < quillon::catalogue::kSeriesCount && createFamilyDialog)
        dialog = createFamilyDialog(index, &settings, &projectPath, display);
      if (!dialog) {
        StartUpError(quillon::catalogue::kNotSupportedChipTextId, "IDS_NOT_SUPPORTED_CHIP");
        break;
      }
      lastWindow = index;
      const INT_PTR result = dialog->DoModal();
      dialog.reset();
      if (result != IDOK) return;
      if (settings.default_chip == index && settings.default_language == languageInEffect) continue;
      SaveUserSettings(settings, projectPath);
      if (settings.default_language != languageInEffect) {
        languageInEffect = static_cast<LANGID>(settings.default_language);
        LoadLanguageDll(languageInEffect);
      }
      index = settings.default_chip;
    }
  }
}

int RunQuillon(int argc, char** argv, std::function<bool()> prepareInterface) {
  // A crash leaves a report; the next start says where it is.
  if (auto crashed = quillon::os::TakeCrashMessage()) ErrorBox(*crashed);
  quillon::os::InstallCrashHandler();

  CQuillonApp app;
  app.prepareInterface = std::move(prepareInterface);
  app.InitInstance(argc, argv);
  return app.ExitInstance();
}
