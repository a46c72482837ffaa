#pragma once
// "SPIM Settings" (template 275): the device-mode page (276) and one
// on-the-fly cipher page (277) per protection region on the shared tab
// container. The caller sets the public members, runs DoModal and reads them
// back after IDOK.
#include <array>

#include "dialogs/settings/options/control_exchange.hpp"
#include "dialogs/settings/options/option_pages.hpp"
#include "dialogs/settings/options/tab_container.hpp"

class CDialogSPIMDevMode : public CDialogResize {
 public:
  static constexpr unsigned kTemplateId = 276;
  static constexpr int kSpiFlash = 1831, kHyperFlash = 1832;
  explicit CDialogSPIMDevMode(CWnd* parent = nullptr) : CDialogResize(kTemplateId, parent) {}
  uint32_t m_nDeviceMode = 0;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowMode();
};

class CDialog_OTFC : public COptionBinderDialog {
 public:
  CDialog_OTFC(int regionIndex, int enabled, const quillon::settings::OtfcRegion& region, CWnd* parent = nullptr);
  quillon::settings::OtfcPageModel& Model() { return m_model; }

 protected:
  BOOL OnInitDialog() override;
  void OnEditLeft(UINT id) override;

 private:
  quillon::settings::OtfcPageModel m_model;
};

class CDialogSPIMSetting_Yoxmer : public CTabContainer {
 public:
  static constexpr unsigned kTemplateId = 275;
  // The window the family hands in is kept; the pages place regions as
  // offsets into the SPIM device (window base 0, 32 MiB, 16-byte steps).
  CDialogSPIMSetting_Yoxmer(uint32_t windowBase, uint32_t windowSize, uint32_t alignment, CWnd* parent = nullptr);

  uint32_t m_nPageMask = 31;  // bit 0 device mode, bits 1-4 protection regions 0-3
  int m_nCurrentTab = 0;
  uint32_t m_nDeviceMode = 0;
  std::array<int, 4> m_bRegionEnabled{};
  std::array<quillon::settings::OtfcRegion, 4> m_regions{};

  CDialogSPIMDevMode* DeviceModePage() const { return m_devMode; }
  CDialog_OTFC* RegionPage(int region) const { return m_otfc[static_cast<size_t>(region)]; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  quillon::settings::OtfcWindow m_window;
  CDialogSPIMDevMode* m_devMode = nullptr;
  std::array<CDialog_OTFC*, 4> m_otfc{};
};
