#include "flows/families/jozrek_records.hpp"

#include <algorithm>

#include "catalogue/family_facts.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kXomRecords = 0x00200000u;
constexpr uint32_t kBoundaryWord = catalogue::FamilyFactsOf("Jozrek").boundaryWord;
constexpr uint32_t kSecureLockWord = 0x00200804u;
constexpr uint32_t kAllLockWord = 0x00210804u;
constexpr uint32_t kLockValue = 0xA5u;
constexpr uint32_t kKeyDisabled = 0x5Au;
constexpr uint32_t kKpromBase = 0x00311000u;
constexpr const char* kAllLockArea = kJozrekAllLockArea;
constexpr const char* kSecureLockArea = kJozrekSecureLockArea;
constexpr uint32_t kSecureKeyBase = 0x0060C100u;

void Put(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) Put(out, w);
  return out;
}

#define QT(id) \
  TextRef { id, #id }

}  // namespace

JozrekSecurity JozrekSecurityFromSettings(const CAppConfig_All& c, bool secureAccess) {
  JozrekSecurity s;
  s.chipSetting = c.jozrek_program_chipsetting;
  s.secureAccess = secureAccess;
  if (c.jozrek_nonsecure_base_write) s.nsBase = c.jozrek_nonsecure_base_address;
  s.secureLock = c.jozrek_secure_region_lock;
  s.allLock = c.jozrek_all_region_lock;
  s.xomFlag = c.jozrek_xom_write_flag;
  s.xom = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  s.kpromChosen = c.jozrek_program_kprom;
  if (c.jozrek_program_kprom && c.jozrek_kprom_option_keyen != kKeyDisabled)
    s.kprom = std::array<uint32_t, 6>{c.jozrek_kprom_option_key0,
                                      c.jozrek_kprom_option_key1,
                                      c.jozrek_kprom_option_key2,
                                      static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                                      static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                                      c.jozrek_kprom_option_keyen};
  return s;
}

std::vector<uint8_t> JozrekXomRecords(uint32_t flag, const std::array<uint32_t, 4>& settings) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = settings[i];
    if (!(flag & (1u << i)) || (w & 0xFFu) == 0) continue;
    for (uint32_t word : {i, w >> 8, w & 0xFFu, (flag >> (24 + i)) & 1u}) Put(out, word);
  }
  return out;
}

bool JozrekNeedsWholeChipErase(const JozrekSecurity& s) { return s.secureAccess && s.chipSetting && s.nsBase; }

void KeepJozrekBoundary(const ChipLayout& chip, ProgramOptions& o) {
  if (!o.program || !o.erase || o.partialErase || !chip.Find(kRegionAprom)) return;
  for (const AreaWrite& a : o.areas)
    if (a.address == kBoundaryWord) return;
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  if (!ns || !ns->Present() || (ns->base & ~kNonSecureAlias) >= chip.record.flashSize) return;
  o.areas.push_back({"NSCBA", kBoundaryWord, Le({ns->base & ~kNonSecureAlias}), QT(IDS_FAILED_TO_VERIFY_CONFIG)});
}

void AddJozrekSecurity(const JozrekSecurity& s, const ChipLayout& chip, ProgramOptions& o) {
  if (!s.chipSetting || !o.program) return;
  if (JozrekNeedsWholeChipErase(s)) {
    // The boundary word takes a new value only on an erased information page.
    const RegionLayout* ns = chip.Find(kRegionApromNs);
    const bool chipHasOne = ns && ns->base < chip.record.flashSize;
    if (!o.erase && chipHasOne && ns->base != *s.nsBase) QFLOW_FAIL(IDS_NSCBA_NEEDS_ERASE, 1);
    if (o.erase) o.partialErase = false;
  }
  const std::vector<uint8_t> xom = JozrekXomRecords(s.xomFlag, s.xom);
  // Each record is filed at its region's own place, which the chip does not show.
  if (!xom.empty()) o.areas.push_back({kJozrekXomArea, kXomRecords, xom, QT(IDS_FAILED_TO_VERIFY_CONFIG), false});
  if (s.secureAccess && s.nsBase)
    o.areas.push_back({"NSCBA", kBoundaryWord, Le({*s.nsBase}), QT(IDS_FAILED_TO_VERIFY_CONFIG)});
  if (s.secureAccess && s.kprom) {
    const uint32_t base =
        chip.record.kprom.size && chip.record.kprom.base != kNoAddress ? chip.record.kprom.base : kKpromBase;
    const auto& k = *s.kprom;
    // The chip hides its keys: the key status checks them (the family's step).
    o.areas.push_back(
        {kJozrekKpromArea, base, Le({k[0], k[1], k[2], k[3], k[4], k[5]}), QT(IDS_FAILED_TO_VERIFY_KPROM), false});
  }
  if (s.allLock)
    o.areas.push_back({kAllLockArea, kAllLockWord, Le({kLockValue}), QT(IDS_FAILED_TO_VERIFY_CONFIG)});
  else if (s.secureAccess && s.secureLock)
    o.areas.push_back({kSecureLockArea, kSecureLockWord, Le({kLockValue}), QT(IDS_FAILED_TO_VERIFY_CONFIG)});
}

void AddJozrekEraseOnlySecurity(const JozrekSecurity& s, const ChipLayout& chip, ProgramOptions& o) {
  if (!s.chipSetting) return;
  if (!o.program && o.erase && s.kpromChosen) {
    const uint32_t base =
        chip.record.kprom.size && chip.record.kprom.base != kNoAddress ? chip.record.kprom.base : kKpromBase;
    o.areas.push_back({kJozrekKpromArea, base, {}, QT(IDS_FAILED_TO_VERIFY_KPROM), false});
  }
  if (s.kpromChosen || s.xomFlag || s.allLock || (s.secureAccess && s.secureLock))
    o.areas.push_back({kJozrekKeyGuardedArea, 0, {}, QT(IDS_FAILED_TO_VERIFY_CONFIG), false});
}

bool JozrekLockWritten(const ProgramOptions& o) {
  return o.program && std::any_of(o.areas.begin(), o.areas.end(), [](const AreaWrite& a) {
           return a.name == kAllLockArea || a.name == kSecureLockArea;
         });
}

JozrekBootRecords JozrekBootRecordsFromSettings(const CAppConfig_All& c, bool secureAccess, bool newBootRom) {
  JozrekBootRecords b;
  b.newBootRom = newBootRom;
  b.secureAccess = secureAccess;
  b.ibWriteFlag = c.jozrek_ib_write_flag;
  b.ibSettings = {c.jozrek_ib_setting0, c.jozrek_ib_setting1, c.jozrek_ib_setting2,
                  c.jozrek_ib_setting3, c.jozrek_ib_setting4, c.jozrek_ib_setting5};
  return b;
}

void AddJozrekBootRecords(const JozrekBootRecords& b, const JozrekSecurity& s, ChipLayout& layout,
                          ProgramRequest& request) {
  ProgramOptions& o = request.options;
  if (!o.program || !b.secureAccess) return;
  auto offsetOf = [&o](int kind) {
    const auto it = o.offsets.find(kind);
    return it == o.offsets.end() ? 0u : it->second;
  };
  const bool kabl2 = b.newBootRom && b.ibWriteFlag == kJozrekKabl2Tag && b.kabl2Info.size() >= kKabl2InfoLeast &&
                     b.kabl2Info.size() <= kKabl2InfoMost;
  if (kabl2) {
    // The information travels with the APROM image: its pages are erased,
    // written and compared with the image's.
    const RegionLayout* aprom = layout.Find(kRegionAprom);
    for (RegionImage& image : request.images) {
      if (image.kind != kRegionAprom || !aprom) continue;
      if (b.ibSettings[0] < aprom->base) QFLOW_FAIL(IDS_EXCEED_APROM, 1);
      PlaceFrazzikKabl2(image, {true, b.ibSettings[0] - aprom->base, b.kabl2Info}, aprom->base, offsetOf(kRegionAprom));
    }
  }
  if (!b.secureKey) return;
  if (o.erase) {
    o.partialErase = false;
    // The erase takes the chip's boundary with it: the run's own, or none.
    const bool newBoundary = s.chipSetting && s.nsBase;
    layout = JozrekLayoutAtBoundary(layout, newBoundary ? *s.nsBase : 0xFFFFFFFFu, true);
  }
  std::vector<AreaWrite> records;
  const RegionLayout* aprom = layout.Find(kRegionAprom);
  if (!b.newBootRom && aprom && aprom->size >= kJozrekInfoBlockBytes) {
    const uint32_t at = aprom->base + aprom->size - kJozrekInfoBlockBytes;
    JozrekInfoBlockImages ib =
        JozrekInfoBlockChoices(layout, b.ibWriteFlag, b.ibSettings, s.chipSetting, s.xomFlag, s.xom);
    for (const PlacedImage& p :
         PlaceImages(JozrekGroupDescription(JozrekFamilyGroup()).program, layout, request.images, o)) {
      if (p.kind == kRegionAprom) {
        if (p.end > at) QFLOW_FAIL(IDS_EXCEED_APROM_IB, 1);
        ib.apromStart = p.start;
        ib.aprom = Flatten(p.segments, p.start, p.end);
      }
      if (p.kind == kRegionLdrom) ib.ldrom = Flatten(p.segments, p.bounds.base, p.end);
    }
    records.push_back(
        {kJozrekInfoBlockArea, at, JozrekInfoBlockOverImages(ib, *b.secureKey), QT(IDS_FAILED_TO_VERIFY_INFO_BLOCK)});
  }
  // The key and its marker are two writes (the algorithm takes each at its own
  // address); the chip keeps the key to itself, so neither is read back.
  const std::vector<uint8_t> key = JozrekSecureKeyRecord(*b.secureKey);
  records.push_back({kJozrekSecureKeyArea, kSecureKeyBase, std::vector<uint8_t>(key.begin(), key.begin() + 32),
                     QT(IDS_FAILED_TO_VERIFY_INFO_BLOCK), false});
  records.push_back({"secure key marker", kSecureKeyBase + 32, std::vector<uint8_t>(key.begin() + 32, key.end()),
                     QT(IDS_FAILED_TO_VERIFY_INFO_BLOCK), false});
  // Ahead of the security records, whose locks come last.
  o.areas.insert(o.areas.begin(), records.begin(), records.end());
}

JozrekInfoBlockImages JozrekInfoBlockChoices(const ChipLayout& layout, uint32_t writeFlag,
                                             const std::array<uint32_t, 6>& settings, bool programConfig,
                                             uint32_t xomFlag, const std::array<uint32_t, 4>& xomSettings) {
  const RegionLayout* aprom = layout.Find(kRegionAprom);
  const RegionLayout* ldrom = layout.Find(kRegionLdrom);
  JozrekInfoBlockImages ib;
  ib.writeFlag = writeFlag;
  ib.settings = settings;
  ib.programConfig = programConfig;
  ib.xomFlag = xomFlag;
  ib.xomSettings = xomSettings;
  ib.apromBase = aprom ? aprom->base : 0;
  ib.apromSize = aprom ? aprom->size : 0;
  ib.ldromSize = ldrom ? ldrom->size : 0;
  return ib;
}

bool ApplyJozrekBootRom(uint32_t bootRomWord, CAppConfig_All& c) {
  const bool tagged = c.jozrek_ib_write_flag == kJozrekKabl2Tag;
  if (bootRomWord == kJozrekNewBootRom) {
    if (!tagged) c.jozrek_ib_write_flag = c.jozrek_ib_setting0 = 0;
    // The newer ROM takes no secure key: a choice left from another chip would
    // erase the whole chip for a key it ignores.
    c.jozrek_program_securekey = false;
    return true;
  }
  if (bootRomWord == kJozrekOldBootRom) {
    if (tagged) c.jozrek_ib_write_flag = c.jozrek_ib_setting0 = 0;
    return true;
  }
  return false;
}

}  // namespace quillon::flows
