// The project, settings-saving and key-exchange operations of the family
// dialog base. Their window-free work lives in the project and key-exchange
// modules; these members are the family-facing entry points.
#include "dialogs/base/dialog_main.hpp"

CString CDialogMain::AskProjectPath() { return CString(); }

void CDialogMain::SaveSettings(bool omitSecrets) {
    (void)omitSecrets;
    Lock();
    try {
        UpdateData(TRUE);
        StoreSettings();
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void CDialogMain::SaveSettingsFile() {}

void CDialogMain::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
    (void)project, (void)containerPath;
}

void CDialogMain::ExportRegionFile(const CString& containerPath, const std::string& subFileName,
                                   const MFilePath& regionFile, uint8_t fill, bool swapWords) {
    (void)containerPath, (void)subFileName, (void)regionFile, (void)fill, (void)swapWords;
}

void CDialogMain::RunRandomAlgorithm(CICE* ice, CAxf_M0* randomAlgorithm) { (void)ice, (void)randomAlgorithm; }

void CDialogMain::ExportProject() {}

void CDialogMain::ImportProject() {}

void CDialogMain::EraseAdapterOfflineData(CICE* ice) { (void)ice; }
