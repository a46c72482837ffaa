// The project, settings-saving, key-exchange and detected-series operations of
// the family dialog base. Their window-free work lives in the project, key
// exchange, offline-area and detected-series modules; these members are the
// family-facing entry points.
#include "config/config.hpp"
#include "dialogs/base/detected_series.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/export_option.hpp"
#include "dialogs/base/part_no_select.hpp"
#include "flows/key_exchange.hpp"
#include "flows/offline_area.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/ui/res_strings.hpp"

namespace dlgio = quillon::dialogs;

namespace {

// The export's refusal of a lock it cannot make (its line in the string table).
constexpr UINT kCannotLockProject = 2533;

// Lock; the controls into the members; StoreSettings; Unlock.
void StoreFromControls(CDialogMain& dialog) {
  dialog.Lock();
  try {
    dialog.UpdateData(TRUE);
    dialog.StoreSettings();
  } catch (...) {
    dialog.Unlock();
    throw;
  }
  dialog.Unlock();
}

CString OpenProjectPath(const std::string* projectPath) { return projectPath ? CString(*projectPath) : CString(); }

}  // namespace

CString CDialogMain::AskProjectPath() { return dlgio::AskProjectPath(this); }

void CDialogMain::SaveUserConfiguration(bool omitSecrets) {
  const std::vector<std::string> familyKeys = UserOwnedFamilyKeys();
  dlgio::SaveUserSettings(*m_pConfig, OpenProjectPath(m_pProjectPath), omitSecrets, familyKeys, GetUserConfigPath(),
                          GetDefaultConfigPath(0));
}

void CDialogMain::SaveSettings(bool omitSecrets) {
  StoreFromControls(*this);
  SaveUserConfiguration(omitSecrets);
}

void CDialogMain::SaveSettingsFile() {
  StoreFromControls(*this);
  SaveUserConfiguration(false);
}

void CDialogMain::StoreCountersInProject() {
  if (!m_pProjectPath || m_pProjectPath->empty()) return;
  const std::vector<std::string> keys = UserOwnedFamilyKeys();
  if (keys.empty()) return;
  const std::string project = *m_pProjectPath;
  if (dlgio::StoreKeysInProject(CString(project), *m_pConfig, keys)) {
    m_countersRefusedBy.clear();
    return;
  }
  // A batch moves the counter on for every chip: one box until the file
  // takes it again, not one per chip.
  if (m_countersRefusedBy == project) return;
  m_countersRefusedBy = project;
  const std::string text = quillon::text::SafeFormat(
      "The serial number counter could not be saved in the project file\n%s\n(the file or its folder cannot be "
      "written). The run itself is not affected, but a later Start with this project would hand out the same "
      "serial numbers again.",
      project);
  MessageBox(text.c_str(), nullptr, MB_ICONWARNING);
}

void CDialogMain::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  (void)project, (void)containerPath;
}

void CDialogMain::ExportRegionFile(const CString& containerPath, const std::string& subFileName,
                                   const MFilePath& regionFile, uint8_t fill, bool swapWords) {
  m_projectExporter.ExportRegion(containerPath, subFileName, regionFile, fill, swapWords);
}

void CDialogMain::ExportSizedRegionFile(const CString& containerPath, const std::string& subFileName,
                                        const MFilePath& regionFile, uint32_t capacity) {
  m_projectExporter.ExportRegion(containerPath, subFileName, regionFile, 0xFF, false, capacity);
}

void CDialogMain::ExportRegionData(const CString& containerPath, const std::string& subFileName,
                                   std::span<const uint8_t> bytes) {
  m_projectExporter.ExportData(containerPath, subFileName, bytes);
}

void CDialogMain::RunRandomAlgorithm(CICE* ice, CAxf_M0* randomAlgorithm) {
  (void)ice;  // nothing of the exchange is read back through the adapter
  if (!randomAlgorithm) throw CICEException("RunRandomAlgorithm: no random algorithm.");
  const quillon::flows::TransferKey key = quillon::flows::RunRandomAlgorithm(*randomAlgorithm);
  std::array<uint32_t, 4> words{};
  for (int i = 0; i < 16; ++i)
    words[static_cast<size_t>(i / 4)] |= uint32_t(key[static_cast<size_t>(i)]) << (8 * (i % 4));
  Lock();
  m_uRandomResult = words;
  Unlock();
}

void CDialogMain::ExportProject() {
  CDialogExportOption options(m_uChipSeries, GetOfflineOptions(), this);
  if (options.DoModal() != IDOK) return;
  // The program writes no protected project: an export asked to lock (and
  // hide) would otherwise leave an open, editable project behind a success.
  if (options.m_bLockProject) {
    MessageBox(LoadResString(kCannotLockProject, "IDS_CANNOT_LOCK_PROJECT").c_str(), nullptr, MB_OK | MB_ICONERROR);
    return;
  }
  StoreFromControls(*this);
  const CString path = AskProjectPath();
  if (!path.IsEmpty()) {
    dlgio::ProjectExportRequest request;
    request.path = path;
    request.openProjectPath = OpenProjectPath(m_pProjectPath);
    request.chipSeries = m_uChipSeries;
    request.otherSeries = m_uOtherSeries;
    for (size_t i = 0; i < 3; ++i) request.programKey[i] = m_uProgramKey[i];
    request.settingsEntry = ProjectSettingsEntry();
    const dlgio::ProjectExportOutcome outcome = m_projectExporter.Export(
        *m_pConfig, request,
        [this](CAppConfig_All& project, const CString& container) { ExportRegions(&project, container); });
    const dlgio::ProjectMessage message = dlgio::DescribeProjectExport(outcome, path);
    MessageBox(message.text.c_str(), nullptr, MB_OK | message.icon);
  }
  // The controls show the settings again, region files re-read.
  Lock();
  LoadSettings();
  Unlock();
}

void CDialogMain::ImportProject() {
  // Importing ends the dialog, which stops the worker: never during an operation.
  Lock();
  const bool allowed = IsRestingState(GetState());
  Unlock();
  if (!allowed) {
    AfxMessageBox(LoadResString(IDS_WAIT_ICP_OP, "IDS_WAIT_ICP_OP").c_str(), MB_ICONERROR);
    return;
  }
  const CString path = dlgio::AskImportProjectPath(this);
  if (path.IsEmpty()) return;
  CAppConfig_All loaded;
  // What is wrong in a file that does not load goes to the console, as at a
  // start with that file.
  if (!dlgio::LoadProjectSettings(path, &loaded)) {
    MessageBox(LoadResString(IDS_CANNOT_LOAD_PROJECT, "IDS_CANNOT_LOAD_PROJECT").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  if (m_pProjectPath) *m_pProjectPath = path.str();
  *m_pConfig = loaded;
  EndDialog(IDOK);
}

void CDialogMain::EraseAdapterOfflineData(CICE* ice) { quillon::flows::EraseAdapterOfflineData(ice); }

CString* CDialogMain::CheckDetectedSeries(CString* message, uint32_t word0, uint32_t word1, const CString& partName,
                                          const uint32_t* extra, int mode) {
  const dlgio::DetectedSeries found =
      dlgio::CheckDetectedSeries(word0, word1, partName, extra, mode, m_pConfig->default_chip);
  Lock();
  // Each check starts from the current series: a switch never goes to a chip
  // found by an earlier check.
  m_nDetectedSeries = found.seriesIndex;
  Unlock();
  if (message) *message = found.message;
  return message;
}

std::optional<int> CDialogMain::AskPartNumber(uint32_t key) {
  CDialogPartNoSelect chooser(dlgio::kPartNumberChooserTemplate, key, this);
  if (chooser.DoModal() != IDOK) return std::nullopt;
  return chooser.GetSelectedChoice();
}

void CDialogMain::SelectPartNumber(uint32_t displaySeriesId, uint32_t seriesId) {
  const int switchTo = dlgio::SelectPartNumber(*m_pConfig, displaySeriesId, seriesId,
                                               [this] { return AskPartNumber(dlgio::kPartNumberSeriesId); });
  if (switchTo >= 0) SwitchChip(switchTo, true);
}

CString CDialogMain::FormatDisplayPath(const MFilePath& file) const {
  return dlgio::FormatDisplayPath(file, OpenProjectPath(m_pProjectPath));
}

CString CDialogMain::GetPartNameText(uint32_t id, const uint32_t* uidWords) {
  return dlgio::GetPartNameText(id, uidWords);
}
