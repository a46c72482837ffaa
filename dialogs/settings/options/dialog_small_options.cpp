#include "dialogs/settings/options/dialog_small_options.hpp"

#include "dialogs/base/file_choice.hpp"
#include "platform/text/string_ids.hpp"

// ---- offline password prompt ----

CDialogInputPassword::CDialogInputPassword(const CString& label, CWnd* parent, uint32_t failedCount)
    : CDialog(kTemplateId, parent), m_strCallerLabel(label), m_nFailedCount(failedCount) {}

void CDialogInputPassword::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kPassword, m_strPassword);
  DDX_Text(dx, kLabel, m_strLabel);
  DDX_Text(dx, kWarning, m_strWarning);
}

BOOL CDialogInputPassword::OnInitDialog() {
  CDialog::OnInitDialog();
  m_strLabel = CString(m_strCallerLabel.str() + ":");
  m_strWarning = CString(quillon::settings::PasswordAttemptWarning(m_nFailedCount));
  if (CWnd* warning = GetDlgItem(kWarning)) warning->SetTextColour(RGB(255, 0, 0));
  UpdateData(FALSE);
  return TRUE;
}

// ---- information block ----

CDialogInfoBlockOption::CDialogInfoBlockOption(uint32_t firstAreaSize, uint32_t secondAreaSize, CWnd* parent)
    : CDialog(quillon::settings::InfoBlockModel::kTemplateId, parent), m_model(firstAreaSize, secondAreaSize) {}

BOOL CDialogInfoBlockOption::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int k = 0; k < quillon::settings::InfoBlockModel::kRegions; ++k) {
    m_starts[k].SubclassDlgItem(kFirstStart + k, this);
    m_sizes[k].SubclassDlgItem(kFirstSize + k, this);
  }
  m_model.Start(m_regions);
  ShowRegions();
  return TRUE;
}

void CDialogInfoBlockOption::ShowRegions() {
  for (int k = 0; k < quillon::settings::InfoBlockModel::kRegions; ++k) {
    const auto& r = m_model.Regions()[k];
    CheckDlgButton(kFirstEnable + k, r.enabled ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kFirstStart + k, m_model.StartText(k).c_str());
    SetDlgItemText(kFirstSize + k, m_model.SizeText(k).c_str());
    GetDlgItem(kFirstStart + k)->EnableWindow(r.enabled != 0);
    GetDlgItem(kFirstSize + k)->EnableWindow(r.enabled != 0);
  }
}

void CDialogInfoBlockOption::Normalise(int k) {
  std::array<int, 6> enabled{};
  std::array<std::string, 6> starts, sizes;
  for (int j = 0; j < 6; ++j) {
    enabled[j] = IsDlgButtonChecked(kFirstEnable + j) ? 1 : 0;
    CString text;
    GetDlgItemText(kFirstStart + j, text);
    starts[j] = text.str();
    GetDlgItemText(kFirstSize + j, text);
    sizes[j] = text.str();
  }
  m_model.Normalise(k, enabled, starts, sizes);
  ShowRegions();
}

BOOL CDialogInfoBlockOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && id >= kFirstEnable && id < kFirstEnable + 6) {
    Normalise(id - kFirstEnable);
    return TRUE;
  }
  if (code == EN_KILLFOCUS && id >= kFirstStart && id < kFirstStart + 6) {
    Normalise(id - kFirstStart);
    return TRUE;
  }
  if (code == EN_KILLFOCUS && id >= kFirstSize && id < kFirstSize + 6) {
    Normalise(id - kFirstSize);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogInfoBlockOption::OnOK() {
  // Enter with an edited field still focused: that region is placed first,
  // as when the OK button is clicked.
  if (HWND focus = ::GetFocus()) {
    const quillon::ui::WindowState* st = quillon::ui::GetState(focus);
    if (st && st->parent == m_hWnd &&
        ((st->id >= kFirstStart && st->id < kFirstStart + 6) || (st->id >= kFirstSize && st->id < kFirstSize + 6)))
      SetFocus();
  }
  m_regions = m_model.Regions();
  for (int k = 0; k < 6; ++k) m_regions[k].enabled = IsDlgButtonChecked(kFirstEnable + k) ? 1 : 0;
  CDialog::OnOK();
}

// ---- KAROM file ----

void CDialogKAROMOption::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kLoad, m_nLoadFile);
  DDX_Text(dx, kPath, m_strPath);
}

BOOL CDialogKAROMOption::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText("KAROM Setting");
  SetDlgItemText(kLoad, "Load KAROM file");
  SetDlgItemText(kLabel, "KAROM file");
  for (int id : {kOffsetLabel, kOffset})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  ApplyEnabling();
  return TRUE;
}

void CDialogKAROMOption::ApplyEnabling() {
  for (int id : {kPath, kLabel, kBrowse})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nLoadFile != 0);
}

BOOL CDialogKAROMOption::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && id == kLoad) {
    UpdateData(TRUE);
    ApplyEnabling();
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED && id == kBrowse) {
    if (auto path =
            ChooseExistingFile(this, LoadResString(IDS_BINARY_FILES2, "Binary Files (*.bin)|*.bin||").str(), "bin")) {
      m_strPath = CString(*path);
      SetDlgItemText(kPath, path->c_str());
    }
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogKAROMOption::OnOK() {
  UpdateData(TRUE);
  ApplyEnabling();
  if (auto refusal = quillon::settings::CheckKaromOption(m_nLoadFile != 0, m_strPath.str())) {
    MessageBox(LoadResString(IDS_CAN_NOT_LOAD_KAROM_FILE, refusal->c_str()).c_str(), nullptr, MB_ICONERROR);
    return;
  }
  EndDialog(IDOK);
}

// ---- SPIM pins and SPI set ----

BOOL CDialogSPIM_MFP::OnInitDialog() {
  CDialog::OnInitDialog();
  const auto rows = quillon::settings::SpimPinsToRadios(m_nPinSelection);
  const auto& columns = quillon::settings::SpimPinColumns();
  for (int f = 0; f < 4; ++f)
    for (int r = 0; r < columns[f].radioCount; ++r)
      CheckDlgButton(columns[f].firstRadioId + r, r == rows[f] ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CDialogSPIM_MFP::OnOK() {
  std::array<int, 4> rows{-1, -1, -1, -1};
  const auto& columns = quillon::settings::SpimPinColumns();
  for (int f = 0; f < 4; ++f)
    for (int r = 0; r < columns[f].radioCount && rows[f] < 0; ++r)
      if (IsDlgButtonChecked(columns[f].firstRadioId + r)) rows[f] = r;
  m_nPinSelection = quillon::settings::RadiosToSpimPins(rows);
  CDialog::OnOK();
}

BOOL CDialogSPI_SET::OnInitDialog() {
  CDialog::OnInitDialog();
  const int row = quillon::settings::SpiSetToRadio(m_nSpiSet);
  for (int r = 0; r < 4; ++r) CheckDlgButton(kFirstRadio + r, r == row ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CDialogSPI_SET::OnOK() {
  int row = -1;
  for (int r = 0; r < 4 && row < 0; ++r)
    if (IsDlgButtonChecked(kFirstRadio + r)) row = r;
  m_nSpiSet = quillon::settings::RadioToSpiSet(row);
  CDialog::OnOK();
}
