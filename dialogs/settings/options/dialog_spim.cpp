#include "dialogs/settings/options/dialog_spim.hpp"

#include <string>

// ---- device mode ----

BOOL CDialogSPIMDevMode::OnInitDialog() {
  CDialogResize::OnInitDialog();
  ShowMode();
  StartLayout();
  return TRUE;
}

void CDialogSPIMDevMode::ShowMode() {
  const int radio = quillon::settings::DeviceModeToRadio(m_nDeviceMode);
  CheckDlgButton(kSpiFlash, radio == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kHyperFlash, radio == 1 ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CDialogSPIMDevMode::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == kSpiFlash || id == kHyperFlash)) {
    m_nDeviceMode = quillon::settings::RadioToDeviceMode(IsDlgButtonChecked(kHyperFlash) ? 1 : 0);
    ShowMode();
    return TRUE;
  }
  return CDialogResize::OnCommand(wParam, lParam);
}

// ---- protection region ----

CDialog_OTFC::CDialog_OTFC(int regionIndex, int enabled, const quillon::settings::OtfcRegion& region, CWnd* parent)
    : COptionBinderDialog(quillon::settings::OtfcPageModel::kTemplateId, parent, m_model),
      m_model(regionIndex, enabled, region) {}

BOOL CDialog_OTFC::OnInitDialog() {
  CDialogResize::OnInitDialog();
  SetDlgItemText(quillon::settings::OtfcPageModel::kGroup, m_model.GroupTitle().c_str());
  m_model.OptionsToControls();
  ShowControls();
  StartLayout();
  return TRUE;
}

void CDialog_OTFC::OnEditLeft(UINT id) {
  using P = quillon::settings::OtfcPageModel;
  if (static_cast<int>(id) == P::kStart || static_cast<int>(id) == P::kSize)
    m_model.Refresh();
  else
    m_model.KeyEdited(static_cast<int>(id));
}

// ---- the container ----

CDialogSPIMSetting_Yoxmer::CDialogSPIMSetting_Yoxmer(uint32_t windowBase, uint32_t windowSize, uint32_t alignment,
                                                     CWnd* parent)
    : CTabContainer(kTemplateId, parent), m_window{windowBase, windowSize, alignment} {}

BOOL CDialogSPIMSetting_Yoxmer::OnInitDialog() {
  CDialogResize::OnInitDialog();
  if (m_nPageMask & 1) {
    auto page = std::make_unique<CDialogSPIMDevMode>(this);
    page->m_nDeviceMode = m_nDeviceMode;
    m_devMode = &AddPage("Device Mode", std::move(page));
  }
  for (int i = 0; i < 4; ++i)
    if (m_nPageMask & (2u << i))
      m_otfc[static_cast<size_t>(i)] = &AddPage(
          "OTFC PR" + std::to_string(i), std::make_unique<CDialog_OTFC>(i, m_bRegionEnabled[static_cast<size_t>(i)],
                                                                        m_regions[static_cast<size_t>(i)], this));
  ShowTab(m_nCurrentTab);
  StartLayout();
  return TRUE;
}

void CDialogSPIMSetting_Yoxmer::OnOK() {
  TakeFocus();
  if (m_devMode) m_nDeviceMode = m_devMode->m_nDeviceMode;
  for (size_t i = 0; i < 4; ++i) {
    CDialog_OTFC* page = m_otfc[i];
    if (!page) continue;
    page->ReadControls();
    page->Model().ControlsToOptions();
    page->ShowControls();
    m_bRegionEnabled[i] = page->Model().Enabled();
    m_regions[i] = page->Model().Region();
  }
  m_nCurrentTab = CurrentTab();
  if (auto refusal = quillon::settings::CheckOtfcRegions(m_bRegionEnabled, m_regions)) {
    MessageBox(refusal->text.c_str(), nullptr, MB_OK);
    return;
  }
  CTabContainer::OnOK();
}
