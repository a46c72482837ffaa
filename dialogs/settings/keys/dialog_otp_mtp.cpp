#include "dialogs/settings/keys/dialog_otp_mtp.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/file_choice.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/imgtool_model.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/options/option_fields.hpp"
#include "flows/session.hpp"
#include "link/cice.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

using namespace quillon::settings;

namespace {
// An OTP area is at most a few KiB: a read that takes longer has failed.
constexpr int kOtpReadLimitMs = 10000;
constexpr const char* kAllOnes = "FFFFFFFF";
}  // namespace

OtpAreaReader FamilyOtpReader(CDialogMain& family) {
  return [&family](std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>* out) {
    if (!family.IsState(kStateConnected))
      return CDialogMain::IsRestingState(family.GetState()) ? OtpReadResult::kNotConnected : OtpReadResult::kBusy;
    // The buffer belongs to the job, so a wait that gives up leaves nothing dangling.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(size);
    try {
      const bool ran = family.RunAdapterJob(
          [buffer, address](CICE& ice) {
            *buffer = quillon::flows::ReadChipMemory(ice, address, static_cast<std::uint32_t>(buffer->size()));
          },
          kOtpReadLimitMs);
      if (!ran) return OtpReadResult::kBusy;
    } catch (const CICEException&) {
      return OtpReadResult::kFailed;
    }
    *out = std::move(*buffer);
    return OtpReadResult::kDone;
  };
}

// ---- OTP memory ----

CDialogOTPMemory::CDialogOTPMemory(OtpAreaReader reader, std::uint32_t otpBase, std::uint32_t areaSize,
                                   std::uint32_t entryCount, CWnd* parent)
    : CDialog(kTemplateId, parent),
      m_reader(std::move(reader)),
      m_uBase(otpBase),
      m_uSize(std::max(areaSize, 12 * entryCount)),
      m_uCount(entryCount) {}

CListCtrl& CDialogOTPMemory::List() { return *static_cast<CListCtrl*>(GetDlgItem(kList)); }
CComboBox& CDialogOTPMemory::Entries() { return *static_cast<CComboBox*>(GetDlgItem(kEntry)); }

void CDialogOTPMemory::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kHigh, m_strHigh);
  DDX_Text(dx, kLow, m_strLow);
  DDX_Text(dx, kLock, m_strLock);
}

BOOL CDialogOTPMemory::OnInitDialog() {
  CDialog::OnInitDialog();
  m_high.SubclassDlgItem(kHigh, this);
  m_low.SubclassDlgItem(kLow, this);
  m_lock.SubclassDlgItem(kLock, this);
  for (std::uint32_t i = 0; i < m_uCount; ++i) Entries().AddString(quillon::text::SafeFormat("OTP %d", i).c_str());
  Entries().SetCurSel(0);
  CListCtrl& list = List();
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const std::pair<const char*, int> columns[] = {{"Index", 40}, {"High Word", 80}, {"Low Word", 80}, {"Lock Bit", 80}};
  for (int c = 0; c < 4; ++c) list.InsertColumn(c, columns[c].first, LVCFMT_LEFT, columns[c].second);
  for (std::uint32_t i = 0; i < m_uCount; ++i) {
    list.InsertItem(static_cast<int>(i), std::to_string(i).c_str());
    SetRow(static_cast<int>(i), OtpRow{});
  }
  GetDlgItem(kUpdate)->EnableWindow(FALSE);
  GetDlgItem(kExport)->EnableWindow(FALSE);
  GetDlgItem(kRead)->EnableWindow(m_reader != nullptr);
  return TRUE;
}

std::vector<OtpRow> CDialogOTPMemory::Rows() {
  std::vector<OtpRow> rows(static_cast<std::size_t>(List().GetItemCount()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    rows[i] = {List().GetItemText(r, 1).str(), List().GetItemText(r, 2).str(), List().GetItemText(r, 3).str()};
  }
  return rows;
}

void CDialogOTPMemory::SetRow(int row, const OtpRow& t) {
  List().SetItemText(row, 1, t.high.c_str());
  List().SetItemText(row, 2, t.low.c_str());
  List().SetItemText(row, 3, t.lock.c_str());
}

bool CDialogOTPMemory::AnyProgrammed() {
  for (const OtpRow& r : Rows())
    if (OtpLockProgrammed(r.lock)) return true;
  return false;
}

void CDialogOTPMemory::ApplyUpdateRule() {
  CString lock;
  GetDlgItemText(kLock, lock);
  GetDlgItem(kUpdate)->EnableWindow(OtpLockProgrammed(lock.str()));
}

void CDialogOTPMemory::ShowRow(int row) {
  if (row < 0 || row >= List().GetItemCount()) return;
  Entries().SetCurSel(row);
  m_strHigh = List().GetItemText(row, 1).str();
  m_strLow = List().GetItemText(row, 2).str();
  m_strLock = List().GetItemText(row, 3).str();
  UpdateData(FALSE);
  ApplyUpdateRule();
}

void CDialogOTPMemory::FocusRow(int row) {
  if (row < 0 || row >= List().GetItemCount()) return;
  List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  List().SetFocus();
}

BOOL CDialogOTPMemory::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == CBN_SELCHANGE && id == kEntry) {
    UpdateData(TRUE);
    ShowRow(Entries().GetCurSel());
    return TRUE;
  }
  if (code == EN_CHANGE && id == kLock) {
    ApplyUpdateRule();
    return TRUE;
  }
  if (code == EN_KILLFOCUS && (id == kLock || id == kHigh || id == kLow)) {
    UpdateData(TRUE);
    if (id == kLock) {
      m_strLock = FormatHex8(ParseHexField(m_strLock));
    } else {
      m_strHigh = FormatHex8(ParseHexField(m_strHigh));
      m_strLow = FormatHex8(ParseHexField(m_strLow));
    }
    UpdateData(FALSE);
    ApplyUpdateRule();
    return TRUE;
  }
  if (code != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  const int entry = Entries().GetCurSel();
  switch (id) {
    case kUpdate:
      UpdateData(TRUE);
      if (entry >= 0) {
        SetRow(entry, {m_strHigh, m_strLow, m_strLock});
        FocusRow(entry);
      }
      GetDlgItem(kExport)->EnableWindow(TRUE);
      return TRUE;
    case kReset:
      m_strHigh = m_strLow = m_strLock = kAllOnes;
      UpdateData(FALSE);
      if (entry >= 0) {
        SetRow(entry, OtpRow{});
        FocusRow(entry);
      }
      GetDlgItem(kUpdate)->EnableWindow(FALSE);
      GetDlgItem(kExport)->EnableWindow(AnyProgrammed());
      return TRUE;
    case kResetAll:
      m_strHigh = m_strLow = m_strLock = kAllOnes;
      UpdateData(FALSE);
      for (int r = 0; r < List().GetItemCount(); ++r) SetRow(r, OtpRow{});
      GetDlgItem(kUpdate)->EnableWindow(FALSE);
      GetDlgItem(kExport)->EnableWindow(FALSE);
      return TRUE;
    case kExport:
      Export();
      return TRUE;
    case kImport:
      Import();
      return TRUE;
    case kRead:
      Read();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

BOOL CDialogOTPMemory::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && static_cast<int>(hdr->idFrom) == kList && hdr->code == NM_DBLCLK) {
    const int row = List().GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0 && row < List().GetItemCount()) {
      UpdateData(TRUE);
      ShowRow(row);
    }
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CDialogOTPMemory::Export() {
  std::optional<std::string> path;
  {
    ScopedCurrentFolder keep;
    CFileDialog dlg(FALSE, "otp", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING,
                    LoadResString(IDS_OTP_MEMORY_FILES, "IDS_OTP_MEMORY_FILES").c_str(), this);
    if (dlg.DoModal() == IDOK) path = dlg.GetPathName().str();
  }
  if (!path) return;
  const std::vector<std::uint8_t> bytes = OtpFileBytes(Rows());
  CString error;
  if (!WriteFileWhole(CString(*path), bytes.data(), bytes.size(), &error)) {
    MessageBox(error.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  MessageBox(quillon::ui::FormatRes(IDS_DATA_SAVED_PS, "IDS_DATA_SAVED_PS", *path).c_str(), nullptr, MB_OK);
}

void CDialogOTPMemory::Import() {
  const auto path = ChooseExistingFile(this, LoadResString(IDS_OTP_MEMORY_FILES, "IDS_OTP_MEMORY_FILES").str(), "otp");
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    MessageBox(std::error_code(errno, std::generic_category()).message().c_str(), nullptr, MB_ICONERROR);
    return;
  }
  // Never more than one record per entry is read.
  std::vector<std::uint8_t> bytes(16 * static_cast<std::size_t>(m_uCount) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const OtpImport imported = OtpFromFileBytes(bytes, m_uCount);
  if (imported.tooLarge) {
    MessageBox(LoadResString(IDS_TOO_LARGE_FILE, "IDS_TOO_LARGE_FILE").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  for (std::size_t r = 0; r < imported.rows.size(); ++r) SetRow(static_cast<int>(r), imported.rows[r]);
  if (imported.rows.empty()) return;
  FocusRow(imported.first);
  ShowRow(imported.first);
  const bool programmed = OtpLockProgrammed(imported.rows[static_cast<std::size_t>(imported.first)].lock);
  GetDlgItem(kUpdate)->EnableWindow(programmed);
  GetDlgItem(kExport)->EnableWindow(programmed);
}

void CDialogOTPMemory::Read() {
  if (!m_reader) return;
  GetDlgItem(kRead)->EnableWindow(FALSE);
  std::vector<std::uint8_t> area;
  const OtpReadResult result = m_reader(m_uBase, m_uSize, &area);
  if (result == OtpReadResult::kNotConnected || result == OtpReadResult::kBusy) {
    // Nothing was sent: the user may try again once the chip is ready.
    GetDlgItem(kRead)->EnableWindow(TRUE);
    MessageBox(result == OtpReadResult::kBusy ? LoadResString(IDS_WAIT_ICP_OP, "IDS_WAIT_ICP_OP").c_str()
                                              : LoadResString(IDS_WAIT_CHIP_CONNECT, "IDS_WAIT_CHIP_CONNECT").c_str(),
               nullptr, MB_ICONERROR);
    return;
  }
  if (result != OtpReadResult::kDone) return;  // the adapter failed: rows unchanged, Read stays off
  const OtpAreaView view = OtpFromArea(area, m_uCount);
  if (view.rows.empty()) return;
  for (std::size_t r = 0; r < view.rows.size(); ++r) SetRow(static_cast<int>(r), view.rows[r]);
  GetDlgItem(kUpdate)->EnableWindow(view.anyProgrammed);
  GetDlgItem(kExport)->EnableWindow(view.anyProgrammed);
  GetDlgItem(kRead)->EnableWindow(TRUE);
  FocusRow(view.selected);
  ShowRow(view.selected);
}

// ---- MTP option ----

namespace {
constexpr int kMaskedEdits[] = {CDialogOTPOption::kFirstKey, CDialogOTPOption::kFirstKey + 1,
                                CDialogOTPOption::kSignature, CDialogOTPOption::kOffset, CDialogOTPOption::kOption};
constexpr int kWriteLabels[] = {1342, 1343, 1344, 1345, 1346, 1348, 1349};
}  // namespace

CDialogOTPOption::CDialogOTPOption(bool hidden, const std::uint8_t* image, std::size_t imageLength,
                                   std::uint32_t chipOption, CWnd* parent)
    : CDialog(kTemplateId, parent),
      m_bHidden(hidden),
      m_image(image && imageLength ? std::vector<std::uint8_t>(image, image + imageLength)
                                   : std::vector<std::uint8_t>()),
      m_uChipOption(chipOption) {}

CDialogOTPOption::~CDialogOTPOption() {
  for (std::string& k : m_texts.key) WipeString(k);
}

void CDialogOTPOption::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kWrite, m_nWrite);
  DDX_Check(dx, kLock, m_nLock);
  DDX_Check(dx, kRecord, m_nRecord);
  DDX_Text(dx, kFirstKey, m_texts.key[0]);
  DDX_Text(dx, kFirstKey + 1, m_texts.key[1]);
  DDX_Text(dx, kSignature, m_texts.signature);
  DDX_Text(dx, kOffset, m_texts.offset);
  for (int k = 0; k < 4; ++k) DDX_Text(dx, kFirstWord + k, m_texts.words[static_cast<std::size_t>(k)]);
  DDX_Text(dx, kOption, m_texts.option);
  DDX_Text(dx, kCycle, m_texts.cycle);
}

BOOL CDialogOTPOption::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < 10; ++i) m_edits[static_cast<std::size_t>(i)].SubclassDlgItem(kFirstKey + i, this);
  m_warning.SubclassDlgItem(kWarning, this);
  m_warning.SetColours(0xFF, 0xFF, 0xFF);
  m_warning.SetUnderline(0);
  m_warning.SetAutoSize(true);
  if (m_bHidden) SetSecretEcho(*this, kMaskedEdits, false);
  std::uint32_t word = 0;
  if (!m_bHidden && MtpImageWord(m_image, m_settings.offset, &word)) {
    m_settings.signature = word;
    m_edits[2].SetReadOnly(TRUE);
  }
  if (!MtpWriteAllowed(m_uChipOption))
    for (int id : {kWrite, kLock}) GetDlgItem(id)->EnableWindow(FALSE);
  ShowMembers();
  return TRUE;
}

void CDialogOTPOption::ShowKeyRule(bool ok) {
  m_warning.ShowWindow(ok ? SW_HIDE : SW_SHOW);
  GetDlgItem(IDOK)->EnableWindow(ok);
}

void CDialogOTPOption::ShowMembers() {
  m_settings = MtpLimited(m_settings);
  m_nWrite = m_settings.write;
  m_nLock = m_settings.lock;
  m_nRecord = m_settings.record;
  // Hidden keys are fresh from the system's random source each time; they are never shown.
  std::array<std::uint32_t, 2> hiddenKeys{};
  if (m_bHidden) hiddenKeys = MtpRandomKeys();
  for (std::string& k : m_texts.key) WipeString(k);
  m_texts = MtpShowTexts(m_settings, m_bHidden, hiddenKeys);
  WipeBytes(hiddenKeys.data(), sizeof hiddenKeys);
  for (int i = 0; i < 10; ++i) GetDlgItem(kFirstKey + i)->EnableWindow(m_nWrite != 0);
  for (int id : kWriteLabels)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nWrite != 0);
  ShowKeyRule(MtpOkEnabled(m_nWrite != 0, m_bHidden, m_settings.key[0], m_settings.key[1]));
  m_bShowing = true;
  UpdateData(FALSE);
  m_bShowing = false;
}

void CDialogOTPOption::TakeControls() {
  UpdateData(TRUE);
  m_settings = MtpTake(m_texts, m_nWrite != 0, m_nLock != 0, m_nRecord != 0, m_bHidden, m_image);
}

BOOL CDialogOTPOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && (id == kWrite || id == kLock)) {
    TakeControls();
    ShowMembers();
    return TRUE;
  }
  if (code == EN_CHANGE && (id == kFirstKey || id == kFirstKey + 1) && !m_bShowing) {
    UpdateData(TRUE);
    ShowKeyRule(MtpOkEnabled(true, m_bHidden, ParseHexField(m_texts.key[0]), ParseHexField(m_texts.key[1])));
    return TRUE;
  }
  if (code == EN_CHANGE && id == kOffset && !m_bShowing && !m_bHidden && !m_image.empty()) {
    UpdateData(TRUE);
    const MtpOffsetChange change = MtpOffsetChanged(m_texts.offset, m_image);
    if (change.offsetText != m_texts.offset) m_texts.offset = change.offsetText;
    if (!change.signatureText.empty()) m_texts.signature = change.signatureText;
    m_bShowing = true;
    UpdateData(FALSE);
    m_bShowing = false;
    return TRUE;
  }
  if (code == EN_KILLFOCUS && id == kOffset) {
    UpdateData(TRUE);
    m_texts.offset = MtpOffsetLeft(m_texts.offset, m_image);
    m_bShowing = true;
    UpdateData(FALSE);
    m_bShowing = false;
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogOTPOption::OnOK() {
  TakeControls();
  CDialog::OnOK();
}
