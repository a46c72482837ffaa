#pragma once
// The chip-setting containers that take their sizes from the classic part
// record (Tavrel, Rozvek, Hozmar, Ixtral) and the Vexlin container, which
// refuses XOM regions that run into the data flash.
#include "catalogue/chip_flash_info.hpp"
#include "dialogs/settings/security/chip_setting_container.hpp"
#include "dialogs/settings/security/container_members.hpp"

namespace quillon::settings {

// A container keyed by part id and part code.
class CClassicPartContainer : public CChipSettingContainer {
 public:
  unsigned m_uPartId, m_uPartCode;
  int m_nSeriesId;

 protected:
  CClassicPartContainer(UINT templateId, unsigned partId, unsigned partCode, int seriesId, CWnd* parent);
  void Prepare() override;
  std::uint64_t PageSize() const { return std::uint64_t{1} << (m_record.pageExp & 31); }
  // The part's one XOM window.
  XomBoundaryView XomView() const { return {true, m_record.xomStart, m_record.xomEnd}; }
  // The APROM protection page over the three words from `words` (CONFIG 8-10).
  void AddProtectionPage(unsigned* words);
  // The part's page size, XOM page limit and window on a four-region XOM page.
  void PrepareXomPage(CDialogChipSetting_XOM_NPU& page) const;
  ChipFlashInfo m_record{};
};

// Tavrel and Rozvek: CONFIG0-3 and the classic XOM words.
class CDialogChipSetting_Tavrel : public CClassicPartContainer, public ClassicXomMembers {
 public:
  static constexpr UINT kTemplateId = 171;
  CDialogChipSetting_Tavrel(unsigned partId, unsigned partCode, int seriesId, CWnd* parent = nullptr);
  unsigned m_uConfig[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// The Tavrel configuration page of a series (and, for one series, of the
// part's series name); null for a series the container has no page for.
std::unique_ptr<CDialogChipSetting_CFG_Brixol> TavrelConfigPage(int seriesId, const char* seriesName);

class CDialogChipSetting_Rozvek : public CDialogChipSetting_Tavrel {
 public:
  CDialogChipSetting_Rozvek(unsigned partId, unsigned partCode, int seriesId, CWnd* parent = nullptr);
};

class CDialogChipSetting_Gluvex : public CChipSettingContainer {
 public:
  static constexpr UINT kTemplateId = 257;
  CDialogChipSetting_Gluvex(unsigned apromSize, unsigned pageSize, unsigned partId, unsigned partCode, int seriesId,
                            CWnd* parent = nullptr);
  unsigned m_uApromSize, m_uPageSize;
  unsigned m_uPartId, m_uPartCode;
  int m_nSeriesId;
  unsigned m_uConfig[11];
};

class CDialogChipSetting_Hozmar : public CClassicPartContainer, public ClassicXomMembers {
 public:
  static constexpr UINT kTemplateId = 257;
  CDialogChipSetting_Hozmar(unsigned partId, unsigned partCode, int seriesId, CWnd* parent = nullptr);
  unsigned m_uConfig[11];
};

class CDialogChipSetting_Ixtral : public CClassicPartContainer, public ModeXomMembers<2> {
 public:
  static constexpr UINT kTemplateId = 257;
  CDialogChipSetting_Ixtral(unsigned partId, unsigned partCode, int seriesId, CWnd* parent = nullptr);
  unsigned m_uConfig[11];
};

class CDialogChipSetting_Vexlin : public CChipSettingContainer, public ClassicXomMembers {
 public:
  static constexpr UINT kTemplateId = 205;
  explicit CDialogChipSetting_Vexlin(unsigned apromSize, CWnd* parent = nullptr);

  unsigned m_uConfig[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uApromSize;

 protected:
  bool Validate() override;
};

// One XOM region beside the configuration page; the template comes from the
// caller. Pages store their controls when OK is pressed (no focus change).
class CDialogChipSetting_Drazmir : public CChipSettingContainer {
 public:
  CDialogChipSetting_Drazmir(int variant, unsigned apromSize, UINT templateId, CWnd* parent = nullptr);

  BYTE m_bXomEnable = 0;
  BYTE m_bXomDebug = 0;
  unsigned m_uXomStart = kXomNoStart;
  unsigned m_uXomCount = 0;
  unsigned m_uConfig[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uApromSize;
  int m_nVariant;
};

// Whether an enabled classic XOM region reaches the data flash at `base`
// (4 KB pages): a region starting at or above it, or ending past it.
bool XomOverlapsDataFlash(const unsigned (&region)[4], unsigned flags, std::uint64_t base);

}  // namespace quillon::settings
