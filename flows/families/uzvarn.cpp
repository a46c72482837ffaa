#include "flows/families/uzvarn.hpp"

#include "flows/area_erase.hpp"

#include "config/config.hpp"
#include "flows/family_job.hpp"
#include "flows/spi_flash.hpp"

#include <algorithm>
#include <cstring>

#include "catalogue/chip_texts.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "common/crypto/crypto_helpers.hpp"
#include "common/hex_bin_file.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/m4_isp_recipe.hpp"
#include "flows/families/uzvarn_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan_executor.hpp"
#include "flows/region_transfer.hpp"
#include "flows/session.hpp"
#include "flows/xom_erase.hpp"
#include "flows/xom_plan.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// CONFIG words of a window without a chip: CONFIG2 carries the open boot-lock
// byte 0x5A in bits 15-8.
constexpr std::array<uint32_t, 4> kErasedConfig{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};

// One row per series window; the identification is the family's own (below), so
// the rows carry the connect's and the algorithms' facts and the part a window
// works for until a chip is identified.
// clang-format off
const PravexFamilyRow kUzvarn{"Wozrik", "CDialog_Uzvarn", kSeriesUzvarn, 26, 0xD540u, 0x00D54000u, 0xFFFFFFFFu, 4, 0, 100, false, {}, {1, 2, 0, 0}, true, PravexLock::None, kErasedConfig};
const PravexFamilyRow kMervozal{"Wozrik", "CDialog_Uzvarn", kSeriesMervozal, 46, 0xD560u, 0x01347900u, 0xFFFFFFFFu, 4, 0, 100, false, {}, {1, 2, 0, 0}, true, PravexLock::None, kErasedConfig};
const PravexFamilyRow kLavrixen{"Wozrik", "CDialog_Uzvarn", kSeriesLavrixen, 73, 0xD570u, 0x11343300u, 0xFFFFFFFFu, 4, 0, 100, false, {}, {1, 2, 0, 0}, true, PravexLock::None, kErasedConfig};
// clang-format on

struct SeriesName {
  const char* family;
  uint32_t seriesId;
};
const SeriesName kSeriesNames[] = {
    {"Wozrik", kSeriesUzvarn}, {"Vexlin", kSeriesUzvarn}, {"Mervozal", kSeriesMervozal}, {"Lavrixen", kSeriesLavrixen}};

constexpr uint32_t kIspTimeoutMs = 8000;
using UzvarnTarget = drivers::FamilyTarget<CICE_M4_Cache>;
constexpr uint32_t kRamCap = 0x20000u;

// The window's region files, in the order of its rows.
const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x80000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_ldrom, &CAppConfig_All::Wozrik_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::Wozrik_name_ldrom},
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom, &CAppConfig_All::Wozrik_program_aprom, false, "<APROM>",
     &CAppConfig_All::Wozrik_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::Wozrik_file_nvm, &CAppConfig_All::Wozrik_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::Wozrik_name_nvm, "DATA"},
    {kRegionSprom, "SPROM", 4096, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_sprom, &CAppConfig_All::Wozrik_program_sprom, false, "<SPROM>",
     &CAppConfig_All::Wozrik_name_sprom},
};

// Regions beside the chip's flash, each on its own port.
const RegionRow kUzvarnPortRegions[] = {
    {kRegionExternalFlash, "SPI flash", 0x2000000, IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING", &CAppConfig_All::Wozrik_file_spi, &CAppConfig_All::Wozrik_program_spi,
     false, nullptr, &CAppConfig_All::Wozrik_name_spi, nullptr, PortKind::SpiFlash},
};

// The block always supplies the target while the link is up, and switches it
// off when the link is let go unless its supply flag keeps it.
FamilyKeys UzvarnBlockKeys() {
  FamilyKeys k = QUILLON_FAMILY_KEYS(Wozrik_, Wozrik_algorithm, Wozrik_algorithm_rnd, 3300, 0x00100010u, 0x0100000Eu);
  k.supplyOffAtDisconnect = true;
  k.disableCipher = &CAppConfig_All::Wozrik_program_option_disable_cipher;
  k.verifySpi = &CAppConfig_All::Wozrik_program_option_verify_spi;
  k.optionKeys = {&CAppConfig_All::Wozrik_program_option_key0, &CAppConfig_All::Wozrik_program_option_key1,
                  &CAppConfig_All::Wozrik_program_option_key2};
  return k;
}
const FamilyKeys kKeys = UzvarnBlockKeys();

// The memory map of a decoded part as the window has it: the KPROM is no row,
// the SPROM only on the standard kind.
void TakeRecord(const ChipFlashInfo& record, ChipLayout& out) {
  out.record = record;
  out.ramSize = record.ramSize < kRamCap ? record.ramSize : kRamCap;
  const uint32_t page = 1u << record.pageExp;
  out.regions = {
      {kRegionLdrom, record.ldrom.base, record.ldrom.size, page},
      {kRegionAprom, record.aprom.base, record.aprom.size, page},
      {kRegionDataFlashInAprom, record.dataFlash.base, record.dataFlash.size, page},
      {kRegionSprom, record.sprom[0].base, record.sprom[0].size, page},
      {kRegionConfig, record.config.base, record.config.size, page},
  };
}

constexpr int kKeyStep = 1, kInfoBlockStep = 2, kBatchKeyStep = 3, kKpromBlankStep = 4;
// The page the information block is written in, read and written whole.
constexpr uint32_t kBootPage = 4096;
constexpr uint32_t kKeyNeeded = 0x2u, kKeyMatched = 0x4u, kGuardsMain = 0x10u, kGuardsConfig = 0x20u,
                   kGuardsSprom = 0x40u;

bool ChangesKind(const Step& s, int kind) {
  if (const auto* e = std::get_if<step::Erase>(&s)) return e->kind == kind;
  if (const auto* p = std::get_if<step::Program>(&s)) return p->kind == kind;
  return false;
}

constexpr const char* kKpromArea = "KPROM";
constexpr const char* kXomArea = "XOM";
constexpr const char* kSecureKeyArea = "Secure Key";

bool ChangesArea(const Step& s, const char* name) {
  if (const auto* e = std::get_if<step::Erase>(&s)) return e->kind == kRegionArea && e->name == name;
  if (const auto* p = std::get_if<step::Program>(&s)) return p->kind == kRegionArea && p->name == name;
  return false;
}

// A new key record goes into an erased KPROM: under a partial erase its pages
// are erased after the others (behind the key check, as a guarded chip wants);
// a record written over the old one would keep only the bits both have, a key
// nobody holds.
// An erase-only run that names the KPROM erases it the same way (a whole-chip
// erase empties it anyway) and, given the family's blank-check step, has the
// controller check it blank after the other regions: the run's OK then says
// the KPROM is empty. Without that step an erase-only run is left alone.
void AddKpromEraseStep(ProgramPlan& plan, const ProgramOptions& o, int blankStep) {
  const ChipFlashInfo& r = plan.layout.record;
  if (!o.erase || r.kprom.size == 0 || r.kprom.base == kNoAddress || (!o.program && !blankStep)) return;
  auto& steps = plan.steps;
  const bool named =
      o.program ? std::any_of(steps.begin(), steps.end(), [](const Step& s) { return ChangesArea(s, kKpromArea); })
                : std::any_of(o.areas.begin(), o.areas.end(), [](const AreaWrite& a) { return a.name == kKpromArea; });
  if (!named) return;
  const auto checks = [](const Step& s) {
    return std::holds_alternative<step::BlankCheck>(s) || std::holds_alternative<step::ConfigBlankCheck>(s) ||
           std::holds_alternative<step::ChipReset>(s) || std::holds_alternative<step::Release>(s);
  };
  if (o.partialErase) {
    const RegionLayout* config = plan.layout.Find(kRegionConfig);
    step::Erase e;
    e.kind = kRegionArea;
    e.name = kKpromArea;
    e.address = r.kprom.base;
    e.size = r.kprom.size;
    e.unit = config && config->pageSize ? config->pageSize : kBootPage;
    for (uint64_t p = r.kprom.base; p < uint64_t(r.kprom.base) + r.kprom.size; p += e.unit)
      e.pages.push_back(static_cast<uint32_t>(p));
    e.total = r.kprom.size;
    // After the other erases; without them, before what writes or checks.
    std::optional<size_t> at;
    for (size_t i = 0; i < steps.size(); ++i)
      if (std::holds_alternative<step::Erase>(steps[i])) at = i + 1;
    if (!at)
      at = static_cast<size_t>(
          std::find_if(steps.begin(), steps.end(),
                       [&](const Step& s) { return std::holds_alternative<step::Program>(s) || checks(s); }) -
          steps.begin());
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(*at), std::move(e));
  }
  if (!o.program && o.verify && blankStep) {
    // After the regions' checks (the controller check leaves the controller
    // off, which the algorithm's reads need on), before the chip is let go.
    auto at = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
      return std::holds_alternative<step::ChipReset>(s) || std::holds_alternative<step::Release>(s);
    });
    steps.insert(at, step::Family{blankStep, "KPROM blank check"});
  }
}

// The key step goes before the first step that changes the flash. A whole-chip
// erase is one of them: where the family's key guards it, the chip's owner is
// asked for the key before it although it would empty the KPROM; the algorithm
// that takes the key is loaded for it, as the erase loads it only after.
void InsertKeyStepAs(ProgramPlan& plan, const ProgramOptions& o, int keyStep, int batchKeyStep) {
  plan.unlockKey = o.unlockKey;
  auto at = std::find_if(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    return std::holds_alternative<step::Erase>(s) || std::holds_alternative<step::Program>(s) ||
           std::holds_alternative<step::WriteWords>(s) || std::holds_alternative<step::SerialNumber>(s) ||
           std::holds_alternative<step::ChipErase>(s);
  });
  if (at == plan.steps.end()) return;
  const bool chipErase = std::holds_alternative<step::ChipErase>(*at);
  at = plan.steps.insert(at, step::Family{o.batch ? batchKeyStep : keyStep, "key check"});
  if (chipErase) plan.steps.insert(at, step::LoadAlgorithm{});
}

// An erase list item that names an execute-only region by its base: the
// algorithm erases the region whole and ends it.
constexpr uint32_t kXomEraseItem = 0x00200000u;

// The execute-only regions a page erase had to leave out are erased whole after
// it, so that what is programmed there finds erased flash; so are the chip's
// regions that the run's new settings replace (the same region, or one they
// meet), which the chip takes only once the old region is gone.
void AddXomErase(ProgramPlan& plan, const ProgramOptions& o) {
  uint32_t skipped = 0;
  size_t after = 0;
  for (size_t i = 0; i < plan.steps.size(); ++i)
    if (const auto* e = std::get_if<step::Erase>(&plan.steps[i])) {
      skipped |= e->xomSkipped;
      after = i + 1;
    }
  if (o.erase && o.partialErase) skipped |= XomSpansReplaced(plan.layout.xom, o.xomSettings);
  if (!skipped) return;
  step::Erase x;
  x.name = "XOM";
  x.unit = kUzvarnXomPage;
  for (size_t j = 0; j < plan.layout.xom.size() && j < 32; ++j) {
    if (!(skipped & (1u << j))) continue;
    const XomSpan& span = plan.layout.xom[j];
    x.pages.push_back(span.base | kXomEraseItem);
    x.total += span.length;
  }
  x.xomErased = skipped;
  x.address = plan.layout.xom.empty() ? 0 : plan.layout.xom.front().base;
  x.size = static_cast<uint32_t>(x.total);
  // The region erase ends the algorithm's run and the chip files it at a
  // reset: the chip is reset and opened again, the algorithms are loaded and
  // the key given again, and the chip's regions are read again, before
  // anything is programmed.
  const std::vector<Step> then{x,
                               step::ChipReset{false, std::nullopt},
                               step::Prepare{},
                               step::LoadAlgorithm{},
                               step::Family{o.batch ? kBatchKeyStep : kKeyStep, "key check"},
                               step::Family{kXomReadAgainStep, "XOM state"}};
  plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(after), then.begin(), then.end());
}

// The standard kind takes new CONFIG words in two writes: first CONFIG0 with
// bit 0 alone free and CONFIG2's boot-lock bytes open (0xFFFF5A5A), then a
// reset that makes the chip take them, the algorithms loaded and the key given
// again, then the words themselves. The chip never comes up between the two
// with a half-written boot lock. Flash bits only clear: words written over the
// first ones would keep CONFIG2 ANDed with 0xFFFF5A5A (and, without an erase
// before, with what the chip held), so a value with a bit set where those have
// one clear could never be written. The CONFIG page is then erased before the
// second write.
void AddTwoStepConfigWrite(ProgramPlan& plan, const ProgramOptions& o) {
  if (IsVexlinKind(plan.layout) || !o.config || !o.program) return;
  const auto at = std::find_if(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kRegionConfig;
  });
  if (at == plan.steps.end()) return;
  step::Program first = std::get<step::Program>(*at);
  if (first.bytes.size() < 16) return;
  auto put = [&](size_t word, uint32_t v) {
    for (size_t b = 0; b < 4; ++b) first.bytes[4 * word + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  const std::vector<uint8_t> final = first.bytes;
  put(0, (*o.config)[0] | 0xFFFFFFFEu);
  put(2, 0xFFFF5A5Au);
  // Words the run erased before whose bits all stay set in the first write
  // need no second erase.
  bool reachable = o.erase;
  for (size_t i = 0; i < final.size() && reachable; ++i) reachable = (final[i] & first.bytes[i]) == final[i];
  std::vector<Step> before{first, step::ChipReset{false, std::array<int, 4>{1, 0, 0, 0}}, step::Prepare{},
                           step::LoadAlgorithm{}, step::Family{o.batch ? kBatchKeyStep : kKeyStep, "key check"}};
  if (reachable) {
    plan.steps.insert(at, before.begin(), before.end());
    return;
  }
  step::Erase erase;
  erase.kind = kRegionConfig;
  erase.name = "CONFIG";
  erase.address = first.address;
  erase.size = static_cast<uint32_t>(first.bytes.size());
  erase.unit = first.pageSize ? first.pageSize : kBootPage;
  erase.pages = {first.address - first.address % erase.unit};
  erase.total = erase.size;
  before.push_back(std::move(erase));
  plan.steps.insert(at, before.begin(), before.end());
}

// The chip's active execute-only regions: the status word's mask, each
// region's word base << 8 | pages.
std::vector<XomSpan> ReadUzvarnXom(CICE& ice) {
  std::vector<XomSpan> spans;
  const uint32_t active = ice.ReadMemWord(kUzvarnXomStatus, false) & 0xFu;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(active & (1u << i))) continue;
    const uint32_t word = ice.ReadMemWord(kUzvarnXomRegion0 + 4 * i, false);
    if (word != 0) spans.push_back({i, word >> 8, (word & 0xFFu) * kUzvarnXomPage});
  }
  return spans;
}

// The information-block area leaves the plan's area writes (which come before
// the images) for a step of its own after them: it rewrites the page the images
// may have just written.
void MoveInfoBlock(ProgramPlan& plan) {
  auto isBlock = [](const Step& s) {
    if (const auto* p = std::get_if<step::Program>(&s))
      return p->kind == kRegionArea && p->name == kUzvarnInfoBlockName;
    if (const auto* v = std::get_if<step::Verify>(&s)) return v->kind == kRegionArea && v->name == kUzvarnInfoBlockName;
    return false;
  };
  std::optional<AreaWrite> area;
  for (const Step& s : plan.steps)
    if (const auto* p = std::get_if<step::Program>(&s); p && isBlock(s))
      area = AreaWrite{p->name, p->address, p->bytes, {}, true};
  if (!area) return;
  std::erase_if(plan.steps, isBlock);
  size_t at = 0;
  for (size_t i = 0; i < plan.steps.size(); ++i)
    if (std::holds_alternative<step::Program>(plan.steps[i]) || std::holds_alternative<step::Verify>(plan.steps[i]))
      at = i + 1;
  plan.familyAreas.push_back(std::move(*area));
  plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(at),
                    step::Family{kInfoBlockStep, "information block"});
}

// The events of a step that must not end half-way: everything goes to the
// run's own, but a stop asked meanwhile waits for the step's end.
class UntilDone final : public FlowEvents {
 public:
  explicit UntilDone(FlowEvents& run) : run_(run) {}
  void Post(ProgressEvent event, uint32_t value) override { run_.Post(event, value); }
  Answer Ask(const std::string& text, Buttons buttons, Icon icon) override { return run_.Ask(text, buttons, icon); }
  bool Stopped() override { return false; }
  void Trace(const std::string& text) override { run_.Trace(text); }
  void Verified(const VerifyResult& result) override { run_.Verified(result); }
  void Programming(int kind) override { run_.Programming(kind); }
  void Erasing() override { run_.Erasing(); }

 private:
  FlowEvents& run_;
};

void WriteInfoBlock(StepContext& c) {
  for (const AreaWrite& a : c.plan.familyAreas) {
    if (a.name != kUzvarnInfoBlockName) continue;
    const RegionLayout* holder = nullptr;
    for (const RegionLayout& r : c.plan.layout.regions)
      if ((r.kind == kRegionAprom || r.kind == kRegionLdrom) && r.Contains(a.address, a.bytes.size())) holder = &r;
    if (!holder) QFLOW_FAIL(IDS_EXCEED_APROM_IB, 1);
    const uint32_t unit = holder->pageSize ? holder->pageSize : kBootPage;
    const uint64_t end = uint64_t(a.address) + a.bytes.size();
    const uint32_t span = std::max(kBootPage, unit);
    const uint32_t page = static_cast<uint32_t>(std::max<uint64_t>(end < span ? 0 : end - span, holder->base));
    const uint32_t length = static_cast<uint32_t>(end - page);
    RegionTransfer t(c.ice, *c.a.flash, c.d, c.a.transferKey, c.events);
    // The page's other bytes are kept on the host while the page is erased.
    std::vector<uint8_t> bytes(length, 0xFF);
    if (!t.ReadRegion(page, length, unit, bytes.data(), {0, 0}, ProgressEvent::QuietRead, c.d.scrambled, a.name))
      return;
    std::copy(a.bytes.begin(), a.bytes.end(), bytes.begin() + (a.address - page));
    std::vector<uint32_t> pages;
    for (uint64_t p = page; p < end; p += unit) pages.push_back(static_cast<uint32_t>(p));
    // Once the page is to be erased, a stop waits until it holds its bytes
    // again: they are nowhere else but here.
    UntilDone events(c.events);
    RegionTransfer whole(c.ice, *c.a.flash, c.d, c.a.transferKey, events);
    Progress erased{0, uint64_t(pages.size()) * unit};
    whole.EraseSectors(pages, unit, erased, a.name);
    try {
      whole.ProgramRegion(page, length, unit, bytes.data(), nullptr, {0, length}, a.name);
      std::vector<uint8_t> back;
      whole.VerifyRegion(back, page, length, unit, bytes.data(), nullptr, {0, length},
                         holder->kind == kRegionLdrom ? Text(IDS_FAILED_TO_VERIFY_LDROM, "IDS_FAILED_TO_VERIFY_LDROM")
                                                      : Text(IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM"),
                         a.name);
    } catch (const CICEException& e) {
      throw CICEException(std::string(e.GetText()) + "\n" +
                              TextWithNumber(IDS_UZ_INFO_BLOCK_PAGE_LOST, "IDS_UZ_INFO_BLOCK_PAGE_LOST", page),
                          e.GetCode());
    }
  }
}

// The flash controller's own blank check of the KPROM pages.
void CheckKpromBlank(StepContext& c) {
  auto* target = dynamic_cast<UzvarnTarget*>(&c.ice);
  if (!target) throw CICEException("The adapter object is not one of a Cortex-M4 family.", 1);
  const ChipFlashInfo& r = c.plan.layout.record;
  drivers::CFlash_Vizmar<UzvarnTarget> isp(target);
  if (!isp.IsAllOne(r.kprom.base, r.kprom.size)) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_KPROM, 1);
}

}  // namespace

namespace {
void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
}
}  // namespace

std::vector<uint8_t> SecureKeyRecord(std::span<const uint8_t> key, bool vexlin) {
  const size_t size = vexlin ? 64 : 32;
  if (key.size() != size) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < size; i += 4)
    for (size_t b = 0; b < 4; ++b) out.push_back(key[vexlin ? i + b : i + 3 - b]);
  PutWord(out, 1);
  return out;
}

std::vector<uint8_t> KpromKeyRecord(const std::array<uint32_t, 3>& key, uint32_t keyErrorLimit, uint32_t powerOnLimit,
                                    uint8_t protection) {
  std::vector<uint8_t> out;
  for (uint32_t w : key) PutWord(out, w);
  PutWord(out, keyErrorLimit);
  PutWord(out, powerOnLimit);
  PutWord(out, protection);
  out.resize(4096, 0xFF);
  return out;
}

std::vector<uint8_t> XomSettingsRecord(uint32_t flag, const std::array<uint32_t, 4>& settings) {
  std::vector<uint8_t> out;
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(flag & (1u << k))) continue;
    PutWord(out, k);
    PutWord(out, settings[k] >> 8);
    PutWord(out, settings[k] & 0xFFu);
    PutWord(out, (flag >> (24 + k)) & 1u);
  }
  return out;
}

std::vector<AreaWrite> UzvarnSecurityAreas(const UzvarnSecurity& s, const ChipLayout& chip, uint32_t seriesId) {
  std::vector<AreaWrite> areas;
  if (s.otp) {
    if (s.otp->size() > kUzvarnOtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    areas.push_back({"OTP", kUzvarnOtpBase, *s.otp, {}});
  }
  if (s.secureKey)
    areas.push_back({kSecureKeyArea, kUzvarnSecureKeyBase, SecureKeyRecord(*s.secureKey, IsVexlinKind(chip)), {}});
  if (s.kpromKey && chip.record.kprom.size != 0 && chip.record.kprom.base != kNoAddress)
    areas.push_back({kKpromArea,
                     chip.record.kprom.base,
                     KpromKeyRecord(*s.kpromKey, s.kpromKeyErrorLimit, s.kpromPowerOnLimit, s.kpromProtection),
                     {}});
  if (IsVexlinKind(chip) && seriesId != kSeriesLavrixen) {
    std::vector<uint8_t> record = XomSettingsRecord(s.xomWriteFlag, s.xomSettings);
    // The chip files each region's record at its index's place.
    if (!record.empty()) areas.push_back({kXomArea, kUzvarnXomRecordBase, std::move(record), {}, false});
  }
  return areas;
}

std::array<uint8_t, 16> UzvarnSpiInfoWords(const SpiFlashCommands* c) {
  std::array<uint8_t, 16> out;
  out.fill(0xFF);
  if (!c) return out;
  out = {0x00, 0x66, 0x99, 0xB7, 0xE9, 0xFF, 0x14, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const size_t words[] = {2, 4, 5, 11, 12, 14};
  for (size_t i = 0; i < std::size(words); ++i) out[i] = static_cast<uint8_t>(c->words[words[i]]);
  return out;
}

std::vector<uint8_t> UzvarnInfoBlock(const UzvarnInfoBlockInput& in) {
  std::vector<InfoRegion> regions;
  std::vector<const uint8_t*> data;
  for (const auto& [address, bytes] : in.regions) {
    if (regions.size() == kInfoBlockMaxRegions) break;
    regions.push_back({address, static_cast<uint32_t>(bytes.size())});
    data.push_back(bytes.data());
  }
  uint32_t option[4];
  for (int w = 0; w < 4; ++w)
    option[w] = uint32_t(in.spiInfo[4 * w]) | uint32_t(in.spiInfo[4 * w + 1]) << 8 |
                uint32_t(in.spiInfo[4 * w + 2]) << 16 | uint32_t(in.spiInfo[4 * w + 3]) << 24;
  std::vector<uint8_t> block(kUzvarnInfoBlockSize, 0xFF);
  BuildInfoBlock(block.data(), static_cast<uint32_t>(regions.size()), regions.data(), data.data(), in.key.data(),
                 option[0], option[1], option[2], option[3], in.spiKey0, in.spiKey1, 0xFF);
  return block;
}

std::optional<uint32_t> UzvarnInfoBlockAddress(const ChipLayout& chip, uint32_t config0) {
  const RegionLayout* boot = chip.Find((config0 & 0x80u) ? kRegionAprom : kRegionLdrom);
  if (!boot || boot->size < kBootPage) return std::nullopt;
  return boot->base + boot->size - kUzvarnInfoBlockSize;
}

bool UzvarnSerialNumberMeetsInfoBlock(const ChipLayout& chip, uint32_t config0, uint32_t address) {
  const std::optional<uint32_t> at = UzvarnInfoBlockAddress(chip, config0);
  return at && uint64_t(address) + 4 > *at && address < uint64_t(*at) + kUzvarnInfoBlockSize;
}

AreaWrite UzvarnInfoBlockArea(uint32_t address, std::vector<uint8_t> block, bool bootFromAprom) {
  AreaWrite a{kUzvarnInfoBlockName, address, std::move(block), {}, true};
  a.verifyFailure = bootFromAprom ? TextRef{IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM"}
                                  : TextRef{IDS_FAILED_TO_VERIFY_LDROM, "IDS_FAILED_TO_VERIFY_LDROM"};
  return a;
}

SpiFlashCommands SelectSpiFlashCommands(uint32_t jedecId, uint32_t key0, uint32_t key1, bool cipher) {
  SpiFlashCommands c;
  const uint32_t nibble = (jedecId >> 16) & 0xFu;
  if (nibble == 0 || nibble > 12) return c;
  c.size = (0x100000u << (nibble - 1)) / 8;
  struct Maker {
    uint8_t id;
    uint32_t resetEnable, reset, enter4, exit4, extended;
  };
  static const Maker kMakers[] = {{0x01, 0xF0, 0xFF, 0x17, 0x17, 0x80}, {0x1C, 0x66, 0x99, 0xB7, 0xE9, 0xFF},
                                  {0xC2, 0x66, 0x99, 0xB7, 0xE9, 0xFF}, {0xD8, 0x66, 0x99, 0xB7, 0xE9, 0xFF},
                                  {0xEF, 0x66, 0x99, 0xB7, 0xE9, 0xFF}, {0xC8, 0xFF, 0xFF, 0xB7, 0xE9, 0xFF}};
  const Maker* maker = nullptr;
  for (const Maker& m : kMakers)
    if (m.id == (jedecId & 0xFFu)) maker = &m;
  c.words[0] = key0;
  c.words[1] = key1;
  c.words[2] = c.size > 0x1000000u ? 1 : 0;
  c.words[3] = cipher ? 1 : 0;
  c.words[6] = 0x06;
  c.words[7] = 0x05;
  c.words[8] = 0x02;
  c.words[9] = 0x20;
  c.words[10] = 0x0B;
  c.words[13] = 1;
  if (!maker) return c;
  c.words[4] = maker->resetEnable;
  c.words[5] = maker->reset;
  c.words[11] = maker->enter4;
  c.words[12] = maker->exit4;
  c.words[14] = maker->extended;
  c.supported = true;
  return c;
}

UzvarnSpiProbe ProbeUzvarnSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spi,
                                   uint32_t ramSize) {
  UzvarnSpiProbe probe;
  DownloadAlgorithms(ice, d, a, spi, ramSize, false);
  spi.Init(0, 0, 4);
  ScopedAxfInit uninit(&spi, 4);
  probe.jedecId = spi.SPIM_ReadID();
  const SpiFlashCommands c = SelectSpiFlashCommands(probe.jedecId, 0, 0, false);
  if (c.supported && c.size) probe.commands = c;
  return probe;
}

UzvarnSpiRead ReadUzvarnSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spi, uint32_t base,
                                 uint32_t readSize, bool readAll, uint32_t key0, uint32_t key1, bool cipher,
                                 FlowEvents& events) {
  constexpr uint32_t kSpiPage = 0x100;
  UzvarnSpiRead read;
  if (readSize == 0) return read;
  spi.Init(0, 0, 4);
  ScopedAxfInit uninit(&spi, 4);
  const uint32_t flashSize = PrepareUzvarnSpiFlash(spi, key0, key1, cipher);
  if (base >= flashSize) return read;
  uint32_t n = std::min(readSize, flashSize - base);
  if (!readAll) n = std::min(n, kSpiPage);
  // The board flash holds its bytes as they are: plain page reads.
  FamilyDescription plain = d;
  plain.plainPageEntries = true;
  plain.scrambled = false;
  plain.pipelined = false;
  RegionTransfer t(ice, spi, plain, a.transferKey, events);
  read.bytes.assign(n, 0xFF);
  read.completed = t.ReadRegion(base, n, kSpiPage, read.bytes.data(), Progress{0, n}, ProgressEvent::ReadPercent, false,
                                "SPI flash");
  if (!readAll) read.bytes.clear();
  return read;
}

uint32_t UzvarnSpiBase(uint32_t typed, uint32_t flashSize) {
  uint32_t base = typed & ~0xFFu;
  if (flashSize && base >= flashSize) base = flashSize >= 0x1000u ? flashSize - 0x1000u : 0;
  return base;
}

uint32_t PrepareUzvarnSpiFlash(CAxf_M0& spi, uint32_t key0, uint32_t key1, bool cipher, SpiFlashCommands* chosen) {
  const SpiFlashCommands c = SelectSpiFlashCommands(spi.SPIM_ReadID(), key0, key1, cipher);
  if (!c.supported || c.size == 0) QFLOW_FAIL(IDS_NOT_SUPPORTED_SPIFLASH, 1);
  if (chosen) *chosen = c;
  uint8_t block[4 * std::tuple_size_v<decltype(c.words)>];
  for (size_t i = 0; i < c.words.size(); ++i)
    for (size_t b = 0; b < 4; ++b) block[4 * i + b] = static_cast<uint8_t>(c.words[i] >> (8 * b));
  spi.SPIM_SetCommand(block);
  return c.size;
}

namespace {
uint32_t WordAt(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// CONFIG0 as the plan writes it; none when the plan leaves the CONFIG words.
std::optional<uint32_t> PlannedConfig0(const ProgramPlan& plan) {
  const RegionLayout* config = plan.layout.Find(kRegionConfig);
  for (const Step& s : plan.steps) {
    const std::vector<uint8_t>* bytes = nullptr;
    if (const auto* p = std::get_if<step::Program>(&s); p && p->kind == kRegionConfig) bytes = &p->bytes;
    if (const auto* w = std::get_if<step::WriteWords>(&s); w && config && w->address == config->base) bytes = &w->bytes;
    if (bytes && bytes->size() >= 4) return WordAt(*bytes, 0);
  }
  return std::nullopt;
}
}  // namespace

bool KeyGuardsChoice(uint32_t status, const KeyGuardedChoice& c, bool ldromGuarded) {
  // A whole-chip erase changes everything the key may guard.
  if (c.wholeChip && (status & (kGuardsMain | kGuardsConfig | kGuardsSprom))) return true;
  if (c.config && (status & kGuardsConfig)) return true;
  if (c.sprom && (status & kGuardsSprom)) return true;
  if (!(status & kGuardsMain)) return false;
  return c.xom || c.aprom || (ldromGuarded && c.ldrom) || c.kprom || c.secureKeyBootsFromAprom;
}

KeyGuardedChoice PlanKeyChoice(const ProgramPlan& plan) {
  KeyGuardedChoice c;
  bool secureKey = false;
  const RegionLayout* config = plan.layout.Find(kRegionConfig);
  for (const Step& s : plan.steps) {
    c.aprom = c.aprom || ChangesKind(s, kRegionAprom);
    c.ldrom = c.ldrom || ChangesKind(s, kRegionLdrom);
    c.sprom = c.sprom || ChangesKind(s, kRegionSprom);
    c.kprom = c.kprom || ChangesArea(s, kKpromArea);
    c.xom = c.xom || ChangesArea(s, kXomArea);
    c.wholeChip = c.wholeChip || std::holds_alternative<step::ChipErase>(s);
    secureKey = secureKey || ChangesArea(s, kSecureKeyArea);
    const auto* w = std::get_if<step::WriteWords>(&s);
    c.config = c.config || ChangesKind(s, kRegionConfig) || (w && (!config || w->address == config->base));
  }
  // A secure key for a chip that boots from APROM puts its information block
  // at APROM's end, which the key guards.
  if (secureKey) {
    const std::optional<uint32_t> c0 = PlannedConfig0(plan);
    c.secureKeyBootsFromAprom = c0 && (*c0 & 0x80u);
  }
  return c;
}

bool UzvarnPlanNeedsKey(uint32_t status, const ProgramPlan& plan) {
  return (status & kKeyNeeded) && KeyGuardsChoice(status, PlanKeyChoice(plan), true);
}

void AddKpromErase(ProgramPlan& plan, const ProgramOptions& o) { AddKpromEraseStep(plan, o, 0); }

void InsertKpromKeyStep(ProgramPlan& plan, const ProgramOptions& o, int keyStep, int batchKeyStep) {
  InsertKeyStepAs(plan, o, keyStep, batchKeyStep);
}

namespace {
// How the key prompt reaches the chip: its counters read, a key given (true:
// the chip is open now), the whole-chip erase.
struct KeyPromptChip {
  std::function<std::pair<uint32_t, uint32_t>()> counters;
  std::function<bool(const std::array<uint32_t, 3>&)> give;
  std::function<void()> erase;
};

// The counters' ending of the key prompt, then the asking: past the power-on
// count the whole-chip erase is offered, past the key-entry count the chip
// is refused; otherwise the key is asked (the counters shown first) until
// the chip takes it.
KpromStartResult AskKeyUntilOpen(const KeyPromptChip& chip, const KpromStartGate& g, FlowEvents& events) {
  KpromStartResult out;
  auto [entryWord, powerOnWord] = chip.counters();
  for (;;) {
    if ((powerOnWord & 0x7u) > ((powerOnWord >> 8) & 0x7u)) {
      // Only a whole-chip erase, which empties the KPROM, opens the chip
      // again; the chip takes it after a power cycle, and is met afresh.
      if (events.Ask(QFLOW_TEXT(IDS_EXCEED_POWERON_NUMBER), Buttons::OkCancel, Icon::Warning) != Answer::Ok) {
        out.end = KpromStartEnd::Ended;
        return out;
      }
      chip.erase();
      if (g.tellReset) events.Tell(QFLOW_TEXT(IDS_WARN_RESET), Icon::Information);
      out.end = KpromStartEnd::Erased;
      return out;
    }
    const uint32_t entries = entryWord & 0x1Fu, entryLimit = (entryWord >> 8) & 0x1Fu;
    if (entries > entryLimit) QFLOW_FAIL(IDS_EXCEED_KEY_NUMBER, 1);
    if (g.batch) {
      if (!g.batchKey) QFLOW_FAIL(IDS_UNLOCK_KEY_NOT_FOUND, 1);
      // A key the chip refuses was told; the Start ends without more.
      if (chip.give(*g.batchKey))
        out.key = g.batchKey;
      else
        out.end = KpromStartEnd::Ended;
      return out;
    }
    if (g.showCounters) g.showCounters(entryWord, powerOnWord);
    const auto key = events.AskKey(static_cast<int>(entryLimit - entries) + 1);
    if (!key) {
      out.end = KpromStartEnd::Ended;
      return out;
    }
    if (chip.give(*key)) {
      out.key = key;
      return out;
    }
    std::tie(entryWord, powerOnWord) = chip.counters();
  }
}

std::pair<uint32_t, uint32_t> ReadKeyCounters(CICE& ice, uint32_t statusAddress) {
  return {ice.ReadMemWord(statusAddress + 4, false), ice.ReadMemWord(statusAddress + 8, false)};
}

// Gives the chip the key (compare: the algorithm's key comparison, 0 when
// the key matched) where it asks for one and guards what is changed; a key it
// refuses is told. Whether the chip is open now: it took the key, or it asks
// for none (a chip whose status guards regions without asking takes no key,
// and would otherwise be asked for one without end).
bool GiveKey(CICE& ice, const KpromStartGate& g, const std::function<uint32_t()>& compare, FlowEvents& events) {
  const uint32_t status = ice.ReadMemWord(g.statusAddress, false);
  if ((status & kKeyNeeded) && g.needed(status) && compare() != 0)
    events.Tell(QFLOW_TEXT(IDS_KEY_NOT_MATCH), Icon::Error);
  const uint32_t after = ice.ReadMemWord(g.statusAddress, false);
  return (after & kKeyMatched) || !(after & kKeyNeeded);
}
}  // namespace

KpromStartResult RunKpromStartGate(Session& s, const ChipLayout& chip, const KpromStartGate& g, FlowEvents& events) {
  if (!s.ice) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  CICE& ice = *s.ice;
  FamilyDescription d = s.RunDescription();
  if (d.forChip) d.forChip(d, chip);
  ice.MCU_RESET(0, 0, 0, 0);
  const uint32_t status = ice.ReadMemWord(g.statusAddress, false);
  KeyPromptChip prompt;
  prompt.counters = [&] { return ReadKeyCounters(ice, g.statusAddress); };
  // The counters are read with the status, whether the key is needed or not.
  const auto first = prompt.counters();
  if (!g.needed(status)) return {};
  prompt.counters = [&, first, fresh = true]() mutable {
    if (std::exchange(fresh, false)) return first;
    return ReadKeyCounters(ice, g.statusAddress);
  };
  // The algorithm that compares the key goes into the chip's RAM for each key.
  prompt.give = [&](const std::array<uint32_t, 3>& key) {
    return GiveKey(
        ice, g,
        [&] {
          if (!s.algorithms.Loaded()) s.LoadAlgorithms();
          DownloadAlgorithms(ice, d, s.algorithms, chip.ramSize, d.scrambled, chip.ramBase);
          CAxf_M0& flash = *s.algorithms.flash;
          flash.Init(0, 0, 0);
          ScopedAxfInit uninit(&flash, 0);
          return flash.KeyCompare(key[0], key[1], key[2]);
        },
        events);
  };
  prompt.erase = [&] { EraseFlashChip(ice, d, chip); };
  return AskKeyUntilOpen(prompt, g, events);
}

void CheckKpromKey(StepContext& c, bool batch) { CheckKpromKey(c, batch, kUzvarnKeyStatus, true, true, false); }

void CheckKpromKey(StepContext& c, bool batch, uint32_t statusAddress, bool tellReset, bool ldromGuarded,
                   bool chipEraseGuarded) {
  CICE& ice = c.ice;
  KpromStartGate g;
  g.statusAddress = statusAddress;
  KeyGuardedChoice changed = PlanKeyChoice(c.plan);
  changed.wholeChip = changed.wholeChip && chipEraseGuarded;
  g.needed = [&](uint32_t status) { return KeyGuardsChoice(status, changed, ldromGuarded); };
  const uint32_t status = ice.ReadMemWord(statusAddress, false);
  if (!(status & kKeyNeeded) || !g.needed(status)) return;
  // The key the Start took (or the batch's) once more, as the algorithm's
  // download reset the chip: one the chip refuses ends the run.
  if (batch && !c.plan.unlockKey) QFLOW_FAIL(IDS_UNLOCK_KEY_NOT_FOUND, 1);
  CAxf_M0& flash = *c.a.flash;
  if (const auto& k = c.plan.unlockKey) {
    if (flash.KeyCompare((*k)[0], (*k)[1], (*k)[2]) != 0 || !(ice.ReadMemWord(statusAddress, false) & kKeyMatched))
      QFLOW_FAIL(IDS_KEY_NOT_MATCH, 1);
    return;
  }
  // A caller without a Start of its own is asked here.
  g.tellReset = tellReset;
  KeyPromptChip prompt;
  prompt.counters = [&] { return ReadKeyCounters(ice, statusAddress); };
  prompt.give = [&](const std::array<uint32_t, 3>& key) {
    return GiveKey(
        ice, g, [&] { return flash.KeyCompare(key[0], key[1], key[2]); }, c.events);
  };
  prompt.erase = [&] { EraseFlashChip(ice, c.d, c.layout); };
  const KpromStartResult r = AskKeyUntilOpen(prompt, g, c.events);
  // Nothing guarded was touched: the chip stays as it was, and the user who
  // declined knows why; after the erase the user asked for the chip is met
  // afresh.
  if (r.end == KpromStartEnd::Ended) throw RunWithdrawn(QFLOW_TEXT(IDS_FLASH_KPROM_PROTECTED), false);
  if (r.end == KpromStartEnd::Erased) throw RunWithdrawn(QFLOW_TEXT(IDS_WARN_RESET), true);
}

void ShapeUzvarnOptions(const ChipLayout& chip, OptionsShown& o) {
  // A serial number past the chip's flash, outside LDROM's first page, is
  // shown at the default place in LDROM.
  const uint32_t flash = chip.record.flashSize;
  const bool inLdrom = o.snAddress >= 0x100000u && o.snAddress < 0x100FFCu;
  if (flash >= 4 && o.snAddress >= flash - 4 && !inLdrom) o.snAddress = kKeys.defaultSnAddress;
}

const PravexFamilyRow* FindUzvarnRow(uint32_t seriesId) {
  for (const PravexFamilyRow* r : {&kUzvarn, &kMervozal, &kLavrixen})
    if (r->seriesId == seriesId) return r;
  return nullptr;
}

bool UzvarnSeriesTakes(uint32_t seriesId, const char* familyName) {
  if (!familyName) return false;
  for (const SeriesName& s : kSeriesNames)
    if (s.seriesId == seriesId && std::strcmp(s.family, familyName) == 0) return true;
  return false;
}

bool IsVexlinKind(const ChipLayout& chip) { return chip.record.variant == kVexlinKind; }

bool UzvarnConnectReadsKeyed(const ChipLayout& chip, uint32_t seriesId, int kind) {
  return IsVexlinKind(chip) && (kind != kRegionAprom || seriesId != kSeriesLavrixen);
}

unsigned UzvarnLockText(const std::array<uint32_t, 4>& c) {
  if ((c[2] & 0xFF00u) != 0x5A00u) return IDS_FLASH_BOOTLOCK_PROTECTED;
  if ((c[0] & 0x2u) == 0) return IDS_FLASH_LOCK_PROTECTED;
  return 0;
}

bool OverlapsXom(const std::array<uint32_t, 4>& words, uint32_t address, uint32_t length) {
  for (uint32_t w : words) {
    if (w == 0) continue;
    const uint64_t start = w >> 8, end = start + uint64_t(w & 0xFFu) * kUzvarnXomPage;
    if (address < end && uint64_t(address) + length > start) return true;
  }
  return false;
}

std::string UzvarnXomStartRefusal(const std::vector<XomSpan>& chipXom, const UzvarnXomStart& s) {
  if (std::string refusal = UzvarnXomSerialNumberRefusal(chipXom, s); !refusal.empty()) return refusal;
  return UzvarnXomOverDataFlashRefusal(chipXom, s);
}

std::string UzvarnXomSerialNumberRefusal(const std::vector<XomSpan>& chipXom, const UzvarnXomStart& s) {
  std::vector<XomSpan> settings;
  if (s.config)
    for (uint32_t i = 0; i < 4; ++i)
      if (s.xomWriteFlag & (1u << i))
        settings.push_back({i, s.xomSettings[i] >> 8, (s.xomSettings[i] & 0xFFu) * kUzvarnXomPage});
  if (s.serialNumber && (!settings.empty() || !chipXom.empty())) {
    uint32_t replaced = settings.empty() ? 0 : XomSpansReplaced(chipXom, settings);
    // APROM's erase from the offset up takes each chip region it reaches whole.
    if (s.aprom)
      for (uint64_t a = s.apromOffset; a < s.apromSize; a += kUzvarnXomPage)
        if (const uint32_t j = FindXomOverlap(chipXom, a, 1)) replaced |= j;
    std::vector<XomSpan> kept;
    for (size_t j = 0; j < chipXom.size(); ++j)
      if (!(replaced & (1u << j))) kept.push_back(chipXom[j]);
    // All four bytes: the number's page is erased and written again, and a
    // region's page takes neither.
    if (FindXomOverlap(kept, s.serialAddress, 4) || FindXomOverlap(settings, s.serialAddress, 4))
      return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  }
  return {};
}

std::string UzvarnXomOverDataFlashRefusal(const std::vector<XomSpan>& chipXom, const UzvarnXomStart& s) {
  if (s.config && !(s.plannedConfig[0] & 0x1u)) {
    const uint64_t dataFlash = s.plannedConfig[1];
    for (const XomSpan& x : chipXom)
      if (x.base >= dataFlash || uint64_t(x.base) + x.length > dataFlash) return QFLOW_TEXT(IDS_XOM_OVERLAP_DATA_FLASH);
  }
  return {};
}

IdentifyRecipe UzvarnRecipe(uint32_t seriesId) {
  IdentifyRecipe r = M4IspRecipe();
  r.belongs = [seriesId](const ChipFlashInfo& record) { return UzvarnSeriesTakes(seriesId, record.familyName); };
  r.take = [seriesId](CICE& ice, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record,
                      ChipLayout& out) {
    const bool vexlin = ice.ReadMemWord(kUzvarnKindWord, false) != 0;
    record.variant = vexlin ? kVexlinKind : 0;
    // A chip refused for its lock is erased as this part, with its RAM for the algorithms.
    TakeRecord(record, out);
    switch (UzvarnLockText(out.config)) {
      case IDS_FLASH_BOOTLOCK_PROTECTED:
        QFLOW_FAIL(IDS_FLASH_BOOTLOCK_PROTECTED, 2);
      case IDS_FLASH_LOCK_PROTECTED:
        QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
      default:
        break;
    }
    out.xom.clear();
    if (vexlin && seriesId != kSeriesLavrixen) out.xom = ReadUzvarnXom(ice);
  };
  return r;
}

std::string UzvarnChipInfoText(const ChipLayout& chip, bool withIds) {
  return FormatChipInfoText_Fyndor(chip.productId, chip.partCode, chip.uid.data(), chip.ucid.data(), chip.config[0],
                                   chip.config[1], withIds);
}

std::span<const RegionRow> UzvarnRegions() { return kRegions; }
std::span<const RegionRow> UzvarnPortRegions() { return kUzvarnPortRegions; }
const FamilyKeys& UzvarnKeys(uint32_t) { return kKeys; }

FamilyDescription UzvarnSeriesDescription(uint32_t seriesId) {
  const PravexFamilyRow* row = FindUzvarnRow(seriesId);
  if (!row) row = &kUzvarn;
  FamilyDescription d = PravexFamilyDescription(*row);
  d.cpuParts = {0xC240u};
  // The window's forced erase goes on until the chip is erased or the user
  // stops it.
  d.eraseUntilStopped = true;
  // An adapter lost during the connect goes the way of a chip that fails
  // there: slower clocks, then the question (No searches for an adapter again).
  d.lostLinkFailsAsTheChip = true;
  // The link is probed at 512 kHz and searched from 4000 kHz down while at least
  // 512 kHz (4000, 2000, 1000); a connect halves its clock while at least 512.
  d.minClockKHz = 512;
  // Erase lists go to the algorithm in two halves.
  d.eraseBatchMin = 2;
  d.eraseSlices = 2;
  // A partial erase takes each chosen region whole, a binary APROM image from
  // its offset to its end, so that nothing of an older image survives beyond a
  // shorter new one; on the Vexlin kind an execute-only region in that span
  // goes with it, erased whole. A HEX image or a multi-binary list names its
  // own ranges: only their pages are erased, and what the chip holds below and
  // between them stays.
  d.program.wholeRegionErase = true;
  d.program.rangesErasedAlone = {kRegionAprom};
  d.program.eraseOrder = {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom, kRegionConfig};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M4;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M4";
  // The standard kind moves its data plain; the Vexlin kind through the
  // transfer key of the random algorithm's exchange.
  d.scrambled = false;
  d.forChip = [](FamilyDescription& x, const ChipLayout& chip) { x.scrambled = IsVexlinKind(chip); };
  d.connectReadsPlain = [seriesId](const ChipLayout& chip, int kind) {
    return !UzvarnConnectReadsKeyed(chip, seriesId, kind);
  };
  UseIdentifyRecipe(d, UzvarnRecipe(seriesId));
  d.partLayout = [seriesId](uint32_t productId, uint32_t partCode, int, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Pravex(productId, partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, &record) ||
        !UzvarnSeriesTakes(seriesId, record.familyName))
      return false;
    TakeRecord(record, out);
    return true;
  };
  // The words carve the data flash out of APROM, as the identification
  // decodes them.
  d.program.layoutFor = [seriesId](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    if (!chip.productId) {
      out = chip;
      return true;
    }
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Pravex(chip.productId, chip.partCode, words[0], words[1], &record) ||
        !UzvarnSeriesTakes(seriesId, record.familyName))
      return false;
    // The kind the identification read of the chip, and the RAM it gave the
    // algorithms, are the chip's whatever its words.
    record.variant = chip.record.variant;
    out = chip;
    TakeRecord(record, out);
    out.ramSize = chip.ramSize;
    if (const RegionLayout* config = chip.Find(kRegionConfig))
      for (RegionLayout& region : out.regions)
        if (region.kind == kRegionConfig) region = *config;
    return true;
  };
  d.isLocked = [](const std::array<uint32_t, 4>& c) { return UzvarnLockText(c) != 0; };
  // An erased CONFIG area holds the words the chip left the factory with,
  // CONFIG2's boot-lock byte open: an erase-only Start checks the words read
  // against them, and an erase of the CONFIG page that writes no words puts
  // them back, so that the chip does not come up boot-locked.
  d.program.blankCheckConfig = true;
  d.program.configErased = row->erasedConfig;
  // A run that does not reset the chip into its application lets it go with
  // the reset that keeps it halted (the batch flag its value), as the window's
  // next connect expects it.
  d.program.release = ReleaseRule{1, 0, 5, 4};
  // The chip's own whole-chip erase leaves CONFIG2's boot-lock byte open, as
  // the chip left the factory: the erase is sent with no CONFIG words to write
  // back, and what it leaves in CONFIG0 and CONFIG1 (all ones) places the
  // regions of a Start that does not write them.
  // The region texts are the Pravex group's.
  ProgramRules given = d.program;
  d.program.adjust = [adjust = given.adjust](ProgramPlan& plan, const ProgramOptions& o) {
    if (adjust) adjust(plan, o);
    AddXomErase(plan, o);
    AddKpromEraseStep(plan, o, kKpromBlankStep);
    // The serial number's page is read, erased and written again: one in a
    // chip region the run leaves would fail half-way.
    RefuseSerialNumberInXom(plan, o);
    MoveInfoBlock(plan);
    InsertKeyStepAs(plan, o, kKeyStep, kBatchKeyStep);
    AddTwoStepConfigWrite(plan, o);
  };
  d.program.familyStep = [](int id, StepContext& c) {
    if (id == kInfoBlockStep) return WriteInfoBlock(c);
    if (id == kKpromBlankStep) return CheckKpromBlank(c);
    if (id == kXomReadAgainStep) {
      c.layout.xom = ReadUzvarnXom(c.ice);
      return;
    }
    if (id != kKeyStep && id != kBatchKeyStep) throw CICEException("The family has no such program step.", 1);
    CheckKpromKey(c, id == kBatchKeyStep);
  };
  return d;
}

FamilyHooks UzvarnHooks(uint32_t seriesId) {
  FamilyHooks h;
  h.planOffline = PlanUzvarnOffline;
  const PravexFamilyRow* row = FindUzvarnRow(seriesId);
  if (row)
    h.jobLayout = [row](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
      return PravexGroupJobLayout(*row, chip, job);
    };
  h.imageFileRefusesSerialAndLimits = true;
  h.shapeOptions = ShapeUzvarnOptions;
  h.run = [] { return std::make_unique<UzvarnRun>(); };
  h.spiFlash = [](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
    // The Vexlin kind has no SPI flash on its board.
    if (IsVexlinKind(chip)) throw CICEException("This chip has no SPI flash.", 1);
    const JobSpiFlash none;
    const JobSpiFlash& s = job.spiFlash ? *job.spiFlash : none;
    SpiFlashAccess access =
        UzvarnSpiFlashAccess(c ? ExeRelativeToAbsolute(c->Wozrik_algorithm_spi) : std::string(), s.cipherKeys[0],
                             s.cipherKeys[1], c ? !c->Wozrik_program_option_disable_cipher : s.cipher);
    // Whether the job's data goes through the cipher is the job's.
    access.verify = !s.cipher;
    if (c) access.verify = access.verify && c->Wozrik_program_option_verify_spi;
    return access;
  };
  return h;
}

SpiFlashAccess UzvarnSpiFlashAccess(const std::filesystem::path& algorithm, uint32_t key0, uint32_t key1, bool cipher,
                                    SpiFlashCommands* chosen) {
  SpiFlashAccess access;
  access.algorithm = algorithm;
  access.open = [key0, key1, cipher, chosen](CICE&, CAxf_M0& spi) {
    // The SPI-flash algorithm answers Init with the device it found there.
    if ((spi.Init(0, 0, 0) & 0xFFFFu) == 0xFFFFu) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
    return PrepareUzvarnSpiFlash(spi, key0, key1, cipher, chosen);
  };
  // Data written through the cipher cannot be compared with the file; the
  // cipher enciphers only with both key words non-zero.
  access.verify = !(cipher && key0 != 0 && key1 != 0);
  return access;
}

std::vector<uint8_t> UzvarnSegmentTable(const CHexBinFile& image) {
  const uint32_t n = std::min(image.m_segmentCount, CHexBinFile::kMaxSegments);
  std::vector<uint8_t> out;
  if (!image.IsLoaded() || n == 0) return out;
  PutWord(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    PutWord(out, image.m_segmentStart[i]);
    PutWord(out, image.m_segmentLength[i]);
  }
  return out;
}

bool ApplyUzvarnSegmentTable(std::span<const uint8_t> table, CHexBinFile& image) {
  if (!image.IsLoaded() || table.size() < 4) return false;
  const uint32_t n = WordAt(table, 0);
  // The count is checked against the table's own length and the image's
  // segment slots before any entry is read.
  if (n == 0 || n > CHexBinFile::kMaxSegments || table.size() != 4 + 8 * size_t{n}) return false;
  uint32_t first = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) first = std::min(first, WordAt(table, 4 + 8 * size_t{i}));
  // The plain bytes start at the lowest segment; every segment lies in them.
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t start = WordAt(table, 4 + 8 * size_t{i}), length = WordAt(table, 8 + 8 * size_t{i});
    if (length == 0 || start - first + length > image.m_length || start - first + length > image.m_data.size())
      return false;
  }
  image.m_start = first;
  image.m_segmentCount = n;
  for (uint32_t i = 0; i < n; ++i) {
    image.m_segmentStart[i] = WordAt(table, 4 + 8 * size_t{i});
    image.m_segmentLength[i] = WordAt(table, 8 + 8 * size_t{i});
  }
  return true;
}

}  // namespace quillon::flows
