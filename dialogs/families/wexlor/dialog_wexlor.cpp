#include "dialogs/families/wexlor/dialog_wexlor.hpp"

#include <algorithm>

#include "common/hex_text.hpp"
#include "dialogs/base/detected_series.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The group's rows and the second and third SPROM page, which share the SPROM
// row's controls but for their check boxes.
constexpr RegionControls kWexlorControls[] = {
    kTazrenRegionControls[kTzFileLdrom],
    kTazrenRegionControls[kTzFileAprom],
    kTazrenRegionControls[kTzFileDataFlash],
    kTazrenRegionControls[kTzFileSprom],
    {flows::kRegionSprom1, IDC_TZ_SPROM_FILE, IDC_TZ_SPROM_PATH, IDC_TZ_SPROM_SIZE, IDC_WX_CHECK_SPROM1},
    {flows::kRegionSprom2, IDC_TZ_SPROM_FILE, IDC_TZ_SPROM_PATH, IDC_TZ_SPROM_SIZE, IDC_WX_CHECK_SPROM2},
};
// Each page's last-byte edit, in the same place.
constexpr int kLastByteEdits[] = {IDC_TZ_LAST_BYTE, IDC_WX_LAST_BYTE1, IDC_WX_LAST_BYTE2};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Wexlor, CDialogTazrenGroup)
ON_BN_CLICKED(IDC_TZ_SPROM_FILE, &CDialog_Wexlor::OnSpromPageFile)
ON_COMMAND_RANGE(IDC_WX_SPROM_PAGE0, IDC_WX_SPROM_PAGE2, &CDialog_Wexlor::OnSpromPage)
ON_EN_CHANGE(IDC_WX_LAST_BYTE1, &CDialog_Wexlor::OnLastByte1Changed)
ON_EN_CHANGE(IDC_WX_LAST_BYTE2, &CDialog_Wexlor::OnLastByte2Changed)
END_MESSAGE_MAP()

CDialog_Wexlor::CDialog_Wexlor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialog_Wexlor(settings, projectPath, seriesId, displaySeriesId, flows::WexlorGroup(), parent) {
  StartWorkerThread();
}

CDialog_Wexlor::CDialog_Wexlor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, const flows::TazrenGroup& group, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kWexlorTemplate, group, kWexlorControls,
                         parent) {
  m_historyKey = &CAppConfig_All::Wexlor_config_history;
  m_labelClicks = LabelClickBuffer(kSpromFirstSequence);
  ChooseInitialGroup();
}

CDialog_Wexlor::~CDialog_Wexlor() { StopWorkerThread(); }

BOOL CDialog_Wexlor::OnInitDialog() {
  // The part-number group is asked first: the caption names it. A group whose
  // parts another window serves is switched to once this window stands, so
  // that what it shows reaches the settings as loaded.
  int switchTo = -1;
  if (AsksPartNumber())
    switchTo = dialogs::SelectPartNumber(*m_pConfig, m_uOtherSeries, m_uChipSeries,
                                         [this] { return AskPartNumber(dialogs::kPartNumberSeriesId); });
  CDialogTazrenGroup::OnInitDialog();
  for (int page = 1; page < 3; ++page) SetDlgItemText(kLastByteEdits[page], "FF");
  ShowSpromPage();
  if (switchTo >= 0) SwitchChip(switchTo, true);
  return TRUE;
}

CString CDialog_Wexlor::CaptionSeriesText() const {
  // The series the user chose to see, followed by the part-number group chosen
  // for it where it has groups (the Jovreziv parts).
  std::string text = LoadResString(m_uOtherSeries, "m_uOtherSeries").str();
  catalogue::PartNumberChoice choice{};
  if (m_pConfig && m_pConfig->default_partno_index >= 0 &&
      dialogs::GetPartNumberChoices(m_uOtherSeries, static_cast<uint32_t>(m_pConfig->default_partno_index), &choice))
    text += choice.text;
  return CString(text);
}

int CDialog_Wexlor::SpromPage() {
  Lock();
  const int page = m_spromPage;
  Unlock();
  return page;
}

bool CDialog_Wexlor::FileShown(size_t file) const {
  return file < static_cast<size_t>(kTzFileSprom) || file == static_cast<size_t>(kTzFileSprom + m_spromPage);
}

void CDialog_Wexlor::OnSpromPage(UINT id) {
  Lock();
  m_spromPage = std::clamp(static_cast<int>(id) - IDC_WX_SPROM_PAGE0, 0, 2);
  Unlock();
  ShowSpromPage();
}

void CDialog_Wexlor::ShowSpromPage() {
  const int page = SpromPage();
  for (int i = 0; i < 3; ++i) {
    CheckDlgButton(IDC_WX_SPROM_PAGE0 + i, i == page ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* edit = GetDlgItem(kLastByteEdits[i])) edit->ShowWindow(i == page ? SW_SHOW : SW_HIDE);
  }
  // The row, its file's pages and the chip's and adapter's bytes of the page.
  RefreshFile(kTzFileSprom + page);
  ShowChipData();
}

void CDialog_Wexlor::OnSpromPageFile() { OnRegionFile(kTzFileSprom + SpromPage()); }

bool CDialog_Wexlor::TakePageLastByte(int page) {
  const CHexBinFile& image = m_files[static_cast<size_t>(kTzFileSprom + page)].image;
  if (!image.IsLoaded()) return false;
  // A file as long as the page brings its own last byte; a shorter one leaves it erased.
  m_pageLastBytes[static_cast<size_t>(page)] =
      image.m_length == flows::kWexlorSpromPage && image.m_length <= image.m_data.size()
          ? image.m_data[image.m_length - 1]
          : 0xFF;
  return true;
}

void CDialog_Wexlor::RegionFileTaken(int file) {
  if (file <= kTzFileSprom) return CDialogTazrenGroup::RegionFileTaken(file);
  const int page = file - kTzFileSprom;
  Lock();
  const bool loaded = TakePageLastByte(page);
  const uint8_t last = m_pageLastBytes[static_cast<size_t>(page)];
  Unlock();
  if (loaded) SetDlgItemText(kLastByteEdits[page], text::SafeFormat("%02X", last).c_str());
}

void CDialog_Wexlor::StateConnect() {
  CDialogTazrenGroup::StateConnect();
  Lock();
  bool taken = false;
  if (flows::WexlorSeparateSprom(m_layout))
    for (int page = 1; page < 3; ++page) taken = TakePageLastByte(page) || taken;
  Unlock();
  if (taken) PostProgress(kCodeRefreshConfig);
}

void CDialog_Wexlor::OnRefreshConfig() {
  CDialogTazrenGroup::OnRefreshConfig();
  Lock();
  const std::array<uint8_t, 3> last = m_pageLastBytes;
  Unlock();
  for (int page = 1; page < 3; ++page)
    SetDlgItemText(kLastByteEdits[page], text::SafeFormat("%02X", last[static_cast<size_t>(page)]).c_str());
}

void CDialog_Wexlor::TakeLastByte(int page) {
  CString text;
  GetDlgItemText(kLastByteEdits[page], text);
  const uint64_t value = HexPrefixValue(text.str().substr(0, 24));
  Lock();
  m_pageLastBytes[static_cast<size_t>(page)] = static_cast<uint8_t>(value & 0xFF);
  Unlock();
}

void CDialog_Wexlor::FillJob(flows::FamilyJob& job) const {
  CDialogTazrenGroup::FillJob(job);
  job.lastBytes[flows::kRegionSprom1] = m_pageLastBytes[1];
  job.lastBytes[flows::kRegionSprom2] = m_pageLastBytes[2];
}

UiProfile CDialog_Wexlor::UiForState(StateId state) {
  UiProfile p = CDialogTazrenGroup::UiForState(state);
  const bool connected = state == kStateConnected;
  const bool ready = connected || state == kStateCheckTarget;
  p.Enable({IDC_WX_LAST_BYTE1, IDC_WX_LAST_BYTE2}, ready);
  // A connected chip without separate SPROM pages takes none of them.
  if (connected && !flows::WexlorSeparateSprom(m_layout))
    p.Enable({IDC_TZ_SPROM_FILE, IDC_TZ_LAST_BYTE, IDC_WX_LAST_BYTE1, IDC_WX_LAST_BYTE2, IDC_TZ_CHECK_SPROM,
              IDC_WX_CHECK_SPROM1, IDC_WX_CHECK_SPROM2, IDC_WX_SPROM_PAGE0, IDC_WX_SPROM_PAGE0 + 1, IDC_WX_SPROM_PAGE2},
             false);
  return p;
}

CDialog_Yazrel::CDialog_Yazrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialog_Wexlor(settings, projectPath, seriesId, displaySeriesId, flows::YazrelGroup(), parent) {
  StartWorkerThread();
}

CDialog_Yazrel::~CDialog_Yazrel() { StopWorkerThread(); }

}  // namespace quillon::families
