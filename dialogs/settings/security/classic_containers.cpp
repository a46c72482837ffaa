#include "dialogs/settings/security/classic_containers.hpp"

#include <algorithm>
#include <string_view>

#include "catalogue/lookup.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

CClassicPartContainer::CClassicPartContainer(UINT templateId, unsigned partId, unsigned partCode, int seriesId,
                                             CWnd* parent)
    : CChipSettingContainer(templateId, parent), m_uPartId(partId), m_uPartCode(partCode), m_nSeriesId(seriesId) {}

void CClassicPartContainer::Prepare() {
  m_record = ChipFlashInfo{};  // an unknown part leaves zeros: no XOM window
  LookupPartInfo(m_uPartId, m_uPartCode, 255, 0xFFFFFFFFu, 0, &m_record, 0);
}

std::unique_ptr<CDialogChipSetting_CFG_Brixol> TavrelConfigPage(int seriesId, const char* seriesName) {
  switch (seriesId) {
    case 2197:
      return std::make_unique<CDialogChipSetting_CFG_Sylvex>();
    case 2196:
      return std::make_unique<CDialogChipSetting_CFG_Brixol>();
    case 2213:
    case 2481:
      return std::make_unique<CDialogChipSetting_CFG_Rizvol>();
    case 2208:
      return std::make_unique<CDialogChipSetting_CFG_Pravex>();
    case 2211:
      return std::make_unique<CDialogChipSetting_CFG_Trezmo>();
    case 2494:
      if (seriesName && std::string_view(seriesName) == "Crozen")
        return std::make_unique<CDialogChipSetting_CFG_Crozen>();
      return std::make_unique<CDialogChipSetting_CFG_Lyxen>();
    case 2575:
      return std::make_unique<CDialogChipSetting_CFG_Orzmel>();
    case 2467:
      return std::make_unique<CDialogChipSetting_CFG_Crozen>();
    default:
      return nullptr;
  }
}

CDialogChipSetting_Tavrel::CDialogChipSetting_Tavrel(unsigned partId, unsigned partCode, int seriesId, CWnd* parent)
    : CClassicPartContainer(kTemplateId, partId, partCode, seriesId, parent) {
  AddPage<CConfigPage>(0, "Configuration", 0,
                       std::function<std::unique_ptr<CConfigPage>()>([this]() -> std::unique_ptr<CConfigPage> {
                         auto p = TavrelConfigPage(m_nSeriesId, m_record.seriesName);
                         if (p) LoadWords(*p, m_uConfig, 4, m_record.aprom.size, PageSize());
                         return p;
                       }),
                       std::function<void(CConfigPage&)>([this](CConfigPage& p) { StoreWords(p, m_uConfig, 4); }));
  AddPage<CDialogChipSetting_XOM>(
      1, "XOM",
      [this](CDialogChipSetting_XOM& p) {
        p.m_bSecure = TRUE;
        p.m_uPageSize = static_cast<unsigned>(PageSize());
        p.m_uMaxPages = m_record.xomMaxPages;
        SplitXomWindows(XomWindows(XomView()), p.m_vRangeStart, p.m_vRangeEnd);
        LoadClassicXom(p, m_uXomRegion, m_uXomFlags);
      },
      [this](CDialogChipSetting_XOM& p) { StoreClassicXom(p, m_uXomRegion, m_uXomFlags); });
  FitMeasured(0);
}

CDialogChipSetting_Rozvek::CDialogChipSetting_Rozvek(unsigned partId, unsigned partCode, int seriesId, CWnd* parent)
    : CDialogChipSetting_Tavrel(partId, partCode, seriesId, parent) {
  AddPage<CConfigPage>(0, "CONFIG 0-3", 0,
                       std::function<std::unique_ptr<CConfigPage>()>([this]() -> std::unique_ptr<CConfigPage> {
                         if (m_nSeriesId != 2200) return nullptr;
                         auto p = std::make_unique<CDialogChipSetting_CFG_Rozvek>();
                         LoadWords(*p, m_uConfig, 4, m_record.aprom.size, PageSize());
                         return p;
                       }),
                       std::function<void(CConfigPage&)>([this](CConfigPage& p) { StoreWords(p, m_uConfig, 4); }));
}

namespace {
// The "CONFIG 8-10" page of the classic containers.
template <class Page>
void LoadProtection(Page& p, unsigned base, unsigned size, int regions, unsigned regionSize, const unsigned* words) {
  p.m_uApromBase = base;
  p.m_uApromSize = size;
  if (regions >= 0) p.m_nRegionCount = regions;
  p.m_uRegionSize = regionSize;
  LoadWords(p, words, 3, p.m_uFlashSize, p.m_uPageSize);
}
}  // namespace

void CClassicPartContainer::AddProtectionPage(unsigned* words) {
  AddPage<CDialogChipSetting_APWPROT>(
      1, "CONFIG 8-10",
      [this, words](CDialogChipSetting_APWPROT& p) {
        LoadProtection(p, m_record.protBase, m_record.aprom.size, static_cast<int>(m_record.protRegionCount),
                       m_record.protRegionSize, words);
      },
      [words](CDialogChipSetting_APWPROT& p) { StoreProtectWords(p, words); });
}

void CClassicPartContainer::PrepareXomPage(CDialogChipSetting_XOM_NPU& page) const {
  page.m_bNpu = FALSE;
  page.m_uPageSize = static_cast<unsigned>(PageSize());
  page.m_uMaxPages = m_record.xomMaxPages;
  SplitXomWindows(XomWindows(XomView()), page.m_vRangeStart, page.m_vRangeEnd);
}

CDialogChipSetting_Hozmar::CDialogChipSetting_Hozmar(unsigned partId, unsigned partCode, int seriesId, CWnd* parent)
    : CClassicPartContainer(kTemplateId, partId, partCode, seriesId, parent) {
  std::fill(std::begin(m_uConfig), std::end(m_uConfig), 0xFFFFFFFFu);
  m_uConfig[2] = 0xFFFF5A5Au;
  AddPage<CDialogChipSetting_CFG_Hozmar>(
      0, "CONFIG 0-6",
      [this](CDialogChipSetting_CFG_Hozmar& p) { LoadWords(p, m_uConfig, 7, m_record.aprom.size, PageSize()); },
      [this](CDialogChipSetting_CFG_Hozmar& p) { StoreWords(p, m_uConfig, 7); });
  AddProtectionPage(m_uConfig + 8);
  AddPage<CDialogChipSetting_XOM_NPU>(
      2, "XOM",
      [this](CDialogChipSetting_XOM_NPU& p) {
        PrepareXomPage(p);
        const XomSwitches sw = XomSwitchesFromFlags(m_uXomFlags);
        for (unsigned i = 0; i < 4 && i < m_record.xomCount; ++i) {
          const XomRegion r = sw.enable[i] ? XomRegion{m_uXomRegion[i] >> 8, m_uXomRegion[i] & 0xFF} : kXomEmpty;
          p.m_uStart[i] = r.start;
          p.m_uCount[i] = r.count;
          p.m_uMode[i] = !sw.enable[i] ? kXomModeUnset : sw.debug[i] ? kXomModeDebug : kXomModeActive;
          p.m_bEnable[i] = sw.enable[i];
        }
      },
      [this](CDialogChipSetting_XOM_NPU& p) {
        std::array<XomRegion, 4> regions;
        XomSwitches sw;
        for (int i = 0; i < 4; ++i) {
          regions[i] = {p.m_uStart[i], p.m_uCount[i]};
          sw.enable[i] = p.m_bEnable[i] != 0;
          sw.debug[i] = p.m_uMode[i] == kXomModeDebug;
        }
        const XomClassicWords words = PackXomClassic(regions, sw);
        std::copy(words.region.begin(), words.region.end(), m_uXomRegion);
        m_uXomFlags = words.flags;
      });
}

CDialogChipSetting_Ixtral::CDialogChipSetting_Ixtral(unsigned partId, unsigned partCode, int seriesId, CWnd* parent)
    : CClassicPartContainer(kTemplateId, partId, partCode, seriesId, parent) {
  std::fill(std::begin(m_uConfig), std::end(m_uConfig), 0xFFFFFFFFu);
  m_uConfig[2] = 0xFFFFFF5Au;
  AddPage<CDialogChipSetting_CFG_Ixtral>(
      0, "CONFIG 0-2",
      [this](CDialogChipSetting_CFG_Ixtral& p) { LoadWords(p, m_uConfig, 3, m_record.aprom.size, PageSize()); },
      [this](CDialogChipSetting_CFG_Ixtral& p) { StoreWords(p, m_uConfig, 3); });
  AddProtectionPage(m_uConfig + 8);
  AddPage<CDialogChipSetting_XOM_NPU>(
      2, "XOM",
      [this](CDialogChipSetting_XOM_NPU& p) {
        PrepareXomPage(p);
        p.m_uVisibleMask = 3;
        LoadXom(p);
      },
      [this](CDialogChipSetting_XOM_NPU& p) { StoreXom(p); });
}

CDialogChipSetting_Gluvex::CDialogChipSetting_Gluvex(unsigned apromSize, unsigned pageSize, unsigned partId,
                                                     unsigned partCode, int seriesId, CWnd* parent)
    : CChipSettingContainer(kTemplateId, parent),
      m_uApromSize(apromSize),
      m_uPageSize(pageSize),
      m_uPartId(partId),
      m_uPartCode(partCode),
      m_nSeriesId(seriesId) {
  std::fill(std::begin(m_uConfig), std::end(m_uConfig), 0xFFFFFFFFu);
  m_uConfig[2] = 0xFFFF5A5Au;
  AddPage<CDialogChipSetting_CFG_Gluvex>(
      0, "CONFIG 0-2",
      [this](CDialogChipSetting_CFG_Gluvex& p) { LoadWords(p, m_uConfig, 3, m_uApromSize, m_uPageSize); },
      [this](CDialogChipSetting_CFG_Gluvex& p) { StoreWords(p, m_uConfig, 3); });
  AddPage<CDialogChipSetting_APWPROT2>(
      1, "CONFIG 8-10",
      [this](CDialogChipSetting_APWPROT2& p) { LoadProtection(p, 0, m_uApromSize, -1, 8192, m_uConfig + 8); },
      [this](CDialogChipSetting_APWPROT2& p) { StoreProtectWords(p, m_uConfig + 8); });
}

CDialogChipSetting_Vexlin::CDialogChipSetting_Vexlin(unsigned apromSize, CWnd* parent)
    : CChipSettingContainer(kTemplateId, parent), m_uApromSize(apromSize) {
  m_uTabMask = 1;
  AddPage<CDialogChipSetting_CFG_Vexlin>(
      0, "Configuration", 0, std::function<std::unique_ptr<CDialogChipSetting_CFG_Vexlin>()>([this] {
        ConfigDialogArgs args;
        args.flashSize = m_uApromSize;
        auto p = std::make_unique<CDialogChipSetting_CFG_Vexlin>(args);
        std::copy_n(m_uConfig, 3, p->m_uConfig.begin());
        return p;
      }),
      std::function<void(CDialogChipSetting_CFG_Vexlin&)>([this](CDialogChipSetting_CFG_Vexlin& p) {
        // The page's words follow every change; the fourth is the page's own.
        std::copy_n(p.m_uConfig.begin(), 3, m_uConfig);
      }));
  AddPage<CDialogChipSetting_XOM_Vexlin>(
      1, "XOM Setting", CDialogChipSetting_XOM::kTemplateId,
      std::function<std::unique_ptr<CDialogChipSetting_XOM_Vexlin>()>([this] {
        auto p = std::make_unique<CDialogChipSetting_XOM_Vexlin>();
        p->m_uLimit = m_uApromSize;
        LoadClassicXom(*p, m_uXomRegion, m_uXomFlags);
        return p;
      }),
      std::function<void(CDialogChipSetting_XOM_Vexlin&)>([this](CDialogChipSetting_XOM_Vexlin& p) {
        StoreClassicXom(p, m_uXomRegion, m_uXomFlags, XomPack::KeepDisabled);
      }));
}

CDialogChipSetting_Drazmir::CDialogChipSetting_Drazmir(int variant, unsigned apromSize, UINT templateId, CWnd* parent)
    : CChipSettingContainer(templateId, parent), m_uApromSize(apromSize), m_nVariant(variant) {
  m_uTabMask = 3;  // always both tabs
  m_bFocusOnOk = false;
  m_bCenter = false;
  AddPage<CConfigurationPage>(
      0, "Configuration", 0,
      std::function<std::unique_ptr<CConfigurationPage>()>([this]() -> std::unique_ptr<CConfigurationPage> {
        std::unique_ptr<CConfigurationPage> p;
        if (m_nVariant == 0)
          p = std::make_unique<CDialogConfiguration_Drazmir>();
        else
          p = std::make_unique<CDialogConfiguration_Exvora>();
        p->m_uConfig[0] = m_uConfig[0];
        return p;
      }),
      std::function<void(CConfigurationPage&)>([this](CConfigurationPage& p) {
        // OK moves no focus: the page encodes what its controls show.
        p.ControlsToConfig(0);
        m_uConfig[0] = p.m_uConfig[0];
      }));
  AddPage<CDialogChipSetting_XOM_Drazmir>(
      1, "XOM Setting", CDialogChipSetting_XOM_Drazmir::kTemplateId,
      std::function<std::unique_ptr<CDialogChipSetting_XOM_Drazmir>()>([this] {
        auto p = std::make_unique<CDialogChipSetting_XOM_Drazmir>(m_uApromSize);
        p->m_uFlags = (m_bXomDebug ? 16u : 0u) + (m_bXomEnable ? 1u : 0u);
        p->m_uStart = m_uXomStart;
        p->m_uCount = m_uXomCount;
        return p;
      }),
      std::function<void(CDialogChipSetting_XOM_Drazmir&)>([this](CDialogChipSetting_XOM_Drazmir& p) {
        p.OnOK();  // stores its controls; the page stays open
        m_bXomEnable = (p.m_uFlags & 1) != 0;
        m_bXomDebug = (p.m_uFlags & 16) != 0;
        m_uXomStart = p.m_uStart;
        m_uXomCount = p.m_uCount;
      }));
}

bool XomOverlapsDataFlash(const unsigned (&region)[4], unsigned flags, std::uint64_t base) {
  for (int i = 0; i < 4; ++i) {
    if (!((flags >> i) & 1)) continue;
    const std::uint64_t start = region[i] >> 8;
    const std::uint64_t end = start + std::uint64_t{region[i] & 0xFF} * 4096;
    if (start >= base || end > base) return true;
  }
  return false;
}

bool CDialogChipSetting_Vexlin::Validate() {
  const bool dataFlashOn = (m_uConfig[0] & 1) == 0;
  if (!((m_uTabMask >> 1) & 1) || !dataFlashOn) return true;
  if (!XomOverlapsDataFlash(m_uXomRegion, m_uXomFlags, m_uConfig[1])) return true;
  MessageBox(LoadResString(IDS_XOM_OVERLAP_DATA_FLASH, "The XOM region overlaps with the Data Flash.").c_str(), nullptr,
             MB_ICONINFORMATION);
  return false;
}

}  // namespace quillon::settings
