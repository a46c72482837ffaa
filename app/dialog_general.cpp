#include "app/dialog_general.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/quillon_app.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "config/app_config.hpp"
#include "dialogs/base/varrow_select.hpp"
#include "flows/adapter_claim.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"

namespace {

using M0Target = quillon::drivers::FamilyTarget<CICE_M0_Cache>;
using M4Target = quillon::drivers::FamilyTarget<CICE_M4_Cache>;

constexpr uint32_t kTavrelM0MarkerAddress = 0x40003FFCu;
constexpr uint32_t kTavrelM0Marker = 0x20171011u;
constexpr uint32_t kAzkelorMarkerAddress = 0x50003FFCu;
constexpr uint32_t kAzkelorMarker = 0x20201130u;
constexpr uint32_t kDauthStatus = 0xE000EFB8u;
constexpr uint32_t kCortexDebugPortId = 0x2BA01477u;
constexpr uint32_t kWazrelDebugPortFamily = 0x0505u;

struct AccessRow {
    uint32_t seriesId;
    std::unique_ptr<CICE> (*make)();
};
template <class T>
std::unique_ptr<CICE> Make() {
    return std::make_unique<T>();
}
std::unique_ptr<CICE> MakeAxmoor() { return std::make_unique<CICE_Axmoor<CICE_M0_Cache>>(false); }

const AccessRow kAccess[] = {
    {2465, Make<CICE_M4>},
    {2197, Make<CICE_Sylvex<CICE_M0_Cache>>},
    {2196, Make<CICE_Brixol<CICE_M0_Cache>>},
    {2213, Make<CICE_Rizvol<CICE_M0_Cache>>},
    {2191, MakeAxmoor},
    {2202, Make<CICE_Azkelor<CICE_M0_Cache>>},
    {2210, Make<CICE_Xezvol<CICE_M0_Cache>>},
    {2214, Make<CICE_Jozrek<CICE_M4_Cache>>},
    {2198, Make<CICE_Drazmir<CICE_M4_Cache>>},
    {2207, Make<CICE_Vizmar<CICE_M4_Cache>>},
    {2209, Make<CICE_Wazrel<CICE_M4_Cache>>},
};

// How a row of the family table compares the family name.
enum class Match { Exact, Prefix };
struct FamilyRule {
    Match match;
    const char* family;
    const char* partPrefix;  // nullptr: any part
    uint16_t seriesId;
    int partNumberIndex;     // -1: leaves the setting alone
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
    {Match::Prefix, "Rozvek", nullptr, 2200, -1},
};
constexpr uint16_t kUnknownFamilySeries = 2187;

// The io-voltage settings of the families the detection may find.
constexpr quillon::config::SInt CAppConfig_All::*kDetectionVoltages[] = {
    &CAppConfig_All::axmoor_io_voltage_mv, &CAppConfig_All::azkelor_io_voltage_mv,
    &CAppConfig_All::drazmir_io_voltage_mv, &CAppConfig_All::jozrek_io_voltage_mv,
    &CAppConfig_All::vizmar_io_voltage_mv, &CAppConfig_All::wazrel_io_voltage_mv,
    &CAppConfig_All::Pyzrel_io_voltage_mv,
};
constexpr uint32_t kDefaultTargetMv = 3300;
constexpr int kLowestTargetMv = 1800, kHighestTargetMv = 5500;

template <template <class> class Flash, class Target>
uint32_t ReadDeviceIdAndUcid(CICE* ice, uint32_t ucid[4]) {
    auto* t = dynamic_cast<Target*>(ice);
    if (!t) throw CICEException("Select ICE error");
    Flash<Target> flash(t);
    const uint32_t did = flash.ReadDeviceId();
    if (ucid) {
        try {
            flash.ReadUniqueCustomerId(ucid);
        } catch (const CICEException&) {
            std::fill(ucid, ucid + 4, 0xFFFFFFFFu);  // no customer id: the catalogue's name stays
        }
    }
    return did;
}

template <class T>
using FlashJozrekSecure = CFlash_Jozrek<T>;

}  // namespace

int ClaimFirstAdapter(CICE* ice, CICEGlobalMutex* holder) {
    if (!ice || !holder || !ice->IsOpen() || ice->GetDeviceCount() == 0) return 1;
    ice->SelectDevice(0);
    holder->SetAdapterId(ice->GetAdapterId());
    return 0;
}

int ClaimChosenAdapter(CICE* ice, CICEGlobalMutex* holder) {
    if (!ice || !holder) return quillon::flows::kClaimNone;
    VarrowSelectChooser chooser;
    return quillon::flows::ClaimAdapter(ice, holder, chooser);
}

CDialog_General::CDialog_General(CAppConfig_All* settings, AdapterClaimFn claim)
    : m_pSettings(settings), m_claim(std::move(claim)), m_nTargetMv(DetectionVoltageMv(settings)) {
    if (!DetectTarget()) m_bSuccess = false;
    ReleaseTarget();
}

CDialog_General::~CDialog_General() = default;

uint32_t CDialog_General::DetectionVoltageMv(const CAppConfig_All* settings) {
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

std::unique_ptr<CICE> CDialog_General::CreateTargetAccess(uint32_t seriesId) {
    for (const AccessRow& r : kAccess)
        if (r.seriesId == seriesId) return r.make();
    return nullptr;
}

bool CDialog_General::OpenFailed() {
    m_nAdapterInfo = 0;
    if (m_holder.IsClaimed()) m_holder.Release();
    return false;
}

bool CDialog_General::OpenTarget(uint32_t seriesId) {
    if (m_pICE) {
        m_pICE->Close();
        m_pICE.reset();
    }
    m_pICE = CreateTargetAccess(seriesId);
    if (!m_pICE) return false;
    bool resetDone = false;
    try {
        m_pICE->Open(0);
        const int claim = m_claim ? m_claim(m_pICE.get(), &m_holder) : quillon::flows::kClaimNone;
        if (claim == quillon::flows::kClaimCancelled) m_bChoiceCancelled = true;
        if (claim != quillon::flows::kClaimChosen) return OpenFailed();
        m_holder.Claim();
        if (!m_holder.IsClaimed()) {
            m_holder.ClearAdapterId();
            return OpenFailed();
        }
        uint32_t held = 0;
        if (!m_holder.GetAdapterIdHeld(&held) || held != m_pICE->GetAdapterId())
            throw CICEException("Select ICE error");
        m_pICE->ReleaseOtherDevices();
        m_nAdapterInfo = m_pICE->GetAdapterInfo(kBuildNumber);

        switch (seriesId) {
            case kWazrelSeries:
                m_pICE->SetClockAndPower(500, m_nTargetMv, true);
                m_pICE->MCU_RESET(1, 5, 0, 0);
                m_nDeviceId = m_pICE->Get_DeviceID(0);
                if ((m_nDeviceId >> 16) == kWazrelDebugPortFamily) return true;
                return OpenFailed();  // a Cortex-M debug port (0x2BA01477) or another: not this series
            case k8051Series: {
                m_pICE->SetClockAndPower(1000, m_nTargetMv, true);
                m_pICE->MCU_RESET(0, 5, 0, 0);
                m_pICE->MCU_RESET(5, 5, 0, 0);
                const auto id = static_cast<uint16_t>(m_pICE->Get_DeviceID(0) & 0xFFFF);
                m_pICE->MCU_RESET(6, 5, 0, 0);
                m_pICE->MCU_RESET(0, 4, 1, 0);
                if (FindPartRecord8051(id, nullptr)) return true;
                return OpenFailed();
            }
            default: {
                m_pICE->SetClockAndPower(500, m_nTargetMv, true);
                static constexpr int kResets[][4] = {{0, 0, 0, 0}, {1, 2, 0, 0}, {1, 2, 0x100, 0}, {1, 2, 0x10000, 0}};
                for (const auto& r : kResets) {
                    try {
                        m_pICE->MCU_RESET(r[0], r[1], r[2], r[3]);
                        resetDone = true;
                        break;
                    } catch (const CICEException&) {
                    }
                }
                break;
            }
        }
        if (!m_pICE->IsOpen()) return OpenFailed();
    } catch (const CICEException&) {
        return OpenFailed();
    }
    if (m_pICE && resetDone) return true;
    return OpenFailed();
}

void CDialog_General::ReleaseTarget() {
    m_pICE.reset();
    m_nAdapterInfo = 0;
    m_holder.Release();
}

bool CDialog_General::DetectTarget() {
    if (!OpenTarget(kGenericCortex)) {
        // A cancelled choice of adapter is the user's answer for every probe.
        if (m_bChoiceCancelled) return false;
        for (uint32_t id : {k8051Series, kWazrelSeries}) {
            if (OpenTarget(id)) {
                m_nSeriesId = m_nDisplaySeriesId = id;
                return true;
            }
        }
        return false;
    }
    try {
        const int core = m_pICE->GetCoreType();
        uint32_t ucid[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        switch (core) {
            case 1: {  // Cortex-M0
                const uint32_t marker = m_pICE->ReadMemWord(kTavrelM0MarkerAddress, true);
                const bool tavrel = marker == kTavrelM0Marker;
                const uint32_t base = tavrel ? 0x40000000u : 0x50000000u;
                const uint32_t firstId = m_pICE->ReadMemWord(base, true);
                ReleaseTarget();
                uint32_t did = 0;
                if (tavrel) {
                    const uint32_t group = firstId & 0xFFFFF000u;
                    const uint32_t series = group == 0x01130000u || group == 0x01131000u ? 2213u
                                            : group == 0x015A2000u                      ? 2196u
                                                                                        : 2197u;
                    if (!OpenTarget(series)) return false;
                    did = ReadDeviceIdAndUcid<CFlash_Tavrel, M0Target>(m_pICE.get(), nullptr);
                } else {
                    if (!OpenTarget(2191)) return false;
                    did = ReadDeviceIdAndUcid<CFlash_Axmoor, M0Target>(m_pICE.get(), ucid);
                }
                const uint32_t pid = m_pICE->ReadMemWord(base, true);
                return IdentifyPart(pid, did, ucid, PartLookup::CortexM0);
            }
            case 5: {  // Cortex-M23
                const uint32_t dauth = m_pICE->ReadMemWord(kDauthStatus, false);
                if ((dauth & 0x30u) != 0) {
                    ReleaseTarget();
                    if (!OpenTarget(2214)) return false;
                    const uint32_t did = ReadDeviceIdAndUcid<FlashJozrekSecure, M4Target>(m_pICE.get(), nullptr);
                    const uint32_t pid = m_pICE->ReadMemWord(0x40000000u, true);
                    return IdentifyPart(pid, did, ucid, PartLookup::Catalogue);
                }
                bool marker = false;
                try {
                    marker = m_pICE->ReadMemWord(kAzkelorMarkerAddress, true) == kAzkelorMarker;
                } catch (const CICEException&) {
                }
                ReleaseTarget();
                uint32_t did = 0, pid = 0;
                if (!marker) {
                    if (!OpenTarget(2198)) return false;
                    did = ReadDeviceIdAndUcid<CFlash_Vizmar, M4Target>(m_pICE.get(), ucid);
                    pid = m_pICE->ReadMemWord(0x40000000u, true);
                } else {
                    if (!OpenTarget(2202)) return false;
                    did = ReadDeviceIdAndUcid<CFlash_Azkelor, M0Target>(m_pICE.get(), ucid);
                    pid = m_pICE->ReadMemWord(0x50000000u, true);
                }
                return IdentifyPart(pid, did, ucid, PartLookup::CatalogueWithCustomerName);
            }
            case 3: {  // Cortex-M4
                ReleaseTarget();
                if (!OpenTarget(2207)) return false;
                const uint32_t did = ReadDeviceIdAndUcid<CFlash_Vizmar, M4Target>(m_pICE.get(), ucid);
                const uint32_t pid = m_pICE->ReadMemWord(0x40000000u, true);
                return IdentifyPart(pid, did, ucid, PartLookup::CatalogueWithCustomerName);
            }
            default:
                return false;
        }
    } catch (const CICEException&) {
        return false;
    }
}

bool CDialog_General::IdentifyPart(uint32_t pid, uint32_t did, const uint32_t ucid[4], PartLookup lookup) {
    const char* family = nullptr;
    if (DecodeAnyChipInfo(pid, did, 0xFFFFFFFFu, &family)) {
        std::string part = CPartNum().GetPartName(pid);
        const bool customerName = lookup == PartLookup::CatalogueWithCustomerName ||
                                  (lookup == PartLookup::CortexM0 && std::strcmp(family, "Dyzmar") == 0);
        if (customerName) {
            std::string customer = GetCustomerPartName(pid, ucid);
            if (!customer.empty()) part = std::move(customer);
        }
        return NameDetectedPart(family, part);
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

bool CDialog_General::NameDetectedPart(const char* family, const std::string& part) {
    m_pFamilyName = family;
    m_strPartName = part;
    m_nSeriesId = GetSeriesIdByFamily(family, part);
    m_nDisplaySeriesId = GetDisplaySeriesId(family, part);
    return m_bSuccess;
}

uint16_t CDialog_General::GetSeriesIdByFamily(const char* familyName, const std::string& partName) {
    const std::string family = familyName ? familyName : "";
    for (const FamilyRule& r : kFamilyRules) {
        const bool familyMatches =
            r.match == Match::Exact ? family == r.family : family.rfind(r.family, 0) == 0;
        if (!familyMatches || (r.partPrefix && !StartsWithNoCase(partName, r.partPrefix))) continue;
        if (r.partNumberIndex >= 0 && m_pSettings) m_pSettings->default_partno_index = r.partNumberIndex;
        return r.seriesId;
    }
    m_bSuccess = false;
    return kUnknownFamilySeries;
}

uint32_t CDialog_General::GetDisplaySeriesId(const char* familyName, const std::string& partName) const {
    const std::string family = familyName ? familyName : "";
    if ((family == "Dyzmar" || family == "Drazmir") && StartsWithNoCase(partName, "Jovreziv")) return 2461;
    return m_nSeriesId;
}

std::string CDialog_General::GetCustomerPartName(uint32_t partId, const uint32_t u[4]) {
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
