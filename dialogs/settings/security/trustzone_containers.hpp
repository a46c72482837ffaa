#pragma once
// The chip-setting containers of the TrustZone families: Nyxar, Yoxmer,
// Novrix, Jozrek and Krivax. Each maps its members to its pages and back.
#include "catalogue/chip_flash_info.hpp"
#include "dialogs/settings/security/chip_setting_container.hpp"
#include "dialogs/settings/security/container_members.hpp"

namespace quillon::settings {

class CDialogChipSetting_Nyxar : public CChipSettingContainer, public DpmMembers, public PlmMembers {
 public:
  static constexpr UINT kTemplateId = 170;
  CDialogChipSetting_Nyxar(BOOL secure, unsigned partId, int seriesId, CWnd* parent = nullptr);

  BOOL m_bSecure;
  unsigned m_uPartId;
  unsigned m_uConfig[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uXomFlags = 0;
  unsigned m_uXomAddress[4] = {kXomNoStart, kXomNoStart, kXomNoStart, kXomNoStart};
  unsigned m_uXomCount[4] = {0, 0, 0, 0};
  unsigned m_uXomMode[4] = {kXomUnsetByte, kXomUnsetByte, kXomUnsetByte, kXomUnsetByte};

 protected:
  void Prepare() override;
  ChipFlashInfo m_record{};
};

// What the Yoxmer and Novrix containers share: the part record, the boundary
// page (bit 2) and the XOM page with modes (bit 4).
class CTrustZoneNpuContainer : public CChipSettingContainer, public ModeXomMembers<4> {
 public:
  static constexpr UINT kTemplateId = 257;

  BOOL m_bSecure;
  unsigned m_uPartId, m_uPartCode;
  int m_nSeriesId;
  unsigned m_uConfig[19];
  unsigned m_uNscba = 0xFFFFFFFFu;
  BOOL m_bNsRegion = FALSE;
  BOOL m_bMirror = FALSE;
  // The boundary page may change the boundary (else it shows the chip's and
  // keeps the three values above as given).
  BOOL m_bNsEditable = TRUE;

 protected:
  CTrustZoneNpuContainer(BOOL secure, unsigned partId, unsigned partCode, int seriesId, CWnd* parent);
  void Prepare() override;
  // The configuration page of the series, null for a series without one.
  virtual std::unique_ptr<CDialogChipSetting_CFG_Yoxmer> MakeConfigPage() const = 0;
  virtual void LoadBoundaryExtras(CDialogChipSetting_NSCBA_LOCK& page) = 0;
  virtual void StoreBoundaryExtras(const CDialogChipSetting_NSCBA_LOCK& page) = 0;
  virtual void LoadXomExtras(CDialogChipSetting_XOM_NPU& page) = 0;
  virtual void StoreXomExtras(const CDialogChipSetting_XOM_NPU& page) = 0;
  std::uint64_t PageSize() const;
  ChipFlashInfo m_record{};
};

class CDialogChipSetting_Yoxmer : public CTrustZoneNpuContainer, public DpmMembers, public PlmMembers {
 public:
  CDialogChipSetting_Yoxmer(BOOL secure, unsigned partId, unsigned partCode, int seriesId, CWnd* parent = nullptr);

  unsigned m_uNpuBoundary = 0xFFFFFFFFu;

 protected:
  std::unique_ptr<CDialogChipSetting_CFG_Yoxmer> MakeConfigPage() const override;
  void LoadBoundaryExtras(CDialogChipSetting_NSCBA_LOCK& page) override;
  void StoreBoundaryExtras(const CDialogChipSetting_NSCBA_LOCK&) override {}
  void LoadXomExtras(CDialogChipSetting_XOM_NPU& page) override;
  void StoreXomExtras(const CDialogChipSetting_XOM_NPU& page) override;
};

class CDialogChipSetting_Novrix : public CTrustZoneNpuContainer {
 public:
  CDialogChipSetting_Novrix(BOOL secure, unsigned partId, unsigned partCode, int seriesId, CWnd* parent = nullptr);

  BOOL m_bSecureLock = FALSE;
  BOOL m_bAllLock = FALSE;

 protected:
  void Prepare() override;
  std::unique_ptr<CDialogChipSetting_CFG_Yoxmer> MakeConfigPage() const override;
  void LoadBoundaryExtras(CDialogChipSetting_NSCBA_LOCK& page) override;
  void StoreBoundaryExtras(const CDialogChipSetting_NSCBA_LOCK& page) override;
  void LoadXomExtras(CDialogChipSetting_XOM_NPU& page) override;
  void StoreXomExtras(const CDialogChipSetting_XOM_NPU&) override {}
};

class CDialogChipSetting_Jozrek : public CChipSettingContainer, public ClassicXomMembers {
 public:
  static constexpr UINT kTemplateId = 170;
  CDialogChipSetting_Jozrek(unsigned apromSize, unsigned pageSize, BOOL secure, BOOL showBoundary, int seriesId,
                            CWnd* parent = nullptr);

  unsigned m_uApromSize;
  unsigned m_uPageSize;
  int m_nSeriesId;
  BOOL m_bSecure;
  BOOL m_bShowBoundary;
  unsigned m_uConfig[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uXomStart = 0, m_uXomEnd = 0, m_uXomMaxPages = 0;
  unsigned m_uKpromKey[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uKpromPowerOnLimit = 0;
  unsigned m_uKpromPerPowerOnLimit = 0;
  unsigned m_uKpromProtect = 0x5A;
  BYTE m_bKpromShow = 0, m_bKpromRecord = 0, m_bKpromUpdate = 0;
  unsigned m_uNscba = 0xFFFFFFFFu;
  BYTE m_bNsRegion = 0, m_bSecureLock = 0, m_bAllLock = 0;
};

class CDialogChipSetting_Krivax : public CChipSettingContainer,
                                  public ClassicXomMembers,
                                  public DpmMembers,
                                  public PlmMembers {
 public:
  static constexpr UINT kTemplateId = 170;
  CDialogChipSetting_Krivax(unsigned apromSize, unsigned pageSize, BOOL secure, int seriesId, CWnd* parent = nullptr);

  unsigned m_uApromSize;
  unsigned m_uPageSize;
  int m_nSeriesId;
  BOOL m_bSecure;
  unsigned m_uConfig[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uXomStart = 2048;
  unsigned m_uXomEnd = 0xFF800;
  unsigned m_uXomMaxPages = 254;
  unsigned m_uNscba = 0xFFFFFFFFu;
  BYTE m_bNsRegion = 0, m_bMirror = 0, m_bAllowNsRegion = 1;
};

}  // namespace quillon::settings
