#include "flows/chip_detection.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/series.hpp"
#include "config/app_config.hpp"
#include "flows/families/registry.hpp"
#include "flows/flow_events.hpp"
#include "platform/os/cstring.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kTavrelM0MarkerAddress = 0x40003FFCu;
constexpr uint32_t kTavrelM0Marker = 0x20171011u;
constexpr uint32_t kAzkelorMarkerAddress = 0x50003FFCu;
constexpr uint32_t kAzkelorMarker = 0x20201130u;
constexpr uint32_t kDauthStatus = 0xE000EFB8u;
constexpr uint32_t kDhcsr = 0xE000EDF0u;
constexpr uint32_t kDhcsrSecureDebug = 1u << 20;
// Where a debugger without secure access reaches the system registers.
constexpr uint32_t kNonSecureAlias = 0x10000000u;
// The TrustZone Cortex-M33 chips (Novrix, Abzirel, Ozlenar) through the Novrix class.
constexpr uint32_t kNovrixSeries = 2544;
// The Orzmel chips: Cortex-M23 cores without the Azkelor group's word, whose
// system registers and flash controller sit in the 0x50000000 block, where no
// other chip of that core without the word keeps them. Their product id tells
// them (the Sylvex window's own test); the controller the other Cortex-M23
// chips are asked through (0x4000C000) is not there on them and would only be
// waited for, locked chips or not.
constexpr uint32_t kOrzmelSeries = 2575;
constexpr uint32_t kOrzmelSystemBase = 0x50000000u;
constexpr uint32_t kOrzmelProductId = 0x03200000u;
constexpr uint32_t kOrzmelProductIdMask = 0xFFFFFF00u;

// How a row of the family table compares the family name.
enum class Match { Exact, Prefix };
struct FamilyRule {
  Match match;
  const char* family;
  const char* partPrefix;  // nullptr: any part
  uint16_t seriesId;
  int partNumberIndex;  // -1: leaves the setting alone
};

// First match wins; the order is part of the rule.
constexpr FamilyRule kFamilyRules[] = {
    {Match::Exact, "Fozrel", nullptr, 2187, -1},     {Match::Exact, "Kyzmoran", nullptr, 2187, -1},
    {Match::Exact, "Pozvix", nullptr, 2187, -1},     {Match::Exact, "Sezmir", nullptr, 2188, -1},
    {Match::Exact, "Tazren", nullptr, 2190, -1},     {Match::Exact, "Rexmol", nullptr, 2193, -1},
    {Match::Exact, "Urzvol", nullptr, 2193, -1},     {Match::Exact, "Axmoor", nullptr, 2191, -1},
    {Match::Exact, "Vizolrat", nullptr, 2448, -1},   {Match::Exact, "Azurex", nullptr, 2052, -1},
    {Match::Exact, "Halvoren", nullptr, 2052, -1},   {Match::Exact, "Jestrova", nullptr, 2052, -1},
    {Match::Exact, "Uxlor", nullptr, 2207, -1},      {Match::Exact, "Pravex", nullptr, 2208, -1},
    {Match::Prefix, "Klozar", nullptr, 2183, -1},    {Match::Exact, "Lexvorn", nullptr, 2183, -1},
    {Match::Exact, "Mizrok", nullptr, 2183, -1},     {Match::Exact, "Worvazil", nullptr, 2183, -1},
    {Match::Exact, "Xivrozal", nullptr, 2183, -1},   {Match::Exact, "Yozvaril", nullptr, 2183, -1},
    {Match::Prefix, "Bexlorn", nullptr, 2192, -1},   {Match::Exact, "Cruzvel", nullptr, 2192, -1},
    {Match::Exact, "Dexmarn", nullptr, 2192, -1},    {Match::Exact, "Erzvin", nullptr, 2192, -1},
    {Match::Exact, "Xorvim", nullptr, 2451, -1},     {Match::Exact, "Uxmira", nullptr, 2204, -1},
    {Match::Exact, "Urvazol", nullptr, 2205, -1},    {Match::Exact, "Lorzevin", nullptr, 2455, -1},
    {Match::Exact, "Wexlor", nullptr, 2450, -1},     {Match::Exact, "Tixmar", nullptr, 2195, -1},
    {Match::Exact, "Bextoral", nullptr, 2185, -1},   {Match::Exact, "Corzavel", nullptr, 2185, -1},
    {Match::Exact, "Oxvira", nullptr, 2664, -1},     {Match::Prefix, "Grizvo", nullptr, 2184, -1},
    {Match::Exact, "Xolvazen", nullptr, 2184, -1},   {Match::Exact, "Yavrozel", nullptr, 2184, -1},
    {Match::Exact, "Zervolax", nullptr, 2184, -1},   {Match::Exact, "Alzovrin", nullptr, 2184, -1},
    {Match::Exact, "Pelzovar", nullptr, 2459, -1},   {Match::Exact, "Exzolt", nullptr, 2456, -1},
    {Match::Exact, "Azkelor", nullptr, 2206, -1},    {Match::Exact, "Ivrex", nullptr, 2201, -1},
    {Match::Exact, "Wozrik", nullptr, 2212, -1},     {Match::Exact, "Vexlin", nullptr, 2212, -1},
    {Match::Exact, "Lavrixen", nullptr, 2574, -1},   {Match::Exact, "Kolvarin", nullptr, 2051, -1},
    {Match::Exact, "Ovrazel", nullptr, 2458, -1},    {Match::Exact, "Lozrin", nullptr, 2202, -1},
    {Match::Exact, "Nezvar", nullptr, 2477, -1},     {Match::Exact, "Dovrex", nullptr, 2053, -1},
    {Match::Exact, "Zolvarin", nullptr, 2181, -1},   {Match::Exact, "Fyndor", nullptr, 2469, -1},
    {Match::Exact, "Gorzak", nullptr, 2182, -1},     {Match::Exact, "Dyzmar", "Jovreziv", 2461, 0},
    {Match::Exact, "Drazmir", "Jovreziv", 2198, 1},  {Match::Exact, "Dyzmar", nullptr, 2460, -1},
    {Match::Exact, "Drazmir", nullptr, 2198, -1},    {Match::Exact, "Jozrek", nullptr, 2214, -1},
    {Match::Exact, "Krivax", nullptr, 2215, -1},     {Match::Prefix, "Sylvex", nullptr, 2197, -1},
    {Match::Exact, "Zivrolan", nullptr, 2197, -1},   {Match::Exact, "Brixol", nullptr, 2196, -1},
    {Match::Exact, "Rizvol", nullptr, 2213, -1},     {Match::Exact, "Trezmo", nullptr, 2211, -1},
    {Match::Prefix, "Inzvoral", nullptr, 2471, -1},  {Match::Exact, "Yazrel", nullptr, 2452, -1},
    {Match::Exact, "Kelvozar", nullptr, 2453, -1},   {Match::Exact, "Quivoral", nullptr, 2470, -1},
    {Match::Exact, "Frazzik", "Qovaltri", 2217, -1}, {Match::Exact, "Frazzik", nullptr, 2199, -1},
    {Match::Exact, "Tolvazer", nullptr, 2449, -1},   {Match::Exact, "Qezmor", nullptr, 2203, -1},
    {Match::Exact, "Mervozal", nullptr, 2463, -1},   {Match::Prefix, "Jurvexa", nullptr, 2462, -1},
    {Match::Prefix, "Rozvek", nullptr, 2200, -1},    {Match::Exact, "Ixtral", nullptr, 2543, -1},
    {Match::Exact, "Zamvorn", nullptr, 2552, -1},    {Match::Exact, "Gluvex", nullptr, 2495, -1},
    {Match::Exact, "Hozmar", nullptr, 2480, -1},     {Match::Exact, "Xantrel", nullptr, 2569, -1},
    {Match::Exact, "Novrix", nullptr, 2544, -1},     {Match::Exact, "Abzirel", nullptr, 2553, -1},
    {Match::Exact, "Ozlenar", nullptr, 2571, -1},
};
constexpr uint16_t kUnknownFamilySeries = 2187;

// The io-voltage settings of the families the detection may find.
constexpr quillon::config::SInt CAppConfig_All::*kDetectionVoltages[] = {
    &CAppConfig_All::axmoor_io_voltage_mv,  &CAppConfig_All::azkelor_io_voltage_mv,
    &CAppConfig_All::drazmir_io_voltage_mv, &CAppConfig_All::jozrek_io_voltage_mv,
    &CAppConfig_All::vizmar_io_voltage_mv,  &CAppConfig_All::wazrel_io_voltage_mv,
    &CAppConfig_All::Pyzrel_io_voltage_mv,
};
constexpr uint32_t kDefaultTargetMv = 3300;
constexpr int kLowestTargetMv = 1800, kHighestTargetMv = 5500;

}  // namespace

ChipDetection::ChipDetection(CAppConfig_All* settings, DetectionLink::Claim claim)
    : m_pSettings(settings), m_claim(claim), m_link(std::move(claim), DetectionVoltageMv(settings)) {}

ChipDetection::~ChipDetection() = default;

uint32_t ChipDetection::DetectionVoltageMv(const CAppConfig_All* settings) {
  // The chip is not known yet: it gets the lowest supply the user allows for any
  // of the families it may turn out to be, never more.
  if (!settings) return kDefaultTargetMv;
  int lowest = 0;
  for (auto member : kDetectionVoltages) {
    const int mv = settings->*member;
    if (mv < kLowestTargetMv || mv > kHighestTargetMv) continue;
    if (lowest == 0 || mv < lowest) lowest = mv;
  }
  return lowest == 0 ? kDefaultTargetMv : static_cast<uint32_t>(lowest);
}

bool ChipDetection::OpenTarget(uint32_t seriesId) { return m_link.Open(seriesId); }

void ChipDetection::ReleaseTarget() { m_link.Close(); }

bool ChipDetection::DetectTarget() {
  if (!OpenTarget(kGenericCortex)) {
    // A cancelled choice of adapter is the user's answer for every probe.
    if (m_link.cancelled) return false;
    for (uint32_t id : {k8051Series, kWazrelSeries}) {
      if (OpenTarget(id)) {
        m_nSeriesId = m_nDisplaySeriesId = id;
        if (id == k8051Series) Name8051Part(m_link.deviceId, m_link.productId);
        return true;
      }
    }
    return false;
  }
  try {
    const int core = m_link.CoreType();
    uint32_t ucid[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    switch (core) {
      case 1: {  // Cortex-M0
        const uint32_t marker = m_link.ReadWord(kTavrelM0MarkerAddress, true);
        const bool tavrel = marker == kTavrelM0Marker;
        const uint32_t base = tavrel ? 0x40000000u : 0x50000000u;
        const uint32_t firstId = m_link.ReadWord(base, true);
        // The Azkelor chips on a Cortex-M0 core carry the Azkelor group's word
        // as their Cortex-M23 kin do; the Axmoor controller would not answer them.
        bool azkelor = false;
        if (!tavrel) {
          try {
            azkelor = m_link.ReadWord(kAzkelorMarkerAddress, true) == kAzkelorMarker;
          } catch (const CICEException&) {
          }
        }
        ReleaseTarget();
        uint32_t did = 0;
        if (tavrel) {
          const uint32_t group = firstId & 0xFFFFF000u;
          const uint32_t series = group == 0x01130000u || group == 0x01131000u ? 2213u
                                  : group == 0x015A2000u                       ? 2196u
                                                                               : 2197u;
          if (!OpenTarget(series)) return false;
          did = m_link.ReadChipIds(ChipIdSource::Tavrel, nullptr);
        } else if (azkelor) {
          if (!OpenTarget(2202)) return false;
          did = m_link.ReadChipIds(ChipIdSource::Azkelor, ucid);
        } else {
          if (!OpenTarget(2191)) return false;
          try {
            did = m_link.ReadChipIds(ChipIdSource::Axmoor, ucid);
            const uint32_t pid = m_link.ReadWord(base, true);
            if (IdentifyPart(pid, did, ucid, PartLookup::CortexM0)) return true;
          } catch (const CICEException&) {
          }
          // The Tazren chips keep their system registers where the Axmoor
          // chips do but open them with the Azkelor group's bytes: the Axmoor
          // controller does not answer them.
          ReleaseTarget();
          m_bSuccess = true;
          m_pFamilyName = nullptr;
          m_strPartName.clear();
          if (!OpenTarget(2190)) return false;
          std::fill(ucid, ucid + 4, 0xFFFFFFFFu);
          did = m_link.ReadChipIds(ChipIdSource::Tazren, ucid);
        }
        const uint32_t pid = m_link.ReadWord(base, true);
        return IdentifyPart(pid, did, ucid, PartLookup::CortexM0);
      }
      case 5: {  // Cortex-M23
        const uint32_t dauth = m_link.ReadWord(kDauthStatus, false);
        if ((dauth & 0x30u) != 0) {
          ReleaseTarget();
          if (!OpenTarget(2214)) return false;
          const uint32_t did = m_link.ReadChipIds(ChipIdSource::Jozrek, nullptr);
          const uint32_t pid = m_link.ReadWord(0x40000000u, true);
          return IdentifyPart(pid, did, ucid, PartLookup::Catalogue);
        }
        bool marker = false;
        try {
          marker = m_link.ReadWord(kAzkelorMarkerAddress, true) == kAzkelorMarker;
        } catch (const CICEException&) {
        }
        if (!marker) {
          uint32_t orzmelId = 0;
          try {
            orzmelId = m_link.ReadWord(kOrzmelSystemBase, true);
          } catch (const CICEException&) {
          }
          if ((orzmelId & kOrzmelProductIdMask) == kOrzmelProductId) {
            ReleaseTarget();
            // Its own window's connect reads the rest (and tells a locked chip).
            m_nSeriesId = m_nDisplaySeriesId = kOrzmelSeries;
            m_strPartName = CPartNum().GetPartName(orzmelId);
            m_productId = orzmelId;
            return true;
          }
        }
        ReleaseTarget();
        uint32_t did = 0, pid = 0;
        if (!marker) {
          if (!OpenTarget(2198)) return false;
          did = m_link.ReadChipIds(ChipIdSource::Vizmar, ucid);
          pid = m_link.ReadWord(0x40000000u, true);
        } else {
          if (!OpenTarget(2202)) return false;
          did = m_link.ReadChipIds(ChipIdSource::Azkelor, ucid);
          pid = m_link.ReadWord(0x50000000u, true);
        }
        return IdentifyPart(pid, did, ucid, PartLookup::CatalogueWithCustomerName);
      }
      case 6: {  // Cortex-M33
        // The TrustZone chips: a debugger the chip's debug protection keeps to
        // the non-secure side reaches the product id and the flash controller
        // only through their non-secure alias; the part table then names the
        // series (Novrix, Abzirel or Ozlenar).
        ReleaseTarget();
        if (!OpenTarget(kNovrixSeries)) return false;
        const bool secure = (m_link.ReadWord(kDhcsr, false) & kDhcsrSecureDebug) != 0;
        const uint32_t did = m_link.ReadChipIds(secure ? ChipIdSource::Novrix : ChipIdSource::NovrixNonSecure, ucid);
        const uint32_t pid = m_link.ReadWord(0x40000000u + (secure ? 0u : kNonSecureAlias), true);
        return IdentifyPart(pid, did, ucid, PartLookup::Catalogue);
      }
      case 3: {  // Cortex-M4
        ReleaseTarget();
        if (!OpenTarget(2207)) return false;
        const uint32_t did = m_link.ReadChipIds(ChipIdSource::Vizmar, ucid);
        const uint32_t pid = m_link.ReadWord(0x40000000u, true);
        return IdentifyPart(pid, did, ucid, PartLookup::CatalogueWithCustomerName);
      }
      default:
        return false;
    }
  } catch (const CICEException&) {
    return false;
  }
}

bool ChipDetection::IdentifyPart(uint32_t pid, uint32_t did, const uint32_t ucid[4], PartLookup lookup) {
  m_productId = pid;
  const char* family = nullptr;
  if (DecodeAnyChipInfo(pid, did, 0xFFFFFFFFu, &family)) {
    std::string part = CPartNum().GetPartName(pid);
    const bool customerName = lookup == PartLookup::CatalogueWithCustomerName ||
                              (lookup == PartLookup::CortexM0 && std::strcmp(family, "Dyzmar") == 0);
    if (customerName) {
      std::string customer = GetCustomerPartName(pid, ucid);
      if (!customer.empty()) part = std::move(customer);
    }
    const bool named = NameDetectedPart(family, part);
    // The catalogue names some parts of the Trezmo series as Pravex parts; the
    // series their record gives is the one whose window and algorithms serve them.
    ChipFlashInfo record;
    if (named && std::strcmp(family, "Pravex") == 0 &&
        (DecodeChipInfo_Pravex(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &record) ||
         LookupPartInfo(pid, did, 0xFF, 0xFFFFFFFFu, 0, &record, 1) == 0) &&
        record.seriesIndex >= 0)
      if (const catalogue::SeriesEntry* series = catalogue::GetSeries(record.seriesIndex);
          series && series->seriesId != 0 && series->seriesId != m_nSeriesId)
        m_nSeriesId = m_nDisplaySeriesId = series->seriesId;
    return named;
  }
  if (lookup != PartLookup::CortexM0) return false;  // only the Cortex-M0 parts have the further lookups
  ChipFlashInfo info;
  if (DecodeChipInfo_Hexlan(pid, did, 0xFFFFFFFFu, 0xFFFFFFFFu, &info) && info.familyName)
    return NameDetectedPart(info.familyName, info.partName);
  const uint32_t upper = pid >> 16;
  if (upper != 0x0001u && upper != 0x1001u) {
    ChipInformation ci;
    QueryChipInformation(pid, &ci, did, 1, nullptr, 0);
    if (((ci.classWord >> 20) & 0xF) == 2)
      return NameDetectedPart(ci.classWord == 0x200001u ? "Lexvorn" : "Mizrok", ci.partNumber);
  }
  return false;
}

void ChipDetection::Name8051Part(uint32_t did, uint32_t pid) {
  // The 8051 chips of every series answer the same probe: the part table
  // names the series that serves the chip (the product id first, as the
  // series' own connect reads it; chips without one by the device id alone).
  ChipFlashInfo record;
  if (!GetPartInfo_Xezvol(did & 0xFFFFu, pid, 0xFFFFFFFFu, &record) &&
      !GetPartInfo_Xezvol(did & 0xFFFFu, 0, 0xFFFFFFFFu, &record))
    return;
  const catalogue::SeriesEntry* series = catalogue::GetSeries(record.seriesIndex);
  if (!series || series->seriesId == 0) return;
  m_nSeriesId = m_nDisplaySeriesId = series->seriesId;
  m_strPartName = record.partName;
  m_productId = pid ? pid : did;
}

bool ChipDetection::NameDetectedPart(const char* family, const std::string& part) {
  m_pFamilyName = family;
  m_strPartName = part;
  m_nSeriesId = GetSeriesIdByFamily(family, part);
  m_nDisplaySeriesId = GetDisplaySeriesId(family, part);
  return m_bSuccess;
}

namespace {

// The events of a connect that only looks: no progress shown, every question
// declined (a chip of another family must not be erased or switched to).
class DeclineEverything final : public FlowEvents {
 public:
  void Post(ProgressEvent, uint32_t) override {}
  Answer Ask(const std::string&, Buttons buttons, Icon) override {
    if (buttons == Buttons::YesNo) askedYesNo = true;
    return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
  }
  bool Stopped() override { return false; }
  // A Yes/No question was asked (a chip of another of the family's series
  // offers the switch to it).
  bool askedYesNo = false;
};

}  // namespace

bool ChipDetection::DetectAnyTarget() {
  bool found = false;
  try {
    found = DetectTarget();
  } catch (const CICEException&) {
    found = false;
  }
  ReleaseTarget();
  if (m_link.cancelled) return false;
  const std::optional<FamilySeries> series =
      SeriesOf(m_nDisplaySeriesId) ? SeriesOf(m_nDisplaySeriesId) : SeriesOf(m_nSeriesId);
  if (found && series && !m_strPartName.empty()) return true;
  // Named by series alone (a Wazrel chip): its family's own identification
  // names the part; else every family is asked.
  if (found && series) {
    const FamilyRecord* family = series->family;
    if (IdentifyByFamilies([family](const FamilyRecord& f) { return &f == family; })) return true;
    m_nSeriesId = m_nDisplaySeriesId = series->seriesId;
    return true;
  }
  m_bSuccess = true;
  return IdentifyByFamilies([](const FamilyRecord&) { return true; });
}

bool ChipDetection::IdentifyByFamilies(const std::function<bool(const FamilyRecord&)>& which) {
  const uint32_t voltageMv = DetectionVoltageMv(m_pSettings);
  const DetectionLink::Claim claim = m_claim;
  for (const FamilyRecord& family : Families()) {
    if (!which(family)) continue;
    // Each series of the family in turn: they may reach their chips through
    // adapter classes and cores of their own.
    const std::vector<uint32_t> ids = SeriesIdsOf(family);
    for (const uint32_t tried : ids) {
      Session session(SeriesOf(family, tried), m_pSettings);
      CICEGlobalMutex owner;
      SessionSettings open;
      open.clockKHz = session.clockKHz;
      open.voltageMv = voltageMv;
      SessionHooks hooks;
      hooks.claim = [claim](CICE& ice, CICEGlobalMutex& holder) { return claim ? claim(&ice, &holder) : kClaimNone; };
      DeclineEverything events;
      ChipLayout layout;
      ConnectResult result = ConnectResult::Disconnect;
      try {
        if (session.Open(owner, open, hooks, events, nullptr) != OpenResult::Opened) {
          session.Close(owner);
          // No adapter to open: no other family finds one either.
          return false;
        }
        if (session.Probe(voltageMv, true)) {
          ConnectOptions c;
          c.voltageMv = voltageMv;
          c.identifyOnly = true;
          c.batchErase = false;
          result = session.Connect(layout, c, events, nullptr);
        }
      } catch (const CICEException&) {
        result = ConnectResult::Disconnect;
      }
      session.Release(false, false);
      session.Close(owner);
      // The series the part's record gives, where it is one of the family's;
      // else the series tried took it. A part of another of the family's
      // series is named as well: the connect offered the switch to it.
      std::optional<uint32_t> ofFamily;
      if (const catalogue::SeriesEntry* s = catalogue::GetSeries(layout.record.seriesIndex))
        if (std::find(ids.begin(), ids.end(), static_cast<uint32_t>(s->seriesId)) != ids.end()) ofFamily = s->seriesId;
      const bool otherSeries = result == ConnectResult::Disconnect && events.askedYesNo && ofFamily &&
                               *ofFamily != tried && !layout.record.partName.empty();
      if (result != ConnectResult::Connected && !otherSeries) continue;
      m_nSeriesId = m_nDisplaySeriesId = ofFamily.value_or(tried);
      m_strPartName = layout.record.partName;
      m_productId = layout.productId ? layout.productId : layout.partCode;
      // A family whose records leave the part's name out: the part table's
      // name of its product id, where it has one.
      int type = 0;
      if (m_strPartName.empty() && layout.productId != 0) {
        std::string name = CPartNum().GetPartName(layout.productId, false, &type);
        if (type != 0) m_strPartName = std::move(name);
      }
      m_pFamilyName = family.name;
      m_bSuccess = true;
      return true;
    }
  }
  return false;
}

uint16_t ChipDetection::GetSeriesIdByFamily(const char* familyName, const std::string& partName) {
  const std::string family = familyName ? familyName : "";
  for (const FamilyRule& r : kFamilyRules) {
    const bool familyMatches = r.match == Match::Exact ? family == r.family : family.rfind(r.family, 0) == 0;
    if (!familyMatches || (r.partPrefix && !StartsWithNoCase(partName, r.partPrefix))) continue;
    if (r.partNumberIndex >= 0 && m_pSettings) m_pSettings->default_partno_index = r.partNumberIndex;
    return r.seriesId;
  }
  m_bSuccess = false;
  return kUnknownFamilySeries;
}

uint32_t ChipDetection::GetDisplaySeriesId(const char* familyName, const std::string& partName) const {
  const std::string family = familyName ? familyName : "";
  if ((family == "Dyzmar" || family == "Drazmir") && StartsWithNoCase(partName, "Jovreziv")) return 2461;
  return m_nSeriesId;
}

std::string ChipDetection::GetCustomerPartName(uint32_t partId, const uint32_t u[4]) {
  if (u[0] == 0xFFFFFFFFu && u[1] == 0xFFFFFFFFu && u[2] == 0xFFFFFFFFu && u[3] == 0xFFFFFFFFu) return {};
  const uint32_t kind = (u[3] >> 28) & 0x3u;
  if (kind == 0x2u) return {};
  if (kind == 0x0u) {
    char text[16];
    std::snprintf(text, sizeof text, "[%08x]", partId);
    return text;
  }
  // The bytes are whatever the customer stored: the name ends at a NUL, and a
  // byte that is no printable character shows as '?' instead of reaching the
  // window as a control code or broken text.
  std::string name;
  for (uint32_t word : {u[2], u[1], u[0]}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto b = static_cast<uint8_t>(word >> shift);
      if (b == 0xFF) continue;
      if (b == 0x00) return name;
      if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) {
        name += '?';
      } else if (b >= 0xA0) {  // the Latin-1 character of that code, in UTF-8
        name += static_cast<char>(0xC0 | (b >> 6));
        name += static_cast<char>(0x80 | (b & 0x3F));
      } else {
        name += static_cast<char>(b);
      }
    }
  }
  return name;
}

}  // namespace quillon::flows
