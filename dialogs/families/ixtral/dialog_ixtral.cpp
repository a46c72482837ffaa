/*
 * Runs a window with four region files, two of them APROM banks that share one file row, offset
 * box and multi-file box. m_bank says which bank is shown; OnBank swaps the offset text and
 * ShowBank redraws the rest. OpenChipSettings puts the dialog's CONFIG words into the window's
 * text and its execute-only (XOM) regions into the settings, from where FamilyStartRefusal checks
 * them and FillJob builds the programming job. A worker thread runs beside the window, so handlers
 * hold Lock() while they touch shared members and release it before a modal dialog opens.
 */
#include "dialogs/families/ixtral/dialog_ixtral.hpp"

#include <algorithm>
#include <tuple>

#include "catalogue/lookup.hpp"
#include "dialogs/families/common/tabbed_options.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/ixtral_offline.hpp"
#include "flows/families/sylvex.hpp"
#include "link/cice.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The controls of each region file's row, in the order of IxtralFile. Bank 1
// shares the APROM row.
// The entries a project records its images' starts in.
constexpr RecordedStarts::Entry kIxtralStarts[] = {
    {flows::kRegionAprom, 0}, {flows::kRegionDataFlashInAprom, 1}, {flows::kRegionAprom1, 2}, {flows::kRegionLdrom, 4}};

// The two APROM entries name the same button, path and size controls and differ just in their
// check box. FileShown therefore has to tell which of them the row belongs to at the moment.
const RegionControls kRegionControls[kIxFileCount] = {
    {flows::kRegionAprom, IDC_IX_APROM_FILE, IDC_IX_APROM_PATH, IDC_IX_APROM_SIZE, IDC_IX_CHECK_APROM},
    {flows::kRegionAprom1, IDC_IX_APROM_FILE, IDC_IX_APROM_PATH, IDC_IX_APROM_SIZE, IDC_IX_CHECK_BANK1},
    {flows::kRegionDataFlashInAprom, IDC_IX_DFLASH_FILE, IDC_IX_DFLASH_PATH, IDC_IX_DFLASH_SIZE, IDC_IX_CHECK_DFLASH},
    {flows::kRegionLdrom, IDC_IX_LDROM_FILE, IDC_IX_LDROM_PATH, IDC_IX_LDROM_SIZE, IDC_IX_CHECK_LDROM},
};

// The window's own id of its shortcut.
constexpr int kKeyMarginRead = 1;

// CONFIG2 is the exception to all ones: its lowest byte is 0x5A. The window opens with these
// words, and ConfigToProgram returns them when option writing is off.
constexpr std::array<uint32_t, 4> kErased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};

// A history row shows CONFIG2 with its upper bytes set and only the lock bits
// of the lowest one, as the window starts with it.
constexpr uint32_t kHistoryConfig2Keep = 0x5Au, kHistoryConfig2Set = 0xFFFFFF00u;

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Ixtral, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Ixtral::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Ixtral::OnStart)
ON_BN_CLICKED(IDC_IX_APROM_FILE, &CDialog_Ixtral::OnAprom)
ON_BN_CLICKED(IDC_IX_DFLASH_FILE, &CDialog_Ixtral::OnDataFlash)
ON_BN_CLICKED(IDC_IX_LDROM_FILE, &CDialog_Ixtral::OnLdrom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Ixtral::OnSetting)
ON_BN_CLICKED(IDC_IX_BANK0, &CDialog_Ixtral::OnBank)
ON_BN_CLICKED(IDC_IX_BANK1, &CDialog_Ixtral::OnBank)
ON_BN_CLICKED(IDC_IX_MULTI_FILE, &CDialog_Ixtral::OnMultiFileMode)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Ixtral::OnOptions)
ON_EN_KILLFOCUS(IDC_IX_OFFSET, &CDialog_Ixtral::OnOffsetDone)
ON_MESSAGE(WM_HOTKEY, &CDialog_Ixtral::OnHotKey)
END_MESSAGE_MAP()

CDialog_Ixtral::CDialog_Ixtral(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kIxtralTemplate,
                        flows::FamilyOfDialog("CDialog_Ixtral"), kRegionControls, parent) {
  m_historyKey = &CAppConfig_All::hozmar_config_history;
  m_recordedStarts = RecordedStarts(kIxtralStarts);
  m_historyRows = 2;
  // The list is the Hozmar window's too: a longer one it keeps loses only its
  // oldest row per addition, not all rows beyond two.
  m_historyTrim = HistoryTrim::OldestOnce;
  // The default part depends on the series the window was opened for, so it is looked up by
  // seriesId instead of being a constant.
  const flows::IxtralSeriesRow& row = flows::IxtralSeries(seriesId);
  m_defaultPart = {row.defaultPartCode, row.defaultProductId};
  // Started last, once the history settings and the default part are in place and virtual calls
  // reach this class's overrides.
  StartWorkerThread();
}

// Stopped here because the members the thread may use are destroyed as soon as this body ends.
CDialog_Ixtral::~CDialog_Ixtral() { StopWorkerThread(); }

ConfigBoxLayout CDialog_Ixtral::ConfigLayout() const {
  // An all-ones CONFIG2 shows as 0xFFFFFF5A in a history row, the same value kErased holds for it.
  return {kElevenWordLines, 2, kHistoryConfig2Keep, kHistoryConfig2Set};
}

void CDialog_Ixtral::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  // Three links serve four files: the APROM link stands for whichever bank is shown.
  DDX_Control(dx, IDC_IX_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_IX_NAME_DFLASH, m_linkNames[1]);
  DDX_Control(dx, IDC_IX_NAME_LDROM, m_linkNames[2]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialog_Ixtral::OnInitDialog() {
  // Must come first: the data exchange of dialog initialisation attaches m_linkNames and
  // m_linkOptions to their controls, and StyleFileLinks works on them next.
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  // A ConfigSet is longer than kErased. Filling it first leaves the words from the fifth on at all
  // ones, and the copy then sets the first four.
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  std::copy(kErased.begin(), kErased.end(), erased.begin());
  InitConfigTextSet(erased);
  FillConfigHistory();
  SetDlgItemText(IDC_IX_OFFSET, "0");
  ShowBank();
  // The margin-read test belongs to the Ixtral series; a combination another
  // window holds already is left to it.
  if (m_uChipSeries == flows::kSeriesIxtral) ::RegisterHotKey(m_hWnd, kKeyMarginRead, MOD_CONTROL | MOD_ALT, 'M');
  // "Disconnected" reads red until a chip answers.
  SetStatusColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

void CDialog_Ixtral::StateConnect() {
  // The state may have moved on before this step runs; then there is nothing left to connect.
  if (!IsState(kStateConnect)) return;
  try {
    // The algorithms are loaded before the base class connects, so a failure here ends the attempt
    // without reaching the chip through that step.
    m_session.LoadAlgorithms();
  } catch (const CICEException& e) {
    // The message appears only if the change from connecting to disconnected took place, so an
    // attempt already ended elsewhere brings up no late error. The end of the operation is posted
    // either way.
    if (ChangeState(kStateConnect, kStateDisconnected)) WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
    PostProgress(kCodeOperationEnd);
    return;
  }
  CFlowFamilyDialog::StateConnect();
}

void CDialog_Ixtral::OnSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  // An identified chip needs no choice of part, and without a popup there is none to offer; both
  // open the dialog at once. Otherwise the popup's pick arrives through OnPartGroup.
  if (identified || !m_partGroupPopup.HasPopup()) return OpenChipSettings(0, nullptr);
  m_partGroupPopup.Show(this);
}

void CDialog_Ixtral::OnPartGroup(UINT command, const PartGroup& group) { OpenChipSettings(command, &group); }

void CDialog_Ixtral::OpenChipSettings(UINT command, const PartGroup* group) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const bool identified = m_layout.productId != 0;
  // An identified chip overrides the picked group, for instance when it was identified while the
  // popup was open. Clearing the pointer also skips the part switch after the dialog.
  if (identified) group = nullptr;
  PartGroup part = group ? *group : m_defaultPart;
  uint32_t xomCount = 0;
  if (identified) {
    part = {m_layout.partCode, m_layout.productId};
    xomCount = m_layout.record.xomCount;
  } else {
    // With neither a chip nor a pick, the window's current part is used. The lookup below passes
    // all ones for CONFIG0 and CONFIG1, and if it fails xomCount stays 0 and the XOM page is not
    // added.
    if (!group) part = {PartLayout().partCode, PartLayout().productId};
    ChipFlashInfo record{};
    if (LookupPartInfo(part.productId, part.partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, 0) == 0)
      xomCount = record.xomCount;
  }
  // The arrays below hold two regions; a larger count from the record would run past them.
  xomCount = std::min<uint32_t>(xomCount, 2);
  Unlock();
  settings::CDialogChipSetting_Ixtral dlg(part.productId, part.partCode, static_cast<int>(m_uChipSeries), this);
  Lock();
  const ConfigSet shown = ConfigTextSet();
  std::copy_n(shown.begin(), flows::kIxtralConfigWords, dlg.m_uConfig);
  dlg.m_uTabMask = 3;
  if (xomCount) {
    const uint32_t address[2] = {c.Tavrel_xom0_address, c.Tavrel_xom1_address};
    const uint32_t count[2] = {c.Tavrel_xom0_count, c.Tavrel_xom1_count};
    const uint32_t control[2] = {c.Tavrel_xom0_ctrl, c.Tavrel_xom1_ctrl};
    dlg.m_uXomFlags = c.Tavrel_xom_write_flag;
    for (uint32_t i = 0; i < xomCount; ++i) {
      dlg.m_uXomAddress[i] = address[i];
      dlg.m_uXomCount[i] = count[i];
      dlg.m_uXomMode[i] = control[i];
    }
    dlg.m_uTabMask |= 4;
  }
  // Released before DoModal, so that the worker thread is not blocked while the user edits.
  Unlock();
  // Nothing has been changed up to here: a cancelled dialog leaves the part, the CONFIG words and
  // the XOM settings alone.
  if (dlg.DoModal() != IDOK) return;
  if (group) {
    m_partGroupPopup.Confirmed(command);
    if (SwitchPart(*group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  }
  ConfigSet confirmed;
  std::copy_n(dlg.m_uConfig, confirmed.size(), confirmed.begin());
  TakeConfigSet(confirmed);
  // The execute-only settings are the dialog's alone: regions it leaves out are unset.
  Lock();
  c.Tavrel_xom_write_flag = 0;
  // std::tie yields references, so the assignments in the loop body reach the settings themselves.
  // All four stored regions are reset although the dialog fills at most two, which keeps old
  // values of regions 2 and 3 from surviving.
  for (auto [address, count, control] : {std::tie(c.Tavrel_xom0_address, c.Tavrel_xom0_count, c.Tavrel_xom0_ctrl),
                                         std::tie(c.Tavrel_xom1_address, c.Tavrel_xom1_count, c.Tavrel_xom1_ctrl),
                                         std::tie(c.Tavrel_xom2_address, c.Tavrel_xom2_count, c.Tavrel_xom2_ctrl),
                                         std::tie(c.Tavrel_xom3_address, c.Tavrel_xom3_count, c.Tavrel_xom3_ctrl)})
    address = 0xFFFFFFFFu, count = 0, control = 0x5A;
  if (xomCount) {
    // Drops flags of regions the part does not have: with one region the mask is 1, with two it is
    // 3, so flags of 7 become 3.
    c.Tavrel_xom_write_flag = dlg.m_uXomFlags & ((1u << xomCount) - 1u);
    c.Tavrel_xom0_address = dlg.m_uXomAddress[0], c.Tavrel_xom0_count = dlg.m_uXomCount[0];
    c.Tavrel_xom0_ctrl = dlg.m_uXomMode[0];
    if (xomCount > 1) {
      c.Tavrel_xom1_address = dlg.m_uXomAddress[1], c.Tavrel_xom1_count = dlg.m_uXomCount[1];
      c.Tavrel_xom1_ctrl = dlg.m_uXomMode[1];
    }
  }
  Unlock();
}

void CDialog_Ixtral::ShowPartSwitched(PartSource) {
  const flows::ChipLayout part = PartLayout();
  const bool dual = part.record.dualBank;
  Lock();
  // A part with a single bank falls back to bank 0 before ShowBank reads m_bank. The bank 1 file
  // also loses its program mark, since its disabled box could no longer be unticked by the user.
  if (!dual) {
    m_bank = 0;
    m_files[kIxFileAprom1].program = FALSE;
  }
  Unlock();
  for (int id : {IDC_IX_BANK0, IDC_IX_BANK1, IDC_IX_CHECK_BANK1})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(dual);
  if (!dual) CheckDlgButton(IDC_IX_CHECK_BANK1, BST_UNCHECKED);
  ShowBank();
}

void CDialog_Ixtral::OnBank() {
  CString shown;
  GetDlgItemText(IDC_IX_OFFSET, shown);
  Lock();
  // The typed text is saved under the old bank before m_bank changes. With "1000" typed for bank
  // 0, a click on bank 1 stores it in m_bankOffset[0] and then shows m_bankOffset[1]; the other
  // order would file it under the wrong bank.
  m_bankOffset[m_bank] = shown;
  m_bank = IsDlgButtonChecked(IDC_IX_BANK1) == BST_CHECKED ? 1 : 0;
  const CString offset = m_bankOffset[m_bank];
  Unlock();
  SetDlgItemText(IDC_IX_OFFSET, offset);
  ShowBank();
}

void CDialog_Ixtral::ShowBank() {
  // Bank and mode are copied under the lock, and the controls are updated after its release.
  Lock();
  const int bank = m_bank;
  const bool multi = m_multi[bank].enabled;
  Unlock();
  CheckDlgButton(IDC_IX_BANK0, bank ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_IX_BANK1, bank ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_IX_MULTI_FILE, multi ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(bank ? kIxFileAprom1 : kIxFileAprom);
  ShowChipData();
  EnableOffsetEdit();
}

bool CDialog_Ixtral::FileShown(size_t f) const {
  if (f != kIxFileAprom && f != kIxFileAprom1) return true;
  // With bank 1 shown, kIxFileAprom1 gives true and kIxFileAprom false, so the hidden bank's file
  // does not claim the shared row.
  return static_cast<int>(f) == (m_bank ? kIxFileAprom1 : kIxFileAprom);
}

// Covers the first four words. FillJob passes the later ones in choice.high under the same option,
// so a change to that condition belongs in both places.
std::array<uint32_t, 4> CDialog_Ixtral::ConfigToProgram() const {
  // Chip Setting writes the shown words; with writing off it only erases them.
  std::array<uint32_t, 4> words = kErased;
  if (m_pConfig->axmoor_program_option_write)
    for (size_t i = 0; i < words.size(); ++i) words[i] = ParseConfigText(m_configText[i].str());
  return words;
}

void CDialog_Ixtral::FillJob(flows::FamilyJob& job) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::IxtralJobChoice choice;
  choice.xom.writeFlag = c.Tavrel_xom_write_flag;
  // Two regions are passed on, as many as OpenChipSettings lets the dialog set.
  choice.xom.address = {c.Tavrel_xom0_address, c.Tavrel_xom1_address};
  choice.xom.count = {c.Tavrel_xom0_count, c.Tavrel_xom1_count};
  choice.xom.control = {c.Tavrel_xom0_ctrl, c.Tavrel_xom1_ctrl};
  // Like the first four, the words are the shown ones only when writing.
  if (c.axmoor_program_option_write) {
    const ConfigSet shown = ConfigTextSet();
    std::copy_n(shown.begin() + 4, choice.high.size(), choice.high.begin());
  }
  job.family = choice;
  // A binary image of a bank goes to the bank's base plus its offset; a list
  // places its files from the bank's base.
  job.offsets[flows::kRegionAprom] = m_multi[0].enabled ? 0 : m_offsets[0];
  job.offsets[flows::kRegionAprom1] = m_multi[1].enabled ? 0 : m_offsets[1];
  for (flows::JobRegion& r : job.regions) {
    // Other region kinds also get index 0 here; the test on the next line skips them by kind
    // before m_multi is looked at.
    const int bank = r.kind == flows::kRegionAprom1 ? 1 : 0;
    if ((r.kind != flows::kRegionAprom && r.kind != flows::kRegionAprom1) || !m_multi[bank].enabled) continue;
    flows::RegionImage placed;
    // Placed from 0, the segments hold addresses relative to the bank. That is why start is 0 and
    // fromRegionBase is set below, and why the offset above is 0 for a list.
    m_multi[bank].PlaceAt(0, placed);
    r.segments = std::move(placed.segments);
    r.hex = false;
    r.namedRanges = true;
    r.fromRegionBase = true;
    r.start = 0;
  }
}

std::string CDialog_Ixtral::StartConfigWarning(bool program) const {
  return program ? SecurityLockWarning(ShownConfigWords(3)) : std::string();
}

// Returns the text of the first check that fails; an empty string lets the start go on.
std::string CDialog_Ixtral::FamilyStartRefusal(const flows::StartSelection& sel) const {
  if (!sel.program) return {};
  const CAppConfig_All& c = *m_pConfig;
  const flows::ChipLayout part = PartLayout();
  // A record without a page size falls back to 512, so the overlap tests do not work with a page
  // of zero.
  const uint32_t page = part.record.pageSize ? part.record.pageSize : 512;
  // The XOM checks matter only when this start writes the CONFIG words; the serial number's
  // address is checked further down in either case.
  if (m_programConfig) {
    // The words the Start writes place the data flash.
    const uint32_t c0 = ParseConfigText(m_configText[0].str()), c1 = ParseConfigText(m_configText[1].str());
    ChipFlashInfo record{};
    // A part the catalogue does not know has no XOM regions to test.
    if (LookupPartInfo(part.record.productId, part.record.deviceId, c0, c1, 0, &record, CheckPid()) == 0 &&
        record.xomCount && c.Tavrel_xom_write_flag) {
      const uint32_t address[2] = {c.Tavrel_xom0_address, c.Tavrel_xom1_address};
      const uint32_t count[2] = {c.Tavrel_xom0_count, c.Tavrel_xom1_count};
      std::vector<flows::XomRegion> list;
      // Takes the regions marked for writing: flags of 2 skip region 0 and list region 1. The
      // limit of two matches the arrays above.
      for (uint32_t i = 0; i < std::min<uint32_t>(record.xomCount, 2); ++i)
        if (c.Tavrel_xom_write_flag & (1u << i)) list.push_back({address[i], count[i]});
      // The serial number takes four bytes, so a region that touches any of them refuses the
      // start.
      if (c.axmoor_program_option_serial_number &&
          flows::XomRangeOverlaps(list, c.axmoor_program_option_sn_address, 4, page))
        return LoadResString(IDS_SN_OVERLAP_XOM, "IDS_SN_OVERLAP_XOM").str();
      // Size zero means these CONFIG words give no data flash, so there is nothing to overlap.
      if (record.dataFlash.size && flows::XomRangeOverlaps(list, record.dataFlash.base, record.dataFlash.size, page))
        return LoadResString(IDS_XOM_OVERLAP_DATA_FLASH, "IDS_XOM_OVERLAP_DATA_FLASH").str();
      const ConfigSet words = ConfigTextSet();
      if (flows::IxtralXomMeetsWriteProtection(record, list, words[8], words[9], page))
        return LoadResString(IDS_XOM_OVERLAP_APWPROT, "IDS_XOM_OVERLAP_APWPROT").str();
    }
  }
  if (c.axmoor_program_option_serial_number) {
    // 64-bit sums keep base plus size from wrapping at the top of the 32-bit address range.
    const uint64_t a = c.axmoor_program_option_sn_address;
    const uint64_t aprom = part.record.aprom.base, ldrom = part.record.ldrom.base;
    // The four bytes must fit whole: for a base of 0 and a size of 0x10000 the last accepted
    // address is 0xFFFC. The size test comes first because with base and size both 0 the
    // subtraction would wrap to a huge limit and accept any address.
    const bool inAprom = part.record.flashSize >= 4 && a >= aprom && a <= aprom + part.record.flashSize - 4;
    const bool inLdrom = part.record.ldrom.size >= 4 && a >= ldrom && a <= ldrom + part.record.ldrom.size - 4;
    if (!inAprom && !inLdrom) return LoadResString(IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD").str();
  }
  return {};
}

}  // namespace quillon::families
