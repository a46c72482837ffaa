// The menu commands every family dialog shares, and the radio marks of the
// Chips and Language menus.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "catalogue/series.hpp"
#include "flows/families/registry.hpp"
#include "flows/flow_texts.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/net_version.hpp"
#include "platform/os/os.hpp"
#include "platform/os/shell.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/res_strings.hpp"

using quillon::dlg::StateId;

namespace {

CString Res(UINT id, const char* name) { return LoadResString(id, name); }
#define RES(id) Res(id, #id)

// Programs and documents beside the executable.
constexpr char kUserGuide[] = "Ostrel Tavrel ICP Programmer User Guide.pdf";
constexpr char kMergeTool[] = "KaMergeFile";
constexpr char kVersionTool[] = "Tevlor";
// How long the version-check program may take to leave its result.
constexpr int kVersionCheckWaitSeconds = 15;

// Radio-checks the first item of `menu` whose text is `name`; true when found.
bool CheckItemNamed(CMenu& menu, const CString& name) {
  const int count = menu.GetMenuItemCount();
  for (int i = 0; i < count; ++i) {
    CString text;
    menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    if (text == name) {
      menu.CheckMenuRadioItem(0, static_cast<UINT>(count - 1), static_cast<UINT>(i), MF_BYPOSITION);
      return true;
    }
  }
  return false;
}

// The Chips menu offers only the series a family window serves, by name.
void TidySeriesMenu(CMenu* menu) {
  CMenu* chips = menu ? menu->GetSubMenu(1) : nullptr;
  if (!chips) return;
  // Picking a series without a window would only end this one; the rest is
  // easier to find in alphabetical order.
  std::vector<std::pair<std::string, UINT>> kept;
  for (int i = chips->GetMenuItemCount(); i-- > 0;) {
    if (chips->GetSubMenu(i)) continue;
    const UINT id = chips->GetMenuItemID(i);
    const int index = quillon::catalogue::FindSeriesIndexByCommand(id);
    if (index < 0) continue;
    const quillon::catalogue::SeriesEntry* row = quillon::catalogue::GetSeries(index);
    CString text;
    chips->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    if (row && row->dialogClass && quillon::flows::FindFamilyByDialogClass(row->dialogClass))
      kept.emplace_back(text.str(), id);
    chips->DeleteMenu(static_cast<UINT>(i), MF_BYPOSITION);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return std::tolower(x) < std::tolower(y); });
  });
  for (const auto& [text, id] : kept) chips->AppendMenu(MF_STRING, id, text.c_str());
}

}  // namespace

void CDialogMain::OnChipsCommand(UINT id) {
  const int index = quillon::catalogue::FindSeriesIndexByCommand(id);
  if (index >= 0) SwitchChip(index, true);
}

void CDialogMain::SwitchChip(int seriesIndex, bool ask) {
  (void)ask;
  // Ending the dialog stops the worker: never while an operation writes.
  Lock();
  const bool allowed = IsRestingState(GetState());
  Unlock();
  if (!allowed) {
    AfxMessageBox(RES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
    return;
  }
  // The next window takes its files and choices from the settings: what this
  // one shows goes there first, or the files chosen here would be lost.
  KeepWindowChoices();
  m_pConfig->default_chip = seriesIndex;
  EndDialog(IDOK);
}

void CDialogMain::OnLanguageCommand(UINT id) { ChangeLanguage(static_cast<int>(id - ID_LANGUAGE_ENGLISH)); }

void CDialogMain::ChangeLanguage(int languageIndex) {
  auto allowed = [this] {
    Lock();
    const bool ok = IsRestingState(GetState());
    Unlock();
    return ok;
  };
  if (!allowed()) {
    AfxMessageBox(RES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
    return;
  }
  unsigned count = 0;
  const quillon::text::LanguageRow* table = quillon::text::GetLanguageTable(&count);
  if (languageIndex < 0 || static_cast<unsigned>(languageIndex) >= count) return;
  const LANGID lang = table[languageIndex].langId;
  if (lang == static_cast<LANGID>(m_pConfig->default_language)) return;
  if (AfxMessageBox(RES(IDS_CHANGE_LANGUAGE).c_str(), MB_YESNO | MB_ICONWARNING) != IDYES) return;
  // An operation may have started while the question was open.
  if (!allowed()) {
    AfxMessageBox(RES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
    return;
  }
  m_pConfig->default_language = lang;
  EndDialog(IDOK);
}

void CDialogMain::CheckSeriesMenuItem() {
  CMenu* menu = GetMenu();
  if (!menu) return;
  TidySeriesMenu(menu);
  if (CMenu* chips = menu->GetSubMenu(1)) {
    const CString name = LoadResString(m_uOtherSeries, "m_uOtherSeries");
    const int count = chips->GetMenuItemCount();
    for (int i = 0; i < count; ++i) {
      CString text;
      chips->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
      if (text == name) {
        chips->CheckMenuRadioItem(0, static_cast<UINT>(count - 1), static_cast<UINT>(i), MF_BYPOSITION);
        break;
      }
      if (CMenu* nested = chips->GetSubMenu(i); nested && CheckItemNamed(*nested, name)) break;
    }
  }
  const int popups = menu->GetMenuItemCount();
  if (popups < 2) return;
  CMenu* language = menu->GetSubMenu(popups - 2);
  if (!language) return;
  unsigned rows = 0;
  const quillon::text::LanguageRow* table = quillon::text::GetLanguageTable(&rows);
  unsigned checked = 0;
  for (unsigned r = 0; r < rows; ++r)
    if (table[r].langId == static_cast<LANGID>(m_pConfig->default_language)) {
      checked = r;
      break;
    }
  const int items = language->GetMenuItemCount();
  if (items > 0) language->CheckMenuRadioItem(0, static_cast<UINT>(items - 1), checked, MF_BYPOSITION);
}

void CDialogMain::CheckDeviceMenuItem(int position) {
  CMenu* menu = GetMenu();
  CMenu* group = menu ? menu->GetSubMenu(2) : nullptr;
  if (!group) return;
  CMenu* devices = nullptr;
  for (int i = 0; i < group->GetMenuItemCount() && !devices; ++i) devices = group->GetSubMenu(i);
  if (!devices || position < 0 || position >= devices->GetMenuItemCount()) return;
  devices->CheckMenuRadioItem(0, static_cast<UINT>(devices->GetMenuItemCount() - 1), static_cast<UINT>(position),
                              MF_BYPOSITION);
}

// ---- Operation menu ----

void CDialogMain::OnEraseWholeChip() {
  Lock();
  const StateId s = GetState();
  if (s == kStateConnected || s == kStateCheckTarget) RequestState(kStateEraseChip);
  Unlock();
}

void CDialogMain::OnEraseOfflineData() {
  Lock();
  const StateId s = GetState();
  bool started = false;
  if (s == kStateConnected || s == kStateCheckTarget || s == kStateDisconnected || s == kStateIdle)
    started = RequestState(kStateEraseOfflineData);
  Unlock();
  if (started) return;
  // Boxes only after the lock is released: the worker may need it meanwhile.
  if (s == kStateNoAdapter)
    AfxMessageBox((RES(IDS_NO_USB_LINK).str() + quillon::flows::SimulatorFolderNote()).c_str(), MB_ICONERROR);
  else
    AfxMessageBox(RES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
}

bool CDialogMain::ConfirmOperationStart(const std::string& text) {
  if (m_bConfirmSuppressed || text.empty()) return true;
  CDialogMessage dlg(CString(text), 0, this);
  if (dlg.DoModal() != IDOK) return false;
  m_bConfirmSuppressed = dlg.m_bNoPrompt ? 1 : 0;
  return true;
}

bool CDialogMain::AskBatchMode(bool offline, bool current) {
  if (m_bBatchQuestionSuppressed) return current;
  if (offline) return false;
  CDialogMessage dlg(RES(IDS_SELECT_BATCH_MODE), 1, this);
  dlg.DoModal();
  m_bBatchQuestionSuppressed = dlg.m_bNoPrompt ? 1 : 0;
  return dlg.m_nAnswer == 1;
}

void CDialogMain::OnHardwareReset() {
  Lock();
  const bool started = RequestState(kStateHardwareReset);
  Unlock();
  if (!started) AfxMessageBox(RES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
}

void CDialogMain::OnSystemReset() {
  Lock();
  const bool started = RequestState(kStateSystemReset);
  Unlock();
  if (!started) AfxMessageBox(RES(IDS_WAIT_ICP_OP).c_str(), MB_ICONERROR);
}

// ---- Tool and Help ----

void CDialogMain::OnCreateSecureBootKey() { OpenSecureBootKeyDialog(); }

void CDialogMain::OpenMergeTool() {
  const auto folder = quillon::os::ExecutableFolder();
  quillon::os::ShellStartProgram(folder / kMergeTool, {}, folder);
}

namespace {
std::filesystem::path g_userManualFolder;
std::filesystem::path g_versionToolFolder;
}  // namespace

std::filesystem::path CDialogMain::UserManualPath() {
  return (g_userManualFolder.empty() ? quillon::os::ExecutableFolder() : g_userManualFolder) / kUserGuide;
}

void CDialogMain::SetUserManualFolder(const std::filesystem::path& folder) { g_userManualFolder = folder; }

void CDialogMain::SetVersionToolFolder(const std::filesystem::path& folder) { g_versionToolFolder = folder; }

void CDialogMain::OpenUserManual() {
  const std::filesystem::path manual = UserManualPath();
  // Without the file the command would do nothing at all: say what is missing.
  std::error_code ec;
  if (!std::filesystem::exists(manual, ec)) {
    AfxMessageBox(("The user manual is not installed: " + manual.string() + " does not exist.").c_str(), MB_ICONERROR);
    return;
  }
  quillon::os::ShellOpenDocument(manual);
}

void CDialogMain::CheckVersion() {
  const auto folder = g_versionToolFolder.empty() ? quillon::os::ExecutableFolder() : g_versionToolFolder;
  // A result the program left before this start is an earlier run's.
  m_tVersionCheckStart = std::time(nullptr);
  const int started = quillon::os::ShellStartProgram(
      folder / kVersionTool, {"/Caller", "Quillon", "/LocalVersion", std::to_string(kProgramBuildNumber)}, folder);
  // A program that did not start leaves no result: no point waiting for one.
  if (started <= 32 || !ShowVersionCheckResult()) AfxMessageBox(RES(IDS_CAN_NOT_ACCESS_INTERNET).c_str(), MB_ICONERROR);
}

bool CDialogMain::ShowVersionCheckResult() {
  return ShowNetVersionDialog(m_tVersionCheckStart, std::chrono::seconds(kVersionCheckWaitSeconds), this);
}
