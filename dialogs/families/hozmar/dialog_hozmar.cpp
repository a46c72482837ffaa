/*
 * Adds a root key, its lock and the key-enable word to the eleven-word CONFIG window it is built
 * on. The ticked boxes go into the shared settings through StoreRotpkChoice, while the key bytes
 * live in m_rotpk, filled from a key file or from a project's record. Start checks, jobs and
 * project export work from those two places and derive the key-enable word anew from the settings.
 * A worker thread runs from the end of the constructor to the destructor, so the key and the
 * choices are changed under Lock().
 */
#include "dialogs/families/hozmar/dialog_hozmar.hpp"

#include <fstream>
#include <iterator>

#include "catalogue/lookup.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/xom_settings.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/hozmar.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {
namespace {

// The bank window's controls; the SPROM row holds the OTP file.
constexpr auto kHozmarControls = BankWindowControls(flows::kRegionDataFlashInAprom, flows::kRegionOtp);

// The project records of the root key and the key store's metadata words.
constexpr const char* kRotpkTag = "<ROTPK>";
constexpr const char* kKeyMetadataTag = "<KS_METADATA>";

// The "Last Byte: 0x" label beside the SPROM's last byte.
constexpr int kLastByteLabel = 1294;

// Two rows, the same only when all eleven words are.
constexpr size_t kHozmarHistoryRows = 2;
// Eleven set bits, one for each compared word: 0x7FF is bits 0 to 10.
constexpr uint32_t kHozmarHistoryCompared = 0x7FFu;

// A set of words in the box takes three lines. A history row shows CONFIG2
// with its upper half set and only the lock bits of the lower one.
constexpr int kHozmarMaskedHistoryWord = 2;
// An erased CONFIG2 of 0xFFFFFFFF keeps 0x5A5A of its lower half and shows as 0xFFFF5A5A.
constexpr uint32_t kHozmarHistoryKeep = 0x5A5Au, kHozmarHistorySet = 0xFFFF0000u;

}  // namespace

// Both boxes share one handler, which reads the two states afresh instead of toggling the one that
// was clicked.
BEGIN_MESSAGE_MAP(CDialog_Hozmar, CElevenConfigWindow)
ON_BN_CLICKED(IDC_HZ_ROTPK_FILE, &CDialog_Hozmar::OnRotpkFile)
ON_BN_CLICKED(IDC_HZ_CHECK_ROTPK, &CDialog_Hozmar::OnRotpkSelection)
ON_BN_CLICKED(IDC_HZ_ROTPK_LOCK, &CDialog_Hozmar::OnRotpkSelection)
END_MESSAGE_MAP()

CDialog_Hozmar::CDialog_Hozmar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CElevenConfigWindow(settings, projectPath, seriesId, displaySeriesId, kHozmarTemplate,
                          flows::FamilyOfDialog("CDialog_Hozmar"), kHozmarControls, flows::kHozmarConfigFacts, parent) {
  // CDialog_Ixtral keeps its rows under this same key, so a list met here may hold rows added
  // there.
  m_historyKey = &CAppConfig_All::hozmar_config_history;
  m_historyRows = kHozmarHistoryRows;
  m_historyCompared = kHozmarHistoryCompared;
  m_boxLayout = {kElevenWordLines, kHozmarMaskedHistoryWord, kHozmarHistoryKeep, kHozmarHistorySet};
  m_defaultPart = {flows::kHozmarDefaultPartCode, flows::kHozmarDefaultProductId};
  // Comes last: by now the fields above are set, and virtual calls from the thread reach this
  // class's overrides, not those of a base still under construction.
  StartWorkerThread();
}

// The thread has to end here and not in a base destructor. After this body m_rotpk and m_tips are
// destroyed, and virtual calls no longer reach this class.
CDialog_Hozmar::~CDialog_Hozmar() { StopWorkerThread(); }

BOOL CDialog_Hozmar::OnInitDialog() {
  const BOOL result = CElevenConfigWindow::OnInitDialog();
  // The OTP row has no last byte of its own.
  for (int id : {static_cast<int>(IDC_SY_SPROM_LAST_BYTE), kLastByteLabel})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  // A set record name marks the path as a project container, which is tried first. If it yields no
  // key, the same path goes to the key-file reader. An empty path loads nothing and leaves m_rotpk
  // unset.
  const CAppConfig_All& c = *m_pConfig;
  // A project holds the key as its "<ROTPK>" record; otherwise the key file.
  if (!c.rozvek_file_rotpk.empty() && !(c.rozvek_name_rotpk.size() && LoadProjectKey(c.rozvek_file_rotpk.c_str())))
    LoadRotpkFile(c.rozvek_file_rotpk);
  // CheckDlgButton raises no BN_CLICKED, so filling the boxes from the settings does not run
  // OnRotpkSelection and write them back.
  CheckDlgButton(IDC_HZ_CHECK_ROTPK, c.Wozrik_program_securekey ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_HZ_ROTPK_LOCK, c.Uzvarn_kprom_update ? BST_CHECKED : BST_UNCHECKED);
  m_tips.Create(this);
  m_tips.Activate(TRUE);
  m_tips.SetTipTextColor(RGB(0, 0, 0));
  m_tips.SetDelayTime(200, 5000);
  const CString rotpkTip = LoadResString(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK");
  for (int id : {IDC_HZ_ROTPK_FILE, IDC_HZ_ROTPK_NAME})
    if (CWnd* w = GetDlgItem(id)) m_tips.AddTool(w, rotpkTip.c_str());
  ShowRotpkTips();
  if (CMenu* menu = GetMenu())
    for (UINT id : {ID_TOOL_OTP_FILE, ID_TOOL_SIGNED_IMAGE}) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
  return result;
}

void CDialog_Hozmar::ShowRotpkTips() {
  const bool rotpk = IsDlgButtonChecked(IDC_HZ_CHECK_ROTPK) == BST_CHECKED;
  const bool lock = IsDlgButtonChecked(IDC_HZ_ROTPK_LOCK) == BST_CHECKED;
  if (CWnd* w = GetDlgItem(IDC_HZ_CHECK_ROTPK))
    m_tips.UpdateTipText(rotpk ? LoadResString(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK").c_str() : "", w);
  if (CWnd* w = GetDlgItem(IDC_HZ_ROTPK_LOCK))
    m_tips.UpdateTipText(lock ? LoadResString(IDS_TIP_LOCK_ROTPK, "IDS_TIP_LOCK_ROTPK").c_str() : "", w);
}

BOOL CDialog_Hozmar::PreTranslateMessage(MSG* msg) {
  // The tooltip control has to see mouse messages before they are dispatched; relaying does not
  // consume them, so the base still decides the result.
  m_tips.RelayEvent(msg);
  return CElevenConfigWindow::PreTranslateMessage(msg);
}

void CDialog_Hozmar::CreateSignedImage() {
  CDialogImgtool dlg(1, 0, 0, nullptr);
  dlg.DoModal();
}

std::optional<CFlowFamilyDialog::OtpMemoryArea> CDialog_Hozmar::OtpMemory() const {
  const MemRegion otp = PartLayout().record.otp;
  // The record's size counts entries, not bytes: 256 entries give a view of 3072 bytes. Zero means
  // the part has no OTP.
  if (!otp.size) return std::nullopt;
  // The view reads twelve bytes an entry.
  return OtpMemoryArea{otp.base, 12 * otp.size, otp.size, true};
}

bool CDialog_Hozmar::LoadRotpkFile(const std::filesystem::path& path) {
  std::optional<std::vector<uint8_t>> key = flows::ReadRootKeyFile(path);
  if (!key) return false;
  // The file is read before the lock is taken, so disk access holds up no other thread. Key, path
  // and record name then change together. Clearing the name matters at the next opening, when
  // OnInitDialog would otherwise take the path for a container.
  Lock();
  m_rotpk = std::move(key);
  m_pConfig->rozvek_file_rotpk = path.string();
  // A key file of its own, no project's record.
  m_pConfig->rozvek_name_rotpk.clear();
  Unlock();
  SetDlgItemText(IDC_HZ_ROTPK_NAME, path.filename().string().c_str());
  return true;
}

// Key and metadata are taken independently. A container with metadata but no key stores the words,
// leaves m_rotpk as it was and still returns false.
bool CDialog_Hozmar::LoadProjectKey(const CString& container) {
  const std::optional<std::vector<uint8_t>> key = dialogs::ReadProjectEntry(container, kRotpkTag, 64);
  const std::optional<std::vector<uint8_t>> meta = dialogs::ReadProjectEntry(container, kKeyMetadataTag, 8);
  Lock();
  if (meta)
    for (size_t i = 0; i < 2; ++i) {
      // The words are stored lowest byte first: 78 56 34 12 becomes 0x12345678. Building them by
      // shifts keeps the result independent of the host's byte order and alignment.
      const uint8_t* w = meta->data() + 4 * i;
      if (!m_keyMetadata) m_keyMetadata.emplace();
      (*m_keyMetadata)[i] = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    }
  if (key) m_rotpk = key;
  Unlock();
  if (key) SetDlgItemText(IDC_HZ_ROTPK_NAME, kRotpkTag);
  return key.has_value();
}

void CDialog_Hozmar::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CElevenConfigWindow::ExportRegions(project, containerPath);
  CAppConfig_All& p = *project;
  p.rozvek_file_rotpk = containerPath.str();
  p.rozvek_name_rotpk = kRotpkTag;
  // Zero until a key is in hand, so that either early return below leaves a project that enables
  // no key half.
  p.Uzvarn_kprom_keyen = 0;
  if (!p.Wozrik_program_securekey) return;
  // The key as loaded; not loaded yet, the key file chosen.
  std::optional<std::vector<uint8_t>> key = RotpkKey();
  // The fallback path comes from m_pConfig because the project's own path field was just pointed
  // at the container.
  if (!key && !m_pConfig->rozvek_file_rotpk.empty()) key = flows::ReadRootKeyFile(m_pConfig->rozvek_file_rotpk);
  // LoadProjectKey asks for the record with the same 64, so a key of another length is not
  // written.
  if (!key || key->size() != 64) return;
  p.Uzvarn_kprom_keyen = flows::HozmarKeyEnable(p);
  ExportRegionData(containerPath, kRotpkTag, *key);
}

// Hands out a copy made under the lock; the caller's key stays whole if another one is loaded
// meanwhile.
std::optional<std::vector<uint8_t>> CDialog_Hozmar::RotpkKey() {
  Lock();
  std::optional<std::vector<uint8_t>> key = m_rotpk;
  Unlock();
  return key;
}

void CDialog_Hozmar::OnRotpkFile() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  Resource(IDS_ROTPK_FILES, "IDS_ROTPK_FILES").str().c_str(), this);
  if (dlg.DoModal() != IDOK) return;
  LoadRotpkFile(dlg.GetPathName().str());
}

// Takes no lock itself; OnRotpkSelection holds it around the call. The two choices are stored
// before the key-enable word because HozmarKeyEnable works from the settings, not from the boxes.
void CDialog_Hozmar::StoreRotpkChoice() {
  CAppConfig_All& c = *m_pConfig;
  c.Wozrik_program_securekey = IsDlgButtonChecked(IDC_HZ_CHECK_ROTPK) == BST_CHECKED;
  c.Uzvarn_kprom_update = IsDlgButtonChecked(IDC_HZ_ROTPK_LOCK) == BST_CHECKED;
  c.Uzvarn_kprom_showkey = false;
  // Both halves; locked, the store takes no other key after them. Without
  // ROTPK no half is written. The word is the boxes' at every store: another
  // family's value in the shared setting is no choice of this window's.
  c.Uzvarn_kprom_keyen = flows::HozmarKeyEnable(c);
}

void CDialog_Hozmar::OnRotpkSelection() {
  Lock();
  StoreRotpkChoice();
  Unlock();
  ShowRotpkTips();
}

void CDialog_Hozmar::ReadWindowValues() {
  CElevenConfigWindow::ReadWindowValues();
  StoreRotpkChoice();
}

void CDialog_Hozmar::LoadSettings() {
  CElevenConfigWindow::LoadSettings();
  // A part without a root key takes neither the key nor its lock.
  const flows::ChipLayout part = PartLayout();
  // A record without a family name describes no part, so its zero rotpk is not taken as "no root
  // key" and the choices stay.
  if (!part.record.familyName || part.record.rotpk != 0) return;
  CAppConfig_All& c = *m_pConfig;
  // Settings and boxes are cleared together: with a tick left standing, the next StoreRotpkChoice
  // would bring the choice back.
  c.Wozrik_program_securekey = c.Uzvarn_kprom_update = false;
  c.Uzvarn_kprom_keyen = 0;
  for (int id : {IDC_HZ_CHECK_ROTPK, IDC_HZ_ROTPK_LOCK}) CheckDlgButton(id, BST_UNCHECKED);
}

UiProfile CDialog_Hozmar::UiForState(StateId state) {
  UiProfile p = CBankWindow::UiForState(state);
  Lock();
  const bool hasRotpk = PartLayout().record.rotpk != 0, batch = m_batch;
  Unlock();
  const bool connected = state == kStateConnected;
  // The key file and the lock can be chosen ahead, without a chip, but not while programming. The
  // ROTPK box needs a connected chip as well. Batch mode or a part without a root key turns these
  // controls off.
  p.Enable({IDC_HZ_ROTPK_FILE, IDC_HZ_ROTPK_LOCK}, hasRotpk && !batch && state != kStateProgram);
  p.Enable({IDC_HZ_CHECK_ROTPK}, hasRotpk && connected && !batch);
  return p;
}

// FamilyStartRefusal and FamilyStartNotes both build their input here, so a fact added for one
// reaches the other too.
flows::HozmarStartFacts CDialog_Hozmar::StartFacts(const flows::StartSelection& sel) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::HozmarStartFacts f;
  f.erase = sel.erase;
  f.program = sel.program;
  f.offline = sel.offline;
  f.specificProgram = flows::PartialErase(c, m_keys);
  f.otp = c.Wozrik_program_otp;
  f.rotpk = c.Wozrik_program_securekey;
  f.chipSetting = m_programConfig;
  f.serialNumber = c.Wozrik_program_option_serial_number;
  f.snAddress = c.Wozrik_program_option_sn_address;
  f.xomWriteFlag = c.Wozrik_xom_write_flag;
  f.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  // Derived again rather than read from Uzvarn_kprom_keyen, which is shared with other families.
  f.keyEnable = flows::HozmarKeyEnable(c);
  f.rotpkStatus = m_layout.keyStoreStatus;
  const ConfigSet words = ConfigTextSet();
  // std::copy checks no bounds, so f.config must have room for a whole ConfigSet.
  std::copy(words.begin(), words.end(), f.config.begin());
  f.part = PartLayout().record;
  return f;
}

std::string CDialog_Hozmar::FamilyStartRefusal(const flows::StartSelection& sel) const {
  return flows::HozmarStartRefusal(StartFacts(sel));
}

CString CDialog_Hozmar::ProgramFilesRefusal(bool program) const {
  if (CString refusal = CElevenConfigWindow::ProgramFilesRefusal(program); !refusal.IsEmpty()) return refusal;
  // An empty string lets the run go on: nothing is programmed, ROTPK is not ticked, or a key is
  // loaded.
  if (!program || !m_pConfig->Wozrik_program_securekey || m_rotpk) return {};
  return Resource(IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING");
}

void CDialog_Hozmar::FamilyStartNotes(flows::StartSelection& sel) const {
  flows::HozmarStartNotes(StartFacts(sel), sel);
}

void CDialog_Hozmar::FillJob(flows::FamilyJob& job) const {
  CElevenConfigWindow::FillJob(job);
  const CAppConfig_All& c = *m_pConfig;
  flows::HozmarSpecialAreas areas;
  if (job.program) {
    if (c.Wozrik_program_securekey) {
      // With no key loaded the area is an empty vector, the case ProgramFilesRefusal answers with
      // its message.
      areas.rotpk = m_rotpk ? *m_rotpk : std::vector<uint8_t>{};
      areas.keyEnable = flows::HozmarKeyEnable(c);
      areas.keyMetadata = m_keyMetadata;
    }
    areas.chipSetting = m_programConfig;
    areas.xomWriteFlag = c.Wozrik_xom_write_flag;
    areas.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  }
  // Set even when nothing is programmed; the areas then keep their defaults.
  job.family = std::move(areas);
}

bool CDialog_Hozmar::RunChipSettingDialog(const PartGroup& part, bool identified, flows::ConfigWords11& words) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  uint32_t xomCount = m_layout.record.xomCount;
  Unlock();
  if (!identified) {
    // Without an identified chip the region count comes from the catalogue; a failed lookup counts
    // as no regions.
    ChipFlashInfo record{};
    xomCount =
        LookupPartInfo(part.productId, part.partCode, 255, 0xFFFFFFFFu, 0, &record, 0) == 0 ? record.xomCount : 0;
  }
  // The settings hold four execute-only entries, 0 to 3, so a larger count is cut to that.
  xomCount = std::min<uint32_t>(xomCount, 4);
  settings::CDialogChipSetting_Hozmar dlg(part.productId, part.partCode, static_cast<int>(m_uChipSeries), this);
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  dlg.m_uTabMask = 3;
  // The lock covers the copying alone and is released before DoModal, which lasts as long as the
  // user takes; holding it would stall the worker thread.
  Lock();
  if (xomCount) {
    // Bit 2 adds the execute-only page: 3 | 4 gives 7.
    dlg.m_uTabMask |= 4;
    LoadWozrikXom(c, dlg);
  }
  Unlock();
  // Cancel leaves before anything is copied back, so words and settings stay as they were.
  if (dlg.DoModal() != IDOK) return false;
  std::copy(std::begin(dlg.m_uConfig), std::end(dlg.m_uConfig), words.begin());
  // The execute-only settings are the dialog's alone; a part without regions has none.
  Lock();
  StoreWozrikXom(c, dlg, xomCount);
  Unlock();
  return true;
}

void CDialog_Hozmar::FillOfflineJob(flows::FamilyJob& job) const {
  CElevenConfigWindow::FillOfflineJob(job);
  job.offline.family = m_rotpk;
}

}  // namespace quillon::families
