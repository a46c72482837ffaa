#include "flows/families/jozrek_records.hpp"

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kXomRecords = 0x00200000u;
constexpr uint32_t kBoundaryWord = 0x00200800u;
constexpr uint32_t kSecureLockWord = 0x00200804u;
constexpr uint32_t kAllLockWord = 0x00210804u;
constexpr uint32_t kLockValue = 0xA5u;
constexpr uint32_t kKeyDisabled = 0x5Au;
constexpr uint32_t kKpromBase = 0x00311000u;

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
    o.areas.push_back({"all-region lock", kAllLockWord, Le({kLockValue}), QT(IDS_FAILED_TO_VERIFY_CONFIG)});
  else if (s.secureAccess && s.secureLock)
    o.areas.push_back({"secure-region lock", kSecureLockWord, Le({kLockValue}), QT(IDS_FAILED_TO_VERIFY_CONFIG)});
}

}  // namespace quillon::flows
