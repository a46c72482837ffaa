#include "engine/tavrelm_engine.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "catalogue/family_facts.hpp"
#include "config/config.hpp"
#include "config/key_table.hpp"
#include "drivers/family_target.hpp"
#include "engine/engine_factory.hpp"
#include "engine/image_file.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/registry.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"

namespace quillon::engine {
namespace {

using M0Core = CICE_M0_Cache;
using M4Core = CICE_M4_Cache;

template <class Core>
const char* CoreClassName() {
  return std::is_same_v<Core, M0Core> ? "CICE_M0_Cache" : "CICE_M4_Cache";
}

enum class RegionSet { Sylvex, Krivax, Novrix, Hozmar, Azkelor, Jozrek, Drazmir, Pravex };

// What a family-template key is beyond its record: where its overrides and
// regions come from and the images it names while no settings are given.
// Whether the random algorithm runs, where the images are placed, with what
// stacks, and the settings that name the images are the record's alone.
struct TemplateRow {
  const char* key;
  const char* adapterFamily;  // the family whose facts and adapter class reach the chips
  const char* flashImage;
  const char* randImage;
  const char* overridePrefix;  // null: the creator takes no overrides
  RegionSet regions;
  const char* flashNsImage = "";
  const char* randNsImage = "";
};

// clang-format off
const TemplateRow kTemplateRows[] = {
    {"Sylvex",  "Sylvex",  "FlashAlgorithm_Sylvex.a",   "",                          nullptr,      RegionSet::Sylvex},
    {"Gluvex",  "Gluvex",  "FlashAlgorithm_TavrelM0.a", "",                          nullptr,      RegionSet::Sylvex},
    {"Azkelor", "Azkelor", "FlashAlgorithm_Azkelor.a",  "",                          "azkelor_",   RegionSet::Azkelor},
    {"Ixtral",  "Ixtral",  "FlashAlgorithm_Ixtral.a",   "",                          nullptr,      RegionSet::Sylvex},
    {"Hozmar",  "Hozmar",  "FlashAlgorithm_Hozmar.a",   "RandAlgorithm_TavrelM23.a", nullptr,      RegionSet::Hozmar},
    {"Pravex",  "Pravex",  "FlashAlgorithm_Pravex.a",   "RandAlgorithm_M4.a",        "pravex_",    RegionSet::Pravex},
    {"Rozvek",  "Rozvek",  "FlashAlgorithm_Rozvek.a",   "RandAlgorithm_M4.a",        "Wozrik_",    RegionSet::Hozmar},
    {"Trezmo",  "Trezmo",  "FlashAlgorithm_TavrelM4.a", "RandAlgorithm_TavrelM4.a",  "Wozrik_",    RegionSet::Hozmar},
    {"Drazmir", "Drazmir", "FlashAlgorithm_Drazmir.a",  "RandAlgorithm_M4.a",        "drazmir_",   RegionSet::Drazmir},
    {"Uzvarn",  "Wozrik",  "FlashAlgorithm_Wozrik.a",   "RandAlgorithm_Wozrik.a",    "Wozrik_",    RegionSet::Hozmar},
    {"Jozrek",  "Jozrek",  "FlashAlgorithm_Jozrek.a",   "RandAlgorithm_M4.a",        "jozrek_",    RegionSet::Jozrek},
    {"Frazzik", "Jozrek",  "FlashAlgorithm_Jozrek.a",   "RandAlgorithm_M4.a",        "jozrek_",    RegionSet::Jozrek},
    {"Krivax",  "Krivax",  "FlashAlgorithm_Krivax.a",   "RandAlgorithm_TavrelM23.a", "jozrek_",    RegionSet::Krivax,
     "FlashAlgorithm_Krivax_NS.a", "RandAlgorithm_TavrelM23_NS.a"},
    {"Luzmor",  "Krivax",  "FlashAlgorithm_Krivax.a",   "RandAlgorithm_TavrelM23.a", "jozrek_",    RegionSet::Krivax,
     "FlashAlgorithm_Krivax_NS.a", "RandAlgorithm_TavrelM23_NS.a"},
    {"Novrix",  "Novrix",  "FlashAlgorithm_Novrix.a",   "RandAlgorithm_TavrelM33.a", "TavrelM33_", RegionSet::Novrix},
    {"Ozlenar", "Ozlenar", "FlashAlgorithm_Novrix.a",   "RandAlgorithm_TavrelM33.a", "TavrelM33_", RegionSet::Novrix},
};
// clang-format on

const TemplateRow* TemplateRowOf(const std::string& key) {
  for (const TemplateRow& r : kTemplateRows)
    if (key == r.key) return &r;
  return nullptr;
}

const config::KeyRow* FindKeyRow(const std::string& key) {
  for (const config::KeyRow& r : config::KeyTable())
    if ((r.kind == config::RowKind::Key || r.kind == config::RowKind::Alias) && r.name && key == r.name) return &r;
  return nullptr;
}

// A number setting of the store as an unsigned word (0: none).
uint32_t NumberSetting(const CAppConfig_All* cfg, const std::string& key) {
  const config::KeyRow* r = cfg ? FindKeyRow(key) : nullptr;
  if (!r) return 0;
  if (auto p = std::get_if<config::Word CAppConfig_All::*>(&r->member)) return cfg->**p;
  if (auto p = std::get_if<config::SInt CAppConfig_All::*>(&r->member)) return static_cast<uint32_t>(cfg->**p);
  return 0;
}

bool* BoolAt(CAppConfig_All* cfg, const std::string& key) {
  const config::KeyRow* r = cfg ? FindKeyRow(key) : nullptr;
  if (!r) return nullptr;
  if (auto p = std::get_if<config::Bool CAppConfig_All::*>(&r->member)) return &(cfg->**p);
  return nullptr;
}
std::string* TextAt(CAppConfig_All* cfg, const std::string& key) {
  const config::KeyRow* r = cfg ? FindKeyRow(key) : nullptr;
  if (!r) return nullptr;
  if (auto p = std::get_if<config::Text CAppConfig_All::*>(&r->member)) return &(cfg->**p);
  return nullptr;
}

template <size_t N>
config::ConfigHistory<N>* HistoryAt(CAppConfig_All* cfg, const std::string& key) {
  const config::KeyRow* r = cfg ? FindKeyRow(key) : nullptr;
  if (!r) return nullptr;
  if (auto p = std::get_if<config::ConfigHistory<N> CAppConfig_All::*>(&r->member)) return &(cfg->**p);
  return nullptr;
}

// A family creator's own regions: the block's APROM, LDROM (and data flash,
// SPROM) rows, then its CONFIG words.
template <size_t N>
void AddOwnRegions(TavrelMProfile& p, CAppConfig_All* cfg, const std::string& prefix, int last, const char* enableKey,
                   const char* historyKey) {
  static constexpr const char* kSuffix[] = {"aprom", "ldrom", "nvm", "sprom"};
  for (int i = kIndexAprom; i <= last; ++i)
    AddIndexedRegion(p, i, BoolAt(cfg, prefix + "program_" + kSuffix[i]), TextAt(cfg, prefix + "file_" + kSuffix[i]));
  AddConfigRegion<N>(p, BoolAt(cfg, enableKey), HistoryAt<N>(cfg, historyKey), N);
}

void AddRegionsOf(const TemplateRow& row, TavrelMProfile& p, CAppConfig_All* cfg) {
  switch (row.regions) {
    case RegionSet::Sylvex:
      return AddSylvexRegions(p, cfg);
    case RegionSet::Krivax:
      return AddKrivaxRegions(p, cfg);
    case RegionSet::Novrix:
      return AddNovrixRegions(p, cfg);
    case RegionSet::Hozmar:
      return AddHozmarRegions(p, cfg);
    case RegionSet::Azkelor:
      return AddOwnRegions<2>(p, cfg, "azkelor_", kIndexSprom, "azkelor_program_config", "azkelor_config_history");
    case RegionSet::Jozrek:
      return AddOwnRegions<4>(p, cfg, "jozrek_", kIndexLdrom, "jozrek_program_chipsetting", "jozrek_config_history");
    case RegionSet::Drazmir:
      return AddOwnRegions<2>(p, cfg, "drazmir_", kIndexLdrom, "drazmir_program_chipsetting", "drazmir_config_history");
    case RegionSet::Pravex:
      return AddOwnRegions<2>(p, cfg, "pravex_", kIndexSprom, "pravex_program_config", "pravex_config_history");
  }
}

TavrelSystem SystemOf(const catalogue::FamilyFacts& f) {
  return {f.peripheralBase, f.controllerOffset, f.controllerStatusOffset};
}

template <class ICE>
GeometryHook TavrelHook(const TavrelSystem& s) {
  return [s](CICE* ice, TavrelMGeometry& g) { return ReadGeometryTavrel<ICE>(ice, s, g); };
}

template <class ICE>
GeometryHook TrustZoneHook(const TrustZoneUnit& u, uint32_t ramLimit) {
  return [u, ramLimit](CICE* ice, TavrelMGeometry& g) { return ReadGeometryTrustZone<ICE>(ice, u, ramLimit, g); };
}

// The Novrix design's non-secure SRAM mask: the word beside its boundary
// register, counted in the blocks the family's record gives.
TrustZoneUnit NovrixUnit(bool ozlenar) {
  TrustZoneUnit u;
  u.boundaryOffset = 0x2C;
  u.corePartNo = 0xD21;
  u.nsRamMaskOffset = 0x20;
  u.nsRam = [ozlenar](uint32_t mask, uint32_t& base, uint32_t& size) {
    const flows::NsRam ram = ozlenar ? flows::NonSecureRam(mask, {{0, 31, 8 * 1024}}) : flows::NonSecureRam(mask);
    base = ram.base;
    size = ram.size;
    return size != 0;
  };
  return u;
}

GeometryHook HookOf(const TemplateRow& row, const TavrelMProfile& p, CAppConfig_All* cfg) {
  const TavrelSystem system{p.systemBase, SystemOf(catalogue::FamilyFactsOf(row.adapterFamily)).controllerOffset,
                            SystemOf(catalogue::FamilyFactsOf(row.adapterFamily)).statusOffset};
  const std::string key = row.key;
  // The Sylvex reader takes the Sylvex class only: the key's series of other
  // families run over their record's class, and their chips' geometry is the
  // one their record's connect found (ChipIdentified).
  if (key == "Sylvex") return TavrelHook<CICE_Sylvex<M0Core>>(system);
  if (key == "Gluvex") return TavrelHook<CICE_Gluvex<M0Core>>(system);
  if (key == "Hozmar") return TavrelHook<CICE_Hozmar<M4Core>>(system);
  if (key == "Ixtral") return TavrelHook<CICE_Ixtral<M4Core>>(system);
  if (key == "Pravex") return TavrelHook<CICE_Pravex<M4Core>>(system);
  if (key == "Rozvek") return TavrelHook<CICE_Rozvek<M4Core>>(system);
  if (key == "Trezmo") return TavrelHook<CICE_Trezmo<M4Core>>(system);
  if (key == "Azkelor") return ReadGeometryAzkelor;
  if (key == "Drazmir") return ReadGeometryDrazmir<CICE_Drazmir<M4Core>>;
  if (key == "Uzvarn") return ReadGeometryDrazmir<CICE_Wozrik<M4Core>>;
  const uint32_t jozrekRam = cfg ? NumberSetting(cfg, "jozrek_ram_size") : 0x18000u;
  if (key == "Jozrek" || key == "Frazzik")
    return [jozrekRam](CICE* ice, TavrelMGeometry& g) { return ReadGeometryJozrek(ice, jozrekRam, g); };
  if (key == "Krivax" || key == "Luzmor") return TrustZoneHook<CICE_Krivax<M4Core>>(TrustZoneUnit{}, jozrekRam);
  const uint32_t m33Ram = NumberSetting(cfg, "TavrelM33_ram_size");
  if (key == "Novrix") return TrustZoneHook<CICE_Novrix<M4Core>>(NovrixUnit(false), m33Ram);
  return TrustZoneHook<CICE_Ozlenar<M4Core>>(NovrixUnit(true), m33Ram);
}

void ApplyOverridesOf(const char* prefix, TavrelMProfile& p, const CAppConfig_All* cfg) {
  const std::string k = prefix;
  ApplyProfileOverrides(p, NumberSetting(cfg, k + "ram_address"), NumberSetting(cfg, k + "ram_stack_size"),
                        NumberSetting(cfg, k + "ram_stack_size_rnd"), NumberSetting(cfg, k + "io_voltage_mv"));
}

std::string OrDefault(const std::string& configured, const char* builtIn) {
  return configured.empty() ? std::string(builtIn) : configured;
}

// The series of a key when no family id chooses one: the key's own family,
// else the family whose adapter class reaches its chips.
std::optional<flows::FamilySeries> KeySeries(const TemplateRow& row) {
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries(row.key);
  if (!series) series = flows::FindFamilySeries(row.adapterFamily);
  return series;
}

void NonSecureImagesFromRecord(TavrelMProfile& p, const flows::FamilySeries& series, const CAppConfig_All* cfg);

// The setting of the key's series' record that names its flash (or random)
// image; empty: none.
std::string RecordImageSetting(const TemplateRow& row, const CAppConfig_All* cfg, bool random) {
  const std::optional<flows::FamilySeries> series = cfg ? KeySeries(row) : std::nullopt;
  if (!series || !series->keys) return {};
  const flows::FamilyKeys::Text key = random ? series->keys->algorithmRandom : series->keys->algorithm;
  return key ? cfg->*key : std::string();
}

// The image names the series' settings block gives (kept where it names none).
void ImagesFromRecord(TavrelMProfile& p, const flows::FamilySeries& series, const CAppConfig_All* cfg) {
  if (!cfg || !series.keys) return;
  if (series.keys->algorithm && !(cfg->*series.keys->algorithm).empty())
    p.flashAlgorithm = cfg->*series.keys->algorithm;
  if (series.keys->algorithmRandom && !(cfg->*series.keys->algorithmRandom).empty())
    p.randAlgorithm = cfg->*series.keys->algorithmRandom;
  NonSecureImagesFromRecord(p, series, cfg);
}

// The images of the series' part variant that runs without secure debug
// access (the template's series have no other variant).
void NonSecureImagesFromRecord(TavrelMProfile& p, const flows::FamilySeries& series, const CAppConfig_All* cfg) {
  if (!cfg) return;
  for (const flows::VariantAlgorithms& v : series.variants) {
    if (v.algorithm && !(cfg->*v.algorithm).empty()) p.flashAlgorithmNS = cfg->*v.algorithm;
    if (v.algorithmRandom && !(cfg->*v.algorithmRandom).empty()) p.randAlgorithmNS = cfg->*v.algorithmRandom;
  }
}

}  // namespace

void ProfileFromRecord(TavrelMProfile& p, const flows::FamilySeries& series, const CAppConfig_All* cfg) {
  const flows::FamilyDescription& d = series.description;
  p.useRandAlgorithm = d.scrambled;
  p.systemBase = d.peripheralBase;
  p.ramBase = d.ramBase;
  p.flashStackSize = d.stackSize;
  p.randStackSize = d.randomStackSize;
  p.randReserved = d.reservedSize;
  p.flashReserved = d.flashReservedSize ? d.flashReservedSize : d.reservedSize;
  p.algorithmResetMode = static_cast<uint32_t>(d.algorithmReset.method);
  if (!series.keys) return;
  // The block's settings on top, each only inside the bounds the profile
  // takes: a RAM base outside the SRAM window, a stack beyond 64 KiB or a
  // voltage above 6 V leaves the record's value, whatever the setting says.
  const flows::FamilyKeys& k = *series.keys;
  const auto number = [cfg](flows::FamilyKeys::Number key) {
    return cfg && key ? static_cast<uint32_t>(cfg->*key) : 0u;
  };
  ApplyProfileOverrides(p, 0, 0, 0, k.defaultVoltageMv);
  // The block places the algorithms only where it keeps a RAM base.
  const bool placing = k.ramAddress != nullptr;
  ApplyProfileOverrides(p, cfg && placing ? cfg->*k.ramAddress : 0u, placing ? number(k.stackSize) : 0u,
                        placing ? number(k.randomStackSize) : 0u, number(k.voltageMv));
}

void PlaceAlgorithmsOfProfile(const TavrelMProfile& p, flows::FamilyDescription& d) {
  d.scrambled = p.useRandAlgorithm;
  // Without the exchange its image is never run: it is not read either. A
  // family whose chips each say whether they take it (the Uzvarn series' Vexlin
  // kind does) reads it for the chip to run.
  d.randomAlgorithmFile = p.useRandAlgorithm || d.forChip != nullptr;
  d.ramBase = p.ramBase;
  d.stackSize = p.flashStackSize;
  d.randomStackSize = p.randStackSize;
  d.reservedSize = p.randReserved;
  d.flashReservedSize = p.flashReserved == p.randReserved ? 0 : p.flashReserved;
  // The resets before each download and after a refused key exchange.
  d.algorithmReset = {static_cast<int>(p.algorithmResetMode), 0, 0, 0};
  // The system registers the attach prepares and the chip's ids are read from.
  d.peripheralBase = p.systemBase;
}

const std::vector<std::string>& TavrelMKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const TemplateRow& r : kTemplateRows) k.push_back(r.key);
    return k;
  }();
  return keys;
}

bool MakeTavrelMProfile(const std::string& key, CAppConfig_All* cfg, TavrelMProfile& p) {
  const TemplateRow* row = TemplateRowOf(key);
  if (!row) return false;
  if (key == "Novrix" || key == "Ozlenar") {
    p = MakeNovrixProfile(row->key, cfg, RecordImageSetting(*row, cfg, false), RecordImageSetting(*row, cfg, true));
    return true;
  }
  p = TavrelMProfile{};
  p.key = row->key;
  p.flashAlgorithm = OrDefault(RecordImageSetting(*row, cfg, false), row->flashImage);
  p.randAlgorithm = OrDefault(RecordImageSetting(*row, cfg, true), row->randImage);
  p.flashAlgorithmNS = row->flashNsImage;
  p.randAlgorithmNS = row->randNsImage;
  // The system registers stand where the family's facts put them, the place
  // the windows, the drivers and the simulated chips use.
  p.systemBase = catalogue::FamilyFactsOf(row->adapterFamily).peripheralBase;
  // The placement is the record's as the session places it; the creator's
  // overrides come on top.
  if (const std::optional<flows::FamilySeries> series = KeySeries(*row)) {
    ProfileFromRecord(p, *series, cfg);
    ImagesFromRecord(p, *series, cfg);
  }
  p.geometryHook = HookOf(*row, p, cfg);
  if (key == "Krivax" || key == "Luzmor") {
    p.identityHook = ReadKrivaxIdentity;
    p.checksumHook = [](CICE* ice, unsigned start, unsigned length, unsigned& sum) {
      uint32_t s = 0;
      const bool ok = ReadKrivaxChecksum(ice, start, length, s);
      sum = s;
      return ok;
    };
  }
  if (cfg) {
    if (row->overridePrefix) ApplyOverridesOf(row->overridePrefix, p, cfg);
    AddRegionsOf(*row, p, cfg);
  }
  return true;
}

TavrelMProfile MakeNovrixProfile(const char* key, CAppConfig_All* cfg, const std::string& flashAlgorithm,
                                 const std::string& randAlgorithm) {
  TavrelMProfile p;
  p.key = key;
  p.flashAlgorithm = OrDefault(flashAlgorithm, "FlashAlgorithm_Novrix.a");
  p.randAlgorithm = OrDefault(randAlgorithm, "RandAlgorithm_TavrelM33.a");
  const bool ozlenar = std::strcmp(key, "Ozlenar") == 0;
  const uint32_t ramLimit = NumberSetting(cfg, "TavrelM33_ram_size");
  p.geometryHook = ozlenar ? TrustZoneHook<CICE_Ozlenar<M4Core>>(NovrixUnit(true), ramLimit)
                           : TrustZoneHook<CICE_Novrix<M4Core>>(NovrixUnit(false), ramLimit);
  if (const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(ozlenar ? "Ozlenar" : "Novrix")) {
    ProfileFromRecord(p, *series, cfg);
    NonSecureImagesFromRecord(p, *series, cfg);
  }
  if (cfg) {
    ApplyOverridesOf("TavrelM33_", p, cfg);
    AddNovrixRegions(p, cfg);
  }
  return p;
}

// ---- the engine

CChipProgrammerTavrelMCore::CChipProgrammerTavrelMCore(CAppConfig_All* cfg, int familyId, int value,
                                                       const TavrelMProfile& p, flows::FamilySeries series)
    : CChipProgrammerSession(cfg, familyId, value, std::move(series)), profile(p) {
  familyName = profile.key;
  // The link's clock search and resets are the profile's.
  linkProfile.swdClockMaxKHz = profile.swdClockMaxKHz;
  linkProfile.swdClockMinKHz = profile.swdClockMinKHz;
  linkProfile.connectResetMode = static_cast<int>(profile.connectResetMode);
  linkProfile.attachResetMode = static_cast<int>(profile.attachResetMode);
  // The target voltage is the profile's (3300 mV where it gives none).
  linkProfile.voltageMv = profile.voltageMv ? profile.voltageMv : 3300u;
  swdClockKHz = profile.swdClockMinKHz;
}

CChipProgrammerTavrelMCore::~CChipProgrammerTavrelMCore() {
  // The key the exchange agreed protects the page transfers of one link; it
  // does not outlive the engine.
  exchangeKey.fill(0);
}

RegionList CChipProgrammerTavrelMCore::GetRegions() {
  if (profile.regions.empty()) return CChipProgrammer::GetRegions();
  return TiedToEngine(RegionListOfProfile(profile));
}

void CChipProgrammerTavrelMCore::ApplyGeometry(const TavrelMGeometry& g) {
  secureDebug = g.secure;
  ramBaseOverride = g.ramBaseOverride;
  pid = g.pid;
  did = g.did;
  initClock = g.initClock;
  memoryMap = {MemoryRange{g.apromBase, g.apromSize}, MemoryRange{g.ldromBase, g.ldromSize},
               MemoryRange{g.dataFlashBase, g.dataFlashSize}, MemoryRange{g.spromBase, g.spromSize},
               MemoryRange{g.configBase, g.configSize}};
  pageSize = g.pageSize;
  ramSize = g.ramSize;
  geometryValid = true;
}

bool CChipProgrammerTavrelMCore::PlaceAlgorithms(flows::FamilyDescription& d) {
  PlaceAlgorithmsOfProfile(profile, d);
  // The family's connect downloads the flash algorithm to read the chip back
  // right after it has identified the chip: the hook reads the chip's
  // geometry there, so that download runs in the RAM the hook read as well as
  // every later one. Wrapped around the record's own identification, so a
  // description placed again is not wrapped twice.
  hookAnswered_.reset();
  const auto& identify = Series().description.identify;
  if (!identify || !profile.geometryHook) return true;
  d.identify = [this, identify](CICE& chip, const flows::FamilyDescription& desc, flows::ChipLayout& out) {
    flows::IdentifyResult id = identify(chip, desc, out);
    if (id.identity != flows::Identity::Belongs) return id;
    TavrelMGeometry g;
    try {
      hookAnswered_ = profile.geometryHook(&chip, g);
    } catch (...) {
      // Read again, and its failure told, once the connect has ended.
      hookAnswered_.reset();
      return id;
    }
    if (*hookAnswered_) {
      ApplyGeometry(g);
      TakeGeometry(out);
    }
    return id;
  };
  return true;
}

std::optional<flows::Session::AlgorithmImages> CChipProgrammerTavrelMCore::OwnAlgorithmImages(
    std::optional<bool> nonSecure) const {
  const bool ns = nonSecure ? *nonSecure : !secureDebug;
  const std::string& flash =
      ns && !profile.flashAlgorithmNS.empty() ? profile.flashAlgorithmNS : profile.flashAlgorithm;
  const std::string& random = ns && !profile.randAlgorithmNS.empty() ? profile.randAlgorithmNS : profile.randAlgorithm;
  flows::Session::AlgorithmImages images;
  images.flash = ResolveSettingAlgorithmPath(flash);
  if (!random.empty()) images.random = ResolveSettingAlgorithmPath(random);
  return images;
}

bool CChipProgrammerTavrelMCore::ReadTargetGeometry(std::string& err) {
  geometryUnknown_ = false;
  if (!ice && !TryLink(swdClockKHz, err)) return false;
  if (!profile.geometryHook) {
    err = "Chip detection is not available for the " + familyName + " family.";
    return false;
  }
  // The connect that just identified the chip read it already.
  if (const std::optional<bool> answered = std::exchange(hookAnswered_, std::nullopt)) {
    geometryUnknown_ = !*answered;
    if (!*answered) err = "Chip detection failed: the " + familyName + " part is not known.";
    return *answered;
  }
  TavrelMGeometry g;
  bool found = false;
  if (!Guarded("Chip detection failed: ", err, [&](CICE& a) {
        found = profile.geometryHook(&a, g);
        return true;
      }))
    return false;
  geometryUnknown_ = !found;
  if (!found) {
    err = "Chip detection failed: the " + familyName + " part is not known.";
    return false;
  }
  ApplyGeometry(g);
  return true;
}

bool CChipProgrammerTavrelMCore::ChipIdentified(std::string& reason) {
  // The attach's geometry: the profile's hook reads the chip the family's
  // connect identified, and the engine keeps what it read. A chip the hook
  // does not know is not worked on; the earlier geometry stays.
  std::string why;
  if (ReadTargetGeometry(why)) return true;
  // A series the key shares whose record is another family's (the Jurvexa
  // series of the Sylvex key is a Bexlorn one) has chips the hook's decoder
  // does not know: the part that record's connect identified is the chip's
  // geometry then. The key's own family's chips stay the hook's to refuse.
  const flows::ChipLayout& chip = ConnectedLayout();
  const bool otherRecord = Series().family && Series().family->name != profile.key;
  TavrelMGeometry g;
  if (geometryUnknown_ && otherRecord && chip.productId &&
      GeometryFromRecord(chip.productId, chip.partCode, chip.record, g)) {
    if (chip.ramSize) g.ramSize = chip.ramSize;
    ApplyGeometry(g);
    return true;
  }
  // A chip that keeps its secure side from the debugger tells the hook nothing
  // (its flash controller answers the secure side only): the non-secure
  // regions the family's connect found, by their non-secure addresses, and the
  // non-secure RAM its algorithms run in are its geometry.
  if (geometryUnknown_ && chip.nonSecureOnly && chip.productId) {
    const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
    TavrelMGeometry nonSecure;
    nonSecure.secure = false;
    nonSecure.pid = chip.productId;
    nonSecure.did = chip.partCode;
    nonSecure.initClock = chip.record.algoInitArg;
    if (ns && ns->Present()) {
      nonSecure.apromBase = ns->base;
      nonSecure.apromSize = ns->size;
      nonSecure.pageSize = ns->pageSize;
    }
    nonSecure.ramBaseOverride = chip.ramBase;
    nonSecure.ramSize = chip.ramSize;
    ApplyGeometry(nonSecure);
    return true;
  }
  reason = why;
  return false;
}

void CChipProgrammerTavrelMCore::TakeGeometry(flows::ChipLayout& chip) {
  if (!geometryValid) return;
  // The non-secure algorithm images and registers of a chip that keeps its
  // secure side from the debugger.
  chip.nonSecureOnly = !secureDebug;
  // Every download of this attach's operations places the algorithms where
  // the hook found they must run (the non-secure RAM of a chip that keeps its
  // secure side), else at the profile's RAM base, in the RAM the hook read
  // (the part's, or the size the family's setting limits it to).
  chip.ramBase = ramBaseOverride ? ramBaseOverride : profile.ramBase;
  if (ramSize) chip.ramSize = ramSize;
  // The page size and the algorithm's initialisation clock stay the family's
  // connect's and plan's: the plan the windows share takes each region's page
  // from the family's job layout (the hooks read the same page sizes), and
  // initialises the flash algorithm with the clock word of the part's record,
  // the one the hooks that read a clock read too.
}

bool CChipProgrammerTavrelMCore::DetectGeometry(ChipGeometry& geometry, std::string& err) {
  if (!linked && !TryLink(swdClockKHz, err)) return false;
  if (!ReadTargetGeometry(err)) return false;
  geometry.productId = pid;
  geometry.apromBase = memoryMap[kIndexAprom].base;
  geometry.apromSize = memoryMap[kIndexAprom].size;
  geometry.ldromBase = memoryMap[kIndexLdrom].base;
  geometry.ldromSize = memoryMap[kIndexLdrom].size;
  geometry.nvmBase = memoryMap[kIndexDataFlash].base;
  geometry.nvmSize = memoryMap[kIndexDataFlash].size;
  return true;
}

// The identity and checksum hooks ask the chip's flash controller over a link
// the caller established (each attaches the chip first, so that the run knows
// which chip it read): nothing is linked here. A family without
// a hook reads them the way the session reads every family's.
namespace {

template <class Body>
bool RunHook(const char* prefix, std::string& err, Body body) {
  try {
    return body();
  } catch (const CICEException& e) {
    return FailWithIceError(err, prefix, e);
  } catch (const std::exception& e) {
    err = std::string(prefix) + e.what();
  } catch (...) {
    err = std::string(prefix) + "unknown exception";
  }
  return false;
}

}  // namespace

bool CChipProgrammerTavrelMCore::ReadIdentity(ChipIdentity& identity, std::string& err) {
  if (!ice || !linked) {
    err = "Read Identity requires an established link.";
    return false;
  }
  if (!profile.identityHook) return CChipProgrammerSession::ReadIdentity(identity, err);
  return RunHook("Read Identity error: ", err, [&] {
    // The chip whose words are read is identified first: its ids are the
    // run's, as every other operation's.
    if (!FoundProductId() && !AttachTarget(false)) {
      err = "Read Identity failed: the flash ISP did not answer.";
      return false;
    }
    if (profile.identityHook(ice, identity)) return true;
    err = "Read Identity failed: the flash ISP did not answer.";
    return false;
  });
}

bool CChipProgrammerTavrelMCore::ReadChecksum(unsigned address, unsigned size, unsigned& checksum, std::string& err) {
  if (!ice || !linked) {
    err = "Read Checksum requires an established link.";
    return false;
  }
  if (size == 0) {
    err = "Read Checksum: size must be greater than zero.";
    return false;
  }
  if (!profile.checksumHook) return CChipProgrammerSession::ReadChecksum(address, size, checksum, err);
  return RunHook("Read Checksum error: ", err, [&] {
    if (!FoundProductId() && !AttachTarget(false)) {
      err = "Read Checksum failed: the flash ISP did not answer.";
      return false;
    }
    if (profile.checksumHook(ice, address, size, checksum)) return true;
    err = "Read Checksum failed: the flash ISP did not answer.";
    return false;
  });
}

namespace {

// A whole image file as the one image reader reads it (Intel HEX decoded),
// bounded by the largest region any family has; its reason when it does not
// read (an empty file reads as no bytes).
ImageFileRead ReadWholeImage(const std::string& path, std::vector<uint8_t>& out) {
  CHexBinFile image;
  const ImageFileRead read = ReadImageFile(path, 0, image);
  if (read.ok()) out = std::move(image.m_data);
  if (read.result == ImageFileResult::Empty) out.clear();
  return read;
}

std::string FileFailure(const std::string& path, const ImageFileRead& read) {
  if (read.result == ImageFileResult::CannotOpen) return "Cannot open file: " + path;
  std::string reason = read.reason;
  if (read.result == ImageFileResult::TooLarge)
    reason = std::to_string(read.size) + " bytes, more than any region takes";
  return "Failed to read file: " + path + (reason.empty() ? std::string() : " (" + reason + ")");
}

void PadToWords(std::vector<uint8_t>& bytes) { bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF); }

}  // namespace

bool CChipProgrammerTavrelMCore::LoadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
  std::vector<uint8_t> bytes;
  const ImageFileRead read = ReadWholeImage(path, bytes);
  if (!read.ok() && read.result != ImageFileResult::Empty) {
    err = FileFailure(path, read);
    return false;
  }
  out = std::move(bytes);
  return true;
}

bool CChipProgrammerTavrelMCore::ReadRegionFile(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
  out.clear();
  if (path.empty()) return true;
  const ImageFileRead read = ReadWholeImage(path, out);
  if (!read.ok() && read.result != ImageFileResult::Empty) {
    out.clear();
    err = FileFailure(path, read);
    return false;
  }
  PadToWords(out);
  return true;
}

std::optional<std::vector<uint32_t>> CChipProgrammerTavrelMCore::SelectedConfigWords() const {
  for (const RegionSpec& desc : profile.regions) {
    if (desc.regionIndex != kIndexConfig || !desc.getEnabled || !desc.getEnabled()) continue;
    std::vector<uint8_t> bytes;
    if (!desc.readData || !desc.readData(bytes) || bytes.empty()) {
      Log("WARNING: " + desc.key + " has no data; skipped.");
      return std::nullopt;
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                 uint32_t(bytes[4 * i + 3]) << 24;
    return words;
  }
  return std::nullopt;
}

std::optional<bool> CChipProgrammerTavrelMCore::ChosenRegions(const ProgramRequest& request,
                                                              std::vector<ChosenRegion>& out, std::string& err) {
  if (profile.regions.empty()) return std::nullopt;
  std::vector<RegionImage> images;
  if (!CollectRegionFiles(request, images, err)) return false;
  out.clear();
  for (RegionImage& image : images)
    out.push_back({image.name, std::move(image.data), image.verify, std::move(image.file), std::move(image.image)});
  return true;
}

bool CChipProgrammerTavrelMCore::CollectRegionFiles(const ProgramRequest& request, std::vector<RegionImage>& out,
                                                    std::string& err) {
  out.clear();
  for (const RegionSpec& desc : profile.regions) {
    if (!desc.getEnabled || !desc.getEnabled()) continue;
    const auto warn = [&](const char* tail) {
      Log("WARNING: " + desc.key + tail);
      namedSkipped_.push_back(desc.key);
    };
    if (desc.regionIndex < 0 || desc.regionIndex >= kRegionIndexCount || memoryMap[desc.regionIndex].size == 0) {
      warn(" not present on this chip; skipped.");
      continue;
    }
    const MemoryRange range = memoryMap[desc.regionIndex];
    // The region's bytes on this chip, no more than the family's row takes: on
    // dual-bank parts the hook's main flash runs on over the second bank, a
    // region of its own.
    uint32_t capacity = range.size;
    if (const flows::RegionRow* row = RowOf(desc.key); row && row->capacity && capacity > row->capacity)
      capacity = row->capacity;
    RegionImage image;
    image.name = desc.key;
    image.address = range.base;
    image.verify = desc.regionIndex != kIndexConfig;
    if (desc.readData) {
      if (!desc.readData(image.data) || image.data.empty()) {
        warn(" has no data; skipped.");
        continue;
      }
    } else {
      std::string path = desc.getPath ? desc.getPath() : std::string();
      if (NamesNoFile(path) && desc.regionIndex == kIndexAprom) path = request.imageFile;
      if (NamesNoFile(path)) {
        warn(" enabled but no file selected; skipped.");
        continue;
      }
      // Read no further than the region takes, before anything is allocated.
      auto file = std::make_shared<CHexBinFile>(capacity);
      std::string why;
      uint64_t tooLarge = 0;
      if (!LoadRegionImage(path, *file, why, capacity, &tooLarge)) {
        if (tooLarge) {
          err = "Region " + desc.key + ": " + std::to_string(tooLarge) + " bytes, more than the " +
                std::to_string(capacity) + " bytes of the region.";
          return false;
        }
        if (why.rfind("File is empty: ", 0) == 0) {
          warn(" file is empty; skipped.");
          continue;
        }
        err = why;
        return false;
      }
      image.data = file->m_data;
      PadToWords(image.data);
      if (file->m_segmentCount > 0) image.address = file->m_start;
      image.file = path;
      image.image = std::move(file);
    }
    if (image.data.size() > capacity) {
      err = "Region " + desc.key + ": " + std::to_string(image.data.size()) + " bytes, more than the " +
            std::to_string(capacity) + " bytes of the region.";
      return false;
    }
    out.push_back(std::move(image));
  }
  return true;
}

namespace {

// The series an engine of a template key runs: the id's own, else the key's
// family (the Luzmor sample runs the Krivax chips).
std::optional<flows::FamilySeries> TemplateSeries(const TemplateRow& row, int familyId) {
  std::optional<flows::FamilySeries> series = SeriesForFamilyId(familyId);
  if (!series) series = flows::FindFamilySeries(std::strcmp(row.key, "Luzmor") == 0 ? "Krivax" : row.key);
  return series;
}

std::unique_ptr<CChipProgrammer> EngineOver(const TemplateRow& row, CAppConfig_All* cfg, int familyId, int value,
                                            const TavrelMProfile& profile) {
  std::optional<flows::FamilySeries> series = TemplateSeries(row, familyId);
  if (!series) return nullptr;
  // The series' record is the one table of facts: the profile runs the
  // random algorithm and places the images as the record of the series the
  // session runs says, with the creator's overrides on top.
  TavrelMProfile own = profile;
  ProfileFromRecord(own, *series, cfg);
  if (cfg && row.overridePrefix) ApplyOverridesOf(row.overridePrefix, own, cfg);
  std::string adapter = row.adapterFamily;
  // Three series of the Sylvex key are other families' (Jurvexa a Bexlorn
  // one, Kolzeran a Ryxvol one, Lavrixen an Uzvarn one of M4 chips): a Sylvex
  // adapter object does not reach their chips, their record's class does.
  if (std::strcmp(row.key, "Sylvex") == 0 && series->family && std::strcmp(series->family->name, "Sylvex") != 0)
    adapter = series->family->adapterFamily ? series->family->adapterFamily : series->description.family;
#define QUILLON_ENGINE_OF(FAMILY, CORE)                                                                               \
  if (adapter == #FAMILY) {                                                                                           \
    auto engine =                                                                                                     \
        std::make_unique<CChipProgrammerTavrelM<CICE_##FAMILY<CORE>>>(cfg, familyId, value, own, std::move(*series)); \
    engine->adapterClass = std::string("CICE_" #FAMILY "<") + CoreClassName<CORE>() + ">";                            \
    return engine;                                                                                                    \
  }
  QUILLON_ENGINE_OF(Sylvex, M0Core)
  QUILLON_ENGINE_OF(Gluvex, M0Core)
  QUILLON_ENGINE_OF(Azkelor, M0Core)
  QUILLON_ENGINE_OF(Bexlorn, M0Core)
  QUILLON_ENGINE_OF(Ryxvol, M0Core)
  QUILLON_ENGINE_OF(Ixtral, M4Core)
  QUILLON_ENGINE_OF(Hozmar, M4Core)
  QUILLON_ENGINE_OF(Pravex, M4Core)
  QUILLON_ENGINE_OF(Rozvek, M4Core)
  QUILLON_ENGINE_OF(Trezmo, M4Core)
  QUILLON_ENGINE_OF(Drazmir, M4Core)
  QUILLON_ENGINE_OF(Wozrik, M4Core)
  QUILLON_ENGINE_OF(Jozrek, M4Core)
  QUILLON_ENGINE_OF(Krivax, M4Core)
  QUILLON_ENGINE_OF(Novrix, M4Core)
  QUILLON_ENGINE_OF(Ozlenar, M4Core)
#undef QUILLON_ENGINE_OF
  return nullptr;
}

std::unique_ptr<CChipProgrammer>& TrustZoneBody(std::unique_ptr<CChipProgrammer>& out, const char* family,
                                                CAppConfig_All* cfg, int familyId, int value, const char* key,
                                                const std::string& flashAlgorithm, const std::string& randAlgorithm) {
  out = EngineOver(*TemplateRowOf(family), cfg, familyId, value,
                   MakeNovrixProfile(key, cfg, flashAlgorithm, randAlgorithm));
  return out;
}

}  // namespace

std::unique_ptr<CChipProgrammer>& CreateNovrixProgrammerBody(std::unique_ptr<CChipProgrammer>& out, CAppConfig_All* cfg,
                                                             int familyId, int value, const char* key,
                                                             const std::string& flashAlgorithm,
                                                             const std::string& randAlgorithm) {
  return TrustZoneBody(out, "Novrix", cfg, familyId, value, key, flashAlgorithm, randAlgorithm);
}

std::unique_ptr<CChipProgrammer>& CreateOzlenarProgrammerBody(std::unique_ptr<CChipProgrammer>& out,
                                                              CAppConfig_All* cfg, int familyId, int value,
                                                              const char* key, const std::string& flashAlgorithm,
                                                              const std::string& randAlgorithm) {
  return TrustZoneBody(out, "Ozlenar", cfg, familyId, value, key, flashAlgorithm, randAlgorithm);
}

std::unique_ptr<CChipProgrammer> CreateTavrelMEngine(const std::string& key, CAppConfig_All* cfg, int familyId,
                                                     int value) {
  const TemplateRow* row = TemplateRowOf(key);
  if (!row) return nullptr;
  std::unique_ptr<CChipProgrammer> out;
  if (key == "Novrix")
    return std::move(CreateNovrixProgrammerBody(out, cfg, familyId, value, "Novrix",
                                                RecordImageSetting(*row, cfg, false),
                                                RecordImageSetting(*row, cfg, true)));
  if (key == "Ozlenar")
    return std::move(CreateOzlenarProgrammerBody(out, cfg, familyId, value, "Ozlenar",
                                                 RecordImageSetting(*row, cfg, false),
                                                 RecordImageSetting(*row, cfg, true)));
  TavrelMProfile profile;
  MakeTavrelMProfile(key, cfg, profile);
  if (const std::optional<flows::FamilySeries> series = SeriesForFamilyId(familyId))
    ImagesFromRecord(profile, *series, cfg);
  // The Sylvex key serves several series (Brixol, Rizvol, Crozen, ...): the
  // chip is read where, and identified as, the series' own record says.
  if (key == "Sylvex")
    if (const std::optional<flows::FamilySeries> series = SeriesForFamilyId(familyId)) {
      const flows::FamilyDescription& d = series->description;
      const TavrelSystem system{d.peripheralBase, d.controllerOffset, TavrelSystem{}.statusOffset, d.checkPid};
      profile.geometryHook = TavrelHook<CICE_Sylvex<M0Core>>(system);
    }
  return EngineOver(*row, cfg, familyId, value, profile);
}

}  // namespace quillon::engine
