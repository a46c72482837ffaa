/*
 * Runs the windows of three chip series over one shared window class, each differing in its
 * template and its table of region rows. Choices pass from the controls into the shared settings
 * and the two file lists, and FillJob turns them into a job's offsets. Typed offsets are made
 * sound against the chip's layout wherever they are shown, stored or put into a job. The lists and
 * the layout are guarded by the dialog lock, which is let go before a modal dialog opens. Each
 * concrete window starts the worker thread in its constructor and stops it in its destructor.
 */
#include "dialogs/families/keycode/dialog_keycode.hpp"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "catalogue/chip_texts.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/security/small_containers.hpp"
#include "flows/families/registry.hpp"
#include "flows/region_offset.hpp"
#include "platform/text/safe_format.hpp"

// Passes the identifier's own spelling along with its number, so it must be used with the bare
// name of the constant.
#define RES(id) Resource(id, #id)

namespace quillon::families {
namespace {

// The rows of each window, in the order of its view tabs (Jaxtor's option
// blocks S, D, then A). The option blocks of Jaxtor show no size line.
const RegionControls kJaxtorControls[] = {
    {flows::kRegionAprom, IDC_KC_FIRST_FILE, IDC_KC_FIRST_PATH, IDC_KC_FIRST_SIZE, IDC_KC_CHECK_FIRST},
    {flows::kRegionDataFlash, IDC_KC_DFLASH_FILE, IDC_KC_DFLASH_PATH, IDC_KC_DFLASH_SIZE, IDC_KC_CHECK_DFLASH},
    {flows::kRegionSOption, IDC_KC_SOPTION_FILE, IDC_KC_SOPTION_PATH, 0, IDC_KC_CHECK_SOPTION},
    {flows::kRegionDOption, IDC_KC_DOPTION_FILE, IDC_KC_DOPTION_PATH, 0, IDC_KC_CHECK_DOPTION},
    {flows::kRegionOption, IDC_KC_OPTION_FILE, IDC_KC_OPTION_PATH, 0, IDC_KC_CHECK_OPTION},
};
// Option is the second region here that can hold a list of files, in the place the data flash has
// on the other series; ListIndex depends on that.
const RegionControls kKezrelControls[] = {
    {flows::kRegionAprom, IDC_KC_FIRST_FILE, IDC_KC_FIRST_PATH, IDC_KC_FIRST_SIZE, IDC_KC_CHECK_FIRST},
    {flows::kRegionOption, IDC_KC_OPTION_FILE, IDC_KC_OPTION_PATH, IDC_KC_OPTION_SIZE, IDC_KC_CHECK_OPTION},
};
const RegionControls kPexlorControls[] = {
    {flows::kRegionAprom, IDC_KC_FIRST_FILE, IDC_KC_FIRST_PATH, IDC_KC_FIRST_SIZE, IDC_KC_CHECK_FIRST},
    {flows::kRegionDataFlash, IDC_KC_DFLASH_FILE, IDC_KC_DFLASH_PATH, IDC_KC_DFLASH_SIZE, IDC_KC_CHECK_DFLASH},
};

}  // namespace

// The single-id command ranges are there because a range handler receives the control's id, which
// OnRegionButton needs to find its row. The D and S option buttons share one range, so the D id
// must not be above the S id and no foreign button may lie between them. The Multi-File and offset
// handlers get no id and therefore reread both of their controls.
BEGIN_MESSAGE_MAP(CKeyCodeWindow, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CKeyCodeWindow::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CKeyCodeWindow::OnStart)
ON_COMMAND_RANGE(IDC_KC_FIRST_FILE, IDC_KC_FIRST_FILE, &CKeyCodeWindow::OnRegionButton)
ON_COMMAND_RANGE(IDC_KC_DFLASH_FILE, IDC_KC_DFLASH_FILE, &CKeyCodeWindow::OnRegionButton)
ON_COMMAND_RANGE(IDC_KC_OPTION_FILE, IDC_KC_OPTION_FILE, &CKeyCodeWindow::OnRegionButton)
ON_COMMAND_RANGE(IDC_KC_DOPTION_FILE, IDC_KC_SOPTION_FILE, &CKeyCodeWindow::OnRegionButton)
ON_STN_CLICKED(IDC_KC_KEY_CODE, &CKeyCodeWindow::OnKeyCode)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CKeyCodeWindow::OnChipSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CKeyCodeWindow::OnOptions)
ON_BN_CLICKED(IDC_KC_MULTI_FIRST, &CKeyCodeWindow::OnMultiFileMode)
ON_BN_CLICKED(IDC_KC_MULTI_DFLASH, &CKeyCodeWindow::OnMultiFileMode)
ON_BN_CLICKED(IDC_KC_MULTI_OPTION, &CKeyCodeWindow::OnMultiFileMode)
ON_EN_KILLFOCUS(IDC_KC_FIRST_OFFSET, &CKeyCodeWindow::OnOffsetDone)
ON_EN_KILLFOCUS(IDC_KC_DFLASH_OFFSET, &CKeyCodeWindow::OnOffsetDone)
END_MESSAGE_MAP()

CKeyCodeWindow::CKeyCodeWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, UINT templateId, const char* dialogClass,
                               std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(dialogClass), controls, parent) {
  // A series without a variant entry keeps the default part the base class set.
  if (const flows::KeyCodeVariant* v = flows::FindKeyCodeVariant(seriesId)) m_defaultPart = {0, v->defaultProductId};
}

void CKeyCodeWindow::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_KC_KEY_CODE, m_linkKeyCode);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

// The links must be bound by DoDataExchange before they are styled here.
BOOL CKeyCodeWindow::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks({}, m_linkKeyCode);
  StyleFileLinks({}, m_linkOptions);
  InitFamilyWindow();
  ShowOffsets();
  SetStatusColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

// The flag word lives in settings that all these series share. Clearing it after the base has
// stored its part keeps bits chosen in a Kezrel window from staying set for another series.
void CKeyCodeWindow::StoreSettings() {
  CFlowFamilyDialog::StoreSettings();
  if (m_uChipSeries != flows::kSeriesKezrel) m_pConfig->Pexlor_flash_option_write_flag = 0;
}

// The base writes the project first, then the offsets of regions that program a list are zeroed,
// because a list is placed from its region's base. Zeroing before the base call could be
// overwritten by it.
void CKeyCodeWindow::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CFlowFamilyDialog::ExportRegions(project, containerPath);
  Lock();
  const bool first = m_multi[0].InUse(), second = m_multi[1].InUse();
  Unlock();
  if (first) project->Pexlor_iflash_offset = 0;
  // Kezrel's second list is Option's, which has no offset.
  if (second && m_uChipSeries != flows::kSeriesKezrel) project->Pexlor_dflash_offset = 0;
}

// Finds the row whose button was pressed and opens either the single-file choice or the list
// editor. An id that belongs to no row of this window does nothing.
void CKeyCodeWindow::OnRegionButton(UINT id) {
  for (size_t f = 0; f < m_rows.size(); ++f) {
    if (m_rows[f].button != static_cast<int>(id)) continue;
    const int list = ListIndex(f);
    Lock();
    // The index test must come first: rows without a list have index -1, which must not reach the
    // array.
    const bool multi = list >= 0 && m_multi[list].enabled;
    Unlock();
    if (!multi) return OnRegionFile(static_cast<int>(f));
    // The list takes images as large as the region's flash on the series'
    // parts (the Gavzorn parts have less of both than the region files
    // take), its files at offsets of whole 8-byte units; a cancelled list
    // changes nothing.
    uint32_t capacity = m_rows[f].capacity;
    // List 0 is the first flash region, 0x42000 bytes (264 KB), and list 1 the data flash, 0x8000
    // bytes (32 KB).
    if (m_uChipSeries == flows::kSeriesGavzorn) capacity = list == 0 ? 0x42000u : 0x8000u;
    if (EditFileList(m_multi[list], capacity, 8)) RefreshFile(static_cast<int>(f));
    ShowListOffsets();
    return;
  }
}

// Maps a row to its list: 0 for APROM, 1 for the data flash (Option on Kezrel), -1 for a row that
// takes a single file only. Jaxtor's three option rows, for example, all give -1, as does an index
// past the last row. Callers must test for -1 before indexing m_multi.
int CKeyCodeWindow::ListIndex(size_t f) const {
  if (f >= m_rows.size()) return -1;
  const int kind = m_rows[f].kind;
  if (kind == flows::kRegionAprom) return 0;
  const bool kezrel = m_uChipSeries == flows::kSeriesKezrel;
  if (kind == (kezrel ? flows::kRegionOption : flows::kRegionDataFlash)) return 1;
  return -1;
}

// The result points into m_multi itself, not to a copy, so a change of mode or list shows through
// it. Null means the row has no list.
const MultiFileSet* CKeyCodeWindow::FileListOf(size_t f) const {
  const int list = ListIndex(f);
  return list < 0 ? nullptr : &m_multi[list];
}

// Both boxes are read whichever was clicked, so the two lists always match what the window shows.
void CKeyCodeWindow::OnMultiFileMode() {
  const int second = m_uChipSeries == flows::kSeriesKezrel ? IDC_KC_MULTI_OPTION : IDC_KC_MULTI_DFLASH;
  Lock();
  m_multi[0].enabled = IsDlgButtonChecked(IDC_KC_MULTI_FIRST) == BST_CHECKED;
  m_multi[1].enabled = IsDlgButtonChecked(second) == BST_CHECKED;
  Unlock();
  RefreshFiles();
  ShowListOffsets();
}

// This only closes edits whose list is in use; it never opens one. Opening depends on the window's
// state and is decided in CompleteUi.
void CKeyCodeWindow::ShowListOffsets() {
  Lock();
  const bool inUse[2] = {m_multi[0].InUse(), m_multi[1].InUse()};
  Unlock();
  const int edits[2] = {IDC_KC_FIRST_OFFSET, IDC_KC_DFLASH_OFFSET};
  for (int i = 0; i < 2; ++i)
    if (CWnd* edit = GetDlgItem(edits[i]); edit && inUse[i]) edit->EnableWindow(FALSE);
}

// The settings change only on OK, so cancelling keeps the former key and its enable flag.
void CKeyCodeWindow::OnKeyCode() {
  CAppConfig_All& c = *m_pConfig;
  CDialogKeyCode dlg(0, this);
  dlg.m_nEnable[0] = c.Pexlor_EnableKeyCode ? 1 : 0;
  // The dialog has room for eight words; this key uses the first four and the others go in as
  // zero.
  dlg.m_uWord = {c.Pexlor_KeyCode0, c.Pexlor_KeyCode1, c.Pexlor_KeyCode2, c.Pexlor_KeyCode3, 0, 0, 0, 0};
  const INT_PTR answer = dlg.DoModal();
  if (answer == IDOK) {
    c.Pexlor_EnableKeyCode = dlg.m_nEnable[0] != 0;
    c.Pexlor_KeyCode0 = dlg.m_uWord[0];
    c.Pexlor_KeyCode1 = dlg.m_uWord[1];
    c.Pexlor_KeyCode2 = dlg.m_uWord[2];
    c.Pexlor_KeyCode3 = dlg.m_uWord[3];
    // Nothing is written here: the key reaches the settings file with the
    // next save of the settings.
  }
  // The key's words leave no copy in the dialog object.
  dlg.m_uWord.fill(0);
}

// Edits a copy of the four option words and the flag word, and writes them back only on OK. The
// lock is released while the dialog is open, since holding it would stall the worker for as long
// as the user takes.
void CKeyCodeWindow::OnChipSetting() {
  CAppConfig_All& c = *m_pConfig;
  auto dlg = std::make_unique<settings::CDialogChipSetting_Izmora>();
  Lock();
  const uint32_t flag = c.Pexlor_flash_option_write_flag;
  // Bit 0 is the update choice, bit 1 is the show choice inverted, bit 2 is the record choice. A
  // flag of 5 therefore ticks all three, and a flag of 0 ticks show alone.
  dlg->m_bKeyUpdate = (flag & 1u) ? 1 : 0;
  dlg->m_bKeyShow = (flag & 2u) ? 0 : 1;
  dlg->m_bKeyRecord = (flag & 4u) ? 1 : 0;
  const uint32_t words[4] = {c.Pexlor_iflash_option0, c.Pexlor_iflash_option1, c.Pexlor_iflash_option2,
                             c.Pexlor_iflash_option3};
  std::copy_n(words, 4, dlg->m_uKeyCode);
  dlg->m_uTabMask = 1;
  Unlock();
  if (dlg->DoModal() == IDOK) {
    // The window's choices and the new words go into the settings and back
    // into the window; the settings file takes them with the next save.
    KeepWindowChoices();
    Lock();
    // Packs the boxes the way they were unpacked above, show inverted again: update and record
    // ticked with show cleared gives 1 + 2 + 4 = 7.
    c.Pexlor_flash_option_write_flag =
        (dlg->m_bKeyUpdate ? 1u : 0u) | (dlg->m_bKeyShow ? 0u : 2u) | (dlg->m_bKeyRecord ? 4u : 0u);
    c.Pexlor_iflash_option0 = dlg->m_uKeyCode[0];
    c.Pexlor_iflash_option1 = dlg->m_uKeyCode[1];
    c.Pexlor_iflash_option2 = dlg->m_uKeyCode[2];
    c.Pexlor_iflash_option3 = dlg->m_uKeyCode[3];
    // Store comes before load so that the window's members are refreshed from the settings just
    // written; the CONFIG box below is then set from the reloaded value.
    StoreSettings();
    LoadSettings();
    Unlock();
    CheckDlgButton(IDC_FAMILY_CHECK_CONFIG, m_programConfig ? BST_CHECKED : BST_UNCHECKED);
  }
  // The key's words leave no copy in the dialog object.
  std::fill_n(dlg->m_uKeyCode, 4, 0u);
}

std::string CKeyCodeWindow::ChipInfoText(bool withIds) const {
  ChipInfoTextJaxtorOptions o;
  // The options keep a pointer to this array, so it must live until the text is formatted. Words
  // the chip did not supply stay zero: two known words give two words and two zeros.
  uint32_t uid[4] = {};
  for (size_t i = 0; i < 4 && i < m_layout.chipInfo.size(); ++i) uid[i] = m_layout.chipInfo[i];
  o.uid = uid;
  // The protection pairs where the chip told them (the M0+ series).
  if (m_layout.chipInfo.size() >= flows::kChipInfoWords) {
    // These point into the layout, and the size test above ensures that both indexes exist.
    o.protLow = &m_layout.chipInfo[flows::kChipInfoProtLow];
    o.protHigh = &m_layout.chipInfo[flows::kChipInfoProtHigh];
  }
  o.form = withIds ? 1 : 0;
  return FormatChipInfoText_Jaxtor(m_layout.record, o);
}

// Returns the first reason not to start, or an empty string to go ahead. A run that does not
// program is not refused here. The serial number range is checked only with an identified chip, as
// it needs that chip's layout. On Kezrel, choosing the chip settings with bit 0 of the flag word
// clear is refused: a flag of 6 stops the start, 7 passes.
std::string CKeyCodeWindow::FamilyStartRefusal(const flows::StartSelection& selection) const {
  const CAppConfig_All& c = *m_pConfig;
  const flows::KeyCodeVariant* v = flows::FindKeyCodeVariant(m_uChipSeries);
  if (!v || !selection.program) return {};
  if ((c.*m_keys.serialNumber) && m_layout.productId)
    if (std::string refusal = flows::KeyCodeSerialRangeRefusal(*v, ProgramLayout(), c.*m_keys.snAddress);
        !refusal.empty())
      return refusal;
  // The chip settings chosen with nothing in them to write.
  if (v->seriesId == flows::kSeriesKezrel && c.Pexlor_program_config && !(c.Pexlor_flash_option_write_flag & 1u))
    return RES(IDS_ERROR_KEYCODE_NO_OPERATION).str();
  return {};
}

// Prefers the page size of the layout's first region, then the series' variant, and falls back to
// 2048 bytes when neither is known.
uint32_t CKeyCodeWindow::OfflinePageSize() const {
  if (const flows::RegionLayout* first = m_layout.Find(flows::kRegionAprom); first && first->pageSize)
    return first->pageSize;
  const flows::KeyCodeVariant* v = flows::FindKeyCodeVariant(m_uChipSeries);
  return v ? v->pageSize : 2048;
}

// Checks the settings in a fixed order and returns the message for the first that rules out an
// image file; empty means none does.
std::string CKeyCodeWindow::ImageFileRefusal() const {
  const CAppConfig_All& c = *m_pConfig;
  if (c.*m_keys.serialNumber) return RES(IDS_ERROR_US_FILE_WRITE_SN).str();
  // A password or a limit counts only while Offline Mode is on, so values left ticked from earlier
  // do not block the file.
  if ((c.*m_keys.offlineMode) && ((c.*m_keys.usePassword) || (c.*m_keys.offlineLimit)))
    return RES(IDS_ERROR_US_FILE_OFFLINE_PASSWORD_LIMIT).str();
  if (c.Pexlor_EnableKeyCode) return RES(IDS_ERROR_US_FILE_INPUT_KEYCODE).str();
  if ((c.*m_keys.write) && flows::KeyCodeSettingOfSettings(m_uChipSeries, c))
    return RES(IDS_ERROR_US_FILE_UPDATE_KEYCODE).str();
  return {};
}

// Under the dialog lock.
uint32_t CKeyCodeWindow::SoundOffset(int kind, uint32_t typed) const {
  // Without an identified chip the offset is judged against the part the window assumes, so an
  // edit can be used before connecting.
  const flows::ChipLayout chip = m_layout.productId ? m_layout : PartLayout();
  const flows::RegionLayout* region = chip.Find(kind);
  // An offset for a region this part lacks is dropped to zero.
  if (!region) return 0;
  const flows::KeyCodeVariant* v = flows::FindKeyCodeVariant(m_uChipSeries);
  // An image starts on a whole program unit of the part.
  const uint32_t unit = chip.record.programUnit ? chip.record.programUnit : v && v->adapterFamily[0] == 'P' ? 16u : 8u;
  // The chip's own program unit wins; without one it is 16 bytes for a variant whose adapter
  // family begins with P, else 8. An offset past the region's end becomes zero instead of being
  // pulled back to the last unit.
  return flows::OffsetInRegion(typed, region->size, flows::OffsetRule{unit, flows::OffsetPastEnd::kZero});
}

// Shows the sound values, not the raw settings, in hexadecimal without leading zeros: 2048 appears
// as 800. The settings are not changed here.
void CKeyCodeWindow::ShowOffsets() {
  const CAppConfig_All& c = *m_pConfig;
  Lock();
  const std::pair<int, uint32_t> rows[] = {
      {IDC_KC_FIRST_OFFSET, SoundOffset(flows::kRegionAprom, c.Pexlor_iflash_offset)},
      {IDC_KC_DFLASH_OFFSET, SoundOffset(flows::kRegionDataFlash, c.Pexlor_dflash_offset)}};
  Unlock();
  for (const auto& [id, value] : rows)
    if (GetDlgItem(id)) SetDlgItemText(id, text::SafeFormat("%X", value).c_str());
}

// Leaving either edit takes both: the text is parsed, fitted to its region, stored and saved to
// the settings file at once. The edits are then rewritten, so the user sees the value that was
// kept.
void CKeyCodeWindow::OnOffsetDone() {
  CAppConfig_All& c = *m_pConfig;
  const std::tuple<int, int, uint32_t CAppConfig_All::*> rows[] = {
      {IDC_KC_FIRST_OFFSET, flows::kRegionAprom, &CAppConfig_All::Pexlor_iflash_offset},
      {IDC_KC_DFLASH_OFFSET, flows::kRegionDataFlash, &CAppConfig_All::Pexlor_dflash_offset}};
  for (const auto& [id, kind, key] : rows) {
    // A window without this edit leaves the stored offset untouched.
    if (!GetDlgItem(id)) continue;
    CString typed;
    GetDlgItemText(id, typed);
    Lock();
    c.*key = SoundOffset(kind, flows::TypedOffsetValue(typed.str(), flows::OffsetRule{}));
    Unlock();
  }
  SaveSettingsFile();
  ShowOffsets();
}

// Offsets are fitted again here because the layout may have changed since they were typed, for
// instance when a smaller part was connected. SoundOffset needs the dialog lock and this method
// does not take it, so the caller must hold it.
void CKeyCodeWindow::FillJob(flows::FamilyJob& job) const {
  const CAppConfig_All& c = *m_pConfig;
  // A region that programs its list starts at its base.
  job.offsets[flows::kRegionAprom] = m_multi[0].enabled ? 0 : SoundOffset(flows::kRegionAprom, c.Pexlor_iflash_offset);
  // A window without a data flash offset edit sets no offset for that region.
  if (GetDlgItem(IDC_KC_DFLASH_OFFSET))
    job.offsets[flows::kRegionDataFlash] =
        m_multi[1].enabled ? 0 : SoundOffset(flows::kRegionDataFlash, c.Pexlor_dflash_offset);
}

// The base must fill the profile first, since the loop below reads the enabled state of the region
// buttons from it.
void CKeyCodeWindow::CompleteUi(StateId state, UiProfile& p) {
  CFlowFamilyDialog::CompleteUi(state, p);
  const bool ready = (state == kStateConnected || state == kStateCheckTarget) && !m_batch;
  // Offline Mode opens the offsets without a chip and even in a batch, except in the four states
  // where the worker is busy with the chip or the adapter.
  const bool offline = m_pConfig->*m_keys.offlineMode && state != kStateProgram && state != kStateConnect &&
                       state != kStateCreateOffline && state != kStateReadAdapterData;
  p.Enable({IDC_KC_FIRST_OFFSET}, (ready || offline) && !m_multi[0].InUse());
  p.Enable({IDC_KC_DFLASH_OFFSET}, (ready || offline) && !m_multi[1].InUse());
  // A "Multi-File Mode" check goes with its region's button.
  const int multi[2] = {IDC_KC_MULTI_FIRST,
                        m_uChipSeries == flows::kSeriesKezrel ? IDC_KC_MULTI_OPTION : IDC_KC_MULTI_DFLASH};
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const int list = ListIndex(f);
    if (list < 0) continue;
    // A button the profile does not mention leaves its check disabled; if it is listed more than
    // once, the last entry counts.
    bool on = false;
    for (const auto& [id, enabled] : p.controls)
      if (id == m_rows[f].button) on = enabled;
    p.Enable({multi[list]}, on);
  }
}

CDialog_Jaxtor::CDialog_Jaxtor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CKeyCodeWindow(settings, projectPath, seriesId, displaySeriesId, kJaxtorTemplate, "CDialog_Jaxtor",
                     kJaxtorControls, parent) {
  // Started in the most derived constructor, when the base and the members are complete, so
  // virtual calls from the worker reach this class's overrides.
  StartWorkerThread();
}
// The thread must end here, before the members are destroyed and virtual calls fall back to the
// base class.
CDialog_Jaxtor::~CDialog_Jaxtor() { StopWorkerThread(); }

BOOL CDialog_Jaxtor::OnInitDialog() {
  const BOOL result = CKeyCodeWindow::OnInitDialog();
  m_tipCtrl.Create(this);
  m_tipCtrl.Activate(TRUE);
  m_tipCtrl.SetDelayTime(200, 5000);
  // Each tip is attached to both the button and the check box of its option block.
  const std::pair<int, const char*> tips[] = {
      {IDC_KC_OPTION_FILE, "APROM Option/OTP"}, {IDC_KC_CHECK_OPTION, "APROM Option/OTP"},
      {IDC_KC_DOPTION_FILE, "D-Flash Option"},  {IDC_KC_CHECK_DOPTION, "D-Flash Option"},
      {IDC_KC_SOPTION_FILE, "SWAP Option"},     {IDC_KC_CHECK_SOPTION, "SWAP Option"}};
  for (const auto& [id, text] : tips)
    if (CWnd* w = GetDlgItem(id)) m_tipCtrl.AddTool(w, text);
  return result;
}

// The tip control sees each message before the base handles it, as the base may consume the
// message.
BOOL CDialog_Jaxtor::PreTranslateMessage(MSG* msg) {
  m_tipCtrl.RelayEvent(msg);
  return CKeyCodeWindow::PreTranslateMessage(msg);
}

CDialog_Kezrel::CDialog_Kezrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CKeyCodeWindow(settings, projectPath, seriesId, displaySeriesId, kKezrelTemplate, "CDialog_Kezrel",
                     kKezrelControls, parent) {
  StartWorkerThread();
}
CDialog_Kezrel::~CDialog_Kezrel() { StopWorkerThread(); }

CDialog_Pexlor::CDialog_Pexlor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CKeyCodeWindow(settings, projectPath, seriesId, displaySeriesId, kPexlorTemplate, "CDialog_Pexlor",
                     kPexlorControls, parent) {
  StartWorkerThread();
}
CDialog_Pexlor::~CDialog_Pexlor() { StopWorkerThread(); }

}  // namespace quillon::families
