#pragma once
// The execute-only memory pages: four regions in allowed windows (classic,
// the single-window form, and the form with a mode per region and an NPU
// boundary), and the one-region page of the Drazmir container.
#include <string>
#include <vector>

#include "dialogs/settings/security/value_page.hpp"
#include "dialogs/settings/security/xom_regions.hpp"

namespace quillon::settings {

class CDialogChipSetting_XOM : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 207;
  static constexpr PageControls kControls[] = {
      {BN_CLICKED, 1406, 1409}, {BN_CLICKED, 1434, 1437}, {EN_KILLFOCUS, 1414, 1417}, {EN_KILLFOCUS, 1422, 1425}};
  explicit CDialogChipSetting_XOM(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  unsigned m_uRegionWord[4] = {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u};
  unsigned m_uStart[4] = {kXomNoStart, kXomNoStart, kXomNoStart, kXomNoStart};
  unsigned m_uCount[4] = {0, 0, 0, 0};
  BOOL m_bEnable[4] = {0, 0, 0, 0};
  BOOL m_bDebug[4] = {0, 0, 0, 0};
  unsigned m_uPageSize = 2048;
  unsigned m_uMaxPages = 255;
  BOOL m_bSecure = 1;
  std::vector<unsigned> m_vRangeStart;
  std::vector<unsigned> m_vRangeEnd;

  BOOL OnInitDialog() override;
  // changedId: a control of region r, or 0 for none.
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  // What differs in the single-window form.
  virtual XomRules Rules() const;
  virtual XomRegion Unpack(unsigned word) const { return UnpackXomWord(word); }
  virtual bool Aliased() const { return !m_bSecure; }
  void ReadRegions();

  std::string m_strStart[4];
  std::string m_strCount[4];
};

class CDialogChipSetting_XOM_Vexlin : public CDialogChipSetting_XOM {
 public:
  explicit CDialogChipSetting_XOM_Vexlin(CWnd* parent = nullptr) : CDialogChipSetting_XOM(parent) {}
  unsigned m_uLimit = 0;

 protected:
  XomRules Rules() const override;
  XomRegion Unpack(unsigned word) const override { return UnpackXomWordNonZero(word); }
  bool Aliased() const override { return false; }
  DECLARE_MESSAGE_MAP()
};

class CDialogChipSetting_XOM_Drazmir : public CDialog {
 public:
  static constexpr UINT kTemplateId = 214;
  explicit CDialogChipSetting_XOM_Drazmir(unsigned limit, CWnd* parent = nullptr)
      : CDialog(kTemplateId, parent), m_uLimit(limit) {}

  unsigned m_uFlags = 0;  // bit 0 region selected, bit 4 debug mode
  unsigned m_uStart = kXomNoStart;
  unsigned m_uCount = 0;
  unsigned m_uLimit;

  BOOL OnInitDialog() override;
  // Stores the controls; the page stays open (the container ends the dialog).
  void OnOK() override;
  void ControlsToRegion();
  void RegionToControls();

 protected:
  void OnChanged(UINT id);
  DECLARE_MESSAGE_MAP()
};

class CDialogChipSetting_XOM_NPU : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 268;
  static constexpr PageControls kControls[] = {{BN_CLICKED, 1406, 1409},
                                               {BN_CLICKED, 1797, 1808},
                                               {EN_KILLFOCUS, 1414, 1417},
                                               {EN_KILLFOCUS, 1422, 1425},
                                               {EN_KILLFOCUS, 1809, 1809}};
  explicit CDialogChipSetting_XOM_NPU(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  BOOL m_bSecure = 1;
  BOOL m_bNpu = 1;
  unsigned m_uVisibleMask = 15;
  unsigned m_uPageSize = 8192;
  unsigned m_uMaxPages = 126;
  unsigned m_uNpuGranule = 2048;
  unsigned m_uStart[4] = {kXomNoStart, kXomNoStart, kXomNoStart, kXomNoStart};
  unsigned m_uCount[4] = {0, 0, 0, 0};
  unsigned m_uMode[4] = {kXomModeUnset, kXomModeUnset, kXomModeUnset, kXomModeUnset};
  unsigned m_uNpuBoundary = 0xFFFFFFFFu;
  BOOL m_bEnable[4] = {0, 0, 0, 0};
  int m_nModeRadio[4] = {-1, -1, -1, -1};
  std::vector<unsigned> m_vRangeStart;
  std::vector<unsigned> m_vRangeEnd;

  static constexpr int kIdNpuPrefix = 1811;  // the "0x" before the boundary edit

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::string m_strStart[4];
  std::string m_strCount[4];
  std::string m_strNpuBoundary;
};

// The classic container words in and out of a four-region page: the page
// splits the region words itself; enable = bit i, debug = bits i and 24+i.
void LoadClassicXom(CDialogChipSetting_XOM& page, const unsigned (&region)[4], unsigned flags);
void StoreClassicXom(const CDialogChipSetting_XOM& page, unsigned (&region)[4], unsigned& flags,
                     XomPack rule = XomPack::Classic);

}  // namespace quillon::settings
