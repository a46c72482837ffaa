#include "dialogs/settings/security/trustzone_containers.hpp"

#include <algorithm>

#include "catalogue/lookup.hpp"
#include "dialogs/settings/security/kprom.hpp"

namespace quillon::settings {

namespace {

std::uint64_t PageOf(const ChipFlashInfo& r) { return std::uint64_t{1} << (r.pageExp & 31); }

// The classic XOM page with its one or two windows.
void LoadXomWindows(CDialogChipSetting_XOM& p, const XomBoundaryView& view) {
  SplitXomWindows(XomWindows(view), p.m_vRangeStart, p.m_vRangeEnd);
}
void LoadXomWindows(CDialogChipSetting_XOM_NPU& p, const XomBoundaryView& view) {
  SplitXomWindows(XomWindows(view), p.m_vRangeStart, p.m_vRangeEnd);
}

}  // namespace

// ---- Nyxar ----

CDialogChipSetting_Nyxar::CDialogChipSetting_Nyxar(BOOL secure, unsigned partId, int, CWnd* parent)
    : CChipSettingContainer(kTemplateId, parent), m_bSecure(secure), m_uPartId(partId) {
  m_uTabMask = 15;
  AddPage<CDialogChipSetting_CFG_Nyxar>(
      0, "Configuration",
      [this](CDialogChipSetting_CFG_Nyxar& p) {
        const unsigned words[3] = {m_uConfig[0], m_uConfig[4], m_uConfig[5]};
        LoadWords(p, words, 3, m_record.aprom.size, m_record.pageSize);
      },
      [this](CDialogChipSetting_CFG_Nyxar& p) {
        unsigned words[3] = {m_uConfig[0], m_uConfig[4], m_uConfig[5]};
        StoreWords(p, words, 3);
        m_uConfig[0] = words[0];
        m_uConfig[4] = words[1];
        m_uConfig[5] = words[2];
      });
  AddPage<CDialogChipSetting_XOM>(
      1, "XOM",
      [this](CDialogChipSetting_XOM& p) {
        const std::uint64_t page = m_record.pageSize;
        p.m_bSecure = m_bSecure;
        p.m_uPageSize = m_record.pageSize;
        p.m_uMaxPages = m_record.xomMaxPages;
        for (int i = 0; i < 4; ++i) {
          p.m_uRegionWord[i] = PackXomWord({m_uXomAddress[i], m_uXomCount[i]});
          p.m_bDebug[i] = m_uXomMode[i] == kXomDebugByte;
          p.m_bEnable[i] = (m_uXomFlags >> i) & 1;
        }
        LoadXomWindows(p, {m_bSecure != 0, m_record.xomStart, m_record.xomEnd, m_uConfig[4], page});
      },
      [this](CDialogChipSetting_XOM& p) {
        m_uXomFlags = 0;
        for (int i = 0; i < 4; ++i) {
          m_uXomAddress[i] = kXomNoStart;
          m_uXomCount[i] = 0;
          m_uXomMode[i] = kXomUnsetByte;
          // A region the page emptied comes back unset, flag clear.
          if (!p.m_bEnable[i] || p.m_uCount[i] == 0) continue;
          m_uXomFlags |= 1u << i;
          m_uXomAddress[i] = p.m_uStart[i];
          m_uXomCount[i] = p.m_uCount[i];
          m_uXomMode[i] = p.m_bDebug[i] ? kXomDebugByte : kXomPlainByte;
        }
      });
  AddPage<CDialogChipSetting_DPM>(
      2, "DPM", [this](CDialogChipSetting_DPM& p) { LoadDpm(p, m_bSecure != 0); },
      [this](CDialogChipSetting_DPM& p) { StoreDpm(p); });
  AddPage<CDialogChipSetting_PLM>(
      3, "PLM", [this](CDialogChipSetting_PLM& p) { LoadPlm(p, true); },
      [this](CDialogChipSetting_PLM& p) { StorePlm(p, true); });
}

void CDialogChipSetting_Nyxar::Prepare() {
  m_record = ChipFlashInfo{};  // an id the catalogue does not know leaves zeros
  GetPartInfo_Nyxar(m_uPartId, 0xFFFFFFFFu, 0xFFFFFFFFu, true, &m_record);
}

// ---- Yoxmer and Novrix ----

CTrustZoneNpuContainer::CTrustZoneNpuContainer(BOOL secure, unsigned partId, unsigned partCode, int seriesId,
                                               CWnd* parent)
    : CChipSettingContainer(kTemplateId, parent),
      m_bSecure(secure),
      m_uPartId(partId),
      m_uPartCode(partCode),
      m_nSeriesId(seriesId) {
  std::fill(std::begin(m_uConfig), std::end(m_uConfig), 0xFFFFFFFFu);
  AddPage<CDialogChipSetting_CFG_Yoxmer>(
      0, "CONFIG 0-6", 0, std::function<std::unique_ptr<CDialogChipSetting_CFG_Yoxmer>()>([this] {
        auto p = MakeConfigPage();
        if (p) {
          LoadWords(*p, m_uConfig, 7, m_record.aprom.size, PageSize());
          p->m_uFlashBase = m_record.aprom.base;
        }
        return p;
      }),
      std::function<void(CDialogChipSetting_CFG_Yoxmer&)>(
          [this](CDialogChipSetting_CFG_Yoxmer& p) { StoreWords(p, m_uConfig, 7); }));
  AddPage<CDialogChipSetting_APWPROT>(
      1, "CONFIG 8-10",
      [this](CDialogChipSetting_APWPROT& p) {
        p.m_uApromBase = m_record.aprom.base;
        p.m_uApromSize = m_record.aprom.size;
        p.m_nRegionCount = static_cast<int>(m_record.protRegionCount);
        p.m_uRegionSize = m_record.protRegionSize;
        LoadWords(p, m_uConfig + 8, 3, p.m_uFlashSize, p.m_uPageSize);
      },
      [this](CDialogChipSetting_APWPROT& p) { StoreProtectWords(p, m_uConfig + 8); });
  AddPage<CDialogChipSetting_LDWPROT>(
      3, "CONFIG 16-18",
      [this](CDialogChipSetting_LDWPROT& p) {
        p.m_uLdromBase = m_record.ldrom.base;
        p.m_uLdromSize = m_record.ldrom.size;
        p.m_uLdromRegionSize = m_record.ldromProtRegionSize;
        p.m_uDataFlashBase = m_record.dataFlash.base;
        p.m_uDataFlashSize = m_record.dataFlash.size;
        p.m_uDataFlashRegionSize = m_record.dataFlashProtRegionSize;
        LoadWords(p, m_uConfig + 16, 3, p.m_uFlashSize, p.m_uPageSize);
      },
      [this](CDialogChipSetting_LDWPROT& p) { StoreWords(p, m_uConfig + 16, 3); });
  AddPage<CDialogChipSetting_NSCBA_LOCK>(
      2, "CONFIG 12",
      [this](CDialogChipSetting_NSCBA_LOCK& p) {
        p.m_bSecure = m_bSecure;
        p.m_uApromBase = m_record.aprom.base;
        p.m_uApromSize = m_record.aprom.size;
        p.m_uPageSize = static_cast<unsigned>(PageSize());
        p.m_uNscba = m_uNscba;
        p.m_uNscbaMin = static_cast<unsigned>(m_record.aprom.base + PageSize());
        p.m_bNsRegion = m_bNsRegion;
        p.m_bMirror = m_bMirror;
        p.m_bBoundaryFixed = !m_bNsEditable;
        LoadBoundaryExtras(p);
      },
      [this](CDialogChipSetting_NSCBA_LOCK& p) {
        if (m_bNsEditable) {
          m_bNsRegion = NsRegionOut(p.m_bNsRegion, m_bSecure != 0);
          m_bMirror = p.m_bMirror;
          m_uNscba = p.m_uNscba;
        }
        StoreBoundaryExtras(p);
      });
  AddPage<CDialogChipSetting_XOM_NPU>(
      4, "XOM",
      [this](CDialogChipSetting_XOM_NPU& p) {
        p.m_bSecure = m_bSecure;
        p.m_bNpu = m_record.npu;
        p.m_uPageSize = static_cast<unsigned>(PageSize());
        p.m_uMaxPages = m_record.xomMaxPages;
        LoadXom(p);
        LoadXomWindows(p, {m_bSecure != 0, m_record.xomStart, m_record.xomEnd, m_uNscba, PageSize(), m_bMirror != 0,
                           m_record.aprom.base, m_record.aprom.size});
        LoadXomExtras(p);
      },
      [this](CDialogChipSetting_XOM_NPU& p) {
        StoreXom(p);
        StoreXomExtras(p);
      });
}

std::uint64_t CTrustZoneNpuContainer::PageSize() const { return PageOf(m_record); }

void CTrustZoneNpuContainer::Prepare() {
  m_record = ChipFlashInfo{};
  LookupPartInfoTZ(m_uPartId, m_uPartCode, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false, false, false, &m_record);
}

CDialogChipSetting_Yoxmer::CDialogChipSetting_Yoxmer(BOOL secure, unsigned partId, unsigned partCode, int seriesId,
                                                     CWnd* parent)
    : CTrustZoneNpuContainer(secure, partId, partCode, seriesId, parent) {
  AddPage<CDialogChipSetting_DPM>(
      5, "DPM", [this](CDialogChipSetting_DPM& p) { LoadDpm(p, m_bSecure != 0); },
      [this](CDialogChipSetting_DPM& p) { StoreDpm(p); });
  AddPage<CDialogChipSetting_PLM>(
      6, "PLM", [this](CDialogChipSetting_PLM& p) { LoadPlm(p, false); },
      [this](CDialogChipSetting_PLM& p) { StorePlm(p, false); });
}

std::unique_ptr<CDialogChipSetting_CFG_Yoxmer> CDialogChipSetting_Yoxmer::MakeConfigPage() const {
  if (m_nSeriesId == 2216) return std::make_unique<CDialogChipSetting_CFG_Yoxmer>();
  if (m_nSeriesId == 2573) return std::make_unique<CDialogChipSetting_CFG_Zelvix>();
  return nullptr;  // a series without a page: no configuration tab
}

void CDialogChipSetting_Yoxmer::LoadBoundaryExtras(CDialogChipSetting_NSCBA_LOCK& p) { p.m_bShowLock = 0; }

void CDialogChipSetting_Yoxmer::LoadXomExtras(CDialogChipSetting_XOM_NPU& p) {
  p.m_uNpuGranule = m_record.npu ? 2048 : 0;
  p.m_uNpuBoundary = m_record.npu ? m_uNpuBoundary : 0xFFFFFFFFu;
}

void CDialogChipSetting_Yoxmer::StoreXomExtras(const CDialogChipSetting_XOM_NPU& p) {
  if (p.m_bEnable[3]) m_uNpuBoundary = p.m_uNpuBoundary;
}

CDialogChipSetting_Novrix::CDialogChipSetting_Novrix(BOOL secure, unsigned partId, unsigned partCode, int seriesId,
                                                     CWnd* parent)
    : CTrustZoneNpuContainer(secure, partId, partCode, seriesId, parent) {
  m_uTabMask = 63;
}

void CDialogChipSetting_Novrix::Prepare() {
  CTrustZoneNpuContainer::Prepare();
  SetPageTitle(2, m_record.eepromFlag ? "CONFIG 11-14" : "CONFIG 11-13");
}

std::unique_ptr<CDialogChipSetting_CFG_Yoxmer> CDialogChipSetting_Novrix::MakeConfigPage() const {
  if (m_nSeriesId == 2544 || m_nSeriesId == 2553) return std::make_unique<CDialogChipSetting_CFG_Novrix>();
  if (m_nSeriesId == 2571) return std::make_unique<CDialogChipSetting_CFG_Ozlenar>();
  return nullptr;
}

void CDialogChipSetting_Novrix::LoadBoundaryExtras(CDialogChipSetting_NSCBA_LOCK& p) {
  p.m_bShowLock = 1;
  p.m_bSecureLock = m_bSecureLock;
  p.m_bAllLock = m_bAllLock;
  if (m_record.eepromFlag) {
    p.m_bShowDfmc = 1;
    p.m_uDataFlashBase = m_record.dataFlash2.base;
    p.m_uDataFlashSize = m_record.dataFlash2.size;
    p.m_uDataFlashPageSize = 1u << (m_record.dataFlash2PageExp & 31);
    p.m_uDfmcConfig = m_uConfig[14];
  }
}

void CDialogChipSetting_Novrix::StoreBoundaryExtras(const CDialogChipSetting_NSCBA_LOCK& p) {
  m_bSecureLock = p.m_bSecureLock;
  m_bAllLock = p.m_bAllLock;
  m_uConfig[14] = p.m_uDfmcConfig;
}

void CDialogChipSetting_Novrix::LoadXomExtras(CDialogChipSetting_XOM_NPU& p) {
  p.m_uVisibleMask = m_record.xomCount == 4 ? 15 : 3;
  p.m_uNpuGranule = 0;
}

// ---- Jozrek and Krivax ----

CDialogChipSetting_Jozrek::CDialogChipSetting_Jozrek(unsigned apromSize, unsigned pageSize, BOOL secure,
                                                     BOOL showBoundary, int seriesId, CWnd* parent)
    : CChipSettingContainer(kTemplateId, parent),
      m_uApromSize(apromSize),
      m_uPageSize(pageSize),
      m_nSeriesId(seriesId),
      m_bSecure(secure),
      m_bShowBoundary(showBoundary) {
  m_uTabMask = 15;
  AddPage<CDialogChipSetting_CFG_Jozrek>(
      0, "Configuration",
      [this](CDialogChipSetting_CFG_Jozrek& p) {
        p.m_nVariant = 801;
        LoadWords(p, m_uConfig, 4, p.m_uFlashSize, p.m_uPageSize);
      },
      [this](CDialogChipSetting_CFG_Jozrek& p) { StoreWords(p, m_uConfig, 4); });
  AddPage<CDialogChipSetting_KPROM_Jozrek>(
      1, "KPROM",
      [this](CDialogChipSetting_KPROM_Jozrek& p) {
        std::copy_n(m_uKpromKey, 3, p.m_uKey);
        p.m_uPowerOnLimit = m_uKpromPowerOnLimit;
        p.m_uPerPowerOnLimit = m_uKpromPerPowerOnLimit;
        p.m_uProtectCode = KpromCodeFromStored(m_uKpromProtect);
        p.m_bShow = m_bKpromShow != 0;
        p.m_bRecord = m_bKpromRecord != 0;
        p.m_bUpdate = m_bKpromUpdate != 0;
      },
      [this](CDialogChipSetting_KPROM_Jozrek& p) {
        std::copy_n(p.m_uKey, 3, m_uKpromKey);
        m_uKpromPowerOnLimit = p.m_uPowerOnLimit;
        m_uKpromPerPowerOnLimit = p.m_uPerPowerOnLimit;
        m_uKpromProtect = KpromCodeToStored(p.m_uProtectCode);
        m_bKpromShow = p.m_bShow != 0;
        m_bKpromRecord = p.m_bRecord != 0;
        m_bKpromUpdate = p.m_bUpdate != 0;
      });
  AddPage<CDialogChipSetting_XOM>(
      2, "XOM",
      [this](CDialogChipSetting_XOM& p) {
        p.m_bSecure = m_bSecure;
        p.m_uPageSize = m_uPageSize;
        p.m_uMaxPages = m_uXomMaxPages;
        LoadXomWindows(p, {m_bSecure != 0, m_uXomStart, m_uXomEnd, m_uNscba, m_uPageSize});
        LoadClassicXom(p, m_uXomRegion, m_uXomFlags);
      },
      [this](CDialogChipSetting_XOM& p) { StoreClassicXom(p, m_uXomRegion, m_uXomFlags); });
  AddPage<CDialogChipSetting_SECURE_Jozrek>(
      3, "Secure Setting",
      [this](CDialogChipSetting_SECURE_Jozrek& p) {
        p.m_uApromSize = m_uApromSize;
        p.m_uNscba = m_uNscba;
        p.m_bSecure = m_bSecure;
        p.m_bShowBoundary = m_bShowBoundary;
        p.m_bNsRegion = m_bNsRegion;
        p.m_bSecureLock = m_bSecureLock;
        p.m_bAllLock = m_bAllLock;
      },
      [this](CDialogChipSetting_SECURE_Jozrek& p) {
        m_bNsRegion = p.m_bNsRegion != 0;
        m_bSecureLock = p.m_bSecureLock != 0;
        m_bAllLock = p.m_bAllLock != 0;
        m_uNscba = p.m_uNscba;
      });
  FitMeasured(secure ? 0 : 3);
}

CDialogChipSetting_Krivax::CDialogChipSetting_Krivax(unsigned apromSize, unsigned pageSize, BOOL secure, int seriesId,
                                                     CWnd* parent)
    : CChipSettingContainer(kTemplateId, parent),
      m_uApromSize(apromSize),
      m_uPageSize(pageSize),
      m_nSeriesId(seriesId),
      m_bSecure(secure) {
  m_uTabMask = 31;
  AddPage<CDialogChipSetting_CFG_Jozrek>(
      0, "Configuration",
      [this](CDialogChipSetting_CFG_Jozrek& p) {
        p.m_nVariant = 802;
        LoadWords(p, m_uConfig, 4, p.m_uFlashSize, p.m_uPageSize);
      },
      [this](CDialogChipSetting_CFG_Jozrek& p) { StoreWords(p, m_uConfig, 4); });
  AddPage<CDialogChipSetting_XOM>(
      1, "XOM",
      [this](CDialogChipSetting_XOM& p) {
        p.m_bSecure = m_bSecure;
        p.m_uPageSize = m_uPageSize;
        p.m_uMaxPages = m_uXomMaxPages;
        LoadXomWindows(
            p, {m_bSecure != 0, m_uXomStart, m_uXomEnd, m_uNscba, m_uPageSize, m_bMirror != 0, 0, m_uApromSize});
        LoadClassicXom(p, m_uXomRegion, m_uXomFlags);
      },
      [this](CDialogChipSetting_XOM& p) { StoreClassicXom(p, m_uXomRegion, m_uXomFlags); });
  AddPage<CDialogChipSetting_NSCBA>(
      2, "NSCBA",
      [this](CDialogChipSetting_NSCBA& p) {
        p.m_bSecure = m_bSecure;
        p.m_bAllowNsRegion = m_bAllowNsRegion != 0;
        p.m_uApromSize = m_uApromSize;
        p.m_uPageSize = m_uPageSize;
        p.m_uNscba = m_uNscba;
        p.m_bNsRegion = m_bNsRegion != 0;
        p.m_bMirror = m_bMirror != 0;
        p.m_uApromBase = 0;
      },
      [this](CDialogChipSetting_NSCBA& p) {
        m_bNsRegion = NsRegionOut(p.m_bNsRegion, m_bSecure != 0);
        m_bMirror = p.m_bMirror != 0;
        m_uNscba = p.m_uNscba;
      });
  AddPage<CDialogChipSetting_DPM>(
      3, "DPM", [this](CDialogChipSetting_DPM& p) { LoadDpm(p, m_bSecure != 0); },
      [this](CDialogChipSetting_DPM& p) { StoreDpm(p); });
  AddPage<CDialogChipSetting_PLM>(
      4, "PLM", [this](CDialogChipSetting_PLM& p) { LoadPlm(p, false); },
      [this](CDialogChipSetting_PLM& p) { StorePlm(p, false); });
  FitMeasured(3);
}

}  // namespace quillon::settings
